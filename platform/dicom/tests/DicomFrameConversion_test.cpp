#include "DicomFrameConversion.h"
#include "DicomDataSet.h"
#include "DicomFramePixels.h"
#include "DicomTestSupport.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tavren::dicom;
using namespace tavren::dicom::test;

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The VR the Pixel Data of an Explicit VR file is written with.
std::string pixelDataVr(const std::string& path) {
  const std::string bytes = fileBytes(path);
  const std::size_t at = bytes.find(std::string("\xE0\x7F\x10\x00", 4));
  return at == std::string::npos ? std::string() : bytes.substr(at + 4, 2);
}

struct FramedImage {
  const char* name;
  TestImage image;
  // A sample of the last frame with a bit above Bits Stored set, as signed pixels have.
  bool highBit = false;
  // An element after the Pixel Data (Data Set Trailing Padding).
  bool trailing = false;
  // The syntax the source is stored in; empty: uncompressed.
  std::string storedIn;
};

std::vector<FramedImage> framedImages() {
  std::vector<FramedImage> cases;
  for (const ImageShape& s : kImageShapes) cases.push_back({s.name, shapedImage(s), false, false, {}});
  // Frames of more than the strip the conversion codes at once.
  cases.push_back({"Grey16InStrips", TestImage{.rows = 700, .columns = 800, .bits = 16, .frames = 2}, true, true, {}});
  cases.push_back({"RgbByPlaneInStrips",
                   TestImage{.rows = 600, .columns = 600, .bits = 8, .samples = 3, .planar = 1},
                   false,
                   false,
                   {}});
  cases.push_back({"Grey8FramesFromRle", TestImage{.rows = 23, .columns = 37, .bits = 8, .frames = 3}, false, false,
                   TransferSyntax::Rle});
  cases.push_back({"Grey8FromJpeg2000", shapedImage(kImageShapes[2]), false, false, TransferSyntax::Jpeg2000Lossless});
  // Colour frames decoded one at a time, by pixel and by plane (frames of an even length, which
  // the toolkit's coders want).
  for (const char* syntax : {TransferSyntax::Rle, TransferSyntax::JpegLsLossless, TransferSyntax::Jpeg2000Lossless,
                             TransferSyntax::JpegLosslessSV1})
    for (const int planar : {0, 1})
      cases.push_back(
          {nullptr, TestImage{.rows = 24, .columns = 37, .bits = 8, .samples = 3, .frames = 2, .planar = planar},
           false, false, syntax});
  return cases;
}

class FramesConverted : public ::testing::TestWithParam<FramedImage> {};

// A file converted a frame at a time is the file a conversion of the whole image in memory
// writes, byte for byte: the same streams, offset table, attributes and trailing elements.
TEST_P(FramesConverted, WritesWhatAConversionInMemoryWrites) {
  const FramedImage& c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  writeTestImage(source, c.image);
  if (c.highBit || c.trailing || !c.storedIn.empty()) {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(source.c_str()).good());
    // Saved over the file it was read from: nothing may stay to be read from there.
    ASSERT_TRUE(file.loadAllDataIntoMemory().good());
    DcmDataset* ds = file.getDataset();
    if (c.highBit) {
      const Uint16* pixels = nullptr;
      ASSERT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, pixels).good());
      const_cast<Uint16*>(pixels)[std::size_t(c.image.rows) * c.image.columns * (c.image.frames - 1) + 5] = 0x8001;
    }
    if (c.trailing)
      ds->putAndInsertUint8Array(DCM_DataSetTrailingPadding, reinterpret_cast<const Uint8*>("\0\0\0\0"), 4);
    file.saveFile(source.c_str(), EXS_LittleEndianExplicit);
    if (!c.storedIn.empty()) {
      DicomDataSet stored;
      ASSERT_TRUE(stored.readFile(source));
      std::string error, written;
      ASSERT_TRUE(stored.writeFile(source, c.storedIn, 0, &error, &written)) << error;
      ASSERT_EQ(written, c.storedIn) << stored.pixelConversionFailure();
    }
  }

  for (const char* syntax : {TransferSyntax::JpegLossless, TransferSyntax::JpegLosslessSV1}) {
    SCOPED_TRACE(syntax);
    DicomDataSet whole;
    ASSERT_TRUE(whole.readFile(source));
    std::string expected, error, written;
    ASSERT_TRUE(whole.encodeFile(expected, syntax, 0, &error, &written)) << error;
    ASSERT_EQ(written, syntax);

    const std::string out = dir.file("framed.dcm");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string why;
    const auto outcome = convertFileByFrames(source, syntax, fd, why);
    ::close(fd);
    ASSERT_EQ(outcome, tavren::dicom::FrameConversion::Converted) << why;
    const std::string framed = fileBytes(out);
    EXPECT_EQ(framed.size(), expected.size());
    EXPECT_TRUE(framed == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, FramesConverted, ::testing::ValuesIn(framedImages()), [](const auto& info) {
  if (info.param.name) return std::string(info.param.name);
  std::string name = std::string(info.param.image.planar ? "RgbByPlaneFrom" : "RgbFrom") + info.param.storedIn;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

// The source of `image` written in `syntax` beside `dir`'s other files.
std::string codedSource(const TempDir& dir, const TestImage& image, const char* syntax) {
  const std::string plain = dir.file("plain.dcm"), coded = dir.file("coded.dcm");
  writeTestImage(plain, image);
  DicomDataSet ds;
  std::string error, written;
  EXPECT_TRUE(ds.readFile(plain));
  EXPECT_TRUE(ds.writeFile(coded, syntax, 0, &error, &written)) << error;
  EXPECT_EQ(written, syntax);
  return coded;
}

// The Pixel Data of the file at `path`, loaded whole into `file` (to be changed and saved);
// null when it cannot be read.
DcmPixelData* loadedPixels(DcmFileFormat& file, const std::string& path) {
  DcmElement* element = nullptr;
  if (file.loadFile(path.c_str()).bad() || file.loadAllDataIntoMemory().bad() ||
      file.getDataset()->findAndGetElement(DCM_PixelData, element).bad())
    return nullptr;
  return static_cast<DcmPixelData*>(element);
}

FrameConversion convertTo(const std::string& source, const std::string& out, const char* syntax, std::string& why,
                          std::size_t maxDecodedFrameBytes) {
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  const FrameConversion outcome = convertFileByFrames(source, syntax, fd, why, maxDecodedFrameBytes);
  ::close(fd);
  return outcome;
}

// Compressed frames larger than a frame decoded whole may be: RLE frames are decoded a strip of
// rows at a time, and the codecs that decode only whole frames (JPEG-LS, JPEG 2000) decode them
// whole all the same, into what a conversion in memory writes; lossless JPEG of the first
// predictor keeps its streams under the archive's syntax.
TEST(LargeCompressedFrames, RleIsDecodedInStripsOthersWholeFirstPredictorJpegKept) {
  const TestImage wide{.rows = 700, .columns = 800, .bits = 16, .frames = 2};  // frames of two strips
  const TestImage colour{.rows = 300, .columns = 1300, .bits = 8, .samples = 3, .frames = 2};
  TestImage byPlane = colour;
  byPlane.planar = 1;
  const struct {
    const char* name;
    TestImage image;
    const char* syntax;
  } strips[] = {{"grey", wide, TransferSyntax::Rle},
                {"colour", colour, TransferSyntax::Rle},
                {"colour by plane", byPlane, TransferSyntax::Rle},
                {"grey JPEG-LS", wide, TransferSyntax::JpegLsLossless},
                {"colour by plane JPEG-LS", byPlane, TransferSyntax::JpegLsLossless},
                {"grey JPEG 2000", wide, TransferSyntax::Jpeg2000Lossless},
                {"colour JPEG 2000", colour, TransferSyntax::Jpeg2000Lossless}};
  for (const auto& c : strips) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = codedSource(dir, c.image, c.syntax);
    DicomDataSet whole;
    ASSERT_TRUE(whole.readFile(source));
    std::string expected, error, why;
    ASSERT_TRUE(whole.encodeFile(expected, TransferSyntax::JpegLossless, 0, &error)) << error;
    ASSERT_EQ(convertTo(source, dir.file("framed.dcm"), TransferSyntax::JpegLossless, why, 0),
              FrameConversion::Converted)
        << why;
    EXPECT_TRUE(fileBytes(dir.file("framed.dcm")) == expected);
  }

  TempDir dir;
  const std::string sv1 = codedSource(dir, colour, TransferSyntax::JpegLosslessSV1), out = dir.file("out.dcm");
  std::string why;
  ASSERT_EQ(convertTo(sv1, out, TransferSyntax::JpegLossless, why, 0), FrameConversion::Converted) << why;
  DicomDataSet kept, source;
  ASSERT_TRUE(kept.readFile(out));
  ASSERT_TRUE(source.readFile(sv1));
  EXPECT_EQ(kept.transferSyntax(), TransferSyntax::JpegLossless);
  const std::string plain = dir.file("kept-plain.dcm"), sourcePlain = dir.file("source-plain.dcm");
  ASSERT_TRUE(kept.writeFile(plain, TransferSyntax::ExplicitLittleEndian));
  ASSERT_TRUE(source.writeFile(sourcePlain, TransferSyntax::ExplicitLittleEndian));
  EXPECT_EQ(plainPixels(plain), plainPixels(sourcePlain));
  // The streams as they came, byte for byte.
  const std::string sourceBytes = fileBytes(sv1), keptBytes = fileBytes(out);
  const std::size_t at = sourceBytes.find(std::string("\xE0\x7F\x10\x00", 4));
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(keptBytes.find(sourceBytes.substr(at)), std::string::npos);
}

// A frame decoded whole holds no more than a conversion in memory may: a JPEG-LS or JPEG 2000
// frame larger than that is refused before a byte of it is decoded or written.
TEST(LargeCompressedFrames, FramesDecodedOnlyWholeAreRefusedPastWhatAConversionMayHold) {
  for (const char* syntax : {TransferSyntax::JpegLsLossless, TransferSyntax::Jpeg2000Lossless}) {
    SCOPED_TRACE(syntax);
    TempDir dir;
    const std::string source = codedSource(dir, TestImage{.rows = 16, .columns = 16, .bits = 16}, syntax);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(source.c_str()).good());
    ASSERT_TRUE(file.loadAllDataIntoMemory().good());
    // 8192 x 16384 16-bit samples: a frame of 256 MB and one row.
    file.getDataset()->putAndInsertUint16(DCM_Rows, 8193);
    file.getDataset()->putAndInsertUint16(DCM_Columns, 16384);
    const std::string claimed = dir.file("claimed.dcm");
    ASSERT_TRUE(file.saveFile(claimed.c_str(), DcmXfer(syntax).getXfer()).good());
    const std::string out = dir.file("out.dcm");
    std::string why;
    EXPECT_EQ(convertTo(claimed, out, TransferSyntax::JpegLossless, why, 0), FrameConversion::NotConvertible);
    EXPECT_EQ(why, "a JPEG-LS or JPEG 2000 frame of more than 256 MB is not decoded: its frames are of 268468224 bytes");
    EXPECT_EQ(fileBytes(out).size(), 0u);
  }
}

// JPEG 2000 frames each split over two fragments, without an offset table to tell where each
// begins: their streams are read from the fragments as the decoder goes, found by where each
// ends, for the whole image and for frames handed out from the decoder's planes alike.
TEST(LargeCompressedFrames, Jpeg2000FramesSplitOverFragmentsDecodeToThePixelsCoded) {
  TempDir dir;
  const TestImage image{.rows = 40, .columns = 50, .bits = 16, .frames = 3};
  const std::string coded = codedSource(dir, image, TransferSyntax::Jpeg2000Lossless);
  DcmFileFormat file;
  DcmPixelData* pixels = loadedPixels(file, coded);
  DcmPixelSequence* seq = nullptr;
  ASSERT_TRUE(pixels && pixels->getEncapsulatedRepresentation(EXS_JPEG2000LosslessOnly, nullptr, seq).good());
  auto split = std::make_unique<DcmPixelSequence>(DcmTag(DCM_PixelData, EVR_OB));
  split->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
  ASSERT_EQ(seq->card(), 4u);
  for (unsigned long i = 1; i < seq->card(); ++i) {
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    ASSERT_TRUE(seq->getItem(fragment, i).good());
    ASSERT_TRUE(fragment->getUint8Array(bytes).good());
    const Uint32 length = fragment->getLength(), half = length / 4 * 2;
    for (const auto& [from, n] : {std::pair{Uint32(0), half}, std::pair{half, length - half}}) {
      auto* piece = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
      ASSERT_TRUE(piece->putUint8Array(bytes + from, n).good());
      split->insert(piece);
    }
  }
  pixels->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, split.release());
  const std::string source = dir.file("split.dcm");
  ASSERT_TRUE(file.saveFile(source.c_str(), EXS_JPEG2000LosslessOnly).good());

  const std::string plain = dir.file("plain.dcm");
  const std::vector<uint8_t> expected = plainPixels(plain);
  ASSERT_EQ(expected.size(), std::size_t(image.rows) * image.columns * 2 * image.frames);
  DicomDataSet whole;
  ASSERT_TRUE(whole.readFile(source));
  const std::string decoded = dir.file("decoded.dcm");
  ASSERT_TRUE(whole.writeFile(decoded, TransferSyntax::ExplicitLittleEndian));
  EXPECT_EQ(plainPixels(decoded), expected);

  std::string why;
  ASSERT_EQ(convertTo(source, dir.file("framed.dcm"), TransferSyntax::JpegLossless, why, 0), FrameConversion::Converted)
      << why;
  DicomDataSet framed;
  ASSERT_TRUE(framed.readFile(dir.file("framed.dcm")));
  ASSERT_TRUE(framed.writeFile(decoded, TransferSyntax::ExplicitLittleEndian));
  EXPECT_EQ(plainPixels(decoded), expected);
}

// An RLE frame decoded in strips whose segment ends before its rows is refused, not filled in.
TEST(LargeCompressedFrames, AShortRleSegmentIsRefused) {
  TempDir dir;
  const std::string source = codedSource(dir, TestImage{.rows = 64, .columns = 64, .bits = 8}, TransferSyntax::Rle);
  DcmFileFormat file;
  DcmPixelData* pixels = loadedPixels(file, source);
  DcmPixelSequence* seq = nullptr;
  ASSERT_TRUE(pixels && pixels->getEncapsulatedRepresentation(EXS_RLELossless, nullptr, seq).good());
  DcmPixelItem* fragment = nullptr;
  ASSERT_TRUE(seq->getItem(fragment, 1).good());
  Uint8* bytes = nullptr;
  ASSERT_TRUE(fragment->getUint8Array(bytes).good());
  std::vector<Uint8> cut(bytes, bytes + fragment->getLength() / 2 * 2 - 20);
  fragment->putUint8Array(cut.data(), static_cast<unsigned long>(cut.size()));
  const std::string damaged = dir.file("damaged.dcm");
  ASSERT_TRUE(file.saveFile(damaged.c_str(), EXS_RLELossless).good());
  std::string why;
  EXPECT_EQ(convertTo(damaged, dir.file("out.dcm"), TransferSyntax::JpegLossless, why, 0),
            FrameConversion::NotConvertible);
  EXPECT_EQ(why, "frame 1: an RLE segment ends before its rows");
}

// Pixels in lossless JPEG read as the whole image's decoding gives them, decoded from their file
// a frame at a time as the data set is written, grey and colour alike; the frames are taken in
// order and out of order.
TEST(FramesDecoded, CompressedPixelsReadAsTheWholeImageDecodes) {
  for (const ImageShape& shape : kImageShapes) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const std::string source = dir.file("source.dcm"), coded = dir.file("coded.dcm"), plain = dir.file("plain.dcm"),
                      whole = dir.file("whole.dcm");
    writeTestImage(source, shapedImage(shape));
    DicomDataSet image;
    ASSERT_TRUE(image.readFile(source));
    ASSERT_TRUE(image.writeFile(coded, TransferSyntax::JpegLossless));
    DicomDataSet decoded;
    ASSERT_TRUE(decoded.readFile(coded));
    ASSERT_TRUE(decoded.writeFile(whole, TransferSyntax::ExplicitLittleEndian));
    uint16_t wholePlanar = 0;
    const std::vector<uint8_t> expected = plainPixels(whole, &wholePlanar);
    ASSERT_FALSE(expected.empty());
    for (const bool backwards : {false, true}) {
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile(coded.c_str()).good());
      std::string why;
      ASSERT_TRUE(decodePixelsAsRead(*file.getDataset(), coded, why)) << why;
      if (backwards) {
        // The last frame first, then the rest from the start.
        DcmElement* pixels = nullptr;
        ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, pixels).good());
        Uint8 last = 0;
        ASSERT_TRUE(pixels->getPartialValue(&last, pixels->getLength() - 1, 1).good());
      }
      ASSERT_TRUE(file.saveFile(plain.c_str(), EXS_LittleEndianExplicit).good());
      // Samples of more than 8 bits are words.
      EXPECT_EQ(pixelDataVr(plain), shape.bits > 8 ? "OW" : pixelDataVr(whole));
      uint16_t planar = 0;
      EXPECT_EQ(plainPixels(plain, &planar), expected);
      EXPECT_EQ(planar, wholePlanar);
    }
  }
}

// What the coder cannot take is refused before a byte is written, with why.
TEST(FramesNotConverted, WhatTheCoderCannotTakeIsRefusedBeforeAByteIsWritten) {
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  const TestImage colour{.rows = 8, .columns = 8, .bits = 8, .samples = 3, .frames = 2};
  writeTestImage(source, colour);
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(source.c_str()).good());
  file.getDataset()->putAndInsertString(DCM_PhotometricInterpretation, "YBR_FULL_422");
  ASSERT_TRUE(file.saveFile(source.c_str(), EXS_LittleEndianExplicit).good());
  const std::string out = dir.file("out.dcm");
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string why;
  EXPECT_EQ(convertFileByFrames(source, TransferSyntax::JpegLossless, fd, why),
            tavren::dicom::FrameConversion::NotConvertible);
  EXPECT_EQ(why, "subsampled colour (YBR_FULL_422) has no lossless JPEG form");
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), 0);
  ::close(fd);
}

}  // namespace
