#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/FrameRendering.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDicomFile.h"

#include "platform/settings/Settings.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <algorithm>

namespace tavren::viewer {
namespace {

std::vector<std::string> Texts(const OverlayLayout& l) {
  std::vector<std::string> out;
  for (const auto& t : l.texts) out.push_back(t.text);
  return out;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(Overlay, DetailSetsAndFrameLines) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  // Values of even length: the value text keeps an odd value's padding blank.
  ASSERT_TRUE(SaveSetting(kProfileApp, "PTDetails", "5", "|24|80| mm"));
  const std::vector<std::string> common = {
      "--set", "0008,0080,LO,HOSP", "--set", "0018,0060,DS,80", "--set", "0018,0050,DS,2.50",
      "--set", "0018,0080,DS,50"};
  struct Case {
    std::vector<std::string> options;
    std::int32_t frameIndex;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {{"--modality", "CT", "--instance", "12"}, 0,
       {"Fr: 12, WL: 40, WW: 400", "HOSP", "kV: 80", "2.5 mm", "TEST PATIENT, F, 19700101", "S1, 20240102"},
       {"TR: 50 ms"}},
      {{"--modality", "MR", "--frames", "30", "--instance", "12"}, 2,
       {"Fr: 3, WL: 40, WW: 400", "HOSP", "TR: 50 ms", "2.5 mm"}, {"kV: 80"}},
      // A section naming one detail replaces the defaults.
      {{"--modality", "PT"}, 0, {"2.5 mm", "Fr: 1, WL: 40, WW: 400"}, {"HOSP"}},
      {{"--modality", "OT"}, 0, {"HOSP"}, {"kV: 80", "2.5 mm"}},
      // The sections "CTDetails" and "MRDetails" have more defaults, named in any case.
      {{"--modality", "ct"}, 0, {"HOSP", "kV: 80", "2.5 mm"}, {"TR: 50 ms"}},
      {{"--modality", "CT"}, -1, {"TEST PATIENT, F, 19700101"}, {"Fr: 1, WL: 40, WW: 400"}},
      // An empty Instance Number (as colour captures often carry) numbers nothing.
      {{"--modality", "OT", "--colour", "rgb", "--instance", ""}, 0, {"Fr: 1, WL: 40, WW: 400"}, {"Fr: ,"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = common;
    options.insert(options.end(), c.options.begin(), c.options.end());
    const auto path = test::MakeImage(folders.root() / "o.dcm", options);
    REQUIRE_IMAGE(path);
    imaging::MCDicomFile file;
    ASSERT_TRUE(file.OpenOnDemand(path.string(), true));
    const OverlayLayout l = ComposeImageInfoOverlay(c.frameIndex, &file, 40, 400, QRect(0, 0, 512, 512), 1.0);
    const auto texts = Texts(l);
    SCOPED_TRACE(testing::PrintToString(texts));
    EXPECT_EQ(l.pixelSize, 12);  // 512 / 40 -> 12 from the size table
    for (const auto& t : c.present) EXPECT_TRUE(Has(texts, t)) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(Has(texts, t)) << t;
  }
}

// An enhanced MR keeps its window in the shared Frame VOI LUT and its orientation in Plane
// Orientation (the frame's own group first): it opens at that window and shows the edge letters,
// as a plain CT of the same geometry does.
TEST(Overlay, EnhancedImageOpensAtItsFrameWindowAndShowsItsOrientation) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto path = test::MakeImage(folders.root() / "enhanced.dcm",
                                    {"--modality", "MR", "--frames", "2", "--frame-voi", "shared,600,1600",
                                     "--plane-orientation", "shared,1\\0\\0\\0\\1\\0", "--plane-orientation",
                                     "2,0\\1\\0\\0\\0\\-1"});
  REQUIRE_IMAGE(path);
  CZeltoDICOMDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path.string()));
  EXPECT_EQ(doc.GetWindowWidth(), 1600);
  EXPECT_EQ(doc.GetWindowCenter(), 600);
  imaging::MCDicomFile* file = doc.m_ImageList.FileOfFrame(0);
  ASSERT_NE(file, nullptr);
  const std::pair<std::int32_t, std::vector<std::string>> frames[] = {{0, {"R", "L", "A", "P"}},
                                                                      {1, {"A", "P", "H", "F"}}};
  for (const auto& [frame, letters] : frames) {
    const auto texts = Texts(ComposeImageInfoOverlay(frame, file, 600, 1600, QRect(0, 0, 512, 512), 1.0));
    for (const std::string& letter : letters) EXPECT_TRUE(Has(texts, letter)) << frame << " " << letter;
  }
}

// Each frame of an enhanced image carries its own window in its Frame VOI LUT: paging shows each
// frame at its own, until the user sets one, which then holds for the frames paged to.
TEST(Overlay, PagingFollowsEachFramesOwnWindowUntilTheUserSetsOne) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto path = test::MakeImage(folders.root() / "enhanced.dcm",
                                    {"--modality", "MR", "--frames", "3", "--frame-voi", "1,600,1600", "--frame-voi",
                                     "2,1000,400", "--frame-voi", "3,2000,800"});
  REQUIRE_IMAGE(path);
  CZeltoDICOMDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path.string()));
  const std::pair<std::int32_t, std::int32_t> windows[] = {{600, 1600}, {1000, 400}, {2000, 800}};
  for (std::int32_t frame : {1, 2, 0}) {
    doc.GoToFrame(frame);
    EXPECT_EQ(std::make_pair(doc.GetWindowCenter(), doc.GetWindowWidth()), windows[frame]) << frame;
  }
  doc.SetWindowLevel(700, 900);
  for (std::int32_t frame : {1, 2}) {
    doc.GoToFrame(frame);
    EXPECT_EQ(std::make_pair(doc.GetWindowCenter(), doc.GetWindowWidth()), std::make_pair(700, 900)) << frame;
  }
}

// The overlay's character height once followed the image's own pixels (4 px on a wide image shown
// small, 8 px on a 64 x 64 one): on screen it keeps a legible size at every zoom, in a picture it is
// no smaller than a small picture still reads.
TEST(Overlay, TextKeepsALegibleSize) {
  test::EnsureGuiApplication();
  test::TempDir dir;
  const auto ct = test::MakeImage(dir / "ct.dcm", {"--modality", "CT"});
  REQUIRE_IMAGE(ct);
  imaging::MCDicomFile file;
  ASSERT_TRUE(file.OpenOnDemand(ct.string(), true));
  struct Case {
    QRect area;
    double zoom;
    OverlayTarget target;
    int low, high;
  };
  const Case cases[] = {
      {QRect(0, 0, 512, 512), 8.0, OverlayTarget::kScreen, 12, 22},    // 64 x 64 at fit
      {QRect(0, 0, 820, 205), 0.8, OverlayTarget::kScreen, 12, 22},    // 1024 x 256 shown small
      {QRect(0, 0, 1600, 1200), 16.0, OverlayTarget::kScreen, 12, 22}, // far in
      {QRect(0, 0, 256, 256), 0.25, OverlayTarget::kScreen, 12, 22},   // far out
      {QRect(0, 0, 128, 128), 1.0, OverlayTarget::kPicture, 10, 10},   // a 128 x 128 picture
      {QRect(0, 0, 1024, 1024), 1.0, OverlayTarget::kPicture, 24, 24}, // large pictures as before
  };
  for (const Case& c : cases) {
    const OverlayLayout l = ComposeImageInfoOverlay(0, &file, 40, 400, c.area, c.zoom, c.target);
    EXPECT_GE(l.pixelSize, c.low) << c.area.width() << " at " << c.zoom;
    EXPECT_LE(l.pixelSize, c.high) << c.area.width() << " at " << c.zoom;
  }
}

// A tile or picture too small for four lines at a legible size still gets its lines at that size,
// as long as the image's own size gives the text 2 pixels or more; under 2 it gets none.
TEST(Overlay, SmallTilesKeepTheirLinesAtALegibleSize) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto ct = test::MakeImage(folders.root() / "ct.dcm", {"--modality", "CT"});
  REQUIRE_IMAGE(ct);
  imaging::MCDicomFile file;
  ASSERT_TRUE(file.OpenOnDemand(ct.string(), true));
  struct Case {
    const char* what;
    std::int32_t fontSizeType;
    QRect area;
    double zoom;
    OverlayTarget target;
    int pixelSize;  // 0: no overlay
  };
  const Case cases[] = {
      // 512 pixels across in a strip 40 high: the image's own size gives 5 pixels.
      {"a low strip", 1, QRect(0, 0, 200, 40), 200.0 / 512, OverlayTarget::kScreen, 12},
      // The annotation font's 12 pixels at half size give 6.
      {"a small square by the font's height", 0, QRect(0, 0, 40, 40), 0.5, OverlayTarget::kScreen, 12},
      {"a small picture", 1, QRect(0, 0, 80, 30), 1.0, OverlayTarget::kPicture, 10},
      // 1.4 pixels, rounded to 1.
      {"a tile whose size gives under 2", 0, QRect(0, 0, 40, 40), 0.075, OverlayTarget::kScreen, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MCUserOptions options = MCUserOptions::Defaults();
    options.fontSizeType = c.fontSizeType;
    SetUserOptions(&options);
    const OverlayLayout l = ComposeImageInfoOverlay(0, &file, 40, 400, c.area, c.zoom, c.target);
    SetUserOptions(nullptr);
    EXPECT_EQ(l.pixelSize, c.pixelSize);
    const std::vector<std::string> texts = Texts(l);
    EXPECT_EQ(Has(texts, "Fr: 1, WL: 40, WW: 400"), c.pixelSize > 0);
  }
}

// On a tall narrow image (a whole-body scan) the top-right lines were drawn over the patient line.
TEST(Overlay, CornersDoNotRunIntoEachOther) {
  test::EnsureGuiApplication();
  test::TempDir dir;
  const auto path = test::MakeImage(dir / "nm.dcm", {"--modality", "CT", "--set", "0008,0080,LO,A Long Hospital Name",
                                                     "--set", "0008,0090,PN,Referring^Physician", "--set",
                                                     "0018,0060,DS,120", "--set", "0018,0050,DS,2.5"});
  REQUIRE_IMAGE(path);
  imaging::MCDicomFile file;
  ASSERT_TRUE(file.OpenOnDemand(path.string(), true));
  // A tall narrow tile, and the 128 x 128 picture of the HTML page (whose lines once ran into each
  // other): what does not fit is left out, nothing is written over anything else.
  const struct {
    QRect area;
    double zoom;
    OverlayTarget target;
    std::size_t atLeast;
  } cases[] = {{QRect(0, 0, 200, 700), 0.7, OverlayTarget::kScreen, 7},
               {QRect(0, 0, 128, 128), 1.0, OverlayTarget::kPicture, 3}};
  for (const auto& c : cases) {
    const OverlayLayout l = ComposeImageInfoOverlay(0, &file, 40, 400, c.area, c.zoom, c.target);
    ASSERT_GT(l.pixelSize, 0);
    EXPECT_GE(l.texts.size(), c.atLeast);
    const QFontMetrics fm(l.font);
    std::vector<QRect> boxes;
    for (const OverlayText& t : l.texts)
      boxes.emplace_back(t.x, t.y, fm.horizontalAdvance(QString::fromStdString(t.text)), fm.height() - 1);
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(boxes[i].intersects(boxes[j])) << c.area.width() << ": " << l.texts[i].text << " / "
                                                    << l.texts[j].text;
  }
}

TEST(Overlay, UltrasoundAndTinyTextDrawNothing) {
  test::EnsureGuiApplication();
  test::TempDir dir;
  const auto us = test::MakeImage(dir / "us.dcm", {"--modality", "US"});
  const auto ct = test::MakeImage(dir / "ct.dcm", {"--modality", "CT"});
  REQUIRE_IMAGE(us);
  imaging::MCDicomFile usFile, ctFile;
  ASSERT_TRUE(usFile.OpenOnDemand(us.string(), true));
  ASSERT_TRUE(ctFile.OpenOnDemand(ct.string(), true));
  EXPECT_EQ(ComposeImageInfoOverlay(0, &usFile, 0, 1, QRect(0, 0, 512, 512), 1.0).pixelSize, 0);
  EXPECT_EQ(ComposeImageInfoOverlay(0, &ctFile, 0, 1, QRect(0, 0, 10, 10), 0.05).pixelSize, 0);
  MCUserOptions options = MCUserOptions::Defaults();
  options.showAnnotationsInUS = 1;
  SetUserOptions(&options);
  EXPECT_GT(ComposeImageInfoOverlay(0, &usFile, 0, 1, QRect(0, 0, 512, 512), 1.0).pixelSize, 0);
  SetUserOptions(nullptr);
}

TEST(Preview, LandscapeImageIsCentredOnBlack) {
  test::EnsureGuiApplication();
  std::vector<std::uint8_t> pixels(512 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) pixels[y * 512 + x] = static_cast<std::uint8_t>(55 + x % 200);
  const imaging::MCBitmap bitmap = imaging::MCBitmap::CreateFromPixels(pixels.data(), 8, 512, 256, false, 0, 0);
  QImage preview;
  ASSERT_TRUE(RenderFramePreview(nullptr, &bitmap, preview, 128));
  ASSERT_EQ(preview.size(), QSize(128, 128));
  auto rowIsBlack = [&](int y) {
    for (int x = 0; x < 128; ++x)
      if (preview.pixel(x, y) != qRgb(0, 0, 0)) return false;
    return true;
  };
  EXPECT_TRUE(rowIsBlack(0));
  EXPECT_TRUE(rowIsBlack(31));
  EXPECT_FALSE(rowIsBlack(32));
  EXPECT_FALSE(rowIsBlack(95));
  EXPECT_TRUE(rowIsBlack(96));
  EXPECT_TRUE(rowIsBlack(127));
  EXPECT_FALSE(RenderFramePreview(nullptr, nullptr, preview, 128));
  EXPECT_EQ(preview.pixel(64, 64), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace tavren::viewer
