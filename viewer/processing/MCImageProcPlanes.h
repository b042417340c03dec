#pragma once

// Working planes of the image operations; not part of the public interface.

#include "viewer/imaging/MCBitmap.h"
#include "viewer/processing/MCImageProc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tavren::processing::detail {

// The source's samples as one plane of ints per channel (one for 8 and 16
// bits, three for 24 and 32 bits), with the bounds every computed value is
// clamped to.
struct Planes {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int channels = 0;
    std::int32_t lo = 0;
    std::int32_t hi = 255;
    std::vector<std::int32_t> values[3];

    std::int32_t* Plane(int c) { return values[c].data(); }
    const std::int32_t* Plane(int c) const { return values[c].data(); }
    std::size_t Index(std::int32_t x, std::int32_t y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }
};

// Throws std::bad_alloc when the planes cannot be allocated. The bitmap has a
// block of depth 8, 16, 24 or 32.
Planes ReadPlanes(const imaging::MCBitmap& bitmap);
// Writes the channels back; byte 3 of 32-bit pixels is not touched.
void WritePlanes(const Planes& planes, imaging::MCBitmap& bitmap);

inline bool IsFilteredDepth(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

inline std::int32_t Load16(const std::uint8_t* p, bool isSigned)
{
    std::uint16_t u;
    std::memcpy(&u, p, 2);
    return isSigned ? static_cast<std::int16_t>(u) : static_cast<std::int32_t>(u);
}

inline void Store16(std::uint8_t* p, std::int32_t v)
{
    const std::uint16_t u = static_cast<std::uint16_t>(v);
    std::memcpy(p, &u, 2);
}

// Calls f(x, y) for every pixel of the region that the selection (if any) contains.
template <typename F>
void ForEachProcessed(const view::MCRect& region, const view::MCSelection* selection, F&& f)
{
    for (std::int32_t y = region.top; y <= region.bottom; ++y)
        for (std::int32_t x = region.left; x <= region.right; ++x)
            if (!selection || selection->Contains(x, y))
                f(x, y);
}

// Clamp, then truncate toward zero.
inline std::int32_t ClampTrunc(double v, std::int32_t lo, std::int32_t hi)
{
    if (std::isnan(v))
        return lo;
    return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// Calls f(x, y, S, N) for every pixel of the rectangle, S being the sum of
// the plane over the window of radius r clipped to the rectangle and N its
// pixel count. Column sums move down one row at a time and the window sum
// along the row, so a pixel costs the same whatever the radius.
template <typename F>
void ForEachWindowSum(const std::int32_t* plane, std::int32_t width, std::int32_t left, std::int32_t top,
                      std::int32_t right, std::int32_t bottom, std::int32_t r, F&& f)
{
    if (right < left || bottom < top)
        return;
    const std::size_t stride = static_cast<std::size_t>(width);
    std::vector<std::int64_t> column(static_cast<std::size_t>(right - left + 1), 0);
    auto addRow = [&](std::int32_t y, int sign) {
        const std::int32_t* row = plane + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = left; x <= right; ++x)
            column[static_cast<std::size_t>(x - left)] += sign * static_cast<std::int64_t>(row[x]);
    };
    const std::int64_t firstBottom = std::min<std::int64_t>(bottom, static_cast<std::int64_t>(top) + r);
    for (std::int32_t y = top; y <= firstBottom; ++y)
        addRow(y, 1);
    for (std::int32_t y = top; y <= bottom; ++y) {
        if (y > top) {
            if (static_cast<std::int64_t>(y) - r - 1 >= top)
                addRow(y - r - 1, -1);
            if (static_cast<std::int64_t>(y) + r <= bottom)
                addRow(y + r, 1);
        }
        const std::int64_t rows =
            std::min<std::int64_t>(bottom, static_cast<std::int64_t>(y) + r) - std::max<std::int64_t>(top, static_cast<std::int64_t>(y) - r) + 1;
        std::int64_t sum = 0;
        const std::int32_t firstRight = static_cast<std::int32_t>(std::min<std::int64_t>(right, static_cast<std::int64_t>(left) + r));
        for (std::int32_t x = left; x <= firstRight; ++x)
            sum += column[static_cast<std::size_t>(x - left)];
        for (std::int32_t x = left; x <= right; ++x) {
            if (x > left) {
                if (static_cast<std::int64_t>(x) - r - 1 >= left)
                    sum -= column[static_cast<std::size_t>(x - r - 1 - left)];
                if (static_cast<std::int64_t>(x) + r <= right)
                    sum += column[static_cast<std::size_t>(x + r - left)];
            }
            const std::int64_t cols = std::min<std::int64_t>(right, static_cast<std::int64_t>(x) + r) -
                                      std::max<std::int64_t>(left, static_cast<std::int64_t>(x) - r) + 1;
            f(x, y, sum, rows * cols);
        }
    }
}

}  // namespace tavren::processing::detail

namespace tavren::processing {

// The common frame of the filters: a deep copy of the source whose channels
// `compute(source planes, result planes)` rewrites. The result planes start as
// the source's, so whatever compute leaves alone keeps its value.
template <typename Compute>
std::unique_ptr<MCBitmap> MCImageProc::RunOnPlanes(Compute&& compute) const
{
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result || !result->GetBlock() || !detail::IsFilteredDepth(result->GetHeader().bitsPerPixel) ||
        m_rcRegion.right < m_rcRegion.left || m_rcRegion.bottom < m_rcRegion.top)
        return result;
    try {
        const detail::Planes source = detail::ReadPlanes(*m_pSource);
        detail::Planes target = source;
        compute(source, target);
        detail::WritePlanes(target, *result);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

}  // namespace tavren::processing
