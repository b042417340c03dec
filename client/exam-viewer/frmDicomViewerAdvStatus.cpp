// The exam viewer's status line (the stored result, the HIS view of the patient) and its actions
// on the study: quality and void marks, technologist entry, deleting one image from the index.

#include "client/exam-viewer/frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/HisResultWindow.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "client/core/frmPasswordCheck.h"
#include "client/exam-viewer/StudyStatusLine.h"
#include "client/result-entry/CustomDBLink.h"
#include "client/result-entry/ResultEntryLayout.h"
#include "client/result-entry/ResultEntryPrint.h"
#include "platform/shell/Shell.h"
#include "platform/text/Rtf.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/PackedColour.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

QColor StatusColour(std::uint32_t bgr) { return ui::ColourOfPacked(bgr); }

}  // namespace

// Adds the status controls to frames that exist already. The marks txtQAPassed and txtStudyDeleted
// and the buttons cmdQAPassed, cmdDelStudy and cmdCloseExam are used but not created here, so they
// must have been built before this runs.
void frmDicomViewerAdv::BuildStatusControls() {
  using ui::named;
  txtQAPassed->setText(QStringLiteral("Q.A. Passed"));
  txtStudyDeleted->setText(QStringLiteral("Study VOID"));
  chkQualityOK = named(new QCheckBox(QStringLiteral("&Quality Assurance Passed"), fraImgInfo), "chkQualityOK");
  PlaceTwips(chkQualityOK, 60, 1140, 2700, 300);
  cmdTechEntry = named(new QPushButton(QStringLiteral("Technologist Entry"), fraImgInfo), "cmdTechEntry");
  PlaceTwips(cmdTechEntry, 2800, 1140, 1800, 300);
  cmdPrintResult = named(new QPushButton(QStringLiteral("Print Result"), fraImgInfo), "cmdPrintResult");
  PlaceTwips(cmdPrintResult, 4640, 1140, 1300, 300);
  txtIdNum = named(new QLineEdit(fraImgInfo), "txtIdNum");
  PlaceTwips(txtIdNum, 60, 1460, 2000, 300);
  txtHISInfo = named(new QPlainTextEdit(fraImgInfo), "txtHISInfo");
  txtHISInfo->setReadOnly(true);
  txtHISInfo->setAutoFillBackground(true);
  PlaceTwips(txtHISInfo, 60, 5140, 5880, 900);
  txtHISInfo2 = named(new QTextEdit(fraImgInfo), "txtHISInfo2");
  txtHISInfo2->setReadOnly(true);
  PlaceTwips(txtHISInfo2, 60, 6080, 5880, 1500);
  cmdDeleteImage = named(new QPushButton(QStringLiteral("Delete Image"), fraTools[3]), "cmdDeleteImage");
  // A click leaves the keyboard focus where it was.
  cmdDeleteImage->setFocusPolicy(Qt::NoFocus);
  PlaceTwips(cmdDeleteImage, 60, 1500, 2880, 360);

  // Connected to clicked and not to toggled on purpose of the rule that showing is not writing:
  // ShowQAState checks the box from code, which emits toggled but not clicked, so displaying a
  // stored mark does not store it again.
  connect(chkQualityOK, &QCheckBox::clicked, this, [this] { chkQualityOK_Click(); });
  connect(cmdTechEntry, &QPushButton::clicked, this, [this] { cmdTechEntry_Click(); });
  connect(cmdQAPassed, &QPushButton::clicked, this, [this] { cmdQAPassed_Click(); });
  connect(cmdDelStudy, &QPushButton::clicked, this, [this] { cmdDelStudy_Click(); });
  connect(cmdDeleteImage, &QPushButton::clicked, this, [this] { cmdDeleteImage_Click(); });
  connect(cmdPrintResult, &QPushButton::clicked, this, [this] { cmdPrintResult_Click(); });
  connect(cmdCloseExam, &QPushButton::clicked, this, [this] { cmdCloseExam_Click(); });
}

// ---- Status line ----

clsExam& frmDicomViewerAdv::StatusExam() const {
  // Takes the exam of the current pane. The reference is valid as long as the pane keeps that
  // exam, so it should not be held across a change of exam.
  const ExamPtr& exam = CurrentViewerH()->MyobjExam;
  // A missing exam becomes an exception, which lets the click handlers use the result without a
  // null test and report the error in their own catch.
  if (!exam) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  return *exam;
}

clsExam& frmDicomViewerAdv::InfoExam() {
  // Asks ResultEntryExam for the exam, where StatusExam reads the current pane directly; a missing
  // one ends in the same error.
  const ExamPtr exam = ResultEntryExam();
  if (!exam) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  return *exam;
}

// Fills the result text and brings the exam's status in line with the database. Errors are not
// caught here, so callers must expect them.
void frmDicomViewerAdv::ShowInterpretation() {
  if (Client().NoDatabaseMode == 1) return;
  // Cleared before the exam is looked up, so a missing exam, an empty study UID or a failed read
  // leaves no text of an earlier patient behind.
  txtInterpretation->clear();
  clsExam& exam = InfoExam();
  if (exam.StudyUID.isEmpty()) return;
  // A result is filed by modality: the panel shows the one of the exam it shows, as "Print
  // Result" prints it, never another modality's of the same study.
  const StoredInterpretation stored = ReadInterpretation(exam.StudyUID, exam.Modality);
  // A study without its row (or its patient's) shows nothing and keeps the status it had.
  if (!stored.found) return;
  txtInterpretation->setPlainText(stored.text);
  // Text and status come from the same read, so the two agree with each other.
  exam.ResultStatus = stored.resultStatus;
}

// Looks the patient up in the HIS and shows the answer in two steps: first the empty view, then
// whatever the lookup has filled in, also when it ends with an error.
void frmDicomViewerAdv::CheckHISPatient() {
  txtHISInfo->clear();
  const ClientState& s = Client();
  // When the check does not apply, the first box is left empty, while the ID number and the second
  // box keep their contents.
  if (!HisCheckApplies(s.CustomDBType, s.NoDatabaseMode)) return;
  HisPatientView view;
  // Captures the view by reference, so each call paints what the view holds at that moment; this
  // is why the same function serves before and after the lookup.
  const auto show = [&] {
    txtHISInfo->setPlainText(view.text);
    QPalette palette = txtHISInfo->palette();
    palette.setColor(QPalette::Base, StatusColour(view.colour));
    txtHISInfo->setPalette(palette);
    // Kept apart from the palette for AddStatusState, which reports the colour later.
    hisColour_ = view.colour;
    // An empty number, as in the first call, does not wipe out what the box already holds.
    if (!view.idNum.isEmpty()) txtIdNum->setText(view.idNum);
    // Without an RTF result the second box stays as it is; an absent result is not the same as an
    // empty one.
    if (view.resultRtf) {
      text::ReadRtf(view.resultRtf->toStdString(), *txtHISInfo2->document());
      // The size is set after reading, because the RTF brings its own fonts. Merging changes the
      // size alone and keeps other formatting such as bold or colour.
      QTextCursor all(txtHISInfo2->document());
      all.select(QTextCursor::Document);
      QTextCharFormat size;
      size.setFontPointSize(11);
      all.mergeCharFormat(size);
    }
  };
  // Resets the text and colour before the lookup starts, so the previous patient's state is not
  // left standing.
  show();
  try {
    ReadHisPatient(ResultEntryExam(), txtHospNum->text(), resultentry::CustomDB().create, view);
    show();
  } catch (const std::exception& e) {
    // The view is passed in and filled step by step, so after an error it may hold a partial
    // answer, which is shown before the message.
    show();
    ui::prompts().message(("ERROR in HIS Link." + ErrorDescription(e)).toStdString());
  }
  // Lets the new contents be painted at once, while clicks and keys stay queued so that no other
  // handler can start in the middle of this one.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frmDicomViewerAdv::chkQualityOK_Click() {
  // The stored code is the box's only record: no caption, label or exam status follows it.
  try {
    const QString mark = chkQualityOK->isChecked() ? QStringLiteral("Q") : QStringLiteral(" ");
    // The permission is tested again at the moment of writing, in addition to the disabling of the
    // box. The mark goes to position 2 of the status code: Q when checked, a blank when not.
    if (MayMarkStudy(2, mark)) SetResultStatus(StatusExam().StudyUID, 2, mark);
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString());
  }
}

// ---- Quality and void marks ----

void frmDicomViewerAdv::EnableStatusControls() {
  // The same test as in MayMarkStudy, so the controls are enabled exactly where a mark would be
  // accepted.
  const bool allowed = CanMarkStudy(Client().ViewerType, Client().ViewOnlyMode);
  // The casts give the three pointers one common type, which the braced list needs.
  for (QWidget* w : {static_cast<QWidget*>(cmdQAPassed), static_cast<QWidget*>(cmdDelStudy), static_cast<QWidget*>(chkQualityOK)})
    w->setEnabled(allowed);
}

// Any mark other than Q counts as not passed. The caption set here is also the state that
// cmdQAPassed_Click reads to choose the next mark, so the wording must stay identical in both
// methods.
void frmDicomViewerAdv::ShowQAState(const QString& Mark) {
  const bool passed = Mark == QLatin1String("Q");
  cmdQAPassed->setText(passed ? QStringLiteral("Reset Quality Assurance") : QStringLiteral("Pass Quality Assurance"));
  txtQAPassed->setVisible(passed);
  chkQualityOK->setChecked(passed);
  EnableStatusControls();
}

// Works like ShowQAState for the mark V: cmdDelStudy_Click compares the caption set here, so a
// changed wording has to be changed there too.
void frmDicomViewerAdv::ShowVoidState(const QString& Mark) {
  const bool isVoid = Mark == QLatin1String("V");
  cmdDelStudy->setText(isVoid ? QStringLiteral("Undo VOID Study") : QStringLiteral("VOID Study"));
  txtStudyDeleted->setVisible(isVoid);
  EnableStatusControls();
}

// Tells whether this workstation may mark studies. A refusal is written to the log with the mark,
// its position and the study, but no message is shown to the user.
bool frmDicomViewerAdv::MayMarkStudy(std::int16_t Position, const QString& Mark) const {
  if (CanMarkStudy(Client().ViewerType, Client().ViewOnlyMode)) return true;
  LogMessage(QStringLiteral("Refused: mark \"%1\" at position %2 of study %3: the %4 workstation does not mark studies.")
                 .arg(Mark)
                 .arg(Position)
                 .arg(StatusExam().StudyUID, Client().ViewOnlyMode ? QStringLiteral("view-only") : Client().ViewerType));
  return false;
}

// Writes one character of the study's status code: position 2 holds the quality mark and position
// 3 the void mark, and a blank takes a mark back. Returns false when the workstation may not mark,
// so the caller leaves its captions alone.
bool frmDicomViewerAdv::WriteStudyMark(std::int16_t Position, const QString& Mark) {
  // Fetched first, so without an exam the method fails before the permission is tested or anything
  // is written.
  clsExam& exam = StatusExam();
  if (!MayMarkStudy(Position, Mark)) return false;
  SetResultStatus(exam.StudyUID, Position, Mark);
  // The exam follows the stored code, so showing it again keeps the captions.
  if (Client().NoDatabaseMode != 1 && !exam.StudyUID.isEmpty()) exam.ResultStatus = GetResultStatus(exam.StudyUID);
  return true;
}

void frmDicomViewerAdv::cmdQAPassed_Click() {
  try {
    // The caption names the action the click will do: "Pass Quality Assurance" writes Q, and the
    // other caption, "Reset Quality Assurance", writes the blank.
    const QString mark = cmdQAPassed->text() == QLatin1String("Pass Quality Assurance") ? QStringLiteral("Q") : QStringLiteral(" ");
    // The display changes only after the mark was written; a refusal or an error leaves the old
    // caption, and the next click tries the same mark again.
    if (WriteStudyMark(2, mark)) ShowQAState(mark);
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString());
  }
}

void frmDicomViewerAdv::cmdDelStudy_Click() {
  try {
    // The comparison is with the full text, so "Undo VOID Study" does not match and leads to the
    // blank that takes the mark back.
    const QString mark = cmdDelStudy->text() == QLatin1String("VOID Study") ? QStringLiteral("V") : QStringLiteral(" ");
    if (WriteStudyMark(3, mark)) ShowVoidState(mark);
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString());
  }
}

QString frmDicomViewerAdv::Description(const DicomDataSet& Study) const {
  // The imaging component's data set carries no name of its own, so every study is "STUDY".
  QString text = QStringLiteral("STUDY");
  const DicomAttribute date = Study.Attributes().Item(tags::StudyDate);
  // Without a study date the text stays "STUDY"; with one it becomes "STUDY on" followed by the
  // date as the data set gives it.
  if (date.Exists()) text += QStringLiteral(" on ") + date.Value().toString();
  return text;
}

void frmDicomViewerAdv::cmdPrintResult_Click() {
  // The page of result entry's own print: by "Direct Print (no preview)" on the printer or in the
  // preview, with the report's details from the image on show and the stored signature choice.
  // The printing routine refuses a page without the exam's text under a status that says a
  // result was written, and a direct print without a printer; each refusal is said, as result
  // entry says it, and a click never passes in silence.
  try {
    const ExamPtr exam = ResultEntryExam();
    // A UID of nothing but spaces counts as no study.
    if (!exam || exam->StudyUID.trimmed().isEmpty()) throw ClientError(QStringLiteral("No study is open."));
    // The temporary returned by CurrentImage keeps the image alive until ReportDetails has
    // returned; the raw pointer must not be kept beyond this call.
    const auto [details1, details2] = resultentry::ReportDetails(CurrentImage().get());
    const bool signature =
        resultentry::ReadResultEntryOption(resultentry::ResultEntryOption::chkPrintDigitalSignature);
    std::int16_t copies = 1;
    PrintResult(exam->StudyUID, details1, details2, *exam, signature ? 1 : 0,
                ImageGetCode(exam->PatientID, exam->StudyUID), QString(), copies, false);
  } catch (const std::exception& e) {
    ui::prompts().message(("Print Result - " + ErrorDescription(e)).toStdString());
  }
}

// ---- Hand-offs ----

void frmDicomViewerAdv::cmdResult_Click() {
  // A hand-off that fails is started over once from the top; a second failure ends it.
  for (int attempt = 1;; ++attempt) {
    try {
      HandOffToResultEntry();
      return;
    } catch (const std::exception& e) {
      // The first failure is passed over without a message. The second one, attempt 2, is shown
      // and ends the loop.
      if (attempt < 2) continue;
      ui::prompts().message(("Result Entry: " + ErrorDescription(e)).toStdString());
      return;
    }
  }
}

// Chooses the way to result entry. The order of the tests matters: view-only ends in silence
// before anything else, the Doctor workstation gets a hint, and only then does the option choose
// between the pane's own result entry and the HIS window.
void frmDicomViewerAdv::HandOffToResultEntry() {
  const ClientState& s = Client();
  if (s.ViewOnlyMode) return;
  if (s.ViewerType == QLatin1String("Doctor")) {
    ui::prompts().message("Press E to view Result.");
    return;
  }
  // An option that was not stored differs from 1, so the pane's own result entry is the default.
  if (s.Options.value(QStringLiteral("chkTAVRENREsultEntry")) != 1) {
    CurrentViewerH()->ShowResultEntry(QString::number(hWnd()), ResultEntryExam());
    return;
  }
  const clsExam& exam = StatusExam();
  HisResultRequest request;
  request.Connection = s.DBConnection;
  // Without a signed-in user the code and name are sent empty, and the request is still made.
  request.UserID = s.CurrentUser ? s.CurrentUser->EmployeeCode() : QString();
  request.UserName = s.CurrentUser ? s.CurrentUser->EmployeeName() : QString();
  request.RevenueID = exam.RevenueID;
  request.RequestNum = exam.AccessionNum;
  QString why;
  // The window reports failure by returning false with a reason; raising it as an error lets
  // cmdResult_Click try again and then show that reason.
  if (!ShowHisResultWindow(request, &why)) throw ClientError(why);
}

void frmDicomViewerAdv::cmdTechEntry_Click() {
  if (Client().ViewOnlyMode) return;
  try {
    CurrentViewerH()->ShowTechEntry(QString::number(hWnd()));
  } catch (const std::exception& e) {
    ui::prompts().message(("Technologist Entry: " + ErrorDescription(e)).toStdString());
  }
}

// ---- Image deletion ----

void frmDicomViewerAdv::cmdDeleteImage_Click() {
  try {
    // The password comes first, so nothing is looked up or changed when it is refused.
    if (!frmPasswordCheck::Ask(QStringLiteral(" Enter supervisor password to delete."))) return;
    DViewer* pane = CurrentViewerH();
    DicomImages& images = pane->ViewerM()->Images();
    // IntImg counts from 1, so 0 or less means that no image is current.
    if (images.Count() <= 0 || pane->IntImg <= 0) return;
    const std::shared_ptr<DicomImage> image = images.Item(pane->IntImg);
    if (!image) return;
    // Only the index row goes; the file stays where the archive keeps it.
    DeleteImageRow(image->SOPInstanceUID(), image->SeriesInstanceUID());
    // Follows the deletion of the index row: if that raises an error, the image stays in the pane
    // and the display still agrees with the index.
    images.Remove(pane->IntImg);
    ui::prompts().message("Done.");
    // The removed number no longer names the same image, so the pane goes back to its first one
    // before it is redrawn.
    pane->IntImg = 1;
    pane->ViewerM()->Refresh();
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString());
  }
}

void frmDicomViewerAdv::cmdCloseExam_Click() { UnloadForm(this); }

// ---- Developer tool ----

void frmDicomViewerAdv::AddStatusState(QJsonObject& o) const {
  // Uses isHidden and not isVisible, because isVisible is also false for a control inside a closed
  // menu or an unopened window. The report thus gives the control's own state.
  const auto button = [](const QPushButton* b) {
    return QJsonObject{{QStringLiteral("caption"), b->text()}, {QStringLiteral("visible"), !b->isHidden()},
                       {QStringLiteral("enabled"), b->isEnabled()}};
  };
  o[QStringLiteral("status")] = QJsonObject{
      {QStringLiteral("txtInterpretation"), txtInterpretation->toPlainText()},
      {QStringLiteral("txtHISInfo"), txtHISInfo->toPlainText()},
      {QStringLiteral("txtHISInfoColour"), QString::fromStdString(ui::ColourAnswer(hisColour_))},
      {QStringLiteral("txtHISInfo2"), txtHISInfo2->toPlainText()},
      {QStringLiteral("txtIdNum"), txtIdNum->text()},
      {QStringLiteral("cmdQAPassed"), button(cmdQAPassed)},
      {QStringLiteral("txtQAPassed"), !txtQAPassed->isHidden()},
      {QStringLiteral("cmdDelStudy"), button(cmdDelStudy)},
      {QStringLiteral("txtStudyDeleted"), !txtStudyDeleted->isHidden()},
      {QStringLiteral("chkQualityOK"), QJsonObject{{QStringLiteral("checked"), chkQualityOK->isChecked()},
                                                   {QStringLiteral("enabled"), chkQualityOK->isEnabled()}}}};
}

}  // namespace tavren::client
