#pragma once
// The result entry window's per-user options, the font size buttons of the interpretation box,
// and the rule that lays the window out whenever its size or a visible part changes, without
// widgets: the window reads its frames into ResultEntryFrames (twips, 15 to the pixel), calls
// LayOutResultEntry and sets what comes back.

#include <QString>

namespace tavren::client::resultentry {

// The option boxes, stored under application "TAVRENPACS" as "0" or "1".
enum class ResultEntryOption {
  chkPrintDigitalSignature,  // "Options" / "chkPrintDigitalSignature"
  chkAutoOpenNext,           // "Options" / "chkAutoOpenNext"
  chkAutoShowQTemplates,     // "Options" / "chkAutoShowQTemplates"
  chkUseTemplateBox,         // "TEMPLATES" / "chkUseTemplateBox"
  chkPrint,                  // "Auto Print": "RESULT" / "chkSetStatusPrint"
};

struct OptionKey {
  const char* section;
  const char* key;
};
OptionKey ResultEntryOptionKey(ResultEntryOption option);

// The options as the load reads them: ticked when the stored text's number is 1; a value never
// stored, empty or not a number reads unticked.
struct ResultEntryOptions {
  bool chkPrintDigitalSignature = false;
  bool chkAutoOpenNext = false;
  bool chkAutoShowQTemplates = false;
  bool chkUseTemplateBox = false;
  bool chkPrint = false;
};
ResultEntryOptions LoadResultEntryOptions();
bool ReadResultEntryOption(ResultEntryOption option);
// A click: stores "1" or "0" at once. False (logged) when the store cannot be written.
bool SaveResultEntryOption(ResultEntryOption option, bool ticked);

// The font buttons: the size one point down (-1) or up (+1), kept between these bounds.
inline constexpr double kMinInterpretFontSize = 6;
inline constexpr double kMaxInterpretFontSize = 72;
double StepFontSize(double pointSize, int step);

// A control's place and size in twips (in its container, as the window has it) and visibility.
struct Frame {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
};

// What the layout reads and sets. Width and Height are the window's outer size.
struct ResultEntryFrames {
  int Width = 0, Height = 0;
  Frame fraQTemplates;         // the quick templates (Visible: shown)
  Frame fraCMD;                // the command column
  Frame frameInt;              // the interpretation frame
  Frame fraFindings;           // fraFindingsConclusion(0) (Visible: shown)
  Frame txtRISResult, txtAdmDiag, lblExamInfo, txtConclusion;
  Frame fraUser;               // the user bar
  Frame txtInterpret;
  Frame fraSecondOpinion, txtSecondOpinion, cmdSaveSecondOpinion, lblRadSecondOpinion;
  Frame fraTemplate, txtTemplate;
};

struct LayoutFlags {
  bool loading = false;         // the load runs: nothing is laid out
  bool secondOpinion = false;   // chkSecondOpinion ticked
  bool useTemplateBox = false;  // chkUseTemplateBox ticked
};

struct LayoutOutcome {
  bool applied = false;         // false while loading (frames unchanged)
  ResultEntryFrames frames;     // the frames after the rule
  int H = 0;                    // the interpretation height of this pass, kept by the window
};

// Form_Resize's rule. The window is held at least 5000 x 4000; the command column sits left of
// the quick templates when they are shown; the interpretation fills what the command column, the
// findings and the user bar leave, split in half with the second opinion below it and with the
// template box beside it. A width or height that would come out below 0 is not set (the
// control keeps the old one) and the rule goes on.
LayoutOutcome LayOutResultEntry(const ResultEntryFrames& now, const LayoutFlags& flags);

}  // namespace tavren::client::resultentry
