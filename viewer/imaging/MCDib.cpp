/*
 * Converts between the toolkit's bitmaps and Windows device-independent bitmaps, held as one
 * packed block of header, colour table and rows padded to four bytes. ReadInfo decodes the header,
 * and the offset, row and size helpers work from its result; NewDib makes the blocks that the
 * conversions fill. ToDisplayDib and ToDib32 go through BuildDisplayDib, which applies window,
 * colour map and pixel aspect ratio, while CreateFromDib goes the other way through DibToPixels.
 * Bitmap rows run from the top in red, green, blue order; the DIBs built here run from the bottom
 * in blue, green, red order.
 */
#include "viewer/imaging/MCDib.h"

#include "viewer/imaging/MCBitmapPixels.h"
#include "viewer/imaging/MCColorMaps.h"
#include "viewer/imaging/MCDisplayWindow.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace tavren::imaging {

namespace {

using Header = MCBitmapHeader;

// Sizes of BITMAPINFOHEADER and BITMAPCOREHEADER; the first four bytes of a DIB hold the size and
// so tell the kinds apart.
constexpr std::int32_t kInfoHeaderSize = 40;
constexpr std::int32_t kCoreHeaderSize = 12;

// The readers and writers here use memcpy because a DIB pointer need not be aligned for the type.
// Values are taken in the machine's own byte order.
std::uint32_t U32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
std::int32_t I32(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
std::uint16_t U16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// The fields this toolkit reads from either header kind.
struct DibInfo {
    // Kept unsigned and as found, since BitsOffset starts counting from it.
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // absolute
    int bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    bool core = false;
};

// Expects a non-null pointer; callers test for null first. Only the header is read, and nothing is
// checked against the real length of the block.
DibInfo ReadInfo(const std::uint8_t* dib)
{
    DibInfo d;
    d.headerSize = U32(dib);
    // The core header has 16-bit unsigned sizes at other offsets and no compression or colour
    // count, so those two keep their zeros.
    if (d.headerSize == kCoreHeaderSize) {
        d.core = true;
        d.width = U16(dib + 4);
        d.height = U16(dib + 6);
        d.bitCount = U16(dib + 10);
        return d;
    }
    d.width = I32(dib + 4);
    // Widened to 64 bits before the sign is dropped, because negating the smallest 32-bit value
    // would overflow.
    const std::int64_t h = I32(dib + 8);
    d.height = h < 0 ? -h : h;
    d.bitCount = U16(dib + 14);
    d.compression = U32(dib + 16);
    // The colour count fills bytes 32 to 35, so a shorter header does not contain it.
    if (d.headerSize >= 36)
        d.colorsUsed = U32(dib + 32);
    return d;
}

// Bytes of one stored row, rounded up to a multiple of four. Five pixels take 4 bytes at 4 bits, 8
// at 8 bits, 12 at 16 bits, 16 at 24 bits and 20 at 32 bits. A depth not listed gives 0.
std::int64_t RowBytesFor(int bitCount, std::int64_t w)
{
    switch (bitCount) {
    case 4: return ((w + 1) / 2 + 3) / 4 * 4;
    case 8: return (w + 3) / 4 * 4;
    case 16: return (2 * w + 3) / 4 * 4;
    case 24: return (3 * w + 3) / 4 * 4;
    case 32: return 4 * w;
    default: return 0;
    }
}

std::int64_t ColorTableBytes(const DibInfo& d)
{
    // Core tables have three bytes per colour and are always full: 768 bytes at 8 bits.
    if (d.core)
        return d.bitCount <= 8 ? 3 * (std::int64_t{1} << d.bitCount) : 0;
    // A stated colour count wins at any depth, as a true-colour DIB may carry a table too. A count
    // of 0 means a full table up to 8 bits, 1024 bytes at 8 bits, and none above.
    if (d.colorsUsed)
        return 4 * static_cast<std::int64_t>(d.colorsUsed);
    return d.bitCount <= 8 ? 4 * (std::int64_t{1} << d.bitCount) : 0;
}

std::int64_t BitsOffset(const DibInfo& d)
{
    std::int64_t offset = d.headerSize + ColorTableBytes(d);
    // Compression 3 is BI_BITFIELDS: three four-byte colour masks follow a 40-byte header, so
    // without a colour table the pixels begin at 52. Longer headers have the masks inside their
    // own size.
    if (d.headerSize == kInfoHeaderSize && d.compression == 3)
        offset += 12;
    return offset;
}

[[noreturn]] void ThrowNoMemory() { throw MCBitmap::MCError("Memory Allocation Error"); }

// Sizes of zero or less and sizes past INT32_MAX are reported like a failed allocation. The upper
// limit fits GetDibSize, which returns a 32-bit count.
MCPixelBlock AllocateOrThrow(std::int64_t size)
{
    if (size <= 0 || size > INT32_MAX)
        ThrowNoMemory();
    MCPixelBlock block(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size))));
    if (!block)
        ThrowNoMemory();
    return block;
}

// Makes a block with a 40-byte header, positive height and no compression. A 3 by 2 image at 8
// bits takes 40 + 1024 + 2 * 4 = 1072 bytes. A width or height of 0 is accepted and leaves header
// and table only. The pixel bytes are not cleared, so the caller has to write them.
MCPixelBlock NewDib(int bitCount, std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        ThrowNoMemory();
    const std::int64_t colors = bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
    const std::int64_t size = kInfoHeaderSize + 4 * colors + RowBytesFor(bitCount, width) * height;
    MCPixelBlock dib = AllocateOrThrow(size);
    std::uint8_t* p = dib.get();
    std::memset(p, 0, kInfoHeaderSize);
    Put32(p, kInfoHeaderSize);
    Put32(p + 4, static_cast<std::uint32_t>(width));
    Put32(p + 8, static_cast<std::uint32_t>(height));
    Put16(p + 12, 1);
    Put16(p + 14, static_cast<std::uint16_t>(bitCount));
    Put32(p + 32, static_cast<std::uint32_t>(colors));
    // The grey ramp lets an 8-bit block show its values as grey levels until a caller writes
    // another table.
    if (bitCount == 8)
        for (int i = 0; i < 256; ++i) {
            std::uint8_t* e = p + kInfoHeaderSize + 4 * i;
            e[0] = e[1] = e[2] = static_cast<std::uint8_t>(i);
            e[3] = 0;
        }
    return dib;
}

// DIB row `y` counted from the top of the image (rows are stored bottom-up).
std::uint8_t* RowFromTop(std::uint8_t* bits, std::int64_t rowBytes, std::int64_t height, std::int64_t y)
{
    // With three rows, y = 0 is stored row 2, the last one in memory.
    return bits + (height - 1 - y) * rowBytes;
}

// Swaps red and blue, since DIB colour entries are stored blue first. The block must come from
// NewDib8: the table is taken to start right after a 40-byte header and to have 256 entries.
void WriteColorTable(std::uint8_t* dib, const std::uint8_t rgb[1024])
{
    std::uint8_t* e = dib + kInfoHeaderSize;
    for (int i = 0; i < 256; ++i, e += 4) {
        e[0] = rgb[4 * i + 2];
        e[1] = rgb[4 * i + 1];
        e[2] = rgb[4 * i];
        e[3] = rgb[4 * i + 3];
    }
}

// The colour map selected by the bitmap's number, grey for none.
void WriteColorMap(std::uint8_t* dib, std::int32_t number)
{
    // Needs no initial value, as GetOrGray fills all of it for any number.
    std::uint8_t map[1024];
    MCColorMaps::GetOrGray(number, map);
    for (int i = 0; i < 256; ++i)
        map[4 * i + 3] = 0;
    WriteColorTable(dib, map);
}

// ToDisplayDib sets ownPalette and passes invert on; ToDib32 turns both off, so its 8-bit images
// go through the window and the numbered colour map.
struct DisplayOptions {
    bool invert = false;
    bool ownPalette = true;  // 8-bit: palette colour unwindowed, negative map -> own palette
};

// Returns null for a bitmap without a block, with an unsupported depth or with an empty size.
// Otherwise the depth picks the output: 8-bit and plain 16-bit become 8-bit DIBs, 16-bit with a
// table becomes 24-bit, and 24 and 32 bits keep their depth.
MCPixelBlock BuildDisplayDib(const MCBitmap& bitmap, const DisplayOptions& o)
{
    const std::uint8_t* block = bitmap.GetBlock();
    if (!block)
        return nullptr;
    const Header h = bitmap.GetHeader();
    if (!bitmap_pixels::IsSupportedDepth(h.bitsPerPixel) || h.width <= 0 || h.height <= 0)
        return nullptr;

    const MCDisplayWindow win = MCDisplayWindow::FromHeader(h);
    // Both tables give the windowed level of a byte, but only table honours invert. The 16-bit
    // branch with a colour table uses plain, so inversion does not reach its colours.
    std::uint8_t plain[256], table[256];
    for (int i = 0; i < 256; ++i) {
        plain[i] = win.Ramp(i);
        table[i] = o.invert ? static_cast<std::uint8_t>(255 - plain[i]) : plain[i];
    }

    const std::uint8_t* src = MCBitmap::GetBlockBits(block);
    const std::int64_t srcRow = MCBitmap::GetBlockRowBytes(block);
    const std::int64_t W = h.width, H = h.height;
    MCPixelBlock dib;
    bool noTable;

    if (h.bitsPerPixel == 8) {
        dib = NewDib8(h.width, h.height);
        // Here the pixels are indexes into the bitmap's own colours. They are copied as they are,
        // because windowing an index would pick an unrelated colour; inversion is left out for the
        // same reason.
        const bool palette = o.ownPalette && MCBitmap::IsColor(block);
        std::uint8_t* bits = GetDibBits(dib.get(), noTable);
        const std::int64_t rb = GetDibRowBytes(dib.get());
        for (std::int64_t y = 0; y < H; ++y) {
            const std::uint8_t* s = src + y * srcRow;
            std::uint8_t* d = RowFromTop(bits, rb, H, y);
            for (std::int64_t x = 0; x < W; ++x)
                d[x] = palette ? s[x] : table[s[x]];
        }
        // A negative map number selects the bitmap's own table even when the pixels were windowed.
        // Otherwise the numbered map applies, with grey if the number selects none.
        if (palette || (o.ownPalette && bitmap.GetColorMap() < 0))
            WriteColorTable(dib.get(), block + Header::kSize);
        else
            WriteColorMap(dib.get(), bitmap.GetColorMap());
    } else if (h.bitsPerPixel == 16 && bitmap_pixels::UsesTable(h)) {
        dib = NewDib24(h.width, h.height);
        // The entries after the block header are red, green, blue, so they are written in reverse,
        // each part passed through the window.
        const std::uint8_t* colors = block + Header::kSize;
        std::uint8_t* bits = GetDibBits(dib.get(), noTable);
        const std::int64_t rb = GetDibRowBytes(dib.get());
        for (std::int64_t y = 0; y < H; ++y) {
            const std::uint8_t* s = src + y * srcRow;
            std::uint8_t* d = RowFromTop(bits, rb, H, y);
            for (std::int64_t x = 0; x < W; ++x, d += 3) {
                const std::uint8_t* e =
                    bitmap_pixels::TableEntry(colors, h.tableCount, bitmap_pixels::Read16(s + 2 * x, false));
                d[0] = plain[e[2]];
                d[1] = plain[e[1]];
                d[2] = plain[e[0]];
            }
        }
    } else if (h.bitsPerPixel == 16) {
        // Window levels are worked out once per possible value instead of once per pixel. A range
        // of -100 to 300 makes 401 entries, and a value v is found at v + 100. A maximum below the
        // minimum means the header has no usable range, and the window's own limits serve.
        std::int64_t first = h.minimum, last = h.maximum;
        if (h.maximum < h.minimum) {
            first = win.low;
            last = win.high;
        }
        std::vector<std::uint8_t> range;
        try {
            // resize can throw bad_alloc or length_error; both derive from std::exception and
            // leave here as the bitmap's own error type.
            range.resize(static_cast<std::size_t>(last - first + 1));
        } catch (const std::exception&) {
            throw MCBitmap::MCError("Memory allocation error");
        }
        for (std::int64_t v = first; v <= last; ++v) {
            const std::uint8_t e = win.Ramp(v);
            range[static_cast<std::size_t>(v - first)] = o.invert ? static_cast<std::uint8_t>(255 - e) : e;
        }
        dib = NewDib8(h.width, h.height);
        std::uint8_t* bits = GetDibBits(dib.get(), noTable);
        const std::int64_t rb = GetDibRowBytes(dib.get());
        const bool isSigned = h.isSigned != 0;
        for (std::int64_t y = 0; y < H; ++y) {
            const std::uint8_t* s = src + y * srcRow;
            std::uint8_t* d = RowFromTop(bits, rb, H, y);
            for (std::int64_t x = 0; x < W; ++x) {
                // Clamping keeps the index inside range: with -100 to 300, a pixel of -150 uses
                // entry 0.
                const std::int64_t v = std::clamp<std::int64_t>(bitmap_pixels::Read16(s + 2 * x, isSigned), first, last);
                d[x] = range[static_cast<std::size_t>(v - first)];
            }
        }
        WriteColorMap(dib.get(), bitmap.GetColorMap());
    } else {
        const int bpp = h.bitsPerPixel / 8;
        dib = bpp == 3 ? NewDib24(h.width, h.height) : NewDib32(h.width, h.height);
        std::uint8_t* bits = GetDibBits(dib.get(), noTable);
        const std::int64_t rb = GetDibRowBytes(dib.get());
        for (std::int64_t y = 0; y < H; ++y) {
            const std::uint8_t* s = src + y * srcRow;
            std::uint8_t* d = RowFromTop(bits, rb, H, y);
            for (std::int64_t x = 0; x < W; ++x, s += bpp, d += bpp) {
                // Swaps red and blue while windowing. The fourth byte of a 32-bit pixel is copied
                // below without windowing.
                d[0] = table[s[2]];
                d[1] = table[s[1]];
                d[2] = table[s[0]];
                if (bpp == 4)
                    d[3] = s[3];
            }
        }
    }

    // Square pixels: stretch along the longer pixel side.
    const double r = h.aspectRatio;
    // A ratio of 2 turns 100 by 50 pixels into 100 by 100, and a ratio of 0.5 turns them into 200
    // by 50. A ratio of exactly 1 takes the second branch and gives a copy of the same size; 0 or
    // less leaves the image alone.
    if (r > 1)
        dib = ResizeDib(dib.get(), h.width, static_cast<std::int32_t>(H * r + 0.5));
    else if (r > 0)
        dib = ResizeDib(dib.get(), static_cast<std::int32_t>(W / r + 0.5), h.height);
    return dib;
}

}  // namespace

// Takes over the block and leaves the source with no block and size 0, so that only one holder
// owns it.
MCDib::MCDib(MCDib&& other) noexcept
    : dib(std::exchange(other.dib, nullptr)), size(std::exchange(other.size, 0)), flag(other.flag)
{
}

MCDib& MCDib::operator=(MCDib&& other) noexcept
{
    if (this != &other) {
        // Reset clears flag, so flag has to be copied after it; Release leaves the source's flag
        // untouched for that.
        Reset(other.Release());
        flag = other.flag;
    }
    return *this;
}

// Takes ownership of the new block and reads the size from its header, giving 0 for null. The old
// block goes first, so the new one must not be the block already held.
void MCDib::Reset(MCPixelBlock newDib)
{
    ReleasePixelBlock(dib);
    dib = newDib.release();
    size = GetDibSize(dib);
    flag = 0;
}

// Hands the block to the caller and leaves the holder empty; flag keeps its value.
MCPixelBlock MCDib::Release()
{
    MCPixelBlock out(dib);
    dib = nullptr;
    size = 0;
    return out;
}

MCPixelBlock NewDib4(std::int32_t width, std::int32_t height) { return NewDib(4, width, height); }
MCPixelBlock NewDib8(std::int32_t width, std::int32_t height) { return NewDib(8, width, height); }
MCPixelBlock NewDib16(std::int32_t width, std::int32_t height) { return NewDib(16, width, height); }
MCPixelBlock NewDib24(std::int32_t width, std::int32_t height) { return NewDib(24, width, height); }
MCPixelBlock NewDib32(std::int32_t width, std::int32_t height) { return NewDib(32, width, height); }

std::int32_t GetDibRowBytes(const std::uint8_t* dib)
{
    if (!dib)
        return 0;
    const DibInfo d = ReadInfo(dib);
    // A negative width gives 0, and a row too long for 32 bits is held at INT32_MAX.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(RowBytesFor(d.bitCount, d.width), 0, INT32_MAX));
}

// noColorTable becomes true only for depths of 16 bits and up with a colour count of 0. A null DIB
// gives a null pointer and false.
const std::uint8_t* GetDibBits(const std::uint8_t* dib, bool& noColorTable)
{
    noColorTable = false;
    if (!dib)
        return nullptr;
    const DibInfo d = ReadInfo(dib);
    noColorTable = d.bitCount > 15 && d.colorsUsed == 0;
    return dib + BitsOffset(d);
}

std::uint8_t* GetDibBits(std::uint8_t* dib, bool& noColorTable)
{
    // The cast to const selects the overload above; without it this function would call itself
    // forever.
    return const_cast<std::uint8_t*>(GetDibBits(static_cast<const std::uint8_t*>(dib), noColorTable));
}

std::int32_t GetDibSize(const std::uint8_t* dib)
{
    if (!dib)
        return 0;
    const DibInfo d = ReadInfo(dib);
    // Worked out from header fields alone, as NewDib leaves the header's image size field at 0.
    const std::int64_t size = BitsOffset(d) + d.height * RowBytesFor(d.bitCount, d.width);
    return static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
}

// The copy belongs to the caller, and size receives its length. A null DIB gives null and size 0
// without an exception.
MCPixelBlock CopyDib(const std::uint8_t* dib, std::int32_t& size)
{
    size = GetDibSize(dib);
    if (!dib) {
        size = 0;
        return nullptr;
    }
    MCPixelBlock copy = AllocateOrThrow(size);
    std::memcpy(copy.get(), dib, static_cast<std::size_t>(size));
    return copy;
}

std::int32_t GetDibWidth(const MCDib& holder)
{
    return holder.dib ? static_cast<std::int32_t>(ReadInfo(holder.dib).width) : 0;
}

std::int32_t GetDibHeight(const MCDib& holder)
{
    return holder.dib ? static_cast<std::int32_t>(ReadInfo(holder.dib).height) : 0;
}

// Replaces the held DIB by a 32-bit one. An empty holder or another depth returns false and leaves
// the holder as it was.
bool ConvertDibTo32(MCDib& holder)
{
    if (!holder.dib)
        return false;
    const DibInfo d = ReadInfo(holder.dib);
    if (d.bitCount != 4 && d.bitCount != 8 && d.bitCount != 16 && d.bitCount != 24 && d.bitCount != 32)
        return false;
    if (d.bitCount == 32 && d.compression == 0) {
        std::int32_t size;
        // The argument is complete before Reset runs, so the copy is made while the old block
        // still exists.
        holder.Reset(CopyDib(holder.dib, size));
        return true;
    }
    const std::int32_t W = static_cast<std::int32_t>(d.width), H = static_cast<std::int32_t>(d.height);
    MCPixelBlock out = NewDib32(W, H);
    bool noTable;
    const std::uint8_t* table = holder.dib + kInfoHeaderSize;
    const std::uint8_t* src = GetDibBits(holder.dib, noTable);
    std::uint8_t* dst = GetDibBits(out.get(), noTable);
    const std::int64_t srcRow = RowBytesFor(d.bitCount, d.width), dstRow = 4 * static_cast<std::int64_t>(W);
    // Source and target use the same stored row order, so nothing is flipped here.
    for (std::int64_t y = 0; y < H; ++y) {
        const std::uint8_t* s = src + y * srcRow;
        std::uint8_t* p = dst + y * dstRow;
        for (std::int64_t x = 0; x < W; ++x, p += 4) {
            switch (d.bitCount) {
            case 4: {
                const std::uint8_t byte = s[x / 2];
                // The left pixel of a pair is in the high half: byte 0x3A is colour 3, then colour
                // 10.
                const std::uint8_t* e = table + 4 * ((x % 2 == 0) ? byte >> 4 : byte & 15);
                std::memcpy(p, e, 3);
                break;
            }
            case 8: std::memcpy(p, table + 4 * s[x], 4); break;
            case 16: {
                const std::uint16_t v = U16(s + 2 * x);
                // Read as five bits per colour with blue lowest. Multiplying by 8 makes 31 into
                // 248, so 0x7C1F becomes blue 248, green 0, red 248.
                p[0] = static_cast<std::uint8_t>((v & 31) * 8);
                p[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 8);
                p[2] = static_cast<std::uint8_t>(((v >> 10) & 31) * 8);
                break;
            }
            case 24: std::memcpy(p, s + 3 * x, 3); break;
            default:
                std::memcpy(p, s + 4 * x, 3);
                p[3] = 0;
                break;
            }
        }
    }
    // The source pixels belong to the holder, so its block may be replaced only after the last row
    // is read.
    holder.Reset(std::move(out));
    return true;
}

// Scales by picking the nearest source pixel without blending, which also keeps palette indexes
// valid. The depth stays the same and the result is a new block; an unsupported depth gives null.
MCPixelBlock ResizeDib(const std::uint8_t* dib, std::int32_t width, std::int32_t height)
{
    if (!dib)
        return nullptr;
    const DibInfo d = ReadInfo(dib);
    MCPixelBlock out;
    switch (d.bitCount) {
    case 4: out = NewDib4(width, height); break;
    case 8: out = NewDib8(width, height); break;
    case 16: out = NewDib16(width, height); break;
    case 24: out = NewDib24(width, height); break;
    case 32: out = NewDib32(width, height); break;
    default: return nullptr;
    }
    if (d.bitCount <= 8) {
        // Copies no more entries than the new table can hold, whatever count the source states. An
        // 8-bit source with 10 colours fills the first 10 and leaves the grey ramp in the others.
        const std::int64_t count = d.colorsUsed ? d.colorsUsed : (d.bitCount == 4 ? 16 : 256);
        const std::int64_t room = d.bitCount == 4 ? 16 : 256;
        std::memcpy(out.get() + kInfoHeaderSize, dib + kInfoHeaderSize,
                    static_cast<std::size_t>(4 * std::min(count, room)));
    }
    bool noTable;
    const std::uint8_t* src = GetDibBits(dib, noTable);
    std::uint8_t* dst = GetDibBits(out.get(), noTable);
    const std::int64_t srcRow = RowBytesFor(d.bitCount, d.width), dstRow = GetDibRowBytes(out.get());
    // An empty source has no pixel to pick, and the limits below would come out as -1.
    if (d.width <= 0 || d.height <= 0)
        return out;
    // A target side of 0 makes a quotient infinite, but the loop that would use it does not run.
    const double fy = static_cast<double>(d.height) / height, fx = static_cast<double>(d.width) / width;
    const int bytes = d.bitCount / 8;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t sy = std::min<std::int64_t>(static_cast<std::int64_t>(fy * y + 0.5), d.height - 1);
        const std::uint8_t* s = src + sy * srcRow;
        std::uint8_t* p = dst + y * dstRow;
        // The 4-bit pixels are merged in with OR, two to a byte, so the row has to start at zero.
        if (d.bitCount == 4)
            std::memset(p, 0, static_cast<std::size_t>(dstRow));
        for (std::int64_t x = 0; x < width; ++x) {
            // Rounds to the nearest column and stops at the last one. Going from 2 to 4 columns, x
            // = 0, 1, 2, 3 reads 0, 1, 1, 1; the last would be 2 without the limit.
            const std::int64_t sx = std::min<std::int64_t>(static_cast<std::int64_t>(fx * x + 0.5), d.width - 1);
            if (d.bitCount == 4) {
                const std::uint8_t nibble = (sx % 2 == 0) ? s[sx / 2] >> 4 : s[sx / 2] & 15;
                p[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? nibble << 4 : nibble);
            } else {
                std::memcpy(p + x * bytes, s + sx * bytes, static_cast<std::size_t>(bytes));
            }
        }
    }
    return out;
}

// Unpacks a DIB into rows without padding, top row first, in red, green, blue order: three bytes
// per pixel for 24-bit sources and four for the other depths. Null or another depth gives null.
MCPixelBlock DibToPixels(const std::uint8_t* dib)
{
    if (!dib)
        return nullptr;
    const DibInfo d = ReadInfo(dib);
    if (d.bitCount != 4 && d.bitCount != 8 && d.bitCount != 16 && d.bitCount != 24 && d.bitCount != 32)
        return nullptr;
    const int outBytes = d.bitCount == 24 ? 3 : 4;
    // The minimum of 1 lets an empty image through, since AllocateOrThrow rejects 0; the loops
    // then write nothing.
    MCPixelBlock out = AllocateOrThrow(std::max<std::int64_t>(d.width * d.height * outBytes, 1));
    bool noTable;
    const std::uint8_t* table = dib + kInfoHeaderSize;
    const std::uint8_t* src = GetDibBits(dib, noTable);
    const std::int64_t srcRow = RowBytesFor(d.bitCount, d.width);
    std::uint8_t* p = out.get();
    for (std::int64_t y = 0; y < d.height; ++y) {
        // Reads the stored rows from last to first, which turns the bottom-up order into top-down.
        const std::uint8_t* s = src + (d.height - 1 - y) * srcRow;
        for (std::int64_t x = 0; x < d.width; ++x, p += outBytes) {
            const std::uint8_t* e;
            switch (d.bitCount) {
            case 4:
                e = table + 4 * ((x % 2 == 0) ? s[x / 2] >> 4 : s[x / 2] & 15);
                p[0] = e[2], p[1] = e[1], p[2] = e[0], p[3] = e[3];
                break;
            case 8:
                e = table + 4 * s[x];
                p[0] = e[2], p[1] = e[1], p[2] = e[0], p[3] = e[3];
                break;
            case 16: {
                const std::uint16_t v = U16(s + 2 * x);
                // The same five-bit split as in ConvertDibTo32, but with red written first.
                p[0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 8);
                p[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 8);
                p[2] = static_cast<std::uint8_t>((v & 31) * 8);
                p[3] = 0;
                break;
            }
            case 24:
                e = s + 3 * x;
                p[0] = e[2], p[1] = e[1], p[2] = e[0];
                break;
            default:
                e = s + 4 * x;
                p[0] = e[2], p[1] = e[1], p[2] = e[0], p[3] = e[3];
                break;
            }
        }
    }
    return out;
}

// BuildDisplayDib finishes before Reset starts, so if it throws, the holder keeps its old DIB. A
// null result empties the holder.
void ToDisplayDib(MCDib& holder, const MCBitmap& bitmap, bool invert)
{
    holder.Reset(BuildDisplayDib(bitmap, {invert, true}));
}

// The intermediate DIB may be 8, 24 or 32 bits deep; ConvertDibTo32 then resolves any colour table
// into direct colours. If nothing could be built, the holder ends up empty.
void ToDib32(MCDib& holder, const MCBitmap& bitmap)
{
    holder.Reset(BuildDisplayDib(bitmap, {false, false}));
    ConvertDibTo32(holder);
    holder.flag = 0;
}

MCBitmap CreateFromDib(const std::uint8_t* dib)
{
    MCPixelBlock pixels = DibToPixels(dib);
    // This also covers a null DIB, which must not reach ReadInfo below.
    if (!pixels)
        return MCBitmap();
    const DibInfo d = ReadInfo(dib);
    // Must match the pixel size DibToPixels wrote: 4, 8 and 16-bit sources were widened to four
    // bytes, so they are passed on as 32-bit.
    const int bits = d.bitCount == 24 || d.bitCount == 32 ? d.bitCount : 32;
    return MCBitmap::CreateFromPixels(pixels.get(), bits, static_cast<std::int32_t>(d.width),
                                      static_cast<std::int32_t>(d.height), false, 0, 0);
}

}  // namespace tavren::imaging
