// The gamma, histogram, hue/saturation/value, brightness/contrast, threshold and subtraction
// dialogs on an open document: their results against the command-line tool, their charts and
// pictures, and how their controls move.
#include "viewer/processing/dialogs/MCDlgGamma.h"
#include "viewer/processing/dialogs/MCDlgHistogram.h"
#include "viewer/processing/dialogs/MCDlgThresholding.h"
#include "viewer/processing/dialogs/tests/DialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <cmath>

namespace tavren::processing {
namespace {

class ToneDialogs : public DialogTest {
 protected:
  // The pixels of the current frame, unpadded.
  static std::string Pixels(const CZeltoDICOMDoc& doc) { return Unpadded(*doc.GetCurrentBitmap()); }
  // The answers are id=value pairs separated by semicolons. A failed assertion leaves only this
  // helper, and the calling test goes on after recording the failure.
  static void Answer(QDialog& dialog, const QString& answers) {
    std::string why;
    ASSERT_TRUE(ui::SetControlValues(&dialog, answers.toStdString(), &why)) << why;
  }
  // The top half of an 8-bit frame black, the bottom half white.
  static void HalfBlackHalfWhite(MCBitmap& b) {
    // Rows are found through GetRowBytes, while only GetWidth bytes are filled, so padding is left
    // as it was. This needs one byte per pixel. With an odd height the middle row is white.
    for (int y = 0; y < b.GetHeight(); ++y)
      std::memset(b.GetBits() + y * b.GetRowBytes(), y < b.GetHeight() / 2 ? 0 : 255, b.GetWidth());
  }
};

// OK gives the tool's pixels with the same parameters; Cancel leaves the frame byte for byte.
TEST_F(ToneDialogs, OkGivesTheToolsPixelsAndCancelLeavesTheFrame) {
  struct Case {
    const char* name;
    // A factory and not a dialog, because each case needs two fresh ones: the first is cancelled,
    // the second accepted.
    std::function<std::unique_ptr<MCDlgPreview>()> make;
    QString answers;
    std::vector<std::string> tool;
  };
  // The dialog counts frames from 0 and the tool from 1, so 1630=1 goes with the tool's 2. The two
  // empty threshold arguments are filled in below, since they depend on the bit depth.
  const Case cases[] = {
      {"gamma", [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgGammaMono>()); }, "1137=2.0",
       {"gamma", "2.0"}},
      {"brightness", [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgBrightnessContrast>()); },
       "1291=30;1295=20", {"brightness", "30", "20"}},
      {"hsv", [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgHSV>()); }, "1152=20;1155=10;1158=-15",
       {"hsv", "20", "10", "-15"}},
      {"threshold", [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgThresholding>()); }, "1302=1",
       {"threshold", "", "", "2"}},
      {"subtract", [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgSubtraction>()); },
       "1630=1;1168=2;1610=-1", {"subtract", "2", "2", "-1", "0"}},
  };
  for (const char* bits : {"8", "16"}) {
    const bool wide = bits[0] == '1';
    auto doc = Open({"--rows", "18", "--cols", "22", "--frames", "2", "--bits", bits, "--ramp", wide ? "0,4095" : "0,255"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const std::filesystem::path file = LastImage();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + bits);
      std::vector<std::string> tool = c.tool;
      // These are the limits the dialog opens with, a third and two thirds of the top value: 85
      // and 170 for 255, 1365 and 2730 for 4095. The answers don't set them, so the tool has to be
      // told.
      if (tool[0] == "threshold") {
        tool[1] = std::to_string(wide ? 4095 / 3 : 85);
        tool[2] = std::to_string(wide ? 2 * 4095 / 3 : 170);
      }
      const std::string expected = ToolResult(file, tool);
      ASSERT_FALSE(expected.empty());
      const std::string before = Pixels(*doc);
      // Kept to prove that Cancel puts back the very same bitmap, and to restore the frame after
      // OK.
      MCBitmap* source = doc->GetCurrentBitmap();
      {
        auto cancelled = c.make();
        cancelled->SetDocument(doc.get());
        Show(*cancelled);
        Answer(*cancelled, c.answers);
        // The preview comes before Cancel on purpose: the frame then shows a changed picture, and
        // cancelling has something to undo.
        Click(*cancelled, 1228);
        Click(*cancelled, 2);
        EXPECT_EQ(doc->GetCurrentBitmap(), source);
        EXPECT_EQ(Pixels(*doc), before);
      }
      auto dialog = c.make();
      dialog->SetDocument(doc.get());
      Show(*dialog);
      Answer(*dialog, c.answers);
      Click(*dialog, 1);
      ASSERT_EQ(dialog->result(), QDialog::Accepted);
      EXPECT_EQ(Pixels(*doc), expected);
      // Back to the source for the next case.
      doc->GetCurrentFrameItem()->SetBitmap(source);
      ReleaseBitmap(dialog->PreviewResult());
    }
  }
}

TEST_F(ToneDialogs, GammaChartsRangesAndSync) {
  OPEN_OR_SKIP(doc, {"--rows", "8", "--cols", "8", "--bits", "16", "--ramp", "0,4095"});
  const std::string before = Pixels(*doc);
  {
    MCDlgGammaMono mono;
    mono.SetDocument(doc.get());
    Show(mono);
    // The curve has one entry for each value from 0 to 4095 and starts as the diagonal, because a
    // gamma of 1 changes nothing.
    ASSERT_EQ(mono.m_curve.size(), 4096u);
    for (int i : {0, 1000, 4095}) EXPECT_NEAR(mono.m_curve[i], i / 4095.0, 1e-12);
    Type(mono, 1137, "2.0");
    Click(mono, 1228);
    // The curve raises the value to 1 / gamma, so 2.0 gives the square root and brightens the
    // middle, while both ends stay in place.
    for (int i : {0, 1000, 4095}) EXPECT_NEAR(mono.m_curve[i], std::sqrt(i / 4095.0), 1e-12);
    Type(mono, 1137, "1.237");
    ASSERT_TRUE(mono.ReadControls());
    EXPECT_EQ(Text(mono, 1137), "1.237");
    // Sixty steps of a tenth are more than the way down from 1.237, so the value is held at the
    // lower limit. The slider counts in tenths and stands at 2.
    for (int i = 0; i < 60; ++i) Spin(mono, 1138, -1);
    EXPECT_DOUBLE_EQ(mono.m_dGamma, 0.2);
    EXPECT_EQ(Slider(mono, 1136)->value(), 2);
    // A typed gamma outside 0.2 .. 5 is refused: OK does not close with it.
    for (const char* typed : {"7", "0.1", "abc"}) {
      Type(mono, 1137, typed);
      EXPECT_FALSE(mono.ReadControls()) << typed;
    }
    Click(mono, 1);
    EXPECT_NE(mono.result(), QDialog::Accepted);
    // The refused value may leave the dialog open, and then it has to be cancelled so that the
    // frame gets its pixels back before they are compared.
    if (mono.isVisible()) Click(mono, 2);
    EXPECT_EQ(Pixels(*doc), before);
  }
  MCDlgGammaColor color;
  color.SetDocument(doc.get());
  Show(color);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(color.m_curves[c][128], 128 / 255.0, 1e-12);
  Type(color, 1146, "1.237");
  ASSERT_TRUE(color.ReadControls());
  // The colour dialog cuts a typed gamma to two decimals and does not round, as 1.237 would round
  // to 1.24. The single-channel dialog above keeps all three.
  EXPECT_EQ(Text(color, 1146), "1.23");
  // Back to 1 first, so that the following steps start from a round value.
  Type(color, 1146, "1");
  ASSERT_TRUE(color.ReadControls());
  // Without " Sync" each channel stops at 5.0 and 0.2 by itself.
  for (int i = 0; i < 60; ++i) Spin(color, 1147, 1);
  EXPECT_DOUBLE_EQ(color.m_dGamma[0], 5.0);
  EXPECT_DOUBLE_EQ(color.m_dGamma[1], 1.0);
  for (int i = 0; i < 60; ++i) Spin(color, 1141, -1);
  EXPECT_DOUBLE_EQ(color.m_dGamma[1], 0.2);
  Click(color, 2);
  // " Sync": the largest change moves all three; a step that would push one out is refused.
  MCDlgGammaColor sync;
  sync.SetDocument(doc.get());
  Show(sync);
  Child<QCheckBox>(sync, 1378)->click();
  ASSERT_TRUE(sync.m_bSync);
  // A slider position of 15 means 1.5. The other two channels were at the same value, so all three
  // move by the same 0.5.
  Answer(sync, "1145=15");
  for (double g : sync.m_dGamma) EXPECT_DOUBLE_EQ(g, 1.5);
  EXPECT_EQ(Slider(sync, 1139)->value(), 15);
  // Thirty steps of 0.1 lead from 1.5 to 4.5, and five more on another channel reach the limit of
  // 5.0. The sixth would take the channels beyond it and changes none of them.
  for (int i = 0; i < 30; ++i) Spin(sync, 1147, 1);
  for (double g : sync.m_dGamma) EXPECT_DOUBLE_EQ(g, 4.5);
  for (int i = 0; i < 5; ++i) Spin(sync, 1144, 1);
  for (double g : sync.m_dGamma) EXPECT_DOUBLE_EQ(g, 5.0);
  Spin(sync, 1144, 1);
  for (double g : sync.m_dGamma) EXPECT_DOUBLE_EQ(g, 5.0);
  Child<QCheckBox>(sync, 1378)->click();
  // Forty steps take green from 5.0 to 1.0 and ten take blue from 5.0 to 4.0. Sync is off here, so
  // that the channels can drift apart.
  for (int i = 0; i < 40; ++i) Spin(sync, 1141, -1);
  for (int i = 0; i < 10; ++i) Spin(sync, 1144, -1);
  // Red 5.0, green 1.0, blue 4.0: with " Sync" green up by 1.5 would push red above 5.
  Child<QCheckBox>(sync, 1378)->click();
  ASSERT_DOUBLE_EQ(sync.m_dGamma[1], 1.0);
  Answer(sync, "1139=25");
  EXPECT_DOUBLE_EQ(sync.m_dGamma[0], 5.0);
  EXPECT_DOUBLE_EQ(sync.m_dGamma[1], 1.0);
  // The refused move also has to put the slider back to 10, or it would show 2.5 while the gamma
  // is still 1.0.
  EXPECT_EQ(Slider(sync, 1139)->value(), 10);
  Click(sync, 2);
}

TEST_F(ToneDialogs, HistogramOfAHalfBlackHalfWhiteFrame) {
  OPEN_OR_SKIP(doc, {"--rows", "10", "--cols", "12", "--bits", "8", "--ramp", "0,255"});
  HalfBlackHalfWhite(*doc->GetCurrentBitmap());
  MCDlgHistogram dialog(doc->GetCurrentBitmap(), MeasuredSelection(doc.get()));
  Show(dialog);
  // The frame has 10 * 12 = 120 pixels, so each half counts 60. Nothing is selected, and the whole
  // frame is measured.
  EXPECT_EQ(dialog.m_histograms[0][0], 60);
  EXPECT_EQ(dialog.m_histograms[0][255], 60);
  EXPECT_EQ(LevelledScale(dialog.m_histograms[0]), 60);
  EXPECT_EQ(Child<QLabel>(dialog, 1253)->text(), "Mean Value: 127.50");
  // Each pixel lies 127.5 from the mean, so the deviation is the same number. It divides by the
  // pixel count; dividing by one less would give 128.03.
  EXPECT_EQ(Child<QLabel>(dialog, 1254)->text(), "Std. Deviation: 127.50");
  const QImage picture = Child<QWidget>(dialog, 1183)->grab().toImage();
  // Both spikes 100 pixels high from row 115.
  for (int x : {2, 257}) {
    EXPECT_EQ(picture.pixelColor(x, 16), QColor(0, 0, 0)) << x;
    EXPECT_EQ(picture.pixelColor(x, 15), QColor(192, 188, 180)) << x;
  }
  Click(dialog, 1);
}

// The value boxes look like displays, yet the user types into them: the typed value counts the
// next time the controls are read (a spin step, Preview, OK).
TEST_F(ToneDialogs, AValueTypedIntoABoxCountsWhenTheControlsAreRead) {
  OPEN_OR_SKIP(doc, {"--rows", "8", "--cols", "8", "--bits", "8", "--ramp", "0,255"});
  // Real key events are sent, so a read-only box would fail here where setText would not. The old
  // text is selected first, so that the keys replace it.
  const auto typeKeys = [](QWidget& dialog, int id, const char* keys) {
    auto* box = Child<QLineEdit>(dialog, id);
    ASSERT_NE(box, nullptr) << id;
    box->selectAll();
    QTest::keyClicks(box, QString::fromLatin1(keys));
  };
  MCDlgGammaColor color;
  color.SetDocument(doc.get());
  Show(color);
  typeKeys(color, 1146, "1.237");
  ASSERT_TRUE(color.ReadControls());
  EXPECT_EQ(Text(color, 1146), "1.23");
  EXPECT_DOUBLE_EQ(color.m_dGamma[0], 1.23);
  Click(color, 2);
  MCDlgHSV hsv;
  hsv.SetDocument(doc.get());
  Show(hsv);
  // This switches to manual previews, so the typed hue is picked up by the spin step and not by a
  // preview in between.
  Click(hsv, 1149);
  typeKeys(hsv, 1152, "25");
  // A spin step of another value reads the typed hue first.
  Spin(hsv, 1156, 1);
  EXPECT_EQ(hsv.m_nHue, 25);
  EXPECT_EQ(hsv.m_nSaturation, 1);
  Click(hsv, 2);
  // A gamma typed beyond 5 is refused with the range, yet Preview goes on with it held to 5.
  const std::string before = Pixels(*doc);
  std::string previewed[2];
  const char* typed[2] = {"7", "5"};
  for (int i = 0; i < 2; ++i) {
    MCDlgGammaMono mono;
    mono.SetDocument(doc.get());
    Show(mono);
    typeKeys(mono, 1137, typed[i]);
    Click(mono, 1228);
    ASSERT_NE(mono.PreviewResult(), nullptr) << typed[i];
    previewed[i] = Pixels(*doc);
    Click(mono, 2);
  }
  // Both rounds start from the same frame because each is cancelled. The picture must differ from
  // the source first, or two previews that did nothing would also be equal.
  EXPECT_NE(previewed[0], before);
  EXPECT_EQ(previewed[0], previewed[1]);
}

TEST_F(ToneDialogs, AutoPreviewsEveryStepManualOnlyOnPreview) {
  OPEN_OR_SKIP(doc, {"--rows", "12", "--cols", "12", "--bits", "8", "--ramp", "0,255"});
  MCBitmap* source = doc->GetCurrentBitmap();
  {
    MCDlgHSV hsv;
    hsv.SetDocument(doc.get());
    Show(hsv);
    Spin(hsv, 1159, 1);
    ASSERT_NE(hsv.PreviewResult(), nullptr);
    // The preview is not a copy beside the document: the frame itself holds the result bitmap
    // until the dialog is closed.
    EXPECT_EQ(doc->GetCurrentBitmap(), hsv.PreviewResult());
    Click(hsv, 1149);
    // Kept only to compare addresses. In manual mode the next step updates the box to 2 but must
    // leave this preview in place.
    MCBitmap* kept = hsv.PreviewResult();
    Spin(hsv, 1159, 1);
    EXPECT_EQ(Text(hsv, 1158), "2");
    EXPECT_EQ(hsv.PreviewResult(), kept);
    // 400 steps are more than the whole range, so the hue has to stop at 180 and not come round
    // again.
    for (int i = 0; i < 400; ++i) Spin(hsv, 1153, 1);
    EXPECT_EQ(hsv.m_nHue, 180);
    Click(hsv, 1228);
    EXPECT_NE(hsv.PreviewResult(), kept);
    Click(hsv, 2);
    EXPECT_EQ(doc->GetCurrentBitmap(), source);
  }
  MCDlgBrightnessContrast bc;
  bc.SetDocument(doc.get());
  Show(bc);
  ASSERT_EQ(bc.m_histogram.size(), 256u);
  // Copied, because the dialog replaces its own histogram once a preview exists.
  const std::vector<std::int32_t> sourceCounts = bc.m_histogram;
  Click(bc, 1149);
  Answer(bc, "1291=50");
  EXPECT_EQ(bc.PreviewResult(), nullptr);
  Click(bc, 1228);
  ASSERT_NE(bc.PreviewResult(), nullptr);
  // The picture now counts the result's values: brightness 50 moves them up by about 128.
  EXPECT_NE(bc.m_histogram, sourceCounts);
  // The result is counted anew from its pixels, so the chart is checked against the bitmap and not
  // just found to be different.
  Histogram256 result{};
  MCBitmap::Histogram(bc.PreviewResult()->GetBlock(), bc.PreviewResult(), nullptr, result);
  EXPECT_TRUE(std::equal(result.begin(), result.end(), bc.m_histogram.begin()));
  for (int i = 0; i < 300; ++i) Spin(bc, 1294, -1);
  EXPECT_EQ(bc.m_nContrast, -100);
  Click(bc, 2);
  EXPECT_EQ(doc->GetCurrentBitmap(), source);
}

TEST_F(ToneDialogs, ThresholdLimitsPushEachOther) {
  OPEN_OR_SKIP(doc, {"--rows", "12", "--cols", "12", "--bits", "8", "--ramp", "0,255"});
  MCDlgThresholding dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  EXPECT_EQ(Text(dialog, 1286), "85");
  EXPECT_EQ(Text(dialog, 1289), "170");
  // Each slider ends at the other limit's value, so dragging alone can't make the two cross.
  EXPECT_EQ(Slider(dialog, 1287)->maximum(), 170);
  EXPECT_EQ(Slider(dialog, 1288)->minimum(), 85);
  EXPECT_TRUE(Child<QRadioButton>(dialog, 1300)->isChecked());
  // Keep Values: below 85 becomes 0, above 170 255.
  Click(dialog, 1228);
  const MCBitmap* result = dialog.PreviewResult();
  ASSERT_NE(result, nullptr);
  for (int y = 0; y < result->GetHeight(); ++y)
    for (int x = 0; x < result->GetWidth(); ++x) {
      // The values before come from the dialog's source, because the frame shows the preview by
      // now. The comparison keeps 85 and 170 themselves unchanged.
      const int before = doc->GetCurrentFrameItem() ? dialog.Source()->GetBits()[y * dialog.Source()->GetRowBytes() + x] : 0;
      const int after = result->GetBits()[y * result->GetRowBytes() + x];
      EXPECT_EQ(after, before < 85 ? 0 : before > 170 ? 255 : before) << x << "," << y;
    }
  // The lower limit pushes the upper along; the upper cannot pass the lower.
  for (int i = 0; i < 100; ++i) Spin(dialog, 1107, 1);
  EXPECT_EQ(dialog.m_nLower, 185);
  EXPECT_EQ(dialog.m_nUpper, 185);
  EXPECT_EQ(Text(dialog, 1289), "185");
  EXPECT_EQ(Slider(dialog, 1288)->minimum(), 185);
  Spin(dialog, 1108, -1);
  EXPECT_EQ(dialog.m_nUpper, 185);
  // Moving the lower limit back down does not pull the upper one with it, so the two separate
  // again: 20 and 185.
  Answer(dialog, "1287=20");
  EXPECT_EQ(dialog.m_nLower, 20);
  EXPECT_EQ(dialog.m_nUpper, 185);
  // 10 lies below the lower limit, so the upper one stops at 20 and the lower one is not pushed.
  Answer(dialog, "1288=10");
  EXPECT_EQ(dialog.m_nUpper, 20);
  Click(dialog, 2);

  // A flat 16-bit frame: both markers at 0.
  OPEN_OR_SKIP(flat, {"--rows", "6", "--cols", "6", "--bits", "16", "--ramp", "300,300"});
  MCDlgThresholding flatDialog;
  flatDialog.SetDocument(flat.get());
  Show(flatDialog);
  // All pixels are 300, so there is no range to divide into thirds and both limits fall together.
  // The marker then takes the column for an empty range.
  EXPECT_EQ(flatDialog.m_nLower, flatDialog.m_nUpper);
  EXPECT_EQ(MarkerColumn(flatDialog.m_nLower, flatDialog.m_nMin, flatDialog.m_nMax), 0);
  Click(flatDialog, 2);
}

TEST_F(ToneDialogs, SubtractionOfTheCurrentFrameAndTheMaskPosition) {
  OPEN_OR_SKIP(doc, {"--rows", "12", "--cols", "14", "--frames", "3", "--bits", "8", "--ramp", "0,255"});
  MCDlgSubtraction dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  EXPECT_FALSE(Child<QPushButton>(dialog, 1367)->isVisible());
  EXPECT_EQ(Text(dialog, 1630), "0");
  // A step down from frame 0 lands on the last of the three frames, index 2. A step up from there
  // stays, so the movement does not go round in both directions.
  Spin(dialog, 1626, -1);
  EXPECT_EQ(Text(dialog, 1630), "2");
  Spin(dialog, 1626, 1);
  EXPECT_EQ(Text(dialog, 1630), "2");
  // A number typed past the frames is read as the last frame; the box keeps what was typed.
  Answer(dialog, "1630=7");
  EXPECT_EQ(Text(dialog, 1630), "7");
  EXPECT_EQ(dialog.m_nMaskImage, 2u);
  // Back to the current frame as its own mask: the difference is zero for each pixel, and zero is
  // stored as the middle value 127.
  Answer(dialog, "1630=0");
  // Twice: the second preview subtracts the frame's own image again, not the first result.
  Click(dialog, 1228);
  Click(dialog, 1228);
  const MCBitmap* result = dialog.PreviewResult();
  ASSERT_NE(result, nullptr);
  for (int y = 0; y < result->GetHeight(); ++y)
    for (int x = 0; x < result->GetWidth(); ++x) EXPECT_EQ(result->GetBits()[y * result->GetRowBytes() + x], 127);
  Click(dialog, 2);
}

}  // namespace
}  // namespace tavren::processing

namespace tavren::processing {
namespace {

// The developer tool's dialog step: OK enters the tool's pixels, Cancel and a refused gamma keep
// the file's pixels byte for byte.
TEST_F(ToneDialogs, ToolDialogStepOkSavesTheOperationsPixels) {
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  // Each answer is passed on separately, so the values come first and the closing ok or cancel
  // last.
  struct Case {
    const char* dialog;
    std::vector<std::string> answers;
    std::vector<std::string> tool;  // empty: the pixels stay
    bool refused = false;           // OK refuses the value: the dialog stays open and nothing is saved
  };
  for (const char* bits : {"8", "16"}) {
    const bool wide = bits[0] == '1';
    auto doc = Open({"--rows", "12", "--cols", "14", "--bits", bits, "--ramp", wide ? "0,4095" : "0,255"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    const std::filesystem::path file = LastImage();
    const std::string lower = std::to_string(wide ? 4095 / 3 : 85), upper = std::to_string(wide ? 2 * 4095 / 3 : 170);
    const Case cases[] = {
        {"gamma", {"1137=2.0", "ok"}, {"gamma", "2.0"}},
        {"gamma", {"1137=7", "ok"}, {}, true},
        {"gamma", {"1137=2.0", "cancel"}, {}},
        {"brightness", {"1291=30;1295=-20", "ok"}, {"brightness", "30", "-20"}},
        {"threshold", {"1302=1", "ok"}, {"threshold", lower, upper, "2"}},
        {"subtraction", {"1630=0;1168=1", "ok"}, {"subtract", "1", "1", "0", "0"}},
    };
    // Numbers the output files, so a case is not judged by a file that another case of the same
    // bit depth saved.
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.dialog) + " " + c.answers[0] + " " + bits);
      // Without tool arguments the expected pixels are those of the file itself, read from the
      // open document, which the child process does not touch.
      const std::string expected = c.tool.empty() ? Unpadded(*doc->GetCurrentBitmap()) : ToolResult(file, c.tool);
      ASSERT_FALSE(expected.empty());
      const std::filesystem::path out = dir_ / ("saved" + std::to_string(n++) + ".dcm");
      std::vector<std::string> args = {zvtool, "run", file.string()};
      for (const std::string& a : c.answers) args.insert(args.end(), {"--answer", a});
      args.insert(args.end(), {"--dialog", c.dialog, "--save", out.string()});
      // A refused value makes the tool end with a failure. The missing file shows that it did not
      // go on to save the unchanged picture.
      if (c.refused) {
        EXPECT_NE(test::RunProgram(args), 0);
        EXPECT_FALSE(std::filesystem::exists(out));
        continue;
      }
      ASSERT_EQ(test::RunProgram(args), 0);
      const std::filesystem::path raw = dir_ / "saved.raw";
      // The pixel bytes are taken out of the DICOM file as they are stored, so the comparison does
      // not depend on this program's own reader.
      ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                                  "import pydicom,sys; open(sys.argv[2],'wb').write(pydicom.dcmread(sys.argv[1]).PixelData)",
                                  out.string(), raw.string()}),
                0);
      std::ifstream in(raw, std::ios::binary);
      const std::string saved(std::istreambuf_iterator<char>(in), {});
      // Only the expected length is compared, since DICOM may add a byte to make the length of the
      // pixel data even.
      EXPECT_EQ(saved.substr(0, expected.size()), expected);
    }
  }
}

}  // namespace
}  // namespace tavren::processing

namespace tavren::processing {
namespace {

TEST_F(ToneDialogs, HistogramChannelsAndAWholeImageSelection) {
  OPEN_OR_SKIP(doc, {"--rows", "10", "--cols", "12", "--bits", "8", "--ramp", "0,255"});
  MCBitmap* bitmap = doc->GetCurrentBitmap();
  ASSERT_GT(bitmap->ConvertTo24Bit(), 0);
  // Green twice the red, blue 0.
  for (int y = 0; y < bitmap->GetHeight(); ++y)
    for (int x = 0; x < bitmap->GetWidth(); ++x) {
      std::uint8_t* p = bitmap->GetBits() + y * bitmap->GetRowBytes() + 3 * x;
      // Red takes multiples of 10 up to 90, so the doubled green reaches 180 and still fits into a
      // byte. The bytes are stored in the order red, green, blue.
      const int red = (x * 10) % 100;
      p[0] = static_cast<std::uint8_t>(red), p[1] = static_cast<std::uint8_t>(2 * red), p[2] = 0;
    }
  MCDlgHistogram none(bitmap, nullptr);
  Show(none);
  // Both corners belong to the rectangle, hence the minus one. A selection of the whole image must
  // count exactly what no selection counts.
  doc->SelectRectangle(0, 0, bitmap->GetWidth() - 1, bitmap->GetHeight() - 1);
  MCDlgHistogram whole(bitmap, &doc->GetCurrentFrameItem()->selection);
  Show(whole);
  EXPECT_EQ(whole.m_histograms, none.m_histograms);
  EXPECT_EQ(whole.m_dMean, none.m_dMean);
  auto* channels = Child<QComboBox>(none, 1008);
  ASSERT_EQ(channels->count(), 4);
  EXPECT_EQ(channels->itemText(2), "Green Channel");
  channels->setCurrentIndex(2);
  // Index 0 is the combined histogram and the channels follow it, so red is 1 and green is 2.
  EXPECT_NEAR(none.m_dMean[2], 2 * none.m_dMean[1], 1e-9);
  EXPECT_EQ(Child<QLabel>(none, 1253)->text(), QString::asprintf("Mean Value: %.2f", none.m_dMean[2]));
  EXPECT_EQ(Child<QLabel>(none, 1254)->text(), QString::asprintf("Std. Deviation: %.2f", none.m_dStdDev[2]));
  const QImage picture = Child<QWidget>(none, 1183)->grab().toImage();
  EXPECT_EQ(picture.pixelColor(2 + 0, 115), QColor(0, 128, 0));
  EXPECT_EQ(picture.pixelColor(2 + 180, 115), QColor(0, 128, 0));
  // Value 10 occurs in red but not in green, whose values are multiples of 20. An empty column
  // here shows that the picture changed with the channel.
  EXPECT_EQ(picture.pixelColor(2 + 10, 115), QColor(192, 188, 180));
  Click(none, 1);
  Click(whole, 1);
}

// A mask frame of another size is subtracted where it lies under the frame; the rest takes the
// middle value.
TEST_F(ToneDialogs, SubtractionWithAMaskOfAnotherSizeGivesTheMiddleOutsideTheOverlap) {
  OPEN_OR_SKIP(doc, {"--rows", "12", "--cols", "14", "--frames", "2", "--bits", "8", "--ramp", "0,255"});
  // The second frame is cut down in the document itself before the dialog opens, so that it serves
  // as a mask smaller than the frame it is subtracted from.
  ASSERT_TRUE(doc->GetFrameBitmap(1)->Crop(0, 0, 5, 5));
  MCDlgSubtraction dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  Answer(dialog, "1630=1");
  Click(dialog, 1228);
  const MCBitmap* result = dialog.PreviewResult();
  ASSERT_NE(result, nullptr);
  // Something must have been subtracted where the two overlap, so a preview that returned the
  // source would not do.
  EXPECT_FALSE(SamePixels(*result, *dialog.Source()));
  // The points lie outside the mask to the right, in both directions and below, so a check on one
  // coordinate alone would miss one of them.
  for (const auto& [x, y] : {std::pair{6, 0}, std::pair{13, 11}, std::pair{0, 6}})
    EXPECT_EQ(result->GetBits()[y * result->GetRowBytes() + x], 127) << x << "," << y;
  Click(dialog, 2);
}

}  // namespace
}  // namespace tavren::processing
