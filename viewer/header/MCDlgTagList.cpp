// The tag picker over the working dictionary.
#include "viewer/header/MCDlgTagList.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/ui/HelpService.h"
#include "viewer/ui/controls/ListGridLines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace tavren::header {

namespace {

// Pads to four upper-case digits: 16 becomes "0010". ScanHex4 turns the text back into the number.
QString Hex4(unsigned value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

// "%04X" as the picker reads its cells and combo: -1 when the text holds no number.
int ScanHex4(const QString& text) {
    // The flag separates a real 0 ("0000") from text that is no number, since toUInt returns 0 for
    // both.
    bool ok = false;
    const unsigned v = text.trimmed().left(4).toUInt(&ok, 16);
    return ok ? int(v) : -1;
}

// The row has no parent yet; the tree takes ownership when FillList adds it. accept reads columns
// 0 and 1 back, and Find searches column 2, so the column order is relied on.
QTreeWidgetItem* Row(const dicom::MCDicomDictEntry& e) {
    return new QTreeWidgetItem({Hex4(e.group), Hex4(e.element), QString::fromStdString(e.name),
                                QString::fromStdString(e.vr)});
}

}  // namespace

// Builds and connects the controls but lists nothing. The dictionary is read on first show, which
// lets the caller set m_nGroup, m_nElement, m_bOnlyGroup and m_strFind after construction.
MCDlgTagList::MCDlgTagList(QWidget* parent, bool selectMode) : QDialog(parent), m_bSelectMode(selectMode ? 1 : 0) {
    setObjectName(QStringLiteral("MCDlgTagList"));
    setWindowTitle(QStringLiteral("DICOM Tags"));
    auto* grid = new QGridLayout(this);
    m_chkOnlyGroup = new QCheckBox(QStringLiteral("Show only the group : "), this);
    m_chkOnlyGroup->setObjectName(QStringLiteral("1497"));
    m_cmbGroup = new QComboBox(this);
    m_cmbGroup->setObjectName(QStringLiteral("1498"));
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(m_chkOnlyGroup);
    groupRow->addWidget(m_cmbGroup);
    groupRow->addStretch(1);
    grid->addLayout(groupRow, 0, 0, 1, 3);
    m_List = new QTreeWidget(this);
    m_List->setObjectName(QStringLiteral("1010"));
    ui::ShowGridLines(m_List);
    m_List->setRootIsDecorated(false);
    m_List->setUniformRowHeights(true);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setMinimumSize(480, 300);
    grid->addWidget(m_List, 1, 0, 1, 3);

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel(QStringLiteral("Find : "), this));
    m_editFind = new QLineEdit(this);
    m_editFind->setObjectName(QStringLiteral("1503"));
    findRow->addWidget(m_editFind, 1);
    m_btnFindNext = new QPushButton(QStringLiteral("Find Next"), this);
    m_btnFindNext->setObjectName(QStringLiteral("1499"));
    m_btnFindPrevious = new QPushButton(QStringLiteral("Find Previous"), this);
    m_btnFindPrevious->setObjectName(QStringLiteral("1500"));
    findRow->addWidget(m_btnFindNext);
    findRow->addWidget(m_btnFindPrevious);
    m_frameNotFound = new QFrame(this);
    m_frameNotFound->setObjectName(QStringLiteral("1501"));
    m_frameNotFound->setFrameShape(QFrame::Box);
    auto* frameLayout = new QHBoxLayout(m_frameNotFound);
    frameLayout->setContentsMargins(4, 1, 4, 1);
    m_lblNotFound = new QLabel(QStringLiteral("not found!"), m_frameNotFound);
    m_lblNotFound->setObjectName(QStringLiteral("1502"));
    frameLayout->addWidget(m_lblNotFound);
    findRow->addWidget(m_frameNotFound);
    grid->addLayout(findRow, 2, 0, 1, 3);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("1"));
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("2"));
    m_btnHelp = new QPushButton(QStringLiteral("Help..."), this);
    m_btnHelp->setObjectName(QStringLiteral("1367"));
    m_btnHelp->hide();
    grid->setColumnStretch(0, 1);
    grid->addWidget(m_btnOK, 3, 1);
    grid->addWidget(m_btnCancel, 3, 2);

    connect(m_btnOK, &QPushButton::clicked, this, &MCDlgTagList::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &MCDlgTagList::reject);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgTagList::OnHelp);
    // clicked, unlike toggled, is not emitted by setChecked, so restoring the box in OnInitDialog
    // does not run OnOnlyGroup.
    connect(m_chkOnlyGroup, &QCheckBox::clicked, this, &MCDlgTagList::OnOnlyGroup);
    connect(m_cmbGroup, qOverload<int>(&QComboBox::activated), this, &MCDlgTagList::FillList);
    connect(m_editFind, &QLineEdit::textChanged, this, &MCDlgTagList::OnFindChanged);
    connect(m_btnFindNext, &QPushButton::clicked, this, &MCDlgTagList::FindNext);
    connect(m_btnFindPrevious, &QPushButton::clicked, this, &MCDlgTagList::FindPrevious);
    // The tree receives its mouse events through the viewport, so the filter has to sit there and
    // not on the tree itself.
    m_List->viewport()->installEventFilter(this);
}

void MCDlgTagList::showEvent(QShowEvent* event) {
    // Only the first show initialises; showing the dialog again keeps its rows, selection and
    // search text.
    if (!initialised_) OnInitDialog();
    QDialog::showEvent(event);
}

// The release is only observed and passed on. The zero timer puts OnListClick off until the event
// loop runs again, when the list has dealt with the click and its selection is up to date.
bool MCDlgTagList::eventFilter(QObject* watched, QEvent* event) {
    // A click anywhere on the list, a row or the empty space below the rows.
    if (watched == m_List->viewport() && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, &MCDlgTagList::OnListClick);
    return QDialog::eventFilter(watched, event);
}

void MCDlgTagList::OnInitDialog() {
    initialised_ = true;
    m_chkOnlyGroup->setChecked(m_bOnlyGroup != 0);
    m_editFind->setText(m_strFind);
    // Must come before FillList, because a preselected row enables OK again through SelectRow.
    m_btnOK->setEnabled(false);
    m_List->setAllColumnsShowFocus(true);
    m_List->setHeaderLabels(
        {QStringLiteral("Group"), QStringLiteral("Element"), QStringLiteral("Tag Description"), QStringLiteral("VR")});
    const int widths[] = {60, 60, 290, 40};
    for (int c = 0; c < 4; ++c) m_List->setColumnWidth(c, widths[c]);
    m_List->setFocus(Qt::OtherFocusReason);

    const auto& dictionary = dicom::DicomDictionary();
    m_cmbGroup->clear();
    // Adds a group wherever it differs from the entry before, so groups 0008, 0008, 0010 give two
    // items. This relies on the dictionary keeping the entries of a group together; a scattered
    // group would appear more than once.
    for (std::size_t i = 0; i < dictionary.size(); ++i)
        if (i == 0 || dictionary[i].group != dictionary[i - 1].group) m_cmbGroup->addItem(Hex4(dictionary[i].group));
    m_cmbGroup->setEnabled(m_bOnlyGroup && !dictionary.empty());
    if (m_bOnlyGroup && m_cmbGroup->count()) m_cmbGroup->setCurrentIndex(0);
    else m_cmbGroup->setCurrentIndex(-1);
    FillList();

    ShowNotFound(false);
    m_btnFindNext->setEnabled(false);
    m_btnFindPrevious->setEnabled(false);
    // Browse mode leaves only the Cancel button, relabelled. It also becomes the default button,
    // so Enter closes the dialog and does not go to the hidden OK.
    if (!m_bSelectMode) {
        m_btnOK->hide();
        m_btnCancel->setText(QStringLiteral("Close"));
        m_btnCancel->setDefault(true);
    }
}

// Rebuilds the rows from the dictionary, either one group or all of it. The old rows are deleted,
// and their selection with them. The tag in m_nGroup and m_nElement is preselected only in the
// full listing, and the first match wins.
void MCDlgTagList::FillList() {
    m_List->clear();
    const auto& dictionary = dicom::DicomDictionary();
    QList<QTreeWidgetItem*> rows;
    int preselected = -1;
    if (m_bOnlyGroup) {
        // With no group chosen the value is -1 and the list stays empty.
        const int group = m_cmbGroup->currentIndex() < 0 ? -1 : ScanHex4(m_cmbGroup->currentText());
        for (const auto& e : dictionary)
            if (group >= 0 && e.group == group) rows.append(Row(e));
    } else {
        for (const auto& e : dictionary) {
            // Taken before the append, the size of rows is the index this entry is about to get.
            if (e.group == m_nGroup && e.element == m_nElement && preselected < 0) preselected = int(rows.size());
            rows.append(Row(e));
        }
    }
    m_List->addTopLevelItems(rows);
    if (preselected >= 0) SelectRow(preselected);
}

// Goes by the selection and not by the current item, since a tree can have a current item that is
// not selected. Returns -1 when nothing is selected.
int MCDlgTagList::SelectedRow() const {
    const auto selected = m_List->selectedItems();
    return selected.isEmpty() ? -1 : m_List->indexOfTopLevelItem(selected.first());
}

// Used for preselection and for search hits. A row outside the list is ignored; otherwise the row
// becomes the sole selection, is scrolled into view and enables OK.
void MCDlgTagList::SelectRow(int row) {
    QTreeWidgetItem* item = m_List->topLevelItem(row);
    if (!item) return;
    m_List->clearSelection();
    m_List->setCurrentItem(item);
    item->setSelected(true);
    m_List->scrollToItem(item);
    m_btnOK->setEnabled(true);
}

void MCDlgTagList::ShowNotFound(bool shown) {
    m_lblNotFound->setVisible(shown);
    m_frameNotFound->setVisible(shown);
}

void MCDlgTagList::OnOnlyGroup() {
    m_bOnlyGroup = m_chkOnlyGroup->isChecked() ? 1 : 0;
    m_cmbGroup->setEnabled(m_bOnlyGroup && !dicom::DicomDictionary().empty());
    // The combo has to be set before FillList reads its text. Setting it from code does not emit
    // activated, hence the direct call below.
    m_cmbGroup->setCurrentIndex(m_bOnlyGroup && m_cmbGroup->count() ? 0 : -1);
    FillList();
}

void MCDlgTagList::OnListClick() {
    if (SelectedRow() >= 0) {
        m_btnOK->setEnabled(true);
    } else {
        m_btnOK->setEnabled(false);
        // Forgetting the tag as well keeps a later full FillList from selecting it again.
        m_nGroup = m_nElement = -1;
    }
    m_strFind.clear();
    m_editFind->clear();
    // clear() emits textChanged only if there was text. The direct call also covers a field that
    // was already empty and hides a "not found!" left on screen.
    OnFindChanged();
}

void MCDlgTagList::OnFindChanged() {
    m_strFind = m_editFind->text();
    ShowNotFound(false);
    m_btnFindNext->setEnabled(!m_strFind.isEmpty());
    m_btnFindPrevious->setEnabled(!m_strFind.isEmpty());
}

// Searches the descriptions from the row next to the selection, without case and without wrapping
// round; step is 1 or -1. With row 4 selected, Find Next starts at 5; with none selected, at -1 +
// 1 = 0. A hit becomes the selection, so the next call goes on from there, while a miss leaves the
// selection alone.
void MCDlgTagList::Find(int step) {
    m_strFind = m_editFind->text();
    const QString wanted = m_strFind.toUpper();
    const int selected = SelectedRow();
    // Find Previous with no row selected has nowhere to start from.
    if (step < 0 && selected < 0) return ShowNotFound(true);
    for (int row = step > 0 ? selected + 1 : selected - 1; row >= 0 && row < m_List->topLevelItemCount();
         row += step) {
        // Only the first 511 characters of a description take part in the match. Both sides are
        // upper-cased, which makes the comparison ignore case.
        if (m_List->topLevelItem(row)->text(2).left(511).toUpper().contains(wanted)) {
            ShowNotFound(false);
            SelectRow(row);
            m_List->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    ShowNotFound(true);
}

void MCDlgTagList::FindNext() { Find(1); }

void MCDlgTagList::FindPrevious() { Find(-1); }

void MCDlgTagList::OnHelp() { ui::help().show(std::to_string(0x201B6), this); }

// Hands the selected row back as numbers, so "7FE0" in a cell becomes 32736. Without a selected
// row it returns before QDialog::accept and the dialog stays open, so Accepted always comes with a
// picked row.
void MCDlgTagList::accept() {
    const int row = SelectedRow();
    if (row < 0) return;
    const QTreeWidgetItem* item = m_List->topLevelItem(row);
    m_nGroup = ScanHex4(item->text(0));
    m_nElement = ScanHex4(item->text(1));
    QDialog::accept();
}

}  // namespace tavren::header
