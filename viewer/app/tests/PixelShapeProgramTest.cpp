// A circle stored in pixels that are not square comes out round on every road that shows,
// exports or prints it: pixels drawn to the shape their spacing gives, else their Pixel Aspect
// Ratio; and after a calibration, to the shape of the spacing written.
#include "viewer/app/tests/AppFixtures.h"
#include "platform/testing/DrawnShapes.h"

#include <QImage>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

namespace tavren::viewer {
namespace {

std::string Zvtool() { return std::string(TAVREN_BINARY_DIR) + "/bin/zvtool"; }

// The circle's colour in the RGB fixture (red high, green low); the rest is green.
bool InCircle(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90; }

TEST(PixelShapeProgram, ACircleComesOutRoundOnEveryRoadBeforeAndAfterCalibration) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  struct Case {
    const char* name;
    std::vector<std::string> image;  // make_image.py options: the shape and the circle stored in it
    const char* calibration;         // answers of the spacing dialog: horizontal (1184), vertical (1186)
  };
  // 0.5\1.0: rows half a millimetre apart, columns one; the circle 40 columns by 80 rows.
  // 2\1: pixels twice as high as wide; the circle 80 columns by 40 rows.
  const Case cases[] = {
      {"Pixel Spacing 0.5\\1.0", {"--rows", "96", "--cols", "64", "--ellipse", "20,40", "--set", "0028,0030,DS,0.5\\1.0"},
       "1184=2;1186=1"},
      {"shared Pixel Measures 0.5\\1.0",
       {"--rows", "96", "--cols", "64", "--ellipse", "20,40", "--pixel-measures", "shared,0.5\\1.0"}, "1184=2;1186=1"},
      {"Pixel Aspect Ratio 2\\1", {"--rows", "64", "--cols", "96", "--ellipse", "40,20", "--set", "0028,0034,IS,2\\1"},
       "1184=0.3;1186=0.6"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto dir = folders.root() / ("case" + std::to_string(++n));
    std::filesystem::create_directories(dir);
    std::vector<std::string> options = {"--bits", "8", "--ramp", "0,255", "--colour", "rgb"};
    options.insert(options.end(), c.image.begin(), c.image.end());
    const auto file = test::MakeImage(dir / "circle.dcm", options);
    REQUIRE_IMAGE(file);
    for (const bool calibrated : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (calibrated ? ", calibrated" : ""));
      const std::string at = (dir / (calibrated ? "after-" : "before-")).string();
      // The window with its thumbnail, and the document saved (the calibration with it).
      std::vector<std::string> run = {Zvtool(), "run", file.string()};
      if (calibrated) run.insert(run.end(), {"--answer", c.calibration, "--cmd", "32810"});
      run.insert(run.end(), {"--grab", at + "window.png", "--save", at + "saved.dcm"});
      ASSERT_EQ(test::RunProgram(run), 0);
      const std::string saved = at + "saved.dcm";
      ASSERT_EQ(test::RunProgram({Zvtool(), "render", saved, at + "render.png"}), 0);
      ASSERT_EQ(test::RunProgram({Zvtool(), "picture", saved, at + "picture.png"}), 0);
      ASSERT_EQ(test::RunProgram({Zvtool(), "print", saved, at + "print.pdf", "--per-page", "1", "--no-header-table"}), 0);

      const QImage window(QString::fromStdString(at + "window.png"));
      const std::vector<QRect> shown = test::DrawnPatches(window, InCircle);
      // The view's circle and the thumbnail's.
      ASSERT_GE(shown.size(), 2u) << "window";
      for (std::size_t k = 0; k < 2; ++k)
        EXPECT_NEAR(test::Proportion(shown[k]), 1.0, 0.05) << (k ? "thumbnail " : "window ") << shown[k].width() << "x"
                                                           << shown[k].height();
      const std::pair<const char*, QImage> pictures[] = {
          {"render", QImage(QString::fromStdString(at + "render.png"))},
          {"picture", QImage(QString::fromStdString(at + "picture.png"))},
          {"print", test::PdfPage(QString::fromStdString(at + "print.pdf"))},
      };
      for (const auto& [road, picture] : pictures) {
        const std::vector<QRect> circle = test::DrawnPatches(picture, InCircle);
        ASSERT_FALSE(circle.empty()) << road;
        EXPECT_NEAR(test::Proportion(circle[0]), 1.0, 0.05)
            << road << " " << circle[0].width() << "x" << circle[0].height();
      }
    }
  }
}

// An enhanced image whose frame 2 has Pixel Measures of its own (0.5\1.0 over the shared 1\1):
// the window paged to a frame, the tile window showing both and the printed page draw each frame
// to its own shape.
TEST(PixelShapeProgram, EachFrameIsDrawnToItsOwnShape) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto file = test::MakeImage(
      folders.root() / "shapes.dcm",
      {"--rows", "256", "--cols", "256", "--frames", "2", "--bits", "8", "--ramp", "0,255", "--colour", "rgb", "--ellipse",
       "80,80", "--pixel-measures", "shared,1\\1", "--pixel-measures", "2,0.5\\1.0"});
  REQUIRE_IMAGE(file);
  const std::string at = (folders.root() / "").string();

  // The view's circles are the largest patches of the window (the thumbnails' are smaller),
  // listed top to bottom; the tile window shows frame 1 above frame 2.
  std::filesystem::create_directories(folders.config());
  std::ofstream(folders.config() / "ZeltoViewer.ini") << "[Tiles Layout]\nLayout=2\n";
  const struct {
    std::vector<std::string> steps;
    std::vector<double> shapes;  // height over width of each circle shown
  } windows[] = {
      {{"--key", "PgDown"}, {0.5}},
      {{"--key", "PgDown", "--cmd", "32846"}, {1.0}},  // then Previous Frame
      {{"--cmd", "33459", "--cmd", "32800"}, {1.0, 0.5}},  // the tile window, its texts hidden
  };
  int n = 0;
  for (const auto& window : windows) {
    const std::string grab = at + "window" + std::to_string(++n) + ".png";
    std::vector<std::string> run = {Zvtool(), "run", file.string()};
    run.insert(run.end(), window.steps.begin(), window.steps.end());
    run.insert(run.end(), {"--grab", grab});
    ASSERT_EQ(test::RunProgram(run), 0);
    std::vector<QRect> shown = test::DrawnPatches(QImage(QString::fromStdString(grab)), InCircle);
    ASSERT_GE(shown.size(), window.shapes.size()) << grab;
    shown.resize(window.shapes.size());
    std::sort(shown.begin(), shown.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    for (std::size_t k = 0; k < shown.size(); ++k)
      EXPECT_NEAR(test::Proportion(shown[k]), window.shapes[k], 0.05)
          << "window " << n << ", circle " << k + 1 << ": " << shown[k].width() << "x" << shown[k].height();
  }

  // Two frames a page: frame 1 above, frame 2 below (the texts burnt in stay above the circles).
  ASSERT_EQ(test::RunProgram({Zvtool(), "print", file.string(), at + "print.pdf", "--per-page", "2",
                              "--no-header-table"}),
            0);
  std::vector<QRect> printed = test::DrawnPatches(test::PdfPage(QString::fromStdString(at + "print.pdf")), InCircle);
  ASSERT_GE(printed.size(), 2u) << "print";
  std::sort(printed.begin(), printed.begin() + 2, [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
  EXPECT_NEAR(test::Proportion(printed[0]), 1.0, 0.05) << "printed frame 1";
  EXPECT_NEAR(test::Proportion(printed[1]), 0.5, 0.05)
      << "printed frame 2: " << printed[1].width() << "x" << printed[1].height();
}

}  // namespace
}  // namespace tavren::viewer
