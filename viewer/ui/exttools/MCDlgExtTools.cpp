// The external tools' list and edit dialogs.
#include "viewer/ui/exttools/MCDlgExtTools.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace tavren::ui {

namespace {

// Shows the tools as rows and edits one tool at a time in a second dialog. The list dialog reads
// the file once, keeps the records in tools_, and stores in each row, under this role, the index
// of its record. Moving a row changes only the rows; WriteFile later brings tools_ into their
// order, renumbers the rows and saves. The edit dialog takes its tool from m_tool when exec starts
// and puts the result back there on acceptance.
constexpr int kRecordRole = Qt::UserRole + 1;

QPushButton* Button(const QString& text, const char* id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    // A QDialog otherwise lets a focused push button take over Enter; this way Enter stays with
    // the one button set as default.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// ---- MCDlgEditExtTools ----

MCDlgEditExtTools::MCDlgEditExtTools(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MCDlgEditExtTools"));
    auto* grid = new QGridLayout(this);
    auto edit = [&](int row, const char* label, const char* id, int chars) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), this), row, 0);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(id));
        // The same limit as in the file, so what the user sees in the field is what a record can
        // hold.
        e->setMaxLength(chars);
        grid->addWidget(e, row, 1);
        // UpdateOk uses ok_, which is created only further down, so no text may be set in these
        // fields before that.
        connect(e, &QLineEdit::textChanged, this, &MCDlgEditExtTools::UpdateOk);
        return e;
    };
    title_ = edit(0, "Tile ", "1362", kExtToolTitleChars);
    command_ = edit(1, "Command ", "1363", kExtToolCommandChars);
    arguments_ = edit(2, "Arguments ", "1364", kExtToolArgumentsChars);
    directory_ = edit(3, "Initial Directory ", "1365", kExtToolDirectoryChars);
    auto* browseCommand = Button(QStringLiteral("..."), "1366", this);
    auto* browseFolder = Button(QStringLiteral("..."), "1005", this);
    grid->addWidget(browseCommand, 1, 2);
    grid->addWidget(browseFolder, 3, 2);
    auto* buttons = new QHBoxLayout;
    ok_ = Button(QStringLiteral("OK"), "1", this);
    ok_->setDefault(true);
    auto* cancel = Button(QStringLiteral("Cancel"), "2", this);
    auto* help = Button(QStringLiteral("Help..."), "1367", this);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    grid->addLayout(buttons, 4, 0, 1, 3);
    connect(browseCommand, &QPushButton::clicked, this, &MCDlgEditExtTools::OnBrowseCommand);
    connect(browseFolder, &QPushButton::clicked, this, &MCDlgEditExtTools::OnBrowseDirectory);
    connect(ok_, &QPushButton::clicked, this, &MCDlgEditExtTools::accept);
    connect(cancel, &QPushButton::clicked, this, &MCDlgEditExtTools::reject);
    connect(help, &QPushButton::clicked, this, &MCDlgEditExtTools::OnHelp);
}

// Loads the fields on each run, because the list dialog reuses one edit dialog for adding and
// editing. UpdateOk is called explicitly since setText sends no signal when the text stays the
// same, as with an empty tool in empty fields.
int MCDlgEditExtTools::exec() {
    setWindowTitle(m_strCaption);
    title_->setText(m_tool.title);
    command_->setText(m_tool.command);
    arguments_->setText(m_tool.arguments);
    directory_->setText(m_tool.directory);
    UpdateOk();
    return QDialog::exec();
}

// Runs at each change of text and looks at the file system each time, so OK follows the path as it
// is typed.
void MCDlgEditExtTools::UpdateOk() {
    ok_->setEnabled(!title_->text().isEmpty() && IsRunnableProgram(command_->text()));
}

// The program is tested again because it may have been removed since the last change of text.
// m_tool is assigned only after the test, so a refused or cancelled dialog leaves the caller's
// tool as it was.
void MCDlgEditExtTools::accept() {
    // Scripts answer the dialog by accepting it; the program test holds for them too, and as
    // nobody could then correct the fields, the dialog ends as cancelled.
    UpdateOk();
    if (!ok_->isEnabled()) {
        if (prompts().scripted()) reject();
        return;
    }
    m_tool = FittedTool({title_->text(), command_->text(), arguments_->text(), directory_->text()});
    QDialog::accept();
}

void MCDlgEditExtTools::OnBrowseCommand() {
    // Programs here carry no ".exe": every file is offered and no extension is added.
    header::SimpleFileRequest request;
    request.open = true;
    request.title = "Find Application File";
    request.fileName = command_->text().toStdString();
    request.flags = header::kChooseHideReadOnly;
    request.filter = "Application Files (*)|*||";
    // An empty result means the user cancelled, and the command stays as it is.
    if (auto path = media::RunSimpleFileDialog(request, this)) command_->setText(QString::fromStdString(*path));
}

void MCDlgEditExtTools::OnBrowseDirectory() {
    FileRequest request{"Select folder", directory_->text().toStdString(), {}};
    if (auto folder = prompts().folderName(request, this)) {
        QString chosen = QString::fromStdString(*folder);
        // A folder such as /tmp becomes /tmp/, while the root / is not doubled.
        if (!chosen.endsWith(QLatin1Char('/'))) chosen += QLatin1Char('/');
        directory_->setText(chosen.left(kExtToolDirectoryChars));
    }
}

void MCDlgEditExtTools::OnHelp() { help().show(std::to_string(0x20000 + 341), this); }

// ---- MCDlgExtTools ----

MCDlgExtTools::MCDlgExtTools(QWidget* parent) : QDialog(parent), edit_(this) {
    setObjectName(QStringLiteral("MCDlgExtTools"));
    setWindowTitle(QStringLiteral("External Tools"));
    // The path is taken once, so later saves go to the file the list was read from even if the
    // data folder changes meanwhile.
    path_ = ExtToolsPath();
    tools_ = ReadExtTools(path_);

    list_ = new MCDragDropListCtrl(this);
    list_->setObjectName(QStringLiteral("1001"));
    list_->setHeaderHidden(true);
    list_->setColumnCount(1);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("1173"));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(2, 2, 2, 2);
    moveBar_ = CreateRowMoveToolBar(frame);
    frameLayout->addWidget(moveBar_);
    // Each action of the bar carries its move command as its data.
    connect(moveBar_, &QToolBar::actionTriggered, this,
            [this](QAction* action) { OnMoveCommand(action->data().toInt()); });

    add_ = Button(QStringLiteral("Add..."), "1276", this);
    editButton_ = Button(QStringLiteral("Edit..."), "1361", this);
    delete_ = Button(QStringLiteral("Delete"), "1087", this);
    run_ = Button(QStringLiteral("Run"), "1", this);
    // Run has the default role but is connected to OnRun, so Enter starts the tool and leaves the
    // dialog open.
    run_->setDefault(true);
    auto* close = Button(QStringLiteral("Close"), "2", this);
    auto* helpButton = Button(QStringLiteral("Help..."), "1367", this);

    auto* side = new QVBoxLayout;
    side->addWidget(frame);
    side->addWidget(add_);
    side->addWidget(editButton_);
    side->addWidget(delete_);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(list_, 1);
    top->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(run_);
    bottom->addWidget(close);
    bottom->addWidget(helpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    resize(420, 300);

    connect(add_, &QPushButton::clicked, this, &MCDlgExtTools::OnAdd);
    connect(editButton_, &QPushButton::clicked, this, &MCDlgExtTools::OnEdit);
    connect(delete_, &QPushButton::clicked, this, &MCDlgExtTools::OnDelete);
    connect(run_, &QPushButton::clicked, this, &MCDlgExtTools::OnRun);
    connect(close, &QPushButton::clicked, this, &MCDlgExtTools::OnClose);
    connect(helpButton, &QPushButton::clicked, this, &MCDlgExtTools::OnHelp);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &MCDlgExtTools::UpdateButtons);
    // Comes last because it needs the list and the buttons that UpdateButtons switches.
    FillList(0);
}

// Rebuilds the rows in record order, so row number and record index agree afterwards. A row order
// not yet taken over by WriteFile is lost here, so callers save first. A selectRow outside the
// list, as with no tools at all, selects nothing.
void MCDlgExtTools::FillList(int selectRow) {
    list_->clear();
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        auto* item = new QTreeWidgetItem(QStringList{tools_[i].title});
        item->setData(0, kRecordRole, int(i));
        list_->addTopLevelItem(item);
    }
    if (selectRow >= 0 && selectRow < list_->topLevelItemCount()) {
        list_->setCurrentItem(list_->topLevelItem(selectRow));
        list_->topLevelItem(selectRow)->setSelected(true);
    }
    UpdateButtons();
}

int MCDlgExtTools::SelectedRecord() const {
    const auto selected = list_->selectedItems();
    if (selected.isEmpty()) return -1;
    // A row without this data would read as 0 and pass for the first record, so whoever creates or
    // replaces a row must set its index.
    const int index = selected.first()->data(0, kRecordRole).toInt();
    return index >= 0 && index < int(tools_.size()) ? index : -1;
}

void MCDlgExtTools::UpdateButtons() {
    const int record = SelectedRecord();
    editButton_->setEnabled(record >= 0);
    delete_->setEnabled(record >= 0);
    // The test of record comes first, as -1 must not reach tools_.
    run_->setEnabled(record >= 0 && IsRunnableProgram(tools_[std::size_t(record)].command));
}

// Moves the row only; tools_ and the file keep the old order until the next WriteFile. The index
// is read before the move, because afterwards the row may be a different item without it.
void MCDlgExtTools::OnMoveCommand(int command) {
    QTreeWidgetItem* current = list_->selectedItems().isEmpty() ? nullptr : list_->selectedItems().first();
    if (!current) return;
    // The move bar carries only the row's text along: the record index goes with it here.
    const QVariant record = current->data(0, kRecordRole);
    if (MoveSelectedRow(list_, command) && list_->currentItem()) list_->currentItem()->setData(0, kRecordRole, record);
    UpdateButtons();
}

// Collects the records in row order and gives each row its new index in the same pass. With
// records A, B, C and rows holding 1, 0, 2 the result is B, A, C, and the rows then hold 0, 1, 2.
// Any index read before this call may therefore be stale after it.
bool MCDlgExtTools::WriteFile() {
    std::vector<ExtTool> ordered;
    std::vector<bool> used(tools_.size(), false);
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        const int index = item->data(0, kRecordRole).toInt();
        // An index out of range or already taken is skipped, so no record is written twice.
        if (index < 0 || index >= int(tools_.size()) || used[std::size_t(index)]) continue;
        used[std::size_t(index)] = true;
        item->setData(0, kRecordRole, int(ordered.size()));
        ordered.push_back(tools_[std::size_t(index)]);
    }
    // Records that no row refers to go to the end instead of being lost; OnAdd relies on this for
    // its new tool.
    for (std::size_t i = 0; i < tools_.size(); ++i)
        if (!used[i]) ordered.push_back(tools_[i]);
    // The rows are already renumbered, so tools_ must take the new order whether or not the write
    // succeeds.
    tools_ = std::move(ordered);
    return WriteExtTools(path_, tools_);
}

void MCDlgExtTools::OnAdd() {
    edit_.m_strCaption = QStringLiteral("Add External Tool");
    edit_.m_tool = ExtTool{};
    if (edit_.exec() == QDialog::Accepted) {
        WriteFile();
        tools_.push_back(edit_.m_tool);
        // The new record has no row yet, so WriteFile puts it after the others. With three tools
        // before, it ends at index 3, which is what the new row below receives.
        WriteFile();
        auto* item = new QTreeWidgetItem(QStringList{edit_.m_tool.title});
        item->setData(0, kRecordRole, int(tools_.size() - 1));
        list_->addTopLevelItem(item);
    }
    list_->setFocus();
    UpdateButtons();
}

void MCDlgExtTools::OnEdit() {
    const int record = SelectedRecord();
    if (record >= 0) {
        edit_.m_strCaption = QStringLiteral("Edit External Tool");
        edit_.m_tool = tools_[std::size_t(record)];
        if (edit_.exec() == QDialog::Accepted) {
            // The record index must be used before WriteFile, which may move the tool to another
            // place.
            tools_[std::size_t(record)] = edit_.m_tool;
            WriteFile();
            FillList(0);
        }
    }
    list_->setFocus();
}

void MCDlgExtTools::OnDelete() {
    const int record = SelectedRecord();
    if (record >= 0) {
        MessageRequest ask{"Are you sure?    ", windowTitle().toStdString(), MsgButtons::YesNo, MsgIcon::Question};
        if (prompts().messageBox(ask, this) == MsgResult::Yes) {
            // The rows' order first, so the remaining records keep the order the user gave them.
            QTreeWidgetItem* selected = list_->selectedItems().first();
            const int row = list_->indexOfTopLevelItem(selected);
            WriteFile();
            // After WriteFile the row number is also the record index, so this removes the
            // selected tool. Deleting row 1 of A, B, C leaves A, C while the rows still hold 0, 1,
            // 2; the next WriteFile skips the 2 as out of range and FillList then rebuilds the
            // rows.
            tools_.erase(tools_.begin() + row);
            // When the last tool goes, the file is not written here; reject writes the empty list
            // on closing.
            if (!tools_.empty()) WriteFile();
            FillList(0);
        }
    }
    list_->setFocus();
}

void MCDlgExtTools::OnRun() {
    // Must come before SelectedRecord, since it renumbers the rows. After B is moved above A, the
    // row of B holds 1 before this call and 0 after it.
    WriteFile();
    const int record = SelectedRecord();
    if (record >= 0) {
        QString error;
        if (!StartExternalTool(tools_[std::size_t(record)], &error))
            prompts().message(error.toStdString(), windowTitle().toStdString(), MsgIcon::Critical, this);
    }
    list_->setFocus();
}

void MCDlgExtTools::OnClose() { reject(); }

// The Close button and the Escape key both end here, so a new row order is saved either way.
void MCDlgExtTools::reject() {
    WriteFile();
    QDialog::reject();
}

void MCDlgExtTools::OnHelp() {
    help().show(std::to_string(0x20000 + 340), this);
    list_->setFocus();
}

}  // namespace tavren::ui
