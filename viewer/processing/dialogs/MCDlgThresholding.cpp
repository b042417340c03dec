/*
 * Holds two dialogs that prepare an image operation. The first keeps a lower and an upper limit in
 * order, draws them as markers over the histogram of the chosen channel, and measures that
 * histogram again from the result of a preview. The second picks a mask frame and an offset and
 * subtracts one image from the other. In both, a spin step reads the controls into the members,
 * changes one value and writes the members back, and Operate takes its parameters from those
 * members.
 */
#include "viewer/processing/dialogs/MCDlgThresholding.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/processing/dialogs/MCChartButton.h"
#include "viewer/processing/dialogs/MCDlgHistogram.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::processing {

// ---- Threshold

MCDlgThresholding::MCDlgThresholding(QWidget* parent) : MCDlgPreview(296, parent) {
    setWindowTitle(tr("Threshold"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pChannels = new QComboBox(this);
    m_pChannels->setObjectName(QStringLiteral("1008"));
    left->addWidget(m_pChannels);
    m_pPicture = new MCChartButton(this, 1002, kHistogramPictureSize);
    left->addWidget(m_pPicture);
    auto* grid = new QGridLayout;
    m_lower = AddTrio(grid, 0, tr("Lower Limit"), 1287, 1286, 1107);
    m_upper = AddTrio(grid, 1, tr("Upper Limit"), 1288, 1289, 1108);
    ui::SetAnswerAlias(m_lower.box, "lower");
    ui::SetAnswerAlias(m_upper.box, "upper");
    m_zoom = AddTrio(grid, 2, tr("Zoom"), 1262, 0, 0);
    // The zoom is a slider alone.
    m_zoom.box->hide();
    m_zoom.spin->hide();
    // With empty names the two hidden controls cannot be found under a control id.
    m_zoom.box->setObjectName(QString());
    m_zoom.spin->setObjectName(QString());
    left->addLayout(grid);
    auto* options = new QGroupBox(tr("Between the limits"), this);
    auto* column = new QVBoxLayout(options);
    m_pOptions = new QButtonGroup(this);
    const char* names[4] = {"Keep Values", "Apply Window", "Black and White", "Stretch"};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(tr(names[i]), options);
        radio->setObjectName(QString::number(1300 + i));
        // The group id is the option number itself: ReadControls takes checkedId and Operate
        // passes it on, so the order of the names must match the operation's options.
        m_pOptions->addButton(radio, i);
        column->addWidget(radio);
    }
    left->addWidget(options);
    outer->addLayout(left);
    outer->addLayout(AddButtons(1228));
    // activated reports only a choice by the user, so filling the box and setting its index at the
    // start do not run OnChannel.
    connect(m_pChannels, &QComboBox::activated, this, [this] { OnChannel(); });
    // Draws from the members at each repaint, so code that changes a limit, the zoom, the channel
    // or the histograms has to call update() on the picture afterwards.
    m_pPicture->draw = [this](QPainter& painter) {
        const Histogram256& bins = m_histograms[std::clamp(m_nChannel, 0, 3)];
        QImage picture = HistogramPicture(bins, ZoomScale(bins, m_nZoom), ChannelBarColour(m_bColor ? m_nChannel : 0));
        DrawLimitMarker(picture, MarkerColumn(m_nLower, m_nMin, m_nMax));
        DrawLimitMarker(picture, MarkerColumn(m_nUpper, m_nMin, m_nMax));
        DrawHistogramPicture(painter, *m_pPicture, picture);
    };
}

void MCDlgThresholding::Measure(const MCBitmap& bitmap) {
    // Cleared first, so a bitmap without colour leaves the three channel histograms empty rather
    // than holding counts from an earlier measurement.
    m_histograms = {};
    m_histograms[0] = LuminosityHistogram(bitmap, m_pMeasured);
    if (MCBitmap::IsColor(bitmap.GetBlock())) {
        MCBitmap::HistogramRed(bitmap.GetBlock(), view::RegionOf(m_pMeasured), m_histograms[1]);
        MCBitmap::HistogramGreen(bitmap.GetBlock(), view::RegionOf(m_pMeasured), m_histograms[2]);
        MCBitmap::HistogramBlue(bitmap.GetBlock(), view::RegionOf(m_pMeasured), m_histograms[3]);
    }
}

void MCDlgThresholding::SetZoom() {
    // The zoom is found from the luminosity histogram whichever channel is shown. A result of 0
    // disables the slider and keeps the previous zoom.
    const int zoom = ThresholdZoom(m_histograms[0]);
    m_zoom.slider->setEnabled(zoom != 0);
    if (zoom != 0) m_nZoom = zoom;
    SetSlider(m_zoom, 1, 99, m_nZoom);
}

void MCDlgThresholding::OnInitDialog() {
    const MCBitmap* source = Source();
    if (!source) {
        // Nothing to measure: the dialog ends at its start, and the command with it.
        QTimer::singleShot(0, this, [this] { done(-1); });
        return;
    }
    // Must be set before Measure, which reads it; the result of a preview is later measured over
    // the same selection.
    m_pMeasured = MeasuredSelection(Document());
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_bColor = MCBitmap::IsColor(source->GetBlock());
        m_pChannels->clear();
        m_pChannels->addItem(tr("Luminosity"));
        if (m_bColor)
            for (const char* name : {"Red Channel", "Green Channel", "Blue Channel"}) m_pChannels->addItem(tr(name));
        Measure(*source);
        QApplication::restoreOverrideCursor();
    }
    const auto header = source->GetHeader();
    m_nMin = header.minimum;
    m_nMax = header.maximum;
    // Only 16-bit images without colour use their own value range; all others get 0 to 255.
    if (m_bColor || header.bitsPerPixel != 16) m_nMin = 0, m_nMax = 255;
    // The limits start at one and two thirds of the range: 0 to 255 gives 85 and 170, and -1000 to
    // 3000 gives 333 and 1666.
    m_nLower = m_nLowerEdit = m_nMin + (m_nMax - m_nMin) / 3;
    m_nUpper = m_nUpperEdit = m_nMin + 2 * (m_nMax - m_nMin) / 3;
    SetSlider(m_lower, m_nMin, m_nUpper, m_nLower);
    SetSlider(m_upper, m_nLower, m_nMax, m_nUpper);
    m_nChannel = m_nOption = 0;
    m_pChannels->setCurrentIndex(0);
    m_pOptions->button(0)->setChecked(true);
    SetZoom();
    if (auto* ok = findChild<QWidget*>(QStringLiteral("1"))) ok->setFocus();
}

std::unique_ptr<MCBitmap> MCDlgThresholding::Operate(const MCImageProc& proc) const {
    switch (m_nChannel) {
    // The channel number is the index in the channel box, in the order OnInitDialog filled it. An
    // image without colour has the luminosity entry alone and so takes the default case.
    case 1: return proc.ThresholdRed(m_nLower, m_nUpper, m_nOption);
    case 2: return proc.ThresholdGreen(m_nLower, m_nUpper, m_nOption);
    case 3: return proc.ThresholdBlue(m_nLower, m_nUpper, m_nOption);
    default: return proc.Threshold(m_nLower, m_nUpper, m_nOption);
    }
}

// Each limit is held twice: the Edit member has the box's number, the other the slider's position.
// Typing 100 while the slider stands at 85 gives 100 and 85, and a spin step of 1 then makes both
// 101. Both boxes are read before a member is stored, so a refused text changes nothing.
bool MCDlgThresholding::ReadControls() {
    const auto lower = ReadInt(m_lower.box);
    if (!lower) return false;
    const auto upper = ReadInt(m_upper.box);
    if (!upper) return false;
    m_nLowerEdit = *lower;
    m_nUpperEdit = *upper;
    // The operation takes the sliders' positions; typed numbers count through a spin step.
    m_nLower = SliderPosition(m_lower);
    m_nUpper = SliderPosition(m_upper);
    m_nOption = std::max(0, m_pOptions->checkedId());
    m_nChannel = std::max(0, m_pChannels->currentIndex());
    m_nZoom = SliderPosition(m_zoom);
    return true;
}

void MCDlgThresholding::ShowValues() {
    m_lower.box->setText(QString::number(m_nLowerEdit));
    m_upper.box->setText(QString::number(m_nUpperEdit));
}

// Expects the new m_nLower to be set already. The upper limit is taken from its box's number and
// pushed up if it would fall below: with both at 170, a lower limit of 171 makes the upper 171
// too. The upper slider's range then begins at the new lower limit.
void MCDlgThresholding::LowerChanged() {
    m_nLowerEdit = m_nLower;
    if (m_nUpperEdit < m_nLower) m_nUpperEdit = m_nLower;
    m_nUpper = m_nUpperEdit;
    SetSlider(m_upper, m_nLower, m_nMax, m_nUpper);
    SetSliderPosition(m_lower, m_nLower);
    ShowValues();
    m_pPicture->update();
}

// The mirror of LowerChanged: the lower limit comes from its box's number and is pulled down when
// it lies above the new upper one.
void MCDlgThresholding::UpperChanged() {
    m_nUpperEdit = m_nUpper;
    if (m_nUpper < m_nLowerEdit) m_nLowerEdit = m_nUpper;
    m_nLower = m_nLowerEdit;
    SetSlider(m_lower, m_nMin, m_nUpper, m_nLower);
    SetSliderPosition(m_upper, m_nUpper);
    ShowValues();
    m_pPicture->update();
}

void MCDlgThresholding::OnLimit(int sliderId) {
    if (sliderId == m_zoom.sliderId) return;
    if (!ReadControls()) return;
    if (sliderId == m_lower.sliderId) {
        m_nLower = std::clamp(SliderPosition(m_lower), m_nMin, std::max(m_nMin, m_nMax));
        LowerChanged();
    } else {
        m_nUpper = std::min(std::max(SliderPosition(m_upper), m_nLower), m_nMax);
        UpperChanged();
    }
}

void MCDlgThresholding::OnSliderReleased(int sliderId) {
    if (sliderId == m_zoom.sliderId) {
        // Zoom affects the picture alone, so the limit boxes are not read and their text cannot be
        // refused here.
        m_nZoom = SliderPosition(m_zoom);
        m_pPicture->update();
        return;
    }
    OnLimit(sliderId);
}

void MCDlgThresholding::OnSpinStep(int sliderId, int steps) {
    if (!ReadControls()) return;
    if (sliderId == m_lower.sliderId) {
        // Added in 64 bits, because a typed number near the 32-bit limit plus the steps could
        // overflow before being clamped.
        m_nLower = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{m_nLowerEdit} + steps, m_nMin, std::max(m_nMin, m_nMax)));
        LowerChanged();
    } else if (sliderId == m_upper.sliderId) {
        // The upper limit stops at the lower one instead of pushing it, but the maximum wins: with
        // 300 typed as lower limit and a maximum of 255, the result is 255, and UpperChanged then
        // pulls the lower limit down to 255.
        m_nUpper = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::max<std::int64_t>(std::int64_t{m_nUpperEdit} + steps, m_nLowerEdit), m_nMax));
        UpperChanged();
    }
}

void MCDlgThresholding::OnChannel() {
    ReadControls();
    if (auto* ok = findChild<QWidget*>(QStringLiteral("1"))) ok->setFocus();
    m_pPicture->update();
}

// Only the histograms and the zoom follow the result; the range of the limits stays the one taken
// from the source at the start.
void MCDlgThresholding::AfterPreview() {
    // The picture shows the result: its histograms measured again, the zoom found again.
    if (const MCBitmap* result = PreviewResult()) {
        Measure(*result);
        SetZoom();
    }
    m_pPicture->update();
}

// ---- Subtraction

MCDlgSubtraction::MCDlgSubtraction(QWidget* parent) : MCDlgPreview(630, parent) {
    setWindowTitle(tr("Subtraction"));
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    auto addBox = [&](int row, const QString& label, int boxId, int spinId, std::function<void(int)> step) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::number(boxId));
        box->setFixedWidth(64);
        auto* spin = new MCSpinButton(this);
        spin->setObjectName(QString::number(spinId));
        grid->addWidget(box, row, 1);
        grid->addWidget(spin, row, 2);
        // The step function is captured by value because the connection outlives this constructor
        // and its locals. Reading first makes the step start from typed text.
        connect(spin, &MCSpinButton::Stepped, this, [this, step](int steps) {
            if (!ReadControls()) return;
            step(steps);
            ShowValues();
        });
        return box;
    };
    m_pMask = addBox(0, tr("Mask Image"), 1630, 1626, [this](int steps) {
        // The position is unsigned: a step below the first frame comes back as the last.
        m_nMaskImage = static_cast<std::uint32_t>(m_nMaskImage + static_cast<std::uint32_t>(steps));
        // With ten frames, 0 less 1 wraps to 4294967295 and is cut to 9, while 9 plus 1 is cut
        // back to 9, so stepping goes round only downwards.
        KeepMaskInFrames();
    });
    m_pOffsetX = addBox(1, tr("Offsex X"), 1168, 1612, [this](int steps) { m_nOffsetX += steps; });
    m_pOffsetY = addBox(2, tr("Offset Y"), 1610, 1613, [this](int steps) { m_nOffsetY += steps; });
    // Every change is read (and kept within the frames) while the box keeps what was typed.
    connect(m_pMask, &QLineEdit::textEdited, this, [this] { ReadControls(); });
    m_pInvert = new QCheckBox(tr("Invert (Mask Image - Current Image)"), this);
    m_pInvert->setObjectName(QStringLiteral("1604"));
    ui::SetAnswerAlias(m_pMask, "mask");
    ui::SetAnswerAlias(m_pOffsetX, "offsetx");
    ui::SetAnswerAlias(m_pOffsetY, "offsety");
    ui::SetAnswerAlias(m_pInvert, "invert");
    // clicked is not raised by setChecked, so ShowValues can set the box without starting another
    // read.
    connect(m_pInvert, &QCheckBox::clicked, this, [this] { ReadControls(); });
    grid->addWidget(m_pInvert, 3, 0, 1, 3);
    outer->addLayout(grid);
    outer->addLayout(AddButtons(1228));
    SetHelpContext(0);
}

void MCDlgSubtraction::KeepMaskInFrames() {
    // Without a document, or with no frames, one frame is assumed and the position becomes 0.
    const std::int32_t frames = Document() ? Document()->GetFrameCount() : 1;
    const std::uint32_t last = static_cast<std::uint32_t>(std::max(frames, 1) - 1);
    if (m_nMaskImage > last) m_nMaskImage = last;
}

bool MCDlgSubtraction::ReadControls() {
    bool ok = false;
    const qlonglong mask = m_pMask->text().trimmed().toLongLong(&ok);
    // The upper check keeps the later cast to 32 bits from wrapping.
    if (!ok || mask < 0 || mask > UINT32_MAX) {
        RefuseText("Enter a positive integer.", m_pMask);
        return false;
    }
    const auto x = ReadInt(m_pOffsetX);
    if (!x) return false;
    const auto y = ReadInt(m_pOffsetY);
    if (!y) return false;
    // Stored only after all three boxes have been read, so a refused text leaves every member as
    // it was. Typing 50 with ten frames stores 9.
    m_nMaskImage = static_cast<std::uint32_t>(mask);
    KeepMaskInFrames();
    m_nOffsetX = *x;
    m_nOffsetY = *y;
    m_bInvert = m_pInvert->isChecked();
    return true;
}

void MCDlgSubtraction::ShowValues() {
    m_pMask->setText(QString::number(m_nMaskImage));
    m_pOffsetX->setText(QString::number(m_nOffsetX));
    m_pOffsetY->setText(QString::number(m_nOffsetY));
    m_pInvert->setChecked(m_bInvert);
}

std::unique_ptr<MCBitmap> MCDlgSubtraction::Operate(const MCImageProc& proc) const {
    const viewer::CZeltoDICOMDoc* document = Document();
    if (!document) return proc.CopySource();
    // The current frame shows the last preview while the dialog is open; as a mask it stands for
    // the frame's own image, as it did when the dialog opened.
    const bool current = m_nMaskImage == document->m_ImageList.currentFrame;
    const MCBitmap* mask = current ? Source() : document->GetFrameBitmap(static_cast<std::int32_t>(m_nMaskImage));
    // A mask of another size or depth gives no difference: the frame stays as it is.
    std::unique_ptr<MCBitmap> result = mask ? proc.Subtract(mask, m_nOffsetX, m_nOffsetY, m_bInvert) : nullptr;
    // A missing mask also ends here, with a copy of the source in place of a null result.
    return result ? std::move(result) : proc.CopySource();
}

}  // namespace tavren::processing
