/*
 * Builds a modeless window where the folder chosen in the tree decides which series the list
 * beside it shows. ShowFor creates and initialises the dialog; after that a folder choice runs
 * through OnFolderChosen, which records the folder and refills the list, while the buttons work on
 * the first selected row. The busy flag inherited from the base keeps a second action, or closing,
 * from cutting into a running one. Closing only hides the window, so its contents are still there
 * at the next show.
 */
#include "viewer/media/dialogs/MCDlgOpenStudy.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/dialogs/MCCopyToFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavren::media {

namespace {

constexpr int kOpenStudyHelp = 0x201AB;

// Qt keeps override cursors on a stack, so each set needs its restore; doing that in the
// destructor keeps them paired even when the listing throws.
struct StudyWaitCursor {
    StudyWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~StudyWaitCursor() { QApplication::restoreOverrideCursor(); }
};

QPushButton* StudyButton(QWidget* parent, int id, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

MCDlgOpenStudy::MCDlgOpenStudy(MCDocumentOpener opener, QWidget* parent)
    : MCSeriesListDialog(std::move(opener), parent), m_strSelectedFolder(StartFolder())
{
    setObjectName(QStringLiteral("MCDlgOpenStudy"));
    setWindowTitle(QStringLiteral("Open Study/Series"));
    setModal(false);
    // m_List and the open, preview, copy and close buttons come from the base, so this has to run
    // before the layouts and connections below use them.
    CreateListControls();
    m_Folders = new QFileSystemModel(this);
    m_Folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_Tree = new QTreeView(this);
    m_Tree->setObjectName(QStringLiteral("1237"));
    m_Tree->setModel(m_Folders);
    // The file system model has four columns; hiding 1 to 3 leaves the name alone.
    for (int c = 1; c < m_Folders->columnCount(); ++c)
        m_Tree->hideColumn(c);
    m_Tree->setHeaderHidden(true);
    m_btnUpdateTree = StudyButton(this, 1239, "Update Tree Contents");
    m_chkOpenOnStartup = new QCheckBox(QStringLiteral("Open this dialog on startup"), this);
    m_chkOpenOnStartup->setObjectName(QStringLiteral("1380"));
    m_btnHelp = StudyButton(this, 1367, "Help...");

    auto* left = new QVBoxLayout;
    left->addWidget(m_Tree, 1);
    left->addWidget(m_btnUpdateTree);
    QHBoxLayout* buttons = ButtonRow({m_btnOpen, m_btnPreview, m_btnCopy, m_btnClose, m_btnHelp});
    auto* right = new QVBoxLayout;
    right->addWidget(m_List, 1);
    right->addWidget(m_chkOpenOnStartup);
    right->addLayout(buttons);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(right, 3);
    resize(900, 420);

    // setModel creates the selection model, so this connection must come after it and lasts only
    // as long as that model is in the tree.
    connect(m_Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &MCDlgOpenStudy::OnFolderChosen);
    connect(m_List, &QTreeWidget::itemClicked, this, &MCDlgOpenStudy::OnRowClick);
    connect(m_List, &QTreeWidget::itemDoubleClicked, this, &MCDlgOpenStudy::OnPreview);
    connect(m_btnOpen, &QPushButton::clicked, this, &MCDlgOpenStudy::OnOpen);
    connect(m_btnPreview, &QPushButton::clicked, this, &MCDlgOpenStudy::OnPreview);
    connect(m_btnCopy, &QPushButton::clicked, this, &MCDlgOpenStudy::OnCopyToFolder);
    connect(m_btnClose, &QPushButton::clicked, this, &MCDlgOpenStudy::reject);
    connect(m_btnUpdateTree, &QPushButton::clicked, this, &MCDlgOpenStudy::OnUpdateTree);
    // clicked, unlike toggled, is not emitted by setChecked, so loading the stored option in
    // OnInitDialog does not write it back.
    connect(m_chkOpenOnStartup, &QCheckBox::clicked, this, &MCDlgOpenStudy::OnOpenOnStartup);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgOpenStudy::OnHelp);
}

std::string MCDlgOpenStudy::StartFolder() { return WithTrailingSeparator(QDir::homePath().toStdString()); }

// Searches the direct children of the main window, so its child list is the only record of an
// earlier dialog. A dialog found there keeps the opener it was made with, and the one passed here
// is ignored. Returns null when a standard exception is thrown on the way.
MCDlgOpenStudy* MCDlgOpenStudy::ShowFor(QWidget* mainWindow, MCDocumentOpener opener)
{
    try {
        auto* dialog = mainWindow ? mainWindow->findChild<MCDlgOpenStudy*>(QString(), Qt::FindDirectChildrenOnly)
                                  : nullptr;
        if (!dialog) {
            dialog = new MCDlgOpenStudy(std::move(opener), mainWindow);
            dialog->OnInitDialog();
        }
        dialog->show();
        dialog->raise();
        return dialog;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool MCDlgOpenStudy::OnInitDialog()
{
    if (m_bInitialised)
        return true;
    try {
        m_Folders->setRootPath(QDir::rootPath());
        SelectFolder(StartFolder());
        EnableButtons(false);
        m_chkOpenOnStartup->setChecked(viewer::CurrentOptions().openStudyDlg != 0);
        ShowMemoryAvailable();
        // Set last, so that an exception on the way leaves the dialog uninitialised and a later
        // call tries again.
        m_bInitialised = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool MCDlgOpenStudy::SelectFolder(const std::string& folder)
{
    const QModelIndex index = m_Folders->index(QString::fromStdString(folder));
    if (!index.isValid())
        return false;
    // Qt emits currentChanged only when the index really changes, so choosing the current folder
    // again needs a direct call to refill the list.
    if (index == m_Tree->currentIndex())
        OnFolderChosen();
    else
        m_Tree->setCurrentIndex(index);
    m_Tree->scrollTo(index.parent().isValid() ? index.parent() : index);
    return true;
}

void MCDlgOpenStudy::OnFolderChosen()
{
    try {
        const QModelIndex index = m_Tree->currentIndex();
        if (!index.isValid())
            return;
        m_strSelectedFolder = WithTrailingSeparator(m_Folders->filePath(index).toStdString());
        StudyWaitCursor wait;
        FillList(m_strSelectedFolder);
    } catch (const std::exception&) {
    }
}

// Gives -1 for an empty selection; of several selected rows only the first one returned by
// SelectedRows counts.
int MCDlgOpenStudy::FirstSelectedRow() const
{
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

void MCDlgOpenStudy::OnRowClick()
{
    try {
        const int row = FirstSelectedRow();
        EnableButtons(row >= 0);
        // The old figure and its blinking go first, so a click that finds no series leaves the
        // memory text empty.
        m_dMemoryNeed = 0;
        m_txtRequired->clear();
        m_Blink.stop();
        const MCSeriesEntry* series = m_StudyList.GetSeriesAt(row);
        if (!series)
            return;
        // The stored total only: the series dialog is the one that computes it.
        m_dMemoryNeed = double(series->totalSize) / 1048576.0;
        // The need is in megabytes by now: a stored total of 157286400 bytes gives 150.
        ShowMemoryNeed();
        // The timer was stopped above, so finding it active here means that showing this figure
        // started it.
        if (m_Blink.isActive())
            m_bBlinkStarted = true;
    } catch (const std::exception&) {
    }
}

void MCDlgOpenStudy::OnOpen()
{
    if (m_bBusy)
        return;
    try {
        // Holds m_bBusy for this scope, so a click arriving during the opening returns at the test
        // above.
        Busy busy(m_bBusy);
        const int row = FirstSelectedRow();
        if (row >= 0) {
            OpenRow(row);
            ShowMemoryAvailable();
        }
    } catch (const std::exception&) {
    }
}

void MCDlgOpenStudy::OnPreview()
{
    if (m_bBusy)
        return;
    try {
        Busy busy(m_bBusy);
        PreviewRow(FirstSelectedRow());
    } catch (const std::exception&) {
    }
}

void MCDlgOpenStudy::OnCopyToFolder()
{
    if (m_bBusy)
        return;
    try {
        // The lambda below keeps this pointer, so the list must not be refilled while the copy
        // runs.
        const MCSeriesEntry* series = m_StudyList.GetSeriesAt(FirstSelectedRow());
        if (!series) {
            ui::prompts().message(kSeriesNotFound, {}, ui::MsgIcon::Critical, this);
            return;
        }
        CopyToChosenFolder(m_strSelectedFolder, [series](MCCopyToFolder& copy, const std::string& destination) {
            // The copy makes every missing folder of a target, not only its last one.
            copy.Finish(copy.CopySeries(*series, destination), destination, false, kSeriesCopied, kSomeFilesNotCopied);
        });
    } catch (const std::exception&) {
    }
}

void MCDlgOpenStudy::OnUpdateTree()
{
    try {
        // A fresh model drops whatever the old one had cached.
        QFileSystemModel* old = m_Folders;
        m_Folders = new QFileSystemModel(this);
        m_Folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
        m_Folders->setRootPath(QDir::rootPath());
        // The tree has to let go of the old model before that is deleted. The hidden columns and
        // the currentChanged connection are then made again for the new one.
        m_Tree->setModel(m_Folders);
        for (int c = 1; c < m_Folders->columnCount(); ++c)
            m_Tree->hideColumn(c);
        connect(m_Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &MCDlgOpenStudy::OnFolderChosen);
        old->deleteLater();
        // The tree returns to the start folder, not to the folder chosen before the update.
        SelectFolder(StartFolder());
    } catch (const std::exception&) {
    }
}

// Stores 1 or 0, which OnInitDialog reads back with a test against 0. Without user options nothing
// is stored.
void MCDlgOpenStudy::StoreOpenOnStartup()
{
    if (viewer::MCUserOptions* options = viewer::UserOptions())
        options->openStudyDlg = m_chkOpenOnStartup->isChecked() ? 1 : 0;
}

void MCDlgOpenStudy::OnOpenOnStartup()
{
    try {
        StoreOpenOnStartup();
    } catch (const std::exception&) {
    }
}

// The help service takes the topic as decimal text: 0x201AB is passed as "131499".
void MCDlgOpenStudy::OnHelp() { ui::help().show(std::to_string(kOpenStudyHelp), this); }

// Refused while an action runs. QDialog::reject is not called: hiding is enough, and ShowFor finds
// the same dialog again.
void MCDlgOpenStudy::reject()
{
    if (m_bBusy)
        return;
    try {
        StoreOpenOnStartup();
    } catch (const std::exception&) {
    }
    m_Blink.stop();
    hide();
}

void MCDlgOpenStudy::closeEvent(QCloseEvent* event)
{
    // Qt must not close the window itself; reject hides it, or leaves it open while busy.
    event->ignore();
    reject();
}

void MCDlgOpenStudy::showEvent(QShowEvent* event)
{
    MCSeriesListDialog::showEvent(event);
    // reject stopped the timer when the window was hidden, so showing it has to start the blinking
    // again.
    if (m_bBlinkStarted)
        m_Blink.start();
}

}  // namespace tavren::media
