/*
 * Tests the codec by encoding synthetic images and decoding the result. A parameterised suite
 * demands an exact round trip for several sizes, depths and formats; the single tests cover lossy
 * size against error, streams that decode must refuse and images that encode must refuse.
 * makeImage supplies the repeatable pattern they share.
 */
#include "Jpeg2000.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavren::jpeg2000;

namespace {

Image makeImage(int w, int h, int comps, int precision, bool isSigned) {
  Image img;
  img.width = w;
  img.height = h;
  img.components = comps;
  img.precision = precision;
  img.isSigned = isSigned;
  img.samples.resize(std::size_t(w) * h * comps);
  // Signed samples start at the lowest value of their depth: -32768 for 16 bits, with a span of
  // 65536.
  const int32_t lo = isSigned ? -(1 << (precision - 1)) : 0;
  const int32_t span = 1 << precision;
  // The component term shifts each plane by 101, so swapped planes would show up. For 8 bits, x =
  // 2, y = 3, c = 1 gives 74 + 33 + 101 + 6 = 214.
  for (int c = 0; c < comps; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        img.plane(c)[y * w + x] = lo + ((x * 37 + y * 11 + c * 101 + (x * y) % 7) % span);
  return img;
}

struct Case {
  const char* name;
  int w, h, comps, precision;
  bool isSigned;
  Format format;
};

class LosslessRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(LosslessRoundTrip, SamplesComeBackUnchanged) {
  const Case& c = GetParam();
  Image in = makeImage(c.w, c.h, c.comps, c.precision, c.isSigned);
  // The default quality of 0 selects the lossless path, which the exact comparison at the end
  // depends on.
  EncodeOptions options;
  options.format = c.format;
  std::vector<uint8_t> stream;
  std::string error;
  ASSERT_TRUE(encode(in, options, stream, error)) << error;
  ASSERT_FALSE(stream.empty());
  // A JP2 file begins with a box instead, so the marker is checked for raw codestreams alone.
  if (c.format == Format::Codestream) {
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0x4F);
  }
  Image out;
  ASSERT_TRUE(decode(stream.data(), stream.size(), out, error)) << error;
  EXPECT_EQ(out.width, c.w);
  EXPECT_EQ(out.height, c.h);
  EXPECT_EQ(out.components, c.comps);
  EXPECT_EQ(out.precision, c.precision);
  EXPECT_EQ(out.isSigned, c.isSigned);
  EXPECT_EQ(out.samples, in.samples);
}

// The odd sizes do not halve evenly between resolution levels, and the single pixel forces encode
// down to one level.
INSTANTIATE_TEST_SUITE_P(
    Images, LosslessRoundTrip,
    ::testing::Values(Case{"Gray8", 64, 48, 1, 8, false, Format::Codestream},
                      Case{"Gray12", 33, 17, 1, 12, false, Format::Codestream},
                      Case{"Signed16", 40, 40, 1, 16, true, Format::Codestream},
                      Case{"Rgb8", 31, 29, 3, 8, false, Format::Codestream},
                      Case{"Gray8Jp2", 20, 10, 1, 8, false, Format::Jp2},
                      Case{"OnePixel", 1, 1, 1, 8, false, Format::Codestream}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Jpeg2000, LossyQualityTradesSizeForErrorAndStaysClose) {
  Image in = makeImage(128, 128, 1, 12, false);
  std::vector<uint8_t> lossless, q90, q30;
  std::string error;
  ASSERT_TRUE(encode(in, EncodeOptions{}, lossless, error)) << error;
  // Quality 90 asks for 6:1 and quality 30 for 36:1. The 24576 bytes of packed 12-bit samples then
  // aim at about 4096 and 683 bytes.
  ASSERT_TRUE(encode(in, EncodeOptions{90, Format::Codestream, false}, q90, error)) << error;
  ASSERT_TRUE(encode(in, EncodeOptions{30, Format::Codestream, false}, q30, error)) << error;
  EXPECT_LT(q90.size(), lossless.size());
  EXPECT_LT(q30.size(), q90.size());

  Image out;
  ASSERT_TRUE(decode(q90.data(), q90.size(), out, error)) << error;
  ASSERT_EQ(out.samples.size(), in.samples.size());
  double sum = 0;
  for (std::size_t i = 0; i < in.samples.size(); ++i) sum += std::abs(out.samples[i] - in.samples[i]);
  // The mean absolute error must stay under 5% of the 12-bit range, about 205 steps.
  EXPECT_LT(sum / double(in.samples.size()), 4096 * 0.05);
}

TEST(Jpeg2000, DamagedOrForeignInputFailsWithReason) {
  Image in = makeImage(32, 32, 1, 8, false);
  std::vector<uint8_t> stream;
  std::string error;
  // Its first 20 bytes keep the start marker, so the cut-off case below passes the signature check
  // and fails in the library's header reading.
  ASSERT_TRUE(encode(in, EncodeOptions{}, stream, error));

  Image out;
  EXPECT_FALSE(decode(nullptr, 0, out, error));
  EXPECT_FALSE(error.empty());
  // An ordinary JPEG start: the first byte matches a codestream's but the second does not.
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
  EXPECT_FALSE(decode(jpeg, sizeof jpeg, out, error));
  EXPECT_FALSE(error.empty());
  // A stream cut off inside its header.
  EXPECT_FALSE(decode(stream.data(), 20, out, error));
  EXPECT_FALSE(error.empty());
}

TEST(Jpeg2000, EncoderRefusesInconsistentImage) {
  Image in = makeImage(8, 8, 1, 8, false);
  // Leaves 63 samples for 64 pixels.
  in.samples.pop_back();
  std::vector<uint8_t> stream;
  std::string error;
  EXPECT_FALSE(encode(in, EncodeOptions{}, stream, error));
  EXPECT_FALSE(error.empty());
  Image deep = makeImage(8, 8, 1, 8, false);
  // The sample count still fits, so the depth limit of 16 is what refuses this image.
  deep.precision = 24;
  EXPECT_FALSE(encode(deep, EncodeOptions{}, stream, error));
}

}  // namespace
