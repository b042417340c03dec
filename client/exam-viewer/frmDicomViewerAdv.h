#pragma once
// frmDicomViewerAdv ("TAVREN PACS - View Exam"): the exam viewer window. It shows one study in up
// to four image panes and a key-image strip (the viewer controls ViewerH(1) to ViewerH(5)), with
// the command bar, the exam list (tree and series thumbnails) docked at the bottom left, the exam
// information panel and the pop-up tool menus. LoadData opens a study: the layout is chosen from
// the modality, the series count and the exam name, the first series goes to pane 1, the series
// thumbnails fill the exam list and CT (and big-landscape CR) studies show their second series
// in pane 2. OpenDICOMFile shows one file without the database. The window's geometry is the
// widget-free PaneArrangement's; the window applies it.
//
// The window is loaded (Form_Load) when it is first shown or first given a study or a file, so
// that an opener sets ViewerType first. Everything runs on the user-interface thread.

#include "client/admin/clsStyle.h"
#include "client/core/Exam.h"
#include "client/core/ExamTree.h"
#include "client/core/Forms.h"
#include "client/search/SearchPeers.h"
#include "client/viewer-control/DViewer.h"
#include "client/viewer-control/DViewerHost.h"
#include "platform/ui/ScriptRunner.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTextEdit;
class QTreeWidget;

namespace tavren::client {

class FlexGrid;

class frmDicomViewerAdv : public ClientForm, public DViewerHost, public search::ExamViewer, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmDicomViewerAdv(QWidget* parent = nullptr);
  ~frmDicomViewerAdv() override;

  // ---- Controls ----
  // Command bar.
  QFrame* fraCommand;
  QGroupBox* fraViews;
  std::array<QPushButton*, 5> cmdViewConfig{};  // 1 "1x1", 2 "2x1", 3 "1x2", 4 "2x2"
  QPushButton* cmdCloseExam;
  QPushButton* cmdClosePatient;
  QPushButton* cmdResult;
  QPushButton* cmdQAPassed;
  QPushButton* cmdDelStudy;
  QPushButton* cmdPrintMain;
  QPushButton* cmdTransmit;
  QPushButton* cmdCaptureTransmit;
  std::array<QPushButton*, 4> cmdTools1{};  // 1 "&Tools", 3 "&Output"
  std::array<QPushButton*, 1> cmdTools2{};  // 0 "History"
  QPushButton* cmdExamList;
  QCheckBox* chkFullScreen_;
  QCheckBox* chkboxLabels;
  QCheckBox* chkboxLabelsAdd1;
  QCheckBox* chkVOILUT;
  QRadioButton* optWheelNextImage_;
  QRadioButton* optWheelZoom_;
  QLabel* lblLoadTime;
  QPlainTextEdit* txtLog;
  // Pop-up menus and panels.
  QFrame* fraToolsb;
  QFrame* fraContextA;
  std::array<QFrame*, 4> fraTools{};  // 1 tools menu, 3 output menu
  QFrame* fraFlip;
  QLineEdit* txtImageLoc;
  FlexGrid* GridWL;
  QTableWidget* grdLabels;
  QFrame* fraImgInfo;
  QCheckBox* chkAutoShowInfo;
  QTextEdit* txtInterpretation;
  QLabel* picPhoto;
  QLabel* lblNoPrev;
  QLabel* lblLocalCopy;
  QLineEdit* txtQAPassed;
  QLineEdit* txtStudyDeleted;
  // Exam list with its two drag bars.
  QFrame* fraSeries;
  QTreeWidget* TreeView1;
  DicomViewer* ViewerThumb;
  QPushButton* cmdCloseExamList;
  QFrame* picResizeTop;
  QFrame* Picture3;
  DicomViewer* ViewerMagnify_;
  // Panes 1 to 4 and the key-image strip 5; element 0 is unused.
  std::array<DViewer*, 6> ViewerH{};

  // ---- Public variables ----
  std::int16_t ViewerMSel = 1;
  QString ViewerType;  // empty (main viewer), "SECONDARY VIEW", "OTHER EXAM", "OTHER EXAM SPLIT", "MULTI VIEW"
  ExamPtr DICOMObjExamPtr;  // DICOMObjExam: the exam as the opener found it
  bool IsShown = false;
  bool myfrmDicomViewerPrintingLoaded = false;
  bool DelayResize = true;  // true until the window is loaded
  bool IsSplit = false;
  bool CacheLocally = false;
  std::int16_t LayoutMode = 0;
  QDateTime LoadStartTime;

  // ---- Loading ----
  void Form_Load();
  bool Loaded() const { return loaded_; }
  void LoadExam(const QString& StudyUID);
  void LoadObjExam(const ExamPtr& PassedObjExam) { (void)PassedObjExam; }
  DViewer* CurrentViewerH() const;
  DicomViewer* CurrentViewer() const;
  std::shared_ptr<DicomImage> CurrentImage() const;

  // ---- Layout and geometry ----
  void SetLayout(std::int16_t Mode);
  void ArrangePanes();
  void Form_Resize();
  void ViewerH_MaxMin(int Index, int max);
  void SetCommandBarVisible();
  void SetExamListWidth(int Width);
  void SetExamListTop(int Top);
  void FitTreeWidth();
  long ExamListHeight() const;
  void PlaceExamList();
  void HideToolMenus();
  int PaneTop() const { return paneTop_; }

  // ---- Window presets and mouse tools ----
  QGroupBox* fraPreDef;  // "Predef W&&L" in the tools menu
  QLineEdit* level1;     // written by the panes after a window/level drag
  QLineEdit* width1;
  QPushButton* cmdDefaultWL;
  // The option buttons of the mouse tools by tool number: the panel's and the command bar's row.
  std::map<int, QRadioButton*> Mouse;
  std::map<int, QRadioButton*> MouseB;
  QPushButton* cmdRememberMouseSettings;
  // The six built-in CT presets, then the stored ones unless there is no database.
  void FillPresetGrid();
  void AddStoredPresets();
  // The images' own default window: every image of the selected pane with ChangeAll, else its
  // current one.
  void ResetDefaultWindow();
  void SetMagnifier(int X, int Y) override;
  bool IsMagnifyingImage() const override { return isMagnifyingImage_; }
  void SetIsMagnifyingImage(bool on) override { isMagnifyingImage_ = on; }
  void SetLevel1(const QString& text) override;
  void SetWidth1(const QString& text) override;
  void Mouse_MouseDown(int Index);
  void MouseB_MouseDown(int Index);
  void cmdRememberMouseSettings_Click();
  void cmdDefaultWL_Click();
  void GridWL_Click();
  void fraContextA_MouseMove();
  void fraToolsb_MouseMove();

  // ---- search::ExamViewer ----
  QWidget* Window() override { return this; }
  clsExam& DICOMObjExam() override;
  void setCacheLocally(bool on) override { CacheLocally = on; }
  void setViewerType(const QString& type) override { ViewerType = type; }
  void AddExam(const QString& StudyUID) override;
  void SelectFirstExamNode() override;
  ExamViewer* PastDicomViewer() override;

  // ---- DViewerHost ----
  void StartMouseFunction(std::int16_t Index) override;
  std::int16_t MouseFunctionL() const override { return mouseL_; }
  std::int16_t MouseFunctionR() const override { return mouseR_; }
  DicomViewer* ViewerMagnify() override { return ViewerMagnify_; }
  void optWheelNextImage() override;
  void optWheelZoom() override;
  int chkFullScreen() const override;
  void SetChkFullScreen(int value) override;

  // The developer tool's dump: caption, layout, selected pane, load time, each pane's mark,
  // geometry in twips, frame and series, the thumbnails, the exam list and the command buttons.
  QJsonObject scriptState() const override;

  // Steps of the start-up that wait for their own issues; a test may put work in their place.
  struct Hooks {
    std::function<void(frmDicomViewerAdv&)> CheckPast, ShowExamInfo, DisplayObjExamInfo, CloseLinkedViewers;
    // The MPR hand-off: one reformatted image of the pane's series, or none.
    std::function<std::shared_ptr<DicomImage>(DViewer&)> MakeMPRImage;
  };
  static Hooks& hooks();

 public slots:
  void LoadData(const QString& StudyUID) override;
  void OpenDICOMFile(const QString& Filename);
  void ClosePatient();
  void cmdViewConfig_Click(int Index);
  void cmdExamList_Click() override;
  void cmdCloseExamList_Click();
  void cmdResult_Click();
  void chkFullScreen_Click();
  void ViewerH_ViewerSelected(int Index);

 protected:
  void setVisible(bool visible) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildCommandBar();
  void BuildPanels();
  void BuildExamList();
  void EnsureLoaded();
  void ResetViewer();
  void SetPaneAreaTop();
  void CaptionClear();
  void AttachExamTree(clsExam& exam);
  void SelectTree(int Number);
  void LoadSecondSeries();
  void AutoMPR();
  // Runs one step of LoadData: a failure shows its description and the next step runs.
  void LoadStep(const std::function<void()>& step);
  void Picture3_MouseMove(int Button, double X);
  void Picture3_MouseUp();
  void picResizeTop_MouseMove(int Button, double Y);

  bool loaded_ = false;
  bool loading_ = false;
  int paneTop_ = 0;
  int paneLeft_ = 0;
  long lastHeight_ = 0, lastWidth_ = 0;
  double splitterLastX_ = 0, splitterLastY_ = 0;
  std::int16_t mouseL_ = 0, mouseR_ = 0;
  std::unique_ptr<ExamTreeWidget> tree_;
  clsStyle style_;
  void BuildPresetControls();
  // The tools, the window boxes and the preset rows, for the dump.
  void AddPresetState(QJsonObject& o) const;
  bool isMagnifyingImage_ = false;
  QPointer<frmDicomViewerAdv> past_;
};

// Registers the exam viewer with the window factory.
void RegisterViewerForms();

}  // namespace tavren::client
