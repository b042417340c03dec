/*
 * Edits tone curves through knots and runs the sampled curves on images. Mouse handlers in
 * MCCurveButton change the knots of the current channel and call RecomputeCurves, which samples
 * them for the dialog's source and reports whether the result is usable. Draw paints those samples
 * and stores the plot rectangle, on which the hit tests depend, so nothing can be hit before the
 * first paint. Operate does not use the dialog's samples but builds its own from the same knots
 * for the bitmap it is given.
 */
#include "viewer/processing/dialogs/MCDlgCurves.h"

#include "viewer/processing/dialogs/Spline.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::processing {

namespace {

constexpr QSize kEditorSize(400, 360);

// Only 16-bit grey bitmaps get a count from their value range: -1024 to 3071 gives 4096 samples.
// The range is computed in 64 bits so that the subtraction cannot overflow, and a maximum below
// the minimum gives 0 instead of a negative count.
int CurveSamples(const MCBitmap& bitmap) {
    const auto header = bitmap.GetHeader();
    if (header.bitsPerPixel != 16 || MCBitmap::IsColor(bitmap.GetBlock())) return 256;
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{header.maximum} - header.minimum + 1, 0, 65536));
}

// An empty curve fails, and so does a NaN sample, since both comparisons are false for it.
bool InUnitRange(const std::vector<double>& curve) {
    return !curve.empty() && std::all_of(curve.begin(), curve.end(), [](double v) { return v >= 0 && v <= 1; });
}

// Indexed by channel number, in the same order as the knot sets.
const QColor kCurveColours[4] = {QColor(0, 0, 0), QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};

}  // namespace

bool SampleCurvesFor(const MCBitmap& bitmap, const std::array<std::vector<double>, 4>& x,
                     const std::array<std::vector<double>, 4>& y, std::array<std::vector<double>, 4>& curves) {
    const int s = CurveSamples(bitmap);
    // Channels that are not sampled stay empty. A false result can still leave samples outside 0
    // to 1 in here, so callers must check the return value before using them on an image.
    curves = {};
    if (!MCBitmap::IsColor(bitmap.GetBlock())) {
        curves[0] = SampleCurve(x[0], y[0], s);
        return InUnitRange(curves[0]);
    }
    for (int c = 1; c < 4; ++c) curves[c] = SampleCurve(x[c], y[c], s);
    // Has to come before the loop below, which indexes all three curves.
    if (curves[1].empty() || curves[2].empty() || curves[3].empty()) return false;
    curves[0].resize(static_cast<std::size_t>(s));
    // Luminosity is derived here and its own knots are ignored for colour. Red 1, green 0.5 and
    // blue 0 give 0.299 + 0.2935 = 0.5925. The weights add up to 1, so the mix stays in range when
    // the three curves do, and only those are checked.
    for (int i = 0; i < s; ++i) curves[0][i] = 0.587 * curves[2][i] + 0.299 * curves[1][i] + 0.114 * curves[3][i];
    return InUnitRange(curves[1]) && InUnitRange(curves[2]) && InUnitRange(curves[3]);
}

// ---- Editor

MCCurveButton::MCCurveButton(MCDlgCurves* dialog, QWidget* parent)
    : MCChartButton(parent, 1059, kEditorSize), m_pDialog(dialog) {
    // Without tracking, Qt reports moves only while a button is held, and OnMove also needs plain
    // hovering to set the cursor.
    setMouseTracking(true);
    ResetKnots();
    mousePress = [this](QMouseEvent* e) { OnPress(e); };
    mouseMove = [this](QMouseEvent* e) { OnMove(e); };
    mouseRelease = [this](QMouseEvent* e) { OnRelease(e); };
    mouseDoubleClick = [this](QMouseEvent* e) { OnDoubleClick(e); };
}

// Changes the knots alone; the dialog's samples stay as they were until RecomputeCurves runs.
void MCCurveButton::ResetKnots() {
    for (int c = 0; c < 4; ++c) {
        m_x[c] = {0.0, 0.5, 1.0};
        m_y[c] = {0.0, 0.5, 1.0};
    }
}

// Index 0 can mean "none" because the two end knots are never tested. The first match from the
// left wins where knots overlap.
int MCCurveButton::HitKnot(QPoint point) const {
    const auto& x = m_x[m_nChannel];
    const auto& y = m_y[m_nChannel];
    if (m_plot.isNull() || x.size() <= 2) return 0;
    for (std::size_t k = 1; k + 1 < x.size(); ++k) {
        const int kx = m_plot.left() + ChartRound((m_plot.right() - m_plot.left()) * x[k]);
        const int ky = m_plot.bottom() - ChartRound((m_plot.bottom() - m_plot.top()) * y[k]);
        if (kx <= point.x() && point.x() <= kx + 8 && ky <= point.y() && point.y() <= ky + 8)
            return static_cast<int>(k);
    }
    return 0;
}

void MCCurveButton::OnPress(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        const int k = HitKnot(p);
        // The end knots cannot be hit, and the size test keeps at least one knot between them.
        // Both vectors lose the same index, as a knot is a pair of equal positions in x and y.
        if (k > 0 && m_x[m_nChannel].size() > 3) {
            m_x[m_nChannel].erase(m_x[m_nChannel].begin() + k);
            m_y[m_nChannel].erase(m_y[m_nChannel].begin() + k);
            m_pDialog->RecomputeCurves(true);
        }
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    m_last = p;
    m_nDragged = HitKnot(p);
    m_bDragging = m_nDragged > 0;
}

void MCCurveButton::OnMove(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // A plot one pixel wide or high has right equal to left or bottom equal to top, and the
    // divisions below would be by zero.
    if (!m_bDragging || m_nDragged <= 0 || m_plot.width() <= 1 || m_plot.height() <= 1) {
        // IsNearCurve moves the point it is given, so it gets a copy.
        QPoint near = p;
        setCursor(m_pDialog->IsNearCurve(near) ? Qt::CrossCursor : Qt::ArrowCursor);
        return;
    }
    double& x = m_x[m_nChannel][m_nDragged];
    double& y = m_y[m_nChannel][m_nDragged];
    const double oldX = x, oldY = y;
    // Pixels become fractions of the plot: 20 pixels over a span of 200 add 0.1. The y difference
    // is taken the other way round because screen rows grow downwards.
    x += static_cast<double>(p.x() - m_last.x()) / (m_plot.right() - m_plot.left());
    y += static_cast<double>(m_last.y() - p.y()) / (m_plot.bottom() - m_plot.top());
    // A refused move keeps the reference point, so the knot follows again from where it stopped.
    if (m_pDialog->RecomputeCurves(false)) {
        m_last = p;
    } else {
        x = oldX;
        y = oldY;
    }
    // Needed after a refused move too: the trial call left samples of the rejected position in the
    // dialog, and this one rebuilds them from the restored knot and repaints.
    m_pDialog->RecomputeCurves(true);
}

void MCCurveButton::OnRelease(QMouseEvent*) {
    m_bDragging = false;
    m_nDragged = 0;
    m_last = QPoint(0, 0);
}

void MCCurveButton::OnDoubleClick(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    auto& xs = m_x[m_nChannel];
    auto& ys = m_y[m_nChannel];
    // Beyond the solver's 102 knots a curve could not be computed: no knot is added then.
    if (HitKnot(p) == 0 && xs.size() < static_cast<std::size_t>(kSplineMaxKnots) && m_pDialog->IsNearCurve(p)) {
        const double nx = static_cast<double>(p.x() - m_plot.left() + 4) / (m_plot.right() - m_plot.left());
        const double ny = static_cast<double>(m_plot.bottom() - p.y() + 4) / (m_plot.bottom() - m_plot.top());
        // Strict comparisons keep the x values ascending and without duplicates; a position equal
        // to an existing knot, or outside the ends, adds nothing.
        for (std::size_t i = 0; i + 1 < xs.size(); ++i)
            if (xs[i] < nx && nx < xs[i + 1]) {
                xs.insert(xs.begin() + static_cast<std::ptrdiff_t>(i + 1), nx);
                ys.insert(ys.begin() + static_cast<std::ptrdiff_t>(i + 1), ny);
                m_pDialog->RecomputeCurves(true);
                break;
            }
    }
    OnRelease(e);
}

// ---- Dialog

MCDlgCurves::MCDlgCurves(QWidget* parent) : MCDlgPreview(367, parent) {
    setWindowTitle(tr("Curves"));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pChannels = new QComboBox(this);
    m_pChannels->setObjectName(QStringLiteral("1191"));
    left->addWidget(m_pChannels);
    m_pEditor = new MCCurveButton(this, this);
    left->addWidget(m_pEditor);
    outer->addLayout(left);
    outer->addLayout(AddButtons(1228));
    m_pEditor->draw = [this](QPainter& painter) { Draw(painter); };
    // Qt emits activated for a user's choice only, so FillChannels can set the index without
    // reaching OnChannel.
    connect(m_pChannels, &QComboBox::activated, this, &MCDlgCurves::OnChannel);
}

void MCDlgCurves::ResetParameters() {
    if (WindowExists() && Source()) FillChannels();
    RecomputeCurves(false);
}

void MCDlgCurves::FillChannels() {
    m_pChannels->clear();
    m_bColor = Source() && MCBitmap::IsColor(Source()->GetBlock());
    m_pChannels->addItem(tr("Luminosity"));
    if (m_bColor)
        for (const char* name : {"Red", "Green", "Blue"}) m_pChannels->addItem(tr(name));
    // Luminosity is always entry 0, so list index and knot set number agree. Colour sources start
    // on red, as their luminosity is computed from the other three and has no knots to drag.
    m_nSelection = m_bColor ? 1 : 0;
    m_pChannels->setCurrentIndex(m_nSelection);
    m_pEditor->m_nChannel = m_nSelection;
}

void MCDlgCurves::OnInitDialog() {
    if (Source()) FillChannels();
    RecomputeCurves(false);
    if (auto* ok = findChild<QWidget*>(QStringLiteral("1"))) ok->setFocus();
}

// Only a repaint is needed, since RecomputeCurves samples the curves of all usable channels at
// once. For grey sources the clamp allows channel 0 alone.
void MCDlgCurves::OnChannel(int index) {
    m_nSelection = std::clamp(index, 0, m_bColor ? 3 : 0);
    m_pEditor->m_nChannel = m_nSelection;
    if (auto* ok = findChild<QWidget*>(QStringLiteral("1"))) ok->setFocus();
    m_pEditor->update();
}

// An empty list reports -1, and the last selection is then kept. Reading cannot fail.
bool MCDlgCurves::ReadControls() {
    if (m_pChannels->currentIndex() >= 0) m_nSelection = m_pChannels->currentIndex();
    return true;
}

// Clears the old samples first, so without a source the curves are empty, the count is 0 and the
// result is false. OnMove relies on the result to accept or refuse a drag.
bool MCDlgCurves::RecomputeCurves(bool redraw) {
    bool valid = false;
    m_curves = {};
    m_nSamples = 0;
    if (const MCBitmap* source = Source()) {
        m_bColor = MCBitmap::IsColor(source->GetBlock());
        m_nSamples = CurveSamples(*source);
        valid = SampleCurvesFor(*source, m_pEditor->m_x, m_pEditor->m_y, m_curves);
    }
    if (redraw) m_pEditor->update();
    return valid;
}

bool MCDlgCurves::IsNearCurve(QPoint& point) const {
    const int channel = m_pEditor->m_nChannel;
    const QRect& plot = m_pEditor->m_plot;
    // A colour source's luminosity cannot be edited, so it never counts as hit. Fewer than three
    // samples leave no interior one to test, and the test also keeps the division below away from
    // zero.
    if ((m_bColor && channel == 0) || m_curves[channel].empty() || m_nSamples - 1 <= 1 || plot.isNull()) return false;
    const std::vector<double>& curve = m_curves[channel];
    for (int i = 1; i <= m_nSamples - 2; ++i) {
        // Sample 100 of 256 on a span of 510 pixels lies 200 pixels from the left edge. The scan
        // returns the first sample that matches.
        const int sx = plot.left() + ChartRound(static_cast<double>(plot.right() - plot.left()) / (m_nSamples - 1) * i);
        const int sy = plot.bottom() - ChartRound((plot.bottom() - plot.top()) * curve[i]);
        if (sx <= point.x() && point.x() <= sx + 8 && sy <= point.y() && point.y() <= sy + 8) {
            point = QPoint(sx, sy);
            return true;
        }
    }
    return false;
}

void MCDlgCurves::Draw(QPainter& painter) {
    // The lambda uses its own plot argument because m_plot is assigned only once PaintToneChart
    // has returned, so it would still hold the rectangle of the previous paint.
    m_pEditor->m_plot = PaintToneChart(painter, m_pEditor->size(), tr("Curves"), [this](QPainter& p, const QRect& plot) {
        if (!Source()) return;
        const int channel = m_pEditor->m_nChannel;
        DrawToneCurve(p, plot, m_curves[channel], kCurveColours[channel]);
        if (m_bColor && channel == 0) return;
        const auto& xs = m_pEditor->m_x[channel];
        const auto& ys = m_pEditor->m_y[channel];
        for (std::size_t k = 1; k + 1 < xs.size(); ++k) {
            const int x = plot.left() + ChartRound((plot.right() - plot.left()) * xs[k]);
            const int y = plot.bottom() - ChartRound((plot.bottom() - plot.top()) * ys[k]);
            // Both corners are included, so each handle is 9 by 9 pixels around the knot. The end
            // knots get none, as they cannot be dragged.
            p.fillRect(QRect(QPoint(x - 4, y - 4), QPoint(x + 4, y + 4)), kCurveColours[channel]);
        }
    });
}

std::unique_ptr<MCBitmap> MCDlgCurves::Operate(const MCImageProc& proc) const {
    // Each frame has the knots sampled for its own range and colour kind; a frame without valid
    // curves stays as it is.
    std::array<std::vector<double>, 4> curves;
    const MCBitmap* source = proc.Source();
    if (!source || !SampleCurvesFor(*source, m_pEditor->m_x, m_pEditor->m_y, curves)) return proc.CopySource();
    // Colour passes the three channel curves and leaves out the derived luminosity; grey passes
    // curve 0, the only one sampled for it.
    std::unique_ptr<MCBitmap> result = MCBitmap::IsColor(source->GetBlock())
                                           ? proc.Curves(curves[1], curves[2], curves[3])
                                           : proc.CurvesMono(curves[0]);
    // A null result from the operation is replaced by a copy of the source.
    return result ? std::move(result) : proc.CopySource();
}

}  // namespace tavren::processing
