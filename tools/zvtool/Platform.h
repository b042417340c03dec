#pragma once
// Where the verbs that build Qt windows draw them: on the display in use when one answers, else
// offscreen. A DISPLAY that names no running server would otherwise end the tool at start.

namespace tavren::zvtool {

// Sets QT_QPA_PLATFORM to "offscreen" unless it is set already, a Wayland display is named, or
// the X display named by DISPLAY accepts a connection, and keeps the offscreen platform's notes
// out of the output. Call before the Qt application is made.
void ChooseQtPlatform();

}  // namespace tavren::zvtool
