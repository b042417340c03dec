#pragma once

#include <algorithm>
#include <cstdint>

#include "viewer/imaging/MCBitmapHeader.h"

namespace tavren::imaging {

// The inclusive value range a window maps onto 0 .. 255. The DIB exchange and
// the screen conversion place the upper end one apart; both are kept as they
// are because previews, prints and the screen are compared against each other
// by users who expect each road to look as it always did.
struct MCDisplayWindow {
    std::int32_t low = 0;
    std::int32_t high = 1;

    // Window of the packed-DIB conversions: high end at c + w/2.
    static MCDisplayWindow ForDib(const MCBitmapHeader& h);
    // Window of the screen conversion: high end at c + w/2 + 1.
    static MCDisplayWindow ForScreen(const MCBitmapHeader& h);

    std::uint8_t Ramp(std::int64_t v) const { return RampOf(v, low, high); }

    // (v - a) / (b - a) x 255 + 0.5 truncated toward zero and clipped to
    // 0 .. 255; an empty range passes v through (clipped).
    static std::uint8_t RampOf(std::int64_t v, std::int64_t a, std::int64_t b)
    {
        double t;
        if (b == a)
            t = static_cast<double>(v);
        else
            t = static_cast<double>(v - a) / static_cast<double>(b - a) * 255.0 + 0.5;
        // Truncation toward zero first, so -0.4 gives 0 and not -1.
        const std::int64_t n = t >= 0 ? static_cast<std::int64_t>(t) : -static_cast<std::int64_t>(-t);
        return static_cast<std::uint8_t>(std::clamp<std::int64_t>(n, 0, 255));
    }
};

}  // namespace tavren::imaging
