#pragma once
// modMouseWheel: wheel routing for the client's windows and paste blocking for a text box.
//
// A hooked window gets every wheel turn over it or its controls through its public slot
// `bool MouseWheel(int MouseKeys, int Rotation, int Xpos, int Ypos)`; no turn is swallowed: one
// that paged a grid goes on to the window's own handling (the grid's own scroll left out), any
// other to the control as before. A window without that slot is left alone. Screen pixels, as
// the cursor's global position.

#include <QWidget>

#include <functional>
#include <optional>

namespace tavren::client {

class FlexGrid;

void HookMouseWheel(QWidget* form);
// Unhooking a window that is not hooked does nothing.
void UnhookMouseWheel(QWidget* form);
bool IsMouseWheelHooked(const QWidget* form);

// True when the point lies in the widget's screen rectangle, all four edges included.
bool IsOverWindow(const QWidget* window, int X, int Y);

// The paging rule: Count rows fit in the grid height over the header height; when more fit
// than the grid has rows nothing scrolls (no value). Count shrinks until row TopRow + Count is
// visible; a turn away from the user moves up by Count (not above row 1), toward the user down
// by Count (not below Rows - 1).
std::optional<int> WheelPageTopRow(int gridHeight, int headerHeight, int rows, int topRow, int rotation,
                                   const std::function<bool(int row)>& rowIsVisible);
// Pages a grid by one screenful; errors of the grid calls are ignored. True when it paged.
bool GridWheelScroll(FlexGrid* grid, int MouseKeys, int Rotation, int Xpos, int Ypos);

// The search windows' handler: the first visible control under the point, in the window's
// control order, that is a grid (paged), or a list, text or combo box (focused when enabled)
// ends the walk; other kinds are passed over. True when a grid paged.
bool FormMouseWheel(QWidget* form, int MouseKeys, int Rotation, int Xpos, int Ypos);

// Refuses pasting into the box: the paste keys, middle-click paste, the right button and the
// context menu; everything else reaches it. Each box keeps its own block.
void DisablePaste(QWidget* textBox);

}  // namespace tavren::client
