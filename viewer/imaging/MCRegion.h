#pragma once

#include <cstddef>
#include <cstdint>

namespace tavren::imaging {

// The pixels a measurement or mask of a frame is restricted to, as a selection hands them over:
// a width x height byte mask (255 inside, 128 inside and on the outline) that the region only
// borrows for the length of a call. Without a mask a region covers the whole image when `whole`
// is set and no pixel otherwise. A null region pointer means no selection at all.
struct MCRegion {
    static constexpr std::uint8_t kInside = 255;
    static constexpr std::uint8_t kOutline = 128;

    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint8_t* mask = nullptr;
    // The selection restricts nothing, so operations act on the whole image.
    bool whole = true;

    bool Contains(std::int32_t x, std::int32_t y) const
    {
        if (!mask)
            return whole;
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        const std::uint8_t b = mask[static_cast<std::size_t>(y) * width + x];
        return b == kInside || b == kOutline;
    }
};

}  // namespace tavren::imaging
