#pragma once
// Mouse, wheel and key input delivered to a widget as if the user gave it: a script step, a
// developer tool or a test drives windows through these. Points are in the widget's own pixels.

#include <Qt>

#include <QPoint>
#include <string>

class QWidget;

namespace tavren::ui {

// "left", "middle", "right" (case-blind); Qt::NoButton for another word.
Qt::MouseButton ParseMouseButton(const std::string& word);
// "shift,ctrl,alt" (any order, '+' or ',' between); false for an unknown name.
bool ParseModifiers(const std::string& text, Qt::KeyboardModifiers* mods);
// "X,Y" with whole numbers.
bool ParsePoint(const std::string& text, QPoint* point);

void SendMousePress(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods = {});
void SendMouseMove(QWidget* w, Qt::MouseButtons buttons, QPoint at, Qt::KeyboardModifiers mods = {});
void SendMouseRelease(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods = {});
void SendClick(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods = {});
void SendDoubleClick(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods = {});
// Press at `from`, moves in `steps` even steps, release at `to`.
void SendDrag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to,
              Qt::KeyboardModifiers mods = {}, int steps = 4);
// `delta` in eighths of a degree (120 one notch; positive away from the user).
void SendWheel(QWidget* w, QPoint at, int delta, Qt::KeyboardModifiers mods = {});

// Presses and releases one key sequence ("PgDown", "Ctrl+S", "PgDn"); the window's shortcuts see
// it first, as with a real key. False when the text names no key.
bool SendKeys(QWidget* w, const std::string& sequence);

}  // namespace tavren::ui
