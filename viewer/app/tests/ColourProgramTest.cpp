// Palettes and colour modes in the running program: Hotiron through its command shows the map's
// colour at every grey level, Ctrl+G gives Grayscale back, Grayscale of a palette-colour file saves
// 8-bit RGB without the palette, and an extracted palette is a custom palette at once.
#include "platform/testing/TestSupport.h"
#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ImageCommands.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/app/tests/DocumentFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavren::viewer {
namespace {

const std::string& ColourZvtool() {
  static const std::string path = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  return path;
}

// Every pixel of the plain render (texts hidden) is grey, and the Hotiron render shows the map's
// colour of that level.
const char* const kHotiron =
    "import sys, numpy as np\n"
    "from PIL import Image\n"
    "plain = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int64)\n"
    "hot = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int64)\n"
    "grey = (plain[..., 0] == plain[..., 1]) & (plain[..., 1] == plain[..., 2])\n"
    "v = plain[..., 0][grey]\n"
    "want = np.stack([np.minimum(255, 255 * v // 128), np.where(v < 128, 0, 255 * (v - 128) // 127),\n"
    "                 np.where(v < 191, 0, 255 * (v - 191) // 64)], axis=-1)\n"
    "assert grey.all() and len(set(v.tolist())) > 200, len(set(v.tolist()))\n"
    "assert (hot[grey] == want).all(), np.argwhere(hot[grey] != want)[:3]\n";

TEST(ZvtoolColour, HotironShowsItsColoursAndCtrlGGivesGrayscaleBack) {
  test::TempSuiteFolders folders;
  const auto ct = test::MakeImage(folders.root() / "ct.dcm", {"--rows", "64", "--cols", "64", "--bits", "8",
                                                              "--ramp", "0,255"});
  if (ct.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  const std::string plain = (folders.root() / "plain.png").string(), hot = (folders.root() / "hot.png").string(),
                    grab = (folders.root() / "grab.png").string();
  // 32800 hides the image information texts.
  ASSERT_EQ(test::RunProgram({ColourZvtool(), "run", ct.string(), "--cmd", "32800", "--render-frame", "0", plain}), 0);
  std::string out;
  ASSERT_EQ(test::RunProgram({ColourZvtool(), "run", ct.string(), "--cmd", "32800", "--cmd", "32885", "--render-frame", "0", hot, "--grab",
                              grab, "--state"},
                             &out),
            0);
  EXPECT_NE(out.find("\"palette\": 8"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(grab));
  std::string py;
  EXPECT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c", kHotiron, plain, hot}, &py), 0) << py;
  const QJsonObject back = test::ZvtoolDocumentState(ct, {"--cmd", "32885", "--key", "Ctrl+G"});
  EXPECT_EQ(back["palette"].toInt(), 7);
}

TEST(ZvtoolColour, GrayscaleOfAPaletteFileSavesRgbAndTheExtractedPaletteIsThereAtOnce) {
  test::TempSuiteFolders folders;
  const auto pal = test::MakeImage(folders.root() / "pal.dcm", {"--colour", "palette", "--ramp", "0,255", "--frames",
                                                                "3", "--set", "0008,0070,LO,BIG SCANNERS"});
  const auto ct = test::MakeImage(folders.root() / "ct.dcm", {"--bits", "8"});
  if (pal.empty() || ct.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  const std::string saved = (folders.root() / "grey.dcm").string();
  const std::string file = (folders.data() / "ZeltoViewer" / "Palettes" / "mine.txt").string();
  std::string out;
  // Extract Palette asks the name and then the file; Grayscale makes the frames grey, so the new
  // custom palette (the first: 37001, number 12) can be chosen.
  ASSERT_EQ(test::RunProgram({ColourZvtool(), "run", pal.string(), "--answer", "1167=Mine", "--answer", "1152=" + file,
                              "--cmd", "32888", "--cmd", "32869", "--cmd", "37001", "--save", saved, "--state"},
                             &out),
            0)
      << out;
  EXPECT_NE(out.find("\"palette\": 12"), std::string::npos) << out;
  // The palettes folder is read at every start.
  EXPECT_EQ(test::ZvtoolDocumentState(ct, {"--cmd", "37001"})["palette"].toInt(), 12);
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string written = text.str();
  EXPECT_EQ(written.rfind("Mine\r\n0\t255\t0\r\n1\t254\t7\r\n", 0), 0u) << written.substr(0, 40);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 257);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\t'), 512);

  std::string dump;
  ASSERT_EQ(test::RunProgram({"dcmdump", saved}, &dump), 0);
  for (const char* line : {"(0028,0002) US 3", "(0028,0004) CS [RGB]", "(0028,0100) US 8", "(0028,0101) US 8",
                           "(0028,0102) US 7"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  for (const char* gone : {"(0028,1101)", "(0028,1102)", "(0028,1103)", "(0028,1201)", "(0028,1202)", "(0028,1203)"})
    EXPECT_EQ(dump.find(gone), std::string::npos) << gone;
  // Every frame is grey, and another reader takes the file as it is.
  std::string py;
  EXPECT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                              "import sys, pydicom\n"
                              "a = pydicom.dcmread(sys.argv[1]).pixel_array\n"
                              "assert a.shape == (3, 16, 16, 3), a.shape\n"
                              "assert (a[..., 0] == a[..., 1]).all() and (a[..., 1] == a[..., 2]).all()\n",
                              saved},
                             &py),
            0)
      << py;
}

// The check marks follow the current frame's palette; "Could not be found" is never enabled.
TEST(ColourCommands, CheckMarksFollowTheFrame) {
  test::EnsureGuiApplication();
  test::TempDir dir;
  auto doc = test::OpenGeneratedDocument(dir / "two.dcm", {"--frames", "2", "--bits", "8"});
  if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  AppState().customPalettes.resize(1);
  ui::CommandTarget target;
  AddColourDocumentCommands(target, doc.get());
  auto state = [&](int id) {
    ui::CommandUI ui(id);
    EXPECT_TRUE(target.update(ui)) << id;
    return std::make_pair(ui.enabled(), ui.checked());
  };
  EXPECT_EQ(state(ID_NO_CUSTOM_PALETTES).first, false);
  ASSERT_TRUE(target.dispatch(ID_CUSTOM_PALETTE_FIRST));
  EXPECT_EQ(state(ID_CUSTOM_PALETTE_FIRST), std::make_pair(true, true));
  EXPECT_EQ(state(ID_PALETTE_GRAYSCALE), std::make_pair(true, false));
  EXPECT_EQ(state(ID_PALETTE_SLOPE), std::make_pair(true, false));
  ASSERT_TRUE(target.dispatch(ID_PALETTE_SLOPE));
  EXPECT_EQ(state(ID_PALETTE_SLOPE), std::make_pair(true, true));
  EXPECT_EQ(state(ID_CUSTOM_PALETTE_FIRST), std::make_pair(true, false));
  AppState().customPalettes.clear();
}

}  // namespace
}  // namespace tavren::viewer
