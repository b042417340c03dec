#pragma once

// Pixel-level helpers shared by the bitmap's source files; not part of the
// public interface.

#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDisplayWindow.h"

#include <algorithm>
#include <cstring>

namespace tavren::imaging::bitmap_pixels {

using Header = MCBitmapHeader;

// Zero-filled block, or none when the size passes INT32_MAX or memory runs out.
MCPixelBlock Allocate(std::int64_t size);

// Reads a 16-bit sample (little-endian in the block) as signed or unsigned.
inline std::int32_t Read16(const std::uint8_t* p, bool isSigned)
{
    std::uint16_t u;
    std::memcpy(&u, p, 2);
    return isSigned ? static_cast<std::int32_t>(static_cast<std::int16_t>(u)) : static_cast<std::int32_t>(u);
}

inline void Write16(std::uint8_t* p, std::int32_t v)
{
    const std::uint16_t u = static_cast<std::uint16_t>(v);
    std::memcpy(p, &u, 2);
}

// Luminance of the first three bytes through the RGB-to-grey table.
inline std::uint8_t GrayOf(const std::uint8_t* grayTable, const std::uint8_t* rgb)
{
    return grayTable[(rgb[0] << 16) | (rgb[1] << 8) | rgb[2]];
}

// Luminance with the weights at single precision, rounded, 255 at most.
inline std::int32_t LuminanceSingle(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const float sum = 0.299f * r + 0.587f * g + 0.114f * b;
    return std::min(static_cast<std::int32_t>(static_cast<double>(sum) + 0.5), 255);
}

// Luminance with the weights at double precision, rounded into 0 .. 255.
inline std::int32_t LuminanceDouble(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const double v = 0.299 * r + 0.587 * g + 0.114 * b + 0.5;
    return static_cast<std::int32_t>(std::clamp(v, 0.0, 255.0));
}

// Colour-table entry of a 16-bit index, clamped to the table so that a
// crafted index never reads past it. `table` has `count` > 0 entries.
inline const std::uint8_t* TableEntry(const std::uint8_t* table, std::int32_t count, std::int32_t index)
{
    index = std::clamp(index, 0, count - 1);
    return table + 4 * static_cast<std::size_t>(index);
}

// A blank block of the source's depth and the new size carrying the source's
// kind, table count, window, signedness (16 bits) and palette (8 bits); a
// 16-bit source with a colour table passes its whole header and table on.
MCPixelBlock NewResultBlock(const std::uint8_t* source, std::int32_t width, std::int32_t height);

// Window from the source, then minimum and maximum recomputed.
void FinishResult(std::uint8_t* result, const Header& source);

inline std::int32_t BytesPerPixel(const Header& h) { return h.bitsPerPixel / 8; }

// A 16-bit block whose values index a colour table.
inline bool UsesTable(const Header& h)
{
    return h.bitsPerPixel == 16 && h.HasColorTable() && h.tableCount > 0;
}

inline bool IsSupportedDepth(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace tavren::imaging::bitmap_pixels
