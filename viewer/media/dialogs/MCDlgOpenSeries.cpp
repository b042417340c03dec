/*
 * Lists the series found in a folder and opens, previews or copies the selected rows. OnInitDialog
 * fills the list once, either through exec or by an earlier direct call. A click on a row then
 * adds up the memory the selection needs, and the buttons act on the rows selected at that moment.
 * Opening, previewing and copying share m_bBusy, so none of them starts while another is running.
 */
#include "viewer/media/dialogs/MCDlgOpenSeries.h"

#include "viewer/app/BackgroundRead.h"

#include "viewer/media/ListNames.h"
#include "viewer/media/dialogs/MCCopyToFolder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavren::media {

namespace {

// Bound to a scope so that the cursor is restored on early returns and exceptions too.
struct SeriesWaitCursor {
    SeriesWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~SeriesWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// An empty folder stays empty and is not passed to WithTrailingSeparator.
MCDlgOpenSeries::MCDlgOpenSeries(const std::string& folder, MCDocumentOpener opener, QWidget* parent)
    : MCSeriesListDialog(std::move(opener), parent),
      m_strFolder(folder.empty() ? folder : WithTrailingSeparator(folder))
{
    setObjectName(QStringLiteral("MCDlgOpenSeries"));
    setWindowTitle(QStringLiteral("Open Series"));
    CreateListControls();
    QHBoxLayout* buttons = ButtonRow({m_btnOpen, m_btnPreview, m_btnCopy, m_btnClose});
    auto* all = new QVBoxLayout(this);
    all->addWidget(m_List, 1);
    all->addLayout(buttons);
    resize(640, 360);

    connect(m_List, &QTreeWidget::itemClicked, this, &MCDlgOpenSeries::OnRowClick);
    connect(m_btnOpen, &QPushButton::clicked, this, &MCDlgOpenSeries::OnOpen);
    connect(m_btnPreview, &QPushButton::clicked, this, &MCDlgOpenSeries::OnPreview);
    connect(m_btnCopy, &QPushButton::clicked, this, &MCDlgOpenSeries::OnCopyToFolder);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// The flag is set after the list is filled, so a failed attempt can be repeated.
bool MCDlgOpenSeries::OnInitDialog()
{
    if (m_bInitialised)
        return true;
    try {
        EnableButtons(false);
        ShowMemoryAvailable();
        SeriesWaitCursor wait;
        FillList(m_strFolder);
        m_bInitialised = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Returns -1 when the list cannot be built, which differs from QDialog's Rejected (0) and Accepted
// (1).
int MCDlgOpenSeries::exec()
{
    if (!m_bInitialised && !OnInitDialog())
        return -1;
    return QDialog::exec();
}

void MCDlgOpenSeries::OnRowClick()
{
    try {
        EnableButtons(FocusedOrFirstSelectedRow() >= 0);
        SeriesWaitCursor wait;
        m_txtRequired->clear();
        m_dMemoryNeed = 0;
        m_Blink.stop();
        // The sizes are read from the files' headers away from the windows.
        double need = 0;
        // The rows are taken from the widget here, since Qt widgets may be used on the main thread
        // only.
        const std::vector<int> rows = SelectedRows();
        if (!viewer::ReadInBackground("Reading the series' files...", [&] {
                for (int row : rows)
                    if (MCSeriesEntry* series = m_StudyList.GetSeriesAt(row))
                        need += double(series->GetTotalSize()) / 1048576.0;
            }))
            return;
        // The sum reaches the member only after a completed read; otherwise the need stays 0 and
        // the text blank. Series of 314572800 and 104857600 bytes give 300 + 100 = 400.
        m_dMemoryNeed = need;
        if (m_dMemoryNeed > 0)
            ShowMemoryNeed();
    } catch (const std::exception&) {
    }
}

void MCDlgOpenSeries::OnOpen()
{
    if (m_bBusy)
        return;
    try {
        Busy busy(m_bBusy);
        // The selection is fetched once, before the first row opens. The available memory is shown
        // again after each row, and an exception ends the loop with the remaining rows unopened.
        for (int row : SelectedRows()) {
            OpenRow(row);
            ShowMemoryAvailable();
        }
    } catch (const std::exception&) {
    }
}

void MCDlgOpenSeries::OnPreview()
{
    if (m_bBusy)
        return;
    try {
        Busy busy(m_bBusy);
        PreviewRow(FocusedOrFirstSelectedRow());
    } catch (const std::exception&) {
    }
}

void MCDlgOpenSeries::OnCopyToFolder()
{
    if (m_bBusy)
        return;
    try {
        // The selected rows are read inside the callback, when the destination is already known.
        CopyToChosenFolder(m_strFolder, [this](MCCopyToFolder& copy, const std::string& destination) {
            std::vector<const MCSeriesEntry*> series;
            for (int row : SelectedRows())
                series.push_back(m_StudyList.GetSeriesAt(row));
            copy.Finish(copy.CopySeriesList(series, destination), destination, false, kSeriesListCopied,
                        kSomeSeriesNotCopied);
        });
    } catch (const std::exception&) {
    }
}

}  // namespace tavren::media
