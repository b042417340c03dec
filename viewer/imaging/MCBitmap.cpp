/*
 * Keeps an image as one memory block, made of a header, a colour table where there is one, and the
 * pixels, and creates, measures, copies and crops such blocks. Sizes and offsets are worked out
 * from the header, so BlockSizeFor and GetBlockHeaderSize carry most of the other methods.
 * Creation goes from a size check through Allocate to the pixels, the range and window, and the
 * header, and the object takes ownership last. Static functions work on bare blocks and return
 * owning pointers; the Install methods put such a result in place of the object's own block.
 */
#include "viewer/imaging/MCBitmap.h"

#include "viewer/imaging/MCBitmapPixels.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace tavren::imaging {

using namespace bitmap_pixels;

namespace {

// Null until BuildGrayTable has run, so read it through GrayTable, which sees to that.
std::uint8_t* g_grayTable = nullptr;
std::once_flag g_grayTableOnce;

// Needs room for 2^24 bytes. Blue runs fastest, so a colour sits at r * 65536 + g * 256 + b.
void FillGrayTable(std::uint8_t* table)
{
    // Same products and the same order of additions as the formula written
    // out per colour; only the multiplications are hoisted.
    double red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = 0.299 * i;
        green[i] = 0.587 * i;
        blue[i] = 0.114 * i;
    }
    std::uint8_t* out = table;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g) {
            const double rg = red[r] + green[g];
            for (int b = 0; b < 256; ++b) {
                // The 0.5 turns the cast into rounding to the nearest value. Pure red gives 76.745
                // and is stored as 76; white comes to about 255.5, which the clamp holds at 255.
                const double v = rg + blue[b] + 0.5;
                *out++ = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
}

// Needs an 8-bit block, where 256 entries of four bytes directly follow the header. With this ramp
// an index is its own grey value, and IsColor answers false.
void WritePaletteRamp(std::uint8_t* block)
{
    std::uint8_t* palette = block + Header::kSize;
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<std::uint8_t>(i);
        palette[4 * i + 3] = 0;
    }
}

// The smallest and largest of `count` 16-bit values; the start values stand when there are none.
std::pair<std::int32_t, std::int32_t> ScanRange16(const std::uint8_t* bits, std::int64_t count, bool isSigned)
{
    // The start values lie at or beyond the ends of the 16-bit range, so the first value read
    // settles both. After an empty scan lo is above hi, which callers have to expect.
    std::int32_t lo = 65535;
    std::int32_t hi = isSigned ? -65535 : 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int32_t v = Read16(bits + 2 * i, isSigned);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// The range of 16-bit values and the window that follows from it when none
// was given.
void SetRange16(Header& h, const std::uint8_t* bits, std::int64_t count)
{
    const bool isSigned = h.isSigned != 0;
    auto [lo, hi] = ScanRange16(bits, count, isSigned);
    // Unsigned data that stays within 8 bits gets the full range: 10 to 200 becomes 0 to 255,
    // while 300 to 4000 is kept. Signed data keeps the range that was scanned.
    if (!isSigned) {
        if (count == 0 || hi < 255) {
            lo = 0;
            hi = 255;
        } else if (hi == 255) {
            lo = 0;
        }
    }
    h.minimum = lo;
    h.maximum = hi;
    // Only a centre and a width that are both zero count as not given; a centre of 0 with a real
    // width is kept. A range of 0 to 4095 yields centre 4095 / 2 + 0 + 1 = 2048 and width 4096.
    if (h.windowCenter == 0 && h.windowWidth == 0) {
        h.windowCenter = (hi - lo) / 2 + lo + 1;
        h.windowWidth = hi - lo + 1;
    }
}

// Makes a zeroed block with a filled header, or null. Callers must pass 8, 16, 24 or 32 bits,
// because any other depth would land in the default case and be marked kRgb32.
MCPixelBlock NewBlank(int bits, std::int32_t width, std::int32_t height)
{
    const std::int64_t size = MCBitmap::BlockSizeFor(bits, width, height, 0);
    if (size < 0)
        return nullptr;
    MCPixelBlock block = Allocate(size);
    if (!block)
        return nullptr;
    Header h;
    h.width = width;
    h.height = height;
    h.bitsPerPixel = static_cast<std::uint8_t>(bits);
    h.pixelDataSize = static_cast<std::int32_t>(static_cast<std::int64_t>(width) * height * (bits / 8));
    switch (bits) {
    case 8:
        h.kind = Header::kGray8;
        h.tableCount = 256;
        break;
    case 16:
        h.kind = Header::kGray16;
        break;
    case 24:
        h.kind = Header::kRgb24;
        break;
    default:
        h.kind = Header::kRgb32;
        break;
    }
    // A 16-bit blank keeps the header's initial window and range, since its values have no fixed
    // span. UpdateMinMax can set the range once there are pixels.
    if (bits != 16) {
        h.windowCenter = 128;
        h.windowWidth = 256;
        h.maximum = 255;
    }
    h.Write(block.get());
    if (bits == 8)
        WritePaletteRamp(block.get());
    return block;
}

// Minimum or maximum grey value over the selection.
std::int32_t ExtremeInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection,
                                bool wantMinimum)
{
    // The answer when no pixel is selected or the depth is not supported. A null block gives 0
    // instead.
    const std::int32_t start = wantMinimum ? 32767 : -32768;
    if (!block)
        return 0;
    const Header h = Header::Read(block);
    if (!IsSupportedDepth(h.bitsPerPixel))
        return start;
    const bool restrict = selection && !selection->whole;
    // 16-bit values below this floor count as the floor itself, for the minimum and the maximum
    // alike. Without a bitmap the floor is 0, so negative values read as 0.
    const std::int32_t floor16 = bitmap ? bitmap->GetHeader().minimum : 0;
    // Settled once before the loops, because IsColor may scan the whole palette. With a colour
    // palette the luminance of the entry is compared, with a grey one the index itself.
    const bool color8 = h.bitsPerPixel == 8 && MCBitmap::IsColor(block);
    const std::uint8_t* bits = MCBitmap::GetBlockBits(block);
    const std::uint8_t* palette = block + Header::kSize;
    const std::int32_t bpp = BytesPerPixel(h);

    // Empty until the first selected pixel, so that start does not compete with real values: an
    // unsigned minimum of 40000 is reported as such although start is 32767.
    std::optional<std::int32_t> result;
    for (std::int32_t y = 0; y < h.height; ++y)
        for (std::int32_t x = 0; x < h.width; ++x) {
            if (restrict && !selection->Contains(x, y))
                continue;
            const std::uint8_t* p = bits + (static_cast<std::size_t>(y) * h.width + x) * bpp;
            std::int32_t v;
            if (h.bitsPerPixel == 8) {
                const std::uint8_t* e = palette + 4 * p[0];
                v = color8 ? LuminanceSingle(e[0], e[1], e[2]) : p[0];
            } else if (h.bitsPerPixel == 16) {
                v = std::max(Read16(p, h.isSigned != 0), floor16);
            } else {
                v = LuminanceSingle(p[0], p[1], p[2]);
            }
            if (!result || (wantMinimum ? v < *result : v > *result))
                result = v;
        }
    return result.value_or(start);
}

}  // namespace

namespace bitmap_pixels {

// Returns zeroed memory or null. The -1 by which BlockSizeFor refuses a size is turned down here,
// so callers may pass its result straight on and test only the pointer. A size of 0 asks for one
// byte, because calloc may answer an empty request with null.
MCPixelBlock Allocate(std::int64_t size)
{
    if (size < 0 || size > INT32_MAX)
        return nullptr;
    return MCPixelBlock(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(std::max<std::int64_t>(size, 1)), 1)));
}

// Prepares the result of an operation: depth, table and window of the source, a new size, and
// zeroed pixels. The source must not be null. The range in the header does not describe the new
// pixels, so once they are filled the caller has to run UpdateMinMax or FinishResult.
MCPixelBlock NewResultBlock(const std::uint8_t* source, std::int32_t width, std::int32_t height)
{
    const Header src = Header::Read(source);
    if (!IsSupportedDepth(src.bitsPerPixel))
        return nullptr;
    if (src.bitsPerPixel == 16 && src.tableCount > 0) {
        const std::int64_t size = MCBitmap::BlockSizeFor(16, width, height, src.tableCount);
        MCPixelBlock block = Allocate(size);
        if (!block)
            return nullptr;
        // Header and table lie side by side, so one copy takes both. The header is then written
        // again with the new size.
        std::memcpy(block.get(), source, Header::kSize + 4 * static_cast<std::size_t>(src.tableCount));
        Header h = src;
        h.width = width;
        h.height = height;
        h.pixelDataSize = static_cast<std::int32_t>(2 * static_cast<std::int64_t>(width) * height);
        h.Write(block.get());
        return block;
    }
    MCPixelBlock block = NewBlank(src.bitsPerPixel, width, height);
    if (!block)
        return nullptr;
    Header h = Header::Read(block.get());
    h.kind = src.kind;
    h.tableCount = src.tableCount;
    h.windowCenter = src.windowCenter;
    h.windowWidth = src.windowWidth;
    // Only 16-bit samples are read as signed, so the other depths drop the flag.
    h.isSigned = src.bitsPerPixel == 16 ? src.isSigned : 0;
    h.Write(block.get());
    if (src.bitsPerPixel == 8)
        std::memcpy(block.get() + Header::kSize, source + Header::kSize, Header::kPaletteBytes);
    return block;
}

// The window has to be written first. UpdateMinMax reads the header afresh and writes it back,
// whereas writing h afterwards would put the old range over the new one.
void FinishResult(std::uint8_t* result, const Header& source)
{
    Header h = Header::Read(result);
    h.windowCenter = source.windowCenter;
    h.windowWidth = source.windowWidth;
    h.Write(result);
    MCBitmap::UpdateMinMax(result);
}

}  // namespace bitmap_pixels

// Cubic B-spline weight as a sum of cubes that count only where positive. It is 4/6 at 0, 1/6 at
// distance 1, where the sum is (27 - 32 + 6) / 6, and 0 at distance 2. The formula holds for x up
// to 2, as it has no term in x - 2 to cancel the others beyond that.
double BSplineWeight(double x)
{
    auto p3 = [](double t) { return t > 0.0 ? t * t * t : 0.0; };
    return (p3(x + 2.0) - 4.0 * p3(x + 1.0) + 6.0 * p3(x) - 4.0 * p3(x - 1.0)) / 6.0;
}

// Makes a deep copy. If the source has no block or memory runs out, only m_nColorMap carries over,
// so check for a block where it matters.
MCBitmap::MCBitmap(const MCBitmap& source) : m_nColorMap(source.m_nColorMap)
{
    if (MCPixelBlock copy = CopyBlock(source.m_pBlock)) {
        m_nSize = GetBlockSize(copy.get());
        m_pBlock = copy.release();
    }
}

MCBitmap& MCBitmap::operator=(const MCBitmap& source)
{
    if (this != &source) {
        // The move matters: it selects the move assignment, which frees the old block and takes
        // the new one. Assigning the plain copy would call this operator again without end.
        MCBitmap copy(source);
        *this = std::move(copy);
    }
    return *this;
}

MCBitmap::MCBitmap(MCBitmap&& source) noexcept
    : m_pBlock(source.m_pBlock), m_nSize(source.m_nSize), m_nColorMap(source.m_nColorMap)
{
    // The source gives up the block so that one object alone owns it.
    source.m_pBlock = nullptr;
    source.m_nSize = 0;
}

MCBitmap& MCBitmap::operator=(MCBitmap&& source) noexcept
{
    // The old block must be freed before its pointer is overwritten, or it would leak. Moving an
    // object onto itself is left out because it would free the very block it is about to take.
    if (this != &source) {
        ReleaseBlock();
        m_pBlock = source.m_pBlock;
        m_nSize = source.m_nSize;
        m_nColorMap = source.m_nColorMap;
        source.m_pBlock = nullptr;
        source.m_nSize = 0;
    }
    return *this;
}

// Rows are read without padding, width times the bytes per pixel each. Null pixels give an image
// of zeros, while an unsupported depth, a refused size or a failed allocation gives an empty
// bitmap.
MCBitmap MCBitmap::CreateFromPixels(const void* pixels, int bitsPerPixel, std::int32_t width, std::int32_t height,
                                    bool isSigned, std::int32_t windowCenter, std::int32_t windowWidth)
{
    if (!IsSupportedDepth(bitsPerPixel))
        return MCBitmap();
    const std::int64_t size = BlockSizeFor(bitsPerPixel, width, height, 0);
    MCPixelBlock block = Allocate(size);
    if (!block)
        return MCBitmap();
    if (pixels)
        std::memcpy(block.get() + (bitsPerPixel == 8 ? Header::kPixelOffset8 : Header::kSize), pixels,
                    static_cast<std::size_t>(static_cast<std::int64_t>(width) * (bitsPerPixel / 8) * height));
    return FinishPixels(std::move(block), size, bitsPerPixel, width, height, isSigned, windowCenter, windowWidth);
}

// First of three steps that build a 16-bit image without a second pixel buffer: take a block here,
// write the samples where PixelsOf16 points, then hand the block to CreateOverPixels16.
MCPixelBlock MCBitmap::NewPixels16(std::int32_t width, std::int32_t height)
{
    const std::int64_t size = BlockSizeFor(16, width, height, 0);
    return size < 0 ? nullptr : Allocate(size);
}

std::uint8_t* MCBitmap::PixelsOf16(const MCPixelBlock& block) { return block ? block.get() + Header::kSize : nullptr; }

// Width and height must be the ones given to NewPixels16. The block has no header yet, so a
// mismatch cannot be noticed here. The block is taken over in any case and is freed when the
// result is an empty bitmap.
MCBitmap MCBitmap::CreateOverPixels16(MCPixelBlock block, std::int32_t width, std::int32_t height, bool isSigned,
                                      std::int32_t windowCenter, std::int32_t windowWidth)
{
    const std::int64_t size = BlockSizeFor(16, width, height, 0);
    if (!block || size < 0)
        return MCBitmap();
    return FinishPixels(std::move(block), size, 16, width, height, isSigned, windowCenter, windowWidth);
}

// Common end of CreateFromPixels and CreateOverPixels16. The pixels must already be in place,
// because SetRange16 scans them, and the block must be non-null and laid out for these dimensions.
MCBitmap MCBitmap::FinishPixels(MCPixelBlock block, std::int64_t size, int bitsPerPixel, std::int32_t width,
                                std::int32_t height, bool isSigned, std::int32_t windowCenter, std::int32_t windowWidth)
{
    MCBitmap bitmap;
    Header h;
    h.width = width;
    h.height = height;
    h.bitsPerPixel = static_cast<std::uint8_t>(bitsPerPixel);
    h.isSigned = isSigned ? 1 : 0;
    h.windowCenter = windowCenter;
    h.windowWidth = windowWidth;
    const std::int64_t pixelBytes = static_cast<std::int64_t>(width) * (bitsPerPixel / 8) * height;
    h.pixelDataSize = static_cast<std::int32_t>(pixelBytes);
    std::uint8_t* bits = block.get() + (bitsPerPixel == 8 ? Header::kPixelOffset8 : Header::kSize);
    if (bitsPerPixel == 16) {
        h.kind = Header::kGray16;
        SetRange16(h, bits, pixelBytes / 2);
    } else {
        h.kind = bitsPerPixel == 8 ? Header::kGray8 : bitsPerPixel == 24 ? Header::kRgb24 : Header::kRgb32;
        h.minimum = 0;
        h.maximum = 255;
        // As at 16 bits, two zeros mean that no window was given; centre 128 with width 256 then
        // spans the whole byte range.
        if (windowCenter == 0 && windowWidth == 0) {
            h.windowCenter = 128;
            h.windowWidth = 256;
        }
        if (bitsPerPixel == 8) {
            h.tableCount = 1024;
            WritePaletteRamp(block.get());
        }
    }
    h.Write(block.get());
    bitmap.m_nSize = static_cast<std::int32_t>(size);
    bitmap.m_pBlock = block.release();
    return bitmap;
}

// With a table the values are indices into it, and all three channels must supply tableCount
// entries. With a count of 0 the values are grey samples. BlockSizeFor refuses a negative count,
// which ends as an empty bitmap.
MCBitmap MCBitmap::CreateFromValues16(std::int32_t width, std::int32_t height, std::int32_t tableCount,
                                      const std::uint16_t* values, const std::uint8_t* red,
                                      const std::uint8_t* green, const std::uint8_t* blue)
{
    MCBitmap bitmap;
    if (tableCount > 0 && (!red || !green || !blue))
        return bitmap;
    const std::int64_t size = BlockSizeFor(16, width, height, tableCount);
    MCPixelBlock block = Allocate(size);
    if (!block)
        return bitmap;
    Header h;
    h.width = width;
    h.height = height;
    h.bitsPerPixel = 16;
    h.pixelDataSize = static_cast<std::int32_t>(2 * static_cast<std::int64_t>(width) * height);
    h.tableCount = tableCount;
    std::uint8_t* table = block.get() + Header::kSize;
    std::uint8_t* bits = table + 4 * static_cast<std::size_t>(std::max(tableCount, 0));
    if (values)
        std::memcpy(bits, values, static_cast<std::size_t>(h.pixelDataSize));
    if (tableCount > 0) {
        h.kind = Header::kTable16;
        // The window works on the table's 8-bit entries, not on the indices: their range is the
        // range a window may take (as UpdateMinMax gives any block with a table).
        h.minimum = 0;
        h.maximum = 255;
        h.windowCenter = 128;
        h.windowWidth = 256;
        // Entries take four bytes, so 256 of them put the pixels 1024 bytes past the header. The
        // fourth byte stays at the zero it was allocated with.
        for (std::int32_t i = 0; i < tableCount; ++i) {
            table[4 * i] = red[i];
            table[4 * i + 1] = green[i];
            table[4 * i + 2] = blue[i];
        }
    } else {
        h.kind = Header::kGray16;
        SetRange16(h, bits, h.pixelDataSize / 2);
    }
    h.Write(block.get());
    bitmap.m_nSize = static_cast<std::int32_t>(size);
    bitmap.m_pBlock = block.release();
    return bitmap;
}

// Takes over a finished block. The old one goes first, so a refused block leaves the bitmap empty,
// and the refused block is freed along with the parameter.
void MCBitmap::Attach(MCPixelBlock block)
{
    ReleaseBlock();
    const std::int32_t size = GetBlockSize(block.get());
    // The size test alone would not do: a header with 12 bits a pixel would be measured as one
    // byte a pixel and pass. A null block has size 0, so its header is not read.
    if (size <= 0 || !IsSupportedDepth(Header::Read(block.get()).bitsPerPixel))
        return;
    m_nSize = size;
    m_pBlock = block.release();
}

void MCBitmap::ReleaseBlock()
{
    // Both fields are cleared as well, so that no later call uses or frees the old memory.
    ReleasePixelBlock(m_pBlock);
    m_pBlock = nullptr;
    m_nSize = 0;
}

std::uint8_t* MCBitmap::GetBits() { return GetBlockBits(m_pBlock); }
const std::uint8_t* MCBitmap::GetBits() const { return GetBlockBits(m_pBlock); }
// Worked out from the header at each call, not taken from m_nSize.
std::int32_t MCBitmap::GetTotalSize() const { return GetBlockSize(m_pBlock); }
std::int32_t MCBitmap::GetWidth() const { return GetHeader().width; }
std::int32_t MCBitmap::GetHeight() const { return GetHeader().height; }
std::int32_t MCBitmap::GetRowBytes() const { return GetBlockRowBytes(m_pBlock); }
// An empty bitmap is not grey, and IsColor does not call it colour either.
bool MCBitmap::IsGray() const { return m_pBlock && !IsColor(m_pBlock); }
bool MCBitmap::IsPaletteColor() const { return IsPaletteColorBlock(m_pBlock); }

// Returns -1 for negative dimensions and for totals that a 32-bit size cannot hold: 40000 x 30000
// at 16 bits needs 2.4 billion bytes and is refused. At 8 bits tableCount is ignored, because the
// room for the palette is fixed.
std::int64_t MCBitmap::BlockSizeFor(int bitsPerPixel, std::int32_t width, std::int32_t height,
                                    std::int32_t tableCount)
{
    if (width < 0 || height < 0 || bitsPerPixel <= 0)
        return -1;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    std::int64_t size;
    if (bitsPerPixel == 8) {
        size = Header::kPixelOffset8 + pixels;
    } else if (bitsPerPixel == 16) {
        if (tableCount < 0)
            return -1;
        size = Header::kSize + 4 * static_cast<std::int64_t>(tableCount) + 2 * pixels;
    } else {
        size = Header::kSize + pixels * (bitsPerPixel / 8);
    }
    return size > INT32_MAX ? -1 : size;
}

// Gives the size that the header describes, or 0 for null and for fields that BlockSizeFor
// refuses. The memory must really be that long, as CopyBlock reads all of it.
std::int32_t MCBitmap::GetBlockSize(const std::uint8_t* block)
{
    if (!block)
        return 0;
    const Header h = Header::Read(block);
    const std::int64_t size = BlockSizeFor(h.bitsPerPixel, h.width, h.height, h.tableCount);
    return size < 0 ? 0 : static_cast<std::int32_t>(size);
}

// The distance from the start of the block to its first pixel. It must follow the same layout as
// BlockSizeFor, so a change to one needs the same change in the other.
std::int32_t MCBitmap::GetBlockHeaderSize(const std::uint8_t* block)
{
    if (!block)
        return 0;
    const Header h = Header::Read(block);
    if (h.bitsPerPixel == 8)
        return Header::kPixelOffset8;
    if (h.bitsPerPixel == 16)
        return Header::kSize + 4 * std::max(h.tableCount, 0);
    return Header::kSize;
}

const std::uint8_t* MCBitmap::GetBlockBits(const std::uint8_t* block)
{
    return block ? block + GetBlockHeaderSize(block) : nullptr;
}

std::uint8_t* MCBitmap::GetBlockBits(std::uint8_t* block)
{
    return block ? block + GetBlockHeaderSize(block) : nullptr;
}

std::int32_t MCBitmap::GetBlockRowBytes(const std::uint8_t* block)
{
    if (!block)
        return 0;
    const Header h = Header::Read(block);
    return h.bitsPerPixel / 8 * h.width;
}

// At 8 bits the palette decides, not the pixels: a single entry with unequal parts makes the image
// colour even if no pixel uses it.
bool MCBitmap::IsColor(const std::uint8_t* block)
{
    if (!block)
        return false;
    const Header h = Header::Read(block);
    if (h.bitsPerPixel > 16)
        return true;
    if (h.bitsPerPixel == 16)
        return h.HasColorTable();
    if (h.bitsPerPixel != 8)
        return false;
    const std::uint8_t* e = block + Header::kSize;
    for (int i = 0; i < 256; ++i, e += 4)
        if (e[0] != e[1] || e[1] != e[2])
            return true;
    return false;
}

bool MCBitmap::IsPaletteColorBlock(const std::uint8_t* block)
{
    if (!block)
        return false;
    const Header h = Header::Read(block);
    return h.bitsPerPixel == 8 ? IsColor(block) : h.HasColorTable();
}

// Header, table and pixels form one stretch of memory, so a single copy carries everything, window
// and range included.
MCPixelBlock MCBitmap::CopyBlock(const std::uint8_t* block)
{
    const std::int32_t size = GetBlockSize(block);
    if (size <= 0)
        return nullptr;
    MCPixelBlock copy = Allocate(size);
    if (copy)
        std::memcpy(copy.get(), block, static_cast<std::size_t>(size));
    return copy;
}

// The buffer is left as it was when the answer is false.
bool MCBitmap::GetPalette(const std::uint8_t* block, std::uint8_t palette[1024])
{
    if (!block || Header::Read(block).bitsPerPixel != 8)
        return false;
    std::memcpy(palette, block + Header::kSize, Header::kPaletteBytes);
    return true;
}

// Brings the range in line with the pixels and leaves the window alone. Call it after changing
// 16-bit pixels; blocks with a table and the other depths get 0 to 255 without a scan.
void MCBitmap::UpdateMinMax(std::uint8_t* block)
{
    if (!block)
        return;
    Header h = Header::Read(block);
    if (h.bitsPerPixel != 16 || h.tableCount != 0) {
        h.minimum = 0;
        h.maximum = 255;
    } else {
        const bool isSigned = h.isSigned != 0;
        const std::uint8_t* bits = GetBlockBits(block);
        const std::int64_t count = static_cast<std::int64_t>(h.width) * h.height;
        auto [lo, hi] = ScanRange16(bits, count, isSigned);
        // The order of the two tests counts. A maximum of 90 is first raised to 255, and that
        // value then sets the minimum to 0, which matches the rule in SetRange16.
        if (!isSigned) {
            if (hi < 255)
                hi = 255;
            if (hi == 255 || hi < lo)
                lo = 0;
        }
        h.minimum = lo;
        h.maximum = hi;
    }
    h.Write(block);
}

// Builds the cut-out as a new block and leaves the source untouched. The window is carried over
// from the source, while the range is computed from the pixels that remain.
MCPixelBlock MCBitmap::CropBlock(const std::uint8_t* block, std::int32_t left, std::int32_t top, std::int32_t width,
                                 std::int32_t height)
{
    if (!block)
        return nullptr;
    const Header src = Header::Read(block);
    // A rectangle starting outside the image or left empty has nothing to keep.
    if (left < 0 || top < 0 || left >= src.width || top >= src.height)
        return nullptr;
    // The start is known to lie inside the image by now, so both differences are positive. With
    // 100 columns, left 90 and width 20, 10 columns remain.
    width = std::min<std::int64_t>(width, src.width - left);
    height = std::min<std::int64_t>(height, src.height - top);
    if (width <= 0 || height <= 0)
        return nullptr;
    MCPixelBlock result = NewResultBlock(block, width, height);
    if (!result)
        return nullptr;
    const std::size_t bpp = BytesPerPixel(src);
    const std::uint8_t* from = GetBlockBits(block);
    std::uint8_t* to = GetBlockBits(result.get());
    // Rows have no padding, so a row starts at its number times the width: the cropped width on
    // the writing side, the source width on the reading side.
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(to + y * width * bpp, from + ((static_cast<std::size_t>(top) + y) * src.width + left) * bpp,
                    width * bpp);
    UpdateMinMax(result.get());
    return result;
}

// These four return zeroed blocks with a filled header, or null if the size is refused or memory
// runs out. The 8-bit one also has the grey ramp as its palette.
MCPixelBlock MCBitmap::NewBlock8(std::int32_t width, std::int32_t height) { return NewBlank(8, width, height); }
MCPixelBlock MCBitmap::NewBlock16(std::int32_t width, std::int32_t height) { return NewBlank(16, width, height); }
MCPixelBlock MCBitmap::NewBlock24(std::int32_t width, std::int32_t height) { return NewBlank(24, width, height); }
MCPixelBlock MCBitmap::NewBlock32(std::int32_t width, std::int32_t height) { return NewBlank(32, width, height); }

// The right and bottom edges are included, so 10 to 19 means 10 columns. The result is built while
// the old block still exists and then replaces it. A rectangle with nothing to keep returns false
// and leaves the bitmap empty.
bool MCBitmap::Crop(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    // Computed in 64 bits because edges far apart, one of them negative, can differ by more than a
    // 32-bit value holds.
    const std::int64_t width = static_cast<std::int64_t>(right) - left + 1;
    const std::int64_t height = static_cast<std::int64_t>(bottom) - top + 1;
    MCPixelBlock result;
    if (width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX)
        result = CropBlock(m_pBlock, left, top, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    return InstallGeometry(std::move(result));
}

std::int32_t MCBitmap::GetMinInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection)
{
    return ExtremeInSelection(block, bitmap, selection, true);
}

std::int32_t MCBitmap::GetMaxInSelection(const std::uint8_t* block, const MCBitmap* bitmap, const MCRegion* selection)
{
    return ExtremeInSelection(block, bitmap, selection, false);
}

void MCBitmap::BuildGrayTable()
{
    // The first caller fills the 16 MiB table while others wait, so no thread gets a half-filled
    // one. The pointer is set last, and if the allocation throws, call_once lets a later call try
    // again.
    std::call_once(g_grayTableOnce, [] {
        static std::unique_ptr<std::uint8_t[]> table(new std::uint8_t[1u << 24]);
        FillGrayTable(table.get());
        g_grayTable = table.get();
    });
}

const std::uint8_t* MCBitmap::GrayTable()
{
    BuildGrayTable();
    return g_grayTable;
}

// Keeps the old image when the conversion gave nothing and returns 0; on success it returns the
// new size. InstallGeometry differs in dropping the old block either way.
std::int32_t MCBitmap::InstallConversion(MCPixelBlock block)
{
    if (!m_pBlock || !block)
        return 0;
    ReleaseBlock();
    m_nSize = GetBlockSize(block.get());
    m_pBlock = block.release();
    return m_nSize;
}

// The old block goes first, even when there is no new one, so false means the bitmap is now empty.
// Work that reads the old block must be finished before this call.
bool MCBitmap::InstallGeometry(MCPixelBlock block)
{
    ReleaseBlock();
    if (!block)
        return false;
    m_nSize = GetBlockSize(block.get());
    m_pBlock = block.release();
    return true;
}

}  // namespace tavren::imaging
