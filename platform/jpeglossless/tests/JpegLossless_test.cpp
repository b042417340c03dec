/*
 * Checks the lossless JPEG encoder and decoder against each other and against damaged streams.
 * Images come from fixed seeds, so a failure repeats. The round-trip tests compare decoded samples
 * with the source, then feed the same rows to StripEncoder and compare its bytes with those of
 * Encode. RestartStream writes its stream by hand, so the decoder is also judged on bytes the
 * encoder did not make. The hostile tests locate header fields with FindMarker, alter them and
 * expect Decode to return false with an error text, while the closing random run accepts either a
 * refusal or a decode.
 */
#include "JpegLossless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tavren::jpeglossless;

namespace {

// A ramp with noise over the whole range, both ends of the range present, and a run of
// alternating extremes so that the widest differences (category 16 at 16 bits) occur.
std::vector<uint16_t> MakeImage(int w, int h, int comps, int precision, uint32_t seed) {
  // A fixed seed gives the same image on each run, which lets two tests build the same picture
  // independently and compare results.
  std::mt19937 rng(seed);
  const uint32_t top = (1u << precision) - 1;
  std::vector<uint16_t> v(size_t(w) * h * comps);
  for (size_t i = 0; i < v.size(); ++i) {
    // The ramp runs over the interleaved samples of a row, not over its pixels. At 8 bits and 67
    // samples a row, the last one gets 255 * 66 / 67 = 251 plus noise of 0 to 32, and the clamp to
    // 255 keeps the sum within the precision.
    const uint64_t ramp = uint64_t(top) * (i % size_t(w * comps)) / size_t(w * comps);
    v[i] = uint16_t(std::min<uint64_t>(top, ramp + rng() % (top / 8 + 2)));
  }
  // The first sample becomes 0. At 16 bits the prediction starts from 32768, so that sample alone
  // yields a difference of 32768, the one value of category 16. At 12 bits the step from 0 to 4095
  // gives category 12.
  for (size_t i = 0; i < std::min<size_t>(v.size(), 8); ++i) v[i] = (i & 1) ? top : 0;
  return v;
}

// Encodes with the given options and hands back the stream. A failed Encode is recorded with
// EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
// function that returns one; the caller then goes on with whatever the stream holds.
std::vector<uint8_t> EncodeImage(const std::vector<uint16_t>& image, int w, int h, int comps, int precision,
                                 int predictor = 1, int pt = 0) {
  EncodeOptions o;
  o.precision = precision;
  o.predictor = predictor;
  o.pointTransform = pt;
  std::vector<uint8_t> stream;
  std::string error;
  EXPECT_TRUE(Encode(image.data(), w, h, comps, o, stream, &error)) << error;
  return stream;
}

// One case of the round-trip suite. The name becomes the suffix of the test's name, so it must be
// unique and made of letters, digits or underscores; pt is the number of low bits the point
// transform drops.
struct RoundTrip {
  const char* name;
  int w, h, comps, precision, predictor, pt;
};

class JpegLosslessRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(JpegLosslessRoundTrip, DecodesWhatWasEncoded) {
  const RoundTrip& c = GetParam();
  // The seed depends on width and predictor alone, so the strip test below rebuilds the same image
  // for the same case.
  const std::vector<uint16_t> image = MakeImage(c.w, c.h, c.comps, c.precision, uint32_t(c.w * 31 + c.predictor));
  const std::vector<uint8_t> stream = EncodeImage(image, c.w, c.h, c.comps, c.precision, c.predictor, c.pt);

  FrameHeader header;
  ASSERT_TRUE(ReadFrameHeader(stream.data(), stream.size(), header));
  EXPECT_EQ(header.precision, c.precision);
  EXPECT_EQ(header.width, c.w);
  EXPECT_EQ(header.height, c.h);
  EXPECT_EQ(header.components, c.comps);

  // Decode is told of image.size() samples while the buffer holds three more, filled with 0xEEEE.
  // A write one sample too far then changes a known value instead of leaving the buffer.
  std::vector<uint16_t> out(image.size() + 3, 0xEEEE);
  std::string error;
  ASSERT_TRUE(Decode(stream.data(), stream.size(), out.data(), image.size(), nullptr, &error)) << error;
  // The point transform loses the low bits, so the expected sample has them cleared: with pt = 3,
  // 4095 comes back as 4088. With pt = 0 the comparison is exact.
  for (size_t i = 0; i < image.size(); ++i)
    ASSERT_EQ(out[i], uint16_t((image[i] >> c.pt) << c.pt)) << "sample " << i;
  EXPECT_EQ(out[image.size()], 0xEEEE) << "wrote past the image";

  // Streams of up to 8 bits must also decode into bytes; the type of the output pointer selects
  // that path.
  if (c.precision <= 8) {
    std::vector<uint8_t> bytes(c.w * c.h * c.comps);
    ASSERT_TRUE(Decode(stream.data(), stream.size(), bytes.data(), bytes.size(), nullptr, &error)) << error;
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(bytes[i], uint8_t((image[i] >> c.pt) << c.pt));
  }
}

// An image handed over in strips, whatever their height, codes to the stream of the whole.
TEST_P(JpegLosslessRoundTrip, StripsCodeTheSameStream) {
  const RoundTrip& c = GetParam();
  const std::vector<uint16_t> image = MakeImage(c.w, c.h, c.comps, c.precision, uint32_t(c.w * 31 + c.predictor));
  const std::vector<uint8_t> whole = EncodeImage(image, c.w, c.h, c.comps, c.precision, c.predictor, c.pt);
  EncodeOptions o;
  o.precision = c.precision;
  o.predictor = c.predictor;
  o.pointTransform = c.pt;
  // Samples in a row, with the components interleaved, so row y starts at y * stride in both the
  // word and the byte copy.
  const size_t stride = size_t(c.w) * c.comps;
  // Above 8 bits this copy cuts the samples short, but it is then not used: the byte pass runs
  // only for precisions up to 8.
  std::vector<uint8_t> bytes(image.begin(), image.end());
  // Covers single rows, strips that do not divide the height, and the whole image at once. At 45
  // rows a strip of 7 leaves a last one of 3; on a one-row image the larger strips shrink to that
  // row.
  for (int strip : {1, 2, 7, c.h}) {
    SCOPED_TRACE(strip);
    // In both sample sizes where the image fits in bytes.
    for (int sampleBits : c.precision <= 8 ? std::vector<int>{16, 8} : std::vector<int>{16}) {
      StripEncoder encoder;
      ASSERT_TRUE(encoder.Start(c.w, c.h, c.comps, sampleBits, o));
      // Walks the image from top to bottom in strips and calls `each` with a byte or a word
      // pointer. It is generic because the two pointer types need two instantiations of the
      // callback.
      const auto pass = [&](auto&& each) {
        for (int y = 0; y < c.h; y += strip) {
          const int rows = std::min(strip, c.h - y);
          if (sampleBits == 8) each(bytes.data() + size_t(y) * stride, rows);
          else each(image.data() + size_t(y) * stride, rows);
        }
      };
      std::vector<uint8_t> stream;
      // The order is fixed: all rows through Count, the same rows again through Code, then Finish.
      // A JPEG stream carries its Huffman table ahead of the coded data, so a table fitted to the
      // image has to be settled before the first row is coded.
      pass([&](const auto* rows, int count) { encoder.Count(rows, count); });
      pass([&](const auto* rows, int count) { encoder.Code(rows, count, stream); });
      encoder.Finish(stream);
      // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes rather than thousands
      // of bytes.
      EXPECT_TRUE(stream == whole) << sampleBits << " bits, " << stream.size() << " bytes, not " << whole.size();
    }
  }
}

// The fields are name, width, height, components, precision, predictor and point transform.
// Lossless JPEG predicts the first row from the left and the first column from above whatever the
// predictor, so OneRow with predictor 7 and OneColumn with 4 test those border rules alone, while
// the 31 x 17 cases reach the interior for predictors 2 to 7.
INSTANTIATE_TEST_SUITE_P(
    Images, JpegLosslessRoundTrip,
    ::testing::Values(RoundTrip{"OnePixel", 1, 1, 1, 12, 1, 0}, RoundTrip{"OneRow", 37, 1, 1, 16, 7, 0},
                      RoundTrip{"OneColumn", 1, 29, 1, 16, 4, 0}, RoundTrip{"TwoBits", 13, 11, 1, 2, 1, 0},
                      RoundTrip{"EightBits", 67, 45, 1, 8, 1, 0}, RoundTrip{"TwelveBits", 67, 45, 1, 12, 1, 0},
                      RoundTrip{"SixteenBits", 67, 45, 1, 16, 1, 0}, RoundTrip{"Predictor2", 31, 17, 1, 16, 2, 0},
                      RoundTrip{"Predictor3", 31, 17, 1, 16, 3, 0}, RoundTrip{"Predictor4", 31, 17, 1, 16, 4, 0},
                      RoundTrip{"Predictor5", 31, 17, 1, 16, 5, 0}, RoundTrip{"Predictor6", 31, 17, 1, 16, 6, 0},
                      RoundTrip{"Predictor7", 31, 17, 1, 16, 7, 0}, RoundTrip{"PointTransform", 31, 17, 1, 12, 1, 3},
                      RoundTrip{"Rgb", 23, 19, 3, 8, 1, 0}, RoundTrip{"RgbPredictor6", 23, 19, 3, 16, 6, 2},
                      RoundTrip{"FourComponents", 9, 7, 4, 10, 5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegLosslessEncode, TablesAreMadeForTheImage) {
  // A flat image codes in about one bit a sample; a noisy one of the same size in far more.
  const std::vector<uint16_t> flat(256 * 256, 1000);
  const std::vector<uint16_t> noisy = MakeImage(256, 256, 1, 12, 3);
  const size_t flatSize = EncodeImage(flat, 256, 256, 1, 12).size();
  // A Huffman code is at least one bit long, so 65536 samples take at least 8192 bytes; the 200 on
  // top leaves room for headers and table. In the flat image the first difference is 1000 - 2048
  // and the rest are 0, which lets the code for 0 be the shortest.
  EXPECT_LT(flatSize, 256 * 256 / 8 + 200);
  EXPECT_GT(EncodeImage(noisy, 256, 256, 1, 12).size(), 4 * flatSize);
}

TEST(JpegLosslessEncode, BitsAbovePrecisionAreDropped) {
  std::vector<uint16_t> image = MakeImage(16, 16, 1, 12, 9);
  std::vector<uint16_t> dirty = image;
  // Sets the four bits above a 12-bit sample, so 0x0123 becomes 0xF123. The clean image is the
  // expected result, since MakeImage stays within 4095.
  for (uint16_t& v : dirty) v |= 0xF000;
  const std::vector<uint8_t> stream = EncodeImage(dirty, 16, 16, 1, 12);
  std::vector<uint16_t> out(image.size());
  ASSERT_TRUE(Decode(stream.data(), stream.size(), out.data(), out.size()));
  EXPECT_EQ(out, image);
}

TEST(JpegLosslessEncode, RefusesWhatItCannotCode) {
  // Room for 8 x 8 samples of one component. The row with five components would need 320, so its
  // refusal has to come before the samples are read.
  const std::vector<uint16_t> image(64, 1);
  std::vector<uint8_t> stream;
  const struct {
    int w, h, comps, precision, predictor, pt;
  } bad[] = {{0, 8, 1, 12, 1, 0}, {8, 0, 1, 12, 1, 0}, {8, 8, 0, 12, 1, 0}, {8, 8, 5, 12, 1, 0}, {8, 8, 1, 1, 1, 0},
             {8, 8, 1, 17, 1, 0}, {8, 8, 1, 12, 0, 0}, {8, 8, 1, 12, 8, 0},  {8, 8, 1, 12, 1, 12}};
  // Each row differs from a valid call (8 x 8, one component, 12 bits, predictor 1, no point
  // transform) in one value, so a refusal can be put down to that value. The stream is shared by
  // the loop and must still be empty after each refusal.
  for (const auto& b : bad) {
    EncodeOptions o{b.precision, b.predictor, b.pt};
    EXPECT_FALSE(Encode(image.data(), b.w, b.h, b.comps, o, stream)) << b.w << "x" << b.h << " " << b.precision;
    EXPECT_TRUE(stream.empty());
  }
  // Nine bits is a valid precision for words, so what is refused here is its pairing with byte
  // samples.
  EncodeOptions nine{9, 1, 0};
  const std::vector<uint8_t> bytes(64, 1);
  EXPECT_FALSE(Encode(bytes.data(), 8, 8, 1, nine, stream)) << "9-bit precision from byte samples";
}

// --- hostile streams -------------------------------------------------------------------

size_t FindMarker(const std::vector<uint8_t>& s, uint8_t marker) {
  // Returns the index of the 0xFF byte. The tests count from there: the marker code is at +1, the
  // segment's big-endian length at +2 and +3, its content from +4. Writing the bound as i + 1 <
  // size keeps an empty stream from wrapping around.
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] == marker) return i;
  return std::string::npos;
}

// The predictor is read from the scan header alone, whatever follows it; a stream of another
// process is no lossless stream and gives none.
TEST(JpegLosslessDecode, SingleScanSelectionIsReadFromTheHeaders) {
  for (int comps : {1, 3})
    for (int predictor = 1; predictor <= 7; ++predictor) {
      const std::vector<uint16_t> image = MakeImage(9, 7, comps, 12, uint32_t(predictor));
      std::vector<uint8_t> stream = EncodeImage(image, 9, 7, comps, 12, predictor);
      const size_t sos = FindMarker(stream, 0xDA);
      ASSERT_NE(sos, std::string::npos);
      // Keeps the stream up to the last byte of the scan header: 2 bytes of marker, 2 of length, 1
      // of component count, 2 for each component and 3 of parameters. That makes 10 bytes for one
      // component and 14 for three, with no coded data after them.
      stream.resize(sos + 2 + 6 + 2 * size_t(comps));
      int selection = 0;
      EXPECT_TRUE(ReadSingleScanSelection(stream.data(), stream.size(), selection)) << comps << " " << predictor;
      EXPECT_EQ(selection, predictor);
      stream.back() = 0;
      // One byte less, and the segment's length field promises more than the stream holds.
      stream.resize(stream.size() - 1);
      EXPECT_FALSE(ReadSingleScanSelection(stream.data(), stream.size(), selection)) << "scan header cut";
    }
  const std::vector<uint16_t> image = MakeImage(9, 7, 3, 12, 1);
  std::vector<uint8_t> stream = EncodeImage(image, 9, 7, 3, 12, 1);
  int selection = 0;
  std::vector<uint8_t> oneComponentScan = stream;
  // Offset 4 is the scan's component count. Set to 1, it no longer covers the three components of
  // the frame, nor does it agree with the length of the segment.
  oneComponentScan[FindMarker(stream, 0xDA) + 4] = 1;
  EXPECT_FALSE(ReadSingleScanSelection(oneComponentScan.data(), oneComponentScan.size(), selection));
  // 0xC3 marks a lossless Huffman frame and 0xC0 a baseline DCT frame, where the same scan byte is
  // no predictor.
  stream[FindMarker(stream, 0xC3) + 1] = 0xC0;
  EXPECT_FALSE(ReadSingleScanSelection(stream.data(), stream.size(), selection));
}

// A 16-bit stream with a restart marker every `rowsPerInterval` rows, coded here with one
// fixed table (every difference category in 5 or 6 bits), as another writer would.
std::vector<uint8_t> RestartStream(const std::vector<uint16_t>& image, int w, int h, int rowsPerInterval) {
  // Start of image, then the frame header: length 11, 16 bits, height, width, and one component
  // with id 1 and no subsampling.
  std::vector<uint8_t> s = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 16, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8),
                            uint8_t(w), 1, 1, 0x11, 0};
  // 17 symbols: 15 of 5 bits, then 2 of 6 bits (no code of all ones).
  s.insert(s.end(), {0xFF, 0xC4, 0, 3 + 16 + 17, 0x00});
  // The entry at index k counts the codes of k + 1 bits, so the 15 stands for 5 bits and the 2 for
  // 6.
  const uint8_t counts[16] = {0, 0, 0, 0, 15, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  s.insert(s.end(), counts, counts + 16);
  for (int i = 0; i <= 16; ++i) s.push_back(uint8_t(i));
  // The interval is counted in samples, as one component makes each sample a coding unit. The
  // field has 16 bits, so w * rowsPerInterval must not exceed 65535.
  const unsigned ri = unsigned(w * rowsPerInterval);
  s.insert(s.end(), {0xFF, 0xDD, 0, 4, uint8_t(ri >> 8), uint8_t(ri)});
  // The scan uses component 1 with table 0, predictor 1 and no point transform, which the
  // prediction below has to match.
  s.insert(s.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 0, 0});
  // The canonical codes of the table above: categories 0 to 14 are the 5-bit values 0 to 14, and
  // the next code, 15, doubled for the extra bit gives 30 and 31 for categories 15 and 16. The
  // 6-bit value 63 stays free.
  auto code = [](int cat) -> std::pair<uint32_t, int> {
    return cat < 15 ? std::pair<uint32_t, int>{uint32_t(cat), 5} : std::pair<uint32_t, int>{uint32_t(30 + cat - 15), 6};
  };
  uint64_t acc = 0;
  int n = 0;
  // Appends the low `count` bits, highest first. Bits already written stay in acc above n and are
  // cut off by the cast to a byte. v must have no bits above `count`, or it would alter those
  // still waiting.
  auto put = [&](uint32_t v, int count) {
    acc = (acc << count) | v;
    n += count;
    while (n >= 8) {
      n -= 8;
      const uint8_t b = uint8_t(acc >> n);
      s.push_back(b);
      // A 0xFF in coded data is followed by a zero byte; without it the decoder would take the
      // pair for a marker.
      if (b == 0xFF) s.push_back(0);
    }
  };
  auto flush = [&] {
    // Fills the last byte with ones: with 3 bits waiting, five ones are added. On a byte boundary
    // nothing is written.
    if (n) put((1u << (8 - n)) - 1, 8 - n);
  };
  int interval = 0;
  for (int y = 0; y < h; ++y) {
    const bool first = y % rowsPerInterval == 0;
    if (first && y > 0) {
      // A marker has to start on a byte boundary, so the waiting bits go out first. Its two bytes
      // bypass put, which would stuff a zero after the 0xFF. The number runs from 0xD0 to 0xD7 and
      // starts again: ten markers end with 0xD0 and 0xD1.
      flush();
      s.push_back(0xFF);
      s.push_back(uint8_t(0xD0 + (interval++ & 7)));
    }
    for (int x = 0; x < w; ++x) {
      const int32_t cur = image[size_t(y) * w + x];
      int32_t pred;
      // The first row of an interval is predicted like the first row of an image: from 32768 at
      // its first sample, then from the left. Later rows take their first sample from the row
      // above.
      if (first) pred = x == 0 ? (1 << 15) : image[size_t(y) * w + x - 1];
      else pred = x == 0 ? image[size_t(y - 1) * w] : image[size_t(y) * w + x - 1];
      // Differences are kept modulo 65536, so 65535 after 0 becomes -1 and costs category 1. Held
      // in 32 bits, -32768 can still be negated below.
      const int32_t d = int16_t(uint16_t(cur - pred));
      const uint32_t a = uint32_t(d < 0 ? -d : d);
      // The category is the number of bits in the magnitude: 5 gives 32 - 29 = 3. Zero is handled
      // apart because __builtin_clz(0) is undefined.
      const int cat = a ? 32 - __builtin_clz(a) : 0;
      const auto [c, len] = code(cat);
      put(c, len);
      // The extra bits tell the values of a category apart: 5 is sent as 101, and -5 as the low
      // three bits of -6, 010. Category 16 holds a single value and sends none.
      if (cat > 0 && cat < 16) put(uint32_t(d < 0 ? d - 1 : d) & ((1u << cat) - 1), cat);
    }
  }
  flush();
  s.insert(s.end(), {0xFF, 0xD9});
  return s;
}

TEST(JpegLosslessDecode, RestartIntervalsStartThePredictionOver) {
  const int w = 19, h = 11;
  const std::vector<uint16_t> image = MakeImage(w, h, 1, 16, 5);
  // With 11 rows, intervals of 2 and 4 end in a shorter one, and an interval of 11 declares
  // restarts but needs no marker.
  for (int rows : {1, 2, 4, 11}) {
    const std::vector<uint8_t> stream = RestartStream(image, w, h, rows);
    std::vector<uint16_t> out(image.size());
    std::string error;
    ASSERT_TRUE(Decode(stream.data(), stream.size(), out.data(), out.size(), nullptr, &error)) << rows << error;
    EXPECT_EQ(out, image) << rows << " rows an interval";
  }
}

using Mutation = void (*)(std::vector<uint8_t>&);

// One way to spoil a valid stream. mutate is a plain function pointer, so its lambdas cannot
// capture anything.
struct Hostile {
  const char* name;
  Mutation mutate;
  size_t outSamples;  // 0: the image's own size
};

// The middle third of the coded data changed byte by byte, as damage on a disc or a wire does.
template <class Change>
void TouchMiddleThird(std::vector<uint8_t>& s, Change change) {
  // The scan header's length counts its own two bytes but not the marker, hence the 2 added to
  // find the first coded byte. The closing two-byte marker is left out of the range.
  const size_t scan = FindMarker(s, 0xDA);
  const size_t data = scan + 2 + ((size_t(s[scan + 2]) << 8) | s[scan + 3]);
  const size_t third = (s.size() - 2 - data) / 3;
  for (size_t i = data + third; i < data + 2 * third; ++i) change(s[i]);
}

// Offsets count from the frame header's content: 0 is the precision, 1 and 2 the height, 3 and 4
// the width, 5 the number of components.
void SetSof(std::vector<uint8_t>& s, size_t offset, uint8_t value) { s[FindMarker(s, 0xC3) + 4 + offset] = value; }

// Each entry edits a valid 21 x 13 stream of one 16-bit component. From the table marker, +4 is
// the table id, +5 to +20 the code counts and +21 the first symbol, so TableOverSubscribed asks
// for three codes of one bit where two exist. From the scan marker, +5 is the component id, +6 the
// table choice, +7 the predictor and +9 the point transform.
const Hostile kHostile[] = {
    {"Empty", [](std::vector<uint8_t>& s) { s.clear(); }, 0},
    {"NoStartOfImage", [](std::vector<uint8_t>& s) { s[1] = 0xD9; }, 0},
    {"TruncatedInHeader", [](std::vector<uint8_t>& s) { s.resize(std::min(s.size(), FindMarker(s, 0xC4) + 10)); }, 0},
    {"TruncatedInScan", [](std::vector<uint8_t>& s) { s.resize(FindMarker(s, 0xDA) + 40); }, 0},
    {"TruncatedBeforeLastRow", [](std::vector<uint8_t>& s) { s.resize(s.size() - 30); s.insert(s.end(), {0xFF, 0xD9}); }, 0},
    {"NoEndOfImage", [](std::vector<uint8_t>& s) { s.resize(s.size() - 2); }, 0},
    {"LossyFrameHeader", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xC3) + 1] = 0xC1; }, 0},
    {"ArithmeticFrameHeader", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xC3) + 1] = 0xCB; }, 0},
    {"NoFrameHeader", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xC3) + 1] = 0xE1; }, 0},
    {"NoScan", [](std::vector<uint8_t>& s) { s.resize(FindMarker(s, 0xDA)); s.insert(s.end(), {0xFF, 0xD9}); }, 0},
    {"NoHuffmanTable", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xC4) + 1] = 0xE2; }, 0},
    {"ScanUsesMissingTable", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xDA) + 6] = 0x30; }, 0},
    {"ScanNamesUnknownComponent", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xDA) + 5] = 9; }, 0},
    {"TableCountsPastSegment", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xC4) + 5 + 15] = 200; }, 0},
    {"TableOverSubscribed", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xC4) + 5] = 3; }, 0},
    {"TableSymbolTooLarge", [](std::vector<uint8_t>& s) {
       const size_t t = FindMarker(s, 0xC4) + 5;
       // The segment's length less 19 (2 of length, 1 of id, 16 counts) is the number of symbols.
       // 200 is no difference category, as these end at 16.
       for (size_t i = 0; i < s[FindMarker(s, 0xC4) + 3] - 19u; ++i) s[t + 16 + i] = 200;
     }, 0},
    {"HugeImage", [](std::vector<uint8_t>& s) { SetSof(s, 1, 0xFF); SetSof(s, 2, 0xFF); SetSof(s, 3, 0xFF); SetSof(s, 4, 0xFF); }, 0},
    {"BufferTooSmall", [](std::vector<uint8_t>&) {}, 10},
    {"ZeroWidth", [](std::vector<uint8_t>& s) { SetSof(s, 3, 0); SetSof(s, 4, 0); }, 0},
    {"HeightLeftToDnl", [](std::vector<uint8_t>& s) { SetSof(s, 1, 0); SetSof(s, 2, 0); }, 0},
    {"PrecisionOne", [](std::vector<uint8_t>& s) { SetSof(s, 0, 1); }, 0},
    {"PrecisionSeventeen", [](std::vector<uint8_t>& s) { SetSof(s, 0, 17); }, 0},
    {"NoComponents", [](std::vector<uint8_t>& s) { SetSof(s, 5, 0); }, 0},
    {"PredictorZero", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xDA) + 7] = 0; }, 0},
    {"PredictorEight", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xDA) + 7] = 8; }, 0},
    {"PointTransformTooLarge", [](std::vector<uint8_t>& s) { SetSof(s, 0, 8); s[FindMarker(s, 0xDA) + 9] = 8; }, 0},
    {"SegmentLengthPastEnd", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xC4) + 2] = 0x7F; }, 0},
    {"SegmentLengthOne", [](std::vector<uint8_t>& s) { s[FindMarker(s, 0xC4) + 3] = 1; s[FindMarker(s, 0xC4) + 2] = 0; }, 0},
    // Damage inside the coded data that still decodes to a full image, into other samples: the
    // scan then ends before or after its bytes do.
    {"BytesLeftBeforeEnd", [](std::vector<uint8_t>& s) { s.insert(s.end() - 2, {0x12, 0x34, 0x56}); }, 0},
    {"MiddleThirdInverted", [](std::vector<uint8_t>& s) { TouchMiddleThird(s, [](uint8_t& b) { b ^= 0xFF; }); }, 0},
    {"MiddleThirdZeroed", [](std::vector<uint8_t>& s) { TouchMiddleThird(s, [](uint8_t& b) { b = 0; }); }, 0},
    {"GarbageScanData", [](std::vector<uint8_t>& s) {
       // All ones is never a code: the tables leave it out.
       for (size_t i = FindMarker(s, 0xDA) + 10; i + 2 < s.size(); i += 2) { s[i] = 0xFF; s[i + 1] = 0x00; }
     }, 0},
};

class JpegLosslessHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(JpegLosslessHostile, RefusedWithAReason) {
  const int w = 21, h = 13;
  const std::vector<uint16_t> image = MakeImage(w, h, 1, 16, 11);
  std::vector<uint8_t> stream = EncodeImage(image, w, h, 1, 16);
  GetParam().mutate(stream);
  // An exact-size copy, so that any read past the stream trips the address checker.
  std::vector<uint8_t> exact(stream);
  exact.shrink_to_fit();
  // Except for BufferTooSmall, which offers 10 of the 273 samples needed, the buffer fits the
  // original image. The output vector has exactly the offered size, so a write beyond it can be
  // caught as well.
  const size_t samples = GetParam().outSamples ? GetParam().outSamples : image.size();
  std::vector<uint16_t> out(samples);
  std::string error;
  // The emptied stream is passed as a null pointer with size 0. A bare false is not enough: the
  // caller must also get a reason.
  EXPECT_FALSE(Decode(exact.empty() ? nullptr : exact.data(), exact.size(), out.data(), out.size(), nullptr, &error));
  EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Streams, JpegLosslessHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegLosslessDecode, RestartMarkersMissingOrOutOfOrderAreRefused) {
  const int w = 19, h = 11;
  const std::vector<uint16_t> image = MakeImage(w, h, 1, 16, 5);
  const std::vector<uint8_t> good = RestartStream(image, w, h, 2);
  // Three faults in one valid stream of two-row intervals: the first two markers exchanged, the
  // first one cut out, and an interval of 39 samples that ends inside a row of 19. The positions
  // are taken from the untouched copy before any edit.
  std::vector<uint8_t> swapped = good, dropped = good, odd = good;
  const size_t first = FindMarker(good, 0xD0), second = FindMarker(good, 0xD1);
  ASSERT_NE(first, std::string::npos);
  swapped[first + 1] = 0xD1;
  swapped[second + 1] = 0xD0;
  dropped.erase(dropped.begin() + long(first), dropped.begin() + long(first) + 2);
  odd[FindMarker(odd, 0xDD) + 5] = uint8_t(w * 2 + 1);
  for (const auto* s : {&swapped, &dropped, &odd}) {
    std::vector<uint16_t> out(image.size());
    std::string error;
    EXPECT_FALSE(Decode(s->data(), s->size(), out.data(), out.size(), nullptr, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(JpegLosslessDecode, ByteOutputRefusesWideStreams) {
  const std::vector<uint16_t> image = MakeImage(8, 8, 1, 9, 1);
  const std::vector<uint8_t> stream = EncodeImage(image, 8, 8, 1, 9);
  // The right number of samples for 8 x 8, so the size of the buffer cannot be the cause of the
  // refusal; the 9-bit precision is.
  std::vector<uint8_t> out(64);
  EXPECT_FALSE(Decode(stream.data(), stream.size(), out.data(), out.size()));
}

// A bounded random-mutation run: flipped bytes, cut streams and spliced markers must end
// in a clean refusal or a decode, never a read or write out of bounds (the sanitizers watch).
TEST(JpegLosslessDecode, SurvivesRandomMutations) {
  const int w = 33, h = 17;
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(EncodeImage(MakeImage(w, h, 1, 16, 1), w, h, 1, 16));
  seeds.push_back(EncodeImage(MakeImage(w, h, 3, 8, 2), w, h, 3, 8, 6, 1));
  seeds.push_back(RestartStream(MakeImage(w, h, 1, 16, 3), w, h, 3));
  std::mt19937 rng(12345);
  // Fits the largest seed, three components of 33 x 17. A mutated header that asks for more has to
  // be refused.
  std::vector<uint16_t> out(size_t(w) * h * 3);
  // Counts the decodes, so that a decoder which refuses everything cannot pass.
  int decoded = 0;
  for (int round = 0; round < 6000; ++round) {
    std::vector<uint8_t> s = seeds[size_t(round) % seeds.size()];
    const int edits = 1 + int(rng() % 4);
    // Stops once a cut has emptied the stream, since the position is taken modulo its size.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s[at] = uint8_t(rng()); break;
        case 1: s[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 2: s.resize(at); break;
        default: s.insert(s.begin() + long(at), {0xFF, uint8_t(0xC0 + rng() % 64)}); break;
      }
    }
    // Cuts leave spare capacity behind the data, where a read too far would go unnoticed; this
    // asks for it to be released.
    s.shrink_to_fit();
    std::string error;
    if (Decode(s.empty() ? nullptr : s.data(), s.size(), out.data(), out.size(), nullptr, &error)) ++decoded;
    else ASSERT_FALSE(error.empty());
  }
  // Flips inside the entropy-coded data mostly still decode (to other samples).
  EXPECT_GT(decoded, 0);
}

}  // namespace
