#include "viewer/imaging/MCDisplayWindow.h"

namespace tavren::imaging {

namespace {

MCDisplayWindow Finish(std::int64_t low0, std::int64_t high0, const MCBitmapHeader& h)
{
    std::int64_t low = std::min(low0, high0);
    if (low > static_cast<std::int64_t>(h.maximum) - 1)
        low = static_cast<std::int64_t>(h.maximum) - 1;
    std::int64_t high = std::max(low0, high0);
    if (high == low)
        ++high;
    if (high < static_cast<std::int64_t>(h.minimum) + 1)
        high = static_cast<std::int64_t>(h.minimum) + 1;
    if (low == 0 && high == 0) {
        low = h.minimum;
        high = h.maximum;
    }
    // Header values are 32-bit; the sums above stay within a few units of them.
    MCDisplayWindow w;
    w.low = static_cast<std::int32_t>(std::clamp<std::int64_t>(low, INT32_MIN, INT32_MAX));
    w.high = static_cast<std::int32_t>(std::clamp<std::int64_t>(high, INT32_MIN, INT32_MAX));
    return w;
}

}  // namespace

MCDisplayWindow MCDisplayWindow::ForDib(const MCBitmapHeader& h)
{
    const std::int64_t c = h.windowCenter;
    const std::int64_t half = h.windowWidth / 2;
    return Finish(c - half + 1, c + half, h);
}

MCDisplayWindow MCDisplayWindow::ForScreen(const MCBitmapHeader& h)
{
    const std::int64_t c = h.windowCenter;
    const std::int64_t half = h.windowWidth / 2;
    return Finish(c - half + 1, c + half + 1, h);
}

}  // namespace tavren::imaging
