/*
 * Builds one dialog layout for three sets of parameters and runs the filter that the kind and the
 * operation number select. The constructor makes only the controls its kind needs, and the later
 * code mostly tests a control's pointer before using it. At the start the limits are worked out
 * from the source and the sliders set to them. Slider and spin handlers then change the stored
 * members and write them to the boxes, while ReadControls goes the other way, from the boxes to
 * the members. Operate reads the members alone, so typed text counts only after ReadControls has
 * taken it.
 */
#include "viewer/processing/dialogs/MCDlgRadius.h"

#include "platform/ui/PromptService.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::processing {

namespace {
// The slider ids also come back as sliderId in the release and spin handlers, where they tell
// which parameter changed.
constexpr int kRadiusSlider = 1090, kRadiusBox = 1088, kRadiusSpin = 1089;
constexpr int kAmountSlider = 1179, kAmountBox = 1113, kAmountSpin = 1180;
constexpr int kThresholdSlider = 1177, kThresholdBox = 1105, kThresholdSpin = 1227;
constexpr int kAmountSliderMax = 500;
}  // namespace

MCDlgRadiusFamily::MCDlgRadiusFamily(Kind kind, int resource, const QString& title, std::int32_t helpContext,
                                     QWidget* parent)
    : MCDlgPreview(resource, parent), m_kind(kind) {
    setWindowTitle(title);
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    m_radius = AddTrio(grid, row++, tr("Radius"), kRadiusSlider, kRadiusBox, kRadiusSpin);
    // The row advances only for a trio that is made, so the threshold lies in row 1 without an
    // amount and in row 2 with one.
    if (kind == RadiusAmountThreshold)
        m_amount = AddTrio(grid, row++, tr("Amount"), kAmountSlider, kAmountBox, kAmountSpin, QStringLiteral("%"));
    if (kind != Radius)
        m_threshold = AddTrio(grid, row++, tr("Threshold"), kThresholdSlider, kThresholdBox, kThresholdSpin);
    ui::SetAnswerAlias(m_radius.box, "radius");
    if (m_amount.box) ui::SetAnswerAlias(m_amount.box, "amount");
    if (m_threshold.box) ui::SetAnswerAlias(m_threshold.box, "threshold");
    outer->addLayout(grid);
    outer->addLayout(AddButtons(1228));
    SetHelpContext(helpContext);
}

MCDlgRadius::MCDlgRadius(std::int32_t helpContext, QWidget* parent)
    : MCDlgRadiusFamily(Radius, 244, tr("Radius"), helpContext, parent) {}

MCDlgRadiusThreshold::MCDlgRadiusThreshold(std::int32_t helpContext, QWidget* parent)
    : MCDlgRadiusFamily(RadiusThreshold, 345, tr("Radius and Threshold"), helpContext, parent) {}

MCDlgRadiusAmountThreshold::MCDlgRadiusAmountThreshold(QWidget* parent)
    : MCDlgRadiusFamily(RadiusAmountThreshold, 346, tr("Radius, Amount and Threshold"), 0x10000 + 32929, parent) {}

std::int32_t MCDlgRadiusFamily::MaximumRadius(const MCBitmap* source) {
    if (!source) return 0;
    const std::int32_t m = std::min(source->GetWidth(), source->GetHeight());
    // Sides of 512 and 20 give 20 / 2 - 1 = 9; 512 by 512 gives 255, cut to 12; a side of 3 gives
    // 0, raised to 1.
    return std::clamp(m / 2 - 1, 1, 12);
}

void MCDlgRadiusFamily::OnInitDialog() {
    if (!m_strCaption.isEmpty()) setWindowTitle(m_strCaption);
    m_nMaxRadius = MaximumRadius(Source());
    if (m_kind != Radius) {
        const MCBitmap* source = Source();
        // The threshold is limited by the width of the value range, not by its ends: values from
        // -1000 to 3000 allow 0 to 4000. Whatever threshold was set before the start is replaced
        // here, while radius and amount keep theirs.
        m_nMaxThreshold = source ? source->GetHeader().maximum - source->GetHeader().minimum : 0;
        // Local Averaging starts by taking every neighbour, Dust and Scratches by changing every pixel.
        m_nThreshold = m_kind == RadiusThreshold && m_nOperation == 0 ? m_nMaxThreshold : 0;
    }
    SetSlider(m_radius, 1, m_nMaxRadius, m_nRadius);
    if (m_amount.slider) SetSlider(m_amount, 0, kAmountSliderMax, m_nAmount);
    if (m_threshold.slider) SetSlider(m_threshold, 0, m_nMaxThreshold, m_nThreshold);
}

std::unique_ptr<MCBitmap> MCDlgRadiusFamily::Operate(const MCImageProc& proc) const {
    switch (m_kind) {
        case Radius:
            switch (m_nOperation) {
                case 0: return proc.Blur(m_nRadius);
                case 1: return proc.MinFilter(m_nRadius);
                case 2: return proc.MaxFilter(m_nRadius);
                case 3: return proc.MedianFilter(m_nRadius);
                default: return nullptr;
            }
        case RadiusThreshold:
            return m_nOperation == 0 ? proc.LocalAverage(m_nRadius, m_nThreshold)
                                     : proc.DustAndScratches(m_nRadius, m_nThreshold);
        case RadiusAmountThreshold: return proc.UnsharpMask(m_nRadius, m_nAmount, m_nThreshold);
    }
    return nullptr;
}

// Stops at the first box that gives no number; the members read before it have then already
// changed.
bool MCDlgRadiusFamily::ReadControls() {
    const auto radius = ReadInt(m_radius.box);
    if (!radius) return false;
    m_nRadius = *radius;
    if (m_amount.box) {
        const auto amount = ReadInt(m_amount.box);
        if (!amount) return false;
        m_nAmount = *amount;
    }
    if (m_threshold.box) {
        const auto threshold = ReadInt(m_threshold.box);
        if (!threshold) return false;
        m_nThreshold = *threshold;
    }
    return true;
}

void MCDlgRadiusFamily::ShowValues() {
    m_radius.box->setText(QString::number(m_nRadius));
    if (m_amount.box) m_amount.box->setText(QString::number(m_nAmount));
    if (m_threshold.box) m_threshold.box->setText(QString::number(m_nThreshold));
}

void MCDlgRadiusFamily::ReadSliders() {
    m_nRadius = SliderPosition(m_radius);
    if (m_amount.slider) m_nAmount = SliderPosition(m_amount);
    if (m_threshold.slider) m_nThreshold = SliderPosition(m_threshold);
}

// Takes the position of every slider present, not just the moved one, so a stored value that
// differs from its slider gives way to it.
void MCDlgRadiusFamily::OnSliderMoved(int) {
    ReadSliders();
    ShowValues();
}

void MCDlgRadiusFamily::OnSliderReleased(int sliderId) {
    if (sliderId == kRadiusSlider) m_nRadius = SliderPosition(m_radius);
    if (sliderId == kAmountSlider) m_nAmount = SliderPosition(m_amount);
    if (sliderId == kThresholdSlider) m_nThreshold = SliderPosition(m_threshold);
    ShowValues();
}

void MCDlgRadiusFamily::OnSpinStep(int sliderId, int steps) {
    // The spins work on the stored values; text typed into the boxes waits for Preview or OK.
    if (sliderId == kRadiusSlider) {
        // The lower bound is applied last: without a source the maximum is 0, and the radius still
        // comes out as 1.
        m_nRadius = std::max(1, std::min(m_nRadius + steps, m_nMaxRadius));
        SetSliderPosition(m_radius, m_nRadius);
    } else if (sliderId == kAmountSlider) {
        m_nAmount = std::max(0, m_nAmount + steps);
        SetSliderPosition(m_amount, m_nAmount);
    } else if (sliderId == kThresholdSlider) {
        // std::clamp needs ordered bounds, so a negative maximum is raised to 0 first.
        m_nThreshold = std::clamp(m_nThreshold + steps, 0, std::max(0, m_nMaxThreshold));
        SetSliderPosition(m_threshold, m_nThreshold);
    }
    ShowValues();
}

}  // namespace tavren::processing
