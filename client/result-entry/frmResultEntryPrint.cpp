// frmResultEntry: printing and re-printing the result, the copies box, the HIS result window and
// the second opinion's save.
#include "frmResultEntry.h"

#include "ResultEntryLoad.h"
#include "ResultEntryPrint.h"
#include "ResultSave.h"
#include "SecondOpinion.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/HisResultWindow.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace tavren::client {

using namespace resultentry;

namespace {

// Calls back when its box loses the focus.
class CopiesFocusWatcher : public QObject {
 public:
  // The QObject parent owns the watcher and deletes it with itself, so the caller keeps no
  // pointer.
  CopiesFocusWatcher(QObject* parent, std::function<void()> lostFocus) : QObject(parent), lostFocus_(std::move(lostFocus)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The callback runs before the box handles its own FocusOut. The base class's filter then
    // returns false, so the event still reaches the box.
    if (event->type() == QEvent::FocusOut) lostFocus_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> lostFocus_;
};

void EntryPrintMessage(const QString& text) { ui::prompts().message(text.toStdString()); }

// Left, top and width come in twips and are turned into pixels here; the height is fixed at 375
// twips. The object name matters, because BuildPrintControls finds the buttons by it when it
// connects them.
QPushButton* EntryPrintButton(QWidget* parent, const char* name, const QString& caption, int left, int top, int width) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, 375 / kTwipsPerPixel);
  return b;
}

}  // namespace

// The form's own controls must exist before this runs: txtCopies, fraMoreInfo, cmdPrintOnly and
// cmdSaveSecondOpinion are looked up here, not created.
void frmResultEntry::BuildPrintControls() {
  // "-" and "+" beside the copies box, which narrows to make room for them.
  auto* copies = findChild<QLineEdit*>(QStringLiteral("txtCopies"));
  QWidget* column = copies->parentWidget();
  // Back to twips, because EntryPrintButton divides again; the buttons so land on the same pixel
  // row as the box.
  const int top = copies->y() * kTwipsPerPixel;
  // The caption is found by its text, and only among the direct children of the box's column.
  // Changing that wording would leave the label at its old width.
  for (auto* caption : column->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (caption->text() == QLatin1String("Print Copies:")) {
      caption->resize(1050 / kTwipsPerPixel, caption->height());
      FitCaption(caption);
    }
  EntryPrintButton(column, "cmdCopiesMinus", QStringLiteral("-"), 1050, top, 260);
  // In twips the row reads: "-" from 1050 to 1310, the box from 1320 to 1720, "+" from 1730 to
  // 1990. A change to one width has to move its neighbours, or they overlap.
  copies->setGeometry(1320 / kTwipsPerPixel, copies->y(), 400 / kTwipsPerPixel, copies->height());
  EntryPrintButton(column, "cmdCopiesPlus", QStringLiteral("+"), 1730, top, 260);
  copies->installEventFilter(new CopiesFocusWatcher(this, [this] { txtCopies_LostFocus(); }));

  // The HIS result button beside "History" in Additional Info.
  EntryPrintButton(Control(QStringLiteral("fraMoreInfo")), "cmdVendrel", QStringLiteral("HIS Result"), 4000, 5100, 1800);

  // Looks the button up by object name, so it must come after the EntryPrintButton calls that give
  // those names.
  const auto click = [this](const char* name, void (frmResultEntry::*slot)()) {
    connect(findChild<QAbstractButton*>(QString::fromLatin1(name)), &QAbstractButton::clicked, this, slot);
  };
  click("cmdPrintOnly", &frmResultEntry::cmdPrintOnly_Click);
  click("cmdCopiesMinus", &frmResultEntry::cmdCopiesMinus_Click);
  click("cmdCopiesPlus", &frmResultEntry::cmdCopiesPlus_Click);
  click("cmdVendrel", &frmResultEntry::cmdVendrel_Click);
  click("cmdSaveSecondOpinion", &frmResultEntry::cmdSaveSecondOpinion_Click);
}

// ---- Printing ----

bool frmResultEntry::PrintCurrentResult(bool Preview, bool* Printed) {
  // Two answers leave this method: the return value says whether the print ran without an error,
  // *Printed whether PrintResult reported a page put out. A preview closed unprinted gives true
  // with *Printed false. Clearing it first keeps it false on the error path.
  if (Printed) *Printed = false;
  printFailure_.clear();
  try {
    // Runs the radiologist box's leaving rules before the report details and RadSon are read,
    // since a print can start while that box still has the focus.
    txtRadID_LostFocus();
    const auto [details1, details2] = ReportDetails(image_.get());
    std::int16_t copies = PrintCopies(Text(QStringLiteral("txtCopies")));
    // Thrown inside the try on purpose: a missing study takes the same way out as a failed print,
    // with printFailure_ set, a message shown and false returned.
    if (!exam_) throw ClientError(QStringLiteral("No study is open."));
    const bool printed = PrintResult(exam_->StudyUID, details1, details2, *exam_,
                                     Checked(QStringLiteral("chkPrintDigitalSignature")) ? 1 : 0,
                                     Text(QStringLiteral("txtPACSImageGetCode")), state_.RadSon, copies, Preview);
    if (Printed) *Printed = printed;
    return true;
  } catch (const std::exception& e) {
    printFailure_ = ErrorDescription(e);
    EntryPrintMessage(QStringLiteral("Print Result - ") + printFailure_);
    return false;
  }
}

// Passes no Printed pointer and ignores the result, so a preview does not lead to MarkPrinted from
// here.
void frmResultEntry::cmdPrintPreview_Click() { PrintCurrentResult(true); }

void frmResultEntry::cmdPrintOnly_Click() {
  // Set before PrintCurrentResult reads the box, so a number typed earlier does not carry over
  // into this button's print.
  SetText(QStringLiteral("txtCopies"), QStringLiteral("1"));
  // A print that failed has been reported, and a preview closed unprinted printed nothing:
  // neither is marked as printed.
  bool printed = false;
  if (!PrintCurrentResult(false, &printed) || !printed) return;
  // The page is already out at this point. An empty interpretation only skips the mark, and the
  // search list is still refreshed below; a failed mark returns without the refresh.
  if (PlainText(QStringLiteral("txtInterpret")).isEmpty()) {
    EntryPrintMessage(QStringLiteral("Status will be maked as printed only if there is data."));
  } else if (!MarkPrinted()) {
    return;
  }
  if (SaveNeighbourhood& n = SaveNeighbours(); n.SearchVisible()) n.RefreshData();
}

bool frmResultEntry::MarkPrinted() {
  try {
    // The database is written before the window's own copy, so a failure here leaves exam_ and the
    // shown status as they were.
    SetExamResultStatus(Text(QStringLiteral("txtStudyUID")), Text(QStringLiteral("txtModality")), 4, QStringLiteral("P"));
  } catch (const std::exception& e) {
    printFailure_ = QStringLiteral("the page went out but the result is not marked printed: ") + ErrorDescription(e);
    EntryPrintMessage(QStringLiteral("Print Result - ") + ErrorDescription(e));
    return false;
  }
  if (!exam_) return true;
  // The next save writes the whole code from the exam's copy: it must keep the mark.
  SetStatusPosition(exam_->ResultStatus, 4, QStringLiteral("P"));
  ShowResultStatus(*this, exam_->ResultStatus);
  return true;
}

void frmResultEntry::cmdCopiesMinus_Click() {
  SetText(QStringLiteral("txtCopies"), CopiesMinus(Text(QStringLiteral("txtCopies"))));
}

void frmResultEntry::cmdCopiesPlus_Click() {
  SetText(QStringLiteral("txtCopies"), CopiesPlus(Text(QStringLiteral("txtCopies"))));
}

void frmResultEntry::txtCopies_LostFocus() {
  const QString now = Text(QStringLiteral("txtCopies"));
  const QString left = CopiesLeft(now);
  // Written back only when CopiesLeft changed the text, so an acceptable entry is not set again.
  if (left != now) SetText(QStringLiteral("txtCopies"), left);
}

// ---- The HIS result window ----

void frmResultEntry::cmdVendrel_Click() {
  try {
    HisResultRequest request;
    // With a logged-in user both the connection and the user ID come from that user; without one
    // both come from the client state. They are switched together, so the request does not mix the
    // two.
    shell::CurrentUser* user = Client().CurrentUser;
    request.Connection = user ? user->SqlConnection() : Client().DBConnection;
    request.UserID = user ? user->UserID() : Client().User.UserID;
    request.RevenueID = RevenueIDOfModality(Text(QStringLiteral("txtModality")));
    request.RequestNum = Text(QStringLiteral("txtRequestNum"));
    QString why;
    if (!ShowHisResultWindow(request, &why)) EntryPrintMessage(why);
  } catch (const std::exception& e) {
    EntryPrintMessage(QStringLiteral("HIS Result - ") + ErrorDescription(e));
  }
}

// ---- Second opinion ----

void frmResultEntry::cmdSaveSecondOpinion_Click() {
  // Cleared first so that a reason left by an earlier save is not taken for this one's.
  saveStopped_.clear();
  // Each way the second opinion stays unstored says so, and why.
  const auto notSaved = [this](const QString& why, bool said) {
    saveStopped_ = QStringLiteral("the second opinion: ") + why;
    // said is true when the user has already had a message for this case; the reason is then only
    // recorded in saveStopped_, and no second box appears.
    if (!said) EntryPrintMessage(QStringLiteral("The second opinion was not saved: ") + why + QLatin1Char('.'));
  };
  if (!MayChangeResult(QStringLiteral("second opinion on study ") + Text(QStringLiteral("txtStudyUID"))))
    return notSaved(QStringLiteral("only a doctor changes a result"), false);
  // Comes after the doctor check, so a user without the right is told why even when the button is
  // disabled. A disabled button alone ends the click silently, with saveStopped_ empty.
  if (!Enabled(QStringLiteral("cmdSaveSecondOpinion"))) return;
  try {
    const QString writer = Text(QStringLiteral("lblUser"));
    SecondOpinionText stored;
    // The second opinion as this window loaded it goes along, so that one saved by somebody else
    // since then comes back as Changed, with the stored one in stored.
    switch (SaveSecondOpinion(Text(QStringLiteral("txtModality")), Text(QStringLiteral("txtStudyUID")), writer,
                              PlainText(QStringLiteral("txtSecondOpinion")), state_.secondOpinionAtLoad, &stored)) {
      case SecondOpinionSave::NotRun:
        return notSaved(QStringLiteral("this workstation runs without a database"), false);
      case SecondOpinionSave::NoPrimary:
        EntryPrintMessage(QStringLiteral("No primary result yet."));
        return notSaved(QStringLiteral("there is no primary result yet"), true);
      case SecondOpinionSave::Changed: {
        // A stored opinion without a writer is reported as "another user", so the message and the
        // recorded reason still read as whole sentences.
        const QString who = stored.Writer.isEmpty() ? QStringLiteral("another user") : stored.Writer;
        const QString text = QStringLiteral(
                                 "Not saved: %1 saved a second opinion after this window opened the result. "
                                 "Close this window and open the study again to see it.")
                                 .arg(who);
        LogMessage(
            QStringLiteral("Refused: second opinion on study %1: %2").arg(Text(QStringLiteral("txtStudyUID")), text));
        EntryPrintMessage(text);
        return notSaved(who + QStringLiteral(" saved a second opinion after this window opened the result"), true);
      }
      case SecondOpinionSave::Saved:
        // What was just stored becomes the new point of comparison. Without this, a second save
        // from the same window would be compared with the opinion from before the first and could
        // be refused as another user's change.
        state_.secondOpinionAtLoad = stored;
        SetText(QStringLiteral("lblRadSecondOpinion"), writer);
        return ShowInfoMessage(QStringLiteral("Second Opinion Saved."));
    }
  } catch (const std::exception& e) {
    EntryPrintMessage(QStringLiteral("Error Saving -") + ErrorDescription(e) +
                 QStringLiteral(". Verify connection.  Reconnecting to DB..."));
    // Recorded as already told, since the message above carried the error. The reason is set
    // before ReconnectDB, so it stands whatever the reconnecting does.
    notSaved(ErrorDescription(e), true);
    ReconnectDB();
  }
}

}  // namespace tavren::client
