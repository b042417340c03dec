#pragma once
// The viewer's script steps and state, for the developer tool's "run": commands by number, mouse
// and wheel input at image pixels of the current tile (or view pixels with a "c:" prefix), keys
// to the active view, and the program's state as JSON.

#include "platform/ui/ScriptRunner.h"

#include <QJsonObject>

namespace tavren::viewer {

class CZeltoDICOMApp;

// Adds "cmd ID", "drag BUTTON P0 P1 [MODS]", "click BUTTON P [MODS]", "wheel DELTA P [MODS]" and
// "key KEYS" (on the active view), "wait MS" (the event loop runs that long) to the runner, and
// its "dump state".
void RegisterViewerSteps(ui::ScriptRunner& runner, CZeltoDICOMApp& app);
// tool, active (index into documents, -1 for none) and documents (title, frames, position,
// windowCenter and windowWidth in modality units, zoom, the tiles of the layout in use with the
// frame, rectangle and zoom of each, the current tile, the current frame's selection, and its
// image history with its index and count, the level-window pane's values when it shows the
// document, the navigator's zoom and the information bar's text and slider); panes and toolbars:
// the ids of the panes and tool bars shown.
QJsonObject ViewerState(CZeltoDICOMApp& app);

}  // namespace tavren::viewer
