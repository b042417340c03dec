/*
 * Resizes, re-frames, flips and rotates pixel blocks that carry their own header. The block
 * functions read a const source and build a separate result, returning null when an argument is
 * refused or a step yields no block; the short methods at the end pass that result to
 * InstallGeometry. Nearest-pixel work copies whole pixels as bytes, while the smooth methods read
 * channels through Sampler, blend them and write through Storer, which limits the range. 8-bit
 * grey images take the smooth paths by way of a 24-bit copy, and pixels that are table indices are
 * mostly kept away from blending.
 */
#include "viewer/imaging/MCBitmap.h"

#include "viewer/imaging/MCBitmapPixels.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace tavren::imaging {

using namespace bitmap_pixels;

namespace {

// Reads one channel of a 16-, 24- or 32-bit pixel as a number.
struct Sampler {
    // Points into the caller's block and owns nothing, so the block has to outlive the sampler.
    const std::uint8_t* bits;
    std::int32_t width;
    std::int32_t height;
    int bytes;
    bool is16;
    bool isSigned;

    explicit Sampler(const std::uint8_t* block)
    {
        const Header h = Header::Read(block);
        bits = MCBitmap::GetBlockBits(block);
        width = h.width;
        height = h.height;
        bytes = BytesPerPixel(h);
        is16 = h.bitsPerPixel == 16;
        // Colour-table values are indices, never negative.
        isSigned = h.isSigned != 0 && !h.HasColorTable();
    }
    // A 16-bit pixel is one number spread over two bytes, so it counts as one channel; at other
    // depths each byte is its own channel.
    int Channels() const { return is16 ? 1 : bytes; }
    // There is no bounds check here: callers keep x and y inside the image, by clamping in
    // BilinearAt and by skipping neighbours in BicubicSum.
    double Get(std::int32_t x, std::int32_t y, int channel) const
    {
        // Rows follow each other without padding. Widening y first makes the whole product use
        // size_t, so large images do not overflow 32 bits.
        const std::uint8_t* p = bits + (static_cast<std::size_t>(y) * width + x) * bytes;
        return is16 ? Read16(p, isSigned) : p[channel];
    }
};

// Writes channel values into a destination pixel, limited to the range.
struct Storer {
    // Has to stay declared before lo and hi: members are initialised in declaration order, and
    // both limits read it.
    bool is16;
    // The limits come from the source header. For channels of one byte they are narrowed further
    // to 0..255, so the cast in Store cannot wrap. They are public because the bicubic resize
    // replaces them for table indices.
    double lo;
    double hi;

    Storer(const Header& source)
        : is16(source.bitsPerPixel == 16),
          lo(is16 ? source.minimum : std::max(source.minimum, 0)),
          hi(is16 ? source.maximum : std::min(source.maximum, 255))
    {
    }
    // Truncate toward zero, then limit.
    void StoreTruncated(std::uint8_t* p, int channel, double v) const { Store(p, channel, std::trunc(v)); }
    // Limit, then truncate toward zero.
    void StoreLimited(std::uint8_t* p, int channel, double v) const { Store(p, channel, std::trunc(std::clamp(v, lo, hi))); }

private:
    void Store(std::uint8_t* p, int channel, double v) const
    {
        // The lower limit is applied last, so it wins if the two ever cross. StoreLimited has
        // already gone through std::clamp, which requires lo not to exceed hi.
        v = std::max(std::min(v, hi), lo);
        if (is16)
            Write16(p, static_cast<std::int32_t>(v));
        else
            p[channel] = static_cast<std::uint8_t>(v);
    }
};

// Writes the fill value into one pixel of the given depth.
void PutFill(std::uint8_t* p, int bits, std::uint32_t fill)
{
    switch (bits) {
    case 8:
        p[0] = static_cast<std::uint8_t>(fill);
        break;
    case 16:
        Write16(p, static_cast<std::int32_t>(fill & 0xFFFF));
        break;
    default:
        // The lowest byte goes first: at 24 bits a fill of 0x112233 is stored as 33, 22, 11.
        for (int i = 0; i < bits / 8; ++i)
            p[i] = static_cast<std::uint8_t>(fill >> (8 * i));
        break;
    }
}

// Blends the four pixels around (x, y) by their distance. At x = 2.25 column 2 weighs 0.75 and
// column 3 weighs 0.25. Both coordinates must be at least 0 and below the image size, since only
// the right and lower neighbours are clamped.
double BilinearAt(const Sampler& s, double x, double y, int channel)
{
    const std::int32_t x0 = static_cast<std::int32_t>(x);
    // In the last column there is no right neighbour, so the edge pixel is used twice; the weights
    // still add up to 1.
    const std::int32_t x1 = std::min(x0 + 1, s.width - 1);
    const double fx = x - x0;
    const std::int32_t y0 = static_cast<std::int32_t>(y);
    const std::int32_t y1 = std::min(y0 + 1, s.height - 1);
    const double fy = y - y0;
    return (1 - fy) * (1 - fx) * s.Get(x0, y0, channel) + (1 - fy) * fx * s.Get(x1, y0, channel) +
           fy * (1 - fx) * s.Get(x0, y1, channel) + fy * fx * s.Get(x1, y1, channel);
}

// Sum of the 4 x 4 neighbours around (c, r) with the given weights; neighbours
// outside the source add nothing and the weights are not renormalised.
double BicubicSum(const Sampler& s, std::int32_t c, std::int32_t r, const double wx[4], const double wy[4],
                  int channel)
{
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        // The four rows run from r - 1 to r + 2, with the pixel itself at index 1. The callers
        // compute their weights in the same order.
        const std::int32_t y = r + k - 1;
        if (y < 0 || y >= s.height)
            continue;
        for (int l = 0; l < 4; ++l) {
            const std::int32_t x = c + l - 1;
            if (x >= 0 && x < s.width)
                sum += wx[l] * wy[k] * s.Get(x, y, channel);
        }
    }
    return sum;
}

// The 8-bit grey paths of the smooth resamplings work on 24-bit copies.
template <typename Operation>
MCPixelBlock ThroughRgb(const std::uint8_t* block, Operation operation)
{
    MCPixelBlock rgb = MCBitmap::Convert8To24(block);
    if (!rgb)
        return nullptr;
    MCPixelBlock done = operation(rgb.get());
    // Frees the 24-bit input before the grey block is made, so that the two copies and the result
    // are not all held at once.
    rgb.reset();
    if (!done)
        return nullptr;
    return MCBitmap::MakeGrayBlock(done.get());
}

// In such images the pixel values are positions in a colour table, so a blend of two of them is
// not a blend of their colours.
bool IsColorTable16(const Header& h) { return h.bitsPerPixel == 16 && h.HasColorTable(); }

// Puts the source's window settings back on a result that was computed through 24 bits, and marks
// it unsigned. Header is a copy of the stored fields, so nothing changes in the block until Write.
void FinishGrayThroughRgb(std::uint8_t* result, const Header& source)
{
    Header h = Header::Read(result);
    h.isSigned = 0;
    h.windowCenter = source.windowCenter;
    h.windowWidth = source.windowWidth;
    h.Write(result);
}

}  // namespace

// Copies whole pixels and never mixes values, which is why the smooth resizes fall back on it for
// 8-bit colour images.
MCPixelBlock MCBitmap::ResizeNearestBlock(const std::uint8_t* block, std::int32_t width, std::int32_t height)
{
    if (!block || width <= 0 || height <= 0)
        return nullptr;
    const Header src = Header::Read(block);
    MCPixelBlock result = NewResultBlock(block, width, height);
    if (!result)
        return nullptr;
    const double sx = static_cast<double>(src.width) / width;
    const double sy = static_cast<double>(src.height) / height;
    const std::size_t bpp = BytesPerPixel(src);
    // The source column for each destination column is worked out once and reused for every row.
    // Going from 4 to 8 pixels, sx is 0.5 and the columns are 0, 1, 1, 2, 2, 3, 3, 3; the last one
    // would be 4 without the limit.
    std::vector<std::int32_t> column(static_cast<std::size_t>(width));
    for (std::int32_t j = 0; j < width; ++j)
        column[j] = std::min(static_cast<std::int32_t>(j * sx + 0.5), src.width - 1);
    const std::uint8_t* in = GetBlockBits(block);
    std::uint8_t* out = GetBlockBits(result.get());
    // The out pointer is never reset between rows, as the destination rows are packed too.
    for (std::int32_t i = 0; i < height; ++i) {
        const std::int32_t row = std::min(static_cast<std::int32_t>(i * sy + 0.5), src.height - 1);
        const std::uint8_t* from = in + static_cast<std::size_t>(row) * src.width * bpp;
        for (std::int32_t j = 0; j < width; ++j, out += bpp)
            std::memcpy(out, from + column[j] * bpp, bpp);
    }
    FinishResult(result.get(), src);
    return result;
}

MCPixelBlock MCBitmap::ResizeBilinearBlock(const std::uint8_t* block, std::int32_t width, std::int32_t height)
{
    if (!block || width <= 0 || height <= 0)
        return nullptr;
    const Header src = Header::Read(block);
    if (!IsSupportedDepth(src.bitsPerPixel))
        return nullptr;
    // Averaging table indices would pick unrelated colours, so both kinds of indexed image are
    // resized by nearest pixel.
    if ((src.bitsPerPixel == 8 && IsColor(block)) || IsColorTable16(src))
        return ResizeNearestBlock(block, width, height);
    // The call inside the lambda receives a 24-bit block, so it passes this branch by and the
    // recursion is one level deep.
    if (src.bitsPerPixel == 8) {
        MCPixelBlock result =
            ThroughRgb(block, [&](const std::uint8_t* rgb) { return ResizeBilinearBlock(rgb, width, height); });
        if (result)
            FinishGrayThroughRgb(result.get(), src);
        return result;
    }
    MCPixelBlock result = NewResultBlock(block, width, height);
    if (!result)
        return nullptr;
    const Sampler s(block);
    const Storer store(src);
    const double sx = static_cast<double>(src.width) / width;
    const double sy = static_cast<double>(src.height) / height;
    const std::size_t bpp = BytesPerPixel(src);
    std::uint8_t* out = GetBlockBits(result.get());
    // Positions are scaled without a half-pixel shift: destination (0, 0) samples source (0, 0),
    // and j * sx stays below the source width, as BilinearAt needs. From 4 to 8 pixels, j = 3
    // samples 1.5, halfway between columns 1 and 2.
    for (std::int32_t i = 0; i < height; ++i)
        for (std::int32_t j = 0; j < width; ++j, out += bpp)
            for (int ch = 0; ch < s.Channels(); ++ch)
                store.StoreTruncated(out, ch, BilinearAt(s, j * sx, i * sy, ch));
    FinishResult(result.get(), src);
    return result;
}

// Unlike the bilinear resize, 16-bit images with a colour table are interpolated here, on the
// indices themselves; only 8-bit colour goes to nearest pixel.
MCPixelBlock MCBitmap::ResizeBicubicBlock(const std::uint8_t* block, std::int32_t width, std::int32_t height)
{
    if (!block || width <= 0 || height <= 0)
        return nullptr;
    const Header src = Header::Read(block);
    if (!IsSupportedDepth(src.bitsPerPixel))
        return nullptr;
    if (src.bitsPerPixel == 8) {
        if (IsColor(block))
            return ResizeNearestBlock(block, width, height);
        MCPixelBlock result =
            ThroughRgb(block, [&](const std::uint8_t* rgb) { return ResizeBicubicBlock(rgb, width, height); });
        if (result)
            FinishGrayThroughRgb(result.get(), src);
        return result;
    }
    MCPixelBlock result = NewResultBlock(block, width, height);
    if (!result)
        return nullptr;
    const Sampler s(block);
    const bool indices = IsColorTable16(src);
    Storer store(src);
    if (indices) {
        // Interpolated table indices stay inside the table.
        store.lo = 0;
        // An empty table gives 0 instead of -1, which keeps hi from falling below lo for
        // std::clamp.
        store.hi = std::max(src.tableCount - 1, 0);
    }
    const double sx = static_cast<double>(src.width) / width;
    const double sy = static_cast<double>(src.height) / height;
    const std::size_t bpp = BytesPerPixel(src);

    // The kernel weights depend only on the column (x) or the row (y).
    std::vector<double> weightX(4 * static_cast<std::size_t>(width));
    // First coordinate of the kernel's centre for each column; its four weights sit at 4 * j in
    // weightX, for the source columns startX[j] - 1 to startX[j] + 2.
    std::vector<std::int32_t> startX(static_cast<std::size_t>(width));
    for (std::int32_t j = 0; j < width; ++j) {
        const double x = j * sx;
        startX[j] = static_cast<std::int32_t>(x);
        const double dx = x - startX[j];
        for (int l = 0; l < 4; ++l)
            weightX[4 * j + l] = BSplineWeight((l - 1) - dx);
    }
    std::uint8_t* out = GetBlockBits(result.get());
    for (std::int32_t i = 0; i < height; ++i) {
        const double y = i * sy;
        const std::int32_t r = static_cast<std::int32_t>(y);
        const double dy = y - r;
        double wy[4];
        for (int k = 0; k < 4; ++k)
            wy[k] = BSplineWeight(dy - (k - 1));
        for (std::int32_t j = 0; j < width; ++j, out += bpp)
            for (int ch = 0; ch < s.Channels(); ++ch)
                store.StoreLimited(out, ch, BicubicSum(s, startX[j], r, &weightX[4 * j], wy, ch));
    }
    // Indexed results keep the source's window settings and do not go through FinishResult.
    if (indices) {
        Header h = Header::Read(result.get());
        h.windowCenter = src.windowCenter;
        h.windowWidth = src.windowWidth;
        h.Write(result.get());
    } else {
        FinishResult(result.get(), src);
    }
    return result;
}

// Changes the frame without scaling: the image is cropped or surrounded by fill. The anchor
// numbers a 3 x 3 grid row by row, so 0 keeps the image at the top left, 4 in the centre and 8 at
// the bottom right.
MCPixelBlock MCBitmap::ResizeCanvasBlock(const std::uint8_t* block, std::uint32_t anchor, std::int32_t width,
                                         std::int32_t height, std::uint32_t fill)
{
    if (!block || width <= 0 || height <= 0)
        return nullptr;
    // An anchor outside the grid is not an error: the caller gets an unchanged copy.
    if (anchor > 8)
        return CopyBlock(block);
    const Header src = Header::Read(block);
    if (!IsSupportedDepth(src.bitsPerPixel))
        return nullptr;
    // Offsets into the destination and the source along one axis: the extra
    // pixel of an odd difference goes to the right (bottom) side.
    auto place = [](std::uint32_t where, std::int32_t oldSize, std::int32_t newSize, std::int32_t& dest,
                    std::int32_t& from) {
        const std::int32_t d = newSize - oldSize;
        // When growing from 5 to 8 centred, d is 3 and the shift 1, leaving 1 pixel before the
        // image and 2 after. When shrinking from 8 to 5 the shift is -1, so 1 source pixel is
        // dropped before and 2 after.
        const std::int32_t shift = where == 0 ? 0 : where == 1 ? d / 2 : d;
        dest = std::max(shift, 0);
        from = std::max(-shift, 0);
    };
    std::int32_t destX, fromX, destY, fromY;
    place(anchor % 3, src.width, width, destX, fromX);
    place(anchor / 3, src.height, height, destY, fromY);

    MCPixelBlock result = NewResultBlock(block, width, height);
    if (!result)
        return nullptr;
    const std::size_t bpp = BytesPerPixel(src);
    std::uint8_t* out = GetBlockBits(result.get());
    // A zero fill writes nothing, so the border keeps what NewResultBlock put there. For 24 and 32
    // bits only the low three bytes decide.
    const bool fillIt = src.bitsPerPixel <= 16 ? fill != 0 : (fill & 0xFFFFFF) != 0;
    if (fillIt) {
        for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i)
            PutFill(out + i * bpp, src.bitsPerPixel, fill);
    }
    const std::uint8_t* in = GetBlockBits(block);
    // The overlap of the two sizes. Along each axis at most one of the destination and source
    // offsets is above zero, so the copied area stays inside both blocks. It is copied after the
    // fill and overwrites it.
    const std::int32_t rows = std::min(src.height, height);
    const std::int32_t cols = std::min(src.width, width);
    for (std::int32_t j = 0; j < rows; ++j)
        std::memcpy(out + ((static_cast<std::size_t>(destY) + j) * width + destX) * bpp,
                    in + ((static_cast<std::size_t>(fromY) + j) * src.width + fromX) * bpp, cols * bpp);
    FinishResult(result.get(), src);
    return result;
}

MCPixelBlock MCBitmap::FlipHorizontalBlock(const std::uint8_t* block)
{
    // Starting from a full copy keeps everything but the pixels as it was. The pixels are then
    // read from the source, not from the copy, so no pixel is read after being overwritten.
    MCPixelBlock result = CopyBlock(block);
    if (!result)
        return nullptr;
    const Header h = Header::Read(block);
    const std::size_t bpp = BytesPerPixel(h);
    const std::uint8_t* in = GetBlockBits(block);
    std::uint8_t* out = GetBlockBits(result.get());
    for (std::int32_t y = 0; y < h.height; ++y) {
        const std::uint8_t* from = in + static_cast<std::size_t>(y) * h.width * bpp;
        std::uint8_t* to = out + static_cast<std::size_t>(y) * h.width * bpp;
        for (std::int32_t x = 0; x < h.width; ++x)
            std::memcpy(to + x * bpp, from + (h.width - 1 - x) * bpp, bpp);
    }
    return result;
}

MCPixelBlock MCBitmap::FlipVerticalBlock(const std::uint8_t* block)
{
    MCPixelBlock result = CopyBlock(block);
    if (!result)
        return nullptr;
    const Header h = Header::Read(block);
    const std::size_t rowBytes = static_cast<std::size_t>(h.width) * BytesPerPixel(h);
    const std::uint8_t* in = GetBlockBits(block);
    std::uint8_t* out = GetBlockBits(result.get());
    // Whole rows move as they are, the first to the last place and so on; an odd middle row lands
    // on itself.
    for (std::int32_t y = 0; y < h.height; ++y)
        std::memcpy(out + y * rowBytes, in + (h.height - 1 - y) * rowBytes, rowBytes);
    return result;
}

// Turns clockwise when the argument is 1 and counter-clockwise for any other value. Pixels are
// moved, not resampled, so nothing is lost.
MCPixelBlock MCBitmap::Rotate90Block(const std::uint8_t* block, int clockwise)
{
    if (!block)
        return nullptr;
    const Header src = Header::Read(block);
    // Width and height change places, which is also why the destination row length below is the
    // source height.
    MCPixelBlock result = NewResultBlock(block, src.height, src.width);
    if (!result)
        return nullptr;
    const std::size_t bpp = BytesPerPixel(src);
    const std::uint8_t* in = GetBlockBits(block);
    std::uint8_t* out = GetBlockBits(result.get());
    const std::size_t destWidth = static_cast<std::size_t>(src.height);
    for (std::int32_t y = 0; y < src.height; ++y)
        for (std::int32_t x = 0; x < src.width; ++x) {
            // For a source 3 wide and 2 high, pixel (0, 0) goes to (1, 0), the top right, when
            // clockwise, and to (0, 2), the bottom left, otherwise.
            const std::size_t dx = clockwise == 1 ? src.height - 1 - y : y;
            const std::size_t dy = clockwise == 1 ? x : src.width - 1 - x;
            std::memcpy(out + (dy * destWidth + dx) * bpp, in + (static_cast<std::size_t>(y) * src.width + x) * bpp,
                        bpp);
        }
    FinishResult(result.get(), src);
    return result;
}

MCPixelBlock MCBitmap::Rotate180Block(const std::uint8_t* block)
{
    if (!block)
        return nullptr;
    const Header src = Header::Read(block);
    MCPixelBlock result = NewResultBlock(block, src.width, src.height);
    if (!result)
        return nullptr;
    const std::size_t bpp = BytesPerPixel(src);
    const std::size_t n = static_cast<std::size_t>(src.width) * src.height;
    const std::uint8_t* in = GetBlockBits(block);
    std::uint8_t* out = GetBlockBits(result.get());
    // With packed rows, reversing the sequence of all pixels reverses rows and columns together,
    // which is a half turn.
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out + (n - 1 - i) * bpp, in + i * bpp, bpp);
    FinishResult(result.get(), src);
    return result;
}

// Works out the size of the turned image and the offset and factors that lead from a destination
// pixel back to the source. The size formula needs sine and cosine not to be negative; RotateBlock
// calls it only with angles between 0 and 90.
MCBitmap::RotationPlacement MCBitmap::PlaceRotation(std::int32_t width, std::int32_t height, int direction,
                                                    double angle)
{
    // Single precision, as the turn has always been computed.
    const float theta = static_cast<float>(angle / 180 * std::numbers::pi);
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    RotationPlacement place;
    // The box around the turned rectangle, rounded: 100 x 50 at 30 degrees gives 111.6 by 93.3, so
    // 112 x 93.
    place.newWidth = static_cast<std::int32_t>(w * c + h * s + 0.5);
    place.newHeight = static_cast<std::int32_t>(w * s + h * c + 0.5);
    const float bigS = direction == 1 ? s : -s;
    place.cosine = c;
    place.sine = bigS;
    // The offset moves the origin to where the source's top left corner lands: h * s along the top
    // edge for direction 0, or w * s down the left edge for direction 1.
    place.u = direction == 1 ? 0.0f : h * bigS;
    place.v = direction == 1 ? -w * bigS : 0.0f;
    return place;
}

MCPixelBlock MCBitmap::RotateBlock(const std::uint8_t* block, int direction, int method, std::uint32_t fill,
                                   double angle)
{
    if (!block || !std::isfinite(angle))
        return nullptr;
    // Any non-zero direction becomes 1, so that 1 - direction below is a true reversal. Direction
    // 0 is clockwise.
    direction = direction == 0 ? 0 : 1;
    if (angle < 0) {
        angle = -angle;
        direction = 1 - direction;
    }
    // Removes whole turns: 450 becomes 90, and 720 becomes 0 and is answered with a copy.
    if (angle > 360)
        angle -= 360 * std::trunc(angle / 360);
    if (angle == 0 || angle == 360)
        return CopyBlock(block);
    // Exact quarter and half turns need no resampling. They return before the method is checked,
    // so method and fill have no effect on them.
    if (angle == 90)
        return Rotate90Block(block, direction == 0 ? 1 : 0);
    if (angle == 180)
        return Rotate180Block(block);
    // Beyond a quarter turn: the turn the other way round, or a quarter turn
    // followed by the rest, so that the result holds the whole image.
    if (angle > 180)
        return RotateBlock(block, 1 - direction, method, fill, 360 - angle);
    if (angle > 90) {
        MCPixelBlock quarter = Rotate90Block(block, direction == 0 ? 1 : 0);
        return quarter ? RotateBlock(quarter.get(), direction, method, fill, angle - 90) : nullptr;
    }

    const Header src = Header::Read(block);
    if (!IsSupportedDepth(src.bitsPerPixel))
        return nullptr;
    // This comes before the range check, so palette images accept any method number and are always
    // turned by nearest pixel.
    if (IsPaletteColorBlock(block))
        method = 0;
    else if (method < 0 || method > 2)
        return nullptr;
    if (src.bitsPerPixel == 8 && method != 0)
        return ThroughRgb(block, [&](const std::uint8_t* rgb) { return RotateBlock(rgb, direction, method, fill, angle); });

    const RotationPlacement place = PlaceRotation(src.width, src.height, direction, angle);
    const std::int32_t newWidth = place.newWidth, newHeight = place.newHeight;
    if (newWidth <= 0 || newHeight <= 0)
        return nullptr;
    const double bigC = place.cosine, bigS = place.sine, u = place.u, v = place.v;

    MCPixelBlock result = NewResultBlock(block, newWidth, newHeight);
    if (!result)
        return nullptr;
    const Sampler sampler(block);
    const Storer store(src);
    const std::size_t bpp = BytesPerPixel(src);
    const std::uint8_t* in = GetBlockBits(block);
    std::uint8_t* out = GetBlockBits(result.get());
    // Bicubic pixels fully outside take the fill; for 16 bits as a signed
    // number limited to the value range.
    const std::int32_t fill16 = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int32_t>(fill), src.minimum, src.maximum));
    auto putFill = [&](std::uint8_t* p) {
        if (method == 2 && src.bitsPerPixel == 16)
            Write16(p, fill16);
        else
            PutFill(p, src.bitsPerPixel, fill);
    };

    for (std::int32_t r = 0; r < newHeight; ++r)
        for (std::int32_t k = 0; k < newWidth; ++k, out += bpp) {
            // Goes backwards from each destination pixel to its source position, so every
            // destination pixel is written exactly once and the turn leaves no holes.
            const double X = k + static_cast<double>(u);
            const double Y = r + static_cast<double>(v);
            const double x = bigC * X - bigS * Y;
            const double y = bigS * X + bigC * Y;
            if (method == 0) {
                // The cast cuts toward zero, so x + 0.5 = -0.3 still gives column 0 and takes the
                // edge pixel; from -1.0 downwards the pixel gets the fill.
                const std::int32_t col = static_cast<std::int32_t>(x + 0.5);
                const std::int32_t row = static_cast<std::int32_t>(y + 0.5);
                if (x + 0.5 > -1.0 && y + 0.5 > -1.0 && col >= 0 && row >= 0 && col < src.width && row < src.height)
                    std::memcpy(out, in + (static_cast<std::size_t>(row) * src.width + col) * bpp, bpp);
                else
                    putFill(out);
                continue;
            }
            const double xs = x + 0.5;
            const double ys = y + 0.5;
            if (method == 1) {
                // Exactly the range BilinearAt requires; positions outside it are filled, without
                // blending image and fill at the border.
                if (xs >= 0 && ys >= 0 && xs < src.width && ys < src.height)
                    for (int ch = 0; ch < sampler.Channels(); ++ch)
                        store.StoreTruncated(out, ch, BilinearAt(sampler, xs, ys, ch));
                else
                    putFill(out);
                continue;
            }
            // Converting a double that does not fit into a 32-bit integer is undefined, so far-off
            // positions are filled before the casts. The limit also leaves room for x0 + 2.
            if (std::abs(xs) > 1e9 || std::abs(ys) > 1e9) {
                putFill(out);
                continue;
            }
            const std::int32_t x0 = static_cast<std::int32_t>(xs);
            const std::int32_t y0 = static_cast<std::int32_t>(ys);
            // Fills only when none of the 4 x 4 neighbours lies in the source. With a width of
            // 100, x0 = 100 still reaches column 99, while x0 = 101 is filled.
            if (x0 + 2 < 0 || y0 + 2 < 0 || x0 - 1 >= src.width || y0 - 1 >= src.height) {
                putFill(out);
                continue;
            }
            const double fx = xs - x0;
            const double fy = ys - y0;
            double wx[4], wy[4];
            // Index 1 belongs to the pixel at x0 or y0 itself, matching the order in which
            // BicubicSum walks the neighbours.
            for (int i = 0; i < 4; ++i) {
                wx[i] = BSplineWeight((i - 1) - fx);
                wy[i] = BSplineWeight(fy - (i - 1));
            }
            for (int ch = 0; ch < sampler.Channels(); ++ch)
                store.StoreLimited(out, ch, BicubicSum(sampler, x0, y0, wx, wy, ch));
        }
    FinishResult(result.get(), src);
    return result;
}

// Methods 0, 1 and 2 are nearest, bilinear and bicubic, the same numbers RotateBlock uses. An
// unknown method passes a null block on, just as a failed resize does, so InstallGeometry handles
// both alike.
bool MCBitmap::Resize(std::int32_t width, std::int32_t height, int method)
{
    switch (method) {
    case 0:
        return InstallGeometry(ResizeNearestBlock(m_pBlock, width, height));
    case 1:
        return InstallGeometry(ResizeBilinearBlock(m_pBlock, width, height));
    case 2:
        return InstallGeometry(ResizeBicubicBlock(m_pBlock, width, height));
    default:
        return InstallGeometry(nullptr);
    }
}

bool MCBitmap::ResizeCanvas(std::uint32_t anchor, std::int32_t width, std::int32_t height, std::uint32_t fill)
{
    return InstallGeometry(ResizeCanvasBlock(m_pBlock, anchor, width, height, fill));
}

bool MCBitmap::FlipHorizontal() { return InstallGeometry(FlipHorizontalBlock(m_pBlock)); }
bool MCBitmap::FlipVertical() { return InstallGeometry(FlipVerticalBlock(m_pBlock)); }
bool MCBitmap::Rotate90(int clockwise) { return InstallGeometry(Rotate90Block(m_pBlock, clockwise)); }
bool MCBitmap::Rotate180() { return InstallGeometry(Rotate180Block(m_pBlock)); }

// The current block is only read while the turned one is built; it is InstallGeometry that
// receives the finished result or null.
bool MCBitmap::RotateByAngle(int direction, int method, std::uint32_t fill, double angle)
{
    return InstallGeometry(RotateBlock(m_pBlock, direction, method, fill, angle));
}

}  // namespace tavren::imaging
