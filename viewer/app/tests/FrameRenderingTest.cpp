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
#include <map>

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

// The overlay's character height follows the image: the size table's step for the image's own
// width (its width over the factor 40) times the zoom, or the annotation font's height times the
// zoom; the same on screen and in a picture, with no bounds, and none under 2 pixels.
TEST(Overlay, TextSizeFollowsTheImage) {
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
    int pixelSize;  // 0: no overlay
  };
  const Case cases[] = {
      {"64 x 64 at 8x: 1.6 gives 1", 1, QRect(0, 0, 512, 512), 8.0, 8},
      {"1024 x 256 shown small: 25.6 gives 24", 1, QRect(0, 0, 820, 205), 0.8, 19},
      {"far in", 1, QRect(0, 0, 1600, 1200), 16.0, 32},
      {"far out", 1, QRect(0, 0, 256, 256), 0.25, 6},
      {"a 128 x 128 picture", 1, QRect(0, 0, 128, 128), 1.0, 3},
      {"a 1024 x 1024 picture", 1, QRect(0, 0, 1024, 1024), 1.0, 24},
      {"a low strip of 512 across", 1, QRect(0, 0, 200, 40), 200.0 / 512, 5},
      {"the font's 12 pixels at half size", 0, QRect(0, 0, 40, 40), 0.5, 6},
      {"the font's height giving 1.4", 0, QRect(0, 0, 40, 40), 0.075, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MCUserOptions options = MCUserOptions::Defaults();
    options.fontSizeType = c.fontSizeType;
    SetUserOptions(&options);
    const OverlayLayout l = ComposeImageInfoOverlay(0, &file, 40, 400, c.area, c.zoom);
    SetUserOptions(nullptr);
    EXPECT_EQ(l.pixelSize, c.pixelSize);
    EXPECT_EQ(Has(Texts(l), "Fr: 1, WL: 40, WW: 400"), c.pixelSize > 0);
  }
}

// Each corner block stands where it belongs whatever the room: top right from the top, bottom left
// and bottom right up from the bottom; none is moved below another or left out on a narrow tile.
TEST(Overlay, CornerBlocksStandInTheirCorners) {
  test::EnsureGuiApplication();
  test::TempDir dir;
  const auto path = test::MakeImage(dir / "nm.dcm", {"--modality", "CT", "--set", "0008,0080,LO,A Long Hospital Name",
                                                     "--set", "0008,0090,PN,Referring^Physicians", "--set",
                                                     "0018,0060,DS,80", "--set", "0018,0050,DS,2.50"});
  REQUIRE_IMAGE(path);
  imaging::MCDicomFile file;
  ASSERT_TRUE(file.OpenOnDemand(path.string(), true));
  for (const QRect area : {QRect(0, 0, 200, 700), QRect(0, 0, 128, 128), QRect(10, 20, 512, 512)}) {
    const OverlayLayout l = ComposeImageInfoOverlay(0, &file, 40, 400, area, area.width() / 512.0);
    ASSERT_GT(l.pixelSize, 0) << area.width();
    const QFontMetrics fm(l.font);
    const int h = fm.height();
    std::map<std::string, QPoint> at;
    for (const OverlayText& t : l.texts) at[t.text] = QPoint(t.x, t.y);
    const auto rightAligned = [&](const std::string& t) {
      return area.left() + area.width() - fm.horizontalAdvance(QString::fromStdString(t));
    };
    ASSERT_TRUE(at.count("A Long Hospital Name") && at.count("Referring Physicians")) << testing::PrintToString(Texts(l));
    EXPECT_EQ(at["A Long Hospital Name"], QPoint(rightAligned("A Long Hospital Name"), area.top()));
    EXPECT_EQ(at["Referring Physicians"], QPoint(rightAligned("Referring Physicians"), area.top() + h));
    ASSERT_TRUE(at.count("kV: 80") && at.count("2.5 mm")) << area.width();
    // Bottom left, upward in the order 7, 6, 5, 4: the slice thickness (6) under the kV (4).
    EXPECT_EQ(at["2.5 mm"], QPoint(area.left(), area.top() + area.height() - h));
    EXPECT_EQ(at["kV: 80"].x(), area.left());
    EXPECT_LT(at["kV: 80"].y(), at["2.5 mm"].y());
    EXPECT_EQ(at["Fr: 1, WL: 40, WW: 400"], QPoint(area.left(), area.top() + 2 * h));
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
