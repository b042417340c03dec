// The HIS link's result saving on the fixture schemas, on SQLite and PostgreSQL: the own HIS's
// result row, request mark, history, queue and nurse log, as one save that is kept whole or not
// at all.
#include "client/core/tests/ClientTestSupport.h"
#include "client/result-entry/CustomDBLink.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/shell/UserStore.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <ostream>

// Rows show as text when a comparison fails.
inline void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }

namespace tavren {
namespace {

using client::Client;
using client::resultentry::clsCustomDB;
using client::resultentry::CustomDB;

// Month, day, hour, minute and second each have one digit, so a padding mistake would show. The
// details-only test expects it back as 2026-03-04T09:05:07, so a change here must be made in that
// literal too.
const QDateTime kDay1(QDate(2026, 3, 4), QTime(9, 5, 7));

// Fixture for the own HIS, run once per database backend. Each test body repeats the ready() check
// because the early return in SetUp leaves only SetUp, and the body would still run without a
// database.
class HisSaveTest : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    client::resultentry::ResetCustomDB();
    Client().CustomDBType = 1;
    user_.userID = QStringLiteral("U1");
    user_.employeeCode = QStringLiteral("E1");
    // Client() keeps a bare pointer to a member of this fixture. TearDown has to clear it before
    // the fixture is destroyed, and a test that edits user_ afterwards changes the user that later
    // saves see.
    Client().CurrentUser = &user_;
  }
  void TearDown() override {
    Client().CurrentUser = nullptr;
    client::resultentry::ResetCustomDB();
    ClientTest::TearDown();
  }

  // Names go through the dialect, so the same database and table pair can be used on either
  // backend.
  QString table(const char* database, const char* name) {
    return conn_->dialect().table(QString::fromLatin1(database), QString::fromLatin1(name));
  }
  // The columns are one comma-separated string and must match the values in number and order. The
  // ASSERT inside leaves only this helper, so the calling test goes on after a failure.
  void insert(const char* database, const char* name, const QString& columns, const QVariantList& values) {
    ASSERT_TRUE(conn_->ensureDatabase(QString::fromLatin1(database)));
    QStringList marks;
    // One mark per value: four values give "?, ?, ?, ?". The values are bound, so quotes in test
    // data need no escaping.
    for (qsizetype i = 0; i < values.size(); ++i) marks << QStringLiteral("?");
    exec(db::Statement(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table(database, name), columns, marks.join(QStringLiteral(", "))),
        values));
  }
  // The rows of a table as text, one line per row, in a fixed order.
  QStringList rows(const char* database, const char* name, const QString& columns, const QString& order) {
    EXPECT_TRUE(conn_->ensureDatabase(QString::fromLatin1(database)));
    auto c = conn_->exec(
        db::Statement(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns, table(database, name), order)));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    QStringList out;
    while (c.next()) {
      QStringList fields;
      for (int i = 0; i < c.columnCount(); ++i) {
        const auto stamp = c.dateTime(c.columnName(i));
        // NULL shows as "~" and an empty string as nothing, so expected rows can tell a column
        // never written from one written empty. Times become ISO text, but only when the raw text
        // is longer than 9 characters; a short value such as 1001 stays as it is even if it could
        // be read as a time.
        fields << (c.value(i).isNull() ? QStringLiteral("~")
                   : stamp && c.text(c.columnName(i)).size() > 9 ? stamp->toString(Qt::ISODate)
                                                                 : c.text(c.columnName(i)));
      }
      out << fields.join(QLatin1Char('|'));
    }
    return out;
  }
  // The expected strings depend on this column order, position by position. Sorting by RevenueID
  // after the request number puts MG before OT in the shared master table.
  QStringList resultRows(const char* name = "tbXRResult") {
    return rows("Radiology", name,
                QStringLiteral("RequestNum, hospnum, idnum, RevenueID, Interpretation, InterpretationPureText, "
                               "RequestDoctorCode, RadCode, RadiologistName, VerifyByID, VerifyDate, RadTech, EditedByID, "
                               "ResultDate, ExamDate"),
                QStringLiteral("RequestNum, RevenueID"));
  }
  // Sorted by request number alone, so several history rows of one request have no fixed order
  // among themselves. The test that has two of them expects identical rows.
  QStringList historyRows(const char* name = "tbXRHistory") {
    return rows("Radiology", name,
                QStringLiteral("HospNum, IDNum, RequestNum, ItemCode, RadCode, Interpretation, XrayNum, TranscribedByID, "
                               "RadCode2, Remarks, VerifyByID, Version"),
                QStringLiteral("RequestNum"));
  }
  QStringList queueRows() {
    return rows("Radiology", "tbRISPatientQueueNo", QStringLiteral("RequestNum, RevenueID, Status"),
                QStringLiteral("RequestNum, RevenueID"));
  }
  QStringList nurseRows() {
    return rows("Station", "tbNurseLogbook", QStringLiteral("HospNum, IDNum, RevenueID, ItemID, RecordStatus, ResultBy"),
                QStringLiteral("RevenueID, ItemID"));
  }
  // Sorting by swfin as well puts an unmarked X row before a marked Y row of the same request
  // number.
  QStringList requestRows(const char* name = "tbXRRequest") {
    return rows("Radiology", name, QStringLiteral("RequestNum, swfin, RequestDoctorCode"),
                QStringLiteral("RequestNum, swfin"));
  }
  // A snapshot for before and after comparisons. It covers the default X-ray tables, the queue and
  // the nurse log, not the ultrasound or master tables, and it needs tbXRHistory to exist.
  QStringList everything() {
    return resultRows() + historyRows() + queueRows() + nurseRows() + requestRows();
  }

  // One row ties a list of modalities to the tables its requests, results and history live in. An
  // empty history name stands for a revenue that keeps none.
  void revenue(const char* id, const char* modalities, const char* request, const char* result, const char* history) {
    insert("Radiology", "tbRadiologyRevenues",
           QStringLiteral("RevenueID, DICOMModality, RequestTableName, ResultTableName, HistoryTableName"),
           {id, modalities, request, result, history});
  }
  // Request 1001 of H1, admission 5001, exam XR01 in the X-ray revenue, with its queue entry and
  // nurse log rows (the request's own, one of another item, one of another revenue).
  void xrRequest() {
    // The stored list is CR\DR\DX with single backslashes. The default modality CR of saver()
    // falls in it, while CT does not and so finds no revenue.
    revenue("XR", "CR\\DR\\DX", "tbXRRequest", "tbXRResult", "tbXRHistory");
    insert("Radiology", "tbXRRequest", "RequestNum, HospNum, IDNum, RefNum, Code, swfin, RequestDoctorCode, Transdate",
           {"1001", "H1", "5001", "R1001", "XR01", "X", "", kDay1});
    insert("Radiology", "tbRISPatientQueueNo", "RequestNum, RevenueID, Status", {"1001", "XR", "P"});
    // The neighbouring rows differ from the request's own in one key part each, the item or the
    // revenue, so an update with too wide a condition shows up in nurseRows().
    for (const char* item : {"XR01", "XR99"})
      insert("Station", "tbNurseLogbook", "HospNum, IDNum, RevenueID, ItemID, RecordStatus", {"H1", "5001", "XR", item, "P"});
    insert("Station", "tbNurseLogbook", "HospNum, IDNum, RevenueID, ItemID, RecordStatus", {"H1", "5001", "UL", "XR01", "P"});
  }
  // A link read on load as result entry reads it, then given what result entry saves.
  std::unique_ptr<clsCustomDB> saver(const QString& requestNum, const QString& modality = QStringLiteral("CR")) {
    // The request number, patient and modality must be set before GetCustomDBResult, which looks
    // the request up by them. The report fields are set after it, so that nothing the load fills
    // in can replace them.
    auto h = CustomDB().create();
    h->MyobjExam = std::make_shared<client::clsExam>();
    h->RequestNum = requestNum;
    h->PatientID = QStringLiteral("H1");
    h->Modality = modality;
    h->GetCustomDBResult();
    // The apostrophes and the OR condition would break or widen a statement built by joining text.
    // The tests expect them stored character for character.
    h->Interpretation = QStringLiteral("{\\rtf1 O'NEIL x' OR '1'='1}");
    h->InterpretationPureText = QStringLiteral("O'NEIL x' OR '1'='1");
    h->Technologist = QStringLiteral("T7");
    h->Radiologist = QStringLiteral("SMITH, ANNA");
    // The reading doctor D100 and the requesting doctor D200 differ, so swapped columns would be
    // noticed.
    h->RadCode = QStringLiteral("D100");
    h->RequestDoctorCode = QStringLiteral("D200");
    // Dates are given month first: 3/4/2026 is expected as exam date 2026-03-04, and 3/5/2026
    // 2:07:09 PM as verify date 2026-03-05T14:07:09.
    h->StudyDate = QStringLiteral("3/4/2026");
    h->VerifyDate = QStringLiteral("3/5/2026 2:07:09 PM");
    return h;
  }

  shell::testing::RecordingUser user_;
};

// VerifyUser stays unset here. The old report text, RadCode, radiologist and result date must
// survive, while the requesting doctor, technologist, editor and exam date are filled in. No
// history is added and the queue stays at P, yet the request is marked Y and its nurse log row
// goes to W.
TEST_P(HisSaveTest, DetailsOnlyAndUnverifiedSavesLeaveWhatTheyDoNotWrite) {
  if (!ready()) return;
  xrRequest();
  // Patient, admission and revenue are left out on purpose: they read as "~" after the save too,
  // which shows that the existing row was updated and not replaced.
  insert("Radiology", "tbXRResult", "RequestNum, Interpretation, InterpretationPureText, RadCode, RadiologistName, ResultDate",
         {"1001", "old", "old", "D0", "OLD", kDay1});
  auto h = saver(QStringLiteral("1001"));
  // The item comes from the request's Code column during the load. The nurse log check below
  // relies on it, since only the XR01 row of revenue XR may change.
  ASSERT_EQ(h->ItemCode, "XR01");
  h->SaveDetailsOnly = true;
  h->SaveCustomDBResult();
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  // Matched by request number alone: the row without revenue is the request's.
  EXPECT_EQ(resultRows(), QStringList{"1001|~|~|~|old|old|D200|D0|OLD|~|~|T7|U1|2026-03-04T09:05:07|2026-03-04T00:00:00"});
  EXPECT_TRUE(historyRows().isEmpty());
  EXPECT_EQ(queueRows(), QStringList{"1001|XR|P"});
  EXPECT_EQ(requestRows(), QStringList{"1001|Y|D200"});
  EXPECT_EQ(nurseRows(), (QStringList{"H1|5001|UL|XR01|P|~", "H1|5001|XR|XR01|W|D100", "H1|5001|XR|XR99|P|~"}));
  auto edited = conn_->exec(db::Statement(QStringLiteral("SELECT EditedDate FROM %1").arg(table("Radiology", "tbXRResult"))));
  ASSERT_TRUE(edited.next());
  EXPECT_LE(std::abs(edited.dateTime("EditedDate").value_or(QDateTime()).secsTo(QDateTime::currentDateTime())), 60);
}

TEST_P(HisSaveTest, VerifiedSavesKeepOneResultRowAndAddHistory) {
  if (!ready()) return;
  xrRequest();
  // Each pass loads a fresh link, so the second save meets the result row left by the first. It
  // must update that row, while the history gains one row per save.
  for (int i = 0; i < 2; ++i) {
    auto h = saver(QStringLiteral("1001"));
    // Naming a verifier is what makes this a verified save, which adds history and moves the queue
    // entry from P to W.
    h->VerifyUser = QStringLiteral("D100");
    h->RequestDoctorCode.clear();
    h->SaveCustomDBResult();
  }
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  const QStringList result = resultRows();
  ASSERT_EQ(result.size(), 1);
  // The comparison stops after the editor U1, leaving the result and exam dates out. The "~" in
  // fourth place is the revenue, which stays NULL in a result table belonging to one revenue.
  EXPECT_TRUE(result[0].startsWith("1001|H1|5001|~|{\\rtf1 O'NEIL x' OR '1'='1}|O'NEIL x' OR '1'='1||D100|SMITH, ANNA|D100|"
                                   "2026-03-05T14:07:09|T7|U1|"))
      << result[0].toStdString();
  // In the history row both the transcriber and the verifier are the logged-in user U1, whereas
  // the result row carries D100 as its verifier. The version is 1 for both saves.
  const QString history = "H1|5001|1001||D100|{\\rtf1 O'NEIL x' OR '1'='1}||U1|||U1|1";
  EXPECT_EQ(historyRows(), (QStringList{history, history}));
  EXPECT_EQ(queueRows(), QStringList{"1001|XR|W"});
  // An empty doctor code leaves the request's.
  EXPECT_EQ(requestRows(), QStringList{"1001|Y|"});
  // On this link the report text must stay out of the log. The Caldmoor test further down expects
  // the opposite for its insert statements.
  for (const QString& line : logLines()) EXPECT_FALSE(line.contains("O'NEIL")) << line.toStdString();
}

TEST_P(HisSaveTest, RevenueTablesDecideWhatIsMatchedAndWritten) {
  if (!ready()) return;
  // Ultrasound keeps no history; the master tables hold several revenues' rows.
  revenue("UL", "US", "tbULRequest", "tbULResult", "");
  // In master tables the request number alone does not identify a row. Request 3001 exists below
  // for both MG and OT, so the revenue has to be part of the match.
  revenue("MG", "MG", "tbRequestMaster", "tbResultMaster", "");
  insert("Radiology", "tbULRequest", "RequestNum, HospNum, IDNum, Code", {"2001", "H1", "5001", "U01"});
  insert("Radiology", "tbRISPatientQueueNo", "RequestNum, RevenueID, Status", {"2001", "UL", "P"});
  insert("Radiology", "tbRequestMaster", "RequestNum, HospNum, IDNum, ItemID, RevenueID, swfin",
         {"3001", "H1", "5001", "M01", "MG", "X"});
  insert("Radiology", "tbRequestMaster", "RequestNum, HospNum, IDNum, ItemID, RevenueID, swfin",
         {"3001", "H1", "5001", "M01", "OT", "X"});
  insert("Radiology", "tbResultMaster", "RequestNum, RevenueID, Interpretation", {"3001", "OT", "other revenue"});
  auto us = saver(QStringLiteral("2001"), QStringLiteral("US"));
  us->VerifyUser = QStringLiteral("D100");
  us->SaveCustomDBResult();
  EXPECT_EQ(queueRows(), QStringList{"2001|UL|W"});
  EXPECT_TRUE(historyRows("tbULHistory").isEmpty());
  EXPECT_EQ(resultRows("tbULResult").size(), 1);
  auto mg = saver(QStringLiteral("3001"), QStringLiteral("MG"));
  // Two saves on one link without a reload in between: the second must find the row the first one
  // added. With the OT row that makes two master rows, not three.
  mg->SaveCustomDBResult();
  mg->SaveCustomDBResult();
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  const QStringList master = resultRows("tbResultMaster");
  ASSERT_EQ(master.size(), 2);
  EXPECT_TRUE(master[0].startsWith("3001|H1|5001|MG|{\\rtf1 O'NEIL")) << master[0].toStdString();
  EXPECT_TRUE(master[1].startsWith("3001|~|~|OT|other revenue|")) << master[1].toStdString();
  // Only the MG request is marked and given its doctor; the OT request with the same number keeps
  // X and a NULL doctor.
  EXPECT_EQ(requestRows("tbRequestMaster"), (QStringList{"3001|X|~", "3001|Y|D200"}));
}

TEST_P(HisSaveTest, NoRevenueAndAFailingStatementWriteNothing) {
  if (!ready()) return;
  xrRequest();
  auto ct = saver(QStringLiteral("1001"), QStringLiteral("CT"));
  // Taken after the load, so the comparison covers the save alone.
  const QStringList before = everything();
  ct->SaveCustomDBResult();
  EXPECT_EQ(prompted(), QStringList{"Cannot update HIS."});
  EXPECT_EQ(everything(), before);

  // The history table goes after the request was read: the save fails at its history row.
  auto h = saver(QStringLiteral("1001"));
  h->VerifyUser = QStringLiteral("D100");
  exec(db::Statement(QStringLiteral("DROP TABLE %1").arg(table("Radiology", "tbXRHistory"))));
  h->SaveCustomDBResult();
  // prompted() keeps collecting through the test, so the first entry is still the message of the
  // CT save and the second belongs to this one.
  ASSERT_EQ(prompted().size(), 2);
  EXPECT_TRUE(prompted()[1].startsWith("Error in SaveCustomResult ")) << prompted()[1].toStdString();
  // The message has to carry the error's own text after the fixed prefix.
  EXPECT_GT(prompted()[1].size(), QStringLiteral("Error in SaveCustomResult ").size());
  // The tables are checked one by one because everything() would query the dropped history table.
  // All of them must look as they did before the save: no result row, queue at P, request at X and
  // nurse log at P.
  EXPECT_TRUE(resultRows().isEmpty());
  EXPECT_EQ(queueRows(), QStringList{"1001|XR|P"});
  EXPECT_EQ(requestRows(), QStringList{"1001|X|"});
  EXPECT_EQ(nurseRows(), (QStringList{"H1|5001|UL|XR01|P|~", "H1|5001|XR|XR01|P|~", "H1|5001|XR|XR99|P|~"}));
}

TEST_P(HisSaveTest, RemoteSiteOrNoRequestNumberWritesNothing) {
  if (!ready()) return;
  xrRequest();
  const QStringList before = everything();
  // A null request number goes through both the load and the save, and neither may write or show a
  // message.
  auto none = saver(QString());
  none->SaveCustomDBResult();
  Client().RemoteSiteMode = true;
  saver(QStringLiteral("1001"))->SaveCustomDBResult();
  EXPECT_EQ(everything(), before);
  EXPECT_TRUE(prompted().isEmpty());
}

// HOMIS and Caldmoor on the custom connection, opened from CUSTOMDB.txt as at a site.
class OtherHisTest : public HisSaveTest {
 protected:
  // A null `database`: the file names the server (or the folder) alone.
  void openCustom(int type, const char* database) {
    // The type is set before the connection is opened and stays set for the links created later.
    // For type 2 the HOMIS setting is switched on as well.
    Client().CustomDBType = type;
    if (type == 2) SaveSetting("PACS", "Main", "chkHOMIS", "1");
    std::filesystem::create_directories(files::configDir());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before OpenCustomDBConnection reads it.
    std::ofstream(files::configDir() / "CUSTOMDB.txt")
        << test::connectionString(settings_) << (database ? std::string(";Default Database=") + database : "") << "\n";
    CustomDB().OpenCustomDBConnection();
    ASSERT_NE(client::resultentry::CustomHisConnection(), nullptr) << prompted().join('|').toStdString();
  }
  // Unlike saver() this only loads. It sets no exam and no report fields, so each test fills in
  // what it wants saved.
  std::unique_ptr<clsCustomDB> linkFor(const QString& requestNum) {
    auto h = CustomDB().create();
    h->RequestNum = requestNum;
    h->PatientID = QStringLiteral("H1");
    h->Modality = QStringLiteral("CR");
    h->GetCustomDBResult();
    return h;
  }
  // The parameters come in a different order from the columns: key, request, encounter here, but
  // key, encounter, request in the table. The status starts at A, and a save is expected to turn
  // it to I.
  void homisOrder(const char* key, const char* requestNum, const char* encounter) {
    insert("HOMIS", "hdocOrd", "docointkey, enccode, RequestNum, dostat", {key, encounter, requestNum, "A"});
  }
};

TEST_P(OtherHisTest, HomisReadsTheOrderAndSavesOneResultAndFilmRow) {
  if (!ready()) return;
  openCustom(2, "HOMIS");
  homisOrder("K1", "1001", "E1");
  homisOrder("K2", "1002", "E2");
  // E1 plays two parts. As an encounter it leads from the order to the diagnosis PNEUMONIA; as the
  // employee code of user_ it leads through hprovider to licence LIC9, which ends up as radcode of
  // the film row.
  insert("HOMIS", "hencdiag", "enccode, diagcode, diagcode_ext", {"E1", "J18", "PNEUMONIA"});
  insert("HOMIS", "hprovider", "licno, employeeid", {"LIC9", "E1"});
  insert("HOMIS", "hpersonal", "employeeid, lastname, firstname", {"E1", "SMITH", "ANNA"});

  // Read as SQL this request number would match every order. Bound as a value it matches none, so
  // the link gets the warning and no order key.
  auto missing = linkFor(QStringLiteral("x' OR '1'='1"));
  EXPECT_EQ(missing->RequestWarnings, "Request Info not found.");
  EXPECT_TRUE(missing->HOMISDOCOIntKey.isEmpty());
  EXPECT_EQ(missing->GetHOMISResult(), QVariant(QString()));

  auto h = linkFor(QStringLiteral("1001"));
  EXPECT_EQ(h->HOMISDOCOIntKey, "K1");
  EXPECT_EQ(h->AdmDiag, "PNEUMONIA");
  EXPECT_TRUE(h->RequestWarnings.isEmpty());
  // The second text must replace the first in both the result and the film row, since the tables
  // are expected to hold one row per order key.
  for (const char* text : {"first", "O'NEIL x' OR '1'='1"}) {
    h->Interpretation = QString::fromLatin1(text);
    h->SaveCustomDBResult();
  }
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  EXPECT_EQ(rows("HOMIS", "hradresult", "DOCOIntKey, typefilm, notes, radstat", "DOCOIntKey"),
            QStringList{"K1|CR|O'NEIL x' OR '1'='1|A"});
  EXPECT_EQ(rows("HOMIS", "hradfilm", "DOCOIntKey, typefilm, radcode, notes", "DOCOIntKey"),
            QStringList{"K1|CR|LIC9|O'NEIL x' OR '1'='1"});
  EXPECT_EQ(rows("HOMIS", "hdocOrd", "docointkey, dostat", "docointkey"), (QStringList{"K1|I", "K2|A"}));
  // COUNT on a column skips NULLs, so 1 means that the result row has its modification time.
  EXPECT_EQ(rows("HOMIS", "hradresult", "COUNT(datemod)", "1"), QStringList{"1"});
  // A new link reads the text from the database and not from the object that saved it.
  EXPECT_EQ(linkFor(QStringLiteral("1001"))->GetHOMISResult(), QVariant(QStringLiteral("O'NEIL x' OR '1'='1")));

  // A user without provider row: the film row gets no reading doctor.
  user_.employeeCode = QStringLiteral("E404");
  auto other = linkFor(QStringLiteral("1002"));
  other->Interpretation = QStringLiteral("second");
  other->SaveCustomDBResult();
  EXPECT_EQ(rows("HOMIS", "hradfilm", "DOCOIntKey, radcode", "DOCOIntKey"), (QStringList{"K1|LIC9", "K2|"}));

  // No order key: nothing written, the message says why.
  homisOrder("", "1003", "E3");
  const QStringList before = rows("HOMIS", "hradresult", "DOCOIntKey, notes", "DOCOIntKey") +
                             rows("HOMIS", "hdocOrd", "docointkey, dostat", "docointkey");
  auto keyless = linkFor(QStringLiteral("9999"));
  keyless->Interpretation = QStringLiteral("keyless");
  keyless->SaveCustomDBResult();
  // The load reports the absent order only in RequestWarnings; the single message comes from the
  // save.
  ASSERT_EQ(prompted().size(), 1);
  EXPECT_TRUE(prompted()[0].startsWith("Error in SaveCustomResult ")) << prompted()[0].toStdString();
  EXPECT_EQ(rows("HOMIS", "hradresult", "DOCOIntKey, notes", "DOCOIntKey") +
                rows("HOMIS", "hdocOrd", "docointkey, dostat", "docointkey"),
            before);
}

// Each save is a row of its own, its values bound; the log line shows the statement with them.
TEST_P(OtherHisTest, CaldmoorInsertsEverySaveAndLogsTheStatementWithItsValues) {
  if (!ready()) return;
  openCustom(3, "CALDMOOR");
  // Two worklist rows share the number 1001. The one created a day later wins, so the saves below
  // must carry P-NEW.
  insert("CALDMOOR", "xray_worklist", "worklistid, created, pemeid", {"1001", kDay1, "P-OLD"});
  insert("CALDMOOR", "xray_worklist", "worklistid, created, pemeid", {"1001", kDay1.addDays(1), "P-NEW"});
  auto h = linkFor(QStringLiteral("1001"));
  h->ExamTaken = QStringLiteral("CHEST PA");
  // The bars belong to the data and are stored unchanged. In the joined row,
  // "first||NORMAL|FIT||SMITH, ANNA" is the findings "first", the conclusion "|NORMAL", the
  // pemeresult "FIT|" and the radiologist.
  h->Conclusion = QStringLiteral("|NORMAL");
  h->Tags = QStringLiteral("FIT|");
  h->Radiologist = QStringLiteral("SMITH, ANNA");
  h->DicomPath = QStringLiteral("SERVER1");
  for (const char* text : {"first", "O'NEIL x' OR '1'='1"}) {
    h->Interpretation = QString::fromLatin1(text);
    h->SaveCustomDBResult();
  }
  // Request 2002 has no worklist row. It is saved all the same, with the pemeid and the unset
  // report fields empty rather than NULL.
  auto lone = linkFor(QStringLiteral("2002"));
  lone->Interpretation = QStringLiteral("lone");
  lone->SaveCustomDBResult();
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  // Both saves of 1001 share a worklist number, so the length of the findings fixes their order:
  // "first" has 5 characters, the other text more.
  EXPECT_EQ(rows("CALDMOOR", "xray_results",
                 "worklistid, patientID, pemeid, plate_no, View, findings, conclusion, pemeresult, radiologist, dicom_path, "
                 "dicom_file, is_deleted, is_read",
                 "worklistid, LENGTH(findings)"),
            (QStringList{"1001|H1|P-NEW|digital|CHEST PA|first||NORMAL|FIT||SMITH, ANNA|SERVER1||0|1",
                         "1001|H1|P-NEW|digital|CHEST PA|O'NEIL x' OR '1'='1||NORMAL|FIT||SMITH, ANNA|SERVER1||0|1",
                         "2002|H1||digital||lone||||||0|1"}));
  const QStringList stamps = rows("CALDMOOR", "xray_results", "created, modified", "worklistid");
  ASSERT_FALSE(stamps.isEmpty());
  const QString now = client::resultentry::clsCustomDB::MYSQLDateTime(QDateTime::currentDateTime()).toString();
  // Only the first 8 characters are compared, which leaves out the time of day, as the clock moves
  // on between save and check. For 2026-3-7 they are the whole date, for 2026-12-31 they end after
  // the month.
  EXPECT_EQ(stamps[0].left(8), now.left(8)) << stamps[0].toStdString();
  EXPECT_TRUE(logLines().contains("PEMEID: P-NEW")) << logLines().join('|').toStdString();
  EXPECT_TRUE(logLines().contains("PEMEID: "));
  EXPECT_TRUE(logLines().contains("Saved to Caldmoor 1001"));
  const QStringList inserts = logLines().filter(QRegularExpression("^INSERT INTO xray_results "));
  // One statement per save: two for 1001 and one for 2002. Index 1 is therefore the save with the
  // quotes in its text.
  ASSERT_EQ(inserts.size(), 3) << logLines().join('|').toStdString();
  EXPECT_TRUE(inserts[1].contains("VALUES ('1001', '")) << inserts[1].toStdString();
  // In the logged statement each apostrophe inside a value is doubled, so O'NEIL appears as
  // O''NEIL, although the row itself holds the single one.
  EXPECT_TRUE(inserts[1].contains("'P-NEW', 'digital', 'CHEST PA', 'O''NEIL x'' OR ''1''=''1', '|NORMAL', 'FIT|', "
                                  "'SMITH, ANNA', 'SERVER1', '', '0', '1', '"))
      << inserts[1].toStdString();
  // With most values empty, every mark must still have been replaced by a quoted value.
  EXPECT_FALSE(inserts[2].contains('?')) << inserts[2].toStdString();
  // The load also brings back an earlier result, here for a request that has no worklist row.
  auto reread = linkFor(QStringLiteral("2002"));
  EXPECT_EQ(reread->Interpretation, "lone");
  EXPECT_EQ(reread->Tags, "");
}

// A CUSTOMDB.txt naming no database: Caldmoor's tables, named alone, are still its own.
TEST_P(OtherHisTest, CaldmoorIsReadAndWrittenWhenTheFileNamesNoDatabase) {
  if (!ready()) return;
  openCustom(3, nullptr);
  insert("CALDMOOR", "xray_worklist", "worklistid, created, pemeid", {"1001", kDay1, "P1"});
  auto h = linkFor(QStringLiteral("1001"));
  h->Interpretation = QStringLiteral("clear");
  h->SaveCustomDBResult();
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  // The check names the CALDMOOR database outright, which proves that the link's unqualified table
  // names ended up there.
  EXPECT_EQ(rows("CALDMOOR", "xray_results", "worklistid, pemeid, findings", "worklistid"),
            (QStringList{"1001|P1|clear"}));
}

TEST_P(OtherHisTest, ClosedCustomConnectionFailsEachRoutineWithItsMessage) {
  if (!ready()) return;
  // Each case pairs a link type and a direction, load or save, with the start of its message. The
  // custom connection is not opened in this test.
  const struct {
    int type;
    bool save;
    const char* message;
  } cases[] = {{2, false, "Error in GETHOIMISRESULT "},
               {2, true, "Error in SaveCustomResult "},
               {3, false, "Error in getting Caldmoor result. "},
               {3, true, "Error in SaveCustomResult :"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The type must be set before create(), so that the link is made for the case at hand.
    Client().CustomDBType = c.type;
    auto h = CustomDB().create();
    h->RequestNum = QStringLiteral("1001");
    // With a key present the HOMIS save cannot fail merely for lacking one, so its message has to
    // come from the closed connection.
    h->HOMISDOCOIntKey = QStringLiteral("K1");
    // Messages add up over the cases, so each one checks that exactly one was added and looks at
    // the last.
    const qsizetype before = prompted().size();
    if (c.save) h->SaveCustomDBResult();
    else h->GetCustomDBResult();
    ASSERT_EQ(prompted().size(), before + 1);
    EXPECT_TRUE(prompted().last().startsWith(c.message)) << prompted().last().toStdString();
  }
}

// The developer tool fills the HOMIS demo order, names it in CUSTOMDB.txt and saves through the
// same link object; an order the system lacks gets the message and nothing.
TEST_P(OtherHisTest, DeveloperToolSavesToHomis) {
  if (!ready()) return;
  // The tool runs as a separate process and reaches the test's database through this file in the
  // temporary configuration folder.
  test::writeConnectionFile(folders_.config(), settings_);
  QString problems;
  // Runs the tool, checks its exit code and returns the non-empty output lines; the error output
  // goes to `problems`, which each run overwrites. The input holds the login password on its first
  // line and, where needed, the administrator's on the second.
  const auto tool = [&](const QStringList& args, int rc, const QByteArray& input = "pw-1\n") {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
            QStringList{"--config", QString::fromStdString(folders_.config().string())} + args);
    p.write(input);
    // Closing the input gives the tool an end of file, so a prompt with no line left for it cannot
    // wait for more.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    problems = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), rc) << out.toStdString() << problems.toStdString();
    return out.split('\n', Qt::SkipEmptyParts);
  };
  shell::setHashIterations(1000);
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {.code = "TECH1", .name = "DAY^ANN^"}, "pw-1", &error)) << error.toStdString();
  // The fixture switches the HIS link: the administrator's to write, on a database of its own.
  const QStringList fixture{"his-fixture", "--demo", "--custom", "homis"};
  tool(fixture, 1);
  EXPECT_TRUE(problems.contains("his-fixture needs a logged-in user")) << problems.toStdString();
  tool(QStringList{"--user", "TECH1"} + fixture, 1, "pw-1\n999\n");
  EXPECT_TRUE(problems.contains("administrator password")) << problems.toStdString();
  // Neither refused run may leave a connection file behind, as that file is what points the HIS
  // link at a database.
  EXPECT_FALSE(std::filesystem::exists(folders_.config() / "CUSTOMDB.txt"));
  tool(QStringList{"--user", "TECH1"} + fixture, 0, "pw-1\n864\n");
  ASSERT_TRUE(shell::addUser(*conn_, {.code = "RAD1", .name = "HOUSE^GREG^", .doctorId = "DR1"}, "pw-1", &error))
      << error.toStdString();
  // The login and both passwords are those of the run that succeeded. What has changed is the
  // database, and the message has to say so.
  tool(QStringList{"--user", "TECH1"} + fixture, 1, "pw-1\n864\n");
  EXPECT_TRUE(problems.contains("data of its own")) << problems.toStdString();
  // The list ends in "--text", so each call appends the report text as that option's value. The
  // request number sits at index 2, where it is replaced further down.
  const QStringList saveArgs{"his-save", "--request", "1001", "--patient", "H1", "--modality", "CR", "--type", "2", "--text"};
  // Nobody logged in, a user who is no doctor, or a verification in another's name: nothing saved.
  tool(saveArgs + QStringList{"refused"}, 1);
  EXPECT_TRUE(problems.contains("needs a logged-in user")) << problems.toStdString();
  tool(QStringList{"--user", "TECH1"} + saveArgs + QStringList{"refused"}, 1);
  EXPECT_TRUE(problems.contains("Refused: his-save of request 1001")) << problems.toStdString();
  tool(QStringList{"--user", "RAD1"} + saveArgs + QStringList{"refused", "--verify", "TECH1"}, 1);
  // One count covers the three refused runs above.
  EXPECT_EQ(rows("HOMIS", "hradresult", "COUNT(*)", "1"), QStringList{"0"});
  EXPECT_EQ(tool(QStringList{"--user", "RAD1"} + saveArgs + QStringList{"O'NEIL x' OR '1'='1"}, 0),
            (QStringList{"CustomDBType=2", "RequestWarnings="}));
  // The plain text given on the command line is stored wrapped in RTF. The key K1001 comes from
  // the order the fixture run created.
  EXPECT_EQ(rows("HOMIS", "hradresult", "DOCOIntKey, notes, radstat", "DOCOIntKey"),
            QStringList{"K1001|{\\rtf1\\ansi O'NEIL x' OR '1'='1\\par }|A"});
  QStringList missing = saveArgs + QStringList{"lost"};
  missing[2] = QStringLiteral("9999");
  const QStringList out = tool(QStringList{"--user", "RAD1"} + missing, 1);
  // The load's warning does not stop the tool: it goes on to the save, which reports the absent
  // order and makes the exit code 1. The count stays at the one result saved before.
  EXPECT_TRUE(out.contains("RequestWarnings=Request Info not found.")) << out.join('\n').toStdString();
  EXPECT_TRUE(out.contains("Message: Error in SaveCustomResult No HOMIS order for request 9999")) << out.join('\n').toStdString();
  EXPECT_EQ(rows("HOMIS", "hradresult", "COUNT(*)", "1"), QStringList{"1"});
}

TEST(MySqlDateTime, HasNoLeadingZeros) {
  using client::resultentry::clsCustomDB;
  // Month, day, hour, minute and second are all written without padding: 09:05:03 becomes 9:5:3.
  EXPECT_EQ(clsCustomDB::MYSQLDateTime(QDateTime(QDate(2016, 3, 7), QTime(9, 5, 3))), QVariant("2016-3-7 9:5:3"));
  // Two-digit parts stay whole, and only the 7 seconds have a zero to lose.
  EXPECT_EQ(clsCustomDB::MYSQLDateTime(QDateTime(QDate(2016, 12, 31), QTime(23, 59, 7))), QVariant("2016-12-31 23:59:7"));
}

INSTANTIATE_TEST_SUITE_P(Db, HisSaveTest, test::allBackends(), test::backendName);
// A derived fixture needs its own instantiation. It runs only the tests declared for OtherHisTest,
// not those of HisSaveTest again.
INSTANTIATE_TEST_SUITE_P(Db, OtherHisTest, test::allBackends(), test::backendName);

}  // namespace
}  // namespace tavren
