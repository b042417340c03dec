// The own HIS's result saving: the result row, the request's mark and, once verified, the
// history row and the patient's queue entry, and the nurse log. One save is one transaction on the
// client's shared connection, so a statement the HIS refuses leaves none of the save behind.
#include "CustomDBLink.h"
#include "OwnHis.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"

#include <QLocale>

namespace tavren::client::resultentry {

namespace {

// Writes a finished or partly edited result back into the HIS from the link's fields. The save
// looks up the revenue again, makes sure the result row exists, updates it and marks the request;
// a verified result also goes to the history and queue tables, and a nurse log entry is updated if
// there is one. Every write passes through one helper that keeps empty texts from becoming NULL.
// Failures end in a message to the user, not in an exception, so callers get no sign of them.
const QString kMasterResult = QStringLiteral("tbResultMaster");
// When a revenue uses one of these two tables, the request number alone is not taken as the key,
// and RevenueID is added to each condition on it.
const QString kMasterRequest = QStringLiteral("tbRequestMaster");

// With no user signed in this is a null text, which WriteToHis turns into an empty one.
QString CurrentUserID() {
  const ClientState& s = Client();
  return s.CurrentUser ? s.CurrentUser->UserID() : QString();
}

// A HIS date the caller hands over as text ("M/d/yyyy", with " h:mm:ss AM"), bound as a date.
QVariant HisSaveDateValue(const QString& text) {
  const QString t = text.trimmed();
  // A blank date is bound as null, so the column is emptied instead of receiving an empty text.
  if (t.isEmpty()) return db::Statement::null();
  const QLocale c = QLocale::c();
  // Tried in order, month first, so 3/4 is the fourth of March. A time such as 14:05:00 without AM
  // or PM falls to the third form, and a bare date to the last, which gives midnight. The C locale
  // keeps AM and PM readable whatever language the client runs in.
  for (const char* form : {"M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP", "M/d/yyyy H:mm:ss", "M/d/yyyy"}) {
    const QDateTime value = c.toDateTime(t, QString::fromLatin1(form));
    if (value.isValid()) return value;
  }
  const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
  if (iso.isValid()) return iso;
  // Kept as given: the HIS says whether it takes it (and the save is undone when not).
  return t;
}

db::Cursor WriteToHis(const db::Statement& statement) { return ownhis::Run(ownhis::EmptyTextsKept(statement)); }

}  // namespace

db::Statement ownhis::EmptyTextsKept(db::Statement statement) {
  for (QVariant& v : statement.values)
    if (v.typeId() == QMetaType::QString && v.toString().isNull()) v = QString::fromLatin1("");
  return statement;
}

void clsCustomDB::SaveTAVRENResult() {
  try {
    FindRevenueForModality();
    if (resultTable_.isEmpty()) {
      ui::prompts().message("Cannot update HIS.");
      return;
    }
    db::Connection* connection = Client().DBConnection;
    // This text is reported when there is no connection object at all; ensureOpen can replace it
    // with its own reason.
    QString why = QStringLiteral("The database connection is not open.");
    if (!connection || !connection->ensureOpen(&why)) throw ClientError(why);
    const QString result = ownhis::Table("Radiology", resultTable_);
    const QString request = ownhis::Table("Radiology", requestTable_);
    const QString nurseLog = ownhis::Table("Station", QStringLiteral("tbNurseLogBook"));
    const bool master = resultTable_ == kMasterResult;
    const QString userId = CurrentUserID();
    // One time is used for the edit, result, history and nurse log dates, so the rows of one save
    // agree.
    const QDateTime now = QDateTime::currentDateTime().addMSecs(-QTime::currentTime().msec());

    // SQLite attaches no database inside a transaction: whatever the save names is attached first.
    WriteToHis(db::Statement(QStringLiteral("SELECT 1 FROM %1, %2 WHERE 1 = 0").arg(result, nurseLog)));
    QString error;
    // From here until the commit, any throw leaves the block with the transaction uncommitted.
    if (!connection->writeTransaction(&error)) throw ClientError(error);
    db::Transaction transaction(*connection, true);

    db::Statement find(QStringLiteral("SELECT hospnum FROM %1 WHERE RequestNum = ?").arg(result), {RequestNum});
    if (master) {
      find.sql += QStringLiteral(" AND RevenueID = ?");
      find.bind(RevenueID);
    }
    // A missing row is inserted with its keys only, so new and existing results are filled by the
    // same UPDATE below.
    if (!WriteToHis(find).next()) {
      if (master)
        WriteToHis(db::Statement(QStringLiteral("INSERT INTO %1 (RequestNum, hospnum, idnum, RevenueID) VALUES (?, ?, ?, ?)")
                                      .arg(result),
                                  {RequestNum, PatientID, AdmissionNum, RevenueID}));
      else
        WriteToHis(db::Statement(QStringLiteral("INSERT INTO %1 (RequestNum, hospnum, idnum) VALUES (?, ?, ?)").arg(result),
                                  {RequestNum, PatientID, AdmissionNum}));
    }

    // The SET list grows with the case, and each bind must follow the order of its question marks:
    // an unverified save of details only binds 6 values, and a full verified one in the master
    // table binds 14.
    db::Statement update(QStringLiteral("UPDATE %1 SET EditedByID = ?, EditedDate = ?, RequestDoctorCode = ?, RadTech = ?")
                             .arg(result),
                         {userId, now, RequestDoctorCode, Technologist});
    // An unverified save leaves the verification columns as they are.
    if (!VerifyUser.isEmpty()) {
      update.sql += QStringLiteral(", VerifyByID = ?, VerifyDate = ?");
      update.bind(VerifyUser).bind(HisSaveDateValue(VerifyDate));
    }
    // Saving details only must not touch the interpretation, its date or the radiologist already
    // stored.
    if (!SaveDetailsOnly) {
      update.sql += QStringLiteral(", Interpretation = ?, InterpretationPureText = ?, ResultDate = ?, RadCode = ?, "
                                   "RadiologistName = ?");
      update.bind(Interpretation).bind(InterpretationPureText).bind(now).bind(RadCode).bind(Radiologist);
    }
    update.sql += QStringLiteral(", ExamDate = ? WHERE RequestNum = ?");
    update.bind(HisSaveDateValue(StudyDate)).bind(RequestNum);
    if (master) {
      update.sql += QStringLiteral(" AND RevenueID = ?");
      update.bind(RevenueID);
    }
    WriteToHis(update);

    db::Statement mark(QStringLiteral("UPDATE %1 SET SwFin = 'Y'").arg(request));
    // An empty doctor code leaves the request's own code in place, although the result row above
    // takes the empty value.
    if (!RequestDoctorCode.isEmpty()) {
      mark.sql += QStringLiteral(", RequestDoctorCode = ?");
      mark.bind(RequestDoctorCode);
    }
    mark.sql += QStringLiteral(" WHERE RequestNum = ?");
    mark.bind(RequestNum);
    // Tested apart from the result table, because a revenue names its request and result tables
    // independently.
    if (requestTable_ == kMasterRequest) {
      mark.sql += QStringLiteral(" AND RevenueID = ?");
      mark.bind(RevenueID);
    }
    WriteToHis(mark);

    if (!VerifyUser.isEmpty()) {
      // Each verified save adds another history row, and a revenue without a history table skips
      // this but still updates the queue below.
      if (!historyTable_.isEmpty())
        WriteToHis(db::Statement(
            QStringLiteral("INSERT INTO %1 (HospNum, IDNum, RequestNum, ItemCode, RadCode, Interpretation, XrayNum, "
                           "TranscribedByID, RadCode2, Remarks, VerifyByID, VerifyDate, Version) "
                           "VALUES (?, ?, ?, '', ?, ?, '', ?, '', '', ?, ?, '1')")
                .arg(ownhis::Table("Radiology", historyTable_)),
            {PatientID, AdmissionNum, RequestNum, RadCode, Interpretation, userId, userId, now}));
      WriteToHis(db::Statement(QStringLiteral("UPDATE %1 SET Status = 'W' WHERE RequestNum = ? AND RevenueID = ?")
                                    .arg(ownhis::Table("Radiology", QStringLiteral("tbRISPatientQueueNo"))),
                                {RequestNum, RevenueID}));
    }

    // The log is probed by patient and admission only; the update is narrower, touching just the
    // entries of this revenue and of the ItemCode that the reading methods fill.
    if (WriteToHis(db::Statement(QStringLiteral("SELECT HospNum FROM %1 WHERE HospNum = ? AND IDNum = ?").arg(nurseLog),
                                  {PatientID, AdmissionNum}))
            .next())
      WriteToHis(db::Statement(QStringLiteral("UPDATE %1 SET RecordStatus = 'W', ResultBy = ?, ResultDate = ? "
                                               "WHERE HospNum = ? AND IDNum = ? AND RevenueID = ? AND ItemID = ?")
                                    .arg(nurseLog),
                                {RadCode, now, PatientID, AdmissionNum, RevenueID, ItemCode}));
    // A failed commit is reported like any refused statement, through the handler below.
    if (!transaction.commit()) throw ClientError(QStringLiteral("The HIS did not keep the result."));
  } catch (const std::exception& e) {
    ui::prompts().message((QStringLiteral("Error in SaveCustomResult ") + ErrorDescription(e)).toStdString());
  }
}

}  // namespace tavren::client::resultentry
