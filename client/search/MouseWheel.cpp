/*
 * Routes wheel turns over a form to that form's own MouseWheel method, and keeps pasted text out
 * of chosen text boxes. A WheelHook filters the events of the form and its descendants and calls
 * the method by name; when it answers true, the turn goes on to the form instead of the control.
 * FormMouseWheel takes the same arguments and gives the same kind of answer: it finds the control
 * under the pointer and pages a grid through GridWheelScroll and WheelPageTopRow. The paste filter
 * works apart from all this.
 */
#include "MouseWheel.h"

#include "client/core/FlexGrid.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWheelEvent>

namespace tavren::client {

namespace {

// This property holds the hook and is also the mark that a form is hooked.
const char* kHookProperty = "PrevWndProc";

// Windows messages' key-state flags of a wheel turn.
int mouseKeys(const QWheelEvent* e) {
  // The flags add up: the left button with Ctrl gives 0x0001 | 0x0008 = 9.
  int keys = 0;
  if (e->buttons() & Qt::LeftButton) keys |= 0x0001;
  if (e->buttons() & Qt::RightButton) keys |= 0x0002;
  if (e->modifiers() & Qt::ShiftModifier) keys |= 0x0004;
  if (e->modifiers() & Qt::ControlModifier) keys |= 0x0008;
  if (e->buttons() & Qt::MiddleButton) keys |= 0x0010;
  return keys;
}

class WheelHook : public QObject {
 public:
  explicit WheelHook(QWidget* form) : QObject(form), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      // Controls made after the hook are routed too.
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
      return false;
    }
    // forwarding_ lets the copy sent below through; the form is watched too, so without it the
    // same turn would page again.
    if (event->type() != QEvent::Wheel || !form_ || forwarding_) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint at = wheel->globalPosition().toPoint();
    const int rotation = wheel->angleDelta().y();
    if (!IsOverWindow(form_, at.x(), at.y())) return false;
    const QMetaObject* meta = form_->metaObject();
    // The method is looked up by signature, so a form has to declare it as a slot or Q_INVOKABLE
    // with exactly four ints.
    if (meta->indexOfMethod("MouseWheel(int,int,int,int)") < 0) return false;
    bool paged = false;
    QMetaObject::invokeMethod(form_, "MouseWheel", Qt::DirectConnection, Q_RETURN_ARG(bool, paged),
                              Q_ARG(int, mouseKeys(wheel)), Q_ARG(int, rotation), Q_ARG(int, at.x()), Q_ARG(int, at.y()));
    // An unpaged turn stays with the control under the pointer. If the form itself is the
    // receiver, it is about to get this very event, and a copy would reach it twice.
    if (!paged || watched == form_) return false;
    // The turn is never swallowed: after the form's handler paged a grid, the window's own
    // handling gets it as it gets every turn. Only the grid's own scroll is left out, which would
    // add its three rows to the page.
    QWheelEvent passed(form_->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                       wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                       wheel->source(), wheel->pointingDevice());
    passed.setTimestamp(wheel->timestamp());
    forwarding_ = true;
    QCoreApplication::sendEvent(form_, &passed);
    forwarding_ = false;
    // The form's accept or ignore becomes the answer for the original turn.
    wheel->setAccepted(passed.isAccepted());
    return true;
  }
  void watch(QWidget* w) {
    // Child events reach only the direct parent, so every descendant needs the filter for later
    // controls to be noticed at any depth. Qt keeps one registration per filter, so watching twice
    // adds nothing.
    w->installEventFilter(this);
    for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  void unwatch(QWidget* w) {
    w->removeEventFilter(this);
    for (QWidget* child : w->findChildren<QWidget*>()) child->removeEventFilter(this);
  }

 private:
  QPointer<QWidget> form_;
  bool forwarding_ = false;
};

WheelHook* hookOf(const QWidget* form) {
  // WheelHook has no Q_OBJECT, so qobject_cast cannot tell it apart. An unset property yields
  // null.
  return form ? dynamic_cast<WheelHook*>(form->property(kHookProperty).value<QObject*>()) : nullptr;
}

class PasteBlock : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste) ||
            (key->key() == Qt::Key_Insert && (key->modifiers() & Qt::ShiftModifier))) {
          // Accepting the override keeps a shortcut from taking the keys; they then arrive as a
          // KeyPress, which is swallowed here too.
          event->accept();
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton) return true;
        return event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::RightButton;
      }
      case QEvent::ContextMenu:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

void HookMouseWheel(QWidget* form) {
  if (!form || hookOf(form)) return;
  auto* hook = new WheelHook(form);
  form->setProperty(kHookProperty, QVariant::fromValue(static_cast<QObject*>(hook)));
  hook->watch(form);
}

void UnhookMouseWheel(QWidget* form) {
  WheelHook* hook = hookOf(form);
  if (!hook) return;
  hook->unwatch(form);
  form->setProperty(kHookProperty, QVariant());
  // Deleted later because the form's MouseWheel may unhook from inside this hook's eventFilter.
  // The property is already cleared, so the form can be hooked again at once.
  hook->deleteLater();
}

bool IsMouseWheelHooked(const QWidget* form) { return hookOf(form) != nullptr; }

bool IsOverWindow(const QWidget* window, int X, int Y) {
  if (!window) return false;
  const QPoint topLeft = window->mapToGlobal(QPoint(0, 0));
  const int right = topLeft.x() + window->width(), bottom = topLeft.y() + window->height();
  // Both edges count: a window at 50 with width 100 takes X from 50 to 150.
  return topLeft.x() <= X && X <= right && topLeft.y() <= Y && Y <= bottom;
}

std::optional<int> WheelPageTopRow(int gridHeight, int headerHeight, int rows, int topRow, int rotation,
                                   const std::function<bool(int row)>& rowIsVisible) {
  if (headerHeight <= 0) return std::nullopt;
  // With height 300, header 20 and 100 rows, count starts at 15. If top row is 1 and row 14 is the
  // last visible, it drops to 13: turning down makes row 14 the top, and turning up from there
  // gives max(1, 14 - 13) = 1. More room than rows means no paging.
  int count = gridHeight / headerHeight;
  if (count > rows) return std::nullopt;
  while (count > 0 && !rowIsVisible(topRow + count)) --count;
  if (rotation > 0) return std::max(1, topRow - count);
  return std::min(rows - 1, topRow + count);
}

bool GridWheelScroll(FlexGrid* grid, int, int Rotation, int, int) {
  if (!grid) return false;
  const auto visible = [grid](int row) {
    try {
      return grid->RowIsVisible(row);
    } catch (const std::exception&) {
      // Near the end topRow + count can pass the last row; a row the grid throws on counts as not
      // visible, so the count shrinks further.
      return false;
    }
  };
  const std::optional<int> top = WheelPageTopRow(grid->Height(), grid->RowHeight(0), grid->Rows(), grid->TopRow(), Rotation, visible);
  if (!top) return false;
  try {
    grid->setTopRow(*top);
  } catch (const std::exception&) {
  }
  return true;
}

bool FormMouseWheel(QWidget* form, int MouseKeys, int Rotation, int Xpos, int Ypos) {
  if (!form) return false;
  for (QWidget* control : form->findChildren<QWidget*>()) {
    // Viewports and editors inside a control belong to it, not to the walk.
    if (qobject_cast<QAbstractScrollArea*>(control->parentWidget()) || qobject_cast<QComboBox*>(control->parentWidget()))
      continue;
    if (!control->isVisible() || !IsOverWindow(control, Xpos, Ypos)) continue;
    if (auto* grid = qobject_cast<FlexGrid*>(control)) return GridWheelScroll(grid, MouseKeys, Rotation, Xpos, Ypos);
    if (qobject_cast<QListWidget*>(control) || qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
        qobject_cast<QTextEdit*>(control) || qobject_cast<QPlainTextEdit*>(control)) {
      // The first matching control decides. Returning false leaves the turn to the control's own
      // scrolling; a disabled one ends the walk without focus.
      if (control->isEnabled()) control->setFocus();
      return false;
    }
  }
  return false;
}

void DisablePaste(QWidget* textBox) {
  if (!textBox || textBox->property("PasteBlocked").toBool()) return;
  textBox->setProperty("PasteBlocked", true);
  auto* block = new PasteBlock(textBox);
  textBox->installEventFilter(block);
  // Scrolling text boxes get keys on the widget but mouse events on the viewport, so both need the
  // filter.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(textBox)) area->viewport()->installEventFilter(block);
}

}  // namespace tavren::client
