/*
 * Runs a file search over a folder and lets the user open or preview the hits, leaving the
 * criteria to a derived dialog. Settings live twice, in the controls and in members, and
 * UpdateData copies between them. A search takes the settings from the controls, asks the derived
 * class for its criteria and hands the walk to the list, which reports progress back through a
 * status callback. Because messages are handled during the walk, handlers can run while OnSearch
 * is still active, so several of them ask IsSearching first.
 */
#include "viewer/header/MCSearchDialog.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/header/MCDlgStudyPreview.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace tavren::header {
namespace {

const char* const kSearchUnknownFormat = "Unknown file format    ";

QPushButton* SearchButton(QWidget* parent, const char* text, const char* id)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(id));
    // Push buttons in a QDialog are auto-default unless told otherwise, and the one with the focus
    // would then take Enter from the default button.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Creates and connects the controls but neither arranges nor fills them; BuildLayout and
// InitCommon do that.
MCSearchDialog::MCSearchDialog(MCSearchServices services, int helpContext, QWidget* parent)
    : QDialog(parent), m_Services(std::move(services)), m_nHelpContext(helpContext)
{
    m_editFolder = new ui::MCEditDisabled(this);
    m_editFolder->setObjectName(QStringLiteral("1100"));
    m_btnBrowse = SearchButton(this, "Browse...", "359");
    m_btnBrowse->setDefault(true);
    m_chkSubdirectories = new QCheckBox(QStringLiteral("Search Subdirectories"), this);
    m_chkSubdirectories->setObjectName(QStringLiteral("1103"));
    m_chkLoadIcons = new QCheckBox(QStringLiteral("Load Icons"), this);
    m_chkLoadIcons->setObjectName(QStringLiteral("1104"));
    m_chkLoadIcons->hide();
    m_List = new media::MCFileList(this);
    m_List->setObjectName(QStringLiteral("1174"));
    m_List->setMinimumSize(780, 260);
    m_editStatus = new ui::MCEditDisabled(this);
    m_editStatus->setObjectName(QStringLiteral("1407"));
    m_btnSearch = SearchButton(this, "Search", "1092");
    m_btnOpen = SearchButton(this, "Open File(s)", "1");
    m_btnPreview = SearchButton(this, "Preview File...", "1228");
    m_btnClose = SearchButton(this, "Close", "2");
    m_btnHelp = SearchButton(this, "Help...", "1367");

    // The folder may be typed as well as browsed for (Enter takes it): the box is an ordinary edit.
    m_editFolder->setReadOnly(false);
    m_editFolder->setPalette(QApplication::palette(m_editFolder));
    m_editFolder->setCursor(Qt::IBeamCursor);
    // Routes the box's key presses through eventFilter, which picks out Enter.
    m_editFolder->installEventFilter(this);
    connect(m_btnBrowse, &QPushButton::clicked, this, &MCSearchDialog::OnBrowse);
    connect(m_btnSearch, &QPushButton::clicked, this, &MCSearchDialog::OnSearch);
    connect(m_btnOpen, &QPushButton::clicked, this, &MCSearchDialog::OnOK);
    connect(m_btnPreview, &QPushButton::clicked, this, &MCSearchDialog::OnPreview);
    connect(m_btnClose, &QPushButton::clicked, this, &MCSearchDialog::reject);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCSearchDialog::OnHelp);
    connect(m_chkLoadIcons, &QCheckBox::clicked, this, &MCSearchDialog::OnLoadIcons);
    connect(m_List, &QTreeWidget::itemClicked, this, &MCSearchDialog::OnListClick);
    connect(m_List, &QTreeWidget::itemDoubleClicked, this, &MCSearchDialog::OnListDoubleClick);
}

MCSearchDialog::~MCSearchDialog()
{
    // The list is a child widget and is destroyed only in the base destructor, when this class's
    // part is already gone; a signal sent then would reach slots of a dead object.
    disconnect(m_List, nullptr, this, nullptr);
}

// Installs the dialog's one layout, so it is to be called once. The criteria layout is taken over
// by the window's layout and must not belong to another one.
void MCSearchDialog::BuildLayout(QLayout* criteria)
{
    auto* folder = new QHBoxLayout;
    folder->addWidget(m_editFolder, 1);
    folder->addWidget(m_btnBrowse);
    auto* checks = new QHBoxLayout;
    checks->addWidget(m_chkSubdirectories);
    checks->addWidget(m_chkLoadIcons);
    checks->addStretch();
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_btnSearch, m_btnOpen, m_btnPreview, m_btnClose, m_btnHelp})
        buttons->addWidget(b);
    auto* all = new QVBoxLayout(this);
    all->addLayout(folder);
    all->addLayout(criteria);
    all->addLayout(checks);
    all->addWidget(m_List, 1);
    all->addWidget(m_editStatus);
    all->addLayout(buttons);
}

// The directions are not symmetrical: the status text only goes out to its control. Saving
// overwrites the folder and both flags, so a member changed in code is lost unless it was first
// written out with false.
void MCSearchDialog::UpdateData(bool save)
{
    if (save) {
        m_strFolder = m_editFolder->text();
        m_bLoadIcons = m_chkLoadIcons->isChecked() ? 1 : 0;
        m_bSearchSubdirectories = m_chkSubdirectories->isChecked() ? 1 : 0;
        return;
    }
    m_editFolder->setText(m_strFolder);
    m_editStatus->setText(m_strStatus);
    m_chkLoadIcons->setChecked(m_bLoadIcons != 0);
    m_chkSubdirectories->setChecked(m_bSearchSubdirectories != 0);
}

// Sets the folder member but not the box; UpdateData(false) has to follow, or the next save
// replaces the folder with the box's old text. m_bLoadIcons must have its value before this call.
void MCSearchDialog::InitCommon()
{
    m_strFolder = QString::fromStdString(m_Services.lastFolder);
    if (m_strFolder.isEmpty())
        m_strFolder = QStringLiteral("/");
    if (m_bLoadIcons)
        m_List->SetThumbnailSize(64);
    // The status line shows the progress at once: the walk pumps messages right after.
    m_List->m_StatusTarget = [this](const std::string& text) {
        m_strStatus = QString::fromStdString(text);
        m_editStatus->setText(m_strStatus);
    };
    // IsSearching is read from the list, so the list must count as stopped or the first press of
    // "Search" would be taken as a request to stop.
    m_List->Stop();
}

void MCSearchDialog::OnBrowse()
{
    if (IsSearching())
        return;
    try {
        // Takes over what is typed in the box, so the folder prompt starts from there.
        UpdateData(true);
        ui::FileRequest request;
        request.caption = "Select folder";
        request.folder = m_strFolder.toStdString();
        const auto chosen = ui::prompts().folderName(request, this);
        if (!chosen || chosen->empty())
            return;
        std::string folder = *chosen;
        // Ends the path with one separator: /data/ct becomes /data/ct/, and a path that already
        // has it stays as it is. back() needs the test for an empty path above.
        if (folder.back() != '/')
            folder += '/';
        m_strFolder = QString::fromStdString(folder);
        m_editFolder->setText(m_strFolder);
        OnFolderChosen();
    } catch (const std::exception&) {
    }
}

bool MCSearchDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editFolder && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The main Enter key and the one on the keypad have different codes. Returning true ends
        // the key press here.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TakeTypedFolder();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MCSearchDialog::TakeTypedFolder()
{
    if (IsSearching())
        return;
    try {
        // Outer blanks are dropped; a box with nothing else in it is ignored and the previous
        // folder stays in force.
        std::string folder = m_editFolder->text().trimmed().toStdString();
        if (folder.empty())
            return;
        if (folder.back() != '/')
            folder += '/';
        m_strFolder = QString::fromStdString(folder);
        m_editFolder->setText(m_strFolder);
        OnFolderChosen();
    } catch (const std::exception&) {
    }
}

// One button both starts and stops. A press during a search arrives while the first call is still
// inside Search; it only sets the list to stop, and the first call then finishes and resets the
// criteria.
void MCSearchDialog::OnSearch()
{
    if (IsSearching()) {
        m_List->Stop();
        return;
    }
    try {
        UpdateData(true);
        // Comes after the save, so the derived class sees current members, and before the folder
        // test, so an emptied folder calls the search off. Each way out from here on runs
        // ResetListCriteria, the exception path included.
        SetListCriteria();
        if (m_strFolder.isEmpty()) {
            ResetListCriteria();
            return;
        }
        m_List->ClearRows();
        m_List->clear();
        // With the rows gone nothing is selected, so this disables the open and preview buttons.
        ShowSelection();
        m_List->Search(m_strFolder.toStdString(), m_bSearchSubdirectories != 0, m_bLoadIcons != 0);
        ResetListCriteria();
    } catch (const std::exception&) {
        ResetListCriteria();
    }
}

void MCSearchDialog::ShowSelection()
{
    const std::vector<int> rows = m_List->SelectedRows();
    // Without a selection the status line keeps its text, for example the last progress message.
    if (!rows.empty()) {
        m_strStatus = QString::fromStdString(m_List->GetFilePath(rows.front()));
        m_editStatus->setText(m_strStatus);
    }
    m_btnOpen->setEnabled(!rows.empty());
    m_btnPreview->setEnabled(!rows.empty());
}

void MCSearchDialog::OnListClick()
{
    ShowSelection();
}

void MCSearchDialog::OnListDoubleClick()
{
    OnOK();
}

// Opens each selected file and leaves the dialog open for more. An exception from one file ends
// the loop, so the files after it are not opened.
void MCSearchDialog::OnOK()
{
    try {
        if (!m_Services.openFile)
            return;
        // Each opened document may run messages; the rows are taken first.
        const std::vector<int> rows = m_List->SelectedRows();
        std::vector<std::string> paths;
        for (int row : rows)
            paths.push_back(m_List->GetFilePath(row));
        for (const std::string& path : paths)
            if (!path.empty())
                m_Services.openFile(path);
    } catch (const std::exception&) {
    }
}

// Previews the first selected row only. The decoded file is a local that the preview points to,
// which works because exec returns before the file is destroyed.
void MCSearchDialog::OnPreview()
{
    try {
        const std::vector<int> rows = m_List->SelectedRows();
        if (rows.empty())
            return;
        const std::string path = m_List->GetFilePath(rows.front());
        imaging::MCDicomFile file;
        // An empty path is ruled out before decoding; it gets the same message as a file that
        // cannot be decoded.
        if (!path.empty() && file.OpenAndDecode(path)) {
            MCDlgStudyPreview preview(&file, this);
            preview.exec();
        } else {
            ui::prompts().message(kSearchUnknownFormat, {}, ui::MsgIcon::Critical, this);
        }
    } catch (const std::exception&) {
        ui::prompts().message(kSearchUnknownFormat, {}, ui::MsgIcon::Critical, this);
    }
}

void MCSearchDialog::OnLoadIcons()
{
    // Brings m_bLoadIcons in line with the tick before the list switches; the folder and the
    // subdirectory flag are saved along with it.
    UpdateData(true);
    m_List->ToggleThumbnails();
}

void MCSearchDialog::OnHelp()
{
    ui::help().show(std::to_string(m_nHelpContext), this);
}

// Serves the Close button, Esc and the window's own close button. During a search the dialog has
// to stay, since the running Search call still uses the list.
void MCSearchDialog::reject()
{
    // The first press during a search only stops it.
    if (IsSearching()) {
        m_List->Stop();
        return;
    }
    QDialog::reject();
}

}  // namespace tavren::header
