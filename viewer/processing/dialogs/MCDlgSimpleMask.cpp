#include "viewer/processing/dialogs/MCDlgSimpleMask.h"

#include "platform/ui/PromptService.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace tavren::processing {

namespace {

// The rows and columns each size uses, and the cell that gets the focus.
struct Square {
    int first, last;
};
constexpr Square kSquares[4] = {{2, 3}, {2, 4}, {1, 5}, {0, 6}};

// A box the exchange leaves alone: nothing, or only the sign of a number being typed.
bool Unfinished(const QLineEdit* box) {
    const QString t = box->text();
    return t.trimmed().isEmpty() || t.startsWith(QLatin1Char('-'));
}

// A cell's text as the kernel takes it: the whole number it starts with, 0 without one.
std::int32_t LeadingNumber(const QString& text) {
    const std::string t = text.left(255).toStdString();
    const long v = std::strtol(t.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::max<long>(INT32_MIN, std::min<long>(v, INT32_MAX)));
}

}  // namespace

MCDlgSimpleMask::MCDlgSimpleMask(QWidget* parent) : MCDlgPreview(351, parent) {
    setWindowTitle(tr("Simple Mask"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* grid = new QGridLayout(frame);
    grid->setSpacing(3);
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) {
            auto* cell = new QLineEdit(frame);
            cell->setObjectName(QString::number(1178 + 7 * r + c));
            cell->setFixedWidth(34);
            cell->setMaxLength(255);
            grid->addWidget(cell, r, c);
            m_cells[static_cast<std::size_t>(7 * r + c)] = cell;
            connect(cell, &QLineEdit::textEdited, this, &MCDlgSimpleMask::OnCellChange);
        }
    }
    auto* values = new QHBoxLayout;
    values->addWidget(new QLabel(tr("Divider:"), frame));
    m_pDivider = new QLineEdit(frame);
    m_pDivider->setObjectName(QStringLiteral("1279"));
    m_pDivider->setFixedWidth(52);
    values->addWidget(m_pDivider);
    values->addWidget(new QLabel(tr("Offset:"), frame));
    m_pOffset = new QLineEdit(frame);
    m_pOffset->setObjectName(QStringLiteral("1482"));
    m_pOffset->setFixedWidth(52);
    values->addWidget(m_pOffset);
    values->addStretch();
    grid->addLayout(values, 7, 0, 1, 7);
    left->addWidget(frame);
    auto* sizeLine = new QHBoxLayout;
    sizeLine->addStretch();
    sizeLine->addWidget(new QLabel(tr("Size:"), this));
    m_pSize = new QComboBox(this);
    m_pSize->setObjectName(QStringLiteral("1273"));
    ui::SetAnswerAlias(m_pSize, "size");
    ui::SetAnswerAlias(m_pDivider, "divider");
    ui::SetAnswerAlias(m_pOffset, "offset");
    m_pSize->addItems({QStringLiteral("2 X 2"), QStringLiteral("3 X 3"), QStringLiteral("5 X 5"), QStringLiteral("7 X 7")});
    sizeLine->addWidget(m_pSize);
    left->addLayout(sizeLine);
    outer->addLayout(left);
    QVBoxLayout* buttons = AddButtons(365);
    auto* reset = new QPushButton(tr("Reset array"), this);
    reset->setObjectName(QStringLiteral("1391"));
    reset->setAutoDefault(false);
    buttons->addWidget(reset);
    outer->addLayout(buttons);
    SetHelpContext(0x20000 + 351);
    connect(m_pDivider, &QLineEdit::textEdited, this, &MCDlgSimpleMask::OnDividerChange);
    connect(m_pSize, &QComboBox::activated, this, &MCDlgSimpleMask::OnSizeChange);
    connect(reset, &QPushButton::clicked, this, &MCDlgSimpleMask::OnResetArray);
    // A script chooses the size by setting the box, which only reports the index change.
    connect(m_pSize, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index != m_nSizeIndex) OnSizeChange();
    });
}

void MCDlgSimpleMask::OnInitDialog() {
    m_bGuard = true;
    ShowValues();
    m_bGuard = false;
    EnableCells();
}

std::unique_ptr<MCBitmap> MCDlgSimpleMask::Operate(const MCImageProc& proc) const {
    return m_Mask.IsValid() ? proc.Convolve(m_Mask) : nullptr;
}

bool MCDlgSimpleMask::ReadControls() {
    m_nSizeIndex = std::max(0, m_pSize->currentIndex());
    auto read = [this](QLineEdit* box, std::int32_t& member) {
        if (Unfinished(box)) return true;
        const auto v = ReadInt(box);
        if (v) member = *v;
        return v.has_value();
    };
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        if (!read(m_cells[i], m_nCells[i])) return false;
    return read(m_pDivider, m_nDivider) && read(m_pOffset, m_nOffset);
}

void MCDlgSimpleMask::ShowValues() {
    // While the dialog writes its own values (start, size change, reset) the cells and the divider
    // are written whatever they held; otherwise, and always for the offset (which a size change
    // or a reset leaves as it is), a box left out of the exchange keeps its text.
    const bool start = !WindowExists();
    const bool all = m_bGuard || start;
    auto show = [&](QLineEdit* box, std::int32_t value) {
        if (!(box == m_pOffset ? start : all) && Unfinished(box)) return;
        const QString text = QString::number(value);
        if (box->text() != text) box->setText(text);
    };
    {
        const QSignalBlocker block(m_pSize);
        m_pSize->setCurrentIndex(m_nSizeIndex);
    }
    for (std::size_t i = 0; i < m_cells.size(); ++i) show(m_cells[i], m_nCells[i]);
    show(m_pDivider, m_nDivider);
    show(m_pOffset, m_nOffset);
}

void MCDlgSimpleMask::EnableCells() {
    const Square s = kSquares[std::clamp(m_nSizeIndex, 0, 3)];
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            Cell(r, c)->setEnabled(r >= s.first && r <= s.last && c >= s.first && c <= s.last);
    QLineEdit* first = Cell(s.first, s.first);
    first->setFocus();
    first->selectAll();
}

void MCDlgSimpleMask::ClearCells() {
    m_nCells.fill(0);
    m_nDivider = 1;
    m_bGuard = true;
    ShowValues();
    m_bGuard = false;
}

void MCDlgSimpleMask::OnSizeChange() {
    ReadControls();
    m_nSizeIndex = std::max(0, m_pSize->currentIndex());
    EnableCells();
    ClearCells();
}

void MCDlgSimpleMask::OnCellChange(const QString& text) {
    if (!text.isEmpty()) UpdateDivider();
}

void MCDlgSimpleMask::UpdateDivider() {
    if (m_bGuard) return;
    ReadControls();
    std::int64_t sum = 0;
    const Square s = kSquares[std::clamp(m_nSizeIndex, 0, 3)];
    for (int r = s.first; r <= s.last; ++r)
        for (int c = s.first; c <= s.last; ++c) sum += LeadingNumber(Cell(r, c)->text());
    sum = std::min<std::int64_t>(sum < 0 ? -sum : sum, INT32_MAX);
    m_nDivider = sum == 0 ? 1 : static_cast<std::int32_t>(sum);
    // The divider is written over even while it holds a half-typed sign.
    m_pDivider->setText(QString::number(m_nDivider));
    ShowValues();
}

void MCDlgSimpleMask::OnDividerChange() {
    ReadControls();
    if (m_nDivider == 0) {
        m_nDivider = 1;
        m_pDivider->setText(QStringLiteral("1"));
    }
}

void MCDlgSimpleMask::OnResetArray() { ClearCells(); }

void MCDlgSimpleMask::BuildMask() {
    m_Mask = MCConvolutionMask{};
    m_Mask.sizeCode = std::clamp(m_nSizeIndex, 0, 3);
    m_Mask.kernelCount = 1;
    m_Mask.combineMode = 0;
    m_Mask.thresholdMode = 0;
    m_Mask.thresholdPercent = 0;
    // Cells outside the square hold 0 after every size change and reset; they are taken as shown,
    // row by row, and the convolution lays the grid on the image as it stands here (rows down y).
    m_Mask.kernels.resize(MCConvolutionMask::kCells);
    for (std::size_t i = 0; i < m_cells.size(); ++i) m_Mask.kernels[i] = LeadingNumber(m_cells[i]->text());
    m_Mask.divisors = {m_nDivider};
    m_Mask.offsets = {m_nOffset};
}

}  // namespace tavren::processing
