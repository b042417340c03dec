// The main frame's docking panes in their built-in arrangement, the layout file read at creation,
// and Full Screen, which keeps the layout it leaves and brings back the one it left before.
#include "viewer/app/CMainFrame.h"

#include "viewer/app/MCAppState.h"
#include "viewer/app/MCLayoutFile.h"
#include "viewer/app/ViewerCommands.h"

#include <QAction>
#include <QDockWidget>
#include <QFileInfo>
#include <QJsonArray>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

namespace tavren::viewer {

namespace {

// The layout file's state blobs carry this version, so a blob of another kind is not applied.
constexpr int kLayoutStateVersion = 1;

}  // namespace

void CMainFrame::CreateDockingPanes() {
  // Every dock stands from the start; its window is made by the pane's factory when it first shows.
  for (const PaneInfo& p : Panes()) {
    if (panes_.count(p.id)) continue;
    auto* dock = new QDockWidget(QString::fromLatin1(p.caption), this);
    dock->setObjectName(QStringLiteral("pane%1").arg(p.id));
    auto* placeholder = new QWidget(dock);
    placeholder->setObjectName("panePlaceholder");
    dock->setWidget(placeholder);
    if (const ui::CommandRow* row = router_->row(p.id))
      dock->toggleViewAction()->setStatusTip(QString::fromStdString(row->prompt));
    connect(dock, &QDockWidget::visibilityChanged, this, [this, id = p.id](bool visible) {
      if (visible) MakePaneWindow(id);
    });
    panes_[p.id] = dock;
  }
  auto dock = [this](int id) { return panes_.at(id); };
  // Right: Navigation over the Tool Properties group over the Tiles Layout group.
  addDockWidget(Qt::RightDockWidgetArea, dock(ID_PANE_NAVIGATION));
  splitDockWidget(dock(ID_PANE_NAVIGATION), dock(ID_PANE_TOOL_PROPERTIES), Qt::Vertical);
  splitDockWidget(dock(ID_PANE_TOOL_PROPERTIES), dock(ID_PANE_TILES_LAYOUT), Qt::Vertical);
  tabifyDockWidget(dock(ID_PANE_TOOL_PROPERTIES), dock(ID_PANE_ANNOTATIONS));
  tabifyDockWidget(dock(ID_PANE_ANNOTATIONS), dock(ID_PANE_COLORS));
  tabifyDockWidget(dock(ID_PANE_TILES_LAYOUT), dock(ID_PANE_COLOR_SCHEME));
  // Left: Thumbnails and Documents as tabs of one group.
  addDockWidget(Qt::LeftDockWidgetArea, dock(ID_PANE_THUMBNAILS));
  tabifyDockWidget(dock(ID_PANE_THUMBNAILS), dock(ID_PANE_DOCUMENTS));
  // Bottom: Document List, DICOMDIR and Level-Window side by side.
  addDockWidget(Qt::BottomDockWidgetArea, dock(ID_PANE_DOCUMENT_LIST));
  splitDockWidget(dock(ID_PANE_DOCUMENT_LIST), dock(ID_PANE_DICOMDIR), Qt::Horizontal);
  splitDockWidget(dock(ID_PANE_DICOMDIR), dock(ID_PANE_LEVEL_WINDOW), Qt::Horizontal);
  resizeDocks({dock(ID_PANE_TOOL_PROPERTIES), dock(ID_PANE_THUMBNAILS)}, {210, 160}, Qt::Horizontal);
  resizeDocks({dock(ID_PANE_DOCUMENT_LIST)}, {160}, Qt::Vertical);
  resizeDocks({dock(ID_PANE_DOCUMENT_LIST), dock(ID_PANE_DICOMDIR), dock(ID_PANE_LEVEL_WINDOW)}, {600, 180, 180},
              Qt::Horizontal);
  resizeDocks({dock(ID_PANE_TOOL_PROPERTIES), dock(ID_PANE_TILES_LAYOUT)}, {120, 250}, Qt::Vertical);
  for (int id : {ID_PANE_TOOL_PROPERTIES, ID_PANE_TILES_LAYOUT, ID_PANE_THUMBNAILS}) panes_.at(id)->raise();
  // The panes in front are shown with the frame: their windows are made now, so the frame is laid
  // out with them before the first document takes its size from the client area.
  for (int id : {ID_PANE_TOOL_PROPERTIES, ID_PANE_TILES_LAYOUT, ID_PANE_THUMBNAILS, ID_PANE_DOCUMENT_LIST,
                 ID_PANE_DICOMDIR, ID_PANE_LEVEL_WINDOW})
    MakePaneWindow(id);
  // Docks cannot hide at the edge: Navigation starts closed and its command brings it up.
  dock(ID_PANE_NAVIGATION)->hide();
}

void CMainFrame::LoadLayoutFile() {
  const std::string& data = AppState().dataFolder;
  if (data.empty()) return;
  layoutFilePath_ = QString::fromStdString(data) + QStringLiteral("configoxle.xml");
  if (!QFileInfo::exists(layoutFilePath_)) return;
  MCLayoutFile file;
  QString error;
  // A broken file leaves the built-in layout.
  if (!ReadLayoutFile(layoutFilePath_, file, &error)) {
    qWarning("ZeltoViewer: layout file %s not used: %s", qPrintable(layoutFilePath_), qPrintable(error));
    return;
  }
  if (file.hasNormal) ExchangeLayout(file.normal, true);
  if (file.hasFullScreen) otherLayout_ = std::make_shared<MCLayoutNode>(std::move(file.fullScreen));
}

void CMainFrame::ExchangeLayout(MCLayoutNode& node, bool loading) {
  if (!loading) {
    node = MCLayoutNode{};
    node.hasCommandBars = node.hasShortcuts = node.hasOptions = node.hasPanes = true;
    node.state = saveState(kLayoutStateVersion);
    for (const auto& [id, bar] : bars_) node.bars[id] = !bar->isHidden();
    for (const auto& [id, dock] : panes_) node.panes[id] = !dock->isHidden();
    node.screenTips = screenTips_;
    node.shortcutsInScreenTips = shortcutsInScreenTips_;
    // The frame carries every action that has or had a shortcut.
    for (QAction* a : actions()) {
      bool ok = false;
      const int id = a->data().toInt(&ok);
      if (ok && id) node.shortcuts[id] = QKeySequence::listToString(a->shortcuts());
    }
    return;
  }
  if (node.hasCommandBars) {
    if (!node.state.isEmpty()) restoreState(node.state, kLayoutStateVersion);
    for (const auto& [id, shown] : node.bars)
      if (QToolBar* bar = CommandBar(id)) bar->setVisible(shown);
  }
  if (node.hasShortcuts) {
    for (const auto& [id, keys] : node.shortcuts)
      if (router_->row(id)) router_->action(id)->setShortcuts(QKeySequence::listFromString(keys));
  }
  if (node.hasOptions) {
    screenTips_ = node.screenTips;
    shortcutsInScreenTips_ = node.shortcutsInScreenTips;
  }
  if (node.hasPanes) {
    for (const auto& [id, shown] : node.panes) {
      QDockWidget* dock = Pane(id);
      if (!dock) continue;
      if (shown) MakePaneWindow(id);
      dock->setVisible(shown);
    }
  }
}

void CMainFrame::OnFullScreen() {
  auto leaving = std::make_shared<MCLayoutNode>();
  ExchangeLayout(*leaving, false);
  if (otherLayout_ && otherLayout_->hasCommandBars) {
    ExchangeLayout(*otherLayout_, true);
  } else {
    for (const auto& [id, bar] : bars_) bar->setVisible(id == 668);
    for (const auto& [id, dock] : panes_) dock->close();
  }
  otherLayout_ = std::move(leaving);
  m_bFullScreen = !m_bFullScreen;
  if (m_bFullScreen) {
    savedWindowState_ = windowState();
    savedWindowRect_ = geometry();
    statusBar()->hide();
    setWindowState((savedWindowState_ & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    router_->execute(ID_TOOL_LEVEL_WINDOW);
  } else {
    setWindowState(savedWindowState_);
    if (!(savedWindowState_ & (Qt::WindowMaximized | Qt::WindowFullScreen))) setGeometry(savedWindowRect_);
    statusBar()->show();
  }
  router_->refresh();
}

QJsonArray CMainFrame::PanesShown() const {
  QJsonArray ids;
  for (const PaneInfo& p : Panes())
    if (QDockWidget* dock = Pane(p.id); dock && !dock->isHidden()) ids.append(p.id);
  return ids;
}

}  // namespace tavren::viewer
