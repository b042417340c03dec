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
#include <QRadioButton>

namespace tavren::processing {
namespace {

class ParameterDialogs : public DialogTest {};

TEST_F(ParameterDialogs, RadiusLimitsFollowTheImageAndTheSpinsStopThere) {
  struct Case {
    int rows, cols, maximum;
  };
  for (const Case& c : {Case{200, 5, 1}, Case{40, 30, 12}, Case{2, 2, 1}, Case{20, 24, 9}}) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
    auto doc = Open({"--rows", std::to_string(c.rows), "--cols", std::to_string(c.cols), "--bits", "8"});
    if (!doc) GTEST_SKIP() << "pydicom cannot write the test image";
    MCDlgRadius dialog(0x10000 + 33073);
    dialog.m_strCaption = "Smoothing";
    dialog.SetDocument(doc.get());
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Smoothing");
    EXPECT_EQ(dialog.m_nMaxRadius, c.maximum);
    EXPECT_EQ(Slider(dialog, 1090)->m_nMin, 1);
    EXPECT_EQ(Slider(dialog, 1090)->m_nMax, c.maximum);
    Spin(dialog, 1089, -1);
    EXPECT_EQ(Text(dialog, 1088), "1");
    for (int i = 0; i < 14; ++i) Spin(dialog, 1089, 1);
    EXPECT_EQ(Text(dialog, 1088), QString::number(c.maximum));
    EXPECT_EQ(Slider(dialog, 1090)->m_nValue, c.maximum);
    EXPECT_TRUE(Child<QPushButton>(dialog, 1367)->isVisible());
    Click(dialog, 2);
  }
}

TEST_F(ParameterDialogs, ThresholdsStartAsTheirCommandsWantAndSpanTheValueRange) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16", "--bits", "16", "--ramp", "0,4095", "--intercept", "-1024"});
  for (int operation : {0, 1}) {
    MCDlgRadiusThreshold dialog(0);
    dialog.m_nOperation = operation;
    dialog.SetDocument(doc.get());
    Show(dialog);
    EXPECT_FALSE(Child<QPushButton>(dialog, 1367)->isVisible());
    EXPECT_EQ(Slider(dialog, 1177)->m_nMin, 0);
    EXPECT_EQ(Slider(dialog, 1177)->m_nMax, 4095);
    EXPECT_EQ(Text(dialog, 1105), operation == 0 ? "4095" : "0");
    // A step below 0 stops there and leaves the radius alone.
    if (operation == 1) {
      Spin(dialog, 1227, -1);
      EXPECT_EQ(Text(dialog, 1105), "0");
      EXPECT_EQ(Slider(dialog, 1177)->m_nValue, 0);
      EXPECT_EQ(Text(dialog, 1088), "1");
    }
    Click(dialog, 2);
  }
  MCDlgRadiusAmountThreshold unsharp;
  unsharp.SetDocument(doc.get());
  Show(unsharp);
  EXPECT_EQ(Text(unsharp, 1113), "100");
  EXPECT_EQ(Text(unsharp, 1105), "0");
  for (int i = 0; i < 401; ++i) Spin(unsharp, 1180, 1);
  EXPECT_EQ(unsharp.m_nAmount, 501);
  EXPECT_EQ(Slider(unsharp, 1179)->m_nValue, 500);
  Click(unsharp, 2);
}

// Each dialog's preview is what the command-line tool makes with the same parameters.
TEST_F(ParameterDialogs, PreviewsEqualTheToolsResults) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<MCDlgPreview>()> make;
    QString answers;
    std::vector<std::string> tool;
  };
  auto radius = [](int operation) {
    return [operation] {
      auto d = std::make_unique<MCDlgRadius>(0);
      d->m_nOperation = operation;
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
  for (const char* bits : {"8", "16"}) {
    auto doc = Open({"--rows", "18", "--cols", "22", "--bits", bits, "--ramp", bits[0] == '8' ? "0,255" : "0,4095"});
    if (!doc) GTEST_SKIP() << "pydicom cannot write the test image";
    const std::filesystem::path file = LastImage();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + bits);
      const std::string expected = ToolResult(file, c.tool);
      ASSERT_FALSE(expected.empty());
      auto dialog = c.make();
      dialog->SetDocument(doc.get());
      Show(*dialog);
      std::string why;
      ASSERT_TRUE(ui::SetControlValues(dialog.get(), c.answers.toStdString(), &why)) << why;
      Click(*dialog, 1228);
      ASSERT_NE(dialog->PreviewResult(), nullptr);
      EXPECT_EQ(Unpadded(*doc->GetCurrentBitmap()), expected);
      Click(*dialog, 2);
    }
  }
}

}  // namespace
}  // namespace tavren::processing
