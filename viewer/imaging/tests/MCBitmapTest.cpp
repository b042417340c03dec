/*
 * Checks the bitmap object itself: the byte layout of its block, how it tells colour from grey,
 * its default window, the size limit, who owns a block after copies and moves, cropping, the grey
 * lookup and the extremes within a selection. A block is one run of bytes: a 50-byte header, a
 * colour table of four bytes an entry where there is one, then the pixels. The tests read it both
 * by raw offset and through the accessors, so a change to the layout shows up here first.
 */
#include "viewer/imaging/MCBitmap.h"

#include "viewer/imaging/tests/BitmapFixtures.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace tavren::imaging {
namespace {

using namespace tavren::imaging::testing;

// Copies the bytes out instead of casting the pointer, since header fields such as those at 18, 22
// and 26 are not aligned to four bytes. The caller must name the type and keep offset plus size
// within the block.
template <typename T>
T Field(const std::uint8_t* block, int offset)
{
    T v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

TEST(MCBitmap, BlockLayoutOfAColourTableBitmap)
{
    const std::uint8_t red[4] = {255, 0, 0, 9}, green[4] = {0, 255, 0, 9}, blue[4] = {0, 0, 255, 9};
    const std::uint16_t values[6] = {0, 1, 2, 3, 2, 1};
    MCBitmap bmp = MCBitmap::CreateFromValues16(3, 2, 4, values, red, green, blue);
    const std::uint8_t* b = bmp.GetBlock();
    ASSERT_TRUE(b);
    // Header 50, four table entries of 4 bytes, six pixels of 2 bytes: 78 in all. The pixels
    // therefore start at 50 + 16 = 66.
    EXPECT_EQ(bmp.GetSize(), 50 + 16 + 12);
    EXPECT_EQ(bmp.GetTotalSize(), bmp.GetSize());
    EXPECT_EQ(Field<std::int32_t>(b, 0), 3);
    EXPECT_EQ(Field<std::int32_t>(b, 4), 2);
    EXPECT_EQ(b[8], 16);
    EXPECT_EQ(Field<std::int32_t>(b, 12), 3);  // kind: 16-bit with a colour table
    EXPECT_EQ(Field<std::int32_t>(b, 18), 12);
    EXPECT_EQ(Field<std::int32_t>(b, 22), 128);
    EXPECT_EQ(Field<std::int32_t>(b, 26), 256);
    EXPECT_EQ(Field<std::int32_t>(b, 38), 4);
    EXPECT_EQ(MCBitmap::GetBlockHeaderSize(b), 66);
    EXPECT_EQ(bmp.GetBits(), b + 66);
    EXPECT_EQ(b[50 + 4 * 2 + 2], 255);  // entry 2 is blue
    EXPECT_EQ(Px16(b, 0, 1), 3);
    EXPECT_TRUE(bmp.IsPaletteColor());
    EXPECT_EQ(bmp.GetColorMap(), 7);
}

TEST(MCBitmap, IsColorByDepthKindAndPalette)
{
    MCBitmap gray8 = Make8(2, 2, {0, 1, 2, 3});
    EXPECT_FALSE(MCBitmap::IsColor(gray8.GetBlock()));
    EXPECT_TRUE(gray8.IsGray());
    // No pixel uses entry 200 (they hold 0 to 3), so the answer comes from the palette and not
    // from the colours that occur in the image.
    gray8.GetBlock()[50 + 4 * 200] = 10;  // red differs from blue in one entry
    EXPECT_TRUE(MCBitmap::IsColor(gray8.GetBlock()));
    EXPECT_FALSE(gray8.IsGray());
    EXPECT_TRUE(gray8.IsPaletteColor());

    // Equal channels do not make a 24-bit image grey; its depth decides.
    MCBitmap rgb = MakeRgb(1, 1, {{7, 7, 7}});
    EXPECT_TRUE(MCBitmap::IsColor(rgb.GetBlock()));
    EXPECT_FALSE(rgb.IsPaletteColor());

    MCBitmap gray16 = Make16(1, 1, {500});
    EXPECT_FALSE(MCBitmap::IsColor(gray16.GetBlock()));
    const std::uint8_t c[1] = {1};
    const std::uint16_t v[1] = {0};
    // A 16-bit bitmap with a table counts as colour even though this table's only entry is grey,
    // unlike the 8-bit case above. The temporary bitmap lives until the end of the full
    // expression, so its block stays valid during the call.
    EXPECT_TRUE(MCBitmap::IsColor(MCBitmap::CreateFromValues16(1, 1, 1, v, c, c, c).GetBlock()));
    EXPECT_FALSE(MCBitmap::IsColor(nullptr));
}

TEST(MCBitmap, SixteenBitDefaultWindows)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> values;
        bool isSigned;
        std::int32_t givenCenter, givenWidth;
        std::int32_t min, max, center, width;
    };
    // A given width of 0 asks for a default window. If the values go past 255, the width is
    // maximum - minimum + 1 and the centre is the minimum plus half of that, rounded up: 1000 to
    // 3000 gives width 2001 and centre 2001. The unsigned cases ending at or below 255 report 0 to
    // 255 with window 128/256, even where the smallest value is 100.
    const Case cases[] = {
        {"small unsigned", Ramp(0, 201), false, 0, 0, 0, 255, 128, 256},
        {"unsigned range", Ramp(1000, 2001), false, 0, 0, 1000, 3000, 2001, 2001},
        {"signed CT range", Ramp(-1024, 4096), true, 0, 0, -1024, 3071, 1024, 4096},
        {"maximum exactly 255", Ramp(100, 156), false, 0, 0, 0, 255, 128, 256},
        {"given window kept", Ramp(1000, 2001), false, 40, 80, 1000, 3000, 40, 80},
    };
    for (const Case& c : cases) {
        MCBitmap bmp = Make16(static_cast<std::int32_t>(c.values.size()), 1, c.values, c.isSigned, c.givenCenter,
                              c.givenWidth);
        const MCBitmapHeader h = bmp.GetHeader();
        EXPECT_EQ(h.minimum, c.min) << c.name;
        EXPECT_EQ(h.maximum, c.max) << c.name;
        EXPECT_EQ(h.windowCenter, c.center) << c.name;
        EXPECT_EQ(h.windowWidth, c.width) << c.name;
        EXPECT_EQ(h.kind, MCBitmapHeader::kGray16) << c.name;
    }
    MCBitmap rgb = MakeRgb(1, 1, {{1, 2, 3}});
    EXPECT_EQ(rgb.GetHeader().windowCenter, 128);
    EXPECT_EQ(rgb.GetHeader().windowWidth, 256);
}

TEST(MCBitmap, RefusesBlocksPastTheSizeLimit)
{
    EXPECT_FALSE(MCBitmap::CreateFromPixels(nullptr, 16, 40000, 40000, false, 0, 0).GetBlock());
    // 23171 x 23171 x 4 is 2147580964, just over the largest signed 32-bit number; a side of 23170
    // would still fit.
    EXPECT_FALSE(MCBitmap::CreateFromPixels(nullptr, 32, 23171, 23171, false, 0, 0).GetBlock());
    EXPECT_FALSE(MCBitmap::CreateFromPixels(nullptr, 8, -1, 10, false, 0, 0).GetBlock());
    EXPECT_FALSE(MCBitmap::CreateFromPixels(nullptr, 12, 4, 4, false, 0, 0).GetBlock());
    EXPECT_FALSE(MCBitmap::CreateFromValues16(10, 10, -1, nullptr, nullptr, nullptr, nullptr).GetBlock());
    // This block takes 2147418162 bytes and fits in a signed 32-bit size. One more row makes the
    // pixels alone 2^31 bytes, which is refused with -1. The LL suffix keeps the expected product
    // from overflowing int.
    EXPECT_EQ(MCBitmap::BlockSizeFor(16, 32768, 32767, 0), 50 + 2LL * 32768 * 32767);
    EXPECT_EQ(MCBitmap::BlockSizeFor(16, 32768, 32768, 0), -1);
    EXPECT_EQ(MCBitmap::BlockSizeFor(8, INT32_MAX, INT32_MAX, 0), -1);

    // A block whose header does not describe a valid block is not taken.
    MCPixelBlock bogus(static_cast<std::uint8_t*>(std::calloc(64, 1)));
    MCBitmapHeader h;
    // Only the width is invalid; height and depth are fine, so the refusal has to come from
    // checking the width.
    h.width = -5;
    h.height = 5;
    h.bitsPerPixel = 8;
    h.Write(bogus.get());
    MCBitmap bmp;
    bmp.Attach(std::move(bogus));
    EXPECT_FALSE(bmp.GetBlock());
    EXPECT_EQ(bmp.GetSize(), 0);
}

TEST(MCBitmap, CopiesOwnTheirBlock)
{
    MCBitmap a = Make16(2, 2, {1, 2, 3, 4});
    a.SetColorMap(3);
    MCBitmap b(a);
    ASSERT_TRUE(b.GetBlock());
    // Different addresses with equal bytes: the copy is deep, so changing or destroying one bitmap
    // leaves the other alone.
    EXPECT_NE(a.GetBlock(), b.GetBlock());
    EXPECT_EQ(0, std::memcmp(a.GetBlock(), b.GetBlock(), a.GetSize()));
    EXPECT_EQ(b.GetColorMap(), 3);
    MCBitmap c;
    c = b;
    EXPECT_EQ(c.GetSize(), a.GetSize());
    MCBitmap d(std::move(c));
    // The move hands the block to the new bitmap and leaves the source empty, so the two never
    // both release it.
    EXPECT_FALSE(c.GetBlock());
    EXPECT_EQ(d.GetWidth(), 2);
}

// The blocks of a series decoded at once (one mapping when large, else a block each from the
// heap) start zeroed, do not overlap, and are released one by one in any order, alone or as the
// bitmaps made over them.
TEST(MCBitmap, SeriesBlocksAreReleasedOneByOne)
{
    constexpr std::int32_t kSide = 512;
    constexpr std::size_t kPixelBytes = std::size_t(kSide) * kSide * 2;
    // Both counts are odd on purpose: the last index is then even, so the last block becomes a
    // bitmap below and its bytes equal the count.
    for (std::size_t count : {std::size_t(1), std::size_t(13)}) {
        SCOPED_TRACE(count);
        std::vector<MCPixelBlock> blocks = MCBitmap::NewPixels16Series(kSide, kSide, count);
        ASSERT_EQ(blocks.size(), count);
        const std::vector<std::uint8_t> zero(kPixelBytes, 0);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(blocks[i]);
            std::uint8_t* pixels = MCBitmap::PixelsOf16(blocks[i]);
            EXPECT_EQ(std::memcmp(pixels, zero.data(), kPixelBytes), 0) << i;
            // Each block gets its own fill only after its zero check. An overlap would show up as
            // a nonzero byte in a later block or as a wrong first or last byte in the next loop.
            std::memset(pixels, int(i + 1), kPixelBytes);
        }
        std::vector<MCBitmap> bitmaps;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* pixels = MCBitmap::PixelsOf16(blocks[i]);
            EXPECT_EQ(pixels[0], i + 1);
            EXPECT_EQ(pixels[kPixelBytes - 1], i + 1);
            // Odd blocks are released at once while their even neighbours live on inside bitmaps,
            // which mixes the order of release.
            if (i % 2)
                blocks[i].reset();
            else
                bitmaps.push_back(MCBitmap::CreateOverPixels16(std::move(blocks[i]), kSide, kSide, false, 0, 0));
        }
        const MCBitmap copy(bitmaps.back());
        EXPECT_EQ(copy.GetBits()[kPixelBytes - 1], count);
        const std::vector<std::uint8_t> row(copy.GetBits(), copy.GetBits() + 2 * kSide);
        // Destroys the copy's source and then the first bitmap; the copy must still read the same
        // row. With a count of 1 the list is already empty after the first step.
        bitmaps.pop_back();
        if (!bitmaps.empty())
            bitmaps.erase(bitmaps.begin());
        EXPECT_EQ(std::vector<std::uint8_t>(copy.GetBits(), copy.GetBits() + 2 * kSide), row);
        // Both bytes of a sample hold the same number n, so each sample is n x 257; the block
        // filled with 3 has maximum 771.
        for (const MCBitmap& b : bitmaps)
            EXPECT_EQ(b.GetHeader().maximum, b.GetBits()[0] * 257);
    }
    EXPECT_TRUE(MCBitmap::NewPixels16Series(-1, 5, 3).empty());
    EXPECT_TRUE(MCBitmap::NewPixels16Series(4, 4, 0).empty());
}

TEST(MCBitmap, CropPastTheEdgeKeepsThePartInside)
{
    std::vector<std::int32_t> values(100);
    for (int i = 0; i < 100; ++i)
        values[i] = 1000 + i;
    MCBitmap bmp = Make16(10, 10, values);
    // Only columns 6 to 9 and rows 7 to 9 exist, which leaves 4 x 3 pixels. A pixel holds 1000 +
    // 10y + x, so the corners are 1076 and 1099, and minimum and maximum are taken anew from what
    // is left.
    EXPECT_TRUE(bmp.Crop(6, 7, 20, 30));
    ASSERT_EQ(bmp.GetWidth(), 4);
    ASSERT_EQ(bmp.GetHeight(), 3);
    EXPECT_EQ(Px16(bmp.GetBlock(), 0, 0), 1076);
    EXPECT_EQ(Px16(bmp.GetBlock(), 3, 2), 1099);
    EXPECT_EQ(bmp.GetHeader().minimum, 1076);
    EXPECT_EQ(bmp.GetHeader().maximum, 1099);
    EXPECT_EQ(bmp.GetHeader().windowCenter, 1050);  // the source's window stays

    MCBitmap rgb = MakeRgb(2, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    EXPECT_TRUE(rgb.Crop(1, 1, 1, 1));
    EXPECT_EQ(PxRgb(rgb.GetBlock(), 0, 0), (Rgb{10, 11, 12}));

    // A rectangle outside the image leaves nothing.
    EXPECT_FALSE(rgb.Crop(-1, 0, 0, 0));
    // A failed crop also drops the block, so after false the old pixels are gone and must not be
    // used.
    EXPECT_FALSE(rgb.GetBlock());
}

TEST(MCBitmap, GreyTableAndSplineWeights)
{
    // The table is indexed by a 24-bit colour with red in the top byte. Entries are rounded: 0.587
    // x 255 = 149.7 gives 150 for green.
    const std::uint8_t* t = MCBitmap::GrayTable();
    EXPECT_EQ(t[0xFFFFFF], 255);
    EXPECT_EQ(t[0xFF0000], 76);
    EXPECT_EQ(t[0x00FF00], 150);
    EXPECT_EQ(t[0x0000FF], 29);
    EXPECT_EQ(t[0x808080], 128);
    // The weights at -1, 0 and 1 add up to 1/6 + 2/3 + 1/6 = 1, so interpolating over equal
    // samples returns the same value. From distance 2 on a sample has no influence.
    EXPECT_DOUBLE_EQ(BSplineWeight(0), 2.0 / 3);
    EXPECT_DOUBLE_EQ(BSplineWeight(1), 1.0 / 6);
    EXPECT_DOUBLE_EQ(BSplineWeight(-1), 1.0 / 6);
    EXPECT_DOUBLE_EQ(BSplineWeight(2), 0);
    EXPECT_DOUBLE_EQ(BSplineWeight(-2.5), 0);
}

TEST(MCBitmap, MinimumAndMaximumInSelection)
{
    // All four values exceed 32767, so reading them as signed would turn them negative.
    MCBitmap high = Make16(2, 2, {40000, 50000, 60000, 45000});
    EXPECT_EQ(MCBitmap::GetMinInSelection(high.GetBlock(), &high, nullptr), 40000);
    EXPECT_EQ(MCBitmap::GetMaxInSelection(high.GetBlock(), &high, nullptr), 60000);

    MCBitmap red = MakeRgb(1, 1, {{255, 0, 0}});
    EXPECT_EQ(MCBitmap::GetMinInSelection(red.GetBlock(), &red, nullptr), 76);

    MCBitmap ramp = Make16(4, 1, {300, 400, 500, 600});
    // The mask bytes 255 and 128 both select a pixel, 0 leaves it out; the extremes therefore come
    // from 400 and 500.
    std::vector<std::uint8_t> mask = {0, 255, 128, 0};
    MCRegion sel{4, 1, mask.data(), false};
    EXPECT_EQ(MCBitmap::GetMinInSelection(ramp.GetBlock(), &ramp, &sel), 400);
    EXPECT_EQ(MCBitmap::GetMaxInSelection(ramp.GetBlock(), &ramp, &sel), 500);

    // A region covering the whole image does not restrict, whatever its mask says.
    sel.whole = true;
    EXPECT_EQ(MCBitmap::GetMinInSelection(ramp.GetBlock(), &ramp, &sel), 300);

    // No pixel inside: the start values.
    std::fill(mask.begin(), mask.end(), 0);
    sel.whole = false;
    // A minimum above the maximum is how an empty selection shows, so callers should compare the
    // two before using them as a range.
    EXPECT_EQ(MCBitmap::GetMinInSelection(ramp.GetBlock(), &ramp, &sel), 32767);
    EXPECT_EQ(MCBitmap::GetMaxInSelection(ramp.GetBlock(), &ramp, &sel), -32768);
    // A null block gives 0, not the start value of an empty selection.
    EXPECT_EQ(MCBitmap::GetMinInSelection(nullptr, &ramp, &sel), 0);
}

}  // namespace
}  // namespace tavren::imaging
