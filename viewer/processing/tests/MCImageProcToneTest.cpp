/*
 * Checks MCImageProc's tone, mode, subtraction and geometry operations on small bitmaps whose
 * results can be worked out by hand. A test builds a source from raw samples, wraps its address,
 * and sometimes a selection's, in an MCImageProc, then examines the new bitmap an operation
 * returns, or expects null for a request it refuses. Exact copies are checked with SamePixels,
 * which takes in header and palette too; single values are read from GetBits, or through At16 for
 * 16-bit images.
 */
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/tests/TestImages.h"

#include "viewer/imaging/MCBitmapHeader.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tavren::processing {
namespace {

using imaging::MCBitmapHeader;

using testing::Grey8;

// Takes interleaved red, green and blue, plus a fourth byte per pixel at 32 bits. No length
// reaches CreateFromPixels, so bytes must hold width * height * bits / 8 of them.
MCBitmap Rgb(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& bytes, int bits = 24)
{
    return MCBitmap::CreateFromPixels(bytes.data(), bits, width, height, false, 0, 0);
}

MCBitmap Wide(std::int32_t width, std::int32_t height, const std::vector<std::int16_t>& values, bool isSigned)
{
    return MCBitmap::CreateFromPixels(values.data(), 16, width, height, isSigned, 0, 0);
}

std::vector<std::uint8_t> Ramp()
{
    std::vector<std::uint8_t> values(256);
    for (int i = 0; i < 256; ++i)
        values[i] = static_cast<std::uint8_t>(i);
    return values;
}

// Widens sample i by the header's signedness: the bytes FF FF read as -1 in a signed image and as
// 65535 in an unsigned one.
std::int32_t At16(const MCBitmap& b, std::size_t i)
{
    std::int16_t v;
    std::memcpy(&v, b.GetBits() + 2 * i, 2);
    return b.GetHeader().isSigned ? v : static_cast<std::uint16_t>(v);
}

// Compares whole blocks, so a differing header field also fails. The size test has to come first,
// or memcmp could read past the shorter block.
bool SamePixels(const MCBitmap& a, const MCBitmap& b)
{
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetBlock(), b.GetBlock(), static_cast<std::size_t>(a.GetSize())) == 0;
}

// Selects pixels whose squared distance from (width / 2, height / 2) is at most width * height /
// 8. For 8 x 8 the limit is 8, which takes columns and rows 2 to 6, 25 pixels in all.
MCSelection Disc(std::int32_t width, std::int32_t height)
{
    MCSelection selection(width, height);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) <= width * height / 8)
                mask[static_cast<std::size_t>(y) * width + x] = 255;
    selection.SelectFromMask(mask.data());
    return selection;
}

TEST(MCImageProcLevels, AutoLevelsCountsALevelOnlyAboveTheRootOfTheBox)
{
    // 256 levels of 257 pixels each: every level passes sqrt(65,792) = 256.5.
    std::vector<std::uint8_t> full(256 * 257);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<std::uint8_t>(i % 256);
    const MCBitmap spread = Grey8(256, 257, full);
    EXPECT_TRUE(SamePixels(*MCImageProc(&spread).AutoLevels(), spread));

    // 100 x 100: 100 pixels of 10 and of 230 do not count, 101 of 20 and of 200 do.
    std::vector<std::uint8_t> values(10000, 100);
    std::fill_n(values.begin(), 100, 10);
    std::fill_n(values.begin() + 100, 101, 20);
    std::fill_n(values.begin() + 201, 101, 200);
    std::fill_n(values.begin() + 302, 100, 230);
    const MCBitmap image = Grey8(100, 100, values);
    auto levels = MCImageProc(&image).AutoLevels();
    const std::uint8_t* out = levels->GetBits();
    EXPECT_EQ(out[0], 0);      // 10 below the low limit 20
    EXPECT_EQ(out[100], 0);    // 20
    EXPECT_EQ(out[201], 255);  // 200
    EXPECT_EQ(out[302], 255);  // 230
    EXPECT_EQ(out[5000], 113); // (100 - 20) / 180 * 255 + 0.5
}

TEST(MCImageProcLevels, AutoContrastOneTableAutoLevelsOnePerChannel)
{
    // Half the pixels are (50, 0, 0) and half (150, 255, 0). AutoLevels finds limits per channel;
    // AutoContrast takes them from the grey values, 0.3 * 50 = 15 and 0.3 * 150 + 0.59 * 255 =
    // 195.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 10000; ++i)
        bytes.insert(bytes.end(), i % 2 ? std::initializer_list<std::uint8_t>{150, 255, 0} : std::initializer_list<std::uint8_t>{50, 0, 0});
    const MCBitmap image = Rgb(100, 100, bytes);
    auto levels = MCImageProc(&image).AutoLevels();
    auto contrast = MCImageProc(&image).AutoContrast();
    EXPECT_EQ(levels->GetBits()[0], 0);     // red stretched by its own limits 50 .. 150
    EXPECT_EQ(levels->GetBits()[3], 255);
    // (50 - 15) / 180 * 255 + 0.5 = 50.08, so red 50 stays put, and 150 gives 191.75, cut to 191.
    // Green 255 lies above the high limit and saturates.
    EXPECT_EQ(contrast->GetBits()[0], 50);  // grey limits 15 .. 195 for every channel
    EXPECT_EQ(contrast->GetBits()[3], 191);
    EXPECT_EQ(contrast->GetBits()[4], 255);
}

TEST(MCImageProcLevels, InvertTwiceAndThroughThePalette)
{
    std::vector<std::uint8_t> bytes = testing::RandomBytes(6 * 4 * 4, 1);
    const MCBitmap images[] = {Grey8(6, 4, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 24)),
                               Rgb(6, 4, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 72)), Rgb(6, 4, bytes, 32)};
    for (const MCBitmap& image : images) {
        auto once = MCImageProc(&image).Invert();
        // 24 bytes is the smallest image's size, so the comparison stays inside each one. It
        // catches an Invert that does nothing, which the double inversion would let through.
        EXPECT_NE(std::memcmp(once->GetBits(), image.GetBits(), 24), 0);
        EXPECT_TRUE(SamePixels(*MCImageProc(once.get()).Invert(), image));
    }
    // Wide samples are subtracted from the maximum: 1000 - 100 = 900 and 1000 - 1000 = 0.
    // Mirroring within 100 .. 1000 would give 1000 and 100 instead.
    const MCBitmap wide = Wide(3, 1, {100, 550, 1000}, false);
    ASSERT_EQ(wide.GetHeader().minimum, 100);
    auto inverted = MCImageProc(&wide).Invert();
    EXPECT_EQ(At16(*inverted, 0), 900);
    EXPECT_EQ(At16(*inverted, 1), 450);
    EXPECT_EQ(At16(*inverted, 2), 0);

    // Every sample is index 3, whose palette entry starts at byte 12 with 12 * 5 = 60 and inverts
    // to 195. The palette changes and the indices stay, so the disc cannot confine the effect.
    MCBitmap palette = Grey8(8, 8, std::vector<std::uint8_t>(64, 3));
    std::uint8_t colours[1024];
    for (int i = 0; i < 1024; ++i)
        colours[i] = static_cast<std::uint8_t>(i * 5);
    ASSERT_TRUE(palette.SetPalette(colours));
    const MCSelection disc = Disc(8, 8);
    auto recoloured = MCImageProc(&palette, &disc).Invert();
    std::uint8_t after[1024];
    MCBitmap::GetPalette(recoloured->GetBlock(), after);
    EXPECT_EQ(after[4 * 3], 255 - colours[4 * 3]);
    EXPECT_EQ(std::memcmp(recoloured->GetBits(), palette.GetBits(), 64), 0);
    EXPECT_TRUE(SamePixels(*MCImageProc(recoloured.get()).Invert(), palette));
}

TEST(MCImageProcLevels, EqualizeSpreadsTheLevels)
{
    // Levels 10, 11 and 12 hold 50, 40 and 10 pixels. The highest level present must reach 255,
    // and the neighbours 10 and 11 must come apart.
    std::vector<std::uint8_t> values(100);
    for (int i = 0; i < 100; ++i)
        values[i] = static_cast<std::uint8_t>(i < 50 ? 10 : i < 90 ? 11 : 12);
    const MCBitmap image = Grey8(10, 10, values);
    auto equalized = MCImageProc(&image).Equalize();
    const std::uint8_t* out = equalized->GetBits();
    EXPECT_EQ(out[99], 255);
    EXPECT_LT(out[0], out[60]);
    EXPECT_LE(out[60], out[99]);
    EXPECT_TRUE(SamePixels(*MCImageProc(&image).EqualizePerChannel(), *equalized));

    // 16-bit: the equalised values are mapped back onto the source's range.
    std::vector<std::int16_t> wide(100);
    for (int i = 0; i < 100; ++i)
        wide[i] = static_cast<std::int16_t>(i < 50 ? 300 : i < 90 ? 301 : 2000);
    const MCBitmap wideImage = Wide(10, 10, wide, false);
    auto wideOut = MCImageProc(&wideImage).Equalize();
    EXPECT_EQ(At16(*wideOut, 99), 2000);
    EXPECT_GE(At16(*wideOut, 0), 300);
    EXPECT_LT(At16(*wideOut, 0), At16(*wideOut, 60));
}

TEST(MCImageProcTone, NeutralBrightnessContrastIsAnExactCopyWithItsHistogram)
{
    std::vector<std::uint8_t> values = testing::RandomBytes(64, 3);
    const MCBitmap image = Grey8(8, 8, values);
    const MCSelection disc = Disc(8, 8);
    // The bins start at 7, so the call has to clear them before counting. It counts inside the
    // disc only, though the copy covers the whole image.
    std::vector<std::int32_t> histogram(256, 7), expected(256, 0);
    auto same = MCImageProc(&image, &disc).BrightnessContrast(histogram, 0, 0);
    EXPECT_TRUE(SamePixels(*same, image));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (disc.Contains(x, y))
                ++expected[values[y * 8 + x]];
    EXPECT_EQ(histogram, expected);

    const MCBitmap wide = Wide(2, 2, {-5, 7, 300, 12}, true);
    // Bins run from the image's minimum to its maximum: -5 .. 300 takes 306 of them, with -5 in
    // bin 0 and 300 in bin 305.
    std::vector<std::int32_t> wideHistogram(306, 0);
    EXPECT_TRUE(SamePixels(*MCImageProc(&wide).BrightnessContrast(wideHistogram, 0, 0), wide));
    EXPECT_EQ(wideHistogram[0], 1);
    EXPECT_EQ(wideHistogram[305], 1);
}

TEST(MCImageProcTone, ContrastMapsAndInvertedBrightness)
{
    const MCBitmap ramp = Grey8(256, 1, Ramp());
    struct Case {
        std::int32_t contrast;
        std::vector<std::pair<int, int>> map;  // input, output
    };
    // At -100 the halves collapse onto the middle and swap sides, 128 below and 127 above. At 100
    // the image splits between 127 and 128; at 50 only the ends saturate.
    const Case cases[] = {
        {-100, {{0, 128}, {127, 128}, {128, 127}, {255, 127}}},
        {100, {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
        {50, {{0, 0}, {63, 0}, {127, 128}, {128, 128}, {192, 255}, {255, 255}}},
    };
    for (const Case& c : cases) {
        auto result = MCImageProc(&ramp).BrightnessContrast({}, 0, c.contrast);
        for (auto [in, out] : c.map)
            EXPECT_EQ(result->GetBits()[in], out) << c.contrast << " at " << in;
    }
    // With the inverted flag in the header, raising brightness lowers the samples. 20 stands for
    // 20% of 255, or 51 levels: 200 - 51 = 149, while 30 - 51 is negative and stops at 0.
    MCBitmap mono1 = Grey8(256, 1, Ramp());
    MCBitmapHeader h = mono1.GetHeader();
    h.inverted = 1;
    h.Write(mono1.GetBlock());
    auto darker = MCImageProc(&mono1).BrightnessContrast({}, 20, 0);
    EXPECT_EQ(darker->GetBits()[200], 149);
    EXPECT_EQ(darker->GetBits()[30], 0);

    // Minimum equals maximum here, so contrast has no range to scale and the samples must come
    // through unchanged.
    const MCBitmap flat = Wide(3, 3, std::vector<std::int16_t>(9, 700), false);
    for (std::int32_t contrast : {-60, 45})
        EXPECT_TRUE(SamePixels(*MCImageProc(&flat).BrightnessContrast({}, 0, contrast), flat));
}

TEST(MCImageProcTone, GammaLimitsCurvesAndHsv)
{
    const MCBitmap ramp = Grey8(256, 1, Ramp());
    // Gamma is held to limits: 0.1 has to act as 0.2, and 9.0 as 5.0.
    EXPECT_TRUE(SamePixels(*MCImageProc(&ramp).GammaMono(0.1), *MCImageProc(&ramp).GammaMono(0.2)));
    EXPECT_TRUE(SamePixels(*MCImageProc(&ramp).GammaMono(9.0), *MCImageProc(&ramp).GammaMono(5.0)));
    EXPECT_TRUE(SamePixels(*MCImageProc(&ramp).GammaMono(1.0), ramp));
    const MCBitmap colour = Rgb(2, 1, {10, 100, 250, 0, 128, 255});
    EXPECT_TRUE(SamePixels(*MCImageProc(&colour).GammaColor(1.0, 1.0, 1.0), colour));

    std::vector<double> identity(256);
    for (int i = 0; i < 256; ++i)
        identity[i] = i / 255.0;
    EXPECT_TRUE(SamePixels(*MCImageProc(&ramp).CurvesMono(identity), ramp));
    // A 16-bit image needs a curve over its whole value range.
    const MCBitmap wide = Wide(2, 1, {0, 1000}, false);
    EXPECT_EQ(MCImageProc(&wide).Curves(identity, identity, identity), nullptr);

    // Red has hue 0, so a turn of 180 degrees gives cyan. Saturation -100 leaves only the value,
    // the largest channel: max(40, 200, 90) = 200 in all three.
    const MCBitmap red = Rgb(1, 1, {255, 0, 0});
    auto cyan = MCImageProc(&red).HueSaturationValue(180, 0, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(cyan->GetBits(), cyan->GetBits() + 3), (std::vector<std::uint8_t>{0, 255, 255}));
    const MCBitmap some = Rgb(1, 1, {40, 200, 90});
    auto grey = MCImageProc(&some).HueSaturationValue(0, -100, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(grey->GetBits(), grey->GetBits() + 3), (std::vector<std::uint8_t>{200, 200, 200}));
    EXPECT_TRUE(SamePixels(*MCImageProc(&ramp).HueSaturationValue(90, 50, 0), ramp));
}

TEST(MCImageProcModes, ThresholdModes)
{
    const MCBitmap ramp = Grey8(256, 1, Ramp());
    struct Case {
        std::int32_t lo, hi, mode;
        std::vector<std::pair<int, int>> map;
    };
    // Mode 0 keeps lo .. hi and sends lower values to 0, higher ones to 255. Mode 1 stretches lo
    // .. hi over the full range: (150 - 100) / 100 * 255 + 0.5 = 128; with lo equal to hi there is
    // no span to divide by, and only that level becomes 255. Mode 2 gives 255 inside the range and
    // 0 outside. Mode 3 squeezes the full range into lo .. hi: 50 + 128 * 50 / 255 = 75.
    const Case cases[] = {
        {0, 255, 0, {{0, 0}, {77, 77}, {255, 255}}},
        {128, 128, 0, {{0, 0}, {127, 0}, {128, 128}, {129, 255}}},
        {100, 200, 1, {{100, 0}, {150, 128}, {200, 255}, {20, 0}}},
        {100, 100, 1, {{100, 255}, {99, 0}, {101, 0}}},
        {50, 100, 3, {{0, 50}, {128, 75}, {255, 100}}},
        {50, 100, 2, {{49, 0}, {50, 255}, {100, 255}, {101, 0}}},
    };
    for (const Case& c : cases) {
        auto result = MCImageProc(&ramp).Threshold(c.lo, c.hi, c.mode);
        for (auto [in, out] : c.map)
            EXPECT_EQ(result->GetBits()[in], out) << c.lo << ".." << c.hi << " mode " << c.mode << " at " << in;
    }
    EXPECT_EQ(MCImageProc(&ramp).Threshold(0, 10, 4), nullptr);

    // Threshold judges a colour pixel by its luminance and sets all channels alike. ThresholdRed
    // judges and changes red alone: 200 lies outside 70 .. 100 and goes to 0, while the others
    // keep 10. A grey image has no green channel, hence the null further down.
    const MCBitmap pixel = Rgb(1, 1, {200, 10, 10});  // luminance 67
    auto white = MCImageProc(&pixel).Threshold(50, 100, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(white->GetBits(), white->GetBits() + 3), (std::vector<std::uint8_t>{255, 255, 255}));
    auto redOnly = MCImageProc(&pixel).ThresholdRed(70, 100, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(redOnly->GetBits(), redOnly->GetBits() + 3), (std::vector<std::uint8_t>{0, 10, 10}));
    EXPECT_EQ(MCImageProc(&ramp).ThresholdGreen(0, 10, 1), nullptr);

    // A 16-bit value below the header's minimum is copied in every mode.
    MCBitmap wide = Wide(3, 1, {5, 500, 900}, false);
    MCBitmapHeader h = wide.GetHeader();
    h.minimum = 100;
    h.Write(wide.GetBlock());
    for (std::int32_t mode = 0; mode < 4; ++mode)
        EXPECT_EQ(At16(*MCImageProc(&wide).Threshold(200, 600, mode), 0), 5) << mode;
    // 500 lies inside 200 .. 600, and white in a 16-bit image is the header's maximum, 900.
    EXPECT_EQ(At16(*MCImageProc(&wide).Threshold(200, 600, 2), 1), 900);
}

TEST(MCImageProcModes, DiscolorWeights)
{
    // Weights are divided by their sum, so the first pixel gives (30 + 60 + 240) / 3 = 110 with
    // either set. A sum of zero is no failure and gives black.
    const MCBitmap colour = Rgb(2, 1, {30, 60, 240, 255, 0, 9});
    auto ones = MCImageProc(&colour).Discolor(1, 1, 1);
    auto thirds = MCImageProc(&colour).Discolor(1.0 / 3, 1.0 / 3, 1.0 / 3);
    ASSERT_EQ(ones->GetHeader().bitsPerPixel, 8);
    EXPECT_TRUE(SamePixels(*ones, *thirds));
    auto zeros = MCImageProc(&colour).Discolor(0, 0, 0);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(zeros->GetBits()[0], 0);
    EXPECT_EQ(MCImageProc(&colour).ToRGB()->GetHeader().bitsPerPixel, 24);
    EXPECT_EQ(MCImageProc(&colour).ToGrayscale()->GetHeader().bitsPerPixel, 8);

    // The conversions and the crop act on the whole image, selection or not.
    const MCBitmap image = Rgb(8, 8, testing::RandomBytes(8 * 8 * 3, 14));
    const MCSelection disc = Disc(8, 8);
    const MCImageProc whole(&image), selected(&image, &disc);
    // Without a selection in place the comparisons below would hold trivially.
    ASSERT_NE(selected.Selection(), nullptr);
    EXPECT_TRUE(SamePixels(*selected.ToGrayscale(), *whole.ToGrayscale()));
    EXPECT_TRUE(SamePixels(*selected.Discolor(2, 1, 1), *whole.Discolor(2, 1, 1)));
    EXPECT_TRUE(SamePixels(*selected.ToRGB(), image));
    EXPECT_TRUE(SamePixels(*selected.Crop(0, 0, 7, 7), image));
}

TEST(MCImageProcModes, SubtractionScalesAroundTheMiddle)
{
    std::vector<std::uint8_t> values(20 * 3, 100);
    const MCBitmap image = Grey8(20, 3, values);
    auto self = MCImageProc(&image).Subtract(&image, 0, 0, false);
    EXPECT_TRUE(std::all_of(self->GetBits(), self->GetBits() + 60, [](std::uint8_t v) { return v == 127; }));

    std::vector<std::uint8_t> other = values;
    // The difference is source minus mask: 100 - 50 = +50 goes to 228 and 100 - 150 = -50 to 25.
    // The last argument flips the sign, so sample 5 then gives 25.
    other[5] = 50;   // +50
    other[6] = 150;  // -50
    const MCBitmap mask = Grey8(20, 3, other);
    auto diff = MCImageProc(&image).Subtract(&mask, 0, 0, false);
    EXPECT_EQ(diff->GetBits()[5], 228);
    EXPECT_EQ(diff->GetBits()[6], 25);
    auto mirrored = MCImageProc(&image).Subtract(&mask, 0, 0, true);
    EXPECT_EQ(mirrored->GetBits()[5], 25);

    // Offset 5 moves the mask right, pairing source column x with mask column x - 5. Columns 0 to
    // 4 have no partner and take the middle.
    auto shifted = MCImageProc(&image).Subtract(&mask, 5, 0, false);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(shifted->GetBits()[x], 127) << x;
    EXPECT_EQ(shifted->GetBits()[10], 228);  // pairs with mask column 5

    // The middle is that of the image's own range, not of the 16-bit type: -1024 .. 3071 centres
    // on 1023.5, which becomes 1024.
    std::vector<std::int16_t> ct(16, 500);
    ct[0] = -1024;
    ct[1] = 3071;
    const MCBitmap wide = Wide(4, 4, ct, true);
    auto wideSelf = MCImageProc(&wide).Subtract(&wide, 0, 0, false);
    EXPECT_EQ(At16(*wideSelf, 5), 1024);

    // A mask of another size pairs where it lies under the source; the rest takes the middle.
    const MCBitmap smaller = Grey8(19, 2, std::vector<std::uint8_t>(38, 1));
    auto partial = MCImageProc(&image).Subtract(&smaller, 0, 0, false);
    ASSERT_NE(partial, nullptr);
    for (int i : {0, 18, 20, 38})
        EXPECT_EQ(partial->GetBits()[i], 228) << i;
    for (int i : {19, 39, 40, 59})
        EXPECT_EQ(partial->GetBits()[i], 127) << i;
    // Mask rows are 23 samples long and source rows 20, so pairing by flat index would miss the
    // changed sample.
    std::vector<std::uint8_t> big(23 * 4, 100);
    big[23 + 2] = 150;  // row 1, column 2 of the larger mask
    const MCBitmap larger = Grey8(23, 4, big);
    auto wider = MCImageProc(&image).Subtract(&larger, 1, 0, false);
    ASSERT_NE(wider, nullptr);
    EXPECT_EQ(wider->GetBits()[20 + 3], 25);  // source (3, 1) pairs with mask (2, 1)
    EXPECT_EQ(wider->GetBits()[0], 127);
    EXPECT_EQ(wider->GetBits()[20 + 4], 127);
    EXPECT_EQ(MCImageProc(&image).Subtract(&wide, 0, 0, false), nullptr);  // samples of another depth
    const MCBitmap colour = Rgb(1, 1, {1, 2, 3});
    EXPECT_TRUE(SamePixels(*MCImageProc(&colour).Subtract(&colour, 0, 0, false), colour));
}

TEST(MCImageProcGeometry, RotationsCanvasAndFailures)
{
    std::vector<std::uint8_t> values = testing::RandomBytes(7 * 5, 4);
    const MCBitmap image = Grey8(7, 5, values);
    auto left = MCImageProc(&image).Rotate90(0);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->GetWidth(), 5);
    EXPECT_TRUE(SamePixels(*MCImageProc(left.get()).Rotate90(1), image));
    for (std::int32_t anchor = 0; anchor < 9; ++anchor)
        EXPECT_TRUE(SamePixels(*MCImageProc(&image).CanvasSize(7, 5, anchor, 0), image)) << anchor;
    // Null answers an unsupported third argument, a zero width and a crop that ends before it
    // starts. Crop bounds are inclusive, so 1 to 3 makes 3 columns.
    EXPECT_EQ(MCImageProc(&image).ImageSize(10, 10, 7), nullptr);
    EXPECT_EQ(MCImageProc(&image).ImageSize(0, 10, 1), nullptr);
    EXPECT_EQ(MCImageProc(&image).Crop(3, 3, 2, 2), nullptr);
    EXPECT_EQ(MCImageProc(&image).Crop(1, 1, 3, 2)->GetWidth(), 3);
}

// Every operation leaves its source as it was.
TEST(MCImageProcGeometry, TheSourceIsNeverChanged)
{
    std::vector<std::uint8_t> bytes = testing::RandomBytes(9 * 7 * 3, 5);
    const MCBitmap colour = Rgb(9, 7, bytes);
    const MCBitmap grey = Grey8(9, 7, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 63));
    const MCSelection disc = Disc(9, 7);
    std::vector<double> curve(256, 0.5);
    // Each entry drops its result, since only the source block matters here. The Subtract entry
    // passes the source as its own mask, so one buffer is read in both roles.
    const std::vector<std::function<void(const MCImageProc&)>> operations = {
        [](const MCImageProc& p) { p.ImageSize(4, 3, 2); },       [](const MCImageProc& p) { p.CanvasSize(12, 3, 4, 9); },
        [](const MCImageProc& p) { p.Rotate90(1); },              [](const MCImageProc& p) { p.Rotate180(); },
        [](const MCImageProc& p) { p.RotateCustom(0, 1, 0, 30); }, [](const MCImageProc& p) { p.FlipHorizontal(); },
        [](const MCImageProc& p) { p.FlipVertical(); },           [](const MCImageProc& p) { p.AutoLevels(); },
        [](const MCImageProc& p) { p.AutoContrast(); },           [](const MCImageProc& p) { p.Invert(); },
        [](const MCImageProc& p) { p.Equalize(); },               [](const MCImageProc& p) { p.EqualizePerChannel(); },
        [](const MCImageProc& p) { p.GammaColor(0.5, 2, 3); },    [](const MCImageProc& p) { p.GammaMono(2.2); },
        [](const MCImageProc& p) { p.BrightnessContrast({}, 30, 40); },
        [&](const MCImageProc& p) { p.Curves(curve, curve, curve); },
        [](const MCImageProc& p) { p.HueSaturationValue(40, 20, -10); },
        [](const MCImageProc& p) { p.Crop(1, 1, 4, 4); },         [](const MCImageProc& p) { p.ToGrayscale(); },
        [](const MCImageProc& p) { p.Discolor(1, 2, 3); },        [](const MCImageProc& p) { p.ToRGB(); },
        [](const MCImageProc& p) { p.Threshold(40, 90, 1); },     [](const MCImageProc& p) { p.ThresholdBlue(40, 90, 3); },
        [](const MCImageProc& p) { p.Subtract(p.Source(), 2, 1, true); },
    };
    for (const MCBitmap* source : {&colour, &grey}) {
        // Taken once per source, before the first operation. The explicit length keeps zero bytes
        // from ending the string early, and the block includes the header, so a changed header
        // field fails too.
        const std::string before(reinterpret_cast<const char*>(source->GetBlock()), static_cast<std::size_t>(source->GetSize()));
        for (std::size_t i = 0; i < operations.size(); ++i) {
            operations[i](MCImageProc(source, &disc));
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(source->GetBlock()), static_cast<std::size_t>(source->GetSize())),
                      before)
                << "operation " << i;
        }
    }
}

}  // namespace
}  // namespace tavren::processing
