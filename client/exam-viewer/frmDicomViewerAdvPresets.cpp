// frmDicomViewerAdv: the window presets (the preset grid, "Default W/L"), the choice of the mouse
// tools of the two buttons and their remembering per modality and user, and the members the
// viewer controls call for the magnifier and the window boxes.
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/CommandBarLayout.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "client/viewer-control/LabelForm.h"
#include "client/viewer-control/MouseToolRules.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tavren::client {

namespace {

// The index is the tool number: StartMouseFunction receives it, the Mouse or MouseB map is keyed
// by it and the object name contains it, so index 13 gives the button "Mouse(13)".
struct ToolButton {
  int index;
  const char* caption;
  const char* tip;
};

// The option buttons of the mouse-function panel, by frame, in their order.
constexpr ToolButton kRightTools[] = {
    {1, "Select", "Select"},
    {13, "Magnify", "Magnify/Looking Glass (shortcut G)"},
    {22, "Measure", "Measure (shortcut = M)"},
    {6, "Pan", "Pan / Move image (shortcut P)"},
    {23, "Zoom", "Zoom"},
    {2, "W / L", "Window2 (shortcut W)"},
    {0, "Play", "Image Scrolling"},
    {4, "label", "Label"},
    {9, "draw", "Draw"},
    {8, "line", "Line"},
    {7, "arrow", "Arrow"},
    {11, "circle", "Elipse"},
    {10, "square", "Rectangle"},
    {12, "shape", "Free Shape"},
    {51, "Cine", "Cine"},
    {52, "Ratio", "Ratio"},
};
// The numbers here must differ from those of kRightTools, because both tables fill the one Mouse
// map. Pan, for example, is 6 in the right frame and 3 in the left; with a shared number the later
// button would replace the earlier one in the map.
constexpr ToolButton kLeftTools[] = {
    {15, "Cobb", "Cobb"},          {14, "Angle", "Protractor / Angle / Goniometer"},
    {3, "Pan", "Pan / Move image (shortcut P)"}, {16, "Zoom", "Zoom"},
    {17, "W / L", "Window2 (shortcut W)"},        {5, "Play", "Image Scrolling"},
};
// These repeat numbers of kRightTools, so their buttons are kept in the separate map MouseB and a
// press can mark the same tool in both places.
constexpr ToolButton kBarTools[] = {
    {6, "Pan", "set Rightmouse function to  Pan / Move image (shortcut P)"},
    {22, "Measure", "set Rightmouse function to Measure (shortcut = M)"},
    {23, "Zoom", "Zoom"},
    {2, "Bright", "set Rightmouse function to Windowing (shortcut W) "},
};

// The built-in presets, all for CT: ID, name, width, level; the sort order is the ID.
struct BuiltInPreset {
  int id;
  const char* name;
  int width;
  int level;
};
// Width and level are the values GridWL_Click later reads back from the grid. A width of 400 at
// level 40, as for Abdomen, covers about -160 to 240 (40 minus and plus 200).
constexpr BuiltInPreset kBuiltInPresets[] = {
    {1, "Head", 100, 35},     {2, "Abdomen", 400, 40}, {3, "Mediastinum", 350, 40},
    {4, "Lung", 1000, -700}, {5, "Spine", 300, 35},   {6, "Vertebrae", 2000, 350},
};

// Runs `moved` when the pointer moves over the watched frame's own background.
class BackgroundMoveWatcher : public QObject {
 public:
  // The frame becomes the parent of the watcher and deletes it with itself, which is why the
  // callers create one with new and keep no pointer to it.
  BackgroundMoveWatcher(QWidget* frame, std::function<void()> moved) : QObject(frame), moved_(std::move(moved)) {
    // Without tracking, Qt reports moves to a widget only while a mouse button is held down, and
    // plain hovering would not reach the filter.
    frame->setMouseTracking(true);
    frame->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseMove && watched == parent()) moved_();
    // False lets the event go on to the frame, so watching does not take the move away from it.
    return false;
  }

 private:
  std::function<void()> moved_;
};

}  // namespace

// ---- Controls ----

void frmDicomViewerAdv::BuildPresetControls() {
  // The preset grid with the window boxes and "Default W/L" in the tools menu.
  fraTools[1]->resize(fraTools[1]->width(), panes::ToPixels(4300));
  // The doubled ampersand shows as a single one in the title; a lone one would be taken as a
  // shortcut mark.
  fraPreDef = ui::named(new QGroupBox(QStringLiteral("Predef W&&L"), fraTools[1]), "fraPreDef");
  PlaceTwips(fraPreDef, 60, 450, 2600, 3700);
  GridWL = ui::named(new FlexGrid(fraPreDef), "GridWL");
  PlaceTwips(GridWL, 60, 240, 2480, 2900);
  // The texts 20 and 256 are only starting values; SetLevel1 and SetWidth1 overwrite them with
  // what the caller passes.
  level1 = ui::named(new QLineEdit(QStringLiteral("20"), fraPreDef), "level1");
  PlaceTwips(level1, 60, 3200, 1200, 330);
  width1 = ui::named(new QLineEdit(QStringLiteral("256"), fraPreDef), "width1");
  PlaceTwips(width1, 1320, 3200, 1200, 330);
  cmdDefaultWL = ui::named(new QPushButton(QStringLiteral("Default W/L"), fraTools[1]), "cmdDefaultWL");
  PlaceTwips(cmdDefaultWL, 2720, 450, 1200, 400);
  // The signal counts the rows below the header from 0, while FlexGrid counts the header as row 0.
  // A click on the first preset therefore arrives as row 0 and is stored as row 1, the row
  // GridWL_Click reads.
  connect(GridWL, &QTableWidget::cellClicked, this, [this](int row, int col) {
    GridWL->setRow(row + 1);
    GridWL->setCol(col);
    GridWL_Click();
  });
  connect(cmdDefaultWL, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdDefaultWL_Click);

  // The two frames of tools in the mouse-function panel, "Remember my Settings" below them.
  fraContextA->resize(panes::ToPixels(8600), fraContextA->height());
  // Builds one group box from a table of tools and enters its buttons in the Mouse map. It is
  // generic in the table because the two arrays differ in length and so in type.
  const auto frame = [this](const char* name, const char* caption, const auto& buttons, int left) {
    auto* box = ui::named(new QGroupBox(QLatin1String(caption), fraContextA), name);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    int n = 0;
    for (const ToolButton& t : buttons) {
      auto* option = new QRadioButton(QLatin1String(t.caption), box);
      option->setObjectName(QStringLiteral("Mouse(%1)").arg(t.index));
      option->setToolTip(QLatin1String(t.tip));
      grid->addWidget(option, n / 2, n % 2);
      ++n;
      Mouse[t.index] = option;
      // The tool starts on the press, not on the completed click. The number is copied into the
      // slot because the loop variable no longer exists when the button is pressed.
      connect(option, &QRadioButton::pressed, this, [this, i = t.index] { Mouse_MouseDown(i); });
    }
    PlaceTwips(box, left, 60, 2200, 3400);
    return box;
  };
  frame("fraRightTools", "Right Mouse Button Tools", kRightTools, 4000);
  frame("fraLeftTools", "Left Mouse Button Function", kLeftTools, 6300);
  cmdRememberMouseSettings =
      ui::named(new QPushButton(QStringLiteral("Remember my Settings"), fraContextA), "cmdRememberMouseSettings");
  // The frames end at 60 + 3400 = 3460 twips, so the top at 3560 leaves a gap of 100 below them.
  PlaceTwips(cmdRememberMouseSettings, 4000, 3560, 2200, 400);
  connect(cmdRememberMouseSettings, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdRememberMouseSettings_Click);

  // The short row of right-button tools in the command bar.
  auto* bar = ui::named(new QFrame(fraCommand), "fraMouseB");
  auto* row = new QGridLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QLabel(QStringLiteral("Window"), bar), 0, 0, 1, 2);
  int n = 0;
  for (const ToolButton& t : kBarTools) {
    auto* option = new QRadioButton(QLatin1String(t.caption), bar);
    option->setObjectName(QStringLiteral("MouseB(%1)").arg(t.index));
    option->setToolTip(QLatin1String(t.tip));
    row->addWidget(option, 1 + n / 2, n % 2);
    ++n;
    MouseB[t.index] = option;
    connect(option, &QRadioButton::pressed, this, [this, i = t.index] { MouseB_MouseDown(i); });
  }
  // The cast is unchecked, so fraCommand must already have a CommandBarLayout as its layout when
  // this method runs.
  static_cast<CommandBarLayout*>(fraCommand->layout())->addSpanningColumn(bar);

  // The pointer closes the mouse-function panel when it moves over the panel's bare background,
  // and the tool menus when it moves over the frame behind them.
  new BackgroundMoveWatcher(fraContextA, [this] { fraContextA_MouseMove(); });
  new BackgroundMoveWatcher(fraToolsb, [this] { fraToolsb_MouseMove(); });
}

// ---- Presets ----

void frmDicomViewerAdv::FillPresetGrid() {
  // The column order is a contract: both sources of presets write their fields in this order, and
  // GridWL_Click takes the width from column 3 and the level from column 4.
  const char* const headers[] = {"ID", "Predef", "Modality", "Width", "Level", "SortOrder"};
  GridWL->setCols(6);
  GridWL->setRows(1);
  for (int c = 0; c < 6; ++c) {
    GridWL->setTextMatrix(0, c, QLatin1String(headers[c]));
    // Only the name column gets a width. The others have width 0 but still hold their text, which
    // GridWL_Click and AddPresetState read.
    GridWL->setColWidth(c, c == 1 ? 1000 : 0);
  }
  // The marker %1 stands twice in the pattern, so the ID also fills the sort order. Lung becomes
  // the tab-separated fields 4, Lung, CT, 1000, -700 and 4.
  for (const BuiltInPreset& p : kBuiltInPresets)
    GridWL->AddItem(QStringLiteral("%1\t%2\tCT\t%3\t%4\t%1").arg(p.id).arg(QLatin1String(p.name)).arg(p.width).arg(p.level));
  // The stored presets follow the built-in ones and are left out in any mode that works without
  // the database.
  if (Client().NoDatabaseMode == 0) AddStoredPresets();
}

// Appends the presets already held in the client state; no query is made here. Rows added before a
// failure stay in the grid, and the failure is shown in a message box instead of reaching the
// caller.
void frmDicomViewerAdv::AddStoredPresets() {
  const ClientState& s = Client();
  try {
    for (int i = 1; i <= s.WLPresetCount; ++i) {
      // The loop runs to WLPresetCount, which is kept apart from the list itself. With a count of
      // 5 and a list of 3, three rows are added and the fourth step raises the error before it can
      // index past the end.
      if (i > s.WLPresets.size()) throw ClientError(QStringLiteral("Subscript out of range"));
      const WLPreset& p = s.WLPresets[i - 1];
      GridWL->AddItem(QStringList{p.ID.toString(), p.Description.toString(), p.Modality.toString(), p.Width.toString(),
                                  p.Level.toString(), p.SortOrder.toString()}
                          .join(QLatin1Char('\t')));
    }
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString());
  }
}

void frmDicomViewerAdv::GridWL_Click() {
  try {
    // Row 0 is the header, so a grid with one row has no preset, and a current row of 0 selects
    // none.
    if (GridWL->Rows() <= 1 || GridWL->Row() <= 0) return;
    const int row = GridWL->Row();
    // A cell that is not a number ends the preset before any image changes.
    const auto width = vb::CLng(GridWL->TextMatrix(row, 3).toStdString());
    const auto level = vb::CLng(GridWL->TextMatrix(row, 4).toStdString());
    CurrentViewerH()->SetWL(width, level, 0);
    // Reached only if the preset was applied; after an error the menus stay open and the error
    // goes to the log.
    HideToolMenus();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("GridWL_Click ") + ErrorDescription(e));
  }
}

void frmDicomViewerAdv::cmdDefaultWL_Click() {
  try {
    ResetDefaultWindow();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("cmdDefaultWL_Click ") + ErrorDescription(e));
  }
  // Stands outside the try block, so the menus close even when the reset failed and was logged.
  HideToolMenus();
}

// Sets the images of the current pane back to their own default window: the whole pane when
// ChangeAll is set, otherwise just the image on show. A pane that shows no image is merely
// repainted.
void frmDicomViewerAdv::ResetDefaultWindow() {
  DViewer* pane = CurrentViewerH();
  DicomImages& images = pane->ViewerM()->Images();
  if (pane->ChangeAll != 0) {
    for (int i = 1; i <= images.Count(); ++i) images.Item(i)->ResetWindow();
  } else if (const auto image = pane->ShownImage()) {
    image->ResetWindow();
  }
  pane->ViewerM()->update();
}

// ---- Mouse tools ----

void frmDicomViewerAdv::StartMouseFunction(std::int16_t Index) {
  // A number without an option button marks none; the choice goes on.
  if (const auto it = Mouse.find(Index); it != Mouse.end()) it->second->setChecked(true);
  // An error from the pane is logged and the method goes on, so the number is still remembered
  // below and the menus still close.
  try {
    CurrentViewerH()->StartMouseFunctionGo(Index);
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("StartMouseFunction ") + ErrorDescription(e));
  }
  // The tool number alone decides which button it belongs to. The remembered number of the other
  // button stays as it was, and a tool that belongs to neither changes nothing here.
  switch (tools::ButtonOfTool(Index)) {
    case tools::Button::Right: mouseR_ = Index; break;
    case tools::Button::Left: mouseL_ = Index; break;
    case tools::Button::None: break;
  }
  if (Index == 4 || Index == 22 || Index == 52) {
    try {
      LabelForm& form = LabelForm::Default();
      if (Index == 4 && !form.isVisible()) form.show();
      // Must come before the next line, which hides the first label type for tool 22: if that type
      // were still checked, the form would be left with a hidden choice. The click moves the
      // choice to type 3.
      if (Index == 22 && form.LabelType.at(0)->isChecked()) form.LabelType.at(3)->click();
      // For tool 4 the first label type and Tied are offered; for tools 22 and 52 both are hidden,
      // even though the form itself is not opened here.
      form.LabelType.at(0)->setVisible(Index == 4);
      form.Tied->setVisible(Index == 4);
      if (Index == 22) form.ImageScale->click();
    } catch (const std::exception& e) {
      LogMessage(QStringLiteral("StartMouseFunction ") + ErrorDescription(e));
    }
  }
  // Brings the magnifier above its sibling widgets, since SetMagnifier moves it but does not
  // change its stacking.
  if (Index == 13) ViewerMagnify_->raise();
  HideToolMenus();
  fraContextA->hide();
}

void frmDicomViewerAdv::Mouse_MouseDown(int Index) { StartMouseFunction(static_cast<std::int16_t>(Index)); }

void frmDicomViewerAdv::MouseB_MouseDown(int Index) {
  // setChecked does not emit the pressed signal, so marking the buttons here cannot start the tool
  // a second time.
  if (const auto it = Mouse.find(Index); it != Mouse.end()) it->second->setChecked(true);
  // StartMouseFunction marks the panel's button but not the one in the command bar, so MouseB is
  // marked here.
  if (const auto it = MouseB.find(Index); it != MouseB.end()) it->second->setChecked(true);
  StartMouseFunction(static_cast<std::int16_t>(Index));
}

// Stores the current tool of both buttons under a name made of the modality of the current exam
// and the employee, so that another modality or user has settings of its own.
void frmDicomViewerAdv::cmdRememberMouseSettings_Click() {
  try {
    const DViewer* pane = CurrentViewerH();
    const QString modality = pane->MyobjExam ? pane->MyobjExam->Modality : QString();
    // With modality CT and the employee name DEMO the right button's setting is named
    // "MouseFunctionR CT DEMO". Without an exam the modality is empty and two spaces stand in its
    // place; code that reads the settings must build the name in exactly the same way.
    const std::string tail = (QLatin1Char(' ') + modality + QLatin1Char(' ') + Client().EmployeeName).toStdString();
    SaveSetting("PACS", "VIEWER", "MouseFunctionL" + tail, std::to_string(mouseL_));
    SaveSetting("PACS", "VIEWER", "MouseFunctionR" + tail, std::to_string(mouseR_));
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("cmdRememberMouseSettings_Click ") + ErrorDescription(e));
  }
  // The panel closes whether or not the settings could be saved.
  fraContextA->hide();
}

void frmDicomViewerAdv::fraContextA_MouseMove() { fraContextA->hide(); }
void frmDicomViewerAdv::fraToolsb_MouseMove() { HideToolMenus(); }

// ---- What the panes ask for the magnifier and the window boxes ----

void frmDicomViewerAdv::SetMagnifier(int X, int Y) {
  const DViewer* pane = CurrentViewerH();
  // The magnifier follows the pointer before anything else is checked, 500 twips to the right and
  // below, so that it does not lie under the pointer itself.
  ViewerMagnify_->move(pane->x() + X + panes::ToPixels(500), pane->y() + Y + panes::ToPixels(500));
  const auto image = ViewerMagnify_->Images().Item(1);
  double ix = 0, iy = 0;
  // Without a picture in the magnifier, or with the pointer at a place that has no image point,
  // the magnifier has moved but keeps its last view.
  if (!image || !pane->ViewerM()->ImagePosition(X, Y, ix, iy)) return;
  // The pointer's image point in the middle of the magnifier.
  const QPointF picture = image->ImageToPicture().map(QPointF(ix, iy));
  // The offsets and zoom set for the magnifier count only while the picture is not fitted to the
  // frame.
  image->StretchToFit = false;
  // Solves offset + zoom * point = middle. With a width of 200, zoom 2 and a picture point at 30
  // the offset is 100 - 60 = 40, and the point is drawn at 40 + 2 * 30 = 100.
  image->OffsetX = ViewerMagnify_->width() / 2.0 - image->Zoom * picture.x();
  image->OffsetY = ViewerMagnify_->height() / 2.0 - image->Zoom * picture.y();
  image->MagMode = static_cast<int>(Client().Settings.MagMode);
  ViewerMagnify_->update();
}

// This and SetWidth1 change just the text in the boxes; no image window is touched.
void frmDicomViewerAdv::SetLevel1(const QString& text) { level1->setText(text); }
void frmDicomViewerAdv::SetWidth1(const QString& text) { width1->setText(text); }

// ---- Developer tool ----

void frmDicomViewerAdv::AddPresetState(QJsonObject& o) const {
  o[QStringLiteral("MouseFunctionL")] = mouseL_;
  o[QStringLiteral("MouseFunctionR")] = mouseR_;
  o[QStringLiteral("level1")] = level1->text();
  o[QStringLiteral("width1")] = width1->text();
  QJsonArray rows;
  // Starts at 1 to leave out the header, and takes the columns of width 0 as well.
  for (int r = 1; r < GridWL->Rows(); ++r) {
    QJsonArray cells;
    for (int c = 0; c < GridWL->Cols(); ++c) cells.append(GridWL->TextMatrix(r, c));
    rows.append(cells);
  }
  o[QStringLiteral("presets")] = rows;
}

}  // namespace tavren::client
