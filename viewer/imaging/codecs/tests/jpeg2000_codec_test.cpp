/*
 * Exercises the in-memory JPEG 2000 codec from three sides: decoding streams made by reference
 * tools, coding generated samples and decoding them again, and refusing input that is malformed or
 * does not fit the caller's frame. The reference cases get their stream and expected samples from
 * the shared fixture, while the other tests make their own with the encoder under test or the
 * platform library. Buffers filled with 0xEE show whether a decode wrote what it should, or
 * nothing at all. The last test only asks that damaged streams be survived, whatever the decoder
 * answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/jpeg2000/Jpeg2000.h"
#include "viewer/imaging/codecs/Jpeg2000Codec.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

using tavren::imaging::Jpeg2000DecodeMemory;
using tavren::imaging::Jpeg2000EncodeMemory;
using tavren::imaging::Jpeg2000RateForQuality;
using tavren::imaging::Jpeg2000StreamInfo;
using tavren::imaging::ReadJpeg2000StreamInfo;

namespace {

using tavren::test::TestImage;

std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, int width, int height, int bits,
                            bool isSigned, float rate) {
  // A failed encode is recorded with EXPECT because ASSERT cannot be used in a function that
  // returns a value; the caller carries on with whatever is in `stream`.
  std::vector<uint8_t> stream;
  EXPECT_TRUE(Jpeg2000EncodeMemory(pixels.data(), width, height, bits, isSigned, rate, stream))
      << "bits " << bits << " rate " << rate;
  return stream;
}

// How close a decode must come to the reference: byte for byte, or no sample more than 2 away.
enum Outcome { kExact, kWithin2 };

struct Jpeg2000ReferenceCase {
  const char* name;
  const char* source;  // generated image kind, or a pydicom test file name
  std::vector<std::string> options;
  Outcome outcome;
};

using Jpeg2000ReferenceTest = tavren::test::CodecReferenceTest<Jpeg2000ReferenceCase>;

TEST_P(Jpeg2000ReferenceTest, DecodesLikeGdcm) {
  const Jpeg2000ReferenceCase& c = GetParam();
  const tavren::test::CodecFixture& f = fixture_;

  // Sized from the reference, whose length the fixture has already checked against rows, columns
  // and samples. The 0xEE fill keeps samples the decoder left unwritten from passing as black.
  std::vector<uint8_t> out(f.reference.size(), 0xEE);
  ASSERT_TRUE(Jpeg2000DecodeMemory(f.stream.data(), f.stream.size(), f.samples, f.allocated, out.data(),
                                   out.size()));
  if (c.outcome == kExact) EXPECT_EQ(out, f.reference);
  else EXPECT_LE(tavren::test::LargestDifference(out, f.reference, f.allocated), 2);
}

// Generated kinds carry options for the compressing tool; pydicom files arrive compressed and have
// none. The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, and must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Streams, Jpeg2000ReferenceTest,
    ::testing::Values(
        Jpeg2000ReferenceCase{"LosslessGrey8", "grey8", {"j2k"}, kExact},
        Jpeg2000ReferenceCase{"LosslessGrey12", "grey12", {"j2k"}, kExact},
        Jpeg2000ReferenceCase{"LosslessGrey16", "grey16", {"j2k"}, kExact},
        Jpeg2000ReferenceCase{"LosslessSigned16", "signed16", {"j2k"}, kExact},
        Jpeg2000ReferenceCase{"LosslessRgb", "rgb8", {"j2k"}, kExact},
        Jpeg2000ReferenceCase{"IrreversibleGrey16", "grey16", {"j2k", "--irreversible", "-r", "8"}, kWithin2},
        Jpeg2000ReferenceCase{"PydicomLosslessMr", "MR_small_jp2klossless.dcm", {}, kExact},
        Jpeg2000ReferenceCase{"PydicomSigned16", "JPEG2000.dcm", {}, kWithin2},
        Jpeg2000ReferenceCase{"PydicomSigned14", "693_J2KI.dcm", {}, kWithin2},
        Jpeg2000ReferenceCase{"PydicomRgb", "SC_rgb_gdcm_KY.dcm", {}, kWithin2},
        // Its fragment is a whole JP2 file around the codestream.
        Jpeg2000ReferenceCase{"PydicomJp2InFragment", "GDCMJ2K_TextGBR.dcm", {}, kExact}),
    [](const auto& info) { return std::string(info.param.name); });

struct Jpeg2000RoundTrip {
  // Bits a pixel as the encoder counts them: 8 is a grey byte, 16 a grey word, 24 three colour
  // bytes.
  int bits;
  bool isSigned;
  int width, height;
};

class Jpeg2000RoundTripTest : public ::testing::TestWithParam<Jpeg2000RoundTrip> {};

TEST_P(Jpeg2000RoundTripTest, LosslessGivesTheSamplesBack) {
  const Jpeg2000RoundTrip& c = GetParam();
  // A 24-bit pixel is made as three 8-bit samples, so 61 x 37 gives 6771 bytes; at 16 bits it is
  // 2257 words, 4514 bytes. The signed case uses the same kind of bit patterns, read as two's
  // complement.
  const std::vector<uint8_t> pixels =
      TestImage(size_t(c.width) * c.height * (c.bits == 24 ? 3 : 1), c.bits == 16 ? 16 : 8, uint32_t(c.bits));
  const std::vector<uint8_t> stream = Encode(pixels, c.width, c.height, c.bits, c.isSigned, 0);

  Jpeg2000StreamInfo info;
  ASSERT_TRUE(ReadJpeg2000StreamInfo(stream.data(), stream.size(), info));
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.components, c.bits == 24 ? 3 : 1);
  EXPECT_EQ(info.precision, c.bits == 16 ? 16 : 8);
  EXPECT_EQ(info.isSigned, c.isSigned);
  EXPECT_TRUE(info.uniform);

  std::vector<uint8_t> out(pixels.size(), 0xEE);
  // The decoder takes samples a pixel and bits a sample, where the encoder took bits a pixel: 24
  // becomes 3 and 8.
  ASSERT_TRUE(Jpeg2000DecodeMemory(stream.data(), stream.size(), c.bits == 24 ? 3 : 1,
                                   c.bits == 24 ? 8 : c.bits, out.data(), out.size()));
  EXPECT_EQ(out, pixels);
}

// Both sides of 61 x 37 are odd, so the wavelet cannot split them evenly, and a single pixel
// leaves it nothing to split. Bits, sign and width together keep the test names distinct.
INSTANTIATE_TEST_SUITE_P(Layouts, Jpeg2000RoundTripTest,
                         ::testing::Values(Jpeg2000RoundTrip{8, false, 61, 37}, Jpeg2000RoundTrip{16, false, 61, 37},
                                           Jpeg2000RoundTrip{16, true, 61, 37}, Jpeg2000RoundTrip{24, false, 61, 37},
                                           Jpeg2000RoundTrip{8, false, 1, 1}),
                         [](const auto& info) {
                           return "Bits" + std::to_string(info.param.bits) +
                                  (info.param.isSigned ? "Signed" : "") + "Width" +
                                  std::to_string(info.param.width);
                         });

// The rows follow (99 - quality) / 10 and stop at 0: quality 75 gives 24 / 10 = 2.4, and 99 or
// more gives 0, the rate the other tests use for lossless coding.
TEST(Jpeg2000RateForQuality, FollowsTheQualityTable) {
  const struct {
    int quality;
    float rate;
  } table[] = {{96, 0.3f}, {75, 2.4f}, {90, 0.9f}, {0, 9.9f}, {98, 0.1f}, {99, 0.0f}, {100, 0.0f}, {150, 0.0f}};
  for (const auto& row : table) EXPECT_NEAR(Jpeg2000RateForQuality(row.quality), row.rate, 1e-5) << row.quality;
}

TEST(Jpeg2000EncodeMemory, RateTruncatesTheStream) {
  const std::vector<uint8_t> pixels = TestImage(128 * 128, 16, 11);
  const std::vector<uint8_t> lossless = Encode(pixels, 128, 128, 16, false, 0);
  // A ratio below 1 leaves room for every byte: the default quality stays exact.
  const std::vector<uint8_t> fine = Encode(pixels, 128, 128, 16, false, Jpeg2000RateForQuality(96));
  const std::vector<uint8_t> coarse = Encode(pixels, 128, 128, 16, false, Jpeg2000RateForQuality(75));
  ASSERT_FALSE(coarse.empty());
  // The rate is a compression ratio: 32768 raw bytes at 2.4 leave 13653, and 64 more are allowed
  // on top.
  EXPECT_LE(coarse.size(), size_t(128 * 128 * 2 / 2.4) + 64);
  EXPECT_LT(coarse.size(), lossless.size());

  std::vector<uint8_t> out(pixels.size());
  ASSERT_TRUE(Jpeg2000DecodeMemory(fine.data(), fine.size(), 1, 16, out.data(), out.size()));
  EXPECT_EQ(out, pixels);
  ASSERT_TRUE(Jpeg2000DecodeMemory(coarse.data(), coarse.size(), 1, 16, out.data(), out.size()));
  // The limit is on the mean error over the 16384 samples, about 1.5 percent of the range, so
  // single samples may be further off.
  double total = 0;
  for (size_t i = 0; i < out.size(); i += 2)
    total += std::abs((out[i] | out[i + 1] << 8) - (pixels[i] | pixels[i + 1] << 8));
  EXPECT_LT(total / double(out.size() / 2), 1000.0);  // of a 65535 range
}

// The stream's precision is the stored one when every sample fits it, else 16; either way the
// samples come back exactly.
TEST(Jpeg2000EncodeMemory, PrecisionFollowsBitsStoredWhenSamplesFit) {
  struct Case {
    std::vector<uint16_t> values;
    bool isSigned;
    // `precision` is the Bits Stored handed to the encoder, 0 when none is given; `written` is
    // what the stream must declare. Unsigned 12 bits end at 4095 and signed ones run from -2048 to
    // 2047, so 4096 and -2049 each push their case to 16.
    int precision;
    int written;
  } cases[] = {{{0, 4095, 17, 2048}, false, 12, 12},
               {{0, 4096, 17, 2048}, false, 12, 16},
               {{uint16_t(-2048), 2047, 0, 5}, true, 12, 12},
               {{uint16_t(-2049), 2047, 0, 5}, true, 12, 16},
               {{1, 2, 3, 4}, false, 0, 16}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(8);
    std::memcpy(pixels.data(), c.values.data(), 8);
    std::vector<uint8_t> stream;
    ASSERT_TRUE(Jpeg2000EncodeMemory(pixels.data(), 2, 2, 16, c.isSigned, 0, stream, c.precision));
    Jpeg2000StreamInfo info;
    ASSERT_TRUE(ReadJpeg2000StreamInfo(stream.data(), stream.size(), info));
    EXPECT_EQ(info.precision, c.written) << c.values[1];
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(Jpeg2000DecodeMemory(stream.data(), stream.size(), 1, 16, out.data(), out.size()));
    // Comparing whole words also checks the sign extension: -2048 must come back as 0xF800, not as
    // the 12-bit pattern 0x0800.
    EXPECT_EQ(out, pixels) << c.values[1];
  }
}

TEST(Jpeg2000EncodeMemory, RefusesUnsupportedInput) {
  // Four bytes a pixel are enough even for the 32-bit layout, so the buffer is never too short for
  // the depth asked.
  const std::vector<uint8_t> pixels(16 * 16 * 4, 7);
  // Starts with a stale byte so that the emptying on refusal can be seen.
  std::vector<uint8_t> out = {1};
  for (int bits : {0, 12, 32}) {
    EXPECT_FALSE(Jpeg2000EncodeMemory(pixels.data(), 16, 16, bits, false, 0, out)) << bits;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(Jpeg2000EncodeMemory(pixels.data(), 0, 16, 8, false, 0, out));
  EXPECT_FALSE(Jpeg2000EncodeMemory(pixels.data(), 16, 16, 8, false, -1, out));
  EXPECT_FALSE(Jpeg2000EncodeMemory(nullptr, 16, 16, 8, false, 0, out));
}

TEST(Jpeg2000DecodeMemory, RefusesWhatDoesNotFitTheFrame) {
  const std::vector<uint8_t> grey = TestImage(40 * 30, 16, 3);
  const std::vector<uint8_t> stream = Encode(grey, 40, 30, 16, false, 0);
  const std::vector<uint8_t> rgb = TestImage(40 * 30 * 3, 8, 3);
  const std::vector<uint8_t> colour = Encode(rgb, 40, 30, 24, false, 0);
  // Big enough for 16-bit colour, 7200 bytes, so the layout refusals below cannot be put down to
  // lack of room.
  std::vector<uint8_t> out(40 * 30 * 3 * 2, 0xEE);

  // The frame's Rows x Columns smaller than the codestream's image.
  EXPECT_FALSE(Jpeg2000DecodeMemory(stream.data(), stream.size(), 1, 16, out.data(), grey.size() - 1));
  EXPECT_FALSE(Jpeg2000DecodeMemory(colour.data(), colour.size(), 3, 8, out.data(), rgb.size() - 1));
  // Three samples a pixel from a one-component stream, and 16-bit colour.
  EXPECT_FALSE(Jpeg2000DecodeMemory(stream.data(), stream.size(), 3, 8, out.data(), out.size()));
  EXPECT_FALSE(Jpeg2000DecodeMemory(colour.data(), colour.size(), 3, 16, out.data(), out.size()));
  // The refusals above must come before any sample is written.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
  // One sample a pixel from a colour stream takes component 0.
  ASSERT_TRUE(Jpeg2000DecodeMemory(colour.data(), colour.size(), 1, 8, out.data(), 40 * 30));
  // The stream is lossless, so component 0 is exactly the red byte of each pixel.
  for (size_t i = 0; i < 40 * 30; ++i) ASSERT_EQ(out[i], rgb[3 * i]) << i;
}

TEST(Jpeg2000DecodeMemory, ReadsJp2FilesAndRefusesUnevenComponents) {
  tavren::jpeg2000::Image image;
  image.width = 24;
  image.height = 16;
  image.components = 3;
  image.precision = 8;
  image.samples.assign(size_t(24 * 16 * 3), 100);
  tavren::jpeg2000::EncodeOptions options;
  // The same image is coded twice, once wrapped in a JP2 file and once as a bare codestream, whose
  // header fields sit at fixed offsets and can be edited below.
  options.format = tavren::jpeg2000::Format::Jp2;
  std::vector<uint8_t> jp2, codestream;
  std::string error;
  ASSERT_TRUE(tavren::jpeg2000::encode(image, options, jp2, error)) << error;
  options.format = tavren::jpeg2000::Format::Codestream;
  ASSERT_TRUE(tavren::jpeg2000::encode(image, options, codestream, error)) << error;

  std::vector<uint8_t> out(24 * 16 * 3);
  ASSERT_TRUE(Jpeg2000DecodeMemory(jp2.data(), jp2.size(), 3, 8, out.data(), out.size()));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 100; }));
  // A JP2 file cut inside its codestream box is damaged, not read past its end.
  std::vector<uint8_t> cut(jp2.begin(), jp2.end() - 20);
  EXPECT_FALSE(Jpeg2000DecodeMemory(cut.data(), cut.size(), 3, 8, out.data(), out.size()));
  // The unedited codestream has to decode, so that each refusal below is due to the edited byte
  // alone.
  ASSERT_TRUE(Jpeg2000DecodeMemory(codestream.data(), codestream.size(), 3, 8, out.data(), out.size()));

  // SIZ component records start at byte 42: Ssiz, XRsiz, YRsiz for each component.
  const struct {
    const char* what;
    size_t offset;
    // Ssiz holds the depth less one, with the top bit for signed: 11 means 12 bits and 0x87 means
    // signed 8 bits. XRsiz and YRsiz are sampling steps, where 2 halves a component and 0 is not
    // allowed.
    uint8_t value;
  } edits[] = {{"component 1 halved across", 42 + 3 + 1, 2},
               {"component 2 halved down", 42 + 6 + 2, 2},
               {"component 1 at 12 bits", 42 + 3, 11},
               {"component 2 signed", 42 + 6, 0x87},
               {"no subsampling factor", 42 + 1, 0}};
  for (const auto& e : edits) {
    std::vector<uint8_t> bad = codestream;
    bad[e.offset] = e.value;
    EXPECT_FALSE(Jpeg2000DecodeMemory(bad.data(), bad.size(), 3, 8, out.data(), out.size())) << e.what;
  }
}

TEST(Jpeg2000DecodeMemory, SurvivesTruncatedAndCorruptedStreams) {
  const std::vector<uint8_t> grey = TestImage(64 * 48, 16, 5);
  const std::vector<uint8_t> rgb = TestImage(64 * 48 * 3, 8, 5);
  const struct {
    std::vector<uint8_t> stream;
    int samples, bits;
  } streams[] = {{Encode(grey, 64, 48, 16, true, 0), 1, 16},
                 {Encode(rgb, 64, 48, 24, false, 2.4f), 3, 8}};
  // Room for 16-bit colour, more than either stream needs, so a decode is not turned away for
  // size.
  std::vector<uint8_t> out(64 * 48 * 3 * 2);
  for (const auto& s : streams) {
    // Cut inside the main header: refused.
    for (size_t keep : {size_t(0), size_t(2), size_t(20), size_t(50)}) {
      std::vector<uint8_t> cut(s.stream.begin(), s.stream.begin() + std::min(keep, s.stream.size()));
      EXPECT_FALSE(Jpeg2000DecodeMemory(cut.data(), cut.size(), s.samples, s.bits, out.data(), out.size()))
          << keep;
    }
    // Cut inside the tile data, and damaged bytes anywhere: whatever the result, nothing is
    // read or written outside the buffers.
    for (size_t keep : {s.stream.size() / 2, s.stream.size() - 2}) {
      std::vector<uint8_t> cut(s.stream.begin(), s.stream.begin() + keep);
      // The result is dropped because a decoder may either refuse a shortened stream or return
      // what it could recover.
      Jpeg2000DecodeMemory(cut.data(), cut.size(), s.samples, s.bits, out.data(), out.size());
    }
    // A fixed seed damages the same bytes on each run, so a failing round can be repeated.
    std::mt19937 rng(9);
    for (int round = 0; round < 60; ++round) {
      // Each round starts from the intact stream, so damage does not pile up: at most three bytes
      // differ, in the headers or the coded data.
      std::vector<uint8_t> bad = s.stream;
      for (int e = 0; e < 3; ++e) bad[rng() % bad.size()] = uint8_t(rng());
      Jpeg2000DecodeMemory(bad.data(), bad.size(), s.samples, s.bits, out.data(), out.size());
    }
  }
}

}  // namespace
