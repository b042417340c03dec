/*
 * Lets the user pick a study in the tree and then work on one or several of its series at once.
 * Choosing a study refills the list, and each change of the list's selection sets the buttons, the
 * memory estimate and the preview anew. The rows hold plain pointers to the series entries of the
 * study, so the list is of use only as long as those entries exist. OnInitDialog has to succeed
 * before the tree has anything to choose from. Opening and previewing are refused while m_bBusy is
 * set, since long work lets window messages run.
 */
#include "viewer/media/dialogs/MCDlgOpenDicomdirNew.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/header/MCDlgStudyPreview.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/dialogs/MCCopyToFolder.h"
#include "viewer/media/dialogs/MCPreviewButton.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/media/dialogs/WaitForDicomdirProgress.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCSliderButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace tavren::media {

namespace {

constexpr const char* kManySeriesCaption = "Open DICOMDIR";
constexpr const char* kOpenSeriesFrom = "Open Series %d From %d";

// Tying the cursor to a scope restores it on an early return or an exception too. Override cursors
// stack in Qt, so each set needs its own restore.
struct ManySeriesWaitCursor {
    ManySeriesWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~ManySeriesWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The reverse of what FillSeriesList stores in column 0. A null row gives a null series, so
// callers need no check of their own before asking.
MCSeriesEntry* SeriesOfRow(const QTreeWidgetItem* row)
{
    return row ? reinterpret_cast<MCSeriesEntry*>(row->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

}  // namespace

// Only builds and connects the widgets. The study list is read later in OnInitDialog, which can
// report a failure or a cancelled read through its result.
MCDlgOpenDicomdirNew::MCDlgOpenDicomdirNew(const std::string& folder, imaging::MCDicomFile* dicomdir,
                                           MCDocumentOpener opener, QWidget* parent)
    : MCDicomdirDialog(folder, dicomdir, std::move(opener), parent, 713 + 131072)
{
    setObjectName(QStringLiteral("MCDlgOpenDicomdirNew"));
    setWindowTitle(QString::fromLatin1(kManySeriesCaption));
    CreateCommonControls();
    m_List = new QTreeWidget(this);
    m_List->setObjectName(QStringLiteral("1010"));
    ui::ShowGridLines(m_List);
    m_List->setRootIsDecorated(false);
    // Extended selection is what lets SelectedSeries return more than one entry.
    m_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setAllColumnsShowFocus(true);
    m_List->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Series")});
    m_List->header()->resizeSection(0, 40);
    m_List->header()->resizeSection(1, 300);
    m_btnOpenSeries = AddButton(1478, "Open Series");
    m_btnPreviewSeries = AddButton(1481, "Preview Series...");
    m_btnCopy = AddButton(1617, "Copy to folder...");
    m_btnDone = AddButton(1, "Done");
    m_btnHelp = AddButton(1367, "Help...");

    auto* side = new QVBoxLayout;
    AddPreviewColumn(side);
    for (QPushButton* b : {m_btnOpenSeries, m_btnPreviewSeries, m_btnCopy})
        side->addWidget(b);
    side->addStretch(1);
    side->addWidget(m_btnDone);
    side->addWidget(m_btnHelp);
    auto* lists = new QVBoxLayout;
    // Equal stretch factors share the height evenly between the tree and the list.
    lists->addWidget(m_Tree, 1);
    lists->addWidget(m_List, 1);
    auto* all = new QHBoxLayout(this);
    all->addLayout(lists, 1);
    all->addLayout(side);
    resize(593, 504);

    connect(m_Tree, &QTreeWidget::itemSelectionChanged, this, &MCDlgOpenDicomdirNew::OnSelChanged);
    // The signal comes for selection changes made with the keyboard or by code as well, not just
    // for clicks.
    connect(m_List, &QTreeWidget::itemSelectionChanged, this, &MCDlgOpenDicomdirNew::OnListClick);
    // clicked, unlike toggled, is not sent when code sets the check box, so these two slots run
    // for the user's actions alone.
    connect(m_chkShowPreview, &QCheckBox::clicked, this, &MCDlgOpenDicomdirNew::OnShowPreview);
    connect(m_chkCalculateMemory, &QCheckBox::clicked, this, &MCDlgOpenDicomdirNew::OnRecalculateMemory);
    connect(m_btnOpenSeries, &QPushButton::clicked, this, &MCDlgOpenDicomdirNew::OnOpenSeries);
    connect(m_btnPreviewSeries, &QPushButton::clicked, this, &MCDlgOpenDicomdirNew::OnPreviewSeries);
    connect(m_btnCopy, &QPushButton::clicked, this, &MCDlgOpenDicomdirNew::OnCopyToFolder);
    connect(m_btnDone, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnHelp, &QPushButton::clicked, this, &MCDicomdirDialog::OnHelp);
}

// Returns true at once when the dialog is already filled. After a failure m_bInitialised stays
// false, so a later call tries the whole build again.
bool MCDlgOpenDicomdirNew::OnInitDialog()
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
            // The inner scope ends the wait cursor before the title and the settings are dealt
            // with.
            ManySeriesWaitCursor wait;
            // The list has no rows yet, so this disables the series buttons and the image number
            // field.
            UpdateButtons();
            m_Tree->SetStudyList(&m_StudyList, false, false);
        }
        setWindowTitle(
            QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kManySeriesCaption), QString::fromStdString(m_strFolder)));
        ReadCalculateMemory();
        m_bInitialised = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Replaces the rows with the series of the study; a null study leaves the list empty. No new row
// is selected, so CurrentSeries gives null until the user picks one.
void MCDlgOpenDicomdirNew::FillSeriesList(MCStudyEntry* study)
{
    // Without the blocker, clearing a list with a selection would run OnListClick halfway through
    // the refill. OnSelChanged calls it once afterwards instead.
    const QSignalBlocker quiet(m_List);
    m_List->clear();
    if (!study)
        return;
    for (std::size_t r = 0; r < study->GetSeriesCount(); ++r) {
        MCSeriesEntry* series = study->GetSeries(r);
        const std::string description =
            series->seriesDescription.empty() ? std::string(kNoDescription) : series->seriesDescription;
        // The path shown is that of the first file only, even if the others lie elsewhere.
        const std::string folder = FolderPartOf(series->GetFileName(0));
        // snprintf cuts a longer text at 2047 characters plus the ending zero. A row reads, for
        // example, "Axial, (MR, Files: 24, Path: IMAGES/S1)".
        char text[2048];
        if (folder.empty())
            std::snprintf(text, sizeof text, "%s, (%s, Files: %d)", description.c_str(), series->modality.c_str(),
                          static_cast<int>(series->GetFileCount()));
        else
            std::snprintf(text, sizeof text, "%s, (%s, Files: %d, Path: %s)", description.c_str(),
                          series->modality.c_str(), static_cast<int>(series->GetFileCount()), folder.c_str());
        auto* row = new QTreeWidgetItem(m_List);
        row->setText(0, QString::number(r + 1));
        row->setText(1, QString::fromStdString(text));
        // The pointer travels as an integer inside the variant. The row doesn't own the entry, and
        // clearing the list deletes no series.
        row->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(series)));
    }
}

MCSeriesEntry* MCDlgOpenDicomdirNew::CurrentSeries() const
{
    // With Ctrl pressed, a click can take a row out of the selection and still leave the focus on
    // it, so focus alone is not enough.
    if (QTreeWidgetItem* focused = m_List->currentItem(); focused && focused->isSelected())
        return SeriesOfRow(focused);
    for (int i = 0; i < m_List->topLevelItemCount(); ++i)
        if (m_List->topLevelItem(i)->isSelected())
            return SeriesOfRow(m_List->topLevelItem(i));
    return nullptr;
}

// The order is that of the rows, not of the clicks: choosing row 3 and then row 1 gives 1, 3.
// Series are opened and handed to the copy in this order.
std::vector<const MCSeriesEntry*> MCDlgOpenDicomdirNew::SelectedSeries() const
{
    std::vector<const MCSeriesEntry*> selected;
    for (int i = 0; i < m_List->topLevelItemCount(); ++i)
        if (m_List->topLevelItem(i)->isSelected())
            selected.push_back(SeriesOfRow(m_List->topLevelItem(i)));
    return selected;
}

// Selecting a patient does not refill the list: the series of the study chosen before stay in it.
// OnOpenSeries then does nothing, because it needs a study selected in the tree.
void MCDlgOpenDicomdirNew::OnSelChanged()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (r && r->level == MCTreeItemRecord::kStudy)
        FillSeriesList(static_cast<MCStudyEntry*>(r->node));
    OnListClick();
}

void MCDlgOpenDicomdirNew::OnListClick()
{
    try {
        // The number goes back to the first image before the range and the preview are set, as the
        // old one may lie beyond the end of a shorter series.
        SetImageNumber(0);
        UpdateButtons();
        EstimateMemory();
        RefreshPreview();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenDicomdirNew::UpdateButtons()
{
    const MCSeriesEntry* series = CurrentSeries();
    // Image numbers count from 0, so a series of 24 files gets 23 as its highest number; without a
    // series the range ends at 0.
    SetImageRange(series ? static_cast<std::int32_t>(series->GetFileCount()) - 1 : 0);
    for (QWidget* w : std::initializer_list<QWidget*>{m_btnOpenSeries, m_btnPreviewSeries, m_btnCopy, m_editImageNumber})
        w->setEnabled(series != nullptr);
}

void MCDlgOpenDicomdirNew::EstimateMemory()
{
    // The old result is wiped first, so that an estimate switched off or broken off leaves no
    // outdated figure.
    m_dMemoryRequired = 0;
    m_txtRequired->clear();
    m_Blink.stop();
    if (!m_bCalculateMemory)
        return;
    // The selection is read from the widget here, before ReadAway, so that the work passed to it
    // touches only series entries.
    std::vector<MCSeriesEntry*> selected;
    for (int i = 0; i < m_List->topLevelItemCount(); ++i)
        if (m_List->topLevelItem(i)->isSelected())
            if (MCSeriesEntry* series = SeriesOfRow(m_List->topLevelItem(i)))
                selected.push_back(series);
    // Sizes the list build did not learn are read away from the windows.
    double total = 0;
    // Bytes become megabytes of 1048576: two series of 3145728 and 1572864 bytes add up to 4.5.
    // The sum reaches m_dMemoryRequired only when the reading ran through.
    if (!ReadAway([&] {
            for (MCSeriesEntry* series : selected)
                total += double(series->GetTotalSize()) / 1048576.0;
        }))
        return;
    m_dMemoryRequired = total;
    if (m_dMemoryRequired > 0)
        StartBlink();
}

void MCDlgOpenDicomdirNew::OnRecalculateMemory()
{
    try {
        EstimateMemory();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenDicomdirNew::OnShowPreview()
{
    m_bShowPreview = m_chkShowPreview->isChecked();
    RefreshPreview();
}

// Even with several rows selected, one series is previewed, the one CurrentSeries picks.
void MCDlgOpenDicomdirNew::RefreshPreview() { ShowPreview(CurrentSeries(), m_nImageNumber); }

// Opens the selected series one after another. The tree must have a study selected, because its
// record supplies the patient and study that the opener is given.
void MCDlgOpenDicomdirNew::OnOpenSeries()
{
    const MCTreeItemRecord* r = m_Tree->SelectedRecord();
    if (m_bBusy || !r || r->level != MCTreeItemRecord::kStudy)
        return;
    try {
        // The record and the selection are copied before the loop, since PumpMessages lets the
        // user's input through and the tree or the list may change meanwhile.
        const MCTreeItemRecord record = *r;
        const auto* study = static_cast<const MCStudyEntry*>(record.node);
        std::vector<const MCSeriesEntry*> selected = SelectedSeries();
        const int count = static_cast<int>(selected.size());
        ui::MCDlgWaitForDICOMDIR wait;
        wait.Create(this);
        wait.m_ProgressUpper->SetRange(0, count);
        wait.m_ProgressUpper->SetPos(0);
        wait.m_strUpper = QString::fromLatin1(ui::kOpenSeries);
        wait.m_strLower = QString::fromLatin1(ui::kOpenFiles);
        wait.UpdateData();
        wait.show();
        Busy busy(m_bBusy);
        WaitForDicomdirProgress progress(&wait);
        // A click on Cancel arrives only while messages are pumped, so the flag is tested again
        // right after the pump as well as at the start of each round.
        for (int n = 0; n < count && !wait.Cancelled(); ++n) {
            char text[96];
            // For the second of five series this gives "Open Series 2 From 5".
            std::snprintf(text, sizeof text, kOpenSeriesFrom, n + 1, count);
            wait.m_strUpper = QString::fromLatin1(text);
            wait.m_ProgressUpper->SetPos(n + 1);
            wait.UpdateData();
            ui::PumpMessages();
            if (wait.Cancelled())
                break;
            // The opener wants the index of the series within its study, which is found by
            // comparing pointers; two series with equal descriptions are thus not mixed up. An
            // empty opener function opens nothing.
            for (std::uint32_t s = 0; s < study->GetSeriesCount(); ++s) {
                if (study->GetSeries(s) == selected[static_cast<std::size_t>(n)] && m_Opener.openSeries)
                    m_Opener.openSeries(m_StudyList, record.patient, record.study, s, &progress, false);
                ui::PumpMessages();
            }
            ShowMemoryAvailable();
        }
        wait.DestroyWindow();
        ShowMemoryAvailable();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenDicomdirNew::OnPreviewSeries()
{
    MCSeriesEntry* series = CurrentSeries();
    if (m_bBusy || !series)
        return;
    try {
        header::MCDlgStudyPreview preview(series, this);
        preview.exec();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenDicomdirNew::OnCopyToFolder()
{
    // A current series means that at least one row is selected, so SelectedSeries below has
    // something to copy.
    if (m_bBusy || !CurrentSeries())
        return;
    try {
        CopyToChosenFolder(kSelectFolderLower, [this](MCCopyToFolder& copy, const std::string& destination) {
            copy.Finish(copy.CopySeriesList(SelectedSeries(), destination), destination, true, kSeriesListCopied,
                        kSomeSeriesNotCopied);
        });
    } catch (const std::exception&) {
    }
}

QJsonObject MCDlgOpenDicomdirNew::scriptState() const
{
    QJsonObject state;
    state["tree"] = m_Tree->scriptState();
    QJsonArray rows;
    for (int i = 0; i < m_List->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_List->topLevelItem(i);
        // Number and text are parted by a tab, and a selected row ends in a tab and an asterisk.
        rows.append(row->text(0) + QLatin1Char('\t') + row->text(1) + (row->isSelected() ? "\t*" : ""));
    }
    state["list"] = rows;
    return state;
}

}  // namespace tavren::media
