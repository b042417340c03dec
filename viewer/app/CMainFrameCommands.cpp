// The main frame's own commands: the options and list dialogs, closing windows, the external
// tools, the palette switch and the file a later start hands over.
#include "viewer/app/CMainFrame.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/header/MCDlgTagList.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/processing/dialogs/MCDlgColorScheme.h"
#include "viewer/ui/exttools/MCDlgExtTools.h"
#include "viewer/ui/options/MCGeneralOptions.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>

namespace tavren::viewer {

void CMainFrame::BuildMenuCommands() {
  router_->addRows(FrameCommandRows());
  commands_.onCommand(ID_GENERAL_OPTIONS, [this] {
    ui::MCGeneralOptions sheet(UserOptions(), this);
    sheet.exec();
  });
  commands_.onCommand(ID_EXTERNAL_TOOLS, [this] {
    ui::MCDlgExtTools dialog(this);
    dialog.exec();
    RebuildMenus();
  });
  commands_.onCommandRange(ui::ID_EXTERNAL_TOOL_FIRST, ID_EXTERNAL_TOOL_LAST, [this](int id) { RunExternalTool(id); });
  commands_.onCommand(ID_VIEW_DICTIONARY, [this] {
    header::MCDlgTagList dialog(this, false);
    dialog.exec();
  });
  // The docking kit's own window list has no counterpart here; the viewer's list stands in.
  commands_.onCommand(ID_MORE_WINDOWS, [this] { OnWindowList(); });
  commands_.onCommand(ID_WINDOW_CLOSE_ALL, [this] { OnCloseAll(); });
  commands_.onCommand(ID_CLOSE_ALL_OTHER, [this] { OnCloseAllOther(); });
  commands_.onUpdate(ID_CLOSE_ALL_OTHER, [this](ui::CommandUI& ui) { ui.Enable(ActiveDocument() != nullptr); });
  commands_.onCommand(ID_APPLY_PALETTES_TO_ALL, [this] { OnApplyPalettesToAll(); });
  commands_.onUpdate(ID_APPLY_PALETTES_TO_ALL,
                     [](ui::CommandUI& ui) { ui.SetCheck(CurrentOptions().applyPalettesToAll != 0); });
  commands_.onCommand(ID_HAND_OVER, [this] { OnHandOver(); });
  commands_.onCommand(ID_NEXT_PANE, [this] { OnNextPane(1); });
  commands_.onCommand(ID_PREV_PANE, [this] { OnNextPane(-1); });
  commands_.onCommand(ID_CONTEXT_HELP, [this] { OnContextHelp(); });
}

void CMainFrame::OnNextPane(int step) {
  // The documents' area, then each pane shown (pane id 0 for the area).
  std::vector<std::pair<QWidget*, int>> ring;
  CChildFrame* child = ActiveChild();
  if (child && child->GetView()) ring.emplace_back(child->GetView(), 0);
  for (const PaneInfo& info : Panes())
    if (QDockWidget* dock = Pane(info.id); dock && !dock->isHidden()) ring.emplace_back(dock, info.id);
  if (ring.empty()) return;
  QWidget* focus = focusWidget();
  std::size_t at = ring.size();
  for (std::size_t i = 0; i < ring.size() && focus; ++i)
    if (ring[i].first == focus || ring[i].first->isAncestorOf(focus)) at = i;
  const std::size_t n = ring.size();
  const std::size_t next = at == n ? (step > 0 ? 0 : n - 1) : (at + (step > 0 ? 1 : n - 1)) % n;
  QWidget* target = ring[next].first;
  if (ring[next].second != 0) {
    // A pane behind another's tab comes to the front, its window made on its first showing.
    QDockWidget* dock = ShowPane(ring[next].second);
    target = dock && dock->widget() ? dock->widget() : nullptr;
  }
  if (!target) return;
  // The pane's first control that takes the keyboard, where the pane's window itself takes none.
  if (!(target->focusPolicy() & Qt::TabFocus))
    for (QWidget* w : target->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(target)) {
        target = w;
        break;
      }
  target->setFocus(Qt::OtherFocusReason);
}

namespace {

// Help mode: the first click after Shift+F1 asks for help instead of acting.
class ContextHelpMode : public QObject {
 public:
  static constexpr const char* kName = "contextHelpMode";
  explicit ContextHelpMode(QWidget* frame) : QObject(frame), frame_(frame) {
    setObjectName(kName);
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    qApp->installEventFilter(this);
  }
  ~ContextHelpMode() override {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    try {
      // Events that come before the deletion pass as without the mode.
      if (done_) return false;
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Leave();
        return true;
      }
      if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
      const auto* press = static_cast<QMouseEvent*>(event);
      // A command's help is its id above the command base; any other place gives the frame's.
      // The menu bar and a submenu's own item open their menus as ever: an item is picked in them.
      if (qobject_cast<QMenuBar*>(watched)) return false;
      int id = 0;
      if (auto* menu = qobject_cast<QMenu*>(watched)) {
        QAction* a = menu->actionAt(press->position().toPoint());
        if (a && a->menu()) return false;
        if (a) id = a->data().toInt();
        // The whole chain of open menus closes, as after a pick.
        for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
      } else if (auto* button = qobject_cast<QToolButton*>(watched); button && button->defaultAction()) {
        id = button->defaultAction()->data().toInt();
      }
      Leave();
      ui::help().show(id > 0 ? std::to_string(kCommandHelpBase + id) : std::string("main"), frame_);
      return true;
    } catch (...) {
      Leave();
      return true;
    }
  }

 private:
  void Leave() {
    done_ = true;
    setObjectName(QString());  // a Shift+F1 before the deletion starts a new mode
    deleteLater();
  }

  static constexpr int kCommandHelpBase = 0x10000;
  QWidget* frame_;
  bool done_ = false;
};

}  // namespace

void CMainFrame::OnContextHelp() {
  // A second Shift+F1 while the mode is on keeps the one mode.
  if (findChild<QObject*>(ContextHelpMode::kName, Qt::FindDirectChildrenOnly)) return;
  new ContextHelpMode(this);
}

void CMainFrame::RunExternalTool(int id) {
  const std::size_t n = static_cast<std::size_t>(id - ui::ID_EXTERNAL_TOOL_FIRST);
  if (id < ui::ID_EXTERNAL_TOOL_FIRST || n >= externalTools_.size()) return;
  QString error;
  if (!ui::StartExternalTool(externalTools_[n], &error))
    ui::prompts().message(error.toStdString(), "ZeltoViewer", ui::MsgIcon::Critical, this);
}

void CMainFrame::OnCloseAll() {
  while (CChildFrame* child = ActiveChild()) {
    QPointer<CChildFrame> asked(child);
    if (!router_->execute(ID_FILE_CLOSE)) break;
    // A window that stays open refused (its document is kept): it is asked once, not again and
    // again.
    if (asked && ActiveChild() == asked) break;
  }
}

void CMainFrame::OnCloseAllOther() {
  CChildFrame* active = ActiveChild();
  if (!active) return;
  QList<QPointer<CChildFrame>> others;
  for (CChildFrame* c : ChildrenInStackingOrder())
    if (c != active) others.push_back(c);
  for (const QPointer<CChildFrame>& c : others)
    if (c) c->close();
}

void CMainFrame::OnApplyPalettesToAll() {
  MCUserOptions* options = UserOptions();
  if (!options) return;
  options->applyPalettesToAll = options->applyPalettesToAll ? 0 : 1;
  if (colorSchemePane_) {
    colorSchemePane_->SetApplyToAll(options->applyPalettesToAll != 0);
    colorSchemePane_->OnSelChangePalette();
  }
  BeginWaitCursor();
  for (CChildFrame* c : ChildrenInStackingOrder()) {
    CZeltoDICOMDoc* doc = c->GetDocument();
    if (const MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr) doc->ApplyPalette(b->GetColorMap());
  }
  EndWaitCursor();
  router_->refresh();
}

void CMainFrame::HandOverPath(const std::string& path) {
  handedOverPath_ = path;
  router_->execute(ID_HAND_OVER);
}

void CMainFrame::OnHandOver() {
  const std::string path = std::exchange(handedOverPath_, std::string());
  if (path.empty() || !documentOpener_) return;
  try {
    documentOpener_(path);
  } catch (const std::exception&) {
    // The open says itself why a file does not open.
  }
}

}  // namespace tavren::viewer
