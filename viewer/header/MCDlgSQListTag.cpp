// The sequence item list.
#include "viewer/header/MCDlgSQListTag.h"

#include "viewer/header/HeaderListRows.h"
#include "viewer/header/TagViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavren::header {

// The charset passed in is the one values are decoded with until an item brings its own. The data
// set is only kept for OpenTagView; the rows come from m_pSequence, which the opener sets
// separately.
MCDlgSQListTag::MCDlgSQListTag(dicom::MCDicom* dataSet, std::string charset, QWidget* parent)
    : QDialog(parent), m_strCharset(std::move(charset)), m_pDataSet(dataSet) {
    setObjectName(QStringLiteral("MCDlgSQListTag"));
    setWindowTitle(QStringLiteral("SQ Tag List"));
    static const int widths[6] = {60, 60, 130, 30, 50, 150};
    list_ = MakeTagListControl(this, widths);
    items_ = new QComboBox(this);
    items_->setObjectName(QStringLiteral("1165"));
    hideZero_ = new QCheckBox(QStringLiteral("Hide zero length fields"), this);
    hideZero_->setObjectName(QStringLiteral("1058"));
    hidePrivate_ = new QCheckBox(QStringLiteral("Hide private fields"), this);
    hidePrivate_->setObjectName(QStringLiteral("1087"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Block:"), this));
    top->addWidget(items_);
    top->addStretch();
    top->addWidget(hideZero_);
    top->addWidget(hidePrivate_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    bottom->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);
    resize(560, 420);

    connect(hideZero_, &QCheckBox::toggled, this, &MCDlgSQListTag::OnFilterChanged);
    connect(hidePrivate_, &QCheckBox::toggled, this, &MCDlgSQListTag::OnFilterChanged);
    connect(items_, &QComboBox::currentIndexChanged, this, &MCDlgSQListTag::OnItemChanged);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &MCDlgSQListTag::OnDoubleClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The opener sets m_pSequence before this runs. With a null pointer the block box and the list
// simply stay empty.
bool MCDlgSQListTag::OnInitDialog() {
    initialised_ = true;
    if (m_pSequence) LoadItems();
    return true;
}

int MCDlgSQListTag::exec() {
    if (!initialised_) OnInitDialog();
    return QDialog::exec();
}

// The box shows numbers from 1 while m_nItem counts from 0: three items appear as 1, 2 and 3, and
// choosing "3" makes m_nItem 2. Loading starts at the first item whatever m_nItem held before.
void MCDlgSQListTag::LoadItems() {
    {
        // Clearing the box and adding its first entry both change the current index. Unblocked,
        // each change would run OnItemChanged and fill the list before the box is complete.
        const QSignalBlocker block(items_);
        items_->clear();
        const int count = m_pSequence ? m_pSequence->GetChildCount() : 0;
        for (int i = 1; i <= count; ++i) items_->addItem(QString::number(i));
        m_nItem = 0;
        items_->setCurrentIndex(count > 0 ? 0 : -1);
    }
    FillList();
}

void MCDlgSQListTag::FillList() {
    try {
        list_->clear();
        // The index is -1 when the box has no entry, so both ends of the range are checked before
        // GetChild.
        if (!m_pSequence || m_nItem < 0 || m_nItem >= m_pSequence->GetChildCount()) return;
        dicom::MCDicomTag* item = m_pSequence->GetChild(m_nItem);
        // An item that is missing or has no elements shows as one blank row.
        if (!item || item->GetChildCount() == 0) {
            list_->addTopLevelItem(new QTreeWidgetItem(QStringList{{}, {}, {}, {}, {}, {}}));
            return;
        }
        // Looks for Specific Character Set (0008,0005) before any row is added, because the rows'
        // values are decoded with m_strCharset. An empty value leaves the charset in force
        // unchanged.
        for (const auto& child : item->children)
            if (child && child->group == 0x0008 && child->element == 0x0005) {
                const std::string cs = child->GetValueText("");
                if (!cs.empty()) m_strCharset = cs;
                break;
            }
        const bool hideZero = hideZero_->isChecked(), hidePrivate = hidePrivate_->isChecked();
        for (const auto& child : item->children) {
            if (!child || !FiltersAdmit(*child, hideZero, hidePrivate)) continue;
            QTreeWidgetItem* row = AddTagRow(list_, *child, child->GetVRText(), child->GetValueText(m_strCharset));
            // Element 0000 is a group length. It is tested first, so such a row gets its own
            // background even when its VR is unknown.
            if (child->element == 0x0000) {
                for (int c = 0; c < 6; ++c) {
                    row->setForeground(c, kUnknownVRText);
                    row->setBackground(c, kGroupLengthBackground);
                }
            } else if (dicom::MCDicomTag(child->group, child->element).GetVR().empty()) {
                // The VR is asked of a fresh element made from the number alone, so this colouring
                // does not depend on the VR the child itself carries.
                for (int c = 0; c < 6; ++c) {
                    row->setBackground(c, Qt::white);
                    row->setForeground(c, c == 3 ? kUnknownVRText : QColor(Qt::black));
                }
            }
        }
    } catch (const std::exception&) {
    }
}

void MCDlgSQListTag::OnFilterChanged() {
    FillList();
    list_->setFocus();
}

// Unlike the filter handler this leaves the focus alone, so the keyboard can go on stepping
// through the blocks.
void MCDlgSQListTag::OnItemChanged() {
    m_nItem = items_->currentIndex();
    FillList();
}

// The search is limited to the item on show, since the same element number can occur in several
// items of the sequence.
void MCDlgSQListTag::OnDoubleClick() {
    std::uint16_t group = 0, element = 0;
    if (!m_pSequence || !RowTag(list_->currentItem(), group, element)) return;
    dicom::MCDicomTag* tag = m_pSequence->FindInItem(m_nItem, element, group);
    if (tag) OpenTagView(this, m_pDataSet, m_strCharset, tag, false);
}

}  // namespace tavren::header
