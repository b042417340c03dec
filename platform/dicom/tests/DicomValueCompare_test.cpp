// An image received again against the copy the archive stored: the same values in any syntax
// are the same image; a changed value, element or pixel is not.
#include "DicomDataSet.h"
#include "DicomTestSupport.h"
#include "DicomValueCompare.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <functional>
#include <string>

namespace {

using namespace tavren::dicom;
using namespace tavren::dicom::test;

// The image read whole, or with its pixels left in the file as a received image's are.
DicomDataSet read(const std::string& path, bool whole) {
  DicomDataSet ds;
  EXPECT_TRUE(whole ? ds.readFile(path) : ds.readFileAttributes(path)) << path;
  return ds;
}

class SameValues : public ::testing::TestWithParam<ImageShape> {};

// Each syntax the archive stores in or a sender may use, against the uncompressed original both
// ways round: the compressed copy as the one stored, and as the one received.
TEST_P(SameValues, TheSameImageInAnotherSyntaxHoldsTheSameValues) {
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  writeTestImage(source, shapedImage(GetParam()));
  for (const char* syntax : {TransferSyntax::ImplicitLittleEndian, TransferSyntax::ExplicitBigEndian,
                             TransferSyntax::JpegLossless, TransferSyntax::JpegLosslessSV1, TransferSyntax::Rle,
                             TransferSyntax::JpegLsLossless, TransferSyntax::Jpeg2000Lossless}) {
    SCOPED_TRACE(syntax);
    const std::string copy = dir.file(std::string(syntax) + ".dcm");
    std::string error, written;
    ASSERT_TRUE(read(source, true).writeFile(copy, syntax, 0, &error, &written)) << error;
    ASSERT_EQ(written, syntax);
    for (bool whole : {true, false}) {
      EXPECT_TRUE(sameValuesAsFile(read(source, whole), copy));
      EXPECT_TRUE(sameValuesAsFile(read(copy, whole), source));
    }
  }
}

// Planar colour leaves the lossless JPEG codec interleaved: its Planar Configuration tells.
constexpr ImageShape kInterleaved[] = {kImageShapes[0], kImageShapes[1], kImageShapes[2], kImageShapes[3]};
INSTANTIATE_TEST_SUITE_P(Images, SameValues, ::testing::ValuesIn(kInterleaved),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes against a stored copy in the archive's syntax. The image is larger than the piece the
// pixels are compared by, and its last pixel is one of the changes.
TEST(SameValuesChanged, AChangedValueElementOrPixelIsAnotherImage) {
  TempDir dir;
  TestImage image;
  image.rows = 1024;
  image.columns = 600;
  const std::string source = dir.file("source.dcm"), stored = dir.file("stored.dcm");
  writeTestImage(source, image);
  ASSERT_TRUE(read(source, true).writeFile(stored, TransferSyntax::JpegLossless));
  const struct {
    const char* change;
    std::function<void(DcmDataset&)> apply;
    bool same;
  } cases[] = {
      {"nothing", [](DcmDataset&) {}, true},
      {"a trailing blank", [](DcmDataset& d) { d.putAndInsertString(DCM_PatientName, "DOE^JOHN "); }, true},
      {"the name", [](DcmDataset& d) { d.putAndInsertString(DCM_PatientName, "DOE^JANE"); }, false},
      {"an element added", [](DcmDataset& d) { d.putAndInsertString(DCM_StudyDescription, "HEAD"); }, false},
      {"an element removed", [](DcmDataset& d) { d.findAndDeleteElement(DCM_SeriesNumber); }, false},
      {"the last pixel",
       [](DcmDataset& d) {
         const Uint16* pixels = nullptr;
         unsigned long count = 0;
         ASSERT_TRUE(d.findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
         std::vector<Uint16> changed(pixels, pixels + count);
         changed.back() ^= 1;
         d.putAndInsertUint16Array(DCM_PixelData, changed.data(), count);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(source.c_str()).good());
    c.apply(*file.getDataset());
    const std::string received = dir.file("received.dcm");
    ASSERT_TRUE(file.saveFile(received.c_str(), EXS_LittleEndianExplicit).good());
    for (bool whole : {true, false}) EXPECT_EQ(sameValuesAsFile(read(received, whole), stored), c.same);
  }
  // A stored file that cannot be read tells nothing: the image counts as changed.
  EXPECT_FALSE(sameValuesAsFile(read(source, true), dir.file("missing.dcm")));
}

}  // namespace
