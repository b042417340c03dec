/*
 * Stores the tick-box options of result entry, steps its font size and computes the position and
 * size of its controls. Options pass through one mapping from option to section and key, shared by
 * reading and saving. The layout is a pure calculation: it copies the given frames, adjusts the
 * copy and returns it. Its steps depend on each other, since later ones use widths and heights set
 * earlier.
 */
#include "ResultEntryLayout.h"

#include "client/core/LogRoutines.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"

#include <algorithm>
#include <string>

namespace tavren::client::resultentry {

namespace {

constexpr const char* kResultEntryOptionsApp = "TAVRENPACS";

// A size that would come out negative is refused, as the window's controls refuse it: the
// control keeps its old size and the rule goes on with the next step.
void setLayoutSize(int& size, int value) {
  if (value >= 0) size = value;
}

}  // namespace

OptionKey ResultEntryOptionKey(ResultEntryOption option) {
  switch (option) {
    case ResultEntryOption::chkPrintDigitalSignature:
      return {"Options", "chkPrintDigitalSignature"};
    case ResultEntryOption::chkAutoOpenNext:
      return {"Options", "chkAutoOpenNext"};
    case ResultEntryOption::chkAutoShowQTemplates:
      return {"Options", "chkAutoShowQTemplates"};
    case ResultEntryOption::chkUseTemplateBox:
      return {"TEMPLATES", "chkUseTemplateBox"};
    // Leaves the switch for the final return, which also gives any value outside the enum a valid
    // key.
    case ResultEntryOption::chkPrint:
      break;
  }
  return {"RESULT", "chkSetStatusPrint"};
}

bool ReadResultEntryOption(ResultEntryOption option) {
  const OptionKey k = ResultEntryOptionKey(option);
  // Compared as a number, so a value that is missing or not numeric reads as unticked, and only 1
  // counts as ticked.
  return vb::Val(GetSetting(kResultEntryOptionsApp, k.section, k.key)) == 1;
}

ResultEntryOptions LoadResultEntryOptions() {
  ResultEntryOptions o;
  o.chkPrintDigitalSignature = ReadResultEntryOption(ResultEntryOption::chkPrintDigitalSignature);
  o.chkAutoOpenNext = ReadResultEntryOption(ResultEntryOption::chkAutoOpenNext);
  o.chkAutoShowQTemplates = ReadResultEntryOption(ResultEntryOption::chkAutoShowQTemplates);
  o.chkUseTemplateBox = ReadResultEntryOption(ResultEntryOption::chkUseTemplateBox);
  o.chkPrint = ReadResultEntryOption(ResultEntryOption::chkPrint);
  return o;
}

bool SaveResultEntryOption(ResultEntryOption option, bool ticked) {
  const OptionKey k = ResultEntryOptionKey(option);
  std::string error;
  if (SaveSetting(kResultEntryOptionsApp, k.section, k.key, ticked ? "1" : "0", &error)) return true;
  LogMessage(QStringLiteral("Cannot store %1: %2").arg(QString::fromLatin1(k.key), QString::fromStdString(error)));
  return false;
}

double StepFontSize(double pointSize, int step) {
  // A negative step shrinks the font. At either limit a further step in that direction changes
  // nothing.
  return std::clamp(pointSize + step, kMinInterpretFontSize, kMaxInterpretFontSize);
}

LayoutOutcome LayOutResultEntry(const ResultEntryFrames& now, const LayoutFlags& flags) {
  LayoutOutcome out;
  out.frames = now;
  // While loading, the frames go back exactly as they came, with applied still false.
  if (flags.loading) return out;
  out.applied = true;
  ResultEntryFrames& f = out.frames;

  // The minimum applies to the calculation's own copy, so a window 3000 wide is laid out as if it
  // were 5000 and the result reports 5000.
  f.Width = std::max(f.Width, 5000);
  f.Height = std::max(f.Height, 4000);

  if (f.fraQTemplates.Visible) {
    f.fraQTemplates.Left = f.Width - f.fraQTemplates.Width - 120;
    f.fraCMD.Left = f.Width - f.fraQTemplates.Width - f.fraCMD.Width - 100;
  } else {
    f.fraCMD.Left = f.Width - f.fraCMD.Width - 200;
  }
  // Needs fraCMD.Left from the branch above. With a width of 12000, a fraCMD 1500 wide and no
  // quick templates, Left is 10300 and frameInt becomes 10100 wide.
  setLayoutSize(f.frameInt.Width, f.fraCMD.Left - 200);
  setLayoutSize(f.fraFindings.Width, f.frameInt.Width);
  setLayoutSize(f.txtRISResult.Width, f.fraFindings.Width - f.txtRISResult.Left);
  setLayoutSize(f.txtAdmDiag.Width, f.Width - f.txtAdmDiag.Left - f.fraCMD.Width - 250);
  setLayoutSize(f.lblExamInfo.Width, f.frameInt.Width - f.lblExamInfo.Left);

  if (f.fraFindings.Visible) {
    // Puts the lower edge of the findings exactly at the top of fraUser, as set at the end. The
    // height below then leaves frameInt ending 50 above the findings.
    f.fraFindings.Top = f.Height - f.fraFindings.Height - 400 - f.fraUser.Height;
    setLayoutSize(f.txtConclusion.Width, f.fraFindings.Width - f.txtConclusion.Left);
    setLayoutSize(f.frameInt.Height, f.Height - f.frameInt.Top - f.fraFindings.Height - 450 - f.fraUser.Height);
  } else {
    setLayoutSize(f.frameInt.Height, f.Height - f.frameInt.Top - 450 - f.fraUser.Height);
  }

  // Can be negative in a cramped window; setLayoutSize then keeps the old heights.
  out.H = f.frameInt.Height - f.txtInterpret.Top;

  if (flags.secondOpinion) {
    // With H at 4000 the interpretation gets 2000 and the second opinion 1900, starting 50 below
    // it. Its text box is then 1100 high and its button and label sit at 1400.
    const int half = out.H / 2;
    setLayoutSize(f.txtInterpret.Height, half);
    Frame& so = f.fraSecondOpinion;
    setLayoutSize(so.Height, half - 100);
    so.Top = f.txtInterpret.Top + f.txtInterpret.Height + 50;
    setLayoutSize(f.txtSecondOpinion.Height, so.Height - 800);
    f.cmdSaveSecondOpinion.Top = so.Height - 500;
    f.lblRadSecondOpinion.Top = so.Height - 500;
    so.Visible = true;
    // The width the interpretation has before the template box may halve it.
    setLayoutSize(so.Width, f.txtInterpret.Width);
    setLayoutSize(f.txtSecondOpinion.Width, so.Width - 200);
  } else {
    setLayoutSize(f.txtInterpret.Height, out.H);
    f.fraSecondOpinion.Visible = false;
  }

  if (flags.useTemplateBox) {
    // Must follow the second opinion block, which needs the width before halving. The template
    // frame and its text box copy the halved width, and the text box also copies the height chosen
    // above.
    setLayoutSize(f.txtInterpret.Width, f.frameInt.Width / 2);
    f.fraTemplate.Left = f.txtInterpret.Width + 200;
    f.fraTemplate.Top = f.frameInt.Top;
    setLayoutSize(f.fraTemplate.Width, f.txtInterpret.Width);
    setLayoutSize(f.fraTemplate.Height, f.frameInt.Height);
    f.txtTemplate.Left = 0;
    f.txtTemplate.Top = 360;
    setLayoutSize(f.txtTemplate.Width, f.txtInterpret.Width);
    setLayoutSize(f.txtTemplate.Height, f.txtInterpret.Height);
  } else {
    setLayoutSize(f.txtInterpret.Width, f.frameInt.Width);
  }

  f.fraUser.Top = f.Height - f.fraUser.Height - 400;
  return out;
}

}  // namespace tavren::client::resultentry
