/*
 * Lets the user browse the contents of a DICOMDIR in a tree and open, preview, inspect, export or
 * copy what is selected. OnInitDialog builds the study list and hands it to the tree; after that,
 * the selected record drives everything, as its level tells which entry type its node points to.
 * OnSelChanged refreshes the element list, image number, memory need, preview and buttons from
 * that record. The commands read the selection again themselves and return early while m_bBusy is
 * set. Standard exceptions stop at the handlers, so they do not travel into Qt's event loop.
 */
#include "viewer/media/dialogs/MCDlgOpenDicomdir.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/header/HeaderExport.h"
#include "viewer/header/HeaderListRows.h"
#include "viewer/header/MCDlgListTags.h"
#include "viewer/header/MCDlgStudyPreview.h"
#include "viewer/header/TagViews.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/dialogs/MCCopyToFolder.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/media/dialogs/MCPreviewButton.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/media/dialogs/WaitForDicomdirProgress.h"
#include "viewer/ui/controls/MCSliderButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::media {

namespace {

constexpr const char* kOpenDicomdirCaption = "Open DICOMDIR";
constexpr const char* kCannotCreateFile = "I cannot create file!    ";
constexpr int kRecordColumns[6] = {60, 60, 250, 30, 50, 250};

// Qt keeps override cursors on a stack, so each set needs its own restore. The destructor does
// this on early returns and exceptions as well.
struct OpenWaitCursor {
    OpenWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~OpenWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

MCDlgOpenDicomdir::MCDlgOpenDicomdir(const std::string& folder, imaging::MCDicomFile* dicomdir,
                                     MCDocumentOpener opener, QWidget* parent)
    : MCDicomdirDialog(folder, dicomdir, std::move(opener), parent, 461 + 131072)
{
    setObjectName(QStringLiteral("MCDlgOpenDicomdir"));
    setWindowTitle(QString::fromLatin1(kOpenDicomdirCaption));
    CreateCommonControls();
    m_List = header::MakeTagListControl(this, kRecordColumns);
    m_List->setObjectName(QStringLiteral("1010"));
    m_btnOpenSeries = AddButton(1478, "Open Series");
    m_btnPreviewSeries = AddButton(1481, "Preview Series...");
    m_btnOpenFile = AddButton(1479, "Open File");
    m_btnViewHeader = AddButton(1480, "View Header...");
    m_btnExport = AddButton(1165, "Export to text file...");
    m_btnCopy = AddButton(1617, "Copy to folder...");
    m_btnDone = AddButton(1, "Done");
    m_btnHelp = AddButton(1367, "Help...");

    auto* side = new QVBoxLayout;
    AddPreviewColumn(side);
    for (QPushButton* b : {m_btnOpenSeries, m_btnPreviewSeries, m_btnOpenFile, m_btnViewHeader, m_btnExport,
                           m_btnCopy})
        side->addWidget(b);
    side->addStretch(1);
    side->addWidget(m_btnDone);
    side->addWidget(m_btnHelp);
    auto* top = new QHBoxLayout;
    top->addWidget(m_Tree, 1);
    top->addLayout(side);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 3);
    all->addWidget(m_List, 2);
    resize(756, 569);

    connect(m_Tree, &QTreeWidget::itemSelectionChanged, this, &MCDlgOpenDicomdir::OnSelChanged);
    // The clicked signal comes from the user's action only; setting the box from code with
    // setChecked does not start a refresh.
    connect(m_chkShowPreview, &QCheckBox::clicked, this, &MCDlgOpenDicomdir::OnShowPreview);
    connect(m_btnOpenSeries, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnOpenSeries);
    connect(m_btnPreviewSeries, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnPreviewSeries);
    connect(m_btnOpenFile, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnOpenFile);
    connect(m_btnViewHeader, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnViewHeader);
    connect(m_btnExport, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnExportText);
    connect(m_btnCopy, &QPushButton::clicked, this, &MCDlgOpenDicomdir::OnCopyToFolder);
    connect(m_btnDone, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDicomdirDialog::OnHelp);
    connect(m_List, &QTreeWidget::itemDoubleClicked, this, &MCDlgOpenDicomdir::OnListDoubleClick);
}

// Fills the dialog once; later calls return true without reading again. False means there is
// nothing to show: no DICOMDIR, an empty folder name, a cancelled read or an exception.
// m_bInitialised is set last, so a failed attempt does not count as done.
bool MCDlgOpenDicomdir::OnInitDialog()
{
    if (m_bInitialised)
        return true;
    if (!m_pDicomdir || m_strFolder.empty())
        return false;
    try {
        // A read the user cancelled opens no browser.
        if (!BuildStudyList())
            return false;
        {
            // The inner block ends the wait cursor as soon as the tree and list are filled, before
            // the title and the memory setting are handled.
            OpenWaitCursor wait;
            UpdateButtons();
            m_Tree->SetStudyList(&m_StudyList, true, true);
            ListElements(&m_pDicomdir->dicom);
        }
        setWindowTitle(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kOpenDicomdirCaption), QString::fromStdString(m_strFolder)));
        ReadCalculateMemory();
        m_bInitialised = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Replaces the rows with the elements of one data set. A null pointer leaves the list empty, so a
// record without a data set does not keep showing the elements of the one before. The character
// set is read once and used for the text of each value.
void MCDlgOpenDicomdir::ListElements(const dicom::MCDicom* ds)
{
    m_List->clear();
    if (!ds)
        return;
    const std::string charset = ds->GetSpecificCharacterSet();
    for (const auto& tag : ds->Tags())
        if (tag)
            header::AddTagRow(m_List, *tag, tag->GetVR(), tag->GetValueText(charset));
}

// The level has to be checked before the cast, because node is untyped and points to a patient,
// study, series or file entry depending on it. Returns null for the other levels, including a file
// inside a series.
MCSeriesEntry* MCDlgOpenDicomdir::SelectedSeries() const
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (!r || r->level != MCTreeItemRecord::kSeries)
        return nullptr;
    return static_cast<MCSeriesEntry*>(r->node);
}

void MCDlgOpenDicomdir::OnSelChanged()
{
    try {
        // The old memory need is cleared and its blinking stopped first, so that selecting a
        // patient, or nothing, does not leave the figure of the previous series standing.
        m_dMemoryRequired = 0;
        m_txtRequired->clear();
        m_Blink.stop();
        bool computed = false;
        const MCTreeItemRecord* r = m_Tree->SelectedRecord();
        if (!r) {
            m_List->clear();
        } else if (r->level == MCTreeItemRecord::kRoot) {
            ListElements(&m_pDicomdir->dicom);
            SetImageNumber(0);
        } else if (r->level == MCTreeItemRecord::kPatient) {
            ListElements(static_cast<MCPatientEntry*>(r->node)->directoryRecord);
            SetImageNumber(0);
        } else if (r->level == MCTreeItemRecord::kStudy) {
            ListElements(static_cast<MCStudyEntry*>(r->node)->directoryRecord);
            SetImageNumber(0);
        } else if (r->level == MCTreeItemRecord::kSeries) {
            auto* series = static_cast<MCSeriesEntry*>(r->node);
            ListElements(series->directoryRecord);
            // The range takes the last zero-based index, so a series of 20 files passes 19. It is
            // set before the number, which then starts at the first image.
            SetImageRange(static_cast<std::int32_t>(series->GetFileCount()) - 1);
            SetImageNumber(0);
            // The need is worked out only for a series or a file, and only when the user's setting
            // asks for it.
            if (m_bCalculateMemory) {
                m_dMemoryRequired = RecordMemoryMB(*r);
                computed = true;
            }
        } else if (r->level == MCTreeItemRecord::kFile) {
            auto* file = static_cast<MCFileEntry*>(r->node);
            ListElements(file->header.get());
            SetImageNumber(static_cast<std::int32_t>(r->file) + 1);
            if (m_bCalculateMemory) {
                m_dMemoryRequired = RecordMemoryMB(*r);
                computed = true;
            }
        }
        // A separate flag is used instead of testing the need for 0, so a computed need of 0 still
        // reaches StartBlink.
        if (computed)
            StartBlink();
        // Comes after the branches above because the preview of a series depends on the image
        // number they set.
        RefreshPreview();
        UpdateButtons();
    } catch (const std::exception&) {
    }
}

// Runs the whole selection update and not just the preview, so the element list and memory need
// are rebuilt too, and a selected series goes back to image number 0.
void MCDlgOpenDicomdir::OnShowPreview()
{
    m_bShowPreview = m_chkShowPreview->isChecked();
    OnSelChanged();
}

// For a series, the image number picks the file to show; for a file, its own index within the
// owning series does. Other levels and an empty selection pass a null series, for which there is
// no image to show.
void MCDlgOpenDicomdir::RefreshPreview()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (r && r->level == MCTreeItemRecord::kSeries)
        ShowPreview(static_cast<MCSeriesEntry*>(r->node), m_nImageNumber);
    else if (r && r->level == MCTreeItemRecord::kFile)
        ShowPreview(static_cast<MCFileEntry*>(r->node)->series, static_cast<std::int32_t>(r->file));
    else
        ShowPreview(nullptr, 0);
}

// The series commands need a series with at least one file, and the file commands need a file
// record. SelectedSeries is null for a file, so the two groups are not enabled together.
void MCDlgOpenDicomdir::UpdateButtons()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    const MCSeriesEntry* series = SelectedSeries();
    const bool seriesWithFiles = series && series->GetFileCount() > 0;
    const bool file = r && r->level == MCTreeItemRecord::kFile;
    m_btnOpenSeries->setEnabled(seriesWithFiles);
    m_btnPreviewSeries->setEnabled(seriesWithFiles);
    m_editImageNumber->setEnabled(seriesWithFiles);
    m_btnOpenFile->setEnabled(file);
    m_btnViewHeader->setEnabled(file);
    // Copying works at any level, from the root down to a file. The one selection refused is a
    // series with no files; a patient or study is not checked for being empty.
    m_btnCopy->setEnabled(r && !(series && series->GetFileCount() == 0));
}

// Passes the opener the patient, study and series indices of the record together with the whole
// study list, not a pointer to the series.
void MCDlgOpenDicomdir::OnOpenSeries()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (m_bBusy || !r || r->level != MCTreeItemRecord::kSeries)
        return;
    try {
        Busy busy(m_bBusy);
        ui::MCDlgWaitForDICOMDIR wait;
        wait.Create(this);
        wait.m_strUpper = QString::fromLatin1(ui::kOpenSeries);
        wait.m_strLower = QString::fromLatin1(ui::kOpenFiles);
        wait.UpdateData();
        wait.show();
        // Declared after the wait window because it holds a pointer to it: locals are destroyed in
        // reverse order, so the window outlives its progress object.
        WaitForDicomdirProgress progress(&wait);
        if (m_Opener.openSeries)
            m_Opener.openSeries(m_StudyList, r->patient, r->study, r->series, &progress, true);
        wait.DestroyWindow();
        // Opening a series can take up much memory, so the figure on display is renewed
        // afterwards.
        ShowMemoryAvailable();
    } catch (const std::exception&) {
    }
}

// Reads the header first and opens the file only if it holds an image. An empty path, an
// unreadable file or another kind of content ends the command without a message.
void MCDlgOpenDicomdir::OnOpenFile()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (m_bBusy || !r || r->level != MCTreeItemRecord::kFile)
        return;
    try {
        Busy busy(m_bBusy);
        const std::string path = static_cast<MCFileEntry*>(r->node)->GetFullPath();
        bool image = false;
        // The header object lives only inside the lambda, so it is gone before the opener gets the
        // path. The result leaves through image, which stays false unless the path, the read and
        // the content kind all pass; the read itself is skipped for an empty path.
        if (!ReadAway([&] {
                imaging::MCDicomFile header;
                image = !path.empty() && header.OpenHeader(path) &&
                        header.contentKind == imaging::MCDicomFile::kContentImage;
            }) ||
            !image)
            return;
        if (m_Opener.openFile)
            m_Opener.openFile(path);
        ShowMemoryAvailable();
    } catch (const std::exception&) {
    }
}

// The preview dialog receives a pointer to the entry in the study list, not a copy, so the entry
// has to stay in place until exec returns.
void MCDlgOpenDicomdir::OnPreviewSeries()
{
    MCSeriesEntry* series = SelectedSeries();
    if (m_bBusy || !series)
        return;
    try {
        header::MCDlgStudyPreview preview(series, this);
        preview.exec();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenDicomdir::OnViewHeader()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (m_bBusy || !r || r->level != MCTreeItemRecord::kFile)
        return;
    try {
        const std::string path = static_cast<MCFileEntry*>(r->node)->GetFullPath();
        // Declared outside the lambda and before the list dialog, which keeps a pointer to it
        // while exec runs. The same image test as in OnOpenFile applies.
        imaging::MCDicomFile file;
        bool image = false;
        if (!ReadAway([&] {
                image = !path.empty() && file.OpenHeader(path) && file.contentKind == imaging::MCDicomFile::kContentImage;
            }) ||
            !image)
            return;
        header::MCDlgListTags list(this);
        list.m_pDicomFile = &file;
        list.m_strTitle = path;
        list.exec();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenDicomdir::OnListDoubleClick()
{
    std::uint16_t group = 0, element = 0;
    // Stops when the row yields no group and element number; the two variables are filled by this
    // call.
    if (m_bBusy || !m_pDicomdir || !header::RowTag(m_List->currentItem(), group, element))
        return;
    try {
        // The DICOMDIR's own elements are looked up, also while the list shows a record.
        dicom::MCDicom& ds = m_pDicomdir->dicom;
        dicom::MCDicomTag* tag = ds.FindTag(group, element);
        // Only a sequence opens a view. Double-clicking the directory record sequence (0004,1220)
        // of the DICOMDIR therefore opens it, while a plain text element does nothing, and neither
        // does an element that occurs only in a record.
        if (tag && header::RouteTag(*tag, !ds.explicitVR, false) == header::TagView::Sequence)
            header::OpenTagView(this, &ds, ds.GetSpecificCharacterSet(), tag, false);
    } catch (const std::exception&) {
    }
}

// Writes the header text of the DICOMDIR itself, whatever is selected in the tree.
void MCDlgOpenDicomdir::OnExportText()
{
    if (m_bBusy || !m_pDicomdir)
        return;
    try {
        std::string base = header::HeaderExportBase(m_pDicomdir->fileName);
        // If no base name can be derived, the full file name is used, so the proposed name is not
        // reduced to the bare suffix.
        if (base.empty())
            base = m_pDicomdir->fileName;
        header::SimpleFileRequest request;
        request.title = "Export to text file";
        // No separator is added between folder and name, so m_strFolder has to end with one:
        // /media/cd/ and the base DICOMDIR give /media/cd/DICOMDIR-Text.txt.
        request.fileName = m_strFolder + base + "-Text.txt";
        request.filter = "Text Files (*.txt)|*.txt||";
        const auto chosen = RunSimpleFileDialog(request, this);
        // Both a cancelled dialog and an empty name end the export without a message, since
        // neither is a failure to write.
        if (!chosen || chosen->empty())
            return;
        if (!header::WriteHeaderText(*chosen, m_pDicomdir->dicom))
            ui::prompts().message(kCannotCreateFile, {}, ui::MsgIcon::Critical, this);
    } catch (const std::exception&) {
        // A thrown error gives the same message as a false result from WriteHeaderText, so the
        // user hears of a failure either way.
        ui::prompts().message(kCannotCreateFile, {}, ui::MsgIcon::Critical, this);
    }
}

void MCDlgOpenDicomdir::OnCopyToFolder()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (m_bBusy || !r)
        return;
    try {
        // The lambda captures the record pointer, not a copy, so the tree must keep that record
        // until the copy has ended. The record's level decides how much is copied, from one file
        // to the whole tree.
        CopyToChosenFolder(kSelectFolder, [r](MCCopyToFolder& copy, const std::string& destination) {
            copy.CopyRecord(*r, destination);
        });
    } catch (const std::exception&) {
    }
}

// Reports the list by the texts of its rows, so a script sees what is displayed at that moment and
// not the data set behind it.
QJsonObject MCDlgOpenDicomdir::scriptState() const
{
    QJsonObject state;
    state["tree"] = m_Tree->scriptState();
    state["list"] = RowTexts(m_List);
    return state;
}

}  // namespace tavren::media
