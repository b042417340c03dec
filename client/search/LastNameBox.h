#pragma once
// The last-name box of the search windows: Enter searches, Esc cancels, letters go in upper case
// and a click empties the box.

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <functional>

namespace tavren::client {

// True where the event was used up; a click empties the box and still goes on to it.
inline bool LastNameBoxEvent(QLineEdit* box, QEvent* event, const std::function<void()>& search,
                             const std::function<void()>& cancel) {
  if (event->type() == QEvent::MouseButtonPress) {
    box->clear();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    search();
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    cancel();
    return true;
  }
  const QString typed = key->text();
  if (!typed.isEmpty() && typed.toUpper() != typed && !(key->modifiers() & Qt::ControlModifier)) {
    box->insert(typed.toUpper());
    return true;
  }
  return false;
}

}  // namespace tavren::client
