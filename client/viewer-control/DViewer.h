#pragma once
// DViewer: the client's viewer control. It shows one series of an exam in its inner viewer
// `MyViewerM` with a header bar (series caption, image counter, key and cached marks, page, 3D
// and MPR buttons, tile, sync and maximise switches), a tile panel and a cine bar; it keeps the
// number of the current image, raises its six events to its host window and calls the host's
// members (DViewerHost). Everything runs on the user-interface thread; the public methods hand
// failures of the exam object and the imaging component back to their caller, the control's
// own event handlers log them.

#include "client/core/Exam.h"
#include "client/imaging/DicomViewer.h"
#include "client/viewer-control/MouseToolRules.h"
#include "platform/ui/ScriptRunner.h"

#include <QJsonObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSlider;

namespace tavren::client {

class DViewerHost;

// Twips of the control's design to pixels (15 a pixel).
int Twips(int twips);

class DViewer : public QWidget, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit DViewer(QWidget* parent = nullptr);
  ~DViewer() override;

  // ---- Child controls ----
  DicomViewer* MyViewerM;
  QFrame* fraSel;
  QLabel* lblCached;
  QLabel* lblSeriesDesc;
  QFrame* fraTool;
  QPushButton* cmdPrevpage;
  QPushButton* cmdNextPage;
  QLabel* lblImgCount;
  QLabel* lblKey;
  // Over the images: which files the last load could not show and why (hidden when none).
  QLabel* lblLoadProblems;
  QPushButton* cmdMPR;
  std::array<QPushButton*, 2> cmd3D;
  QCheckBox* chkTile;
  QCheckBox* chkSync;
  QCheckBox* chkMax;
  QGroupBox* fraTile;
  QPushButton* cmnuTile1x1;
  QPushButton* cmnuTile2x1;
  QPushButton* cmnuTile2x2;
  QPushButton* cmnuTile6x6;
  QLineEdit* txtRows;
  QLineEdit* txtCols;
  QScrollBar* RowSpin;
  QScrollBar* ColSpin;
  // The cine bar: shown while the current image has more than one frame.
  QFrame* fraCINE;
  QLabel* lblFrameCount;
  QPushButton* CineReverse;
  QPushButton* CineStop;
  QPushButton* CineForward;
  QPushButton* CineOscillate;
  QPushButton* cmdDS;
  QPushButton* cmdCINEPrevious;
  QPushButton* cmdCineNext;
  QCheckBox* mCineScroll;
  QSlider* SliderCine;
  QLabel* Label1;
  QSlider* slSineRate;  // the speed, never shown

  // ---- Public variables ----
  // The exam whose series is shown; shared with the host and with result-entry windows.
  ExamPtr MyobjExam;
  std::int16_t IntImg = 0;  // current image, from 1; 0 none
  Currency Modi = 1;        // window/level drag sensitivity
  bool Used = false;        // the host's own mark
  std::int16_t MouseWheelFunction = 0;  // 1 steps images, else zooms
  std::int16_t ChangeAll = 0;           // 1: window, pan, zoom and stretch act on every image
  QPointer<QWidget> MyfrmResultEntry;
  QString SourceHWND;
  std::uint32_t BorderColor = 0x808080;
  bool Is3DImage = false;

  // The header bar is shown and the inner viewer inset; false until the host sets it.
  bool ShowFrame() const { return showFrame_; }
  void SetShowFrame(bool on);

  // The host window; by default the nearest ancestor that implements DViewerHost. Calls that
  // need a host fail without one.
  void SetHost(DViewerHost* host) { host_ = host; }
  DViewerHost& Host() const;

  // ---- Series ----
  void Init();
  void StartVariables();
  void LoadSeries(const QString& SerUID, const QString& StuUID, const QString& SeriesNum, const QString& Modality);
  void LoadSeriesNo(std::int16_t SerNo);
  void SetWL(std::int32_t Width, std::int32_t Level, std::int32_t ViewerIntImg);
  bool HasData() const;
  int SyncScroll() const;
  void SetFormSelected(bool selected);
  void AddCaption(const QString& CaptoAdd);
  DicomViewer* ViewerM() const { return MyViewerM; }
  // Image IntImg; with none current (IntImg 0) a new empty image object, never null.
  std::shared_ptr<DicomImage> CurrentImage() const;
  // Image IntImg; null while no image is current.
  std::shared_ptr<DicomImage> ShownImage() const;
  void StretchFix();
  void Enable3D(bool& Enable3D);
  // One reformatted image of the series (its first and last image left out) at full quality and
  // fitted to its tile, for the exam viewer's MPR pane; nothing on any failure.
  std::shared_ptr<DicomImage> MakeMPRImage();

  // ---- Current image ----
  void PreviousImage();
  void NextImage();
  void ChangeImage(int NewImg, int Direction, bool NoEvent);
  void sNewImg();

  // ---- Labels, display ----
  void RefreshLabels();
  void Labels_RefreshAll();
  void UpdateMarkers();
  void SetSmoothing();
  void AdjustZoom(double Amount);
  void AddLabel(const QString& TextofLabel);
  // The one label a mouse tool is drawing, client-wide.
  static std::shared_ptr<DicomLabel>& CurrentLabel();
  // A stretched current image keeps what it shows as explicit zoom and offsets.
  void FixFittedZoom();

  // ---- Tiles and paging ----
  void AdjustGrid();
  void Tile(std::int16_t MRows, std::int16_t MCols);

  // ---- Host contract ----
  void StartMouseF();
  // Hands the result-entry window its exam: the pane's own, or the one the host names.
  void ShowEntry(QWidget* FormToShow, const QString& pSourceHWND, const ExamPtr& Exam = nullptr);
  void DisplayForm(QWidget* showForm);
  void ShowTechEntry(const QString& pSourceHWND);
  // Result entry of the pane's exam, or of another exam of its study that the host names (the
  // exam viewer's opened exam where the pane shows another modality of it), with the pane's image.
  void ShowResultEntry(const QString& pSourceHWND, ExamPtr Exam = nullptr);
  // Called by the host when it chooses tool `Index`: the Angle and Cobb tools start at their
  // first click, and an outline still being drawn is given up.
  void StartMouseFunctionGo(std::int16_t Index);

  // ---- Measurements ----
  // The next line measured in pixels is one centimetre; the host's Measure tool is chosen.
  void CalibrateStart();
  // Begins CurrentLabel at the pointer with the kind given and draws its outline.
  void StartLabel(int X, int Y, int Kind);
  // CurrentLabel goes onto the current image, tied to it.
  void AddLabelToImage();
  // The measurement text of CurrentLabel as a new label at the pointer.
  void MeasureLabel(int X, int Y);
  // The Angle tool's result from its three clicks.
  void FinishAngle();
  // What the tools keep between clicks, for a script's dump and the tests.
  const tools::Calibration& CalibrationState() const { return calibration_; }
  const tools::Ratio& RatioState() const { return ratio_; }
  std::int16_t AngleStepValue() const { return AngleStep; }
  bool LabelDrawingNow() const { return LabelDrawing; }

  // What a script's dump shows of the pane: the current image and count, the grid, caption and
  // counter, what the modality set, the frame colour, the 3D buttons, the key list with the KEY
  // label's state and the k key's remaining jumps, and the current image's window and zoom with
  // the window point of its pixel (0,0), and its labels.
  QJsonObject scriptState() const override;

  // The technologist window shown for an exam, if it is still open.
  static QWidget* TechEntryWindow(const clsExam* exam);

 signals:
  void ImageChanged(int NewImg, int Direction);
  void ShowContext(int x, int y);
  void ViewerSelected();
  // The inner viewer's own key-press argument: a handler's change goes back to it.
  void ViewerKeypressed(int& KeyAscii);
  void DoneFunction(const QString& FunctionDone);
  void MaxMin(int max);

 public slots:
  void cmnuTile1x1_Click();
  void cmnuTile2x1_Click();
  void cmnuTile2x2_Click();
  void cmnuTile6x6_Click();
  void cmdNextPage_Click();
  void cmdPrevPage_Click();
  void chkTile_Click();
  void chkMax_Click();
  void lblSeriesDesc_Click();
  // The KEY label: a click marks or unmarks the current image, a double click (after its click)
  // offers to empty the series' key-image list; each change is stored at once.
  void lblKey_Click();
  void lblKey_DblClick();
  // "MPR": the series gives way to two reformats of it with each other's reference line, shown
  // from the first tile on, until the next load; a series that gives none keeps showing and a
  // message says why.
  void cmdMPR_Click();
  // "3D a" (0): the series in the 3D window; "3D b" (1): the outside 3D program.
  void cmd3D_Click(int Index);
  void txtRows_Change();
  void txtCols_Change();
  void RowSpin_Change();
  void ColSpin_Change();
  void MyViewerM_KeyDown(int KeyCode, int Shift);
  void MyViewerM_KeyPress(int& KeyAscii);
  void MyViewerM_KeyUp(int KeyCode, int Shift);
  void MyViewerM_DblClick();
  void MyViewerM_MouseDown(int Button, int Shift, int X, int Y);
  void MyViewerM_MouseMove(int Button, int Shift, int X, int Y);
  void MyViewerM_MouseUp(int Button, int Shift, int X, int Y);
  void MyViewerM_MouseWheel(int Delta);
  // The cine bar. Next and Previous step one frame and stay within the first and last frame.
  void cmdCineNext_Click();
  void cmdCINEPrevious_Click();
  void CineForward_Click();
  void CineReverse_Click();
  void CineStop_Click();
  void CineOscillate_Click();
  void cmdDS_Click();
  void SliderCine_Change();
  void slSineRate_Change();
  void mCineScroll_Click();
  void MyViewerM_FrameChanged(int Index, int Frame);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void UserControl_Resize();
  void ShowLoadProblems(const clsExam& exam);
  void PlaceLoadProblems();
  void ResetForLoad();
  void AfterLoad();
  void AutoSelectWL();
  QString SeriesCaption() const;
  void ZoomImage(int N, double Amount);
  void ApplyVOILUTSetting();
  void UpdateCineBar();
  void UpdateKeyTip();
  void KeyImageJump();
  // "3D b": each stored file of the series, in instance order, as its copy in the multi-site
  // cache, to the outside 3D component, then its window and first view. Throws what fails.
  void HandToOutside3D();
  void InitCine();
  void BuildCineBar();
  void PlaceCineBar(int width);
  void ShowFrameNumber();
  // The cine bar for a script's dump: shown, caption, slider position and maximum, play mode.
  QJsonObject CineState() const;
  std::int32_t CineFrameCount = 0;
  void ApplyGrid();
  void ToggleSingleImage();
  // Runs an event handler's work; a failure is logged, never passed to the event loop.
  void Guarded(const char* handler, const std::function<void()>& work);

  DViewerHost* host_ = nullptr;
  bool showFrame_ = false;
  std::int16_t SavedRows = 3;
  std::int16_t SavedCols = 3;
  QString KeyJumpList;
  // The release that ends a double click on the KEY label is no second click.
  bool keyReleaseOfDblClick_ = false;
  bool KeyShownMarked() const;
  // ---- Mouse tools ----
  void LeftToolDown(std::int16_t tool, int X, int Y);
  void RightToolDown(std::int16_t tool, int X, int Y);
  void WindowStart(int X, int Y);
  void PanStart(int X, int Y);
  void ZoomStartAt(int X, int Y);
  void ScrollMove(int Y);
  void Turn3DView(int X, int Y);
  void CineMove(int Y);
  void WindowMove(int X, int Y);
  void PanMove(int X, int Y);
  void ZoomMove(int Y);
  // False when the pointer left every image (the event ends there).
  bool MagnifierMove(int X, int Y);
  void OutlineMove(int X, int Y);
  void PrepareMagnifier();
  void CobbDown(int X, int Y);
  void MouseUpTools(int Button, int X, int Y);
  void FinishDrawnLabel(std::int16_t tool, int X, int Y);
  void WriteWindowBoxes();
  // A line of the Cobb tool between two of its points, on the current image.
  void AddCobbLine(int first);
  // Where the pointer (X, Y) lies on the current image, in millimetres across and down where the
  // image gives its spacing (each axis its own), else in its pixels: the Angle and Cobb tools
  // measure there, so an image of pixels that are not square gives the angle of the patient.
  QPointF MeasuredPoint(double X, double Y) const;
  // The text of the Angle and Cobb tools, 100 by 20 at (Left, Top), on the current image.
  void AddAngleLabel(double Left, double Top, const QString& Text);
  // Geometry given in the inner viewer's pixels moved into the coordinates of an image's label:
  // image pixels when it is tied to the image, the tile's pixels otherwise.
  void PlaceOnImage(DicomLabel& label, const std::shared_ptr<DicomImage>& image) const;
  void Repaint();

  // Mouse state of the mouse tools.
  int DownButton = 0;
  std::int32_t DownX = 0, DownY = 0, LastX = 0, LastY = 0;
  std::int32_t GrabX = 0, GrabY = 0;
  // The offsets as the tools count them: the image pixel that lies at the tile's corner, scaled;
  // the negative of the imaging component's offsets.
  std::int16_t ZoomOffsetX = 0, ZoomOffsetY = 0;
  float ZoomStart = 0;
  std::int32_t StartWidth = 0, StartLevel = 0;
  std::int16_t AngleStep = 0;
  std::array<std::int16_t, 7> AnglePoints{};
  std::array<std::int16_t, 9> CobbPoints{};
  bool LabelDrawing = false;
  bool RightMoved = false;
  tools::Calibration calibration_;
  tools::Ratio ratio_;
};

}  // namespace tavren::client
