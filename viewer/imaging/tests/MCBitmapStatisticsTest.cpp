/*
 * Checks the static pixel statistics of a bitmap: means, deviations, histograms, similarity masks,
 * the pixel probe and the display colour under a window. Each test builds a small image in memory,
 * then passes its raw block, mostly along with the bitmap and a region that limits the pixels
 * counted. A null region stands for the whole image. The images are small enough for the expected
 * numbers to be worked out by hand, and no state passes from one test to another.
 */
#include "viewer/imaging/MCBitmap.h"

#include "viewer/imaging/tests/BitmapFixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

namespace tavren::imaging {
namespace {

using namespace tavren::imaging::testing;

// The mask of the inclusive rectangle left .. right, top .. bottom, its edge marked as outline
// the way a selection leaves it.
std::vector<std::uint8_t> RectMask(std::int32_t w, std::int32_t h, std::int32_t left, std::int32_t top,
                                   std::int32_t right, std::int32_t bottom)
{
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            // In a rectangle one or two pixels high or wide every pixel lies on an edge, so its
            // mask holds outline marks and no inside marks.
            const bool edge = x == left || x == right || y == top || y == bottom;
            mask[y * w + x] = edge ? MCRegion::kOutline : MCRegion::kInside;
        }
    return mask;
}

TEST(MCBitmapStatistics, MeansAndPopulationDeviations)
{
    MCBitmap red = MakeRgb(3, 2, std::vector<Rgb>(6, Rgb{255, 0, 0}));
    const std::uint8_t* b = red.GetBlock();
    // Pure red has grey value 0.299 x 255 = 76.2, rounded to 76 for each pixel before averaging,
    // so the mean is exactly 76.
    EXPECT_DOUBLE_EQ(MCBitmap::MeanInSelection(b, &red, nullptr), 76);
    EXPECT_DOUBLE_EQ(MCBitmap::MeanRed(b, nullptr), 255);
    EXPECT_DOUBLE_EQ(MCBitmap::MeanGreen(b, nullptr), 0);
    EXPECT_DOUBLE_EQ(MCBitmap::MeanBlue(b, nullptr), 0);
    EXPECT_DOUBLE_EQ(MCBitmap::StdDevInSelection(b, &red, nullptr), 0);
    EXPECT_DOUBLE_EQ(MCBitmap::StdDevRed(&red, b, nullptr), 0);

    // The mean is 1 and the squared deviations are 1 and 1. Dividing their sum by the count of 2
    // gives 1.0; dividing by the count less one would give 1.414.
    MCBitmap two = Make8(2, 1, {0, 2});
    EXPECT_DOUBLE_EQ(MCBitmap::StdDevInSelection(two.GetBlock(), &two, nullptr), 1.0);  // not 1.414
    EXPECT_DOUBLE_EQ(MCBitmap::StdDevInRect(&two, two.GetBlock(), 0, 0, 2, 1), 1.0);
    // The rectangle starts at column 1, so only the value 2 counts; with column 0 included the
    // mean would be 1.
    EXPECT_DOUBLE_EQ(MCBitmap::MeanInRect(two.GetBlock(), &two, 1, 0, 2, 1), 2.0);

    MCBitmap values = Make16(4, 1, {100, 200, 300, 400});
    // Both selected pixels are outline here, so the mean (200 + 300) / 2 = 250 and the deviation
    // 50 show that outline pixels belong to the selection.
    const std::vector<std::uint8_t> middleMask = RectMask(4, 1, 1, 0, 2, 0);
    const MCRegion middle{4, 1, middleMask.data(), false};
    EXPECT_DOUBLE_EQ(MCBitmap::MeanInSelection(values.GetBlock(), &values, &middle), 250);
    EXPECT_DOUBLE_EQ(MCBitmap::StdDevInSelection(values.GetBlock(), &values, &middle), 50);
    EXPECT_DOUBLE_EQ(MCBitmap::MeanRed(values.GetBlock(), nullptr), 0);  // no channels in 16 bits
}

TEST(MCBitmapStatistics, SelectionsThatHoldNoPixel)
{
    MCBitmap bmp = Make8(4, 4, std::vector<std::uint8_t>(16, 9));
    const std::vector<std::uint8_t> zeros(16, 0);
    const MCRegion none{4, 4, zeros.data(), false};
    // With no pixel counted the results are 0, not the NaN of a division by zero, which would fail
    // these comparisons.
    EXPECT_DOUBLE_EQ(MCBitmap::MeanInSelection(bmp.GetBlock(), &bmp, &none), 0);
    EXPECT_DOUBLE_EQ(MCBitmap::StdDevInSelection(bmp.GetBlock(), &bmp, &none), 0);
    // The counters start at 5 so that zeros afterwards prove the histogram clears them even when
    // nothing is selected.
    std::vector<std::int32_t> counters(256, 5);
    MCBitmap::Histogram(bmp.GetBlock(), &bmp, &none, counters);
    EXPECT_EQ(counters, std::vector<std::int32_t>(256, 0));

    // Without a mask a region that restricts holds no pixel.
    const MCRegion maskless{4, 4, nullptr, false};
    EXPECT_DOUBLE_EQ(MCBitmap::MeanInSelection(bmp.GetBlock(), &bmp, &maskless), 0);

    MCBitmap rgb = MakeRgb(4, 4, std::vector<Rgb>(16, Rgb{1, 2, 3}));
    std::int32_t sx = 0, sy = 0;
    // An empty selection still yields a mask, all zero, and the start point -1, -1 is what tells
    // the caller that there is no pixel to start from.
    MCPixelBlock mask = MCBitmap::MaskSimilarToSelection(&rgb, rgb.GetBlock(), &none, sx, sy);
    ASSERT_TRUE(mask);
    EXPECT_EQ(sx, -1);
    EXPECT_EQ(sy, -1);
    EXPECT_EQ(std::count(mask.get(), mask.get() + 16, 0), 16);
}

TEST(MCBitmapStatistics, SimilarColourMask)
{
    MCBitmap rgba = MakeRgb(3, 1, {{5, 6, 7}, {5, 6, 8}, {5, 6, 7}}, 32);
    // Byte 11 is 4 x 2 + 3, the last byte of the reference pixel itself; pixel 0 must still match
    // it at tolerance 0.
    rgba.GetBits()[11] = 99;  // the fourth byte does not matter
    MCPixelBlock exact = MCBitmap::MaskSimilarColor(rgba.GetBlock(), 2, 0, 0);
    ASSERT_TRUE(exact);
    EXPECT_EQ((std::vector<int>(exact.get(), exact.get() + 3)), (std::vector<int>{255, 0, 255}));
    MCPixelBlock loose = MCBitmap::MaskSimilarColor(rgba.GetBlock(), 0, 0, 1);
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose.get()[1], 255);
    // A reference point outside columns 0 to 2 gives no mask at all, so callers have to test the
    // result before reading it.
    EXPECT_FALSE(MCBitmap::MaskSimilarColor(rgba.GetBlock(), -1, 0, 0));
    EXPECT_FALSE(MCBitmap::MaskSimilarColor(rgba.GetBlock(), 3, 0, 0));

    // Two palette entries of one colour count as equal.
    MCBitmap pal = Make8(2, 1, {1, 2});
    // The palette follows the 50 header bytes, four bytes an entry. Pixels 1 and 2 have different
    // indices but the same colour, so a comparison of indices at tolerance 0 would wrongly tell
    // them apart.
    std::uint8_t* palette = pal.GetBlock() + 50;
    for (int e : {1, 2}) {
        palette[4 * e] = 200;
        palette[4 * e + 1] = 10;
        palette[4 * e + 2] = 10;
    }
    MCPixelBlock same = MCBitmap::MaskSimilarColor(pal.GetBlock(), 0, 0, 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same.get()[1], 255);

    MCBitmap signedBmp = Make16(3, 1, {-5, -3, 10}, true);
    // The tolerance is inclusive: -3 lies exactly 2 from the reference -5 and matches, while 10
    // lies 15 away.
    MCPixelBlock near = MCBitmap::MaskSimilarColor(signedBmp.GetBlock(), 0, 0, 2);
    ASSERT_TRUE(near);
    EXPECT_EQ((std::vector<int>(near.get(), near.get() + 3)), (std::vector<int>{255, 255, 0}));
}

TEST(MCBitmapStatistics, RangeMasksAndTheirStartPoint)
{
    std::vector<std::uint8_t> values(50 * 50, 10);
    for (int y = 30; y < 40; ++y)
        for (int x = 20; x < 30; ++x)
            values[y * 50 + x] = static_cast<std::uint8_t>(100 + (x + y) % 3);
    values[0] = 101;  // outside the selection but within its range
    MCBitmap bmp = Make8(50, 50, values);
    const std::vector<std::uint8_t> rect = RectMask(50, 50, 20, 30, 29, 39);
    const MCRegion sel{50, 50, rect.data(), false};
    std::int32_t sx = 0, sy = 0;
    MCPixelBlock mask = MCBitmap::MaskSimilarToSelection(&bmp, bmp.GetBlock(), &sel, sx, sy);
    ASSERT_TRUE(mask);
    // Column 20 and row 30 are outline, so the start point is the top left pixel of the interior.
    EXPECT_EQ(sx, 21);
    EXPECT_EQ(sy, 31);
    EXPECT_EQ(mask.get()[0], 255);
    EXPECT_EQ(mask.get()[1], 0);
    // The 100 pixels of the rectangle plus pixel 0, whose 101 lies within the selection's range of
    // 100 to 102.
    EXPECT_EQ(std::count(mask.get(), mask.get() + 2500, 255), 101);

    MCPixelBlock all = MCBitmap::MaskSimilarToSelection(&bmp, bmp.GetBlock(), nullptr, sx, sy);
    ASSERT_TRUE(all);
    // Without a region the start point is the image's last pixel.
    EXPECT_EQ(sx, 49);
    EXPECT_EQ(sy, 49);
    EXPECT_EQ(std::count(all.get(), all.get() + 2500, 255), 2500);

    // The smart mask drops busy areas from an 8/16-bit range mask only.
    std::vector<std::uint8_t> busy(20 * 20, 50);
    // Builds a checkerboard: 60 goes to the even columns of even rows and the odd columns of odd
    // rows.
    for (int i = 0; i < 400; i += 2)
        busy[i + (i / 20) % 2] = 60;
    MCBitmap textured = Make8(20, 20, busy);
    MCPixelBlock plain = MCBitmap::MaskSimilarToSelection(&textured, textured.GetBlock(), nullptr, sx, sy);
    MCPixelBlock smart = MCBitmap::MaskSimilarToSelectionSmart(&textured, textured.GetBlock(), nullptr, sx, sy);
    ASSERT_TRUE(plain && smart);
    EXPECT_EQ(0, std::memcmp(plain.get(), smart.get(), 400));  // uniformly busy: nothing stands out

    MCBitmap narrow = Make8(8, 100, std::vector<std::uint8_t>(800, 3));
    MCPixelBlock n1 = MCBitmap::MaskSimilarToSelectionSmart(&narrow, narrow.GetBlock(), nullptr, sx, sy);
    ASSERT_TRUE(n1);
    EXPECT_EQ(std::count(n1.get(), n1.get() + 800, 255), 800);

    std::vector<std::uint8_t> edge(30 * 30, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 15; x < 30; ++x)
            edge[y * 30 + x] = 200;
    MCBitmap halves = Make8(30, 30, edge);
    // The whole image spans 0 to 200, so the range alone would keep every pixel; the zero beside
    // the edge comes from the smart step.
    MCPixelBlock cut = MCBitmap::MaskSimilarToSelectionSmart(&halves, halves.GetBlock(), nullptr, sx, sy);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut.get()[10 * 30 + 15], 0);    // next to the edge: busy window
    EXPECT_EQ(cut.get()[10 * 30 + 25], 255);  // flat like the reference
}

TEST(MCBitmapStatistics, HistogramsCountEveryValue)
{
    MCBitmap ct = Make16(3, 1, {-1024, 3071, 0}, true);
    // Counters are indexed by value minus this minimum: -1024 goes to 0, 0 to 1024 and 3071 to
    // 4095. The checks below mean nothing if it differs.
    ASSERT_EQ(ct.GetHeader().minimum, -1024);
    std::vector<std::int32_t> counters(4096, 9);
    MCBitmap::Histogram(ct.GetBlock(), &ct, nullptr, counters);
    EXPECT_EQ(counters[0], 1);
    EXPECT_EQ(counters[4095], 1);
    EXPECT_EQ(counters[1024], 1);
    EXPECT_EQ(std::accumulate(counters.begin(), counters.end(), 0), 3);

    // Fewer counters than the range: the rest is not written.
    std::vector<std::int32_t> few(10, 0);
    MCBitmap::Histogram(ct.GetBlock(), &ct, nullptr, few);
    EXPECT_EQ(few[0], 1);

    // A value maps to ((v - 99.5) / 19 + 0.5) x 255, so 91 gives 13.4 and 100 gives 134.2, both
    // cut to whole numbers. 40000 must be read unsigned; as a negative number it would land in bin
    // 0.
    MCBitmap windowed = Make16(5, 1, {91, 110, 100, 40000, 10}, false, 100, 20);
    std::array<std::int32_t, 256> red{};
    MCBitmap::HistogramRed(windowed.GetBlock(), nullptr, red);
    // The window 100/20 runs from above 90 to 109.
    EXPECT_EQ(red[0], 1);    // 10
    EXPECT_EQ(red[13], 1);   // 91
    EXPECT_EQ(red[134], 1);  // 100
    EXPECT_EQ(red[255], 2);  // 110 and 40000

    MCBitmap rgb = MakeRgb(2, 1, {{255, 0, 0}, {0, 0, 255}});
    std::array<std::int32_t, 256> lum{}, blue{};
    MCBitmap::Histogram(rgb.GetBlock(), &rgb, nullptr, lum);
    EXPECT_EQ(lum[76], 1);
    EXPECT_EQ(lum[29], 1);
    MCBitmap::HistogramBlue(rgb.GetBlock(), nullptr, blue);
    EXPECT_EQ(blue[255], 1);
    EXPECT_EQ(blue[0], 1);
}

TEST(MCBitmapStatistics, PixelValueAndProbe)
{
    std::int32_t v = -1;
    std::uint8_t r = 1, g = 1, b = 1;
    MCBitmap rgb = MakeRgb(2, 2, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {5, 200, 7}});
    // Column 5 is outside the image: the outputs are set to zero, yet the result is still true, as
    // for any colour bitmap probed here.
    EXPECT_TRUE(MCBitmap::GetPixelValue(&rgb, rgb.GetBlock(), 5, 0, v, r, g, b));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(r + g + b, 0);
    // Smallest of each channel on its own: a colour not in the image.
    EXPECT_TRUE(MCBitmap::GetPixelValueAveraged(&rgb, rgb.GetBlock(), 0, 0, 1, 1, v, r, g, b));
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{5, 20, 7}));

    std::vector<std::uint8_t> red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i)
        red[i] = static_cast<std::uint8_t>(i);
    // Index 300 is past the 256 entries and is clamped to the last; the red ramp reveals which
    // entry was used.
    const std::uint16_t index[1] = {300};
    MCBitmap table = MCBitmap::CreateFromValues16(1, 1, 256, index, red.data(), green.data(), blue.data());
    EXPECT_TRUE(MCBitmap::GetPixelValue(&table, table.GetBlock(), 0, 0, v, r, g, b));
    EXPECT_EQ(v, 255);
    EXPECT_EQ(r, 255);

    MCBitmap nine = Make16(3, 3, Ramp(1, 9));
    struct Case {
        std::int32_t x, y, radius, statistic, expected;
    };
    // Neighbourhoods are clipped at the border: around (0, 0) only 1, 2, 4 and 5 remain. Radius 0
    // leaves the pixel alone, and the statistics 0 and 7 expect 9, the value at (2, 2) itself.
    for (const Case& c : {Case{1, 1, 1, 3, 5}, Case{1, 1, 1, 1, 1}, Case{1, 1, 1, 4, 9}, Case{0, 0, 1, 2, 3},
                          Case{1, 1, 0, 3, 5}, Case{2, 2, 1, 0, 9}, Case{2, 2, 1, 7, 9}}) {
        EXPECT_FALSE(MCBitmap::GetPixelValueAveraged(&nine, nine.GetBlock(), c.x, c.y, c.radius, c.statistic, v, r, g, b));
        EXPECT_EQ(v, c.expected) << c.x << "," << c.y << " r" << c.radius << " s" << c.statistic;
    }
    // 40000 exceeds the signed 16-bit range and nine of them sum to 360000, so both sign and
    // accumulator width matter.
    MCBitmap high = Make16(3, 3, std::vector<std::int32_t>(9, 40000));
    for (int statistic = 1; statistic <= 4; ++statistic) {
        MCBitmap::GetPixelValueAveraged(&high, high.GetBlock(), 1, 1, 1, statistic, v, r, g, b);
        EXPECT_EQ(v, 40000) << statistic;
    }
}

TEST(MCBitmapStatistics, DisplayColourUnderAWindow)
{
    MCBitmap bmp = Make16(2, 1, {0, 5000});
    const std::uint8_t* b = bmp.GetBlock();
    EXPECT_EQ(MCBitmap::GetDisplayColor(&bmp, b, 100, 1000, 200, 0, 5000), 0u);
    EXPECT_EQ(MCBitmap::GetDisplayColor(&bmp, b, 4000, 1000, 200, 0, 5000), 0xFFFFFFu);
    // At the centre, (0.5 / 199 + 0.5) x 255 = 128.1, which is 0x80 in each channel.
    EXPECT_EQ(MCBitmap::GetDisplayColor(&bmp, b, 1000, 1000, 200, 0, 5000), 0x808080u);

    MCBitmap rgb = MakeRgb(1, 1, {{1, 2, 3}});
    // Colour needs no window, so the value comes back unchanged, as it does without a bitmap.
    EXPECT_EQ(MCBitmap::GetDisplayColor(&rgb, rgb.GetBlock(), 0x00FF0001, 128, 256, 0, 255), 0x00FF0001u);
    EXPECT_EQ(MCBitmap::GetDisplayColor(nullptr, nullptr, 1234, 128, 256, 0, 255), 1234u);
}

}  // namespace
}  // namespace tavren::imaging
