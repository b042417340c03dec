// The Fourier filter dialogs on an open document: response length and cut-off ranges, the spin
// and slider rules that keep the band's cut-offs apart and the shift in hundredths, what a family
// change leaves of a preview, the custom filter's list and files, the power spectrum's channels
// and picture, and the developer tool's dialog step against the tool's own filters.
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/processing/dialogs/MCChartButton.h"
#include "viewer/processing/dialogs/MCDlgFFTCustom.h"
#include "viewer/processing/dialogs/tests/DialogFixture.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/controls/MCValueListCtrl.h"

#include <QComboBox>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>

#include <fstream>

namespace tavren::processing {
namespace {

// Drives the spins, sliders, lists and buttons of the Fourier dialogs, reads their fields back and
// compares pixels with direct calls of MCImageProc or with the zvtool program. SetDocument derives
// the length from the frame's longer side or the selection's longer extent; cut-offs start at an
// eighth of it, the band's high one at a quarter. Response, chart and title follow from these
// fields. The custom filter lists the first half of the response and keeps the second half as its
// mirror.
class FourierDialogs : public DialogTest {
 protected:
  std::unique_ptr<CZeltoDICOMDoc> OpenSquare(int side, const char* bits = "8") {
    const std::string s = std::to_string(side);
    // Only the first character decides: "8" gets the full 8-bit ramp, anything else 0 to 4095.
    return Open({"--rows", s, "--cols", s, "--bits", bits, "--ramp", bits[0] == '8' ? "0,255" : "0,4095"});
  }
  std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir_ / name;
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a dialog reads it. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(FourierDialogs, LengthCutOffRangesAndLabelsFollowTheFrameOrItsSelection) {
  OPEN_OR_SKIP(doc, {"--rows", "512", "--cols", "512", "--bits", "8", "--ramp", "0,255"});
  MCDlgFFTLoHi dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  EXPECT_EQ(dialog.m_nLength, 512);
  EXPECT_EQ(dialog.m_nCutOff, 64);
  EXPECT_EQ(Text(dialog, 1095), "64");
  EXPECT_EQ(Slider(dialog, 1263)->minimum(), 0);
  EXPECT_EQ(Slider(dialog, 1263)->maximum(), 255);
  EXPECT_EQ(Slider(dialog, 1263)->value(), 64);
  Spin(dialog, 1098, 300);  // the spin goes one further than the slider
  EXPECT_EQ(dialog.m_nCutOff, 256);
  Spin(dialog, 1098, -300);
  EXPECT_EQ(dialog.m_nCutOff, 0);
  QImage chart(dialog.Chart()->size(), QImage::Format_RGB32);
  QPainter painter(&chart);
  const QStringList labels = DrawFFTResponse(painter, chart.size(), dialog.Title(), "Arial", dialog.m_Response,
                                             dialog.m_nLength, dialog.m_nLength / 2 - 1, {});
  EXPECT_EQ(labels, QStringList({"0", "32", "64", "96", "128", "160", "192", "224", "256"}));
  EXPECT_EQ(dialog.Title(), "Butterworth Low pass Fco=0");
  Click(dialog, 2);

  // A box of 100 x 60 pixels: edges inclusive, so the longer extent is 99.
  doc->SelectRectangle(10, 20, 109, 79);
  MCDlgFFTBand band;
  band.SetDocument(doc.get());
  EXPECT_EQ(band.m_nLength, 99);
  EXPECT_EQ(band.m_nLowCutOff, 12);
  EXPECT_EQ(band.m_nHighCutOff, 24);
  EXPECT_EQ(band.m_Response.size(), 99u);
}

TEST_F(FourierDialogs, BandCutOffsStayApartAndTheShiftMovesInHundredths) {
  OPEN_OR_SKIP(doc, {"--rows", "512", "--cols", "512", "--bits", "8", "--ramp", "0,255"});
  MCDlgFFTBand band;
  band.SetDocument(doc.get());
  Show(band);
  ASSERT_EQ(band.m_nLowCutOff, 64);
  ASSERT_EQ(band.m_nHighCutOff, 128);
  // 64 steps from 64 bring the low cut-off onto the high one at 128. The one being moved keeps its
  // value and the other gives way by one, to 129.
  Spin(band, 1114, 64);  // low up to the high cut-off
  EXPECT_EQ(band.m_nLowCutOff, 128);
  EXPECT_EQ(band.m_nHighCutOff, 129);
  EXPECT_EQ(Slider(band, 1264)->value(), 129);
  Spin(band, 1100, -1);  // high down to the low cut-off
  EXPECT_EQ(band.m_nHighCutOff, 128);
  EXPECT_EQ(band.m_nLowCutOff, 127);
  EXPECT_EQ(Text(band, 1102), "127");
  // At 0 and 1 the low cut-off has no room to give way, so the high one stays. The fields are set
  // directly while the boxes show the former numbers, so the step has to start from the fields.
  band.m_nLowCutOff = 0;
  band.m_nHighCutOff = 1;
  Spin(band, 1100, -1);
  EXPECT_EQ(band.m_nHighCutOff, 1);
  EXPECT_EQ(band.m_nLowCutOff, 0);
  Click(band, 2);

  MCDlgFFTInverse inverse;
  inverse.SetDocument(doc.get());
  Show(inverse);
  EXPECT_EQ(Text(inverse, 1094), "0.50");
  // The ends 0.99 and 0 hold against a further step. 0.57 * 100 is 56.99999999999999 as a double,
  // so counting hundredths by truncation would step from 56 to 0.57 instead of 0.58.
  const struct {
    double from;
    int steps;
    double to;
  } shifts[] = {{0.98, 1, 0.99}, {0.99, 1, 0.99}, {0.57, 1, 0.58}, {0.0, -1, 0.0}};
  for (const auto& c : shifts) {
    inverse.m_dShift = c.from;
    Spin(inverse, 1097, c.steps);
    EXPECT_DOUBLE_EQ(inverse.m_dShift, c.to) << c.from;
    EXPECT_EQ(Slider(inverse, 1099)->value(), static_cast<int>(c.to * 100 + 0.5)) << c.from;
  }
  Drag(inverse, 1099, 37);
  EXPECT_DOUBLE_EQ(inverse.m_dShift, 0.37);
  EXPECT_EQ(Text(inverse, 1094), "0.37");
  EXPECT_EQ(inverse.Title(), "Inverse Fco=64 Shift=0.37");
  Click(inverse, 2);
}

TEST_F(FourierDialogs, AFamilyChangeRedrawsTheCurveAndOkKeepsThePreview) {
  OPEN_OR_SKIP(doc, {"--rows", "64", "--cols", "48", "--bits", "8", "--ramp", "0,255"});
  MCImageItem* item = doc->GetCurrentFrameItem();
  const int entries = item->GetHistoryCount();
  MCDlgFFTLoHi dialog;
  dialog.m_nKind = 1;
  dialog.SetDocument(doc.get());
  Show(dialog);
  Click(dialog, 1228);
  MCBitmap* previewed = dialog.PreviewResult();
  ASSERT_NE(previewed, nullptr);
  // The dialog's starting values written out, among them family 0 and the cut-off 64 / 8 = 8, from
  // the longer side of 64 x 48.
  const auto butterworth = MCImageProc(dialog.Source()).FFTHighPass(0, 2, 8, 0.0);
  EXPECT_TRUE(SamePixels(*previewed, *butterworth));
  const std::vector<double> before = dialog.m_Response;
  const QImage drawn = dialog.Chart()->grab().toImage();
  Child<QComboBox>(dialog, 1092)->setCurrentIndex(1);
  EXPECT_EQ(dialog.m_nFamily, 1);
  EXPECT_EQ(dialog.Title(), "Chebyshev High pass Fco=8");
  EXPECT_NE(dialog.m_Response, before);
  EXPECT_NE(dialog.Chart()->grab().toImage(), drawn);
  // The same pointer: the family change redraws the chart but neither recomputes nor withdraws the
  // preview.
  EXPECT_EQ(doc->GetCurrentBitmap(), previewed);
  // OK keeps what was previewed, although the family changed since.
  Click(dialog, 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(doc->GetCurrentBitmap(), previewed);
  EXPECT_TRUE(doc->ApplyProcessing(previewed, [&dialog](const MCImageProc& p) { return dialog.Operate(p); }));
  EXPECT_EQ(item->GetHistoryCount(), entries + 1);
}

TEST_F(FourierDialogs, CustomFilterListEditsAndFiles) {
  OPEN_OR_SKIP(doc, {"--rows", "512", "--cols", "512", "--bits", "8", "--ramp", "0,255"});
  MCDlgFFTCustom dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  ui::MCValueListCtrl* list = dialog.List();
  ASSERT_EQ(list->topLevelItemCount(), 256);
  EXPECT_TRUE(ui::HasGridLines(list));
  EXPECT_TRUE(list->styleSheet().isEmpty());
  EXPECT_EQ(list->topLevelItem(0)->text(0), "0001");
  EXPECT_EQ(list->topLevelItem(255)->text(0), "0256");
  for (int row : {0, 255}) EXPECT_EQ(list->topLevelItem(row)->text(1), "1.00000");

  const std::filesystem::path saved = dir_ / "saved.fft";
  // Only the first half of the response is written, one value with five decimals to a line; the
  // mirrored half is left out.
  dialog.SaveToFile(saved);
  std::ifstream in(saved, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += "1.00000\r\n";
  EXPECT_EQ(text, expected);
  dialog.SaveToFile(dir_ / "no-such-folder" / "x.fft");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Error in file creation    ");

  // Four values, scaled to 0, 0.5, 1, 0, spread over 256 entries and mirrored.
  const std::filesystem::path four = WriteFile("four.fft", "0\r\n2\r\n4\r\n-1\r\n");
  std::filesystem::permissions(four, std::filesystem::perms::owner_read);  // read-only loads too
  dialog.LoadFromFile(four);
  // A reference, so it follows each load. Entry i reads the four scaled values at position i * 4 /
  // 256: 32 is at 0.5, halfway between 0 and 0.5, giving 0.25; 64 is at 1, giving 0.5; 192 is at
  // 3, where -1 was raised to 0.
  const std::vector<double>& r = dialog.m_Response;
  EXPECT_DOUBLE_EQ(r[0], 0.0);
  EXPECT_DOUBLE_EQ(r[32], 0.25);
  EXPECT_DOUBLE_EQ(r[64], 0.5);
  EXPECT_DOUBLE_EQ(r[128], 1.0);
  EXPECT_DOUBLE_EQ(r[192], 0.0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(r[511 - i], r[i]) << i;
  EXPECT_EQ(list->topLevelItem(64)->text(1), "0.50000");

  // Nothing to resample and nothing readable leave the response as it is.
  const std::vector<double> kept = r;
  dialog.LoadFromFile(WriteFile("empty.fft", ""));
  dialog.LoadFromFile(dir_ / "missing.fft");
  EXPECT_EQ(dialog.m_Response, kept);
  // A missing file to load is passed over in silence, unlike the failed save: the one error is
  // still that of the save.
  EXPECT_EQ(errors_.size(), 1u);

  // Each case holds the bytes of a file and a check of the response it gives. The files go through
  // the same dialog one after the other, so each load must replace what the one before left.
  const struct {
    const char* name;
    std::string bytes;
    std::function<void(const std::vector<double>&)> check;
  } files[] = {
      // 600 values 0, 1, 2, ... scaled by 599: entry i lies between them at i x 600 / 256.
      {"long.fft",
       [] {
         std::string t;
         for (int i = 0; i < 600; ++i) t += std::to_string(i) + "\n";
         return t;
       }(),
       [](const std::vector<double>& v) {
         for (int i : {0, 1, 100, 255}) EXPECT_NEAR(v[i], i * 600.0 / 256 / 599, 1e-12) << i;
       }},
      {"zeros.fft", "0 -3 0.0 -0.5",
       [](const std::vector<double>& v) {
         // Negatives count as 0, so the largest value is 0 and scaling by it would divide 0 by 0;
         // the response has to be plain zeros.
         for (double x : v) ASSERT_EQ(x, 0.0);
       }},
      {"abc.fft", "abc 2",
       [](const std::vector<double>& v) {
         // The unreadable word counts as 0 and keeps its place: the values are 0 and 2, scaled to
         // 0 and 1, and entry 128 is at 128 * 2 / 256 = 1.
         EXPECT_EQ(v[0], 0.0);
         EXPECT_EQ(v[128], 1.0);
       }},
      {"oneline.fft", std::string(100000, '7'),
       [](const std::vector<double>& v) {
         // A number of 100000 digits is beyond the range of a double; an infinity divided by
         // itself would leave NaN in the response.
         for (double x : v) ASSERT_TRUE(std::isfinite(x));
       }},
      {"binary.fft",
       [] {
         std::string t;
         // 37 is odd, so the 4096 bytes run through all 256 byte values, zero bytes included, 16
         // times each.
         for (int i = 0; i < 4096; ++i) t += static_cast<char>((i * 37) & 0xFF);
         return t;
       }(),
       [](const std::vector<double>& v) {
         for (double x : v) ASSERT_TRUE(std::isfinite(x) && x >= 0 && x <= 1);
       }},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    dialog.LoadFromFile(WriteFile(f.name, f.bytes));
    f.check(dialog.m_Response);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dialog.m_Response[511 - i], dialog.m_Response[i]) << i;
  }

  // Scrolling while a value is being edited takes the typed value once and closes the editor.
  QSignalSpy committed(list, &ui::MCValueListCtrl::ValueCommitted);
  list->BeginEdit(3, 1);
  ASSERT_NE(list->Editor(), nullptr);
  list->Editor()->setText("1e-3");
  list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QApplication::processEvents();
  EXPECT_EQ(committed.count(), 1);
  EXPECT_EQ(list->Editor(), nullptr);
  EXPECT_DOUBLE_EQ(dialog.m_Response[3], 0.001);
  EXPECT_EQ(list->topLevelItem(3)->text(1), "0.00100");
  list->BeginEdit(3, 0);  // the "No" column is not edited
  EXPECT_EQ(list->Editor(), nullptr);
  Click(dialog, 2);
}

TEST_F(FourierDialogs, AnEditedValueGoesToItsRowAndTheMirror) {
  OPEN_OR_SKIP(doc, {"--rows", "8", "--cols", "8", "--bits", "8", "--ramp", "0,255"});
  MCDlgFFTCustom dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  ui::MCValueListCtrl* list = dialog.List();
  ASSERT_EQ(list->topLevelItemCount(), 4);
  list->BeginEdit(2, 1);
  ASSERT_NE(list->Editor(), nullptr);
  list->Editor()->setText("0.5");
  QTest::keyClick(list->Editor(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(list->Editor(), nullptr);
  // Row 2 of length 8 is mirrored at 8 - 1 - 2 = 5.
  EXPECT_EQ(dialog.m_Response, std::vector<double>({1, 1, 0.5, 1, 1, 0.5, 1, 1}));
  EXPECT_EQ(list->topLevelItem(2)->text(1), "0.50000");
  Click(dialog, 2);
}

// Within a selection the list holds half the box's extent, and that is what the filtering of the
// box reads: the preview filters the box and leaves the rest of the frame.
TEST_F(FourierDialogs, CustomFilterWithinASelectionFiltersItsBox) {
  OPEN_OR_SKIP(doc, {"--rows", "64", "--cols", "64", "--bits", "8", "--ramp", "0,255"});
  doc->SelectRectangle(10, 12, 29, 31);
  MCDlgFFTCustom dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  ASSERT_EQ(dialog.m_nLength, 19);
  // The first two and last two entries stay at 1, which keeps the mirror symmetry. Writing i + 2 <
  // size() rather than i < size() - 2 avoids unsigned wrap-around with a short response.
  for (std::size_t i = 2; i + 2 < dialog.m_Response.size(); ++i) dialog.m_Response[i] = 0.0;
  Click(dialog, 1228);
  MCBitmap* previewed = dialog.PreviewResult();
  ASSERT_NE(previewed, nullptr);
  EXPECT_TRUE(errors_.empty());
  const MCBitmap* source = dialog.Source();
  const auto expected = MCImageProc(source, &doc->GetCurrentFrameItem()->selection).FFTCustomFilter(dialog.m_Response);
  ASSERT_NE(expected, nullptr);
  EXPECT_TRUE(SamePixels(*previewed, *expected));
  EXPECT_FALSE(SamePixels(*previewed, *source));
  // Each row is 64 one-byte pixels, so y * 64 + x needs no row padding. The edges 10, 29, 12 and
  // 31 belong to the box.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (x < 10 || x > 29 || y < 12 || y > 31)
        ASSERT_EQ(previewed->GetBits()[y * 64 + x], source->GetBits()[y * 64 + x]) << x << "," << y;
  Click(dialog, 2);
}

TEST_F(FourierDialogs, PowerSpectrumChannelsAndPicture) {
  OPEN_OR_SKIP(doc, {"--rows", "40", "--cols", "32", "--bits", "16", "--ramp", "0,4095"});
  {
    MCDlgFFTPowerSpectrum grey;
    grey.SetDocument(doc.get());
    Show(grey);
    ASSERT_EQ(grey.Channels()->count(), 1);
    EXPECT_EQ(grey.Channels()->itemText(0), "Luminance");
    EXPECT_FALSE(grey.m_Spectra[0].isNull());
    grey.accept();
  }
  OPEN_OR_SKIP(colour, {"--rows", "40", "--cols", "32", "--bits", "8", "--ramp", "0,255"});
  ASSERT_GT(colour->GetCurrentBitmap()->ConvertTo24Bit(), 0);
  MCDlgFFTPowerSpectrum dialog;
  dialog.SetDocument(colour.get());
  // What the picture had when it was first painted.
  int computedAtFirstPaint = -1;
  const auto draw = dialog.Picture()->draw;
  // The picture's own drawing is wrapped before Show, since the first paint happens there or in
  // the repaint below. The value -1 marks that no paint has come yet, so only the first one counts
  // the spectra.
  dialog.Picture()->draw = [&](QPainter& p) {
    if (computedAtFirstPaint < 0) {
      computedAtFirstPaint = 0;
      for (const QImage& image : dialog.m_Spectra) computedAtFirstPaint += !image.isNull();
    }
    draw(p);
  };
  Show(dialog);
  dialog.Picture()->repaint();
  EXPECT_EQ(computedAtFirstPaint, 4);
  ASSERT_EQ(dialog.Channels()->count(), 4);
  EXPECT_EQ(dialog.Channels()->itemText(3), "Blue Channel");
  dialog.Channels()->setCurrentIndex(2);
  EXPECT_EQ(dialog.m_nChannel, 2);
  // A small spectrum is drawn centred at its own size; a large one shrinks with a 5 % margin.
  EXPECT_EQ(MCDlgFFTPowerSpectrum::SpectrumRect({507, 406}, {32, 40}), QRect(237, 183, 32, 40));
  const QRect big = MCDlgFFTPowerSpectrum::SpectrumRect({507, 406}, {1000, 800});
  // The width is the tighter side: 507 / 1000 = 0.507 against 406 / 800 = 0.5075. With the margin
  // the scale is about 0.483, so x = 12 and y = 9.
  const double scale = 507.0 / 1000 / 1.05;
  const int x = static_cast<int>((507 - 1000 * scale) / 2), y = static_cast<int>((406 - 800 * scale) / 2);
  EXPECT_EQ(big, QRect(QPoint(x, y), QPoint(static_cast<int>(1000 * scale + x) - 1, static_cast<int>(800 * scale + y) - 1)));
  EXPECT_TRUE(errors_.empty());
}

// The tool's dialog step: OK gives the pixels of the tool's own filter with the dialog's
// parameters, Cancel and the power spectrum keep the file's pixels byte for byte.
TEST_F(FourierDialogs, ToolDialogStepOkSavesTheFiltersPixels) {
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  struct Case {
    const char* dialog;
    std::vector<std::string> answers;
    std::vector<std::string> tool;  // empty: the pixels stay
  };
  for (const char* bits : {"8", "16"}) {
    auto doc = OpenSquare(32, bits);
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const std::filesystem::path file = LastImage();
    // n = 32: cut-offs 4 (band 4 and 8) unless answered.
    const Case cases[] = {
        {"lowpass", {"1092=1;1093=3;1095=6", "ok"}, {"fft-lowpass", "1", "3", "6", "0"}},
        {"highpass", {"ok"}, {"fft-highpass", "0", "2", "4", "0"}},
        {"bandpass", {"1093=1;1102=3;1096=9", "ok"}, {"fft-bandpass", "0", "1", "3", "9", "0"}},
        {"bandreject", {"1092=Chebyshev", "ok"}, {"fft-bandreject", "1", "2", "4", "8", "0"}},
        {"inverse", {"1093=4;1094=0.25;1095=5", "ok"}, {"fft-inverse", "4", "5", "0.25"}},
        {"lowpass", {"1095=6", "cancel"}, {}},
        {"spectrum", {"ok"}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.dialog) + " " + c.answers[0] + " " + bits);
      const std::string expected = c.tool.empty() ? Unpadded(*doc->GetCurrentBitmap()) : ToolResult(file, c.tool);
      // ToolResult returns an empty string on failure, and comparing zero bytes below would then
      // succeed.
      ASSERT_FALSE(expected.empty());
      const std::filesystem::path out = dir_ / ("saved" + std::to_string(n++) + ".dcm");
      std::vector<std::string> args = {zvtool, "run", file.string()};
      for (const std::string& a : c.answers) args.insert(args.end(), {"--answer", a});
      args.insert(args.end(), {"--dialog", c.dialog, "--save", out.string()});
      std::string output;
      ASSERT_EQ(test::RunProgram(args, &output), 0) << output;
      const std::filesystem::path raw = dir_ / "saved.raw";
      // pydicom takes the pixel data out of the saved file, so the comparison does not rely on the
      // program's own reader.
      ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                                  "import pydicom,sys; open(sys.argv[2],'wb').write(pydicom.dcmread(sys.argv[1]).PixelData)",
                                  out.string(), raw.string()}),
                0);
      std::ifstream in(raw, std::ios::binary);
      const std::string saved(std::istreambuf_iterator<char>(in), {});
      // Only as many bytes as expected are compared; a shorter file gives a shorter substring and
      // fails.
      EXPECT_EQ(saved.substr(0, expected.size()), expected);
    }
  }
}

}  // namespace
}  // namespace tavren::processing
