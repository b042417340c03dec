/*
 * Resizes, rotates, flips and crops images, converts them between colour modes, thresholds them
 * and subtracts a mask image. The image methods work on a copy of the source and return it as a
 * new bitmap; null means the request could not be served. Geometry goes through Reshaped, which
 * applies one MCBitmap operation to the copy. Thresholds send palette images through ViaRgb first,
 * then map pixels by table or comparison. Subtract makes two passes, the first to find the largest
 * difference and the second to scale by it.
 */
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/MCImageProcPlanes.h"

#include <cmath>
#include <new>
#include <vector>

namespace tavren::processing {

using detail::ForEachProcessed;
using detail::Load16;
using detail::Store16;
using imaging::MCBitmapHeader;

bool MCImageProc::IsPaletteImage() const
{
    // An 8-bit image whose block counts as colour holds palette indices, so arithmetic on its
    // bytes would not act on brightness.
    return m_pSource && m_pSource->GetBlock() && m_pSource->GetHeader().bitsPerPixel == 8 &&
           MCBitmap::IsColor(m_pSource->GetBlock());
}

std::unique_ptr<MCBitmap> MCImageProc::ViaRgb(
    const std::function<std::unique_ptr<MCBitmap>(const MCImageProc&)>& op) const
{
    // The 24-bit copy dies on return, so op must hand back a bitmap that owns its pixels and must
    // not keep the MCImageProc it is given.
    std::unique_ptr<MCBitmap> copy = CopySource();
    if (!copy || copy->ConvertTo24Bit() == 0)
        return nullptr;
    return op(MCImageProc(copy.get(), m_pSelection));
}

// Geometry

std::unique_ptr<MCBitmap> MCImageProc::Reshaped(const std::function<bool(MCBitmap&)>& reshape) const
{
    // The callback runs before this method returns, which is why callers' lambdas may capture
    // their arguments by reference. Neither selection nor region is consulted here, so the whole
    // picture is reshaped.
    std::unique_ptr<MCBitmap> copy = CopySource();
    // A failed reshaping leaves no pixels; the frame must not receive that.
    if (!copy || !copy->GetBlock() || !reshape(*copy) || !copy->GetBlock())
        return nullptr;
    return copy;
}

std::unique_ptr<MCBitmap> MCImageProc::ImageSize(std::int32_t width, std::int32_t height, std::int32_t method) const
{
    return Reshaped([&](MCBitmap& b) { return b.Resize(width, height, method); });
}

std::unique_ptr<MCBitmap> MCImageProc::CanvasSize(std::int32_t width, std::int32_t height, std::int32_t anchor,
                                                  std::uint32_t fill) const
{
    return Reshaped([&](MCBitmap& b) {
        return b.ResizeCanvas(static_cast<std::uint32_t>(anchor), width, height, fill);
    });
}

std::unique_ptr<MCBitmap> MCImageProc::Rotate90(std::int32_t direction) const
{
    return Reshaped([&](MCBitmap& b) { return b.Rotate90(direction); });
}

std::unique_ptr<MCBitmap> MCImageProc::Rotate180() const
{
    return Reshaped([](MCBitmap& b) { return b.Rotate180(); });
}

std::unique_ptr<MCBitmap> MCImageProc::RotateCustom(std::int32_t direction, std::int32_t method, std::uint32_t fill,
                                                    double angle) const
{
    return Reshaped([&](MCBitmap& b) { return b.RotateByAngle(direction, method, fill, angle); });
}

std::unique_ptr<MCBitmap> MCImageProc::FlipHorizontal() const
{
    return Reshaped([](MCBitmap& b) { return b.FlipHorizontal(); });
}

std::unique_ptr<MCBitmap> MCImageProc::FlipVertical() const
{
    return Reshaped([](MCBitmap& b) { return b.FlipVertical(); });
}

std::unique_ptr<MCBitmap> MCImageProc::Crop(std::int32_t left, std::int32_t top, std::int32_t right,
                                            std::int32_t bottom) const
{
    return Reshaped([&](MCBitmap& b) { return b.Crop(left, top, right, bottom); });
}

// Mode conversions

std::unique_ptr<MCBitmap> MCImageProc::ToGrayscale() const
{
    std::unique_ptr<MCBitmap> copy = CopySource();
    if (!copy || !copy->GetBlock())
        return copy;
    // Both steps replace the block just when they return one; otherwise the copy stays as it was.
    // The second asks for GetBlock again because the first may have attached a new block.
    if (imaging::MCPixelBlock grey = MCBitmap::Grayscale(copy->GetBlock()))
        copy->Attach(std::move(grey));
    if (imaging::MCPixelBlock grey = MCBitmap::MakeGrayBlock(copy->GetBlock()))
        copy->Attach(std::move(grey));
    return copy;
}

std::unique_ptr<MCBitmap> MCImageProc::Discolor(double red, double green, double blue) const
{
    const double sum = red + green + blue;
    // Scales the weights to a sum of 1, so their ratio alone counts: 2, 1, 1 become 0.5, 0.25,
    // 0.25. A zero sum cannot be divided by and leaves them as given.
    if (sum != 0.0) {
        red /= sum;
        green /= sum;
        blue /= sum;
    }
    std::unique_ptr<MCBitmap> copy = CopySource();
    if (!copy || !copy->GetBlock())
        return copy;
    if (imaging::MCPixelBlock grey = MCBitmap::Discolor(copy->GetBlock(), red, green, blue))
        copy->Attach(std::move(grey));
    if (imaging::MCPixelBlock grey = MCBitmap::MakeGrayBlock(copy->GetBlock()))
        copy->Attach(std::move(grey));
    return copy;
}

std::unique_ptr<MCBitmap> MCImageProc::ToRGB() const
{
    std::unique_ptr<MCBitmap> copy = CopySource();
    if (copy && copy->GetBlock() && copy->GetHeader().bitsPerPixel != 24)
        copy->ConvertTo24Bit();
    return copy;
}

// Thresholds

namespace {

// For mode 1, window spreads the range between the bounds over the full scale; for mode 3, stretch
// squeezes the full scale into that range. Both are indexed by the byte value.
struct ThresholdTables {
    std::vector<std::int32_t> window, stretch;
};

// 256-entry tables of 8-bit and colour images.
ThresholdTables ByteTables(std::int32_t lo, std::int32_t hi)
{
    ThresholdTables t;
    t.window.resize(256);
    t.stretch.resize(256);
    for (std::int32_t i = 0; i < 256; ++i) {
        // Equal bounds would divide by zero, so that one level becomes 255 and the others 0. With
        // 50 and 150, level 100 gives 127.5 + 0.5 = 128; bounds in reverse order make a falling
        // ramp.
        t.window[static_cast<std::size_t>(i)] =
            hi == lo ? (i == lo ? 255 : 0)
                     : detail::ClampTrunc(static_cast<double>(i - lo) / (hi - lo) * 255 + 0.5, 0, 255);
        t.stretch[static_cast<std::size_t>(i)] = detail::ClampTrunc(lo + (hi - lo) * i / 255.0 + 0.5, 0, 255);
    }
    return t;
}

}  // namespace

std::unique_ptr<MCBitmap> MCImageProc::Threshold(std::int32_t lower, std::int32_t upper, std::int32_t mode) const
{
    // Mode 0 sends levels below lower to the minimum and above upper to the maximum, 1 applies
    // window, 2 leaves just the two extremes, and 3 applies stretch.
    if (!m_pSource || !m_pSource->GetBlock() || mode < 0 || mode > 3)
        return nullptr;
    const MCBitmapHeader h = m_pSource->GetHeader();
    if (!detail::IsFilteredDepth(h.bitsPerPixel))
        return nullptr;
    // Palette images are handled as RGB; the nested call sees a 24-bit copy, so it does not
    // recurse again.
    if (IsPaletteImage())
        return ViaRgb([&](const MCImageProc& p) { return p.Threshold(lower, upper, mode); });
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    std::uint8_t* bits = result->GetBits();
    const std::size_t bytes = h.bitsPerPixel / 8;
    auto at = [&](std::int32_t x, std::int32_t y) { return bits + (static_cast<std::size_t>(y) * h.width + x) * bytes; };
    try {
        if (h.bitsPerPixel == 16) {
            // Raising max to min keeps range at 0 or more, so the tables have at least one entry
            // even if the header's extremes are reversed.
            const std::int32_t min = h.minimum, max = std::max(h.maximum, h.minimum);
            const std::int64_t range = static_cast<std::int64_t>(max) - min;
            // One entry per value from min to max, entry 0 standing for min: -1000 to 3000 takes
            // 4001 entries.
            std::vector<std::int32_t> window(static_cast<std::size_t>(range + 1)), stretch(window.size());
            for (std::int64_t k = 0; k <= range; ++k) {
                const std::int64_t v = min + k;
                // With min 0, max 4000, lower 0 and upper 2000, a sample of 500 lies a quarter of
                // the way up and becomes 1000; stretch goes the other way.
                window[static_cast<std::size_t>(k)] =
                    upper == lower ? (v == lower ? max : min)
                                   : static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                         min + static_cast<std::int64_t>(static_cast<double>(v - lower) / (upper - lower) * range + 0.5),
                                         min, max));
                stretch[static_cast<std::size_t>(k)] =
                    range == 0 ? min
                               : detail::ClampTrunc(static_cast<double>(k) / range * (upper - lower) + lower + 0.5, min, max);
            }
            ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
                std::uint8_t* p = at(x, y);
                const std::int32_t v = Load16(p, h.isSigned != 0);
                // Samples outside the header's extremes have no table entry: those below min stay
                // as they are, since k would be negative, and those above max use the last entry.
                if (v < min)
                    return;
                const std::size_t k = static_cast<std::size_t>(std::min(v, max) - min);
                std::int32_t out = v;
                switch (mode) {
                case 0: out = v < lower ? min : v > upper ? max : v; break;
                case 1: out = window[k]; break;
                case 2: out = v < lower || v > upper ? min : max; break;
                default: out = stretch[k]; break;
                }
                Store16(p, out);
            });
            return result;
        }
        const ThresholdTables t = ByteTables(lower, upper);
        const std::uint8_t* grey = h.bitsPerPixel == 8 ? nullptr : MCBitmap::GrayTable();
        ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
            std::uint8_t* p = at(x, y);
            // Read before the loop, which overwrites p. The three bytes form one index, first byte
            // highest: 10, 20, 30 look up entry 660510. Modes 0 and 2 compare this level, so the
            // channels switch together; 1 and 3 map the bytes one by one.
            const std::int32_t level = grey ? grey[(p[0] << 16) | (p[1] << 8) | p[2]] : p[0];
            // The fourth byte of a 32-bit pixel is left alone.
            const int channels = grey ? 3 : 1;
            for (int c = 0; c < channels; ++c) {
                std::int32_t out = p[c];
                switch (mode) {
                case 0: out = level < lower ? 0 : level > upper ? 255 : p[c]; break;
                case 1: out = t.window[p[c]]; break;
                case 2: out = level < lower || level > upper ? 0 : 255; break;
                default: out = t.stretch[p[c]]; break;
                }
                p[c] = static_cast<std::uint8_t>(out);
            }
        });
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::ChannelThreshold(int channel, std::int32_t lower, std::int32_t upper,
                                                        std::int32_t mode) const
{
    if (!m_pSource || !m_pSource->GetBlock() || mode < 0 || mode > 3)
        return nullptr;
    // Must come before the depth test, which would turn 8-bit palette images away.
    if (IsPaletteImage())
        return ViaRgb([&](const MCImageProc& p) { return p.ChannelThreshold(channel, lower, upper, mode); });
    const MCBitmapHeader h = m_pSource->GetHeader();
    if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32)
        return nullptr;
    std::unique_ptr<MCBitmap> result = CopySource();
    if (!result)
        return nullptr;
    const ThresholdTables t = ByteTables(lower, upper);
    const std::uint8_t* grey = MCBitmap::GrayTable();
    std::uint8_t* bits = result->GetBits();
    const std::size_t bytes = h.bitsPerPixel / 8;
    ForEachProcessed(m_rcRegion, m_pSelection, [&](std::int32_t x, std::int32_t y) {
        std::uint8_t* p = bits + (static_cast<std::size_t>(y) * h.width + x) * bytes;
        // Modes 0 and 2 decide by the whole pixel's grey level, not by the chosen channel: with
        // bounds 100 and 200, mode 2 sets the channel to 255 where the pixel's grey is 150.
        const std::int32_t level = grey[(p[0] << 16) | (p[1] << 8) | p[2]];
        // The channel number is a byte offset into the pixel and must be 0 to 2, as the three
        // wrappers below pass it.
        std::uint8_t& b = p[channel];
        switch (mode) {
        case 0: b = level < lower ? 0 : level > upper ? 255 : b; break;
        case 1: b = static_cast<std::uint8_t>(t.window[b]); break;
        case 2: b = level < lower || level > upper ? 0 : 255; break;
        default: b = static_cast<std::uint8_t>(t.stretch[b]); break;
        }
    });
    return result;
}

std::unique_ptr<MCBitmap> MCImageProc::ThresholdRed(std::int32_t lower, std::int32_t upper, std::int32_t mode) const
{
    return ChannelThreshold(0, lower, upper, mode);
}
std::unique_ptr<MCBitmap> MCImageProc::ThresholdGreen(std::int32_t lower, std::int32_t upper, std::int32_t mode) const
{
    return ChannelThreshold(1, lower, upper, mode);
}
std::unique_ptr<MCBitmap> MCImageProc::ThresholdBlue(std::int32_t lower, std::int32_t upper, std::int32_t mode) const
{
    return ChannelThreshold(2, lower, upper, mode);
}

// Subtraction

std::unique_ptr<MCBitmap> MCImageProc::Subtract(const MCBitmap* mask, std::int32_t dx, std::int32_t dy,
                                                bool invert) const
{
    if (!m_pSource || !m_pSource->GetBlock() || !mask || !mask->GetBlock())
        return nullptr;
    const MCBitmapHeader h = m_pSource->GetHeader();
    const MCBitmapHeader m = mask->GetHeader();
    if (!detail::IsFilteredDepth(h.bitsPerPixel))
        return nullptr;
    // A mask of another size pairs where it lies under the source; its samples must be alike.
    if (m.bitsPerPixel != h.bitsPerPixel)
        return nullptr;
    std::unique_ptr<MCBitmap> result = CopySource();
    // Colour and palette images come back as an unchanged copy; the arithmetic below is for
    // single-plane samples.
    if (!result || h.bitsPerPixel > 16 || MCBitmap::IsColor(m_pSource->GetBlock()))
        return result;
    const bool wide = h.bitsPerPixel == 16;
    const std::uint8_t* src = m_pSource->GetBits();
    const std::uint8_t* msk = mask->GetBits();
    std::uint8_t* out = result->GetBits();
    // The mask has its own width, so the row step is a parameter; its samples are read with the
    // source's signedness.
    auto sample = [&](const std::uint8_t* bits, std::int64_t width, std::int64_t x, std::int64_t y) {
        const std::size_t i = static_cast<std::size_t>(y * width + x);
        return wide ? Load16(bits + 2 * i, h.isSigned != 0) : static_cast<std::int32_t>(bits[i]);
    };
    const MCRect& rg = m_rcRegion;
    // Outside the mask's own rows and columns nothing pairs either: those pixels take the middle.
    auto overlaps = [&](std::int64_t mx, std::int64_t my) {
        // Here mx and my are mask coordinates, the source position less dx and dy. With a region
        // starting at 0 and dx = 5, columns 0 to 4 give -5 to -1 and do not pair.
        return mx >= rg.left && mx <= rg.right && my >= rg.top && my <= rg.bottom && mx < m.width && my < m.height;
    };
    auto difference = [&](std::int32_t x, std::int32_t y) {
        const std::int64_t a = sample(src, h.width, x, y),
                           b = sample(msk, m.width, static_cast<std::int64_t>(x) - dx, static_cast<std::int64_t>(y) - dy);
        return invert ? b - a : a - b;
    };
    // Stays 0 if the images agree or nothing overlaps; the scale factors then fall back to 1.0
    // instead of dividing by zero.
    std::int64_t largest = 0;
    for (std::int32_t y = rg.top; y <= rg.bottom; ++y)
        for (std::int32_t x = rg.left; x <= rg.right; ++x)
            if (overlaps(static_cast<std::int64_t>(x) - dx, static_cast<std::int64_t>(y) - dy))
                largest = std::max<std::int64_t>(largest, std::llabs(difference(x, y)));
    if (!wide) {
        // Scales the largest difference to 101.4 either side of 127: if it is 50, differences of
        // 50 and -50 give 228 and 25, so the sign shows as lighter or darker than the middle.
        const double f = largest > 0 ? 101.4 / static_cast<double>(largest) : 1.0;
        for (std::int32_t y = rg.top; y <= rg.bottom; ++y)
            for (std::int32_t x = rg.left; x <= rg.right; ++x) {
                std::int32_t v = 127;
                if (overlaps(static_cast<std::int64_t>(x) - dx, static_cast<std::int64_t>(y) - dy)) {
                    const std::int16_t t = static_cast<std::int16_t>(static_cast<std::int32_t>(f * static_cast<double>(difference(x, y)) + 127));
                    v = std::clamp<std::int32_t>(t, 0, 255);
                }
                out[static_cast<std::size_t>(y) * h.width + x] = static_cast<std::uint8_t>(v);
            }
        return result;
    }
    // For extremes 0 and 4095, mid is 2048 and amplitude 2048 - 409.6 = 1638.4, so results run
    // from 409 to 3686 and about a tenth of the range stays free at both ends.
    const std::int64_t range = static_cast<std::int64_t>(h.maximum) - h.minimum;
    const std::int64_t mid = h.minimum + (range + 1) / 2;
    const double amplitude = static_cast<double>((range + 1) / 2) - (range + 1) / 10.0;
    const double w = largest > 0 ? amplitude / static_cast<double>(largest) : 1.0;
    for (std::int32_t y = rg.top; y <= rg.bottom; ++y)
        for (std::int32_t x = rg.left; x <= rg.right; ++x) {
            std::int32_t v = static_cast<std::int32_t>(mid);
            if (overlaps(static_cast<std::int64_t>(x) - dx, static_cast<std::int64_t>(y) - dy))
                v = detail::ClampTrunc(static_cast<double>(mid) + w * static_cast<double>(difference(x, y)), h.minimum,
                                       std::max(h.maximum, h.minimum));
            Store16(out + 2 * (static_cast<std::size_t>(y) * h.width + x), v);
        }
    return result;
}

}  // namespace tavren::processing
