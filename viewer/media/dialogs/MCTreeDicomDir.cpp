/*
 * Shows a study list as a tree of patients and studies and, on request, series and files.
 * SetStudyList empties the tree and calls Fill, which makes its nodes through Insert; Insert adds
 * an item and its record together, so items_ and records_ match index by index. An item carries
 * the address of its record, from which RecordOf tells where it belongs in the list. The records
 * are also given pointers to the list's entries, so after the list changes SetStudyList has to be
 * called again before those are used.
 */
#include "viewer/media/dialogs/MCTreeDicomDir.h"

#include "viewer/media/MCStudyList.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace tavren::media {

namespace {

constexpr const char* kPatientWord = "Patient";
constexpr const char* kStudyWord = "Study";
constexpr const char* kSeriesWord = "Series";
constexpr const char* kImageWord = "Image";

QString TreeFormat(const char* format, std::initializer_list<QString> values)
{
    // The formats of the items hold %s and %d only; %d values come in as text.
    QString out;
    auto value = values.begin();
    for (const char* p = format; *p; ++p) {
        // With "%s %d: %s" and the values Patient, 1 and DOE the result is "Patient 1: DOE".
        // Inserted values are not scanned again, so a percent sign in a name is kept, and a
        // placeholder left without a value stays as text.
        if (*p == '%' && (p[1] == 's' || p[1] == 'd') && value != values.end()) {
            out += *value++;
            ++p;
        } else {
            out += QLatin1Char(*p);
        }
    }
    return out;
}

QString TreeText(const std::string& value) { return QString::fromStdString(value); }

// Five 16 x 16 icons drawn here: a disc for the root, a person, a folder, a stack of sheets and
// one sheet.
QIcon DrawIcon(int which)
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it must be filled before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // With antialiasing a one-pixel line is sharp when its centre lies on a half coordinate, hence
    // the many .5 values.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    switch (which) {
    case 0:  // root: a disc
        p.setBrush(QColor(190, 200, 220));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case 1:  // patient: head and shoulders
        p.setBrush(QColor(230, 180, 140));
        p.drawEllipse(QRectF(5, 1.5, 6, 6));
        p.setBrush(QColor(70, 110, 180));
        p.drawRoundedRect(QRectF(2.5, 8.5, 11, 6.5), 3, 3);
        break;
    case 2:  // study: a folder
        p.setBrush(QColor(235, 200, 90));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    case 3:  // series: a stack of sheets
        p.setBrush(QColor(210, 210, 210));
        p.drawRect(QRectF(5.5, 1.5, 9, 10));
        p.drawRect(QRectF(3.5, 3.5, 9, 10));
        p.setBrush(QColor(60, 60, 60));
        p.drawRect(QRectF(1.5, 5.5, 9, 9));
        break;
    default:  // image: one sheet
        p.setBrush(QColor(60, 60, 60));
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.setPen(QColor(200, 200, 200));
        p.drawEllipse(QRectF(5, 5, 6, 6));
        break;
    }
    return QIcon(pixmap);
}

}  // namespace

std::string FolderPartOf(const std::string& name)
{
    // Only a backslash separates folders here: "A\B\IM1" gives "A\B\", and a name without one
    // gives an empty string.
    const std::size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

MCTreeDicomDir::MCTreeDicomDir(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(false);
    setIconSize(QSize(16, 16));
    // The position in icons_ is the icon number that Fill hands to Insert.
    for (int i = 0; i < 5; ++i)
        icons_.push_back(DrawIcon(i));
}

MCTreeDicomDir::~MCTreeDicomDir() { DeleteItemData(); }

// Frees the records but not the items: items_ holds plain pointers to items that the tree widget
// owns.
void MCTreeDicomDir::DeleteItemData()
{
    items_.clear();
    records_.clear();
}

void MCTreeDicomDir::SetStudyList(MCStudyList* list, bool showSeries, bool showFiles)
{
    // The items must go before their records: clear() can report a changed selection, and a
    // handler asking for a record would otherwise follow a freed address.
    clear();
    DeleteItemData();
    list_ = list;
    m_bShowSeries = showSeries;
    m_bShowFiles = showFiles;
    // A null list leaves the tree without even a root, whereas an empty list still gets one that
    // says so.
    if (list_)
        Fill();
}

QTreeWidgetItem* MCTreeDicomDir::Insert(QTreeWidgetItem* parent, const QString& text, int icon,
                                        const MCTreeItemRecord& record)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setIcon(0, icons_[static_cast<std::size_t>(icon)]);
    // Each record has its own allocation, so its address stays valid when the vector grows.
    records_.push_back(std::make_unique<MCTreeItemRecord>(record));
    items_.push_back(item);
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(records_.back().get())));
    return item;
}

void MCTreeDicomDir::Fill()
{
    if (!list_)
        return;
    const QString root = QString::fromLatin1(list_->GetPatientCount() ? "DICOMDIR" : "DICOMDIR (empty)");
    // The root gets a default record too, which keeps the two vectors the same length.
    QTreeWidgetItem* rootItem = Insert(nullptr, root, 0, {});
    for (std::uint32_t p = 0; p < list_->GetPatientCount(); ++p) {
        MCPatientEntry* patient = list_->GetPatient(p);
        // The text counts from 1 and the record from 0, so "Patient 1" holds patient index 0.
        // Indexes below an item's own level are left at 0, and the level tells which ones count.
        QTreeWidgetItem* patientItem =
            Insert(rootItem, TreeFormat("%s %d: %s", {kPatientWord, QString::number(p + 1), TreeText(patient->GetPatientName())}),
                   1, {MCTreeItemRecord::kPatient, p, 0, 0, 0, patient});
        for (std::uint32_t s = 0; s < patient->GetStudyCount(); ++s) {
            MCStudyEntry* study = patient->GetStudy(s);
            QTreeWidgetItem* studyItem = Insert(
                patientItem,
                TreeFormat("%s %d: %s (%s, %s)", {kStudyWord, QString::number(s + 1), TreeText(study->studyDescription),
                                              TreeText(study->studyDate), TreeText(list_->GetFolder())}),
                2, {MCTreeItemRecord::kStudy, p, s, 0, 0, study});
            // Files hang below series, so m_bShowFiles has no effect while series are hidden.
            if (!m_bShowSeries)
                continue;
            for (std::uint32_t r = 0; r < study->GetSeriesCount(); ++r) {
                MCSeriesEntry* series = study->GetSeries(r);
                // The first file's folder speaks for the whole series. It is added to the text
                // when there is one, as in "Series 2: Chest (CT, 40, A\B\)".
                const std::string folder = FolderPartOf(series->GetFileName(0));
                const QString count = QString::number(series->GetFileCount());
                const QString text =
                    folder.empty()
                        ? TreeFormat("%s %d: %s (%s, %d)", {kSeriesWord, QString::number(r + 1),
                                                         TreeText(series->seriesDescription), TreeText(series->modality), count})
                        : TreeFormat("%s %d: %s (%s, %d, %s)",
                                 {kSeriesWord, QString::number(r + 1), TreeText(series->seriesDescription),
                                  TreeText(series->modality), count, TreeText(folder)});
                QTreeWidgetItem* seriesItem = Insert(studyItem, text, 3, {MCTreeItemRecord::kSeries, p, s, r, 0, series});
                if (!m_bShowFiles)
                    continue;
                // Unlike the levels above, images are numbered from 0, so the text and the record
                // agree.
                for (std::uint32_t f = 0; f < series->GetFileCount(); ++f)
                    Insert(seriesItem, TreeFormat("%s %d: %s", {kImageWord, QString::number(f), TreeText(series->GetFileName(f))}),
                           4, {MCTreeItemRecord::kFile, p, s, r, f, series->GetFile(f)});
            }
        }
    }
    // Only the root is opened, so the patients show at first and their studies stay folded.
    rootItem->setExpanded(true);
}

const MCTreeItemRecord* MCTreeDicomDir::RecordOf(const QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    // Works for items made by Insert; an item without this data gives 0 and so a null pointer.
    return reinterpret_cast<const MCTreeItemRecord*>(item->data(0, Qt::UserRole).value<quintptr>());
}

const MCTreeItemRecord* MCTreeDicomDir::SelectedRecord() const
{
    const QTreeWidgetItem* item = currentItem();
    // The current item can be unselected, and then there is no selected record.
    return item && item->isSelected() ? RecordOf(item) : nullptr;
}

bool MCTreeDicomDir::SelectLevelItem(std::int32_t level, std::size_t n)
{
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i]->level == level && n-- == 0) {
            setCurrentItem(items_[i]);
            items_[i]->setSelected(true);
            return true;
        }
    return false;
}

QJsonObject MCTreeDicomDir::scriptState() const
{
    QJsonArray rows;
    // Two blanks per level show the nesting, so a record of level 2 is indented by four.
    for (std::size_t i = 0; i < items_.size(); ++i)
        rows.append(QString(records_[i]->level * 2, QLatin1Char(' ')) + items_[i]->text(0));
    QJsonObject state;
    state["rows"] = rows;
    // Written only while something is selected, as the level, a colon and four indexes from 0. The
    // second series of the first study of the first patient ends in "0,0,1,0".
    if (const MCTreeItemRecord* r = SelectedRecord())
        state["selected"] = QString::number(r->level) + ":" + QString::number(r->patient) + "," +
                            QString::number(r->study) + "," + QString::number(r->series) + "," + QString::number(r->file);
    return state;
}

}  // namespace tavren::media
