/*
 * Filters typing in a value edit key by key: editing shortcuts and control keys go straight to
 * QLineEdit, while a key that carries text is rewritten, tested and only then inserted. The
 * character rules come from RewriteVRChar and AcceptVRChar, called in that order with the filter
 * given at construction.
 */
#include "viewer/header/MCVREdits.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace tavren::header {

MCEditVR::MCEditVR(VREditFilter filter, QWidget* parent) : QLineEdit(parent), filter_(filter) {}

void MCEditVR::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Paste) || event->matches(QKeySequence::SelectAll) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return QLineEdit::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Backspace: case Qt::Key_Delete: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Escape:
        return QLineEdit::keyPressEvent(event);
    default:
        break;
    }
    const QString typed = event->text();
    // Arrows, Home or a lone Shift carry no text and still have to reach QLineEdit.
    if (typed.isEmpty())
        return QLineEdit::keyPressEvent(event);
    // The hex edit lets a selection go before it judges the key, also when the key is refused.
    if (filter_ == VREditFilter::Hex && hasSelectedText())
        del();
    const QChar c = RewriteVRChar(filter_, typed.at(0));
    if (typed.size() == 1 && AcceptVRChar(filter_, c))
        insert(QString(c));
    // A refused key is accepted as well, so that it does not travel on to the parent widget.
    event->accept();
}

QLineEdit* MakeVREdit(VREditFilter filter, QWidget* parent)
{
    return filter == VREditFilter::Plain ? new QLineEdit(parent) : new MCEditVR(filter, parent);
}

}  // namespace tavren::header
