/*
 * Checks conversions between MCBitmap's pixel formats: windowed 16-bit to 8-bit, grey and palette
 * forms, colour reduction, and the sample layouts written to DICOM. A bitmap is one block made of
 * a 50-byte header, an optional colour table of 4 bytes an entry, and the pixels, which is why the
 * tests reach the table or the pixels at offset 50. Member conversions replace the bitmap's block
 * and return its new size, or 0 on failure; the static ones take a block and return another.
 * GetHeader gives a copy, so a changed header has to be written back into the block before it
 * affects a conversion.
 */
#include "viewer/imaging/MCBitmap.h"

#include "viewer/imaging/tests/BitmapFixtures.h"

#include <gtest/gtest.h>
#include <set>

namespace tavren::imaging {
namespace {

using namespace tavren::imaging::testing;

// Values are scaled linearly to 0..255, rounded and clamped at both ends. With no window the
// header's minimum and maximum set the range: 1500 in 1000..3000 is 500 / 2000 * 255 = 63.75,
// stored as 64.
TEST(MCBitmapConvert, WindowMappingToEightBits)
{
    struct Case {
        const char* name;
        std::int32_t center, width;
        std::vector<std::int32_t> values;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"window 2048/4096", 2048, 4096, {1, 4096, 2048, 0, 5000}, {0, 255, 128, 0, 255}},
        {"no window: header range 1000..3000", 0, 0, {1000, 3000, 2000, 1500, 1000}, {0, 255, 128, 64, 0}},
    };
    for (const Case& c : cases) {
        MCBitmap bmp = Make16(static_cast<std::int32_t>(c.values.size()), 1, c.values, false, 0, 0);
        MCBitmapHeader h = bmp.GetHeader();
        h.windowCenter = c.center;
        h.windowWidth = c.width;
        // Without this write the conversion would still use the window that Make16 stored.
        h.Write(bmp.GetBlock());
        ASSERT_GT(bmp.ConvertTo8Bit(), 0) << c.name;
        ASSERT_EQ(bmp.GetHeader().bitsPerPixel, 8);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(Px8(bmp.GetBlock(), static_cast<std::int32_t>(i), 0), c.expected[i]) << c.name << " #" << i;
    }

    // A flat image: its one value is the range's low end, black.
    MCBitmap flat = Make16(2, 1, {700, 700});
    MCBitmapHeader h = flat.GetHeader();
    h.windowCenter = h.windowWidth = 0;
    // Equal ends make the range zero wide, so scaling by its width would divide by zero.
    h.minimum = h.maximum = 700;
    h.Write(flat.GetBlock());
    ASSERT_GT(flat.ConvertTo8Bit(), 0);
    EXPECT_EQ(Px8(flat.GetBlock(), 0, 0), 0);
}

// The 8-to-16 step stores window 128/256, which covers 0..255 exactly. Converting back through
// that window therefore returns each value unchanged, and the block returns to its first size.
TEST(MCBitmapConvert, EightToSixteenToEightIsIdentity)
{
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    MCBitmap bmp = Make8(16, 16, all);
    const std::int32_t size8 = bmp.GetSize();
    ASSERT_GT(bmp.ConvertTo16Bit(), 0);
    EXPECT_EQ(bmp.GetHeader().windowCenter, 128);
    EXPECT_EQ(bmp.GetHeader().windowWidth, 256);
    EXPECT_EQ(bmp.ConvertTo16Bit(), bmp.GetSize());  // already 16 bits
    EXPECT_EQ(bmp.ConvertTo8Bit(), size8);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Px8(bmp.GetBlock(), i % 16, i / 16), i);
}

// A failed conversion returns 0 and leaves the bitmap holding the very same block, so the image is
// not lost and pointers into it stay valid.
TEST(MCBitmapConvert, HandleConversionsKeepTheBlockOnFailure)
{
    MCBitmap empty;
    EXPECT_EQ(empty.ConvertTo24Bit(), 0);
    MCBitmap gray = Make8(1, 1, {9});
    const std::uint8_t* before = gray.GetBlock();
    EXPECT_EQ(gray.ConvertToCmykPixelData(false), 0);  // needs 24 bits
    EXPECT_EQ(gray.GetBlock(), before);
}

// For 24-bit input ConvertTo8Bit only removes the colour: the depth stays 24, so a caller cannot
// assume one byte a pixel afterwards. The grey is the usual luma, 0.299 * 255 = 76 for red and
// 0.114 * 255 = 29 for blue.
TEST(MCBitmapConvert, TwentyFourBitsToEightStaysTwentyFourAndGrey)
{
    MCBitmap bmp = MakeRgb(2, 1, {{255, 0, 0}, {0, 0, 255}});
    ASSERT_GT(bmp.ConvertTo8Bit(), 0);
    EXPECT_EQ(bmp.GetHeader().bitsPerPixel, 24);
    EXPECT_EQ(PxRgb(bmp.GetBlock(), 0, 0), (Rgb{76, 76, 76}));
    EXPECT_EQ(PxRgb(bmp.GetBlock(), 1, 0), (Rgb{29, 29, 29}));
}

TEST(MCBitmapConvert, GrayscaleOfAPaletteImage)
{
    MCBitmap bmp = Make8(2, 1, {10, 11});
    // Entry 10 starts 10 * 4 bytes into the palette. Making it red shows that Grayscale looks
    // pixels up in the palette: index 10 becomes 76, while index 11 still has its grey ramp entry
    // and stays 11.
    std::uint8_t* entry10 = bmp.GetBlock() + 50 + 40;
    entry10[0] = 255;
    entry10[1] = entry10[2] = 0;
    MCPixelBlock gray = MCBitmap::Grayscale(bmp.GetBlock());
    ASSERT_TRUE(gray);
    EXPECT_EQ(Px8(gray.get(), 0, 0), 76);
    EXPECT_EQ(Px8(gray.get(), 1, 0), 11);
    EXPECT_FALSE(MCBitmap::IsColor(gray.get()));
}

// Makes colours that differ from each other for counts up to 512: blue fixes i modulo 256, and
// green, i / 2, tells i from i + 256.
std::vector<Rgb> DistinctColors(int count)
{
    std::vector<Rgb> colors;
    for (int i = 0; i < count; ++i)
        colors.push_back({static_cast<std::uint8_t>(i * 7 % 256), static_cast<std::uint8_t>(i / 2),
                          static_cast<std::uint8_t>(255 - i % 256)});
    return colors;
}

// A 32-bit image with at most 256 colours becomes a palette image without loss. The fourth byte,
// 0xEE here, plays no part in the palette colours compared.
TEST(MCBitmapConvert, ReduceColorsExactUpTo256)
{
    const std::vector<Rgb> colors = DistinctColors(256);
    ASSERT_EQ(std::set<Rgb>(colors.begin(), colors.end()).size(), 256u);
    MCBitmap bmp = MakeRgb(16, 16, colors, 32, 0xEE);
    ASSERT_GT(bmp.ConvertTo8Bit(), 0);
    const std::uint8_t* b = bmp.GetBlock();
    EXPECT_EQ(bmp.GetHeader().kind, MCBitmapHeader::kPaletteColor);
    const std::uint8_t* palette = b + 50;
    for (int i = 1; i < 256; ++i) {
        const Rgb prev{palette[4 * i - 4], palette[4 * i - 3], palette[4 * i - 2]};
        const Rgb cur{palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]};
        // A strict order also proves that no colour is stored twice, so the 256 entries hold
        // exactly the 256 colours.
        EXPECT_LT(prev, cur);  // ascending R, G, B
    }
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* e = palette + 4 * Px8(b, i % 16, i / 16);
        EXPECT_EQ((Rgb{e[0], e[1], e[2]}), colors[i]);
    }
}

// One colour more than a palette holds switches to a coarse grid in which each channel is rounded
// down to a multiple of 16. Colours then merge: {0, 0, 255}, {7, 0, 254} and {14, 1, 253} all
// become {0, 0, 240}, so the bins in use fit the palette.
TEST(MCBitmapConvert, ReduceColorsByPopularityPast256)
{
    std::vector<Rgb> colors = DistinctColors(257);
    MCBitmap bmp = MakeRgb(257, 1, colors, 32);
    ASSERT_GT(bmp.ConvertTo8Bit(), 0);
    const std::uint8_t* palette = bmp.GetBlock() + 50;
    for (int i = 0; i < 256 * 4; ++i)
        if (i % 4 != 3) {
            // This covers entries no pixel uses as well, so a leftover grey ramp, with its 1, 2,
            // 3, would fail here.
            EXPECT_EQ(palette[i] % 16, 0) << i;
        }
    // Each pixel takes the grid colour of its own 16-step bin.
    for (int x = 0; x < 257; ++x) {
        const std::uint8_t* e = palette + 4 * Px8(bmp.GetBlock(), x, 0);
        EXPECT_EQ(e[0], colors[x][0] / 16 * 16) << x;
        EXPECT_EQ(e[1], colors[x][1] / 16 * 16) << x;
        EXPECT_EQ(e[2], colors[x][2] / 16 * 16) << x;
    }
}

// Each colour occurs a million times, far beyond what a 16-bit counter holds. The palette is in
// ascending order, so {10, 20, 30} gets index 0 and {200, 100, 50} index 1.
TEST(MCBitmapConvert, ReduceColorsOfTwoColoursOverManyPixels)
{
    std::vector<Rgb> pixels(2000000, Rgb{10, 20, 30});
    std::fill(pixels.begin() + 1000000, pixels.end(), Rgb{200, 100, 50});
    MCBitmap bmp = MakeRgb(1000, 2000, pixels, 32);
    MCPixelBlock reduced = MCBitmap::ReduceColors(bmp.GetBlock());
    ASSERT_TRUE(reduced);
    EXPECT_EQ(Px8(reduced.get(), 0, 0), 0);
    EXPECT_EQ(Px8(reduced.get(), 999, 1999), 1);
    const std::uint8_t* palette = reduced.get() + 50;
    EXPECT_EQ((Rgb{palette[4], palette[5], palette[6]}), (Rgb{200, 100, 50}));
    EXPECT_EQ(palette[8], 2);  // unused entries keep the grey ramp
}

TEST(MCBitmapConvert, ColourTableIndicesReadTheirEntryAndAreClampedToTheTable)
{
    std::vector<std::uint8_t> red(65536), green(65536, 1), blue(65536, 2);
    for (int i = 0; i < 65536; ++i)
        red[i] = static_cast<std::uint8_t>(i % 251);
    // 40000 is above 32767, so an index read as signed would be negative. Its red entry is 40000 %
    // 251 = 91.
    const std::uint16_t big[1] = {40000};
    MCBitmap table = MCBitmap::CreateFromValues16(1, 1, 65536, big, red.data(), green.data(), blue.data());
    ASSERT_GT(table.ConvertTo24Bit(), 0);
    EXPECT_EQ(PxRgb(table.GetBlock(), 0, 0), (Rgb{static_cast<std::uint8_t>(40000 % 251), 1, 2}));

    // A value past a short table reads the last entry, never past the table.
    const std::uint8_t r[2] = {10, 90}, g[2] = {20, 90}, b[2] = {30, 90};
    const std::uint16_t crafted[2] = {0, 60000};
    MCBitmap small = MCBitmap::CreateFromValues16(2, 1, 2, crafted, r, g, b);
    MCPixelBlock rgb = MCBitmap::Convert16To24(small.GetBlock());
    ASSERT_TRUE(rgb);
    EXPECT_EQ(PxRgb(rgb.get(), 1, 0), (Rgb{90, 90, 90}));
    MCPixelBlock gray = MCBitmap::Convert16To8(small.GetBlock());
    ASSERT_TRUE(gray);
    // The last entry is itself grey, so its luma is 90 whatever the weights.
    EXPECT_EQ(Px8(gray.get(), 1, 0), 90);
    MCPixelBlock g8 = MCBitmap::Grayscale(small.GetBlock());
    ASSERT_TRUE(g8);
    EXPECT_EQ(Px8(g8.get(), 1, 0), 90);
}

// Windowing happens first, and the results, 0..255, are kept as 16-bit indices into a 256-entry
// table. The window is then cleared, since applying it again would distort the indices.
TEST(MCBitmapConvert, SixteenBitsToIndexedUsesTheWindow)
{
    MCBitmap bmp = Make16(3, 1, {1, 2048, 4096}, false, 2048, 4096);
    ASSERT_GT(bmp.ConvertToIndexed(), 0);
    const MCBitmapHeader h = bmp.GetHeader();
    EXPECT_EQ(h.kind, MCBitmapHeader::kTable16);
    EXPECT_EQ(h.tableCount, 256);
    EXPECT_EQ(h.windowCenter, 0);
    EXPECT_EQ(h.maximum, 255);
    // 50 header bytes plus 256 entries of 4 bytes.
    EXPECT_EQ(MCBitmap::GetBlockHeaderSize(bmp.GetBlock()), 1074);
    EXPECT_EQ(Px16(bmp.GetBlock(), 1, 0), 128);
    EXPECT_EQ(Px16(bmp.GetBlock(), 2, 0), 255);
}

TEST(MCBitmapConvert, SetPaletteGivesAnEightBitImageWithThatPalette)
{
    std::uint8_t palette[1024];
    // Entry k is {255 - k, k, k, k}. As 255 is odd, red never equals green, so no entry is grey.
    for (int i = 0; i < 1024; ++i)
        palette[i] = static_cast<std::uint8_t>(i % 4 == 0 ? 255 - i / 4 : i / 4);
    MCBitmap bmp = Make16(2, 1, {1, 4096}, false, 2048, 4096);
    EXPECT_TRUE(bmp.SetPalette(palette));
    EXPECT_EQ(bmp.GetHeader().bitsPerPixel, 8);
    EXPECT_EQ(Px8(bmp.GetBlock(), 1, 0), 255);
    EXPECT_EQ(bmp.GetBlock()[50], 255);
    EXPECT_TRUE(MCBitmap::IsColor(bmp.GetBlock()));
}

TEST(MCBitmapConvert, DicomPixelLayouts)
{
    MCBitmap rgb = MakeRgb(2, 1, {{255, 0, 0}, {128, 128, 128}});
    MCPixelBlock cmyk = MCBitmap::MakeCmykPixelData(rgb.GetBlock(), false);
    ASSERT_TRUE(cmyk);
    const std::uint8_t* p = cmyk.get() + 50;
    // The grey shared by the three inks moves into black: 128 grey gives K = 255 - 128 = 127 and
    // no other ink, while pure red needs no black.
    EXPECT_EQ((std::vector<int>(p, p + 8)), (std::vector<int>{0, 255, 255, 0, 0, 0, 0, 127}));
    EXPECT_EQ(MCBitmapHeader::Read(cmyk.get()).bitsPerPixel, 32);

    MCPixelBlock planar = MCBitmap::MakeRgbPixelData(rgb.GetBlock(), true);
    ASSERT_TRUE(planar);
    p = planar.get() + 50;
    // Planar output holds both reds, then both greens, then both blues.
    EXPECT_EQ((std::vector<int>(p, p + 6)), (std::vector<int>{255, 128, 0, 128, 0, 128}));
    EXPECT_EQ(MCBitmapHeader::Read(planar.get()).planar, 1);

    MCBitmap rgba = MakeRgb(1, 1, {{1, 2, 3}}, 32, 4);
    MCPixelBlock argb = MCBitmap::MakeArgbPixelData(rgba.GetBlock(), false);
    ASSERT_TRUE(argb);
    p = argb.get() + 50;
    // The alpha byte, last in the 32-bit bitmap, comes first here.
    EXPECT_EQ((std::vector<int>(p, p + 4)), (std::vector<int>{4, 1, 2, 3}));

    MCBitmap black = MakeRgb(1, 1, {{0, 0, 0}});
    MCPixelBlock ybr = MCBitmap::MakeYbrFullPixelData(black.GetBlock(), false);
    ASSERT_TRUE(ybr);
    p = ybr.get() + 50;
    EXPECT_EQ((std::vector<int>(p, p + 3)), (std::vector<int>{0, 128, 128}));
}

TEST(MCBitmapConvert, FourTwoTwoLayouts)
{
    MCBitmap rgb = MakeRgb(4, 1, {{0, 0, 0}, {255, 0, 0}, {0, 0, 0}, {0, 0, 255}});
    MCPixelBlock partial = MCBitmap::MakeYbrPartial422PixelData(rgb.GetBlock(), false);
    ASSERT_TRUE(partial);
    const MCBitmapHeader h = MCBitmapHeader::Read(partial.get());
    // Two pixels share one Cb and one Cr, so four pixels take 8 bytes instead of 12.
    EXPECT_EQ(h.pixelDataSize, 8);
    const std::uint8_t* p = partial.get() + 50;
    // Y0 Y1 Cb1 Cr1 Y2 Y3 Cb3 Cr3: the chroma of the second pixel of a pair.
    const int y1 = static_cast<int>(0.2568 * 255 + 16), cb1 = static_cast<int>(128 - 0.1482 * 255),
              cr1 = static_cast<int>(0.4392 * 255 + 128);
    const int y3 = static_cast<int>(0.0979 * 255 + 16), cb3 = static_cast<int>(0.4392 * 255 + 128),
              cr3 = static_cast<int>(128 - 0.0714 * 255);
    // Results are truncated, not rounded: red's Cr of 239.996 is stored as 239. The black pixel of
    // each pair loses its own neutral chroma to its coloured neighbour.
    EXPECT_EQ((std::vector<int>(p, p + 8)), (std::vector<int>{16, y1, cb1, cr1, 16, y3, cb3, cr3}));

    MCBitmap black = MakeRgb(2, 1, {{0, 0, 0}, {0, 0, 0}});
    MCBitmap full(black);
    ASSERT_GT(full.ConvertToYbrFull422PixelData(false), 0);
    p = full.GetBlock() + 50;
    // Full-range luma has no offset, so black is 0 here and 16 in the partial form above.
    EXPECT_EQ((std::vector<int>(p, p + 4)), (std::vector<int>{0, 0, 128, 128}));
    MCBitmap copy(full);  // copies stay inside the block
    EXPECT_TRUE(copy.GetBlock());
}

}  // namespace
}  // namespace tavren::imaging
