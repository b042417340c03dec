/*
 * Recolours bitmaps pixel by pixel: levels, inversion, equalisation, gamma, curves, brightness
 * with contrast, and shifts of hue, saturation and value. The usual path checks the source, takes
 * a copy with CopySource, builds a lookup table from a histogram or from the arguments, and runs
 * it in place over the pixels of m_rcRegion that the optional selection contains. Tables for
 * 16-bit images are indexed by value minus the header's minimum, while other depths use 256-entry
 * byte tables. Several operations hand palette images to ViaRgb together with a callback that
 * repeats the operation. An unsupported source or a failed copy gives a null result.
 */
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/MCImageProcPlanes.h"

#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace tavren::processing {

using detail::ForEachProcessed;
using detail::Load16;
using detail::Store16;
using imaging::MCBitmapHeader;

namespace {

using ByteTable = std::array<std::int32_t, 256>;

// Stored value of a 8-bit table entry: the integer read as a signed 16-bit
// quantity, then held to 0 .. 255.
std::int32_t ByteClamp(std::int64_t v)
{
    // The narrowing cast comes first, so a large value wraps before it is clamped: 300 gives 255,
    // but 40000 reads as -25536 and gives 0.
    return std::clamp<std::int32_t>(static_cast<std::int16_t>(v), 0, 255);
}

// The stretch table between the first and last levels counted more than t
// times; the full range when no level is.
ByteTable StretchTable(const std::int32_t* h, double t)
{
    // These defaults survive when a scan finds no level above t, which yields the identity table.
    std::int32_t low = 0, high = 255;
    // Stopping at 254 leaves room for the ++high below: if both scans settle on one level, low + 1
    // is still a valid level.
    for (std::int32_t i = 0; i <= 254; ++i)
        if (h[i] > t) {
            low = i;
            break;
        }
    // Level 0 is left out, so when it alone exceeds t the result is low 0 and high 255, not an
    // empty span.
    for (std::int32_t i = 255; i >= 1; --i)
        if (h[i] > t) {
            high = i;
            break;
        }
    // Keeps the divisor below from being zero. With level 100 alone above t, the span becomes 100
    // to 101, so levels up to 100 go to 0 and the rest to 255.
    if (low == high)
        ++high;
    ByteTable s;
    // Levels outside low to high run past the ends and are clamped. With low 50 and high 200,
    // level 125 gives 0.5 * 255 + 0.5 = 128.
    for (std::int32_t i = 0; i < 256; ++i)
        s[static_cast<std::size_t>(i)] =
            detail::ClampTrunc(static_cast<double>(i - low) / (high - low) * 255 + 0.5, 0, 255);
    return s;
}

// Processed-pixel access of a result bitmap.
struct Pixels {
    // A copy of the header, so a later UpdateMinMax on the bitmap does not change Min() and Max()
    // here. It must be declared before bytes, whose initialiser reads it.
    MCBitmapHeader h;
    // Borrowed from the bitmap, which has to outlive this object.
    std::uint8_t* bits;
    std::size_t bytes;

    explicit Pixels(MCBitmap& b) : h(b.GetHeader()), bits(b.GetBits()), bytes(static_cast<std::size_t>(h.bitsPerPixel / 8)) {}
    std::uint8_t* At(std::int32_t x, std::int32_t y) const
    {
        // Rows follow each other without padding, and the offset is computed in size_t so that
        // width times height cannot overflow 32 bits.
        return bits + (static_cast<std::size_t>(y) * static_cast<std::size_t>(h.width) + static_cast<std::size_t>(x)) * bytes;
    }
    std::int32_t Min() const { return h.minimum; }
    // Never below Min(), even if the header has its bounds reversed. The table sizes and the
    // std::clamp calls rely on that order.
    std::int32_t Max() const { return std::max(h.maximum, h.minimum); }
    std::int32_t Get16(std::int32_t x, std::int32_t y) const { return Load16(At(x, y), h.isSigned != 0); }
};

std::int64_t RegionCount(const MCRect& r)
{
    // Both edges belong to the region, hence the + 1: left 0 and right 9 make 10 columns. The
    // widening comes before the subtraction so that large extents do not overflow.
    return (static_cast<std::int64_t>(r.right) - r.left + 1) * (static_cast<std::int64_t>(r.bottom) - r.top + 1);
}

}  // namespace

// Levels

std::unique_ptr<MCBitmap> MCImageProc::LevelsWith(bool sameForAllChannels) const
{
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    // The bytes of a palette image are indexes, and stretching those would pick unrelated colours,
    // so the operation is repeated through ViaRgb.
    if (IsPaletteImage())
        return ViaRgb([&](const MCImageProc& p) { return p.LevelsWith(sameForAllChannels); });
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    Pixels px(*result);
    const std::uint8_t* block = m_pSource->GetBlock();
    try {
        if (px.h.bitsPerPixel == 16) {
            const std::int32_t min = px.Min(), max = px.Max();
            const std::int64_t range = static_cast<std::int64_t>(max) - min;
            // One bin per level from min to max. Bin k stands for the level min + k, which is how
            // the table is read further down.
            std::vector<std::int32_t> h(static_cast<std::size_t>(range + 1), 0);
            MCBitmap::Histogram(block, m_pSource, view::RegionOf(m_pSelection), h);
            std::int64_t low = 0, high = range;
            // Here a single pixel is enough to fix an end of the span, unlike the byte path below,
            // which asks for more than t pixels.
            for (std::int64_t k = 0; k < range; ++k)
                if (h[static_cast<std::size_t>(k)] != 0) {
                    low = k;
                    break;
                }
            for (std::int64_t k = range; k >= 1; --k)
                if (h[static_cast<std::size_t>(k)] != 0) {
                    high = k;
                    break;
                }
            // Covers a single occupied level and also a range of 0, where neither scan runs and
            // low and high are both 0.
            if (low == high)
                ++high;
            std::vector<std::int32_t> table(h.size());
            // Stretches the occupied span over the header's full range. With min 0, max 4095 and
            // levels 1000 to 3000 in use, level 2000 gives 0.5 * 4095 + 0.5 = 2048.
            for (std::int64_t k = 0; k <= range; ++k)
                table[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                    static_cast<std::int64_t>(static_cast<double>(k - low) / static_cast<double>(high - low) * range + 0.5) + min,
                    min, max));
            ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
                // A pixel may lie outside the header's range; clamping it gives it an end entry
                // and keeps the index inside the table.
                const std::int32_t v = std::clamp(px.Get16(x, y), min, max);
                Store16(px.At(x, y), table[static_cast<std::size_t>(v - min)]);
            });
            return result;
        }
        // The threshold is based on the selection's bounding box, not on the number of pixels
        // selected inside it.
        const MCRect box = m_pSelection ? m_pSelection->m_rcBounds : m_rcRegion;
        const double nBox = static_cast<double>(RegionCount(box));
        // This equals the square root of the pixel count: a box of 100 by 100 pixels gives t =
        // 100, so sparse levels at either end do not hold back the stretch.
        const double t = nBox / std::sqrt(nBox);
        if (px.h.bitsPerPixel == 8 || sameForAllChannels) {
            std::vector<std::int32_t> h(256, 0);
            MCBitmap::Histogram(block, m_pSource, view::RegionOf(m_pSelection), h);
            // One table serves the colour channels together, so a pixel whose channels are equal
            // stays neutral.
            const ByteTable s = StretchTable(h.data(), t);
            // For 32-bit pixels the fourth byte is left as it is.
            const int channels = px.h.bitsPerPixel == 8 ? 1 : 3;
            ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
                std::uint8_t* p = px.At(x, y);
                for (int c = 0; c < channels; ++c)
                    p[c] = static_cast<std::uint8_t>(s[p[c]]);
            });
            return result;
        }
        std::array<std::int32_t, 256> red{}, green{}, blue{};
        MCBitmap::HistogramRed(block, view::RegionOf(m_pSelection), red);
        MCBitmap::HistogramGreen(block, view::RegionOf(m_pSelection), green);
        MCBitmap::HistogramBlue(block, view::RegionOf(m_pSelection), blue);
        // The order follows the pixel's bytes, with red in byte 0. Separate tables can shift the
        // colour balance, which is the difference between AutoLevels and AutoContrast.
        const ByteTable tables[3] = {StretchTable(red.data(), t), StretchTable(green.data(), t), StretchTable(blue.data(), t)};
        ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
            std::uint8_t* p = px.At(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(tables[c][p[c]]);
        });
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::AutoLevels() const { return LevelsWith(false); }
std::unique_ptr<MCBitmap> MCImageProc::AutoContrast() const { return LevelsWith(true); }

std::unique_ptr<MCBitmap> MCImageProc::Invert() const
{
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    Pixels px(*result);
    // Palette and colour-table images invert their colours, not their indexes.
    if (MCBitmap::IsColor(result->GetBlock()) && px.h.bitsPerPixel <= 16) {
        // An 8-bit image has a fixed 256 entries, while a 16-bit one states its table size in the
        // header.
        const std::int32_t entries = px.h.bitsPerPixel == 8 ? 256 : px.h.tableCount;
        // The colour table starts right after the header in the block. Since it belongs to the
        // whole image, the region and the selection do not limit this branch.
        std::uint8_t* table = result->GetBlock() + MCBitmapHeader::kSize;
        for (std::int32_t i = 0; i < entries; ++i)
            for (int c = 0; c < 3; ++c)
                table[4 * i + c] = static_cast<std::uint8_t>(255 - table[4 * i + c]);
        return result;
    }
    ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
        std::uint8_t* p = px.At(x, y);
        if (px.h.bitsPerPixel == 16) {
            Store16(p, px.Max() - std::clamp(px.Get16(x, y), px.Min(), px.Max()));
            return;
        }
        for (int c = 0; c < (px.h.bitsPerPixel == 8 ? 1 : 3); ++c)
            p[c] = static_cast<std::uint8_t>(255 - p[c]);
    });
    return result;
}

// Equalisation

namespace {

// The unit is the number of samples that would fall on each level if they were spread evenly, so
// dividing the running total by it gives the new level.
ByteTable EqualizeTable(const std::int64_t* h, double unit)
{
    ByteTable t;
    std::int64_t cumulative = 0;
    for (std::size_t k = 0; k < 256; ++k) {
        cumulative += h[k];
        // The last total divided by the unit is 256, hence the cap. With 25600 samples the unit is
        // 100, so a running total of 12800 gives level 128 and the full total is cut from 256 to
        // 255.
        t[k] = std::min<std::int32_t>(static_cast<std::int32_t>(static_cast<double>(cumulative) / unit + 0.5), 255);
    }
    return t;
}

}  // namespace

std::unique_ptr<MCBitmap> MCImageProc::EqualizeColour(bool perChannel) const
{
    // Takes 8, 24 and 32 bits only and does not test for it: Equalize and EqualizePerChannel check
    // the source and send 16-bit images elsewhere.
    std::unique_ptr<MCBitmap> step = CopySource();
    if (!step)
        return nullptr;
    Pixels px(*step);
    // This has to match the number of pixels counted below, or the running total would not end at
    // the top level. A selection without a stored count falls back to the region's size.
    const std::int64_t selected =
        m_pSelection && m_pSelection->m_nSelected != 0 ? m_pSelection->m_nSelected : RegionCount(m_rcRegion);
    const int channels = px.h.bitsPerPixel == 8 ? 1 : 3;
    std::int64_t h[3][256] = {};
    ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
        const std::uint8_t* p = px.At(x, y);
        // In joint mode the samples of the three channels are added up in the first histogram.
        for (int c = 0; c < channels; ++c)
            ++h[perChannel ? c : 0][p[c]];
    });
    ByteTable tables[3];
    if (perChannel) {
        for (int c = 0; c < channels; ++c)
            tables[c] = EqualizeTable(h[c], static_cast<double>(selected) / 256);
    } else {
        // Each pixel put one sample per channel into the joint histogram, so the total to spread
        // is channels * selected.
        tables[0] = tables[1] = tables[2] = EqualizeTable(h[0], static_cast<double>(channels * selected) / 256);
    }
    ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
        std::uint8_t* p = px.At(x, y);
        for (int c = 0; c < channels; ++c)
            p[c] = static_cast<std::uint8_t>(tables[c][p[c]]);
    });
    // The equalised copy is stretched once more, per channel for colour images even in joint mode.
    // The temporary works on step, which stays alive until the return expression has been
    // evaluated.
    return MCImageProc(step.get(), m_pSelection).AutoLevels();
}

std::unique_ptr<MCBitmap> MCImageProc::Equalize() const
{
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    if (IsPaletteImage())
        return ViaRgb([](const MCImageProc& p) { return p.Equalize(); });
    if (m_pSource->GetHeader().bitsPerPixel != 16)
        return EqualizeColour(false);
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    Pixels px(*result);
    const std::int32_t min = px.Min(), max = px.Max();
    const std::int64_t range = static_cast<std::int64_t>(max) - min;
    const std::int64_t selected =
        m_pSelection && m_pSelection->m_nSelected != 0 ? m_pSelection->m_nSelected : RegionCount(m_rcRegion);
    // Equalised values count from 0; the storage range bounds them.
    const std::int32_t storeLo = px.h.isSigned ? -32768 : 0, storeHi = px.h.isSigned ? 32767 : 65535;
    std::vector<std::int32_t> table;
    try {
        std::vector<std::int32_t> h(static_cast<std::size_t>(range + 1), 0);
        MCBitmap::Histogram(m_pSource->GetBlock(), m_pSource, view::RegionOf(m_pSelection), h);
        table.resize(h.size());
        // Pixels per level for an even spread over the range + 1 levels of the header's range.
        const double unit = static_cast<double>(selected) / static_cast<double>(range + 1);
        std::int64_t cumulative = 0;
        for (std::size_t k = 0; k < h.size(); ++k) {
            cumulative += h[k];
            // The result counts up from 0 rather than from min, so it can leave the header's range
            // for now; the second pass below brings it back.
            table[k] = std::clamp(static_cast<std::int32_t>(static_cast<double>(cumulative) / unit + 0.5), storeLo, storeHi);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
        const std::int32_t v = std::clamp(px.Get16(x, y), min, max);
        Store16(px.At(x, y), table[static_cast<std::size_t>(v - min)]);
    });
    // Back onto the source's range.
    MCBitmap::UpdateMinMax(result->GetBlock());
    const MCBitmapHeader spread = result->GetHeader();
    const std::int32_t min2 = spread.minimum, max2 = std::max(spread.maximum, spread.minimum);
    std::vector<std::int32_t> back;
    try {
        back.resize(static_cast<std::size_t>(static_cast<std::int64_t>(max2) - min2 + 1));
    } catch (const std::bad_alloc&) {
        // A failure at this point reaches the caller as an exception, while the failure of the
        // first table returns null.
        throw MCError("Memory allocation error");
    }
    for (std::size_t j = 0; j < back.size(); ++j) {
        // A single remaining level has no span to divide by and is just clamped. Otherwise the
        // spread maps linearly to the old range: with 100 to 4096 going to 0 to 4095, j = 1998 is
        // halfway and gives 2048.
        const std::int64_t v = max2 == min2 ? min2 + static_cast<std::int64_t>(j)
                                            : min + static_cast<std::int64_t>(static_cast<double>(j) / (max2 - min2) * range + 0.5);
        back[j] = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, min, max));
    }
    Pixels spreadPx(*result);
    ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
        const std::int32_t v = std::clamp(spreadPx.Get16(x, y), min2, max2);
        Store16(spreadPx.At(x, y), back[static_cast<std::size_t>(v - min2)]);
    });
    // The pixels changed again, so the header's bounds are refreshed to describe the final values.
    MCBitmap::UpdateMinMax(result->GetBlock());
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::EqualizePerChannel() const
{
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    if (IsPaletteImage())
        return ViaRgb([](const MCImageProc& p) { return p.EqualizePerChannel(); });
    // With one channel, per-channel and joint equalisation are the same thing.
    if (m_pSource->GetHeader().bitsPerPixel <= 16)
        return Equalize();
    return EqualizeColour(true);
}

// Gamma and curves

namespace {

ByteTable GammaTable(double gamma)
{
    ByteTable t;
    // Levels 0 and 255 stay fixed. A gamma above 1 brightens the levels between: with gamma 2,
    // level 64 gives 127.75 + 0.5, stored as 128.
    for (std::int32_t i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] =
            std::min(255, static_cast<std::int32_t>(std::pow(i / 255.0, 1.0 / gamma) * 255 + 0.5));
    return t;
}

ByteTable CurveTable(std::span<const double> curve)
{
    ByteTable t;
    // The caller must have checked that the curve has 256 entries. They are fractions of full
    // scale and the product is truncated, so 0.5 gives 127; a NaN becomes 0.
    for (std::size_t i = 0; i < 256; ++i)
        t[i] = detail::ClampTrunc(curve[i] * 255, 0, 255);
    return t;
}

// Keeps zero and negative gammas out of the 1 / gamma exponents; both become 0.2.
double HoldGamma(double gamma) { return std::clamp(gamma, 0.2, 5.0); }

}  // namespace

// Applies a 16-bit table of maximum - minimum + 1 entries, or byte tables
// per channel, to the processed pixels of a copy.
namespace {

// Tables needs one byte table per channel: one for 8 bits, three for 24 and 32 bits.
template <typename Tables>
void ApplyByteTables(Pixels& px, const MCRect& region, const MCSelection* selection, const Tables& tables)
{
    const int channels = px.h.bitsPerPixel == 8 ? 1 : 3;
    ForEachProcessed(region, selection, [&](std::int32_t x, std::int32_t y) {
        std::uint8_t* p = px.At(x, y);
        for (int c = 0; c < channels; ++c)
            p[c] = static_cast<std::uint8_t>(tables[c][p[c]]);
    });
}

void ApplyWideTable(Pixels& px, const MCRect& region, const MCSelection* selection,
                    const std::vector<std::int32_t>& table)
{
    ForEachProcessed(region, selection, [&](std::int32_t x, std::int32_t y) {
        // The table must cover Min() to Max() of this same px; the clamp then keeps the index
        // valid for pixels outside that range.
        const std::int32_t v = std::clamp(px.Get16(x, y), px.Min(), px.Max());
        Store16(px.At(x, y), table[static_cast<std::size_t>(v - px.Min())]);
    });
}

}  // namespace

std::unique_ptr<MCBitmap> MCImageProc::GammaColor(double red, double green, double blue) const
{
    red = HoldGamma(red);
    green = HoldGamma(green);
    blue = HoldGamma(blue);
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    if (IsPaletteImage())
        return ViaRgb([&](const MCImageProc& p) { return p.GammaColor(red, green, blue); });
    // One channel needs one gamma, so green and blue are ignored here. GammaMono sends back just
    // palette images and depths from 24 bits, which do not reach this line, so the two calls
    // cannot loop.
    if (m_pSource->GetHeader().bitsPerPixel <= 16)
        return GammaMono(red);
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    Pixels px(*result);
    const ByteTable tables[3] = {GammaTable(red), GammaTable(green), GammaTable(blue)};
    ApplyByteTables(px, m_rcRegion, m_pSelection, tables);
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::GammaMono(double gamma) const
{
    gamma = HoldGamma(gamma);
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    const int bits = m_pSource->GetHeader().bitsPerPixel;
    if (IsPaletteImage() || bits >= 24)
        return GammaColor(gamma, gamma, gamma);
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    Pixels px(*result);
    if (bits == 8) {
        const ByteTable tables[1] = {GammaTable(gamma)};
        ApplyByteTables(px, m_rcRegion, m_pSelection, tables);
        return result;
    }
    try {
        const std::int64_t n = static_cast<std::int64_t>(px.Max()) - px.Min() + 1;
        // Prefilled with the minimum for the case n = 1, where the loop is skipped because k / (n
        // - 1) would divide by zero.
        std::vector<std::int32_t> table(static_cast<std::size_t>(n), px.Min());
        // The level is scaled to 0 to 1, raised to 1 / gamma and scaled back, then truncated. With
        // a range of 0 to 1000 and gamma 2, level 250 becomes 1000 * 0.5 = 500.
        for (std::int64_t k = 0; n > 1 && k < n; ++k)
            table[static_cast<std::size_t>(k)] = detail::ClampTrunc(
                px.Min() + (n - 1) * std::pow(static_cast<double>(k) / (n - 1), 1.0 / gamma), px.Min(), px.Max());
        ApplyWideTable(px, m_rcRegion, m_pSelection, table);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::Curves(std::span<const double> red, std::span<const double> green,
                                              std::span<const double> blue) const
{
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    if (IsPaletteImage())
        return ViaRgb([&](const MCImageProc& p) { return p.Curves(red, green, blue); });
    // Comes before the length checks because a 16-bit image needs a curve as long as its value
    // range, not 256 entries; CurvesMono checks that itself.
    if (m_pSource->GetHeader().bitsPerPixel <= 16)
        return CurvesMono(red);
    if (red.size() < 256 || green.size() < 256 || blue.size() < 256)
        return nullptr;
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    Pixels px(*result);
    const ByteTable tables[3] = {CurveTable(red), CurveTable(green), CurveTable(blue)};
    ApplyByteTables(px, m_rcRegion, m_pSelection, tables);
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::CurvesMono(std::span<const double> curve) const
{
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    const int bits = m_pSource->GetHeader().bitsPerPixel;
    // Colour images get the same curve for the three channels. As with the gamma pair, the depths
    // divide the work, so the calls do not loop.
    if (IsPaletteImage() || bits >= 24)
        return Curves(curve, curve, curve);
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    Pixels px(*result);
    if (bits == 8) {
        if (curve.size() < 256)
            return nullptr;
        const ByteTable tables[1] = {CurveTable(curve)};
        ApplyByteTables(px, m_rcRegion, m_pSelection, tables);
        return result;
    }
    const std::int64_t n = static_cast<std::int64_t>(px.Max()) - px.Min() + 1;
    // A curve shorter than the value range would be read past its end.
    if (curve.size() < static_cast<std::size_t>(n))
        return nullptr;
    try {
        std::vector<std::int32_t> table(static_cast<std::size_t>(n));
        // Entry k is the output for the level min + k, as a fraction of the range. With a range of
        // -1000 to 3000, an entry of 0.25 gives -1000 + 4000 * 0.25 = 0.
        for (std::int64_t k = 0; k < n; ++k)
            table[static_cast<std::size_t>(k)] =
                detail::ClampTrunc(px.Min() + static_cast<double>(n - 1) * curve[static_cast<std::size_t>(k)], px.Min(), px.Max());
        ApplyWideTable(px, m_rcRegion, m_pSelection, table);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

// Brightness and contrast

std::unique_ptr<MCBitmap> MCImageProc::BrightnessContrast(std::span<std::int32_t> histogram, std::int32_t brightness,
                                                          std::int32_t contrast) const
{
    if (!m_pSource || !m_pSource->GetBlock())
        return nullptr;
    const MCBitmapHeader source = m_pSource->GetHeader();
    if (!detail::IsFilteredDepth(source.bitsPerPixel))
        return nullptr;
    // MONOCHROME1 shows high values dark, so brighter means lower values.
    const double b = source.inverted ? -brightness : brightness;
    const double c = contrast;
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    Pixels px(*result);
    // The histogram is an output: it is cleared and then counts the adjusted pixels. The null
    // returns above this line leave it as the caller passed it.
    std::fill(histogram.begin(), histogram.end(), 0);
    auto count = [&](std::int64_t index) {
        // The caller chooses the number of bins, and results beyond them are not counted.
        if (index >= 0 && static_cast<std::size_t>(index) < histogram.size())
            ++histogram[static_cast<std::size_t>(index)];
    };

    if (source.bitsPerPixel == 16) {
        const std::int32_t min = px.Min(), max = px.Max();
        const std::int64_t range = static_cast<std::int64_t>(max) - min;
        std::vector<std::int32_t> t;
        try {
            t.resize(static_cast<std::size_t>(range + 1));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // Brightness is a percentage of the number of levels, added as an offset and cut off at
        // the ends of the range.
        const double s = b / 100 * static_cast<double>(range + 1);
        for (std::int64_t k = 0; k <= range; ++k)
            t[static_cast<std::size_t>(k)] = detail::ClampTrunc(static_cast<double>(min + k) + s, min, max);
        if (contrast != 0) {
            if (range == 0) {
                std::fill(t.begin(), t.end(), min);
            } else {
                // Contrast first squeezes the range towards its middle, by |c| percent in total.
                // With 0 to 1000 and c = -50, w is -249.5 and the new ends are 249 and 750.
                const double w = 0.5 - std::abs(c) / 100 * static_cast<double>(range) / 2;
                const std::int64_t aLo = static_cast<std::int64_t>(min - w), aHi = static_cast<std::int64_t>(max + w);
                for (auto& e : t)
                    e = detail::ClampTrunc(static_cast<double>(e - min) * static_cast<double>(aHi - aLo) / static_cast<double>(range) +
                                               static_cast<double>(aLo) + 0.5,
                                           min, max);
                if (contrast > 0) {
                    // For positive contrast the squeezed range is then spread beyond the original
                    // one, for a net slope of about 1 + 2c / 100. With 0 to 1000 and c = 50, the
                    // span 249 to 750 goes to -500 to 1500, so original levels from about 250 to
                    // 750 fill the whole range and the rest is cut off.
                    const double v = c / 100 * static_cast<double>(range) + 0.5;
                    const std::int64_t bLo = static_cast<std::int64_t>(min - v), bHi = static_cast<std::int64_t>(max + v);
                    for (auto& e : t)
                        e = detail::ClampTrunc(static_cast<double>(e - aLo) * static_cast<double>(bHi - bLo) /
                                                       static_cast<double>(aHi - aLo) +
                                                   static_cast<double>(bLo) + 0.5,
                                               min, max);
                }
            }
        }
        ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
            const std::int32_t v = px.Get16(x, y);
            // Pixels below the header's minimum keep their value and are not counted, whereas
            // those above the maximum take the last entry.
            if (v < min)
                return;
            const std::int32_t out = t[static_cast<std::size_t>(std::min(v, max) - min)];
            Store16(px.At(x, y), out);
            // Bin 0 stands for the header's minimum.
            count(static_cast<std::int64_t>(out) - min);
        });
        return result;
    }

    ByteTable t;
    // Brightness is a percentage of 255: 20 adds 51, so level 230 becomes 281 and is held at 255.
    const double s = b / 100 * 255;
    for (std::int32_t i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = ByteClamp(static_cast<std::int64_t>(i + s));
    const int channels = source.bitsPerPixel == 8 ? 1 : 3;
    if (contrast != 0) {
        if (source.bitsPerPixel == 8) {
            // The same squeeze as for 16 bits, on the fixed range 0 to 255 and measured from 255
            // downwards. With c = -50, u is 64.25, so 0 goes to 64 and 255 goes to 190.
            const double u = 0.5 + std::abs(c) / 100 * 127.5;
            const std::int64_t a0 = static_cast<std::int64_t>(u), a255 = static_cast<std::int64_t>(255 - u);
            for (auto& e : t)
                e = ByteClamp(static_cast<std::int64_t>((e - 255) * static_cast<double>(a0 - a255) / -255.0 +
                                                        static_cast<double>(a255) + 0.5));
            if (contrast > 0) {
                // Spreads the squeezed range past both ends: with c = 50, the span 64 to 190 is
                // mapped to -127 to 382 and then clamped.
                const double v = 0.5 - c / 100 * 255;
                const std::int64_t b0 = static_cast<std::int64_t>(v), b255 = static_cast<std::int64_t>(255 - v);
                for (auto& e : t)
                    e = ByteClamp(static_cast<std::int64_t>((e - a255) * static_cast<double>(b0 - b255) /
                                                                static_cast<double>(a0 - a255) +
                                                            static_cast<double>(b255) + 0.5));
            }
        } else {
            // The range the brightness table gives the processed pixels.
            std::int32_t lo = 255, hi = 0;
            // Colour contrast pivots on the middle of the levels in use, so they are measured
            // before the table is changed further. This pass only reads pixels.
            ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
                const std::uint8_t* p = px.At(x, y);
                for (int ch = 0; ch < 3; ++ch) {
                    lo = std::min(lo, t[p[ch]]);
                    hi = std::max(hi, t[p[ch]]);
                }
            });
            const std::int64_t range = static_cast<std::int64_t>(hi) - lo;
            // One level in use leaves nothing to spread. The range is negative when no pixel is
            // processed, and the table is then not applied to anything.
            if (range <= 0) {
                t.fill(lo);
            } else {
                // With lo 50, hi 150 and c = -50, w is -24.5, so the levels in use shrink to 74 to
                // 125.
                const double w = 0.5 - std::abs(c) / 100 * static_cast<double>(range) / 2;
                const std::int64_t aLo = static_cast<std::int64_t>(lo - w), aHi = static_cast<std::int64_t>(hi + w);
                for (auto& e : t)
                    e = ByteClamp(static_cast<std::int64_t>(static_cast<double>(e - lo) * static_cast<double>(aHi - aLo) /
                                                                static_cast<double>(range) +
                                                            static_cast<double>(aLo) + 0.5));
                // The second step divides by aHi - aLo, so it is skipped if the squeeze brought
                // both ends together.
                if (contrast > 0 && aHi != aLo) {
                    const double v = c / 100 * static_cast<double>(range) + 0.5;
                    const std::int64_t bLo = static_cast<std::int64_t>(lo - v), bHi = static_cast<std::int64_t>(hi + v);
                    for (auto& e : t)
                        e = ByteClamp(static_cast<std::int64_t>(static_cast<double>(e - aLo) * static_cast<double>(bHi - bLo) /
                                                                    static_cast<double>(aHi - aLo) +
                                                                static_cast<double>(bLo) + 0.5));
                }
            }
        }
    }
    const std::uint8_t* grey = channels == 3 ? MCBitmap::GrayTable() : nullptr;
    ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
        std::uint8_t* p = px.At(x, y);
        for (int ch = 0; ch < channels; ++ch)
            p[ch] = static_cast<std::uint8_t>(t[p[ch]]);
        // Colour pixels are counted by their grey level, looked up with red in the top byte of a
        // 24-bit index; 8-bit pixels are counted by their own value. The bytes read here are the
        // adjusted ones.
        count(grey ? grey[(p[0] << 16) | (p[1] << 8) | p[2]] : p[0]);
    });
    return result;
}

// Hue, saturation and value

void RgbToHsv(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double& hue, double& saturation, double& value)
{
    // Hue comes out in degrees from 0 to below 360, saturation and value from 0 to 1. Black and
    // greys have no hue of their own and report 0.
    const std::int32_t max = std::max({red, green, blue}), min = std::min({red, green, blue});
    value = max / 255.0;
    hue = 0.0;
    saturation = 0.0;
    // Black would divide by zero in the saturation.
    if (max == 0)
        return;
    saturation = static_cast<double>(max - min) / max;
    if (saturation == 0.0)
        return;
    const double d = max - min;
    // The largest channel picks the base angle of 0, 120 or 240 degrees and the other two shift it
    // by up to 60. On a tie between green and blue, green wins: cyan (0, 255, 255) gives 60 + 120
    // = 180.
    if (red == max)
        hue = 60 * (green - blue) / d;
    else if (green != max)
        hue = 60 * (red - green) / d + 240;
    else
        hue = 60 * (blue - red) / d + 120;
    // Reds that lean towards blue come out negative: (255, 0, 128) gives about -30, stored as
    // about 330.
    if (hue < 0)
        hue += 360;
}

void HsvToRgb(double hue, double saturation, double value, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue)
{
    // Fractions are dropped, not rounded.
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
    if (saturation == 0.0) {
        red = green = blue = byte(value * 255);
        return;
    }
    // The whole part of hue / 60 selects the sector and f is the position within it. Hue 90 at
    // full saturation and value is sector 1 with f = 0.5, which gives (127, 255, 0).
    const double a = hue / 60;
    const double i = std::floor(a);
    const double f = a - i;
    const std::uint8_t p = byte(value * (1 - saturation) * 255), q = byte(value * (1 - saturation * f) * 255),
                       t = byte(value * (1 - saturation * (1 - f)) * 255), w = byte(value * 255);
    // Hues from 300 to below 360 have no case of their own and are handled by the default branch.
    const int sector = i >= 0 && i <= 4 ? static_cast<int>(i) : -1;
    switch (sector) {
    case 0: red = w, green = t, blue = p; break;
    case 1: red = q, green = w, blue = p; break;
    case 2: red = p, green = w, blue = t; break;
    case 3: red = p, green = q, blue = w; break;
    case 4: red = t, green = p, blue = w; break;
    default: red = w, green = p, blue = q; break;
    }
}

std::unique_ptr<MCBitmap> MCImageProc::HueSaturationValue(std::int32_t hue, std::int32_t saturation,
                                                          std::int32_t value) const
{
    if (!m_pSource || !m_pSource->GetBlock() || !detail::IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return nullptr;
    if (IsPaletteImage())
        return ViaRgb([&](const MCImageProc& p) { return p.HueSaturationValue(hue, saturation, value); });
    std::unique_ptr<MCBitmap> result = CopySource();
    // A 16-bit image is returned as an unchanged copy.
    if (!result || m_pSource->GetHeader().bitsPerPixel == 16)
        return result;
    auto adjust = [&](std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        double h, s, v;
        RgbToHsv(r, g, b, h, s, v);
        h += hue;
        // At most one turn is added, so an offset down to -360 is covered: hue 10 moved by -30
        // becomes 340.
        if (h < 0)
            h += 360;
        if (h > 360)
            h -= 360;
        // The percentages are relative to the current value: a saturation of 0.4 with +50 becomes
        // 0.6. A grey has saturation 0 and therefore stays grey.
        s = std::clamp(s + saturation / 100.0 * s, 0.0, 1.0);
        v = std::clamp(v + value / 100.0 * v, 0.0, 1.0);
        HsvToRgb(h, s, v, r, g, b);
    };
    Pixels px(*result);
    if (px.h.bitsPerPixel == 8) {
        ByteTable t;
        // Grey levels have no saturation, so just the value argument affects an 8-bit image. The
        // three channels stay equal, which is why r alone fills the table.
        for (std::int32_t i = 0; i < 256; ++i) {
            std::uint8_t r = static_cast<std::uint8_t>(i), g = r, b = r;
            adjust(r, g, b);
            t[static_cast<std::size_t>(i)] = r;
        }
        const ByteTable tables[1] = {t};
        ApplyByteTables(px, m_rcRegion, m_pSelection, tables);
        return result;
    }
    ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
        std::uint8_t* p = px.At(x, y);
        // Bytes 0 to 2 are read as red, green and blue and are overwritten in place; the fourth
        // byte of a 32-bit pixel is kept.
        adjust(p[0], p[1], p[2]);
    });
    return result;
}

}  // namespace tavren::processing
