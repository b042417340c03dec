/*
 * Sets up the shared auto-delay window for the server: title, prompt, size, delay and callback go
 * to the base class, whose start button is then coloured green.
 */
#include "frmSplash.h"

#include <QPushButton>

namespace tavren::server {

frmSplash::frmSplash(int seconds, std::function<void()> showServer, QWidget* parent)
    : AutoDelayWindow(QStringLiteral("TAVREN DICOM Server: Auto-Delay"),
                      QStringLiteral("Auto-delay to wait for Network and Server to be ready; or Click Start to proceed..."), seconds,
                      std::move(showServer), QSize(380, 160), parent) {
  cmdSTART->setStyleSheet(QStringLiteral("background-color: #2e9b3a; color: white; font-weight: bold;"));
}

}  // namespace tavren::server
