// Decodes streams made by dcmcjpeg (and the JPEG files that ship with pydicom) and compares the
// samples with dcmdjpeg's decode of the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/TestSupport.h"
#include "viewer/imaging/codecs/JpegCodec.h"
#include "viewer/imaging/codecs/tests/RunProgram.h"

namespace fs = std::filesystem;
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

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JpegReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(JpegReferenceTest, DecodesLikeDcmdjpeg) {
  const ReferenceCase& c = GetParam();
  std::string source = c.source;
  if (source.ends_with(".dcm")) {
    const fs::path file = tavren::test::PydicomTestFile(source);
    if (file.empty()) GTEST_SKIP() << "pydicom's test file " << source << " is not installed";
    source = "file:" + file.string();
  }
  tavren::test::TempDir dir;
  std::vector<std::string> args = {
      "/usr/bin/python3", TAVREN_SOURCE_DIR "/viewer/imaging/codecs/tests/jpeg_fixture.py",
      dir.path().string(), source};
  args.insert(args.end(), c.options.begin(), c.options.end());
  ASSERT_EQ(tavren::test::RunProgram(args), 0) << "fixture for " << c.name;

  const std::vector<uint8_t> stream = ReadAll(dir / "frame.jpg");
  const std::vector<uint8_t> reference = ReadAll(dir / "reference.raw");
  int rows = 0, columns = 0, samples = 0, allocated = 0, stored = 0;
  std::ifstream(dir / "info.txt") >> rows >> columns >> samples >> allocated >> stored;
  ASSERT_GT(rows * columns, 0);

  JpegStreamInfo info;
  ASSERT_TRUE(ReadJpegStreamInfo(stream.data(), stream.size(), info));
  EXPECT_EQ(info.precision, c.precision);
  EXPECT_EQ(info.lossless, c.lossless);

  // The depth a frame decoder asks for: bytes for 8-bit data, Bits Stored otherwise.
  const int bits = allocated == 8 ? 8 * samples : stored;
  std::vector<uint8_t> out(reference.size(), 0xEE);
  ASSERT_EQ(out.size(), size_t(rows) * columns * samples * (allocated / 8));
  ASSERT_TRUE(JpegDecodeMemory(stream.data(), stream.size(), bits, out.data(), out.size()));

  if (c.lossless) {
    EXPECT_EQ(out, reference);
    return;
  }
  int worst = 0;
  if (allocated == 8) {
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - reference[i]));
  } else {
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      const int a = out[i] | (out[i + 1] << 8), b = reference[i] | (reference[i + 1] << 8);
      worst = std::max(worst, std::abs(a - b));
    }
  }
  EXPECT_LE(worst, 2);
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
    // Labelled RGB but coded as YCbCr without a marker saying so: the library's reading of the
    // stream (colour bars come out red, green, blue) beats the label, which dcmdjpeg follows
    // unless told to guess.
    {"PydicomBaselineUnmarkedYbr", "SC_rgb_jpeg_lossy_gdcm.dcm", {"dcmdjpeg:+cgl"}, 8, false},
};

INSTANTIATE_TEST_SUITE_P(Streams, JpegReferenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
