// frmDicomViewerAdv: the command bar's image commands (invert, rotate, flip), the "Tools" and
// "Output" menus and the one-click tools beside the mouse tools: orientation, stretch and aspect,
// labels, calibration, overlays and VOI LUT, the hand-off to the print window and the picture,
// movie and DICOM copies of an image.
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/CommandBarLayout.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "client/exam-viewer/ViewerRules.h"
#include "client/output/print/frmDicomViewerPrinting.h"
#include "client/output/print/frmDicomViewerPrintingPreview.h"
#include "client/viewer-control/ViewerFunctions.h"
#include "client/viewer-control/frmInformationAdv.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QJsonArray>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::client {

namespace {

QPushButton* MenuButton(QWidget* parent, const QString& name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  // Clicking such a button does not take the keyboard focus from the widget that has it.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// A frame of buttons one above the other.
QVBoxLayout* ButtonColumn(QWidget* frame) {
  // Installs the layout on the frame, which then owns it. A widget can have one layout, so this
  // must be called once for a frame.
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(2);
  return column;
}

}  // namespace

// Fills the command bar, the flip frame, both menus, the quick tools and the context menu. Several
// controls are only placed or connected here, among them cmdTools1, cmdPrintMain, cmdTransmit and
// chkVOILUT, so they must exist beforehand.
void frmDicomViewerAdv::BuildToolControls() {
  // Command bar: the image commands and the exam navigation, after the buttons already there.
  auto* bar = static_cast<CommandBarLayout*>(fraCommand->layout());
  cmdTools2[0]->setText(QStringLiteral("&History"));
  cmdTools2[2] = MenuButton(fraCommand, QStringLiteral("cmdTools2(2)"), QStringLiteral("Rotate"));
  cmdTools2[4] = MenuButton(fraCommand, QStringLiteral("cmdTools2(4)"), QStringLiteral("Invert"));
  cmdToolsFlip[0] = MenuButton(fraCommand, QStringLiteral("cmdToolsFlip(0)"), QStringLiteral("Flip"));
  cmdOpenExam = MenuButton(fraCommand, QStringLiteral("cmdOpenExam"), QStringLiteral("&Next Pat."));
  cmdStuyList = MenuButton(fraCommand, QStringLiteral("cmdStuyList"), QStringLiteral("Study List"));
  bar->addColumn({cmdTools2[4], cmdTools2[2]});
  bar->addColumn({cmdToolsFlip[0], cmdTools2[0]});
  bar->addColumn({cmdOpenExam, cmdStuyList});
  // The click carries out the command, while press and release just change how the button is
  // drawn.
  for (int i : {0, 2, 4}) {
    connect(cmdTools2[i], &QPushButton::clicked, this, [this, i] { cmdTools2_Click(i); });
    connect(cmdTools2[i], &QPushButton::pressed, this, [this, i] { cmdTools2_MouseDown(i); });
    connect(cmdTools2[i], &QPushButton::released, this, [this, i] { cmdTools2_MouseUp(i); });
  }
  connect(cmdToolsFlip[0], &QPushButton::clicked, this, [this] { cmdToolsFlip_Click(0); });
  connect(cmdOpenExam, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdOpenExam_Click);
  connect(cmdStuyList, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdStuyList_Click);
  for (int i : {1, 3}) connect(cmdTools1[i], &QPushButton::clicked, this, [this, i] { cmdTools1_Click(i); });
  connect(cmdPrintMain, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdPrintMain_Click);
  // Connected to toggled, so the handler also runs when code changes the box, not just on a user's
  // click.
  connect(chkVOILUT, &QCheckBox::toggled, this, &frmDicomViewerAdv::chkVOILUT_Click);

  // The flip frame.
  fraFlip->resize(fraFlip->width(), panes::ToPixels(1700));
  QVBoxLayout* flip = ButtonColumn(fraFlip);
  // The empty first entry lets the captions share the numbers of cmdToolsFlip, where 0 is the
  // command bar button that opens this frame.
  const char* const flips[] = {"", "Normal", "Flip Vertical", "Flip Horizonal"};
  for (int i = 1; i <= 3; ++i) {
    cmdToolsFlip[i] = MenuButton(fraFlip, QStringLiteral("cmdToolsFlip(%1)").arg(i), QLatin1String(flips[i]));
    flip->addWidget(cmdToolsFlip[i]);
    connect(cmdToolsFlip[i], &QPushButton::clicked, this, [this, i] { cmdToolsFlip_Click(i); });
  }
  RotateAnticlockwise = MenuButton(fraFlip, QStringLiteral("RotateAnticlockwise"), QStringLiteral("Counter-Clockwise"));
  flip->addWidget(RotateAnticlockwise);
  connect(RotateAnticlockwise, &QPushButton::clicked, this, &frmDicomViewerAdv::RotateAnticlockwise_Click);

  // "Tools": a column of commands right of the presets.
  fraTools[1]->resize(panes::ToPixels(7300), fraTools[1]->height());
  auto* tools = ui::named(new QFrame(fraTools[1]), "fraToolCommands");
  PlaceTwips(tools, 4000, 60, 3240, 4180);
  QVBoxLayout* toolColumn = ButtonColumn(tools);
  // Makes a button, stores it in the member passed by reference, appends it to the column and
  // connects it. The order of the calls is thus the order on screen.
  const auto tool = [&](QPushButton*& button, const char* name, const char* caption, void (frmDicomViewerAdv::*slot)()) {
    button = MenuButton(tools, QLatin1String(name), QLatin1String(caption));
    toolColumn->addWidget(button);
    connect(button, &QPushButton::clicked, this, slot);
  };
  cmdCloseMenu[1] = MenuButton(fraTools[1], QStringLiteral("cmdCloseMenu(1)"), QStringLiteral("X"));
  PlaceTwips(cmdCloseMenu[1], 3560, 450, 330, 330);
  connect(cmdCloseMenu[1], &QPushButton::clicked, this, [this] { cmdCloseMenu_Click(1); });
  tool(cmdCalibrate, "cmdCalibrate", "Calibrate 1cm", &frmDicomViewerAdv::cmdCalibrate_Click);
  // The check box exists already; adding it to the layout moves it into this frame at this place
  // in the column.
  toolColumn->addWidget(chkVOILUT);
  tool(cmdOverlay, "cmdOverlay", "Overlay", &frmDicomViewerAdv::cmdOverlay_Click);
  tool(cmd3D, "cmd3D", "3D MPR", &frmDicomViewerAdv::cmd3D_Click);
  tool(cmdWindowInfo, "cmdWindowInfo", "WindowInfo", &frmDicomViewerAdv::cmdWindowInfo_Click);
  tool(cmdScaleSize, "cmdScaleSize", "Start Scale", &frmDicomViewerAdv::cmdScaleSize_Click);
  tool(cmdAspect, "cmdAspect", "Original Aspect Ratio", &frmDicomViewerAdv::cmdAspect_Click);
  tool(cmdImageData, "cmdImageData", "Image Info (CTRL+I)", &frmDicomViewerAdv::cmdImageData_Click);
  tool(cmdNewViewer, "cmdNewViewer", "Open New Viewer", &frmDicomViewerAdv::cmdNewViewer_Click);
  tool(cmdRefreshLabels, "cmdRefreshLabels", "Refresh &Labels", &frmDicomViewerAdv::cmdRefreshLabels_Click);
  tool(cmdSliceAll, "cmdSliceAll", "Slice", &frmDicomViewerAdv::cmdSliceAll_Click);
  // These boxes are taken over from elsewhere in the same way as chkVOILUT.
  for (QWidget* box : {chkboxLabelsAdd1, chkboxLabels, chkFullScreen_}) toolColumn->addWidget(box);
  tool(cmdSaveWinSettings, "cmdSaveWinSettings", "Remember Window Settings", &frmDicomViewerAdv::cmdSaveWinSettings_Click);
  // The column as tall as its entries need, the menu around it.
  tools->resize(tools->width(), std::max(tools->height(), tools->sizeHint().height()));
  // The column starts at 60 and is at least 4180 high; with 60 below it that makes 4300, the
  // height the menu already has. The menu therefore grows only when the entries need more than
  // 4180 twips.
  fraTools[1]->resize(fraTools[1]->width(),
                      std::max(fraTools[1]->height(), tools->y() + tools->height() + panes::ToPixels(60)));

  // "Output".
  QVBoxLayout* output = ButtonColumn(fraTools[3]);
  fraTools[3]->resize(fraTools[3]->width(), panes::ToPixels(3000));
  // The counterpart of the helper above for the "Output" menu, with the buttons placed directly in
  // the menu frame.
  const auto out = [&](QPushButton*& button, const char* name, const char* caption, void (frmDicomViewerAdv::*slot)()) {
    button = MenuButton(fraTools[3], QLatin1String(name), QLatin1String(caption));
    output->addWidget(button);
    connect(button, &QPushButton::clicked, this, slot);
  };
  cmdCloseMenu[3] = MenuButton(fraTools[3], QStringLiteral("cmdCloseMenu(3)"), QStringLiteral("X"));
  // The alignment keeps the button at its own width on the right; without it the column would
  // stretch it across the menu.
  output->addWidget(cmdCloseMenu[3], 0, Qt::AlignRight);
  connect(cmdCloseMenu[3], &QPushButton::clicked, this, [this] { cmdCloseMenu_Click(3); });
  out(cmdSaveAs, "cmdSaveAs", "Save Image as...", &frmDicomViewerAdv::cmdSaveAs_Click);
  out(cmdExportDicom, "cmdExportDicom", "Save DICOM copy", &frmDicomViewerAdv::cmdExportDicom_Click);
  // An existing button, added between the others so that it takes this place in the menu. It did
  // not come from MenuButton, so its focus rule is set by hand in the next line.
  output->addWidget(cmdPrintMain);
  cmdPrintMain->setFocusPolicy(Qt::NoFocus);
  out(cmdQuickPrint, "cmdQuickPrint", "Print Selected", &frmDicomViewerAdv::cmdQuickPrint_Click);
  out(cmdPrintseries, "cmdPrintseries", "Print Series", &frmDicomViewerAdv::cmdPrintseries_Click);
  out(cmdAddSelected, "cmdAddSelected", "Add Selected", &frmDicomViewerAdv::cmdAddSelected_Click);
  out(cmdCapturePrint, "cmdCapturePrint", "Capture and Print", &frmDicomViewerAdv::cmdCapturePrint_Click);
  output->addWidget(cmdTransmit);

  // The one-click tools beside the mouse tools.
  auto* quick = ui::named(new QFrame(fraContextA), "fraQuickTools");
  // Ends at 60 + 3880 = 3940 twips, just left of the frame of right-button tools, which starts at
  // 4000.
  PlaceTwips(quick, 60, 60, 3880, 1500);
  auto* quickGrid = new QGridLayout(quick);
  quickGrid->setContentsMargins(2, 2, 2, 2);
  cmdStretchtoFit = MenuButton(quick, QStringLiteral("cmdStretchtoFit"), QStringLiteral("Stretch to Fit"));
  cmdUndo = MenuButton(quick, QStringLiteral("cmdUndo"), QStringLiteral("Undo Label"));
  cmdClearLabels = MenuButton(quick, QStringLiteral("cmdClearLabels"), QStringLiteral("Clear"));
  quickGrid->addWidget(cmdStretchtoFit, 0, 0);
  quickGrid->addWidget(cmdUndo, 0, 1);
  quickGrid->addWidget(cmdClearLabels, 1, 1);
  connect(cmdStretchtoFit, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdStretchtoFit_Click);
  connect(cmdUndo, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdUndo_Click);
  // Clearing happens on the press, unlike the two buttons above, which wait for the click.
  connect(cmdClearLabels, &QPushButton::pressed, this, &frmDicomViewerAdv::cmdClearLabels_MouseDown);

  // The context menu; its tool entries choose the left button's tool.
  mnuContext = new QMenu(QStringLiteral("Context"), this);
  mnuContext->setObjectName(QStringLiteral("mnuContext"));
  const struct {
    const char* name;
    const char* caption;
    std::int16_t tool;
  } entries[] = {{"mWindowing", "Windowing", 2}, {"mPan", "Pan", 3}, {"mMeasure", "Measure", 22}, {"mZoom", "Zoom", 23}};
  for (const auto& e : entries) {
    QAction* item = mnuContext->addAction(QLatin1String(e.caption));
    item->setObjectName(QLatin1String(e.name));
    // Name and number are copied into the slot because the table is local and gone once this
    // method returns. The copied name is a pointer to a string literal, which lives as long as the
    // program.
    connect(item, &QAction::triggered, this,
            [this, name = e.name, tool = e.tool] { PaneEvent(name, [&] { StartMouseFunction(tool); }); });
  }
  QAction* clear = mnuContext->addAction(QStringLiteral("Clear Labels"));
  clear->setObjectName(QStringLiteral("mClearLabels"));
  connect(clear, &QAction::triggered, this, &frmDicomViewerAdv::mClearLabels_Click);
  QAction* next = mnuContext->addAction(QStringLiteral("Next Patient"));
  next->setShortcut(Qt::Key_F2);
  // The shortcut holds for the whole window, and the action is also added to the form itself, so
  // F2 works while the context menu is closed.
  next->setShortcutContext(Qt::WindowShortcut);
  addAction(next);
  connect(next, &QAction::triggered, this, &frmDicomViewerAdv::mNextPatient_Click);

  // The thumbnails' double click.
  connect(ViewerThumb, &DicomViewer::DblClick, this, &frmDicomViewerAdv::ViewerThumb_DblClick);
}

// ---- Scope ----

std::vector<std::shared_ptr<DicomImage>> frmDicomViewerAdv::ImagesInScope() const {
  // Collects the images a command applies to: the whole pane when ChangeAll is 1, otherwise the
  // one on show. The result may be empty, so callers can loop over it without a test of their own;
  // the shared pointers keep the images alive during the loop.
  std::vector<std::shared_ptr<DicomImage>> scope;
  // Has to come before CurrentViewerH, which needs a selected pane.
  if (ViewerMSel < 1) return scope;
  const DViewer* pane = CurrentViewerH();
  const DicomImages& images = pane->ViewerM()->Images();
  if (pane->ChangeAll == 1) {
    for (int i = 1; i <= images.Count(); ++i) scope.push_back(images.Item(i));
  } else if (std::shared_ptr<DicomImage> image = pane->ShownImage()) {
    scope.push_back(std::move(image));
  }
  return scope;
}

// Applies one orientation command to the images in scope. The number must be a value of
// ImageCommand, since it is cast back without a check.
void frmDicomViewerAdv::ApplyCommand(int command) {
  for (const std::shared_ptr<DicomImage>& image : ImagesInScope()) {
    // Each image's own rotation and flip go into the calculation, so images that were turned
    // differently before keep their difference.
    const Orientation o = ApplyImageCommand(static_cast<ImageCommand>(command), {image->Rotation(), image->Flip()});
    image->SetRotation(o.rotation);
    image->SetFlip(o.flip);
  }
  // One redraw after the loop is enough; the test keeps CurrentViewer from being asked when no
  // pane is selected.
  if (ViewerMSel >= 1) CurrentViewer()->Refresh();
}

// ---- Menus ----

void frmDicomViewerAdv::cmdTools1_Click(int Index) {
  PaneEvent("cmdTools1_Click", [&] {
    // Only these two numbers have a menu of their own.
    if (Index != 1 && Index != 3) return;
    QFrame* menu = fraTools[static_cast<std::size_t>(Index)];
    // The frame behind the menu starts 200 twips further left and is 400 wider, which leaves a
    // margin of 200 on both sides. Moving the pointer onto that margin is what closes the menus,
    // through fraToolsb_MouseMove.
    fraToolsb->setGeometry(menu->x() - panes::ToPixels(200), fraToolsb->y(), menu->width() + panes::ToPixels(400),
                           menu->height() + panes::ToPixels(400));
    fraToolsb->show();
    // The frame behind is raised before the menu; in the other order it would cover the menu.
    fraToolsb->raise();
    menu->show();
    menu->raise();
    // The mouse-function panel belongs to the "Tools" menu. It opens with menu 1 and is raised
    // last, so it lies on top, and it is put away when "Output" opens.
    if (Index == 1) {
      fraContextA->move(panes::ToPixels(4800), panes::ToPixels(1680));
      fraContextA->show();
      fraContextA->raise();
    } else {
      fraContextA->hide();
      fraContextA->lower();
    }
  });
}

// Closes the panel and the frame behind together with the menu, so neither is left without it.
// Another number closes just those two.
void frmDicomViewerAdv::cmdCloseMenu_Click(int Index) {
  fraContextA->hide();
  if (Index == 1 || Index == 3) fraTools[static_cast<std::size_t>(Index)]->hide();
  fraToolsb->hide();
}

// ---- Command bar image commands ----

void frmDicomViewerAdv::cmdTools2_Click(int Index) {
  PaneEvent("cmdTools2_Click", [&] {
    // Holds for all three commands: without a selected pane even the history search is not opened.
    if (ViewerMSel < 1) return;
    if (Index == 0) {
      ClientState& s = Client();
      // The search window is shared through the client state and used again while it exists; a new
      // one is created only when none is held.
      QObject* history = s.HistorySearchWindow.data();
      if (!history) {
        history = NewForm(QStringLiteral("frmSearchExamAdv"));
        if (!history) throw ClientError(QStringLiteral("The search window is not available"));
        s.HistorySearchWindow = history;
      }
      // The method is called by name because the window is known here only as a QObject. False
      // means that no method with this name and these argument types could be called, so a renamed
      // method shows up as this error at run time, not when compiling.
      if (!QMetaObject::invokeMethod(history, "SearchByHospNum", Q_ARG(QString, txtHospNum->text()), Q_ARG(bool, true)))
        throw ClientError(QStringLiteral("Object doesn't support this property or method: SearchByHospNum"));
      // Tells the search window which viewer it is working for, as a plain QObject pointer under
      // this property name.
      history->setProperty("MyDicomViewer", QVariant::fromValue(static_cast<QObject*>(this)));
    } else if (Index == 2) {
      ApplyCommand(static_cast<int>(ImageCommand::Rotate));
    } else if (Index == 4) {
      // Inverts by negating the width and keeping the level: a width of 400 becomes -400, and a
      // second click brings 400 back. Images in scope with mixed signs each change their own.
      for (const std::shared_ptr<DicomImage>& image : ImagesInScope()) image->SetWindow(image->WindowLevel(), -image->WindowWidth());
      CurrentViewer()->Refresh();
    }
  });
}

// While held, a command button is drawn pressed: 35 twips lower and 35 twips smaller each way,
// as its caption sinks into the bar; the release puts it back where the bar placed it.
void frmDicomViewerAdv::cmdTools2_MouseDown(int Index) {
  QPushButton* b = cmdTools2[static_cast<std::size_t>(Index)];
  const int sink = panes::ToPixels(35);
  // Saved before the button is moved, because the release needs the place the bar gave it.
  toolHeldAt_[static_cast<std::size_t>(Index)] = b->geometry();
  b->setGeometry(b->x(), b->y() + sink, b->width() - sink, b->height() - sink);
}

void frmDicomViewerAdv::cmdTools2_MouseUp(int Index) {
  QRect& at = toolHeldAt_[static_cast<std::size_t>(Index)];
  // A null rectangle means that no press was recorded, and the button is left alone.
  if (!at.isNull()) cmdTools2[static_cast<std::size_t>(Index)]->setGeometry(at);
  // Forgets the place after use, so a later release without a press cannot move the button to an
  // outdated position.
  at = QRect();
}

void frmDicomViewerAdv::cmdToolsFlip_Click(int Index) {
  PaneEvent("cmdToolsFlip_Click", [&] {
    switch (Index) {
      case 0:
        // Works as a switch: the same button opens the frame and closes it again.
        fraFlip->setVisible(fraFlip->isHidden());
        break;
      case 1:
        ApplyCommand(static_cast<int>(ImageCommand::Normal));
        break;
      case 2:
        ApplyCommand(static_cast<int>(ImageCommand::FlipVertical));
        break;
      case 3:
        ApplyCommand(static_cast<int>(ImageCommand::FlipHorizontal));
        break;
      default:
        break;
    }
    // A choice closes the frame, while number 0 leaves it as the switch above has set it.
    if (Index >= 1 && Index <= 3) fraFlip->hide();
    // Keeps the opened frame above its siblings; on a hidden frame this shows nothing.
    fraFlip->raise();
  });
}

void frmDicomViewerAdv::RotateAnticlockwise_Click() {
  // Does not close the flip frame, unlike the entries 1 to 3, so the button can be clicked again
  // for a further turn.
  PaneEvent("RotateAnticlockwise_Click", [&] { ApplyCommand(static_cast<int>(ImageCommand::CounterClockwise)); });
}

void frmDicomViewerAdv::SETRotation(int RotateVal) {
  PaneEvent("SETRotation", [&] {
    // Sets the rotation to the given value as it is, whereas ApplyCommand works out a new one from
    // the present orientation.
    for (const std::shared_ptr<DicomImage>& image : ImagesInScope()) image->SetRotation(RotateVal);
    if (ViewerMSel >= 1) CurrentViewer()->Refresh();
  });
}

// ---- Tools menu ----

void frmDicomViewerAdv::LockStretchedView() {
  DViewer* pane = CurrentViewerH();
  // Without images or a current image there is no fitted view to take over.
  if (pane->ViewerM()->Images().Count() == 0 || pane->IntImg == 0) return;
  // A stretched image keeps what it shows as its own zoom and offsets (every image of the pane
  // takes the current one's with ChangeAll), then stretching is off.
  pane->FixFittedZoom();
}

void frmDicomViewerAdv::cmdAspect_Click() {
  PaneEvent("cmdAspect_Click", [&] {
    // Must come before the zoom is set. It writes the fitted zoom into the image and ends
    // stretching; done afterwards, it would replace the zoom of 1.
    LockStretchedView();
    for (const std::shared_ptr<DicomImage>& image : ImagesInScope()) image->Zoom = 1;
    // Tool 3 is Pan for the left button, so the image can be moved at once if it is now larger
    // than the pane.
    StartMouseFunction(3);
    CurrentViewer()->Refresh();
  });
}

void frmDicomViewerAdv::cmdUndo_Click() {
  PaneEvent("cmdUndo_Click", [&] {
    const std::shared_ptr<DicomImage> image = CurrentImage();
    if (!image) return;
    const int n = image->Labels().Count();
    if (n <= 0) return;
    // Labels are counted from 1, so the count is also the number of the last one: with three
    // labels, number 3 goes. Further clicks work back through the list.
    image->Labels().Remove(n);
    CurrentViewer()->Refresh();
  });
}

// Works on the current image alone, whatever ChangeAll says. Both the context menu and the "Clear"
// button end here.
void frmDicomViewerAdv::ClearImageLabels() {
  const std::shared_ptr<DicomImage> image = CurrentImage();
  if (!image) return;
  image->Labels().Clear();
  StartMouseFunction(3);
  // Runs after the clearing, which would otherwise remove what is added here.
  modViewerFunctions::AddImageLabels(image, false);
  CurrentViewer()->Refresh();
}

void frmDicomViewerAdv::mClearLabels_Click() { PaneEvent("mClearLabels_Click", [&] { ClearImageLabels(); }); }

void frmDicomViewerAdv::cmdClearLabels_MouseDown() { PaneEvent("cmdClearLabels_MouseDown", [&] { ClearImageLabels(); }); }

void frmDicomViewerAdv::cmdCalibrate_Click() {
  PaneEvent("cmdCalibrate_Click", [&] {
    CurrentViewerH()->CalibrateStart();
    HideToolMenus();
  });
}

void frmDicomViewerAdv::cmdScaleSize_Click() {
  PaneEvent("cmdScaleSize_Click", [&] { CurrentViewer()->SetShowScale(true); });
}

void frmDicomViewerAdv::cmdImageData_Click() {
  PaneEvent("cmdImageData_Click", [&] {
    const std::shared_ptr<DicomImage> image = CurrentImage();
    if (!image) return;
    auto* window = DefaultFormAs<frmInformationAdv>(QStringLiteral("frmInformationAdv"));
    // If the window cannot be had, the click ends without a message.
    if (!window) return;
    // The image is handed over before NewData is called, so the window works on this image and not
    // on the one it showed before.
    window->DICOMImage = image;
    window->NewData();
    window->show();
    window->raise();
  });
}

void frmDicomViewerAdv::cmdWindowInfo_Click() {
  PaneEvent("cmdWindowInfo_Click", [&] {
    // The values are converted from pixels to twips. For a window of its own, Qt counts the
    // position with the window frame and the height and width without it.
    const QString text = QStringLiteral("TOP: %1 left: %2 height: %3 width: %4")
                             .arg(panes::ToTwips(y()))
                             .arg(panes::ToTwips(x()))
                             .arg(panes::ToTwips(height()))
                             .arg(panes::ToTwips(width()));
    ui::prompts().message(text.toStdString(), {}, ui::MsgIcon::None, this);
  });
}

void frmDicomViewerAdv::cmdSaveWinSettings_Click() {
  PaneEvent("cmdSaveWinSettings_Click", [&] {
    CaptionClear();
    SaveFormSize(this);
  });
}

void frmDicomViewerAdv::chkVOILUT_Click() {
  PaneEvent("chkVOILUT_Click", [&] {
    if (ViewerMSel < 1) return;
    DViewer* pane = CurrentViewerH();
    // Read once and written to the images, not toggled for each, so images that differed before
    // agree afterwards.
    const bool on = chkVOILUT->isChecked();
    const DicomImages& images = pane->ViewerM()->Images();
    // The scope is the one ImagesInScope uses: the whole pane with ChangeAll at 1, otherwise the
    // image on show.
    if (pane->ChangeAll == 1) {
      for (int i = 1; i <= images.Count(); ++i) images.Item(i)->UseVOILUT = on;
    } else if (const std::shared_ptr<DicomImage> image = pane->ShownImage()) {
      image->UseVOILUT = on;
    }
    pane->ViewerM()->Refresh();
  });
}

void frmDicomViewerAdv::cmdOverlay_Click() {
  // Switches overlays on for the whole viewer regardless of ChangeAll. There is no switching off
  // here; a second click sets the same values again.
  PaneEvent("cmdOverlay_Click", [&] {
    DicomViewer* viewer = CurrentViewer();
    const DicomImages& images = viewer->Images();
    // The component draws every overlay plane of an image with one switch.
    for (int i = 1; i <= images.Count(); ++i) {
      images.Item(i)->OverlaysOn = true;
      images.Item(i)->FrameColour = 255;
    }
    viewer->Refresh();
  });
}

void frmDicomViewerAdv::cmdRefreshLabels_Click() {
  PaneEvent("cmdRefreshLabels_Click", [&] { CurrentViewerH()->Labels_RefreshAll(); });
}

// ---- Thumbnails ----

void frmDicomViewerAdv::ViewerThumb_DblClick() {
  PaneEvent("ViewerThumb_DblClick", [&] {
    // The pressed thumbnail is counted from 1, with 0 for none, while LoadThumbSeries counts from
    // 0: thumbnail 3 loads series index 2.
    if (pressedThumb_ != 0) LoadThumbSeries(pressedThumb_ - 1);
  });
}

// ---- Output ----

void frmDicomViewerAdv::cmdSaveAs_Click() {
  PaneEvent("cmdSaveAs_Click", [&] {
    // An empty viewer is caught by the count before CurrentImage is asked, and both cases lead to
    // the same message.
    const std::shared_ptr<DicomImage> image = CurrentViewer()->Images().Count() > 0 ? CurrentImage() : nullptr;
    if (!image) {
      ui::prompts().message("No image to export!", {}, ui::MsgIcon::Exclamation, this);
      return;
    }
    const std::string pictures = "Windows Bitmap(*.bmp)|*.bmp|JPeg(*.jpg)|*.jpg";
    // The movie format is offered, as the first choice, only for an image of more than one frame.
    ui::FileRequest request{"Export to non-DICOM File", {},
                            image->FrameCount() > 1 ? "AVI (*.avi)|*.avi|" + pictures : pictures};
    const std::optional<std::string> chosen = ui::prompts().saveFileName(request, this);
    // No name or an empty one means that the dialog was cancelled, which is not an error.
    if (!chosen || chosen->empty()) return;
    const QString name = QString::fromStdString(*chosen);
    std::string why;
    bool written = false;
    // The last three characters of the name decide, in upper or lower case, and not the filter
    // picked in the dialog: "heart.avi" is written as a movie, any other ending as a picture.
    if (name.right(3).toUpper() == QLatin1String("AVI")) written = image->WriteMovie(*chosen, 90, &why);
    else written = image->WritePicture(*chosen, {}, 100, &why);
    // The writers report failure by their result and a reason; this turns it into an error that
    // names the file.
    if (!written) throw ClientError(QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + QString::fromStdString(why));
  });
}

void frmDicomViewerAdv::cmdExportDicom_Click() {
  PaneEvent("cmdExportDicom_Click", [&] {
    const std::shared_ptr<DicomImage> image = CurrentViewer()->Images().Count() > 0 ? CurrentImage() : nullptr;
    if (!image) {
      ui::prompts().message("No image to export!", {}, ui::MsgIcon::Exclamation, this);
      return;
    }
    const std::optional<std::string> chosen =
        ui::prompts().saveFileName({"Export to DICOM File", {}, "DICOM Image (*.dcm)|*.dcm"}, this);
    if (!chosen || chosen->empty()) return;
    std::string why;
    // The UID is the DICOM transfer syntax Implicit VR Little Endian, so the copy is requested in
    // that uncompressed form.
    if (!image->WriteDicom(*chosen, "1.2.840.10008.1.2", &why))
      throw ClientError(QStringLiteral("Cannot write ") + QString::fromStdString(*chosen) + QStringLiteral(": ") +
                        QString::fromStdString(why));
  });
}

// ---- Printing ----

const DicomImages* frmDicomViewerAdv::CurrentViewerImages() const {
  // Points into the selected pane, which keeps ownership; null means that no pane is selected.
  return ViewerMSel >= 1 ? &CurrentViewerH()->ViewerM()->Images() : nullptr;
}

const clsExam* frmDicomViewerAdv::Exam() const {
  // Null stands both for no selected pane and for a pane without an exam. The exam remains owned
  // by the pane, so the pointer should not be stored.
  return ViewerMSel >= 1 && CurrentViewerH()->MyobjExam ? CurrentViewerH()->MyobjExam.get() : nullptr;
}

QWidget* frmDicomViewerAdv::PrintingWindow() const { return printing_.data(); }

// Sends images to the single print window of this viewer, creating it when needed. Mode 0 adds all
// images, 1 and 3 the current one and 2 the thumbnails; another number just opens the window.
void frmDicomViewerAdv::PrintImages(std::int16_t Mode) {
  auto* printing = static_cast<frmDicomViewerPrinting*>(printing_.data());
  // The flag is set only after a first filling has run to its end. If an error broke it off, the
  // window is discarded here and built anew; deleting a null pointer does nothing.
  if (!myfrmDicomViewerPrintingLoaded || !printing) {
    delete printing;
    printing = new frmDicomViewerPrinting(this);
    printing_ = printing;
    myfrmDicomViewerPrintingLoaded = false;
  }
  printing->show();
  switch (Mode) {
    case 0:
      printing->AddAllImages();
      break;
    case 1:
    case 3:
      printing->AddCurrImage();
      break;
    case 2: {
      const DicomImages& thumbs = ViewerThumb->Images();
      for (int i = 1; i <= thumbs.Count(); ++i) printing->AddImage(thumbs.Item(i));
      // Called once after the loop, so the display is brought up to date for the whole series
      // together.
      printing->RefreshDisp();
      break;
    }
    default:
      break;
  }
  // Runs once for a new window, after its first images are in; later calls add to the same window
  // and skip it.
  if (!myfrmDicomViewerPrintingLoaded) {
    printing->DoneInitialAdd();
    myfrmDicomViewerPrintingLoaded = true;
  }
}

void frmDicomViewerAdv::cmdPrintMain_Click() { PaneEvent("cmdPrintMain_Click", [&] { PrintImages(0); }); }
void frmDicomViewerAdv::cmdQuickPrint_Click() { PaneEvent("cmdQuickPrint_Click", [&] { PrintImages(1); }); }
void frmDicomViewerAdv::cmdPrintseries_Click() { PaneEvent("cmdPrintseries_Click", [&] { PrintImages(2); }); }
void frmDicomViewerAdv::cmdAddSelected_Click() { PaneEvent("cmdAddSelected_Click", [&] { PrintImages(3); }); }

void frmDicomViewerAdv::cmdCapturePrint_Click() {
  PaneEvent("cmdCapturePrint_Click", [&] {
    // The capture of the current image as shown joins the pane's images and becomes current; an
    // empty pane has nothing to capture, and the print window opens all the same.
    DViewer* pane = CurrentViewerH();
    if (pane->ShownImage()) CaptureImage();
    // The count is the number of the last image, which is the new capture: with four images
    // before, the capture is number 5 and becomes current, so PrintImages(1) takes it.
    pane->ChangeImage(pane->ViewerM()->Images().Count(), 0, false);
    PrintImages(1);
  });
}

// ---- Unload ----

void frmDicomViewerAdv::closeEvent(QCloseEvent* event) {
  // Closing ends any search, retrieve or load loop that polls the flag; the close goes on.
  Client().StopRequested = true;
  ClientForm::closeEvent(event);
}

// ---- Developer tool ----

void frmDicomViewerAdv::AddToolState(QJsonObject& o) const {
  // Covers the panes 1 to 5; both panes and images are counted from 1.
  for (int i = 1; i <= 5; ++i) {
    QJsonArray images;
    const DicomImages& list = ViewerH[static_cast<std::size_t>(i)]->ViewerM()->Images();
    for (int n = 1; n <= list.Count(); ++n) {
      const std::shared_ptr<DicomImage> image = list.Item(n);
      images.append(QJsonObject{{QStringLiteral("rotation"), image->Rotation()},
                                {QStringLiteral("flip"), image->Flip()},
                                {QStringLiteral("stretch"), image->StretchToFit},
                                {QStringLiteral("zoom"), image->Zoom},
                                {QStringLiteral("offsetX"), image->OffsetX},
                                {QStringLiteral("offsetY"), image->OffsetY},
                                {QStringLiteral("width"), image->WindowWidth()},
                                {QStringLiteral("level"), image->WindowLevel()},
                                {QStringLiteral("VOILUT"), image->UseVOILUT},
                                {QStringLiteral("overlays"), image->OverlaysOn},
                                {QStringLiteral("labels"), image->Labels().Count()}});
    }
    // A QJsonObject is held by value, so the pane's entry is taken out, extended and put back.
    // Keys that were already there are kept.
    QJsonObject pane = o.value(QStringLiteral("ViewerH%1").arg(i)).toObject();
    pane[QStringLiteral("imageStates")] = images;
    o[QStringLiteral("ViewerH%1").arg(i)] = pane;
  }
  o[QStringLiteral("SecondaryViewer")] = !SecondaryViewer.isNull();
  o[QStringLiteral("fullScreen")] = chkFullScreen_->isChecked();
  o[QStringLiteral("highlighted")] = highlighted_;
  o[QStringLiteral("fraFlip")] = !fraFlip->isHidden();
  QJsonObject printing{{QStringLiteral("loaded"), myfrmDicomViewerPrintingLoaded}};
  // The number of images is reported only while a print window exists; otherwise the entry is left
  // out.
  if (printing_) printing[QStringLiteral("images")] = static_cast<frmDicomViewerPrinting*>(printing_.data())->Layout().Images().Count();
  o[QStringLiteral("printing")] = printing;
}

}  // namespace tavren::client
