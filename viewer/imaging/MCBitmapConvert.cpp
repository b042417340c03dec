/*
 * Converts pixel blocks between depths and colour forms, and into the sample layouts of the DICOM
 * writer. The static functions read a source block through its header and build a separate result,
 * giving none for a null block, a depth they do not take or failed memory. The simpler ones only
 * supply a per-pixel lambda; shared templates such as ToGray16, Expand and MakeLayout allocate,
 * loop over the pixels and complete the header. The member functions pick a static one by the
 * current depth and hand its result to InstallConversion, so the source block stays alive until
 * the new one is finished. SetPalette swaps the block itself.
 */
#include "viewer/imaging/MCBitmap.h"

#include "viewer/imaging/MCBitmapPixels.h"

#include <array>
#include <new>
#include <vector>

namespace tavren::imaging {

using namespace bitmap_pixels;

namespace {

// Both factors are widened before multiplying, because the product of two 32-bit sizes could
// overflow: 50000 x 50000 is 2,500,000,000, more than an int32 holds.
std::size_t PixelCount(const Header& h) { return static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height); }

// Header::Read yields a copy, so the changed fields reach the block only through the final Write.
// Fields not named here keep the values the block already had.
void SetHeaderFields(std::uint8_t* block, std::int32_t center, std::int32_t width, std::int32_t lo, std::int32_t hi)
{
    Header h = Header::Read(block);
    h.windowCenter = center;
    h.windowWidth = width;
    h.minimum = lo;
    h.maximum = hi;
    h.Write(block);
}

// Writes 1024 bytes directly behind the header, so the block must have 256 four-byte entries
// there. That holds for 8-bit blocks and also for a 16-bit block with a 256-entry colour table,
// which is how Convert16ToIndexed uses it. Pixels and header stay as they are.
void SetGrayRamp(std::uint8_t* block8)
{
    std::uint8_t* palette = block8 + Header::kSize;
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<std::uint8_t>(i);
        palette[4 * i + 3] = 0;
    }
}

// Grey 16-bit values 0 .. 255 from a colour per pixel; the window 128/256 maps
// them back to the same 8-bit values.
template <typename ColorOf>
MCPixelBlock ToGray16(const Header& src, ColorOf colorOf)
{
    // `colorOf(i)` returns a pointer to three bytes in R, G, B order, which may lie in a palette
    // or in the pixels themselves. Pure red (255, 0, 0) gives 0.299 * 255 = 76.2, stored as the
    // 16-bit value 76.
    MCPixelBlock result = MCBitmap::NewBlock16(src.width, src.height);
    if (!result)
        return nullptr;
    const std::uint8_t* gray = MCBitmap::GrayTable();
    std::uint8_t* out = MCBitmap::GetBlockBits(result.get());
    for (std::size_t i = 0, n = PixelCount(src); i < n; ++i)
        Write16(out + 2 * i, GrayOf(gray, colorOf(i)));
    // The range is stated as the full 0 .. 255 and not measured, so an image holding only greys 40
    // .. 90 still carries 0 and 255 here.
    SetHeaderFields(result.get(), 128, 256, 0, 255);
    return result;
}

// Each pixel written as `bytes` bytes from `write(i, out)` into a blank block
// of the target depth; minimum and maximum recomputed.
template <typename Write>
MCPixelBlock Expand(const Header& src, int bits, Write write)
{
    // Any `bits` other than 24 or 32 selects an 8-bit block, while the step below is bits / 8.
    // Callers must therefore pass 8, 24 or 32, or the two would disagree.
    MCPixelBlock result = bits == 24 ? MCBitmap::NewBlock24(src.width, src.height)
                                     : bits == 32 ? MCBitmap::NewBlock32(src.width, src.height)
                                                  : MCBitmap::NewBlock8(src.width, src.height);
    if (!result)
        return nullptr;
    std::uint8_t* out = MCBitmap::GetBlockBits(result.get());
    // Rows follow each other without padding, so one running index reaches every pixel: in a
    // 24-bit image 100 wide, column 5 of row 2 is pixel 205 at byte 615.
    const std::size_t step = static_cast<std::size_t>(bits / 8);
    for (std::size_t i = 0, n = PixelCount(src); i < n; ++i)
        write(i, out + i * step);
    // Has to come after the loop, since the minimum and maximum are taken from the pixels just
    // written.
    MCBitmap::UpdateMinMax(result.get());
    return result;
}

// Writes (R, G, B) or (R, G, B, 0) of a 16-bit pixel: its table entry, or the
// window mapping repeated.
template <int Bytes>
MCPixelBlock From16(const std::uint8_t* block)
{
    // Requires a non-null 16-bit block, which the callers check with HasDepth. The window is
    // prepared once outside the loop because its parameters are the same for the whole image.
    const Header src = Header::Read(block);
    const std::uint8_t* bits = MCBitmap::GetBlockBits(block);
    const std::uint8_t* table = block + Header::kSize;
    const bool useTable = UsesTable(src);
    const MCDisplayWindow window = MCDisplayWindow::FromHeader(src);
    const bool isSigned = src.isSigned != 0;
    return Expand(src, Bytes * 8, [&](std::size_t i, std::uint8_t* out) {
        if (useTable) {
            // A table index is read as unsigned even when the header says the values are signed;
            // otherwise an index from 32768 on would turn negative.
            const std::uint8_t* e = TableEntry(table, src.tableCount, Read16(bits + 2 * i, false));
            out[0] = e[0];
            out[1] = e[1];
            out[2] = e[2];
        } else {
            out[0] = out[1] = out[2] = window.Ramp(Read16(bits + 2 * i, isSigned));
        }
        if constexpr (Bytes == 4)
            out[3] = 0;
    });
}

// The null test comes first and short-circuits, so the header of a missing block is never read. It
// is what lets the member functions pass m_pBlock on without a check of their own.
bool HasDepth(const std::uint8_t* block, int bits) { return block && Header::Read(block).bitsPerPixel == bits; }

// Structure shared by Grayscale and Discolor: `entryValue(r, g, b)` is the grey
// level that replaces a palette or table entry, `value(r, g, b)` the one that
// replaces a 24/32-bit pixel.
template <typename EntryValue, typename Value>
MCPixelBlock ToGrayKeepingDepth(const std::uint8_t* block, EntryValue entryValue, Value value)
{
    // The depth is kept except for 16-bit images that use a colour table: those become 8-bit grey.
    // A 16-bit image without a table and an 8-bit image that is not colour come back as plain
    // copies.
    if (!block)
        return nullptr;
    const Header src = Header::Read(block);
    if (!IsSupportedDepth(src.bitsPerPixel))
        return nullptr;
    if (UsesTable(src)) {
        MCPixelBlock result = MCBitmap::NewBlock8(src.width, src.height);
        if (!result)
            return nullptr;
        const std::uint8_t* bits = MCBitmap::GetBlockBits(block);
        const std::uint8_t* table = block + Header::kSize;
        std::uint8_t* out = MCBitmap::GetBlockBits(result.get());
        for (std::size_t i = 0, n = PixelCount(src); i < n; ++i) {
            // The grey level goes straight into the pixel, so the colour table is not needed in
            // the result.
            const std::uint8_t* e = TableEntry(table, src.tableCount, Read16(bits + 2 * i, false));
            out[i] = static_cast<std::uint8_t>(entryValue(e[0], e[1], e[2]));
        }
        return result;
    }
    MCPixelBlock result = MCBitmap::CopyBlock(block);
    if (!result)
        return nullptr;
    std::uint8_t* bits = MCBitmap::GetBlockBits(result.get());
    if (src.bitsPerPixel == 8) {
        if (!MCBitmap::IsColor(block))
            return result;
        // Grey levels are worked out once per palette entry and not once per pixel. They are read
        // from the source palette, so replacing the palette of the copy afterwards cannot disturb
        // them.
        std::array<std::uint8_t, 256> level;
        const std::uint8_t* palette = block + Header::kSize;
        for (int i = 0; i < 256; ++i)
            level[i] = static_cast<std::uint8_t>(entryValue(palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]));
        for (std::size_t i = 0, n = PixelCount(src); i < n; ++i)
            bits[i] = level[bits[i]];
        // The pixels now hold grey levels instead of palette indices, so the palette must become
        // the identity ramp. With the old palette left in place, each level would be looked up as
        // a colour again.
        SetGrayRamp(result.get());
    } else if (src.bitsPerPixel >= 24) {
        const std::size_t step = BytesPerPixel(src);
        for (std::size_t i = 0, n = PixelCount(src); i < n; ++i) {
            std::uint8_t* p = bits + i * step;
            // Works in place on the copy: the level is computed from the old three bytes before
            // any of them is overwritten. The fourth byte of a 32-bit pixel is left alone.
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(value(p[0], p[1], p[2]));
        }
    }
    return result;
}

// Header of the pixel layouts handed to the DICOM writer.
MCPixelBlock NewPixelData(const Header& src, int bits, bool planar, std::int64_t pixelDataSize)
{
    // The allocation follows the block-size rule for `bits`, independently of `pixelDataSize`,
    // which only records how many bytes the writer should take. The two differ for 4:2:2 data.
    const std::int64_t size = MCBitmap::BlockSizeFor(bits, src.width, src.height, 0);
    MCPixelBlock block = Allocate(size);
    if (!block)
        return nullptr;
    // Starts from a fresh header instead of the source's, so the source's window, signedness and
    // kind are not carried over to samples they no longer describe.
    Header h;
    h.width = src.width;
    h.height = src.height;
    h.bitsPerPixel = static_cast<std::uint8_t>(bits);
    h.planar = planar ? 1 : 0;
    h.windowCenter = 128;
    h.windowWidth = 256;
    h.maximum = 255;
    h.pixelDataSize = static_cast<std::int32_t>(pixelDataSize);
    h.Write(block.get());
    return block;
}

// Rewrites each source pixel of `inBytes` bytes as `Samples` samples,
// interleaved or one plane per sample.
template <int Samples, typename SamplesOf>
MCPixelBlock MakeLayout(const std::uint8_t* block, int inBits, int outBits, bool planar, SamplesOf samplesOf)
{
    // `Samples` must equal outBits / 8, because the block is sized by `outBits` while the loop
    // writes `Samples` bytes per pixel. The callers pair 3 with 24 and 4 with 32.
    if (!HasDepth(block, inBits))
        return nullptr;
    const Header src = Header::Read(block);
    const std::size_t n = PixelCount(src);
    MCPixelBlock result = NewPixelData(src, outBits, planar, static_cast<std::int64_t>(n) * Samples);
    if (!result)
        return nullptr;
    const std::uint8_t* in = MCBitmap::GetBlockBits(block);
    std::uint8_t* out = result.get() + Header::kSize;
    const std::size_t inStep = static_cast<std::size_t>(inBits / 8);
    // Samples are gathered here first, so `samplesOf` can write them side by side without knowing
    // about planes.
    std::array<std::uint8_t, Samples> s;
    for (std::size_t i = 0; i < n; ++i) {
        samplesOf(in + i * inStep, s.data());
        // With 4 pixels of 3 samples, sample 2 of pixel 1 lands at 2 * 4 + 1 = 9 when planar and
        // at 1 * 3 + 2 = 5 when interleaved.
        for (int k = 0; k < Samples; ++k)
            out[planar ? k * n + i : i * Samples + k] = s[k];
    }
    return result;
}

// Cuts the fraction off and does not round: 84.98 becomes 84. The clamp comes first because
// converting a double outside the target's range to an integer is undefined.
std::uint8_t Truncate8(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Full-range luma and chroma, with 128 as the neutral chroma value. Pure red (255, 0, 0) gives
// 76.2, 84.98 and 255.5, stored as 76, 84 and 255; the last one is where the clamp takes effect.
void YbrFull(const std::uint8_t* p, std::uint8_t* s)
{
    const double r = p[0], g = p[1], b = p[2];
    s[0] = Truncate8(0.299 * r + 0.587 * g + 0.114 * b);
    s[1] = Truncate8(0.5 * b - 0.1687 * r - 0.3313 * g + 128);
    s[2] = Truncate8(0.5 * r - 0.4187 * g - 0.0813 * b + 128);
}

// Reduced-range variant: black gives 16, 128, 128, and white gives a luma of 0.8588 * 255 + 16 =
// 234.99, stored as 234. Same signature as YbrFull, so that Make422 can take either.
void YbrPartial(const std::uint8_t* p, std::uint8_t* s)
{
    const double r = p[0], g = p[1], b = p[2];
    s[0] = Truncate8(0.2568 * r + 0.5041 * g + 0.0979 * b + 16);
    s[1] = Truncate8(0.4392 * b - 0.1482 * r - 0.2910 * g + 128);
    s[2] = Truncate8(0.4392 * r - 0.3678 * g - 0.0714 * b + 128);
}

// 4:2:2: Y of both pixels of a pair, then Cb and Cr of the second. Always
// interleaved (the only 4:2:2 form DICOM has); pairs run over the pixels in
// order, so with an odd count the last pixel stands alone with its own chroma.
MCPixelBlock Make422(const std::uint8_t* block, void (*convert)(const std::uint8_t*, std::uint8_t*))
{
    if (!HasDepth(block, 24))
        return nullptr;
    const Header src = Header::Read(block);
    const std::int64_t n = static_cast<std::int64_t>(PixelCount(src));
    const std::int64_t half = n / 2 + (n / 2) % 2;
    // Allocated at the size the block-size rule states, so that copies of the
    // block stay inside it; only pixelDataSize bytes are pixels.
    MCPixelBlock result = NewPixelData(src, 24, false, n + 2 * half);
    if (!result)
        return nullptr;
    const std::uint8_t* in = MCBitmap::GetBlockBits(block);
    // A pair writes 4 bytes and a lone last pixel 3, so n pixels need at most 2n + 1 bytes. That
    // stays within the 3n bytes allocated for a 24-bit block.
    std::uint8_t* out = result.get() + Header::kSize;
    std::uint8_t first[3], second[3];
    for (std::int64_t i = 0; i < n; i += 2) {
        convert(in + 3 * i, first);
        const bool pair = i + 1 < n;
        if (pair)
            convert(in + 3 * (i + 1), second);
        *out++ = first[0];
        if (pair)
            *out++ = second[0];
        const std::uint8_t* chroma = pair ? second : first;
        *out++ = chroma[1];
        *out++ = chroma[2];
    }
    return result;
}

}  // namespace

// Every pixel goes through the palette, even in a grey image, so a palette that is not the plain
// ramp, an inverted one for instance, is reflected in the 16-bit values.
MCPixelBlock MCBitmap::Convert8To16(const std::uint8_t* block)
{
    if (!HasDepth(block, 8))
        return nullptr;
    const Header src = Header::Read(block);
    const std::uint8_t* bits = GetBlockBits(block);
    const std::uint8_t* palette = block + Header::kSize;
    return ToGray16(src, [&](std::size_t i) { return palette + 4 * bits[i]; });
}

MCPixelBlock MCBitmap::Convert24To16(const std::uint8_t* block)
{
    if (!HasDepth(block, 24))
        return nullptr;
    const std::uint8_t* bits = GetBlockBits(block);
    return ToGray16(Header::Read(block), [&](std::size_t i) { return bits + 3 * i; });
}

// The fourth byte of each pixel has no influence on the grey value and is lost.
MCPixelBlock MCBitmap::Convert32To16(const std::uint8_t* block)
{
    if (!HasDepth(block, 32))
        return nullptr;
    const std::uint8_t* bits = GetBlockBits(block);
    return ToGray16(Header::Read(block), [&](std::size_t i) { return bits + 4 * i; });
}

MCPixelBlock MCBitmap::Convert8To24(const std::uint8_t* block)
{
    if (!HasDepth(block, 8))
        return nullptr;
    const std::uint8_t* bits = GetBlockBits(block);
    const std::uint8_t* palette = block + Header::kSize;
    return Expand(Header::Read(block), 24, [&](std::size_t i, std::uint8_t* out) {
        std::memcpy(out, palette + 4 * bits[i], 3);
    });
}

// All four bytes of the palette entry are copied, so the fourth byte of a pixel is whatever the
// palette holds there. Convert24To32 has no such source and writes 0.
MCPixelBlock MCBitmap::Convert8To32(const std::uint8_t* block)
{
    if (!HasDepth(block, 8))
        return nullptr;
    const std::uint8_t* bits = GetBlockBits(block);
    const std::uint8_t* palette = block + Header::kSize;
    return Expand(Header::Read(block), 32, [&](std::size_t i, std::uint8_t* out) {
        std::memcpy(out, palette + 4 * bits[i], 4);
    });
}

MCPixelBlock MCBitmap::Convert24To32(const std::uint8_t* block)
{
    if (!HasDepth(block, 24))
        return nullptr;
    const std::uint8_t* bits = GetBlockBits(block);
    return Expand(Header::Read(block), 32, [&](std::size_t i, std::uint8_t* out) {
        std::memcpy(out, bits + 3 * i, 3);
        out[3] = 0;
    });
}

// Drops the fourth byte; going back through Convert24To32 yields 0 in its place.
MCPixelBlock MCBitmap::Convert32To24(const std::uint8_t* block)
{
    if (!HasDepth(block, 32))
        return nullptr;
    const std::uint8_t* bits = GetBlockBits(block);
    return Expand(Header::Read(block), 24, [&](std::size_t i, std::uint8_t* out) {
        std::memcpy(out, bits + 4 * i, 3);
    });
}

MCPixelBlock MCBitmap::Convert16To24(const std::uint8_t* block)
{
    return HasDepth(block, 16) ? From16<3>(block) : nullptr;
}

MCPixelBlock MCBitmap::Convert16To32(const std::uint8_t* block)
{
    return HasDepth(block, 16) ? From16<4>(block) : nullptr;
}

// With a colour table the result is the grey of each table colour and the header's window plays no
// part. Without one, the window maps each value, read with the header's signedness, to a level
// from 0 to 255.
MCPixelBlock MCBitmap::Convert16To8(const std::uint8_t* block)
{
    if (!HasDepth(block, 16))
        return nullptr;
    const Header src = Header::Read(block);
    const std::uint8_t* bits = GetBlockBits(block);
    const std::uint8_t* table = block + Header::kSize;
    if (UsesTable(src)) {
        const std::uint8_t* gray = GrayTable();
        return Expand(src, 8, [&](std::size_t i, std::uint8_t* out) {
            *out = GrayOf(gray, TableEntry(table, src.tableCount, Read16(bits + 2 * i, false)));
        });
    }
    const MCDisplayWindow window = MCDisplayWindow::FromHeader(src);
    const bool isSigned = src.isSigned != 0;
    return Expand(src, 8, [&](std::size_t i, std::uint8_t* out) { *out = window.Ramp(Read16(bits + 2 * i, isSigned)); });
}

// Turns a 24 or 32-bit image into 8-bit indices with a palette. Up to 256 distinct colours are
// kept exactly; beyond that the colours are put into coarse bins and the fullest bins become the
// palette. The fourth byte of 32-bit pixels is ignored.
MCPixelBlock MCBitmap::ReduceColors(const std::uint8_t* block)
{
    if (!block)
        return nullptr;
    const Header src = Header::Read(block);
    if (src.bitsPerPixel != 24 && src.bitsPerPixel != 32)
        return nullptr;
    MCPixelBlock result = NewBlock8(src.width, src.height);
    if (!result)
        return nullptr;
    {
        // The block is marked as palette colour before UpdateMinMax sees it at the end. The table
        // count is 256 even when fewer colours turn up.
        Header h = Header::Read(result.get());
        h.kind = Header::kPaletteColor;
        h.tableCount = 256;
        h.Write(result.get());
    }
    const std::size_t step = BytesPerPixel(src);
    const std::size_t n = PixelCount(src);
    const std::uint8_t* in = GetBlockBits(block);
    std::uint8_t* out = GetBlockBits(result.get());
    std::uint8_t* palette = result.get() + Header::kSize;
    // Red sits in the highest byte, so comparing the packed numbers orders colours by R, then G,
    // then B.
    auto colorAt = [&](std::size_t i) {
        const std::uint8_t* p = in + i * step;
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    };

    try {
        // Presence of each of the 2^24 colours, one bit each; counting stops
        // once the colours no longer fit an exact palette.
        std::vector<std::uint64_t> present((1u << 24) / 64, 0);
        std::size_t distinct = 0;
        // Ends early at the 257th distinct colour. If `distinct` is at most 256 afterwards, every
        // pixel was visited and the presence bits are complete, which the exact branch relies on.
        for (std::size_t i = 0; i < n && distinct <= 256; ++i) {
            const std::uint32_t c = colorAt(i);
            // One word covers 64 colours: colour 321 is bit 1 of word 5, as 5 * 64 + 1 = 321.
            std::uint64_t& word = present[c >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (c & 63);
            if (!(word & bit)) {
                word |= bit;
                ++distinct;
            }
        }

        if (distinct <= 256) {
            // Exact palette in ascending R, G, B order.
            std::vector<std::uint32_t> colors;
            // Scanning words upwards and bits from the lowest gives the colours already sorted.
            // `bits &= bits - 1` clears the lowest set bit, and the loop condition keeps zero away
            // from __builtin_ctzll, whose result is undefined for it.
            colors.reserve(distinct);
            for (std::uint32_t w = 0; w < present.size(); ++w)
                for (std::uint64_t bits = present[w]; bits; bits &= bits - 1)
                    colors.push_back(w * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits)));
            for (std::size_t k = 0; k < colors.size(); ++k) {
                palette[4 * k] = static_cast<std::uint8_t>(colors[k] >> 16);
                palette[4 * k + 1] = static_cast<std::uint8_t>(colors[k] >> 8);
                palette[4 * k + 2] = static_cast<std::uint8_t>(colors[k]);
                palette[4 * k + 3] = 0;
            }
            for (std::size_t i = 0; i < n; ++i) {
                // The search finds an exact match because each pixel's colour is in the list; with
                // at most 256 colours the position fits in a byte.
                const auto it = std::lower_bound(colors.begin(), colors.end(), colorAt(i));
                out[i] = static_cast<std::uint8_t>(it - colors.begin());
            }
        } else {
            // Popularity over a 16 x 16 x 16 grid of bins.
            auto binOf = [](std::uint32_t c) {
                // Keeps the top four bits of each component. Colour (200, 80, 20) falls into bin
                // 12 * 256 + 5 * 16 + 1 = 3153, and `component` below turns that back into (192,
                // 80, 16), the lower corner of the bin.
                return static_cast<int>(((c >> 20) & 15) * 256 + ((c >> 12) & 15) * 16 + ((c >> 4) & 15));
            };
            std::vector<std::int32_t> counts(4096, 0);
            for (std::size_t i = 0; i < n; ++i)
                ++counts[binOf(colorAt(i))];
            // Listing the occupied bins spares the 256 selection rounds and the nearest-colour
            // search from going through all 4096.
            std::vector<std::uint16_t> occupied;
            for (int b = 0; b < 4096; ++b)
                if (counts[b] > 0)
                    occupied.push_back(static_cast<std::uint16_t>(b));
            std::array<std::uint16_t, 256> chosen{};
            // Each round takes the fullest bin not yet taken. The strict comparison gives a tie to
            // the lower bin number.
            for (auto& choice : chosen) {
                int best = -1;
                for (std::uint16_t b : occupied)
                    if (counts[b] > 0 && (best < 0 || counts[b] > counts[best]))
                        best = b;
                // Many distinct colours can share few bins, so the occupied ones may run out
                // before 256 rounds. The remaining palette places are then filled with bin 0,
                // which is black.
                if (best < 0) {
                    choice = 0;
                } else {
                    choice = static_cast<std::uint16_t>(best);
                    // A negative count marks the bin as taken, and the `> 0` test skips it in
                    // later rounds.
                    counts[best] = -counts[best];
                }
            }
            // Puts the palette in ascending R, G, B order, as in the exact case. It has to happen
            // before palette entries and indices are derived from the positions in `chosen`.
            std::sort(chosen.begin(), chosen.end());
            auto component = [](int bin, int which) {
                return which == 0 ? (bin / 256) * 16 : which == 1 ? ((bin / 16) % 16) * 16 : (bin % 16) * 16;
            };
            for (int k = 0; k < 256; ++k) {
                palette[4 * k] = static_cast<std::uint8_t>(component(chosen[k], 0));
                palette[4 * k + 1] = static_cast<std::uint8_t>(component(chosen[k], 1));
                palette[4 * k + 2] = static_cast<std::uint8_t>(component(chosen[k], 2));
                palette[4 * k + 3] = 0;
            }
            // Bins without pixels keep 0, which is never looked up because only the image's own
            // colours are mapped.
            std::vector<std::uint8_t> indexOfBin(4096, 0);
            for (std::uint16_t b : occupied) {
                // Nearest means the smallest sum of component differences. A chosen bin has
                // distance 0 to itself and so keeps its own colour, and the strict comparison
                // settles duplicates and ties on the lowest index.
                int best = 0, bestDistance = INT32_MAX;
                for (int k = 0; k < 256; ++k) {
                    int d = 0;
                    for (int c = 0; c < 3; ++c)
                        d += std::abs(component(b, c) - component(chosen[k], c));
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = k;
                    }
                }
                indexOfBin[b] = static_cast<std::uint8_t>(best);
            }
            for (std::size_t i = 0; i < n; ++i)
                out[i] = indexOfBin[binOf(colorAt(i))];
        }
    } catch (const std::bad_alloc&) {
        // The working tables can fail to allocate even though the result block exists; the
        // presence bits alone take 2 MiB. The unfinished result is freed by its owner and the
        // caller sees the usual empty result.
        return nullptr;
    }
    UpdateMinMax(result.get());
    return result;
}

MCPixelBlock MCBitmap::Grayscale(const std::uint8_t* block)
{
    // Palette and table entries use the shared grey table, while 24 and 32-bit pixels use
    // LuminanceSingle. A change to one formula does not carry over to the other.
    const std::uint8_t* gray = GrayTable();
    auto throughTable = [gray](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::uint8_t rgb[3] = {r, g, b};
        return static_cast<std::int32_t>(GrayOf(gray, rgb));
    };
    return ToGrayKeepingDepth(block, throughTable, LuminanceSingle);
}

MCPixelBlock MCBitmap::Discolor(const std::uint8_t* block, double red, double green, double blue)
{
    auto weighted = [=](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // Adding 0.5 before the cut rounds to nearest, and the clamp allows weights of any sum or
        // sign: weights 1, 1, 1 on (100, 100, 100) give 300.5, stored as 255.
        return static_cast<std::int32_t>(std::clamp(red * r + green * g + blue * b + 0.5, 0.0, 255.0));
    };
    return ToGrayKeepingDepth(block, weighted, weighted);
}

// Unlike Grayscale, this brings 24 and 32-bit images down to 8 bits. In an 8-bit colour block only
// the palette is replaced and the indices stay, so a pixel with index 5 becomes grey 5. A 16-bit
// block is copied, including a colour table if it has one.
MCPixelBlock MCBitmap::MakeGrayBlock(const std::uint8_t* block)
{
    if (!block)
        return nullptr;
    const Header src = Header::Read(block);
    MCPixelBlock result;
    if (src.bitsPerPixel == 8 || src.bitsPerPixel == 16) {
        result = CopyBlock(block);
        if (result && src.bitsPerPixel == 8 && IsColor(block))
            SetGrayRamp(result.get());
    } else if (src.bitsPerPixel == 24 || src.bitsPerPixel == 32) {
        result = NewBlock8(src.width, src.height);
        if (result) {
            const std::uint8_t* gray = GrayTable();
            const std::uint8_t* in = GetBlockBits(block);
            std::uint8_t* out = GetBlockBits(result.get());
            const std::size_t step = BytesPerPixel(src);
            for (std::size_t i = 0, n = PixelCount(src); i < n; ++i)
                out[i] = GrayOf(gray, in + i * step);
        }
    }
    if (result)
        UpdateMinMax(result.get());
    return result;
}

// The window mapping is baked into the pixels: each value becomes its display level 0 .. 255,
// which then indexes a grey table of 256 entries. A block that already has a colour table is only
// copied.
MCPixelBlock MCBitmap::Convert16ToIndexed(const std::uint8_t* block)
{
    if (!HasDepth(block, 16))
        return nullptr;
    const Header src = Header::Read(block);
    if (src.HasColorTable())
        return CopyBlock(block);
    MCPixelBlock result = Allocate(BlockSizeFor(16, src.width, src.height, 256));
    if (!result)
        return nullptr;
    Header h;
    h.width = src.width;
    h.height = src.height;
    h.bitsPerPixel = 16;
    h.kind = Header::kTable16;
    h.tableCount = 256;
    h.pixelDataSize = static_cast<std::int32_t>(2 * PixelCount(src));
    h.Write(result.get());
    SetGrayRamp(result.get());
    const MCDisplayWindow window = MCDisplayWindow::FromHeader(src);
    const bool isSigned = src.isSigned != 0;
    const std::uint8_t* in = GetBlockBits(block);
    // The 256 table entries take the same room as an 8-bit palette, hence the 8-bit pixel offset
    // for 16-bit pixels.
    std::uint8_t* out = result.get() + Header::kPixelOffset8;
    for (std::size_t i = 0, n = PixelCount(src); i < n; ++i)
        Write16(out + 2 * i, window.Ramp(Read16(in + 2 * i, isSigned)));
    UpdateMinMax(result.get());
    return result;
}

MCPixelBlock MCBitmap::ToIndexedBlock(const std::uint8_t* block)
{
    if (!block)
        return nullptr;
    switch (Header::Read(block).bitsPerPixel) {
    case 8:
        return CopyBlock(block);
    case 16:
        return Convert16ToIndexed(block);
    default:
        // Unsupported depths also arrive here; ReduceColors refuses anything but 24 and 32 bits,
        // so they give none.
        return ReduceColors(block);
    }
}

MCPixelBlock MCBitmap::SetPaletteBlock(const std::uint8_t* block, const std::uint8_t palette[1024])
{
    if (!block || !palette)
        return nullptr;
    MCPixelBlock result;
    switch (Header::Read(block).bitsPerPixel) {
    case 8:
        result = CopyBlock(block);
        break;
    case 16:
        result = Convert16To8(block);
        break;
    case 24:
    case 32:
        result = ReduceColors(block);
        break;
    default:
        return nullptr;
    }
    // Only the 1024 palette bytes are exchanged; indices and header stay as the step above left
    // them. For 16-bit input this colours the display levels: level 200 takes on entry 200 of the
    // new palette.
    if (result)
        std::memcpy(result.get() + Header::kSize, palette, Header::kPaletteBytes);
    return result;
}

MCPixelBlock MCBitmap::MakeRgbPixelData(const std::uint8_t* block, bool planar)
{
    return MakeLayout<3>(block, 24, 24, planar, [](const std::uint8_t* p, std::uint8_t* s) { std::memcpy(s, p, 3); });
}

MCPixelBlock MCBitmap::MakeArgbPixelData(const std::uint8_t* block, bool planar)
{
    // The fourth stored byte moves to the front, giving the order A, R, G, B.
    // MakeFourChannelPixelData keeps the stored order instead.
    return MakeLayout<4>(block, 32, 32, planar, [](const std::uint8_t* p, std::uint8_t* s) {
        s[0] = p[3];
        s[1] = p[0];
        s[2] = p[1];
        s[3] = p[2];
    });
}

MCPixelBlock MCBitmap::MakeFourChannelPixelData(const std::uint8_t* block, bool planar)
{
    return MakeLayout<4>(block, 32, 32, planar, [](const std::uint8_t* p, std::uint8_t* s) { std::memcpy(s, p, 4); });
}

MCPixelBlock MCBitmap::MakeCmykPixelData(const std::uint8_t* block, bool planar)
{
    return MakeLayout<4>(block, 24, 32, planar, [](const std::uint8_t* p, std::uint8_t* s) {
        const int c = 255 - p[0], m = 255 - p[1], y = 255 - p[2];
        // Black is the part common to all three inks, so the subtractions cannot go negative.
        // (200, 100, 50) gives c = 55, m = 155, y = 205, hence k = 55 and the samples 0, 100, 150,
        // 55.
        const int k = std::min({c, m, y});
        s[0] = static_cast<std::uint8_t>(c - k);
        s[1] = static_cast<std::uint8_t>(m - k);
        s[2] = static_cast<std::uint8_t>(y - k);
        s[3] = static_cast<std::uint8_t>(k);
    });
}

MCPixelBlock MCBitmap::MakeYbrFullPixelData(const std::uint8_t* block, bool planar)
{
    return MakeLayout<3>(block, 24, 24, planar, YbrFull);
}

MCPixelBlock MCBitmap::MakeYbrFull422PixelData(const std::uint8_t* block, bool /*planar*/)
{
    return Make422(block, YbrFull);
}

MCPixelBlock MCBitmap::MakeYbrPartial422PixelData(const std::uint8_t* block, bool /*planar*/)
{
    return Make422(block, YbrPartial);
}

// At the target depth already, the current size is returned and nothing is allocated.
// ConvertTo16Bit, ConvertTo24Bit and ConvertTo32Bit follow the same pattern, and all four return 0
// for a depth they do not know.
std::int32_t MCBitmap::ConvertTo8Bit()
{
    switch (GetHeader().bitsPerPixel) {
    case 8:
        return m_nSize;
    case 16:
        return InstallConversion(Convert16To8(m_pBlock));
    case 24:
        return InstallConversion(Grayscale(m_pBlock));
    case 32:
        return InstallConversion(ReduceColors(m_pBlock));
    default:
        return 0;
    }
}

// Colour does not survive this step: the result holds grey values 0 .. 255, and converting on to
// 24 or 32 bits gives equal components.
std::int32_t MCBitmap::ConvertTo16Bit()
{
    switch (GetHeader().bitsPerPixel) {
    case 8:
        return InstallConversion(Convert8To16(m_pBlock));
    case 16:
        return m_nSize;
    case 24:
        return InstallConversion(Convert24To16(m_pBlock));
    case 32:
        return InstallConversion(Convert32To16(m_pBlock));
    default:
        return 0;
    }
}

// From 16 bits this stores what the window displays, not the measured values. Converting back
// gives levels 0 .. 255, so the original 16-bit range is gone once the block is replaced.
std::int32_t MCBitmap::ConvertTo24Bit()
{
    switch (GetHeader().bitsPerPixel) {
    case 8:
        return InstallConversion(Convert8To24(m_pBlock));
    case 16:
        return InstallConversion(Convert16To24(m_pBlock));
    case 24:
        return m_nSize;
    case 32:
        return InstallConversion(Convert32To24(m_pBlock));
    default:
        return 0;
    }
}

std::int32_t MCBitmap::ConvertTo32Bit()
{
    switch (GetHeader().bitsPerPixel) {
    case 8:
        return InstallConversion(Convert8To32(m_pBlock));
    case 16:
        return InstallConversion(Convert16To32(m_pBlock));
    case 24:
        return InstallConversion(Convert24To32(m_pBlock));
    case 32:
        return m_nSize;
    default:
        return 0;
    }
}

// Builds a new block even for an image that is grey already, unlike the depth conversions with
// their early return.
std::int32_t MCBitmap::ConvertToGray() { return InstallConversion(MakeGrayBlock(m_pBlock)); }
std::int32_t MCBitmap::ConvertToIndexed() { return InstallConversion(ToIndexedBlock(m_pBlock)); }

bool MCBitmap::SetPalette(const std::uint8_t palette[1024])
{
    MCPixelBlock result = SetPaletteBlock(m_pBlock, palette);
    // The pointers are equal only when both are null. Otherwise the old block goes even if no new
    // one was made, for example because `palette` is null, so failure here costs the image.
    if (result.get() != m_pBlock) {
        ReleaseBlock();
        if (result) {
            // The size is read while `result` still owns the block; release() then hands ownership
            // to m_pBlock without freeing it.
            m_nSize = GetBlockSize(result.get());
            m_pBlock = result.release();
        }
    }
    return m_nSize != 0;
}

// These conversions check only the depth. A YBR result still states 24 bits, so a second call
// would accept it and treat its samples as R, G, B; they belong at the end of a chain of
// operations.
std::int32_t MCBitmap::ConvertToRgbPixelData(bool planar) { return InstallConversion(MakeRgbPixelData(m_pBlock, planar)); }
std::int32_t MCBitmap::ConvertToArgbPixelData(bool planar) { return InstallConversion(MakeArgbPixelData(m_pBlock, planar)); }
std::int32_t MCBitmap::ConvertToFourChannelPixelData(bool planar)
{
    return InstallConversion(MakeFourChannelPixelData(m_pBlock, planar));
}
// Takes a 24-bit image and leaves a 32-bit one, so calls that need 24 bits return 0 afterwards.
std::int32_t MCBitmap::ConvertToCmykPixelData(bool planar) { return InstallConversion(MakeCmykPixelData(m_pBlock, planar)); }
std::int32_t MCBitmap::ConvertToYbrFullPixelData(bool planar)
{
    return InstallConversion(MakeYbrFullPixelData(m_pBlock, planar));
}
// `planar` has no effect on either 4:2:2 conversion: the samples are interleaved and the header
// says so.
std::int32_t MCBitmap::ConvertToYbrFull422PixelData(bool planar)
{
    return InstallConversion(MakeYbrFull422PixelData(m_pBlock, planar));
}
std::int32_t MCBitmap::ConvertToYbrPartial422PixelData(bool planar)
{
    return InstallConversion(MakeYbrPartial422PixelData(m_pBlock, planar));
}

}  // namespace tavren::imaging
