#pragma once
// The pictures the tone dialogs draw, without widgets: the 260 x 144 histogram picture (field,
// ruler, grey ramp) with its bars and the scales the dialogs find for them, and the tone-curve
// chart that the curves and gamma dialogs share.

#include <QColor>
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class QPainter;

namespace tavren::processing {

using Histogram256 = std::array<std::int32_t, 256>;

// n counts to 256 bins: bin i takes the count at trunc(i x n / 256 + 0.5), at most n - 1.
Histogram256 ResampleHistogram(std::span<const std::int32_t> counts);

// The scale of the bars: two passes each level the highest bin (the first of equals) to its next
// neighbour (the previous one for bin 255); the count noted in the second pass, 1 when 0.
// `levelled`, when given, receives the bins after the two passes.
std::int32_t LevelledScale(const Histogram256& bins, Histogram256* levelled = nullptr);

// A bar's height: count x 100 / scale rounded, at most 115, at least 1 for a count that is not 0.
int BarHeight(std::int32_t count, std::int32_t scale);

// The threshold dialog's zoom from the luminosity histogram: trunc(c / (c + f) x 100) within
// 1 .. 99, c the highest count and f the highest once the three highest bins are 0; 0 when
// c + f is 0 (the zoom slider is then disabled).
int ThresholdZoom(const Histogram256& luminosity);
// The bar scale under a zoom: trunc((100 - zoom) / 100 x the highest count), 1 when 0.
std::int32_t ZoomScale(const Histogram256& bins, int zoom);
// The column of a limit marker; a flat source (minimum = maximum) puts it at 0.
int MarkerColumn(std::int32_t limit, std::int32_t minimum, std::int32_t maximum);

// The picture's base bitmap: field, ruler band with ticks, grey ramp under the bar columns.
QImage HistogramBase();
// The bars of `bins` over a fresh base, in `colour`.
QImage HistogramPicture(const Histogram256& bins, std::int32_t scale, QColor colour);
// A red limit marker from row 115 to row 0 at column x.
void DrawLimitMarker(QImage& picture, int x);

// The pen colours of the channels: Luminosity, Red, Green, Blue.
QColor ChannelBarColour(int channel);

// The tone-curve chart in `area` (already offset to the drawing origin): background, square
// frame, title, axes, scales and grid. Returns the plot rectangle (left X0, top YT, right XR,
// bottom Y0).
QRect DrawToneChart(QPainter& painter, QSize area, const QString& title);
// A curve of samples c[0..S-1] as the chart draws it, in a solid pen of width 2.
void DrawToneCurve(QPainter& painter, const QRect& plot, std::span<const double> curve, QColor colour);
// Rounding as the charts do it: add 0.5 and truncate.
inline int ChartRound(double v) { return static_cast<int>(v + 0.5); }

}  // namespace tavren::processing
