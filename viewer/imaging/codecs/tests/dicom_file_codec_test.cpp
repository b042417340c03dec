// JPEG and JPEG 2000 files opened by the image file object, frames decoded at open and on
// demand, compared with the reference tools' decode of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/codecs/Jpeg2000Codec.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

using tavren::imaging::MCBitmap;
using tavren::imaging::MCDicomFile;

namespace {

struct FileCase {
  const char* name;
  const char* source;  // generated image kind, or a pydicom test file name
  std::vector<std::string> options;
  int frames;
  int tolerance;
};

// The pixels of a frame bitmap without row padding.
std::vector<uint8_t> FramePixels(const MCBitmap& bitmap) {
  const size_t rowBytes = size_t(bitmap.GetWidth()) * size_t(bitmap.GetHeader().bitsPerPixel / 8);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetBits() + size_t(y) * size_t(bitmap.GetRowBytes());
    pixels.insert(pixels.end(), row, row + rowBytes);
  }
  return pixels;
}

using DicomFileCodecTest = tavren::test::CodecReferenceTest<FileCase>;

TEST_P(DicomFileCodecTest, FramesMatchTheReferenceAtOpenAndOnDemand) {
  const FileCase& c = GetParam();
  const tavren::test::CodecFixture& f = fixture_;
  const size_t frameBytes = f.reference.size();
  ASSERT_EQ(f.allFrames.size(), frameBytes * size_t(c.frames));

  enum { kAtOpen, kOnDemand, kFirstFrameAtOpen };
  for (const int mode : {kAtOpen, kOnDemand, kFirstFrameAtOpen}) {
    SCOPED_TRACE(mode == kAtOpen ? "decoded at open" : mode == kOnDemand ? "on demand" : "first frame at open");
    MCDicomFile file;
    const std::string path = f.file.string();
    ASSERT_TRUE(mode == kAtOpen     ? file.OpenDirect(path, true)
                : mode == kOnDemand ? file.OpenOnDemand(path, true)
                                    : file.OpenAndDecode(path));
    // Opened to decode only its first frame, a compressed file counts one frame.
    const int frames = mode == kFirstFrameAtOpen ? 1 : c.frames;
    ASSERT_EQ(file.GetFrameCount(), frames);
    for (int i = 0; i < frames; ++i) {
      const MCBitmap* frame = file.GetFrame(uint32_t(i));
      ASSERT_NE(frame, nullptr) << "frame " << i;
      const std::vector<uint8_t> reference(f.allFrames.begin() + ptrdiff_t(frameBytes) * i,
                                           f.allFrames.begin() + ptrdiff_t(frameBytes) * (i + 1));
      EXPECT_LE(tavren::test::LargestDifference(FramePixels(*frame), reference, f.allocated), c.tolerance)
          << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DicomFileCodecTest,
    ::testing::Values(FileCase{"JpegLosslessGrey16", "grey16x2", {"+e1"}, 2, 0},
                      FileCase{"JpegLosslessBitsStored10", "bits10", {"+e1", "+pl"}, 1, 0},
                      FileCase{"JpegExtended12", "grey12", {"+ee"}, 1, 2},
                      FileCase{"JpegLosslessRgb", "rgb8x2", {"+e1"}, 2, 0},
                      FileCase{"JpegBaselineRgb", "rgb8", {"+eb"}, 1, 2},
                      FileCase{"Jpeg2000LosslessSigned16", "signed16x2", {"j2k"}, 2, 0},
                      FileCase{"Jpeg2000LosslessRgb", "rgb8", {"j2k"}, 1, 0},
                      FileCase{"PydicomJpeg2000", "MR_small_jp2klossless.dcm", {}, 1, 0},
                      FileCase{"PydicomJpegBaselineYbr", "SC_rgb_jpeg_dcmtk.dcm", {}, 1, 2},
                      FileCase{"PydicomJpegBaselineUnmarkedRgb", "SC_jpeg_no_color_transform.dcm", {}, 1, 2},
                      FileCase{"PydicomJpegBaselineUnmarkedNumberedLikeJfif", "SC_rgb_jpeg_lossy_gdcm.dcm", {}, 1,
                               2}),
    [](const auto& info) { return std::string(info.param.name); });

// Signed JPEG 2000 files whose samples leave the range they declare, or whose stream calls
// its samples unsigned while the data set says signed, decode to the samples pydicom reads.
TEST(DicomFileCodec, SignedJpeg2000FilesDecodeAsPydicomReadsThem) {
  for (const char* name : {"JPEG2000.dcm", "J2K_pixelrep_mismatch.dcm"}) {
    const std::filesystem::path path = tavren::test::PydicomTestFile(name);
    if (path.empty()) TAVREN_MISSING_TOOL() << "pydicom's " << name << " is not installed";
    tavren::test::TempDir dir;
    const std::string expectedPath = (dir / "expected.raw").string();
    ASSERT_EQ(tavren::test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                                        "import sys, pydicom; a = pydicom.dcmread(sys.argv[1]).pixel_array; "
                                        "open(sys.argv[2], 'wb').write(a.astype('<i2').tobytes())",
                                        path.string(), expectedPath}),
              0);
    const std::vector<uint8_t> expected = tavren::test::ReadFileBytes(expectedPath);
    MCDicomFile file;
    ASSERT_TRUE(file.OpenDirect(path.string(), true)) << name;
    const MCBitmap* frame = file.GetFrame(0);
    ASSERT_NE(frame, nullptr) << name;
    EXPECT_EQ(FramePixels(*frame), expected) << name;
  }
}

tavren::dicom::MCFrameDataTag* PixelData(MCDicomFile& file) {
  for (const auto& tag : file.dicom.Tags())
    if (tag->group == 0x7FE0 && tag->element == 0x0010 && tag->IsFrameData())
      return static_cast<tavren::dicom::MCFrameDataTag*>(tag.get());
  return nullptr;
}

tavren::dicom::MCDicomTag* FirstFragment(MCDicomFile& file) {
  tavren::dicom::MCFrameDataTag* pixels = PixelData(file);
  return pixels && pixels->GetChildCount() > 1 ? pixels->GetChild(1) : nullptr;
}

TEST(DicomFileCodec, DamagedFragments) {
  tavren::test::TempDir dir;
  std::filesystem::create_directories(dir / "jpeg");
  std::filesystem::create_directories(dir / "j2k");
  {
    // A JPEG fragment cut short still gives a whole frame: the rows decoded before the cut,
    // the rest black.
    const tavren::test::CodecFixture f = tavren::test::MakeCodecFixture(dir / "jpeg", "grey16", {"+e1"});
    ASSERT_FALSE(f.stream.empty());
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(f.file.string(), true));
    tavren::dicom::MCDicomTag* fragment = FirstFragment(file);
    ASSERT_NE(fragment, nullptr);
    fragment->value.resize(fragment->value.size() / 2);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(file.DecodeJpegFrame(0, raw));
    ASSERT_EQ(raw.size(), f.reference.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 2 * f.columns, f.reference.begin()));
    EXPECT_EQ(raw.back(), 0);
    EXPECT_NE(file.GetFrame(0), nullptr);
    // No fragment for the frame: no frame.
    EXPECT_FALSE(file.DecodeJpegFrame(1, raw));
    fragment->value.clear();
    EXPECT_FALSE(file.DecodeJpegFrame(0, raw));
  }
  {
    // A JPEG 2000 fragment that does not decode leaves the frame's slot empty.
    const tavren::test::CodecFixture f = tavren::test::MakeCodecFixture(dir / "j2k", "grey16", {"j2k"});
    ASSERT_FALSE(f.stream.empty());
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(f.file.string(), true));
    tavren::dicom::MCDicomTag* fragment = FirstFragment(file);
    ASSERT_NE(fragment, nullptr);
    fragment->value.resize(40);
    std::vector<uint8_t> raw;
    EXPECT_FALSE(file.DecodeJpeg2000Frame(0, raw));
    EXPECT_TRUE(raw.empty());
    EXPECT_EQ(file.GetFrame(0), nullptr);
  }
}

TEST(DicomFileCodec, FramesCodeBackIntoTheirFragment) {
  tavren::test::TempDir dir;
  for (const char* kind : {"signed16", "rgb8", "grey8"}) {
    SCOPED_TRACE(kind);
    const std::filesystem::path folder = dir / kind;
    std::filesystem::create_directories(folder);
    const tavren::test::CodecFixture f = tavren::test::MakeCodecFixture(folder, kind, {"j2k"});
    ASSERT_FALSE(f.stream.empty());
    MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(f.file.string(), true));
    const MCBitmap* frame = file.GetFrame(0);
    ASSERT_NE(frame, nullptr);
    const MCBitmap original(*frame);
    tavren::dicom::MCFrameDataTag* pixels = PixelData(file);
    ASSERT_NE(pixels, nullptr);

    // Lossless: the fragment decodes to the same samples; items stay even.
    ASSERT_TRUE(file.EncodeJpeg2000Fragment(original, pixels, 0, 0.0f, true));
    const std::vector<uint8_t> lossless = FirstFragment(file)->value;
    EXPECT_EQ(lossless.size() % 2, 0u);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(file.DecodeJpeg2000Frame(0, raw));
    EXPECT_EQ(raw, f.reference);

    // A bitmap of another size is resampled to the frame's.
    MCBitmap smaller(original);
    ASSERT_TRUE(smaller.Resize(f.columns / 2, f.rows / 2, 0));
    ASSERT_TRUE(file.EncodeJpeg2000Fragment(smaller, pixels, 0, 0.0f, true));
    tavren::imaging::Jpeg2000StreamInfo info;
    const std::vector<uint8_t>& resized = FirstFragment(file)->value;
    ASSERT_TRUE(tavren::imaging::ReadJpeg2000StreamInfo(resized.data(), resized.size(), info));
    EXPECT_EQ(info.width, f.columns);
    EXPECT_EQ(info.height, f.rows);

    // No fragment for the frame, or a bitmap with no layout in a codestream: nothing changes.
    EXPECT_FALSE(file.EncodeJpeg2000Fragment(original, pixels, 1, 0.0f, true));
    MCBitmap wide(original);
    ASSERT_GT(wide.ConvertTo32Bit(), 0);
    const std::vector<uint8_t> before = FirstFragment(file)->value;
    EXPECT_FALSE(file.EncodeJpeg2000Fragment(wide, pixels, 0, 0.0f, false));
    EXPECT_EQ(FirstFragment(file)->value, before);
  }
}

// A frame stored as a whole JP2 file decodes from its codestream box, with nothing noted.
TEST(DicomFileCodec, Jp2FragmentDecodesFromItsCodestream) {
  const std::filesystem::path jp2 = tavren::test::PydicomTestFile("GDCMJ2K_TextGBR.dcm");
  if (jp2.empty()) TAVREN_MISSING_TOOL() << "pydicom's test file GDCMJ2K_TextGBR.dcm is not installed";
  MCDicomFile file;
  ASSERT_TRUE(file.OpenAndDecode(jp2.string()));
  const MCBitmap* frame = file.GetFrame(0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetHeader().width, file.dicom.columns);
  EXPECT_EQ(frame->GetHeader().height, file.dicom.rows);
  EXPECT_EQ(file.GetFrameDamage(0), "");
}

}  // namespace
