// The mouse, cine, pixel spacing, grey value and palette name dialogs offscreen.
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/controls/SpinButton.h"
#include "viewer/ui/dialogs/MCDlgCineOptions.h"
#include "viewer/ui/dialogs/MCDlgMouseOptions.h"
#include "viewer/ui/dialogs/MCDlgPSpacingSThickness.h"
#include "viewer/ui/dialogs/MCDlgSavePalette.h"
#include "viewer/ui/dialogs/MCDlgSelectColor.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cstdlib>

namespace tavren::ui {
namespace {

// QLineEdit::setText emits textChanged but not textEdited, so the second signal is sent by hand to
// reach handlers that listen only for a user's typing.
void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->textEdited(text);
}

// Pictures are taken only when the variable is set and not empty. The object name becomes the file
// name, so two widgets of one name would overwrite each other, and a failed save does not fail the
// test.
void Shoot(QWidget* w) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + w->objectName() + ".png");
}

class SmallDialogs : public viewer::ProgramTest {};

TEST_F(SmallDialogs, MouseOptionsKeepAChangedToolPerIndexAndTheSensitivityThroughCancel) {
  viewer::MCUserOptions options;
  // The two indexes start with different tools, so a switch of m_cmbTool shows in the middle tool
  // box.
  options.middleTool[0] = 1;
  options.middleTool[1] = 0;
  options.mouseSensitivity = 50;
  {
    MCDlgMouseOptions d(&options);
    d.show();
    Shoot(&d);
    EXPECT_EQ(d.m_cmbMiddleTool->currentIndex(), 1);
    EXPECT_EQ(d.m_editSensitivity->text(), "50");
    // The choice made at index 0 has to survive a visit to index 1: 3 is set, index 1 shows its
    // own 0, and coming back shows 3 again, while the options still hold 1 after the reject.
    d.m_cmbMiddleTool->setCurrentIndex(3);
    d.m_cmbTool->setCurrentIndex(1);
    EXPECT_EQ(d.m_cmbMiddleTool->currentIndex(), 0);
    d.m_cmbTool->setCurrentIndex(0);
    EXPECT_EQ(d.m_cmbMiddleTool->currentIndex(), 3);
    d.m_sldSensitivity->setValue(70);
    d.reject();
  }
  EXPECT_EQ(options.middleTool[0], 1);       // Cancel discards the tool
  EXPECT_EQ(options.mouseSensitivity, 70);   // but not the sensitivity
  {
    MCDlgMouseOptions d(&options);
    d.show();
    d.m_cmbTool->setCurrentIndex(2);
    d.m_cmbRightTool->setCurrentIndex(2);
    // The first group is kept per index and lands in middleScrollSet[2]; the second fills the
    // single middleScroll value.
    d.m_grpMiddleScroll->button(0)->click();
    d.m_grpMiddleScrollAll->button(1)->click();
    // The sensitivity starts at the 70 left by the cancelled dialog. At one unit a step, 40 steps
    // would reach 110, so the stop at 100 is seen; 120 steps down then run past the lower stop at
    // 1.
    for (int i = 0; i < 40; ++i) d.m_spinSensitivity->Step(1);
    EXPECT_EQ(d.m_editSensitivity->text(), "100");
    EXPECT_EQ(d.m_sldSensitivity->value(), 100);
    for (int i = 0; i < 120; ++i) d.m_spinSensitivity->Step(-1);
    EXPECT_EQ(d.m_editSensitivity->text(), "1");
    d.accept();
  }
  EXPECT_EQ(options.rightTool[2], 2);
  EXPECT_EQ(options.middleScrollSet[2], 0);
  EXPECT_EQ(options.middleScroll, 1);
  EXPECT_EQ(options.mouseSensitivity, 1);
}

TEST_F(SmallDialogs, CineOptionsDeriveTimeAndRate) {
  MCDlgCineOptions d;
  // The fields are the dialog's input and are set before show(), after which the controls are
  // expected to reflect them: 1000 / 40 ms gives 25 frames per second. A header time of 0 leaves
  // nothing to go back to, so the button is off.
  d.m_dFrameTime = 40;
  d.m_dHeaderFrameTime = 0;
  d.show();
  Shoot(&d);
  EXPECT_EQ(d.m_editFramesPerSecond->text(), "25");
  EXPECT_FALSE(d.m_btnOriginal->isEnabled());
  EXPECT_FALSE(d.m_editFramesPerSecond->isEnabled());
  d.m_cmbMode->setCurrentIndex(1);
  EXPECT_TRUE(d.m_editFramesPerSecond->isEnabled());
  EXPECT_FALSE(d.m_editFrameTime->isEnabled());
  // 1000 / 30 is 33.333..., and the field holds the two-decimal 33.33 that the box shows, not the
  // full quotient.
  Type(d.m_editFramesPerSecond, "30");
  EXPECT_EQ(d.m_editFrameTime->text(), "33.33");
  EXPECT_DOUBLE_EQ(d.m_dFrameTime, 33.33);
  // A rate of 0 has no frame time; the box shows 0 instead of the result of a division by zero.
  Type(d.m_editFramesPerSecond, "0");
  EXPECT_EQ(d.m_editFrameTime->text(), "0");

  MCDlgCineOptions h;
  h.m_dFrameTime = 40;
  h.m_dHeaderFrameTime = 66.7;
  h.show();
  EXPECT_TRUE(h.m_btnOriginal->isEnabled());
  // Taking the header's time also derives the rate again, 1000 / 66.7 = 14.99, and turns the
  // button off because the time now equals the header's.
  h.m_btnOriginal->click();
  EXPECT_EQ(h.m_editFrameTime->text(), "66.7");
  EXPECT_EQ(h.m_editFramesPerSecond->text(), "14.99");
  EXPECT_FALSE(h.m_btnOriginal->isEnabled());
}

TEST_F(SmallDialogs, PixelSpacingOffersTheHeaderExactlyWhenAValueDiffers) {
  MCDlgPSpacingSThickness d;
  d.m_dHorizontal = d.m_dHeaderHorizontal = 0.5;
  d.m_dVertical = d.m_dHeaderVertical = 0.25;
  d.m_dThickness = d.m_dHeaderThickness = 2;
  d.show();
  Shoot(&d);
  EXPECT_FALSE(d.m_btnFromHeader->isEnabled());
  Type(d.m_editThickness, "3");
  EXPECT_TRUE(d.m_btnFromHeader->isEnabled());
  // The button follows a comparison of values, not whether a box was touched: typing the header's
  // 2 again turns it off.
  Type(d.m_editThickness, "2");
  EXPECT_FALSE(d.m_btnFromHeader->isEnabled());
  Type(d.m_editVertical, "0.3");
  d.m_btnFromHeader->click();
  EXPECT_EQ(d.m_editVertical->text(), "0.25");
  EXPECT_FALSE(d.m_btnFromHeader->isEnabled());
  Type(d.m_editHorizontal, "0.7");
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_DOUBLE_EQ(d.m_dHorizontal, 0.7);

  MCDlgPSpacingSThickness bad;
  bad.show();
  Type(bad.m_editHorizontal, "abc");
  bad.accept();
  EXPECT_EQ(prompts().transcript().back().text, "Enter a number.");
}

// No spacing or thickness outside what a pixel can measure (which the viewers would not use) is
// taken; a value the header gave stays acceptable as it was offered, since an unchanged value is
// not written.
TEST_F(SmallDialogs, PixelSpacingRefusesValuesNoPixelMeasures) {
  // Each row types one text into one box while the other two keep valid values, so the outcome
  // belongs to that text. 1e-300 still fits a double and gets the range message, unlike 1e-400.
  // Both limits are themselves accepted.
  const struct {
    int control;  // 0 horizontal, 1 vertical, 2 thickness
    const char* text;
    const char* refusal;  // none: taken
  } cases[] = {{0, "0", "Enter a number from 0.00001 to 10000."},
               {0, "-0.3", "Enter a number from 0.00001 to 10000."},
               {1, "0", "Enter a number from 0.00001 to 10000."},
               {2, "-1", "Enter a number from 0.00001 to 10000."},
               {2, "0", "Enter a number from 0.00001 to 10000."},
               {0, "1e-400", "Enter a number."},  // no double holds it
               {0, "1e-300", "Enter a number from 0.00001 to 10000."},
               {1, "1e30", "Enter a number from 0.00001 to 10000."},
               {2, "1e300", "Enter a number from 0.00001 to 10000."},
               {0, "0.00001", nullptr},
               {1, "10000", nullptr},
               {2, "0.001", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.control));
    MCDlgPSpacingSThickness d;
    d.m_dHorizontal = d.m_dHeaderHorizontal = 0.5;
    d.m_dVertical = d.m_dHeaderVertical = 0.25;
    d.m_dThickness = d.m_dHeaderThickness = 2;
    d.show();
    // The order has to match the control numbers in the table.
    QLineEdit* const edits[] = {d.m_editHorizontal, d.m_editVertical, d.m_editThickness};
    Type(edits[c.control], c.text);
    // The transcript grows across the rows, and neighbouring rows expect the same message.
    // Counting first proves that this accept() spoke, so an older entry cannot satisfy the
    // comparison.
    const std::size_t said = prompts().transcript().size();
    d.accept();
    EXPECT_EQ(d.result() == QDialog::Accepted, c.refusal == nullptr);
    if (c.refusal) {
      ASSERT_GT(prompts().transcript().size(), said);
      EXPECT_EQ(prompts().transcript().back().text, c.refusal);
    }
  }
  MCDlgPSpacingSThickness held;
  held.m_dHorizontal = held.m_dHeaderHorizontal = 0.5;
  held.m_dVertical = held.m_dHeaderVertical = 0.5;
  // A typed thickness of 0 is refused above; here it equals the header's value and no box is
  // edited, so accept() goes through.
  held.m_dThickness = held.m_dHeaderThickness = 0;
  held.show();
  held.accept();
  EXPECT_EQ(held.result(), QDialog::Accepted);
}

TEST_F(SmallDialogs, SelectColorSpansItsRangeAndPaintsTheValue) {
  // Values above 0 paint white and the others black, so the swatch tells on which side of 0 the
  // value lies.
  MCDlgSelectColor d([](std::int32_t v) { return v > 0 ? 0x00FFFFFFu : 0x00000000u; });
  d.m_nMin = -1024;
  d.m_nMax = 3071;
  // One below the maximum: the first step reaches 3071 and the second has to stay there.
  d.m_nValue = 3070;
  d.show();
  Shoot(&d);
  EXPECT_EQ(d.m_sldValue->minimum(), -1024);
  EXPECT_EQ(d.m_sldValue->maximum(), 3071);
  EXPECT_EQ(d.m_wndSwatch->palette().color(QPalette::Window), QColor(Qt::white));
  d.m_spinValue->Step(1);
  d.m_spinValue->Step(1);
  EXPECT_EQ(d.m_nValue, 3071);
  d.m_sldValue->setValue(-1024);
  EXPECT_EQ(d.m_editValue->text(), "-1024");
  d.m_spinValue->Step(-1);
  EXPECT_EQ(d.m_nValue, -1024);
  EXPECT_EQ(d.m_wndSwatch->palette().color(QPalette::Window), QColor(Qt::black));
}

TEST_F(SmallDialogs, SavePaletteTakesTheName) {
  MCDlgSavePalette d;
  d.m_strName = "Hotiron";
  d.show();
  Shoot(&d);
  EXPECT_EQ(d.m_editName->selectedText(), "Hotiron");
  // setText sends no textEdited, so the new name has to reach m_strName without that signal.
  d.m_editName->setText("Mine");
  d.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.m_strName, "Mine");
}

}  // namespace
}  // namespace tavren::ui
