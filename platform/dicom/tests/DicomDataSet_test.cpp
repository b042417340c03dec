#include "DicomDataSet.h"
#include "DicomStoreSender.h"
#include "DicomTestSupport.h"
#include "platform/dicomcore/DataSetScan.h"
#include "platform/testing/HostileDataSets.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

// Pixel values after decompression, read through the toolkit.
std::vector<Uint16> decodedPixels(const std::string& path) {
  DicomDataSet ds;
  std::string error;
  EXPECT_TRUE(ds.readFile(path, &error)) << error;
  TempDir dir;
  const std::string raw = dir.file("raw.dcm");
  EXPECT_TRUE(ds.writeFile(raw, TransferSyntax::ExplicitLittleEndian, 0, &error)) << error;
  DcmFileFormat file;
  EXPECT_TRUE(file.loadFile(raw.c_str()).good());
  const Uint16* px = nullptr;
  unsigned long count = 0;
  file.getDataset()->findAndGetUint16Array(DCM_PixelData, px, &count);
  return px ? std::vector<Uint16>(px, px + count) : std::vector<Uint16>{};
}

TEST(DicomDataSet, TextComesOutAsUtf8FromItsCharacterSet) {
  TempDir dir;
  const std::string path = dir.file("latin1.dcm");
  writeTestImage(path, TestImage{});
  {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    file.getDataset()->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    file.getDataset()->putAndInsertString(DCM_PatientName, "M\xFCller^Hans");  // Latin-1 u-umlaut
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
  }
  DicomDataSet ds;
  ASSERT_TRUE(ds.readFile(path));
  EXPECT_EQ(ds.getString(0x0010, 0x0010), "M\xC3\xBCller^Hans");
  EXPECT_EQ(ds.vr(0x0010, 0x0010), "PN");
  EXPECT_EQ(ds.getString(0x0028, 0x0010), "16");  // numbers come as text
  EXPECT_FALSE(ds.exists(0x0010, 0x1010));
  EXPECT_EQ(ds.getString(0x0010, 0x1010), "");

  // Writing text beyond Latin-1 moves the set to UTF-8 without garbling the rest.
  ASSERT_TRUE(ds.setString(0x0008, 0x1030, "Sch\xC3\xA4""del \xCE\xA3"));
  EXPECT_EQ(ds.getString(0x0008, 0x0005), "ISO_IR 192");
  EXPECT_EQ(ds.getString(0x0010, 0x0010), "M\xC3\xBCller^Hans");
  EXPECT_EQ(ds.getString(0x0008, 0x1030), "Sch\xC3\xA4""del \xCE\xA3");
}

// Text set into a data set goes in the set's own character set where it fits, so that every
// other text keeps its bytes; text that does not fit moves the set to UTF-8, every text with it.
TEST(DicomDataSet, SetTextKeepsTheSetsOwnCharacterSetWhereItFits) {
  struct Case {
    const char* charset;
    const char* other;  // another text element's bytes, in that set
    const char* text;   // set as UTF-8
    const char* bytes;  // what the file then holds; nullptr: the set moved to UTF-8
  };
  const Case cases[] = {
      {"ISO_IR 144", "\xBE\xC2\xB4\xB5\xBB\xB5\xBD\xB8\xB5", "ИВАНОВ^ИВАН",
       "\xB8\xB2\xB0\xBD\xBE\xB2^\xB8\xB2\xB0\xBD"},
      {"ISO_IR 126", "\xC8\xD9\xD1\xC1\xCA\xC1\xD3", "ΠΑΠΑΣ^ΓΙΑΝΝΗΣ",
       "\xD0\xC1\xD0\xC1\xD3^\xC3\xC9\xC1\xCD\xCD\xC7\xD3"},
      {"ISO_IR 100", "K\xD6RPER", "MÜLLER^HANS", "M\xDCLLER^HANS"},
      {"GB18030", "\xD0\xD8\xB2\xBF", "Wang^XiaoDong=王^小东", "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB"},
      {"\\ISO 2022 IR 87", "\x1b$B6;It\x1b(B", "Yamada^Tarou=山田^太郎=やまだ^たろう",
       "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B"},
      {"ISO_IR 144", "\xBE\xC2\xB4\xB5\xBB\xB5\xBD\xB8\xB5", "ΠΑΠΑΣ", nullptr},
      {"ISO_IR 126", "\xC8\xD9\xD1\xC1\xCA\xC1\xD3", "ИВАНОВ", nullptr},
      {"\\ISO 2022 IR 87", "\x1b$B6;It\x1b(B", "MÜLLER^HANS", nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.text);
    const std::string path = dir.file("in.dcm"), out = dir.file("out.dcm");
    writeTestImage(path, TestImage{});
    std::string otherText;
    {
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile(path.c_str()).good());
      file.getDataset()->putAndInsertString(DCM_SpecificCharacterSet, c.charset);
      file.getDataset()->putAndInsertString(DCM_StudyDescription, c.other);
      ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    }
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(path));
    otherText = ds.getString(0x0008, 0x1030);
    ASSERT_TRUE(ds.setString(0x0010, 0x0010, c.text));
    ASSERT_TRUE(ds.writeFile(out, TransferSyntax::ExplicitLittleEndian));
    DcmFileFormat back;
    ASSERT_TRUE(back.loadFile(out.c_str()).good());
    OFString charset, name, other;
    back.getDataset()->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
    back.getDataset()->findAndGetOFStringArray(DCM_PatientName, name);
    back.getDataset()->findAndGetOFStringArray(DCM_StudyDescription, other);
    if (c.bytes) {
      EXPECT_EQ(charset.c_str(), std::string(c.charset));
      EXPECT_EQ(name.c_str(), std::string(c.bytes));
      EXPECT_EQ(other.c_str(), std::string(c.other));
    } else {
      EXPECT_EQ(charset.c_str(), std::string("ISO_IR 192"));
    }
    DicomDataSet reread;
    ASSERT_TRUE(reread.readFile(out));
    EXPECT_EQ(reread.getString(0x0010, 0x0010), c.text);
    EXPECT_EQ(reread.getString(0x0008, 0x1030), otherText);
  }
}

// A Japanese set the toolkit cannot convert moves to UTF-8 as this layer reads it, texts in
// sequence items too, when a value does not fit it.
TEST(DicomDataSet, AJapaneseSetMovesToUtf8WithItsSequences) {
  TempDir dir;
  const std::string path = dir.file("jp.dcm"), out = dir.file("out.dcm");
  writeTestImage(path, TestImage{});
  {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SpecificCharacterSet, "\\ISO 2022 IR 87");
    ds->putAndInsertString(DCM_PatientName, "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B");
    DcmItem* item = nullptr;
    ASSERT_TRUE(ds->findOrCreateSequenceItem(DCM_RequestAttributesSequence, item, -2).good());
    item->putAndInsertString(DCM_ScheduledProcedureStepDescription, "\x1b$B6;It\x1b(B");
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
  }
  DicomDataSet ds;
  ASSERT_TRUE(ds.readFile(path));
  ASSERT_TRUE(ds.setString(0x0008, 0x1030, "MÜLLER"));
  ASSERT_TRUE(ds.writeFile(out, TransferSyntax::ExplicitLittleEndian));
  DicomDataSet back;
  ASSERT_TRUE(back.readFile(out));
  EXPECT_EQ(back.getString(0x0008, 0x0005), "ISO_IR 192");
  EXPECT_EQ(back.getString(0x0010, 0x0010), "Yamada^Tarou=山田^太郎");
  EXPECT_EQ(back.getString(0x0008, 0x1030), "MÜLLER");
  ASSERT_EQ(back.itemCount(0x0040, 0x0275), 1u);
  EXPECT_EQ(back.item(0x0040, 0x0275, 0).getString(0x0040, 0x0007), "胸部");
}

TEST(DicomDataSet, DateRangeEnds) {
  struct Case {
    const char* value;
    bool present;
    const char* low;
    const char* high;
  };
  for (const Case& c : {Case{"20220101-20221231", true, "20220101", "20221231"},
                        Case{"20220101", true, "20220101", "20220101"}, Case{"-20221231", true, "", "20221231"},
                        Case{"20220101-", true, "20220101", ""}, Case{"", false, "", ""}}) {
    DicomDataSet ds;
    ds.setString(0x0008, 0x0020, c.value);
    std::string low, high;
    EXPECT_EQ(ds.range(0x0008, 0x0020, low, high), c.present) << c.value;
    EXPECT_EQ(low, c.low) << c.value;
    EXPECT_EQ(high, c.high) << c.value;
  }
}

TEST(DicomDataSet, ReadingAMissingOrForeignFileFailsWithReason) {
  TempDir dir;
  DicomDataSet ds;
  std::string error;
  EXPECT_FALSE(ds.readFile(dir.file("absent.dcm"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ds.writeFile(dir.file("x.dcm"), "1.2.3.4", 0, &error));
  EXPECT_NE(error.find("unknown transfer syntax"), std::string::npos);
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

// A pipe where a file should be blocks an open until a writer comes: a read that hangs is
// released after a while by opening the other end, and fails the test.
TEST(DicomDataSet, OnlyRegularFilesAreReadAndLinksToThemAre) {
  TempDir dir;
  const std::string image = dir.file("image.dcm");
  writeTestImage(image, TestImage{});
  const std::string link = dir.file("link.dcm");
  std::filesystem::create_symlink(image, link);
  const std::string fifo = dir.file("fifo.dcm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string linkToFifo = dir.file("fifolink.dcm");
  std::filesystem::create_symlink(fifo, linkToFifo);
  std::filesystem::create_directory(dir.file("folder.dcm"));
  {
    DicomDataSet ds;
    std::string error;
    EXPECT_TRUE(ds.readFile(link, &error)) << error;
  }
  EXPECT_TRUE(inspectDicomFile(link).readable);
  // The sender's look at a file before it is offered, too.
  for (const std::string& path : {fifo, linkToFifo, dir.file("folder.dcm"), std::string("/dev/null")}) {
    auto read = std::async(std::launch::async, [path] {
      DicomDataSet ds;
      std::string error;
      const bool ok = ds.readFile(path, &error);
      return std::make_tuple(ok, error, inspectDicomFile(path));
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << path << ": the read blocked";
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    const auto [ok, error, info] = read.get();
    EXPECT_FALSE(ok) << path;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << path << ": " << error;
    EXPECT_FALSE(info.readable) << path;
    EXPECT_EQ(info.problem, "not a regular file") << path;
  }
}

// A stored file goes out as an archive's image only as that image whole: a file cut where an
// element ends reads as a whole data set, without its pixels or its identity; a file may hold
// another image than the one listed. Parametric maps hold their pixels as floating point values.
TEST(DicomDataSet, AStoredFileIsSentOnlyAsTheWholeImageListed) {
  TempDir dir;
  TestImage whole;
  whole.sopInstanceUid = "1.2.3.9.1";
  const std::string image = dir.file("image.dcm");
  writeTestImage(image, whole);
  const auto cutBefore = [&](const char* name, uint16_t group, uint16_t element) {
    EXPECT_TRUE(tavren::test::cutBeforeElement(image, dir.file(name), group, element)) << name;
    return dir.file(name);
  };
  const std::string floatMap = dir.file("map.dcm");
  {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(image.c_str()).good());
    DcmDataset* ds = file.getDataset();
    delete ds->remove(DCM_PixelData);
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.30");
    ds->putAndInsertUint16(DCM_BitsAllocated, 32);
    const std::vector<Float32> values(std::size_t(whole.rows) * whole.columns, 0.5f);
    ds->putAndInsertFloat32Array(DCM_FloatPixelData, values.data(), values.size());
    ASSERT_TRUE(file.saveFile(floatMap.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL,
                              EPD_noChange, 0, 0, EWM_createNewMeta)
                    .good());
  }
  const struct {
    std::string path, listed, problem;
  } cases[] = {
      {image, "1.2.3.9.1", ""},
      {image, "", ""},
      {floatMap, "1.2.3.9.1", ""},
      {cutBefore("nopixels.dcm", 0x7FE0, 0x0010), "1.2.3.9.1", "it has no pixel data: it may be truncated"},
      {cutBefore("noseries.dcm", 0x0020, 0x000E), "1.2.3.9.1", "it has no Series Instance UID: it may be truncated"},
      {cutBefore("nostudy.dcm", 0x0020, 0x000D), "1.2.3.9.1", "it has no Study Instance UID: it may be truncated"},
      {cutBefore("noinstance.dcm", 0x0008, 0x0018), "1.2.3.9.1", "it has no SOP Instance UID: it may be truncated"},
      {image, "1.2.3.9.2", "it holds the image 1.2.3.9.1, not 1.2.3.9.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " listed as " + c.listed);
    EXPECT_EQ(storedImageProblem(c.path, c.listed), c.problem);
    const DicomFileInfo info = inspectStoredImage(c.path, c.listed);
    EXPECT_EQ(info.readable, c.problem.empty());
    EXPECT_EQ(info.notWhole, !c.problem.empty());
    EXPECT_EQ(info.problem, c.problem);
    // The meta header still names the image of a file cut short.
    EXPECT_TRUE(inspectDicomFile(c.path).readable);
  }
  EXPECT_EQ(imageFileProblem(floatMap), "");
}

struct WriteCase {
  const char* name;
  const char* syntax;
  bool lossless;
  int bits;
};

class TransferSyntaxWriter : public ::testing::TestWithParam<WriteCase> {};

// Each syntax is written, read back by dcmdump and the toolkit, and lossless
// ones give the original pixels back, from an uncompressed source and from a
// JPEG 2000 one.
TEST_P(TransferSyntaxWriter, WritesAndReadsBack) {
  const WriteCase& c = GetParam();
  TempDir dir;
  TestImage image;
  image.bits = c.bits;
  const std::string source = dir.file("source.dcm");
  writeTestImage(source, image);
  const std::vector<Uint16> original = decodedPixels(source);

  const std::string j2k = dir.file("source-j2k.dcm");
  {
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(source));
    ASSERT_TRUE(ds.writeFile(j2k, TransferSyntax::Jpeg2000Lossless));
  }
  for (const std::string& from : {source, j2k}) {
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(from));
    const std::string out = dir.file(std::string(c.name) + ".dcm");
    std::string error, written;
    ASSERT_TRUE(ds.writeFile(out, c.syntax, 90, &error, &written)) << error;
    EXPECT_EQ(written, c.syntax);
    EXPECT_EQ(fileTransferSyntax(out), c.syntax);  // read back by dcmdump
    if (c.lossless) {
      EXPECT_EQ(decodedPixels(out), original) << "from " << from;
    } else {
      EXPECT_EQ(decodedPixels(out).size(), original.size());
      DicomDataSet back;
      ASSERT_TRUE(back.readFile(out));
      EXPECT_EQ(back.getString(0x0028, 0x2110), "01");
    }
    EXPECT_EQ(DicomDataSet(ds).getString(0x0008, 0x0018), image.sopInstanceUid);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Syntaxes, TransferSyntaxWriter,
    ::testing::Values(WriteCase{"JpegLossless", TransferSyntax::JpegLossless, true, 16},
                      WriteCase{"JpegLosslessSV1", TransferSyntax::JpegLosslessSV1, true, 16},
                      WriteCase{"Jpeg2000", TransferSyntax::Jpeg2000, false, 16},
                      WriteCase{"Jpeg2000Lossless", TransferSyntax::Jpeg2000Lossless, true, 16},
                      WriteCase{"JpegLs", TransferSyntax::JpegLsLossless, true, 16},
                      WriteCase{"Rle", TransferSyntax::Rle, true, 16},
                      WriteCase{"JpegBaseline8", TransferSyntax::JpegBaseline, false, 8},
                      WriteCase{"JpegExtended12", TransferSyntax::JpegExtended, false, 16},
                      WriteCase{"Implicit", TransferSyntax::ImplicitLittleEndian, true, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DicomDataSet, OtherToolsReadWhatTheWriterWrote) {
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  writeTestImage(source, TestImage{});
  for (const char* syntax : {TransferSyntax::JpegLossless, TransferSyntax::Jpeg2000}) {
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(source));
    const std::string out = dir.file("out.dcm");
    ASSERT_TRUE(ds.writeFile(out, syntax, 90));
    std::string log;
    EXPECT_EQ(runTool({"gdcmconv", "--raw", out, dir.file("raw.dcm")}, &log), 0) << syntax << ": " << log;
    EXPECT_EQ(fileTransferSyntax(dir.file("raw.dcm")), TransferSyntax::ExplicitLittleEndian);
  }
}

TEST(DicomDataSet, ObjectsWithoutPixelsAreWrittenUncompressed) {
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  writeTestImage(source, TestImage{});
  DicomDataSet ds;
  ASSERT_TRUE(ds.readFile(source));
  ASSERT_TRUE(ds.remove(0x7FE0, 0x0010));
  std::string written;
  ASSERT_TRUE(ds.writeFile(dir.file("out.dcm"), TransferSyntax::JpegLossless, 0, nullptr, &written));
  EXPECT_EQ(written, TransferSyntax::ExplicitLittleEndian);
  EXPECT_EQ(fileTransferSyntax(dir.file("out.dcm")), TransferSyntax::ExplicitLittleEndian);
}

// A file is read whole: what was read, pixels included, outlives the file in every form the
// pixels come in (native, in fragments of our codecs and of the toolkit's, deflated). The
// frames are noise, so that their fragments are large enough for the toolkit to leave them
// where they lie until decoded.
TEST(DicomDataSet, ReadFilesCanBeReplacedBeforeTheirPixelsAreUsed) {
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  TestImage image;
  image.rows = image.columns = 96;
  image.frames = 2;
  writeTestImage(source, image);
  const std::string comment(6000, 'c');  // a value the toolkit defers too, but not a pixel one
  {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(source.c_str()).good());
    std::vector<Uint16> noise(std::size_t(image.rows) * image.columns * image.frames);
    uint32_t state = 12345;
    for (Uint16& v : noise) v = Uint16((state = state * 1103515245u + 12345u) >> 20);
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertUint16Array(DCM_PixelData, noise.data(), static_cast<unsigned long>(noise.size()));
    ds->putAndInsertString(DCM_ImageComments, comment.c_str());
    ASSERT_TRUE(file.saveFile(source.c_str(), EXS_LittleEndianExplicit).good());
  }
  const std::vector<uint8_t> original = plainPixels(source);
  for (const char* syntax : {TransferSyntax::ExplicitLittleEndian, TransferSyntax::JpegLosslessSV1, TransferSyntax::Rle,
                             TransferSyntax::Jpeg2000Lossless, TransferSyntax::JpegLsLossless,
                             TransferSyntax::DeflatedExplicitLittleEndian}) {
    const std::string coded = dir.file("coded.dcm");
    {
      DicomDataSet ds;
      ASSERT_TRUE(ds.readFile(source));
      ASSERT_TRUE(ds.writeFile(coded, syntax));
    }
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(coded));
    const auto size = std::filesystem::file_size(coded);
    std::filesystem::remove(coded);
    std::FILE* f = std::fopen(coded.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (std::uintmax_t i = 0; i < size; ++i) std::fputc(0xFF, f);
    std::fclose(f);
    DicomDataSet copy(ds);
    EXPECT_EQ(copy.getString(0x0020, 0x4000), comment) << syntax;
    std::string error;
    ASSERT_TRUE(copy.writeFile(coded, TransferSyntax::ExplicitLittleEndian, 0, &error)) << syntax << ": " << error;
    EXPECT_EQ(plainPixels(coded), original) << syntax;
    ASSERT_TRUE(ds.writeFile(coded, TransferSyntax::ExplicitLittleEndian, 0, &error)) << syntax << ": " << error;
    EXPECT_EQ(plainPixels(coded), original) << syntax;
  }
}

}  // namespace

namespace {

// A frame whose stream is cut short does not pass for a decoded one: the file keeps its pixels as
// they came and the reason names the frame.
TEST(DicomDataSet, ADamagedFrameIsKeptAsItCameAndNamed) {
  TempDir dir;
  const std::string source = dir.file("source.dcm");
  TestImage image;
  image.rows = image.columns = 64;
  image.frames = 2;
  writeTestImage(source, image);
  for (const char* syntax : {TransferSyntax::JpegLossless, TransferSyntax::Rle, TransferSyntax::Jpeg2000Lossless}) {
    SCOPED_TRACE(syntax);
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(source));
    const std::string compressed = dir.file("compressed.dcm");
    std::string written;
    ASSERT_TRUE(ds.writeFile(compressed, syntax, 0, nullptr, &written));
    ASSERT_EQ(written, syntax);

    // The second frame's fragment loses its second half.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(compressed.c_str()).good());
    DcmElement* element = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, element).good());
    DcmPixelSequence* sequence = nullptr;
    ASSERT_TRUE(static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(
                    DcmXfer(syntax).getXfer(), nullptr, sequence).good());
    DcmPixelItem* item = nullptr;
    ASSERT_TRUE(sequence->getItem(item, 2).good());
    Uint8* bytes = nullptr;
    ASSERT_TRUE(item->getUint8Array(bytes).good());
    std::vector<Uint8> cut(bytes, bytes + item->getLength() / 2);
    if (cut.size() % 2) cut.push_back(0);
    ASSERT_TRUE(item->putUint8Array(cut.data(), static_cast<unsigned long>(cut.size())).good());
    const std::string damaged = dir.file("damaged.dcm");
    ASSERT_TRUE(file.saveFile(damaged.c_str(), DcmXfer(syntax).getXfer()).good());

    DicomDataSet again;
    ASSERT_TRUE(again.readFile(damaged));
    std::string error;
    ASSERT_TRUE(again.writeFile(dir.file("plain.dcm"), TransferSyntax::ExplicitLittleEndian, 0, &error, &written))
        << error;
    EXPECT_EQ(written, syntax);
    EXPECT_NE(again.pixelConversionFailure().find("frame 2"), std::string::npos) << again.pixelConversionFailure();

    // An undamaged file converts and says nothing.
    DicomDataSet whole;
    ASSERT_TRUE(whole.readFile(compressed));
    ASSERT_TRUE(whole.writeFile(dir.file("plain.dcm"), TransferSyntax::ExplicitLittleEndian, 0, &error, &written));
    EXPECT_EQ(written, TransferSyntax::ExplicitLittleEndian);
    EXPECT_TRUE(whole.pixelConversionFailure().empty());
  }
}

// A file nested far deeper than any real data set, or deflated past the limit, is refused by name
// before the toolkit reads it, by the file read and by the look a send takes at its files; the
// next file reads as before.
TEST(DicomDataSet, AFileNestedOrWidePastTheBoundOrDeflatedPastTheLimitIsRefusedByName) {
  namespace t = tavren::test;
  TempDir dir;
  const uint64_t limit = uint64_t(4) << 20;
  const struct {
    const char* name;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"deep.dcm",
       t::part10File(t::DataSetBytes().imageIdentity("1.2.3.1").raw(t::nestedSequences(100000, t::Nesting::ExplicitUndefined)).bytes(),
                     TransferSyntax::ExplicitLittleEndian, "1.2.3.1"),
       "its sequences are nested deeper than 64 levels"},
      {"deep-bare-implicit.dcm",
       t::DataSetBytes(false).imageIdentity("1.2.3.2").raw(t::nestedSequences(70, t::Nesting::ImplicitDefined)).bytes(),
       "its sequences are nested deeper than 64 levels"},
      {"bomb.dcm", t::part10File(t::deflatedZeros("1.2.3.3", uint64_t(16) << 20), t::kDeflatedSyntax, "1.2.3.3"),
       "it is deflated and inflates to more than 4 MB, the most a deflated data set may hold here"},
      {"wide.dcm",
       t::part10File(t::DataSetBytes().imageIdentity("1.2.3.4").raw(t::wideItems(kMaxDataSetElements)).bytes(),
                     TransferSyntax::ExplicitLittleEndian, "1.2.3.4"),
       "it holds more than 2000000 elements and items"},
  };
  setMaxInflatedSize(limit);
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(t::writeBytes(path, c.bytes));
    DicomDataSet ds;
    std::string error;
    EXPECT_FALSE(ds.readFile(path, &error)) << c.name;
    EXPECT_EQ(error, "cannot read " + path + ": " + c.problem);
    const DicomFileInfo info = inspectDicomFile(path);
    EXPECT_FALSE(info.readable) << c.name;
    EXPECT_EQ(info.problem, c.problem);
  }
  setMaxInflatedSize(kDefaultMaxInflatedBytes);
  const std::string image = dir.file("image.dcm");
  writeTestImage(image, TestImage{});
  DicomDataSet ds;
  EXPECT_TRUE(ds.readFile(image));
  EXPECT_TRUE(inspectDicomFile(image).readable);
}

// A value whose VR code the toolkit does not know stays bytes: it reads as no text at all, never
// as the hexadecimal digits of its bytes, wherever it stands; the elements around it read as before.
TEST(DicomDataSet, AValueOfAnUnknownVRReadsAsNoText) {
  namespace t = tavren::test;
  TempDir dir;
  for (const char* vr : {"\0\0", "lo"}) {
    const std::string path = dir.file("unknown-vr.dcm");
    const std::string step = t::DataSetBytes().header(0x0040, 0x0001, vr, 6).raw("MOD001").bytes();
    ASSERT_TRUE(t::writeBytes(path, t::part10File(t::DataSetBytes()
                                                      .imageIdentity("1.2.3.9")
                                                      .header(0x0010, 0x1000, vr, 6)
                                                      .raw("H00001")
                                                      .header(0x0040, 0x0100, "SQ", 0xFFFFFFFFu)
                                                      .item(uint32_t(step.size()))
                                                      .raw(step)
                                                      .sequenceEnd()
                                                      .bytes(),
                                                  TransferSyntax::ExplicitLittleEndian, "1.2.3.9")));
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(path)) << vr;
    EXPECT_EQ(ds.getString(0x0010, 0x1000), "") << vr;
    EXPECT_EQ(ds.getString(0x0010, 0x0020), "DEEP1") << vr;
    ASSERT_EQ(ds.itemCount(0x0040, 0x0100), 1u) << vr;
    EXPECT_EQ(ds.item(0x0040, 0x0100, 0).getString(0x0040, 0x0001), "") << vr;
    for (const auto& e : ds.elements())
      if (e.group == 0x0010 && e.element == 0x1000) EXPECT_EQ(e.value, "") << vr;
  }
}

}  // namespace
