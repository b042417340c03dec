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
#include "client/output/print/PrintLayout.h"
#include "client/search/SearchPeers.h"
#include "client/viewer-control/DViewer.h"
#include "client/viewer-control/DViewerHost.h"
#include "platform/ui/ScriptRunner.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTableWidget;
class QTextEdit;
class QTreeWidget;

namespace tavren::client {

class FlexGrid;

class frmDicomViewerAdv : public ClientForm, public DViewerHost, public search::ExamViewer, public ui::ScriptDumpable,
                          public PrintCaller {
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
  std::array<QPushButton*, 5> cmdTools2{};  // 0 "&History", 2 "Rotate", 4 "Invert"
  std::array<QPushButton*, 4> cmdToolsFlip{};  // 0 "Flip"; in fraFlip 1 "Normal", 2 "Flip Vertical", 3 "Flip Horizonal"
  QPushButton* RotateAnticlockwise;
  QPushButton* cmdOpenExam;
  QPushButton* cmdStuyList;
  // The tools menu.
  std::array<QPushButton*, 4> cmdCloseMenu{};  // 1 in the tools menu, 3 in the output menu
  QPushButton* cmdCalibrate;
  QPushButton* cmdOverlay;
  QPushButton* cmd3D;
  QPushButton* cmdWindowInfo;
  QPushButton* cmdScaleSize;
  QPushButton* cmdAspect;
  QPushButton* cmdImageData;
  QPushButton* cmdAddKeyImage;
  QPushButton* cmdSR;
  QPushButton* cmdNewViewer;
  QPushButton* cmdRefreshLabels;
  QPushButton* cmdSliceAll;
  QPushButton* cmdSaveWinSettings;
  QPushButton* cmdStretchtoFit;
  QPushButton* cmdUndo;
  QPushButton* cmdClearLabels;
  // The pane's context menu "Context": "Windowing", "Pan", "Measure", "Zoom", "Clear Labels",
  // "Next Patient" (F2).
  QMenu* mnuContext;
  // The output menu ("Print All" is cmdPrintMain on the command bar).
  QPushButton* cmdSaveAs;
  QPushButton* cmdExportDicom;
  QPushButton* cmdQuickPrint;
  QPushButton* cmdPrintseries;
  QPushButton* cmdAddSelected;
  QPushButton* cmdCapturePrint;
  QPushButton* cmdCapture;
  QPushButton* cmdEmail;
  QPushButton* cmdEmailAll;
  // "Sharpness" in the mouse-function panel: length 0 to 40 (starts at 20), strength 0 to 40 (/ 5).
  QGroupBox* fraSharp;
  QSlider* sldSharpLength;
  QSlider* sldSharp;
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
  // The exam fields of the information panel (its frame "Exam").
  QGroupBox* fraExam;
  QLineEdit* txtHospNum;
  QLineEdit* txtRequestNum;
  QLineEdit* lblPatient;
  QLineEdit* txtStudyID;
  QLineEdit* txtStudyDate;
  QLineEdit* txtExamName;
  QLineEdit* txtAge;
  QLineEdit* txtSex;
  QLineEdit* txtModality;
  QLabel* lblStudyUID;
  QTextEdit* txtImgInfo;
  QPushButton* cmdImgInfoClose;
  QPushButton* cmdPatientPhoto;
  // The mouse-function panel's options of the selected pane.
  QCheckBox* optAllChange;
  QPushButton* cmdCloseTools;
  QPushButton* cmdToolsExamInfo;
  // Exam list with its two drag bars.
  QFrame* fraSeries;
  QTreeWidget* TreeView1;
  DicomViewer* ViewerThumb;
  QPushButton* cmdCloseExamList;
  QLabel* lblExamList;
  QFrame* picResizeTop;
  QFrame* Picture3;
  DicomViewer* ViewerMagnify_;
  // Panes 1 to 4 and the key-image strip 5; element 0 is unused.
  std::array<DViewer*, 6> ViewerH{};

  // ---- Public variables ----
  std::int16_t ViewerMSel = 1;
  // The "SECONDARY VIEW" window that "Open New Viewer" opened from this one.
  QPointer<frmDicomViewerAdv> SecondaryViewer;
  // For an "OTHER EXAM SPLIT" window: the window it was split from (nothing in the client sets it).
  quintptr SourceViewerHWND = 0;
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
  std::shared_ptr<DicomImage> CurrentImage() const override;
  // ---- PrintCaller: what the print window reads of this window ----
  const DicomImages* CurrentViewerImages() const override;
  const clsExam* Exam() const override;
  bool Visible() const override { return isVisible(); }
  void PrintingUnloaded() override { myfrmDicomViewerPrintingLoaded = false; }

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

  // ---- Exam list, tree and exam information ----
  // The exam fields of the information panel and its QA and VOID marks.
  void DisplayObjExamInfo(const clsExam& ObjEx);
  // Reloads the selected pane's exam into the information panel and shows it; traps nothing.
  // The exam is the one result entry writes and "Print Result" prints (ResultEntryExam), with
  // that exam's modality and that modality's result.
  void ShowExamInfo();
  // The series of a thumbnail (0-based) into the selected pane; nothing while a series loads.
  void LoadThumbSeries(int Index);
  void ViewerH_DragDrop(int Index, QObject* Source, double X, double Y);
  void ViewerThumb_MouseDown(int Button, int Shift, int X, int Y);
  std::int16_t PressedThumb() const { return pressedThumb_; }
  // The selected-node fields that ReadSelectedNode fills.
  struct SelectedNode {
    QString Kind, UID, StudyUID, SeriesNum, Modality;
  };
  const SelectedNode& SelectedNodeFields() const { return selectedNode_; }
  void ReadSelectedNode();

  // ---- Past exams and linked windows ----
  void CheckPast();
  // Forwards an image change to the selected pane (the linked windows are moved through it).
  void ChangeImage(int imgChange, int Direction, bool NoEvent);
  // Every image in the command's scope: the selected pane's images with ChangeAll, else its
  // current one; none while no pane is selected.
  std::vector<std::shared_ptr<DicomImage>> ImagesInScope() const;
  // The linked windows follow an image change of this window (the main viewer only).
  void MoveLinkedViewers(int IntImg, int Direction);

  // ---- DViewerHost ----
  void StartMouseFunction(std::int16_t Index) override;
  std::int16_t MouseFunctionL() const override { return mouseL_; }
  std::int16_t MouseFunctionR() const override { return mouseR_; }
  DicomViewer* ViewerMagnify() override { return ViewerMagnify_; }
  void optWheelNextImage() override;
  void optWheelZoom() override;
  int chkFullScreen() const override;
  void SetChkFullScreen(int value) override;

  // ---- The panes' events ----
  // Every image of `Viewer` shows where the plane of `SourceImage` cuts it, in place of the
  // reference line drawn before; its other labels stay.
  void SliceLine(DicomViewer* Viewer, const std::shared_ptr<DicomImage>& SourceImage);
  void Slice_Show(const std::shared_ptr<DicomImage>& SliceImage);
  void ViewerH_ImageChanged(int Index, int IntImg, int Direction);
  void ViewerH_DoneFunction(int Index, const QString& FunctionDone);
  void ViewerH_ShowContext(int Index, int X, int Y);
  void ViewerH_ViewerKeypressed(int Index, int KeyAscii);
  void cmdSliceAll_Click();
  void cmdStretchtoFit_Click();

  // ---- Image commands, tools and output menus ----
  void cmdTools1_Click(int Index);
  void cmdCloseMenu_Click(int Index);
  void cmdTools2_Click(int Index);
  void cmdTools2_MouseDown(int Index);
  void cmdTools2_MouseUp(int Index);
  void cmdToolsFlip_Click(int Index);
  void RotateAnticlockwise_Click();
  void SETRotation(int RotateVal);
  void cmdAspect_Click();
  void cmdUndo_Click() override;
  void cmdClearLabels_MouseDown();
  void cmdCalibrate_Click();
  void cmdScaleSize_Click();
  void cmdWindowInfo_Click();
  // "Image Info (CTRL+I)": the current image of the selected pane in the image information window.
  void cmdImageData_Click() override;
  // "Include in Report": a capture of the current image as displayed joins the key-image strip,
  // all of them in one row; the first brings the strip in below the panes.
  void cmdAddKeyImage_Click();
  // "SR": a structured report's text in a new "Structured Report" window; other images do nothing.
  void cmdSR_Click();
  void cmdSaveWinSettings_Click();
  void chkVOILUT_Click();
  void cmdOverlay_Click();
  void cmdRefreshLabels_Click();
  void cmdSaveAs_Click();
  void cmdExportDicom_Click();
  void cmdPrintMain_Click() override;
  void cmdQuickPrint_Click() override;
  void cmdPrintseries_Click();
  void cmdAddSelected_Click();
  void cmdCapturePrint_Click();
  // Capture, transmission to the storage node and the e-mail attachments of the current image.
  void cmdCapture_Click();
  void cmdCaptureTransmit_Click();
  void cmdTransmit_Click();
  void cmdEmail_Click();
  void cmdEmailAll_Click();
  // The sharpness sliders, on the images in scope.
  void sldSharp_Change();
  void sldSharpLength_Change();
  // "Take Patient Photo": captures through the webcam library and shows the stored photo.
  void cmdPatientPhoto_Click();
  void ViewerThumb_DblClick();
  void cmd3D_Click();
  void Sort_Images() {}
  void mNextPatient_Click();
  void mClearLabels_Click();
  // Navigation and window commands.
  void cmdOpenExam_Click() override;
  void cmdStuyList_Click();
  void SelectTree(int Index);
  bool WasMaximized() const { return wasMaximized_; }
  QWidget* PrintingWindow() const;

  // ---- Result and HIS status line, study actions ----
  QPlainTextEdit* txtHISInfo;  // the HIS patient line and request details
  QTextEdit* txtHISInfo2;      // the HIS interpretation
  QLineEdit* txtIdNum;
  QCheckBox* chkQualityOK;
  QPushButton* cmdTechEntry;
  QPushButton* cmdPrintResult;
  QPushButton* cmdDeleteImage;  // in the output menu
  // The study's name for a caption: "STUDY", with " on " and the study date when it has one.
  QString Description(const DicomDataSet& Study) const;
  void chkQualityOK_Click();
  void cmdTechEntry_Click();
  void cmdQAPassed_Click();
  void cmdDelStudy_Click();
  void cmdDeleteImage_Click();
  // Prints the stored result of the exam result entry writes from here, as result entry's own
  // print does; what stops it (no text under a written status, no printer) is said.
  void cmdPrintResult_Click();
  // The exam result entry writes from this window and "Print Result" prints: the selected pane's,
  // but where that pane shows another modality of the opened study while no pane shows the
  // opened one (a study listed once per modality, opened from the row of its second), the exam
  // the user opened: that study under the opened row's modality.
  ExamPtr ResultEntryExam();
  void cmdCloseExam_Click();

  // The developer tool's dump: caption, layout, selected pane, load time, each pane's mark,
  // geometry in twips, frame and series, the thumbnails, the exam list and the command buttons.
  QJsonObject scriptState() const override;

  // Hand-offs to parts outside the window; a test may put work in their place.
  struct Hooks {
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
  void TreeView1_Click();
  void optAllChange_Click();
  void optWheelZoom_Click();
  void optWheelNextImage_Click();
  void grdLabels_Click();
  void chkboxLabels_Click();
  void chkboxLabelsAdd1_Click();
  void chkAutoShowInfo_Click();
  void cmdCloseTools_Click();
  void cmdImgInfoClose_Click();
  void cmdToolsExamInfo_Click();
  void cmdResult_Click();
  void chkFullScreen_Click();
  void ViewerH_ViewerSelected(int Index);
  void cmdNewViewer_Click();

 protected:
  void setVisible(bool visible) override;
  void closeEvent(QCloseEvent* event) override;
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
  bool FitCommandBar(int width);
  void CaptionClear();
  void AttachExamTree(clsExam& exam);
  void DisableExamList();
  void EnableExamList();
  void CloseLinkedViewers();
  void RestoreSourceViewer();
  void BuildExamInfoFields();
  // The dump's exam list and information panel fields.
  void dumpExamList(QJsonObject& o) const;
  void LoadSecondSeries();
  void AutoMPR();
  // After the second series went to pane 2: the pane of the exam that was opened is the selected
  // one again when pane 2 shows another modality (see LoadData).
  void SelectOpenedExam();
  // Whether the pane shows the opened exam: its study under the opened modality, not as MPR.
  bool ShowsOpenedExam(const DViewer* pane) const;
  // The exam the user opened, set by LoadData: its study and the modality of its row (of the
  // first series for an opener without a row), and that exam as result entry gets it where no
  // pane shows it; a reset forgets them.
  QString openedStudy_, openedModality_;
  ExamPtr openedExam_;
  // Runs one step of LoadData: a failure shows its description and the next step runs.
  void LoadStep(const std::function<void()>& step);
  void Picture3_MouseMove(int Button, double X);
  void Picture3_MouseUp();
  void picResizeTop_MouseMove(int Button, double Y);
  // Routes the pane's image, function-end, panel and key events to their handlers.
  void ConnectPaneEvents(int Index);
  // Runs an event handler's work; a failure is logged, never passed to the event loop.
  void PaneEvent(const char* handler, const std::function<void()>& work);

  bool loaded_ = false;
  bool loading_ = false;
  int paneTop_ = 0;
  int paneLeft_ = 0;
  long lastHeight_ = 0, lastWidth_ = 0;
  double splitterLastX_ = 0, splitterLastY_ = 0;
  std::int16_t mouseL_ = 0, mouseR_ = 0;
  // ---- Result and HIS status line, study actions ----
  friend struct StatusLineProbe;  // the status line's tests reach its private routines
  void BuildStatusControls();
  void ShowInterpretation();
  void CheckHISPatient();
  void ShowQAState(const QString& Mark);
  void ShowVoidState(const QString& Mark);
  // The exam of the selected pane; throws when it has none.
  clsExam& StatusExam() const;
  // The exam the information panel shows: ResultEntryExam; throws when there is none.
  clsExam& InfoExam();
  void EnableStatusControls();
  void AddStatusState(QJsonObject& o) const;
  // Whether this workstation may mark studies; a refusal is logged.
  bool MayMarkStudy(std::int16_t Position, const QString& Mark) const;
  // Writes one mark of the study's status code; false where this workstation may not.
  bool WriteStudyMark(std::int16_t Position, const QString& Mark);
  // One run of "Result Entry": the pane's own window or the outside HIS window; throws on failure.
  void HandOffToResultEntry();
  std::uint32_t hisColour_ = 0xF2FFFF;  // the HIS box's colour, &H00BBGGRR

  std::unique_ptr<ExamTreeWidget> tree_;
  clsStyle style_;
  void BuildPresetControls();
  // The tools, the window boxes and the preset rows, for the dump.
  void AddPresetState(QJsonObject& o) const;
  bool isMagnifyingImage_ = false;
  QPointer<frmDicomViewerAdv> past_;
  SelectedNode selectedNode_;
  std::int16_t pressedThumb_ = 0;
  std::array<QRect, 5> toolHeldAt_{};  // where each held command button stood
  // ---- Image commands, tools and output menus ----
  void BuildToolControls();
  void AddToolState(QJsonObject& o) const;
  void ApplyCommand(int command);
  void LockStretchedView();
  void ClearImageLabels();
  void PrintImages(std::int16_t Mode);
  // False when a copy failed, with the error's description in Error.
  bool CopySeriesFiles(const QString& SeriesUID, const QString& Folder, QString* Error = nullptr);
  std::int16_t highlighted_ = 0;
  // ---- Capture, transmission, e-mail, sharpness and photo ----
  void BuildOutputControls();
  void AddOutputState(QJsonObject& o) const;
  void CaptureImage();
  void TransmitImage();
  bool wasMaximized_ = false;
  QPointer<QWidget> printing_;  // a frmDicomViewerPrinting
  bool thumbDragged_ = false;
  QPoint thumbPressAt_;
};

// Registers the exam viewer with the window factory.
void RegisterViewerForms();

}  // namespace tavren::client
