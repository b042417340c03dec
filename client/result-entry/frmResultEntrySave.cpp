// frmResultEntry: the save buttons, the result history browser and the caption reset.
#include "frmResultEntry.h"

#include "ResultSave.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultStatus.h"
#include "client/core/TextRoutines.h"
#include "client/core/DbRoutines.h"
#include "platform/print/Print.h"
#include "platform/shell/Shell.h"
#include "platform/text/Rtf.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPrinter>
#include <QRadioButton>
#include <QTextEdit>

namespace tavren::client {

using namespace resultentry;

namespace {

// The hourglass while a save writes, back to normal on every way out.
class SaveWaitCursor {
 public:
  SaveWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~SaveWaitCursor() { restore(); }
  void restore() {
    if (on_) QApplication::restoreOverrideCursor();
    on_ = false;
  }

 private:
  bool on_ = true;
};

void SaveMessage(const QString& text) { ui::prompts().message(text.toStdString()); }

bool SaveAsks(const QString& text) {
  return ui::prompts().messageBox({text.toStdString(), std::string(), ui::MsgButtons::YesNo, ui::MsgIcon::None}) ==
         ui::MsgResult::Yes;
}

QString CurrentEmployeeCode() {
  shell::CurrentUser* user = Client().CurrentUser;
  return user ? user->EmployeeCode() : QString();
}

}  // namespace

void frmResultEntry::btnSave_Click(int Index) {
  try {
    SaveHandler(Index);
  } catch (const std::exception& e) {
    // What was written before the error stays written.
    saveFailure_ = ErrorDescription(e);
    SaveMessage(QStringLiteral("Error Saving -") + saveFailure_);
  }
}

void frmResultEntry::cmdSavetoRIS_Click() { btnSave_Click(kSaveToRIS); }

void frmResultEntry::SaveStopped(const QString& why, bool told) {
  saveStopped_ = why;
  if (!told) SaveMessage(kResultNotSaved + why + QLatin1Char('.'));
}

void frmResultEntry::SaveNotDone() {
  if (saveRefused_) return;
  if (saveFailure_.isEmpty() && Client().NoDatabaseMode == 1)
    saveFailure_ = QStringLiteral("this workstation runs without a database");
  saveStopped_ = saveFailure_;
  // The failure's own box (SaveFailed) said why; this one closes the save as the window always has.
  SaveMessage(QStringLiteral("Error Saving -"));
}

bool frmResultEntry::RefuseChangedResult(const ResultChanged& change) {
  saveRefused_ = true;
  QString editor;
  try {
    if (!change.stored.byUpdated.isEmpty()) editor = GetEmployeeName(change.stored.byUpdated);
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("RefuseChangedResult ") + ErrorDescription(e));
  }
  const QString text = ResultChangedText(change, editor);
  saveStopped_ = text.mid(kResultNotSaved.size());
  LogMessage(QStringLiteral("Refused: save on study %1: %2").arg(Text(QStringLiteral("txtStudyUID")), text));
  SaveMessage(text);
  return false;
}

void frmResultEntry::SaveFailed(const std::exception& e) {
  saveFailure_ = ErrorDescription(e);
  SaveMessage(QStringLiteral("Error Saving -") + ErrorDescription(e) +
              QStringLiteral(". Verify connection.  Reconnecting to DB..."));
  ReconnectDB();
}

bool frmResultEntry::StoredResultAsLoaded() {
  if (Client().NoDatabaseMode == 1) return true;
  // The stored row cannot be read: the save fails as a failed write does, reconnecting.
  ResultStamp stored;
  try {
    db::Connection* c = Client().DBConnection;
    QString why = QStringLiteral("The database connection is not open.");
    if (!c || !c->ensureOpen(&why)) throw ClientError(why);
    stored = ReadResultStamp(*c, Text(QStringLiteral("txtModality")), Text(QStringLiteral("txtStudyUID")));
  } catch (const std::exception& e) {
    SaveFailed(e);
    return false;
  }
  if (!ResultChangedSince(state_.stamp, stored)) return true;
  return RefuseChangedResult(ResultChanged(state_.stamp, stored));
}

void frmResultEntry::SaveHandler(int Index) {
  saveRefused_ = false;
  saveFailure_.clear();
  saveStopped_.clear();
  printFailure_.clear();
  const QString study = Text(QStringLiteral("txtStudyUID"));
  const QString action = QStringLiteral("save button %1 on study %2").arg(Index).arg(study);
  if (!Client().CurrentUser) {
    LogMessage(QStringLiteral("Refused: %1: nobody is logged in.").arg(action));
    return SaveStopped(QStringLiteral("nobody is logged in"));
  }
  // Signing, and any save over a reported or verified result, is a doctor's.
  if ((SaveSignsResult(Index) || ResultIsSigned(exam_->ResultStatus)) && !MayChangeResult(action))
    return SaveStopped(QStringLiteral("only a doctor signs a result or changes a reported one"));
  if (const QString refusal = SaveRefusal(Index, exam_->ResultStatus, state_.lock == LockLevel::Whole); !refusal.isEmpty()) {
    LogMessage(QStringLiteral("Refused: save button %1 on study %2: %3.").arg(Index).arg(study, refusal));
    return SaveStopped(refusal);
  }
  // From here each check that stops the save has told the user why, or had its No.
  if (!CheckTechnologist()) return SaveStopped(QStringLiteral("no technologist is named"), true);
  if (Text(QStringLiteral("txtRequestNum")).isEmpty() && Client().CustomDBType == 1 &&
      !SaveAsks(QStringLiteral("Warning: There is no Request Number, the data will not be saved to the Hospital System.  "
                               "Do you wish to continue?")))
    return SaveStopped(QStringLiteral("it was not to be saved without a request number"), true);
  const QString sex = Text(QStringLiteral("txtSex"));
  if (!CheckGenderKeywords(sex, PlainText(QStringLiteral("txtInterpret")), true))
    return SaveStopped(sex == QLatin1String("M") || sex == QLatin1String("F")
                           ? QStringLiteral("a word of the other sex is in the result")
                           : QStringLiteral("the patient's sex is neither M nor F"),
                       true);
  // The verification's checks come before the result file: a refused verification leaves none.
  QString verifyUser;
  if (Index == kSaveVerify) {
    // The result keeps the radiologist chosen in the form; the verifying user goes to the HIS.
    if (Text(QStringLiteral("txtRadID")) != Client().DoctorID &&
        !SaveAsks(QStringLiteral("Warning, you are not the selected Radiologist in the form, continue?")))
      return SaveStopped(QStringLiteral("the verifying doctor is not the selected radiologist"), true);
    verifyUser = CurrentEmployeeCode();
    if (Client().Settings.chkPasswordSaveResult == 1) {
      shell::CurrentUser* user = Client().CurrentUser;
      const QString validated = user ? user->ValidateUserID(verifyUser, true) : QString();
      if (validated.isEmpty() || validated != verifyUser) {
        SaveMessage(QStringLiteral("Invalid User."));
        return SaveStopped(QStringLiteral("the verifying user was not validated"), true);
      }
    }
  }
  // The checks above read the result as this window loaded it: one another user saved or whose
  // status was changed since is not overwritten, nor its result file. The save checks again
  // under its lock.
  if (!StoredResultAsLoaded()) return SaveNotDone();
  // Written before the database: it is the copy of the result when the database fails.
  if (Index >= kSaveReported && Index <= kSaveClose) WriteResultFile();

  SaveWaitCursor wait;
  QCoreApplication::processEvents();
  if (!SaveResult(Index)) {
    wait.restore();
    return SaveNotDone();
  }
  QString status = exam_->ResultStatus;
  if (Index != kSaveDetails) {
    // The stored code: the marks another workstation set beside the result are in it.
    status = state_.stamp.exam;
    exam_->ResultStatus = status;
    ShowResultStatus(*this, status);
    // The result is stored now: the window edits it from here on, as a load would show it.
    if (Text(QStringLiteral("lblMode")) == QLatin1String("NEW RESULT")) SetText(QStringLiteral("lblMode"), QStringLiteral("EDIT RESULT"));
  }
  if (Client().NoDatabaseMode != 1 && Index != kSaveToPACS && !Visible(QStringLiteral("lblNoRequest")) &&
      Client().CustomDBType > 0)
    SaveToHIS(Index, status, verifyUser);
  wait.restore();
  if (Index == kSaveDraft) {
    SetVisible(QStringLiteral("cmdPrintOnly"), true);
    SetVisible(QStringLiteral("cmdPrintPreview"), true);
  }
  switch (Index) {
    case kSaveReported:
      ShowInfoMessage(QStringLiteral("Result Saved. Stauts=Reported"));
      if (Checked(QStringLiteral("chkPrint"))) AutoPrint();
      return;
    case kSaveDraft: return ShowInfoMessage(QStringLiteral("Draft Saved."));
    case kSaveDetails: return ShowInfoMessage(QStringLiteral("Details Saved."));
    case kSaveToPACS: return ShowInfoMessage(QStringLiteral("Saved to PACS."));
    case kSaveVerify:
    case kSaveClose: return ClosingSequence();
    default: return;
  }
}

QString frmResultEntry::InterpretationRtf() const {
  return QString::fromStdString(text::WriteRtf(*txtInterpretBox->document()));
}

bool frmResultEntry::SaveResult(int Index) {
  if (Client().NoDatabaseMode == 1) return false;
  const bool SaveInterpretation = Index != kSaveDetails;
  const QString employee = CurrentEmployeeCode();
  try {
    ResultRow row;
    row.Modality = Text(QStringLiteral("txtModality"));
    row.StudyUID = Text(QStringLiteral("txtStudyUID"));
    row.studyid = Text(QStringLiteral("txtTransNo"));
    row.room_no = Text(QStringLiteral("txtRoom"));
    row.service_rate = Checked(QStringLiteral("optSerCharge(0)")) ? QStringLiteral("REGULAR RATE")
                                                                   : QStringLiteral("EMERGENCY RATE");
    row.refdoctor_id = Text(QStringLiteral("txtRefDocID"));
    row.attdoctor_id = Text(QStringLiteral("txtAttDocID"));
    row.Resident_ID = Text(QStringLiteral("txtResidentID"));
    row.technologist = Text(QStringLiteral("txtTechName"));
    row.exam_diagnosis = Text(QStringLiteral("txtAdmDiag"));
    if (SaveInterpretation) {
      row.exam_result = PlainText(QStringLiteral("txtInterpret"));
      row.exam_result_RTF = InterpretationRtf();
    }
    row.radiologist_id = Text(QStringLiteral("txtRadID"));
    row.Findings = Text(QStringLiteral("txtFindings"));
    row.SignificantFindings =
        SignificantFindingsCode(Checked(QStringLiteral("optConclusion(2)")), Checked(QStringLiteral("optConclusion(1)")));
    row.Conclusion = Text(QStringLiteral("txtConclusion"));
    row.Tags = TagsCode(Checked(QStringLiteral("chkTag(0)")), Checked(QStringLiteral("chkTag(1)")));
    row.verification = SaveVerification(Index);
    if (Index != kSaveDetails) row.status = SavedResultStatus(exam_->ResultStatus, Index);
    row.loaded = state_.stamp;
    state_.stamp = SaveResultRow(row, employee);
    SetText(QStringLiteral("lblLastEditBy"), employee);
    // The names are compared joined as the load joined them, so an unchanged name is not rewritten.
    if (ReferringJoin(*this) != state_.referringAtLoad &&
        UpdateReferringPhysician(row.StudyUID, {Text(QStringLiteral("txtRefDocNameL")), Text(QStringLiteral("txtRefDocNameF")),
                                                Text(QStringLiteral("txtRefDocNameM")),
                                                Text(QStringLiteral("txtRefDocNameT"))}))
      state_.referringAtLoad = ReferringJoin(*this);
    return true;
  } catch (const ResultChanged& change) {
    return RefuseChangedResult(change);
  } catch (const std::exception& e) {
    SaveFailed(e);
    return false;
  }
}

void frmResultEntry::WriteResultFile() {
  try {
    resultentry::WriteResultFile({Text(QStringLiteral("txtRequestNum")), PlainText(QStringLiteral("txtInterpret")),
                                  Text(QStringLiteral("txtRadName")), Text(QStringLiteral("txtTechName")),
                                  exam_->StudyDate});
  } catch (const std::exception& e) {
    SaveMessage(QStringLiteral("Save text file result. ") + ErrorDescription(e));
  }
}

void frmResultEntry::SaveToHIS(int Index, const QString& status, const QString& verifyUser) {
  if (!state_.customDB) state_.customDB = CustomDB().create();
  clsCustomDB& h = *state_.customDB;
  const QString rtf = InterpretationRtf();
  h.Interpretation = rtf;
  h.InterpretationPureText = PlainText(QStringLiteral("txtInterpret"));
  h.ExamTaken = Text(QStringLiteral("lblExamInfo")).trimmed();
  h.Technologist = Text(QStringLiteral("txtTechID"));
  h.Radiologist = Text(QStringLiteral("txtRadName"));
  h.RadCode = Text(QStringLiteral("txtRadID"));
  h.RequestDoctorCode = Text(QStringLiteral("txtRefDocID"));
  h.StudyDate = Text(QStringLiteral("txtTransDate"));
  h.MyobjExam = exam_;
  if (Client().Settings.chkShowFindingsConclusion == 1) {
    if (Client().Options.value(QStringLiteral("chkDebugMode")) == 1) LogMessage(rtf);
    QString tip;
    for (int i = 0; i < 3; ++i) {
      const QString name = QStringLiteral("optConclusion(%1)").arg(i);
      if (Checked(name)) tip = Control(name)->toolTip();
    }
    h.Conclusion = tip + QLatin1Char('|') + Text(QStringLiteral("txtConclusion"));
    h.Tags.clear();
    for (int i = 0; i < 2; ++i) {
      const QString name = QStringLiteral("chkTag(%1)").arg(i);
      if (Checked(name)) h.Tags += Text(name) + QLatin1Char('|');
    }
  }
  h.DicomPath = Client().Settings.Server_Name;
  h.DicomFile.clear();
  h.VerifyUser = verifyUser;
  h.VerifyDate = QDateTime::currentDateTime().toString(QStringLiteral("M/d/yyyy h:mm:ss AP"));
  h.SaveDetailsOnly = Index == kSaveDetails;
  if (Index == kSaveToRIS && status.startsWith(QLatin1Char('V'))) h.VerifyUser = Text(QStringLiteral("txtRadID"));
  h.SaveCustomDBResult();
  if (Index == kSaveToRIS) SaveMessage(QStringLiteral("Saved to RIS."));
}

bool frmResultEntry::AutoPrint() {
  // Without a printer there is nothing Auto Print could put out (a preview's print would fail
  // the same way): the user is told so rather than left to think the page is on its way.
  QString why;
  if (!print::DefaultPrinter(&why)) {
    printFailure_ = why;
    SaveMessage(QStringLiteral("Auto Print - nothing was printed: ") + why);
    return false;
  }
  // Only a page that went out marks the result printed, never the tick alone.
  bool printed = false;
  if (!PrintCurrentResult(false, &printed)) return false;
  if (SaveNeighbourhood& n = SaveNeighbours(); printed && MarkPrinted() && n.SearchVisible()) n.RefreshData();
  return true;
}

void frmResultEntry::ClosingSequence() {
  SaveNeighbourhood& n = SaveNeighbours();
  if (n.SearchVisible()) n.RefreshData();
  // A print that failed (or found no printer) has said that nothing was printed; the result is
  // saved, and the window closes as after any such save.
  if (Checked(QStringLiteral("chkPrint"))) AutoPrint();
  if (Client().Settings.chkAutoSMS == 1) n.ShowMail(*exam_);
  ClearOpenMark();
  if (Checked(QStringLiteral("chkAutoOpenNext"))) {
    UnloadForm(this);
    n.OpenNextPatient();
    return;
  }
  // The viewer that opened this window goes with it only while it holds this one exam; one
  // with further exams added stays open on them.
  if (Client().ExamCount == 1) UnloadFormByHandle(sourceHWND_.toULongLong(), hWnd());
  UnloadForm(this);
}

// ---- Beside the save ----

void frmResultEntry::cmdHist_Click() {
  ClientState& s = Client();
  if (!s.HostAvailable || !s.HostProgram || !s.HostTVrn || !s.HostProgram->Browse()) {
    SaveMessage(QStringLiteral("The result history needs the host program."));
    return;
  }
  SaveWaitCursor wait;
  s.HostTVrn->setStaffAllowEdit(false);
  s.HostProgram->setStaffAllowDelete(false);
  QObject* browse = s.HostProgram->Browse();
  QMetaObject::invokeMethod(browse, "Init");
  const std::pair<const char*, QVariant> properties[] = {
      {"PropTable", QStringLiteral("tblExamResultHist")},
      {"PropDatabaseName", QStringLiteral("DICOM")},
      {"PropOperation", QStringLiteral("F")},
      {"PropFindField1", QStringLiteral("StudyID")},
      {"PropFindLabel1", QStringLiteral("StudyID")},
      {"PropParentWindow", QVariant::fromValue(static_cast<QObject*>(this))},
      {"propviewtoload", QStringLiteral("tblExamResultHist")},
      {"PropFieldNameID", QStringLiteral("examresult_id")},
      {"PropFormUseOnlyBrowseFields", true},
      {"PropFieldNameDesc", QStringLiteral("Modality")},
      {"PropUseAuditStamps", false},
      // The host filters by this text; the study UID and modality are ours, from the database,
      // quotes doubled. The copies are of this exam's result, not of the study's other modalities.
      {"propfilter", QStringLiteral("StudyUID = '") + QuoteSQL(exam_ ? exam_->StudyUID : QString()) +
                         QStringLiteral("' AND Modality = '") + QuoteSQL(exam_ ? exam_->Modality : QString()) +
                         QLatin1Char('\'')}};
  for (const auto& [name, value] : properties) browse->setProperty(name, value);
  s.HostProgram->newbrowse();
}

void frmResultEntry::ResetCaption() { setWindowTitle(QStringLiteral("Result Entry")); }

}  // namespace tavren::client
