// The dictionary editor's list with its in-place editors.
#include "viewer/header/MCDictionaryList.h"

#include "platform/ui/FontMap.h"
#include "viewer/header/DictionaryFile.h"

#include <QCursor>
#include <QHeaderView>
#include <QScrollBar>

namespace tavren::header {

// Shows dictionary entries as rows and edits one cell at a time with a child widget laid over it.
// BeginCellEdit creates the editor; losing the focus or scrolling runs OnEditCommit, which stores
// the text through CommitCellText and closes the editor with EndCellEdit. The edit position,
// m_nEditRow and m_nEditColumn, can already name the next cell while openRow_ and openColumn_
// still name the one being edited. Numbers typed into a cell are read by ScanDictionaryNumber,
// which stops after eight digits so that the value fits 32 bits.
unsigned ScanDictionaryNumber(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t.remove(0, 2);
    unsigned value = 0;
    int digits = 0;
    for (QChar c : t) {
        const int d = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
        if (d < 0 || ++digits > 8) break;
        value = value * 16 + unsigned(d);
    }
    return value;
}

void MCDictionaryCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // The drop-down list takes the focus for a while; that is no end of the edit.
    if (!view()->isVisible()) emit EditLostFocus();
}

void MCDictionaryDescr::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit EditLostFocus();
}

MCDictionaryList::MCDictionaryList(QWidget* parent) : QTreeWidget(parent) {
    m_Font = ui::FormFont(QStringLiteral("MS Sans Serif"), 8);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto commit = [this] {
        if (m_pEdit || m_pCombo) OnEditCommit();
    };
    // actionTriggered comes before the bar's new value takes effect, so the text is stored before
    // the list moves. Setting a bar's value from code does not emit it.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, commit);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, commit);
}

MCDictionaryList::~MCDictionaryList() {
    // The editors go without committing: the cells are not read any more.
    for (QWidget* w : {static_cast<QWidget*>(m_pEdit.data()), static_cast<QWidget*>(m_pCombo.data())})
        if (w) {
            w->disconnect(this);
            delete w;
        }
}

const QStringList& MCDictionaryList::VRCodes() {
    static const QStringList codes = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "PN", "SH", "ST", "TM",
                                      "UI", "UN", "UT", "AT", "FL", "FD", "SL", "SS", "UL", "US", "OB", "OW", "SQ"};
    return codes;
}

void MCDictionaryList::EditClickedCell() {
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    if (!index.isValid()) return;
    m_nEditRow = index.row();
    m_nEditColumn = index.column();
    BeginCellEdit();
}

void MCDictionaryList::BeginCellEdit() {
    if (m_pEdit || m_pCombo) {
        // An open editor loses the focus to the new one: its text goes into its own cell first.
        int row = m_nEditRow;
        const int column = m_nEditColumn;
        // OnEditCommit writes to the edit position, so that must point back at the open editor's
        // cell during the commit.
        m_nEditRow = openRow_;
        m_nEditColumn = openColumn_;
        const int rows = topLevelItemCount();
        OnEditCommit();
        // Committing an empty group or element deletes its row, and the rows below move up: if row
        // 2 goes, a request for row 5 must open row 4. A request for the deleted row itself keeps
        // its number and so means the row that followed it.
        if (topLevelItemCount() < rows && openRow_ < row) --row;
        m_nEditRow = row;
        m_nEditColumn = column;
    }
    QTreeWidgetItem* item = topLevelItem(m_nEditRow);
    if (!item || m_nEditColumn < 0 || m_nEditColumn > 3) return;
    // Scrolling comes before measuring, as the rectangle is in viewport coordinates and changes
    // with the scroll position.
    scrollToItem(item);
    QRect r = visualItemRect(item);
    r.setLeft(header()->sectionViewportPosition(m_nEditColumn));
    r.setWidth(header()->sectionSize(m_nEditColumn));
    r.adjust(0, -2, 0, 2);
    const QString cell = item->text(m_nEditColumn).left(255);
    openRow_ = m_nEditRow;
    openColumn_ = m_nEditColumn;
    if (m_nEditColumn == 2) {
        auto* combo = new MCDictionaryCombo(viewport());
        combo->setObjectName(QStringLiteral("1001"));
        combo->setFont(m_Font);
        combo->setGeometry(r);
        combo->addItems(VRCodes());
        const int at = VRCodes().indexOf(cell.toUpper());
        // The lookup ignores case, so "ui" finds UI; text that is not one of the codes starts at
        // the first entry, AE.
        combo->setCurrentIndex(at < 0 ? 0 : at);
        m_pCombo = combo;
        connect(combo, &MCDictionaryCombo::EditLostFocus, this, &MCDictionaryList::OnEditCommit);
        combo->show();
        combo->setFocus(Qt::OtherFocusReason);
        return;
    }
    QLineEdit* edit = nullptr;
    if (m_nEditColumn == 3) {
        auto* descr = new MCDictionaryDescr(viewport());
        connect(descr, &MCDictionaryDescr::EditLostFocus, this, &MCDictionaryList::OnEditCommit);
        edit = descr;
    } else {
        auto* tag = new MCDictionaryTag(viewport());
        connect(tag, &MCDictionaryTag::EditLostFocus, this, &MCDictionaryList::OnEditCommit);
        edit = tag;
    }
    edit->setObjectName(QStringLiteral("1001"));
    edit->setFont(m_Font);
    edit->setGeometry(r);
    edit->setText(cell);
    edit->selectAll();
    m_pEdit = edit;
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
}

int MCDictionaryList::EndCellEdit() {
    if (!m_pEdit && !m_pCombo) return 1;
    for (QWidget* w : {static_cast<QWidget*>(m_pEdit.data()), static_cast<QWidget*>(m_pCombo.data())}) {
        if (!w) continue;
        // Hiding an editor that has the focus makes it lose it, which would run OnEditCommit again
        // from inside this call; the connection is therefore cut first.
        w->disconnect(this);
        w->hide();
        // The editor may be ending from inside its own focus handler.
        w->deleteLater();
    }
    // Deletion is deferred, so the pointers would stay set until the event loop runs. Clearing
    // them now makes the other methods see at once that no editor is open.
    m_pEdit = nullptr;
    m_pCombo = nullptr;
    viewport()->update();
    if (parentWidget()) parentWidget()->update();
    setFocus(Qt::OtherFocusReason);
    return 0;
}

void MCDictionaryList::OnEditCommit() {
    if (m_pEdit) {
        const QString text = m_pEdit->text().left(255);
        if (!text.isEmpty()) {
            CommitCellText(text);
            EndCellEdit();
        } else if (m_nEditColumn == 0 || m_nEditColumn == 1) {
            EndCellEdit();
            // EndCellEdit leaves m_nEditRow alone, so it still names the row to delete.
            // takeTopLevelItem hands over ownership of the item, hence the delete.
            delete takeTopLevelItem(m_nEditRow);
        } else {
            EndCellEdit();
        }
        return;
    }
    if (m_pCombo) {
        CommitCellText(m_pCombo->currentText());
        EndCellEdit();
    }
}

// Group and element are normalised through ScanDictionaryNumber: "0x0010" is stored as "10", and
// text without a leading hexadecimal digit as "0". The VR is stored as given.
void MCDictionaryList::CommitCellText(const QString& text) {
    QTreeWidgetItem* item = topLevelItem(m_nEditRow);
    if (!item) return;
    QString value = text;
    if (m_nEditColumn == 0 || m_nEditColumn == 1)
        value = QString::number(ScanDictionaryNumber(text), 16).toUpper();
    else if (m_nEditColumn == 3)
        value = QString::fromStdString(OneLine(text.toStdString()));
    item->setText(m_nEditColumn, value);
}

void MCDictionaryList::wheelEvent(QWheelEvent* event) {
    if (m_pEdit || m_pCombo) OnEditCommit();
    QTreeWidget::wheelEvent(event);
}

}  // namespace tavren::header
