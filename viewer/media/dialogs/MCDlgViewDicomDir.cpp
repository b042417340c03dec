/*
 * Shows the study list of a loaded document as a tree and lets the user open or copy what is
 * selected there. The selected record drives everything: OnSelChanged derives from its level which
 * buttons work and what memory is needed, and the open and copy handlers read it again when they
 * run. m_bBusy is held during those actions and blocks both a second action and closing. The study
 * list is borrowed from the document, which therefore has to outlive the dialog's use of it, and
 * OnInitDialog must succeed before the dialog can run.
 */
#include "viewer/media/dialogs/MCDlgViewDicomDir.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/media/dialogs/MCCopyToFolder.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/media/dialogs/WaitForDicomdirProgress.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::media {

namespace {

QPushButton* ContentsButton(QWidget* parent, int id, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

MCDlgViewDicomDir::MCDlgViewDicomDir(viewer::CZeltoDICOMDoc* document, MCDocumentOpener opener, QWidget* parent)
    : QDialog(parent), m_pDocument(document), m_Opener(std::move(opener))
{
    setObjectName(QStringLiteral("MCDlgViewDicomDir"));
    setWindowTitle(QStringLiteral("View DICOMDIR/Folder Contents"));
    m_Tree = new MCTreeDicomDir(this);
    m_Tree->setObjectName(QStringLiteral("1476"));
    m_chkCalculateMemory = new QCheckBox(QStringLiteral("Calculate memory required"), this);
    m_chkCalculateMemory->setObjectName(QStringLiteral("1604"));
    m_txtRequired = new QLabel(this);
    m_txtRequired->setObjectName(QStringLiteral("1635"));
    m_txtAvailable = new QLabel(this);
    m_txtAvailable->setObjectName(QStringLiteral("1634"));
    m_btnOpen = ContentsButton(this, 1506, "Open");
    // Enter presses this button; ContentsButton takes the auto-default role from the others, so
    // they do not claim the key.
    m_btnOpen->setDefault(true);
    m_btnOpenNew = ContentsButton(this, 361, "Open in new window");
    m_btnCopy = ContentsButton(this, 1617, "Copy to folder...");
    m_btnClose = ContentsButton(this, 2, "Close");
    m_btnHelp = ContentsButton(this, 1367, "Help");

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {m_btnOpen, m_btnOpenNew, m_btnCopy})
        side->addWidget(b);
    side->addStretch(1);
    side->addWidget(m_btnClose);
    side->addWidget(m_btnHelp);
    auto* memory = new QGridLayout;
    memory->addWidget(m_chkCalculateMemory, 0, 0, 1, 2);
    memory->addWidget(new QLabel(QStringLiteral("Memory required:"), this), 1, 0);
    memory->addWidget(m_txtRequired, 1, 1);
    memory->addWidget(new QLabel(QStringLiteral("Memory available:"), this), 2, 0);
    memory->addWidget(m_txtAvailable, 2, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(m_Tree, 1);
    left->addLayout(memory);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(side);
    resize(482, 397);

    m_Blink.setInterval(330);
    connect(&m_Blink, &QTimer::timeout, this, &MCDlgViewDicomDir::OnTimer);
    connect(m_Tree, &QTreeWidget::itemSelectionChanged, this, &MCDlgViewDicomDir::OnSelChanged);
    // A double click on any item arrives here, but OnOpen acts only on a series, so on other
    // levels nothing is opened.
    connect(m_Tree, &QTreeWidget::itemDoubleClicked, this, &MCDlgViewDicomDir::OnOpen);
    connect(m_btnOpen, &QPushButton::clicked, this, &MCDlgViewDicomDir::OnOpen);
    connect(m_btnOpenNew, &QPushButton::clicked, this, &MCDlgViewDicomDir::OnOpenInNewWindow);
    connect(m_btnCopy, &QPushButton::clicked, this, &MCDlgViewDicomDir::OnCopyToFolder);
    connect(m_btnClose, &QPushButton::clicked, this, &MCDlgViewDicomDir::reject);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgViewDicomDir::OnHelp);
    connect(m_chkCalculateMemory, &QCheckBox::clicked, this, &MCDlgViewDicomDir::OnCalculateMemory);
}

// The tree is a child widget and is destroyed after this body, so it gives up the borrowed list
// now. The blocker keeps the emptying from sending itemSelectionChanged to OnSelChanged of a
// dialog that is going away.
MCDlgViewDicomDir::~MCDlgViewDicomDir()
{
    m_Blink.stop();
    const QSignalBlocker quiet(m_Tree);
    m_Tree->SetStudyList(nullptr, true, true);
}

// Later calls return at once. Without a document the tree gets a null list, and the handlers that
// need the list or the document do nothing.
bool MCDlgViewDicomDir::OnInitDialog()
{
    if (m_bInitialised)
        return true;
    try {
        m_pStudyList = m_pDocument ? &m_pDocument->m_ImageList.StudyList() : nullptr;
        m_Tree->SetStudyList(m_pStudyList, true, true);
        for (QPushButton* b : {m_btnOpen, m_btnOpenNew, m_btnCopy})
            b->setEnabled(false);
        m_txtAvailable->setText(MegabyteText(viewer::GetAvailableMemoryMB()));
        // Any stored value other than 0 becomes 1, so the member is a plain flag.
        m_nCalculateMemory = viewer::GetProfileInt("Settings", "Calculate Memory", 1) != 0 ? 1 : 0;
        m_chkCalculateMemory->setChecked(m_nCalculateMemory != 0);
        m_bInitialised = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Returns -1 when the initialisation fails, which differs from QDialog's own results 0 (rejected)
// and 1 (accepted).
int MCDlgViewDicomDir::exec()
{
    if (!m_bInitialised && !OnInitDialog())
        return -1;
    return QDialog::exec();
}

void MCDlgViewDicomDir::OnSelChanged()
{
    try {
        // Everything about the previous selection is cleared first, so each early return below
        // leaves no old figure or blinking behind.
        m_dMemoryRequired = 0;
        m_txtRequired->clear();
        m_Blink.stop();
        const MCTreeItemRecord* r = m_Tree->SelectedRecord();
        if (!r || !r->node || r->level == MCTreeItemRecord::kRoot) {
            for (QPushButton* b : {m_btnOpen, m_btnOpenNew, m_btnCopy})
                b->setEnabled(false);
            return;
        }
        // A series can be opened and copied; a patient, study or single file can only be copied.
        const bool series = r->level == MCTreeItemRecord::kSeries;
        m_btnOpen->setEnabled(series);
        m_btnOpenNew->setEnabled(series);
        m_btnCopy->setEnabled(true);
        if (!m_nCalculateMemory || (r->level != MCTreeItemRecord::kSeries && r->level != MCTreeItemRecord::kFile))
            return;
        m_dMemoryRequired = RecordMemoryMB(*r);
        m_txtRequired->setText(MegabyteText(m_dMemoryRequired));
        // Equal amounts already count as too little: 512 MB needed with 512 MB available starts
        // the blinking.
        if (viewer::GetAvailableMemoryMB() <= m_dMemoryRequired)
            m_Blink.start();
    } catch (const std::exception&) {
    }
}

// Each tick swaps the text between the figure and nothing. Once the calculation is switched off, a
// tick can only clear it, so the figure does not come back.
void MCDlgViewDicomDir::OnTimer()
{
    if (m_txtRequired->text().isEmpty() && m_nCalculateMemory)
        m_txtRequired->setText(MegabyteText(m_dMemoryRequired));
    else
        m_txtRequired->clear();
}

void MCDlgViewDicomDir::OnOpen()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (m_bBusy || !m_pDocument)
        return;
    try {
        m_bBusy = 1;
        if (r && r->level == MCTreeItemRecord::kSeries) {
            m_pDocument->NavigateToSeries(r->patient, r->study, r->series);
            // The opened series may have taken memory, so the available amount is read again.
            m_txtAvailable->setText(MegabyteText(viewer::GetAvailableMemoryMB()));
        }
    } catch (const std::exception&) {
    }
    // Placed after the catch so that it also runs when the opening threw; otherwise the dialog
    // could not be closed any more.
    m_bBusy = 0;
}

void MCDlgViewDicomDir::OnOpenInNewWindow()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (m_bBusy || !m_pStudyList || !r || r->level != MCTreeItemRecord::kSeries)
        return;
    try {
        m_bBusy = 1;
        // A wait window object that is not shown: the load puts up its own progress.
        ui::MCDlgWaitForDICOMDIR wait;
        // The progress object keeps a pointer to the wait window, so it is declared second and
        // destroyed first.
        WaitForDicomdirProgress progress(&wait);
        if (m_Opener.openSeries)
            m_Opener.openSeries(*m_pStudyList, r->patient, r->study, r->series, &progress, true);
        m_txtAvailable->setText(MegabyteText(viewer::GetAvailableMemoryMB()));
    } catch (const std::exception&) {
    }
    m_bBusy = 0;
}

// The test for a selected record is what allows CopySelection to dereference it unchecked. The
// busy flag covers the choice of the folder as well as the copying.
void MCDlgViewDicomDir::OnCopyToFolder()
{
    if (!m_pStudyList || !m_Tree->SelectedRecord() || m_bBusy)
        return;
    m_bBusy = 1;
    try {
        CopySelection();
    } catch (const std::exception&) {
    }
    m_bBusy = 0;
}

void MCDlgViewDicomDir::CopySelection()
{
    // Taken by value, so the copy goes on with what was selected at the start, whatever becomes of
    // the tree's selection while the folder is chosen.
    const MCTreeItemRecord record = *m_Tree->SelectedRecord();
    const auto destination = MCCopyToFolder::ChooseFolder(this, kSelectFolder, m_pStudyList->GetFolder());
    if (!destination)
        return;
    MCCopyToFolder copy(this, *m_pStudyList, false);
    copy.afterFile = m_AfterCopyFile;
    if (copy.CheckDestination(*destination))
        copy.CopyRecord(record, *destination);
}

// Keeps the choice for the next dialog. The current figure is not recalculated; OnSelChanged looks
// at the flag at the next selection, a running blink at its next tick.
void MCDlgViewDicomDir::OnCalculateMemory()
{
    try {
        m_nCalculateMemory = m_chkCalculateMemory->isChecked() ? 1 : 0;
        viewer::WriteProfileInt("Settings", "Calculate Memory", m_nCalculateMemory);
    } catch (const std::exception&) {
    }
}

// The sum is passed as decimal text, "131650".
void MCDlgViewDicomDir::OnHelp() { ui::help().show(std::to_string(0x20000 + 578), this); }

void MCDlgViewDicomDir::accept()
{
    if (!m_bBusy)
        QDialog::accept();
}

// Esc and the Close button come this way; both are ignored while an action runs.
void MCDlgViewDicomDir::reject()
{
    if (!m_bBusy)
        QDialog::reject();
}

void MCDlgViewDicomDir::closeEvent(QCloseEvent* event)
{
    // The event is refused here so that the window stays open until the running action has ended.
    if (m_bBusy) {
        event->ignore();
        return;
    }
    m_Blink.stop();
    QDialog::closeEvent(event);
}

// Reports the tree alone; the memory texts and button states are not part of it.
QJsonObject MCDlgViewDicomDir::scriptState() const
{
    QJsonObject state;
    state["tree"] = m_Tree->scriptState();
    return state;
}

}  // namespace tavren::media
