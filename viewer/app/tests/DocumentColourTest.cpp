// The colour modes and the palettes of the document: which frames change, what their histories
// and the files' image description say afterwards, and where a palette goes; the custom palette
// files as Extract Palette writes them and the loader reads them.
#include "viewer/app/CustomPalettes.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/ImageCommandFixture.h"
#include "viewer/imaging/qt/MCLayer.h"
#include "viewer/processing/MCImageProc.h"
#include "viewer/view/TileGeometry.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavren::viewer {
namespace {

namespace fs = std::filesystem;

// Commands read their options through a process-wide pointer that SetUp aims at options_, so a
// test changes a switch by editing options_ between two commands. The custom palette list is
// process-wide as well and has to be emptied after each test.
class DocumentColourTest : public ImageCommandTest {
 protected:
  void SetUp() override {
    ImageCommandTest::SetUp();
    options_ = MCUserOptions::Defaults();
    SetUserOptions(&options_);
  }
  void TearDown() override {
    // The pointer is cleared while options_ still exists, so nothing that runs later can reach the
    // destroyed fixture through it.
    SetUserOptions(nullptr);
    // A palette left here would make number 12 valid in the next test, which expects to start with
    // an empty list.
    AppState().customPalettes.clear();
    ImageCommandTest::TearDown();
  }
  // The palette number of each frame, in frame order. Each frame must have a bitmap, since the
  // pointer is not checked.
  static std::vector<std::int32_t> Palettes(const CZeltoDICOMDoc& doc) {
    std::vector<std::int32_t> out;
    for (std::int32_t p = 0; p < doc.GetFrameCount(); ++p) out.push_back(doc.GetFrameBitmap(p)->GetColorMap());
    return out;
  }
  static int Bits(const CZeltoDICOMDoc& doc, std::int32_t p) { return doc.GetFrameBitmap(p)->GetHeader().bitsPerPixel; }
  // Size and depth are compared first, and the && stops there on a difference, so std::equal never
  // runs past the end of b. Whole rows are compared, which includes bytes that pad a row.
  static bool SamePixels(const MCBitmap& a, const MCBitmap& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           a.GetHeader().bitsPerPixel == b.GetHeader().bitsPerPixel &&
           std::equal(a.GetBits(), a.GetBits() + a.GetRowBytes() * a.GetHeight(), b.GetBits());
  }
  // Whether a rendered frame shows any colour (a pixel whose channels differ).
  static bool ShowsColour(const QImage& image) {
    // Stops at the first coloured pixel. An empty image has no rows and counts as showing no
    // colour.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb c = image.pixel(x, y);
        if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) return true;
      }
    return false;
  }
  // Binary mode keeps each CR LF as it is in the file, which the exact comparisons need. A file
  // that cannot be opened gives an empty string.
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  MCUserOptions options_ = MCUserOptions::Defaults();
};

TEST_F(DocumentColourTest, PalettesGoToEveryFrameOrToTheCurrentOneAsTheSwitchSays) {
  test::EnsureGuiApplication();
  OPEN_OR_SKIP(doc, {"--frames", "10", "--rows", "8", "--cols", "8"});
  // A hidden frame still takes the palette: the ten 8s expected below include this one.
  doc->m_ImageList.order[6].visible = false;
  std::optional<bool> checked;
  // 16-bit grey frames take a palette; the render shows it.
  EXPECT_FALSE(ShowsColour(doc->RenderFrame(0)));
  doc->OnPaletteHotiron();
  EXPECT_EQ(Palettes(*doc), std::vector<std::int32_t>(10, 8));
  EXPECT_EQ(frame_.paneShows, 8);
  EXPECT_TRUE(ShowsColour(doc->RenderFrame(0)));
  EXPECT_TRUE(doc->OnUpdatePalette(8, checked));
  EXPECT_EQ(checked, true);
  // A palette is no processing step, so the history still holds just its first entry.
  EXPECT_EQ(doc->GetCurrentFrameItem()->GetHistoryCount(), 1);

  // With the switch off the palette goes to the current frame alone: frame 2 becomes 3 and the
  // other nine keep 8.
  options_.applyPalettesToAll = 0;
  doc->GoToFrame(2);
  doc->OnPaletteFlow();
  std::vector<std::int32_t> want(10, 8);
  want[2] = 3;
  EXPECT_EQ(Palettes(*doc), want);
  // The palette pane follows the active document's frame.
  frame_.active = true;
  doc->GoToFrame(5);
  EXPECT_EQ(frame_.paneShows, 8);
  doc->GoToFrame(2);
  EXPECT_EQ(frame_.paneShows, 3);
  frame_.active = false;
  doc->GoToFrame(5);
  // The check mark follows the current frame, not the last palette chosen: frame 5 still has 8,
  // although frame 2 was given 3.
  EXPECT_TRUE(doc->OnUpdatePalette(3, checked));
  EXPECT_EQ(checked, false);
  doc->OnUpdatePalette(8, checked);
  EXPECT_EQ(checked, true);

  // View Palettes starts on the frame's palette; the choice is applied and shown.
  doc->GoToFrame(2);
  // The scripted dialog answers 10 and records in paletteAsked the number it was opened with,
  // which is the 3 that frame 2 got above.
  dialogs_.palette = 10;
  doc->OnViewPalettes();
  EXPECT_EQ(dialogs_.paletteAsked, 3);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetColorMap(), 10);
  EXPECT_EQ(frame_.paneShows, 10);
  doc->OnPaletteGrayscale();
  EXPECT_EQ(doc->GetCurrentBitmap()->GetColorMap(), 7);

  // Custom palettes: id 37001 is number 12 while there is one; past the list nothing happens.
  doc->OnCustomPalette(37001);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetColorMap(), 7);
  // One default entry is enough, because only its place in the list matters: 37001 now maps to 12,
  // while 37002 asks for a second entry and leaves 12 in place.
  AppState().customPalettes.resize(1);
  doc->OnCustomPalette(37001);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetColorMap(), 12);
  doc->OnUpdatePalette(12, checked);
  EXPECT_EQ(checked, true);
  doc->OnCustomPalette(37002);
  EXPECT_EQ(doc->GetCurrentBitmap()->GetColorMap(), 12);
  // The switch is still off, so frame 3 kept its 8 and number 12 is not checked there.
  doc->GoToFrame(3);
  doc->OnUpdatePalette(12, checked);
  EXPECT_EQ(checked, false);
  EXPECT_EQ(frame_.waitCursors, 0);
}

TEST_F(DocumentColourTest, FramesDecodedOnDemandTakeThePaletteWhenDecoded) {
  // With no memory reported as available the document decodes frames on demand. The source must be
  // set before the document is opened, because the choice is already made by the time the next
  // lines look at it.
  SetAvailableMemorySource([] { return 0.0; });
  OPEN_OR_SKIP(doc, {"--frames", "4", "--rows", "8", "--cols", "8"});
  ASSERT_TRUE(doc->m_ImageList.framesOnDemand);
  // Asking for the current bitmap decodes it, so the palette command below meets a frame that is
  // already in memory.
  ASSERT_NE(doc->GetCurrentBitmap(), nullptr);
  doc->OnPaletteSpectrum();
  for (std::int32_t p = 0; p < 4; ++p) {
    imaging::MCLayer* layer = doc->GetFrameItem(p)->GetLayer();
    // The bitmap field is read before GetBitmap() is called, since that call decodes the frame and
    // fills it. In the other order the check for a freed bitmap could not hold.
    EXPECT_EQ(layer->bitmap, nullptr) << p;  // freed, not recoloured
    ASSERT_NE(layer->GetBitmap(), nullptr);
    EXPECT_EQ(layer->GetBitmap()->GetColorMap(), 10) << p;
  }
}

// RGB frames can only go grey, grey frames take palettes or become RGB, and palette colour frames
// can go either way or have their palette extracted but take no other palette.
TEST_F(DocumentColourTest, ColourFramesKeepTheirColoursAndTheCommandsSayWhatTheyTake) {
  OPEN_OR_SKIP(rgb, {"--colour", "rgb", "--ramp", "0,255"});
  OPEN_OR_SKIP(grey, {"--bits", "8", "--ramp", "0,255"});
  OPEN_OR_SKIP(palette, {"--colour", "palette", "--ramp", "0,255"});
  std::optional<bool> checked;
  EXPECT_FALSE(rgb->OnUpdatePalette(8, checked));
  EXPECT_FALSE(rgb->OnUpdateViewPalettes());
  EXPECT_FALSE(rgb->OnUpdateRgbColor());
  EXPECT_TRUE(rgb->OnUpdateColorToGray());
  EXPECT_TRUE(grey->OnUpdatePalette(8, checked));
  EXPECT_TRUE(grey->OnUpdateRgbColor());
  EXPECT_FALSE(grey->OnUpdateColorToGray());
  EXPECT_FALSE(palette->OnUpdatePalette(8, checked));
  EXPECT_TRUE(palette->OnUpdateRgbColor());
  EXPECT_TRUE(palette->OnUpdateColorToGray());
  EXPECT_TRUE(palette->OnUpdateExtractPalette());
  EXPECT_FALSE(grey->OnUpdateExtractPalette());
}

// Level/window reaches a colour frame once it is moved off the file's own; the default window
// brings the stored colours back. Pixel 37 holds 37: RGB (37, 218, 18), palette entry (37, 218, 3).
TEST_F(DocumentColourTest, LevelWindowReachesColourOnceMovedOffTheFilesOwn) {
  for (const char* colour : {"rgb", "palette"}) {
    SCOPED_TRACE(colour);
    OPEN_OR_SKIP(doc, {"--colour", colour, "--ramp", "0,255"});
    // GetDisplayBitmap() is called before displayBitmap is read, and 0 stands for no bitmap. That
    // cannot be mistaken for a colour, as qRgb always sets the alpha byte. Column 5 of row 2 is
    // pixel 37 in rows of 16: 2 * 16 + 5.
    const auto shown = [&] {
      imaging::MCLayer* layer = doc->GetFrameItem(0)->GetLayer();
      return layer->GetDisplayBitmap() ? layer->displayBitmap.pixel(5, 2) : 0u;
    };
    const QRgb stored = shown();
    EXPECT_EQ(qRed(stored), 37);
    EXPECT_EQ(qGreen(stored), 218);
    // Centre 128 and width 50 span about 103 to 153. Red 37 lies below and becomes 0, green 218
    // lies above and becomes 255, and blue, 18 or 3, becomes 0.
    doc->SetWindowLevel(128, 50);
    EXPECT_EQ(shown(), qRgb(0, 255, 0));
    doc->OnApplyDefaultWindow();
    EXPECT_EQ(shown(), stored);
  }
}

// A palette of 16-bit indexes into 4096-entry tables: the window works on the tables' 8-bit
// entries, so a drag moves within 0..255 and the default window can always be brought back.
TEST_F(DocumentColourTest, LevelWindowOnSixteenBitIndexesKeepsTheEntriesRange) {
  OPEN_OR_SKIP(doc, {"--colour", "palette16", "--ramp", "0,4095", "--rows", "32", "--cols", "32"});
  // The limits come from the table entries, 0 to 255, and not from the indexes, which run to 4095.
  EXPECT_EQ(doc->GetMinValue(), 0);
  EXPECT_EQ(doc->GetMaxValue(), 255);
  // The default width is 256, so a lower maximum would keep a drag from getting back to it.
  EXPECT_GE(doc->GetMaxWindowWidth(), 256);
  // Reads the last pixel of the 32 by 32 frame, the top end of the ramp.
  const auto shown = [&] {
    imaging::MCLayer* layer = doc->GetFrameItem(0)->GetLayer();
    return layer->GetDisplayBitmap() ? layer->displayBitmap.pixel(31, 31) : 0u;
  };
  const QRgb stored = shown();
  EXPECT_EQ(stored, qRgb(255, 0, 128));
  // A small drag, as the mouse gives it.
  const WindowLevel dragged = LevelWindowDrag({doc->GetWindowCenter(), doc->GetWindowWidth()}, 2, -1,
                                              doc->GetMaxWindowWidth(), 100, doc->GetMinValue(), doc->GetMaxValue());
  doc->SetWindowLevel(dragged.centre, dragged.width);
  EXPECT_EQ(doc->GetWindowCenter(), dragged.centre);
  // Two steps of the mouse must change the width of 256 only a little. A drag scaled to the 4096
  // indexes would jump much further.
  EXPECT_GT(doc->GetWindowWidth(), 200);
  doc->OnApplyDefaultWindow();
  EXPECT_EQ(doc->GetWindowCenter(), 128);
  EXPECT_EQ(doc->GetWindowWidth(), 256);
  EXPECT_EQ(shown(), stored);
}

TEST_F(DocumentColourTest, GrayscaleOfOneColourFrameAddsAnEntryAndEveryFileDescribesRgb) {
  OPEN_OR_SKIP(doc, {"--colour", "rgb", "--ramp", "0,255", "--frames", "3"});
  doc->OnFlipHorizontal();
  // The flip above ran on frame 1 too, as its two entries show below. Clearing the switch only now
  // confines the grayscale to the current frame.
  doc->m_bApplyProcessingToAll = false;
  ASSERT_EQ(doc->GetCurrentFrameItem()->GetHistoryCount(), 2);
  doc->OnGrayscale();
  EXPECT_EQ(doc->GetCurrentFrameItem()->GetHistoryCount(), 3);
  // The index is zero-based, so 2 is the newest of the three entries: the opened image, the flip
  // and the grayscale.
  EXPECT_EQ(doc->GetCurrentFrameItem()->GetHistoryIndex(), 2);
  EXPECT_EQ(Bits(*doc, 0), 8);
  EXPECT_EQ(Bits(*doc, 1), 24);
  EXPECT_EQ(doc->GetFrameItem(1)->GetHistoryCount(), 2);  // the flip only
  EXPECT_EQ(frame_.paneShows, 7);
  // Frame 0 now has 8 bits and the others 24, yet each file gets the same description: three
  // samples of 8 bits, RGB.
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Number(*ds, 0x0028, 0x0002), 3);
    EXPECT_EQ(Text(*ds, 0x0028, 0x0004), "RGB");
    EXPECT_EQ(Number(*ds, 0x0028, 0x0100), 8);
  }
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(DocumentColourTest, PaletteColourGoesGreyOnEveryFrameWithOneEntryHistories) {
  OPEN_OR_SKIP(doc, {"--colour", "palette", "--ramp", "0,255", "--frames", "3"});
  // The switch is off, and still all three frames are converted: palette colour does not stay on
  // some frames while others go grey.
  ASSERT_FALSE(doc->m_bApplyProcessingToAll);
  doc->OnGrayscale();
  for (std::int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(Bits(*doc, p), 8);
    // Palette frames have 8 bits before the command as well, so the depth alone would not show
    // that anything happened. The colour table has to be grey too.
    EXPECT_FALSE(MCBitmap::IsColor(doc->GetFrameBitmap(p)->GetBlock())) << p;
    // The conversion replaces the first history entry instead of adding one, so Undo cannot lead
    // back to palette colour.
    EXPECT_EQ(doc->GetFrameItem(p)->GetHistoryCount(), 1) << p;
  }
  EXPECT_EQ(frame_.progressMade, 3);
  for (const dicom::MCDicom* ds : Sets(*doc)) {
    EXPECT_EQ(Text(*ds, 0x0028, 0x0004), "RGB");
    // The lookup table descriptors, UID and data belong to PALETTE COLOR only and must not stay in
    // a file that now says RGB.
    for (std::uint16_t e : {0x1101, 0x1102, 0x1103, 0x1199, 0x1201, 0x1202, 0x1203})
      EXPECT_EQ(ds->FindTag(0x0028, e), nullptr) << std::hex << e;
  }
}

TEST_F(DocumentColourTest, AFailedFrameLeavesEveryFrameAndFileAsTheyWere) {
  OPEN_OR_SKIP(doc, {"--colour", "palette", "--ramp", "0,255", "--frames", "3"});
  // The check fails on the last of the three frames. A command that stored each frame as soon as
  // it was converted would leave frames 0 and 1 changed.
  CZeltoDICOMDoc::SetGeometryFrameCheck([](std::int32_t p) {
    if (p == 2) throw std::runtime_error("frame 3 failed");
  });
  // Both commands run on the same document, so the second also shows that the first left it
  // usable.
  for (auto command : {&CZeltoDICOMDoc::OnGrayscale, &CZeltoDICOMDoc::OnRgbColor}) {
    ((*doc).*command)();
    for (std::int32_t p = 0; p < 3; ++p) {
      EXPECT_EQ(Bits(*doc, p), 8);
      EXPECT_TRUE(doc->GetFrameBitmap(p)->IsPaletteColor()) << p;
      EXPECT_EQ(doc->GetFrameItem(p)->GetHistoryCount(), 1) << p;
    }
    EXPECT_EQ(Text(doc->m_ImageList.files[0]->dicom, 0x0028, 0x0004), "PALETTE COLOR");
    EXPECT_FALSE(doc->IsModified());
  }
  // Each command reports its failure once and does not go on to report it per frame.
  EXPECT_EQ(errors_, (std::vector<std::string>{"frame 3 failed", "frame 3 failed"}));
  EXPECT_EQ(frame_.progressWindows, 0);
  EXPECT_EQ(frame_.waitCursors, 0);
}

TEST_F(DocumentColourTest, DiscolorationWeightsAreSharesOfTheirSum) {
  OPEN_OR_SKIP(doc, {"--colour", "rgb", "--ramp", "0,255"});
  // A copy, because the command replaces the document's bitmap. It must outlive proc, which is
  // given its address.
  const MCBitmap original = *doc->GetCurrentBitmap();
  const processing::MCImageProc proc(&original);
  struct Case {
    std::array<double, 3> typed, same;
  };
  // Weights of 2, 2, 2 sum to 6, so each share is 2/6, the same third that 1, 1, 1 gives. Three
  // zeros have no sum to divide by and must give what Discolor gives for zeros.
  const Case cases[] = {{{2, 2, 2}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 0}}};
  for (const Case& c : cases) {
    dialogs_.weights = c.typed;
    doc->OnDiscoloration();
    const auto want = proc.Discolor(c.same[0], c.same[1], c.same[2]);
    EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), *want)) << c.typed[0];
    // Undo brings the original pixels back, so the next case is not computed from an already
    // discoloured image.
    doc->OnEditUndo();
  }
  // An empty answer stands for a cancelled dialog, which must add no history entry.
  dialogs_.weights.reset();
  const std::int32_t entries = doc->GetCurrentFrameItem()->GetHistoryCount();
  doc->OnDiscoloration();  // cancelled
  EXPECT_EQ(doc->GetCurrentFrameItem()->GetHistoryCount(), entries);
}

TEST_F(DocumentColourTest, RgbColorConvertsEveryGreyFrameAndLeavesProcessingOn) {
  OPEN_OR_SKIP(doc, {"--frames", "3", "--bits", "8", "--ramp", "0,255"});
  doc->OnRgbColor();
  // The command itself leaves the apply-to-all switch on, so later processing reaches all the
  // frames it converted.
  EXPECT_TRUE(doc->m_bApplyProcessingToAll);
  for (std::int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(Bits(*doc, p), 24);
    // Unlike palette colour going grey, this adds an entry after the opened image.
    EXPECT_EQ(doc->GetFrameItem(p)->GetHistoryCount(), 2) << p;
  }
  EXPECT_FALSE(doc->OnUpdateRgbColor());
  EXPECT_EQ(Text(doc->m_ImageList.files[0]->dicom, 0x0028, 0x0004), "RGB");
}

TEST_F(DocumentColourTest, ExtractPaletteWritesTheFileAndHandsTheRecordOn) {
  OPEN_OR_SKIP(doc, {"--colour", "palette", "--ramp", "0,255", "--set", "0008,0070,LO,BIG SCANNERS"});
  // The folder needs its closing slash, as the palette folder expected below is this text followed
  // by "Palettes".
  AppState().dataFolder = (dir_ / "data").string() + "/";
  const fs::path file = dir_ / "big.txt";
  dialogs_.paletteName = "BIG SCANNERS";  // typed with a blank: written as typed
  dialogs_.paletteFile = file.string();
  doc->OnExtractPalette();
  // The proposal comes from the manufacturer, element 0008,0070 set above, with the blank turned
  // into an underscore.
  EXPECT_EQ(dialogs_.proposedName, "BIG_SCANNERS");
  EXPECT_EQ(dialogs_.paletteFolder, (dir_ / "data" / "Palettes").string());
  const std::string text = Slurp(file);
  // The name, then 256 lines of red, green and blue. Entry 37, for example, is 37, 218 and 7 * 37
  // % 256 = 3.
  std::string want = "BIG SCANNERS\r\n";
  for (int i = 0; i < 256; ++i)
    want += std::to_string(i) + "\t" + std::to_string(255 - i) + "\t" + std::to_string(7 * i % 256) + "\r\n";
  EXPECT_EQ(text, want);
  ASSERT_EQ(frame_.added.size(), 1u);
  EXPECT_STREQ(frame_.added[0].name, "BIG SCANNERS");
  EXPECT_EQ(frame_.added[0].blue[3], 21);
  // After the next start only the first word names it; its entries are all there.
  MCCustomPalette read;
  // The loader takes the first word as the name. The second word, SCANNERS, must not shift the
  // numbers: entry 0 still has green 255.
  ASSERT_TRUE(ReadCustomPaletteFile(file.string(), read));
  EXPECT_STREQ(read.name, "BIG");
  EXPECT_EQ(read.green[0], 255);
  EXPECT_EQ(read.blue[255], 7 * 255 % 256);

  // A read-only file there is replaced.
  fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
  dialogs_.paletteName = "Second";
  doc->OnExtractPalette();
  // Eight bytes are the six letters of the name and the CR LF after it.
  EXPECT_EQ(Slurp(file).substr(0, 8), "Second\r\n");
  EXPECT_EQ(frame_.added.size(), 2u);

  // A write that fails keeps the file that was there and says so.
  const fs::path longName = dir_ / (std::string(250, 'p') + ".txt");
  std::ofstream(longName) << "Old 1 2 3";
  dialogs_.paletteFile = longName.string();
  doc->OnExtractPalette();
  EXPECT_EQ(Slurp(longName), "Old 1 2 3");
  EXPECT_EQ(errors_, std::vector<std::string>{"I can n't create the file!    "});
  // Still the two earlier palettes: a failed write hands no record to the frame.
  EXPECT_EQ(frame_.added.size(), 2u);
  // Temporary files carry the full file name followed by a dot and more text, hence the search for
  // ".txt." after successful and failed writes alike.
  for (const fs::directory_entry& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".txt."), std::string::npos) << "left behind: " << e.path();
}

TEST(CustomPaletteFiles, TheLoaderTakesWhatAPaletteFileCanHold) {
  test::TempDir dir;
  struct Case {
    const char* file;
    std::string text;
    std::string name;  // empty: not loaded
    std::array<int, 6> first;  // entries 0 and 1
  };
  // Numbers are clamped to 0..255 (-5 gives 0, 300 gives 255) and a missing one stays 0. Names are
  // cut at 255 characters, and a UTF-8 é becomes the single byte e9, which is also accepted as it
  // stands. Reading stops at the x, so 7 and 8 are not taken. The last three are not loaded: no
  // name, too large, wrong extension. The extension's case does not matter.
  const Case cases[] = {
      {"a.txt", "Grey 0 0 0 1 1 1", "Grey", {0, 0, 0, 1, 1, 1}},
      {"b.TXT", "Clamp\r\n-5\t300\t7\r\n9 9", "Clamp", {0, 255, 7, 9, 9, 0}},
      {"c.txt", std::string(300, 'n') + " 1 2 3", std::string(255, 'n'), {1, 2, 3, 0, 0, 0}},
      {"d.txt", "Caf\xc3\xa9 4 5 6 x 7 8", "Caf\xe9", {4, 5, 6, 0, 0, 0}},
      {"dd.txt", "Two words\r\n1 2 3\r\n4 5 6", "Two", {1, 2, 3, 4, 5, 6}},
      {"e.txt", "Caf\xe9 4 5 6", "Caf\xe9", {4, 5, 6, 0, 0, 0}},
      {"f.txt", " \r\n ", "", {}},
      {"g.txt", "Huge " + std::string(kMaxPaletteFileSize, '1'), "", {}},
      {"h.dat", "Other 1 1 1", "", {}},
  };
  // Binary mode writes the line ends and the single bytes above unchanged.
  for (const Case& c : cases) std::ofstream(dir / c.file, std::ios::binary) << c.text;
  // A folder whose name ends in .txt must be passed over by the folder reader.
  fs::create_directory(dir / "folder.txt");
  std::vector<std::string> names;
  for (const MCCustomPalette& p : ReadCustomPaletteFolder(dir.path().string())) names.push_back(p.name);
  std::vector<std::string> want;
  for (const Case& c : cases) {
    if (c.name.empty()) continue;
    want.push_back(c.name);
    MCCustomPalette p;
    ASSERT_TRUE(ReadCustomPaletteFile((dir / c.file).string(), p)) << c.file;
    const std::array<int, 6> got = {p.red[0], p.green[0], p.blue[0], p.red[1], p.green[1], p.blue[1]};
    EXPECT_EQ(got, c.first) << c.file;
    EXPECT_EQ(p.red[255], 0);
  }
  // Order counts here. The cases are listed by file name, so a new one has to go in its sorted
  // place.
  EXPECT_EQ(names, want);
  // A folder that does not exist gives an empty list and is created, together with its parent.
  EXPECT_TRUE(ReadCustomPaletteFolder((dir / "new" / "Palettes").string()).empty());
  EXPECT_TRUE(fs::is_directory(dir / "new" / "Palettes"));
}

}  // namespace
}  // namespace tavren::viewer
