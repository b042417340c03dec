// Decodes streams made by dcmcjpeg (and the JPEG files that ship with pydicom) and compares the
// samples with dcmdjpeg's decode of the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "viewer/imaging/codecs/JpegCodec.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

using tavren::imaging::JpegDecodeMemory;
using tavren::imaging::JpegStreamInfo;
using tavren::imaging::ReadJpegStreamInfo;

namespace {

struct ReferenceCase {
  const char* name;
  const char* source;  // generated image kind, or a pydicom test file name
  std::vector<std::string> options;
  int precision;  // expected SOF precision
  bool lossless;
};

using JpegReferenceTest = tavren::test::CodecReferenceTest<ReferenceCase>;

TEST_P(JpegReferenceTest, DecodesLikeDcmdjpeg) {
  const ReferenceCase& c = GetParam();
  const tavren::test::CodecFixture& f = fixture_;

  JpegStreamInfo info;
  ASSERT_TRUE(ReadJpegStreamInfo(f.stream.data(), f.stream.size(), info));
  EXPECT_EQ(info.precision, c.precision);
  EXPECT_EQ(info.lossless, c.lossless);

  // The depth a frame decoder asks for: bytes for 8-bit data, Bits Stored otherwise; and the
  // colour model the data set labels the samples with.
  const int bits = f.allocated == 8 ? 8 * f.samples : f.stored;
  std::vector<uint8_t> out(f.reference.size(), 0xEE);
  ASSERT_TRUE(JpegDecodeMemory(f.stream.data(), f.stream.size(), bits, out.data(), out.size(), nullptr,
                               f.photometric.starts_with("YBR")));
  if (c.lossless) EXPECT_EQ(out, f.reference);
  else EXPECT_LE(tavren::test::LargestDifference(out, f.reference, f.allocated), 2);
}

const ReferenceCase kCases[] = {
    {"Baseline8", "grey8", {"+eb"}, 8, false},
    {"Lossless8", "grey8", {"+e1"}, 8, true},
    {"Lossless8Predictor7PointTransform2", "grey8", {"+el", "+sv", "7", "+pt", "2"}, 8, true},
    {"Extended12", "grey12", {"+ee"}, 12, false},
    {"Extended12BitsStored11", "bits11", {"+ee"}, 12, false},
    {"Lossless12Precision12", "grey12", {"+e1", "+pl"}, 12, true},
    {"Lossless12Precision16", "grey12", {"+e1"}, 16, true},
    {"Lossless16", "grey16", {"+e1"}, 16, true},
    {"Lossless16Predictor2", "grey16", {"+el", "+sv", "2"}, 16, true},
    {"Lossless16Predictor3", "grey16", {"+el", "+sv", "3"}, 16, true},
    {"Lossless16Predictor4", "grey16", {"+el", "+sv", "4"}, 16, true},
    {"Lossless16Predictor5", "grey16", {"+el", "+sv", "5"}, 16, true},
    {"Lossless16Predictor6", "grey16", {"+el", "+sv", "6"}, 16, true},
    {"Lossless16Predictor7PointTransform5", "grey16", {"+el", "+sv", "7", "+pt", "5"}, 16, true},
    {"Lossless12Predictor4Precision12", "grey12", {"+el", "+sv", "4", "+pl"}, 12, true},
    {"LosslessRgbPredictor5", "rgb8", {"+el", "+sv", "5"}, 8, true},
    {"LosslessSigned16", "signed16", {"+e1"}, 16, true},
    {"LosslessBitsStored10Precision12", "bits10", {"+e1", "+pl"}, 12, true},
    {"LosslessBitsStored10", "bits10", {"+e1"}, 16, true},
    {"LosslessBitsStored11", "bits11", {"+e1"}, 16, true},
    {"LosslessBitsStored13", "bits13", {"+e1"}, 16, true},
    {"LosslessBitsStored15", "bits15", {"+e1"}, 16, true},
    {"LosslessRgb", "rgb8", {"+e1"}, 8, true},
    {"BaselineRgb", "rgb8", {"+eb"}, 8, false},
    {"PydicomLosslessRgb", "SC_rgb_jpeg_gdcm.dcm", {}, 8, true},
    {"PydicomExtended12", "JPEG-lossy.dcm", {}, 12, false},
    {"PydicomExtended12Second", "JPGExtended.dcm", {}, 12, false},
    {"PydicomBaselineYbrFull", "SC_rgb_jpeg_dcmtk.dcm", {}, 8, false},
    {"PydicomBaselineYbr422", "SC_rgb_dcmtk_+eb+cy+np.dcm", {}, 8, false},
    {"PydicomBaselineOddSize", "SC_rgb_small_odd_jpeg.dcm", {}, 8, false},
    {"PydicomBaselineAdobeRgb", "SC_rgb_jpeg_app14_dcmd.dcm", {}, 8, false},
    {"PydicomBaselineAdobeRgbDcmtk", "SC_rgb_dcmtk_+eb+cr.dcm", {}, 8, false},
    // Labelled RGB, numbered 1, 2, 3 as JFIF numbers YCbCr, but with no marker: the label decides.
    {"PydicomBaselineUnmarkedNumberedLikeJfif", "SC_rgb_jpeg_lossy_gdcm.dcm", {}, 8, false},
    // RGB coded as it is, with no marker and components numbered 0, 1, 2: the label decides
    // (near-white, which a YCbCr reading turns magenta); its twin says so by an Adobe marker.
    {"PydicomBaselineUnmarkedRgb", "SC_jpeg_no_color_transform.dcm", {}, 8, false},
    {"PydicomBaselineAdobeUntransformedRgb", "SC_jpeg_no_color_transform_2.dcm", {}, 8, false},
};

INSTANTIATE_TEST_SUITE_P(Streams, JpegReferenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Our lossless streams, wrapped in a file, decode in dcmdjpeg and pydicom to the very samples
// they were made from (check_lossless.py).
struct EncodedCase {
  const char* name;
  int bits;  // JpegEncodeMemory's depth
  int width, height, samples, stored;
  bool extremes;  // 0 and the top of the range alternating: the widest differences
};

class LosslessStreamsInReferenceTools : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(LosslessStreamsInReferenceTools, DecodeBitForBit) {
  const EncodedCase& c = GetParam();
  const size_t count = size_t(c.width) * c.height * c.samples;
  std::vector<uint8_t> pixels = tavren::test::TestImage(count, c.stored, 7);
  if (c.extremes)
    for (size_t i = 0; i < count; i += 2) std::memset(&pixels[i * (c.stored > 8 ? 2 : 1)], 0xFF, c.stored > 8 ? 2 : 1);
  std::vector<uint8_t> stream;
  ASSERT_TRUE(tavren::imaging::JpegEncodeMemory(pixels.data(), c.width, c.height, c.bits, 0, stream));
  tavren::test::TempDir dir;
  const auto streamPath = dir.path() / "frame.jpg", samplesPath = dir.path() / "samples.raw";
  std::ofstream(streamPath, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), long(stream.size()));
  std::ofstream(samplesPath, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), long(pixels.size()));
  std::string report;
  EXPECT_EQ(tavren::test::RunProgram({TAVREN_TEST_PYTHON,
                                      TAVREN_SOURCE_DIR "/viewer/imaging/codecs/tests/check_lossless.py",
                                      streamPath.string(), samplesPath.string(), std::to_string(c.height),
                                      std::to_string(c.width), std::to_string(c.samples), std::to_string(c.stored),
                                      "1.2.840.10008.1.2.4.70"},
                                     &report),
            0)
      << report;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LosslessStreamsInReferenceTools,
    ::testing::Values(EncodedCase{"Grey8", 8, 67, 45, 1, 8, false}, EncodedCase{"Rgb", 24, 33, 21, 3, 8, false},
                      EncodedCase{"Grey12", 12, 67, 45, 1, 12, false}, EncodedCase{"Grey16", 16, 67, 45, 1, 16, false},
                      EncodedCase{"Grey16Extremes", 16, 31, 9, 1, 16, true}, EncodedCase{"OnePixel", 16, 1, 1, 1, 16, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
