// The direct adjustments in the running program: Invert as one history entry that Undo takes
// back, and over every frame of a saved multi-frame file once processing applies to all.
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/app/tests/ViewFixture.h"
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/dialogs/MCDlgPreview.h"
#include "viewer/processing/dialogs/MCDlgRadius.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace tavren::viewer {
namespace {

const char* const kCompare =
    "import sys, numpy as np, pydicom\n"
    "a = pydicom.dcmread(sys.argv[1]).pixel_array.astype(np.int64)\n"
    "b = pydicom.dcmread(sys.argv[2]).pixel_array.astype(np.int64)\n"
    "a = a.reshape((-1,) + a.shape[-2:]); b = b.reshape((-1,) + b.shape[-2:])\n"
    "same = [bool((a[i] == b[i]).all()) for i in range(len(a))]\n"
    "want = sys.argv[3] == 'same'\n"
    "assert all(s == want for s in same), same\n";

TEST(ZvtoolProcessing, InvertAddsOneEntryUndoRestoresAndAllFramesChangeInTheSavedFile) {
  test::TempDir dir;
  // Processing Actions is switched on below; the program keeps the switch in its own settings.
  const test::ScopedEnv config("TAVREN_CONFIG_DIR", (dir / "config").string());
  const auto single = test::MakeImage(dir / "ct.dcm", {"--rows", "16", "--cols", "16"});
  const auto multi = test::MakeImage(dir / "multi.dcm", {"--frames", "10", "--rows", "8", "--cols", "8"});
  if (single.empty() || multi.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const std::string inverted = (dir / "inv.dcm").string(), undone = (dir / "undo.dcm").string(),
                    all = (dir / "all.dcm").string();
  std::string out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", single.string(), "--cmd", "33037", "--save", inverted, "--state"}, &out),
            0)
      << out;
  EXPECT_NE(out.find("\"count\": 2"), std::string::npos) << out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", single.string(), "--cmd", "33037", "--cmd", "57643", "--save", undone}),
            0);
  ASSERT_EQ(test::RunProgram({zvtool, "run", multi.string(), "--cmd", "33365", "--cmd", "33037", "--save", all}, &out),
            0)
      << out;
  const struct {
    std::string source, result, expect;
  } checks[] = {{single.string(), inverted, "differ"}, {single.string(), undone, "same"}, {multi.string(), all, "differ"}};
  for (const auto& c : checks) {
    std::string py;
    EXPECT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c", kCompare, c.source, c.result, c.expect}, &py), 0)
        << c.result << "\n" << py;
  }
}

// A dialog command answered by a field's name: Smoothing with radius 2 saves what the tool's
// blur with radius 2 writes.
TEST(ZvtoolProcessing, SmoothingAnsweredByNameSavesTheToolsBlur) {
  test::TempDir dir;
  const test::ScopedEnv config("TAVREN_CONFIG_DIR", (dir / "config").string());
  const auto ct = test::MakeImage(dir / "ct.dcm", {"--rows", "16", "--cols", "20", "--bits", "8", "--ramp", "0,255"});
  if (ct.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const std::string saved = (dir / "smoothed.dcm").string();
  std::string out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", ct.string(), "--answer", "radius=2", "--cmd", "33073", "--save", saved}, &out),
            0)
      << out;
  ASSERT_EQ(test::RunProgram({zvtool, "proc", ct.string(), (dir / "blur").string(), "blur", "2"}, &out), 0) << out;
  const char* compare =
      "import sys, numpy as np, pydicom\n"
      "a = pydicom.dcmread(sys.argv[1]).pixel_array.astype(np.uint8).tobytes()\n"
      "b = open(sys.argv[2], 'rb').read()\n"
      "assert a == b, (len(a), len(b))\n";
  EXPECT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c", compare, saved, (dir / "blur" / "frame-0001.raw").string()}, &out),
            0)
      << out;
}

// The shared radius dialog in the running program, answered by control id: its operation follows
// the command, every frame gets what the document's own run with that radius gives, and Cancel
// changes nothing.
class FilterDialogsProgram : public ViewTest {
 protected:
  const std::vector<std::string> kImage = {"--frames", "3", "--rows", "20", "--cols", "24", "--bits", "8",
                                           "--ramp", "0,255"};
  static bool Same(const MCBitmap& a, const MCBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetRowBytes() != b.GetRowBytes())
      return false;
    return std::equal(a.GetBits(), a.GetBits() + a.GetRowBytes() * a.GetHeight(), b.GetBits());
  }
};

TEST_F(FilterDialogsProgram, RadiusCommandsRunTheirOwnOperationOnEveryFrame) {
  const struct {
    int id;
    std::function<std::unique_ptr<MCBitmap>(const processing::MCImageProc&)> operation;
  } cases[] = {{ID_SMOOTHING, [](const processing::MCImageProc& p) { return p.Blur(2); }},
               {ID_MAX_MASK, [](const processing::MCImageProc& p) { return p.MaxFilter(2); }},
               {ID_MEDIAN_MASK, [](const processing::MCImageProc& p) { return p.MedianFilter(2); }}};
  const auto file = test::MakeImage(folders_.root() / "expected.dcm", kImage);
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  Start(kImage);
  Doc()->m_bApplyProcessingToAll = true;
  const MCBitmap* start = Doc()->GetCurrentBitmap();
  ui::prompts().queueAnswer("cancel");
  ASSERT_TRUE(app_->Router().execute(ID_SMOOTHING));
  EXPECT_EQ(Doc()->GetCurrentBitmap(), start);
  EXPECT_EQ(Doc()->GetCurrentFrameItem()->GetHistoryCount(), 1);
  int entries = 1;
  CZeltoDICOMDoc expected;
  ASSERT_TRUE(expected.OnOpenDocument(file.string()));
  expected.m_bApplyProcessingToAll = true;
  for (const auto& c : cases) {
    expected.RunDirectProcessing(c.operation);
    ui::prompts().queueAnswer("1088=2");
    ASSERT_TRUE(app_->Router().execute(c.id));
    ++entries;
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), entries) << c.id << " " << p;
      EXPECT_TRUE(Same(*Doc()->GetFrameBitmap(p), *expected.GetFrameBitmap(p))) << c.id << " " << p;
    }
  }
}

// Gamma on a grey current frame asks one gamma and applies it to every frame; Cancel in each
// adjustment dialog changes nothing.
TEST_F(FilterDialogsProgram, GammaOnAGreyFrameAppliesOneGammaAndCancelChangesNothing) {
  const auto file = test::MakeImage(folders_.root() / "expected.dcm", kImage);
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  Start(kImage);
  Doc()->m_bApplyProcessingToAll = true;
  const MCBitmap* start = Doc()->GetCurrentBitmap();
  for (int id : {ID_THRESHOLD, ID_BRIGHTNESS_CONTRAST, ID_GAMMA_CORRECTION, ID_CURVES, ID_HUE_SATURATION_VALUE,
                 ID_SIMPLE_MASK}) {
    ui::prompts().queueAnswer("cancel");
    ASSERT_TRUE(app_->Router().execute(id)) << id;
    EXPECT_EQ(Doc()->GetCurrentBitmap(), start) << id;
    for (int p = 0; p < 3; ++p) EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), 1) << id << " " << p;
  }
  CZeltoDICOMDoc expected;
  ASSERT_TRUE(expected.OnOpenDocument(file.string()));
  expected.m_bApplyProcessingToAll = true;
  expected.RunDirectProcessing([](const processing::MCImageProc& p) { return p.GammaMono(2.0); });
  ui::prompts().queueAnswer("1137=2.0");
  ASSERT_TRUE(app_->Router().execute(ID_GAMMA_CORRECTION));
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), 2) << p;
    EXPECT_TRUE(Same(*Doc()->GetFrameBitmap(p), *expected.GetFrameBitmap(p))) << p;
  }
}

}  // namespace
}  // namespace tavren::viewer

namespace tavren::viewer {
namespace {

using Operation = std::function<std::unique_ptr<MCBitmap>(const processing::MCImageProc&)>;

// The Fourier commands in the running program: their dialogs' default cut-offs from the frame
// (or its selection's box), the same parameters on every frame, and the power spectrum, which
// changes nothing.
TEST_F(FilterDialogsProgram, FourierCommandsApplyTheirDialogsFilterToEveryFrame) {
  const std::vector<std::string> wide = {"--rows", "256", "--cols", "512", "--bits", "8", "--ramp", "0,255"};
  const auto file = test::MakeImage(folders_.root() / "wide.dcm", wide);
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  Start(wide);
  CZeltoDICOMDoc expected;
  ASSERT_TRUE(expected.OnOpenDocument(file.string()));
  // n = 512: the cut-off starts at 64, the band at 64 and 128.
  const std::pair<int, Operation> defaults[] = {
      {ID_FFT_LOW_PASS, [](const processing::MCImageProc& p) { return p.FFTLowPass(0, 2, 64, 0.0); }},
      {ID_FFT_BAND_PASS, [](const processing::MCImageProc& p) { return p.FFTBandPass(0, 2, 64, 128, 0.0); }}};
  for (const auto& [id, operation] : defaults) {
    expected.RunDirectProcessing(operation);
    ui::prompts().queueAnswer("ok");
    ASSERT_TRUE(app_->Router().execute(id));
    EXPECT_TRUE(Same(*Doc()->GetCurrentBitmap(), *expected.GetCurrentBitmap())) << id;
  }
  EXPECT_EQ(Doc()->GetCurrentFrameItem()->GetHistoryCount(), 3);
}

TEST_F(FilterDialogsProgram, InverseBySelectionAndPowerSpectrumOnEveryFrame) {
  const auto file = test::MakeImage(folders_.root() / "expected.dcm", kImage);
  if (file.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  Start(kImage);
  Doc()->m_bApplyProcessingToAll = true;
  CZeltoDICOMDoc expected;
  ASSERT_TRUE(expected.OnOpenDocument(file.string()));
  expected.m_bApplyProcessingToAll = true;
  // 33090 has no menu item; sent by its id it runs as the others do (n = 24: cut-off 3).
  expected.RunDirectProcessing([](const processing::MCImageProc& p) { return p.FFTInverseFilter(2, 3, 0.5); });
  ui::prompts().queueAnswer("ok");
  ASSERT_TRUE(app_->Router().execute(ID_FFT_INVERSE_FILTERING));
  // A box of 10 x 8 pixels on the current frame: n = 9, so the high pass starts at 1, and the
  // other frames, without a selection, are filtered whole with that cut-off.
  Doc()->SelectRectangle(2, 3, 11, 10);
  expected.SelectRectangle(2, 3, 11, 10);
  expected.RunDirectProcessing([](const processing::MCImageProc& p) { return p.FFTHighPass(0, 2, 1, 0.0); });
  ui::prompts().queueAnswer("ok");
  ASSERT_TRUE(app_->Router().execute(ID_FFT_HIGH_PASS));
  std::vector<const MCBitmap*> shown;
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), 3) << p;
    EXPECT_TRUE(Same(*Doc()->GetFrameBitmap(p), *expected.GetFrameBitmap(p))) << p;
    shown.push_back(Doc()->GetFrameBitmap(p));
  }
  ui::prompts().queueAnswer("ok");
  ASSERT_TRUE(app_->Router().execute(ID_POWER_SPECTRUM));
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), 3) << p;
    EXPECT_EQ(Doc()->GetFrameBitmap(p), shown[p]) << p;
  }
  // Cancel in the custom filter leaves every frame as it was.
  ui::prompts().queueAnswer("cancel");
  ASSERT_TRUE(app_->Router().execute(ID_FFT_CUSTOM_FILTER));
  for (int p = 0; p < 3; ++p) EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), 3) << p;
  EXPECT_TRUE(app_->Router().state(ID_POWER_SPECTRUM).enabled());
}

// Subtraction takes the image the mask frame shows when the dialog closes for every frame, the
// frames after the mask frame included, and processes each frame whole whatever its selection; it
// is offered for grey only.
TEST_F(FilterDialogsProgram, SubtractionUsesTheMaskFramesImageAtTheCloseOnWholeFrames) {
  Start(kImage);
  Doc()->m_bApplyProcessingToAll = true;
  // Frames that differ, so that a frame minus the mask is not the mask minus itself.
  std::vector<MCBitmap> start;
  for (int p = 0; p < 3; ++p) {
    MCBitmap* b = Doc()->GetFrameBitmap(p);
    for (int y = 0; y < b->GetHeight(); ++y)
      for (int x = 0; x < b->GetWidth(); ++x) b->GetBits()[y * b->GetRowBytes() + x] = static_cast<std::uint8_t>(40 * p + x);
    start.push_back(*b);
  }
  Doc()->SelectRectangle(2, 2, 6, 6);
  ui::prompts().queueAnswer("1630=1");
  ASSERT_TRUE(app_->Router().execute(ID_SUBTRACTION));
  for (int p = 0; p < 3; ++p) {
    const auto expected = processing::MCImageProc(&start[p]).Subtract(&start[1], 0, 0, false);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), 2) << p;
    EXPECT_TRUE(Same(*Doc()->GetFrameBitmap(p), *expected)) << p;
  }
  EXPECT_TRUE(app_->Router().state(ID_SUBTRACTION).enabled());

  // The current frame as the mask: the other frames take the image it shows when the dialog
  // closes, its preview.
  std::vector<MCBitmap> before;
  for (int p = 0; p < 3; ++p) before.push_back(*Doc()->GetFrameBitmap(p));
  const auto current = static_cast<int>(Doc()->m_ImageList.currentFrame);
  ui::prompts().queueAnswer("1630=" + std::to_string(current));
  ASSERT_TRUE(app_->Router().execute(ID_SUBTRACTION));
  const auto preview = processing::MCImageProc(&before[current]).Subtract(&before[current], 0, 0, false);
  ASSERT_NE(preview, nullptr);
  for (int p = 0; p < 3; ++p) {
    const auto expected =
        p == current ? processing::MCImageProc(preview.get()).CopySource()
                     : processing::MCImageProc(&before[p]).Subtract(preview.get(), 0, 0, false);
    EXPECT_TRUE(Same(*Doc()->GetFrameBitmap(p), *expected)) << p;
  }
  ASSERT_GT(Doc()->GetCurrentBitmap()->ConvertTo24Bit(), 0);
  EXPECT_FALSE(app_->Router().state(ID_SUBTRACTION).enabled());
  EXPECT_TRUE(app_->Router().state(ID_SMOOTHING).enabled());
}

// What each dialog command shows: its dialog, caption, operation selector and help context, and
// on a grey frame the threshold's one channel "Luminosity".
class DialogRecorder : public QObject {
 public:
  struct Seen {
    QString className, title;
    std::int32_t help = 0, selector = -1;
    QStringList channels;
  };
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Read once the dialog has started, before the answer (queued after this) closes it.
    if (event->type() == QEvent::Show)
      if (auto* d = qobject_cast<processing::MCDlgParameters*>(watched))
        QTimer::singleShot(0, this, [this, d = QPointer<processing::MCDlgParameters>(d)] {
          if (!d) return;
          Seen s{QString::fromLatin1(d->metaObject()->className()).section("::", -1), d->windowTitle(),
                 d->HelpContext()};
          if (auto* radius = qobject_cast<processing::MCDlgRadiusFamily*>(d.data())) s.selector = radius->m_nOperation;
          if (auto* channels = d->findChild<QComboBox*>(QStringLiteral("1008")))
            for (int i = 0; i < channels->count(); ++i) s.channels << channels->itemText(i);
          seen.push_back(s);
        });
    return false;
  }
  std::vector<Seen> seen;
};

TEST_F(FilterDialogsProgram, DialogCommandsShowTheirCaptionSelectorAndHelp) {
  Start(kImage);
  DialogRecorder recorder;
  qApp->installEventFilter(&recorder);
  const struct {
    int id;
    const char* dialog;
    const char* title;
    std::int32_t selector, help;
  } cases[] = {
      {ID_SMOOTHING, "MCDlgRadius", "Smoothing", 0, 0x18131},
      {ID_LOCAL_AVERAGING, "MCDlgRadiusThreshold", "Local Averaging", 0, 0x1809E},
      {ID_UNSHARP_MASK, "MCDlgRadiusAmountThreshold", "Unsharp Mask", 0, 0x180A1},
      {ID_EDGE_ENHANCEMENT, "MCDlgAmount", "Edge Enhancement", -1, 0x18137},
      {ID_MIN_MASK, "MCDlgRadius", "Min Mask", 1, 0x18097},
      {ID_MEDIAN_MASK, "MCDlgRadius", "Median Mask", 3, 0x18098},
      {ID_MAX_MASK, "MCDlgRadius", "Max Mask", 2, 0x18099},
      {ID_DUST_AND_SCRATCHES, "MCDlgRadiusThreshold", "Dust and Scratches", 1, 0x18132},
      {ID_SUBTRACTION, "MCDlgSubtraction", "Subtraction", -1, 0},  // no help button
      {ID_GAMMA_CORRECTION, "MCDlgGammaMono", nullptr, -1, 0x20000 + 357},
      {ID_FFT_LOW_PASS, "MCDlgFFTLoHi", "FFT Low pass", -1, 0x20000 + 349},
      {ID_FFT_HIGH_PASS, "MCDlgFFTLoHi", "FFT High pass", -1, 0x20000 + 349},
      {ID_FFT_BAND_PASS, "MCDlgFFTBand", "FFT Band pass", -1, 0x20000 + 249},
      {ID_FFT_BAND_REJECT, "MCDlgFFTBand", "FFT Band reject", -1, 0x20000 + 249},
      {ID_FFT_INVERSE_FILTERING, "MCDlgFFTInverse", "FFT Inverse Filtering", -1, 0x20000 + 348},
      {ID_FFT_CUSTOM_FILTER, "MCDlgFFTCustom", "FFT Custom Filtering", -1, 0x20000 + 350},
  };
  for (const auto& c : cases) {
    recorder.seen.clear();
    ui::prompts().queueAnswer("cancel");
    ASSERT_TRUE(app_->Router().execute(c.id)) << c.id;
    ASSERT_EQ(recorder.seen.size(), 1u) << c.id;
    const DialogRecorder::Seen& s = recorder.seen[0];
    EXPECT_EQ(s.className.toStdString(), c.dialog) << c.id;
    if (c.title) {
      EXPECT_EQ(s.title.toStdString(), c.title) << c.id;
    }
    EXPECT_EQ(s.selector, c.selector) << c.id;
    EXPECT_EQ(s.help, c.help) << c.id;
  }
  recorder.seen.clear();
  ui::prompts().queueAnswer("cancel");
  ASSERT_TRUE(app_->Router().execute(ID_THRESHOLD));
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].channels, QStringList{"Luminosity"});
  qApp->removeEventFilter(&recorder);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), 1) << p;
}

// Two previews, then OK: the current frame keeps the second, made from its start image, and
// every frame is processed inside its own selection (a frame without one whole).
class PreviewDriver : public QObject {
 public:
  int box = 0;
  QStringList values;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* d = qobject_cast<processing::MCDlgPreview*>(watched))
        QTimer::singleShot(0, this, [this, d = QPointer<processing::MCDlgPreview>(d)] {
          if (!d) return;
          for (const QString& v : values) {
            d->findChild<QLineEdit*>(QString::number(box))->setText(v);
            d->OnPreview();
          }
          d->accept();
        });
    return false;
  }
};

TEST_F(FilterDialogsProgram, TwoPreviewsThenOkKeepTheSecondInsideEachFramesSelection) {
  Start(kImage);
  Doc()->m_bApplyProcessingToAll = true;
  Doc()->SelectRectangle(2, 2, 9, 9);
  Doc()->GetFrameItem(1)->selection.SelectRectangle({5, 4, 14, 12});
  ui::removeDialogAnswerer();
  PreviewDriver driver;
  qApp->installEventFilter(&driver);
  const struct {
    int id, box;
    QStringList values;
    Operation operation;
  } cases[] = {
      {ID_SMOOTHING, 1088, {"3", "1"}, [](const processing::MCImageProc& p) { return p.Blur(1); }},
      {ID_MAX_MASK, 1088, {"3", "1"}, [](const processing::MCImageProc& p) { return p.MaxFilter(1); }},
      {ID_GAMMA_CORRECTION, 1137, {"3.0", "0.5"}, [](const processing::MCImageProc& p) { return p.GammaMono(0.5); }},
      {ID_FFT_LOW_PASS, 1095, {"1", "4"}, [](const processing::MCImageProc& p) { return p.FFTLowPass(0, 2, 4, 0.0); }},
  };
  int entries = 1;
  for (const auto& c : cases) {
    std::vector<MCBitmap> before;
    for (int p = 0; p < 3; ++p) before.push_back(*Doc()->GetFrameBitmap(p));
    driver.box = c.box;
    driver.values = c.values;
    ASSERT_TRUE(app_->Router().execute(c.id)) << c.id;
    ++entries;
    for (int p = 0; p < 3; ++p) {
      const auto expected = c.operation(processing::MCImageProc(&before[p], &Doc()->GetFrameItem(p)->selection));
      ASSERT_NE(expected, nullptr);
      EXPECT_EQ(Doc()->GetFrameItem(p)->GetHistoryCount(), entries) << c.id << " " << p;
      EXPECT_TRUE(Same(*Doc()->GetFrameBitmap(p), *expected)) << c.id << " " << p;
    }
    // The selection held: the whole frame would have come out otherwise.
    EXPECT_FALSE(Same(*Doc()->GetFrameBitmap(1), *c.operation(processing::MCImageProc(&before[1])))) << c.id;
  }
  qApp->removeEventFilter(&driver);
  ui::installDialogAnswerer(true);
}

}  // namespace
}  // namespace tavren::viewer
