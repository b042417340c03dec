// The value and sequence comparison dialogs.
#include "viewer/header/MCDlgCompareValues.h"

#include "viewer/header/FileComparison.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "viewer/ui/controls/ListGridLines.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace tavren::header {

namespace {

using dicom::MCDicomTag;

// Builds two modal views for a pair of tags, either of which may be null: a table of binary
// numbers and a browser for sequence items. In both, exec() first runs OnInitDialog, which checks
// that the tags fit the view and fills it, and only then shows the window. The number view is
// filled once, with ValueSize deciding which types qualify and how the bytes are split. The
// sequence view refills its list whenever another block is picked. The dialogs keep plain
// pointers, so the tags must outlive them.
int ValueSize(const std::string& vr) {
    if (dicom::VREquals(vr, "US") || dicom::VREquals(vr, "SS")) return 2;
    if (dicom::VREquals(vr, "UL") || dicom::VREquals(vr, "SL") || dicom::VREquals(vr, "FL")) return 4;
    if (dicom::VREquals(vr, "FD")) return 8;
    return 0;
}

// Formats value number i, counted from zero, as text. The type must be one for which ValueSize is
// not 0, because the last branch treats whatever remains as an 8-byte double; OnInitDialog makes
// sure of this. A missing tag gives an empty string.
QString ValueText(const MCDicomTag* tag, const std::string& vr, std::uint32_t i) {
    const std::size_t size = std::size_t(ValueSize(vr));
    const std::size_t at = std::size_t(i) * size;
    // The whole value must lie inside the stored bytes. For US and i = 2 the offset is 4, so at
    // least 6 bytes are needed; with 5 the cell stays empty.
    if (!tag || at + size > tag->value.size()) return {};
    const std::uint8_t* p = tag->value.data() + at;
    char text[64];
    if (dicom::VREquals(vr, "US")) {
        std::uint16_t v;
        // Copied rather than read through a cast pointer, since a byte buffer need not be aligned
        // for the type. The bytes are taken in the machine's own order.
        std::memcpy(&v, p, 2);
        std::snprintf(text, sizeof text, "%d", int(v));
    } else if (dicom::VREquals(vr, "SS")) {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        std::snprintf(text, sizeof text, "%d", int(v));
    } else if (dicom::VREquals(vr, "UL") || dicom::VREquals(vr, "SL")) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        std::snprintf(text, sizeof text, "%d", v);
    } else if (dicom::VREquals(vr, "FL")) {
        float v;
        std::memcpy(&v, p, 4);
        // The format gives six decimals, so 0.5 reads 0.500000.
        std::snprintf(text, sizeof text, "%f", double(v));
    } else {
        double v;
        std::memcpy(&v, p, 8);
        std::snprintf(text, sizeof text, "%f", v);
    }
    return QString::fromLatin1(text);
}

// Adds a right-aligned Close button as the next row of the layout, so it has to be called after
// the content is added. The button is returned for a caller that wants to move the focus to it.
QPushButton* CloseButton(QDialog* dialog, QVBoxLayout* layout) {
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    return close;
}

}  // namespace

// ---- MCDlgCompareNumbers ----

MCDlgCompareNumbers::MCDlgCompareNumbers(MCDicomTag* left, MCDicomTag* right, QWidget* parent)
    : QDialog(parent), m_pLeftTag(left), m_pRightTag(right) {
    setObjectName(QStringLiteral("MCDlgCompareNumbers"));
    setWindowTitle(QStringLiteral("Compare Values"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("1475"));
    ui::ShowGridLines(list_);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(list_);
    QPushButton* close = CloseButton(this, layout);
    // A click only ever leaves the colours visible.
    auto deselect = [this, close] {
        list_->clearSelection();
        close->setFocus();
    };
    connect(list_, &QTreeWidget::itemClicked, this, deselect);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, deselect);
    resize(260, 300);
}

// The value -1 differs from both QDialog results, Rejected (0) and Accepted (1), so a caller can
// tell a refused pair from a closed window.
int MCDlgCompareNumbers::exec() { return OnInitDialog() ? QDialog::exec() : -1; }

bool MCDlgCompareNumbers::OnInitDialog() {
    if (!m_pLeftTag && !m_pRightTag) return false;
    // Both columns are read with one type and one value size, so two tags of different types
    // cannot share the table.
    if (m_pLeftTag && m_pRightTag && !dicom::VREquals(m_pLeftTag->GetVR(), m_pRightTag->GetVR())) return false;
    const MCDicomTag* shown = m_pLeftTag ? m_pLeftTag : m_pRightTag;
    const std::string vr = shown->GetVR();
    // Beyond turning away unsuitable types, this check guarantees that the divisions by size below
    // never divide by zero.
    for (const MCDicomTag* t : {m_pLeftTag, m_pRightTag})
        if (t && ValueSize(t->GetVR()) == 0) return false;
    const std::string caption = shown->GetDescriptionText();
    if (!caption.empty()) setWindowTitle(QString::fromStdString(caption));

    list_->clear();
    list_->setColumnCount(3);
    list_->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Left"), QStringLiteral("Right")});
    list_->setColumnWidth(0, 30);
    list_->setColumnWidth(1, 80);
    list_->setColumnWidth(2, 80);
    const std::uint32_t size = std::uint32_t(ValueSize(vr));
    // Counts whole values only: 7 bytes of US give 3, and the odd byte is not shown. A missing
    // side counts as 0.
    const std::uint32_t nl = m_pLeftTag ? m_pLeftTag->GetDataLength() / size : 0;
    const std::uint32_t nr = m_pRightTag ? m_pRightTag->GetDataLength() / size : 0;
    // Floating-point values are numbered from 0 and integers from 1, so the first row reads 0 for
    // FL but 1 for US.
    const bool fromZero = dicom::VREquals(vr, "FL") || dicom::VREquals(vr, "FD");
    QColor left = Qt::white, right = Qt::white;
    if (m_pLeftTag && m_pRightTag) {
        // The tags are compared as a whole, not value by value, so one differing number colours
        // both columns in every row.
        if (!MCDicomTag::IsEqual(m_pLeftTag, m_pRightTag)) left = right = kDifferentColour;
    } else if (m_pLeftTag) {
        left = kLeftOnlyColour;
    } else {
        right = kRightOnlyColour;
    }
    // The longer side sets the number of rows. With 3 values on the left and 5 on the right there
    // are 5 rows, and the last two have an empty left cell.
    for (std::uint32_t i = 0; i < std::max(nl, nr); ++i) {
        auto* row = new QTreeWidgetItem(QStringList{QString::number(fromZero ? i : i + 1),
                                                    i < nl ? ValueText(m_pLeftTag, vr, i) : QString(),
                                                    i < nr ? ValueText(m_pRightTag, vr, i) : QString()});
        row->setBackground(0, Qt::white);
        row->setBackground(1, left);
        row->setBackground(2, right);
        for (int c = 0; c < 3; ++c) row->setForeground(c, Qt::black);
        list_->addTopLevelItem(row);
    }
    return true;
}

// ---- MCDlgCompareSQ ----

MCDlgCompareSQ::MCDlgCompareSQ(MCDicomTag* left, MCDicomTag* right, QWidget* parent)
    : QDialog(parent), m_pLeftTag(left), m_pRightTag(right) {
    setObjectName(QStringLiteral("MCDlgCompareSQ"));
    setWindowTitle(QStringLiteral("SQ Tag List"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Block:"), this));
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("1165"));
    top->addWidget(combo_);
    top->addStretch();
    layout->addLayout(top);
    list_ = new MCTagList(this);
    list_->setObjectName(QStringLiteral("1010"));
    layout->addWidget(list_);
    CloseButton(this, layout);
    connect(combo_, &QComboBox::currentIndexChanged, this, &MCDlgCompareSQ::OnItemChanged);
    resize(760, 400);
}

int MCDlgCompareSQ::exec() { return OnInitDialog() ? QDialog::exec() : -1; }

bool MCDlgCompareSQ::OnInitDialog() {
    if (!m_pLeftTag && !m_pRightTag) return false;
    if (m_pLeftTag && m_pRightTag && !dicom::VREquals(m_pLeftTag->GetVR(), m_pRightTag->GetVR())) return false;
    // Both tags may share a type that is not a sequence, so equality alone is not enough; each tag
    // present must be SQ.
    for (const MCDicomTag* t : {m_pLeftTag, m_pRightTag})
        if (t && !dicom::VREquals(t->GetVR(), "SQ")) return false;
    const std::string caption = (m_pLeftTag ? m_pLeftTag : m_pRightTag)->GetDescriptionText();
    if (!caption.empty()) setWindowTitle(QString::fromStdString(caption));
    list_->setColumnCount(5);
    list_->setHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Length"), QStringLiteral("Value"),
                            QStringLiteral("Length"), QStringLiteral("Value")});
    const int widths[] = {95, 70, 240, 70, 240};
    for (int c = 0; c < 5; ++c) list_->setColumnWidth(c, widths[c]);
    LoadItems();
    return true;
}

// Offers as many blocks as the longer sequence has items, so 2 on the left and 5 on the right give
// blocks 1 to 5. Labels count from 1 while m_nItem counts from 0. Without items the box is left
// with no choice and the list empty.
void MCDlgCompareSQ::LoadItems() {
    // Adding the first entry would change the current index and run OnItemChanged while the box is
    // still being filled. With signals blocked, the explicit FillList() call at the end is the
    // only fill.
    const QSignalBlocker block(combo_);
    combo_->clear();
    const int count = std::max(m_pLeftTag ? m_pLeftTag->GetChildCount() : 0,
                               m_pRightTag ? m_pRightTag->GetChildCount() : 0);
    for (int i = 1; i <= count; ++i) combo_->addItem(QString::number(i));
    m_nItem = 0;
    combo_->setCurrentIndex(count ? 0 : -1);
    FillList();
}

void MCDlgCompareSQ::OnItemChanged(int index) {
    // Qt reports -1 when no entry is current; clamping keeps a negative index from reaching
    // GetChild.
    m_nItem = std::max(0, index);
    FillList();
}

// Compares the items at the same position in both sequences; items are not matched by content, so
// one inserted at the front shifts all later pairs.
void MCDlgCompareSQ::FillList() {
    list_->clear();
    // A sequence too short for the chosen block yields null here, and each element of the other
    // side's item then appears as one-sided.
    const MCDicomTag* leftItem =
        m_pLeftTag && m_nItem < m_pLeftTag->GetChildCount() ? m_pLeftTag->GetChild(m_nItem) : nullptr;
    const MCDicomTag* rightItem =
        m_pRightTag && m_nItem < m_pRightTag->GetChildCount() ? m_pRightTag->GetChild(m_nItem) : nullptr;
    if (!leftItem && !rightItem) return;
    // The undefined length reads -1; a defined one of 2 GiB or more stays positive.
    auto length = [](const MCDicomTag* t) {
        return t->IsUndefinedLength() ? QStringLiteral("-1") : QString::number(t->GetLength());
    };
    for (const ComparisonRow& row :
         MergeTags(leftItem ? &leftItem->children : nullptr, rightItem ? &rightItem->children : nullptr)) {
        QStringList cells{QString::fromStdString(TagText(row.group, row.element)), {}, {}, {}, {}};
        if (row.left) {
            cells[1] = length(row.left);
            cells[2] = QString::fromStdString(row.left->GetValueText(""));
        }
        if (row.right) {
            cells[3] = length(row.right);
            cells[4] = QString::fromStdString(row.right->GetValueText(""));
        }
        auto* item = new QTreeWidgetItem(cells);
        QColor left = Qt::white, right = Qt::white;
        // Unlike the file list, one-sided colours apply here even when a whole side is missing,
        // because the dialog is also opened for a sequence that exists in one file only.
        if (row.left && row.right) {
            if (!MCDicomTag::IsEqual(row.left, row.right)) left = right = kDifferentColour;
        } else if (row.left) {
            left = kLeftOnlyColour;
        } else {
            right = kRightOnlyColour;
        }
        item->setBackground(0, kTagColumnColour);
        item->setBackground(1, left);
        item->setBackground(2, left);
        item->setBackground(3, right);
        item->setBackground(4, right);
        for (int c = 0; c < 5; ++c) item->setForeground(c, Qt::black);
        list_->addTopLevelItem(item);
    }
}

}  // namespace tavren::header
