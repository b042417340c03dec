#pragma once

#include <algorithm>
#include <cstdint>

#include "viewer/imaging/MCBitmapHeader.h"

namespace tavren::imaging {

// How a window of centre c and width w maps values onto 0 .. 255: DICOM's
// linear VOI function, whose narrow windows show its half steps,
//     x <= c - 0.5 - (w - 1) / 2    ->  0
//     x >  c - 0.5 + (w - 1) / 2    ->  255
//     otherwise ((x - (c - 0.5)) / (w - 1) + 0.5) * 255, rounded,
// with a width below 1 taken as 1. Every road from a window to grey goes
// through it: the screen, previews, prints and exports, the DIB exchange,
// the 8-bit conversions, the histogram and the display colour of a value.
struct MCDisplayWindow {
    double centre = 0.5;
    double width = 1.0;
    std::int64_t low = 0;   // the largest value that maps to 0
    std::int64_t high = 1;  // the smallest value that maps to 255

    static MCDisplayWindow Of(std::int64_t centre, std::int64_t width);
    // The window that shows minimum as 0 and maximum as 255.
    static MCDisplayWindow OfRange(std::int64_t minimum, std::int64_t maximum);
    // The header's window; centre 0 with width 0 is no window, and the
    // header's value range stands in for it.
    static MCDisplayWindow FromHeader(const MCBitmapHeader& h);

    std::uint8_t Ramp(std::int64_t v) const
    {
        if (v <= low)
            return 0;
        if (v >= high)
            return 255;
        // Between the ends the width is above 1.
        const double t = ((static_cast<double>(v) - (centre - 0.5)) / (width - 1.0) + 0.5) * 255.0 + 0.5;
        return static_cast<std::uint8_t>(std::clamp(t, 0.0, 255.0));
    }

    // A plain linear ramp of the value range [a, b]: (v - a) / (b - a) x 255
    // + 0.5 truncated toward zero and clipped to 0 .. 255; an empty range
    // passes v through (clipped). For ranges that are not windows (the
    // output range of a VOI LUT).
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
