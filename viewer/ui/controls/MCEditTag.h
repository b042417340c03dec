#pragma once
// The edits the header tools share: the in-place cell editor, the tag-number edit with its
// parser, and the read-only text boxes that dialogs use to show rather than ask.

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace tavren::ui {

// In-place editor of a list cell. Losing the focus ends the edit (the owner commits the cell);
// Enter hands the focus to the parent and so ends it too.
class MCEditValue : public QLineEdit {
    Q_OBJECT
public:
    explicit MCEditValue(QWidget* parent = nullptr);

    // Ends the edit over `list`: disconnected from it first (the focus it loses on the way out
    // must not commit a second time), hidden and deleted once control returns to the event loop
    // (it may be ending from inside its own focus handler); the list repaints and takes the focus.
    void CloseOver(QAbstractItemView* list);

signals:
    void EditLostFocus();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A group or element number in hexadecimal: up to four digits, 0x and up to four digits, or
// four digits and H. Typing builds only those forms. Every key that types (the copy, cut, paste
// and select-all keys too) first moves the selection to the clipboard; those four then do nothing
// more.
class MCEditTag : public MCEditValue {
    Q_OBJECT
public:
    explicit MCEditTag(QWidget* parent = nullptr);

    // The number of a complete text in one of the forms, else -1.
    static int ParseTagNumber(const QString& text);
    static int GetTagNumber(const QLineEdit* edit);

    // The character as the edit takes it: X to x, h to H, a-f to A-F.
    static QChar RewriteChar(QChar c);
    // Whether `c` (already rewritten) may be added to `text`, the text without its selection.
    static bool AcceptChar(const QString& text, QChar c);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Read-only edits on the button colour with the arrow cursor.
class MCEditDisabled : public QLineEdit {
    Q_OBJECT
public:
    explicit MCEditDisabled(QWidget* parent = nullptr);
};

class MCEditDisabledText : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MCEditDisabledText(QWidget* parent = nullptr);
};

}  // namespace tavren::ui
