/*
 * Builds and fills the hospital-side tables that the shell works against in tests.
 * migrateHisFixtures creates or widens the tables, addHisDemo puts in one small connected set of
 * patients, requests and a result, and addCustomHisDemo writes a single order for one of two other
 * systems. hisFixtureTargetIsEmpty is the guard: it only reads, and answers whether the database
 * holds rows other than the demo's own. Each of these opens its own connection from the shell
 * connection's settings, and the migrations must have run before addHisDemo can insert its rows.
 * Failures come back as false with a text in the caller's optional string.
 */
#include "HisFixtures.h"

#include "platform/db/Migrations.h"

#include <QDateTime>

namespace tavren::shell {

namespace {

using db::ColumnType;
using db::MigrationContext;

// Every outcome except Failed lets a migration go on, so the steps below test for that one value
// only.
bool made(MigrationContext::Outcome o) { return o != MigrationContext::Outcome::Failed; }

QString hisText(MigrationContext& ctx, int width) { return ctx.dialect().type(ColumnType::Text, width); }
QString hisStamp(MigrationContext& ctx) { return ctx.dialect().type(ColumnType::DateTime); }

// Gives all the listed columns the same type. It stops at the first failure, and the columns
// before it have already been added by then.
bool addColumns(MigrationContext& ctx, const QString& table, const QStringList& columns, const QString& type) {
  for (const QString& c : columns)
    if (!made(ctx.addColumn(table, c, type))) return false;
  return true;
}

// The revenues' request tables (the order-source fixtures made them) and the result and history
// tables that go with them.
const char* const kHisRequestTables[] = {"tbXRRequest", "tbMRIRequest", "tbULRequest", "tbCTRequest", "tbRequestMaster"};
// Kept in the same order as the request tables, each with its master table last. The histories
// below have no master table.
const char* const kHisResultTables[] = {"tbXRResult", "tbMRIResult", "tbULResult", "tbCTResult", "tbResultMaster"};
const char* const kHisHistoryTables[] = {"tbXRHistory", "tbMRIHistory", "tbULHistory", "tbCTHistory"};

// Extends the existing revenue and request tables, then creates the result, history and queue
// tables. RevenueID, Revenue and DICOMModality are not added here although addHisDemo fills them,
// so tbRadiologyRevenues must already have them.
std::vector<db::Migration> hisRadiologyMigrations() {
  return {{1, QStringLiteral("revenue tables, reasons, results and histories"), [](MigrationContext& ctx) {
             const QString name = hisText(ctx, 50), word = hisText(ctx, 20), note = hisText(ctx, 255);
             // Text without a width is for the interpretation columns, which hold whole reports;
             // the other text columns get a fixed width.
             const QString big = ctx.dialect().type(ColumnType::Text), stamp = hisStamp(ctx);
             if (!addColumns(ctx, QStringLiteral("tbRadiologyRevenues"),
                             {"GType", "Description", "Form", "DeptNum", "SectionName", "RefNumSuffix", "SortOrder",
                              "Active", "Common", "LocationID", "ChargeSlipNum", "RequestNum", "RequestTableName",
                              "ResultTableName", "HistoryTableName"},
                             name))
               return false;
             for (const char* t : kHisRequestTables) {
               const QString table = QString::fromLatin1(t);
               // The || stops at the first failing step, and returning false reports the whole
               // migration as failed.
               if (!addColumns(ctx, table, {"ImagingReason", "SurgicalReason"}, note) ||
                   !made(ctx.addColumn(table, QStringLiteral("ItemID"), word)))
                 return false;
             }
             for (const char* t : kHisResultTables) {
               const QString table = QString::fromLatin1(t);
               // The numbered markers stand for column types, and one type may serve many columns:
               // %2 is the 20-wide text used for hospnum, idnum and others. The six arguments must
               // keep the order %1 to %6, or columns silently change type. RequestNum alone is NOT
               // NULL, and it is also the indexed column; for tbXRResult the index is named
               // ix_tbXRResult_RequestNum.
               if (!made(ctx.createTable(
                       table, QStringLiteral("RequestNum %1 NOT NULL, hospnum %2, idnum %2, RevenueID %2, Interpretation %3, "
                                             "InterpretationPureText %3, RequestDoctorCode %2, RadCode %2, "
                                             "RadiologistName %4, ExamTaken %5, TranscribedByID %2, VerifyByID %2, "
                                             "VerifyDate %6, RadTech %2, EditedByID %2, EditedDate %6, ResultDate %6, "
                                             "ExamDate %6")
                                  .arg(hisText(ctx, 30), word, big, hisText(ctx, 100), note, stamp))) ||
                   !made(ctx.createIndex(QStringLiteral("ix_%1_RequestNum").arg(table), table, {QStringLiteral("RequestNum")})))
                 return false;
             }
             // RequestNum is 30 wide here as in the result tables, so a number that fits one fits
             // the other. No index is made for the histories.
             for (const char* t : kHisHistoryTables)
               if (!made(ctx.createTable(QString::fromLatin1(t),
                                         QStringLiteral("HospNum %1, IDNum %1, RequestNum %2, ItemCode %1, RadCode %1, "
                                                        "Interpretation %3, XrayNum %1, TranscribedByID %1, RadCode2 %1, "
                                                        "Remarks %4, VerifyByID %1, VerifyDate %5, Version %1")
                                             .arg(word, hisText(ctx, 30), big, note, stamp))))
                 return false;
             return made(ctx.createTable(QStringLiteral("tbRISPatientQueueNo"),
                                         QStringLiteral("RequestNum %1, RevenueID %1, Status %2")
                                             .arg(hisText(ctx, 30), hisText(ctx, 2))));
           }}};
}

std::vector<db::Migration> hisBillingMigrations() {
  return {{1, QStringLiteral("cash assessments and bills"), [](MigrationContext& ctx) {
             const QString key = hisText(ctx, 30), note = hisText(ctx, 255), stamp = hisStamp(ctx);
             // The && chain creates the tables in turn and skips the rest once one fails.
             return made(ctx.createTable(QStringLiteral("tbCashAssessment"),
                                         QStringLiteral("ORNumber %1, ImagingReason %2, SurgicalReason %2, TransDate %3")
                                             .arg(key, note, stamp))) &&
                    made(ctx.createTable(QStringLiteral("tbBillOPDailyOut"),
                                         QStringLiteral("RefNum %1, TransDate %2").arg(key, stamp))) &&
                    made(ctx.createTable(QStringLiteral("tbBillDailyBill"),
                                         QStringLiteral("RefNum %1, TransDate %2").arg(key, stamp)));
           }}};
}

std::vector<db::Migration> hisStationMigrations() {
  return {{1, QStringLiteral("nurse log book"), [](MigrationContext& ctx) {
             // RequestNum and ReferenceNum are both 30 wide. The demo's log row uses them for the
             // RequestNum "1001" and the RefNum "R1001" of its first x-ray request.
             return made(ctx.createTable(
                 QStringLiteral("tbNurseLogbook"),
                 QStringLiteral("ReferenceNum %1, RequestNum %1, HospNum %2, IDNum %2, RevenueID %2, ItemID %2, "
                                "RequestDate %3, ProcessDate %3, RecordStatus %4, ResultBy %2, ResultDate %3")
                     .arg(hisText(ctx, 30), hisText(ctx, 20), hisStamp(ctx), hisText(ctx, 2))));
           }}};
}

// Widens the two patient tables, then creates their history tables. IDNum gets the same type in
// all four, since it is the value that ties a history row to its visit: the demo uses "5001" in
// both tbpatient and tbPatientHistory.
std::vector<db::Migration> hisPatientMigrations() {
  return {{1, QStringLiteral("admissions, visits and their histories"), [](MigrationContext& ctx) {
             const QString id = hisText(ctx, 20), note = hisText(ctx, 255);
             // The hospnum column that addHisDemo also fills is not in these lists, so both tables
             // must already have it.
             return addColumns(ctx, QStringLiteral("tbpatient"), {"IDNum", "RoomID", "AccountNum"}, id) &&
                    addColumns(ctx, QStringLiteral("tboutpatient"), {"IDNum", "AccountNum"}, id) &&
                    made(ctx.addColumn(QStringLiteral("tboutpatient"), QStringLiteral("AdmDate"), hisStamp(ctx))) &&
                    made(ctx.createTable(QStringLiteral("tbPatientHistory"),
                                         QStringLiteral("IDNum %1, AdmDiagnosis %2").arg(id, note))) &&
                    made(ctx.createTable(QStringLiteral("tbOutPatientHistory"),
                                         QStringLiteral("IDNum %1, ChiefComplaints %2, Findings %2, ImagingReason %2, "
                                                        "SurgicalReason %2")
                                             .arg(id, note)));
           }}};
}

std::vector<db::Migration> hisBuildFileMigrations() {
  return {{1, QStringLiteral("companies and the nuclear exam catalogue"), [](MigrationContext& ctx) {
             return made(ctx.createTable(QStringLiteral("tbCoCompany"),
                                         QStringLiteral("AccountNum %1, Company %2").arg(hisText(ctx, 20), hisText(ctx, 100)))) &&
                    made(ctx.createTable(QStringLiteral("tbCoNucExam"),
                                         QStringLiteral("NucExamID %1 NOT NULL, NucExam %2")
                                             .arg(hisText(ctx, 20), hisText(ctx, 100))));
           }}};
}

// The SMS gateway's queue (the gateway that sends the rows lies outside).
std::vector<db::Migration> smsGatewayMigrations() {
  return {{1, QStringLiteral("SMS queue SMSLog"), [](MigrationContext& ctx) {
             const QString word = hisText(ctx, 50);
             // Here %1 is a complete column definition from the dialect, not just a type, which is
             // why it stands alone at the start of the list. The other markers are types as usual.
             return made(ctx.createTable(
                 QStringLiteral("SMSLog"),
                 QStringLiteral("%1, CompanyTPX %2, ToUserID %3, fromuserid %3, from_subscriberIDX %2, "
                                "FromSubscriberNum %2, ToNumber %2, SMSText %4, MessageTypeTPX %2, CreateDATE %5, "
                                "CreateTIME %5")
                     .arg(ctx.dialect().identityColumn(QStringLiteral("ID")), word, hisText(ctx, 255),
                          ctx.dialect().type(ColumnType::Text), hisText(ctx, 20))));
           }}};
}

// On a connection of their own: SQLite attaches only a few databases to one connection, and the
// shell's connection keeps its own attached for the statements that follow.
std::unique_ptr<db::Connection> openHisConnection(const db::Connection& shellConnection, QString* error) {
  // hisDatabases() gives three names and three more are added here. Together they are the six
  // databases that migrateHisFixtures names, so a fixture for a further database needs its name in
  // this list as well.
  QStringList databases = hisDatabases();
  databases << QStringLiteral("Radiology") << QStringLiteral("patient_data") << QStringLiteral("build_file");
  return db::Connection::open(shellConnection.settings(), error, databases);
}

}  // namespace

QStringList hisDatabases() { return {QStringLiteral("Billing"), QStringLiteral("Station"), QStringLiteral("TavSMS")}; }

// Runs the six migration lists over one connection. The request tables must exist beforehand,
// because the radiology list adds columns to them and does not create them.
bool migrateHisFixtures(db::Connection& shellConnection, QString* error) {
  auto his = openHisConnection(shellConnection, error);
  if (!his) return false;
  db::Connection& connection = *his;
  // Each list numbers its migrations from 1, so the component name is what tells one list's
  // version 1 from another's.
  const struct {
    const char* component;
    const char* database;
    std::vector<db::Migration> migrations;
  } fixtures[] = {{"HIS Radiology", "Radiology", hisRadiologyMigrations()},
                  {"HIS Billing", "Billing", hisBillingMigrations()},
                  {"HIS Station", "Station", hisStationMigrations()},
                  {"HIS patient_data", "patient_data", hisPatientMigrations()},
                  {"HIS build_file", "build_file", hisBuildFileMigrations()},
                  {"SMS gateway", "TavSMS", smsGatewayMigrations()}};
  // Stops at the first list that fails. The lists before it have already run, and nothing here
  // takes them back.
  for (const auto& f : fixtures) {
    auto r = db::runMigrations(connection, QString::fromLatin1(f.component), QString::fromLatin1(f.database), f.migrations);
    if (!r.ok) {
      if (error) *error = r.error;
      return false;
    }
  }
  return true;
}

// Writes the demo rows once. Revenue "XR" is the marker: if it is there the function returns true
// without writing, so a row added to the list later does not reach a database that was filled
// before.
bool addHisDemo(db::Connection& shellConnection, QString* error) {
  auto his = openHisConnection(shellConnection, error);
  if (!his) return false;
  db::Connection& connection = *his;
  const db::Dialect& d = connection.dialect();
  const auto table = [&](const char* database, const char* name) {
    return d.table(QString::fromLatin1(database), QString::fromLatin1(name));
  };
  db::Cursor any = connection.exec(db::Statement(
      QStringLiteral("SELECT RevenueID FROM %1 WHERE RevenueID = ?").arg(table("Radiology", "tbRadiologyRevenues")),
      {QStringLiteral("XR")}));
  if (!any.ok()) {
    if (error) *error = any.error();
    return false;
  }
  if (any.next()) return true;
  // Lets go of the probe's cursor before the inserts, so that no open read lies across the
  // transaction.
  any = {};
  // Half past eight in the morning on the day of the run, which keeps the demo requests current.
  // The nurse log adds 1800 seconds to it, giving a ProcessDate of 09:00.
  const QDateTime today(QDate::currentDate(), QTime(8, 30));
  // The rows refer to each other by value. Request 1001 belongs to H1 with IDNum 5001 and exam
  // XR01, and has a nurse log entry; request 1002 belongs to H2 with IDNum 7001b and exam XR02,
  // and has a result. Changing one of these keys means changing it in every row that repeats it,
  // and in the key lists of hisFixtureTargetIsEmpty where it appears there.
  const struct {
    const char* database;
    const char* table;
    const char* columns;
    // One value for each name in columns, in the same order. The markers are counted from this
    // list, so a missing value makes the INSERT fail.
    QVariantList values;
  } rows[] = {
      {"Radiology", "tbRadiologyRevenues", "RevenueID, Revenue, Description, DICOMModality, RequestTableName, ResultTableName, HistoryTableName",
       {"XR", "X-RAY", "X-RAY", "CR\\DR\\DX", "tbXRRequest", "tbXRResult", "tbXRHistory"}},
      {"Radiology", "tbRadiologyRevenues", "RevenueID, Revenue, Description, DICOMModality, RequestTableName, ResultTableName, HistoryTableName",
       {"UL", "ULTRASOUND", "ULTRASOUND", "US", "tbULRequest", "tbULResult", "tbULHistory"}},
      {"Radiology", "tbRadiologyRevenues", "RevenueID, Revenue, Description, DICOMModality, RequestTableName, ResultTableName, HistoryTableName",
       {"CT", "CT SCAN", "CT SCAN", "CT", "tbCTRequest", "tbCTResult", "tbCTHistory"}},
      {"Radiology", "tbRadiologyRevenues", "RevenueID, Revenue, Description, DICOMModality, RequestTableName, ResultTableName, HistoryTableName",
       {"MR", "MRI", "MRI", "MR", "tbMRIRequest", "tbMRIResult", "tbMRIHistory"}},
      {"patient_data", "tbmaster", "hospnum, lastname, firstname, middlename, sex", {"H1", "DOE", "JOHN", "A", "M"}},
      {"patient_data", "tbmaster", "hospnum, lastname, firstname, middlename, sex", {"H2", "ROE", "JANE", "B", "F"}},
      {"patient_data", "tbpatient", "hospnum, IDNum, RoomID, AccountNum", {"H1", "5001", "W-201", "ACME1"}},
      {"patient_data", "tbPatientHistory", "IDNum, AdmDiagnosis", {"5001", "PNEUMONIA"}},
      {"patient_data", "tboutpatient", "hospnum, IDNum, AccountNum, AdmDate", {"H2", "7001b", "H2", today}},
      {"build_file", "tbCoCompany", "AccountNum, Company", {"ACME1", "ACME HEALTH PLAN"}},
      {"build_file", "tbCoXrayExam", "XrayExamID, XrayExam", {"XR01", "CHEST PA"}},
      {"build_file", "tbCoXrayExam", "XrayExamID, XrayExam", {"XR02", "SKULL AP/LAT"}},
      {"build_file", "tbCoDoctor", "DoctorID, LastName, FirstName, MiddleName, Title, Status",
       {"D100", "SMITH", "ANNA", "B", "MD", "1"}},
      {"Radiology", "tbXRRequest",
       "IDNum, Transdate, RequestNum, RoomID, RefNum, HospNum, DoctorName, Code, RequestDoctorCode, swfin, RevenueID, ImagingReason, SurgicalReason",
       {"5001", today, "1001", "W-201", "R1001", "H1", "SMITH, ANNA", "XR01", "D100", "X", "XR", "COUGH", "NONE"}},
      {"Radiology", "tbXRRequest",
       "IDNum, Transdate, RequestNum, RoomID, RefNum, HospNum, DoctorName, Code, RequestDoctorCode, swfin, RevenueID, ImagingReason, SurgicalReason",
       {"7001b", today, "1002", "OPD", "R1002", "H2", "SMITH, ANNA", "XR02", "D100", "Y", "XR", "FALL", "NONE"}},
      {"Radiology", "tbXRResult",
       "RequestNum, hospnum, idnum, Interpretation, InterpretationPureText, RequestDoctorCode, ExamTaken, EditedByID, EditedDate",
       {"1002", "H2", "7001b", "{\\rtf1\\ansi No fracture.\\par}", "No fracture.", "D100", "SKULL AP/LAT", "8", today}},
      {"Station", "tbNurseLogbook", "ReferenceNum, RequestNum, HospNum, IDNum, RevenueID, ItemID, RequestDate, ProcessDate",
       {"R1001", "1001", "H1", "5001", "XR", "XR01", today, today.addSecs(1800)}},
  };
  // Commit is reached only after every insert has succeeded; a failing row returns before it. That
  // matters for the marker check above, which takes the XR row as proof of the whole set.
  db::Transaction t(connection);
  for (const auto& r : rows) {
    QStringList marks;
    // Produces one marker per value: the five values of a tbmaster row give "?, ?, ?, ?, ?".
    for (qsizetype i = 0; i < r.values.size(); ++i) marks << QStringLiteral("?");
    // Table and column names cannot be bound as parameters, so they are put into the text, while
    // the values are bound.
    db::Cursor c = connection.exec(db::Statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                     .arg(table(r.database, r.table), QString::fromLatin1(r.columns),
                                                          marks.join(QStringLiteral(", "))),
                                                 r.values));
    if (!c.ok()) {
      if (error) *error = c.error();
      return false;
    }
  }
  return t.commit();
}

// Answers true only if none of the listed tables has a row beyond the demo's. A connection that
// cannot be opened or a query that fails also gives false, so the reason in why is needed to tell
// an error from a refusal.
bool hisFixtureTargetIsEmpty(db::Connection& shellConnection, QString* why) {
  auto his = openHisConnection(shellConnection, why);
  if (!his) return false;
  // What the demo itself writes is no site's data: a second run finds only that.
  const struct {
    // Says where to run the query: DICOM is not among the databases openHisConnection asks for, so
    // StudyTable is counted over the shell's own connection.
    db::Connection* connection;
    const char* database;
    const char* table;
    const char* key;
    // Must match the keys addHisDemo writes. If the demo gained a patient H3 that was not listed
    // here, the next check would count one foreign row and refuse. With an empty list any row at
    // all counts.
    QStringList demoKeys;
  } holders[] = {{&shellConnection, "DICOM", "StudyTable", "StudyUID", {}},
                 {his.get(), "patient_data", "tbmaster", "hospnum", {"H1", "H2"}},
                 {his.get(), "Radiology", "tbRadiologyRevenues", "RevenueID", {"XR", "UL", "CT", "MR"}},
                 {his.get(), "Radiology", "tbXRRequest", "RequestNum", {"1001", "1002"}},
                 {his.get(), "Radiology", "tbMRIRequest", "RequestNum", {}},
                 {his.get(), "Radiology", "tbULRequest", "RequestNum", {}},
                 {his.get(), "Radiology", "tbCTRequest", "RequestNum", {}},
                 {his.get(), "Radiology", "tbRequestMaster", "RequestNum", {}},
                 {his.get(), "build_file", "tbCoDoctor", "DoctorID", {"D100"}}};
  for (const auto& h : holders) {
    QString sql = QStringLiteral("SELECT COUNT(*) FROM %1")
                      .arg(h.connection->dialect().table(QString::fromLatin1(h.database), QString::fromLatin1(h.table)));
    QVariantList values;
    if (!h.demoKeys.isEmpty()) {
      QStringList marks;
      // Marker and value are appended together, which keeps their number and order in step for the
      // binding.
      for (const QString& k : h.demoKeys) marks << QStringLiteral("?"), values << k;
      // For tbmaster this adds "WHERE hospnum IS NULL OR hospnum NOT IN (?, ?)", so a table with
      // H1, H2 and H7 counts 1. The IS NULL part is needed because NOT IN yields NULL for a NULL
      // key, and such a row would go uncounted.
      sql += QStringLiteral(" WHERE %1 IS NULL OR %1 NOT IN (%2)").arg(QString::fromLatin1(h.key), marks.join(QStringLiteral(", ")));
    }
    db::Cursor c = h.connection->exec(db::Statement(sql, values));
    if (!c.ok()) {
      if (why) *why = c.error();
      return false;
    }
    const int rows = c.next() ? c.value(0).toInt() : 0;
    // The first table with foreign rows decides, so the message names that table and its count
    // only.
    if (rows > 0) {
      if (why)
        *why = QStringLiteral("Refused: this database holds data of its own (%1 rows in %2.%3); the HIS fixture is "
                              "written only into a database for tests. Nothing was changed.")
                   .arg(rows)
                   .arg(QString::fromLatin1(h.database), QString::fromLatin1(h.table));
      return false;
    }
  }
  return true;
}

// Adds one x-ray order numbered 1001 for patient H1 to the named system's own database. The name
// must be exactly "homis" or "caldmoor" in lower case; any other is turned down before a
// connection is opened.
bool addCustomHisDemo(db::Connection& shellConnection, const QString& system, QString* error) {
  const bool homis = system == QLatin1String("homis");
  if (!homis && system != QLatin1String("caldmoor")) {
    if (error) *error = QStringLiteral("No such HIS: ") + system;
    return false;
  }
  auto his = openHisConnection(shellConnection, error);
  const QString database = homis ? QStringLiteral("HOMIS") : QStringLiteral("CALDMOOR");
  // The null test comes first, so a failed open keeps its own error text and ensureDatabase is not
  // called through an empty pointer. The call is needed because neither database is in the list
  // the connection was opened with.
  if (!his || !his->ensureDatabase(database, error)) return false;
  db::Connection& connection = *his;
  const auto table = [&](const char* name) { return connection.dialect().table(database, QString::fromLatin1(name)); };
  // Looks for order 1001 as the marker of an earlier run: by RequestNum in hdocOrd, or by
  // worklistid in xray_worklist. If it is found nothing is written.
  db::Cursor any = connection.exec(db::Statement(
      homis ? QStringLiteral("SELECT docointkey FROM %1 WHERE RequestNum = ?").arg(table("hdocOrd"))
            : QStringLiteral("SELECT worklistid FROM %1 WHERE worklistid = ?").arg(table("xray_worklist")),
      {QStringLiteral("1001")}));
  if (!any.ok()) {
    if (error) *error = any.error();
    return false;
  }
  if (any.next()) return true;
  any = {};
  const QDateTime today(QDate::currentDate(), QTime(8, 30));
  // Statements are collected first and run together below, so the lookups for HOMIS are finished
  // before the transaction starts.
  QList<db::Statement> rows;
  // The first two rows share enccode E1001, which ties the diagnosis to the order. The order's
  // RAD01 and H1 are in turn the keys of the two rows handled after them.
  if (homis) {
    // The HOMIS worklist answers an x-ray order only under a procedure code it lists for x-ray
    // ("RAD..."), and only for a patient its person table names; the code and the person are
    // added where no earlier fixture put them there.
    rows << db::Statement(QStringLiteral("INSERT INTO %1 (docointkey, enccode, RequestNum, hpercode, dodate, dostat, "
                                         "proccode) VALUES (?, ?, ?, ?, ?, ?, ?)")
                              .arg(table("hdocOrd")),
                          {"K1001", "E1001", "1001", "H1", today, "A", "RAD01"})
         << db::Statement(QStringLiteral("INSERT INTO %1 (enccode, diagcode, diagtext, primediag, diagcode_ext) "
                                         "VALUES (?, ?, ?, ?, ?)")
                              .arg(table("hencdiag")),
                          {"E1001", "J18", "PNEUMONIA", "Y", "PNEUMONIA"});
    const struct {
      const char* table;
      const char* key;
      const char* columns;
      QVariantList values;
    } once[] = {{"hprocm", "proccode", "proccode, procdesc", {"RAD01", "CHEST PA"}},
                {"hperson", "hpercode", "hpercode, patlast, patfirst, patmiddle, patsex", {"H1", "DOE", "JOHN", "A", "M"}}};
    // Unlike the order and its diagnosis, these rows may already exist without the marker, so each
    // is looked up by its own key.
    for (const auto& row : once) {
      // The lookup binds the first value, so the column named in key must stay first in columns.
      db::Cursor there = connection.exec(db::Statement(
          QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(table(row.table), QString::fromLatin1(row.key)),
          {row.values.first()}));
      if (!there.ok()) {
        if (error) *error = there.error();
        return false;
      }
      // An existing row is kept as it is, even if its other columns differ from the values here.
      if (there.next()) continue;
      // Builds the list by repetition: two values give "?, ?", and the five of hperson give five
      // markers.
      const QString marks = QStringList(row.values.size(), QStringLiteral("?")).join(QStringLiteral(", "));
      rows << db::Statement(
          QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table(row.table), QString::fromLatin1(row.columns), marks),
          row.values);
    }
  } else {
    // is_done and is_valid are written into the text as 0 and 1, so ten columns need only eight
    // bound values.
    rows << db::Statement(QStringLiteral("INSERT INTO %1 (worklistid, created, patientid, last_name, first_name, "
                                         "middle_name, gender, is_done, is_valid, pemeid) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 1, ?)")
                              .arg(table("xray_worklist")),
                          {"1001", today, "H1", "DOE", "JOHN", "A", "M", "P1001"});
  }
  // As in addHisDemo, a failing statement returns before the commit. The order row is the marker
  // for the next run, so it must not be kept without the rows that go with it.
  db::Transaction t(connection);
  for (const db::Statement& r : rows) {
    db::Cursor c = connection.exec(r);
    if (!c.ok()) {
      if (error) *error = c.error();
      return false;
    }
  }
  return t.commit();
}

}  // namespace tavren::shell
