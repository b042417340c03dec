// The own HIS's revenues, request list and request check. Each revenue (a billing section) names
// its own request, result and history tables in the Radiology database; those names are data, so
// a name is used only when it is a plain identifier of a table that exists.
#include "CustomDBLink.h"
#include "OwnHis.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/LogRoutines.h"
#include "platform/db/Migrations.h"

#include <vector>

namespace tavren::client::resultentry {

namespace {

// The databases the own HIS's statements name besides the shell's own.
const char* const kHisDatabases[] = {"Radiology", "Billing", "Station", "patient_data", "build_file"};

// The part of a tbRadiologyRevenues row that the lookup needs. The table names are unchecked data
// until usable is 1.
struct RevenueRow {
  QVariant revenueId, dicomModality, requestTable, resultTable, historyTable;
  int usable = 0;  // 0 not yet checked, 1 its tables are usable, -1 refused
};

// Kept for the run, like the HIS's revenue table it mirrors; a connection to another database
// (another site) reads its own.
struct RevenueCache {
  // Kept apart from rows, so that a revenue table with no rows still counts as read and is not
  // queried again.
  bool loaded = false;
  QString database;
  std::vector<RevenueRow> rows;
};

// One cache serves the whole process. It is handed out by reference because FindRevenueForModality
// writes each row's usable mark back into it.
RevenueCache& revenues() {
  static RevenueCache cache;
  return cache;
}

// Joins the settings that tell one database from another, for example "|his1|3306|ris" when the
// directory is empty. Without a connection the key is empty.
QString connectionKey() {
  const db::Connection* c = Client().DBConnection;
  if (!c) return {};
  const db::ConnectionSettings& s = c->settings();
  return s.directory + QLatin1Char('|') + s.host + QLatin1Char('|') + QString::number(s.port) + QLatin1Char('|') +
         s.database;
}

// Reads the revenue rows once per connection key; a changed key causes a new read, and the fresh
// rows start with usable at 0.
void LoadRevenueTable() {
  RevenueCache& cache = revenues();
  const QString key = connectionKey();
  if (cache.loaded && cache.database == key) return;
  db::Cursor r = ownhis::Run(db::Statement(
      QStringLiteral("SELECT GType, Description, Form, RevenueID, DeptNum, SectionName, RefNumSuffix, SortOrder, Active, "
                     "Common, LocationID, ChargeSlipNum, RequestNum, DICOMModality, RequestTableName, ResultTableName, "
                     "HistoryTableName FROM %1")
          .arg(ownhis::Table("Radiology", QStringLiteral("tbRadiologyRevenues")))));
  std::vector<RevenueRow> rows;
  // The numbers are positions in the SELECT list counted from 0: RevenueID is 3, DICOMModality 13,
  // and the request, result and history table names 14 to 16. A column added or moved in the
  // statement must be matched here.
  while (r.next())
    rows.push_back({r.value(3), r.value(13), r.value(14), r.value(15), r.value(16)});
  // The cache changes only after the query has succeeded, so a ClientError from Run leaves the
  // former contents whole.
  cache.rows = std::move(rows);
  cache.database = key;
  cache.loaded = true;
}

bool TableExists(const char* database, const QString& name) {
  db::Connection* c = Client().DBConnection;
  // The identifier test comes first because the name will be spliced into SQL text, where it
  // cannot be bound as a value.
  if (!c || !db::Connection::isIdentifier(name)) return false;
  db::MigrationContext ctx(*c, QString::fromLatin1(database));
  if (ctx.tableExists(name)) return true;
  // A catalog that could not be read says nothing of the table: a database that is down must
  // not pass for a missing table (a revenue refused, a search that finds nothing).
  if (QString why; !c->ensureOpen(&why)) throw ClientError(why);
  return false;
}

// Why the revenue's tables cannot be used, or nothing when they can.
QString UnusableTables(const RevenueRow& row) {
  // Only the history table may be left blank; SaveTAVRENResult then writes no history row. A
  // history name that is given must exist like the others.
  const auto check = [](const QVariant& name, bool optional) -> QString {
    const QString text = name.toString();
    if (optional && text.isEmpty()) return {};
    if (!TableExists("Radiology", text)) return QStringLiteral("\"") + text + QStringLiteral("\" is no table of Radiology");
    return {};
  };
  // Checking stops at the first bad name, so the log shows one reason even if several tables are
  // missing.
  for (const auto& [name, optional] :
       {std::pair{row.requestTable, false}, std::pair{row.resultTable, false}, std::pair{row.historyTable, true}}) {
    const QString why = check(name, optional);
    if (!why.isEmpty()) return why;
  }
  return {};
}

// The word builds three names: the catalogue table tbCo<word>, its name column <word> and its id
// column <word>ID. The key is the request table's column that is matched with that id.
struct ExamWord {
  const char* word;
  const char* key;
};

// The comparison is exact and case-sensitive. "CT" gives table tbCoCTExam joined on Code =
// CTExamID, and "MG" gives tbCoOtherRevenue joined on ItemID = OtherRevenueID; a modality not
// listed uses OtherRevenue with Code.
ExamWord ExamWordOf(const QString& modality) {
  if (modality == QLatin1String("CR") || modality == QLatin1String("DR") || modality == QLatin1String("DX"))
    return {"XrayExam", "Code"};
  if (modality == QLatin1String("US")) return {"UltraExam", "Code"};
  if (modality == QLatin1String("CT")) return {"CTExam", "Code"};
  if (modality == QLatin1String("NM")) return {"NucExam", "ItemID"};
  if (modality == QLatin1String("MG")) return {"OtherRevenue", "ItemID"};
  return {"OtherRevenue", "Code"};
}

}  // namespace

namespace ownhis {

// Without an open connection the databases are skipped and RunOnClient's own failure is what gets
// thrown. The databases are ensured on every call, also inside a save's transaction, which is why
// SaveTAVRENResult runs a harmless statement through here before it begins one.
db::Cursor Run(const db::Statement& statement) {
  db::Connection* c = Client().DBConnection;
  if (c && c->ensureOpen()) {
    QString error;
    for (const char* d : kHisDatabases)
      if (!c->ensureDatabase(QString::fromLatin1(d), &error)) throw ClientError(error);
  }
  db::Cursor r = RunOnClient(statement);
  // The cursor's error is tested before it is handed out, so callers need not tell a refused
  // statement from one that found no rows.
  if (!r.ok()) throw ClientError(r.error());
  return r;
}

// The SQLite fallback lets statement text be built even when there is no connection.
db::Dialect SqlDialect() {
  db::Connection* c = Client().DBConnection;
  return c ? c->dialect() : db::Dialect(db::Backend::SQLite);
}

QString Table(const char* database, const QString& name) { return SqlDialect().table(QString::fromLatin1(database), name); }

std::optional<QDateTime> DateValue(const db::Cursor& row, const QString& column) { return row.dateTime(column); }

QString DateText(const db::Cursor& row, const QString& column) {
  const auto value = row.dateTime(column);
  // Text that does not read as a date is shown as the HIS stored it instead of being dropped.
  return value ? HisDateText(*value) : row.text(column);
}

// Drops the usable marks together with the rows. A revenue refused for a missing table stays
// refused on the same connection until this is called.
void ForgetRevenues() { revenues() = RevenueCache(); }

}  // namespace ownhis

// Picks the first revenue, in the order the database returned them, that lists Modality and whose
// tables are usable, then requires the exam catalogue table too. On true, all the names the
// statements splice in are set; on false, RevenueID, the table names, examWord_ and examKey_ are
// empty, which callers test instead of the return value.
bool clsCustomDB::FindRevenueForModality() {
  // Cleared first: a failed lookup must not leave an earlier revenue's tables for a later save.
  RevenueID.clear();
  requestTable_.clear();
  resultTable_.clear();
  historyTable_.clear();
  examWord_.clear();
  examKey_.clear();
  LoadRevenueTable();
  for (RevenueRow& row : revenues().rows) {
    const QString served = row.dicomModality.toString();
    // The field may list several modalities, so this is a substring test: "CR,DX" serves both "CR"
    // and "DX". Rows with no modality are passed over.
    if (row.dicomModality.isNull() || served.isEmpty() || !served.contains(Modality, Qt::CaseSensitive)) continue;
    // The check runs and logs once per row for as long as the cache lives. If TableExists throws
    // because the database is down, usable stays 0 and the row is checked again next time.
    if (row.usable == 0) {
      const QString why = UnusableTables(row);
      row.usable = why.isEmpty() ? 1 : -1;
      if (!why.isEmpty())
        LogMessage(QStringLiteral("Revenue ") + row.revenueId.toString() + QStringLiteral(" not used: ") + why +
                   QLatin1Char('.'));
    }
    // A refused revenue does not end the search; a later row may serve the same modality with
    // usable tables.
    if (row.usable < 0) continue;
    RevenueID = row.revenueId.toString();
    requestTable_ = row.requestTable.toString();
    resultTable_ = row.resultTable.toString();
    historyTable_ = row.historyTable.toString();
    break;
  }
  if (!RevenueID.isEmpty()) {
    const ExamWord w = ExamWordOf(Modality);
    // The catalogue table depends on the modality and not on the revenue, so it is checked here
    // and does not affect the row's usable mark.
    if (TableExists("build_file", QStringLiteral("tbCo") + QLatin1String(w.word))) {
      examWord_ = QLatin1String(w.word);
      examKey_ = QLatin1String(w.key);
      return true;
    }
    LogMessage(QStringLiteral("Revenue ") + RevenueID + QStringLiteral(" not used: \"tbCo") + QLatin1String(w.word) +
               QStringLiteral("\" is no table of build_file."));
    // Undoes the choice made in the loop. ReadRequestDates and SaveTAVRENResult decide by
    // requestTable_ and resultTable_ being empty, so names left here would be used without a
    // catalogue.
    RevenueID.clear();
    requestTable_.clear();
    resultTable_.clear();
    historyTable_.clear();
  }
  LogMessage(Modality + QStringLiteral(" not supported."));
  return false;
}

// Caps a request list at ten rows. The text belongs at the very end of a statement, after its
// WHERE.
QString clsCustomDB::RequestListLimit() {
  return ownhis::SqlDialect().limit(10);
}

// Sets Modality as a side effect and returns the request SELECT without a WHERE, or an empty
// statement when no revenue fits. The outer joins keep a request whose exam, doctor, cash
// assessment or patient row is missing; several matching cash rows would repeat it.
db::Statement clsCustomDB::LoadRequestSQL(const QString& pModality) {
  Modality = pModality;
  if (!FindRevenueForModality()) return {};
  const db::Dialect d = ownhis::SqlDialect();
  // The quoted pieces are SQL literals, giving "Last, First Middle. Title" put together by the
  // database in the connection's own dialect.
  const QString docName = d.concat({QStringLiteral("DOC.LastName"), QStringLiteral("', '"), QStringLiteral("DOC.FirstName"),
                                    QStringLiteral("' '"), QStringLiteral("DOC.MiddleName"), QStringLiteral("'. '"),
                                    QStringLiteral("DOC.Title")});
  // For "US" the finished statement selects UltraExam as ExamName and joins XRR.Code to
  // XrE.UltraExamID. The names are spliced in as text, which relies on FindRevenueForModality
  // having checked them.
  const QString patientName = d.concat({QStringLiteral("MAS.LastName"), QStringLiteral("', '"), QStringLiteral("MAS.FirstName"),
                                        QStringLiteral("' '"), QStringLiteral("MAS.MiddleName")});
  // The exam word names the catalogue's exam column, left unqualified as the HIS spells it.
  return db::Statement(
      QStringLiteral("SELECT XRR.IDNum AS IDN, XRR.Transdate AS TranD, RequestNum, XRR.RoomID, XRR.RefNum AS XRRRefNum, "
                     "XRR.hospnum AS HN, XRR.DoctorName, %1 AS ExamName, %2 AS DOCNAME, RequestDoctorCode, "
                     "XRR.ImagingReason AS XrrImagingReason, XRR.SurgicalReason AS XrrSurgicalReason, "
                     "CASH.ImagingReason AS CASHImagingReason, CASH.SurgicalReason AS CASHSurgicalReason, "
                     "XRR.%3 AS ItemCode, %4 AS PatientName, SWFIN "
                     "FROM %5 XRR "
                     "LEFT OUTER JOIN %6 XrE ON XRR.%3 = XrE.%1ID "
                     "LEFT OUTER JOIN %7 DOC ON XRR.RequestDoctorCode = DOC.DoctorID "
                     "LEFT OUTER JOIN %8 CASH ON XRR.RefNum = CASH.ORNumber "
                     "LEFT OUTER JOIN %9 MAS ON XRR.hospnum = MAS.hospnum")
          .arg(examWord_, docName, examKey_, patientName, ownhis::Table("Radiology", requestTable_),
               ownhis::Table("build_file", QStringLiteral("tbCo") + examWord_),
               ownhis::Table("build_file", QStringLiteral("tbCoDoctor")),
               ownhis::Table("Billing", QStringLiteral("tbCashAssessment")),
               ownhis::Table("patient_data", QStringLiteral("tbmaster"))));
}

// Fills the dates of one request's path from registration to payment. The request row comes first,
// and its IDNum then decides whether the rest is sought among cash, out-patient or in-patient
// records. Problems with the request go into RequestWarnings; a refused statement throws.
void clsCustomDB::ReadRequestDates() {
  FindRevenueForModality();
  // Cleared before any early return, so a request that is not found or belongs to another patient
  // shows no dates of the previous one.
  for (QString* p : {&IDNum, &TransDate, &Regdate, &ProcessDate, &ResultDate, &PayDate, &Radiologist, &Technologist})
    p->clear();
  Dates = {};
  // Without a revenue there is no request table to look in.
  if (requestTable_.isEmpty()) {
    RequestWarnings = QStringLiteral("Request NOT found for ") + RequestNum;
    return;
  }
  const db::Dialect d = ownhis::SqlDialect();
  // The result table is outer-joined, so a request without a result is still found and only its
  // RES columns are null.
  db::Cursor req = ownhis::Run(db::Statement(
      QStringLiteral("SELECT REQ.HospNum AS PatHospNum, REQ.IDNum AS PatIDNum, REQ.RequestNum AS ReqNum, REQ.IDNum, "
                     "REQ.Code, REQ.RequestDoctorCode AS RecDocCode, REQ.TransDate AS TrnD, REQ.RefNum, %1 AS PatientName, "
                     "RES.RadTech AS RTECH, RES.VerifyDate, RES.RadCode, RES.ResultDate, REQ.%2 AS ExamKey "
                     "FROM %3 REQ "
                     "LEFT OUTER JOIN %4 MAS ON REQ.hospnum = MAS.hospnum "
                     "LEFT OUTER JOIN %5 RES ON REQ.RequestNum = RES.RequestNum "
                     "WHERE REQ.RequestNum = ?")
          .arg(d.concat({QStringLiteral("MAS.LastName"), QStringLiteral("', '"), QStringLiteral("MAS.FirstName"),
                         QStringLiteral("' '"), QStringLiteral("MAS.MiddleName")}),
               examKey_, ownhis::Table("Radiology", requestTable_),
               ownhis::Table("patient_data", QStringLiteral("tbmaster")), ownhis::Table("Radiology", resultTable_)),
      {RequestNum}));
  if (!req.next()) {
    RequestWarnings = QStringLiteral("Request NOT found for ") + RequestNum;
    return;
  }
  // Nothing of the row has been copied yet, so a request of another patient leaves the dates
  // blank.
  if (req.text(QStringLiteral("PatHospNum")) != PatientID) {
    RequestWarnings = QStringLiteral("Invalid Patient");
    return;
  }
  // Empty warnings after the call mean that the request exists and belongs to PatientID.
  RequestWarnings.clear();
  TransDate = ownhis::DateText(req, QStringLiteral("TrnD"));
  Dates.TransDate = ownhis::DateValue(req, QStringLiteral("TrnD"));
  IDNum = req.text(QStringLiteral("IDNum"));
  // ResultDate carries the verification date; the RES.ResultDate column is not what is shown.
  ResultDate = ownhis::DateText(req, QStringLiteral("VerifyDate"));
  Dates.ResultDate = ownhis::DateValue(req, QStringLiteral("VerifyDate"));
  ItemCode = req.text(QStringLiteral("ExamKey"));
  QString email, cell;
  // Radiologist receives the contact text for the code, while Technologist keeps the bare code
  // from RadTech.
  Radiologist = GetDoctorContact(req.text(QStringLiteral("RadCode")), email, cell);
  Technologist = req.text(QStringLiteral("RTECH"));
  // Both numbers are copied out before the cursor is released, as the lookups below still need
  // them.
  const QString refNum = req.text(QStringLiteral("RefNum"));
  const QString reqNum = req.text(QStringLiteral("ReqNum"));
  req = {};

  // Runs a one-condition lookup. Only the value is bound; the database, table and column names go
  // into the text and must therefore be constants, as they are in the calls below.
  const auto first = [](const char* database, const char* table, const QString& columns, const QString& where,
                        const QString& value) {
    db::Cursor r = ownhis::Run(db::Statement(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                 .arg(columns, ownhis::Table(database, QString::fromLatin1(table)), where),
                                             {value}));
    return r;
  };
  // A request paid in cash carries the word "CASH" instead of an admission number. Its RefNum is
  // the receipt number, and the return skips the billing lookup, so ProcessDate and PayDate stay
  // empty.
  if (IDNum == QLatin1String("CASH")) {
    db::Cursor cash = first("Billing", "tbCashAssessment", QStringLiteral("TransDate"), QStringLiteral("ORNumber"), refNum);
    if (cash.next()) {
      Regdate = ownhis::DateText(cash, QStringLiteral("TransDate"));
      Dates.Regdate = ownhis::DateValue(cash, QStringLiteral("TransDate"));
    }
    INOUTPatType = QStringLiteral("OUT");
    return;
  }
  const char* billing = nullptr;
  // "7781B" is an out-patient, with AdmDate from tbOutPatient and the bill from tbBillOPDailyOut;
  // "7781" is an in-patient, with dates from tbNurseLogbook and the bill from tbBillDailyBill.
  if (IDNum.contains(QLatin1Char('B'), Qt::CaseSensitive)) {
    INOUTPatType = QStringLiteral("OUT");
    db::Cursor visit = first("patient_data", "tbOutPatient", QStringLiteral("AdmDate"), QStringLiteral("idnum"), IDNum);
    if (visit.next()) {
      Regdate = ownhis::DateText(visit, QStringLiteral("AdmDate"));
      Dates.Regdate = ownhis::DateValue(visit, QStringLiteral("AdmDate"));
    }
    billing = "tbBillOPDailyOut";
  } else {
    INOUTPatType = QStringLiteral("IN");
    db::Cursor log = first("Station", "tbNurseLogbook", QStringLiteral("RequestDate, ProcessDate"),
                           QStringLiteral("ReferenceNum"), refNum);
    bool found = log.next();
    // The nurse log is searched by reference number first and by request number only when that
    // finds nothing.
    if (!found) {
      log = first("Station", "tbNurseLogbook", QStringLiteral("RequestDate, ProcessDate"), QStringLiteral("requestnum"),
                  reqNum);
      found = log.next();
    }
    if (found) {
      Regdate = ownhis::DateText(log, QStringLiteral("RequestDate"));
      Dates.Regdate = ownhis::DateValue(log, QStringLiteral("RequestDate"));
      ProcessDate = ownhis::DateText(log, QStringLiteral("ProcessDate"));
      Dates.ProcessDate = ownhis::DateValue(log, QStringLiteral("ProcessDate"));
    }
    billing = "tbBillDailyBill";
  }
  // Both branches have set billing by now. Without a bill row PayDate stays empty.
  db::Cursor bill = first("Billing", billing, QStringLiteral("TransDate"), QStringLiteral("refnum"), refNum);
  if (bill.next()) {
    PayDate = ownhis::DateText(bill, QStringLiteral("TransDate"));
    Dates.PayDate = ownhis::DateValue(bill, QStringLiteral("TransDate"));
  }
}

}  // namespace tavren::client::resultentry
