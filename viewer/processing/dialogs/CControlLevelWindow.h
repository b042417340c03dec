#pragma once
// The popup "Windows" of the presets button: each time it is about to show it lists the window
// presets afresh, preset i as command 36000 + i (the first 400 of them), its state and its
// action taken from the command route.

#include <QMenu>

#include <vector>

namespace tavren::ui {
class CommandRouter;
}

namespace tavren::processing {

class CControlLevelWindow : public QMenu {
  Q_OBJECT
 public:
  explicit CControlLevelWindow(ui::CommandRouter* router, QWidget* parent = nullptr);

  // Replaces the preset commands with the list as it is now.
  void OnAboutToShow();

 private:
  ui::CommandRouter* router_;
  // Preset i's item, made on first need and kept for the menu's life.
  std::vector<QAction*> items_;
};

}  // namespace tavren::processing
