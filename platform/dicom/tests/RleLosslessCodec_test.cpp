// RLE Lossless files decoded by the layer: the pixels dcmdrle gives, and damaged streams refused
// (run under the sanitizers, so an over-read fails the test).
#include "DicomDataSet.h"
#include "DicomTestSupport.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tavren::dicom;
using namespace tavren::dicom::test;

class RleFiles : public ::testing::TestWithParam<ImageShape> {};

TEST_P(RleFiles, DecodeAsDcmdrleDecodes) {
  const ImageShape& c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.dcm"), rle = dir.file("rle.dcm");
  writeTestImage(source, shapedImage(c));
  {
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(source));
    ASSERT_TRUE(ds.writeFile(rle, TransferSyntax::Rle));
  }
  const std::string reference = dir.file("reference.dcm"), ours = dir.file("ours.dcm");
  std::string log;
  ASSERT_EQ(runTool({"dcmdrle", rle, reference}, &log), 0) << log;
  DicomDataSet ds;
  ASSERT_TRUE(ds.readFile(rle));
  std::string error;
  ASSERT_TRUE(ds.writeFile(ours, TransferSyntax::ExplicitLittleEndian, 0, &error)) << error;
  uint16_t planarReference = 9, planarOurs = 9;
  const std::vector<uint8_t> expected = plainPixels(reference, &planarReference);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(plainPixels(ours, &planarOurs), expected);
  EXPECT_EQ(planarOurs, planarReference);

  // Pixels asked for whole (to code them again) are the same; colour by plane comes back by pixel.
  if (c.planar == 1) return;
  const std::string jpeg = dir.file("jpeg.dcm"), back = dir.file("back.dcm");
  DicomDataSet again;
  ASSERT_TRUE(again.readFile(rle));
  ASSERT_TRUE(again.writeFile(jpeg, TransferSyntax::JpegLossless, 0, &error)) << error;
  EXPECT_EQ(fileTransferSyntax(jpeg), TransferSyntax::JpegLossless);
  DicomDataSet coded;
  ASSERT_TRUE(coded.readFile(jpeg));
  ASSERT_TRUE(coded.writeFile(back, TransferSyntax::ExplicitLittleEndian, 0, &error)) << error;
  EXPECT_EQ(plainPixels(back), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, RleFiles, ::testing::ValuesIn(kImageShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// One RLE fragment: a header of `count` segments at `offsets`, then `body`.
std::vector<uint8_t> rleFragment(uint32_t count, const std::vector<uint32_t>& offsets, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> f(64, 0);
  std::memcpy(f.data(), &count, 4);
  for (std::size_t i = 0; i < offsets.size() && i < 15; ++i) std::memcpy(f.data() + 4 * (i + 1), &offsets[i], 4);
  f.insert(f.end(), body.begin(), body.end());
  if (f.size() % 2) f.push_back(0);
  return f;
}

// A 16-bit grey RLE file of the given size whose Pixel Data holds these fragments.
void writeRleFile(const std::string& path, Uint16 rows, Uint16 columns, int frames,
                  const std::vector<std::vector<uint8_t>>& fragments) {
  DcmFileFormat file;
  DcmDataset* ds = file.getDataset();
  ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
  ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.9.1");
  ds->putAndInsertUint16(DCM_Rows, rows);
  ds->putAndInsertUint16(DCM_Columns, columns);
  ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds->putAndInsertUint16(DCM_BitsAllocated, 16);
  ds->putAndInsertUint16(DCM_BitsStored, 16);
  ds->putAndInsertUint16(DCM_HighBit, 15);
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
  ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
  auto* seq = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
  seq->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
  for (const auto& f : fragments) {
    auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    item->putUint8Array(f.data(), static_cast<unsigned long>(f.size()));
    seq->insert(item);
  }
  auto* pixels = new DcmPixelData(DCM_PixelData);
  pixels->putOriginalRepresentation(EXS_RLELossless, nullptr, seq);
  ds->insert(pixels);
  ASSERT_TRUE(file.saveFile(path.c_str(), EXS_RLELossless).good());
}

// Damaged streams are not decoded (the file keeps them as they are): segments that stop short of
// their frame, and runs that reach past it.
TEST(RleDecoding, DamagedStreamsAreRefusedNeverOverRead) {
  // 4 x 2 pixels: the high-byte segment, then the low-byte one, each one literal run of 8.
  const std::vector<uint8_t> high = {7, 1, 2, 3, 4, 5, 6, 7, 8}, low = {7, 9, 9, 9, 9, 9, 9, 9, 9};
  std::vector<uint8_t> both = high;
  both.insert(both.end(), low.begin(), low.end());
  const struct {
    const char* name;
    Uint16 rows, columns;
    int frames;
    std::vector<std::vector<uint8_t>> fragments;
    bool decoded;
  } cases[] = {
      {"valid", 2, 4, 1, {rleFragment(2, {64, 73}, both)}, true},
      {"fragment shorter than its header", 2, 4, 1, {std::vector<uint8_t>(10, 2)}, false},
      {"no segments", 2, 4, 1, {rleFragment(0, {}, both)}, false},
      {"sixteen segments", 2, 4, 1, {rleFragment(16, {64, 73}, both)}, false},
      {"one segment for two bytes a sample", 2, 4, 1, {rleFragment(1, {64}, both)}, false},
      {"offset past the fragment", 2, 4, 1, {rleFragment(2, {64, 100000}, both)}, false},
      {"offset inside the header", 2, 4, 1, {rleFragment(2, {10, 73}, both)}, false},
      {"offsets out of order", 2, 4, 1, {rleFragment(2, {73, 64}, both)}, false},
      {"literal runs past their segments", 2, 4, 1, {rleFragment(2, {64, 68}, {7, 1, 2, 3, 127, 1})}, false},
      {"repeat run past the frame", 2, 4, 1, {rleFragment(2, {64, 66}, {0x81, 5, 0x81, 6})}, false},
      {"fewer fragments than frames (decoded as dcmdrle does)", 2, 4, 3, {rleFragment(2, {64, 73}, both)}, true},
      {"frames larger than an element holds", 65535, 65535, 1, {rleFragment(2, {64, 73}, both)}, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file("in.dcm"), out = dir.file("out.dcm");
    writeRleFile(in, c.rows, c.columns, c.frames, c.fragments);
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(in));
    // Pixels that cannot be decoded are written as they came, in their own syntax.
    std::string error, written;
    ASSERT_TRUE(ds.writeFile(out, TransferSyntax::ExplicitLittleEndian, 0, &error, &written)) << error;
    EXPECT_EQ(written, c.decoded ? TransferSyntax::ExplicitLittleEndian : TransferSyntax::Rle);
  }
  // The valid one decodes to its samples, little-endian.
  writeRleFile(dir.file("in.dcm"), 2, 4, 1, {rleFragment(2, {64, 73}, both)});
  DicomDataSet ds;
  ASSERT_TRUE(ds.readFile(dir.file("in.dcm")));
  ASSERT_TRUE(ds.writeFile(dir.file("out.dcm"), TransferSyntax::ExplicitLittleEndian));
  const std::vector<uint8_t> pixels = plainPixels(dir.file("out.dcm"));
  ASSERT_EQ(pixels.size(), 16u);
  EXPECT_EQ(pixels[0], 9);
  EXPECT_EQ(pixels[1], 1);
  EXPECT_EQ(pixels[15], 8);
}

}  // namespace
