/*
 * Builds the exam viewer's window and its controls, loads its settings on first show, and empties
 * it for the next exam. The constructor only creates controls; showing the window runs the load
 * once, which applies the client's settings, role and view-only mode from the shared client state.
 * While the load runs, DelayResize holds back the fitting of the command bar, and a direct resize
 * at the end catches up. Five panes, the selected one named by ViewerMSel, each hold their own
 * exam, and these exams share one tree. Once the bar's height changes, the top of the pane area is
 * computed again and the panes are rearranged if it moved.
 */
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/CommandBarLayout.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "client/exam-viewer/ViewerRules.h"
#include "client/viewer-control/LabelForm.h"
#include "client/viewer-control/frmInformationAdv.h"
#include "client/viewer-control/frmSR.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace tavren::client {

namespace tags = dicom::tags;

using ui::named;

namespace {

const char* const kCaption = "TAVREN PACS - View Exam";

// Designed sizes, twips.
constexpr int kCommandBarHeight = 1140;  // the least; more rows of buttons make it higher
// Both the width at which the buttons wrap and the left edge of the log box, so the two cannot
// drift apart.
constexpr int kLogLeft = 20400;
constexpr int kThumbWidth = 1500;
constexpr int kListBarHeight = 255;  // the close button and the horizontal drag bar
constexpr int kDividerWidth = 120;

QFrame* PopupFrame(QWidget* parent, const char* name) {
  auto* f = named(new QFrame(parent), name);
  f->setFrameShape(QFrame::Panel);
  f->setAutoFillBackground(true);
  f->hide();
  return f;
}

// Without a focus policy a click leaves the keyboard focus where it was, instead of moving it to
// the button.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = named(new QPushButton(caption, parent), name);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// One set of hooks, created on the first call and shared by all windows of this class.
frmDicomViewerAdv::Hooks& frmDicomViewerAdv::hooks() {
  static Hooks h;
  return h;
}

frmDicomViewerAdv::frmDicomViewerAdv(QWidget* parent) : ClientForm(QStringLiteral("frmDicomViewerAdv"), parent) {
  setWindowTitle(QLatin1String(kCaption));
  BuildControls();
  resize(panes::ToPixels(15000), panes::ToPixels(11000));
}

frmDicomViewerAdv::~frmDicomViewerAdv() {
  // The print window reads this window while it is open.
  delete printing_.data();
  // The flag sits in the shared client state, not in this window, so it stays set after the window
  // is gone.
  Client().StopRequested = true;
}

// Qt stacks later siblings above earlier ones, so the popup frames from BuildPanels start out
// above the panes created here. Slot 0 of ViewerH stays unused, which lets the index match the
// pane number; pane 5 is the key-image strip.
void frmDicomViewerAdv::BuildControls() {
  BuildCommandBar();
  BuildExamList();
  for (int i = 1; i <= 5; ++i) {
    ViewerH[i] = new DViewer(this);
    ViewerH[i]->setObjectName(QStringLiteral("ViewerH(%1)").arg(i));
    ViewerH[i]->hide();
    connect(ViewerH[i], &DViewer::MaxMin, this, [this, i](int max) { ViewerH_MaxMin(i, max); });
    connect(ViewerH[i], &DViewer::ViewerSelected, this, [this, i] { ViewerH_ViewerSelected(i); });
    ConnectPaneEvents(i);
  }
  ViewerMagnify_ = named(new DicomViewer(this), "ViewerMagnify");
  ViewerMagnify_->hide();
  BuildPanels();
  BuildStatusControls();
  BuildToolControls();
  BuildOutputControls();
}

void frmDicomViewerAdv::BuildCommandBar() {
  fraCommand = named(new QFrame(this), "fraCommand");
  fraCommand->setFrameShape(QFrame::StyledPanel);
  PlaceTwips(fraCommand, 0, 0, 15000, kCommandBarHeight);
  auto* bar = new CommandBarLayout(fraCommand);
  bar->setContentsMargins(2, 2, 2, 2);
  bar->setSpacing(2);
  // The buttons end where the log box starts.
  bar->setWrapLimit(panes::ToPixels(kLogLeft));
  bar->setHeightChanged([this] {
    // After the placement that found it, not inside it: the fit places the bar again.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The call is queued, so the window may be loading or minimized by the time it runs. A
          // change dropped during the load is made up for by the Form_Resize call at the end of
          // Form_Load.
          if (!loaded_ || DelayResize || isMinimized()) return;
          PaneEvent("fraCommand_Resize", [&] {
            if (FitCommandBar(fraCommand->width())) ArrangePanes();
          });
        },
        Qt::QueuedConnection);
  });

  fraViews = named(new QGroupBox(QStringLiteral("Views"), fraCommand), "fraViews");
  auto* views = new QHBoxLayout(fraViews);
  views->setContentsMargins(2, 0, 2, 2);
  // The empty first entry makes the index equal the layout number of ChooseLayout: 3 is "1x2" in
  // both.
  const char* const captions[] = {"", "1x1", "2x1", "1x2", "2x2"};
  for (int i = 1; i <= 4; ++i) {
    cmdViewConfig[i] = Button(fraViews, "", QLatin1String(captions[i]));
    cmdViewConfig[i]->setObjectName(QStringLiteral("cmdViewConfig(%1)").arg(i));
    // Their designed width, which their short captions fill: the style's wider least button
    // width would make the box too wide for the smallest window.
    cmdViewConfig[i]->setFixedWidth(panes::ToPixels(540));
    views->addWidget(cmdViewConfig[i]);
    connect(cmdViewConfig[i], &QPushButton::clicked, this, [this, i] { cmdViewConfig_Click(i); });
  }
  bar->addSpanningColumn(fraViews);

  // The object names matter beyond this method: RoleHiddenButtons returns some of them for
  // Form_Load to look up, and scriptState reports the buttons whose name begins with "cmd".
  // Renaming a button here without changing the role rule would leave it visible to that role.
  cmdExamList = Button(fraCommand, "cmdExamList", QStringLiteral("Exam &List"));
  cmdToolsExamInfo = Button(fraCommand, "cmdToolsExamInfo", QStringLiteral("&Info"));
  cmdResult = Button(fraCommand, "cmdResult", QStringLiteral("&Result Entry"));
  cmdResult->hide();  // shown by the load unless in view-only mode
  cmdQAPassed = Button(fraCommand, "cmdQAPassed", QStringLiteral("Pass Q.A."));
  cmdQAPassed->hide();  // shown by the load with "Allow open only QA"
  cmdDelStudy = Button(fraCommand, "cmdDelStudy", QStringLiteral("VOID Study"));
  cmdPrintMain = Button(fraCommand, "cmdPrintMain", QStringLiteral("Print All"));
  cmdSR = Button(fraCommand, "cmdSR", QStringLiteral("SR"));
  cmdTransmit = Button(fraCommand, "cmdTransmit", QStringLiteral("Transmit"));
  cmdCaptureTransmit = Button(fraCommand, "cmdCaptureTransmit", QStringLiteral("Capture and Transmit"));
  cmdTools1[1] = Button(fraCommand, "", QStringLiteral("&Tools"));
  cmdTools1[1]->setObjectName(QStringLiteral("cmdTools1(1)"));
  cmdTools1[3] = Button(fraCommand, "", QStringLiteral("&Output"));
  cmdTools1[3]->setObjectName(QStringLiteral("cmdTools1(3)"));
  cmdTools2[0] = Button(fraCommand, "", QStringLiteral("History"));
  cmdTools2[0]->setObjectName(QStringLiteral("cmdTools2(0)"));
  cmdTools2[0]->hide();
  cmdCloseExam = Button(fraCommand, "cmdCloseExam", QStringLiteral("&Close (esc)"));
  cmdClosePatient = Button(fraCommand, "cmdClosePatient", QStringLiteral("&Close Patient"));
  chkFullScreen_ = named(new QCheckBox(QStringLiteral("Full Screen (F11)"), fraCommand), "chkFullScreen");
  chkboxLabels = named(new QCheckBox(QStringLiteral("Show Labels"), fraCommand), "chkboxLabels");
  chkboxLabelsAdd1 = named(new QCheckBox(QStringLiteral("Show Additional Labels"), fraCommand), "chkboxLabelsAdd1");
  chkVOILUT = named(new QCheckBox(QStringLiteral("VOILUT"), fraCommand), "chkVOILUT");
  // Radio buttons with the same parent exclude each other, so checking one wheel mode clears the
  // other without further code.
  optWheelNextImage_ = named(new QRadioButton(QStringLiteral("Next Image"), fraCommand), "optWheelNextImage");
  optWheelZoom_ = named(new QRadioButton(QStringLiteral("Zoom"), fraCommand), "optWheelZoom");
  lblLoadTime = named(new QLabel(fraCommand), "lblLoadTime");
  // Pairs of like controls, so that a column wastes little room when the bar wraps. "Print All",
  // "Transmit", "Capture and Transmit" and the four check boxes are entries of the "Output" and
  // "Tools" menus, which take them when they are built.
  bar->addColumn({cmdExamList, cmdToolsExamInfo});
  bar->addColumn({cmdResult, cmdQAPassed});
  bar->addColumn({cmdDelStudy, cmdSR});
  bar->addColumn({cmdTools1[1], cmdTools1[3]});
  bar->addColumn({cmdCloseExam, cmdClosePatient});
  bar->addColumn({optWheelNextImage_, optWheelZoom_});
  bar->addColumn({lblLoadTime, nullptr});
  // The log box stands right of the buttons; Form_Resize gives it what the window has left.
  txtLog = named(new QPlainTextEdit(fraCommand), "txtLog");
  txtLog->setReadOnly(true);
  PlaceTwips(txtLog, kLogLeft, 60, 0, kCommandBarHeight - 120);

  connect(cmdClosePatient, &QPushButton::clicked, this, &frmDicomViewerAdv::ClosePatient);
  connect(cmdSR, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdSR_Click);
  connect(cmdExamList, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdExamList_Click);
  connect(cmdToolsExamInfo, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdToolsExamInfo_Click);
  connect(cmdResult, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdResult_Click);
  // The clicked signal comes from the user and not from setChecked, which is why SetChkFullScreen
  // calls the handler itself.
  connect(chkFullScreen_, &QCheckBox::clicked, this, &frmDicomViewerAdv::chkFullScreen_Click);
}

// The menu frames start exactly at the lower edge of the bar. FitCommandBar recognises a docked
// menu by that position, so a frame placed even slightly lower would no longer follow the bar when
// its height changes. The info window starts lower and is not among the frames it moves.
void frmDicomViewerAdv::BuildPanels() {
  fraToolsb = PopupFrame(this, "fraToolsb");
  PlaceTwips(fraToolsb, 0, kCommandBarHeight, 15000, 600);
  fraContextA = PopupFrame(this, "fraContextA");
  fraContextA->setToolTip(QStringLiteral("Mouse Function - click and hold mouse button to operate"));
  PlaceTwips(fraContextA, 3000, kCommandBarHeight, 4000, 4500);
  // Starts without rows; Form_Load appends the label names.
  grdLabels = named(new QTableWidget(0, 1, fraContextA), "grdLabels");
  grdLabels->horizontalHeader()->hide();
  grdLabels->verticalHeader()->hide();
  PlaceTwips(grdLabels, 60, 2520, 3880, 1900);
  fraTools[1] = PopupFrame(this, "");
  fraTools[1]->setObjectName(QStringLiteral("fraTools(1)"));
  PlaceTwips(fraTools[1], 6000, kCommandBarHeight, 4000, 1500);
  txtImageLoc = named(new QLineEdit(fraTools[1]), "txtImageLoc");
  txtImageLoc->setReadOnly(true);
  PlaceTwips(txtImageLoc, 60, 60, 3880, 330);
  fraTools[3] = PopupFrame(this, "");
  fraTools[3]->setObjectName(QStringLiteral("fraTools(3)"));
  PlaceTwips(fraTools[3], 0, kCommandBarHeight, 3000, 2000);
  fraFlip = PopupFrame(this, "fraFlip");
  PlaceTwips(fraFlip, 7440, kCommandBarHeight, 2500, 1200);

  fraImgInfo = PopupFrame(this, "fraImgInfo");
  PlaceTwips(fraImgInfo, 1000, 1500, 6000, 5200);
  chkAutoShowInfo = named(new QCheckBox(QStringLiteral("&Auto-show this window"), fraImgInfo), "chkAutoShowInfo");
  PlaceTwips(chkAutoShowInfo, 60, 60, 3000, 300);
  picPhoto = named(new QLabel(fraImgInfo), "picPhoto");
  PlaceTwips(picPhoto, 4200, 60, 1700, 1700);
  txtQAPassed = named(new QLineEdit(QStringLiteral("QA PASSED"), fraImgInfo), "txtQAPassed");
  txtQAPassed->hide();
  PlaceTwips(txtQAPassed, 60, 420, 2000, 300);
  txtStudyDeleted = named(new QLineEdit(QStringLiteral("VOID"), fraImgInfo), "txtStudyDeleted");
  txtStudyDeleted->hide();
  PlaceTwips(txtStudyDeleted, 2100, 420, 2000, 300);
  lblNoPrev = named(new QLabel(QStringLiteral("no previous found"), fraImgInfo), "lblNoPrev");
  lblNoPrev->hide();
  PlaceTwips(lblNoPrev, 60, 780, 2000, 300);
  lblLocalCopy = named(new QLabel(QStringLiteral("(local copy)"), fraImgInfo), "lblLocalCopy");
  lblLocalCopy->hide();
  PlaceTwips(lblLocalCopy, 2100, 780, 2000, 300);
  txtInterpretation = named(new QTextEdit(fraImgInfo), "txtInterpretation");
  PlaceTwips(txtInterpretation, 60, 1800, 5880, 3300);
  BuildPresetControls();
  BuildExamInfoFields();
}

// Lays out the exam list at its first size, 2500 by 3000 twips. The thumbnails take 1500, the tree
// starts at 1501 and gets the remaining 999, so it ends at the frame's right edge. Both begin
// below the 255 twips kept for the close button.
void frmDicomViewerAdv::BuildExamList() {
  fraSeries = named(new QFrame(this), "fraSeries");
  fraSeries->setFrameShape(QFrame::Box);
  fraSeries->setAutoFillBackground(true);
  fraSeries->hide();
  PlaceTwips(fraSeries, 0, kCommandBarHeight + 1, 2500, 3000);
  cmdCloseExamList = Button(fraSeries, "cmdCloseExamList", QStringLiteral("X"));
  PlaceTwips(cmdCloseExamList, 2500 - kListBarHeight, 0, kListBarHeight, kListBarHeight);
  ViewerThumb = named(new DicomViewer(fraSeries), "ViewerThumb");
  PlaceTwips(ViewerThumb, 0, kListBarHeight, kThumbWidth, 3000 - kListBarHeight);
  TreeView1 = named(new QTreeWidget(fraSeries), "TreeView1");
  TreeView1->setHeaderHidden(true);
  PlaceTwips(TreeView1, kThumbWidth + 1, kListBarHeight, 2500 - kThumbWidth - 1, 3000 - kListBarHeight);
  // The window owns this wrapper; the exams get only its plain address through AttachExamTree, so
  // it has to live as long as they use the tree.
  tree_ = std::make_unique<ExamTreeWidget>(TreeView1);
  connect(cmdCloseExamList, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdCloseExamList_Click);

  picResizeTop = named(new QFrame(this), "picResizeTop");
  picResizeTop->setFrameShape(QFrame::Panel);
  picResizeTop->setCursor(Qt::SizeVerCursor);
  picResizeTop->hide();
  // The bar ends where the list begins: 1140 + 1 - 255 puts its top at 886, and 255 further down
  // is 1141, the list's top.
  PlaceTwips(picResizeTop, 0, kCommandBarHeight + 1 - kListBarHeight, 2500 + kListBarHeight, kListBarHeight);
  Picture3 = named(new QFrame(this), "Picture3");
  Picture3->setFrameShape(QFrame::Panel);
  Picture3->setCursor(Qt::SizeHorCursor);
  Picture3->hide();
  PlaceTwips(Picture3, 2500, kCommandBarHeight + 1, kDividerWidth, 3000);
  for (QWidget* bar : {static_cast<QWidget*>(picResizeTop), static_cast<QWidget*>(Picture3)}) {
    // With tracking on, mouse moves arrive even when no button is held; the event filter passes
    // them to this window rather than needing a widget class for each bar.
    bar->setMouseTracking(true);
    bar->installEventFilter(this);
  }
}

// ---- Loading of the window ----

void frmDicomViewerAdv::setVisible(bool visible) {
  // The load comes before the base class shows the window. Form_Load itself calls show() and so
  // comes back through here, where EnsureLoaded returns at once because loaded_ is already set.
  if (visible) EnsureLoaded();
  ClientForm::setVisible(visible);
}

// Keeps a failed load from reaching the caller that shows the window. Because loaded_ is set at
// the start of Form_Load, a load that failed halfway is not tried again on the next show.
// DelayResize is cleared here too, as the throw skipped the line that does so, and the bar would
// otherwise never be fitted again.
void frmDicomViewerAdv::EnsureLoaded() {
  if (loaded_) return;
  try {
    Form_Load();
  } catch (const std::exception& e) {
    // The load traps nothing of its own; whoever showed the window is told through the log.
    DelayResize = false;
    LogMessage(QStringLiteral("Form_Load ") + ErrorDescription(e));
  }
}

void frmDicomViewerAdv::Form_Load() {
  if (loaded_) return;
  // Set before any other work, since the show() further down enters EnsureLoaded again and would
  // start a second load.
  loaded_ = true;
  ClientState& s = Client();
  DelayResize = true;
  SetCommandBarVisible();
  SetPaneAreaTop();
  paneLeft_ = 0;
  fraSeries->move(0, panes::ToPixels(paneTop_));
  fraFlip->move(panes::ToPixels(7440), fraFlip->y());
  // Runs the pending layout now, so that the "Output" button has its real position when the next
  // line aligns the menu's left edge with it.
  fraCommand->layout()->activate();
  fraTools[3]->move(cmdTools1[3]->mapTo(this, QPoint(0, 0)).x(), fraTools[3]->y());
  fraImgInfo->move(panes::ToPixels(1000), panes::ToPixels(1500));
  ResetViewer();
  // Sizes never set in the settings window (missing, empty or zero) are its boxes' 3000 twips: a
  // magnifier of no size would show nothing.
  const auto magnifierSide = [](int twips) { return panes::ToPixels(twips > 0 ? twips : 3000); };
  ViewerMagnify_->resize(magnifierSide(s.Settings.ZoomWidth), magnifierSide(s.Settings.ZoomHeight));
  if (s.NoDatabaseMode == 1) cmdDelStudy->hide();
  if (!ViewerType.isEmpty()) CaptionClear();
  RestoreFormSize(this);
  show();
  // Lets the window system's events and queued calls run while DelayResize is still set, so the
  // queued bar fit does nothing yet.
  QApplication::processEvents();
  if (ViewerType == QLatin1String("MULTI VIEW")) showNormal();
  else if (ViewerType == QLatin1String("OTHER EXAM")) showMaximized();
  else show();
  FillPresetGrid();
  if (s.HideOutputMode) cmdTools1[3]->hide();
  if (!s.ViewOnlyMode) cmdResult->show();
  // Only a stored value of 1 shows the button; a missing option does not.
  cmdQAPassed->setVisible(s.Options.value(QStringLiteral("chkQAOnly")) == 1);
  // The role comes from the client state's ViewerType, not from this window's member of the same
  // name, which holds texts such as "MULTI VIEW". This has to follow the lines that show buttons:
  // for the role "Department" it hides cmdQAPassed again even when the option above has just shown
  // it.
  for (const QString& name : RoleHiddenButtons(s.ViewerType))
    if (auto* button = findChild<QPushButton*>(name)) button->hide();
  IsSplit = false;
  style_.SetClient(this);
  lastHeight_ = lastWidth_ = 0;
  chkboxLabels->setChecked(s.Settings.ViewLabels != 0);
  chkboxLabelsAdd1->setChecked(s.Settings.ViewLabelsAdd1 != 0);
  chkVOILUT->setChecked(s.Settings.chkVOILUT != 0);
  // Must be cleared before the sizing calls below, so that a change of the bar's height that they
  // cause is no longer dropped by the queued fit.
  DelayResize = false;
  FitTreeWidth();
  Form_Resize();
  SetExamListWidth(panes::StoredExamListWidth());
  chkAutoShowInfo->setChecked(vb::CInt(vb::Val(GetSetting("PACS", "Viewer", "chkAutoShowInfo", "0"))) != 0);
  if (s.Settings.chkShowPatientPhoto == 1) {
    try {
      InitWebCam();
    } catch (const std::exception& e) {
      // No webcam library is no reason to leave the viewer half loaded.
      LogMessage(QStringLiteral("InitWebCam ") + ErrorDescription(e));
    }
  }
  // The rows are appended without clearing the grid first; that gives no duplicates because the
  // load runs once per window.
  for (const char* label : {"Spine", "Cervical", "Thoracic", "Lumbar", "Sacral", "Coccyx"}) {
    const int row = grdLabels->rowCount();
    grdLabels->insertRow(row);
    grdLabels->setItem(row, 0, new QTableWidgetItem(QLatin1String(label)));
  }
}

// Returns the window to the state without an exam: panes, tree, thumbnails, result text, marks of
// the selection and the print window. Form_Load also calls it, so it has to work on controls that
// have never shown anything.
void frmDicomViewerAdv::ResetViewer() {
  // Read before the loop and the reset of Used below, because afterwards nothing tells whether the
  // strip had taken up height.
  const bool stripShown = ViewerH[5]->Used;
  CloseLinkedViewers();
  CaptionClear();
  LayoutMode = 0;
  for (int i = 1; i <= 5; ++i) {
    DViewer* pane = ViewerH[i];
    pane->SetFormSelected(false);
    pane->Init();
    // Each pane gets a new exam object rather than a cleared one, so whoever still holds the old
    // one by shared pointer keeps its data unchanged.
    pane->MyobjExam = std::make_shared<clsExam>();
    AttachExamTree(*pane->MyobjExam);
  }
  ViewerH[5]->Used = false;
  ViewerH[5]->AddCaption(QStringLiteral("Key Images"));
  // The emptied key-image strip leaves, and the panes take its height back.
  if (stripShown) ArrangePanes();
  ViewerMSel = 1;
  // The exam opened last is not on show any more; LoadData names the next one.
  openedStudy_.clear();
  openedModality_.clear();
  openedExam_.reset();
  fraImgInfo->hide();
  TreeView1->clear();
  txtInterpretation->clear();
  cmdTools2[0]->hide();
  lblNoPrev->hide();
  lblLocalCopy->hide();
  picPhoto->clear();
  ViewerThumb->Images().Clear();
  ViewerThumb->Refresh();
  Client().ExamCount = 1;
  // Either sign of a print window is enough, and deleting a null pointer does nothing. The flag is
  // reset by hand, as it is separate from the pointer.
  if (myfrmDicomViewerPrintingLoaded || printing_) {
    delete printing_.data();
    myfrmDicomViewerPrintingLoaded = false;
  }
  highlighted_ = 0;
}

// Works from the bar's present height, so it has to be called again after each change of that
// height.
void frmDicomViewerAdv::SetPaneAreaTop() {
  paneTop_ = panes::ComputePaneTop(Client().Settings.AutoHide, panes::ToTwips(fraCommand->height()));
}

// Sizes the bar for the given width and returns whether the top of the pane area moved; arranging
// the panes is left to the caller. With a frame of 2 pixels, a width of 1000 leaves the layout
// 996, and 4 pixels are added to the height it asks for. The result never falls below the designed
// 1140 twips.
bool frmDicomViewerAdv::FitCommandBar(int width) {
  const int oldHeight = fraCommand->height();
  // The bar's layout places the controls inside the frame's border: it wraps at that width.
  const int frame = fraCommand->frameWidth();
  const int height = std::max(panes::ToPixels(kCommandBarHeight),
                              static_cast<CommandBarLayout*>(fraCommand->layout())->heightForWidth(width - 2 * frame) + 2 * frame);
  fraCommand->resize(width, height);
  // The 120 twips are the log box's margins: it starts 60 below the bar's top and so ends 60 above
  // its bottom.
  txtLog->resize(txtLog->width(), height - panes::ToPixels(120));
  // A menu still docked under the bar stays docked; one the user's click placed elsewhere stays.
  for (QWidget* menu : {fraToolsb, fraContextA, fraTools[1], fraTools[3], fraFlip})
    if (menu->y() == oldHeight) menu->move(menu->x(), height);
  // The old value is kept because SetPaneAreaTop overwrites paneTop_, and the comparison spares
  // the caller a needless rearrangement.
  const int oldTop = paneTop_;
  SetPaneAreaTop();
  return paneTop_ != oldTop;
}

void frmDicomViewerAdv::SetCommandBarVisible() { fraCommand->setVisible(panes::CommandBarVisible(Client().Settings.AutoHide)); }

void frmDicomViewerAdv::CaptionClear() {
  // With the type "OTHER EXAM" the title reads "TAVREN PACS - View Exam - OTHER EXAM"; without a
  // type the suffix is left out.
  setWindowTitle(ViewerType.isEmpty() ? QLatin1String(kCaption) : QLatin1String(kCaption) + QStringLiteral(" - ") + ViewerType);
}

void frmDicomViewerAdv::AttachExamTree(clsExam& exam) { exam.myTreeView = tree_.get(); }

// ---- The pane and the exam of the selection ----

DViewer* frmDicomViewerAdv::CurrentViewerH() const {
  // Valid selections are 1 to 5. The check stops a bad number here, before it reaches the unused
  // slot 0 or reads past the array.
  if (ViewerMSel < 1 || ViewerMSel > 5) throw ClientError(QStringLiteral("Subscript out of range"));
  return ViewerH[static_cast<std::size_t>(ViewerMSel)];
}

DicomViewer* frmDicomViewerAdv::CurrentViewer() const { return CurrentViewerH()->ViewerM(); }

std::shared_ptr<DicomImage> frmDicomViewerAdv::CurrentImage() const {
  // A selection below 1 counts as "no image" and gives null, while one above 5 still throws
  // through CurrentViewerH.
  if (ViewerMSel < 1) return nullptr;
  return CurrentViewerH()->ShownImage();
}

// Creates an empty exam on first use, so callers always get an object. The reference belongs to
// DICOMObjExamPtr and is good only until that pointer is given another exam.
clsExam& frmDicomViewerAdv::DICOMObjExam() {
  if (!DICOMObjExamPtr) DICOMObjExamPtr = std::make_shared<clsExam>();
  return *DICOMObjExamPtr;
}

void frmDicomViewerAdv::SelectFirstExamNode() {
  if (TreeView1->topLevelItemCount() > 0) TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
}

// Makes the second viewer window on first request and hands out the same one afterwards, for as
// long as past_ still points to it. The result is null if the form created under that name is not
// of this class.
search::ExamViewer* frmDicomViewerAdv::PastDicomViewer() {
  if (!past_) past_ = qobject_cast<frmDicomViewerAdv*>(NewForm(QStringLiteral("frmDicomViewerAdv")));
  return past_.data();
}

// ---- What the panes ask of their host ----

void frmDicomViewerAdv::optWheelNextImage() { optWheelNextImage_->setChecked(true); }
void frmDicomViewerAdv::optWheelZoom() { optWheelZoom_->setChecked(true); }
int frmDicomViewerAdv::chkFullScreen() const { return chkFullScreen_->isChecked() ? 1 : 0; }

void frmDicomViewerAdv::SetChkFullScreen(int value) {
  // Returning when nothing changes keeps the click handler from running twice for the same state.
  // Any value other than 0 counts as checked.
  if ((value != 0) == chkFullScreen_->isChecked()) return;
  chkFullScreen_->setChecked(value != 0);
  chkFullScreen_Click();
}


// ---- Developer tool ----

QJsonObject frmDicomViewerAdv::scriptState() const {
  // Collects a snapshot of the window for scripts without changing it. The study and modality are
  // those of pane 1, and the pane and list positions are in twips, not pixels.
  QJsonObject o{{QStringLiteral("caption"), windowTitle()},
                {QStringLiteral("ViewerType"), ViewerType},
                {QStringLiteral("LayoutMode"), LayoutMode},
                {QStringLiteral("ViewerMSel"), ViewerMSel},
                {QStringLiteral("lblLoadTime"), lblLoadTime->text()},
                {QStringLiteral("IsShown"), IsShown},
                {QStringLiteral("maximized"), isMaximized()},
                {QStringLiteral("PaneTop"), paneTop_}};
  o[QStringLiteral("StudyUID")] = ViewerH[1]->MyobjExam ? ViewerH[1]->MyobjExam->StudyUID : QString();
  o[QStringLiteral("Modality")] = ViewerH[1]->MyobjExam ? ViewerH[1]->MyobjExam->Modality : QString();
  for (int i = 1; i <= 5; ++i) {
    const DViewer* pane = ViewerH[i];
    const panes::TwipRect r = panes::ReadGeometry(pane);
    QJsonObject p = pane->scriptState();
    p[QStringLiteral("Used")] = pane->Used;
    // isHidden tells the pane's own state, whereas isVisible would also be false whenever the
    // window itself is not on screen.
    p[QStringLiteral("visible")] = !pane->isHidden();
    p[QStringLiteral("left")] = r.left;
    p[QStringLiteral("top")] = r.top;
    p[QStringLiteral("width")] = r.width;
    p[QStringLiteral("height")] = r.height;
    p[QStringLiteral("ShowFrame")] = pane->ShowFrame();
    // The series shown, read from the pane's first image (the exam's current series moves on
    // while the thumbnails load).
    const std::shared_ptr<DicomImage> first = pane->ViewerM()->Images().Item(1);
    p[QStringLiteral("SeriesUID")] = first ? first->SeriesInstanceUID() : QString();
    p[QStringLiteral("SeriesNum")] =
        first ? first->Attributes().Item(tags::SeriesNumber).Value().toString().trimmed() : QString();
    p[QStringLiteral("selected")] = i == ViewerMSel;
    o[QStringLiteral("ViewerH%1").arg(i)] = p;
  }
  const panes::TwipRect list = panes::ReadGeometry(fraSeries);
  QJsonArray nodes;
  // The iterator goes through the whole tree, nested items included, so the list is flat and in
  // display order.
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) nodes.append((*it)->text(0));
  o[QStringLiteral("thumbnails")] = ViewerThumb->Images().Count();
  o[QStringLiteral("examList")] = QJsonObject{{QStringLiteral("visible"), !fraSeries->isHidden()},
                                              {QStringLiteral("thumbsVisible"), !ViewerThumb->isHidden()},
                                              {QStringLiteral("left"), list.left},
                                              {QStringLiteral("top"), list.top},
                                              {QStringLiteral("width"), list.width},
                                              {QStringLiteral("height"), list.height},
                                              {QStringLiteral("treeLeft"), panes::ReadGeometry(TreeView1).left},
                                              {QStringLiteral("treeWidth"), panes::ReadGeometry(TreeView1).width},
                                              {QStringLiteral("nodes"), nodes}};
  QJsonObject buttons;
  // The two menu frames are searched as well, because buttons such as "Print All" move from the
  // bar into a menu when it is built.
  for (const QWidget* host : {fraCommand, fraTools[1], fraTools[3]})
    for (const QPushButton* b : host->findChildren<QPushButton*>())
      if (b->objectName().startsWith(QLatin1String("cmd"))) buttons[b->objectName()] = !b->isHidden();
  o[QStringLiteral("buttons")] = buttons;
  o[QStringLiteral("commandBar")] = !fraCommand->isHidden();
  AddPresetState(o);
  AddToolState(o);
  dumpExamList(o);
  AddStatusState(o);
  AddOutputState(o);
  return o;
}

// Has to run before a window is requested by name: PastDicomViewer creates its viewer through
// NewForm with the name registered here.
void RegisterViewerForms() {
  RegisterFormType(QStringLiteral("frmDicomViewerAdv"), [] { return new frmDicomViewerAdv; });
  RegisterLabelWindows();
  RegisterInformationForms();
  RegisterReportForms();
}

}  // namespace tavren::client
