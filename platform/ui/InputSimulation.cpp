/*
 * Turns words and coordinates into Qt input events and delivers them to a widget before returning.
 * Clicks, double clicks and drags are put together from press, move and release steps that share
 * one mouse sender. Keys take another path: each is offered to the shortcuts first and reaches the
 * focused widget as a press only if no shortcut took it.
 */
#include "platform/ui/InputSimulation.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cctype>

// Exported by QtGui: offers a key to the shortcut map the way a real key press does.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace tavren::ui {

namespace {

std::string lowerCase(std::string s) {
  // tolower is undefined for negative values other than EOF, so the unsigned char parameter keeps
  // non-ASCII bytes in its range.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  const QPointF local(at);
  QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}

}  // namespace

Qt::MouseButton ParseMouseButton(const std::string& word) {
  const std::string w = lowerCase(word);
  if (w == "left") return Qt::LeftButton;
  if (w == "middle") return Qt::MiddleButton;
  if (w == "right") return Qt::RightButton;
  return Qt::NoButton;
}

bool ParseModifiers(const std::string& text, Qt::KeyboardModifiers* mods) {
  Qt::KeyboardModifiers m;
  std::string word;
  // An empty word passes, so "" and "ctrl+" are accepted. Blanks count as part of a word, so
  // "ctrl, alt" fails on " alt".
  auto flush = [&]() {
    const std::string w = lowerCase(word);
    word.clear();
    if (w.empty()) return true;
    if (w == "shift") m |= Qt::ShiftModifier;
    else if (w == "ctrl" || w == "control") m |= Qt::ControlModifier;
    else if (w == "alt") m |= Qt::AltModifier;
    else return false;
    return true;
  };
  for (char c : text) {
    if (c == ',' || c == '+') {
      if (!flush()) return false;
    } else {
      word += c;
    }
  }
  // The last word has no separator after it and is handled here. The result is stored only after
  // this, so a failure leaves the caller's value unchanged.
  if (!flush()) return false;
  *mods = m;
  return true;
}

bool ParsePoint(const std::string& text, QPoint* point) {
  auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  bool okx = false, oky = false;
  const int x = QString::fromStdString(text.substr(0, comma)).trimmed().toInt(&okx);
  // Everything after the first comma belongs to y, so "3,4,5" fails because "4,5" is not an
  // integer.
  const int y = QString::fromStdString(text.substr(comma + 1)).trimmed().toInt(&oky);
  if (!okx || !oky) return false;
  *point = QPoint(x, y);
  return true;
}

void SendMousePress(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods) {
  // Qt's button state describes the moment after the event, so a press already includes its own
  // button, while a release reports none held.
  sendMouse(w, QEvent::MouseButtonPress, at, button, button, mods);
}

void SendMouseMove(QWidget* w, Qt::MouseButtons buttons, QPoint at, Qt::KeyboardModifiers mods) {
  sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, buttons, mods);
}

void SendMouseRelease(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods) {
  sendMouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton, mods);
}

void SendClick(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods) {
  SendMousePress(w, button, at, mods);
  SendMouseRelease(w, button, at, mods);
}

void SendDoubleClick(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods) {
  // Qt's order is press, release, double click, release: the double-click event takes the place of
  // the second press.
  SendClick(w, button, at, mods);
  sendMouse(w, QEvent::MouseButtonDblClick, at, button, button, mods);
  SendMouseRelease(w, button, at, mods);
}

void SendDrag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to,
              Qt::KeyboardModifiers mods, int steps) {
  SendMousePress(w, button, from, mods);
  // At least one step keeps the division below valid and makes sure a move reaches the end point.
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    // Each point is worked out from the start, so rounding does not add up: 0 to 10 in 4 steps
    // gives 3, 5, 8 and 10.
    const QPoint p = from + (to - from) * i / steps;
    SendMouseMove(w, button, p, mods);
  }
  SendMouseRelease(w, button, to, mods);
}

void SendWheel(QWidget* w, QPoint at, int delta, Qt::KeyboardModifiers mods) {
  const QPointF local(at);
  // The delta is a vertical angle in eighths of a degree, so one notch of a common wheel is 120.
  QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

bool SendKeys(QWidget* w, const std::string& sequence) {
  QString text = QString::fromStdString(sequence);
  // The short names people write for the paging keys.
  text.replace(QStringLiteral("PgDn"), QStringLiteral("PgDown"), Qt::CaseInsensitive);
  const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
  if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown) return false;
  // Window shortcuts answer only in the active window.
  if (QApplication::activeWindow() != w->window()) QApplication::setActiveWindow(w->window());
  for (int i = 0; i < seq.count(); ++i) {
    const Qt::Key key = seq[i].key();
    const Qt::KeyboardModifiers mods = seq[i].keyboardModifiers();
    QString typed;
    // Text fields insert the event's text, so it is filled only for printable ASCII keys without a
    // modifier other than Shift; Ctrl+A must carry none.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !(mods & ~Qt::ShiftModifier))
      typed = QChar(key).toLower();
    // Looked up for each key, since the one before may have moved the focus.
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    // True means a shortcut took the key, and a press sent as well could act a second time. The
    // release follows in both cases.
    if (!qt_sendShortcutOverrideEvent(target, 0, key, mods, typed, false, 1)) {
      QKeyEvent press(QEvent::KeyPress, key, mods, typed);
      QApplication::sendEvent(target, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key, mods, typed);
    QApplication::sendEvent(target, &release);
  }
  return true;
}

}  // namespace tavren::ui
