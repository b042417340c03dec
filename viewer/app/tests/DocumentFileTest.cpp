/*
 * Exercises opening, saving, exporting and reverting documents through CZeltoDICOMDoc, using real
 * files in a temporary folder. Inputs are made as each test runs, by QImage, Python or the DICOM
 * image helper. Results are judged from outside the document, by the first bytes on disk, by
 * loading the file again or by a directory listing. Error boxes are routed into a list on the
 * fixture, so a failing save can be checked for its message.
 */
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/ViewerMessages.h"
#include "platform/testing/UnwritableFolder.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/imaging/MCBitmapHeader.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace tavren::viewer {
namespace {

// A file shorter than `n` gives a shorter string and one that cannot be opened gives an empty one,
// so a comparison fails cleanly instead of matching padding.
std::string Head(const std::filesystem::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  // gcount() is what the read really delivered; without the cut the string would keep its NUL
  // filling up to `n`.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

class DocumentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGuiApplication();
    // The lambda holds `this`, so TearDown has to clear the route before the fixture goes away.
    SetErrorBoxRoute([this](const std::string& text) { boxes_.push_back(text); });
  }
  void TearDown() override { SetErrorBoxRoute(nullptr); }

  // A 6 x 4 picture with a transparent left half and an opaque red right half.
  std::filesystem::path MakePng(const std::string& name) {
    QImage image(6, 4, QImage::Format_ARGB32);
    // QImage leaves new pixels uninitialised, so the fill is what makes the left half defined.
    image.fill(Qt::transparent);
    for (int y = 0; y < 4; ++y)
      for (int x = 3; x < 6; ++x) image.setPixel(x, y, qRgba(255, 0, 0, 255));
    const auto path = dir_ / name;
    // QImage::save makes no folders, so `name` may hold a subfolder only because of this.
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path;
  }

  // Hands back the document even when opening failed, as EXPECT does not stop the test; callers
  // check the bitmap before using it. DICOM files are opened through here too.
  std::unique_ptr<CZeltoDICOMDoc> OpenPicture(const std::filesystem::path& path) {
    auto doc = std::make_unique<CZeltoDICOMDoc>();
    EXPECT_TRUE(doc->OnOpenDocument(path.string())) << path;
    return doc;
  }

  test::TempDir dir_;
  std::vector<std::string> boxes_;
};

// A dot in a folder name does not count, the result keeps its own dot, and letters come back in
// lower case: "scan.TIF" gives ".tif".
TEST(PathExtensionTest, TakesTheLastDotOfTheFileName) {
  EXPECT_EQ(PathExtension("/a/b/scan.TIF"), ".tif");
  EXPECT_EQ(PathExtension("/a/b/x.y.z.Png"), ".png");
  EXPECT_EQ(PathExtension("/a/dotted.folder/name"), "");
  EXPECT_EQ(PathExtension("noext"), "");
}

TEST_F(DocumentFileTest, SixteenBitGreyTiffOpensAsOneSixteenBitFrame) {
  // Dots in both the folder and the file name, so only the last one can lead to the TIFF reader.
  const auto path = dir_ / "dotted.folder" / "grey.16.tif";
  std::filesystem::create_directories(path.parent_path());
  // Six rows of eight values, 0 to 47000 in steps of 1000. The top values need all 16 bits
  // unsigned, and the unequal sides let the width check catch swapped rows and columns.
  const int made = test::RunProgram(
      {TAVREN_TEST_PYTHON, "-c",
       "import sys,numpy as np; from PIL import Image;"
       "Image.fromarray(np.arange(48,dtype=np.uint16).reshape(6,8)*1000).save(sys.argv[1])",
       path.string()});
  if (made != 0) TAVREN_MISSING_TOOL() << "PIL cannot write the test picture";
  auto doc = OpenPicture(path);
  ASSERT_EQ(doc->GetFrameCount(), 1);
  MCBitmap* b = doc->GetCurrentBitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetHeader().bitsPerPixel, 16);
  EXPECT_EQ(b->GetWidth(), 8);
  // The wand tolerance follows the depth: 100 for this 16-bit picture, 10 for the 24-bit ones in
  // the next test.
  EXPECT_EQ(doc->m_nWandTolerance, 100);
  EXPECT_FALSE(doc->IsDicom());
}

TEST_F(DocumentFileTest, EightBitTiffAndPngWithAlphaOpenAsRgbWithTransparentPartsBlack) {
  const auto tiff = dir_ / "eight.tif";
  QImage grey(5, 3, QImage::Format_Grayscale8);
  grey.fill(200);
  ASSERT_TRUE(grey.save(QString::fromStdString(tiff.string())));
  // MakePng runs while the list is built, and its file stays in the folder for the second opening
  // below.
  for (const auto& path : {tiff, MakePng("a.b.c.png")}) {
    auto doc = OpenPicture(path);
    MCBitmap* b = doc->GetCurrentBitmap();
    ASSERT_NE(b, nullptr) << path;
    EXPECT_EQ(b->GetHeader().bitsPerPixel, 24) << path;
    EXPECT_EQ(doc->m_nWandTolerance, 10) << path;
  }
  auto doc = OpenPicture(dir_ / "a.b.c.png");
  const QImage shown = doc->RenderFrame(0);
  ASSERT_FALSE(shown.isNull());
  // The mask drops alpha, so only the colour is compared: column 0 lies in the transparent half,
  // column 5 in the red one.
  EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(shown.pixel(5, 0) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DocumentFileTest, PictureSavesByTheTargetsExtension) {
  auto doc = OpenPicture(MakePng("pic.png"));
  const struct {
    const char* name;
    // A std::string rather than a C string because the TIFF and JP2 signatures contain NUL bytes;
    // those two give their length explicitly.
    std::string signature;
  } cases[] = {{"out.jpg", "\xFF\xD8\xFF"},
               {"out.png", "\x89PNG"},
               {"out.bmp", "BM"},
               {"out.tif", std::string("II*\0", 4)},
               {"x.y.jp2", std::string("\0\0\0\x0CjP  ", 8)},
               {"out.j2k", "\xFF\x4F\xFF\x51"}};
  for (const auto& c : cases) {
    const auto target = dir_ / c.name;
    ASSERT_TRUE(doc->SaveDocument(target.string())) << c.name;
    EXPECT_EQ(Head(target, c.signature.size()), c.signature) << c.name;
  }
  EXPECT_TRUE(boxes_.empty());
  // Only the target is left: no temporary names.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++files;
  // The source pic.png plus the six targets makes seven.
  EXPECT_EQ(files, 1 + std::size(cases));
}

// An 8-bit grey TIFF went out as three equal channels; grey pictures now keep one channel, saved or
// exported, and colour ones keep theirs.
TEST_F(DocumentFileTest, GreyPicturesAreWrittenAsOneGreyChannelTiff) {
  const auto tiff = dir_ / "grey.tif";
  QImage grey(5, 3, QImage::Format_Grayscale8);
  // Columns hold 0, 40, 80, 120 and 160, so the pixel read back at x = 3 must be 120, which is
  // 0x78 in each channel.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) grey.setPixel(x, y, qRgb(40 * x, 40 * x, 40 * x));
  ASSERT_TRUE(grey.save(QString::fromStdString(tiff.string())));
  const auto read = [](const std::filesystem::path& path) { return QImage(QString::fromStdString(path.string())); };
  auto doc = OpenPicture(tiff);
  ASSERT_TRUE(doc->SaveDocument((dir_ / "saved.tif").string()));
  std::filesystem::create_directories(dir_ / "out");
  // ExportFrames returns the number of frames it could not write, so 0 is success. A single frame
  // keeps the bare name, with no number added.
  ASSERT_EQ(doc->ExportFrames((dir_ / "out").string(), "exported", "tif", 0), 0);
  for (const auto& path : {dir_ / "saved.tif", dir_ / "out" / "exported.tif"}) {
    const QImage back = read(path);
    EXPECT_EQ(back.format(), QImage::Format_Grayscale8) << path;
    EXPECT_EQ(back.pixel(3, 1) & 0xFFFFFF, 0x787878u) << path;
  }
  auto colour = OpenPicture(MakePng("red.png"));
  ASSERT_TRUE(colour->SaveDocument((dir_ / "red.tif").string()));
  EXPECT_NE(read(dir_ / "red.tif").format(), QImage::Format_Grayscale8);
  EXPECT_EQ(read(dir_ / "red.tif").pixel(5, 0) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DocumentFileTest, UnknownExtensionAndUnwritableFolderFailWithAMessageAndNoFile) {
  auto doc = OpenPicture(MakePng("pic.png"));
  EXPECT_FALSE(doc->SaveDocument((dir_ / "out.gif").string()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.gif"));
  EXPECT_EQ(boxes_.size(), 1u);
  {
    const auto folder = dir_ / "locked";
    std::filesystem::create_directories(folder);
    tavren::test::UnwritableFolder locked(folder);
    // If the folder could still be written to, the saves below would succeed and prove nothing.
    ASSERT_TRUE(locked.locked());
    for (const char* name : {"out.png", "out.jp2"}) {
      EXPECT_FALSE(doc->SaveDocument((folder / name).string())) << name;
      EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
      // Also catches a partial file left under some other name.
      EXPECT_TRUE(std::filesystem::is_empty(folder)) << name;
    }
  }
  EXPECT_FALSE(doc->SaveDocument((dir_ / "missing" / "out.png").string()));
  EXPECT_FALSE(doc->SaveDocument((dir_ / "missing" / "out.jp2").string()));
  // Five saves have failed by now, but only a lower bound is asked for.
  EXPECT_GE(boxes_.size(), 3u);
}

TEST_F(DocumentFileTest, FailedSaveLeavesTheOldTargetAsItWas) {
  auto doc = OpenPicture(MakePng("pic.png"));
  const auto target = dir_ / "keep.png";
  // The temporary stream closes at the end of this statement, so "old" is on disk before the save
  // is tried.
  std::ofstream(target) << "old";
  // A frame that renders nothing writes nothing over the old file.
  doc->m_ImageList.Clear();
  EXPECT_FALSE(doc->SaveDocument(target.string()));
  // Asks for more bytes than the three expected, so anything appended would show.
  EXPECT_EQ(Head(target, 10), "old");
}

TEST_F(DocumentFileTest, JpegTwoThousandOpensOnlyByItsExtensions) {
  auto doc = OpenPicture(MakePng("pic.png"));
  const auto jp2 = dir_ / "pic.jp2";
  ASSERT_TRUE(doc->SaveDocument(jp2.string()));
  auto reopened = OpenPicture(jp2);
  ASSERT_NE(reopened->GetCurrentBitmap(), nullptr);
  EXPECT_EQ(reopened->GetCurrentBitmap()->GetWidth(), 6);
  // A name of several dots opens by its last one, as it was saved.
  for (const char* name : {"study.1.jp2", "study.1.J2K"}) {
    ASSERT_TRUE(doc->SaveDocument((dir_ / name).string())) << name;
    auto again = OpenPicture(dir_ / name);
    ASSERT_NE(again->GetCurrentBitmap(), nullptr) << name;
    EXPECT_EQ(again->GetCurrentBitmap()->GetWidth(), 6) << name;
  }
  const auto renamed = dir_ / "pic.dat";
  // The bytes are still a valid JP2 file; the extension alone makes the open fail.
  std::filesystem::copy_file(jp2, renamed);
  CZeltoDICOMDoc refused;
  EXPECT_FALSE(refused.OnOpenDocument(renamed.string()));
  EXPECT_TRUE(refused.GetPathName().empty());
}

TEST_F(DocumentFileTest, DicomDocumentSavesDicomUnderAnyName) {
  const auto source = test::MakeImage(dir_ / "img.dcm", {"--frames", "2"});
  if (source.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  auto doc = OpenPicture(source);
  const auto target = dir_ / "copy.png";
  ASSERT_TRUE(doc->SaveDocument(target.string()));
  // A DICOM file has a 128-byte preamble before "DICM", hence 132 bytes read and the first 128
  // dropped. The .png name has no say for a DICOM document.
  EXPECT_EQ(Head(target, 132).substr(128), "DICM");
  std::string out;
  const int checked = test::RunProgram({"dcmftest", target.string()}, &out);
  // A negative result means the program could not be run; a positive one is a real failure,
  // reported with its output.
  if (checked < 0) TAVREN_MISSING_TOOL() << "dcmftest (DCMTK) is not installed";
  EXPECT_EQ(checked, 0) << out;
}

TEST_F(DocumentFileTest, ExportsEveryFrameHiddenOnesTooAndHtmlOnlyForDicom) {
  const auto source = test::MakeImage(dir_ / "img.dcm", {"--frames", "3"});
  if (source.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  auto doc = OpenPicture(source);
  doc->m_ImageList.order[1].visible = false;
  const auto out = dir_ / "out";
  std::filesystem::create_directories(out);
  // The dot in the base name becomes an underscore, and several frames get a four-digit number
  // from 1. The hidden second frame still takes 0002.
  EXPECT_EQ(doc->ExportFrames(out.string(), "x.y", "jpg", 80), 0);
  for (const char* name : {"x_y_0001.jpg", "x_y_0002.jpg", "x_y_0003.jpg"})
    EXPECT_FALSE(QImage(QString::fromStdString((out / name).string())).isNull()) << name;
  EXPECT_TRUE(doc->OnUpdateExportHtml());
  EXPECT_TRUE(doc->ExportHtml(out.string() + "/", "page", 80));
  EXPECT_TRUE(std::filesystem::exists(out / "page.html"));

  auto picture = OpenPicture(MakePng("pic.png"));
  EXPECT_FALSE(picture->OnUpdateExportHtml());
  EXPECT_FALSE(picture->ExportHtml(out.string(), "pic", 80));
  EXPECT_FALSE(std::filesystem::exists(out / "pic.html"));
  EXPECT_EQ(picture->ExportFrames(out.string(), "pic", "tif", 0), 0);
  EXPECT_EQ(Head(out / "pic.tif", 4), std::string("II*\0", 4));
  // A frame that renders nothing is skipped and counted.
  picture->m_ImageList.Clear();
  // One position in the order with no image behind it: there is a frame to export, but nothing to
  // render.
  picture->m_ImageList.order.push_back({0, true});
  EXPECT_EQ(picture->ExportFrames(out.string(), "none", "jpg", 80), 1);
  EXPECT_FALSE(std::filesystem::exists(out / "none.jpg"));
}

TEST_F(DocumentFileTest, RevertReloadsAPictureAndIsDisabledWithoutAPath) {
  auto doc = OpenPicture(MakePng("pic.png"));
  // Empties the document but leaves its path, which is all that Revert needs to load the picture
  // again.
  doc->m_ImageList.Clear();
  ASSERT_EQ(doc->GetCurrentBitmap(), nullptr);
  EXPECT_TRUE(doc->OnUpdateRevert());
  doc->OnRevert();
  ASSERT_NE(doc->GetCurrentBitmap(), nullptr);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetWidth(), 6);
  CZeltoDICOMDoc empty;
  EXPECT_FALSE(empty.OnUpdateRevert());
  // Without a path the call itself must also do nothing, not just be disabled in the menu.
  empty.OnRevert();
  EXPECT_EQ(empty.GetFrameCount(), 0);
}

}  // namespace
}  // namespace tavren::viewer
