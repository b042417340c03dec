/*
 * Implements the Fourier filter dialogs, which keep their parameters in members, show them in
 * lists, boxes and sliders, and plot the resulting frequency response. ResetParameters finds the
 * response length n first, since the default cut-offs, the slider ranges and the curve's size all
 * follow from it. A user's change is stored in the members, by ReadControls or by a slider or spin
 * handler, and then ParameterChanged writes the members back to the controls, rebuilds m_Response
 * and repaints the chart. Operate runs the filter on the image from the same members, so the chart
 * and the result share their parameters.
 */
#include "viewer/processing/dialogs/MCDlgFFT.h"

#include "platform/ui/FontMap.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/processing/FilterResponses.h"
#include "viewer/processing/dialogs/MCChartButton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavren::processing {

namespace {

// The chart button's 300 x 171 dialog units.
constexpr QSize kResponseChartSize(450, 278);
const QColor kChartBackground(255, 255, 220);
const QColor kChartInk(164, 0, 0);
const QColor kCurveInk(0, 0, 164);

// Any value but 1 counts as Butterworth, the same choice BuildResponse makes, so the title agrees
// with the curve.
const char* FamilyName(std::int32_t family) { return family == 1 ? "Chebyshev" : "Butterworth"; }

}  // namespace

// Returns 0 without a source. A selection box from 10 to 109 across and 10 to 59 down gives 99,
// the larger difference. A box of a single pixel gives 0, which ResetParameters treats as no
// curve.
std::int32_t FFTResponseLength(viewer::CZeltoDICOMDoc* document, const MCBitmap* source) {
    if (!source) return 0;
    if (viewer::MCImageItem* item = document ? document->GetCurrentFrameItem() : nullptr) {
        const view::MCSelection& selection = item->selection;
        if (!selection.IsEmpty()) {
            const view::MCRect& box = selection.m_rcBounds;
            return std::max(box.right - box.left, box.bottom - box.top);
        }
    }
    return std::max(source->GetWidth(), source->GetHeight());
}

QStringList DrawFFTResponse(QPainter& painter, QSize client, const QString& title, const QString& fontFamily,
                            std::span<const double> curve, std::int32_t n, std::int32_t last,
                            const std::vector<std::int32_t>& marked, bool rightAlignedLabels) {
    // A client of 450 x 278 gives an image of 440 x 268. One too small for any image draws nothing
    // and returns no labels.
    const int W = client.width() - 10, H = client.height() - 10;
    QStringList labels;
    if (W <= 0 || H <= 0) return labels;
    QImage off(W, H, QImage::Format_RGB32);
    {
        // This painter lives in its own block so that it has finished with the image before the
        // image is drawn to the client.
        QPainter p(&off);
        p.fillRect(0, 0, W, H, kChartBackground);
        QFont titleFont(ui::InstalledFontFamily(fontFamily));
        titleFont.setPixelSize(14);
        p.setFont(titleFont);
        const int th = QFontMetrics(titleFont).height();
        p.fillRect(QRect(QPoint(10, 5), QPoint(W - 10, th + 15)), kChartBackground);
        p.setPen(kChartInk);
        p.drawText(QRect(0, 10, W, th), Qt::AlignHCenter | Qt::AlignVCenter, title);

        QFont axisFont(ui::InstalledFontFamily(fontFamily));
        axisFont.setPixelSize(12);
        p.setFont(axisFont);
        const QFontMetrics fm(axisFont);
        const int lw = fm.horizontalAdvance(QStringLiteral("0.0000")), lh = fm.height();
        // The left margin holds a gain label, the right one half a label and the bottom two text
        // lines. With H = 268, th = 17 and lh = 15, the plot runs from yt = 42 down to yb = 238,
        // so P = 196.
        const int x0 = lw, x1 = W - lw / 2, yb = H - 2 * lh, yt = th + 25, P = yb - yt;

        p.setPen(QPen(kChartInk, 2));
        p.drawLine(x0, yb, x1, yb);
        p.drawLine(x0, th + 20, x0, yb);
        p.setPen(QPen(kChartInk, 1));
        const char* gains[5] = {"1.00", "0.75", "0.50", "0.25", "0.00"};
        for (int k = 0; k < 5; ++k) {
            // Gain 1.00 is at the top and 0.00 on the axis: with yt = 42 and P = 196 the ticks
            // fall at 42, 91, 140, 189 and 238.
            const int y = yt + k * P / 4;
            p.drawLine(x0 - 5, y, x0, y);
            p.drawText(QRect(QPoint(0, y - lh / 2), QPoint(x0 - 7, y - lh / 2 + lh - 1)),
                       Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(gains[k]));
        }
        p.setPen(QPen(kChartInk, 1, Qt::DotLine));
        // Four lines are enough, as the fifth, at gain 0, would lie on the axis.
        for (int k = 0; k < 4; ++k) {
            const int y = yt + k * P / 4;
            p.drawLine(x0, y, x1, y);
        }
        const double half = n * 0.5, sixteenth = n * 0.0625;
        // Pixels per index, chosen so that n/2 falls on x1: n = 256 over 384 pixels gives 3. An n
        // of 0 gives a scale of 0 instead of a division by zero.
        const double s = half > 0 ? (x1 - x0) / half : 0.0;
        for (int k = 0; k <= 8; ++k) {
            // The position comes from the unrounded index, so the grid stays even when n is not a
            // multiple of 16; only the label shows a rounded index.
            const int xk = x0 + ChartRound(k * sixteenth * s);
            p.setPen(QPen(kChartInk, 1, Qt::DotLine));
            p.drawLine(xk, yt, xk, yb);
            p.setPen(QPen(kChartInk, 1));
            p.drawLine(xk, yb, xk, yb + 5);
            const QString label = QString::asprintf("%d", ChartRound(k * sixteenth));
            const int tw = fm.horizontalAdvance(label);
            p.drawText(QRect(QPoint(xk - tw / 2 - 1, H - lh - 5), QPoint(xk + tw / 2 + 1, H)),
                       (rightAlignedLabels ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignTop, label);
            labels << label;
        }
        const QPen solid(kCurveInk, 2), dotted(kCurveInk, 1, Qt::DotLine);
        p.setPen(solid);
        // Gain 0 lies on the axis and gain 1 at yt; with P = 196 a gain of 0.5 is drawn 98 pixels
        // above the axis.
        const auto point = [&](std::int32_t i) { return QPoint(x0 + ChartRound(i * s), yb - ChartRound(curve[i] * P)); };
        // Each step joins a point to the one before it, so it starts at 1 and stops at `last` or
        // at the end of the curve, whichever comes first. Guides are drawn only at end points
        // reached here: a mark at 0 or beyond `last` gets none.
        for (std::int32_t i = 1; i <= last && static_cast<std::size_t>(i) < curve.size(); ++i) {
            p.drawLine(point(i - 1), point(i));
            if (std::find(marked.begin(), marked.end(), i) == marked.end()) continue;
            const QPoint at = point(i);
            p.setPen(dotted);
            p.drawLine(at, QPoint(at.x(), yb));
            p.drawLine(QPoint(x0, at.y()), at);
            // The next curve segment needs the solid pen back.
            p.setPen(solid);
        }
    }
    painter.drawImage(5, 5, off);
    return labels;
}

// ---- Shared

MCDlgFFTBase::MCDlgFFTBase(int resource, QWidget* parent) : MCDlgPreview(resource, parent) {
    setWindowTitle(QStringLiteral("Dialog"));
    m_pChart = new MCChartButton(this, 1059, kResponseChartSize);
    // The callback reads the members when the chart is painted, so changing them and calling
    // update() is enough. It also calls the virtual Title() and Marked(), which must not happen
    // before the derived dialog is constructed.
    m_pChart->draw = [this](QPainter& painter) {
        if (m_Response.empty() || m_nLength < 1) {
            painter.fillRect(m_pChart->rect(), palette().color(QPalette::Button));
            return;
        }
        // The last index drawn is n/2 - 1: 127 for n = 256.
        DrawFFTResponse(painter, m_pChart->size(), Title(), QStringLiteral("Arial"), m_Response, m_nLength,
                        m_nLength / 2 - 1, Marked());
    };
}

// Creates the dialog's own layout, so it is called once, at the start of each derived constructor,
// which then fills the returned grid.
QGridLayout* MCDlgFFTBase::Frame() {
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(m_pChart);
    auto* group = new QGroupBox(tr("Filter design"), this);
    auto* grid = new QGridLayout(group);
    left->addWidget(group);
    outer->addLayout(left);
    outer->addLayout(AddButtons(1228));
    return grid;
}

QComboBox* MCDlgFFTBase::AddList(QGridLayout* into, int row, const QString& label, int id, const QStringList& items) {
    auto* box = new QGroupBox(label, this);
    auto* line = new QHBoxLayout(box);
    auto* list = new QComboBox(box);
    list->setObjectName(QString::number(id));
    // The items go in before the signal is connected: filling an empty list changes its current
    // index, and the handler would then read controls that do not exist yet.
    list->addItems(items);
    if (id == 1093) ui::SetAnswerAlias(list, "degree");
    line->addWidget(list);
    line->addStretch();
    into->addWidget(box, row, 0);
    // A choice in the list takes in all the controls, including a number typed but not yet used.
    // If a box cannot be read, nothing changes; otherwise focus goes to the OK button, found by
    // its object name "1".
    connect(list, &QComboBox::currentIndexChanged, this, [this] {
        if (!ReadControls()) return;
        ParameterChanged();
        if (auto* ok = findChild<QPushButton*>(QStringLiteral("1"))) ok->setFocus();
    });
    return list;
}

// Sets the first slider ranges, since ResetParameters leaves them alone until the window exists.
void MCDlgFFTBase::OnInitDialog() {
    if (!m_strCaption.isEmpty()) setWindowTitle(m_strCaption);
    SetSliderRanges();
}

void MCDlgFFTBase::ResetParameters() {
    m_nLength = FFTResponseLength(Document(), Source());
    if (!Source() || m_nLength < 1) {
        // An empty curve makes BuildResponse return at once and the chart paint a plain button
        // face.
        m_Response.clear();
        return;
    }
    ResetCutOffs();
    if (WindowExists()) SetSliderRanges();
    // The curve must have its n entries before BuildResponse, which does nothing on an empty one.
    m_Response.assign(static_cast<std::size_t>(m_nLength), 0.0);
    BuildResponse();
}

// The members must already hold the new values, because the controls are overwritten from them.
// The curve is rebuilt before the repaint that reads it.
void MCDlgFFTBase::ParameterChanged() {
    ShowValues();
    BuildResponse();
    m_pChart->update();
}

// ---- Low and high pass

MCDlgFFTLoHi::MCDlgFFTLoHi(QWidget* parent) : MCDlgFFTBase(349, parent) {
    QGridLayout* grid = Frame();
    m_pFamily = AddList(grid, 0, tr("Family"), 1092, {QStringLiteral("Butterworth"), QStringLiteral("Chebyshev")});
    m_pDegree = AddList(grid, 1, tr("Degree"), 1093, {"1", "2", "3", "4", "5", "6"});
    m_cutOff = AddTrio(grid, 2, tr("Cut off frequency"), 1263, 1095, 1098);
    ui::SetAnswerAlias(m_pFamily, "family");
    ui::SetAnswerAlias(m_cutOff.box, "cutoff");
    // Shows the members' defaults, so the degree list starts at 2 and not at its first item.
    ShowValues();
}

std::unique_ptr<MCBitmap> MCDlgFFTLoHi::Operate(const MCImageProc& proc) const {
    return m_nKind == 1 ? proc.FFTHighPass(m_nFamily, m_nDegree, m_nCutOff, 0.0)
                        : proc.FFTLowPass(m_nFamily, m_nDegree, m_nCutOff, 0.0);
}

// Returns false before storing anything if the box does not hold a number. List indices start at 0
// and degrees at 1, so index 3 means degree 4; a list with no current item (-1) counts as its
// first.
bool MCDlgFFTLoHi::ReadControls() {
    const auto cutOff = ReadInt(m_cutOff.box);
    if (!cutOff) return false;
    m_nCutOff = *cutOff;
    m_nFamily = std::max(0, m_pFamily->currentIndex());
    m_nDegree = std::max(0, m_pDegree->currentIndex()) + 1;
    return true;
}

void MCDlgFFTLoHi::ShowValues() {
    // Without the blockers, setting a list would run its handler, which would read the old cut-off
    // text back over the new value before it is shown below.
    const QSignalBlocker family(m_pFamily), degree(m_pDegree);
    m_pFamily->setCurrentIndex(std::clamp(m_nFamily, 0, 1));
    m_pDegree->setCurrentIndex(std::clamp(m_nDegree, 1, 6) - 1);
    m_cutOff.box->setText(QString::number(m_nCutOff));
    SetSliderPosition(m_cutOff, m_nCutOff);
}

// For n = 256 the slider covers 0 to 127.
void MCDlgFFTLoHi::SetSliderRanges() { SetSlider(m_cutOff, 0, (m_nLength - 1) / 2, m_nCutOff); }

void MCDlgFFTLoHi::BuildResponse() {
    if (m_Response.empty()) return;
    std::fill(m_Response.begin(), m_Response.end(), 0.0);
    const std::int32_t type = m_nKind == 1 ? kHighPass : kLowPass;
    // The response functions take two cut-offs; a low or high pass has one, and 0 is passed for
    // the second.
    if (m_nFamily == 1) ChebyshevResponse(type, m_Response.data(), m_nLength, m_nDegree, m_nCutOff, 0);
    else ButterworthResponse(type, m_Response.data(), m_nLength, m_nDegree, m_nCutOff, 0);
}

// Gives, for example, "Butterworth Low pass Fco=32".
QString MCDlgFFTLoHi::Title() const {
    return QString::asprintf("%s %s Fco=%d", FamilyName(m_nFamily), m_nKind == 1 ? "High pass" : "Low pass",
                             static_cast<int>(m_nCutOff));
}

void MCDlgFFTLoHi::OnSliderMoved(int) {
    m_nCutOff = SliderPosition(m_cutOff);
    ParameterChanged();
}

void MCDlgFFTLoHi::OnSpinStep(int, int steps) {
    // `steps` may be negative. With n = 256, five steps up from 126 stop at 128.
    m_nCutOff = std::clamp(m_nCutOff + steps, 0, std::max(0, m_nLength / 2));
    ParameterChanged();
}

// ---- Band pass and band reject

MCDlgFFTBand::MCDlgFFTBand(QWidget* parent) : MCDlgFFTBase(249, parent) {
    QGridLayout* grid = Frame();
    m_pFamily = AddList(grid, 0, tr("Family"), 1092, {QStringLiteral("Butterworth"), QStringLiteral("Chebyshev")});
    m_pDegree = AddList(grid, 1, tr("Degree"), 1093, {"1", "2", "3", "4", "5", "6"});
    m_low = AddTrio(grid, 2, tr("Low cut off frequency"), 1101, 1102, 1114);
    m_high = AddTrio(grid, 3, tr("High cut off frequency"), 1264, 1096, 1100);
    ui::SetAnswerAlias(m_pFamily, "family");
    ui::SetAnswerAlias(m_low.box, "low");
    ui::SetAnswerAlias(m_high.box, "high");
    ShowValues();
}

std::unique_ptr<MCBitmap> MCDlgFFTBand::Operate(const MCImageProc& proc) const {
    return m_nKind == 1 ? proc.FFTBandReject(m_nFamily, m_nDegree, m_nLowCutOff, m_nHighCutOff, 0.0)
                        : proc.FFTBandPass(m_nFamily, m_nDegree, m_nLowCutOff, m_nHighCutOff, 0.0);
}

// Both boxes are read before either value is stored, so an unreadable high cut-off leaves the low
// one unchanged too.
bool MCDlgFFTBand::ReadControls() {
    const auto low = ReadInt(m_low.box);
    if (!low) return false;
    const auto high = ReadInt(m_high.box);
    if (!high) return false;
    m_nLowCutOff = *low;
    m_nHighCutOff = *high;
    m_nFamily = std::max(0, m_pFamily->currentIndex());
    m_nDegree = std::max(0, m_pDegree->currentIndex()) + 1;
    return true;
}

void MCDlgFFTBand::ShowValues() {
    const QSignalBlocker family(m_pFamily), degree(m_pDegree);
    m_pFamily->setCurrentIndex(std::clamp(m_nFamily, 0, 1));
    m_pDegree->setCurrentIndex(std::clamp(m_nDegree, 1, 6) - 1);
    m_low.box->setText(QString::number(m_nLowCutOff));
    m_high.box->setText(QString::number(m_nHighCutOff));
    SetSliderPosition(m_low, m_nLowCutOff);
    SetSliderPosition(m_high, m_nHighCutOff);
}

void MCDlgFFTBand::ResetCutOffs() {
    m_nLowCutOff = m_nLength / 8;
    // Multiplies before dividing: n = 100 gives 25 here and 12 for the low cut-off.
    m_nHighCutOff = 2 * m_nLength / 8;
}

// The ranges are offset by one, which leaves room for low < high at both ends: for n = 256, 0 to
// 126 and 1 to 127.
void MCDlgFFTBand::SetSliderRanges() {
    SetSlider(m_low, 0, (m_nLength - 1) / 2 - 1, m_nLowCutOff);
    SetSlider(m_high, 1, (m_nLength - 1) / 2, m_nHighCutOff);
}

void MCDlgFFTBand::BuildResponse() {
    if (m_Response.empty()) return;
    std::fill(m_Response.begin(), m_Response.end(), 0.0);
    const std::int32_t type = m_nKind == 1 ? kBandReject : kBandPass;
    if (m_nFamily == 1) ChebyshevResponse(type, m_Response.data(), m_nLength, m_nDegree, m_nLowCutOff, m_nHighCutOff);
    else ButterworthResponse(type, m_Response.data(), m_nLength, m_nDegree, m_nLowCutOff, m_nHighCutOff);
}

QString MCDlgFFTBand::Title() const {
    return QString::asprintf("%s %s LFco=%d HFco=%d", FamilyName(m_nFamily), m_nKind == 1 ? "Band reject" : "Band pass",
                             static_cast<int>(m_nLowCutOff), static_cast<int>(m_nHighCutOff));
}

// The slider being moved wins and pushes the other cut-off ahead of it: low dragged to 50 with
// high at 40 puts high at 51.
void MCDlgFFTBand::OnSliderMoved(int sliderId) {
    if (sliderId == m_low.sliderId) {
        m_nLowCutOff = SliderPosition(m_low);
        if (m_nLowCutOff >= m_nHighCutOff) m_nHighCutOff = m_nLowCutOff + 1;
    } else {
        m_nHighCutOff = SliderPosition(m_high);
        if (m_nLowCutOff >= m_nHighCutOff) m_nLowCutOff = m_nHighCutOff - 1;
    }
    ParameterChanged();
}

void MCDlgFFTBand::OnSpinStep(int sliderId, int steps) {
    const std::int32_t half = m_nLength / 2;
    if (sliderId == m_low.sliderId) {
        // Low stops one short of n/2, so that the high cut-off pushed up by it still fits: for n =
        // 256, low ends at 127 and high at 128.
        m_nLowCutOff = std::clamp(m_nLowCutOff + steps, 0, std::max(0, half - 1));
        if (m_nLowCutOff >= m_nHighCutOff) m_nHighCutOff = m_nLowCutOff + 1;
    } else {
        m_nHighCutOff += steps;
        if (m_nHighCutOff <= 0) m_nHighCutOff = 1;
        if (m_nHighCutOff > half) m_nHighCutOff = half;
        if (m_nLowCutOff >= m_nHighCutOff) m_nLowCutOff = m_nHighCutOff - 1;
    }
    ParameterChanged();
}

// ---- Inverse filter

MCDlgFFTInverse::MCDlgFFTInverse(QWidget* parent) : MCDlgFFTBase(348, parent) {
    QGridLayout* grid = Frame();
    m_pDegree = AddList(grid, 0, tr("Degree"), 1093, {"1", "2", "3", "4", "5", "6"});
    m_shift = AddTrio(grid, 1, tr("Shift"), 1099, 1094, 1097);
    m_cutOff = AddTrio(grid, 2, tr("Cut off frequency"), 1263, 1095, 1098);
    ui::SetAnswerAlias(m_shift.box, "shift");
    ui::SetAnswerAlias(m_cutOff.box, "cutoff");
    ShowValues();
}

std::unique_ptr<MCBitmap> MCDlgFFTInverse::Operate(const MCImageProc& proc) const {
    return proc.FFTInverseFilter(m_nDegree, m_nCutOff, m_dShift);
}

// Both numbers must be readable before any member changes.
bool MCDlgFFTInverse::ReadControls() {
    const auto shift = ReadDouble(m_shift.box);
    if (!shift) return false;
    const auto cutOff = ReadInt(m_cutOff.box);
    if (!cutOff) return false;
    m_dShift = *shift;
    m_nCutOff = *cutOff;
    m_nDegree = std::max(0, m_pDegree->currentIndex()) + 1;
    return true;
}

void MCDlgFFTInverse::ShowValues() {
    const QSignalBlocker degree(m_pDegree);
    m_pDegree->setCurrentIndex(std::clamp(m_nDegree, 1, 6) - 1);
    m_shift.box->setText(QString::asprintf("%.2f", m_dShift));
    m_cutOff.box->setText(QString::number(m_nCutOff));
    // The slider counts hundredths. Adding 0.5 rounds to the nearest: 0.29 * 100 is slightly under
    // 29 in binary and would be cut to 28.
    SetSliderPosition(m_shift, static_cast<int>(m_dShift * 100 + 0.5));
    SetSliderPosition(m_cutOff, m_nCutOff);
}

void MCDlgFFTInverse::SetSliderRanges() {
    SetSlider(m_cutOff, 0, (m_nLength - 1) / 2, m_nCutOff);
    // 0 to 99 hundredths keeps the shift below 1.
    SetSlider(m_shift, 0, 99, static_cast<int>(m_dShift * 100 + 0.5));
}

void MCDlgFFTInverse::BuildResponse() {
    if (m_Response.empty()) return;
    std::fill(m_Response.begin(), m_Response.end(), 0.0);
    InverseFilterResponse(m_nLength, m_Response.data(), m_nDegree, m_nCutOff);
    // The floor is applied to the finished curve, so it has to follow InverseFilterResponse.
    LiftResponseFloor(m_Response.data(), m_nLength, m_dShift);
}

QString MCDlgFFTInverse::Title() const {
    return QString::asprintf("%s Fco=%d Shift=%.2f", "Inverse", static_cast<int>(m_nCutOff), m_dShift);
}

// Takes both sliders whichever one moved; OnSliderReleased takes only the one released.
void MCDlgFFTInverse::OnSliderMoved(int) {
    m_nCutOff = SliderPosition(m_cutOff);
    m_dShift = SliderPosition(m_shift) / 100.0;
    ParameterChanged();
}

void MCDlgFFTInverse::OnSliderReleased(int sliderId) {
    if (sliderId == m_shift.sliderId) m_dShift = SliderPosition(m_shift) / 100.0;
    else m_nCutOff = SliderPosition(m_cutOff);
    ParameterChanged();
}

void MCDlgFFTInverse::OnSpinStep(int sliderId, int steps) {
    if (sliderId == m_shift.sliderId) {
        // Hundredths, so that steps do not gather binary fractions.
        double shift = std::round((m_dShift + steps / 100.0) * 100.0) / 100.0;
        if (shift < 0) shift = 0;
        // One step up from 0.99 rounds to 1.00 and is put back to 0.99, the slider's upper end.
        if (shift >= 1) shift = 0.99;
        m_dShift = shift;
    } else {
        m_nCutOff = std::clamp(m_nCutOff + steps, 0, std::max(0, m_nLength / 2));
    }
    ParameterChanged();
}

}  // namespace tavren::processing
