/*
 * Supplies the texts around a study's status: the stored interpretation, and the comparison of an
 * exam's patient with the hospital system. Database reads go through runChecked, which turns a
 * missing connection or a failed statement into a ClientError, so callers get either a usable
 * cursor or an exception. ReadInterpretation and ReadHisPatient copy what they need out of a
 * cursor and drop it before calling further routines. DeleteImageRow uses the same path for its
 * one change.
 */
#include "StudyStatusLine.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/General.h"
#include "client/core/ResultPrint.h"
#include "client/core/ResultStatus.h"
#include "client/result-entry/CustomDBLink.h"

namespace tavren::client {

namespace {

db::Connection& statusConnection() {
  db::Connection* c = Client().DBConnection;
  // Set beforehand because ensureOpen is not called for a null connection, and the exception needs
  // a text then as well.
  QString why = QStringLiteral("The database connection is not open.");
  if (!c || !c->ensureOpen(&why)) throw ClientError(why);
  return *c;
}

db::Cursor runChecked(const db::Statement& sql) {
  db::Cursor r = statusConnection().exec(sql);
  if (!r.ok()) throw ClientError(r.error());
  return r;
}

// Commas inside the name go too, not just at its ends: "REYES, JR" becomes "REYES JR".
QString withoutCommas(QString name) { return name.remove(QLatin1Char(',')).trimmed(); }

}  // namespace

bool CanMarkStudy(const QString& role, bool viewOnly) {
  return !viewOnly && role != QLatin1String("Department") && role != QLatin1String("byLoc");
}

QString InterpretationText(const QString& examResult, const QString& radiologist, const QString& resultStatus) {
  return InterpretationText(examResult, radiologist, ResultIsVerified(resultStatus));
}

QString InterpretationText(const QString& examResult, const QString& radiologist, bool verified) {
  // Without a result there is no text at all, so neither the radiologist line nor the unverified
  // notice can appear alone.
  if (examResult.isEmpty()) return {};
  QString text = examResult + QStringLiteral("\n\nRadiologist: ") + radiologist;
  if (!verified) text = QStringLiteral("(result is not verified.)\n") + text;
  return text;
}

StoredInterpretation ReadInterpretation(const QString& StudyUID, const QString& Modality) {
  // The left join keeps a study that has no result for this modality: it is found, with empty
  // text. The inner join drops a study without its patient row, which then counts as not found.
  // Modality is bound first because its placeholder stands in the join, ahead of the WHERE.
  db::Cursor r = runChecked(db::Statement(
      QStringLiteral("SELECT COALESCE(er.exam_result, '') AS exam_result, COALESCE(er.radiologist_id, '') AS radiologist_id, "
                     "er.ResultStatus AS exam_status, st.ResultStatus AS resultstatus FROM %1 st INNER JOIN %2 pt ON st.PatientID_FKey = pt.PatientID "
                     "LEFT OUTER JOIN %3 er ON er.StudyUID = st.StudyUID AND er.Modality = ? WHERE st.StudyUID = ?")
          .arg(ClientTable("DICOM", "StudyTable"), ClientTable("DICOM", "PatientTable"), ClientTable("DICOM", "tblExamResult")),
      {Modality, StudyUID}));
  StoredInterpretation stored;
  if (!r.next()) return stored;
  stored.found = true;
  stored.resultStatus = r.text(QStringLiteral("resultstatus"));
  const QString result = r.text(QStringLiteral("exam_result"));
  const QString radiologistId = r.text(QStringLiteral("radiologist_id"));
  // Whether this exam's result is verified is its own word, where a study of several exams keeps it.
  const bool verified = ResultIsVerified(ExamResultStatus(
      stored.resultStatus,
      r.isNull(QStringLiteral("exam_status")) ? std::nullopt : std::optional<QString>(r.text(QStringLiteral("exam_status")))));
  r = {};
  // The study still counts as found and keeps its status; only the text stays empty.
  if (result.isEmpty()) return stored;
  QString email, cellPhone;
  stored.text = InterpretationText(result, GetDoctorContact(radiologistId, email, cellPhone), verified);
  return stored;
}

QString PacsLastName(const QString& patientName) {
  QString rest = patientName;
  return withoutCommas(NextToken(rest, QStringLiteral(",")));
}

QString HisLastName(const QString& lastname) { return withoutCommas(lastname); }

bool HisCheckApplies(int customDBType, int noDatabaseMode) { return customDBType == 1 && noDatabaseMode != 1; }

// Fills the view step by step, so when an exception ends the routine the view holds whatever was
// written up to then.
void ReadHisPatient(const ExamPtr& exam, const QString& hospNum, const HisLinkFactory& link, HisPatientView& view) {
  if (!exam) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  view.colour = kHisChecked;
  // The box decides the table; the exam's patient ID is what is sought in it.
  const char* table = hospNum.startsWith(QLatin1Char('T')) ? "tbcashpatient" : "tbmaster";
  db::Cursor r = runChecked(db::Statement(
      QStringLiteral("SELECT lastname, firstname, birthdate FROM %1 WHERE hospnum = ?").arg(ClientTable("patient_data", table)),
      {exam->PatientID}));
  if (!r.next()) {
    // Replaces the text the caller passed in, where the other branches append to it, and the HIS
    // link is not asked.
    view.text = QStringLiteral("Patient not found in Hospital System (or wrong Pat.ID num).");
    view.colour = kHisMismatch;
    return;
  }
  const QString lastname = r.text(QStringLiteral("lastname"));
  view.text += QStringLiteral("\n") + lastname + QStringLiteral(", ") + r.text(QStringLiteral("firstname")) +
               QStringLiteral(" (") + r.text(QStringLiteral("birthdate")) + QStringLiteral(") - PatID:") + hospNum;
  r = {};
  const QString pacsLast = PacsLastName(exam->PatientName());
  // Upper and lower case count as different here. A mismatch changes the text and colour but does
  // not stop the routine: the HIS result is still fetched.
  if (pacsLast != HisLastName(lastname)) {
    view.text += QStringLiteral("\nName Mismatch...") + pacsLast;
    view.colour = kHisMismatch;
  }
  std::unique_ptr<resultentry::clsCustomDB> his = link ? link() : nullptr;
  if (!his) throw ClientError(QStringLiteral("The HIS link is not available."));
  // All inputs have to be set before GetCustomDBResult runs, as the fields read afterwards are its
  // output. The patient number is the one from the box, not the exam's.
  his->MyobjExam = exam;
  his->PatientID = hospNum;
  his->RequestNum = exam->AccessionNum;
  his->Modality = exam->Modality;
  his->GetCustomDBResult();
  // An empty admission number leaves the caller's idNum as it was.
  if (!his->AdmissionNum.isEmpty()) view.idNum = his->AdmissionNum;
  view.text += QStringLiteral("\n") + his->Details;
  view.resultRtf = his->CustomDBResult;
}

// Both UIDs must match for a row to go. A pair that matches nothing raises no error, and only the
// table row is removed here.
void DeleteImageRow(const QString& instanceUID, const QString& seriesUID) {
  runChecked(db::Statement(
      QStringLiteral("DELETE FROM %1 WHERE InstanceUID = ? AND SeriesUID_FKey = ?").arg(ClientTable("DICOM", "ImageTable")),
      {instanceUID, seriesUID}));
}

}  // namespace tavren::client
