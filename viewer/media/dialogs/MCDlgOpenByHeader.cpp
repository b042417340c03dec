/*
 * Lets the user pick a file in the folder tree and see its DICOM tags, a preview and its memory
 * need before opening or exporting it. Each selection change stores the path and runs
 * LoadSelectedPath, which clears the old state and then reads the file. An accepted image is kept
 * in m_pFile, on which the list, the export and the open button depend; it is empty whenever no
 * usable image is selected. Tabs and hide boxes only refill the list from that file, whereas the
 * preview box loads it again.
 */
#include "viewer/media/dialogs/MCDlgOpenByHeader.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/FrameRendering.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/header/HeaderExport.h"
#include "viewer/header/HeaderListRows.h"
#include "viewer/header/TagViews.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/dialogs/MCDirTreeCtrl.h"
#include "viewer/media/dialogs/MCFileDialog.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/media/dialogs/MCPreviewButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace tavren::media {
namespace {

const char* const kHeaderCannotCreateFile = "I cannot create file!    ";
constexpr int kHeaderColumns[6] = {60, 60, 130, 30, 50, 150};
constexpr int kHeaderPreviewSize = 128;
constexpr int kOpenByHeaderHelpContext = 0x2017E;
// Longest value text put in a list cell, in bytes: a value of 600 is cut to its first 511.
constexpr std::size_t kHeaderCellLimit = 511;

// Restores the cursor on every way out of a scope, early returns and exceptions included. Qt
// stacks override cursors, so nested use is fine.
struct HeaderWaitCursor {
    HeaderWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HeaderWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

MCDlgOpenByHeader::MCDlgOpenByHeader(std::string lastFolder, MCDocumentOpener opener, QWidget* parent)
    : QDialog(parent), m_Opener(std::move(opener)) {
    setObjectName(QStringLiteral("MCDlgOpenByHeader"));
    setWindowTitle(QStringLiteral("Open File"));
    m_Blink.setInterval(330);
    // Only connected here; the timer starts in LoadSelectedPath when memory is short.
    connect(&m_Blink, &QTimer::timeout, this, &MCDlgOpenByHeader::OnTimer);

    m_Tree = new MCDirTreeCtrl(this);
    m_Tree->setObjectName(QStringLiteral("1237"));
    m_Tree->setMinimumSize(220, 320);
    m_chkShowPreview = new QCheckBox(QStringLiteral("Show Preview"), this);
    m_chkShowPreview->setObjectName(QStringLiteral("1240"));
    m_btnPreview = new MCPreviewButton(this);
    m_btnPreview->setObjectName(QStringLiteral("1228"));
    m_btnPreview->setFixedSize(kHeaderPreviewSize + 4, kHeaderPreviewSize + 4);
    m_Tabs = new QTabBar(this);
    m_Tabs->setObjectName(QStringLiteral("1011"));
    m_List = header::MakeTagListControl(this, kHeaderColumns);
    m_List->setObjectName(QStringLiteral("1010"));
    m_chkHideZeroLength = new QCheckBox(QStringLiteral("Hide zero length fields"), this);
    m_chkHideZeroLength->setObjectName(QStringLiteral("1058"));
    m_chkHidePrivate = new QCheckBox(QStringLiteral("Hide private fields"), this);
    m_chkHidePrivate->setObjectName(QStringLiteral("1087"));
    m_txtRequired = new QLabel(this);
    m_txtRequired->setObjectName(QStringLiteral("1635"));
    m_txtAvailable = new QLabel(this);
    m_txtAvailable->setObjectName(QStringLiteral("1634"));
    m_btnOpenFile = new QPushButton(QStringLiteral("Open File"), this);
    m_btnOpenFile->setObjectName(QStringLiteral("1"));
    // Enter presses this button, which is enabled only while an image is loaded.
    m_btnOpenFile->setDefault(true);
    m_btnExport = new QPushButton(QStringLiteral("Export to text file..."), this);
    m_btnExport->setObjectName(QStringLiteral("1165"));
    m_btnClose = new QPushButton(QStringLiteral("Close"), this);
    m_btnClose->setObjectName(QStringLiteral("2"));
    m_btnHelp = new QPushButton(QStringLiteral("Help..."), this);
    m_btnHelp->setObjectName(QStringLiteral("1367"));

    auto* memory = new QGridLayout;
    memory->addWidget(new QLabel(QStringLiteral("Memory required:"), this), 0, 0);
    memory->addWidget(m_txtRequired, 0, 1);
    memory->addWidget(new QLabel(QStringLiteral("Memory available:"), this), 1, 0);
    memory->addWidget(m_txtAvailable, 1, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(m_chkShowPreview);
    side->addWidget(m_btnPreview);
    side->addLayout(memory);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_Tree, 1);
    top->addLayout(side);
    auto* filters = new QHBoxLayout;
    filters->addWidget(m_chkHideZeroLength);
    filters->addWidget(m_chkHidePrivate);
    filters->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {m_btnOpenFile, m_btnExport, m_btnClose, m_btnHelp}) buttons->addWidget(b);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addWidget(m_Tabs);
    all->addWidget(m_List, 1);
    all->addLayout(filters);
    all->addLayout(buttons);

    connect(m_Tree, &QTreeWidget::currentItemChanged, this, &MCDlgOpenByHeader::OnSelChangedTree);
    connect(m_Tabs, &QTabBar::currentChanged, this, &MCDlgOpenByHeader::OnSelChangeTab);
    // Both boxes share one slot, which reads the two of them again. clicked is not sent by
    // setChecked, so setting a box from code reloads nothing.
    connect(m_chkHideZeroLength, &QCheckBox::clicked, this, &MCDlgOpenByHeader::OnHideFields);
    connect(m_chkHidePrivate, &QCheckBox::clicked, this, &MCDlgOpenByHeader::OnHideFields);
    connect(m_chkShowPreview, &QCheckBox::clicked, this, &MCDlgOpenByHeader::OnShowPreview);
    connect(m_btnOpenFile, &QPushButton::clicked, this, &MCDlgOpenByHeader::OnOpenFile);
    connect(m_btnExport, &QPushButton::clicked, this, &MCDlgOpenByHeader::OnExportText);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgOpenByHeader::OnHelp);
    // Has to come last: it fills the controls created above, and the folder it selects is reported
    // through the connections just made.
    OnInitDialog(lastFolder);
}

MCDlgOpenByHeader::~MCDlgOpenByHeader() {
    m_Blink.stop();
    // The children go after this object's members: a selection change raised while the tree is
    // taken down must not reach them.
    disconnect(m_Tree, nullptr, this, nullptr);
    disconnect(m_Tabs, nullptr, this, nullptr);
}

void MCDlgOpenByHeader::OnInitDialog(const std::string& lastFolder) {
    try {
        {
            // Adding the first tab makes it current and would raise currentChanged in the middle
            // of the setup.
            const QSignalBlocker quiet(m_Tabs);
            // The position of a tab is handed to header::TabAdmits as it is, so the order here
            // must agree with the numbers used there.
            for (const char* tab : {"All", "Patient", "Study", "Physician", "Image"}) m_Tabs->addTab(QString::fromLatin1(tab));
            m_Tabs->setCurrentIndex(0);
        }
        m_chkShowPreview->setChecked(true);
        m_Preview = MCFileDialog::PlaceholderPicture();
        m_btnPreview->SetPicture(m_Preview);
        {
            HeaderWaitCursor wait;
            // The volumes must be listed first, since SelectPath searches the top-level items. If
            // the last folder is gone, the tree simply stays without that selection.
            m_Tree->Reset();
            // The selection this makes loads nothing: a folder is not a file.
            m_Tree->SelectPath(QString::fromStdString(lastFolder));
        }
        m_btnOpenFile->setEnabled(false);
        m_btnExport->setEnabled(false);
        ShowAvailableMemory();
    } catch (const std::exception&) {
    }
}

std::string MCDlgOpenByHeader::ExportFileName(const std::string& fileName) { return header::HeaderExportName(fileName); }

void MCDlgOpenByHeader::ShowAvailableMemory() { m_txtAvailable->setText(MegabyteText(viewer::GetAvailableMemoryMB())); }

void MCDlgOpenByHeader::OnSelChangedTree() {
    try {
        QTreeWidgetItem* item = m_Tree->currentItem();
        // Without a current item the path becomes empty, which LoadSelectedPath takes as a request
        // to clear everything.
        m_strSelectedPath = item ? m_Tree->GetItemPath(item) : QString();
        LoadSelectedPath();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenByHeader::LoadSelectedPath() {
    // Everything from the previous file is reset before any test, so each early return below
    // leaves an empty list, the placeholder, no figure and both buttons disabled.
    m_List->clear();
    m_Preview = MCFileDialog::PlaceholderPicture();
    m_btnPreview->SetPicture(m_Preview);
    m_dMemoryNeed = 0;
    m_txtRequired->clear();
    // The timer is stopped along with clearing the label; a later tick would otherwise write a
    // figure for a file no longer loaded.
    m_Blink.stop();
    m_pFile.reset();
    m_btnOpenFile->setEnabled(false);
    m_btnExport->setEnabled(false);
    if (m_strSelectedPath.isEmpty()) return;
    HeaderWaitCursor wait;
    const std::string path = m_strSelectedPath.toStdString();
    // A folder is not a file; neither is anything the reader cannot take as an image.
    auto file = std::make_unique<imaging::MCDicomFile>();
    // The tests run from cheap to costly: a folder is never opened, and a file whose header fails
    // is never decoded.
    if (QFileInfo(m_strSelectedPath).isDir() || !file->OpenHeader(path) || !file->OpenAndDecode(path) ||
        file->contentKind != imaging::MCDicomFile::kContentImage)
        return;
    // With the box off the file is still read and its tags listed; only the picture stays the
    // placeholder.
    if (m_chkShowPreview->isChecked()) {
        if (const imaging::MCBitmap* frame = file->GetFrame(0)) {
            QImage picture;
            if (viewer::RenderFramePreview(file.get(), frame, picture, kHeaderPreviewSize)) m_Preview = picture;
        }
    }
    m_btnPreview->SetPicture(m_Preview);
    // FillList reads m_pFile, so the file has to be handed over before the call.
    m_pFile = std::move(file);
    FillList();
    // A negative estimate counts as 0. An estimate of 2621440 bytes gives 2.5 and is shown as
    // "2.50MB".
    m_dMemoryNeed = static_cast<double>(m_pFile->dicom.memoryEstimate > 0 ? m_pFile->dicom.memoryEstimate : 0) / 1048576.0;
    m_txtRequired->setText(MegabyteText(m_dMemoryNeed));
    // A need equal to the memory available already blinks.
    if (viewer::GetAvailableMemoryMB() <= m_dMemoryNeed) m_Blink.start();
    m_btnOpenFile->setEnabled(true);
    m_btnExport->setEnabled(true);
}

void MCDlgOpenByHeader::FillList() {
    // The list is emptied even when no file is loaded, so callers need not test m_pFile
    // themselves.
    m_List->clear();
    if (!m_pFile) return;
    dicom::MCDicom& ds = m_pFile->dicom;
    const std::string charset = ds.GetSpecificCharacterSet();
    for (const auto& tag : ds.Tags()) {
        // A tag must pass the current tab as well as both hide filters to get a row.
        if (!tag || !header::TabAdmits(m_nTab, tag->group, tag->element) ||
            !header::FiltersAdmit(*tag, m_bHideZeroLength, m_bHidePrivate))
            continue;
        std::string value = tag->GetValueText(charset);
        if (value.size() > kHeaderCellLimit) value.resize(kHeaderCellLimit);
        header::AddTagRow(m_List, *tag, tag->GetVR(), value);
    }
}

void MCDlgOpenByHeader::OnSelChangeTab(int index) {
    // Kept even without a file, so the next one loaded is listed under the tab chosen now.
    m_nTab = index;
    if (m_pFile) FillList();
}

void MCDlgOpenByHeader::OnHideFields() {
    m_bHideZeroLength = m_chkHideZeroLength->isChecked();
    m_bHidePrivate = m_chkHidePrivate->isChecked();
    // The filters act on the tags already in memory; the file is not read again.
    FillList();
    m_List->setFocus();
}

void MCDlgOpenByHeader::OnShowPreview() {
    try {
        // The preview is drawn only while a file is loading, so switching it repeats the whole
        // load, list and memory figure included.
        LoadSelectedPath();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenByHeader::OnOpenFile() {
    try {
        // An empty std::function throws when called, so the opener is tested along with the file.
        if (!m_strSelectedPath.isEmpty() && m_pFile && m_Opener.openFile) {
            // The opener gets the path, not the file loaded here, and m_pFile stays as it was.
            m_Opener.openFile(m_strSelectedPath.toStdString());
            // Opening a document can change the memory left, so the figure is taken anew. The
            // dialog stays open for further files.
            ShowAvailableMemory();
        }
    } catch (const std::exception&) {
    }
    m_List->setFocus();
}

void MCDlgOpenByHeader::OnExportText() {
    if (!m_pFile) return;
    try {
        const std::string path = m_strSelectedPath.toStdString();
        header::SimpleFileRequest request;
        request.title = "Export to text file";
        // The suggestion lies in the folder of the source file, under a name derived from the
        // file's own.
        request.fileName = dicom::GetFolderOfPath(path) + ExportFileName(dicom::GetFileNameOfPath(path));
        request.filter = "Text Files (*.txt)|*.txt||";
        const auto chosen = RunSimpleFileDialog(request, this);
        // No choice or an empty name ends quietly; a failed write gives the message. The writer
        // receives the whole data set, not the list, and is told nothing of the tab or the hide
        // boxes.
        if (chosen && !chosen->empty() && !header::WriteHeaderText(*chosen, m_pFile->dicom))
            ui::prompts().message(kHeaderCannotCreateFile, {}, ui::MsgIcon::Critical, this);
    } catch (const std::exception&) {
        // An exception on the way, from the file dialog or the writer, is reported with the same
        // message as a failed write.
        ui::prompts().message(kHeaderCannotCreateFile, {}, ui::MsgIcon::Critical, this);
    }
    m_List->setFocus();
}

void MCDlgOpenByHeader::OnHelp() {
    // The context number is passed as decimal text, "131454".
    ui::help().show(std::to_string(kOpenByHeaderHelpContext), this);
    m_List->setFocus();
}

void MCDlgOpenByHeader::OnTimer() {
    // The label's text serves as the blink state: an empty label gets the figure back, a filled
    // one is cleared, once per tick.
    if (m_txtRequired->text().isEmpty())
        m_txtRequired->setText(MegabyteText(m_dMemoryNeed));
    else
        m_txtRequired->clear();
}

void MCDlgOpenByHeader::closeEvent(QCloseEvent* event) {
    // Closing a dialog normally just hides it, so the timer would go on ticking for a window
    // nobody sees.
    m_Blink.stop();
    QDialog::closeEvent(event);
}

}  // namespace tavren::media
