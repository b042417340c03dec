/*
 * Lets the user choose gamma values by slider, spin button or typing, and draws the tone curves
 * they produce. The m_dGamma members are the state that matters: the input handlers write them,
 * Changed or ReadControls rebuilds the curves from them, and Operate passes them to the image
 * processing. Sliders count in tenths while typed values may lie between two positions, so reading
 * a slider back gives a coarser gamma than the box can hold. The colour dialog can also move its
 * three gammas by one common amount, which is refused as a whole if one of them would leave the
 * range.
 */
#include "viewer/processing/dialogs/MCDlgGamma.h"

#include "platform/ui/PromptService.h"
#include "viewer/processing/dialogs/MCChartButton.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavren::processing {

namespace {

constexpr QSize kChartSize(400, 320);
constexpr const char* kGammaRange = "Enter a gamma between 0.2 and 5.";

// Rounds to the nearest tenth, halves upwards: 1.0 gives 10 and 2.25 gives 23.
int GammaPosition(double gamma) { return static_cast<int>(std::trunc(gamma * 10 + 0.5)); }
// The tolerance admits limits reached by arithmetic: 0.3 - 0.1 comes out slightly below 0.2 in
// binary. NaN fails both comparisons and is refused.
bool GammaAllowed(double gamma) { return gamma >= kGammaMin - 1e-9 && gamma <= kGammaMax + 1e-9; }
// Steps of a tenth, kept clear of binary fractions (0.7999...).
double Stepped(double gamma, int steps) { return std::round((gamma + steps / 10.0) * 1e9) / 1e9; }
// Uses the C locale, like ReadGamma, so the text written to a box can be read back whatever the
// user's locale.
QString GammaText(double gamma) { return QLocale::c().toString(gamma, 'g', 10); }

// A box read as a gamma: a number within 0.2 .. 5, refused with the range otherwise. A number
// outside the range still reaches `outside`, held to the range as the operations hold it, so that
// a preview after the message runs with it.
std::optional<double> ReadGamma(QLineEdit* box, const std::function<void(const char*, QLineEdit*)>& refuse,
                                double* outside = nullptr) {
    bool ok = false;
    const double v = QLocale::c().toDouble(box->text().trimmed(), &ok);
    if (!ok || !GammaAllowed(v)) {
        // Typing 9 stores 5.0 and 0.1 stores 0.2. Text that is no number leaves the old gamma, and
        // NaN is kept out because clamp would pass it through.
        if (ok && outside && !std::isnan(v)) *outside = std::clamp(v, kGammaMin, kGammaMax);
        refuse(kGammaRange, box);
        return std::nullopt;
    }
    return v;
}

}  // namespace

// ---- Colour

MCDlgGammaColor::MCDlgGammaColor(QWidget* parent) : MCDlgPreview(358, parent) {
    setWindowTitle(tr("Gamma Correction"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pChart = new MCChartButton(this, 1059, kChartSize);
    left->addWidget(m_pChart);
    auto* grid = new QGridLayout;
    m_trios[0] = AddTrio(grid, 0, tr("Red"), 1145, 1146, 1147);
    m_trios[1] = AddTrio(grid, 1, tr("Green"), 1139, 1140, 1141);
    m_trios[2] = AddTrio(grid, 2, tr("Blue"), 1142, 1143, 1144);
    const char* colours[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) ui::SetAnswerAlias(m_trios[i].box, colours[i]);
    left->addLayout(grid);
    m_pSync = new QCheckBox(tr(" Sync"), this);
    m_pSync->setObjectName(QStringLiteral("1378"));
    left->addWidget(m_pSync);
    // clicked comes from the user's action and not from setChecked, so typed values are taken up
    // at the moment the coupling is switched.
    connect(m_pSync, &QCheckBox::clicked, this, [this] { ReadControls(); });
    outer->addLayout(left);
    outer->addLayout(AddButtons(1228));
    m_pChart->draw = [this](QPainter& painter) {
        const QString title = QString::asprintf("Gamma Red = %.2f Green = %.2f Blue = %.2f", m_dGamma[0], m_dGamma[1],
                                                m_dGamma[2]);
        // The plot rectangle is known only after the chart has been laid out, so it is stored at
        // each painting. The black luminosity curve is drawn last, over the coloured ones.
        m_plot = PaintToneChart(painter, m_pChart->size(), title, [this](QPainter& p, const QRect& plot) {
            const QColor colours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(0, 0, 0)};
            for (int c = 0; c < 4; ++c) DrawToneCurve(p, plot, m_curves[c], colours[c]);
        });
    };
    RebuildCurves();
}

void MCDlgGammaColor::OnInitDialog() {
    RebuildCurves();
    for (int c = 0; c < 3; ++c) SetSlider(m_trios[c], 2, 50, GammaPosition(m_dGamma[c]));
}

std::unique_ptr<MCBitmap> MCDlgGammaColor::Operate(const MCImageProc& proc) const {
    return proc.GammaColor(m_dGamma[0], m_dGamma[1], m_dGamma[2]);
}

bool MCDlgGammaColor::ReadForPreview() {
    // After the message the preview goes on with what was read.
    ReadControls();
    return true;
}

// Stops at the first box refused. With "1.5", "9" and "2" typed, red is already 1.5 and green is
// held to 5, while blue keeps its old gamma; texts and curves are not refreshed.
bool MCDlgGammaColor::ReadControls() {
    const auto refuse = [this](const char* message, QLineEdit* box) { RefuseText(message, box); };
    for (int c = 0; c < 3; ++c) {
        const auto gamma = ReadGamma(m_trios[c].box, refuse, &m_dGamma[c]);
        if (!gamma) return false;
        // Two decimals at most; the small lift keeps 0.29 from reading as 0.28.
        m_dGamma[c] = std::trunc(*gamma * 100 + 1e-7) / 100;
    }
    m_bSync = m_pSync->isChecked();
    // Writes the shortened values back, so a typed 1.239 reads 1.23 afterwards.
    ShowValues();
    RebuildCurves();
    return true;
}

void MCDlgGammaColor::ShowValues() {
    for (int c = 0; c < 3; ++c) m_trios[c].box->setText(GammaText(m_dGamma[c]));
}

void MCDlgGammaColor::RebuildCurves() {
    for (int c = 0; c < 3; ++c) {
        m_curves[c].resize(256);
        // The exponent is the inverse of the gamma, so values above 1 brighten: with gamma 2,
        // sample 64 becomes (64 / 255) ^ 0.5, about 0.50.
        for (int i = 0; i < 256; ++i) m_curves[c][i] = std::pow(i / 255.0, 1.0 / m_dGamma[c]);
    }
    m_curves[3].resize(256);
    // The weights add up to 1, which keeps the luminosity curve within 0 .. 1 like its three
    // sources.
    for (int i = 0; i < 256; ++i)
        m_curves[3][i] = 0.299 * m_curves[0][i] + 0.587 * m_curves[1][i] + 0.114 * m_curves[2][i];
    if (m_pChart) m_pChart->update();
}

// An id that matches none of the sliders counts as red.
int MCDlgGammaColor::Channel(int sliderId) const {
    for (int c = 0; c < 3; ++c)
        if (m_trios[c].sliderId == sliderId) return c;
    return 0;
}

void MCDlgGammaColor::MoveSliders() {
    for (int c = 0; c < 3; ++c) SetSliderPosition(m_trios[c], GammaPosition(m_dGamma[c]));
}

void MCDlgGammaColor::Changed() {
    ShowValues();
    RebuildCurves();
}

void MCDlgGammaColor::OnSliderMoved(int) {
    if (!m_pSync->isChecked()) {
        // All three gammas are taken from their sliders, whichever one moved, so each becomes a
        // whole tenth.
        for (int c = 0; c < 3; ++c) m_dGamma[c] = SliderPosition(m_trios[c]) / 10.0;
        Changed();
        return;
    }
    // The change of largest magnitude moves all three; between equal magnitudes the falling one.
    double changes[3];
    // The stored gamma minus the slider's, so a rising slider gives a negative change. With 1.0,
    // 1.5 and 2.0, pulling red to 1.3 gives x = -0.3 and the gammas 1.3, 1.8 and 2.3.
    for (int c = 0; c < 3; ++c) changes[c] = m_dGamma[c] - SliderPosition(m_trios[c]) / 10.0;
    const double largest = *std::max_element(changes, changes + 3), smallest = *std::min_element(changes, changes + 3);
    const double x = std::fabs(smallest) >= std::fabs(largest) ? smallest : largest;
    for (int c = 0; c < 3; ++c)
        if (!GammaAllowed(m_dGamma[c] - x)) {
            // Nothing has been stored yet, so the sliders can be put back to the gammas still in
            // force and the differences between the channels survive.
            MoveSliders();
            return;
        }
    for (int c = 0; c < 3; ++c) m_dGamma[c] = std::round((m_dGamma[c] - x) * 1e9) / 1e9;
    MoveSliders();
    Changed();
}

void MCDlgGammaColor::OnSliderReleased(int sliderId) {
    const int c = Channel(sliderId);
    m_dGamma[c] = SliderPosition(m_trios[c]) / 10.0;
    Changed();
}

void MCDlgGammaColor::OnSpinStep(int sliderId, int steps) {
    if (m_pSync->isChecked()) {
        // Checked for all channels before one is changed: with one gamma at 0.2, a step down moves
        // none of them. Without Sync the single value stops at the limit instead.
        for (int c = 0; c < 3; ++c)
            if (!GammaAllowed(Stepped(m_dGamma[c], steps))) return;
        for (int c = 0; c < 3; ++c) m_dGamma[c] = Stepped(m_dGamma[c], steps);
    } else {
        const int c = Channel(sliderId);
        m_dGamma[c] = std::clamp(Stepped(m_dGamma[c], steps), kGammaMin, kGammaMax);
    }
    MoveSliders();
    Changed();
}

// ---- Mono

MCDlgGammaMono::MCDlgGammaMono(QWidget* parent) : MCDlgPreview(357, parent) {
    setWindowTitle(tr("Gamma Correction"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pChart = new MCChartButton(this, 1059, kChartSize);
    left->addWidget(m_pChart);
    auto* grid = new QGridLayout;
    m_trio = AddTrio(grid, 0, tr("Gamma"), 1136, 1137, 1138);
    ui::SetAnswerAlias(m_trio.box, "gamma");
    left->addLayout(grid);
    outer->addLayout(left);
    outer->addLayout(AddButtons(1228));
    m_pChart->draw = [this](QPainter& painter) {
        m_plot = PaintToneChart(painter, m_pChart->size(), QString::asprintf("Gamma = %.2f", m_dGamma),
                                [this](QPainter& p, const QRect& plot) { DrawToneCurve(p, plot, m_curve, QColor(0, 0, 164)); });
    };
}

// The curve needs the source's value range, so it is built here and not in the constructor.
void MCDlgGammaMono::OnInitDialog() {
    RebuildCurves();
    SetSlider(m_trio, 2, 50, GammaPosition(m_dGamma));
}

std::unique_ptr<MCBitmap> MCDlgGammaMono::Operate(const MCImageProc& proc) const { return proc.GammaMono(m_dGamma); }

bool MCDlgGammaMono::ReadForPreview() {
    ReadControls();
    return true;
}

bool MCDlgGammaMono::ReadControls() {
    const auto gamma = ReadGamma(
        m_trio.box, [this](const char* message, QLineEdit* box) { RefuseText(message, box); }, &m_dGamma);
    if (!gamma) return false;
    // Kept as typed, without the cut to two decimals that the colour dialog makes.
    m_dGamma = *gamma;
    RebuildCurves();
    return true;
}

void MCDlgGammaMono::ShowValues() { m_trio.box->setText(GammaText(m_dGamma)); }

void MCDlgGammaMono::RebuildCurves() {
    const MCBitmap* source = Source();
    if (!source) return;
    const auto header = source->GetHeader();
    if (header.maximum < header.minimum) {
        m_curve.clear();
        return;
    }
    // One sample per value of the range, both ends included: -1024 .. 3071 gives 4096. The 64-bit
    // type keeps the difference from overflowing.
    const std::int64_t s = static_cast<std::int64_t>(header.maximum) - header.minimum + 1;
    m_curve.assign(static_cast<std::size_t>(s), 1.0);
    // A range of one value has s - 1 = 0, so the loop is skipped and its single sample stays 1.0.
    for (std::int64_t i = 0; i < s && s > 1; ++i)
        m_curve[static_cast<std::size_t>(i)] = std::pow(static_cast<double>(i) / (s - 1), 1.0 / m_dGamma);
    if (m_pChart) m_pChart->update();
}

void MCDlgGammaMono::Changed() {
    ShowValues();
    RebuildCurves();
}

void MCDlgGammaMono::OnSliderMoved(int) {
    m_dGamma = SliderPosition(m_trio) / 10.0;
    Changed();
}

void MCDlgGammaMono::OnSpinStep(int, int steps) {
    // A typed 4.95 stepped up by one would be 5.05 and is held at 5.
    m_dGamma = std::clamp(Stepped(m_dGamma, steps), kGammaMin, kGammaMax);
    SetSliderPosition(m_trio, GammaPosition(m_dGamma));
    Changed();
}

}  // namespace tavren::processing
