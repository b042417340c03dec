/*
 * Codes sample images with the JPEG encoder and checks the streams by parsing their headers and
 * decoding them again. A depth of 24 means three interleaved 8-bit samples, the other accepted
 * depths one sample a pixel, held as a low-byte-first word above 8 bits. Quality 0 selects the
 * lossless process, the higher qualities used here a lossy one. Many decoder tests start from a
 * stream the encoder has just made and then cut, patch or damage it, so an encoder failure shows
 * up in them too. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "viewer/imaging/codecs/JpegCodec.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

using tavren::imaging::JpegDecodeMemory;
using tavren::imaging::JpegEncodeMemory;
using tavren::imaging::JpegStreamInfo;
using tavren::imaging::ReadJpegStreamInfo;

namespace {

using tavren::test::TestImage;

// A failed encode is recorded but does not stop the test, since gtest's ASSERT macros need a void
// function; the caller then goes on with whatever the encoder left in the stream. No byte count is
// passed on, so pixels must really hold width x height pixels at the given depth.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, int width, int height, int bits,
                            int quality) {
  std::vector<uint8_t> stream;
  EXPECT_TRUE(JpegEncodeMemory(pixels.data(), width, height, bits, quality, stream))
      << "bits " << bits << " quality " << quality;
  return stream;
}

struct RoundTrip {
  int bits;
  int quality;
  int width, height;
  int sof;         // frame header marker the stream must carry
  // The precision in the frame header, which can exceed the depth asked for: 14-bit input is
  // expected in a stream that says 16.
  int precision;
  int tolerance;   // 0 = exact, else the mean difference allowed per sample
};

class JpegRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(JpegRoundTripTest, DecodesWhatWasEncoded) {
  const RoundTrip& c = GetParam();
  const int samples = c.bits == 24 ? 3 : 1;
  const int sampleBits = c.bits == 24 ? 8 : c.bits;
  // TestImage counts samples, not bytes: 131 x 77 pixels at 24 bits ask for 30261 samples.
  const std::vector<uint8_t> pixels =
      TestImage(size_t(c.width) * c.height * samples, sampleBits, uint32_t(c.bits * 100 + c.quality));
  const std::vector<uint8_t> stream = Encode(pixels, c.width, c.height, c.bits, c.quality);
  // Fatal, because the next two lines index back from the end and would run off an empty stream.
  // They check that the EOI marker is the very last thing in it, with no padding behind.
  ASSERT_GT(stream.size(), 4u);
  EXPECT_EQ(stream[stream.size() - 2], 0xFF);
  EXPECT_EQ(stream.back(), 0xD9);

  JpegStreamInfo info;
  ASSERT_TRUE(ReadJpegStreamInfo(stream.data(), stream.size(), info));
  EXPECT_EQ(info.marker, c.sof);
  EXPECT_EQ(info.precision, c.precision);
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.components, samples);

  // Filled with 0xEE so that samples the decoder fails to write are likely to show up as
  // differences.
  std::vector<uint8_t> out(pixels.size(), 0xEE);
  ASSERT_TRUE(JpegDecodeMemory(stream.data(), stream.size(), c.bits, out.data(), out.size()));
  if (c.tolerance == 0) {
    EXPECT_EQ(out, pixels);
    return;
  }
  // Lossy rows are judged by the mean absolute difference, so single samples may stray further
  // than the tolerance.
  double total = 0;
  if (sampleBits <= 8) {
    for (size_t i = 0; i < out.size(); ++i) total += std::abs(out[i] - pixels[i]);
    total /= double(out.size());
  } else {
    // Each pair of bytes is joined into an int, low byte first, before subtracting: 0x34, 0x12
    // gives 0x1234. Comparing the bytes on their own would count 0x0100 against 0x00FF as a large
    // error instead of 1.
    for (size_t i = 0; i < out.size(); i += 2)
      total += std::abs((out[i] | out[i + 1] << 8) - (pixels[i] | pixels[i + 1] << 8));
    total /= double(out.size() / 2);
  }
  EXPECT_LE(total, c.tolerance);
}

// The marker follows from depth and quality: 0xC3 is lossless, 0xC0 baseline with 8-bit samples,
// 0xC1 extended sequential, needed for 12-bit lossy data. The 12-bit tolerance of 64 is the same
// share of the range as 4 is at 8 bits, as 64 / 16 = 4.
INSTANTIATE_TEST_SUITE_P(
    Depths, JpegRoundTripTest,
    ::testing::Values(RoundTrip{8, 0, 100, 1, 0xC3, 8, 0},   // one row
                      RoundTrip{8, 0, 131, 77, 0xC3, 8, 0},
                      RoundTrip{24, 0, 131, 77, 0xC3, 8, 0},  // RGB kept without colour transform
                      RoundTrip{12, 0, 131, 77, 0xC3, 12, 0},
                      RoundTrip{14, 0, 131, 77, 0xC3, 16, 0},
                      RoundTrip{16, 0, 131, 77, 0xC3, 16, 0},
                      RoundTrip{8, 95, 131, 77, 0xC0, 8, 4},
                      RoundTrip{24, 95, 131, 77, 0xC0, 8, 8},
                      RoundTrip{12, 95, 131, 77, 0xC1, 12, 64}),
    [](const auto& info) {
      // gtest needs unique names made of letters, digits and underscores. The width is what
      // separates the two lossless 8-bit rows: Bits8Quality0Width100 and Bits8Quality0Width131.
      return "Bits" + std::to_string(info.param.bits) + "Quality" + std::to_string(info.param.quality) +
             "Width" + std::to_string(info.param.width);
    });

TEST(JpegEncodeMemory, LossyQualityScalesTheStream) {
  const std::vector<uint8_t> pixels = TestImage(128 * 128, 8, 7);
  const size_t fine = Encode(pixels, 128, 128, 8, 95).size();
  const size_t coarse = Encode(pixels, 128, 128, 8, 30).size();
  EXPECT_LT(coarse, fine);
  // Far beyond the library's 4096-byte working buffer, handed back in one piece.
  EXPECT_GT(Encode(pixels, 128, 128, 8, 0).size(), 4096u);
}

TEST(JpegEncodeMemory, RefusesWhatNoBuildCodes) {
  // Four bytes a pixel, enough for the 32-bit row. The 70000-wide row describes more bytes than
  // this holds, so it has to be refused before any pixel is read; a JPEG frame header has only 16
  // bits for each dimension, at most 65535.
  const std::vector<uint8_t> pixels(64 * 64 * 4, 0x10);
  struct Bad {
    const uint8_t* pixels;
    int width, height, bits, quality;
  } cases[] = {
      {pixels.data(), 64, 64, 32, 0},   // four samples a pixel
      {pixels.data(), 64, 64, 10, 0},   // no build for this depth
      {pixels.data(), 64, 64, 16, 90},  // no lossy process above 12 bits
      {pixels.data(), 64, 64, 14, 50},
      {pixels.data(), 64, 64, 8, 101},
      {pixels.data(), 64, 64, 8, -1},
      {pixels.data(), 0, 64, 8, 0},
      {pixels.data(), 64, -1, 8, 0},
      {pixels.data(), 70000, 1, 8, 0},
      {nullptr, 64, 64, 8, 0},
  };
  for (const Bad& b : cases) {
    // Starts non-empty so the check below proves that a refusal clears the vector, rather than
    // leaving old bytes a caller could take for a stream.
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_FALSE(JpegEncodeMemory(b.pixels, b.width, b.height, b.bits, b.quality, out))
        << "bits " << b.bits << " quality " << b.quality << " width " << b.width;
    EXPECT_TRUE(out.empty());
  }
}

TEST(JpegEncodeMemory, TwelveBitSamplesKeepTheirStoredBits) {
  // A signed 12-bit frame holds -1 as 0xFFFF; the stream carries its twelve stored bits.
  const std::vector<uint16_t> words = {0xFFFF, 0x0800, 0x07FF, 0x0000, 0xF123, 0x0FFF};
  std::vector<uint8_t> pixels(words.size() * 2);
  std::memcpy(pixels.data(), words.data(), pixels.size());
  const std::vector<uint8_t> stream = Encode(pixels, 3, 2, 12, 0);
  std::vector<uint16_t> out(words.size());
  ASSERT_TRUE(JpegDecodeMemory(stream.data(), stream.size(), 12,
                               reinterpret_cast<uint8_t*>(out.data()), out.size() * 2));
  // Each word comes back masked with 0x0FFF: 0xFFFF as 0x0FFF, 0xF123 as 0x0123. The decoder does
  // not extend the sign, so a reader of signed data must do that itself.
  EXPECT_EQ(out, (std::vector<uint16_t>{0x0FFF, 0x0800, 0x07FF, 0x0000, 0x0123, 0x0FFF}));
}

TEST(JpegDecodeMemory, EightBitStreamWidensIntoWordFrames) {
  // Bits Allocated 16 frames whose stream was coded at 8 bits.
  const std::vector<uint8_t> pixels = TestImage(40 * 30, 8, 3);
  const std::vector<uint8_t> stream = Encode(pixels, 40, 30, 8, 0);
  // 10 is a depth the encoder refuses but the decoder accepts: when decoding, it describes the
  // frame to fill, not the precision of the stream.
  for (int bits : {10, 16}) {
    // The 0xEE filling makes the zero high bytes meaningful: the decoder has to write them, not
    // just skip over them.
    std::vector<uint8_t> out(pixels.size() * 2, 0xEE);
    ASSERT_TRUE(JpegDecodeMemory(stream.data(), stream.size(), bits, out.data(), out.size()));
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(out[2 * i], pixels[i]) << i;
      ASSERT_EQ(out[2 * i + 1], 0) << i;
    }
  }
}

TEST(JpegDecodeMemory, WordOutputNeedNotBeAligned) {
  const std::vector<uint8_t> pixels = TestImage(33 * 17, 16, 5);
  const std::vector<uint8_t> stream = Encode(pixels, 33, 17, 16, 0);
  // One spare byte lets the output start at an odd address, so the decoder cannot count on the
  // destination being aligned for 16-bit words.
  std::vector<uint8_t> buffer(pixels.size() + 1);
  ASSERT_TRUE(JpegDecodeMemory(stream.data(), stream.size(), 16, buffer.data() + 1, pixels.size()));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), buffer.begin() + 1));
}

TEST(JpegDecodeMemory, RefusesAnImageLargerThanTheFrame) {
  const std::vector<uint8_t> pixels = TestImage(64 * 64, 16, 9);
  const std::vector<uint8_t> stream = Encode(pixels, 64, 64, 16, 0);
  // Rows x Columns of the data set smaller than the stream's image: nothing is written.
  std::vector<uint8_t> out(pixels.size() - 1, 0xEE);
  EXPECT_FALSE(JpegDecodeMemory(stream.data(), stream.size(), 16, out.data(), out.size()));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
  // A frame larger than the image is fine: the image fills its start.
  std::vector<uint8_t> larger(pixels.size() + 100, 0xEE);
  ASSERT_TRUE(JpegDecodeMemory(stream.data(), stream.size(), 16, larger.data(), larger.size()));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), larger.begin()));
  EXPECT_EQ(larger.back(), 0xEE);
}

TEST(JpegDecodeMemory, RefusesDepthsAndPrecisionsItCannotDeliver) {
  const std::vector<uint8_t> wide = TestImage(32 * 32, 16, 1);
  const std::vector<uint8_t> wideStream = Encode(wide, 32, 32, 16, 0);
  const std::vector<uint8_t> narrow = TestImage(32 * 32, 8, 1);
  const std::vector<uint8_t> narrowStream = Encode(narrow, 32, 32, 8, 0);
  // 4096 bytes, more than the depths accepted elsewhere need for 32 x 32 (3072 at 24 bits), so a
  // refusal below cannot be put down to a short buffer.
  std::vector<uint8_t> out(32 * 32 * 4);
  // A 16-bit stream has no byte form.
  EXPECT_FALSE(JpegDecodeMemory(wideStream.data(), wideStream.size(), 8, out.data(), out.size()));
  EXPECT_FALSE(JpegDecodeMemory(wideStream.data(), wideStream.size(), 24, out.data(), out.size()));
  for (int bits : {0, 1, 7, 17, 31, 33})
    EXPECT_FALSE(JpegDecodeMemory(narrowStream.data(), narrowStream.size(), bits, out.data(), out.size()))
        << bits;
  EXPECT_FALSE(JpegDecodeMemory(narrowStream.data(), narrowStream.size(), 8, nullptr, out.size()));
  EXPECT_FALSE(JpegDecodeMemory(nullptr, 100, 8, out.data(), out.size()));

  // A lossy frame header claiming a precision no lossy process has.
  const std::vector<uint8_t> lossy = Encode(narrow, 32, 32, 8, 80);
  JpegStreamInfo info;
  // Shows that the untouched header parses, so the refusals below come from the patched precision
  // alone.
  ASSERT_TRUE(ReadJpegStreamInfo(lossy.data(), lossy.size(), info));
  for (uint8_t precision : {uint8_t(9), uint8_t(16), uint8_t(0)}) {
    std::vector<uint8_t> forged = lossy;
    const uint8_t marker[] = {0xFF, 0xC0};
    const auto sof = std::search(forged.begin(), forged.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(sof, forged.end());
    // Two marker bytes and two length bytes come before the precision, hence index 4. Decoding at
    // 16 bits rules out the depth as the cause, since an 8-bit stream does widen into words.
    sof[4] = precision;
    EXPECT_FALSE(JpegDecodeMemory(forged.data(), forged.size(), 16, out.data(), out.size()));
  }
}

TEST(JpegDecodeMemory, RefusesTruncatedStreamsAndLeavesThemUnchanged) {
  const std::vector<uint8_t> grey = TestImage(96 * 80, 16, 2);
  const std::vector<uint8_t> colour = TestImage(96 * 80 * 3, 8, 2);
  const struct {
    std::vector<uint8_t> stream;
    int bits;
  } streams[] = {{Encode(grey, 96, 80, 16, 0), 16},
                 {Encode(colour, 96, 80, 24, 90), 24},
                 {Encode(grey, 96, 80, 12, 90), 12},
                 {Encode(colour, 96, 80, 24, 0), 24}};
  // Room for three 16-bit samples a pixel, 46080 bytes, while the largest case needs 23040. Only
  // the missing data can then cause a refusal.
  std::vector<uint8_t> out(96 * 80 * 3 * 2);
  for (const auto& s : streams) {
    // The cuts run from nothing at all, through the headers, into the coded data. The last one
    // drops just the two bytes of the EOI marker, and even that must be refused.
    for (size_t keep : {size_t(0), size_t(1), size_t(2), size_t(20), s.stream.size() / 3,
                        s.stream.size() / 2, s.stream.size() - 2}) {
      // An exact-size copy, so that a read past the end is caught by the address checks.
      std::vector<uint8_t> cut(s.stream.begin(), s.stream.begin() + keep);
      const std::vector<uint8_t> before = cut;
      EXPECT_FALSE(JpegDecodeMemory(cut.data(), cut.size(), s.bits, out.data(), out.size()))
          << "bits " << s.bits << " kept " << keep << " of " << s.stream.size();
      EXPECT_EQ(cut, before);
    }
  }
}

TEST(JpegDecodeMemory, SurvivesCorruptedStreams) {
  // Damaged entropy data may decode to garbage; damaged markers are refused. Either way nothing
  // is read or written outside the buffers.
  const std::vector<uint8_t> grey = TestImage(48 * 40, 16, 4);
  const std::vector<uint8_t> colour = TestImage(48 * 40 * 3, 8, 4);
  const struct {
    std::vector<uint8_t> stream;
    int bits;
  } streams[] = {{Encode(grey, 48, 40, 16, 0), 16},
                 {Encode(grey, 48, 40, 12, 75), 12},
                 {Encode(colour, 48, 40, 24, 75), 24},
                 {Encode(colour, 48, 40, 24, 0), 24}};
  // A fixed seed gives the same edits on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  std::vector<uint8_t> out(48 * 40 * 3 * 2);
  int refused = 0;
  for (const auto& s : streams) {
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bad = s.stream;
      // One to four edits a round. Two out of three draws pick a position in the first 200 bytes,
      // the rest anywhere in the stream.
      const int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        // Most edits land in the headers, where the library's checks are.
        const size_t at = rng() % 3 ? rng() % std::min<size_t>(bad.size(), 200) : rng() % bad.size();
        bad[at] = uint8_t(rng());
      }
      if (!JpegDecodeMemory(bad.data(), bad.size(), s.bits, out.data(), out.size())) ++refused;
    }
  }
  // Of 600 damaged streams only one has to be refused; this merely shows that the edits reach
  // something the decoder checks.
  EXPECT_GT(refused, 0);
}

// What the library says of a stream it decodes all the same (odd scan parameters, damaged
// entropy data) is no message for whoever runs the viewer: nothing reaches standard error.
TEST(JpegDecodeMemory, LibraryWarningsStayOffStandardError) {
  const std::vector<uint8_t> grey = TestImage(48 * 40, 16, 4);
  const struct {
    std::vector<uint8_t> stream;
    int bits;
  } streams[] = {{Encode(grey, 48, 40, 8, 75), 8}, {Encode(grey, 48, 40, 12, 75), 12}};
  std::vector<uint8_t> out(48 * 40 * 2);
  for (const auto& s : streams) {
    std::vector<uint8_t> odd = s.stream;
    size_t sos = 0;
    while (sos + 1 < odd.size() && !(odd[sos] == 0xFF && odd[sos + 1] == 0xDA)) ++sos;
    ASSERT_LT(sos + 7, odd.size());
    // The scan header holds its component count at offset 4, then two bytes per component, then
    // the spectral start and end. With one component the end is at 5 + 2 + 1 = 8.
    odd[sos + 5 + 2 * odd[sos + 4] + 1] = 62;  // the spectral end a sequential scan keeps at 63
    std::vector<uint8_t> damaged = s.stream;
    // Starts beyond the ten-byte scan header and stops short of the EOI marker, so only coded data
    // is hit.
    for (size_t at = sos + 20; at < damaged.size() - 2; at += 17) damaged[at] = 0xFF;
    // Capturing has to be ended by GetCapturedStderr before it can start again. The check in
    // between is therefore an EXPECT: an ASSERT would leave the test with the capture still open.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(JpegDecodeMemory(odd.data(), odd.size(), s.bits, out.data(), out.size())) << s.bits;
    // The result is ignored on purpose, as damaged data may be decoded or refused; only the
    // silence counts.
    JpegDecodeMemory(damaged.data(), damaged.size(), s.bits, out.data(), out.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << s.bits;
  }
}

// Three lossy components are YCbCr when a JFIF marker says so; without it they go by the data
// set's label, whatever their numbers.
TEST(JpegDecodeMemory, ColourOfLossyComponentsFollowsTheStreamThenTheLabel) {
  const int w = 24, h = 16;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {  // a saturated colour, far from its YCbCr bytes
    rgb[i] = 220;
    rgb[i + 1] = 30;
    rgb[i + 2] = 90;
  }
  const std::vector<uint8_t> coded = Encode(rgb, w, h, 24, 95);  // YCbCr, JFIF, numbered 1, 2, 3
  const uint8_t app0[] = {0xFF, 0xE0}, sof[] = {0xFF, 0xC0}, sos[] = {0xFF, 0xDA};
  const auto app0At = std::search(coded.begin(), coded.end(), std::begin(app0), std::end(app0));
  ASSERT_NE(app0At, coded.end());
  std::vector<uint8_t> unmarked(coded.begin(), app0At);
  // Cuts out the whole APP0 segment. Its big-endian length counts its own two bytes but not the
  // marker, so a length of 16 means skipping 18 bytes.
  unmarked.insert(unmarked.end(), app0At + 2 + (app0At[2] << 8 | app0At[3]), coded.end());
  // In all rows converted equals jfif or labelledYbr; the component ids vary only to show that
  // they have no say.
  const struct {
    bool jfif;
    uint8_t ids[3];
    bool labelledYbr, converted;
  } cases[] = {
      {true, {1, 2, 3}, false, true},   {false, {1, 2, 3}, false, false},     {false, {1, 2, 3}, true, true},
      {false, {0, 1, 2}, true, true},   {false, {0, 1, 2}, false, false},     {false, {'R', 'G', 'B'}, true, true},
      {false, {'R', 'G', 'B'}, false, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> stream = c.jfif ? coded : unmarked;
    const auto frame = std::search(stream.begin(), stream.end(), std::begin(sof), std::end(sof));
    ASSERT_NE(frame, stream.end());
    const auto scan = std::search(frame, stream.end(), std::begin(sos), std::end(sos));
    ASSERT_NE(scan, stream.end());
    // Ids start at offset 10 in the frame header, three bytes apart, and at offset 5 in the scan
    // header, two apart. Both must be changed together, because the scan names its components by
    // these ids.
    for (int k = 0; k < 3; ++k) frame[10 + 3 * k] = scan[5 + 2 * k] = c.ids[k];
    std::vector<uint8_t> out(rgb.size());
    ASSERT_TRUE(JpegDecodeMemory(stream.data(), stream.size(), 24, out.data(), out.size(), nullptr, c.labelledYbr));
    // Left unconverted, the colour 220, 30, 90 comes out as its YCbCr bytes, roughly 94, 126, 218,
    // so it is off by about 128. That is far from both limits below.
    const int difference = tavren::test::LargestDifference(out, rgb, 8);
    if (c.converted) EXPECT_LE(difference, 4) << "jfif " << c.jfif << " first id " << int(c.ids[0]);
    else EXPECT_GT(difference, 40) << "jfif " << c.jfif << " first id " << int(c.ids[0]);
  }
}

TEST(ReadJpegStreamInfo, FindsTheFrameHeaderOrRefuses) {
  const std::vector<uint8_t> good = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00,  // APP0
                                     0xFF, 0xFF,                                      // fill byte
                                     0xFF, 0xC3, 0x00, 0x0B, 0x10, 0x01, 0x02, 0x03, 0x04, 0x01,
                                     0x01, 0x11, 0x00};
  JpegStreamInfo info;
  ASSERT_TRUE(ReadJpegStreamInfo(good.data(), good.size(), info));
  EXPECT_EQ(info.marker, 0xC3);
  EXPECT_TRUE(info.lossless);
  EXPECT_EQ(info.precision, 16);
  // Height comes before width in the header, high byte first. Four different bytes expose a swap
  // of either kind: 0x0102 is 258, 0x0304 is 772.
  EXPECT_EQ(info.height, 0x0102);
  EXPECT_EQ(info.width, 0x0304);
  EXPECT_EQ(info.components, 1);

  // The lengths decide several rows: 0x1000 claims 4096 bytes where hardly any follow, and 0x0B is
  // 8 + 3 x 1, enough for one component, while three need 17.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0xFF, 0xD8},
      {0x00, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00},
      // scan before any frame header
      {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00},
      // height left to a DNL marker
      {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00},
      // segment running past the end
      {0xFF, 0xD8, 0xFF, 0xE0, 0x10, 0x00, 0x00},
      // frame header shorter than its components
      {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x03, 0x01, 0x11, 0x00},
      // Huffman tables are not a frame header
      {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    const std::vector<uint8_t>& b = bad[i];
    EXPECT_FALSE(ReadJpegStreamInfo(b.data(), b.size(), info)) << "case " << i;
  }
}

}  // namespace
