// The HIS link to the two outside hospital systems, HOMIS and Caldmoor, on the custom HIS
// connection: HOMIS tables are named with the HOMIS database, Caldmoor's bare (the connection's
// own database). Each routine reports its own errors with its own message.
#include "CustomDBLink.h"
#include "OwnHis.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "platform/db/StatementText.h"
#include "platform/shell/Shell.h"
#include "platform/ui/PromptService.h"

namespace tavren::client::resultentry {

namespace {

// Borrowed reference; the module keeps ownership. The connection lives for the whole run, so
// ensureOpen is asked again before each routine uses it.
db::Connection& OpenCustomHis() {
  db::Connection* c = CustomHisConnection();
  if (!c || !c->ensureOpen()) throw ClientError(QStringLiteral("The custom HIS connection is not open."));
  return *c;
}

// Turns a failed statement into an exception, so a routine stops at its first error and goes to
// its own catch block. Without this, SaveHOMISResult could go on to commit after a failed write.
db::Cursor RunCustom(db::Connection& c, const db::Statement& statement) {
  db::Cursor r = c.exec(ownhis::EmptyTextsKept(statement));
  if (!r.ok()) throw ClientError(r.error());
  return r;
}

// The HOMIS database name is empty until the connection has been opened, so call this only after
// OpenCustomHis.
QString HomisTable(const db::Connection& c, const char* name) {
  return c.dialect().table(HomisDatabaseName(), QString::fromLatin1(name));
}

// Nothing is put between the two parts, so the text passed in must end with its own blank or
// colon.
void ShowLinkError(const char* text, const std::exception& e) {
  ui::prompts().message((QString::fromLatin1(text) + ErrorDescription(e)).toStdString());
}

}  // namespace

// Returns the notes and leaves the order's key in HOMISDOCOIntKey for SaveHOMISResult. The key is
// cleared before anything can fail, so after an error a save cannot write to the order read
// before. An error is shown and the notes come back empty.
QVariant clsCustomDB::GetHOMISResult() {
  QString notes;
  HOMISDOCOIntKey.clear();
  try {
    db::Connection& c = OpenCustomHis();
    // The outer joins keep the order when it has no result or diagnosis yet: the key is then found
    // and the notes are empty. Several diagnoses give several rows, of which only the first is
    // read.
    db::Cursor r = RunCustom(
        c, db::Statement(QStringLiteral("SELECT ORD.docointkey AS INTKEY, RES.notes, DIAG.diagcode, DIAG.tdcode, DIAG.diagtext, "
                                        "DIAG.primediag, DIAG.diagcode_ext AS DIAGEXT FROM %1 ORD "
                                        "LEFT OUTER JOIN %2 RES ON ORD.docointkey = RES.docointkey "
                                        "LEFT OUTER JOIN %3 DIAG ON ORD.enccode = DIAG.enccode WHERE ORD.RequestNum = ?")
                             .arg(HomisTable(c, "hdocord"), HomisTable(c, "hradresult"), HomisTable(c, "hencdiag")),
                         {RequestNum}));
    // An unknown request is a warning, not an error; the key stays empty, and a later save refuses
    // to run.
    if (!r.next()) {
      RequestWarnings = QStringLiteral("Request Info not found.");
    } else {
      HOMISDOCOIntKey = r.text(QStringLiteral("INTKEY"));
      notes = r.text(QStringLiteral("notes"));
      AdmDiag = r.text(QStringLiteral("DIAGEXT"));
    }
  } catch (const std::exception& e) {
    ShowLinkError("Error in GETHOIMISRESULT ", e);
  }
  return notes;
}

// Writes result, film and order status in one transaction, so they are kept together. Expects
// GetHOMISResult to have found the order on this instance.
void clsCustomDB::SaveHOMISResult() {
  try {
    // Without the order's key the save would write a keyless result and mark every keyless order.
    if (HOMISDOCOIntKey.isEmpty()) throw ClientError(QStringLiteral("No HOMIS order for request ") + RequestNum);
    db::Connection& c = OpenCustomHis();
    const db::Dialect& d = c.dialect();
    const ClientState& s = Client();
    const QString employee = s.CurrentUser ? s.CurrentUser->EmployeeCode() : QString();
    QString error;
    // A transaction that cannot start ends the save before anything is written.
    if (!c.writeTransaction(&error)) throw ClientError(error);
    db::Transaction transaction(c, true);

    // Stays empty when the current user has no matching provider; the save still goes on. The
    // inner block ends the cursor's life before the writes begin.
    QString licence;
    {
      db::Cursor doctor = RunCustom(
          c, db::Statement(QStringLiteral("SELECT PROVIDER.licno, %1 AS DOCNAME FROM %2 PROVIDER INNER JOIN %3 DOC "
                                          "ON PROVIDER.employeeid = DOC.employeeid WHERE PROVIDER.employeeid = ?")
                               .arg(d.concat({d.coalesce(QStringLiteral("DOC.lastname"), QStringLiteral("''")),
                                              QStringLiteral("','"),
                                              d.coalesce(QStringLiteral("DOC.firstname"), QStringLiteral("''")),
                                              QStringLiteral("' '"),
                                              d.coalesce(QStringLiteral("DOC.middlename"), QStringLiteral("''"))}),
                                    HomisTable(c, "hprovider"), HomisTable(c, "hpersonal")),
                           {employee}));
      if (doctor.next()) licence = doctor.text(QStringLiteral("licno"));
    }
    const QString result = HomisTable(c, "hradresult");
    const QString film = HomisTable(c, "hradfilm");
    // Tells whether the order already has a row in the table, which decides between insert plus
    // update and update alone.
    const auto exists = [&](const QString& table) {
      return RunCustom(c, db::Statement(QStringLiteral("SELECT DOCOIntKey FROM %1 WHERE DOCOIntKey = ?").arg(table),
                                        {HOMISDOCOIntKey}))
          .next();
    };
    // The film type is always CR, whatever the study's modality.
    if (!exists(result))
      RunCustom(c, db::Statement(QStringLiteral("INSERT INTO %1 (DOCOIntKey, typefilm) VALUES (?, 'CR')").arg(result),
                                 {HOMISDOCOIntKey}));
    // Runs for new and existing rows alike: a first save inserts the keyed row and then fills it
    // here, a second save only updates it. This keeps one path for the text and adds no second
    // row.
    RunCustom(c, db::Statement(QStringLiteral("UPDATE %1 SET notes = ?, datemod = %2, radstat = 'A' WHERE DOCOIntKey = ?")
                                   .arg(result, d.currentTimestamp()),
                               {Interpretation, HOMISDOCOIntKey}));
    // The licence number is written only when the film row is created; a later save changes the
    // notes and date but not radcode.
    if (!exists(film))
      RunCustom(c, db::Statement(
                       QStringLiteral("INSERT INTO %1 (DOCOIntKey, typefilm, radcode) VALUES (?, 'CR', ?)").arg(film),
                       {HOMISDOCOIntKey, licence}));
    RunCustom(c, db::Statement(QStringLiteral("UPDATE %1 SET notes = ?, datemod = %2 WHERE DOCOIntKey = ?")
                                   .arg(film, d.currentTimestamp()),
                               {Interpretation, HOMISDOCOIntKey}));
    // The order is marked last, after both texts are written, and within the same transaction.
    RunCustom(c, db::Statement(QStringLiteral("UPDATE %1 SET dostat = 'I' WHERE docointkey = ?").arg(HomisTable(c, "hdocord")),
                               {HOMISDOCOIntKey}));
    // A refused commit is raised as an error, so the user gets a message instead of a silent loss.
    if (!transaction.commit()) throw ClientError(QStringLiteral("HOMIS did not keep the result."));
  } catch (const std::exception& e) {
    ShowLinkError("Error in SaveCustomResult ", e);
  }
}

// Puts the findings in Interpretation as well as returning them, so the loaded text is what
// SaveCaldmoorResult writes unless the caller changes it. The tags travel the same way through
// pemeresult. No row is not an error: the return value is empty and no warning is set.
QVariant clsCustomDB::GetCALDMOORResult() {
  QString findings;
  try {
    db::Connection& c = OpenCustomHis();
    db::Cursor r = RunCustom(
        c, db::Statement(QStringLiteral("SELECT findings, conclusion, pemeresult FROM xray_results WHERE worklistid = ?"),
                         {RequestNum}));
    if (r.next()) {
      findings = r.text(QStringLiteral("findings"));
      Interpretation = findings;
      Conclusion = r.text(QStringLiteral("conclusion"));
      Tags = r.text(QStringLiteral("pemeresult"));
    }
  } catch (const std::exception& e) {
    ShowLinkError("Error in getting Caldmoor result. ", e);
  }
  return findings;
}

// Adds a row to xray_results and does not update an earlier one. RequestNum serves as the worklist
// ID in both tables.
void clsCustomDB::SaveCaldmoorResult() {
  try {
    db::Connection& c = OpenCustomHis();
    QString pemeid;
    {
      // Newest first, so the latest worklist entry gives the pemeid when a request has several.
      // With none it stays empty and the insert still runs.
      db::Cursor r = RunCustom(
          c, db::Statement(QStringLiteral("SELECT pemeid FROM xray_worklist WHERE worklistid = ? ORDER BY created DESC"),
                           {RequestNum}));
      if (r.next()) pemeid = r.text(QStringLiteral("pemeid"));
    }
    LogMessage(QStringLiteral("PEMEID: ") + pemeid);
    // Twelve values are bound for fifteen columns; plate_no, is_deleted and is_read are fixed in
    // the text. A column added here needs its value at the same place in the list.
    const db::Statement insert(
        QStringLiteral("INSERT INTO xray_results (worklistid, created, patientID, pemeid, plate_no, View, findings, "
                       "conclusion, pemeresult, radiologist, dicom_path, dicom_file, is_deleted, is_read, modified) "
                       "VALUES (?, ?, ?, ?, 'digital', ?, ?, ?, ?, ?, ?, ?, '0', '1', ?)"),
        {RequestNum, MYSQLDateTime(QDateTime::currentDateTime()), PatientID, pemeid, ExamTaken, Interpretation, Conclusion,
         Tags, Radiologist, DicomPath, DicomFile, MYSQLDateTime(QDateTime::currentDateTime())});
    // The log shows the statement with its values; they stay bound in the statement that runs.
    LogMessage(db::StatementLogText(insert));
    // Runs after the logging, so a failed insert can still be read in the log; the "Saved" line
    // follows only on success.
    RunCustom(c, insert);
    LogMessage(QStringLiteral("Saved to Caldmoor ") + RequestNum);
  } catch (const std::exception& e) {
    ShowLinkError("Error in SaveCustomResult :", e);
  }
}

// An invalid or unreadable date gives an empty text. Only the year is padded, and fractions of a
// second are dropped.
QVariant clsCustomDB::MYSQLDateTime(const QVariant& arg) {
  const QDateTime t = arg.toDateTime();
  if (!t.isValid()) return QString();
  const QDate d = t.date();
  const QTime h = t.time();
  // Each arg fills the lowest marker left, so the calls must stay in the order year to second.
  return QStringLiteral("%1-%2-%3 %4:%5:%6")
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(d.month())
      .arg(d.day())
      .arg(h.hour())
      .arg(h.minute())
      .arg(h.second());
}

}  // namespace tavren::client::resultentry
