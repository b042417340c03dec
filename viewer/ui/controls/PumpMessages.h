#pragma once
// Lets every pending event of the calling thread through, so that windows repaint and Cancel
// buttons work while a long loop runs on the user-interface thread. It re-enters event handlers
// from inside the caller's loop: the callers' own busy flags guard against re-entry.

namespace tavren::ui {

int PumpMessages();

}  // namespace tavren::ui
