/*
 * Tests frequency-domain filtering from the single transform up to whole bitmaps. The engine is
 * checked by itself first: padding, the one-dimensional transform, the gains it derives from a
 * response table, and then filtered planes and spectra. The response builders are checked as plain
 * arrays, where index 0 is the zero frequency and the upper half mirrors the lower. The last tests
 * go through MCImageProc, where a null result means that the image's depth or the arguments were
 * refused. Random generators get constant seeds, so a failure can be repeated.
 */
#include "viewer/processing/FilterResponses.h"
#include "viewer/processing/MC2DFFT.h"
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/tests/TestImages.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace tavren::processing {
namespace {

std::vector<double> Flat(std::int32_t n, double gain = 1.0) { return std::vector<double>(static_cast<std::size_t>(n), gain); }

TEST(MC2DFFT, PadsToPowersOfTwo)
{
    // Each axis is padded by itself to the next power of two: 600 to 1024 and 400 to 512. A length
    // that already is one, such as 512 or 1, stays.
    const MC2DFFT wide(600, 400);
    EXPECT_EQ(wide.PaddedWidth(), 1024);
    EXPECT_EQ(wide.PaddedHeight(), 512);
    const MC2DFFT square(512, 512);
    EXPECT_EQ(square.PaddedWidth(), 512);
    EXPECT_EQ(square.PaddedHeight(), 512);
    EXPECT_EQ(MC2DFFT::PaddedLength(1), 1);
    EXPECT_EQ(MC2DFFT::PaddedLength(3), 4);
    EXPECT_EQ(MC2DFFT::PaddedLength(40000), 65536);
}

TEST(MC2DFFT, TransformOfImpulseConstantAndNoise)
{
    MC2DFFT engine(8, 8);
    // The caller supplies the tables, half as long as the data: cosine and sine of 2 pi i / 8 for
    // i from 0 to 3. The angle is formed in single precision before it is widened.
    std::vector<float> cosines(4), sines(4);
    for (int i = 0; i < 4; ++i) {
        cosines[i] = static_cast<float>(std::cos(static_cast<double>(static_cast<float>(i) * static_cast<float>(2.0 * M_PI / 8))));
        sines[i] = static_cast<float>(std::sin(static_cast<double>(static_cast<float>(i) * static_cast<float>(2.0 * M_PI / 8))));
    }
    std::vector<float> re(8, 0.0f), im(8, 0.0f);
    re[0] = 1.0f;
    // The imaginary array comes before the real one, and both are overwritten with the result. An
    // impulse at index 0 has the same real value, 1, at every frequency.
    engine.Transform1D(im.data(), re.data(), 8, cosines.data(), sines.data(), false);
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(re[k], 1.0f) << k;
        EXPECT_NEAR(im[k], 0.0f, 1e-6) << k;
    }
    std::fill(re.begin(), re.end(), 3.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    // The inverse direction does not divide by the length: eight values of 3 add up to 24 in entry
    // 0 and cancel elsewhere. The scaling sits in the gains instead, which are divided by the axis
    // length.
    engine.Transform1D(im.data(), re.data(), 8, cosines.data(), sines.data(), true);
    EXPECT_FLOAT_EQ(re[0], 24.0f);
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR(std::abs(std::complex<float>(re[k], im[k])), 0.0f, 1e-5) << k;

    // Random complex data against the defining sum.
    std::mt19937 random(8);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    std::vector<std::complex<double>> z(8);
    for (int t = 0; t < 8; ++t) {
        re[t] = value(random);
        im[t] = value(random);
        // Keeps the input, because the transform overwrites re and im in place.
        z[t] = {re[t], im[t]};
    }
    engine.Transform1D(im.data(), re.data(), 8, cosines.data(), sines.data(), false);
    for (int k = 0; k < 8; ++k) {
        // The forward transform uses the negative exponent and no scaling.
        std::complex<double> sum;
        for (int t = 0; t < 8; ++t)
            sum += z[t] * std::polar(1.0, -2.0 * M_PI * t * k / 8);
        EXPECT_NEAR(re[k], sum.real(), 1e-4) << k;
        EXPECT_NEAR(im[k], sum.imag(), 1e-4) << k;
    }
}

TEST(MC2DFFT, ShorterAxisReadsTheResponseStretched)
{
    const MC2DFFT engine(256, 128);
    std::vector<double> response(256);
    for (int i = 0; i < 256; ++i)
        response[i] = 1.0 / (1 + i);
    const std::vector<float> columns = engine.Gains(128, 128, response.data());
    // The table has 256 entries for an axis of 128, so position v reads entry 2v and divides by
    // 128: v = 17 gives response[34] / 128.
    for (int v : {0, 1, 17, 63})
        EXPECT_FLOAT_EQ(columns[v], static_cast<float>(response[2 * v] / 128)) << v;
    // The upper half mirrors the lower: position 110 equals 17. The table itself keeps falling, so
    // these gains can't come from its upper entries.
    EXPECT_FLOAT_EQ(columns[127 - 17], columns[17]);
    const std::vector<float> rows = engine.Gains(256, 256, response.data());
    EXPECT_FLOAT_EQ(rows[5], static_cast<float>(response[5] / 256));
    // An axis of one sample passes the signal through.
    const MC2DFFT line(1, 4);
    EXPECT_FLOAT_EQ(line.Gains(1, 1, response.data())[0], 1.0f);
}

TEST(MC2DFFT, FilteredPlanesAndTheirLift)
{
    // A constant plane through a response with R[0] = 1 comes back as it was.
    MC2DFFT engine(12, 10);
    std::vector<double> lowPass(12, 0.0);
    // The table is as long as the longer side, 12. Both sides are padded to 16, and a border
    // filled with zeros would darken the edges under this low pass, so 77 at all 120 pixels also
    // checks the padding.
    ButterworthResponse(kLowPass, lowPass.data(), 12, 2, 3, 0);
    const std::vector<std::uint8_t> flat(120, 77);
    auto filtered = engine.FilterPlane8(flat.data(), lowPass.data());
    EXPECT_TRUE(std::all_of(filtered.get(), filtered.get() + 120, [](std::uint8_t v) { return v == 77; }));
    // So does a single row or column, and an odd count of rows.
    for (const auto& [w, h] : {std::pair{50, 1}, std::pair{1, 50}, std::pair{7, 5}}) {
        MC2DFFT thin(w, h);
        std::vector<double> response(50, 0.0);
        ButterworthResponse(kLowPass, response.data(), 50, 2, 3, 0);
        const std::vector<std::uint8_t> line(static_cast<std::size_t>(w * h), 77);
        auto kept = thin.FilterPlane8(line.data(), response.data());
        EXPECT_TRUE(std::all_of(kept.get(), kept.get() + w * h, [](std::uint8_t v) { return v == 77; })) << w;
    }

    // Gain 1 everywhere passes a plane whose smallest value is 3 unchanged;
    // a smallest value of -20 lifts everything by 20.
    std::vector<std::uint8_t> ramp(120);
    for (int i = 0; i < 120; ++i)
        ramp[i] = static_cast<std::uint8_t>(3 + i);
    const std::vector<double> pass = Flat(12);
    auto same = engine.FilterPlane8(ramp.data(), pass.data());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), same.get()));
    std::vector<std::int32_t> signedPlane(120, 40);
    signedPlane[0] = -20;
    signedPlane[7] = 100;
    auto lifted = engine.FilterPlane16(signedPlane.data(), pass.data());
    // -20 + 20 = 0 and 40 + 20 = 60. The smallest value 3 of the ramp above is not negative, so
    // nothing was shifted there.
    EXPECT_EQ(lifted[0], 0);
    EXPECT_EQ(lifted[1], 60);
    EXPECT_EQ(lifted[7], 100);  // 120 clamped to the plane's own range

    // A 16-bit plane in 100 .. 3000 stays there through a high pass.
    std::mt19937 random(4);
    std::vector<std::int32_t> values(120);
    for (auto& v : values)
        v = 100 + static_cast<std::int32_t>(random() % 2901);
    std::vector<double> highPass(12, 0.0);
    ButterworthResponse(kHighPass, highPass.data(), 12, 1, 2, 0);
    // A high pass takes away most of the mean, so the raw results lie around 0; they have to be
    // brought back into the plane's own range.
    auto high = engine.FilterPlane16(values.data(), highPass.data());
    const auto [lo, hi] = std::minmax_element(high.get(), high.get() + 120);
    EXPECT_GE(*lo, 100);
    EXPECT_LE(*hi, 3000);
}

TEST(MC2DFFT, PowerSpectrumRangeAndCentre)
{
    MC2DFFT engine(16, 16);
    const std::vector<std::uint8_t> uniform(256, 90);
    auto flat = engine.PowerSpectrumPlane8(uniform.data());
    // The spectrum is scaled into the range of the source plane, and for a uniform plane that
    // range is the single value 90.
    EXPECT_TRUE(std::all_of(flat.get(), flat.get() + 256, [](std::uint8_t v) { return v == 90; }));

    std::mt19937 random(2);
    std::vector<std::uint8_t> plane(256);
    for (auto& v : plane)
        v = static_cast<std::uint8_t>(10 + random() % 191);
    // Fixes the extremes, so the plane's range is exactly 10 to 200 whatever the generator gave.
    plane[0] = 10;
    plane[1] = 200;
    auto spectrum = engine.PowerSpectrumPlane8(plane.data());
    const auto [lo, hi] = std::minmax_element(spectrum.get(), spectrum.get() + 256);
    EXPECT_GE(*lo, 10);
    EXPECT_LE(*hi, 200);
    // The zero frequency, the strongest term of a positive plane, sits in the middle.
    EXPECT_EQ(spectrum[8 * 16 + 8], *hi);
}

TEST(FilterResponses, EntriesOfTheFamilies)
{
    std::vector<double> r(512, 0.0);
    ButterworthResponse(kLowPass, r.data(), 512, 1, 64, 0);
    EXPECT_DOUBLE_EQ(r[0], 1.0);
    // The values fit 1 / (1 + 0.414 (i / 64)^2) for order 1: 1 / 1.414 = 0.7072 at the cut-off and
    // 1 / 2.656 = 0.3765 at twice the cut-off.
    EXPECT_NEAR(r[64], 0.7072, 1e-4);
    EXPECT_NEAR(r[128], 0.3765, 1e-4);
    // The mirror of entry i is n - 1 - i, not n - i: 411 pairs with 100.
    EXPECT_DOUBLE_EQ(r[511 - 100], r[100]);

    std::vector<double> high(512, 0.0);
    ButterworthResponse(kHighPass, high.data(), 512, 2, 64, 0);
    EXPECT_LT(high[0], 1e-15);
    EXPECT_NEAR(high[64], 0.7072, 1e-4);

    std::vector<double> band(256, 0.0), reject(256, 0.0);
    ButterworthResponse(kBandPass, band.data(), 256, 2, 40, 80);
    ButterworthResponse(kBandReject, reject.data(), 256, 2, 40, 80);
    // The band is centred between its limits, (40 + 80) / 2 = 60, where the pass gives 1 and the
    // reject about 0. At both limits the two have the same gain, 0.7072.
    EXPECT_DOUBLE_EQ(band[60], 1.0);
    for (int i : {40, 80}) {
        EXPECT_NEAR(band[i], 0.7072, 1e-4) << i;
        EXPECT_NEAR(reject[i], 0.7072, 1e-4) << i;
    }
    EXPECT_LT(reject[60], 1e-15);

    std::vector<double> cheby(256, 0.0), chebyHigh(256, 0.0);
    ChebyshevResponse(kLowPass, cheby.data(), 256, 2, 32, 0);
    // Order 2 uses the polynomial 2x^2 - 1. Entry 16 has x = 0.5 and so -0.5, squared 0.25, which
    // gives 1 / (1 + 0.414 * 0.25) = 0.9062. At the cut-off x = 1 gives 0.7072.
    EXPECT_NEAR(cheby[16], 0.9062, 1e-4);
    EXPECT_NEAR(cheby[32], 0.7072, 1e-4);
    EXPECT_LT(cheby[64], cheby[32]);
    ChebyshevResponse(kHighPass, chebyHigh.data(), 256, 2, 32, 0);
    EXPECT_EQ(chebyHigh[0], 0.0);
    EXPECT_NEAR(chebyHigh[32], 0.7072, 1e-4);

    std::vector<double> inverse(256, 0.0);
    // The gain rises from 0 through 0.707 at the cut-off 50 and is held at 1 from entry 60 at the
    // latest. With cut-off 0, below, nothing is damped.
    InverseFilterResponse(256, inverse.data(), 2, 50);
    EXPECT_EQ(inverse[0], 0.0);
    EXPECT_NEAR(inverse[50], 0.707, 1e-12);
    for (int i = 60; i < 128; ++i)
        ASSERT_EQ(inverse[i], 1.0) << i;
    std::vector<double> noCut(8, 0.0);
    InverseFilterResponse(8, noCut.data(), 1, 0);
    EXPECT_TRUE(std::all_of(noCut.begin(), noCut.end(), [](double g) { return g == 1.0; }));

    // A low pass with cut-off 0 passes the zero frequency in both families.
    std::vector<double> zero(16, 0.0);
    // Frequency over cut-off would be 0 / 0 at entry 0, so this case needs a defined result.
    ButterworthResponse(kLowPass, zero.data(), 16, 2, 0, 0);
    EXPECT_EQ(zero[0], 1.0);
    ChebyshevResponse(kLowPass, zero.data(), 16, 3, 0, 0);
    EXPECT_EQ(zero[0], 1.0);

    // An odd length leaves the middle entry as it was.
    std::vector<double> odd(9, -1.0);
    // Nine entries form the pairs 0 and 8 up to 3 and 5, and entry 4 has no partner. No gain is
    // negative, so -1 marks it as untouched; a caller with an odd length has to fill it
    // beforehand.
    ButterworthResponse(kLowPass, odd.data(), 9, 1, 2, 0);
    EXPECT_EQ(odd[4], -1.0);
}

TEST(FilterResponses, FloorLift)
{
    std::vector<double> r = {0.0, 0.5, 1.0, 0.5};
    // Squeezes the gains into floor .. 1 as floor + (1 - floor) * r: 0.5 becomes 0.2 + 0.8 * 0.5 =
    // 0.6, and 1 stays 1.
    LiftResponseFloor(r.data(), 4, 0.2);
    EXPECT_NEAR(r[0], 0.2, 1e-12);
    EXPECT_NEAR(r[1], 0.6, 1e-12);
    EXPECT_NEAR(r[2], 1.0, 1e-12);
    std::vector<double> same = {0.0, 0.3};
    // A floor of 1 would make every gain 1; it is ignored, so the response stays as it was. A
    // floor of 0 changes nothing either.
    LiftResponseFloor(same.data(), 2, 1.0);
    LiftResponseFloor(same.data(), 2, 0.0);
    EXPECT_EQ(same, (std::vector<double>{0.0, 0.3}));
}

TEST(MCImageProcFourier, EnhanceEdgesByAmount)
{
    // Gx = Gy = 200 around p = 0: the table gives 255; Gx = 300 is not clamped.
    const std::uint8_t diagonal[9] = {200, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t column[9] = {100, 0, 0, 100, 0, 0, 100, 0, 0};
    const MCBitmap a = MCBitmap::CreateFromPixels(diagonal, 8, 3, 3, false, 0, 0);
    const MCBitmap b = MCBitmap::CreateFromPixels(column, 8, 3, 3, false, 0, 0);
    // The amount blends the pixel with its edge value. Half of 255 over a pixel of 0 is 127.5, cut
    // to 127; half of the unclamped 300 is 150, where a clamp to 255 would have given 127 again.
    EXPECT_EQ(MCImageProc(&a).EnhanceEdges(50)->GetBits()[4], 127);
    EXPECT_EQ(MCImageProc(&b).EnhanceEdges(50)->GetBits()[4], 150);

    std::vector<std::uint8_t> noise = testing::RandomBytes(7 * 6, 6);
    const MCBitmap image = MCBitmap::CreateFromPixels(noise.data(), 8, 7, 6, false, 0, 0);
    auto none = MCImageProc(&image).EnhanceEdges(0);
    EXPECT_EQ(std::memcmp(none->GetBits(), noise.data(), noise.size()), 0);
    auto full = MCImageProc(&image).EnhanceEdges(100);
    auto prewitt = MCImageProc(&image).Prewitt();
    EXPECT_EQ(std::memcmp(full->GetBits(), prewitt->GetBits(), noise.size()), 0);
    // The first row and the last, at offset 5 * 7 = 35, lack a neighbour above or below and keep
    // the source pixels.
    for (int x = 0; x < 7; ++x)
        EXPECT_TRUE(full->GetBits()[x] == noise[x] && full->GetBits()[35 + x] == noise[35 + x]);
}

TEST(MCImageProcFourier, SpectrumOfAPaletteImageKeepsItsPalette)
{
    MCBitmap palette = MCBitmap::CreateFromPixels(testing::RandomBytes(16 * 8, 13).data(), 8, 16, 8, false, 0, 0);
    std::uint8_t colours[1024];
    // Fills the 256 palette entries of four bytes each; the cast wraps at 256, so index 86 (258)
    // becomes 2.
    for (int i = 0; i < 1024; ++i)
        colours[i] = static_cast<std::uint8_t>(i * 3);
    ASSERT_TRUE(palette.SetPalette(colours));
    auto spectrum = MCImageProc(&palette).PowerSpectrum();
    ASSERT_NE(spectrum, nullptr);
    std::uint8_t kept[1024];
    ASSERT_TRUE(MCBitmap::GetPalette(spectrum->GetBlock(), kept));
    EXPECT_EQ(std::memcmp(kept, colours, 1024), 0);
    // The pixels must differ from the source, or a plain copy of the image would pass the palette
    // check too.
    EXPECT_NE(std::memcmp(spectrum->GetBits(), palette.GetBits(), 16 * 8), 0);
}

TEST(MCImageProcFourier, ResultsByDepthAndFamily)
{
    std::vector<std::uint8_t> rgb = testing::RandomBytes(20 * 12 * 3, 9);
    const MCBitmap colour = MCBitmap::CreateFromPixels(rgb.data(), 24, 20, 12, false, 0, 0);
    // Goes through the spectra by member pointer. Each turns the 24-bit image into an 8-bit grey
    // one of the same size.
    for (auto spectrum : {&MCImageProc::PowerSpectrum, &MCImageProc::PowerSpectrumRed, &MCImageProc::PowerSpectrumBlue}) {
        auto result = (MCImageProc(&colour).*spectrum)();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetHeader().bitsPerPixel, 8);
        EXPECT_EQ(result->GetWidth(), 20);
        EXPECT_EQ(result->GetHeight(), 12);
        EXPECT_TRUE(result->IsGray());
    }
    std::vector<std::int16_t> values(64, 5);
    values[3] = 900;
    const MCBitmap wide = MCBitmap::CreateFromPixels(values.data(), 16, 8, 8, true, 0, 0);
    EXPECT_NE(MCImageProc(&wide).PowerSpectrum(), nullptr);
    // A single colour channel can't be taken from a 16-bit image, although its overall spectrum
    // exists.
    EXPECT_EQ(MCImageProc(&wide).PowerSpectrumGreen(), nullptr);
    // A first argument of 2 is refused, while 0, used below, gives a result.
    EXPECT_EQ(MCImageProc(&colour).FFTLowPass(2, 1, 3, 0.0), nullptr);
    // The longer side is 20, so 20 / 2 + 1 = 11 gains are accepted and 10 are refused. With each
    // gain at 1 the colour bytes come back unchanged.
    EXPECT_EQ(MCImageProc(&colour).FFTCustomFilter(std::vector<double>(10, 1.0)), nullptr);
    auto custom = MCImageProc(&colour).FFTCustomFilter(std::vector<double>(11, 1.0));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(std::memcmp(custom->GetBits(), rgb.data(), rgb.size()), 0);

    // A 16-bit result without a selection gets its own range in the header.
    auto smoothed = MCImageProc(&wide).FFTLowPass(0, 2, 1, 0.0);
    const auto h = smoothed->GetHeader();
    // The low pass spreads the lone 900 over its neighbours of 5, so the peak drops; a maximum
    // carried over from the source would still be 900.
    EXPECT_LT(h.maximum, 900);
}

}  // namespace
}  // namespace tavren::processing
