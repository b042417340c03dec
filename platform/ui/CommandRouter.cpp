/*
 * Keeps one cached QAction for each command id and lets menus, tool bars and shortcuts share it. A
 * trigger goes through execute, which asks state whether the command is enabled and then walks the
 * route until a target dispatches it. State is worked out afresh from the update handlers each
 * time, and apply copies it to the action. Rows must be added before their actions are made,
 * because action reads the row only when it creates the QAction.
 */
#include "platform/ui/CommandRouter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

namespace tavren::ui {

void CommandTarget::onCommand(int id, std::function<void()> handler) {
  // The wrapper drops the id, so single commands and ranges can share one list.
  handlers_.push_back({id, id, [h = std::move(handler)](int) { h(); }});
}

void CommandTarget::onCommandRange(int first, int last, Handler handler) {
  handlers_.push_back({first, last, std::move(handler)});
}

void CommandTarget::onUpdate(int id, Updater updater) {
  updaters_.push_back({id, id, std::move(updater)});
}

void CommandTarget::onUpdateRange(int first, int last, Updater updater) {
  updaters_.push_back({first, last, std::move(updater)});
}

bool CommandTarget::handles(int id) const {
  for (const auto& r : handlers_)
    if (id >= r.first && id <= r.last) return true;
  return false;
}

bool CommandTarget::dispatch(int id) const {
  // Ranges are tried in the order they were registered, so where two overlap the earlier one wins.
  for (const auto& r : handlers_) {
    if (id >= r.first && id <= r.last) {
      r.handler(id);
      return true;
    }
  }
  return false;
}

bool CommandTarget::update(CommandUI& ui) const {
  for (const auto& r : updaters_) {
    if (ui.id() >= r.first && ui.id() <= r.last) {
      r.updater(ui);
      return true;
    }
  }
  return false;
}

CommandRouter::CommandRouter(QObject* parent) : QObject(parent) {}
CommandRouter::~CommandRouter() {
  if (watchingKeys_ && qApp) qApp->removeEventFilter(this);
}

void CommandRouter::addRows(const std::vector<CommandRow>& rows) {
  for (const auto& r : rows) rows_[r.id] = r;
}

const CommandRow* CommandRouter::row(int id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : &it->second;
}

CommandUI CommandRouter::state(int id) const {
  CommandUI ui(id);
  const auto targets = route_ ? route_() : std::vector<const CommandTarget*>{};
  bool handled = false;
  for (const CommandTarget* t : targets) {
    if (t && t->handles(id)) {
      handled = true;
      break;
    }
  }
  // The updater may sit on a different target from the command handler, so the route is searched
  // again from its start.
  for (const CommandTarget* t : targets)
    if (t && t->update(ui)) break;
  // An unhandled command is disabled by default, but an explicit Enable by an updater, on or off,
  // is left as it is.
  if (!handled && !ui.enableSet()) ui.Enable(false);
  return ui;
}

bool CommandRouter::execute(int id) {
  // Computed here and not read from the QAction, so a direct call obeys the same rule as a menu
  // click, even if the action is out of date.
  const CommandUI ui = state(id);
  if (!ui.enabled()) return false;
  const auto targets = route_ ? route_() : std::vector<const CommandTarget*>{};
  for (const CommandTarget* t : targets) {
    if (t && t->dispatch(id)) {
      emit commandExecuted(id);
      return true;
    }
  }
  return false;
}

QAction* CommandRouter::action(int id) {
  auto it = actions_.find(id);
  // The QPointer turns null if the action was deleted elsewhere, and a new one is then made.
  if (it != actions_.end() && it->second) return it->second;
  auto* a = new QAction(this);
  a->setData(id);
  if (const CommandRow* r = row(id)) {
    a->setText(QString::fromStdString(r->text));
    a->setShortcuts(QKeySequence::listFromString(QString::fromStdString(r->shortcut)));
    a->setStatusTip(QString::fromStdString(r->prompt));
    if (!r->tip.empty()) a->setToolTip(QString::fromStdString(r->tip));
    a->setCheckable(r->checkable);
  } else {
    a->setText(QString::number(id));
  }
  a->setObjectName(QStringLiteral("cmd%1").arg(id));
  connect(a, &QAction::triggered, this, [this, a, id] {
    // A checkable action flips its own mark on trigger; the update handler owns it.
    execute(id);
    apply(a, state(id));
  });
  actions_[id] = a;
  apply(a, state(id));
  return a;
}

void CommandRouter::buildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items) {
  bar->clear();
  std::map<std::string, QMenu*> menus;
  for (const MenuItem& item : items) {
    QWidget* parent = bar;
    QMenu* menu = nullptr;
    std::string key;
    std::string::size_type start = 0;
    while (start <= item.path.size()) {
      auto end = item.path.find('/', start);
      const std::string part =
          item.path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // For "&File/Recent &Files" the keys are "/&File" and then "/&File/Recent &Files", so items
      // with the same leading captions share those menus. The captions must agree to the letter,
      // "&" included.
      key += "/" + part;
      // A reference to the map slot, so assigning it records the new menu. The lambda below copies
      // the pointer and does not depend on this local map.
      QMenu*& m = menus[key];
      if (!m) {
        if (menu) {
          m = menu->addMenu(QString::fromStdString(part));
        } else {
          m = static_cast<QMenuBar*>(parent)->addMenu(QString::fromStdString(part));
        }
        connect(m, &QMenu::aboutToShow, this, [this, m] {
          for (QAction* a : m->actions()) {
            bool ok = false;
            // Separators and submenu entries carry no id, so they are passed over.
            const int id = a->data().toInt(&ok);
            if (ok && id) apply(a, state(id));
          }
        });
      }
      menu = m;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (!menu) continue;
    if (item.id == 0) menu->addSeparator();
    else menu->addAction(action(item.id));
  }
}

void CommandRouter::buildToolBar(QToolBar* bar, const std::vector<int>& ids) {
  for (int id : ids) {
    if (id == 0) bar->addSeparator();
    else bar->addAction(action(id));
  }
}

void CommandRouter::addShortcutsTo(QWidget* window) {
  for (const auto& [id, r] : rows_)
    if (!r.shortcut.empty()) window->addAction(action(id));
  // Qt matches a key against the actions' enabled states before any handler runs, and those are
  // only as fresh as the last refresh: the action a key names is brought up to date first.
  if (!watchingKeys_ && qApp) {
    qApp->installEventFilter(this);
    watchingKeys_ = true;
  }
}

bool CommandRouter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    // The keypad flag is removed so that a key from the keypad can match a shortcut written
    // without it.
    const QKeySequence typed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    // Update handlers may throw, and an exception must not escape into Qt's event delivery.
    try {
      for (auto& [id, a] : actions_)
        if (a && a->shortcuts().contains(typed)) apply(a, state(id));
    } catch (...) {
    }
  }
  // The base filter returns false, so the key goes on to its normal handling after the refresh.
  return QObject::eventFilter(watched, event);
}

void CommandRouter::apply(QAction* a, const CommandUI& ui) {
  a->setEnabled(ui.enabled());
  // Qt ignores a check mark on an action that is not checkable, so the first checked state makes
  // it so, and it remains so.
  if (ui.checked() && !a->isCheckable()) a->setCheckable(true);
  if (a->isCheckable()) a->setChecked(ui.checked());
  // Without a text from the updater the current caption stays, even if an earlier update had
  // changed it.
  if (ui.text()) a->setText(QString::fromStdString(*ui.text()));
}

void CommandRouter::refresh() {
  for (auto& [id, a] : actions_)
    if (a) apply(a, state(id));
}

void CommandRouter::startIdleUpdates(int intervalMs) {
  // The timer is made and connected once; a later call only restarts it with the new interval.
  if (!idle_) {
    idle_ = new QTimer(this);
    connect(idle_, &QTimer::timeout, this, &CommandRouter::refresh);
  }
  idle_->start(intervalMs);
}

}  // namespace tavren::ui
