/*
 * Gives the shared auto-delay window its title, notice and fixed size, and passes the delay,
 * callback and parent straight through.
 */
#include "frmSplash.h"

namespace tavren::worklist::window {

frmSplash::frmSplash(int seconds, std::function<void()> showServer, QWidget* parent)
    : AutoDelayWindow(QStringLiteral("Auto-Delay"),
                      QStringLiteral("Auto-delay to wait for Network and Server to be ready.  Click Start."), seconds,
                      std::move(showServer), QSize(360, 150), parent) {}

}  // namespace tavren::worklist::window
