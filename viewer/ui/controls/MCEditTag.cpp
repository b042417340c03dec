/*
 * Holds the in-place editors, which end by losing the focus, and the read-only boxes. In the tag
 * edit a typed character first pushes out the selection, is then normalised by RewriteChar, and
 * goes in only if AcceptChar allows it after the text that is left. ParseTagNumber relies on the
 * same spelling when it reads the text back.
 */
#include "viewer/ui/controls/MCEditTag.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <cstdio>

namespace tavren::ui {

MCEditValue::MCEditValue(QWidget* parent) : QLineEdit(parent) {}

void MCEditValue::CloseOver(QAbstractItemView* list) {
    disconnect(list);
    hide();
    deleteLater();
    // A scroll area draws its rows on the viewport, so updating the list widget alone would not
    // repaint them.
    list->viewport()->update();
    if (list->parentWidget()) list->parentWidget()->update();
    list->setFocus(Qt::OtherFocusReason);
}

void MCEditValue::focusOutEvent(QFocusEvent* event) {
    // QLineEdit finishes its own focus handling before the signal, since a slot may end the edit
    // through CloseOver.
    QLineEdit::focusOutEvent(event);
    emit EditLostFocus();
}

void MCEditValue::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

MCEditTag::MCEditTag(QWidget* parent) : MCEditValue(parent) {}

// One spelling for each marker lets AcceptChar and ParseTagNumber test for a small x and a capital
// H only.
QChar MCEditTag::RewriteChar(QChar c) {
    if (c == QLatin1Char('X')) return QLatin1Char('x');
    if (c == QLatin1Char('h')) return QLatin1Char('H');
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.toUpper();
    return c;
}

// The length tells which form is being built: "0010" takes only an H and "0010H" nothing more,
// while "0x00" takes two further digits and is full at "0x0010".
bool MCEditTag::AcceptChar(const QString& t, QChar c) {
    const qsizetype n = t.size();
    const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                     (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    if (hex) {
        if (n == 4 && t[1] != QLatin1Char('x')) return false;
        if (n == 5 && t[4] == QLatin1Char('H')) return false;
        if (n == 6 && t[1] == QLatin1Char('x')) return false;
        return true;
    }
    if (c == QLatin1Char('x') || c == QLatin1Char('X')) return n == 1 && t[0] == QLatin1Char('0');
    if (c == QLatin1Char('h') || c == QLatin1Char('H')) return n == 4 && t[1] != QLatin1Char('x');
    return false;
}

int MCEditTag::ParseTagNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* t = bytes.constData();
    const qsizetype n = bytes.size();
    // After 0x all four digits are required: "0x10" gives -1, while "10", "0x0010" and "0010H"
    // each give 16.
    if (n >= 2 && n <= 5 && t[1] == 'x') return -1;
    const char* format = n < 2 ? "%X" : t[1] == 'x' ? "0x%X" : n <= 4 ? "%X" : "%XH";
    unsigned int value = static_cast<unsigned int>(-1);
    // Empty text converts nothing, so it gives -1 as well.
    if (std::sscanf(t, format, &value) != 1) return -1;
    return static_cast<int>(value);
}

int MCEditTag::GetTagNumber(const QLineEdit* edit) { return edit ? ParseTagNumber(edit->text()) : -1; }

void MCEditTag::keyPressEvent(QKeyEvent* event) {
    // The copy, cut, paste and select-all keys are characters the filter refuses: each takes the
    // selection to the clipboard as any character does, and does nothing more, so nothing is
    // pasted past the filter.
    const bool shortcut = event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
                          event->matches(QKeySequence::Paste) || event->matches(QKeySequence::SelectAll);
    if (!shortcut) {
        if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
            return MCEditValue::keyPressEvent(event);
        // Several of these keys carry a control character as their text, so they must leave here
        // or the filter below would refuse them.
        switch (event->key()) {
        case Qt::Key_Backspace: case Qt::Key_Delete: case Qt::Key_Return: case Qt::Key_Enter:
        case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Escape:
            return MCEditValue::keyPressEvent(event);
        default:
            break;
        }
    }
    const QString typed = event->text();
    // Arrows, Home, End and bare modifiers type nothing; the base class moves the cursor for them.
    if (!shortcut && typed.isEmpty()) return MCEditValue::keyPressEvent(event);

    // The selection leaves the text, to the clipboard, before the character is judged, also when
    // it is then refused.
    if (hasSelectedText()) cut();
    if (!shortcut) {
        const QChar c = RewriteChar(typed.at(0));
        // The text is read after the cut, so with a full "0010" selected an F is judged against an
        // empty text and accepted.
        if (typed.size() == 1 && AcceptChar(text(), c)) insert(QString(c));
    }
    // A refused key is accepted as an event too, which keeps it from travelling on to the parent
    // widget.
    event->accept();
}

namespace {

// A template, because QLineEdit and QPlainTextEdit have no common base with setReadOnly. Read-only
// instead of disabled leaves the text selectable.
template <typename Edit>
void ApplyDisabledLook(Edit* edit) {
    edit->setReadOnly(true);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    edit->setPalette(p);
}

}  // namespace

MCEditDisabled::MCEditDisabled(QWidget* parent) : QLineEdit(parent) {
    ApplyDisabledLook(this);
    setCursor(Qt::ArrowCursor);
}

MCEditDisabledText::MCEditDisabledText(QWidget* parent) : QPlainTextEdit(parent) {
    ApplyDisabledLook(this);
    viewport()->setCursor(Qt::ArrowCursor);
}

}  // namespace tavren::ui
