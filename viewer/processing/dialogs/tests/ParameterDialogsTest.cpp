// The radius, amount, factor, feather, discoloration, rotation and simple mask dialogs: their
// ranges and starting values, what the spins and sliders do, and that each preview is the image
// operation's own result.
#include "viewer/processing/dialogs/MCDlgAmount.h"
#include "viewer/processing/dialogs/MCDlgRadius.h"
#include "viewer/processing/dialogs/MCDlgRotate.h"
#include "viewer/processing/dialogs/MCDlgSimpleMask.h"
#include "viewer/processing/dialogs/tests/DialogFixture.h"

#include "platform/settings/Settings.h"
#include "viewer/app/MCUserOptions.h"

#include <QComboBox>
#include <QLocale>
#include <QRadioButton>

namespace tavren::processing {
namespace {

// Opens generated images, shows each parameter dialog on them and compares its controls, its
// members and the document's bitmap with expected values. Controls are addressed by number: 1 is
// OK, 2 is Cancel and 1228 is the preview button. A preview replaces the document's current bitmap
// until Cancel puts the source back, so one document can serve several dialogs in turn. Settings
// kept on OK are checked by building a second dialog after the first is gone.
class ParameterDialogs : public DialogTest {};

TEST_F(ParameterDialogs, RadiusLimitsFollowTheImageAndTheSpinsStopThere) {
  struct Case {
    int rows, cols, maximum;
  };
  // The expected maxima agree with half the shorter side less 1, held between 1 and 12: 5 / 2 - 1
  // = 1, 20 / 2 - 1 = 9, 30 / 2 - 1 = 14 limited to 12, and 2 / 2 - 1 = 0 raised to 1.
  for (const Case& c : {Case{200, 5, 1}, Case{40, 30, 12}, Case{2, 2, 1}, Case{20, 24, 9}}) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
    auto doc = Open({"--rows", std::to_string(c.rows), "--cols", std::to_string(c.cols), "--bits", "8"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    // The argument is the help context, 65536 + 33073 = 98609. A context other than 0 is what
    // makes the help button 1367 visible below; the threshold dialogs in the next test pass 0 and
    // hide it.
    MCDlgRadius dialog(0x10000 + 33073);
    dialog.m_strCaption = "Smoothing";
    dialog.SetDocument(doc.get());
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Smoothing");
    EXPECT_EQ(dialog.m_nMaxRadius, c.maximum);
    EXPECT_EQ(Slider(dialog, 1090)->minimum(), 1);
    EXPECT_EQ(Slider(dialog, 1090)->maximum(), c.maximum);
    Spin(dialog, 1089, -1);
    EXPECT_EQ(Text(dialog, 1088), "1");
    // The radius starts at 1 and the largest maximum is 12, so 14 steps run past the end in each
    // case and show that the spin stops there.
    for (int i = 0; i < 14; ++i) Spin(dialog, 1089, 1);
    EXPECT_EQ(Text(dialog, 1088), QString::number(c.maximum));
    EXPECT_EQ(Slider(dialog, 1090)->value(), c.maximum);
    EXPECT_TRUE(Child<QPushButton>(dialog, 1367)->isVisible());
    Click(dialog, 2);
  }
}

TEST_F(ParameterDialogs, ThresholdsStartAsTheirCommandsWantAndSpanTheValueRange) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16", "--bits", "16", "--ramp", "0,4095", "--intercept", "-1024"});
  // Operation 0 starts at the top of the range and operation 1 at the bottom. The slider runs from
  // 0 to 4095 for both: the intercept of -1024 does not shift it.
  for (int operation : {0, 1}) {
    MCDlgRadiusThreshold dialog(0);
    dialog.m_nOperation = operation;
    dialog.SetDocument(doc.get());
    Show(dialog);
    EXPECT_FALSE(Child<QPushButton>(dialog, 1367)->isVisible());
    EXPECT_EQ(Slider(dialog, 1177)->minimum(), 0);
    EXPECT_EQ(Slider(dialog, 1177)->maximum(), 4095);
    EXPECT_EQ(Text(dialog, 1105), operation == 0 ? "4095" : "0");
    // A step below 0 stops there and leaves the radius alone.
    if (operation == 1) {
      Spin(dialog, 1227, -1);
      EXPECT_EQ(Text(dialog, 1105), "0");
      EXPECT_EQ(Slider(dialog, 1177)->value(), 0);
      EXPECT_EQ(Text(dialog, 1088), "1");
    }
    Click(dialog, 2);
  }
  MCDlgRadiusAmountThreshold unsharp;
  unsharp.SetDocument(doc.get());
  Show(unsharp);
  EXPECT_EQ(Text(unsharp, 1113), "100");
  EXPECT_EQ(Text(unsharp, 1105), "0");
  // 100 + 401 steps gives 501. The stored amount goes one past the slider's end, while the slider
  // itself stays at 500.
  for (int i = 0; i < 401; ++i) Spin(unsharp, 1180, 1);
  EXPECT_EQ(unsharp.m_nAmount, 501);
  EXPECT_EQ(Slider(unsharp, 1179)->value(), 500);
  Click(unsharp, 2);
}

// Each dialog's preview is what the command-line tool makes with the same parameters.
TEST_F(ParameterDialogs, PreviewsEqualTheToolsResults) {
  struct Case {
    const char* name;
    // A factory and not a dialog, because the cases run once for each bit depth and each run needs
    // a fresh dialog.
    std::function<std::unique_ptr<MCDlgPreview>()> make;
    // Values for the controls as "number=value" pairs separated by semicolons. They must mean the
    // same as the arguments in tool, or the two results cannot match.
    QString answers;
    std::vector<std::string> tool;
  };
  // Returns a factory for the given operation. The inner lambda captures the number by value
  // because it is called long after this outer call has ended.
  auto radius = [](int operation) {
    return [operation] {
      auto d = std::make_unique<MCDlgRadius>(0);
      d->m_nOperation = operation;
      // The explicit conversion makes the lambda return a pointer to the base class, as the
      // signature of Case::make asks.
      return std::unique_ptr<MCDlgPreview>(std::move(d));
    };
  };
  auto threshold = [](int operation) {
    return [operation] {
      auto d = std::make_unique<MCDlgRadiusThreshold>(0);
      d->m_nOperation = operation;
      return std::unique_ptr<MCDlgPreview>(std::move(d));
    };
  };
  const Case cases[] = {
      {"smoothing", radius(0), "1088=2", {"blur", "2"}},
      {"min", radius(1), "1088=1", {"min", "1"}},
      {"max", radius(2), "1088=3", {"max", "3"}},
      {"median", radius(3), "1088=2", {"median", "2"}},
      {"local averaging", threshold(0), "1088=2;1105=40", {"localaverage", "2", "40"}},
      {"dust", threshold(1), "1088=2;1105=10", {"dust", "2", "10"}},
      {"unsharp", [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgRadiusAmountThreshold>()); },
       "1088=2;1113=150;1105=5", {"unsharpmask", "2", "150", "5"}},
      {"edges", [] { return std::unique_ptr<MCDlgPreview>(std::make_unique<MCDlgAmount>()); }, "1113=70",
       {"enhance", "70"}},
  };
  // Both depths are run with a ramp over their own full value range, 0 to 255 or 0 to 4095; the
  // first character of the text picks which.
  for (const char* bits : {"8", "16"}) {
    auto doc = Open({"--rows", "18", "--cols", "22", "--bits", bits, "--ramp", bits[0] == '8' ? "0,255" : "0,4095"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    // The tool reads the very file the document was opened from, so both sides start from the same
    // pixels.
    const std::filesystem::path file = LastImage();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + bits);
      const std::string expected = ToolResult(file, c.tool);
      // An empty result means there is nothing to compare with, so the test stops here instead of
      // blaming the dialog.
      ASSERT_FALSE(expected.empty());
      auto dialog = c.make();
      dialog->SetDocument(doc.get());
      Show(*dialog);
      std::string why;
      ASSERT_TRUE(ui::SetControlValues(dialog.get(), c.answers.toStdString(), &why)) << why;
      Click(*dialog, 1228);
      ASSERT_NE(dialog->PreviewResult(), nullptr);
      // This has to be compared while the dialog is still open: Cancel takes the preview away
      // again.
      EXPECT_EQ(Unpadded(*doc->GetCurrentBitmap()), expected);
      // Cancel puts the source back, which the next case needs because all cases of a depth share
      // the document.
      Click(*dialog, 2);
    }
  }
}

TEST_F(ParameterDialogs, CustomRotateKeepsItsAngleWithinNinetyAndRemembersTheMethod) {
  {
    MCDlgRotate dialog;
    Show(dialog);
    EXPECT_EQ(Text(dialog, 1043), "0");
    EXPECT_EQ(Child<QComboBox>(dialog, 1048)->currentIndex(), 1);
    EXPECT_TRUE(Child<QRadioButton>(dialog, 1046)->isChecked());
    // An angle above 90 is replaced as it is typed, and the new text is left selected so that
    // further typing overwrites it.
    Type(dialog, 1043, "120");
    EXPECT_EQ(Text(dialog, 1043), "90");
    EXPECT_EQ(Child<QLineEdit>(dialog, 1043)->selectedText(), "90");
    Type(dialog, 1043, "0");
    // A step down from 0 lands on 90, and a step up from there stays at 90.
    Spin(dialog, 1045, -1);
    EXPECT_EQ(dialog.m_nAngle, 90u);
    Spin(dialog, 1045, 1);
    EXPECT_EQ(dialog.m_nAngle, 90u);
    // Out of 0 .. 360: said, then limited like any angle above 90.
    Type(dialog, 1043, "400");
    EXPECT_EQ(Text(dialog, 1043), "90");
    ASSERT_FALSE(ui::prompts().transcript().empty());
    EXPECT_EQ(ui::prompts().transcript().back().text, "Enter an integer between 0 and 360.");
    // A text that is no number is said as it is typed, not only at OK.
    const std::size_t said = ui::prompts().transcript().size();
    Type(dialog, 1043, "4x");
    ASSERT_EQ(ui::prompts().transcript().size(), said + 1);
    EXPECT_EQ(ui::prompts().transcript().back().text, "Enter an integer.");
    // The unreadable text leaves the stored angle as it was.
    EXPECT_EQ(dialog.m_nAngle, 90u);
    Type(dialog, 1043, "30");
    Child<QComboBox>(dialog, 1048)->setCurrentIndex(2);
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  // The default passed here is 1, so reading 2 proves that OK stored the chosen method.
  EXPECT_EQ(viewer::GetProfileInt("Settings", "Rotate Scaling Method", 1), 2);
  {
    MCDlgRotate dialog;
    Show(dialog);
    EXPECT_EQ(Child<QComboBox>(dialog, 1048)->currentIndex(), 2);
    // Choosing another method and cancelling must leave the stored 2 alone, which the last check
    // reads back.
    Child<QComboBox>(dialog, 1048)->setCurrentIndex(0);
    Click(dialog, 2);
  }
  EXPECT_EQ(viewer::GetProfileInt("Settings", "Rotate Scaling Method", 1), 2);
}

TEST_F(ParameterDialogs, AmountFactorAndFeatherStartAndStopAsTheirCommandsWant) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16", "--bits", "8"});
  MCDlgAmount amount;
  amount.m_strCaption = "Edge Enhancement";
  amount.SetDocument(doc.get());
  Show(amount);
  EXPECT_EQ(amount.windowTitle(), "Edge Enhancement");
  EXPECT_EQ(Text(amount, 1113), "50");
  EXPECT_EQ(Slider(amount, 1179)->maximum(), 100);
  // The spin works on the stored amount: a typed text waits for the next reading.
  Type(amount, 1113, "20");
  Spin(amount, 1180, 1);
  EXPECT_EQ(Text(amount, 1113), "51");
  Click(amount, 2);

  // The factor's slider counts tenths: 5 to 20 stands for 0.5 to 2.0, and the start of 1.0 is
  // position 10.
  MCDlgFactor factor;
  Show(factor);
  EXPECT_EQ(Slider(factor, 1127)->minimum(), 5);
  EXPECT_EQ(Slider(factor, 1127)->maximum(), 20);
  EXPECT_EQ(Slider(factor, 1127)->value(), 10);
  // Eight steps of 0.1 down from 1.0 would give 0.2, so the last ones must stop at 0.5.
  for (int i = 0; i < 8; ++i) Spin(factor, 1129, -1);
  EXPECT_EQ(factor.m_dFactor, 0.5);
  EXPECT_EQ(Slider(factor, 1127)->value(), 5);
  // Fifteen steps lead from 0.5 to 2.0; the other two check the upper stop.
  for (int i = 0; i < 17; ++i) Spin(factor, 1129, 1);
  EXPECT_EQ(factor.m_dFactor, 2.0);
  EXPECT_EQ(Slider(factor, 1127)->value(), 20);
  EXPECT_EQ(Text(factor, 1128), "2");
  // Unlike the amount's spin, this one starts from the typed text: 1.3 + 0.1 = 1.4, position 14.
  // From the stored 2.0 the slider would have stayed at 20.
  Type(factor, 1128, "1.3");
  Spin(factor, 1129, 1);
  EXPECT_EQ(Slider(factor, 1127)->value(), 14);
  Click(factor, 2);

  MCDlgFeather feather;
  Show(feather);
  EXPECT_EQ(Text(feather, 1121), "10");
  // The feather's spin also starts from the typed text: the first step makes 99 into 100 and the
  // second stops there.
  Type(feather, 1121, "99");
  Spin(feather, 1122, 1);
  Spin(feather, 1122, 1);
  EXPECT_EQ(Text(feather, 1121), "100");
  // A text that is no number is refused when the controls are read, and the dialog stays open
  // for the user to correct it; a script with nothing more to say gives up as Cancel.
  Type(feather, 1121, "ten");
  ui::prompts().queueAnswer("ok");  // the message
  // This second answer is what keeps the dialog open after the message: once the queue is cleared
  // below, the same click on OK ends as Rejected.
  ui::prompts().queueAnswer("1121=3");
  Click(feather, 1);
  EXPECT_TRUE(feather.isVisible());
  EXPECT_EQ(ui::prompts().transcript().back().text, "Enter an integer.");
  ui::prompts().clearAnswers();
  Click(feather, 1);
  EXPECT_EQ(feather.result(), QDialog::Rejected);
}

TEST_F(ParameterDialogs, DiscolorationFactorsAreKeptOnlyOnOk) {
  {
    MCDlgDiscolorationFactors dialog;
    Show(dialog);
    EXPECT_EQ(Text(dialog, 1349), "0.299");
    EXPECT_EQ(Child<QLineEdit>(dialog, 1349)->selectedText(), "0.299");
    Type(dialog, 1349, "0.5");
    Type(dialog, 1351, "0.25");
    Click(dialog, 1);
  }
  {
    MCDlgDiscolorationFactors dialog;
    Show(dialog);
    EXPECT_EQ(Text(dialog, 1349), "0.5");
    EXPECT_EQ(Text(dialog, 1350), "0.587");
    EXPECT_EQ(Text(dialog, 1351), "0.25");
    // This value is typed under Cancel, so the stored middle factor, index 1, must still read
    // 0.587 afterwards.
    Type(dialog, 1350, "7");
    Click(dialog, 2);
  }
  EXPECT_EQ(MCDlgDiscolorationFactors::StoredFactors()[1], "0.587");
  MCDlgDiscolorationFactors dialog;
  Show(dialog);
  // This button puts the starting factors back into the boxes, although 0.5 and 0.25 were stored
  // by the first dialog.
  Click(dialog, 1352);
  EXPECT_EQ(Text(dialog, 1349), "0.299");
  EXPECT_EQ(Text(dialog, 1351), "0.114");
  Click(dialog, 2);
  // Read with a point whatever the locale; what is no number counts 0.
  const QLocale before;
  // German writes the decimal sign as a comma, so a conversion that followed the locale would not
  // read "0.587" as 0.587. The default locale holds for the whole process, hence the restore right
  // after the check.
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(MCDlgDiscolorationFactors::FactorValue("0.587"), 0.587);
  QLocale::setDefault(before);
  EXPECT_EQ(MCDlgDiscolorationFactors::FactorValue("red"), 0.0);
}

TEST_F(ParameterDialogs, SimpleMaskFollowsTheTypedKernel) {
  OPEN_OR_SKIP(doc, {"--rows", "18", "--cols", "22", "--bits", "8", "--ramp", "0,255"});
  // A copy, because previews replace the document's current bitmap and the checks to the end of
  // the test need the untouched pixels.
  const MCBitmap source = *doc->GetCurrentBitmap();
  MCDlgSimpleMask dialog;
  dialog.SetDocument(doc.get());
  Show(dialog);
  // The grid is 7 x 7 and the 3 x 3 kernel sits in its middle, rows and columns 2 to 4. The cell
  // in row r and column c is control 1178 + 7 * r + c, so the centre (3,3) is 1202.
  EXPECT_TRUE(dialog.Cell(2, 2)->isEnabled());
  EXPECT_FALSE(dialog.Cell(1, 1)->isEnabled());
  EXPECT_EQ(Text(dialog, 1279), "1");
  for (int r = 2; r <= 4; ++r)
    for (int c = 2; c <= 4; ++c) Type(dialog, 1178 + 7 * r + c, "1");
  // The divider follows the sum of the cells as they are typed: nine ones give 9, which keeps the
  // overall brightness.
  EXPECT_EQ(Text(dialog, 1279), "9");
  Click(dialog, 365);
  const std::int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(),
                         *MCImageProc(&source).Convolve(MCConvolutionMask::Single3x3(ones, 9))));

  // A kernel that sums to 0 keeps the divider at 1; a sign alone is left as it is.
  const int laplace[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
  // i / 3 and i % 3 turn the flat index into row and column within the 3 x 3 square: i = 4 is cell
  // (3,3), which gets the 8.
  for (int i = 0; i < 9; ++i) Type(dialog, 1178 + 7 * (2 + i / 3) + 2 + i % 3, QString::number(laplace[i]));
  EXPECT_EQ(Text(dialog, 1279), "1");
  Type(dialog, 1178 + 7 * 2 + 2, "-");
  EXPECT_EQ(Text(dialog, 1178 + 7 * 2 + 2), "-");
  Type(dialog, 1178 + 7 * 2 + 2, "-1");
  // Emptying a cell leaves the divider; the next number counts the empty cell as 0.
  Type(dialog, 1178 + 7 * 3 + 3, "");
  EXPECT_EQ(Text(dialog, 1279), "1");
  Type(dialog, 1178 + 7 * 2 + 3, "-3");
  // With the centre counted as 0, seven cells of -1 and one of -3 sum to -10; the divider takes
  // the size without the sign.
  EXPECT_EQ(Text(dialog, 1279), "10");
  // 0 typed as divider becomes 1. A divider or offset beginning with "-" is left out of the
  // reading: the values before it stay in force, while the cells' negative weights count.
  Type(dialog, 1279, "0");
  EXPECT_EQ(Text(dialog, 1279), "1");
  Type(dialog, 1482, "3");
  Click(dialog, 365);
  EXPECT_EQ(dialog.m_Mask.offsets, std::vector<std::int32_t>{3});
  Type(dialog, 1482, "-10");
  Type(dialog, 1279, "-4");
  Click(dialog, 365);
  EXPECT_EQ(dialog.m_Mask.offsets, std::vector<std::int32_t>{3});
  EXPECT_EQ(dialog.m_Mask.divisors, std::vector<std::int32_t>{1});
  EXPECT_EQ(Text(dialog, 1279), "-4");
  Type(dialog, 1279, "1");
  // The kernel is stored row by row over the whole 7 x 7 grid, so cell (2,3) is index 17, whatever
  // size is chosen.
  EXPECT_EQ(dialog.m_Mask.kernels[7 * 2 + 3], -3);
  EXPECT_EQ(dialog.m_Mask.kernels[7 * 3 + 3], 0);

  // "Reset array" keeps offset and size; "5 X 5" clears cells and divider and opens its square.
  Type(dialog, 1279, "4");
  Click(dialog, 1391);
  EXPECT_EQ(Text(dialog, 1279), "1");
  EXPECT_EQ(Text(dialog, 1178 + 7 * 2 + 3), "0");
  EXPECT_EQ(Text(dialog, 1482), "-10");
  // The entries of the size box are 0 for 2 x 2, 1 for 3 x 3 and 2 for 5 x 5.
  EXPECT_EQ(Child<QComboBox>(dialog, 1273)->currentIndex(), 1);
  Type(dialog, 1178 + 7 * 3 + 3, "5");
  EXPECT_EQ(Text(dialog, 1279), "5");
  Child<QComboBox>(dialog, 1273)->setCurrentIndex(2);
  EXPECT_EQ(Text(dialog, 1178 + 7 * 3 + 3), "0");
  EXPECT_EQ(Text(dialog, 1279), "1");
  // The 5 x 5 square covers rows and columns 1 to 5, so (1,1) opens and the outer ring stays
  // closed.
  EXPECT_TRUE(dialog.Cell(1, 1)->isEnabled());
  EXPECT_FALSE(dialog.Cell(0, 0)->isEnabled());
  // The 2 x 2 square: cells (2,2) to (3,3), summed into the divider.
  Child<QComboBox>(dialog, 1273)->setCurrentIndex(0);
  EXPECT_TRUE(dialog.Cell(3, 3)->isEnabled());
  EXPECT_FALSE(dialog.Cell(4, 4)->isEnabled());
  for (int r = 2; r <= 3; ++r)
    for (int c = 2; c <= 3; ++c) Type(dialog, 1178 + 7 * r + c, "2");
  EXPECT_EQ(Text(dialog, 1279), "8");
  Click(dialog, 2);
  // After several previews, Cancel must still bring back the pixels the dialog opened on.
  EXPECT_TRUE(SamePixels(*doc->GetCurrentBitmap(), source));
}

}  // namespace
}  // namespace tavren::processing
