/*
 * Builds small bitmaps from plain value lists and reads single pixels back out of a bitmap block.
 * The makers hand over a bare pointer, so a list must hold width times height entries. The readers
 * take the layout from the block's header, expect rows without padding and do not check
 * coordinates.
 */
#pragma once

#include "viewer/imaging/MCBitmap.h"

#include <array>
#include <cstring>
#include <vector>

namespace tavren::imaging::testing {

using Rgb = std::array<std::uint8_t, 3>;

// Negative values wrap to 16 bits, so -1 is stored as 65535; isSigned decides how it is read back.
inline MCBitmap Make16(std::int32_t w, std::int32_t h, const std::vector<std::int32_t>& values, bool isSigned = false,
                       std::int32_t center = 0, std::int32_t width = 0)
{
    std::vector<std::uint16_t> raw(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        raw[i] = static_cast<std::uint16_t>(values[i]);
    return MCBitmap::CreateFromPixels(raw.data(), 16, w, h, isSigned, center, width);
}

inline MCBitmap Make8(std::int32_t w, std::int32_t h, const std::vector<std::uint8_t>& values)
{
    return MCBitmap::CreateFromPixels(values.data(), 8, w, h, false, 0, 0);
}

// At 32 bits each pixel gets the fourth byte appended, so two pixels take 8 bytes instead of 6.
inline MCBitmap MakeRgb(std::int32_t w, std::int32_t h, const std::vector<Rgb>& pixels, int bits = 24,
                        std::uint8_t fourth = 0)
{
    std::vector<std::uint8_t> raw;
    for (const Rgb& p : pixels) {
        raw.insert(raw.end(), p.begin(), p.end());
        if (bits == 32)
            raw.push_back(fourth);
    }
    return MCBitmap::CreateFromPixels(raw.data(), bits, w, h, false, 0, 0);
}

// At width 4, pixel (1, 2) is sample 9, at byte 18. The copy avoids reading through a misaligned
// pointer.
inline std::int32_t Px16(const std::uint8_t* block, std::int32_t x, std::int32_t y)
{
    const MCBitmapHeader h = MCBitmapHeader::Read(block);
    std::uint16_t u;
    std::memcpy(&u, MCBitmap::GetBlockBits(block) + 2 * (static_cast<std::size_t>(y) * h.width + x), 2);
    return h.isSigned ? static_cast<std::int16_t>(u) : u;
}

inline std::uint8_t Px8(const std::uint8_t* block, std::int32_t x, std::int32_t y)
{
    return MCBitmap::GetBlockBits(block)[static_cast<std::size_t>(y) * MCBitmapHeader::Read(block).width + x];
}

inline Rgb PxRgb(const std::uint8_t* block, std::int32_t x, std::int32_t y)
{
    const MCBitmapHeader h = MCBitmapHeader::Read(block);
    const std::uint8_t* p = MCBitmap::GetBlockBits(block) + (static_cast<std::size_t>(y) * h.width + x) * (h.bitsPerPixel / 8);
    return {p[0], p[1], p[2]};
}

// Ramp(-2, 4) gives -2, -1, 0, 1. The count must not be negative, as the cast would make it huge.
inline std::vector<std::int32_t> Ramp(std::int32_t from, std::int32_t count)
{
    std::vector<std::int32_t> v(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        v[i] = from + i;
    return v;
}

}  // namespace tavren::imaging::testing
