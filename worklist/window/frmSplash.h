#pragma once
// The worklist server's auto-delay window, before the server window.

#include "platform/ui/AutoDelayWindow.h"

namespace tavren::worklist::window {

class frmSplash : public ui::AutoDelayWindow {
  Q_OBJECT

 public:
  // `seconds`: the delay (60 in use; TAVREN_SPLASH_SECONDS shortens it).
  frmSplash(int seconds, std::function<void()> showServer, QWidget* parent = nullptr);
};

}  // namespace tavren::worklist::window
