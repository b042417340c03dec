/*
 * Measures pixel blocks: means, deviations, histograms, single or neighbourhood readings,
 * similarity masks and the display colour of a value. The statistics and masks go through
 * PixelReader, which decodes the header once and resolves palette colours. Where a function uses
 * both a block and a bitmap, pixels come from the block, while the bitmap supplies the header's
 * 16-bit minimum and maximum and, for the grey deviations, the block whose mean is used.
 * Statistics of an unusable block are 0 and its masks are null.
 */
#include "viewer/imaging/MCBitmap.h"

#include "platform/ui/PackedColour.h"
#include "viewer/imaging/MCBitmapPixels.h"
#include "viewer/processing/ArrayStatistics.h"

#include <cmath>
#include <new>
#include <vector>

namespace tavren::imaging {

using namespace bitmap_pixels;
using processing::ArrayMax;
using processing::ArrayMean;
using processing::ArrayMedian;
using processing::ArrayMin;

namespace {

// A null selection means the whole image, so callers pass it through unchecked.
bool Inside(const MCRegion* selection, std::int32_t x, std::int32_t y)
{
    return !selection || selection->Contains(x, y);
}

// Reads pixels of one block: grey values and colour channels.
class PixelReader {
public:
    // A null block is allowed: Read then gives an all-zero header, the 8-bit test stops before
    // IsColor, and Usable turns false. The reader only borrows the block, which must outlive it.
    explicit PixelReader(const std::uint8_t* block)
        : m_header(Header::Read(block)),
          m_bits(block ? MCBitmap::GetBlockBits(block) : nullptr),
          m_palette(block ? block + Header::kSize : nullptr),
          m_color8(m_header.bitsPerPixel == 8 && MCBitmap::IsColor(block)),
          m_bytes(BytesPerPixel(m_header))
    {
    }

    const Header& header() const { return m_header; }
    // Must hold before Pixel, Rgb, Sample16 or Grey is called, since those do no checks of their
    // own.
    bool Usable() const { return m_bits && IsSupportedDepth(m_header.bitsPerPixel); }
    bool IsColor8() const { return m_color8; }

    const std::uint8_t* Pixel(std::int32_t x, std::int32_t y) const
    {
        // Rows follow one another without padding. Widening y first moves the product out of
        // 32-bit arithmetic. In a 24-bit image 100 wide, pixel (5, 2) lies at byte (2 * 100 + 5) *
        // 3 = 615.
        return m_bits + (static_cast<std::size_t>(y) * m_header.width + x) * m_bytes;
    }
    std::int32_t Sample16(std::int32_t x, std::int32_t y) const { return Read16(Pixel(x, y), m_header.isSigned != 0); }

    // Bytes R, G, B of the pixel or of its palette entry (8 bits).
    const std::uint8_t* Rgb(std::int32_t x, std::int32_t y) const
    {
        const std::uint8_t* p = Pixel(x, y);
        // Palette entries take 4 bytes with the colour in the first three, so index 10 starts at
        // byte 40. Grey 8-bit blocks go through the palette as well. A 16-bit pixel has only two
        // bytes, so callers must branch off that depth first.
        return m_header.bitsPerPixel == 8 ? m_palette + 4 * p[0] : p;
    }

    // Grey value with single-precision luminance; 16-bit values below
    // `floor16` count as `floor16`.
    std::int32_t Grey(std::int32_t x, std::int32_t y, std::int32_t floor16) const
    {
        switch (m_header.bitsPerPixel) {
        case 8: {
            // A grey image's byte is taken as its value directly; only colour images need the
            // palette and a luminance.
            if (!m_color8)
                return *Pixel(x, y);
            const std::uint8_t* e = Rgb(x, y);
            return LuminanceSingle(e[0], e[1], e[2]);
        }
        case 16:
            // With a floor of -1000 a sample of -2000 counts as -1000, so values under the
            // header's minimum cannot pull a mean further down.
            return std::max(Sample16(x, y), floor16);
        default: {
            const std::uint8_t* p = Pixel(x, y);
            return LuminanceSingle(p[0], p[1], p[2]);
        }
        }
    }

    // Visits every pixel inside the selection in row-major order.
    template <typename Visit>
    void ForEachInside(const MCRegion* selection, Visit visit) const
    {
        // RangeMask depends on this order when it picks its start point.
        for (std::int32_t y = 0; y < m_header.height; ++y)
            for (std::int32_t x = 0; x < m_header.width; ++x)
                if (Inside(selection, x, y))
                    visit(x, y);
    }

private:
    // Has to stay the first member: the constructor derives m_color8 and m_bytes from it, and
    // members are initialised in declaration order.
    Header m_header;
    const std::uint8_t* m_bits;
    const std::uint8_t* m_palette;
    bool m_color8;
    std::int32_t m_bytes;
};

// Without a bitmap or block both limits are 0, so negative 16-bit samples then count as 0 in the
// grey statistics.
std::int32_t HeaderMinimum(const MCBitmap* bitmap) { return bitmap && bitmap->GetBlock() ? bitmap->GetHeader().minimum : 0; }
std::int32_t HeaderMaximum(const MCBitmap* bitmap) { return bitmap && bitmap->GetBlock() ? bitmap->GetHeader().maximum : 0; }
const std::uint8_t* BlockOf(const MCBitmap* bitmap) { return bitmap ? bitmap->GetBlock() : nullptr; }

// Averages one colour byte over the selection. 16-bit blocks have no channels and give 0, as does
// a selection that covers no pixel.
double ChannelMean(const std::uint8_t* block, const MCRegion* selection, int channel)
{
    const PixelReader reader(block);
    if (!reader.Usable() || reader.header().bitsPerPixel == 16)
        return 0.0;
    double sum = 0.0;
    std::int64_t n = 0;
    reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) {
        sum += reader.Rgb(x, y)[channel];
        ++n;
    });
    return n ? sum / static_cast<double>(n) : 0.0;
}

// Makes two passes over the same block and selection: the mean first, then the squared distances
// from it. Dividing by n, not n - 1, gives the population deviation: channel values 10 and 20 have
// mean 15 and deviation 5.
double ChannelStdDev(const std::uint8_t* block, const MCRegion* selection, int channel)
{
    const PixelReader reader(block);
    if (!reader.Usable() || reader.header().bitsPerPixel == 16)
        return 0.0;
    const double m = ChannelMean(block, selection, channel);
    double sum = 0.0;
    std::int64_t n = 0;
    reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) {
        const double d = reader.Rgb(x, y)[channel] - m;
        sum += d * d;
        ++n;
    });
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

void ChannelHistogram(const std::uint8_t* block, const MCRegion* selection, std::span<std::int32_t, 256> counters,
                      int channel)
{
    // Cleared before the usability test, so an unusable block leaves zeros, unlike Histogram,
    // which then returns with its counters untouched.
    std::fill(counters.begin(), counters.end(), 0);
    const PixelReader reader(block);
    if (!reader.Usable())
        return;
    if (reader.header().bitsPerPixel == 16) {
        // The header's window turns a 16-bit sample into a counter index and `channel` plays no
        // part, so the red, green and blue histograms of such a block are identical.
        const MCDisplayWindow window = MCDisplayWindow::FromHeader(reader.header());
        reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) { ++counters[window.Ramp(reader.Sample16(x, y))]; });
        return;
    }
    reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) { ++counters[reader.Rgb(x, y)[channel]]; });
}

// Mean of the grey values over columns left .. right - 1 and rows top ..
// bottom - 1, clipped to the image; `m` given turns it into the deviation.
double RectStatistic(const std::uint8_t* block, const MCBitmap* bitmap, std::int32_t left, std::int32_t top,
                     std::int32_t right, std::int32_t bottom, const double* mean)
{
    const PixelReader reader(block);
    if (!reader.Usable())
        return 0.0;
    // Clipping lets callers pass rectangles that reach past the image: left = -4 with right = 4
    // covers columns 0 to 3. A rectangle wholly outside leaves n at 0.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, reader.header().width);
    bottom = std::min(bottom, reader.header().height);
    const std::int32_t floor16 = HeaderMinimum(bitmap);
    double sum = 0.0;
    std::int64_t n = 0;
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = left; x < right; ++x, ++n) {
            const double v = reader.Grey(x, y, floor16);
            // With a mean given, the sum holds squared distances from that number, which the
            // caller may have taken from another block.
            sum += mean ? (v - *mean) * (v - *mean) : v;
        }
    if (!n)
        return 0.0;
    return mean ? std::sqrt(sum / static_cast<double>(n)) : sum / static_cast<double>(n);
}

// Per-channel value range of the pixels inside a selection, with the start
// point of the Similar and Grow commands.
struct SelectionRange {
    // Starting with lo above hi lets the first pixel set both ends. If no pixel is visited the
    // range stays empty and matches nothing.
    std::int32_t lo[3] = {255, 255, 255};
    std::int32_t hi[3] = {0, 0, 0};
};

// Works in two passes: the first collects the value range of the selected pixels and a start
// point, the second marks pixels of the whole image inside that range with 255 and the rest with
// 0. startX and startY stay -1 when the selection covers no pixel; they are already set if the
// allocation then fails.
MCPixelBlock RangeMask(const MCBitmap* bitmap, const std::uint8_t* block, const MCRegion* selection,
                       std::int32_t& startX, std::int32_t& startY)
{
    startX = -1;
    startY = -1;
    const PixelReader reader(block);
    if (!reader.Usable())
        return nullptr;
    const Header& h = reader.header();
    const bool is16 = h.bitsPerPixel == 16;
    SelectionRange range;
    if (is16) {
        // 16-bit samples use slot 0 alone. Their range starts inverted from the header's limits,
        // because 255 and 0 do not bound such values.
        range.lo[0] = HeaderMaximum(bitmap);
        range.hi[0] = HeaderMinimum(bitmap);
    }
    bool settled = false;
    // The start point follows the scan until a pixel has its whole 3x3 neighbourhood selected,
    // then stays there. If none qualifies, as in a selection one pixel thick or with no selection
    // at all, the last pixel visited is kept. Edge pixels are refused because part of their
    // neighbourhood lies outside the image.
    auto wholeNeighbourhood = [&](std::int32_t x, std::int32_t y) {
        if (!selection || x == 0 || y == 0 || x == h.width - 1 || y == h.height - 1)
            return false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (!selection->Contains(x + dx, y + dy))
                    return false;
        return true;
    };
    reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) {
        if (!settled) {
            startX = x;
            startY = y;
            settled = wholeNeighbourhood(x, y);
        }
        if (is16) {
            const std::int32_t v = reader.Sample16(x, y);
            range.lo[0] = std::min(range.lo[0], v);
            range.hi[0] = std::max(range.hi[0], v);
        } else {
            const std::uint8_t* c = reader.Rgb(x, y);
            for (int k = 0; k < 3; ++k) {
                range.lo[k] = std::min<std::int32_t>(range.lo[k], c[k]);
                range.hi[k] = std::max<std::int32_t>(range.hi[k], c[k]);
            }
        }
    });

    // The product is formed in 64 bits so that Allocate sees the true size and can refuse it. The
    // mask has one byte per pixel and no header.
    MCPixelBlock mask = Allocate(static_cast<std::int64_t>(h.width) * h.height);
    if (!mask)
        return nullptr;
    std::uint8_t* out = mask.get();
    for (std::int32_t y = 0; y < h.height; ++y)
        for (std::int32_t x = 0; x < h.width; ++x, ++out) {
            bool in;
            if (is16) {
                const std::int32_t v = reader.Sample16(x, y);
                in = v >= range.lo[0] && v <= range.hi[0];
            } else {
                // Channels are tested separately, so the range is a box: selecting (10, 200, 30)
                // and (50, 100, 30) also accepts (30, 150, 30), a colour that need not occur in
                // the selection.
                const std::uint8_t* c = reader.Rgb(x, y);
                in = c[0] >= range.lo[0] && c[0] <= range.hi[0] && c[1] >= range.lo[1] && c[1] <= range.hi[1] &&
                     c[2] >= range.lo[2] && c[2] <= range.hi[2];
            }
            *out = in ? 255 : 0;
        }
    return mask;
}

}  // namespace

// Marks with 255 the pixels within `tolerance` of the one at (x, y), both ends included, anywhere
// in the image and not just in a connected area. Colours must match in all three channels. A
// position outside the image gives no mask.
MCPixelBlock MCBitmap::MaskSimilarColor(const std::uint8_t* block, std::int32_t x, std::int32_t y,
                                        std::int32_t tolerance)
{
    const PixelReader reader(block);
    if (!reader.Usable())
        return nullptr;
    const Header& h = reader.header();
    // As unsigned numbers negative coordinates become huge, -1 turning into 4294967295, so one
    // comparison per axis rejects both ends.
    if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(h.width) ||
        static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(h.height))
        return nullptr;
    MCPixelBlock mask = Allocate(static_cast<std::int64_t>(h.width) * h.height);
    if (!mask)
        return nullptr;
    std::uint8_t* out = mask.get();
    if (h.bitsPerPixel == 16) {
        const std::int64_t ref = reader.Sample16(x, y);
        // 64-bit bounds keep a very large tolerance from overflowing. A sample of 1000 with
        // tolerance 50 accepts 950 to 1050.
        const std::int64_t lo = ref - tolerance, hi = ref + tolerance;
        for (std::int32_t j = 0; j < h.height; ++j)
            for (std::int32_t i = 0; i < h.width; ++i, ++out) {
                const std::int32_t v = reader.Sample16(i, j);
                *out = v >= lo && v <= hi ? 255 : 0;
            }
        return mask;
    }
    // 8-bit pixels are compared by palette colour, not by index, so two indices holding the same
    // colour match each other.
    const std::uint8_t* ref = reader.Rgb(x, y);
    std::int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        // A channel value of 250 with tolerance 10 accepts 240 to 255. A negative tolerance puts
        // lo above hi and matches nothing.
        lo[k] = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{ref[k]} - tolerance));
        hi[k] = static_cast<std::int32_t>(std::min<std::int64_t>(255, std::int64_t{ref[k]} + tolerance));
    }
    for (std::int32_t j = 0; j < h.height; ++j)
        for (std::int32_t i = 0; i < h.width; ++i, ++out) {
            const std::uint8_t* c = reader.Rgb(i, j);
            *out = c[0] >= lo[0] && c[0] <= hi[0] && c[1] >= lo[1] && c[1] <= hi[1] && c[2] >= lo[2] && c[2] <= hi[2]
                       ? 255
                       : 0;
        }
    return mask;
}

MCPixelBlock MCBitmap::MaskSimilarToSelection(const MCBitmap* bitmap, const std::uint8_t* block,
                                              const MCRegion* selection, std::int32_t& startX, std::int32_t& startY)
{
    return RangeMask(bitmap, block, selection, startX, startY);
}

// Starts from the range mask, then drops pixels whose surroundings vary much more than those of
// the start point, so areas of similar value but rougher texture fall out. RangeMask has to run
// first because it supplies startX and startY for the reference window.
MCPixelBlock MCBitmap::MaskSimilarToSelectionSmart(const MCBitmap* bitmap, const std::uint8_t* block,
                                                   const MCRegion* selection, std::int32_t& startX,
                                                   std::int32_t& startY)
{
    MCPixelBlock mask = RangeMask(bitmap, block, selection, startX, startY);
    if (!mask)
        return nullptr;
    const Header h = Header::Read(block);
    // 24-bit and 32-bit images keep the plain range mask.
    if (h.bitsPerPixel != 8 && h.bitsPerPixel != 16)
        return mask;
    // The reference window may reach past the image; it is clipped.
    const double reference = StdDevInRect(bitmap, block, startX - 4, startY - 4, startX + 4, startY + 4);
    // The loops below run from 4 to size - 5, so each side needs at least 9 pixels to have a
    // candidate.
    if (h.width <= 8 || h.height <= 8)
        return mask;
    std::uint8_t* m = mask.get();
    // Pixels nearer the edge keep their range result; for the others the window lies fully inside
    // the image. Its right and bottom ends are exclusive, so it spans x - 4 to x + 3 and holds 64
    // pixels.
    for (std::int32_t y = 4; y <= h.height - 5; ++y)
        for (std::int32_t x = 4; x <= h.width - 5; ++x) {
            std::uint8_t& b = m[static_cast<std::size_t>(y) * h.width + x];
            // With a reference of 5, a deviation of 10 stays and anything above it is cleared; a
            // reference of 0 clears on any variation. Testing b first spares unmarked pixels the
            // window scan. Deviations are read from the block, so clearing mask bytes along the
            // way does not affect later pixels.
            if (b && StdDevInRect(bitmap, block, x - 4, y - 4, x + 4, y + 4) > 2 * reference)
                b = 0;
        }
    return mask;
}

// Counts grey values into the caller's counters: 16-bit slots run from the header's minimum to its
// maximum, other depths use 256. The span may be shorter, in which case values without a slot are
// dropped. Slots beyond the used range are not cleared.
void MCBitmap::Histogram(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection,
                         std::span<std::int32_t> counters)
{
    const PixelReader reader(block);
    if (!reader.Usable())
        return;
    auto count = [&](std::int64_t index) {
        if (index >= 0 && static_cast<std::uint64_t>(index) < counters.size())
            ++counters[static_cast<std::size_t>(index)];
    };
    if (reader.header().bitsPerPixel == 16) {
        const std::int32_t lo = HeaderMinimum(bitmap);
        const std::int32_t hi = HeaderMaximum(bitmap);
        // Limits of -100 and 400 need 501 slots. The 64-bit difference cannot overflow, and a
        // maximum below the minimum gives no slots.
        const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t{hi} - lo + 1, 0));
        std::fill(counters.begin(), counters.begin() + static_cast<std::ptrdiff_t>(std::min(n, counters.size())), 0);
        reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) {
            const std::int32_t v = reader.Sample16(x, y);
            // Values under the minimum are skipped, but values over the maximum are counted in the
            // last slot: with limits -100 and 400, a sample of 450 lands in slot 500.
            if (v >= lo)
                count(std::int64_t{std::min(v, hi)} - lo);
        });
        return;
    }
    std::fill(counters.begin(), counters.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(256, counters.size())), 0);
    reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) {
        const std::uint8_t* c = reader.Rgb(x, y);
        // Uses the double-precision weights, whereas MeanInSelection gets its luminance from Grey
        // at single precision.
        count(LuminanceDouble(c[0], c[1], c[2]));
    });
}

void MCBitmap::HistogramRed(const std::uint8_t* block, const MCRegion* selection, std::span<std::int32_t, 256> counters)
{
    ChannelHistogram(block, selection, counters, 0);
}

void MCBitmap::HistogramGreen(const std::uint8_t* block, const MCRegion* selection,
                              std::span<std::int32_t, 256> counters)
{
    ChannelHistogram(block, selection, counters, 1);
}

void MCBitmap::HistogramBlue(const std::uint8_t* block, const MCRegion* selection,
                             std::span<std::int32_t, 256> counters)
{
    ChannelHistogram(block, selection, counters, 2);
}

double MCBitmap::MeanInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection)
{
    const PixelReader reader(block);
    if (!reader.Usable())
        return 0.0;
    // The floor comes from `bitmap`, not from the header of `block`, so the bitmap passed along
    // affects 16-bit results.
    const std::int32_t floor16 = HeaderMinimum(bitmap);
    double sum = 0.0;
    std::int64_t n = 0;
    reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) {
        sum += reader.Grey(x, y, floor16);
        ++n;
    });
    return n ? sum / static_cast<double>(n) : 0.0;
}

double MCBitmap::MeanRed(const std::uint8_t* block, const MCRegion* selection)
{
    return ChannelMean(block, selection, 0);
}
double MCBitmap::MeanGreen(const std::uint8_t* block, const MCRegion* selection)
{
    return ChannelMean(block, selection, 1);
}
double MCBitmap::MeanBlue(const std::uint8_t* block, const MCRegion* selection)
{
    return ChannelMean(block, selection, 2);
}

double MCBitmap::StdDevInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection)
{
    const PixelReader reader(block);
    if (!reader.Usable())
        return 0.0;
    // The mean is taken from the bitmap's own block and the deviations from `block`; the result is
    // the usual standard deviation when both hold the same pixels. With no bitmap block m is 0 and
    // the result is the root mean square.
    const double m = BlockOf(bitmap) ? MeanInSelection(BlockOf(bitmap), bitmap, selection) : 0.0;
    const std::int32_t floor16 = HeaderMinimum(bitmap);
    double sum = 0.0;
    std::int64_t n = 0;
    reader.ForEachInside(selection, [&](std::int32_t x, std::int32_t y) {
        const double d = reader.Grey(x, y, floor16) - m;
        sum += d * d;
        ++n;
    });
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

double MCBitmap::StdDevRed(const MCBitmap*, const std::uint8_t* block, const MCRegion* selection)
{
    return ChannelStdDev(block, selection, 0);
}

double MCBitmap::StdDevGreen(const MCBitmap*, const std::uint8_t* block, const MCRegion* selection)
{
    return ChannelStdDev(block, selection, 1);
}

double MCBitmap::StdDevBlue(const MCBitmap*, const std::uint8_t* block, const MCRegion* selection)
{
    return ChannelStdDev(block, selection, 2);
}

// `right` and `bottom` are exclusive, and the rectangle is clipped to the image.
double MCBitmap::MeanInRect(const std::uint8_t* block, const MCBitmap* bitmap, std::int32_t left, std::int32_t top,
                            std::int32_t right, std::int32_t bottom)
{
    return RectStatistic(block, bitmap, left, top, right, bottom, nullptr);
}

double MCBitmap::StdDevInRect(const MCBitmap* bitmap, const std::uint8_t* block, std::int32_t left, std::int32_t top,
                              std::int32_t right, std::int32_t bottom)
{
    // As in StdDevInSelection, the mean comes from the bitmap's own block. If there is none,
    // MeanInRect returns 0 and distances are measured from 0.
    const double m = MeanInRect(BlockOf(bitmap), bitmap, left, top, right, bottom);
    return RectStatistic(block, bitmap, left, top, right, bottom, &m);
}

// The return value tells whether the block is in colour, not whether the reading succeeded. An
// unusable block or a position outside the image leaves the value and all three channels at 0.
bool MCBitmap::GetPixelValue(const MCBitmap*, const std::uint8_t* block, std::int32_t x, std::int32_t y,
                             std::int32_t& value, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue)
{
    value = 0;
    red = green = blue = 0;
    const PixelReader reader(block);
    const Header& h = reader.header();
    if (!reader.Usable() || x < 0 || y < 0 || x >= h.width || y >= h.height)
        return IsColor(block);
    auto setRgb = [&](const std::uint8_t* e) {
        red = e[0];
        green = e[1];
        blue = e[2];
    };
    switch (h.bitsPerPixel) {
    case 8:
        // For palette images this is the index, not a luminance. Grey images leave red, green and
        // blue at 0.
        value = *reader.Pixel(x, y);
        if (reader.IsColor8())
            setRgb(reader.Rgb(x, y));
        break;
    case 16:
        if (UsesTable(h)) {
            // A table index is read as unsigned whatever the header's sign flag says, and the
            // clamped index is what gets reported: with 256 entries, a stored 300 reads as 255.
            value = std::min(Read16(reader.Pixel(x, y), false), h.tableCount - 1);
            setRgb(TableEntry(block + Header::kSize, h.tableCount, value));
        } else {
            value = reader.Sample16(x, y);
        }
        break;
    default:
        setRgb(reader.Pixel(x, y));
        value = LuminanceSingle(red, green, blue);
        break;
    }
    return IsColor(block);
}

// Summarises the square of pixels up to `radius` away from (x, y), clipped to the image.
// `statistic` selects minimum (1), mean (2), median (3) or maximum (4). Other numbers, or a radius
// of 0 or less, fall back to the single pixel.
bool MCBitmap::GetPixelValueAveraged(const MCBitmap* bitmap, const std::uint8_t* block, std::int32_t x, std::int32_t y,
                                     std::int32_t radius, std::int32_t statistic, std::int32_t& value,
                                     std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue)
{
    const PixelReader reader(block);
    const Header& h = reader.header();
    // Samples of these blocks, like 8-bit palette bytes, are table indices. Averaging them would
    // give the index of an unrelated colour, so such images get the single-pixel reading.
    const bool tableColor = block && h.bitsPerPixel != 8 && h.HasColorTable();
    if (radius <= 0 || statistic < 1 || statistic > 4 || reader.IsColor8() || tableColor)
        return GetPixelValue(bitmap, block, x, y, value, red, green, blue);
    value = 0;
    red = green = blue = 0;
    if (!reader.Usable() || x < 0 || y < 0 || x >= h.width || y >= h.height)
        return IsColor(block);

    // Both ends are inclusive: x = 2 with radius 5 in a wide image covers columns 0 to 7. The
    // 64-bit sums keep a huge radius from overflowing.
    const std::int32_t left = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{x} - radius, 0));
    const std::int32_t right = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x} + radius, h.width - 1));
    const std::int32_t top = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{y} - radius, 0));
    const std::int32_t bottom = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + radius, h.height - 1));
    const int lists = h.bitsPerPixel >= 24 ? 3 : 1;
    std::vector<std::int32_t> values[3];
    try {
        for (std::int32_t j = top; j <= bottom; ++j)
            for (std::int32_t i = left; i <= right; ++i) {
                if (h.bitsPerPixel == 8)
                    values[0].push_back(*reader.Pixel(i, j));
                else if (h.bitsPerPixel == 16)
                    values[0].push_back(reader.Sample16(i, j));
                else
                    for (int k = 0; k < 3; ++k)
                        values[k].push_back(reader.Pixel(i, j)[k]);
            }
    } catch (const std::bad_alloc&) {
        // The value and colours are still 0 here, so running out of memory reads like a position
        // outside the image.
        return IsColor(block);
    }
    auto summarise = [&](const std::vector<std::int32_t>& list) {
        const auto count = static_cast<std::int32_t>(list.size());
        double s = 0.0;
        switch (statistic) {
        case 1:
            s = ArrayMin(list.data(), count);
            break;
        case 2:
            s = ArrayMean(list.data(), count);
            break;
        case 3:
            s = ArrayMedian(list.data(), count);
            break;
        default:
            s = ArrayMax(list.data(), count);
            break;
        }
        return static_cast<std::int32_t>(s + 0.5);
    };
    if (lists == 1) {
        const std::int32_t s = summarise(values[0]);
        value = h.bitsPerPixel == 8 ? std::min(s, 255) : s;
    } else {
        // Channels are summarised separately, so the result may be a colour no pixel has: the
        // maximum of (255, 0, 0) and (0, 0, 255) is (255, 0, 255). The value is the luminance of
        // that colour, not a statistic of luminances.
        red = static_cast<std::uint8_t>(std::clamp(summarise(values[0]), 0, 255));
        green = static_cast<std::uint8_t>(std::clamp(summarise(values[1]), 0, 255));
        blue = static_cast<std::uint8_t>(std::clamp(summarise(values[2]), 0, 255));
        value = LuminanceSingle(red, green, blue);
    }
    return IsColor(block);
}

// Maps a pixel value through a display window to a packed colour. The meaning of `value` depends
// on the block: grey level, palette or table index, or packed colour bytes. Without a block, or at
// an unsupported depth, it is returned unchanged.
std::uint32_t MCBitmap::GetDisplayColor(const MCBitmap*, const std::uint8_t* block, std::int32_t value,
                                        std::uint32_t windowCenter, std::uint32_t windowWidth, std::int32_t,
                                        std::int32_t)
{
    if (!block)
        return static_cast<std::uint32_t>(value);
    const Header h = Header::Read(block);
    // The window arrives as unsigned numbers that carry signed ones, so 0xFFFFFFCE stands for a
    // centre of -50. Centre and width both 0 ask for the header's minimum-to-maximum range
    // instead.
    const std::int32_t centre = static_cast<std::int32_t>(windowCenter), width = static_cast<std::int32_t>(windowWidth);
    const MCDisplayWindow window =
        centre == 0 && width == 0 ? MCDisplayWindow::OfRange(h.minimum, h.maximum) : MCDisplayWindow::Of(centre, width);
    auto t = [&](std::int64_t n) -> std::uint32_t { return window.Ramp(n); };
    auto rgbOf = [&](const std::uint8_t* c) { return ui::PackedColour(t(c[0]), t(c[1]), t(c[2])); };
    switch (h.bitsPerPixel) {
    case 8:
        if (!IsColor(block)) {
            // A grey byte's value is its low byte while the window stays within the byte range.
            const std::int64_t grey = window.low >= -1 && window.high <= 256 ? (value & 0xFF) : value;
            // The multiplication repeats the level in three bytes: 0x80 becomes 0x808080.
            return t(grey) * 0x010101u;
        }
        // The clamp keeps the index within the 256 palette entries. The window is applied to the
        // entry's colour channels, not to the index.
        return rgbOf(block + Header::kSize + 4 * std::clamp(value, 0, 255));
    case 16:
        if (UsesTable(h))
            return rgbOf(TableEntry(block + Header::kSize, h.tableCount, value));
        return t(value) * 0x010101u;
    case 24:
    case 32: {
        // The lowest byte is the first channel: 0x302010 splits into 0x10, 0x20 and 0x30, each
        // then put through the window.
        const std::uint8_t c[3] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16)};
        return rgbOf(c);
    }
    default:
        return static_cast<std::uint32_t>(value);
    }
}

}  // namespace tavren::imaging
