// The own HIS's request and result reading: the request with its reasons, the admission diagnosis
// or out-patient complaint, any result the HIS already has, and who pays for the exam.
#include "CustomDBLink.h"
#include "OwnHis.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"

namespace tavren::client::resultentry {

namespace {

// Builds the text shown for a request held in the HIS and fills the link's fields along the way.
// Reading starts from the revenue that serves Modality, since its request and result tables are
// the ones queried; the request row then gives the admission number, which leads to the diagnosis,
// and the result row comes last. Finding who pays is a separate path that needs only the admission
// number and the current exam. Database failures are not caught here but pass to the caller as
// ClientError.
const QString kBreak = QStringLiteral("\r\n");

// Surrounding blanks are ignored, and the whole remaining text must parse as a number: " 20451 "
// passes, while "20451B" and an empty text do not.
bool IsNumericText(const QString& text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}

}  // namespace

// Details is assigned only after the read returns, so a ClientError leaves its earlier text in
// place. With no usable revenue it becomes empty.
void clsCustomDB::GetTAVRENHISResult() { Details = ReadTAVRENHISResult(); }

QString clsCustomDB::ReadTAVRENHISResult() {
  FindRevenueForModality();
  QString head = QStringLiteral("Request Num: ") + RequestNum + kBreak;
  db::Statement list = LoadRequestSQL(Modality);
  // An empty statement means that no revenue serves the modality. The return comes before the
  // request fields are cleared, so they keep their earlier values.
  if (list.sql.isEmpty()) return {};
  // LoadRequestSQL ends after its joins, so the condition and then the row limit can be appended
  // in that order. Only the first row is read below.
  list.sql += QStringLiteral(" WHERE RequestNum = ?") + RequestListLimit();
  list.bind(RequestNum);
  db::Cursor req = ownhis::Run(list);
  HospNum.clear();
  ImagingReason.clear();
  SWFIN.clear();
  QString text;
  if (!req.next()) {
    text = head + QStringLiteral("Warning: Request Info not found, verify accession/request number was entered correctly. ") +
           RequestNum + kBreak;
    RequestWarnings = QStringLiteral("Request Info not found.");
  } else {
    HospNum = req.text(QStringLiteral("HN"));
    ItemCode = req.text(QStringLiteral("ItemCode"));
    // A different patient only adds a warning and the reading goes on, whereas ReadRequestDates
    // stops at the same mismatch.
    if (PatientID != HospNum) head += QStringLiteral("Warning: Mismatch Patient ID in request...") + HospNum + kBreak;
    const QString idn = req.text(QStringLiteral("IDN"));
    // A request without an admission number leaves AdmissionNum as it was before the call.
    if (!idn.isEmpty()) {
      AdmissionNum = idn;
      head += QStringLiteral("Adm#: ") + AdmissionNum + kBreak +
              (AdmissionNum.contains(QLatin1Char('b'), Qt::CaseSensitive) ? QStringLiteral("Out-Patient")
                                                                          : QStringLiteral("In-Patient"));
    }
    // The request's own reasons and those of the cash assessment are kept apart. The latter come
    // through an outer join on RefNum, so a request that was never assessed for cash still returns
    // its row.
    const QString xrrImaging = req.text(QStringLiteral("XrrImagingReason"));
    const QString cashImaging = req.text(QStringLiteral("CASHImagingReason"));
    const QString xrrSurgical = req.text(QStringLiteral("XrrSurgicalReason"));
    const QString cashSurgical = req.text(QStringLiteral("CASHSurgicalReason"));
    text = head + QStringLiteral("ExamName: ") + req.text(QStringLiteral("ExamName")) + QStringLiteral(",  ") +
           QStringLiteral("Req.Doc: ") + req.text(QStringLiteral("DOCNAME")) + kBreak + QStringLiteral("Imaging Reason: ") +
           xrrImaging + QLatin1Char(' ') + cashImaging + kBreak + QStringLiteral("Surgical Reason: ") + xrrSurgical +
           QLatin1Char(' ') + cashSurgical + kBreak;
    ImagingReason = QStringLiteral("Reason: ") + xrrImaging + QLatin1Char(' ') + cashImaging + QStringLiteral(". ") +
                    QStringLiteral(" Surgical reason:") + xrrSurgical + QLatin1Char(' ') + cashSurgical +
                    QStringLiteral(". ");
    SWFIN = req.text(QStringLiteral("SWFIN"));
    // The state is put above everything gathered so far. SaveTAVRENResult writes the "Y"; a code
    // other than these three adds no line.
    if (SWFIN == QLatin1String("X")) text.prepend(QStringLiteral("Request Pending ") + kBreak);
    else if (SWFIN == QLatin1String("Y")) text.prepend(QStringLiteral("Request with Result ") + kBreak);
    else if (SWFIN == QLatin1String("C")) text.prepend(QStringLiteral("Request Cancelled ") + kBreak);
  }
  // Releases the request's cursor before more statements run on the same shared connection.
  req = {};

  // This also runs when the request was not found, using the admission number the link already
  // held. The call sets Room as well as returning the diagnosis.
  if (!AdmissionNum.isEmpty()) {
    const QString diagnosis = GetAdmissionDiagnosis();
    text += QStringLiteral("Diagnosis: ") + diagnosis + kBreak + kBreak;
    if (!diagnosis.isEmpty()) ImagingReason = ImagingReason.trimmed() + QLatin1Char(' ') + diagnosis;
  }

  // The result is looked up even when the request row is missing. resultTable_ is filled by now,
  // because LoadRequestSQL returned a statement.
  db::Cursor res = ownhis::Run(db::Statement(
      QStringLiteral("SELECT hospnum, idnum, interpretation, interpretationpuretext, RequestDoctorCode, RadCode, ExamTaken, "
                     "TranscribedByID, VerifyByID, VerifyDate, RadTech, EditedByID, EditedDate FROM %1 WHERE RequestNum = ?")
          .arg(ownhis::Table("Radiology", resultTable_)),
      {RequestNum}));
  if (!res.next()) return text;
  text += QStringLiteral("--------Result--------") + kBreak;
  // GetDoctorContact needs these two arguments; nothing here reads them afterwards.
  QString email, cell;
  const QString taken = res.text(QStringLiteral("ExamTaken"));
  // ExamTaken is replaced only by a non-empty value, while the codes below are overwritten even by
  // an empty one.
  if (!taken.isEmpty()) {
    ExamTaken = taken;
    text += QStringLiteral("Exam Taken: ") + ExamTaken + kBreak;
  }
  RequestDoctorCode = res.text(QStringLiteral("RequestDoctorCode"));
  if (!RequestDoctorCode.isEmpty())
    text += QStringLiteral("Requesting Doctor: ") + GetDoctorContact(RequestDoctorCode, email, cell) + kBreak;
  RadCode = res.text(QStringLiteral("RadCode"));
  if (!RadCode.isEmpty()) text += QStringLiteral("Rad: ") + GetDoctorContact(RadCode, email, cell) + kBreak;
  const QString transcriber = res.text(QStringLiteral("TranscribedByID"));
  if (!transcriber.isEmpty()) text += QStringLiteral("Transcribe by: ") + GetEmployeeName(transcriber) + kBreak;
  // SaveTAVRENResult takes a non-empty VerifyUser to mean a verified result, so what is read here
  // also steers a later save by this object.
  VerifyUser = res.text(QStringLiteral("VerifyByID"));
  if (!VerifyUser.isEmpty())
    text += QStringLiteral("Verify by: ") + GetEmployeeName(VerifyUser) + QStringLiteral(" (") +
            ownhis::DateText(res, QStringLiteral("VerifyDate")) + QStringLiteral(")") + kBreak;
  Technologist = res.text(QStringLiteral("RadTech"));
  if (!Technologist.isEmpty()) text += QStringLiteral("Rad Tech: ") + GetEmployeeName(Technologist) + kBreak;
  // The editor's code, not a name.
  text += QStringLiteral("Edit by: ") + res.text(QStringLiteral("EditedByID")) + QLatin1Char(' ') +
          ownhis::DateText(res, QStringLiteral("EditedDate")) + kBreak;
  CustomDBResult = res.text(QStringLiteral("interpretation"));
  InterpretationPureText = res.text(QStringLiteral("interpretationpuretext"));
  return text;
}

// The form of the admission number picks the source: a numeric one is looked up among in-patients,
// one with "B" among out-patient visits, and others give an empty text. Room is set on the way.
QString clsCustomDB::GetAdmissionDiagnosis() {
  const ClientState& s = Client();
  if (s.CustomDBType != 1 || s.NoDatabaseMode == 1) return {};
  if (IsNumericText(AdmissionNum)) {
    db::Cursor pat = ownhis::Run(db::Statement(
        QStringLiteral("SELECT MAS.lastname, PAT.RoomID FROM %1 MAS LEFT OUTER JOIN %2 PAT ON MAS.hospnum = PAT.hospnum "
                       "WHERE PAT.IDNum = ?")
            .arg(ownhis::Table("patient_data", QStringLiteral("tbmaster")),
                 ownhis::Table("patient_data", QStringLiteral("tbpatient"))),
        {AdmissionNum}));
    if (!pat.next()) return {};
    Room = pat.text(QStringLiteral("RoomID"));
    pat = {};
    db::Cursor history = ownhis::Run(
        db::Statement(QStringLiteral("SELECT AdmDiagnosis FROM %1 WHERE IDNum = ?")
                          .arg(ownhis::Table("patient_data", QStringLiteral("tbPatientHistory"))),
                      {AdmissionNum}));
    if (history.next()) return history.text(QStringLiteral("AdmDiagnosis"));
    return {};
  }
  // Out-patient visits are told by an upper-case "B" here (a lower-case "b" elsewhere).
  if (!AdmissionNum.contains(QLatin1Char('B'), Qt::CaseSensitive)) return {};
  // Set before the query, so Room stays "OPD" even when no visit row is found.
  Room = QStringLiteral("OPD");
  db::Cursor visit = ownhis::Run(
      db::Statement(QStringLiteral("SELECT ChiefComplaints, Findings, ImagingReason, SurgicalReason FROM %1 WHERE IDNum = ?")
                        .arg(ownhis::Table("patient_data", QStringLiteral("tbOutPatientHistory"))),
                    {AdmissionNum}));
  if (!visit.next()) return {};
  const QString complaints = visit.text(QStringLiteral("ChiefComplaints"));
  const QString findings = visit.text(QStringLiteral("Findings"));
  // With neither text present the bare labels are not returned, because the caller would append
  // them to ImagingReason.
  if (findings.isEmpty() && complaints.isEmpty()) return {};
  return QStringLiteral("Chief Complaint:") + complaints + QStringLiteral(". Findings:") + findings;
}

// Turns the admission's account number into a payer. With PatientID "5001", account "5001" gives
// "PERSONAL"; account "C12" gives the company of that number, or stays "C12" when tbcoCompany has
// no such row.
void clsCustomDB::GetHMO() {
  if (Client().CustomDBType != 1 || !MyobjExam) return;
  QString& hmo = MyobjExam->HMO;
  // hmo refers to the exam's own field, so clearing it first means that each later early return
  // leaves no payer from a previous lookup.
  hmo.clear();
  if (AdmissionNum.isEmpty()) return;
  const QString table = AdmissionNum.contains(QLatin1Char('b'), Qt::CaseSensitive) ? QStringLiteral("tboutpatient")
                                                                                    : QStringLiteral("tbpatient");
  db::Cursor account = ownhis::Run(db::Statement(QStringLiteral("SELECT PAT.accountnum FROM %1 PAT WHERE PAT.idnum = ?")
                                                     .arg(ownhis::Table("patient_data", table)) +
                                                     ownhis::SqlDialect().limit(1),
                                                 {AdmissionNum}));
  if (!account.next()) return;
  hmo = account.text(QStringLiteral("accountnum"));
  account = {};
  if (hmo == PatientID) {
    hmo = QStringLiteral("PERSONAL");
    return;
  }
  db::Cursor company = ownhis::Run(db::Statement(
      QStringLiteral("SELECT Company FROM %1 WHERE AccountNum = ?").arg(ownhis::Table("build_file", QStringLiteral("tbcoCompany"))),
      {hmo}));
  if (company.next()) hmo = company.text(QStringLiteral("Company"));
}

}  // namespace tavren::client::resultentry
