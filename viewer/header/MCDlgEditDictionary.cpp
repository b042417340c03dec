// The dictionary editor.
#include "viewer/header/MCDlgEditDictionary.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/header/MCDictionaryList.h"
#include "viewer/ui/controls/ListGridLines.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::header {

namespace {

// Edits a dictionary file as a four-column table. The constructor loads the file into m_Entries
// and copies that into the list; from then on the list holds the working data, and edits do not
// flow back into m_Entries. Saving commits an open cell editor, reads the rows back through
// ListRows and writes them to the same path. The Delete Row button follows the selection through
// UpdateDeleteButton, whichever way the selection changes.
QPushButton* Button(QWidget* owner, const char* text, int id) {
    auto* b = new QPushButton(QString::fromLatin1(text), owner);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

MCDlgEditDictionary::MCDlgEditDictionary(const std::string& path, QWidget* parent)
    : QDialog(parent), m_strPath(path) {
    setObjectName(QStringLiteral("MCDlgEditDictionary"));
    setWindowTitle(QStringLiteral("Edit Dictionary"));
    auto* grid = new QGridLayout(this);
    m_List = new MCDictionaryList(this);
    m_List->setObjectName(QStringLiteral("1010"));
    ui::ShowGridLines(m_List);
    m_List->setMinimumSize(440, 240);
    grid->addWidget(m_List, 0, 0, 6, 1);
    m_btnSave = Button(this, "Save", 1);
    m_btnSave->setDefault(true);
    m_btnCancel = Button(this, "Cancel", 2);
    m_btnHelp = Button(this, "Help...", 1367);
    m_btnInsertRow = Button(this, "Insert Row", 1133);
    m_btnDeleteRow = Button(this, "Delete Row", 1087);
    grid->addWidget(m_btnSave, 0, 1);
    grid->addWidget(m_btnCancel, 1, 1);
    grid->addWidget(m_btnHelp, 2, 1);
    grid->addWidget(m_btnInsertRow, 4, 1);
    grid->addWidget(m_btnDeleteRow, 5, 1);
    // Row 3 holds no button and takes the spare height, which pushes the two row buttons to the
    // bottom.
    grid->setRowStretch(3, 1);

    // Start: the columns, then the file.
    m_List->setAllColumnsShowFocus(true);
    m_List->setHeaderLabels({QStringLiteral("Group"), QStringLiteral("Element"), QStringLiteral("VR"),
                             QStringLiteral("Tag Description")});
    m_List->header()->setSectionsClickable(false);
    const int widths[] = {60, 60, 50, 250};
    for (int c = 0; c < 4; ++c) m_List->setColumnWidth(c, widths[c]);
    // A file that cannot be read leaves an empty table, and the dialog still opens. The button
    // state is set by hand afterwards because no signal is connected yet.
    if (LoadFile()) FillList();
    UpdateDeleteButton();

    connect(m_btnSave, &QPushButton::clicked, this, &MCDlgEditDictionary::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &MCDlgEditDictionary::reject);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgEditDictionary::OnHelp);
    connect(m_btnInsertRow, &QPushButton::clicked, this, &MCDlgEditDictionary::OnInsertRow);
    connect(m_btnDeleteRow, &QPushButton::clicked, this, &MCDlgEditDictionary::OnDeleteRow);
    connect(m_List, &QTreeWidget::itemDoubleClicked, this, &MCDlgEditDictionary::OnDblClkList);
    connect(m_List, &QTreeWidget::itemSelectionChanged, this, &MCDlgEditDictionary::UpdateDeleteButton);
    // Removing rows can empty the selection, so the button also listens to the model and not only
    // to selection changes.
    connect(m_List->model(), &QAbstractItemModel::rowsRemoved, this, &MCDlgEditDictionary::UpdateDeleteButton);
}

bool MCDlgEditDictionary::LoadFile() {
    auto rows = ReadDictionaryFile(m_strPath);
    if (!rows) return false;
    m_Entries = std::move(*rows);
    // Entries are replaced only after a successful read; a failed one returns earlier and keeps
    // the previous set.
    return true;
}

void MCDlgEditDictionary::FillList() {
    // Any cell edit has to end before clear() deletes the item it belongs to.
    m_List->EndCellEdit();
    m_List->clear();
    for (const DictionaryRow& e : m_Entries) {
        if (e.element == 0) continue;
        auto* item = new QTreeWidgetItem(m_List);
        // Numbers appear in upper-case hex without prefix or padding: 0x0008 shows as 8 and 0x7FE0
        // as 7FE0.
        item->setText(0, QString::number(e.group, 16).toUpper());
        item->setText(1, QString::number(e.element, 16).toUpper());
        item->setText(2, QString::fromStdString(e.vr));
        item->setText(3, QString::fromStdString(e.description));
    }
}

std::vector<DictionaryRow> MCDlgEditDictionary::ListRows() const {
    std::vector<DictionaryRow> rows;
    for (int i = 0; i < m_List->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_List->topLevelItem(i);
        DictionaryRow row;
        // Cells are free text, so the number is cut to its low 16 bits to fit the field: 0x12345
        // would become 0x2345.
        row.group = static_cast<std::uint16_t>(ScanDictionaryNumber(item->text(0).left(254)) & 0xFFFF);
        row.element = static_cast<std::uint16_t>(ScanDictionaryNumber(item->text(1).left(254)) & 0xFFFF);
        // Keeps at most two characters, the length of a VR code, so "USX" is read as "US".
        row.vr = item->text(2).left(2).toStdString();
        row.description = item->text(3).left(kDictionaryWrittenDescription).toStdString();
        rows.push_back(std::move(row));
    }
    return rows;
}

// Appends a row, makes it the only selected one and opens its Group cell for typing. The edit row
// and column must be set before BeginCellEdit(), which takes no arguments and is told the cell
// through them.
void MCDlgEditDictionary::OnInsertRow() {
    auto* item = new QTreeWidgetItem(m_List, {QStringLiteral("0"), QStringLiteral("0"), QString(), QString()});
    m_List->setFocus(Qt::OtherFocusReason);
    m_List->clearSelection();
    m_List->setCurrentItem(item);
    item->setSelected(true);
    m_List->m_nEditRow = m_List->indexOfTopLevelItem(item);
    m_List->m_nEditColumn = 0;
    m_List->BeginCellEdit();
}

void MCDlgEditDictionary::OnDeleteRow() {
    // selectedItems() returns its own list, so deleting items during the loop does not disturb it.
    // Deleting a QTreeWidgetItem also takes it out of the tree.
    for (QTreeWidgetItem* item : m_List->selectedItems()) delete item;
    UpdateDeleteButton();
}

void MCDlgEditDictionary::OnDblClkList() { m_List->EditClickedCell(); }

void MCDlgEditDictionary::OnHelp() { ui::help().show(std::to_string(131531), this); }

void MCDlgEditDictionary::UpdateDeleteButton() { m_btnDeleteRow->setEnabled(!m_List->selectedItems().isEmpty()); }

void MCDlgEditDictionary::accept() {
    // "Save" takes the focus from an open editor, which commits its cell first.
    if (m_List->Edit() || m_List->Combo()) m_List->OnEditCommit();
    m_Entries.clear();
    const std::vector<DictionaryRow> rows = ListRows();
    if (!WriteDictionaryFile(m_strPath, rows, true)) {
        ui::prompts().message(m_strPath + " could not be opened!", windowTitle().toStdString(), ui::MsgIcon::Critical,
                              this);
        // After a failed write the dialog closes as rejected, so the caller does not take the
        // dictionary for saved; the edits in the list go with it.
        reject();
        return;
    }
    QDialog::accept();
}

}  // namespace tavren::header
