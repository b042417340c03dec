#pragma once
// The dictionary editor's list: one row per entry in the columns group, element (upper-case
// hexadecimal without leading zeros), VR and description, each cell edited in place after a
// double click. The editor's text goes into the cell when it loses the focus, on Enter in a
// number, and when the list scrolls; clearing a group or an element deletes its row, clearing a
// description keeps the old one. A description stays on one line.

#include "viewer/ui/controls/MCEditTag.h"

#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

namespace tavren::header {

// The group or element editor: the tag-number edit.
class MCDictionaryTag : public ui::MCEditTag {
    Q_OBJECT
public:
    using ui::MCEditTag::MCEditTag;
};

// The VR editor: a drop-down list of the 26 codes.
class MCDictionaryCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

signals:
    void EditLostFocus();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// The description editor.
class MCDictionaryDescr : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void EditLostFocus();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// A cell's number as the list and the editor's "Save" read it: an optional 0x, then hexadecimal
// digits up to the first other character ("0028H" is 0x28); 0 when there are none.
unsigned ScanDictionaryNumber(const QString& text);

class MCDictionaryList : public QTreeWidget {
    Q_OBJECT
public:
    explicit MCDictionaryList(QWidget* parent = nullptr);
    ~MCDictionaryList() override;

    // The VR codes of the combo, in their order.
    static const QStringList& VRCodes();

    // The cell under the mouse pointer becomes the edit position and its editing starts.
    void EditClickedCell();
    // Opens the editor on the cell at (m_nEditRow, m_nEditColumn).
    void BeginCellEdit();
    // Closes the editor without committing; 1 when there was none, else 0.
    int EndCellEdit();
    // The text into the cell at the edit position: numbers as "%X", others as typed (a
    // description on one line).
    void CommitCellText(const QString& text);

    QLineEdit* Edit() const { return m_pEdit; }
    MCDictionaryCombo* Combo() const { return m_pCombo; }

    int m_nEditRow = 0;
    int m_nEditColumn = 0;

public slots:
    // An editor lost the focus: its text goes into the cell.
    void OnEditCommit();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QFont m_Font;
    QPointer<QLineEdit> m_pEdit;
    QPointer<MCDictionaryCombo> m_pCombo;
    // The cell the open editor belongs to.
    int openRow_ = 0;
    int openColumn_ = 0;
};

}  // namespace tavren::header
