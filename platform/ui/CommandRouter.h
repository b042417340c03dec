#pragma once
// Numbered window commands routed to their handlers.
//
// A program names its commands in an enum and describes them in one command table (caption,
// accelerator, status prompt, check mark, tip). Menus and bars are built from the table, so a menu item,
// a toolbar button and an accelerator of one id are one QAction. A command goes to the first
// target of the current route that handles it; the route is asked for on each command (a viewer
// gives view -> document -> child frame -> main frame -> application). Before a command runs, and
// whenever a menu opens or the idle timer ticks, the update handler of the first target that has
// one sets enabled, checked and caption. An id that no target handles is disabled unless its
// update handler enables it.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QTimer;
class QToolBar;
class QWidget;

namespace tavren::ui {

struct CommandRow {
  CommandRow() = default;
  CommandRow(int id, std::string text, std::string shortcut, std::string prompt, bool checkable = false,
             std::string tip = {})
      : id(id), text(std::move(text)), shortcut(std::move(shortcut)), prompt(std::move(prompt)),
        checkable(checkable), tip(std::move(tip)) {}
  int id = 0;
  std::string text;      // menu caption with '&' mnemonic
  std::string shortcut;  // QKeySequence text ("Ctrl+O", "PgDown"); several joined by ", "
  std::string prompt;    // status bar text
  bool checkable = false;
  std::string tip;       // tool bar tip (the prompt's second line); empty: the caption stands for it
};

// Items of a menu: a path of captions to the item ("&File/Recent &Files"), the command id, or
// 0 for a separator.
struct MenuItem {
  std::string path;
  int id = 0;
};

// What an update handler decides for one command.
class CommandUI {
 public:
  explicit CommandUI(int id) : id_(id) {}
  int id() const { return id_; }
  void Enable(bool on = true) {
    enabled_ = on;
    enableSet_ = true;
  }
  void SetCheck(int check = 1) { checked_ = check != 0; }
  void SetText(std::string text) { text_ = std::move(text); }
  bool enabled() const { return enabled_; }
  bool enableSet() const { return enableSet_; }
  bool checked() const { return checked_; }
  const std::optional<std::string>& text() const { return text_; }

 private:
  int id_;
  bool enabled_ = true;
  bool enableSet_ = false;
  bool checked_ = false;
  std::optional<std::string> text_;
};

// One link of the route: the handlers a window, document or application object offers.
class CommandTarget {
 public:
  using Handler = std::function<void(int id)>;
  using Updater = std::function<void(CommandUI&)>;

  void onCommand(int id, std::function<void()> handler);
  void onCommandRange(int first, int last, Handler handler);
  void onUpdate(int id, Updater updater);
  void onUpdateRange(int first, int last, Updater updater);

  bool handles(int id) const;
  // Runs the handler; false when this target has none for the id.
  bool dispatch(int id) const;
  // Runs the update handler; false when this target has none for the id.
  bool update(CommandUI& ui) const;

 private:
  struct Range {
    int first, last;
    Handler handler;
  };
  struct UpdateRange {
    int first, last;
    Updater updater;
  };
  std::vector<Range> handlers_;
  std::vector<UpdateRange> updaters_;
};

class CommandRouter : public QObject {
  Q_OBJECT
 public:
  using Route = std::function<std::vector<const CommandTarget*>()>;

  explicit CommandRouter(QObject* parent = nullptr);
  ~CommandRouter() override;

  void addRows(const std::vector<CommandRow>& rows);
  const CommandRow* row(int id) const;
  void setRoute(Route route) { route_ = std::move(route); }

  // The state the update handlers give now.
  CommandUI state(int id) const;
  // Runs the command when it is enabled; false when disabled or handled by no target.
  bool execute(int id);

  // The action of a table row (made on first use, its triggers routed to execute).
  QAction* action(int id);
  // Fills a menu bar from menu items; menus refresh their actions when they open.
  void buildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items);
  // Adds the ids (0 for a separator) to a bar.
  void buildToolBar(QToolBar* bar, const std::vector<int>& ids);
  // Adds every table action to the window so its accelerators work without a visible menu. A key
  // is judged by the state its command has when the key arrives, not at the last idle update: a
  // PgUp typed right after the PgDown that enabled it is not lost.
  void addShortcutsTo(QWidget* window);

  // Refreshes every action made so far; `startIdleUpdates` does it on a short timer.
  void refresh();
  void startIdleUpdates(int intervalMs = 250);

 signals:
  // Emitted after a command ran.
  void commandExecuted(int id);

 private:
  void apply(QAction* action, const CommandUI& ui);
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::map<int, CommandRow> rows_;
  std::map<int, QPointer<QAction>> actions_;
  Route route_;
  QTimer* idle_ = nullptr;
  bool watchingKeys_ = false;
};

}  // namespace tavren::ui
