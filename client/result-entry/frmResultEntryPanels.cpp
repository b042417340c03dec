// frmResultEntry: the panels, the commands of the command column, the options and the layout.
#include "frmResultEntry.h"

#include "PreparedText.h"

#include "ResultEntryLayout.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/General.h"
#include "client/core/HisLinkWindow.h"
#include "client/core/LogRoutines.h"
#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/FontMap.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

namespace tavren::client {

using namespace resultentry;

namespace {

// Makes one panel control at a place given in twips, relative to its parent, which also owns it.
// The compile-time branches choose how the text is set: a group box takes a title, a label or
// button takes text, and a plain QFrame has neither, so its text is dropped. QLabel needs its own
// test because it derives from QFrame.
template <class W>
W* PanelAdd(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height) {
  W* w = new W(parent);
  // Captions that no code looks up pass an empty name; the others must carry the exact name that
  // findChild and the named-control calls use.
  if (name && *name) w->setObjectName(QString::fromLatin1(name));
  if constexpr (std::is_base_of_v<QGroupBox, W>) w->setTitle(text);
  else if constexpr (!std::is_base_of_v<QFrame, W> || std::is_base_of_v<QLabel, W>) w->setText(text);
  // Integer division drops any fraction of a pixel.
  w->setGeometry(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel);
  return w;
}

// A frame's place in twips, as the layout rule reads it.
Frame PanelFrameOf(const QWidget* w) {
  // The place is relative to the widget's own parent, not to the window. isHidden is asked rather
  // than isVisible because a child of a window not yet shown is not visible even when nobody hid
  // it, and the layout would then take it for switched off.
  const QRect g = w->geometry();
  return Frame{g.left() * kTwipsPerPixel, g.top() * kTwipsPerPixel, g.width() * kTwipsPerPixel, g.height() * kTwipsPerPixel,
               !w->isHidden()};
}


// Sets visibility as well as place, so a caller that only wants to move a widget must pass the
// widget's present state in Visible.
void PanelSetFrame(QWidget* w, const Frame& f) {
  w->setGeometry(TwipsToPixels(f.Left), TwipsToPixels(f.Top), TwipsToPixels(f.Width), TwipsToPixels(f.Height));
  w->setVisible(f.Visible);
}

}  // namespace

// Builds the floating panels, the banner and its timer, all hidden until something opens them. It
// has to run before ConnectEvents, which finds these controls by name and uses tmrInfo. The 0, 0
// places are placeholders: Centre, btnSaveTech_Click and ShowInfoMessage position a panel when
// they open it.
void frmResultEntry::BuildPanels() {
  // Settings.
  auto* settings = PanelAdd<QGroupBox>(this, "fraSettings", QStringLiteral("Settings"), 0, 0, 5295, 4335);
  PanelAdd<QPushButton>(settings, "cmdSaveWinSettings", QStringLiteral("Remember Window Settings"), 120, 300, 3000, 375);
  PanelAdd<QCheckBox>(settings, "chkUseTemplateBox", QStringLiteral("Use Template box"), 120, 750, 3000, 300);
  PanelAdd<QCheckBox>(settings, "chkPrintDigitalSignature", QStringLiteral("Print Si&gnature"), 120, 1080, 3000, 300);
  PanelAdd<QCheckBox>(settings, "chkAutoOpenNext", QStringLiteral("Auto-open Next Study"), 120, 1410, 3000, 300);
  PanelAdd<QCheckBox>(settings, "chkAutoShowQTemplates", QStringLiteral("Auto-show Quick Templates"), 120, 1740, 3000, 300);
  PanelAdd<QLabel>(settings, "", QStringLiteral("Font Size:"), 120, 2130, 1000, 300);
  PanelAdd<QPushButton>(settings, "cmdFontMinus", QStringLiteral("-"), 1150, 2100, 400, 375)
      ->setToolTip(QStringLiteral("Decrease font size display"));
  PanelAdd<QPushButton>(settings, "cmdFontPlus", QStringLiteral("+"), 1600, 2100, 400, 375)
      ->setToolTip(QStringLiteral("Increase font size display"));
  auto* normal = PanelAdd<QGroupBox>(settings, "fraNormal", QStringLiteral("Normal Result"), 120, 2600, 2800, 800);
  PanelAdd<QPushButton>(normal, "cmdSaveNormalResult", QStringLiteral("Save Normal Result"), 100, 300, 2500, 375);
  PanelAdd<QPushButton>(settings, "cmdSavetoRIS", QStringLiteral("Save to RIS"), 3200, 2700, 1900, 375);
  // This save button is connected right here with its index, since ConnectEvents wires no btnSave
  // button.
  auto* toPacs = PanelAdd<QPushButton>(settings, "btnSave(7)", QStringLiteral("Save to PACS"), 3200, 3150, 1900, 375);
  connect(toPacs, &QPushButton::clicked, this, [this] { btnSave_Click(7); });
  // Being checkable, the button stays down after a click until chkCloseSettings_Click lifts it
  // again.
  PanelAdd<QPushButton>(settings, "chkCloseSettings", QStringLiteral("Close"), 3800, 3800, 1300, 375)->setCheckable(true);
  settings->hide();

  // Additional Info.
  auto* info = PanelAdd<QGroupBox>(this, "fraMoreInfo", QStringLiteral("Additional Info"), 0, 0, 6735, 6615);
  // The names and labels are matched by position, so a new row needs an entry at the same index in
  // both arrays and a higher loop bound.
  const char* names[] = {"txtLname", "txtMname",  "txtFname",  "txtAdmNo",           "txtExamType",
                         "txtHMO",   "txtTransNo", "txtStudyUID", "txtPACSImageGetCode", "txtImageTech", "txtSeriesUID"};
  const char* labels[] = {"Last Name:", "Middle Name:", "First Name:", "Adm. Num:",           "Exam:",
                          "HMO:",       "Study ID:",    "Study UID:",  "PACS Image Get Code:", "Image Technologist:",
                          "Series UID:"};
  // Rows are 420 twips apart: the last, i = 10, starts at 300 + 4200 = 4500 and its box ends at
  // 4815, above the buttons at 5100. A twelfth row would start at 4920 and run into them.
  for (int i = 0; i < 11; ++i) {
    PanelAdd<QLabel>(info, "", QString::fromLatin1(labels[i]), 120, 300 + i * 420, 2000, 300);
    // Read-only for the user, but code still reads these boxes while the panel is hidden:
    // cmdUseImageTech_Click takes txtImageTech and VoiceNotePath takes txtTransNo.
    PanelAdd<QLineEdit>(info, names[i], QString(), 2200, 300 + i * 420, 4300, 315)->setReadOnly(true);
  }
  PanelAdd<QPushButton>(info, "cmdRadioResult", QStringLiteral("Radio Result"), 120, 5100, 1800, 375);
  PanelAdd<QPushButton>(info, "cmdHist", QStringLiteral("History"), 2100, 5100, 1800, 375);
  // Both close buttons share one handler, and the index in the name tells it which of them to
  // lift.
  PanelAdd<QPushButton>(info, "chkCloseInfo(0)", QStringLiteral("Close"), 5000, 6000, 1500, 375)->setCheckable(true);
  PanelAdd<QPushButton>(info, "chkCloseInfo(1)", QStringLiteral("X"), 6300, 120, 350, 300)->setCheckable(true);
  info->hide();

  // Technologist.
  auto* tech = PanelAdd<QGroupBox>(this, "fraTech", QStringLiteral("Tec&hnologist"), 0, 0, 3135, 1695);
  PanelAdd<QPushButton>(tech, "btnUseCurrUser", QStringLiteral("Use Currently Logged in User"), 120, 300, 2800, 375);
  PanelAdd<QPushButton>(tech, "cmdUseImageTech", QStringLiteral("Use Image Technologist"), 120, 750, 2800, 375);
  PanelAdd<QPushButton>(tech, "cmdCloseTech", QStringLiteral("X"), 2750, 1200, 300, 300);
  tech->hide();

  // The panels float over the window's controls: they hide what lies under them.
  for (QWidget* panel : {static_cast<QWidget*>(settings), static_cast<QWidget*>(info), static_cast<QWidget*>(tech)})
    panel->setAutoFillBackground(true);

  // Warnings.
  auto* warnings = PanelAdd<QGroupBox>(this, "fraWarnings", QStringLiteral("Warnings"), 0, 0, 8295, 2415);
  PanelAdd<QLabel>(warnings, "lblIdFound", QStringLiteral("ID FOUND"), 120, 300, 8000, 300);
  PanelAdd<QLabel>(warnings, "lblNoRequest", QStringLiteral("No Accession # or Request Num"), 120, 650, 8000, 300);
  PanelAdd<QLabel>(warnings, "lblRISResultCheck", QStringLiteral("RIS Result Check"), 120, 1000, 8000, 300);
  PanelAdd<QLabel>(warnings, "lblOtherInfo", QStringLiteral("info:"), 120, 1350, 8000, 300);
  PanelAdd<QPushButton>(warnings, "cmdCloseWarnings", QStringLiteral("Close Warnings"), 6000, 1850, 2100, 375);
  // Colours the labels that exist at this point, so a warning label added to the panel must be
  // created above this loop.
  for (auto* l : warnings->findChildren<QLabel*>()) l->setStyleSheet(QStringLiteral("color: #C00000"));
  warnings->hide();

  // The banner.
  auto* banner = PanelAdd<QFrame>(this, "fraInfo", QString(), 0, 0, 3615, 1095);
  // The #fraInfo selector keeps the background rule on the frame itself; without a selector the
  // rule would also pass to the label inside it.
  banner->setStyleSheet(QStringLiteral("#fraInfo { background: #A3C2F1; }"));
  auto* msg = PanelAdd<QLabel>(banner, "lblInfoMsg", QStringLiteral("INFO"), 0, 0, 3615, 1095);
  msg->setAlignment(Qt::AlignCenter);
  // A message wider than the banner goes onto a second line instead of losing both ends.
  msg->setWordWrap(true);
  msg->setFont(ui::FormFont(QStringLiteral("Calibri"), 12));
  banner->hide();
  tmrInfo = new QTimer(this);
  tmrInfo->setObjectName(QStringLiteral("tmrInfo"));
  // The timer repeats, as it is not made single-shot, so tmrInfo_Timer has to stop it.
  tmrInfo->setInterval(1500);
}

// Wires the controls to their handlers by object name, once they have been built. Two signals are
// used on purpose: clicked comes only from a press, while toggled also comes when code changes the
// box. Moving a box from one group to the other therefore changes whether the load triggers its
// handler.
void frmResultEntry::ConnectEvents() {
  const auto click = [this](const char* name, void (frmResultEntry::*slot)()) {
    auto* b = findChild<QAbstractButton*>(QString::fromLatin1(name));
    connect(b, &QAbstractButton::clicked, this, slot);
  };
  click("btnSaveTech", &frmResultEntry::btnSaveTech_Click);
  click("btnCancel", &frmResultEntry::btnCancel_Click);
  click("btnUseCurrUser", &frmResultEntry::btnUseCurrUser_Click);
  click("cmdUseImageTech", &frmResultEntry::cmdUseImageTech_Click);
  click("cmdCloseTech", &frmResultEntry::cmdCloseTech_Click);
  click("cmdCloseWarnings", &frmResultEntry::cmdCloseWarnings_Click);
  click("chkSettings", &frmResultEntry::chkSettings_Click);
  click("chkCloseSettings", &frmResultEntry::chkCloseSettings_Click);
  click("cmdSaveWinSettings", &frmResultEntry::cmdSaveWinSettings_Click);
  click("cmdSavetoRIS", &frmResultEntry::cmdSavetoRIS_Click);
  click("cmdAdditionalInfo", &frmResultEntry::cmdAdditionalInfo_Click);
  click("cmdFindings", &frmResultEntry::cmdFindings_Click);
  click("cmdPrintPreview", &frmResultEntry::cmdPrintPreview_Click);
  click("cmdHISLink", &frmResultEntry::cmdHISLink_Click);
  click("cmdHist", &frmResultEntry::cmdHist_Click);
  click("cmdFontMinus", &frmResultEntry::cmdFontMinus_Click);
  click("cmdFontPlus", &frmResultEntry::cmdFontPlus_Click);
  click("btnRefDocID", &frmResultEntry::btnRefDocID_Click);
  click("btnAttDocID", &frmResultEntry::btnAttDocID_Click);
  click("btnRadID", &frmResultEntry::btnRadID_Click);
  click("cmdResident", &frmResultEntry::cmdResident_Click);
  click("btnExamCode", &frmResultEntry::btnExamCode_Click);
  click("cmdSaveTemplate", &frmResultEntry::cmdSaveTemplate_Click);
  click("cmdSaveNormalResult", &frmResultEntry::cmdSaveNormalResult_Click);
  click("cmdTable", &frmResultEntry::cmdTable_Click);
  click("btnStart", &frmResultEntry::btnStart_Click);
  click("btnStop", &frmResultEntry::btnStop_Click);
  click("cmdRec", &frmResultEntry::cmdRec_Click);
  click("cmdPlay", &frmResultEntry::cmdPlay_Click);
  click("cmdFileDel", &frmResultEntry::cmdFileDel_Click);
  for (int i = 0; i < 2; ++i)
    connect(findChild<QAbstractButton*>(QStringLiteral("cmdNormal(%1)").arg(i)), &QAbstractButton::clicked, this,
            [this, i] { cmdNormal_Click(i); });
  // Mouse events of a text edit arrive at its viewport, so a filter on the edit itself would miss
  // the double-click. The loop starts at 1 because slot 0 of the array is not used.
  for (int i = 1; i <= kQuickTemplateCount; ++i) txtQuickTemplate[i]->viewport()->installEventFilter(this);
  // These boxes act on every new value, the one the load gives them included.
  const auto toggled = [this](const char* name, void (frmResultEntry::*slot)()) {
    connect(findChild<QAbstractButton*>(QString::fromLatin1(name)), &QAbstractButton::toggled, this, slot);
  };
  toggled("chkUseTemplateBox", &frmResultEntry::chkUseTemplateBox_Click);
  toggled("chkQuickTemplate", &frmResultEntry::chkQuickTemplate_Click);
  toggled("chkSecondOpinion", &frmResultEntry::chkSecondOpinion_Click);
  for (int i = 0; i < 2; ++i)
    connect(findChild<QAbstractButton*>(QStringLiteral("chkCloseInfo(%1)").arg(i)), &QAbstractButton::clicked, this,
            [this, i] { chkCloseInfo_Click(i); });
  // The option boxes store their value at each change, the load's included.
  const std::pair<const char*, ResultEntryOption> options[] = {
      {"chkPrintDigitalSignature", ResultEntryOption::chkPrintDigitalSignature},
      {"chkAutoOpenNext", ResultEntryOption::chkAutoOpenNext},
      {"chkAutoShowQTemplates", ResultEntryOption::chkAutoShowQTemplates},
      {"chkUseTemplateBox", ResultEntryOption::chkUseTemplateBox},
      {"chkPrint", ResultEntryOption::chkPrint}};
  // chkUseTemplateBox is in this list and in the toggled group above, so one change first shows or
  // hides the template frame and then stores the option.
  for (const auto& [name, option] : options) {
    auto* box = findChild<QCheckBox*>(QString::fromLatin1(name));
    // The option is copied under its own name because C++17 does not let a lambda capture a
    // structured binding directly.
    connect(box, &QCheckBox::toggled, this, [option = option](bool on) { SaveResultEntryOption(option, on); });
  }
  connect(tmrInfo, &QTimer::timeout, this, &frmResultEntry::tmrInfo_Timer);
  // Qt sends textChanged for formatting as well as for typing, and for text put in by code, such
  // as a dictated phrase.
  connect(txtInterpretBox, &QTextEdit::textChanged, this, &frmResultEntry::txtInterpret_Change);
  connect(grdFindings, &QListWidget::itemClicked, this, &frmResultEntry::grdFindings_Click);
  auto* radId = findChild<QLineEdit*>(QStringLiteral("txtRadID"));
  connect(radId, &QLineEdit::textChanged, this, &frmResultEntry::txtRadID_Change);
  // The key rules of the doctor, room and technologist boxes.
  const std::pair<const char*, FieldBox> boxes[] = {
      {"txtRefDocID", FieldBox::txtRefDocID},     {"txtAttDocID", FieldBox::txtAttDocID},
      {"txtRadID", FieldBox::txtRadID},           {"txtResidentID", FieldBox::txtResidentID},
      {"txtRadName", FieldBox::txtRadName},       {"txtRoom", FieldBox::txtRoom},
      {"txtTechName", FieldBox::txtTechName}};
  // Each box is entered in keyBoxes_ with its kind, so an event that reaches the window's filter
  // can be matched to the rule for that box.
  for (const auto& [name, kind] : boxes) {
    auto* e = findChild<QLineEdit*>(QString::fromLatin1(name));
    keyBoxes_.insert(e, kind);
    e->installEventFilter(this);
    if (TypesUpperCase(kind))
      connect(e, &QLineEdit::textEdited, this, [e, kind = kind](const QString& typed) {
        // textEdited reports only the user's own edits, so the setText below does not call this
        // handler again.
        const QString upper = TypedText(kind, typed);
        if (upper == typed) return;
        // setText moves the caret to the end, so its position is kept and put back. Typing b
        // between A and C gives AbC with the caret at 2; after the change to ABC it would stand at
        // 3, and the next letter would land behind the C.
        const int at = e->cursorPosition();
        e->setText(upper);
        e->setCursorPosition(at);
      });
  }
}

// ---- Panels ----

void frmResultEntry::Centre(QWidget* panel) {
  // Places the panel for the window's present size: in a window 1000 wide, a panel 353 wide goes
  // to 500 - 176 = 324. Form_Resize does not move the panels, so one that is open during a resize
  // stays where it was until it is opened again.
  panel->move(width() / 2 - panel->width() / 2, height() / 2 - panel->height() / 2);
  panel->raise();
  panel->show();
}

// Opens the technologist panel over the button that was pressed and stores nothing; the panel's
// own buttons fill the boxes.
void frmResultEntry::btnSaveTech_Click() {
  QWidget* tech = Control(QStringLiteral("fraTech"));
  QWidget* set = Control(QStringLiteral("btnSaveTech"));
  // The button's position counts from its own parent, while the panel is a child of the window, so
  // the point is mapped to the window first.
  tech->move(set->mapTo(this, QPoint(0, 0)));
  tech->raise();
  tech->show();
}

void frmResultEntry::btnUseCurrUser_Click() {
  try {
    shell::CurrentUser* user = Client().CurrentUser;
    // With no current user, or when the check returns no code, the result is empty and the
    // technologist boxes keep what they held.
    const QString code = user ? user->ValidateUserID(user->EmployeeCode(), true) : QString();
    if (!code.isEmpty()) {
      SetText(QStringLiteral("txtTechID"), code);
      SetText(QStringLiteral("txtTechName"), GetEmployeeName(code));
    }
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("btnUseCurrUser_Click ") + ErrorDescription(e));
  }
  // Stands after the try block so that the panel closes even when the lookup fails and is only
  // logged.
  SetVisible(QStringLiteral("fraTech"), false);
}

void frmResultEntry::cmdUseImageTech_Click() {
  SetText(QStringLiteral("txtTechName"), Text(QStringLiteral("txtImageTech")));
  SetVisible(QStringLiteral("fraTech"), false);
}

void frmResultEntry::cmdCloseTech_Click() { SetVisible(QStringLiteral("fraTech"), false); }

void frmResultEntry::cmdCloseWarnings_Click() {
  SetVisible(QStringLiteral("fraWarnings"), false);
  // The starting focus is worked out afresh from the state and stored there before it is applied,
  // so the user continues in the right box once the warnings are gone.
  state_.focus = ResultEntryLoad::InitialFocus(state_);
  ApplyInitialFocus();
}

void frmResultEntry::chkSettings_Click() {
  QWidget* panel = Control(QStringLiteral("fraSettings"));
  // The click arrives after the button has changed state, so a checked button means the panel has
  // just been asked for.
  if (Checked(QStringLiteral("chkSettings"))) Centre(panel);
  else panel->hide();
}

void frmResultEntry::chkCloseSettings_Click() {
  SetChecked(QStringLiteral("chkCloseSettings"), false);
  SetChecked(QStringLiteral("chkSettings"), false);
  // chkSettings is wired to clicked, which setting it from code does not send, so the handler has
  // to be called here to hide the panel.
  chkSettings_Click();
}

void frmResultEntry::cmdSaveWinSettings_Click() {
  ResetCaption();
  try {
    SaveFormSize(this);
  } catch (const std::exception& e) {
    // Unlike a failed technologist lookup, which is only logged, a failure to store the window
    // settings is shown to the user.
    ui::prompts().message(ErrorDescription(e).toStdString());
  }
}

// Does not toggle: a second press centres the panel again and brings it to the front, and only its
// own close buttons hide it.
void frmResultEntry::cmdAdditionalInfo_Click() { Centre(Control(QStringLiteral("fraMoreInfo"))); }

void frmResultEntry::chkCloseInfo_Click(int Index) {
  SetChecked(QStringLiteral("chkCloseInfo(%1)").arg(Index), false);
  SetVisible(QStringLiteral("fraMoreInfo"), false);
}

void frmResultEntry::cmdFindings_Click() { grdFindings->setVisible(grdFindings->isHidden()); }

void frmResultEntry::grdFindings_Click() {
  // Adds the chosen finding behind a bar and keeps the earlier text: starting from an empty box,
  // picking A and then B leaves |A|B. A finding picked twice is entered twice.
  if (QListWidgetItem* item = grdFindings->currentItem())
    SetText(QStringLiteral("txtFindings"), Text(QStringLiteral("txtFindings")) + QLatin1Char('|') + item->text());
  grdFindings->hide();
}

void frmResultEntry::cmdHISLink_Click() {
  QWidget* link = NewForm(QStringLiteral("frmHISLink"));
  if (!link) {
    LogMessage(QStringLiteral("The HIS link window is not available."));
    return;
  }
  // The window works on this window's own exam object, so its updates reach it.
  if (auto* his = dynamic_cast<HisLinkWindow*>(link)) his->SetMyobjExam(exam_);
  // Makes this window the parent, so the link window is destroyed along with it. The Window flag
  // keeps it a separate top-level window instead of a control drawn inside this one. setParent
  // hides a widget, so show has to come afterwards.
  link->setParent(this, link->windowFlags() | Qt::Window);
  link->show();
}

void frmResultEntry::btnCancel_Click() {
  // Leaves without calling any save. The open mark is cleared first, because UnloadForm gives up
  // the window.
  ClearOpenMark();
  UnloadForm(this);
}

// ---- Options, font, banner, layout ----

void frmResultEntry::cmdFontMinus_Click() {
  QFont f = txtInterpretBox->font();
  // The step starts from the size in points, so the box's font must be set in points; for a font
  // sized in pixels pointSizeF returns -1.
  f.setPointSizeF(StepFontSize(f.pointSizeF(), -1));
  txtInterpretBox->setFont(f);
}

void frmResultEntry::cmdFontPlus_Click() {
  QFont f = txtInterpretBox->font();
  f.setPointSizeF(StepFontSize(f.pointSizeF(), +1));
  txtInterpretBox->setFont(f);
}

void frmResultEntry::chkUseTemplateBox_Click() {
  // Runs for the user's tick and for the load's. The frame is switched first, and the layout then
  // shares out the space again.
  SetVisible(QStringLiteral("fraTemplate"), Checked(QStringLiteral("chkUseTemplateBox")));
  Form_Resize();
}

void frmResultEntry::chkQuickTemplate_Click() {
  // The texts are fetched only when the box is first ticked, so a window that never shows quick
  // templates never loads them.
  if (Checked(QStringLiteral("chkQuickTemplate"))) LoadQTemplates();
  // Must come before Form_Resize: the layout gets no flag for the quick templates and knows of
  // them only by whether this frame is hidden.
  SetVisible(QStringLiteral("fraQTemplates"), Checked(QStringLiteral("chkQuickTemplate")));
  Form_Resize();
}

// A loaded second opinion cannot be hidden.
void frmResultEntry::chkSecondOpinion_Click() {
  // Ticking the box again sends toggled, so this handler runs once more inside itself. There the
  // box is already ticked, setting it sends nothing, and the nesting ends after one level, with
  // the layout run twice.
  if (state_.secondOpinion) SetChecked(QStringLiteral("chkSecondOpinion"), true);
  Form_Resize();
}

void frmResultEntry::ShowInfoMessage(const QString& text) {
  SetText(QStringLiteral("lblInfoMsg"), text);
  QWidget* banner = Control(QStringLiteral("fraInfo"));
  banner->move(width() / 2 - banner->width() / 2, height() / 2 - banner->height() / 2);
  banner->raise();
  banner->show();
  // Starting a running timer begins its interval anew, so a second message gets its full time even
  // when the first was about to close.
  tmrInfo->start();
}

void frmResultEntry::tmrInfo_Timer() {
  SetVisible(QStringLiteral("fraInfo"), false);
  tmrInfo->stop();
}

void frmResultEntry::txtInterpret_Change() {
  // After the first edit the buttons are gone and later keystrokes end here. Only cmdPrintOnly is
  // tested, so the two print buttons have to be shown together. Code that replaces the text and
  // wants them visible must show them after setting it.
  if (!Visible(QStringLiteral("cmdPrintOnly"))) return;
  SetVisible(QStringLiteral("cmdPrintOnly"), false);
  SetVisible(QStringLiteral("cmdPrintPreview"), false);
}

void frmResultEntry::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

// Lays the window out in three steps: read the present frames in twips, let LayOutResultEntry work
// out new ones, and write them back in pixels. Besides resizes, the option boxes call it whenever
// they change what needs room.
void frmResultEntry::Form_Resize() {
  // A resize that comes before the interpretation box exists has nothing to lay out.
  if (!txtInterpretBox) return;
  ResultEntryFrames now;
  now.Width = width() * kTwipsPerPixel;
  now.Height = height() * kTwipsPerPixel;
  // Ties a field of ResultEntryFrames to the name of its control, so one table serves both the
  // reading and the writing loop. A control that joins the layout needs a field there and a row
  // here; the two names may differ, as they do for fraFindings.
  struct Bind {
    Frame ResultEntryFrames::*frame;
    const char* name;
  };
  static const Bind binds[] = {
      {&ResultEntryFrames::fraQTemplates, "fraQTemplates"},
      {&ResultEntryFrames::fraCMD, "fraCMD"},
      {&ResultEntryFrames::frameInt, "frameInt"},
      {&ResultEntryFrames::fraFindings, "fraFindingsConclusion(0)"},
      {&ResultEntryFrames::txtRISResult, "txtRISResult"},
      {&ResultEntryFrames::txtAdmDiag, "txtAdmDiag"},
      {&ResultEntryFrames::lblExamInfo, "lblExamInfo"},
      {&ResultEntryFrames::txtConclusion, "txtConclusion"},
      {&ResultEntryFrames::fraUser, "fraUser"},
      {&ResultEntryFrames::txtInterpret, "txtInterpret"},
      {&ResultEntryFrames::fraSecondOpinion, "fraSecondOpinion"},
      {&ResultEntryFrames::txtSecondOpinion, "txtSecondOpinion"},
      {&ResultEntryFrames::cmdSaveSecondOpinion, "cmdSaveSecondOpinion"},
      {&ResultEntryFrames::lblRadSecondOpinion, "lblRadSecondOpinion"},
      {&ResultEntryFrames::fraTemplate, "fraTemplate"},
      {&ResultEntryFrames::txtTemplate, "txtTemplate"},
  };
  for (const Bind& b : binds) now.*(b.frame) = PanelFrameOf(Control(QString::fromLatin1(b.name)));
  LayoutFlags flags;
  flags.loading = state_.loading;
  flags.secondOpinion = Checked(QStringLiteral("chkSecondOpinion"));
  flags.useTemplateBox = Checked(QStringLiteral("chkUseTemplateBox"));
  const LayoutOutcome out = LayOutResultEntry(now, flags);
  // When the rule declines, every control stays where it is and interpretHeight_ keeps the value
  // of the last pass that was applied.
  if (!out.applied) return;
  interpretHeight_ = out.H;
  for (const Bind& b : binds) {
    QWidget* w = Control(QString::fromLatin1(b.name));
    const Frame& f = out.frames.*(b.frame);
    // The rule moves and sizes; it shows only what it decides on.
    const bool shows = b.frame == &ResultEntryFrames::fraSecondOpinion;
    PanelSetFrame(w, Frame{f.Left, f.Top, f.Width, f.Height, shows ? f.Visible : !w->isHidden()});
  }
  // The rule may ask for another window size. Rounding up keeps the window from ending a pixel
  // short: a width of 800 pixels and one twip becomes 801. The resize brings a new resizeEvent and
  // another pass, which settles once the rule returns the size it was given.
  if (out.frames.Width != now.Width || out.frames.Height != now.Height)
    resize(int(std::ceil(out.frames.Width / double(kTwipsPerPixel))), int(std::ceil(out.frames.Height / double(kTwipsPerPixel))));
}

}  // namespace tavren::client
