/*
 * Builds the compression area, fits it into the file dialog's grid and keeps the slider, the spin
 * and the value box on one number, m_nQuality. A slider move arrives in OnHScroll and a spin step
 * in OnDeltaPosSpin; both store the quality first and then bring the other controls into line.
 * UpdateCompressionControls runs at the start and after a change of file type, and switches the
 * whole area on or off.
 */
#include "viewer/media/dialogs/MCSaveDialog.h"

#include "viewer/ui/controls/MCEditTag.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tavren::media {

namespace {

constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;

// Moves the grid's rows from `row` on one row down, leaving `row` free.
void OpenGridRow(QGridLayout* grid, int row) {
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> moved;
    // Runs from the end because takeAt shifts the later items down, which would make a forward
    // walk skip some. Items that start above `row` stay where they are, even if they span across
    // it.
    for (int i = grid->count() - 1; i >= 0; --i) {
        int r, c, rs, cs;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        if (r < row) continue;
        moved.push_back({grid->takeAt(i), r, c, rs, cs});
    }
    // The items were collected back to front, so walking backwards restores their original order
    // in the layout.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        grid->addItem(it->item, it->row + 1, it->column, it->rowSpan, it->columnSpan);
}

}  // namespace

MCUpDownCtrl::MCUpDownCtrl(QWidget* parent) : QSpinBox(parent) {
    // A spin box stops at 99 by default, so without this range a quality of 100 could not be set.
    setRange(kMinQuality, kMaxQuality);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFixedWidth(18);
}

// The base is not called, so the value stays put until the dialog sets it. Up gives steps 1 and so
// delta -1, which OnDeltaPosSpin subtracts: 75 becomes 76.
void MCUpDownCtrl::stepBy(int steps) { emit DeltaPos(-steps); }

MCSaveDialog::MCSaveDialog(const std::string& defaultExtension, const std::string& fileName, unsigned flags,
                           const std::string& filter, QWidget* parent)
    : MCFileDialogBase(false, defaultExtension, fileName, flags, filter, parent) {
    setObjectName(QStringLiteral("MCSaveDialog"));
    // Grid() and FileTypeBox() belong to the base, so this can run only after the base constructor
    // has finished.
    OnInitDialog();
}

void MCSaveDialog::OnInitDialog() {
    m_Group = new QGroupBox(QStringLiteral("Compression"), this);
    auto* row = new QHBoxLayout(m_Group);
    auto* sliderColumn = new QVBoxLayout;
    auto* ends = new QHBoxLayout;
    m_Smaller = new QLabel(QStringLiteral("Smaller File"), m_Group);
    m_Better = new QLabel(QStringLiteral("Better Quality"), m_Group);
    m_Better->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ends->addWidget(m_Smaller);
    ends->addStretch(1);
    ends->addWidget(m_Better);
    m_Slider = new QSlider(Qt::Horizontal, m_Group);
    m_Slider->setObjectName(QStringLiteral("1196"));
    m_Slider->setTickPosition(QSlider::TicksAbove);
    m_Slider->setRange(kMinQuality, kMaxQuality);
    m_Slider->setTickInterval(5);
    m_Slider->setValue(m_nQuality);
    sliderColumn->addLayout(ends);
    sliderColumn->addWidget(m_Slider);
    row->addLayout(sliderColumn, 1);
    m_Value = new ui::MCEditDisabled(m_Group);
    m_Value->setObjectName(QStringLiteral("1208"));
    m_Value->setAlignment(Qt::AlignCenter);
    m_Value->setFixedWidth(48);
    m_Spin = new MCUpDownCtrl(m_Group);
    m_Spin->setObjectName(QStringLiteral("1112"));
    m_Spin->setValue(m_nQuality);
    auto* valueBox = new QHBoxLayout;
    valueBox->setSpacing(0);
    valueBox->addWidget(m_Value);
    valueBox->addWidget(m_Spin);
    row->addLayout(valueBox);
    row->addStretch(1);
    // The area sits under the file list, above the name and type boxes.
    if (QGridLayout* grid = Grid()) {
        int listRow = 1;
        for (int i = 0; i < grid->count(); ++i) {
            int r, c, rs, cs;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            QWidget* w = grid->itemAt(i)->widget();
            // The last row the list covers: starting at row 1 with a span of 2 gives 2, so the
            // area goes into row 3. Without a splitter the starting value of 1 puts it into row 2.
            if (w && w->objectName() == QLatin1String("splitter")) listRow = r + rs - 1;
        }
        OpenGridRow(grid, listRow + 1);
        grid->addWidget(m_Group, listRow + 1, 0, 1, grid->columnCount());
    }
    // Connected only after the controls exist and hold their starting values; an earlier signal
    // would reach OnHScroll while m_Spin is still null.
    connect(m_Slider, &QSlider::valueChanged, this, &MCSaveDialog::OnHScroll);
    connect(m_Spin, &MCUpDownCtrl::DeltaPos, this, &MCSaveDialog::OnDeltaPosSpin);
    // The area follows the chosen type, however it was chosen.
    if (QComboBox* type = FileTypeBox())
        connect(type, &QComboBox::currentIndexChanged, this, &MCSaveDialog::UpdateCompressionControls);
    ShowQuality();
    UpdateCompressionControls();
}

void MCSaveDialog::ShowQuality() { m_Value->setText(QString::number(m_nQuality)); }

bool MCSaveDialog::IsCompressionEnabled() const { return m_Slider->isEnabled(); }

void MCSaveDialog::UpdateCompressionControls() {
    const QComboBox* type = FileTypeBox();
    if (!type) return;
    const QString text = QString::fromStdString(GetFilterText());
    // The match is case-sensitive and looks at the filter's text, not at the extension of the file
    // name.
    const bool enable = text.contains(QLatin1String("JPEG")) || text.contains(QLatin1String("HTML"));
    // A control disabled by its own call stays disabled when its group is enabled again, so the
    // controls are switched along with the group.
    for (QWidget* w : std::initializer_list<QWidget*>{m_Value, m_Slider, m_Spin, m_Group, m_Better, m_Smaller})
        w->setEnabled(enable);
}

void MCSaveDialog::OnDeltaPosSpin(int delta) {
    // At 100 another step up gives 101 and is brought back to 100; a step down at 1 stays at 1.
    m_nQuality = std::clamp(m_nQuality - delta, kMinQuality, kMaxQuality);
    {
        // Keeps this change of the slider from coming back through OnHScroll. The spin needs no
        // blocker, as setValue does not emit DeltaPos.
        const QSignalBlocker block(m_Slider);
        m_Slider->setValue(m_nQuality);
    }
    m_Spin->setValue(m_nQuality);
    ShowQuality();
}

void MCSaveDialog::OnHScroll(int position) {
    // Needs no clamping, because the slider has the same range of 1 to 100.
    m_nQuality = position;
    m_Spin->setValue(m_nQuality);
    ShowQuality();
}

}  // namespace tavren::media
