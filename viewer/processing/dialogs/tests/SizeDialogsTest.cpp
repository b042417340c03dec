// The canvas size, image size and pixels dialogs, alone and answering the program's commands.
#include "viewer/processing/dialogs/MCDlgCanvasSize.h"
#include "viewer/processing/dialogs/MCDlgImageSizeSmall.h"
#include "viewer/processing/dialogs/MCDlgPixels.h"
#include "viewer/processing/dialogs/MCDlgPreview.h"
#include "viewer/processing/dialogs/SizeDialogSupport.h"
#include "viewer/processing/dialogs/tests/PanesFixture.h"
#include "viewer/app/ViewerMessages.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace tavren::processing {
namespace {

namespace fs = std::filesystem;

// QLineEdit emits textEdited for user input only and stays silent about it on setText, so the
// signal is sent by hand to run the handlers that real typing would. Tests that call setText alone
// rely on the opposite: the text changes without counting as typed.
void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->textEdited(text);
}

// Saves the dialog's picture under its class name when screenshots are asked for.
void Shoot(QWidget* w) {
  // An empty variable counts as unset, because the file name would otherwise start at the root
  // folder. The object name becomes the file name, so two dialogs sharing one would overwrite each
  // other's picture.
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + w->objectName() + ".png");
}

class SizeDialogs : public viewer::ProgramTest {};

// The byte counts are worked out from the pixels: 512 * 512 * 3 bytes is 786432, shown in
// thousands as 786.43 KB. Changing the unit converts only what is displayed. Typing in the new
// unit converts back to whole pixels.
TEST_F(SizeDialogs, CanvasSizeOpensWithTheSizesAndConvertsUnits) {
  MCDlgCanvasSize d(1);
  d.m_nNewWidth = d.m_nNewHeight = 512;
  d.show();
  Shoot(&d);
  EXPECT_EQ(d.m_lblWidth->text(), "Width : 512 pixels");
  EXPECT_EQ(d.m_lblHeight->text(), "Height : 512 pixels");
  EXPECT_EQ(d.m_grpCurrent->title(), "Current Size: 786.43 KB");
  EXPECT_EQ(d.m_grpNew->title(), "New Size: 786.43 KB");
  EXPECT_EQ(d.findChild<QWidget*>("1043"), nullptr);  // "Apply to all frames" is not offered
  // The expected texts fit 2.83 pixels to the millimetre: 512 / 2.83 gives 180.918, and 100 mm
  // typed below gives 283 pixels.
  d.m_cmbWidthUnit->setCurrentIndex(1);
  EXPECT_EQ(d.m_editWidth->text(), "180.918");
  EXPECT_EQ(d.m_lblWidth->text(), "Width : 180.918 mm");
  // This has to come before the typing, or the height would follow the width and the checks on the
  // unchanged side would fail.
  d.m_chkConstrain->setChecked(false);
  Type(d.m_editWidth, "100");
  EXPECT_EQ(d.m_nNewWidth, 283);
  // 283 of 512 pixels is 55.27 percent, and the box shows the nearest whole number.
  EXPECT_EQ(d.m_editWidthPercent->text(), "55");
  // Without proportions the other side stays.
  EXPECT_EQ(d.m_nNewHeight, 512);
  EXPECT_EQ(d.m_editHeight->text(), "512");
  EXPECT_EQ(d.m_editHeightPercent->text(), "100");
  // 283 * 512 * 3 is 434688 bytes, so the new size follows the pixels already rounded, not the 100
  // mm that were typed.
  EXPECT_EQ(d.m_grpNew->title(), "New Size: 434.688 KB");
}

// The ratio comes from the size the dialog was opened with, so the fields must be set before show.
// A percentage typed for one side is applied to both: 50 percent of 400 by 200 is 200 by 100.
TEST_F(SizeDialogs, CanvasSizeKeepsProportionsThroughPercentAndSpin) {
  MCDlgCanvasSize a(3);
  a.m_nNewWidth = 400;
  a.m_nNewHeight = 200;
  a.show();
  Type(a.m_editWidthPercent, "50");
  EXPECT_EQ(a.m_nNewWidth, 200);
  EXPECT_EQ(a.m_nNewHeight, 100);
  EXPECT_EQ(a.m_editHeightPercent->text(), "50");
  EXPECT_EQ(a.m_editHeight->text(), "100");

  MCDlgCanvasSize b(1);
  b.m_nNewWidth = 400;
  b.m_nNewHeight = 200;
  b.show();
  // One step adds a pixel to the height, and the width follows as 201 * 400 / 200 = 402. Both
  // sides are then at 100.5 percent, which is shown as 101.
  b.m_spinHeight->Step(1);
  EXPECT_EQ(b.m_nNewHeight, 201);
  EXPECT_EQ(b.m_nNewWidth, 402);
  EXPECT_EQ(b.m_editWidthPercent->text(), "101");
  EXPECT_EQ(b.m_editHeightPercent->text(), "101");
  // The placement list and the radio grid follow each other.
  b.m_cmbPlacement->setCurrentIndex(8);
  EXPECT_TRUE(b.findChild<QAbstractButton*>("1308")->isChecked());
  // Button 1300 stands for list index 0 as 1308 does for index 8. The list is moved first, so that
  // returning to 0 here is a real change and not the state the dialog opened with.
  b.findChild<QAbstractButton*>("1300")->click();
  EXPECT_EQ(b.m_cmbPlacement->currentIndex(), 0);
  b.accept();
  EXPECT_EQ(b.result(), QDialog::Accepted);
  EXPECT_EQ(b.m_nPlacement, 0);
}

// The same limits are checked twice, first in the plain function with its reason text, then
// through a dialog where OK has to report the reason. For 60000 by 60000 at 32 bits the block
// would need 14.4 thousand million bytes, far above 2147483647, so the product must not be
// computed in 32 bits.
TEST_F(SizeDialogs, SizesBelowOnePixelOrPastTheBlockLimitAreRefused) {
  QString why;
  EXPECT_TRUE(SizeAllowed(1, 1, 16, &why));
  EXPECT_FALSE(SizeAllowed(0, 10, 16, &why));
  EXPECT_NE(why.indexOf("1 pixel"), -1);
  EXPECT_FALSE(SizeAllowed(60000, 60000, 32, &why));
  EXPECT_NE(why.indexOf("2147483647"), -1);

  MCDlgCanvasSize d(1);
  d.m_nNewWidth = d.m_nNewHeight = 64;
  d.show();
  d.m_chkConstrain->setChecked(false);
  // Proportions are off by now, so the zero stays in the width alone and the height is still 64
  // when OK checks the size.
  Type(d.m_editWidth, "0");
  d.accept();
  // The scripted service cannot correct the box: the dialog is cancelled after the message.
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(ui::prompts().transcript().back().text, "The width and the height must be at least 1 pixel.");
}

// Three dialogs are used so that each starts from its own opening size: typing with and without
// proportions, a spin step, and OK with nothing changed.
TEST_F(SizeDialogs, ImageSizeDerivesTheOtherSideAndIgnoresAnUnchangedSize) {
  MCDlgImageSizeSmall a;
  a.m_nNewWidth = 400;
  a.m_nNewHeight = 300;
  a.show();
  Shoot(&a);
  EXPECT_EQ(a.m_lblWidth->text(), "Width : 400");
  Type(a.m_editWidth, "200");
  EXPECT_EQ(a.m_nNewHeight, 150);
  EXPECT_EQ(a.m_editHeight->text(), "150");
  EXPECT_EQ(a.m_editWidthPercent->text(), "50");
  EXPECT_EQ(a.m_editHeightPercent->text(), "50");
  // Without proportions the width stays when the height changes.
  a.m_chkConstrain->setChecked(false);
  // The percentage is measured against the opening height of 300, not the 150 derived a moment
  // ago: 90 / 300 is 30 percent.
  Type(a.m_editHeight, "90");
  EXPECT_EQ(a.m_nNewWidth, 200);
  EXPECT_EQ(a.m_editWidthPercent->text(), "50");
  EXPECT_EQ(a.m_editHeightPercent->text(), "30");

  MCDlgImageSizeSmall b;
  b.m_nNewWidth = 400;
  b.m_nNewHeight = 200;
  b.show();
  b.m_spinHeight->Step(1);
  EXPECT_EQ(b.m_nNewWidth, 402);
  EXPECT_EQ(b.m_nNewHeight, 201);
  EXPECT_EQ(b.m_editWidthPercent->text(), "101");
  EXPECT_EQ(b.m_editHeightPercent->text(), "101");

  MCDlgImageSizeSmall c;
  c.m_nNewWidth = c.m_nNewHeight = 512;
  // The bytes per pixel must be set before show, since the captions are built from them: 512 * 512
  // * 2 is 524288 bytes.
  c.m_dBytesPerPixel = 2;
  c.show();
  EXPECT_EQ(c.m_grpCurrent->title(), "Current Size: 524.288 KB");
  EXPECT_EQ(c.m_grpNew->title(), "New Size: 524.288 KB");
  // OK on an unchanged size ends as Rejected, so a caller that looks only at the result has
  // nothing to resize.
  c.accept();
  EXPECT_EQ(c.result(), QDialog::Rejected);
}

// The slider, the spin buttons and the number box share one value with an upper limit of 20. Each
// way of changing it has to update the others.
TEST_F(SizeDialogs, PixelsStepsWithinItsRangeAndClampsATypedNumber) {
  MCDlgPixels d(0);
  d.m_nPixels = 19;
  d.show();
  Shoot(&d);
  EXPECT_EQ(d.m_sldPixels->value(), 19);
  EXPECT_EQ(d.m_sldPixels->maximum(), 20);
  EXPECT_FALSE(d.m_btnHelp->isVisible());
  // The first step goes from 19 to 20 and the second is held there, so stepping never passes the
  // limit.
  d.m_spinPixels->Step(1);
  d.m_spinPixels->Step(1);
  EXPECT_EQ(d.m_nPixels, 20);
  EXPECT_EQ(d.m_editPixels->text(), "20");
  d.m_sldPixels->setValue(4);
  EXPECT_EQ(d.m_editPixels->text(), "4");
  // setText alone does not count as typing, so 25 is first read by OK, which holds it to 20 and
  // still accepts.
  d.m_editPixels->setText("25");
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.m_nPixels, 20);

  // With a nonzero argument the help button is shown, where the dialog built with 0 hides it. No
  // number is set here, so the box shows the starting value of 1.
  MCDlgPixels helped(0x10000 + 32946);
  helped.show();
  EXPECT_TRUE(helped.m_btnHelp->isVisible());
  EXPECT_EQ(helped.m_editPixels->text(), "1");
}

// A text that is not a number is said while it is typed or stepped over, as at OK, and changes
// nothing.
TEST_F(SizeDialogs, TextThatIsNoNumberIsSaidWhileTypedOrStepped) {
  MCDlgCanvasSize canvas(1);
  canvas.m_nNewWidth = 400;
  canvas.m_nNewHeight = 200;
  canvas.show();
  MCDlgImageSizeSmall size;
  size.m_nNewWidth = 400;
  size.m_nNewHeight = 200;
  size.show();
  MCDlgPixels pixels(0);
  pixels.m_nPixels = 3;
  pixels.show();
  // The cases run in order on the same three dialogs, and some need the text an earlier one left
  // behind, so they can't be reordered freely. The lambdas hold references, which is why the
  // dialogs are declared before the table.
  const struct {
    const char* what;
    std::function<void()> act;
    const char* said;
    std::function<bool()> unchanged;
  } cases[] = {
      {"canvas width typed", [&] { Type(canvas.m_editWidth, "4o0"); }, "Enter a number.",
       [&] { return canvas.m_nNewWidth == 400 && canvas.m_nNewHeight == 200; }},
      {"canvas percent typed",
       [&] {
         // The first case left 4o0 in the width box. It is repaired without a signal, so that the
         // empty percentage is the only bad text and the message is the one for integers.
         canvas.m_editWidth->setText("400");
         Type(canvas.m_editHeightPercent, "");
       },
       "Enter an integer.",
       [&] { return canvas.m_nNewHeight == 200; }},
      {"canvas stepped over a bad width",
       [&] {
         // The bad text goes in silently, so the message must come from the step. A step on the
         // height reads the other boxes too and is refused as a whole.
         canvas.m_editWidth->setText("4o0");
         canvas.m_spinHeight->Step(1);
       },
       "Enter a number.",
       [&] { return canvas.m_nNewHeight == 200; }},
      {"image width typed", [&] { Type(size.m_editWidth, "-"); }, "Enter an integer.",
       [&] { return size.m_nNewWidth == 400 && size.m_nNewHeight == 200; }},
      {"image stepped over a bad width", [&] { size.m_spinWidthPercent->Step(1); }, "Enter an integer.",
       [&] { return size.m_nWidthPercent == 100; }},
      {"pixels stepped", [&] { pixels.m_editPixels->setText("two"); pixels.m_spinPixels->Step(1); },
       "Enter an integer.", [&] { return pixels.m_nPixels == 3 && pixels.m_editPixels->text() == "two"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = ui::prompts().transcript().size();
    c.act();
    // Exactly one message per action: none would mean the bad text was swallowed, two that it was
    // reported by more than one handler. A failure stops here, because the last entry would then
    // belong to another case.
    ASSERT_EQ(ui::prompts().transcript().size(), before + 1);
    EXPECT_EQ(ui::prompts().transcript().back().text, c.said);
    EXPECT_TRUE(c.unchanged());
  }
  // The pixels box looks like a display, yet takes typing.
  EXPECT_NE(qobject_cast<MCEditDisabled*>(pixels.m_editPixels), nullptr);
  EXPECT_EQ(pixels.m_editPixels->cursor().shape(), Qt::ArrowCursor);
}

// ---- the program's commands answered through the dialogs

class SizeCommands : public PanesTest {
 protected:
  // Counts the pixels whose mask value is kInside. It reads the current frame's item without a
  // check, so the document must have a current frame.
  static std::int64_t Selected(viewer::CZeltoDICOMDoc* doc) {
    const auto& mask = doc->GetCurrentFrameItem()->selection.m_pMask;
    return std::count(mask.begin(), mask.end(), view::MCSelection::kInside);
  }
};

TEST_F(SizeCommands, ExpandAsksThePixelsDialogAndClampsToTwenty) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  Start({ct});
  viewer::CZeltoDICOMDoc* doc = Doc();
  ASSERT_NE(doc, nullptr);
  // The rectangle is selected anew for each call, because expanding changes the selection and the
  // counts could not be compared otherwise. A null answer leaves the queue empty and the dialog to
  // its default.
  auto expanded = [&](const char* answer) {
    doc->SelectRectangle(28, 28, 34, 34);
    if (answer) ui::prompts().queueAnswer(answer);
    doc->ExpandSelection();
    return Selected(doc);
  };
  doc->SelectRectangle(28, 28, 34, 34);
  const std::int64_t rectangle = Selected(doc);
  const std::int64_t byDialog3 = expanded("1125=3");
  EXPECT_EQ(ui::prompts().transcript().back().caption, "Pixels");
  const std::int64_t byDialog20 = expanded("1125=20");
  const std::int64_t byDialog25 = expanded("1125=25");
  const std::int64_t cancelled = expanded("cancel");
  // The number box is not asked: the pixels dialog answers for itself.
  viewer::SetNumberBoxRoute([](const std::string&, const std::string&, int, int, int) { return std::optional<int>(20); });
  const std::int64_t dialogDefault = expanded(nullptr);
  viewer::SetNumberBoxRoute(nullptr);
  EXPECT_GT(byDialog3, rectangle);
  EXPECT_GT(byDialog20, byDialog3);
  EXPECT_EQ(byDialog25, byDialog20);
  EXPECT_EQ(cancelled, rectangle);
  // Had the number box been used, its 20 would have selected as much as byDialog20. A count below
  // that for 3 shows the dialog's own smaller default was taken.
  EXPECT_LT(dialogDefault, byDialog3);
}

// The file a `zvtool run` of the image or canvas command saves, and its transcript.
struct RunResult {
  int status = -1;
  std::string output;
};

TEST_F(SizeCommands, TheDeveloperToolResizesThroughTheDialogs) {
  // Rows, columns and both spacings differ, so an exchange of width and height or of the two
  // spacing values shows up. The escaped backslash separates the two values of the DICOM
  // attribute.
  const fs::path ct = test::MakeImage(folders_.root() / "ct96.dcm",
                                      {"--rows", "128", "--cols", "96", "--ramp", "0,4095", "--set",
                                       "0028,0030,DS,0.5\\0.25"});
  REQUIRE_IMAGE(ct);
  auto run = [&](const std::string& command, const std::string& answer, const fs::path& out) {
    RunResult r;
    // The transcript goes to standard error; the shell hands it over with the output.
    r.status = test::RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", std::string(TAVREN_BINARY_DIR) + "/bin/zvtool",
                                 "run", ct.string(), "--answer", answer, "--cmd", command, "--save", out.string()},
                                &r.output);
    return r;
  };
  // The expression is pasted into the Python source and sees the file as d. With -c the first
  // argument is sys.argv[1]. The line end that print adds is cut off, so the text can be compared
  // directly.
  auto attribute = [](const fs::path& file, const std::string& expr) {
    std::string out;
    test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                      "import pydicom,sys; d=pydicom.dcmread(sys.argv[1]); print(" + expr + ")", file.string()},
                     &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  };
  const fs::path small = folders_.root() / "small.dcm";
  RunResult r = run("32861", "1171=0;1027=48;1005=64", small);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("prompt \"Image Size\""), std::string::npos) << r.output;
  EXPECT_EQ(attribute(small, "d.Rows, d.Columns"), "64 48");
  // Both sides are halved, so each pixel covers twice the length: 0.5 becomes 1.0 and 0.25 becomes
  // 0.5, and the picture keeps its physical size.
  EXPECT_EQ(attribute(small, "[float(v) for v in d.PixelSpacing]"), "[1.0, 0.5]");

  const fs::path canvas = folders_.root() / "canvas.dcm";
  r = run("32862", "1171=0;1027=120;1005=140", canvas);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("prompt \"Canvas Size\""), std::string::npos) << r.output;
  EXPECT_EQ(attribute(canvas, "d.Rows, d.Columns"), "140 120");
  // The source sits in the middle: its first pixel lands at (12, 6).
  EXPECT_EQ(attribute(canvas, "int(d.pixel_array[6, 12]) == int(pydicom.dcmread(sys.argv[1].replace('canvas', "
                              "'ct96')).pixel_array[0, 0])"),
            "True");

  const std::string original = Bytes(ct);
  // Cancelling, a width of zero and a width that is no number must all end alike: the saved file
  // keeps the source's 128 rows and 96 columns.
  for (const auto& [command, answer] : std::vector<std::pair<std::string, std::string>>{
           {"32861", "cancel"}, {"32861", "1171=0;1027=0"}, {"32862", "1171=0;1027=abc"}}) {
    const fs::path out = folders_.root() / "same.dcm";
    r = run(command, answer, out);
    EXPECT_EQ(attribute(out, "d.Rows, d.Columns"), "128 96") << command << " " << answer << r.output;
    EXPECT_EQ(r.output.find("input"), std::string::npos) << r.output;
  }
  EXPECT_EQ(Bytes(ct), original);
}

}  // namespace
}  // namespace tavren::processing

namespace tavren::processing {
namespace {

TEST_F(SizeCommands, TheDeveloperToolOpensEachDialogAndPaneAndGrabsIt) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  const fs::path shots = folders_.root() / "shots";
  fs::create_directories(shots);
  // The tool runs as a child process and inherits this variable, which tells it where to put the
  // pictures. Each file must carry the name the dialog was asked for by.
  test::ScopedEnv env("TAVREN_SCREENSHOT_DIR", shots.string());
  for (const char* name : {"canvas", "imagesize", "pixels", "colors", "colorscheme", "palettes", "mouse", "cine",
                           "spacing", "selectcolor", "savepalette"}) {
    EXPECT_EQ(test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", ct.string(), "--dialog", name}), 0)
        << name;
    EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
  }
  // A pane keeps the values it is answered with.
  const fs::path state = folders_.root() / "state.txt";
  std::string out;
  EXPECT_EQ(test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", ct.string(), "--answer",
                              "1088=2", "--dialog", "colors", "--state"},
                             &out),
            0);
  // The quoted id is searched for in the printed state, which proves the control was recorded but
  // not which value it holds.
  EXPECT_NE(out.find("\"1088\""), std::string::npos) << out;
}

}  // namespace
}  // namespace tavren::processing
