/*
 * Measures histograms of a bitmap and holds the dialogs for viewing them, for hue, saturation and
 * value, and for brightness and contrast. Grey 16-bit images are counted with one bin per value of
 * their range and resampled to 256 bins for drawing, while other images are counted in 256 bins
 * directly. The two adjusting dialogs keep their settings in integer members: slider and spin
 * handlers change those, ShowValues copies them back to boxes and sliders, AutoPreview follows,
 * and Operate passes them to the image processing. The viewing dialog measures once, when it is
 * initialised, and then switches between stored results.
 */
#include "viewer/processing/dialogs/MCDlgHistogram.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/processing/dialogs/MCChartButton.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::processing {

namespace {

// The wait cursor while the histograms are measured, taken down however it ends.
struct MeasuringCursor {
    MeasuringCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~MeasuringCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Null stands for every case without a usable selection: no document, no frame, no mask or an
// empty one. The pointer leads into the document's frame item, so it must not be used after that
// item is gone.
const MCSelection* MeasuredSelection(const viewer::CZeltoDICOMDoc* document) {
    const viewer::MCImageItem* item = document ? document->GetCurrentFrameItem() : nullptr;
    if (!item || !item->selection.HasMask() || item->selection.IsEmpty()) return nullptr;
    return &item->selection;
}

Histogram256 LuminosityHistogram(const MCBitmap& bitmap, const MCSelection* selection) {
    const auto header = bitmap.GetHeader();
    if (header.bitsPerPixel == 16 && !MCBitmap::IsColor(bitmap.GetBlock())) {
        // Computed in 64 bits because the difference of two 32-bit limits can overflow. A range of
        // 0 .. 4095 gives 4096 bins, and a maximum below the minimum still gives one.
        const std::int64_t n = std::max<std::int64_t>(1, static_cast<std::int64_t>(header.maximum) - header.minimum + 1);
        std::vector<std::int32_t> counts(static_cast<std::size_t>(n));
        MCBitmap::Histogram(bitmap.GetBlock(), &bitmap, view::RegionOf(selection), counts);
        return ResampleHistogram(counts);
    }
    Histogram256 bins{};
    MCBitmap::Histogram(bitmap.GetBlock(), &bitmap, view::RegionOf(selection), bins);
    return bins;
}

// ---- Histogram

MCDlgHistogram::MCDlgHistogram(const MCBitmap* bitmap, const MCSelection* selection, QWidget* parent)
    : MCDlgParameters(250, parent), m_pBitmap(bitmap), m_pSelection(selection) {
    // The bitmap and the selection are kept as pointers and read later, in OnInitDialog, so both
    // must outlive the construction of the dialog.
    setWindowTitle(tr("Histogram"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pChannels = new QComboBox(this);
    m_pChannels->setObjectName(QStringLiteral("1008"));
    left->addWidget(m_pChannels);
    m_pPicture = new MCChartButton(this, 1183, kHistogramPictureSize);
    left->addWidget(m_pPicture);
    m_pMean = new QLabel(this);
    m_pMean->setObjectName(QStringLiteral("1253"));
    m_pStdDev = new QLabel(this);
    m_pStdDev->setObjectName(QStringLiteral("1254"));
    left->addWidget(m_pMean);
    left->addWidget(m_pStdDev);
    outer->addLayout(left);
    outer->addLayout(AddButtons(0));
    // The dialog only shows: OK closes it.
    if (auto* cancel = findChild<QWidget*>(QStringLiteral("2"))) cancel->hide();
    m_pPicture->draw = [this](QPainter& painter) {
        const Histogram256& bins = m_histograms[m_nChannel];
        // A grey image uses colour slot 0. OnChannel keeps m_nChannel within the histograms that
        // were measured, so it can index them directly here.
        DrawHistogramPicture(painter, *m_pPicture,
                    HistogramPicture(bins, LevelledScale(bins), ChannelBarColour(m_bColor ? m_nChannel : 0)));
    };
}

void MCDlgHistogram::OnInitDialog() {
    m_pChannels->clear();
    if (m_pBitmap) {
        // Lives to the end of this block, so the normal cursor is back before the first channel is
        // shown.
        MeasuringCursor wait;
        const std::uint8_t* block = m_pBitmap->GetBlock();
        m_bColor = MCBitmap::IsColor(block);
        // Slot 0 holds the luminosity and slots 1 to 3 red, green and blue, the order in which the
        // combo box is filled. OnChannel relies on this, using the box's index for the histogram,
        // mean and deviation alike.
        m_histograms[0] = LuminosityHistogram(*m_pBitmap, m_pSelection);
        m_dMean[0] = MCBitmap::MeanInSelection(block, m_pBitmap, view::RegionOf(m_pSelection));
        m_dStdDev[0] = MCBitmap::StdDevInSelection(block, m_pBitmap, view::RegionOf(m_pSelection));
        m_pChannels->addItem(tr("Luminosity"));
        if (m_bColor) {
            for (const char* name : {"Red Channel", "Green Channel", "Blue Channel"}) m_pChannels->addItem(tr(name));
            MCBitmap::HistogramRed(block, view::RegionOf(m_pSelection), m_histograms[1]);
            MCBitmap::HistogramGreen(block, view::RegionOf(m_pSelection), m_histograms[2]);
            MCBitmap::HistogramBlue(block, view::RegionOf(m_pSelection), m_histograms[3]);
            m_dMean[1] = MCBitmap::MeanRed(block, view::RegionOf(m_pSelection));
            m_dMean[2] = MCBitmap::MeanGreen(block, view::RegionOf(m_pSelection));
            m_dMean[3] = MCBitmap::MeanBlue(block, view::RegionOf(m_pSelection));
            m_dStdDev[1] = MCBitmap::StdDevRed(m_pBitmap, block, view::RegionOf(m_pSelection));
            m_dStdDev[2] = MCBitmap::StdDevGreen(m_pBitmap, block, view::RegionOf(m_pSelection));
            m_dStdDev[3] = MCBitmap::StdDevBlue(m_pBitmap, block, view::RegionOf(m_pSelection));
        }
    }
    m_pChannels->setCurrentIndex(0);
    // Called by hand because the signal is connected afterwards; filling the box therefore does
    // not run OnChannel on half-measured data.
    OnChannel(0);
    connect(m_pChannels, &QComboBox::currentIndexChanged, this, &MCDlgHistogram::OnChannel);
}

void MCDlgHistogram::OnChannel(int index) {
    // An empty combo box reports -1, which becomes 0; a grey image has slot 0 alone.
    m_nChannel = std::clamp(index, 0, m_bColor ? 3 : 0);
    if (auto* ok = findChild<QWidget*>(QStringLiteral("1"))) ok->setFocus();
    m_pMean->setText(QString::asprintf("Mean Value: %.2f", m_dMean[m_nChannel]));
    m_pStdDev->setText(QString::asprintf("Std. Deviation: %.2f", m_dStdDev[m_nChannel]));
    m_pPicture->update();
}

// ---- Hue, saturation and value

MCDlgHSV::MCDlgHSV(QWidget* parent) : MCDlgPreview(368, parent) {
    setWindowTitle(tr("Hue, Saturation and Value"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* grid = new QGridLayout;
    // The first of the three ids is the slider's, the one that Value and the handlers compare
    // with.
    m_trios[0] = AddTrio(grid, 0, tr("Hue"), 1151, 1152, 1153);
    m_trios[1] = AddTrio(grid, 1, tr("Saturation"), 1154, 1155, 1156, QStringLiteral("%"));
    m_trios[2] = AddTrio(grid, 2, tr("Value"), 1157, 1158, 1159, QStringLiteral("%"));
    const char* hsv[3] = {"hue", "saturation", "value"};
    for (int i = 0; i < 3; ++i) ui::SetAnswerAlias(m_trios[i].box, hsv[i]);
    left->addLayout(grid);
    outer->addLayout(left);
    outer->addLayout(AddButtons(1228));
    left->addWidget(AddModePair());
}

// Hue runs over a full turn, from -180 to 180, the other two over percentages. Value returns the
// same limits for the spin buttons, so the two places must agree.
void MCDlgHSV::OnInitDialog() {
    SetSlider(m_trios[0], -180, 180, m_nHue);
    SetSlider(m_trios[1], -100, 100, m_nSaturation);
    SetSlider(m_trios[2], -100, 100, m_nValue);
}

std::unique_ptr<MCBitmap> MCDlgHSV::Operate(const MCImageProc& proc) const {
    return proc.HueSaturationValue(m_nHue, m_nSaturation, m_nValue);
}

// Stores as it goes: if the saturation box is refused, the hue has already been replaced while
// saturation and value keep their old numbers.
bool MCDlgHSV::ReadControls() {
    std::int32_t* values[3] = {&m_nHue, &m_nSaturation, &m_nValue};
    for (int i = 0; i < 3; ++i) {
        const auto v = ReadInt(m_trios[i].box);
        if (!v) return false;
        *values[i] = *v;
    }
    return true;
}

void MCDlgHSV::ShowValues() {
    const std::int32_t values[3] = {m_nHue, m_nSaturation, m_nValue};
    for (int i = 0; i < 3; ++i) m_trios[i].box->setText(QString::number(values[i]));
    // The boxes can be filled at any time, but the sliders are set only once the window exists.
    if (WindowExists())
        for (int i = 0; i < 3; ++i) SetSliderPosition(m_trios[i], values[i]);
}

// Returns the setting that belongs to a slider and puts its limit, the same in both directions,
// into `limit`. Ids other than those of hue and saturation are taken as the value slider.
std::int32_t* MCDlgHSV::Value(int sliderId, int* limit) {
    *limit = sliderId == 1151 ? 180 : 100;
    return sliderId == 1151 ? &m_nHue : sliderId == 1154 ? &m_nSaturation : &m_nValue;
}

// Takes all three positions, whichever slider moved, and asks for a preview.
void MCDlgHSV::OnSliderMoved(int) {
    m_nHue = SliderPosition(m_trios[0]);
    m_nSaturation = SliderPosition(m_trios[1]);
    m_nValue = SliderPosition(m_trios[2]);
    ShowValues();
    AutoPreview();
}

// Stores just the released slider's position and, unlike OnSliderMoved, asks for no preview.
// `limit` is needed for the call alone.
void MCDlgHSV::OnSliderReleased(int sliderId) {
    int limit = 0;
    std::int32_t* value = Value(sliderId, &limit);
    for (const auto& trio : m_trios)
        if (trio.sliderId == sliderId) *value = SliderPosition(trio);
    ShowValues();
}

void MCDlgHSV::OnSpinStep(int sliderId, int steps) {
    // Typed text is taken up first, so the step starts from what the box shows; a refused box
    // cancels the step.
    if (!ReadControls()) return;
    int limit = 0;
    // Hue stops at its limit and does not wrap: 175 plus 10 steps gives 180. The sum is formed in
    // 64 bits so that it cannot overflow before it is held to the range.
    std::int32_t* value = Value(sliderId, &limit);
    *value = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{*value} + steps, -limit, limit));
    ShowValues();
    AutoPreview();
}

// ---- Brightness and contrast

MCDlgBrightnessContrast::MCDlgBrightnessContrast(QWidget* parent) : MCDlgPreview(297, parent) {
    setWindowTitle(tr("Brightness - Contrast"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pPicture = new MCChartButton(this, 1002, kHistogramPictureSize);
    left->addWidget(m_pPicture);
    auto* grid = new QGridLayout;
    m_trios[0] = AddTrio(grid, 0, tr("Brightness"), 1290, 1291, 1292, QStringLiteral("%"));
    m_trios[1] = AddTrio(grid, 1, tr("Contrast"), 1293, 1295, 1294, QStringLiteral("%"));
    ui::SetAnswerAlias(m_trios[0].box, "brightness");
    ui::SetAnswerAlias(m_trios[1].box, "contrast");
    left->addLayout(grid);
    outer->addLayout(left);
    outer->addLayout(AddButtons(1228));
    left->addWidget(AddModePair());
    m_pPicture->draw = [this](QPainter& painter) {
        // Stays empty until ResetParameters has found a source bitmap.
        if (m_histogram.empty()) return;
        const Histogram256 bins = ResampleHistogram(m_histogram);
        Histogram256 levelled{};
        const std::int32_t scale = LevelledScale(bins, &levelled);
        DrawHistogramPicture(painter, *m_pPicture, HistogramPicture(levelled, scale, QColor(0, 0, 0)));
    };
}

void MCDlgBrightnessContrast::ResetParameters() {
    // Emptied before the source is looked for, so that without one the picture draws nothing and
    // not an earlier image's counts.
    m_histogram.clear();
    m_nBrightness = m_nContrast = 0;
    const MCBitmap* source = Source();
    if (!source) return;
    const auto header = source->GetHeader();
    const bool wide = header.bitsPerPixel == 16 && !MCBitmap::IsColor(source->GetBlock());
    // The same choice of bins as in LuminosityHistogram, but the full counts are kept here, since
    // Operate hands them on; the reduction to 256 happens at each painting.
    const std::int64_t n = wide ? std::max<std::int64_t>(1, std::int64_t{header.maximum} - header.minimum + 1) : 256;
    m_histogram.assign(static_cast<std::size_t>(n), 0);
    MCBitmap::Histogram(source->GetBlock(), source, view::RegionOf(MeasuredSelection(Document())), m_histogram);
    if (m_pPicture) m_pPicture->update();
}

void MCDlgBrightnessContrast::OnInitDialog() {
    SetSlider(m_trios[0], -100, 100, m_nBrightness);
    SetSlider(m_trios[1], -100, 100, m_nContrast);
}

std::unique_ptr<MCBitmap> MCDlgBrightnessContrast::Operate(const MCImageProc& proc) const {
    // Only the preview counts its result into the picture's histogram; the other frames of the
    // command's run leave it alone.
    if (proc.Source() == Source() && !m_histogram.empty())
        return proc.BrightnessContrast(m_histogram, m_nBrightness, m_nContrast);
    return proc.BrightnessContrast({}, m_nBrightness, m_nContrast);
}

bool MCDlgBrightnessContrast::ReadControls() {
    // Both boxes are read before either member is written, so a refused contrast leaves the
    // brightness unchanged too.
    const auto b = ReadInt(m_trios[0].box);
    if (!b) return false;
    const auto c = ReadInt(m_trios[1].box);
    if (!c) return false;
    m_nBrightness = *b;
    m_nContrast = *c;
    return true;
}

void MCDlgBrightnessContrast::ShowValues() {
    m_trios[0].box->setText(QString::number(m_nBrightness));
    m_trios[1].box->setText(QString::number(m_nContrast));
    if (WindowExists()) {
        SetSliderPosition(m_trios[0], m_nBrightness);
        SetSliderPosition(m_trios[1], m_nContrast);
    }
}

void MCDlgBrightnessContrast::OnSliderMoved(int) {
    // Held to the range that OnInitDialog gave the sliders, so both ways of setting a value have
    // the same limits.
    m_nBrightness = std::clamp(SliderPosition(m_trios[0]), -100, 100);
    m_nContrast = std::clamp(SliderPosition(m_trios[1]), -100, 100);
    ShowValues();
    AutoPreview();
}

// An id other than 1290 means contrast, here and in OnSpinStep. No preview is asked for.
void MCDlgBrightnessContrast::OnSliderReleased(int sliderId) {
    if (sliderId == 1290) m_nBrightness = SliderPosition(m_trios[0]);
    else m_nContrast = SliderPosition(m_trios[1]);
    ShowValues();
}

void MCDlgBrightnessContrast::OnSpinStep(int sliderId, int steps) {
    if (!ReadControls()) return;
    // A reference, so the assignment below changes the member itself. A brightness of 95 stepped
    // by 10 ends at 100.
    std::int32_t& value = sliderId == 1290 ? m_nBrightness : m_nContrast;
    value = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{value} + steps, -100, 100));
    ShowValues();
    AutoPreview();
}

}  // namespace tavren::processing
