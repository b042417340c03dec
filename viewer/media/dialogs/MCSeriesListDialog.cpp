/*
 * Reads the series of a folder into m_StudyList, lists them and opens, previews or copies what the
 * user picks. A derived dialog calls CreateListControls first, since the other methods use those
 * widgets without checking them. FillList then makes one row per series, and OpenRow and
 * PreviewRow find the series again from the row number alone, so rows must not be sorted, added or
 * removed on their own. For the memory figures the need is stored in m_dMemoryNeed before
 * ShowMemoryNeed is called.
 */
#include "viewer/media/dialogs/MCSeriesListDialog.h"

#include "viewer/app/AvailableMemory.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/dicom/OpenFailure.h"
#include "viewer/header/MCDlgStudyPreview.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/dialogs/MCCopyToFolder.h"
#include "viewer/media/dialogs/WaitForDicomdirProgress.h"
#include "viewer/ui/controls/ListGridLines.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace tavren::media {

namespace {

struct SeriesColumn {
    const char* title;
    int width;
};
constexpr SeriesColumn kSeriesColumns[] = {{"Patient Name", 170}, {"Study Description", 120}, {"Study Date", 80},
                                           {"Series Description", 120}, {"Modality", 60}, {"Files", 40}};
constexpr int kCellLimit = 511;

QString Cell(const std::string& text)
{
    // ListText is applied first, so the limit counts what it returns and not the raw value.
    return QString::fromStdString(ListText(text).substr(0, kCellLimit));
}

QPushButton* ListButton(QWidget* parent, int id, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::number(id));
    // QDialog makes its buttons auto-default, so Enter would press whichever has the focus. With
    // this off, Enter goes to the one set as default, "Open".
    button->setAutoDefault(false);
    return button;
}

// The patient, study and series of running series index `index`.
bool SeriesIndices(const MCStudyList& list, int index, std::uint32_t& p, std::uint32_t& s, std::uint32_t& r)
{
    // Counts series across patients and studies. If the first patient's studies hold 2 and 3
    // series, index 3 gives study 1, series 1. A negative or too large index matches nothing, and
    // the three outputs mean something only when the result is true.
    int n = 0;
    for (p = 0; p < list.patients.size(); ++p)
        for (s = 0; s < list.patients[p]->studies.size(); ++s)
            for (r = 0; r < list.patients[p]->studies[s]->series.size(); ++r, ++n)
                if (n == index)
                    return true;
    return false;
}

}  // namespace

MCSeriesListDialog::MCSeriesListDialog(MCDocumentOpener opener, QWidget* parent)
    : QDialog(parent), m_Opener(std::move(opener))
{
    m_Blink.setInterval(330);
    connect(&m_Blink, &QTimer::timeout, this, &MCSeriesListDialog::OnTimer);
}

MCSeriesListDialog::~MCSeriesListDialog() { m_Blink.stop(); }

void MCSeriesListDialog::CreateListControls()
{
    m_List = new QTreeWidget(this);
    m_List->setObjectName(QStringLiteral("1373"));
    ui::ShowGridLines(m_List);
    m_List->setRootIsDecorated(false);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Sorting would break the tie between a row's position and its running series index; the
    // headers are made unclickable below for the same reason.
    m_List->setSortingEnabled(false);
    m_List->header()->setSectionsClickable(false);
    QStringList titles;
    for (const SeriesColumn& c : kSeriesColumns)
        titles << QString::fromLatin1(c.title);
    m_List->setHeaderLabels(titles);
    for (int i = 0; i < int(std::size(kSeriesColumns)); ++i)
        m_List->setColumnWidth(i, kSeriesColumns[i].width);
    m_txtRequired = new QLabel(this);
    m_txtRequired->setObjectName(QStringLiteral("1635"));
    m_txtAvailable = new QLabel(this);
    m_txtAvailable->setObjectName(QStringLiteral("1634"));
    m_btnOpen = ListButton(this, 1, "Open");
    m_btnOpen->setDefault(true);
    m_btnPreview = ListButton(this, 1228, "Preview...");
    m_btnCopy = ListButton(this, 1617, "Copy to folder...");
    m_btnClose = ListButton(this, 2, "Close");
}

QHBoxLayout* MCSeriesListDialog::ButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addLayout(MemoryGrid(this, m_txtRequired, m_txtAvailable));
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

void MCSeriesListDialog::EnableButtons(bool enable)
{
    // "Close" is left out, so the dialog can still be left when there is nothing to open.
    for (QPushButton* b : {m_btnOpen, m_btnPreview, m_btnCopy})
        b->setEnabled(enable);
}

void MCSeriesListDialog::FillList(const std::string& folder)
{
    // All that belongs to the previous folder goes first, so an empty name or a failed read leaves
    // an empty list with its buttons off.
    m_List->clear();
    EnableButtons(false);
    m_dMemoryNeed = 0;
    m_txtRequired->clear();
    m_Blink.stop();
    m_StudyList.Clear();
    if (folder.empty())
        return;
    const viewer::MCUserOptions& options = viewer::CurrentOptions();
    const std::string templatePath = options.useSeriesTemplate ? options.GetSeriesTemplateFile() : std::string();
    // The folder's headers are read away from the windows; the DICOM files whose header could not
    // be read have no row: they are named, with why as worked out there.
    std::string unread;
    // The lambda uses locals by reference, so this call has to last until the reading is over.
    if (!viewer::ReadInBackground("Reading " + folder + "...", [&] {
            m_StudyList.LoadFolder(folder, false, templatePath);
            unread = dicom::UnreadableFilesText(m_StudyList.unreadable, m_StudyList.unreadableReasons);
        })) {
        // A read that did not complete may have filled part of the list; emptying it keeps it in
        // step with the tree, which has no rows.
        m_StudyList.Clear();
        return;
    }
    // The text was made during the read, but the box has to wait until here because widgets may be
    // used only on the GUI thread.
    if (!m_StudyList.unreadable.empty())
        viewer::ShowErrorBox(unread);
    // Must visit the series in the same order as SeriesIndices; otherwise a row would open a
    // different series.
    for (const auto& patient : m_StudyList.patients)
        for (const auto& study : patient->studies)
            for (const auto& series : study->series) {
                auto* row = new QTreeWidgetItem(m_List);
                row->setText(0, Cell(patient->GetPatientName()));
                row->setText(1, Cell(study->GetStudyDescription()));
                row->setText(2, Cell(study->studyDate));
                row->setText(3, Cell(series->GetSeriesDescription()));
                row->setText(4, Cell(series->modality));
                row->setText(5, QString::number(static_cast<int>(series->GetFileCount())));
            }
}

void MCSeriesListDialog::ShowMemoryAvailable()
{
    m_txtAvailable->setText(MegabyteText(viewer::GetAvailableMemoryMB()));
}

void MCSeriesListDialog::ShowMemoryNeed()
{
    m_txtRequired->setText(MegabyteText(m_dMemoryNeed));
    // Equal counts as too little: a need of 500 with 500 available blinks, with 501 it does not.
    // The timer is only started here; FillList and done are among the places that stop it.
    if (viewer::GetAvailableMemoryMB() <= m_dMemoryNeed)
        m_Blink.start();
}

void MCSeriesListDialog::OnTimer()
{
    // The label's own text is the blink state, so no flag is needed: empty shows the figure,
    // anything else clears it.
    if (m_txtRequired->text().isEmpty())
        m_txtRequired->setText(MegabyteText(m_dMemoryNeed));
    else
        m_txtRequired->clear();
}

std::vector<int> MCSeriesListDialog::SelectedRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < m_List->topLevelItemCount(); ++i)
        if (m_List->topLevelItem(i)->isSelected())
            rows.push_back(i);
    return rows;
}

int MCSeriesListDialog::FocusedOrFirstSelectedRow() const
{
    QTreeWidgetItem* focused = m_List->currentItem();
    // In Qt the current item need not be selected, so it counts only if it is. With nothing
    // selected the result is -1, which SeriesIndices turns down.
    if (focused && focused->isSelected())
        return m_List->indexOfTopLevelItem(focused);
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

void MCSeriesListDialog::OpenRow(int row)
{
    std::uint32_t p = 0, s = 0, r = 0;
    // Nothing happens if no open function was supplied or the row has no series.
    if (!m_Opener.openSeries || !SeriesIndices(m_StudyList, row, p, s, r))
        return;
    // A wait window that is never shown: the loader counts the files in its own window.
    ui::MCDlgWaitForDICOMDIR hidden;
    // Declared after the window it points to, so it is destroyed first.
    WaitForDicomdirProgress progress(&hidden);
    m_Opener.openSeries(m_StudyList, p, s, r, &progress, true);
}

void MCSeriesListDialog::PreviewRow(int row)
{
    MCSeriesEntry* series = m_StudyList.GetSeriesAt(row);
    if (!series)
        return;
    header::MCDlgStudyPreview preview(series, this);
    preview.exec();
    // Gives the keyboard back to the list once the modal preview has closed.
    m_List->setFocus();
}

void MCSeriesListDialog::CopyToChosenFolder(
    const std::string& start, const std::function<void(MCCopyToFolder& copy, const std::string& destination)>& copy)
{
    const auto destination = MCCopyToFolder::ChooseFolder(this, kSelectFolderLower, start);
    if (!destination)
        return;
    // Set only after a folder was chosen. The destructor resets the flag on every way out,
    // including the early return below and an exception.
    Busy busy(m_bBusy);
    MCCopyToFolder copier(this, m_StudyList, true);
    copier.afterFile = m_AfterCopyFile;
    if (!copier.CheckDestination(*destination))
        return;
    copy(copier, *destination);
    m_List->setFocus();
}

void MCSeriesListDialog::done(int result)
{
    // accept, reject, Escape and the title bar's close all end up in done, so this one test keeps
    // the dialog open during a copy.
    if (m_bBusy)
        return;
    m_Blink.stop();
    QDialog::done(result);
}

QJsonObject MCSeriesListDialog::scriptState() const
{
    QJsonObject state;
    state["rows"] = RowTexts(m_List);
    // Read from the label as it stands, so this is empty during the dark half of a blink.
    state["required"] = m_txtRequired->text();
    state["available"] = m_txtAvailable->text();
    return state;
}

}  // namespace tavren::media
