// An image received again against the copy the archive stored: the same values in any syntax
// are the same image; a changed value, element or pixel is not.
#include "DicomDataSet.h"
#include "DicomFrameConversion.h"
#include "DicomTestSupport.h"
#include "DicomValueCompare.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// Planar colour leaves the lossless JPEG codec interleaved, its Planar Configuration saying so:
// the same pixels in the other order.
INSTANTIATE_TEST_SUITE_P(Images, SameValues, ::testing::ValuesIn(kImageShapes),
                         [](const auto& info) { return std::string(info.param.name); });

struct Change {
  const char* change;
  std::function<void(DcmDataset&)> apply;
  bool same;
};

// Each change made to the image at `source` and received against `stored`, read whole and with
// its pixels left in its file.
void expectChanges(const TempDir& dir, const std::string& source, const std::string& stored,
                   const std::vector<Change>& changes) {
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(source.c_str()).good());
    c.apply(*file.getDataset());
    const std::string received = dir.file("received.dcm");
    ASSERT_TRUE(file.saveFile(received.c_str(), EXS_LittleEndianExplicit).good());
    for (bool whole : {true, false}) EXPECT_EQ(sameValuesAsFile(read(received, whole), stored), c.same);
  }
}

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
  expectChanges(dir, source, stored, {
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
  });
  // A stored file that cannot be read tells nothing: the image counts as changed.
  EXPECT_FALSE(sameValuesAsFile(read(source, true), dir.file("missing.dcm")));
}

// Colour by plane against its copy coded with the samples of a pixel together: the same pixels,
// unless a sample changed or the planes are read as pixels (the same bytes said to be
// interleaved).
TEST(SameValuesChanged, ColourByPlaneIsComparedInOneOrder) {
  TempDir dir;
  TestImage image = shapedImage(kImageShapes[4]);
  image.rows = 300;  // more than one strip of rows
  image.columns = 1200;
  const std::string source = dir.file("source.dcm"), stored = dir.file("stored.dcm");
  writeTestImage(source, image);
  ASSERT_TRUE(read(source, true).writeFile(stored, TransferSyntax::JpegLossless));
  expectChanges(dir, source, stored, {
      {"nothing", [](DcmDataset&) {}, true},
      {"the last sample of the first plane",
       [](DcmDataset& d) {
         const Uint8* pixels = nullptr;
         unsigned long count = 0;
         ASSERT_TRUE(d.findAndGetUint8Array(DCM_PixelData, pixels, &count).good());
         std::vector<Uint8> changed(pixels, pixels + count);
         changed[count / 3 - 1] ^= 1;
         d.putAndInsertUint8Array(DCM_PixelData, changed.data(), count);
       },
       false},
      {"planes read as pixels", [](DcmDataset& d) { d.putAndInsertUint16(DCM_PlanarConfiguration, 0); }, false},
  });
}

// Streams of lossless JPEG of the first predictor kept as they came under the archive's lossless
// JPEG syntax are the same pixels, byte for byte, without being decoded: even streams that do
// not decode.
TEST(SameValuesChanged, FirstPredictorStreamsKeptUnderTheArchivesSyntaxAreTheSame) {
  TempDir dir;
  const std::string source = dir.file("source.dcm"), sv1 = dir.file("sv1.dcm"), kept = dir.file("kept.dcm");
  writeTestImage(source, shapedImage(kImageShapes[0]));
  ASSERT_TRUE(read(source, true).writeFile(sv1, TransferSyntax::JpegLosslessSV1));
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(sv1.c_str()).good());
  ASSERT_TRUE(file.loadAllDataIntoMemory().good());
  DcmElement* element = nullptr;
  ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, element).good());
  DcmPixelSequence* sequence = nullptr;
  ASSERT_TRUE(
      static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(EXS_JPEGProcess14SV1, nullptr, sequence).good());
  DcmPixelItem* fragment = nullptr;
  ASSERT_TRUE(sequence->getItem(fragment, 1).good());
  Uint8* bytes = nullptr;
  ASSERT_TRUE(fragment->getUint8Array(bytes).good());
  bytes[fragment->getLength() / 2] ^= 0x5A;  // in the middle of the scan: it no longer decodes right
  ASSERT_TRUE(file.saveFile(sv1.c_str(), EXS_JPEGProcess14SV1).good());
  const int fd = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string why;
  ASSERT_EQ(convertFileByFrames(sv1, TransferSyntax::JpegLossless, fd, why, 0), FrameConversion::Converted) << why;
  ::close(fd);
  EXPECT_TRUE(sameValuesAsFile(read(sv1, false), kept));
  EXPECT_FALSE(sameValuesAsFile(read(source, false), kept));
}

// `frames` copies of the one frame of the image at `path`, written to `out` in the image's
// syntax: a large object made without coding more than one frame.
void repeatFrame(const std::string& path, int frames, const std::string& out) {
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(path.c_str()).good());
  DcmDataset& ds = *file.getDataset();
  const E_TransferSyntax syntax = ds.getOriginalXfer();
  DcmElement* element = nullptr;
  ASSERT_TRUE(ds.findAndGetElement(DCM_PixelData, element).good());
  auto& pixels = static_cast<DcmPixelData&>(*element);
  DcmPixelSequence* sequence = nullptr;
  if (pixels.getEncapsulatedRepresentation(syntax, nullptr, sequence).good() && sequence) {
    DcmPixelItem* table = nullptr;
    DcmPixelItem* frame = nullptr;
    ASSERT_TRUE(sequence->getItem(table, 0).good() && sequence->getItem(frame, 1).good());
    table->putUint8Array(nullptr, 0);  // no offsets: a fragment per frame
    for (int f = 1; f < frames; ++f) sequence->insert(new DcmPixelItem(*frame));
  } else {
    const Uint16* samples = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, samples, &count).good());
    std::vector<Uint16> all(count * std::size_t(frames));
    for (int f = 0; f < frames; ++f) std::memcpy(all.data() + count * std::size_t(f), samples, count * 2);
    ASSERT_TRUE(ds.putAndInsertUint16Array(DCM_PixelData, all.data(), static_cast<unsigned long>(all.size())).good());
  }
  ds.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
  ASSERT_TRUE(file.saveFile(out.c_str(), syntax).good());
}

// Pixels larger than a conversion may decode in memory, received again as they came against the
// copy the archive keeps coded: compared a frame at a time, they are the same; one frame changed,
// they are not.
TEST(SameValuesLarge, PixelsTooLargeToDecodeWholeAreComparedAFrameAtATime) {
  TempDir dir;
  TestImage image;
  image.rows = 512;
  image.columns = 512;
  const int frames = int(kMaxConvertedPixelBytes / (512 * 512 * 2)) + 4;
  const std::string one = dir.file("one.dcm"), oneCoded = dir.file("one-coded.dcm");
  writeTestImage(one, image);
  ASSERT_TRUE(read(one, true).writeFile(oneCoded, TransferSyntax::JpegLossless));
  const std::string received = dir.file("received.dcm"), stored = dir.file("stored.dcm");
  repeatFrame(one, frames, received);
  repeatFrame(oneCoded, frames, stored);
  EXPECT_TRUE(sameValuesAsFile(read(received, false), stored));

  // A sample of the first frame (the pixels end the file).
  const int fd = ::open(received.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const off_t last = ::lseek(fd, -off_t(frames) * 512 * 512 * 2 + 100, SEEK_END);
  uint8_t sample = 0;
  ASSERT_EQ(::pread(fd, &sample, 1, last), 1);
  sample ^= 1;
  ASSERT_EQ(::pwrite(fd, &sample, 1, last), 1);
  ::close(fd);
  EXPECT_FALSE(sameValuesAsFile(read(received, false), stored));
}

}  // namespace
