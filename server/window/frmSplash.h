#pragma once
// The archive server's auto-delay window, before the service window.

#include "platform/ui/AutoDelayWindow.h"

namespace tavren::server {

class frmSplash : public ui::AutoDelayWindow {
  Q_OBJECT

 public:
  // `seconds`: the delay (60 in use; TAVREN_SPLASH_SECONDS shortens it).
  frmSplash(int seconds, std::function<void()> showServer, QWidget* parent = nullptr);
};

}  // namespace tavren::server
