// The colours pane on the viewer program offscreen: pick radius and statistic, the swatches'
// dialogs and the swap.
#include "viewer/processing/dialogs/MCDlgColorScheme.h"
#include "viewer/processing/dialogs/MCDlgColors.h"
#include "viewer/processing/dialogs/tests/PanesFixture.h"
#include "viewer/ui/controls/SpinButton.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

namespace tavren::processing {
namespace {

namespace fs = std::filesystem;

// Each test starts the whole program on one file and works on the pane its main frame owns. The
// swatch dialogs are answered through the prompt service, so no test waits for a user.
class ColorsPane : public PanesTest {
 protected:
  // Returns null when the frame has no such pane, so callers assert on the result before using it.
  // Refresh brings the controls up to date with the document just opened.
  MCDlgColors* Open(const fs::path& file) {
    app_ = std::make_unique<viewer::CZeltoDICOMApp>();
    EXPECT_TRUE(app_->InitInstance({"ZeltoViewer", file.string()}));
    QApplication::processEvents();
    Frame()->ShowPane(viewer::ID_PANE_COLORS);
    MCDlgColors* pane = Frame()->ColorsPane();
    if (pane) pane->Refresh();
    return pane;
  }
  fs::path Grey8() { return test::MakeImage(folders_.root() / "grey8.dcm", {"--rows", "16", "--cols", "16", "--bits", "8", "--ramp", "0,255"}); }
  // The answer is queued before the click, since the click opens the dialog and returns only after
  // it closes. "1343=200" enters 200 and "cancel" dismisses the dialog.
  void Click(MCDlgColors* pane, bool foreground, const std::string& answer) {
    ui::prompts().queueAnswer(answer);
    (foreground ? pane->m_btnForeground : pane->m_btnBackground)->click();
  }
};

TEST_F(ColorsPane, TheRadiusDrivesTheStatisticAndTheProbe) {
  const fs::path grey = Grey8();
  REQUIRE_IMAGE(grey);
  MCDlgColors* pane = Open(grey);
  ASSERT_NE(pane, nullptr);
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    pane->grab().save(QString::fromLocal8Bit(dir) + "/MCDlgColors.png");
  // With radius 0 a single pixel is read, so there is no statistic to choose and the list stays
  // disabled.
  EXPECT_FALSE(pane->m_cmbStatistic->isEnabled());
  pane->m_spinRadius->Step(-1);
  EXPECT_EQ(pane->m_editRadius->text(), "0");  // stops at 0
  pane->m_spinRadius->Step(1);
  EXPECT_TRUE(pane->m_cmbStatistic->isEnabled());
  EXPECT_EQ(pane->m_cmbStatistic->currentText(), "Actual");
  pane->m_cmbStatistic->setCurrentIndex(2);
  // The pane writes its choices to the shared application state, and the probe call below takes
  // its radius and kind from there.
  EXPECT_EQ(viewer::AppState().probeSampleSize, 1);
  EXPECT_EQ(viewer::AppState().probeSampleKind, 2);
  // The probe's sample at the corner is the mean of the 2 x 2 pixels the 3 x 3 square keeps.
  viewer::CZeltoDICOMDoc* doc = Doc();
  std::int32_t value = 0, sum = 0;
  std::uint8_t r = 0, g = 0, b = 0;
  ASSERT_TRUE(doc->SamplePixelArea(0, 0, viewer::AppState().probeSampleSize, viewer::AppState().probeSampleKind,
                                   value, r, g, b));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      std::int32_t v = 0;
      ASSERT_TRUE(doc->GetFramePixelValue(0, x, y, v, r, g, b));
      sum += v;
    }
  std::int32_t single = 0;
  ASSERT_TRUE(doc->GetFramePixelValue(0, 0, 0, single, r, g, b));
  // A mean equal to the corner pixel would not show that neighbours were sampled, so the two must
  // differ. The tolerance of 1 on the next line leaves room for the integer result, whichever way
  // it is rounded.
  EXPECT_NE(value, single);
  EXPECT_NEAR(value, sum / 4.0, 1.0);
  // Eight steps up from 1 would reach 9 without the limit. Stopping at 5 is also why the five
  // steps down that follow land exactly on 0.
  for (int i = 0; i < 8; ++i) pane->m_spinRadius->Step(1);
  EXPECT_EQ(pane->m_editRadius->text(), "5");  // stops at 5
  for (int i = 0; i < 5; ++i) pane->m_spinRadius->Step(-1);
  // Going back to radius 0 drops the mean chosen earlier: the list shows "Actual" again and the
  // stored kind returns to 0.
  EXPECT_EQ(pane->m_cmbStatistic->currentText(), "Actual");
  EXPECT_FALSE(pane->m_cmbStatistic->isEnabled());
  EXPECT_EQ(viewer::AppState().probeSampleKind, 0);
}

TEST_F(ColorsPane, GreySwatchesAskAValueWithinTheFramesRangeAndSwapAsRgbGreys) {
  const fs::path grey = Grey8();
  REQUIRE_IMAGE(grey);
  MCDlgColors* pane = Open(grey);
  ASSERT_NE(pane, nullptr);
  viewer::CZeltoDICOMDoc* doc = Doc();
  // 300 lies above the 8-bit maximum, so the stored colour is clamped to 255 rather than refused.
  Click(pane, true, "1343=300");
  EXPECT_EQ(ui::prompts().transcript().back().caption, "Select Color");
  EXPECT_EQ(doc->GetForegroundColor(), 255);
  Click(pane, true, "1343=200");
  Click(pane, false, "1343=10");
  EXPECT_EQ(doc->GetForegroundColor(), 200);
  EXPECT_EQ(doc->GetBackgroundColor(), 10);
  // Cancelling leaves the background at the 10 set before.
  Click(pane, false, "cancel");
  EXPECT_EQ(doc->GetBackgroundColor(), 10);
  // Before the swap the colours are plain grey values; after it they are packed RGB with the value
  // in all three bytes, so 10 becomes 0x0A0A0A and 200 becomes 0xC8C8C8.
  pane->m_btnSwap->click();
  EXPECT_EQ(doc->GetForegroundColor(), 0x0A0A0A);
  EXPECT_EQ(doc->GetBackgroundColor(), 0xC8C8C8);
}

TEST_F(ColorsPane, SixteenBitSwatchesSpanTheModalityRangeAndColourFramesTakeTheColourDialog) {
  const fs::path ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  MCDlgColors* pane = Open(ct);
  ASSERT_NE(pane, nullptr);
  // Here the limits are rescaled values, so negatives are valid: -5000 is raised to -1024 and 9999
  // lowered to 3071.
  Click(pane, true, "1343=-5000");
  EXPECT_EQ(Doc()->GetForegroundColor(), -1024);
  Click(pane, true, "1343=9999");
  EXPECT_EQ(Doc()->GetForegroundColor(), 3071);

  const fs::path rgb = fs::path("/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_small_odd.dcm");
  if (!fs::exists(rgb)) TAVREN_MISSING_TOOL() << "no RGB fixture";
  // Open constructs the new program before its assignment releases the old one, so the first is
  // destroyed here to keep the two from existing together. The old pane pointer is dead from this
  // line until it is reassigned.
  app_.reset();
  pane = Open(rgb);
  ASSERT_NE(pane, nullptr);
  const std::int32_t before = Doc()->GetForegroundColor();
  // Both dialogs are captioned "Select Color": the one shown is told by its class.
  QString shown;
  // The zero timer is set before the click and fires inside the dialog's own event loop, the only
  // time the modal widget can be asked for its name.
  QTimer::singleShot(0, [&shown] {
    if (QWidget* w = QApplication::activeModalWidget()) shown = w->objectName();
  });
  Click(pane, true, "cancel");
  EXPECT_EQ(shown, "MCColorDialog");
  EXPECT_EQ(Doc()->GetForegroundColor(), before);
}

}  // namespace
}  // namespace tavren::processing

namespace tavren::processing {
namespace {

// No document is bound by hand: the pane is first shown after the file is open and has to find the
// active document through the frame.
TEST_F(PanesTest, TheColourSchemePaneOpensOnTheActiveDocument) {
  const auto ct = MakeCt("ct.dcm");
  REQUIRE_IMAGE(ct);
  Start({ct});
  Frame()->ShowPane(viewer::ID_PANE_COLOR_SCHEME);
  MCDlgColorScheme* pane = Frame()->ColorSchemePane();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->GetDocument(), Doc());
  EXPECT_TRUE(pane->m_lstPalettes->isEnabled());
  EXPECT_EQ(pane->m_lstPalettes->currentItem()->text(), "Grayscale");
}

}  // namespace
}  // namespace tavren::processing
