/*
 * Finds the keys that act with Alt in one window and reports those that do not do what their
 * caption promises. Mnemonics walks the shown widgets, their actions and the QShortcut objects and
 * gives one entry for each key found. MnemonicProblems groups those entries by key and turns
 * clashes, replaced button shortcuts and labels without a shown buddy into lines of text. Nothing
 * is kept between calls, so the result describes the window as it stands at that moment.
 */
#include "platform/ui/Mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTabBar>
#include <QWidget>

#include <map>

namespace tavren::ui {

namespace {

// The key of a caption's '&' as Qt reads it for the control ("&&" shows one ampersand and is
// none); a null character for none.
QChar keyOf(const QString& text) {
  // For "&Save" Qt gives the sequence Alt+S, and its key without the modifier is 'S', so the
  // letter comes out in upper case.
  const QKeySequence mnemonic = QKeySequence::mnemonic(text);
  return mnemonic.isEmpty() ? QChar() : QChar(mnemonic[0].key());
}

// The key of an Alt shortcut of one key; a null character for any other sequence.
QChar altKeyOf(const QKeySequence& sequence) {
  // A sequence of several strokes is no access key: only its first stroke could be Alt with a
  // letter.
  if (sequence.count() != 1) return {};
  const QKeyCombination combination = sequence[0];
  if (combination.keyboardModifiers() != Qt::AltModifier) return {};
  const int key = combination.key();
  // Qt numbers these keys by their character codes, so the cast gives the letter itself. Function
  // and arrow keys have no such character and are left out.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return QChar(key);
  return {};
}

// isVisibleTo asks whether the widget would show if the window did, so a window not yet opened can
// be examined too; the window itself is excepted because it may still be hidden. A null widget
// counts as not shown, which the callers use for a missing buddy or parent.
bool shownIn(const QWidget* w, const QWidget* window) {
  return w && w->window() == window && (w == window || w->isVisibleTo(window));
}

QString describe(const MnemonicOwner& owner) {
  const QString name = owner.widget->objectName();
  // Both texts go into one arg call, so a "%2" inside a caption is not taken for a place to fill.
  return QStringLiteral("\"%1\" (%2)").arg(owner.text, name.isEmpty() ? QString::fromLatin1(owner.widget->metaObject()->className()) : name);
}

}  // namespace

// The window must be a top-level one: shownIn compares with w->window(), which is not a child
// widget's own address. Null gives an empty list.
std::vector<MnemonicOwner> Mnemonics(QWidget* window) {
  std::vector<MnemonicOwner> owners;
  if (!window) return owners;
  const auto add = [&](QWidget* w, const QString& text, QChar key) {
    if (!key.isNull()) owners.push_back({key, w, text});
  };
  // findChildren leaves out the window itself, whose own actions count as well.
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    if (!shownIn(w, window)) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b, b->text(), keyOf(b->text()));
    else if (auto* l = qobject_cast<QLabel*>(w); l && l->textFormat() != Qt::RichText) add(l, l->text(), keyOf(l->text()));
    else if (auto* g = qobject_cast<QGroupBox*>(w)) add(g, g->title(), keyOf(g->title()));
    else if (auto* t = qobject_cast<QTabBar*>(w)) {
      // A bar holds many captions, so each visible tab gives its own entry, all with the bar as
      // their widget.
      for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i)) add(t, t->tabText(i), keyOf(t->tabText(i)));
    } else if (auto* m = qobject_cast<QMenuBar*>(w)) {
      for (QAction* a : m->actions())
        if (a->isVisible()) add(m, a->text(), keyOf(a->text()));
    }
    // Alt shortcuts of the window's own actions (a menu's items answer only while it is open).
    if (!qobject_cast<QMenu*>(w) && !qobject_cast<QMenuBar*>(w))
      for (QAction* a : w->actions())
        if (a->isVisible() && a->isEnabled())
          for (const QKeySequence& s : a->shortcuts()) add(w, a->text() + QStringLiteral(" (") + s.toString() + QLatin1Char(')'), altKeyOf(s));
  }
  // QShortcut objects are not widgets and need a search of their own. One whose parent is no
  // widget fails the cast and is passed over by shownIn.
  for (QShortcut* s : window->findChildren<QShortcut*>()) {
    auto* parent = qobject_cast<QWidget*>(s->parent());
    if (!s->isEnabled() || !shownIn(parent, window)) continue;
    for (const QKeySequence& k : s->keys()) add(parent, k.toString(), altKeyOf(k));
  }
  return owners;
}

// Lists the shared keys first and then the faults of single controls, each group in key order.
// With "&Save" and "&Send" both shown, key S has two owners and gives one line naming both.
QStringList MnemonicProblems(QWidget* window) {
  QStringList problems;
  std::map<QChar, std::vector<MnemonicOwner>> byKey;
  for (const MnemonicOwner& o : Mnemonics(window)) byKey[o.key].push_back(o);
  for (const auto& [key, owners] : byKey) {
    if (owners.size() < 2) continue;
    QStringList who;
    for (const MnemonicOwner& o : owners) who << describe(o);
    problems << QStringLiteral("Alt+%1 is shared by %2").arg(key).arg(who.join(QStringLiteral(", ")));
  }
  for (const auto& [key, owners] : byKey)
    for (const MnemonicOwner& o : owners) {
      // Setting a button's text makes its mnemonic the shortcut, and a later setShortcut replaces
      // it: "&Save" given Ctrl+S no longer answers Alt+S. The text comparison passes over entries
      // that come from the button's actions, whose text has the sequence added.
      if (auto* b = qobject_cast<QAbstractButton*>(o.widget); b && o.text == b->text() &&
                                                              b->shortcut() != QKeySequence::mnemonic(b->text()))
        problems << QStringLiteral("Alt+%1 does not press %2: its shortcut is %3")
                        .arg(key)
                        .arg(describe(o), b->shortcut().toString());
      if (auto* l = qobject_cast<QLabel*>(o.widget); l && !shownIn(l->buddy(), window))
        problems << QStringLiteral("Alt+%1 of %2 goes nowhere: %3")
                        .arg(key)
                        .arg(describe(o), l->buddy() ? QStringLiteral("its buddy is hidden") : QStringLiteral("it has no buddy"));
    }
  return problems;
}

}  // namespace tavren::ui
