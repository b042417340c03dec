/*
 * Checks the layer's lossless JPEG writing and reading against DCMTK's command-line tools, so that
 * the codec is not judged by its own round trip. Each parameterised test writes one image shape to
 * a temporary file, sends it through the layer and through dcmcjpeg or dcmdjpeg, and compares the
 * plain pixels that come out. Where the coded bytes matter too, the first fragment is compared. A
 * separate JPEG 2000 test takes its expected samples from pydicom.
 */
#include "DicomCodecs.h"
#include "DicomDataSet.h"
#include "DicomNetUtil.h"
#include "DicomTestSupport.h"
#include "JpegLossless.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tavren::dicom;
using namespace tavren::dicom::test;

// The first fragment of a compressed file.
std::vector<uint8_t> firstFragment(const std::string& path) {
  DcmFileFormat file;
  // Every failure here gives an empty vector, which cannot match a real stream.
  if (file.loadFile(path.c_str()).bad()) return {};
  DcmElement* element = nullptr;
  if (file.getDataset()->findAndGetElement(DCM_PixelData, element).bad()) return {};
  DcmPixelSequence* seq = nullptr;
  // Asking for the data set's current syntax gives the fragments as stored, without decoding them.
  if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(file.getDataset()->getCurrentXfer(), nullptr,
                                                                         seq).bad() || !seq)
    return {};
  DcmPixelItem* item = nullptr;
  Uint8* bytes = nullptr;
  // Item 0 of encapsulated pixel data is the offset table, so the first fragment is item 1.
  if (seq->getItem(item, 1).bad() || item->getUint8Array(bytes).bad()) return {};
  // The bytes belong to the file object, which ends with this function, so they are copied out.
  // The length includes any padding byte.
  return {bytes, bytes + item->getLength()};
}

// The fixture holds no state of its own; each test works in its own TempDir.
class LosslessJpegFiles : public ::testing::TestWithParam<ImageShape> {};

// Files the layer writes in either lossless syntax are our codec's streams, and dcmdjpeg
// gives back the pixels they were written from.
TEST_P(LosslessJpegFiles, WrittenByOurCodecAndReadByDcmdjpeg) {
  const ImageShape& c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  writeTestImage(source, shapedImage(c));
  for (const char* syntax : {TransferSyntax::JpegLosslessSV1, TransferSyntax::JpegLossless}) {
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(source));
    const std::string out = dir.file("out.dcm"), back = dir.file("back.dcm");
    std::string error;
    ASSERT_TRUE(ds.writeFile(out, syntax, 0, &error)) << error;
    ASSERT_EQ(runTool({"dcmdjpeg", out, back}), 0);
    Uint16 planar = 0;
    const std::vector<uint8_t> original = plainPixels(source), decoded = plainPixels(back, &planar);
    // Two empty results would compare equal, so the source must have given pixels.
    ASSERT_FALSE(original.empty());
    if (c.planar == 0) {
      EXPECT_EQ(decoded, original) << syntax;
    } else {
      // Written pixel by pixel, the plane order is gone.
      EXPECT_EQ(planar, 0);
      ASSERT_EQ(decoded.size(), original.size());
      // Sample k of pixel i moves from k * pixels + i to i * 3 + k: with 100 pixels, sample 1 of
      // pixel 2 goes from original[102] to decoded[7]. The whole buffer is taken as three planes,
      // which holds for a single frame.
      const size_t pixels = original.size() / 3;
      for (size_t i = 0; i < pixels; ++i)
        for (size_t k = 0; k < 3; ++k) ASSERT_EQ(decoded[i * 3 + k], original[k * pixels + i]) << i;
    }
    // With one frame of one sample, the source buffer can be given to the encoder directly and its
    // stream compared byte for byte.
    if (c.frames == 1 && c.samples == 1) {
      std::vector<uint8_t> expected;
      tavren::jpeglossless::EncodeOptions options;
      // Shapes stored in 16 bits are coded with a precision of 12; another precision would give
      // other stream bytes.
      options.precision = c.bits == 16 ? 12 : 8;
      if (c.bits == 16)
        tavren::jpeglossless::Encode(reinterpret_cast<const uint16_t*>(original.data()), 37, 23, 1, options, expected);
      else
        tavren::jpeglossless::Encode(original.data(), 37, 23, 1, options, expected);
      // A fragment has an even length, so a stream of 1001 bytes is stored as 1002.
      if (expected.size() & 1) expected.push_back(0);
      EXPECT_EQ(firstFragment(out), expected) << syntax;
    }
  }
}

// Streams of the toolkit's own lossless encoder (every predictor, point transform) read by
// the layer come out as dcmdjpeg gives them, frame layout and plane order included.
TEST_P(LosslessJpegFiles, OtherWritersDecodeLikeDcmdjpeg) {
  const ImageShape& c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  writeTestImage(source, shapedImage(c));
  // A point transform of 2 drops the two lowest bits, so 13 comes back as 12. The expected pixels
  // are therefore dcmdjpeg's, not the source's.
  const std::vector<std::vector<std::string>> options = {
      {"+e1"}, {"+el", "+sv", "2"}, {"+el", "+sv", "4"}, {"+el", "+sv", "6", "+pt", "2"}, {"+el", "+sv", "7"}};
  for (const auto& o : options) {
    const std::string compressed = dir.file("compressed.dcm"), reference = dir.file("reference.dcm"),
                      ours = dir.file("ours.dcm");
    std::vector<std::string> args = {"dcmcjpeg"};
    args.insert(args.end(), o.begin(), o.end());
    args.push_back(source);
    args.push_back(compressed);
    ASSERT_EQ(runTool(args), 0);
    ASSERT_EQ(runTool({"dcmdjpeg", compressed, reference}), 0);
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(compressed));
    std::string error;
    ASSERT_TRUE(ds.writeFile(ours, TransferSyntax::ExplicitLittleEndian, 0, &error)) << error;
    Uint16 planarRef = 0, planarOurs = 0;
    const std::vector<uint8_t> expected = plainPixels(reference, &planarRef);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(plainPixels(ours, &planarOurs), expected) << o.back();
    EXPECT_EQ(planarOurs, planarRef);
  }
}

// .57 streams of the first predictor are .70 streams: brought into .70 they keep their bytes,
// those of another predictor are coded again; each reads back as the pixels it came from.
TEST_P(LosslessJpegFiles, FirstPredictorStreamsGoAs70AsTheyAre) {
  // This test calls convertDataSet on a DCMTK file itself instead of going through DicomDataSet,
  // so it registers the codecs first.
  registerDicomCodecs();
  const ImageShape& c = GetParam();
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  writeTestImage(source, shapedImage(c));
  for (const char* predictor : {"1", "6"}) {
    SCOPED_TRACE(predictor);
    const std::string stored = dir.file("stored.dcm"), sent = dir.file("sent.dcm"), back = dir.file("back.dcm");
    ASSERT_EQ(runTool({"dcmcjpeg", "+el", "+sv", predictor, source, stored}), 0);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(stored.c_str()).good());
    // Asked before the conversion, which may replace the streams in this same data set.
    EXPECT_EQ(streamsServeAs(file.getDataset(), EXS_JPEGProcess14SV1), predictor == std::string("1"));
    std::string why;
    ASSERT_TRUE(convertDataSet(file.getDataset(), EXS_JPEGProcess14SV1, 0, &why)) << why;
    const OFCondition saved = file.saveFile(sent.c_str(), EXS_JPEGProcess14SV1);
    ASSERT_TRUE(saved.good()) << saved.text();
    // Both sides are truth values: predictor 1 needs equal fragments, predictor 6 needs different
    // ones.
    EXPECT_EQ(firstFragment(sent) == firstFragment(stored), predictor == std::string("1"));
    const std::string reference = dir.file("reference.dcm");
    ASSERT_EQ(runTool({"dcmdjpeg", sent, back}), 0);
    ASSERT_EQ(runTool({"dcmdjpeg", stored, reference}), 0);
    EXPECT_EQ(plainPixels(back), plainPixels(reference));
  }
}

// Runs each parameterised test once per shape. The shape's name ends the test's name, so names
// must be unique and hold only characters googletest accepts.
INSTANTIATE_TEST_SUITE_P(Images, LosslessJpegFiles, ::testing::ValuesIn(kImageShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A JPEG 2000 stream that calls its samples unsigned under a data set of signed ones is read
// as the data set says, as pydicom reads it.
TEST(Jpeg2000Codec, DataSetSignWinsOverTheStream) {
  TempDir dir;
  // Python leaves two files: the samples as signed 16-bit little-endian, and the path of the image
  // it read, so both readers open the same one.
  const std::string expected = dir.file("expected.raw"), pathFile = dir.file("path.txt");
  std::string out;
  if (runTool({TAVREN_TEST_PYTHON, "-c",
               "import sys, os, pydicom, pydicom.data as d\n"
               "p = os.path.join(d.__path__[0], 'test_files', 'J2K_pixelrep_mismatch.dcm')\n"
               "open(sys.argv[1], 'wb').write(pydicom.dcmread(p).pixel_array.astype('<i2').tobytes())\n"
               "open(sys.argv[2], 'w').write(p)",
               expected, pathFile}) != 0)
    TAVREN_MISSING_TOOL() << "pydicom or its J2K_pixelrep_mismatch.dcm is missing";
  std::string source;
  std::ifstream(pathFile) >> source;
  DicomDataSet ds;
  ASSERT_TRUE(ds.readFile(source));
  const std::string plain = dir.file("plain.dcm");
  ASSERT_TRUE(ds.writeFile(plain, TransferSyntax::ExplicitLittleEndian));
  std::ifstream in(expected, std::ios::binary);
  const std::vector<uint8_t> want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The bytes are compared whole, so the sign must reach the upper bits: a sample of -1 has to be
  // FF FF.
  EXPECT_EQ(plainPixels(plain), want);
}

}  // namespace
