/*
 * Draws two pictures: a histogram of 256 bars above a grey ramp, and a tone chart with curves. For
 * the histogram, ResampleHistogram brings counts of any length to 256 bins, and LevelledScale or
 * ZoomScale yields a count that stands for a bar of 100 pixels. HistogramPicture then draws the
 * bars over HistogramBase, and DrawLimitMarker adds lines on top. For the tone chart,
 * DrawToneChart must run first, because the rectangle it returns is the plot area DrawToneCurve
 * needs.
 */
#include "viewer/processing/dialogs/HistogramPicture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace tavren::processing {

namespace {

// 256 columns starting at x = 2 leave a margin of 2 pixels on either side.
constexpr int kPictureWidth = 260, kPictureHeight = 144;

// Among equal bins the lowest index wins, since max_element returns the first.
std::size_t HighestBin(const Histogram256& bins) {
    return static_cast<std::size_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
}

}  // namespace

Histogram256 ResampleHistogram(std::span<const std::int32_t> counts) {
    Histogram256 bins{};
    const std::int64_t n = static_cast<std::int64_t>(counts.size());
    if (n == 0) return bins;
    for (int i = 0; i < 256; ++i) {
        // Picks the nearest source bin and does not sum, so with 512 counts bin i takes counts[2 *
        // i] and the odd ones are skipped. Rounding can run past the end: with 100 counts, i = 255
        // gives 100, which is held to 99.
        const auto index = static_cast<std::int64_t>(static_cast<double>(i) * n / 256 + 0.5);
        bins[i] = counts[static_cast<std::size_t>(std::min(index, n - 1))];
    }
    return bins;
}

// Keeps one towering bin from flattening the rest. Each pass notes the highest bin and overwrites
// it with its right neighbour (bin 255 takes its left one), and the second pass's peak is the
// scale. Bins 900, 300, 200 and then zeros give 300. The result is never 0, and levelled may be
// null.
std::int32_t LevelledScale(const Histogram256& bins, Histogram256* levelled) {
    Histogram256 copy = bins;
    std::int32_t noted = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t top = HighestBin(copy);
        noted = copy[top];
        copy[top] = top == 255 ? copy[254] : copy[top + 1];
    }
    if (levelled) *levelled = copy;
    return noted == 0 ? 1 : noted;
}

int BarHeight(std::int32_t count, std::int32_t scale) {
    if (count == 0) return 0;
    // A count equal to the scale gives 100 pixels, and higher ones may rise to 115. The cap is
    // applied while the value is still a double, because count * 100 can exceed the range of int.
    // Any nonzero count keeps at least 1 pixel, so rare values stay visible.
    const double h = std::trunc(static_cast<double>(count) * 100 / std::max(scale, 1) + 0.5);
    return std::clamp(static_cast<int>(std::min(h, 115.0)), 1, 115);
}

// Compares the highest bin c with the fourth highest f, found by zeroing the top three. c = 300
// and f = 100 give 75. A lone filled bin would give 100 and is held to 99; an empty histogram
// gives 0.
int ThresholdZoom(const Histogram256& luminosity) {
    Histogram256 copy = luminosity;
    const double c = copy[HighestBin(copy)];
    for (int i = 0; i < 3; ++i) copy[HighestBin(copy)] = 0;
    const double f = copy[HighestBin(copy)];
    if (c + f <= 0) return 0;
    return std::clamp(static_cast<int>(std::trunc(c / (c + f) * 100)), 1, 99);
}

std::int32_t ZoomScale(const Histogram256& bins, int zoom) {
    const double top = *std::max_element(bins.begin(), bins.end());
    // The zoom is the percentage taken off the peak: 75 with a peak of 300 gives a scale of 75, so
    // bars grow fourfold. A result of 0 becomes 1 because the scale is used as a divisor.
    const auto scale = static_cast<std::int32_t>(std::trunc((100.0 - zoom) / 100 * top));
    return scale == 0 ? 1 : scale;
}

int MarkerColumn(std::int32_t limit, std::int32_t minimum, std::int32_t maximum) {
    // An empty range would divide by zero. Otherwise the range maps to 0 to 256, so 50 within 0 to
    // 100 gives 128.
    if (maximum == minimum) return 0;
    return ChartRound(static_cast<double>(limit - minimum) * 256 / (maximum - minimum));
}

QImage HistogramBase() {
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(QColor(192, 188, 180));
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawLine(0, 117, kPictureWidth - 1, 117);
    p.fillRect(0, 118, kPictureWidth, 10, QColor(162, 158, 150));
    // Ruler ticks stand every 5 columns, and those at x = 2, 12, 22 and so on run the full 10
    // rows.
    for (int x = 2; x < 2 + 256; x += 5) p.drawLine(x, 118, x, x % 10 == 2 ? 127 : 122);
    p.drawLine(0, 128, kPictureWidth - 1, 128);
    p.fillRect(0, 129, kPictureWidth, 14, Qt::black);
    for (int i = 0; i < 256; ++i) {
        p.setPen(QColor(i, i, i));
        p.drawLine(2 + i, 129, 2 + i, 142);
    }
    // The ramp leaves the pen white, so it is set back for the bottom line.
    p.setPen(Qt::black);
    p.drawLine(0, 143, kPictureWidth - 1, 143);
    return image;
}

QImage HistogramPicture(const Histogram256& bins, std::int32_t scale, QColor colour) {
    QImage image = HistogramBase();
    QPainter p(&image);
    p.setPen(QPen(colour, 1));
    for (int i = 0; i < 256; ++i) {
        const int h = BarHeight(bins[i], scale);
        // Both ends of the line are drawn, hence the + 1: a height of 1 is row 115 alone, and 115
        // ends at row 1.
        if (h > 0) p.drawLine(2 + i, 115, 2 + i, 115 - h + 1);
    }
    return image;
}

// Paints into the picture itself, so moving a marker means starting from a picture without it.
void DrawLimitMarker(QImage& picture, int x) {
    QPainter p(&picture);
    p.setPen(QPen(QColor(255, 0, 0), 1));
    p.drawLine(x, 115, x, 0);
}

QColor ChannelBarColour(int channel) {
    switch (channel) {
    case 1: return QColor(192, 0, 0);
    case 2: return QColor(0, 128, 0);
    case 3: return QColor(0, 0, 192);
    default: return QColor(0, 0, 0);
    }
}

QRect DrawToneChart(QPainter& painter, QSize area, const QString& title) {
    const int w = area.width(), h = area.height();
    painter.fillRect(0, 0, w, h, QColor(255, 255, 220));
    int frameLeft = 0, frameRight = w, frameTop = 0, frameBottom = h;
    // Centres a square frame in the longer direction: an area of 400 by 300 gets a frame from x =
    // 50 to 350.
    if (h < w) {
        frameLeft = (w - h) / 2;
        frameRight = w - (w - h) / 2;
    } else {
        frameTop = (h - w) / 2;
        frameBottom = h - (h - w) / 2;
    }
    (void)frameTop;
    const QColor ink(164, 0, 0);
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(14);
    painter.setFont(titleFont);
    const int titleHeight = QFontMetrics(titleFont).height();
    painter.setPen(ink);
    painter.drawText(QRect(0, 10, frameRight, titleHeight), Qt::AlignHCenter | Qt::AlignTop, title);

    QFont labelFont(QStringLiteral("Arial"));
    labelFont.setPixelSize(12);
    painter.setFont(labelFont);
    const QFontMetrics lm(labelFont);
    const int lw = lm.horizontalAdvance(QStringLiteral("0.0000")), lh = lm.height();
    // Leaves room for the value labels on the left, two text lines below, and half a label on the
    // right, where the last one overhangs the axis.
    const int x0 = frameLeft + lw, y0 = frameBottom - 2 * lh, xr = frameRight - lw / 2, yt = titleHeight + 25;
    const int height = y0 - yt;

    painter.setPen(QPen(ink, 2));
    painter.drawLine(x0, y0, xr, y0);
    painter.drawLine(x0, titleHeight + 20, x0, y0);
    painter.setPen(QPen(ink, 1));
    const char* vertical[5] = {"1.00", "0.75", "0.50", "0.25", "0.00"};
    for (int k = 0; k < 5; ++k) {
        // Multiplying before dividing keeps the last step on the axis: a height of 202 gives 0,
        // 50, 101, 151 and 202, where steps of 50 would end at 200.
        const int y = yt + k * height / 4;
        painter.drawLine(x0 - 5, y, x0, y);
        painter.drawText(QRect(QPoint(frameLeft, y - lh / 2), QPoint(x0 - 7, y - lh / 2 + lh)),
                         Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(vertical[k]));
    }
    painter.setPen(QPen(ink, 1, Qt::DotLine));
    for (int k = 0; k < 4; ++k) {
        const int y = yt + k * height / 4;
        painter.drawLine(x0, y, xr, y);
    }
    // The columns are kept so that the ticks and labels below line up with the grid lines.
    int xs[5];
    for (int k = 0; k < 5; ++k) {
        xs[k] = x0 + ChartRound(k * (xr - x0) / 4.0);
        painter.drawLine(xs[k], yt, xs[k], y0);
    }
    painter.setPen(QPen(ink, 1));
    for (int k = 0; k < 5; ++k) {
        const QString label = QString::asprintf("%.2f", k * 0.25);
        const int width = lm.horizontalAdvance(label);
        painter.drawText(QRect(QPoint(xs[k] - width / 2 - 1, frameBottom - lh - 5), QPoint(xs[k] + width / 2 + 1, frameBottom)),
                         Qt::AlignHCenter | Qt::AlignTop, label);
        painter.drawLine(xs[k], y0, xs[k], y0 + 5);
    }
    // Built from corner points, so right() is xr and bottom() is y0. Use differences of the edges
    // for distances, as width() and height() are one larger.
    return QRect(QPoint(x0, yt), QPoint(xr, y0));
}

void DrawToneCurve(QPainter& painter, const QRect& plot, std::span<const double> curve, QColor colour) {
    const std::size_t s = curve.size();
    // A single point has no segment and would make s - 1 zero below.
    if (s < 2) return;
    painter.setPen(QPen(colour, 2));
    const double d = static_cast<double>(plot.right() - plot.left()) / (s - 1);
    const int height = plot.bottom() - plot.top();
    // Curve value 0 lies on the bottom edge and 1 on the top; values outside that range are not
    // clipped here. Five points over 200 pixels stand 50 apart, and neighbouring segments round
    // their shared point alike, so they meet.
    for (std::size_t z = 1; z < s; ++z)
        painter.drawLine(plot.left() + ChartRound(d * (z - 1)), plot.bottom() - ChartRound(height * curve[z - 1]),
                         plot.left() + ChartRound(d * z), plot.bottom() - ChartRound(height * curve[z]));
}

}  // namespace tavren::processing
