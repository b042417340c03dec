/*
 * Checks the image filters, kernels and selection handling of MCImageProc on images small enough
 * to work out by hand. A typical test builds a bitmap from literal values, wraps a pointer to it
 * in an MCImageProc, runs one filter and compares single samples of the returned bitmap with
 * hand-computed numbers. The rank filters are also compared with a brute-force sorted window. Two
 * tests run a shared table of filters to check what a filter must leave alone: the palette, the
 * fourth byte and the pixels outside a selection. The expected numbers pin down rounding, clamping
 * and the shrinking of windows at the image edge, so a change in any of these shows up as an
 * off-by-one here.
 */
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/tests/TestImages.h"

#include "viewer/imaging/MCBitmapHeader.h"
#include "viewer/processing/ArrayStatistics.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace tavren::processing {
namespace {

using imaging::MCBitmapHeader;

using testing::Grey8;

// Reads width * height values row by row. The vector's length is not compared with the dimensions,
// so the caller must supply enough elements.
MCBitmap Signed16(std::int32_t width, std::int32_t height, const std::vector<std::int16_t>& values)
{
    return MCBitmap::CreateFromPixels(values.data(), 16, width, height, true, 0, 0);
}

// Reads one sample straight from the pixel block, taking rows to follow each other without
// padding: the pixel index y * width + x is multiplied by the bytes per pixel. The channel counts
// only for images that are not 16-bit. The caller must pass coordinates inside the image, as
// nothing is checked.
std::int32_t Value(const MCBitmap& bitmap, std::int32_t x, std::int32_t y, int channel = 0)
{
    const MCBitmapHeader h = bitmap.GetHeader();
    const std::uint8_t* p = bitmap.GetBits() + (static_cast<std::size_t>(y) * h.width + x) * (h.bitsPerPixel / 8);
    if (h.bitsPerPixel == 16) {
        // The two bytes are copied rather than read through a cast pointer, which keeps the access
        // free of alignment and aliasing trouble. The signed case then reinterprets them, so the
        // bytes of 65533 come back as -3.
        std::uint16_t u;
        std::memcpy(&u, p, 2);
        return h.isSigned ? static_cast<std::int16_t>(u) : u;
    }
    return p[channel];
}

// Evaluates the predicate once per pixel and hands the selection a row-major byte mask, 255 inside
// and 0 outside. Going through a mask lets a test describe any shape, such as a triangle or a
// disc, in one lambda.
MCSelection SelectionOf(std::int32_t width, std::int32_t height, const std::function<bool(int, int)>& inside)
{
    MCSelection selection(width, height);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask[static_cast<std::size_t>(y) * width + x] = inside(x, y) ? 255 : 0;
    selection.SelectFromMask(mask.data());
    return selection;
}

// Every filter of the object, with parameters that change a textured image.
const std::vector<std::pair<const char*, std::function<std::unique_ptr<MCBitmap>(const MCImageProc&)>>>& AllFilters()
{
    // Built once on first use and shared by reference between the tests. The parameters matter:
    // each entry has to alter at least one selected sample of the random image in the selection
    // test, so a no-op setting such as a LocalAverage threshold of 0 would fail there. The 1000
    // given to LocalAverage lies above any difference two 8-bit samples can have.
    static const std::vector<std::pair<const char*, std::function<std::unique_ptr<MCBitmap>(const MCImageProc&)>>> filters = {
        {"Blur", [](const MCImageProc& p) { return p.Blur(1); }},
        {"LocalAverage", [](const MCImageProc& p) { return p.LocalAverage(2, 1000); }},
        {"SharpenMore", [](const MCImageProc& p) { return p.SharpenMore(); }},
        {"UnsharpMask", [](const MCImageProc& p) { return p.UnsharpMask(2, 150, 0); }},
        {"MinFilter", [](const MCImageProc& p) { return p.MinFilter(1); }},
        {"MedianFilter", [](const MCImageProc& p) { return p.MedianFilter(2); }},
        {"MaxFilter", [](const MCImageProc& p) { return p.MaxFilter(1); }},
        {"DustAndScratches", [](const MCImageProc& p) { return p.DustAndScratches(1, 3); }},
        {"Laplacian", [](const MCImageProc& p) { return p.Laplacian(); }},
        {"Kirsch", [](const MCImageProc& p) { return p.Kirsch(); }},
        {"Sobel", [](const MCImageProc& p) { return p.Sobel(); }},
        {"Prewitt", [](const MCImageProc& p) { return p.Prewitt(); }},
        {"EnhanceEdgesLaplacian", [](const MCImageProc& p) { return p.EnhanceEdgesLaplacian(); }},
        {"EnhanceEdgesKirsch", [](const MCImageProc& p) { return p.EnhanceEdgesKirsch(); }},
        {"EnhanceEdgesSobel", [](const MCImageProc& p) { return p.EnhanceEdgesSobel(); }},
        {"EnhanceEdgesPrewitt", [](const MCImageProc& p) { return p.EnhanceEdgesPrewitt(); }},
        {"GaussianBlur", [](const MCImageProc& p) { return p.GaussianBlur(1.0); }},
        {"Convolve", [](const MCImageProc& p) { return p.Convolve(SharpenMask()); }},
        {"EnhanceEdges", [](const MCImageProc& p) { return p.EnhanceEdges(70); }},
        {"FFTLowPass", [](const MCImageProc& p) { return p.FFTLowPass(0, 2, 2, 0.0); }},
        {"FFTBandReject", [](const MCImageProc& p) { return p.FFTBandReject(1, 2, 1, 3, 0.3); }},
    };
    return filters;
}

TEST(MCImageProc, ObjectWithoutSourceOrPixelsGivesNoneOrAnEmptyCopy)
{
    // Two kinds of nothing are kept apart. Without a source bitmap the results are null and the
    // region is all zeros; with a bitmap that has no pixels, a filter still returns an object, but
    // one without a block.
    const MCImageProc none(nullptr);
    EXPECT_EQ(none.Region(), (MCRect{0, 0, 0, 0}));
    EXPECT_EQ(none.CopySource(), nullptr);
    EXPECT_EQ(none.Blur(1), nullptr);
    EXPECT_EQ(none.SaveSelectionBox(), nullptr);

    const MCBitmap empty;
    const MCImageProc blank(&empty);
    // Region edges are inclusive, so a width and height of 0 put right and bottom at -1. This
    // differs from the all-zero region above, which read inclusively would span one pixel.
    EXPECT_EQ(blank.Region(), (MCRect{0, 0, -1, -1}));
    auto copy = blank.MedianFilter(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetBlock(), nullptr);
}

TEST(MCImageProc, SelectionThatRestrictsNothingIsDropped)
{
    const MCBitmap image = Grey8(4, 4, std::vector<std::uint8_t>(16, 7));
    const MCSelection all = SelectionOf(4, 4, [](int, int) { return true; });
    const MCSelection some = SelectionOf(4, 4, [](int x, int) { return x < 2; });
    // Never given a mask, so it marks no area at all. It is treated like the selection covering
    // the whole image: both are dropped, and the filter works on the full picture.
    const MCSelection outlineless(4, 4);
    EXPECT_EQ(MCImageProc(&image, &all).Selection(), nullptr);
    EXPECT_EQ(MCImageProc(&image, &outlineless).Selection(), nullptr);
    // The comparison is by address: the object refers to the caller's selection instead of a copy,
    // so that selection must outlive it.
    EXPECT_EQ(MCImageProc(&image, &some).Selection(), &some);
}

TEST(MCImageProc, BoxPasteWritesTheWholeBoxMaskedPasteOnlyTheSelection)
{
    // Each pixel holds its own index, so a byte found in the box or in a target buffer tells which
    // source pixel it came from.
    std::vector<std::uint8_t> values(36);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i);
    const MCBitmap image = Grey8(6, 6, values);
    // A diagonal triangle: its bounding box holds unselected pixels.
    const MCSelection triangle = SelectionOf(6, 6, [](int x, int y) { return x >= 1 && y >= 1 && x <= 4 && y <= x; });
    // The triangle's bounds run from 1 to 4 both ways, so the box has 16 pixels of which 10 are
    // selected. Pixel (1,2), value 13, lies in the box but outside the triangle: the box paste
    // writes 13 there, the masked paste leaves 0.
    const MCImageProc proc(&image, &triangle);
    MCSelectionBox box = proc.SaveSelectionBox();
    ASSERT_NE(box, nullptr);
    const MCRect r = triangle.m_rcBounds;
    // The bounds are inclusive, hence the plus one. The box is packed at this width, not at the
    // image width, which is why the lookup below subtracts left and top before indexing.
    const std::int32_t boxWidth = r.right - r.left + 1;
    EXPECT_EQ(box[0], values[static_cast<std::size_t>(r.top) * 6 + r.left]);

    std::vector<std::uint8_t> masked(36, 0), whole(36, 0);
    proc.PasteSelectionMasked(masked.data(), box.get());
    proc.PasteSelectionBox(whole.data(), box.get());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inBox = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
            const std::uint8_t boxed =
                inBox ? box[static_cast<std::size_t>(y - r.top) * boxWidth + (x - r.left)] : 0;
            EXPECT_EQ(whole[static_cast<std::size_t>(y) * 6 + x], boxed) << x << "," << y;
            EXPECT_EQ(masked[static_cast<std::size_t>(y) * 6 + x], triangle.Contains(x, y) ? boxed : 0) << x << "," << y;
        }
    // Without a held selection nothing is written.
    const MCImageProc plain(&image);
    // Filled with 9 rather than 0, so that clearing the buffer would be noticed as well as pasting
    // into it.
    std::vector<std::uint8_t> untouched(36, 9);
    plain.PasteSelectionBox(untouched.data(), box.get());
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(36, 9));
}

TEST(MCImageProc, BlurRoundsTheWindowMeanHalfUp)
{
    // Centre windows summing to 1147 and 1148: 127.44 and 127.56 plus one half.
    for (auto [centre, expected] : {std::pair{107, 127}, std::pair{108, 128}}) {
        // Eight neighbours of 130 give 1040; adding 107 or 108 puts the sum just below or just
        // above the point where the mean rounds up. Plain truncation would give 127 for both, so
        // the pair proves that the half is added first.
        std::vector<std::uint8_t> values(9, 130);
        values[4] = static_cast<std::uint8_t>(centre);
        const MCBitmap image = Grey8(3, 3, values);
        auto result = MCImageProc(&image).Blur(1);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Value(*result, 1, 1), expected) << centre;
    }
}

TEST(MCImageProc, CornerWindowsOfBlurSharpenAndLaplacian)
{
    // 3 x 3: corner (0,0) sees 4 pixels: itself and three neighbours.
    const MCBitmap image = Grey8(3, 3, {40, 10, 0, 20, 30, 0, 0, 0, 0});
    auto blur = MCImageProc(&image).Blur(1);
    EXPECT_EQ(Value(*blur, 0, 0), 25);  // 100 / 4 + 0.5
    // The centre weight follows the number of pixels the window really has: 4 in a corner and 9
    // inside. A fixed weight of 9 would give 9 * 40 - 60 = 300 at the corner instead of 100.
    auto sharpen = MCImageProc(&image).SharpenMore();
    EXPECT_EQ(Value(*sharpen, 0, 0), 100);  // 4 * 40 - 60
    auto laplacian = MCImageProc(&image).Laplacian();
    EXPECT_EQ(Value(*laplacian, 0, 0), 0);  // 60 - 3 * 40 clamped at 0
    EXPECT_EQ(Value(*laplacian, 1, 0), 40);  // (40 + 0 + 20 + 30 + 0) - 5 * 10
    EXPECT_EQ(Value(*sharpen, 1, 1), 200);  // 9 * 30 - 70
}

TEST(MCImageProc, NegativeMeansTruncateTowardZero)
{
    // A flat -3 area of a signed image whose range reaches past it both ways.
    std::vector<std::int16_t> values(49, -3);
    // The two extremes widen the image's value range so that clamping cannot hide the rounding.
    // They sit in opposite corners, outside the 3 x 3 window around (3,3).
    values[0] = -100;
    values[48] = 100;
    const MCBitmap image = Signed16(7, 7, values);
    // The mean is -3; adding one half gives -2.5, and the conversion to an integer drops the
    // fraction toward zero, leaving -2. SharpenMore gets there too: 9 * -3 + 24 = -3, then the
    // same half. Rounding with floor would give -3 in both lines.
    EXPECT_EQ(Value(*MCImageProc(&image).Blur(1), 3, 3), -2);
    EXPECT_EQ(Value(*MCImageProc(&image).SharpenMore(), 3, 3), -2);
    // The same bytes read unsigned average as 65533.
    const MCBitmap unsignedImage = MCBitmap::CreateFromPixels(values.data(), 16, 7, 7, false, 0, 0);
    EXPECT_EQ(Value(*MCImageProc(&unsignedImage).Blur(1), 3, 3), 65533);
}

TEST(MCImageProc, LocalAverageThresholdAndSinglePixel)
{
    const MCBitmap image = Grey8(3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    auto unchanged = MCImageProc(&image).LocalAverage(1, 0);
    EXPECT_EQ(std::memcmp(unchanged->GetBits(), image.GetBits(), 9), 0);
    auto averaged = MCImageProc(&image).LocalAverage(1, 1000);
    // The centre pixel is left out of its own average: the window sums to 450, and 450 - 50 = 400
    // is shared by 8 neighbours.
    EXPECT_EQ(Value(*averaged, 1, 1), 50);       // 400 / 8
    EXPECT_EQ(Value(*averaged, 0, 0), 37);       // (20 + 40 + 50) / 3 + 0.5
    auto near = MCImageProc(&image).LocalAverage(1, 13);  // |37 - 10| = 27 fails, |50 - 50| passes
    EXPECT_EQ(Value(*near, 0, 0), 10);
    EXPECT_EQ(Value(*near, 1, 1), 50);

    const MCBitmap one = Grey8(1, 1, {77});
    // The radius reaches past the image on all sides, so there are no neighbours and nothing to
    // divide by. The pixel must keep its value.
    EXPECT_EQ(Value(*MCImageProc(&one).LocalAverage(3, 1000), 0, 0), 77);
}

TEST(MCImageProc, ColourDecisionsPerPixelAndPerChannel)
{
    // Centre pixel (40, 100, 200) among neighbours (40, 120, 100).
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 9; ++i) {
        // Index 4 is the middle of the 3 x 3 image in row order. The first channel is 40
        // everywhere, so no filter here has a reason to change it.
        const bool centre = i == 4;
        rgb.insert(rgb.end(), {40, static_cast<std::uint8_t>(centre ? 100 : 120), static_cast<std::uint8_t>(centre ? 200 : 100)});
    }
    const MCBitmap image = MCBitmap::CreateFromPixels(rgb.data(), 24, 3, 3, false, 0, 0);
    // LocalAverage: green would pass (|120 - 100| < 50), blue fails: all three keep.
    auto local = MCImageProc(&image).LocalAverage(1, 50);
    EXPECT_EQ(Value(*local, 1, 1, 1), 100);
    EXPECT_EQ(Value(*local, 1, 1, 2), 200);
    // Blue differs from its neighbour mean by 100, just under 101, so now every channel passes and
    // the whole pixel takes the averages.
    auto localAll = MCImageProc(&image).LocalAverage(1, 101);
    EXPECT_EQ(Value(*localAll, 1, 1, 1), 120);
    EXPECT_EQ(Value(*localAll, 1, 1, 2), 100);
    // UnsharpMask 100 %: red stays (no change), green and blue each on their own.
    // green: 2 * 100 - 1060 / 9 = 82.2 -> 82 (change 18); blue: 400 - 1000 / 9 = 288.9 -> 255.
    auto unsharp = MCImageProc(&image).UnsharpMask(1, 100, 20);
    EXPECT_EQ(Value(*unsharp, 1, 1, 0), 40);
    EXPECT_EQ(Value(*unsharp, 1, 1, 1), 100);  // 18 is not above 20
    EXPECT_EQ(Value(*unsharp, 1, 1, 2), 255);
    // DustAndScratches: only blue is off its median by more than 30, all three take the medians.
    auto dust = MCImageProc(&image).DustAndScratches(1, 30);
    EXPECT_EQ(Value(*dust, 1, 1, 1), 120);
    EXPECT_EQ(Value(*dust, 1, 1, 2), 100);
}

TEST(MCImageProc, RankOfTheWindowOneToNine)
{
    const MCBitmap image = Grey8(3, 3, {9, 2, 7, 4, 5, 6, 3, 8, 1});
    EXPECT_EQ(Value(*MCImageProc(&image).MinFilter(1), 1, 1), 1);
    EXPECT_EQ(Value(*MCImageProc(&image).MaxFilter(1), 1, 1), 9);
    // The median is the value of rank N / 2 of the sorted window.
    const MCBitmap four = Grey8(2, 2, {4, 1, 3, 2});
    const MCBitmap one = Grey8(1, 1, {77});
    // The rank is N / 2 rounded down and counted from 1, so nine pixels give the 4th value, not
    // the middle 5th. A one-pixel window would give rank 0, which has to be raised to 1.
    const struct {
        const MCBitmap* image;
        std::int32_t radius, x, y, median;
    } cases[] = {
        {&image, 1, 1, 1, 4},  // 1..9: the 4th of 9
        {&image, 1, 0, 0, 4},  // corner 2, 4, 5, 9: the 2nd of 4
        {&image, 1, 1, 0, 5},  // edge 2, 4, 5, 6, 7, 9: the 3rd of 6
        {&four, 1, 0, 0, 2},   // 1..4: the 2nd of 4
        {&one, 3, 0, 0, 77},   // a window of one pixel: that pixel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(*MCImageProc(c.image).MedianFilter(c.radius), c.x, c.y), c.median) << c.x << "," << c.y;
        EXPECT_EQ(Value(*MCImageProc(c.image).DustAndScratches(c.radius, 0), c.x, c.y), c.median) << c.x << "," << c.y;
    }
    // Threshold 0 makes DustAndScratches the median; the span or more changes nothing.
    auto dust0 = MCImageProc(&image).DustAndScratches(1, 0);
    auto median = MCImageProc(&image).MedianFilter(1);
    EXPECT_EQ(std::memcmp(dust0->GetBits(), median->GetBits(), 9), 0);
    // The values run from 1 to 9, so no pixel can be more than 8 from its median. A pixel is
    // replaced only when the difference exceeds the threshold, so equality keeps it.
    auto dustAll = MCImageProc(&image).DustAndScratches(1, 8);
    EXPECT_EQ(std::memcmp(dustAll->GetBits(), image.GetBits(), 9), 0);
}

// Every rank filter over a 16-bit span of 0..60000 (past the old table of
// 32,767 counts), against a sorted window.
TEST(MCImageProc, RankFiltersOverAWide16BitSpan)
{
    const int w = 13, h = 11;
    // The fixed seed makes the image the same on every run, as the standard defines this
    // generator's output exactly.
    std::mt19937 random(5);
    std::vector<std::uint16_t> values(w * h);
    for (auto& v : values)
        v = static_cast<std::uint16_t>(random() % 60001);
    // Both ends of the span are set by hand, because random values alone need not hit 0 and 60000.
    // The assertion on the header's maximum confirms that the wide range is really in play.
    values[0] = 0;
    values[1] = 60000;
    const MCBitmap image = MCBitmap::CreateFromPixels(values.data(), 16, w, h, false, 0, 0);
    ASSERT_EQ(image.GetHeader().maximum, 60000);
    const MCImageProc proc(&image);
    for (int radius : {1, 2}) {
        auto mn = proc.MinFilter(radius), md = proc.MedianFilter(radius), mx = proc.MaxFilter(radius);
        auto dust = proc.DustAndScratches(radius, 20000);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::vector<int> window;
                // The reference window is cut off at the image edges rather than padded, so its
                // size varies: at radius 1 it has 4 values in a corner, 6 on an edge and 9 inside.
                for (int yy = std::max(0, y - radius); yy <= std::min(h - 1, y + radius); ++yy)
                    for (int xx = std::max(0, x - radius); xx <= std::min(w - 1, x + radius); ++xx)
                        window.push_back(values[yy * w + xx]);
                std::sort(window.begin(), window.end());
                // The rank counts from 1 and the vector from 0, hence the minus one. With 9 values
                // this reads index 3, with 25 values index 11. The explicit size_t makes both
                // arguments of max the same type.
                const int median = window[std::max<std::size_t>(1, window.size() / 2) - 1];
                const int p = values[y * w + x];
                ASSERT_EQ(Value(*mn, x, y), window.front()) << x << "," << y;
                ASSERT_EQ(Value(*md, x, y), median) << x << "," << y;
                ASSERT_EQ(Value(*mx, x, y), window.back()) << x << "," << y;
                ASSERT_EQ(Value(*dust, x, y), std::abs(p - median) > 20000 ? median : p) << x << "," << y;
            }
    }
}

TEST(MCImageProc, SignedRankValuesComeBackExactly)
{
    const MCBitmap image = Signed16(3, 3, {-9, -2, -7, -4, -5, -6, -3, -8, -1});
    EXPECT_EQ(Value(*MCImageProc(&image).MinFilter(1), 1, 1), -9);
    // Sorted, the window is -9 to -1, and its 4th value is -6. Rank filters pick an existing
    // value, so no half is added and negatives do not drift as they do in the means.
    EXPECT_EQ(Value(*MCImageProc(&image).MedianFilter(1), 1, 1), -6);
    EXPECT_EQ(Value(*MCImageProc(&image).MaxFilter(1), 1, 1), -1);
}

TEST(MCImageProc, GradientsOfAStepAreClampedAtTheMaximum)
{
    // Vertical step from 0 to 100 between columns 1 and 2.
    std::vector<std::uint8_t> values;
    for (int y = 0; y < 4; ++y)
        values.insert(values.end(), {0, 0, 100, 100});
    const MCBitmap image = Grey8(4, 4, values);
    struct Case {
        const char* name;
        std::unique_ptr<MCBitmap> result;
    };
    Case cases[] = {{"Sobel", MCImageProc(&image).Sobel()},      // 400
                    {"Prewitt", MCImageProc(&image).Prewitt()},  // 300
                    {"Kirsch", MCImageProc(&image).Kirsch()}};   // 300
    // In a 4 x 4 image only columns and rows 1 and 2 have a full 3 x 3 neighbourhood, so the
    // gradient is computed there. The limit is 255 and not the image's own brightest value of 100.
    for (const Case& c : cases) {
        EXPECT_EQ(Value(*c.result, 1, 1), 255) << c.name;
        EXPECT_EQ(Value(*c.result, 2, 2), 255) << c.name;
        EXPECT_EQ(Value(*c.result, 0, 1), 0) << c.name;  // border kept
        EXPECT_EQ(Value(*c.result, 3, 1), 100) << c.name;
    }
}

TEST(MCImageProc, EnhanceEdgesSobelMixesTheClampedTableMagnitude)
{
    // Gx = Gy = 255 around a centre of 100: 360.6 read as 255, 0.5 * 255 + 50 = 177.
    const MCBitmap image = Grey8(3, 3, {255, 0, 0, 0, 100, 0, 0, 0, 0});
    // Sobel: Gy = UL = 255 and Gx = UL = 255 with the other neighbours 0.
    auto result = MCImageProc(&image).EnhanceEdgesSobel();
    EXPECT_EQ(Value(*result, 1, 1), 177);
    // Flat images: zero responses, enhancements halve, Laplacian enhancement keeps.
    const MCBitmap flat = Grey8(4, 4, std::vector<std::uint8_t>(16, 51));
    EXPECT_EQ(Value(*MCImageProc(&flat).Sobel(), 1, 1), 0);
    // With no gradient the mix leaves half of the source: 0.5 * 51 = 25.5, cut to 25.
    EXPECT_EQ(Value(*MCImageProc(&flat).EnhanceEdgesKirsch(), 1, 2), 25);
    EXPECT_EQ(Value(*MCImageProc(&flat).EnhanceEdgesPrewitt(), 2, 1), 25);
    EXPECT_EQ(Value(*MCImageProc(&flat).EnhanceEdgesLaplacian(), 0, 0), 51);
}

TEST(MCImageProc, GradientsOnRegionsUnderThreePixelsCopyTheSource)
{
    // Two columns leave no pixel with neighbours on both sides. The enhancement must then return
    // the source as it is too, not the halved values it gives on a flat image.
    const MCBitmap narrow = Grey8(2, 5, {0, 200, 10, 90, 0, 250, 30, 30, 7, 0});
    const std::unique_ptr<MCBitmap> results[] = {MCImageProc(&narrow).Kirsch(), MCImageProc(&narrow).Sobel(),
                                                 MCImageProc(&narrow).Prewitt(), MCImageProc(&narrow).EnhanceEdgesSobel()};
    for (const auto& result : results)
        EXPECT_EQ(std::memcmp(result->GetBits(), narrow.GetBits(), 10), 0);
}

TEST(MCImageProc, SharpenKernelInsideAndOnTheTopRow)
{
    const MCBitmap inside = Grey8(3, 3, {0, 90, 0, 90, 100, 90, 0, 90, 0});
    // The expected values fit a weight of 5 on the centre and -1 on the four direct neighbours:
    // 500 - 360 = 140. On the top row one neighbour is missing, the weights used add up to 2, and
    // (500 - 270) / 2 = 115 keeps the brightness level.
    EXPECT_EQ(Value(*MCImageProc(&inside).Convolve(SharpenMask()), 1, 1), 140);
    const MCBitmap top = Grey8(3, 2, {90, 100, 90, 0, 90, 0});
    EXPECT_EQ(Value(*MCImageProc(&top).Convolve(SharpenMask()), 1, 0), 115);
}

TEST(MCImageProc, KernelsWithZeroAndNegativeSums)
{
    // A horizontal ramp: -1 0 1 typed in the centre row weighs the left and
    // right neighbours, and its zero sum skips the divider.
    std::vector<std::uint8_t> ramp;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ramp.push_back(static_cast<std::uint8_t>(10 * x));
    const MCBitmap image = Grey8(5, 3, ramp);
    // The divisor of 7 is there to be ignored: dividing the 20 by it would give 7 after the offset
    // instead of 25.
    MCConvolutionMask zero = MCConvolutionMask::Single3x3({0, 0, 0, -1, 0, 1, 0, 0, 0}, 7, 5);
    auto horizontal = MCImageProc(&image).Convolve(zero);
    EXPECT_EQ(Value(*horizontal, 2, 1), 25);  // 30 - 10 + 5
    EXPECT_EQ(Value(*horizontal, 0, 1), 15);  // 10 + 5: the left cell is outside

    // Sum -1: inside the weights used sum to -1 too and divide by 1; on the
    // right edge they sum to 2, the scaled divider is negative and the raw sum stands.
    std::vector<std::int16_t> values = {-1000, 0, 0, 1000, 20, 20, 20, 20};
    const MCBitmap signedImage = Signed16(4, 2, values);
    // At (1,1) the weighted sum is 60 - 20 - 60 = -20. The first row's -1000 and 1000 only widen
    // the value range, so that none of the results are clamped.
    MCConvolutionMask negative = MCConvolutionMask::Single3x3({0, 0, 0, 3, -1, -3, 0, 0, 0}, 1);
    auto result = MCImageProc(&signedImage).Convolve(negative);
    EXPECT_EQ(Value(*result, 1, 1), -19);  // -20 + 0.5 toward zero
    EXPECT_EQ(Value(*result, 3, 1), 40);   // 60 - 20, raw
    // A divisor that is not positive takes the same raw path as the right edge. No half is added
    // there, which is why the result is -20 and not the -19 of the divided path.
    negative.divisors = {-1};
    EXPECT_EQ(Value(*MCImageProc(&signedImage).Convolve(negative), 1, 1), -20);
}

TEST(MCImageProc, KernelThresholdModes)
{
    const MCBitmap image = Grey8(1, 1, {100});
    struct Case {
        std::int32_t mode, offset, expected;
    };
    // Threshold 4 % of 255 = 10.
    const Case cases[] = {{1, 5, 100}, {1, 11, 111}, {1, -5, 100}, {2, 5, 105}, {2, 11, 100}, {2, -5, 95}, {0, 11, 111}};
    for (const Case& c : cases) {
        MCConvolutionMask mask = MCConvolutionMask::Single3x3({0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, c.offset);
        mask.thresholdMode = c.mode;
        mask.thresholdPercent = 4;
        EXPECT_EQ(Value(*MCImageProc(&image).ConvolveSingle(mask), 0, 0), c.expected) << c.mode << " " << c.offset;
    }
}

TEST(MCImageProc, CombinedKernelsAndTheTwoByTwoSquare)
{
    const MCBitmap image = Grey8(3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    MCConvolutionMask mask;
    mask.sizeCode = 0;
    mask.kernelCount = 2;
    // Each kernel takes 49 cells in rows of 7, and the second starts at cell 49. With this size
    // code the cell at row 2, column 2 lies on the pixel itself, so column 3 is its right
    // neighbour and row 3 the pixel below.
    mask.kernels.assign(98, 0);
    // Kernel 1: the pixel and its right neighbour; kernel 2: the pixel below.
    mask.kernels[7 * 2 + 2] = 1;
    mask.kernels[7 * 2 + 3] = 1;
    mask.kernels[49 + 7 * 3 + 2] = 1;
    mask.divisors = {2, 1};
    mask.offsets = {0, 0};
    struct Case {
        std::uint32_t mode;
        std::int32_t expected;  // at (0, 0): kernel results 15 and 40
    };
    // The fractions are dropped: mode 1 averages 15 and 40 to 27.5 and gives 27, and mode 7 takes
    // the root of 225 + 1600, about 42.7, and gives 42. Mode 9 yields 0.
    for (const Case& c : {Case{1, 27}, Case{4, 15}, Case{5, 40}, Case{6, 40}, Case{7, 42}, Case{9, 0}}) {
        mask.combineMode = c.mode;
        EXPECT_EQ(Value(*MCImageProc(&image).Convolve(mask), 0, 0), c.expected) << c.mode;
    }
    // Sequential: the second kernel reads the first one's output below,
    // (40 + 50) / 2 + 0.5 at (0, 1).
    mask.combineMode = 0;
    // If both kernels read the source, the second would return the 40 below the pixel. The 45
    // shows that it works on the finished output of the first, so kernel order matters in this
    // mode.
    auto sequential = MCImageProc(&image).Convolve(mask);
    EXPECT_EQ(Value(*sequential, 0, 0), 45);
}

TEST(MCImageProc, GaussianAtTheCornerAndBelowHalf)
{
    const MCBitmap flat = Grey8(4, 4, std::vector<std::uint8_t>(16, 90));
    // A corner has only part of the kernel's neighbours. A flat image stays at 90 there only if
    // the weights are scaled to those present; counting the outside as zero would darken the
    // edges.
    EXPECT_EQ(Value(*MCImageProc(&flat).GaussianBlur(1.0), 0, 0), 90);
    std::vector<std::int16_t> values(9, -7);
    values[8] = 300;
    const MCBitmap image = Signed16(3, 3, values);
    // One weight: each of the two passes adds the half, so a negative value
    // moves two steps toward zero.
    auto tiny = MCImageProc(&image).GaussianBlur(0.4);
    // First pass: -7 + 0.5 = -6.5, cut to -6. Second pass: -6 + 0.5 = -5.5, cut to -5. The
    // positive 300 is unaffected, since 300.5 is cut back to 300 each time.
    EXPECT_EQ(Value(*tiny, 0, 0), -5);
    EXPECT_EQ(Value(*tiny, 2, 2), 300);
}

TEST(MCImageProc, PaletteAndFourthByteSurviveEveryFilter)
{
    const std::vector<std::uint8_t> argb = testing::RandomBytes(6 * 5 * 4, 11), index = testing::RandomBytes(6 * 5, 12);
    const MCBitmap wide = MCBitmap::CreateFromPixels(argb.data(), 32, 6, 5, false, 0, 0);
    MCBitmap palette = Grey8(6, 5, index);
    std::uint8_t colours[1024];
    // Steps of 7 make the bytes within an entry differ, 0, 7, 14, 21 in the first, so the palette
    // is not a grey one and the colour check below holds.
    for (int i = 0; i < 1024; ++i)
        colours[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(palette.SetPalette(colours));
    ASSERT_TRUE(palette.IsPaletteColor());
    for (const auto& [name, run] : AllFilters()) {
        auto result = run(MCImageProc(&wide));
        ASSERT_NE(result, nullptr) << name;
        for (std::size_t p = 0; p < 30; ++p)
            ASSERT_EQ(result->GetBits()[4 * p + 3], argb[4 * p + 3]) << name;
        auto indexed = run(MCImageProc(&palette));
        ASSERT_NE(indexed, nullptr) << name;
        std::uint8_t kept[1024];
        ASSERT_TRUE(MCBitmap::GetPalette(indexed->GetBlock(), kept));
        std::uint8_t original[1024];
        // The reference is read back from the source bitmap instead of using the array above, so
        // the test compares what the two bitmaps store.
        MCBitmap::GetPalette(palette.GetBlock(), original);
        EXPECT_EQ(std::memcmp(kept, original, 1024), 0) << name;
        EXPECT_TRUE(indexed->IsPaletteColor()) << name;
    }
}

TEST(MCImageProc, PixelsOutsideTheSelectionKeepTheirValues)
{
    std::vector<std::uint8_t> rgb = testing::RandomBytes(9 * 7 * 3, 3);
    const MCBitmap image = MCBitmap::CreateFromPixels(rgb.data(), 24, 9, 7, false, 0, 0);
    // The disc covers 21 pixels around (4,3), from column 2 to 6 and row 1 to 5, so it stays clear
    // of the image edge and its bounding box has unselected corners.
    const MCSelection disc = SelectionOf(9, 7, [](int x, int y) { return (x - 4) * (x - 4) + (y - 3) * (y - 3) <= 6; });
    for (const auto& [name, run] : AllFilters()) {
        auto result = run(MCImageProc(&image, &disc));
        bool changedInside = false;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 3; ++c) {
                    const std::size_t i = (static_cast<std::size_t>(y) * 9 + x) * 3 + c;
                    if (!disc.Contains(x, y))
                        ASSERT_EQ(result->GetBits()[i], rgb[i]) << name << " " << x << "," << y;
                    else
                        changedInside = changedInside || result->GetBits()[i] != rgb[i];
                }
        // Guards against an empty success: a filter that merely copied the source would pass every
        // comparison outside the disc. One changed channel in one selected pixel is enough.
        EXPECT_TRUE(changedInside) << name;
    }
}

TEST(ArrayStatistics, MeansAndNormOfTheCombineModes)
{
    const std::int32_t values[] = {1, 2, 4};
    // The cube root of 1 * 2 * 4 = 8 is 2. The harmonic mean divides the count by 1 + 0.5 + 0.25 =
    // 1.75.
    EXPECT_DOUBLE_EQ(ArrayGeometricMean(values, 3), 2.0);
    EXPECT_DOUBLE_EQ(ArrayHarmonicMean(values, 3), 3.0 / 1.75);
    const std::int32_t pair[] = {3, -4};
    // The root of 9 + 16; squaring removes the sign of -4.
    EXPECT_DOUBLE_EQ(ArrayNorm(pair, 2), 5.0);
}

}  // namespace
}  // namespace tavren::processing
