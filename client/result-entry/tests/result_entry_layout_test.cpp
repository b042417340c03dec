// The result entry window's options, font buttons and layout rule.

#include "client/result-entry/ResultEntryLayout.h"

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace tavren::client::resultentry {
namespace {

// The window as designed, in twips: a 12000 x 9000 window with its command column, the quick
// templates hidden, the findings shown and every size known.
ResultEntryFrames designedWindow() {
  ResultEntryFrames f;
  f.Width = 12000;
  f.Height = 9000;
  // A Frame's values run Left, Top, Width, Height and then Visible, so the quick templates start
  // hidden and a case that needs them has to show them itself.
  f.fraQTemplates = {0, 0, 2500, 6000, false};
  f.fraCMD = {0, 0, 1800, 7000};
  // The expected numbers in the tests are worked out by hand from these values. Changing this Top
  // of 2500, for instance, changes the expected height of the interpretation everywhere below.
  f.frameInt = {100, 2500, 9000, 4000};
  f.fraFindings = {100, 6000, 9000, 1200, true};
  f.txtRISResult = {300, 0, 5000, 900};
  f.txtAdmDiag = {1200, 0, 6000, 300};
  f.lblExamInfo = {1500, 0, 6000, 250};
  f.txtConclusion = {600, 0, 8000, 500};
  f.fraUser = {0, 8400, 12000, 300};
  f.txtInterpret = {0, 240, 9000, 3000};
  f.fraSecondOpinion = {0, 0, 9000, 1500, false};
  f.txtSecondOpinion = {100, 200, 8800, 700};
  f.cmdSaveSecondOpinion = {100, 1000, 1500, 375};
  f.lblRadSecondOpinion = {1800, 1000, 3000, 255};
  f.fraTemplate = {0, 0, 4000, 3000, false};
  f.txtTemplate = {100, 100, 3800, 2500};
  return f;
}

// A width of 3000 is under the 5000 minimum and both options are ticked, so a rule that ran in
// spite of loading would show as a wider window, a halved interpretation or a visible second
// opinion.
TEST(ResultEntryLayout, NothingMovesWhileLoading) {
  ResultEntryFrames f = designedWindow();
  f.Width = 3000;
  const LayoutOutcome out = LayOutResultEntry(f, {.loading = true, .secondOpinion = true, .useTemplateBox = true});
  EXPECT_FALSE(out.applied);
  EXPECT_EQ(out.frames.Width, 3000);
  EXPECT_EQ(out.frames.txtInterpret.Height, 3000);
  EXPECT_FALSE(out.frames.fraSecondOpinion.Visible);
}

// Sizes under 5000 x 4000 are raised to that first, and the columns are placed from the raised
// size. At 3000 x 2000 the command column lands at 5000 - 1800 - 200 = 3000. With the quick
// templates shown at 12000 it moves to 7600 and they stand at 9380.
TEST(ResultEntryLayout, SmallestWindowAndTheColumnsBesideTheQuickTemplates) {
  struct Case {
    const char* name;
    int width, height;
    bool quickTemplates;
    int wantWidth, wantHeight, wantCmdLeft, wantQtLeft;
  } cases[] = {
      {"shrunk", 3000, 2000, false, 5000, 4000, 5000 - 1800 - 200, 0},
      {"just below", 4999, 3999, false, 5000, 4000, 5000 - 1800 - 200, 0},
      {"as designed", 12000, 9000, false, 12000, 9000, 12000 - 1800 - 200, 0},
      {"quick templates", 12000, 9000, true, 12000, 9000, 12000 - 2500 - 1800 - 100, 12000 - 2500 - 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultEntryFrames f = designedWindow();
    f.Width = c.width;
    f.Height = c.height;
    f.fraQTemplates.Visible = c.quickTemplates;
    // Default options must leave loading off, since the rule is expected to apply here.
    const LayoutOutcome out = LayOutResultEntry(f, {});
    const ResultEntryFrames& r = out.frames;
    EXPECT_TRUE(out.applied);
    EXPECT_EQ(r.Width, c.wantWidth);
    EXPECT_EQ(r.Height, c.wantHeight);
    EXPECT_EQ(r.fraCMD.Left, c.wantCmdLeft);
    // Hidden quick templates keep the Left of 0 they came with; they are placed only when visible.
    EXPECT_EQ(r.fraQTemplates.Left, c.wantQtLeft);
    // What hangs off the command column.
    EXPECT_EQ(r.frameInt.Width, c.wantCmdLeft - 200);
    EXPECT_EQ(r.fraFindings.Width, r.frameInt.Width);
    EXPECT_EQ(r.txtRISResult.Width, r.frameInt.Width - 300);
    EXPECT_EQ(r.lblExamInfo.Width, r.frameInt.Width - 1500);
    // This width comes from the window and the column's own width, not from where the column
    // stands. Showing the quick templates therefore doesn't narrow it: 12000 - 1200 - 1800 - 250 =
    // 8750 in both full-size rows.
    EXPECT_EQ(r.txtAdmDiag.Width, c.wantWidth - 1200 - 1800 - 250);
    EXPECT_EQ(r.fraUser.Top, c.wantHeight - 300 - 400);
  }
}

// The findings sit at the bottom, at 9000 - 1200 - 400 - 300 = 7100, and the interpretation frame
// gets the height left above them: 9000 - 2500 - 1200 - 450 - 300 = 4550. Taking off the text
// box's Top of 240 leaves 4310.
TEST(ResultEntryLayout, FindingsAndTheInterpretationHeight) {
  ResultEntryFrames f = designedWindow();
  LayoutOutcome out = LayOutResultEntry(f, {});
  EXPECT_EQ(out.frames.fraFindings.Top, 9000 - 1200 - 400 - 300);
  EXPECT_EQ(out.frames.fraFindings.Width, 9800);
  EXPECT_EQ(out.frames.txtConclusion.Width, 9800 - 600);
  EXPECT_EQ(out.frames.frameInt.Height, 9000 - 2500 - 1200 - 450 - 300);
  EXPECT_EQ(out.H, out.frames.frameInt.Height - 240);
  EXPECT_EQ(out.frames.txtInterpret.Height, out.H);
  EXPECT_EQ(out.frames.txtInterpret.Width, out.frames.frameInt.Width);
  EXPECT_FALSE(out.frames.fraTemplate.Visible);

  // The results are read from out.frames and f still holds the designed values, so this second
  // call starts from the design again. Hidden findings are neither moved nor widened, and their
  // 1200 goes to the interpretation frame, which grows from 4550 to 5750.
  f.fraFindings.Visible = false;
  out = LayOutResultEntry(f, {});
  EXPECT_EQ(out.frames.fraFindings.Top, 6000);
  EXPECT_EQ(out.frames.txtConclusion.Width, 8000);
  EXPECT_EQ(out.frames.frameInt.Height, 9000 - 2500 - 450 - 300);
}

// The two options split different directions: the second opinion halves the height, the template
// box halves the width. All four combinations are run to show that neither disturbs the other.
TEST(ResultEntryLayout, SecondOpinionAndTemplateBoxSplitTheInterpretation) {
  struct Case {
    bool secondOpinion, templateBox;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "second opinion " << c.secondOpinion << ", template box " << c.templateBox);
    ResultEntryFrames f = designedWindow();
    f.fraSecondOpinion.Visible = !c.secondOpinion;  // the rule sets it either way
    const LayoutOutcome out = LayOutResultEntry(f, {.secondOpinion = c.secondOpinion, .useTemplateBox = c.templateBox});
    const ResultEntryFrames& r = out.frames;
    const int H = 9000 - 2500 - 1200 - 450 - 300 - 240;
    const int frameWidth = 12000 - 1800 - 200 - 200;
    // The expectations below are built on this number, 4310, so a mismatch stops the test instead
    // of producing a string of follow-on failures.
    ASSERT_EQ(out.H, H);
    EXPECT_EQ(r.txtInterpret.Height, c.secondOpinion ? H / 2 : H);
    EXPECT_EQ(r.txtInterpret.Width, c.templateBox ? frameWidth / 2 : frameWidth);
    EXPECT_EQ(r.fraSecondOpinion.Visible, c.secondOpinion);
    if (c.secondOpinion) {
      // Half of 4310 is 2155, so the second opinion frame is 2055 high and starts at 240 + 2155 +
      // 50 = 2445, just under the shortened interpretation.
      EXPECT_EQ(r.fraSecondOpinion.Height, H / 2 - 100);
      EXPECT_EQ(r.fraSecondOpinion.Top, 240 + H / 2 + 50);
      EXPECT_EQ(r.txtSecondOpinion.Height, H / 2 - 100 - 800);
      // The button and the label keep a fixed distance of 500 from the bottom of their frame: 2055
      // - 500 = 1555.
      EXPECT_EQ(r.cmdSaveSecondOpinion.Top, H / 2 - 100 - 500);
      EXPECT_EQ(r.lblRadSecondOpinion.Top, H / 2 - 100 - 500);
      // The second opinion takes the interpretation's width from before the template box halves it.
      EXPECT_EQ(r.fraSecondOpinion.Width, 9000);
      // Both widths are the designed ones, not derived from the 9800 that the interpretation frame
      // gets in this window.
      EXPECT_EQ(r.txtSecondOpinion.Width, 8800);
    }
    if (c.templateBox) {
      // The template frame stands to the right of the halved interpretation, at 4900 + 200 = 5100,
      // with the Top and the full height of the interpretation frame.
      const Frame want{frameWidth / 2 + 200, 2500, frameWidth / 2, r.frameInt.Height};
      EXPECT_EQ(r.fraTemplate.Left, want.Left);
      EXPECT_EQ(r.fraTemplate.Top, want.Top);
      EXPECT_EQ(r.fraTemplate.Width, want.Width);
      EXPECT_EQ(r.fraTemplate.Height, want.Height);
      EXPECT_EQ(r.txtTemplate.Left, 0);
      EXPECT_EQ(r.txtTemplate.Top, 360);
      // The template text follows the interpretation's final size, so with a second opinion it is
      // cut to half the height too, although its frame is not.
      EXPECT_EQ(r.txtTemplate.Width, r.txtInterpret.Width);
      EXPECT_EQ(r.txtTemplate.Height, r.txtInterpret.Height);
    } else {
      EXPECT_EQ(r.fraTemplate.Left, 0);
      EXPECT_EQ(r.fraTemplate.Width, 4000);
    }
  }
}

TEST(ResultEntryLayout, SizesThatWouldBeNegativeAreNotSet) {
  // A command column wider than the smallest window leaves the interpretation frame its width,
  // and tall fixed parts leave it its height; the rest of the rule still runs.
  ResultEntryFrames f = designedWindow();
  // At full size these values still leave room: the column stands at 6600 and the interpretation
  // frame is 6400 wide. Only the smaller window further down drives the sizes below zero.
  f.fraCMD.Width = 5200;
  f.frameInt.Top = 3500;
  const LayoutOutcome out = LayOutResultEntry(f, {.secondOpinion = true});
  const ResultEntryFrames& r = out.frames;
  EXPECT_EQ(r.Width, 12000);
  EXPECT_EQ(r.fraCMD.Left, 12000 - 5200 - 200);
  EXPECT_EQ(r.frameInt.Width, 12000 - 5200 - 400);

  f.Width = 3000;
  f.Height = 2000;
  const LayoutOutcome small = LayOutResultEntry(f, {.secondOpinion = true});
  const ResultEntryFrames& s = small.frames;
  // Only sizes are refused; a position may go negative, here to -400.
  EXPECT_EQ(s.fraCMD.Left, 5000 - 5200 - 200);
  EXPECT_EQ(s.frameInt.Width, 9000);                      // -600 refused
  EXPECT_EQ(s.frameInt.Height, 4000);                     // 4000 - 3500 - 1200 - 450 - 300 refused
  EXPECT_EQ(s.txtAdmDiag.Width, 6000);                    // refused as well
  // This follows from the height that was kept, 4000, not from the refused -1450, so the halves
  // below stay positive at 1880.
  EXPECT_EQ(small.H, 4000 - 240);
  EXPECT_EQ(s.txtInterpret.Height, (4000 - 240) / 2);
  EXPECT_EQ(s.fraUser.Top, 4000 - 300 - 400);
}

// The result is held between 6 and 72 after the step, not before it: 6.5 - 1 = 5.5 becomes 6. A
// size that starts outside is brought in by the same rule, so 2 + 1 gives 6 and 100 - 1 gives 72.
// Fractions inside the range survive.
TEST(ResultEntryLayout, FontButtonsStayWithinTheirBounds) {
  struct Case {
    double from;
    int step;
    double want;
  } cases[] = {{10, 1, 11}, {10, -1, 9}, {8.5, 1, 9.5}, {6, -1, 6}, {6.5, -1, 6},
               {72, 1, 72}, {71.5, 1, 72}, {72, -1, 71}, {2, 1, 6}, {100, -1, 72}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(StepFontSize(c.from, c.step), c.want) << c.from << " " << c.step;
}

TEST(ResultEntryOptions, KeysAndStoredValues) {
  test::TempSuiteFolders folders;
  // Nothing stored yet: every box unticked.
  const ResultEntryOptions none = LoadResultEntryOptions();
  EXPECT_FALSE(none.chkPrintDigitalSignature || none.chkAutoOpenNext || none.chkAutoShowQTemplates ||
               none.chkUseTemplateBox || none.chkPrint);

  // The stored section and key are spelled out because they can't be derived from the option's
  // name: chkPrint is stored as chkSetStatusPrint under RESULT.
  struct Case {
    ResultEntryOption option;
    const char* section;
    const char* key;
  } cases[] = {
      {ResultEntryOption::chkPrintDigitalSignature, "Options", "chkPrintDigitalSignature"},
      {ResultEntryOption::chkAutoOpenNext, "Options", "chkAutoOpenNext"},
      {ResultEntryOption::chkAutoShowQTemplates, "Options", "chkAutoShowQTemplates"},
      {ResultEntryOption::chkUseTemplateBox, "TEMPLATES", "chkUseTemplateBox"},
      {ResultEntryOption::chkPrint, "RESULT", "chkSetStatusPrint"},
  };
  // Each option is left stored as "0", which the last check of this test relies on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(SaveResultEntryOption(c.option, true));
    EXPECT_EQ(GetSetting("TAVRENPACS", c.section, c.key), "1");
    EXPECT_TRUE(ReadResultEntryOption(c.option));
    ASSERT_TRUE(SaveResultEntryOption(c.option, false));
    EXPECT_EQ(GetSetting("TAVRENPACS", c.section, c.key), "0");
    EXPECT_FALSE(ReadResultEntryOption(c.option));
  }

  // Stored by hand, in any spelling of the names: the number of the text decides.
  const std::pair<const char*, bool> values[] = {{"1", true}, {" 1 ", true}, {"1.0", true}, {"yes", false},
                                                 {"", false},  {"2", false},  {"0", false}};
  // Only text whose number is 1 ticks the box, so "1.0" and " 1 " do while "2" does not. The
  // lower-case section and upper-case key must reach the same entry that the option reads.
  for (const auto& [text, ticked] : values) {
    ASSERT_TRUE(SaveSetting("tavrenpacs", "templates", "CHKUSETEMPLATEBOX", text));
    EXPECT_EQ(LoadResultEntryOptions().chkUseTemplateBox, ticked) << '"' << text << '"';
  }
  EXPECT_FALSE(LoadResultEntryOptions().chkAutoOpenNext);
}

}  // namespace
}  // namespace tavren::client::resultentry
