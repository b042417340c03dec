/*
 * Turns the hits of a folder search into stored records and tree items while the search is still
 * running. Search stays inside m_Search until the walk ends; the callbacks set in the constructor
 * pass progress to SetStatusText and hits to TakeRow, which keeps a record in m_Rows and has
 * AddRow show it. An item carries its record's index under Qt::UserRole, and that index is the way
 * back from a selection to a path. InsertColumns and AddRow read the same flags, so the columns
 * must be built after the flags are set and before rows arrive.
 */
#include "viewer/media/dialogs/MCFileList.h"

#include "viewer/app/FrameRendering.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/PumpMessages.h"

#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace tavren::media {
namespace {

// A cell of the list holds at most this many characters.
constexpr int kFileListCellLimit = 510;

// The limit counts UTF-16 units and affects the display only: a text of 600 units is shown with
// its first 510, while the record in m_Rows keeps what it was given.
QString FileListCell(const std::string& text)
{
    QString cell = QString::fromStdString(text);
    if (cell.size() > kFileListCellLimit)
        cell.truncate(kFileListCellLimit);
    return cell;
}

// Frame 0 at the list's thumbnail size; null when the file has no frame.
QImage MakeThumbnailBitmap(imaging::MCDicomFile& file, int size)
{
    QImage picture;
    const imaging::MCBitmap* frame = file.GetFrame(0);
    // A failed rendering ends like a missing frame, with a null image, so the file still gets its
    // row and merely lacks an icon.
    if (!frame || !viewer::RenderFramePreview(&file, frame, picture, size))
        return {};
    return picture;
}

}  // namespace

MCDlgCancel::MCDlgCancel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MCDlgCancel"));
    setWindowTitle(QStringLiteral("Please wait..."));
    auto* text = new QLabel(QStringLiteral("Please wait..."), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("2"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_btnCancel, 0, Qt::AlignHCenter);
    connect(m_btnCancel, &QPushButton::clicked, this, &MCDlgCancel::reject);
}

void MCDlgCancel::reject()
{
    // Sent before the dialog closes. QDialog brings Escape and the title bar's close here too, so
    // they stop the search just as the button does.
    emit Cancelled();
    QDialog::reject();
}

MCFileList::MCFileList(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    m_Search.onStatus = [this](const std::string& text) {
        SetStatusText(text);
        // Search holds the thread until the walk ends, so a click on Cancel can be handled only
        // when messages are pumped from inside it.
        ui::PumpMessages();
    };
    m_Search.onRow = [this](const FileSearchRow& found, imaging::MCDicomFile& file) { TakeRow(found, file); };
}

MCFileList::~MCFileList()
{
    // A list taken down while its search runs ends the walk at the next file.
    m_Search.Stop();
    // Both callbacks capture this, so they are dropped before the members they use are destroyed.
    m_Search.onStatus = nullptr;
    m_Search.onRow = nullptr;
    delete m_pCancel;
}

void MCFileList::InsertColumns()
{
    struct Column {
        const char* title;
        int width;
        bool present;
    };
    // The order must match the one in which AddRow fills cells. With both optional columns the
    // patient name is column 2, with neither it is column 0.
    const Column columns[] = {{"Icon", 68, m_bThumbnails}, {"Value", 140, m_Criteria.valueColumn},
                              {"Patient Name", 140, true}, {"ID", 60, true},
                              {"Study Date", 80, true},    {"Modality", 70, true},
                              {"Frames", 50, true},        {"File Name", 150, true}};
    QStringList titles;
    std::vector<int> widths;
    for (const Column& c : columns)
        if (c.present) {
            titles << QString::fromLatin1(c.title);
            widths.push_back(c.width);
        }
    setColumnCount(static_cast<int>(titles.size()));
    setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
        setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
        headerItem()->setTextAlignment(i, Qt::AlignCenter);
    }
    ui::ShowGridLines(this);
}

void MCFileList::SetStatusText(const std::string& text)
{
    if (m_StatusTarget)
        m_StatusTarget(text);
}

void MCFileList::Search(const std::string& folder, bool subfolders, bool thumbnails)
{
    try {
        // TakeRow is called back without this argument, so the choice is kept in a member for the
        // length of the walk.
        m_bThumbnailsInSearch = thumbnails;
        delete m_pCancel;
        m_pCancel = new MCDlgCancel(this);
        m_pCancel->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_pCancel, &MCDlgCancel::Cancelled, this, [this] { m_Search.Stop(); });
        // Shown without exec(), which would block here and keep the walk from starting.
        m_pCancel->show();
        m_Search.Search(folder, subfolders, thumbnails, m_Criteria);
    } catch (const std::exception&) {
        // An exception from the walk is turned into an ordinary end; the rows found before it stay
        // in the list.
        m_Search.Stop();
        SetStatusText("Finished!");
    }
    // Deleted later: the cancel window's own click may be what ended the search.
    if (m_pCancel) {
        m_pCancel->hide();
        m_pCancel->deleteLater();
        // Cleared at once so that neither the destructor nor the next Search deletes the window a
        // second time.
        m_pCancel = nullptr;
    }
}

void MCFileList::TakeRow(const FileSearchRow& found, imaging::MCDicomFile& file)
{
    MCFileListRow row;
    row.patientName = found.patientName;
    row.studyID = found.studyID;
    row.studyDate = found.studyDate;
    row.modality = found.modality;
    // Keeps at most seven characters of the frame count: "12345678" would become "1234567".
    row.frames = found.frames.substr(0, 7);
    row.value = found.value;
    row.path = found.path;
    if (m_bThumbnailsInSearch)
        row.thumbnail = MakeThumbnailBitmap(file, m_nThumbnailSize);
    m_Rows.push_back(std::move(row));
    // The local row has been moved from, so the stored one is passed on. Its index is the new
    // count less one, 0 for the first row.
    AddRow(m_Rows.back(), GetRowCount() - 1);
}

void MCFileList::AddRow(const MCFileListRow& row, int index)
{
    auto* item = new QTreeWidgetItem;
    int column = 0;
    // SetThumbnailSize can turn the flag on without rebuilding the columns. Without an "Icon"
    // header the first text belongs in column 0, so the header is checked as well.
    if (m_bThumbnails && headerItem()->text(0) == QLatin1String("Icon")) {
        if (!row.thumbnail.isNull())
            item->setIcon(0, QIcon(QPixmap::fromImage(row.thumbnail)));
        ++column;
    }
    if (m_Criteria.valueColumn)
        item->setText(column++, FileListCell(row.value));
    const std::string fileName = dicom::GetFileNameOfPath(row.path);
    for (const std::string* text :
         {&row.patientName, &row.studyID, &row.studyDate, &row.modality, &row.frames, &fileName})
        item->setText(column++, FileListCell(*text));
    for (int i = 0; i < column; ++i)
        item->setTextAlignment(i, Qt::AlignCenter);
    item->setData(0, Qt::UserRole, index);
    // Qt ignores an insertion beyond the end, which would lose the item; with 3 items an index of
    // 5 is therefore brought down to 3.
    insertTopLevelItem(std::min(index, topLevelItemCount()), item);
    scrollToItem(item);
}

// Empties the records only. The tree's items are separate and keep their old indexes until the
// widget itself is cleared.
void MCFileList::ClearRows()
{
    m_Rows.clear();
}

std::string MCFileList::GetFilePath(int index) const
{
    if (index < 0 || index >= GetRowCount())
        return {};
    return m_Rows[static_cast<std::size_t>(index)].path;
}

std::vector<int> MCFileList::SelectedRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (item->isSelected())
            rows.push_back(item->data(0, Qt::UserRole).toInt());
    }
    return rows;
}

// Setting a size also turns thumbnails on, which is how ToggleThumbnails brings them back at the
// last size used.
void MCFileList::SetThumbnailSize(int size)
{
    m_nThumbnailSize = size;
    m_bThumbnails = true;
    setIconSize(QSize(size, size));
}

void MCFileList::ToggleThumbnails()
{
    if (!m_bThumbnails) {
        SetThumbnailSize(m_nThumbnailSize);
        return;
    }
    m_bThumbnails = false;
    // An invalid size makes the view fall back to the style's icon size. The pictures themselves
    // stay in m_Rows; only the items lose their icons.
    setIconSize(QSize());
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setIcon(0, QIcon());
}

}  // namespace tavren::media
