// The crop tool in the running program, and a quarter turn through the developer tool: what the
// saved file says afterwards and after an Undo.
#include "platform/ui/InputSimulation.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tavren::viewer {
namespace {

constexpr std::int32_t kCrop = 10;

class CropTool : public ProgramTest {
 protected:
  void Start(std::vector<std::string> options, double zoom) {
    const auto file = test::MakeImage(folders_.root() / "img.dcm", options);
    if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    app_ = std::make_unique<CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", file.string()}));
    QApplication::processEvents();
    View()->SetTileZoom(true, zoom);
    app_->SetTool(kCrop);
  }
  CZeltoDICOMView* View() const { return app_->MainFrame()->ActiveView(); }
  CZeltoDICOMDoc* Doc() const { return app_->MainFrame()->ActiveDocument(); }
  // Image pixels to the view's own pixels (the frame scroll bar sits left of the tiles).
  QPoint W(int x, int y) const {
    return View()->ImageToClientPoint({x, y}) + QPoint(View()->width() - View()->TileArea().width(), 0);
  }
  void Draw(int x0, int y0, int x1, int y1) { ui::SendDrag(View(), Qt::LeftButton, W(x0, y0), W(x1, y1)); }
  // The last view pixel image pixel (x, y) is drawn into: its lower right corner on screen.
  QPoint Last(int x, int y) const { return W(x + 1, y + 1) - QPoint(1, 1); }
  // The view pixel in the middle of image pixel (x, y) as drawn.
  QPoint Middle(int x, int y) const { return (W(x, y) + Last(x, y)) / 2; }
  void SaveShot(const char* name) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
      app_->MainFrame()->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  }
};

TEST_F(CropTool, HandlesStopTenPixelsShortAndAMoveKeepsTheSizeAtTheBorder) {
  Start({"--rows", "64", "--cols", "64"}, 1.0);
  if (IsSkipped() || HasFatalFailure()) return;
  CZeltoDICOMView* v = View();
  Draw(10, 10, 40, 40);
  ASSERT_TRUE(v->m_bCropShown);
  EXPECT_EQ(v->m_rcCrop, (MCRect{10, 10, 40, 40}));
  // The drawn rectangle is on screen.
  const QImage shot = v->grab().toImage();
  EXPECT_EQ(shot.pixelColor(W(25, 10)), QColor(255, 255, 0));
  SaveShot("crop-rectangle");

  // Right drag from inside towards the top-left corner: the rectangle stops at the border whole.
  ui::SendDrag(v, Qt::RightButton, W(20, 20), W(2, 2), {}, 9);
  EXPECT_EQ(v->m_rcCrop, (MCRect{0, 0, 30, 30}));
  EXPECT_FALSE(v->m_bCropRightDrag);
  // The top-left handle dragged past the bottom-right corner stops 10 pixels before it.
  Draw(1, 1, 60, 60);
  EXPECT_EQ(v->m_rcCrop, (MCRect{20, 20, 30, 30}));
  // The bottom-right handle dragged past the image's corner stops at it.
  Draw(29, 29, 63, 63);
  EXPECT_EQ(v->m_rcCrop, (MCRect{20, 20, 63, 63}));
  EXPECT_TRUE(v->m_bCropShown);
  EXPECT_EQ(Doc()->GetCurrentFrameItem()->GetHistoryCount(), 1);
}

TEST_F(CropTool, AFixedSizeSpansFromTheClickAsFarAsTheImageReaches) {
  Start({"--rows", "512", "--cols", "512", "--bits", "8"}, 0.5);
  if (IsSkipped() || HasFatalFailure()) return;
  CZeltoDICOMView* v = View();
  MCPoint back;
  ASSERT_TRUE(v->ClientToImage(v->ImageToClientPoint({500, 500}), v->GetCurrentTileIndex(), back));
  ASSERT_EQ(back, (MCPoint{500, 500}));
  struct Case {
    int width, height, x, y;
    MCRect expected;
  };
  AppState().cropFixedSize = true;
  for (const Case& c : {Case{64, 48, 500, 500, {500, 500, 511, 511}}, Case{5, 3, 100, 100, {100, 100, 109, 109}}}) {
    AppState().cropFixedWidth = c.width;
    AppState().cropFixedHeight = c.height;
    v->OnResetView();
    ui::SendClick(v, Qt::LeftButton, W(c.x, c.y));
    EXPECT_TRUE(v->m_bCropShown);
    EXPECT_EQ(v->m_rcCrop, c.expected) << c.width << "x" << c.height;
  }
}

TEST_F(CropTool, AClickInsideCropsUnlessTheRectangleIsTheWholeImageAndUndoBringsTheFrameBack) {
  Start({"--rows", "64", "--cols", "64"}, 1.0);
  if (IsSkipped() || HasFatalFailure()) return;
  CZeltoDICOMView* v = View();
  MCImageItem* item = Doc()->GetCurrentFrameItem();
  v->m_rcCrop = {0, 0, 63, 63};
  v->m_nCropTile = v->GetCurrentTileIndex();
  v->m_bCropShown = true;
  ui::SendClick(v, Qt::LeftButton, W(32, 32));
  EXPECT_FALSE(v->m_bCropShown);
  EXPECT_EQ(item->GetHistoryCount(), 1);

  Draw(10, 10, 40, 30);
  ui::SendClick(v, Qt::LeftButton, W(20, 20));
  EXPECT_FALSE(v->m_bCropShown);
  EXPECT_EQ(Doc()->GetCurrentBitmap()->GetWidth(), 31);
  EXPECT_EQ(Doc()->GetCurrentBitmap()->GetHeight(), 21);
  ASSERT_TRUE(app_->Router().execute(ID_EDIT_UNDO));
  EXPECT_EQ(Doc()->GetCurrentBitmap()->GetWidth(), 64);
  EXPECT_EQ(Doc()->GetCurrentBitmap()->GetHeight(), 64);
  EXPECT_FALSE(app_->Router().state(ID_EDIT_UNDO).enabled());
  ASSERT_TRUE(app_->Router().execute(ID_ROTATE_LEFT));
  QApplication::processEvents();
  SaveShot("rotate-left");
  EXPECT_TRUE(app_->Router().state(ID_EDIT_UNDO).enabled());
}

// A drag is taken where the user sees the pixels: from anywhere inside the pixel it starts on to
// anywhere inside the one it ends on, zoomed and scrolled; the probe reads the same pixels and the
// crop keeps exactly them.
TEST_F(CropTool, ADragFromTheCornersOfThePixelsShownTakesThosePixelsZoomedAndScrolled) {
  Start({"--rows", "64", "--cols", "64"}, 1.0);  // pixel (x, y) holds 64 y + x
  if (IsSkipped() || HasFatalFailure()) return;
  CZeltoDICOMView* v = View();
  MCRect drawn;
  for (const auto& [zoom, scroll] : {std::pair{3.3, 0}, {6.0, -5}, {8.0, -40}}) {
    app_->SetTool(kToolColorPicker);
    v->SetTileZoom(true, zoom);
    v->ScrollCurrentTile(scroll, scroll);
    const MCRect& shown = v->Tile().rcSource;
    drawn = {shown.left + 2, shown.top + 3, shown.left + 14, shown.top + 12};
    ui::SendMouseMove(v, Qt::NoButton, Last(drawn.right, drawn.bottom));
    const auto probe = v->ProbeReadout(v->GetCurrentTileIndex(), 0);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->first, QStringLiteral("x:%1 y:%2").arg(drawn.right).arg(drawn.bottom)) << "zoom " << zoom;
    app_->SetTool(kCrop);
    ui::SendDrag(v, Qt::LeftButton, Last(drawn.left, drawn.top), Last(drawn.right, drawn.bottom));
    EXPECT_EQ(v->m_rcCrop, drawn) << "zoom " << zoom;
    // The frame shown runs over the outer client pixels of the pixels kept.
    const QImage shot = v->grab().toImage();
    EXPECT_EQ(shot.pixelColor(Last(drawn.right, drawn.top + 4)), QColor(255, 255, 0)) << "zoom " << zoom;
    EXPECT_EQ(shot.pixelColor(Last(drawn.left + 8, drawn.bottom)), QColor(255, 255, 0)) << "zoom " << zoom;
  }
  ASSERT_TRUE(app_->Router().execute(ID_CROP));
  const MCBitmap* cropped = Doc()->GetCurrentBitmap();
  ASSERT_TRUE(cropped);
  EXPECT_EQ(cropped->GetWidth(), 13);
  EXPECT_EQ(cropped->GetHeight(), 10);
  std::int32_t first = -1, last = -1;
  std::uint8_t r = 0, g = 0, b = 0;
  ASSERT_TRUE(Doc()->GetFramePixelValue(0, 0, 0, first, r, g, b));
  ASSERT_TRUE(Doc()->GetFramePixelValue(0, 12, 9, last, r, g, b));
  EXPECT_EQ((MCRect{first % 64, first / 64, last % 64, last / 64}), drawn);
}

// The whole image shows, fitted or zoomed: its last column and row too, each where the view says
// it is (the pixels between stay black).
TEST_F(CropTool, TheLastColumnAndRowAreDrawnWhereTheyAre) {
  Start({"--rows", "64", "--cols", "64", "--bits", "8"}, 1.0);
  if (IsSkipped() || HasFatalFailure()) return;
  // Pixels 0 inside a frame of 255 on the last column and row.
  ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                              "import sys, numpy as np, pydicom\n"
                              "d = pydicom.dcmread(sys.argv[1]); a = np.zeros((64, 64), np.uint8)\n"
                              "a[63, :] = 255; a[:, 63] = 255; d.PixelData = a.tobytes(); d.save_as(sys.argv[1])\n",
                              (folders_.root() / "img.dcm").string()}),
            0);
  app_ = std::make_unique<CZeltoDICOMApp>();
  ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", (folders_.root() / "img.dcm").string()}));
  QApplication::processEvents();
  CZeltoDICOMView* v = View();
  for (const double zoom : {GetFitZoom(v->Tile()), 3.3, 5.0}) {
    v->SetTileZoom(true, zoom);
    v->ScrollCurrentTile(-100, -100);  // the far corner in sight
    const QImage shot = v->grab().toImage();
    EXPECT_GT(qGray(shot.pixel(Middle(63, 62))), 200) << zoom;
    EXPECT_GT(qGray(shot.pixel(Middle(62, 63))), 200) << zoom;
    EXPECT_LT(qGray(shot.pixel(Middle(62, 62))), 50) << zoom;
    EXPECT_LT(qGray(shot.pixel(Last(62, 61))), 50) << zoom;
  }
}

// zvtool presses only where a hand could: a drag that starts on rows scrolled out of the view fails
// the run and names the point; one on the rows shown crops exactly them.
TEST(ZvtoolCrop, ADragFromRowsScrolledAwayFailsAndOneOnTheRowsShownCropsThem) {
  test::TempDir dir;
  const auto source = test::MakeImage(dir / "big.dcm", {"--rows", "1024", "--cols", "64"});
  if (source.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const std::string cropped = (dir / "crop.dcm").string();
  // At actual size the view shows the middle rows of 1024. A run that failed saves nothing.
  std::string out;
  const std::string failed = (dir / "failed.dcm").string();
  EXPECT_NE(test::RunProgram({"sh", "-c", "\"$0\" \"$@\" 2>&1", zvtool, "run", source.string(), "--cmd", "32806", "--cmd",
                              "32973", "--drag", "left", "10,3", "40,20", "--cmd", "33033", "--save", failed},
                             &out),
            0);
  EXPECT_NE(out.find("the point 10,3 is not on the view"), std::string::npos) << out;
  EXPECT_NE(out.find("was not saved"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(failed));
  ASSERT_EQ(test::RunProgram({zvtool, "run", source.string(), "--cmd", "32806", "--cmd", "32973", "--drag", "left",
                              "10,500", "40,520", "--cmd", "33033", "--save", cropped},
                             &out),
            0)
      << out;
  const char* check =
      "import sys, pydicom\n"
      "s = pydicom.dcmread(sys.argv[1]).pixel_array; c = pydicom.dcmread(sys.argv[2]).pixel_array\n"
      "assert c.shape == (21, 31) and (c == s[500:521, 10:41]).all(), c.shape\n";
  EXPECT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c", check, source.string(), cropped}, &out), 0) << out;
}

// A quarter turn saved: the orientation, the size, the spacing and the overlay plane turn with the
// pixels; after an Undo the saved file says what the source said.
TEST(ZvtoolRotate, AQuarterTurnAndItsUndoAsSaved) {
  test::TempDir dir;
  const auto source = test::MakeImage(dir / "lp.dcm", {"--rows", "8", "--cols", "16", "--set", "0020,0020,CS,L\\P",
                                                       "--set", "0020,0037,DS,1\\0\\0\\0\\1\\0", "--set",
                                                       "0028,0030,DS,0.5\\0.25", "--overlay", "6000,8,16,G"});
  if (source.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const std::string turned = (dir / "rot.dcm").string(), undone = (dir / "undo.dcm").string();
  std::string out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", source.string(), "--cmd", "32855", "--save", turned, "--state"}, &out), 0)
      << out;
  EXPECT_NE(out.find("\"count\": 2"), std::string::npos) << out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", source.string(), "--cmd", "32855", "--cmd", "57643", "--save", undone}),
            0);
  std::string dump;
  ASSERT_EQ(test::RunProgram({"dcmdump", "+L", turned}, &dump), 0);
  for (const char* line : {"(0020,0020) CS [P\\R]", "(0020,0037) DS [0.000000\\1.000000\\0.000000\\-1.000000\\-0.000000\\-0.000000]",
                           "(0028,0010) US 16", "(0028,0011) US 8", "(0028,0030) DS [0.25\\0.5]",
                           "(6000,0010) US 16", "(6000,0011) US 8"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  const char* check =
      "import sys, numpy as np, pydicom\n"
      "def plane(p):\n"
      "    d = pydicom.dcmread(p); r = d[0x6000, 0x10].value; c = d[0x6000, 0x11].value\n"
      "    bits = np.unpackbits(np.frombuffer(d[0x6000, 0x3000].value, np.uint8), bitorder='little')\n"
      "    return d, bits[:r * c].reshape(r, c)\n"
      "s, a = plane(sys.argv[1]); t, b = plane(sys.argv[2]); u, c = plane(sys.argv[3])\n"
      "assert (np.rot90(a) == b).all() and (np.rot90(s.pixel_array) == t.pixel_array).all()\n"
      "for tag in ((0x20, 0x20), (0x20, 0x37), (0x28, 0x10), (0x28, 0x11), (0x28, 0x30)):\n"
      "    assert s[tag].value == u[tag].value, tag\n"
      "assert (a == c).all() and (s.pixel_array == u.pixel_array).all()\n";
  std::string py;
  EXPECT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c", check, source.string(), turned, undone}, &py), 0) << py;
}

}  // namespace
}  // namespace tavren::viewer
