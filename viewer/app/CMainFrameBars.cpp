// The main frame's command bars: the ten tool bars in their three rows with the zoom and frame
// combo boxes and Open File's recent-file drop-down, the bars' context menu and its Customize
// sheet, the bar tips, and the window list command.
#include "viewer/app/CMainFrame.h"

#include "platform/settings/Settings.h"
#include "viewer/app/AnnotationCommandIds.h"
#include "viewer/app/MCDlgCustomize.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace tavren::viewer {

namespace {

struct CommandBarSpec {
  int id;
  const char* title;
  bool newRow;             // starts a new row of the top dock; the others join the row of the bar before
  std::vector<int> items;  // command ids, 0 for a separator
};

const std::vector<CommandBarSpec>& CommandBarSpecs() {
  static const std::vector<CommandBarSpec> bars = {
      {128,
       "Main",
       false,
       {ID_FILE_OPEN, ID_FILE_OPEN_SERIES, ID_FILE_OPEN_DICOMDIR, ID_FILE_OPEN_CDROM, ID_FILE_PRINT,
        ID_FILE_PRINT_PREVIEW, ID_FILE_CLOSE, ID_APP_ABOUT, 0, ID_WINDOW_EDIT, ID_WINDOW_TILE, ID_FULL_SCREEN, 0,
        ID_EDIT_UNDO, ID_EDIT_REDO, ID_FILE_HEADER}},
      {147,
       "Zoom",
       false,
       {ID_APPLY_ZOOM_TO_ALL, ID_ZOOM_COMBO, ID_ZOOM_ACTUAL_SIZE, ID_ZOOM_FIT, ID_ZOOM_FIT_WIDTH, ID_ZOOM_FIT_HEIGHT}},
      {570, "Rotate", false, {ID_ROTATE_LEFT, ID_ROTATE_RIGHT, ID_FLIP_HORIZONTAL, ID_FLIP_VERTICAL}},
      {579,
       "DICOMDIR",
       true,
       {ID_VIEW_DICOMDIR, 0, ID_FIRST_PATIENT, ID_PREVIOUS_PATIENT, ID_NEXT_PATIENT, ID_LAST_PATIENT, 0, ID_FIRST_STUDY,
        ID_PREVIOUS_STUDY, ID_NEXT_STUDY, ID_LAST_STUDY, 0, ID_FIRST_SERIES, ID_PREVIOUS_SERIES, ID_NEXT_SERIES,
        ID_LAST_SERIES}},
      {238, "Frames", false, {ID_FIRST_FRAME, ID_PREVIOUS_FRAME, ID_FRAME_COMBO, ID_NEXT_FRAME, ID_LAST_FRAME}},
      {230,
       "Cine",
       false,
       {ID_CINE_PLAY, ID_CINE_REVERSE, ID_CINE_LOOP, ID_CINE_SWEEP, ID_CINE_FAST_FORWARD, ID_CINE_REWIND,
        ID_CINE_OPTIONS}},
      {326,
       "View",
       false,
       {ID_VIEW_ANNOTATIONS, ID_VIEW_TEXTS_ARROWS, ID_VIEW_MEASUREMENTS, ID_VIEW_SELECTIONS, ID_VIEW_ROIS,
        ID_VIEW_OVERLAYS}},
      {294,
       "Tools",
       true,
       {ID_TOOL_PAN, ID_TOOL_LEVEL_WINDOW, ID_TOOL_ZOOM_IN_OUT, ID_TOOL_ZOOM_WINDOW, ID_TOOL_DYNAMIC_ZOOM,
        ID_TOOL_SEL_RECTANGLE, ID_TOOL_SEL_CIRCLE, ID_TOOL_SEL_ELLIPSE, ID_TOOL_COLOR_PICKER, ID_TOOL_ANNOTATION_TEXT,
        ID_TOOL_ANNOTATION_ARROW, ID_TOOL_ERASE_ANNOTATION, ID_TOOL_MOVE_ANNOTATION}},
      {663,
       "Panes",
       false,
       {ID_PANE_THUMBNAILS, ID_PANE_DOCUMENTS, ID_PANE_DOCUMENT_LIST, ID_PANE_DICOMDIR, ID_PANE_COLOR_SCHEME,
        ID_PANE_LEVEL_WINDOW, ID_PANE_TOOL_PROPERTIES, ID_PANE_ANNOTATIONS, ID_PANE_COLORS, ID_PANE_NAVIGATION,
        ID_PANE_TILES_LAYOUT}},
      {668,
       "Full Screen",
       false,
       {ID_FULL_SCREEN, 0, ID_TOOL_PAN, ID_TOOL_LEVEL_WINDOW, 0, ID_FIRST_FRAME, ID_PREVIOUS_FRAME,
        ID_FRAME_COMBO_FULL_SCREEN, ID_NEXT_FRAME, ID_LAST_FRAME, 0, ID_APPLY_ZOOM_TO_ALL, ID_ZOOM_ACTUAL_SIZE,
        ID_ZOOM_FIT, ID_ZOOM_FIT_WIDTH, ID_ZOOM_FIT_HEIGHT}},
  };
  return bars;
}

constexpr int kFullScreenBar = 668;
constexpr int kBarRecentFileCount = 6;

// The tips of the bar buttons follow the two Customize options: none at all, or the command's tip
// (the caption where the table gives none) with or without its shortcut.
class BarTipFilter : public QObject {
 public:
  BarTipFilter(QObject* parent, const ui::CommandRouter* router, const bool* tips, const bool* shortcuts)
      : QObject(parent), router_(router), tips_(tips), shortcuts_(shortcuts) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* button = qobject_cast<QToolButton*>(watched);
    QAction* a = button ? button->defaultAction() : nullptr;
    if (!a) return false;
    if (!*tips_) return true;
    const ui::CommandRow* row = router_->row(a->data().toInt());
    QString tip = row && !row->tip.empty() ? QString::fromStdString(row->tip) : a->text().remove('&');
    if (*shortcuts_ && !a->shortcut().isEmpty())
      tip += QStringLiteral(" (%1)").arg(a->shortcut().toString(QKeySequence::NativeText));
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, button);
    return true;
  }

 private:
  const ui::CommandRouter* router_;
  const bool* tips_;
  const bool* shortcuts_;
};

}  // namespace

const std::vector<int>& CMainFrame::CommandBarIds() {
  static const std::vector<int> ids = [] {
    std::vector<int> out;
    for (const CommandBarSpec& b : CommandBarSpecs()) out.push_back(b.id);
    return out;
  }();
  return ids;
}

QToolBar* CMainFrame::CommandBar(int id) const {
  auto it = bars_.find(id);
  return it == bars_.end() ? nullptr : it->second;
}

void CMainFrame::FillRecentFileMenu(QMenu* menu) {
  // The items are made once and refilled on each opening, never deleted: an item's own command
  // may still be running (a box of its open) when the menu is opened again.
  if (menu->actions().isEmpty()) {
    for (int i = 0; i < kBarRecentFileCount; ++i) {
      QAction* a = menu->addAction(QString());
      connect(a, &QAction::triggered, router_, [this, a] {
        bool ok = false;
        const int id = a->data().toInt(&ok);
        if (ok && id) router_->execute(id);
      });
    }
    menu->addAction(QStringLiteral("Recent File"))->setEnabled(false);
  }
  const QList<QAction*> items = menu->actions();
  // Item i carries command 57616 + i whatever the keys before it held, as the list's owner counts.
  int shown = 0;
  for (int i = 0; i < kBarRecentFileCount; ++i) {
    const std::string path = GetSetting(kProfileApp, "Recent File List", "File" + std::to_string(i + 1), "");
    QAction* a = items[shown];
    if (path.empty()) continue;
    a->setText(QStringLiteral("&%1 %2").arg(++shown).arg(QString::fromStdString(path)));
    a->setData(ID_FILE_MRU_FILE1 + i);
    a->setVisible(true);
  }
  for (int k = shown; k < kBarRecentFileCount; ++k) {
    items[k]->setData(0);
    items[k]->setVisible(false);
  }
  items[kBarRecentFileCount]->setVisible(!shown);
}

void CMainFrame::CreateCommandBars() {
  router_->addRows({
      {ID_FULL_SCREEN, "Full Screen", "F4", "Toggle full screen mode", true},
      {ID_WINDOW_LIST, "Window &List...", "", "List the open image windows", false},
      {ID_CUSTOMIZE, "&Customize...", "", "Customize the tool bars and the shortcuts", false},
  });
  menuBar()->setWindowTitle("Menu Bar");
  // One look on every desktop, as the bars and panes were drawn in one theme.
  if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0) QApplication::setStyle("Fusion");
  commands_.onCommand(ID_FULL_SCREEN, [this] { OnFullScreen(); });
  commands_.onUpdate(ID_FULL_SCREEN, [this](ui::CommandUI& ui) { ui.SetCheck(m_bFullScreen); });
  commands_.onCommand(ID_WINDOW_LIST, [this] { OnWindowList(); });
  commands_.onCommand(ID_CUSTOMIZE, [this] { OnCustomize(); });

  zoomCombo_ = new QComboBox(this);
  zoomCombo_->setObjectName(QString::number(ID_ZOOM_COMBO));
  zoomCombo_->setFixedWidth(80);  // its presets come with the document panes
  // The Full Screen bar's frame box lists what the Frames bar's lists and follows its selection.
  fullScreenFrameCombo_ = new QComboBox(this);
  fullScreenFrameCombo_->setObjectName(QString::number(ID_FRAME_COMBO_FULL_SCREEN));
  fullScreenFrameCombo_->setFixedWidth(60);
  fullScreenFrameCombo_->setModel(frameCombo_->model());
  connect(frameCombo_, qOverload<int>(&QComboBox::currentIndexChanged), fullScreenFrameCombo_,
          &QComboBox::setCurrentIndex);
  connect(fullScreenFrameCombo_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    frameCombo_->setCurrentIndex(index);
    emit frameCombo_->activated(index);
  });

  auto* tips = new BarTipFilter(this, router_, &screenTips_, &shortcutsInScreenTips_);
  for (const CommandBarSpec& spec : CommandBarSpecs()) {
    if (spec.newRow) addToolBarBreak(Qt::TopToolBarArea);
    auto* bar = new QToolBar(QString::fromLatin1(spec.title), this);
    bar->setObjectName(QString::fromLatin1(spec.title));
    bar->setProperty("barId", spec.id);
    for (int id : spec.items) {
      if (id == 0) {
        bar->addSeparator();
      } else if (id == ID_ZOOM_COMBO) {
        bar->addWidget(zoomCombo_);
      } else if (id == ID_FRAME_COMBO) {
        bar->addWidget(frameCombo_);
      } else if (id == ID_FRAME_COMBO_FULL_SCREEN) {
        bar->addWidget(fullScreenFrameCombo_);
      } else if (id == ID_FILE_OPEN) {
        // Open File with the recent file list as its drop-down.
        auto* split = new QToolButton(bar);
        split->setObjectName(QString::number(ID_FILE_OPEN));
        split->setDefaultAction(router_->action(ID_FILE_OPEN));
        split->setPopupMode(QToolButton::MenuButtonPopup);
        auto* recent = new QMenu(split);
        connect(recent, &QMenu::aboutToShow, this, [this, recent] { FillRecentFileMenu(recent); });
        split->setMenu(recent);
        split->installEventFilter(tips);
        bar->addWidget(split);
      } else {
        router_->buildToolBar(bar, {id});
        if (QWidget* button = bar->widgetForAction(bar->actions().back())) button->installEventFilter(tips);
      }
    }
    addToolBar(Qt::TopToolBarArea, bar);
    bars_[spec.id] = bar;
  }
  bars_[kFullScreenBar]->hide();
}

QMenu* CMainFrame::createPopupMenu() {
  auto* menu = new QMenu(this);
  for (int id : CommandBarIds())
    if (QToolBar* bar = CommandBar(id)) menu->addAction(bar->toggleViewAction());
  menu->addSeparator();
  menu->addAction(router_->action(ID_CUSTOMIZE));
  return menu;
}

void CMainFrame::OnCustomize() {
  MCDlgCustomize sheet(router_, DocumentMenu129(), this);
  sheet.m_bScreenTips = screenTips_;
  sheet.m_bShortcutsInScreenTips = shortcutsInScreenTips_;
  sheet.Load();
  // The keys changed while the sheet was open; its options count however it closes.
  sheet.exec();
  screenTips_ = sheet.m_bScreenTips;
  shortcutsInScreenTips_ = sheet.m_bShortcutsInScreenTips;
}

QJsonArray CMainFrame::ToolBarsShown() const {
  QJsonArray ids;
  for (int id : CommandBarIds())
    if (QToolBar* bar = CommandBar(id); bar && !bar->isHidden()) ids.append(id);
  return ids;
}

}  // namespace tavren::viewer
