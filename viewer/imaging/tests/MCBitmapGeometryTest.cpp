/*
 * Checks the operations that change a bitmap's shape: resizing by three methods, placing it on a
 * larger or smaller canvas, flips, quarter turns and free rotation. The static functions take a
 * block and return another, which is null on failure, while Resize replaces the bitmap's own
 * block. Methods 0, 1 and 2 are nearest, bilinear and a bicubic B-spline throughout. Small images
 * with distinct values show where each pixel went, and large flat ones show size, fill and value
 * range.
 */
#include "viewer/imaging/MCBitmap.h"

#include "viewer/imaging/tests/BitmapFixtures.h"

#include <gtest/gtest.h>

namespace tavren::imaging {
namespace {

using namespace tavren::imaging::testing;

// Collects one row as 16-bit values; the length comes from the block's header, so a wrong result
// width fails the comparison too.
std::vector<std::int32_t> Row16(const std::uint8_t* block, std::int32_t y)
{
    std::vector<std::int32_t> row;
    for (std::int32_t x = 0; x < MCBitmapHeader::Read(block).width; ++x)
        row.push_back(Px16(block, x, y));
    return row;
}

TEST(MCBitmapGeometry, ResizeToTheSameSizeByEachMethod)
{
    std::vector<std::int32_t> values(25, 0);
    values[12] = 37;
    MCBitmap source = Make16(5, 5, values);
    for (int method = 0; method < 2; ++method) {
        MCBitmap bmp(source);
        ASSERT_TRUE(bmp.Resize(5, 5, method));
        // 25 pixels of two bytes each.
        EXPECT_EQ(0, std::memcmp(bmp.GetBits(), source.GetBits(), 50)) << method;
    }
    // The B-spline smooths even at scale 1: 4/9, 1/9 and 1/36 of the peak.
    MCBitmap bmp(source);
    ASSERT_TRUE(bmp.Resize(5, 5, 2));
    // The one-dimensional weights are 1/6, 2/3, 1/6. From a peak of 37, a diagonal neighbour gets
    // 37 / 36, about 1, a side neighbour 37 / 9, about 4, and the centre 37 * 4 / 9, about 16.
    EXPECT_EQ(Row16(bmp.GetBlock(), 1), (std::vector<std::int32_t>{0, 1, 4, 1, 0}));
    EXPECT_EQ(Row16(bmp.GetBlock(), 2), (std::vector<std::int32_t>{0, 4, 16, 4, 0}));

    // An unknown method fails and also drops the block, unlike the format conversions, which keep
    // theirs. The bitmap is empty afterwards.
    EXPECT_FALSE(bmp.Resize(5, 5, 3));
    EXPECT_FALSE(bmp.GetBlock());
}

TEST(MCBitmapGeometry, EnlargingByNearestAndBilinear)
{
    MCBitmap source = Make16(3, 1, {1000, 2000, 3000});
    MCBitmap nearest(source);
    ASSERT_TRUE(nearest.Resize(6, 1, 0));
    // Column x reads source position x / 2 with halves rounded up: 0, 1, 1, 2, 2, and then 3,
    // which is held at the last column, 2.
    EXPECT_EQ(Row16(nearest.GetBlock(), 0), (std::vector<std::int32_t>{1000, 2000, 2000, 3000, 3000, 3000}));

    MCBitmap bilinear(source);
    ASSERT_TRUE(bilinear.Resize(6, 1, 1));
    // The last column is used twice at the edge, so nothing darkens there.
    EXPECT_EQ(Row16(bilinear.GetBlock(), 0), (std::vector<std::int32_t>{1000, 1500, 2000, 2500, 3000, 3000}));
    EXPECT_EQ(bilinear.GetHeader().minimum, 1000);
}

// Interpolation works on the stored bytes, not on the windowed ones: halfway between 0 and 200 is
// 100. The window is carried over unchanged and the result is 8-bit grey again.
TEST(MCBitmapGeometry, EightBitGreyResamplesThroughRgb)
{
    MCBitmap bmp = Make8(2, 1, {0, 200});
    MCBitmapHeader h = bmp.GetHeader();
    h.windowCenter = 90;
    h.windowWidth = 100;
    h.Write(bmp.GetBlock());
    ASSERT_TRUE(bmp.Resize(4, 1, 1));
    EXPECT_EQ(bmp.GetHeader().bitsPerPixel, 8);
    EXPECT_EQ(Px8(bmp.GetBlock(), 1, 0), 100);
    EXPECT_EQ(bmp.GetHeader().windowCenter, 90);
    EXPECT_FALSE(MCBitmap::IsColor(bmp.GetBlock()));
}

// Palette pixels are indices, and a blend of two indices names an unrelated colour. Both
// interpolating methods therefore copy the nearest index, here 4 for column 1, and keep the
// palette.
TEST(MCBitmapGeometry, PaletteColourAlwaysResamplesByNearest)
{
    MCBitmap bmp = Make8(2, 1, {3, 4});
    bmp.GetBlock()[50 + 12] = 250;  // entry 3 is red-ish
    for (int method : {1, 2}) {
        MCPixelBlock r = method == 1 ? MCBitmap::ResizeBilinearBlock(bmp.GetBlock(), 4, 1)
                                     : MCBitmap::ResizeBicubicBlock(bmp.GetBlock(), 4, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(Px8(r.get(), 1, 0), 4) << method;
        EXPECT_EQ(r.get()[50 + 12], 250) << method;
    }

    // A 16-bit colour table: bilinear falls back, bicubic interpolates indices
    // and keeps them inside the table.
    const std::uint8_t c[3] = {0, 1, 2};
    const std::uint16_t v[4] = {0, 2, 2, 2};
    MCBitmap table = MCBitmap::CreateFromValues16(4, 1, 3, v, c, c, c);
    MCPixelBlock bl = MCBitmap::ResizeBilinearBlock(table.GetBlock(), 8, 1);
    ASSERT_TRUE(bl);
    // Column 1 lies halfway between indices 0 and 2. Blending would give 1, so 2 shows that the
    // nearest index was taken.
    EXPECT_EQ(Px16(bl.get(), 1, 0), 2);
    MCPixelBlock bc = MCBitmap::ResizeBicubicBlock(table.GetBlock(), 8, 1);
    ASSERT_TRUE(bc);
    for (int x = 0; x < 8; ++x)
        EXPECT_LE(Px16(bc.get(), x, 0), 2);
    EXPECT_EQ(MCBitmapHeader::Read(bc.get()).tableCount, 3);
}

TEST(MCBitmapGeometry, CanvasPlacementAndFill)
{
    std::vector<std::int32_t> values(100 * 100);
    // Each value encodes its column and its row modulo 10, so a single pixel shows which source
    // position it came from.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            values[y * 100 + x] = 1000 + x + 100 * (y % 10);
    MCBitmap source = Make16(100, 100, values);

    // Anchor 4 centres the source. The spare 3 columns and 1 row are halved and truncated to an
    // offset of (1, 0), so the odd ones end up at the right and bottom.
    MCPixelBlock grown = MCBitmap::ResizeCanvasBlock(source.GetBlock(), 4, 103, 101, 0);
    ASSERT_TRUE(grown);
    EXPECT_EQ(Px16(grown.get(), 1, 0), 1000);  // the source lands at (1, 0)
    EXPECT_EQ(Px16(grown.get(), 0, 0), 0);
    EXPECT_EQ(Px16(grown.get(), 101, 0), 0);
    EXPECT_EQ(Px16(grown.get(), 1, 100), 0);

    MCPixelBlock shrunk = MCBitmap::ResizeCanvasBlock(source.GetBlock(), 4, 97, 99, 0);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(Px16(shrunk.get(), 0, 0), 1001);  // columns 1 .. 97, rows 0 .. 98
    EXPECT_EQ(Px16(shrunk.get(), 96, 98), 1097 + 800);

    // Anchor 8 is the bottom right corner, so the whole margin of 2 falls at the left and top.
    MCPixelBlock corner = MCBitmap::ResizeCanvasBlock(source.GetBlock(), 8, 102, 102, 7);
    ASSERT_TRUE(corner);
    EXPECT_EQ(Px16(corner.get(), 2, 2), 1000);
    EXPECT_EQ(Px16(corner.get(), 0, 0), 7);

    // An anchor outside 0..8 gives an unchanged copy, not a failure, so the requested 10 x 10 is
    // ignored.
    MCPixelBlock copy = MCBitmap::ResizeCanvasBlock(source.GetBlock(), 9, 10, 10, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(MCBitmapHeader::Read(copy.get()).width, 100);

    MCBitmap rgba = MakeRgb(1, 1, {{9, 9, 9}}, 32, 9);
    MCPixelBlock black = MCBitmap::ResizeCanvasBlock(rgba.GetBlock(), 0, 2, 1, 0xFF000000);
    ASSERT_TRUE(black);
    // The top byte of the fill colour is dropped: the fourth byte of the new pixel is 0, not 0xFF.
    EXPECT_EQ(0, std::memcmp(black.get() + 50 + 4, "\0\0\0\0", 4));
    MCBitmap rgb = MakeRgb(1, 1, {{9, 9, 9}});
    // Fill colours keep red in the lowest byte and blue in the third, so 0x00FF0000 is blue.
    MCPixelBlock blue = MCBitmap::ResizeCanvasBlock(rgb.GetBlock(), 0, 2, 1, 0x00FF0000);
    ASSERT_TRUE(blue);
    EXPECT_EQ(PxRgb(blue.get(), 1, 0), (Rgb{0, 0, 255}));
}

TEST(MCBitmapGeometry, FlipsAndQuarterTurns)
{
    // 3 x 2: a b c / d e f
    MCBitmap source = Make16(3, 2, {1, 2, 3, 4, 5, 6});
    // Direction 1 turns clockwise: the left column, read from the bottom up, becomes the first
    // row.
    MCPixelBlock cw = MCBitmap::Rotate90Block(source.GetBlock(), 1);
    ASSERT_TRUE(cw);
    EXPECT_EQ(MCBitmapHeader::Read(cw.get()).width, 2);
    EXPECT_EQ(Row16(cw.get(), 0), (std::vector<std::int32_t>{4, 1}));
    EXPECT_EQ(Row16(cw.get(), 2), (std::vector<std::int32_t>{6, 3}));
    MCPixelBlock ccw = MCBitmap::Rotate90Block(source.GetBlock(), 0);
    ASSERT_TRUE(ccw);
    EXPECT_EQ(Row16(ccw.get(), 0), (std::vector<std::int32_t>{3, 6}));
    MCPixelBlock half = MCBitmap::Rotate180Block(source.GetBlock());
    ASSERT_TRUE(half);
    EXPECT_EQ(Row16(half.get(), 0), (std::vector<std::int32_t>{6, 5, 4}));
    MCPixelBlock mirror = MCBitmap::FlipHorizontalBlock(source.GetBlock());
    ASSERT_TRUE(mirror);
    EXPECT_EQ(Row16(mirror.get(), 1), (std::vector<std::int32_t>{6, 5, 4}));
    MCPixelBlock upside = MCBitmap::FlipVerticalBlock(source.GetBlock());
    ASSERT_TRUE(upside);
    EXPECT_EQ(Row16(upside.get(), 0), (std::vector<std::int32_t>{4, 5, 6}));
}

TEST(MCBitmapGeometry, RotationAngleNormalisation)
{
    std::vector<std::int32_t> values(12 * 7);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(300 + i * 5);
    MCBitmap source = Make16(12, 7, values);
    const std::uint8_t* b = source.GetBlock();
    // Compares whole blocks, header included, and counts a null block as unequal, so two failures
    // cannot pass as a match.
    auto same = [](const MCPixelBlock& x, const MCPixelBlock& y) {
        return x && y && MCBitmap::GetBlockSize(x.get()) == MCBitmap::GetBlockSize(y.get()) &&
               std::memcmp(x.get(), y.get(), MCBitmap::GetBlockSize(x.get())) == 0;
    };
    // Here direction 0 is clockwise, the reverse of Rotate90Block, where 1 is. A negative angle
    // turns the other way, and angles are taken modulo 360.
    EXPECT_TRUE(same(MCBitmap::RotateBlock(b, 0, 1, 0, -30), MCBitmap::RotateBlock(b, 1, 1, 0, 30)));
    EXPECT_TRUE(same(MCBitmap::RotateBlock(b, 0, 2, 0, 390), MCBitmap::RotateBlock(b, 0, 2, 0, 30)));
    EXPECT_TRUE(same(MCBitmap::RotateBlock(b, 0, 0, 0, 90), MCBitmap::Rotate90Block(b, 1)));
    // 270 degrees counterclockwise is the same as 90 clockwise; whole quarter turns match the
    // exact pixel moves, with no resampling.
    EXPECT_TRUE(same(MCBitmap::RotateBlock(b, 1, 0, 0, 270), MCBitmap::Rotate90Block(b, 1)));
    EXPECT_TRUE(same(MCBitmap::RotateBlock(b, 0, 0, 0, 0), MCBitmap::CopyBlock(b)));
    EXPECT_FALSE(MCBitmap::RotateBlock(b, 0, 5, 0, 30));

    // Past a quarter turn the result still holds the whole image.
    MCPixelBlock wide = MCBitmap::RotateBlock(b, 0, 0, 0, 120);
    ASSERT_TRUE(wide);
    const MCBitmapHeader h = MCBitmapHeader::Read(wide.get());
    // The size needs absolute sines and cosines: 12 * 0.5 + 7 * 0.87 is about 12 wide. With the
    // negative cosine of 120 degrees the width would shrink to almost nothing.
    EXPECT_GE(h.width, 12);
    EXPECT_GE(h.height, 12);
}

TEST(MCBitmapGeometry, RotationSizeFillAndUnsignedValues)
{
    std::vector<std::int32_t> values(100 * 50, 40000);
    MCBitmap source = Make16(100, 50, values);
    for (int method = 0; method < 3; ++method) {
        MCPixelBlock r = MCBitmap::RotateBlock(source.GetBlock(), 0, method, 7, 30);
        ASSERT_TRUE(r) << method;
        const MCBitmapHeader h = MCBitmapHeader::Read(r.get());
        // The bounding box is 100 * cos 30 + 50 * sin 30 = 111.6 wide and 100 * sin 30 + 50 * cos
        // 30 = 93.3 high, each rounded to the nearest integer.
        EXPECT_EQ(h.width, 112);
        EXPECT_EQ(h.height, 93);
        EXPECT_EQ(Px16(r.get(), 56, 46), 40000) << method;  // never read as negative
        EXPECT_EQ(h.maximum, 40000) << method;
        if (method < 2) {
            EXPECT_EQ(Px16(r.get(), 0, 0), 7) << method;
            EXPECT_EQ(Px16(r.get(), 111, 92), 7) << method;
        } else {
            // Bicubic fill is limited to the value range.
            EXPECT_EQ(Px16(r.get(), 0, 92), 40000);
        }
    }

    MCBitmap rgb = MakeRgb(100, 50, std::vector<Rgb>(5000, Rgb{10, 20, 30}));
    MCPixelBlock r = MCBitmap::RotateBlock(rgb.GetBlock(), 1, 1, 0x00FF00, 30);
    ASSERT_TRUE(r);
    // The corner lies outside the turned image and shows the fill, while the middle keeps the
    // source colour.
    EXPECT_EQ(PxRgb(r.get(), 0, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(PxRgb(r.get(), 56, 46), (Rgb{10, 20, 30}));

    MCBitmap gray = Make8(100, 50, std::vector<std::uint8_t>(5000, 60));
    MCPixelBlock g = MCBitmap::RotateBlock(gray.GetBlock(), 1, 2, 0, 30);
    ASSERT_TRUE(g);
    const MCBitmapHeader gh = MCBitmapHeader::Read(g.get());
    EXPECT_EQ(gh.bitsPerPixel, 8);
    EXPECT_EQ(gh.windowCenter, 128);
    // The weights should add up to 1, but truncation can leave a flat 60 at 59.
    EXPECT_NEAR(Px8(g.get(), 56, 46), 60, 1);  // truncated kernel sums
}

}  // namespace
}  // namespace tavren::imaging
