/*
 * Turns a window given as centre and width, or as a sample range, into the whole-number limits low
 * and high.
 */
#include "viewer/imaging/MCDisplayWindow.h"

#include <cmath>

namespace tavren::imaging {

namespace {

// A width below 1 counts as 1, so high stays above low. Centre 128 and width 256 give low 0 and
// high 256, one past the last value inside.
MCDisplayWindow Bounded(double centre, double width)
{
    MCDisplayWindow w;
    w.centre = centre;
    w.width = std::max(width, 1.0);
    const double half = (w.width - 1.0) / 2.0;
    w.low = static_cast<std::int64_t>(std::floor(centre - 0.5 - half));
    w.high = static_cast<std::int64_t>(std::floor(centre - 0.5 + half)) + 1;
    return w;
}

}  // namespace

MCDisplayWindow MCDisplayWindow::Of(std::int64_t centre, std::int64_t width)
{
    return Bounded(static_cast<double>(centre), static_cast<double>(width));
}

MCDisplayWindow MCDisplayWindow::OfRange(std::int64_t minimum, std::int64_t maximum)
{
    if (maximum < minimum)
        std::swap(minimum, maximum);
    const double width = static_cast<double>(maximum - minimum) + 1.0;
    return Bounded(static_cast<double>(minimum) + width / 2.0, width);
}

MCDisplayWindow MCDisplayWindow::FromHeader(const MCBitmapHeader& h)
{
    // Both zero means that the header holds no window.
    if (h.windowCenter == 0 && h.windowWidth == 0)
        return OfRange(h.minimum, h.maximum);
    return Of(h.windowCenter, h.windowWidth);
}

}  // namespace tavren::imaging
