// frmResultEntry: its controls, their named access, the load and the doctor field glue.
#include "frmResultEntry.h"

#include "PreparedText.h"
#include "ResultEntryLayout.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/imaging/DicomViewer.h"
#include "client/results/frmSelectDoc.h"
#include "client/results/frmSelectRad.h"
#include "client/search/MouseWheel.h"
#include "platform/speech/Recogniser.h"
#include "platform/speech/VoiceNote.h"
#include "platform/text/Rtf.h"
#include "platform/ui/PromptService.h"
#include "webcam/WebCam.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>

namespace tavren::client {

using namespace resultentry;

namespace {

// Design places are in twips, 15 to the pixel.

template <class W>
W* EntryAdd(QWidget* parent, const char* name, int left, int top, int width, int height) {
  // Part pixels are dropped: a height of 315 twips gives 21 pixels and 400 gives 26. A control
  // made with an empty name cannot be reached through Control() until it is named.
  W* w = new W(parent);
  if (name && *name) w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel);
  return w;
}

// The label gets no object name, so only a caller that keeps the pointer can change it later, as
// Build does to give it a buddy.
QLabel* EntryCaption(QWidget* parent, const QString& text, int left, int top, int width = 1150) {
  auto* l = EntryAdd<QLabel>(parent, "", left, top, width, 300);
  l->setText(text);
  frmResultEntry::FitCaption(l);
  return l;
}

// A maxLength of 0 leaves the line edit at Qt's own limit.
QLineEdit* EntryBox(QWidget* parent, const char* name, int left, int top, int width, int maxLength = 0,
                    bool readOnly = false) {
  auto* b = EntryAdd<QLineEdit>(parent, name, left, top, width, 315);
  if (maxLength > 0) b->setMaxLength(maxLength);
  b->setReadOnly(readOnly);
  return b;
}

// B needs no more than a parent constructor and setText, which is why Build can also make the
// label lblRadSon with it.
template <class B>
B* EntryButton(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
               int height = 375) {
  auto* b = EntryAdd<B>(parent, name, left, top, width, height);
  b->setText(caption);
  return b;
}

QGroupBox* EntryFrame(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                      int height) {
  auto* f = EntryAdd<QGroupBox>(parent, name, left, top, width, height);
  f->setTitle(caption);
  return f;
}

// Edit boxes fill their background from Base, labels and frames from Window. Painting Base
// therefore sets both, so that one call colours either kind, and the fill is switched on because a
// plain label does not draw its background by itself.
void EntryPaint(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(role, colour);
  if (role == QPalette::Base) p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

frmResultEntry::frmResultEntry() : ClientForm(QStringLiteral("frmResultEntry")) {
  setWindowTitle(QStringLiteral("Result Entry"));
  setWindowFlag(Qt::Window);
  // The design's 8-point captions; the interpretation keeps its own size.
  QFont small = font();
  small.setPointSize(8);
  setFont(small);
  // Runs after setFont because the children take over the form's font, and the caption fitting
  // inside Build measures the text with it.
  Build();
  BuildPanels();
  ConnectEvents();
  BuildPrintControls();
  // This is 1024 by 720 pixels. The command column starts at 1700 twips and is 9100 high, so it
  // ends exactly at the lower edge of 10800.
  resize(15360 / kTwipsPerPixel, 10800 / kTwipsPerPixel);
}

// The exam is shared and can outlive the window, so its mark is also cleared when the window is
// destroyed without a close event.
frmResultEntry::~frmResultEntry() { ClearOpenMark(); }

// The image must not be null; Form_Load tests it before calling.
std::shared_ptr<DicomImage> frmResultEntry::ThumbnailOf(const std::shared_ptr<DicomImage>& image) {
  // The viewer's image keeps its labels and placement: the thumbnail is a copy of the picture
  // alone, at the viewer's frame and window, stretched to its small tile (labels drawn at their
  // own size would cover it).
  std::shared_ptr<DicomImage> thumb = image->Path().empty() ? nullptr : DicomImage::Open(image->Path());
  // With no path, or a file that gives no image, the tile shows the viewer's own object, so the
  // two then share frame, window and labels.
  if (!thumb) return image;
  // Frames count from 1. A number outside the file's range is not passed on, and the copy stays at
  // the frame it was opened with.
  if (image->Frame() >= 1 && image->Frame() <= thumb->FrameCount()) thumb->SetFrame(image->Frame());
  thumb->SetWindow(image->WindowLevel(), image->WindowWidth());
  thumb->StretchToFit = true;
  return thumb;
}

// Shrinks the caption's font in half-point steps until the text fits. From 8 points it tries 7.5,
// 7 and 6.5 and stops there, even if the text is still too wide. The font is measured once when
// called, so a text set later is not fitted again.
void frmResultEntry::FitCaption(QLabel* caption) {
  // What shows: a single "&" marks the mnemonic, "&&" is one ampersand.
  QString shown = caption->text();
  // The double ampersand is parked as a control character first, or removing the single ones would
  // take it too: "A && &B" ends as "A & B".
  shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
  // An indent that was not set reads as -1, which would add a pixel of room, so it counts as 0.
  const int room = caption->width() - 2 * caption->margin() - std::max(caption->indent(), 0);
  QFont font = caption->font();
  while (QFontMetrics(font).horizontalAdvance(shown) > room && font.pointSizeF() > 6.5) font.setPointSizeF(font.pointSizeF() - 0.5);
  if (font != caption->font()) caption->setFont(font);
}

// Creates the controls at their design places and names them. Control() and the accessors built on
// it find them by these strings, so a name changed here breaks its users at run time, not when
// compiling. Where controls overlap, the one created later lies on top.
void frmResultEntry::Build() {
  // The header block.
  QWidget* f = this;
  EntryCaption(f, QStringLiteral("Patient Name"), 120, 120);
  EntryBox(f, "txtPatName", 1300, 120, 3700, 0, true);
  EntryCaption(f, QStringLiteral("Pat. ID"), 5100, 120, 700);
  EntryBox(f, "txtPatientID", 5800, 120, 1600, 0, true);
  EntryCaption(f, QStringLiteral("Birthdate"), 7500, 120, 800);
  EntryBox(f, "txtAge", 8300, 120, 2000, 0, true);
  EntryCaption(f, QStringLiteral("Sex"), 10400, 120, 400);
  EntryBox(f, "txtSex", 10800, 120, 500, 0, true);

  EntryCaption(f, QStringLiteral("Request #"), 120, 480);
  EntryBox(f, "txtRequestNum", 1300, 480, 1800, 0, true);
  EntryCaption(f, QStringLiteral("Room"), 3200, 480, 500);
  EntryBox(f, "txtRoom", 3700, 480, 1300, 10);
  EntryCaption(f, QStringLiteral("Modality"), 5100, 480, 700);
  EntryBox(f, "txtModality", 5800, 480, 700, 0, true);
  EntryCaption(f, QStringLiteral("Exam Date:"), 6600, 480, 900);
  EntryBox(f, "txtTransDate", 7500, 480, 1300, 0, true);
  EntryCaption(f, QStringLiteral("Revenue ID"), 8900, 480, 900);
  EntryBox(f, "txtRevenueID", 9800, 480, 1500, 0, true);

  EntryCaption(f, QStringLiteral("Att. Physician"), 120, 840);
  auto* att = EntryBox(f, "txtAttDocID", 1300, 840, 1000, 20);
  EntryButton<QPushButton>(f, "btnAttDocID", QStringLiteral("..."), 2320, 840, 300, 315);
  auto* attName = EntryBox(f, "txtAttDocName", 2650, 840, 3000, 100, true);
  EntryCaption(f, QStringLiteral("Resident"), 5800, 840, 800);
  auto* res = EntryBox(f, "txtResidentID", 6600, 840, 900, 20);
  res->setToolTip(QStringLiteral("Code"));
  EntryButton<QPushButton>(f, "cmdResident", QStringLiteral("..."), 7520, 840, 300, 315);
  EntryBox(f, "txtResidentName", 7850, 840, 3450, 0, true)->setToolTip(QStringLiteral("Resident Doctor"));

  QLabel* refCaption = EntryCaption(f, QStringLiteral("Re&f. Physician"), 120, 1200);
  auto* ref = EntryBox(f, "txtRefDocID", 1300, 1200, 1000, 20);
  // A label's mnemonic works only through a buddy: Alt+F puts the cursor into the code box beside
  // it.
  refCaption->setBuddy(ref);
  ref->setToolTip(QStringLiteral("Code"));
  EntryButton<QPushButton>(f, "btnRefDocID", QStringLiteral("..."), 2320, 1200, 300, 315);
  const char* refNames[] = {"txtRefDocNameL", "txtRefDocNameF", "txtRefDocNameM", "txtRefDocNameT"};
  const char* refTips[] = {"Last", "First", "Middle", "Title"};
  const int refLeft[] = {2650, 4200, 5750, 6800}, refWidth[] = {1500, 1500, 1000, 700};
  for (int i = 0; i < 4; ++i)
    EntryBox(f, refNames[i], refLeft[i], 1200, refWidth[i], 100)->setToolTip(QString::fromLatin1(refTips[i]));

  auto* radCaption = EntryButton<QLabel>(f, "lblRadSon", QStringLiteral("&Radiologist"), 120, 1560, 1150, 300);
  // EntryButton does not fit captions, so it is done here. This label has a name, unlike the other
  // captions, because ApplyField replaces its text.
  FitCaption(radCaption);
  auto* rad = EntryBox(f, "txtRadID", 1300, 1560, 1000, 20);
  radCaption->setBuddy(rad);
  EntryButton<QPushButton>(f, "btnRadID", QStringLiteral("..."), 2320, 1560, 300, 315);
  auto* radName = EntryBox(f, "txtRadName", 2650, 1560, 3000, 100, true);
  QLabel* techCaption = EntryCaption(f, QStringLiteral("Tec&h."), 5800, 1560, 500);
  EntryBox(f, "txtTechID", 6300, 1560, 900, 20, true);
  techCaption->setBuddy(EntryBox(f, "txtTechName", 7250, 1560, 3300, 100, true));
  EntryButton<QPushButton>(f, "btnSaveTech", QStringLiteral("SET"), 10600, 1560, 700, 315)->setEnabled(false);
  for (QLineEdit* grey : {attName, radName}) EntryPaint(grey, QPalette::Base, palette().color(QPalette::Button));
  Q_UNUSED(att)

  EntryCaption(f, QStringLiteral("Diagnosis:"), 120, 1920);
  EntryBox(f, "txtAdmDiag", 1300, 1920, 6000);
  // Radio buttons exclude each other within one parent. The frame of their own keeps this pair
  // apart from other options on the form.
  auto* charge = EntryAdd<QFrame>(f, "fraSerCharge", 7400, 1920, 3900, 315);
  EntryButton<QRadioButton>(charge, "optSerCharge(0)", QStringLiteral("Regular Rate"), 0, 0, 1800, 315);
  EntryButton<QRadioButton>(charge, "optSerCharge(1)", QStringLiteral("Emergency Rate"), 1900, 0, 2000, 315);

  txtRISResult = EntryAdd<QTextEdit>(f, "txtRISResult", 1300, 2300, 10000, 900);
  txtRISResult->setReadOnly(true);
  EntryCaption(f, QStringLiteral("Interpretation:"), 120, 3300);
  EntryAdd<QLabel>(f, "lblExamInfo", 1300, 3300, 10000, 300);

  // The small image viewer and the photograph beside the header.
  DicomViewer1 = EntryAdd<DicomViewer>(f, "DicomViewer1", 11500, 120, 2175, 1815);
  EntryAdd<QLabel>(f, "picPhoto", 11500, 2000, 2175, 1200);

  // The interpretation frame: the text, the second opinion below it, the template box beside it.
  auto* frameInt = EntryAdd<QFrame>(f, "frameInt", 120, 3600, 11200, 5000);
  txtInterpretBox = EntryAdd<QTextEdit>(frameInt, "txtInterpret", 0, 0, 11200, 5000);
  txtInterpretBox->setAcceptRichText(true);
  QFont text = txtInterpretBox->font();
  text.setPointSize(10);
  txtInterpretBox->setFont(text);
  // The group starts at 2550 inside a text box 5000 high, so as built the two overlap. It stays
  // hidden until the second opinion is wanted, and its text and save button start disabled.
  auto* second = EntryFrame(frameInt, "fraSecondOpinion", QStringLiteral("Second Opinion"), 0, 2550, 11200, 2400);
  second->hide();
  txtSecondOpinion = EntryAdd<QTextEdit>(second, "txtSecondOpinion", 100, 250, 11000, 1600);
  txtSecondOpinion->setEnabled(false);
  EntryButton<QPushButton>(second, "cmdSaveSecondOpinion", QStringLiteral("Save Second Opinion"), 100, 1900, 2200)
      ->setEnabled(false);
  EntryAdd<QLabel>(second, "lblRadSecondOpinion", 2500, 1900, 4000, 300)->setText(QStringLiteral("()"));
  auto* tmpl = EntryFrame(f, "fraTemplate",
                          QStringLiteral("Template (not saved) - select text below then paste on left box."), 6000,
                          3600, 5000, 5000);
  // The template box covers the right part of the interpretation, from 6000 twips on, and so
  // starts hidden.
  tmpl->hide();
  EntryAdd<QTextEdit>(tmpl, "txtTemplate", 0, 360, 5000, 4600);

  // Findings and conclusion, shown when the option is on.
  auto* findings = EntryFrame(f, "fraFindingsConclusion(0)", QString(), 120, 8700, 11200, 1300);
  findings->hide();
  EntryCaption(findings, QStringLiteral("Findings:"), 100, 100, 900);
  EntryBox(findings, "txtFindings", 1000, 100, 6000);
  EntryButton<QPushButton>(findings, "cmdFindings", QStringLiteral("..."), 7050, 100, 300, 315);
  EntryButton<QCheckBox>(findings, "chkTag(0)", QStringLiteral("Repeat X-Ray"), 7500, 100, 1600, 315);
  EntryButton<QCheckBox>(findings, "chkTag(1)", QStringLiteral("Additional View"), 9200, 100, 1900, 315);
  EntryCaption(findings, QStringLiteral("Conclusion:"), 100, 500, 900);
  // A nested group holds the three options, so that they exclude only each other. They start at
  // 50, 1200 and 2350, and the last ends at 3450, within the width of 3600.
  auto* significant = EntryFrame(findings, "fraFindingsConclusion(1)", QString(), 1000, 450, 3600, 400);
  significant->hide();
  const char* conclusionNames[] = {"optConclusion(0)", "optConclusion(1)", "optConclusion(2)"};
  const char* conclusionCaptions[] = {"blank", "No", "Yes"};
  const char* conclusionTips[] = {"", "No Significant Findings", "Significant Findings"};
  for (int i = 0; i < 3; ++i)
    EntryButton<QRadioButton>(significant, conclusionNames[i], QString::fromLatin1(conclusionCaptions[i]), 50 + i * 1150,
                              50, 1100, 300)
        ->setToolTip(QString::fromLatin1(conclusionTips[i]));
  EntryBox(findings, "txtConclusion", 4700, 500, 6400);
  // The list lies over the lower part of the interpretation and ends at 8600 like its frame.
  // Form_Load fills it when the findings option is on.
  grdFindings = EntryAdd<QListWidget>(f, "grdFindings", 1120, 6000, 5000, 2600);
  grdFindings->hide();

  // The status strip.
  auto* user = EntryAdd<QFrame>(f, "fraUser", 120, 10000, 11200, 400);
  EntryAdd<QLabel>(user, "lblUser", 0, 50, 3000, 300);
  EntryCaption(user, QStringLiteral("UserType:"), 3100, 50, 900);
  EntryAdd<QLabel>(user, "lblUserType", 4000, 50, 1300, 300);
  EntryAdd<QLabel>(user, "lblMode", 5400, 50, 2600, 300);
  EntryCaption(user, QStringLiteral("Last edit by:"), 8100, 50, 1100);
  EntryAdd<QLabel>(user, "lblLastEditBy", 9200, 50, 2000, 300);

  // The command column.
  auto* cmd = EntryAdd<QFrame>(f, "fraCMD", 13000, 1700, 2100, 9100);
  int top = 0;
  // Returns the place for the next control and moves top past it. The first call returns 0 and
  // leaves top at 400, so the five save buttons lie at 0, 400, 800, 1200 and 1600. After a call,
  // top is already the next free place.
  const auto next = [&top](int step = 400) { return (top += step) - step; };
  // Each command its own access key: Alt with one key never lands on two of them.
  const char* saves[] = {"&Save", "Save &Draft", "Save and &Verify", "S&ave and Close", "Save Detai&ls only"};
  // The numbers run from 1 to 5, and the same number serves in the object name and as the argument
  // of btnSave_Click. The lambda copies it, so each button keeps its own. Just number 5, the one
  // for details, starts enabled.
  for (int i = 1; i <= 5; ++i) {
    auto* b = EntryButton<QPushButton>(cmd, "", QString::fromLatin1(saves[i - 1]), 0, next(), 2000);
    b->setObjectName(QStringLiteral("btnSave(%1)").arg(i));
    b->setEnabled(i == 5);
    connect(b, &QPushButton::clicked, this, [this, i] { btnSave_Click(i); });
  }
  EntryButton<QCheckBox>(cmd, "chkPrint", QStringLiteral("Auto Print"), 0, next(), 2000);
  EntryButton<QCheckBox>(cmd, "chkQuickTemplate", QStringLiteral("&Quick Templates..."), 0, next(), 2000);
  EntryButton<QPushButton>(cmd, "btnExamCode", QStringLiteral("&Templates..."), 0, next(), 2000);
  EntryButton<QPushButton>(cmd, "cmdSaveTemplate", QStringLiteral("Save as Te&mplate..."), 0, next(), 2000);
  EntryButton<QPushButton>(cmd, "cmdNormal(0)", QStringLiteral("&Normal Result"), 0, next(), 2000);
  EntryButton<QPushButton>(cmd, "cmdNormal(1)", QStringLiteral("Normal Result &2"), 0, next(), 2000);
  EntryButton<QPushButton>(cmd, "chkSettings", QStringLiteral("Settings"), 0, next(), 2000)->setCheckable(true);
  EntryButton<QPushButton>(cmd, "cmdAdditionalInfo", QStringLiteral("Additional &Info"), 0, next(), 2000);
  // A hidden button still uses up its step, so the ones below keep their places when it is shown.
  EntryButton<QPushButton>(cmd, "cmdPrintOnly", QStringLiteral("R&e-Print Saved Data"), 0, next(), 2000)->hide();
  EntryButton<QPushButton>(cmd, "cmdPrintPreview", QStringLiteral("Print Preview"), 0, next(), 2000)->hide();
  EntryButton<QPushButton>(cmd, "cmdHISLink", QStringLiteral("&HIS Link"), 0, next(), 2000)->hide();
  EntryButton<QCheckBox>(cmd, "chkSecondOpinion", QStringLiteral("Second Opinion"), 0, next(), 2000);
  // Two rows of small buttons: their captions are set a little smaller where they do not fit.
  const std::tuple<const char*, const char*, int, int> aids[] = {
      {"btnStart", "&Dictation Start", 0, 1360}, {"btnStop", "St&op", 1380, 620}, {"cmdRec", "Voice Rec", 0, 680},
      {"cmdPlay", "Voice Play", 700, 720}, {"cmdFileDel", "Reset", 1440, 560}};
  for (const auto& [name, caption, left, width] : aids) {
    // The five buttons share two rows at 6800 and 7160. They are placed at top itself, and only
    // cmdRec, the second one with left 0, moves it down. The second row is passed by the next(360)
    // after the loop.
    if (left == 0 && std::string_view(name) != "btnStart") next(360);
    auto* b = EntryButton<QPushButton>(cmd, name, QString::fromLatin1(caption), left, top, width, 340);
    QFont font = b->font();
    const QString shown = QString::fromLatin1(caption).remove(QLatin1Char('&'));
    // The caption is measured without its mnemonic mark and must fit the width less 14 pixels.
    // btnStop is 620 twips or 41 pixels wide, which leaves 27 for its text. The shrinking ends at
    // 6 points.
    while (QFontMetrics(font).horizontalAdvance(shown) > b->width() - 14 && font.pointSizeF() > 6.0)
      font.setPointSizeF(font.pointSizeF() - 0.5);
    b->setFont(font);
  }
  next(360);
  EntryCaption(cmd, QStringLiteral("Print Copies:"), 0, next(360), 1200);
  // The caption's call has already moved top on by 360, so taking that off puts the box on the
  // caption's row.
  EntryBox(cmd, "txtCopies", 1300, top - 360, 600);
  EntryAdd<QLabel>(cmd, "lblResultStatus", 0, next(), 2000, 300);
  EntryAdd<QLabel>(cmd, "lblHISLink", 0, next(360), 2000, 300)->setText(QStringLiteral("HIS Link Off"));
  // Takes the place at top without a step, so this hidden button and btnCancel share one spot at
  // 8640. With its height of 375 the column ends at 9015 of 9100, which leaves no room for a
  // further row.
  EntryButton<QPushButton>(cmd, "cmdTable", QStringLiteral("table"), 0, top, 2000)->hide();
  auto* cancel = EntryButton<QPushButton>(cmd, "btnCancel", QStringLiteral("Cancel / &Close"), 0, next(), 2000);
  // Escape beside its Alt+C: a shortcut set on the button itself would take Alt+C's place.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // click() does nothing on a disabled button, so Escape obeys the same state as the button.
  connect(escape, &QShortcut::activated, cancel, &QPushButton::click);

  // This frame reaches from 12000 to 15000 and so overlaps the command column, which begins at
  // 13000. Being created later, it lies above it while shown.
  auto* quick = EntryFrame(f, "fraQTemplates", QStringLiteral("Quick Templates - (double-click to use)"), 12000, 3300,
                          3000, 7000);
  // The boxes count from 1 in the array as in their names, and eventFilter walks the same range.
  // Each takes 1330 twips, so they start at 300, 1630, 2960 and so on.
  for (int i = 1; i <= kQuickTemplateCount; ++i) {
    txtQuickTemplate[i] = EntryAdd<QTextEdit>(quick, "", 60, 300 + (i - 1) * 1330, 2880, 1270);
    txtQuickTemplate[i]->setObjectName(QStringLiteral("txtQuickTemplate(%1)").arg(i));
  }
  quick->hide();
}

QWidget* frmResultEntry::txtInterpret() const { return txtInterpretBox; }

// Searches nested frames too and throws instead of returning null, so the accessors can use the
// result unchecked. Code that has to bear a missing control calls findChild itself.
QWidget* frmResultEntry::Control(const QString& name) const {
  QWidget* w = findChild<QWidget*>(name);
  if (!w) throw ClientError(QStringLiteral("Control not found: ") + name);
  return w;
}

// "Caption" stands for the window title and is no control. A text edit gives its text without
// formatting, a button its caption with the "&" marks, and a kind of control not listed here an
// empty string.
QString frmResultEntry::Text(const QString& name) const {
  if (name == QLatin1String("Caption")) return windowTitle();
  QWidget* w = Control(name);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

// Mirrors Text() for the same kinds of control and ignores others. In a text edit this replaces
// the formatted content by plain text; formatted text goes through SetRichText. On a line edit it
// emits textChanged, just as typing does.
void frmResultEntry::SetText(const QString& name, const QString& text) {
  if (name == QLatin1String("Caption")) return setWindowTitle(text);
  QWidget* w = Control(name);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
  else if (auto* t = qobject_cast<QTextEdit*>(w)) t->setPlainText(text);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

// Asks for the control's own hidden flag. isVisible() would be false for each control while the
// window is not yet shown or a parent frame is hidden.
bool frmResultEntry::Visible(const QString& name) const { return !Control(name)->isHidden(); }
void frmResultEntry::SetVisible(const QString& name, bool visible) { Control(name)->setVisible(visible); }
// Unlike Visible, this also depends on the parents: a control in a disabled frame reads as
// disabled.
bool frmResultEntry::Enabled(const QString& name) const { return Control(name)->isEnabled(); }
void frmResultEntry::SetEnabled(const QString& name, bool enabled) { Control(name)->setEnabled(enabled); }

// Going through the property serves line edits and text edits alike. On a control without such a
// property Qt keeps the value as a dynamic one, and it reads false until it is set.
bool frmResultEntry::Locked(const QString& name) const { return Control(name)->property("readOnly").toBool(); }

void frmResultEntry::SetLocked(const QString& name, bool locked) {
  QWidget* w = Control(name);
  w->setProperty("readOnly", locked);
  // The grey stays when the control is unlocked, until SetBackColor paints another colour.
  if (locked) EntryPaint(w, QPalette::Base, palette().color(QPalette::Button));
}

bool frmResultEntry::Checked(const QString& name) const {
  auto* b = qobject_cast<QAbstractButton*>(Control(name));
  return b && b->isChecked();
}

void frmResultEntry::SetChecked(const QString& name, bool checked) {
  auto* b = qobject_cast<QAbstractButton*>(Control(name));
  if (!b) return;
  // Qt ignores setChecked(false) on the selected button of an exclusive group, so the exclusion is
  // lifted for this one call and then put back.
  if (auto* r = qobject_cast<QRadioButton*>(b); r && !checked) {
    // An option button group can be left with none selected.
    r->setAutoExclusive(false);
    r->setChecked(false);
    r->setAutoExclusive(true);
    return;
  }
  b->setChecked(checked);
}

void frmResultEntry::SetBackColor(const QString& name, const QColor& colour) {
  EntryPaint(Control(name), QPalette::Base, colour);
}
// Labels draw their text with WindowText and edit boxes with Text, so both roles are set.
void frmResultEntry::SetForeColor(const QString& name, const QColor& colour) {
  QWidget* w = Control(name);
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Text, colour);
  w->setPalette(p);
}
void frmResultEntry::SetToolTip(const QString& name, const QString& tip) { Control(name)->setToolTip(tip); }

void frmResultEntry::SetRichText(const QString& name, const QString& rtf) {
  auto* t = qobject_cast<QTextEdit*>(Control(name));
  // Only a text edit can hold the formatting. Another control gets the string as it stands, RTF
  // codes included.
  if (!t) return SetText(name, rtf);
  text::ReadRtf(rtf.toStdString(), *t->document());
}

QString frmResultEntry::PlainText(const QString& name) const {
  auto* t = qobject_cast<QTextEdit*>(Control(name));
  return t ? t->toPlainText() : Text(name);
}

// ---- Load ----

void frmResultEntry::showEvent(QShowEvent* event) {
  // Show events come again, for instance after the window was hidden. The flag is set before the
  // load because Form_Load processes events and could otherwise be entered a second time. A failed
  // load is not repeated either.
  ClientForm::showEvent(event);
  if (loadStarted_) return;
  loadStarted_ = true;
  Form_Load();
}

// An empty message closes the window without a prompt, which is how a load that returned false
// ends. The exam's open mark is cleared at once, not only when the window goes.
void frmResultEntry::FailLoad(const QString& message) {
  if (!message.isEmpty()) ui::prompts().message(message.toStdString());
  ClearOpenMark();
  // The opener is still in its show call: the window goes once that is over.
  QTimer::singleShot(0, this, [this] { UnloadForm(this); });
}

void frmResultEntry::Form_Load() {
  // Keeps the focus lookups in eventFilter quiet while the boxes are being filled. After a failed
  // load it stays set and loaded_ stays false, so none runs before the window closes.
  state_.loading = true;
  // The caption is still "Result Entry": the stored place is that of every result entry window.
  RestoreFormSize(this);
  if (Client().Settings.chkDisablePasteResultEntry == 1) DisablePaste(txtInterpretBox);
  dictationCaret_ = 0;
  SetDictationState(false);
  EntryHooks hooks;
  // The load reaches the window through these callbacks and the named access, so a doctor code it
  // wants resolved takes the same path as one typed by the user.
  hooks.lookup = [this](const QString& box) { Lookup(box); };
  hooks.photo = [this](const QString& idNumber) { ShowPatientPhoto(idNumber); };
  // A window opened without an exam works on an empty one, so the load has an object to use.
  if (!exam_) exam_ = std::make_shared<clsExam>();
  ResultEntryLoad load(exam_, image_, *this, hooks, state_);
  try {
    if (!load.Run()) return FailLoad(QString());
    if (Client().Settings.chkShowFindingsConclusion == 1) {
      grdFindings->clear();
      grdFindings->addItems(Client().FindingsList);
    }
  } catch (const std::exception& e) {
    return FailLoad(ErrorDescription(e));
  }
  state_.loading = false;
  if (image_) DicomViewer1->Images().Add(ThumbnailOf(image_));
  Form_Resize();
  // Lets the window paint itself before AfterShow runs.
  QCoreApplication::processEvents();
  load.AfterShow();
  if (Visible(QStringLiteral("fraWarnings"))) {
    // The frame is placed by the RIS text's position after Form_Resize, 73 pixels to the right and
    // 33 down, and raised because it lies over other controls.
    QWidget* warnings = Control(QStringLiteral("fraWarnings"));
    const QRect ris = txtRISResult->geometry();
    warnings->move(ris.left() + 1100 / kTwipsPerPixel, ris.top() + 500 / kTwipsPerPixel);
    warnings->raise();
  }
  ApplyInitialFocus();
  // Set last: eventFilter wants both loaded_ set and loading cleared, so focus changes during
  // processEvents, AfterShow and ApplyInitialFocus start no lookup.
  loaded_ = true;
}

// Shows the photo for an ID number. Within the try each failure becomes an exception that is
// logged and ends here, so the load calling this through its hook goes on.
void frmResultEntry::ShowPatientPhoto(const QString& idNumber) {
  auto* box = qobject_cast<QLabel*>(Control(QStringLiteral("picPhoto")));
  if (!box) return;
  try {
    InitWebCam();
    // The cast gives null both when there is no webcam object and when it is of another class, so
    // one test covers the two.
    auto* cam = qobject_cast<webcam::_clsTavRenWebCam*>(Client().WebCam.get());
    if (!cam) throw ClientError(QStringLiteral("The webcam object does not offer its members."));
    cam->setIDNumber(idNumber);
    QImage photo;
    QString why;
    if (!cam->GetPhoto(&photo, &why)) throw ClientError(why);
    // The photo is stretched to the label's 145 by 80 pixels as designed, without keeping its
    // proportions.
    box->setScaledContents(true);
    box->setPixmap(QPixmap::fromImage(photo));
  } catch (const std::exception& e) {
    // No webcam library or no photo: the result loads all the same.
    LogMessage(QStringLiteral("Result entry photo ") + ErrorDescription(e));
  }
}

void frmResultEntry::ApplyInitialFocus() {
  // An unknown name leaves the focus where it is, whereas Control would throw.
  if (QWidget* w = findChild<QWidget*>(state_.focus)) w->setFocus();
}

// Called from FailLoad, closeEvent and the destructor, so it may run more than once for a window,
// and also before an exam has been set.
void frmResultEntry::ClearOpenMark() {
  if (exam_) exam_->MyfrmResultEntryDisplayed = false;
}

void frmResultEntry::closeEvent(QCloseEvent* event) {
  ClearOpenMark();
  ClientForm::closeEvent(event);
}

// ---- Doctor fields ----

void frmResultEntry::Lookup(const QString& box) {
  // The lookup functions get the box's text and return the changes as a FieldUpdate; they do not
  // touch the controls. ApplyField is the one place that carries them out.
  FieldUpdate u;
  if (box == QLatin1String("txtAttDocID")) u = AttendingLookup(Text(box));
  else if (box == QLatin1String("txtRefDocID")) u = ReferringLookup(Text(box));
  else if (box == QLatin1String("txtRadID")) u = RadiologistLookup(Text(box));
  else if (box == QLatin1String("txtResidentID")) u = ResidentLookup(Text(box));
  ApplyField(u);
}

// A member without a value leaves its control alone, while one holding an empty string clears it.
// This lets a lookup change a single field and keep the rest.
void frmResultEntry::ApplyField(const FieldUpdate& u) {
  const auto set = [this](const char* name, const std::optional<QString>& v) {
    if (v) SetText(QString::fromLatin1(name), *v);
  };
  set("txtAttDocID", u.txtAttDocID);
  set("txtAttDocName", u.txtAttDocName);
  set("txtRefDocID", u.txtRefDocID);
  set("txtRefDocNameL", u.txtRefDocNameL);
  set("txtRefDocNameF", u.txtRefDocNameF);
  set("txtRefDocNameM", u.txtRefDocNameM);
  set("txtRefDocNameT", u.txtRefDocNameT);
  set("txtRadID", u.txtRadID);
  set("txtRadName", u.txtRadName);
  set("lblRadSon", u.lblRadSon);
  set("txtResidentID", u.txtResidentID);
  set("txtResidentName", u.txtResidentName);
  if (u.RadSon) state_.RadSon = *u.RadSon;
  // The search text is put on the picker form before OpenPicker runs at the end, so the form has
  // it by the time the picker is opened.
  if (u.docSearch)
    if (auto* doc = DefaultFormAs<frmSelectDoc>(QStringLiteral("frmSelectDoc"))) doc->valSearch = *u.docSearch;
  if (u.radSearch)
    if (auto* rad = DefaultFormAs<frmSelectRad>(QStringLiteral("frmSelectRad"))) rad->valSearch = *u.radSearch;
  OpenPicker(u.open);
}

// Goes through the same click handlers as the "..." buttons, so a picker opened by a lookup or a
// key behaves like one opened by hand.
void frmResultEntry::OpenPicker(Picker picker) {
  switch (picker) {
    case Picker::AttDoc: return btnAttDocID_Click();
    case Picker::RefDoc: return btnRefDocID_Click();
    case Picker::Rad: return btnRadID_Click();
    case Picker::Resident: return cmdResident_Click();
    case Picker::None: return;
  }
}

void frmResultEntry::txtAttDocID_LostFocus() { Lookup(QStringLiteral("txtAttDocID")); }
void frmResultEntry::txtRefDocID_LostFocus() { Lookup(QStringLiteral("txtRefDocID")); }
void frmResultEntry::txtRadID_LostFocus() { Lookup(QStringLiteral("txtRadID")); }
void frmResultEntry::txtResidentID_LostFocus() { Lookup(QStringLiteral("txtResidentID")); }

void frmResultEntry::txtRadID_Change() {
  // Only the new ID text decides whether the name goes. The name that belongs to the ID is looked
  // up later, when the box loses the focus.
  if (RadIdChangeClearsName(Text(QStringLiteral("txtRadID")))) SetText(QStringLiteral("txtRadName"), QString());
}

bool frmResultEntry::CheckTechnologist() {
  // The namespace is needed: inside the class the plain name finds this member, which takes no
  // argument, and the call would not compile. On a failed check the focus goes to the name box.
  if (resultentry::CheckTechnologist(Text(QStringLiteral("txtTechName")))) return true;
  Control(QStringLiteral("txtTechName"))->setFocus();
  return false;
}

bool frmResultEntry::eventFilter(QObject* watched, QEvent* event) {
  // A text edit receives its mouse events in its viewport, so that is what is compared. Returning
  // true keeps the double click from also selecting a word in the box.
  if (event->type() == QEvent::MouseButtonDblClick)
    for (int i = 1; i <= kQuickTemplateCount; ++i)
      if (txtQuickTemplate[i] && watched == txtQuickTemplate[i]->viewport()) {
        txtQuickTemplate_DblClick(i);
        return true;
      }
  auto* w = qobject_cast<QWidget*>(watched);
  // Handles keys and focus for the boxes registered in keyBoxes_; events of other objects go on to
  // the base class.
  const auto box = keyBoxes_.find(w);
  if (box == keyBoxes_.end()) return ClientForm::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Both Enter keys count as 13 and Tab as 9. Other keys give 0 and go on to the box, among them
    // Shift+Tab, which Qt reports as a key of its own.
    const int ascii = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? 13
                      : key->key() == Qt::Key_Tab                                 ? 9
                                                                                  : 0;
    if (ascii == 0) return false;
    const KeyOutcome out = FieldKeyPress(*box, ascii, Text(w->objectName()), Control(QStringLiteral("btnSave(1)"))->isHidden());
    if (!out.handled) return false;
    // Moving the focus makes this box lose it, so its own lookup can run right here, before
    // OpenPicker. The key is then consumed, or Tab would move the focus once more.
    if (!out.focus.isEmpty())
      if (QWidget* target = findChild<QWidget*>(out.focus)) target->setFocus();
    OpenPicker(out.open);
    return true;
  }
  // The four code boxes look up their doctor when left; other registered boxes need nothing here.
  // The event is not consumed, since the box itself must still learn that it lost the focus.
  if (event->type() == QEvent::FocusOut && loaded_ && !state_.loading) {
    switch (*box) {
      case FieldBox::txtAttDocID: txtAttDocID_LostFocus(); break;
      case FieldBox::txtRefDocID: txtRefDocID_LostFocus(); break;
      case FieldBox::txtRadID: txtRadID_LostFocus(); break;
      case FieldBox::txtResidentID: txtResidentID_LostFocus(); break;
      default: break;
    }
  }
  return false;
}

// ---- Developer tool ----

QStringList frmResultEntry::VisibleWarnings() const {
  QStringList out;
  // The frame has to be tested by itself: a label inside a hidden frame does not count as hidden
  // in its own right.
  if (Control(QStringLiteral("fraWarnings"))->isHidden()) return out;
  // An empty label, or "info:" without anything after it, says nothing.
  for (const QString& name : WarningLabels()) {
    QWidget* label = Control(name);
    const QString said = Text(name);
    if (label->isHidden() || said.isEmpty() || (name == QLatin1String("lblOtherInfo") && said == QLatin1String("info:")))
      continue;
    out << name + QLatin1Char('=') + said;
  }
  return out;
}

// Gives one "name=value" line for each named edit, label, check box and option, such as
// "txtCopies=2". The search goes through nested frames, so controls in hidden panels are listed
// too. Push buttons and group boxes are left out.
QStringList frmResultEntry::BoxLines() const {
  QStringList lines;
  for (QWidget* w : findChildren<QWidget*>()) {
    const QString name = w->objectName();
    // Names beginning with "qt_" belong to widgets that Qt creates inside its own controls.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    QString value;
    if (auto* e = qobject_cast<QLineEdit*>(w)) value = e->text();
    else if (auto* t = qobject_cast<QTextEdit*>(w)) value = t->toPlainText();
    else if (auto* l = qobject_cast<QLabel*>(w)) value = l->text();
    else if (auto* b = qobject_cast<QCheckBox*>(w)) value = b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    else if (auto* r = qobject_cast<QRadioButton*>(w)) value = r->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    else continue;
    // A line break becomes a backslash and an n, which keeps a text of several lines on one output
    // line.
    lines << name + QLatin1Char('=') + value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  }
  // Sorting makes the result independent of the order in which the controls were created, so two
  // outputs can be compared.
  lines.sort();
  return lines;
}

bool frmResultEntry::PhotoShown() const {
  const auto* box = findChild<QLabel*>(QStringLiteral("picPhoto"));
  // The pixmap stays null until ShowPatientPhoto has succeeded, so a failed photo reads as false.
  return box && !box->pixmap().isNull();
}

// Reports the loaded state without changing it. It reads lblMode and the warnings frame through
// Control, so it throws ClientError if one of them does not exist. The list of warnings becomes a
// JSON array.
QJsonObject frmResultEntry::scriptState() const {
  return QJsonObject{{"UserType", UserTypeName(state_.userType)},
                     {"lblMode", Text(QStringLiteral("lblMode"))},
                     {"Lock", LockLevelName(state_.lock)},
                     {"Warnings", QJsonValue::fromVariant(VisibleWarnings())},
                     {"RadSon", state_.RadSon},
                     {"picPhoto", PhotoShown()}};
}

}  // namespace tavren::client
