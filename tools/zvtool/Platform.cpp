/*
 * Settles where Qt will draw before any Qt application exists: existing platform or Wayland
 * settings are respected, and otherwise a trial connection to the X server decides between it and
 * offscreen drawing.
 */
#include "tools/zvtool/Platform.h"

#include "viewer/app/ViewerMessages.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace tavren::zvtool {

void ChooseQtPlatform() {
  viewer::QuietPlatformNotes();
  if (std::getenv("QT_QPA_PLATFORM") || std::getenv("WAYLAND_DISPLAY")) return;
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    // XCB returns a connection object even on failure, and that must be released too.
    xcb_disconnect(connection);
    if (answers) return;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace tavren::zvtool
