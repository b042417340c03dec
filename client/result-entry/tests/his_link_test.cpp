// The HIS link on the own HIS's fixture schemas, on SQLite and PostgreSQL: the dispatch, the
// revenue lookup and its table-name check, the request check, the request reading into Details
// and the last-name check.
#include "client/core/ClsThisClass.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/result-entry/CustomDBLink.h"
#include "client/result-entry/EntryControls.h"
#include "client/result-entry/frmResultEntryTech.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/shell/HisFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavren {
namespace {

using client::Client;
using client::resultentry::clsCustomDB;
using client::resultentry::ControlsState;
using client::resultentry::CustomDB;

// Reaches the revenue members the lookup sets.
struct ProbeLink : clsCustomDB {
  using clsCustomDB::FindRevenueForModality;
  // The getters can reach these members because the probe derives from the link. The using
  // declaration above makes the lookup itself callable from a test.
  QString examWord() const { return examWord_; }
  QString examKey() const { return examKey_; }
  QString requestTable() const { return requestTable_; }
  QString resultTable() const { return resultTable_; }
};

// The three times cover the forms of date text: kDay1 becomes "3/4/2026 9:05:07 AM", kDay2 becomes
// "3/5/2026 2:00:00 PM", and kDay3, at midnight, becomes "3/6/2026" with no time.
const QDateTime kDay1(QDate(2026, 3, 4), QTime(9, 5, 7));
const QDateTime kDay2(QDate(2026, 3, 5), QTime(14, 0, 0));
const QDateTime kDay3(QDate(2026, 3, 6), QTime(0, 0, 0));

// Runs each test once per backend, with fresh HIS hooks. The helpers insert the HIS rows, and
// reader makes a link the way the program does.
class HisLinkTest : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    client::resultentry::ResetCustomDB();
    // Type 1 is the own HIS, the one type for which the link reads requests. Tests of other types
    // change it themselves.
    Client().CustomDBType = 1;
  }
  void TearDown() override {
    client::resultentry::ResetCustomDB();
    ClientTest::TearDown();
  }

  void insert(const char* database, const char* table, const QString& columns, const QVariantList& values) {
    // Creates the schema on first use. A failure here leaves only this helper, so the test goes on
    // with the failure recorded.
    ASSERT_TRUE(conn_->ensureDatabase(QString::fromLatin1(database)));
    QStringList marks;
    // The marks are counted from the values, so the column text must name exactly as many columns
    // in the same order.
    for (qsizetype i = 0; i < values.size(); ++i) marks << QStringLiteral("?");
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(conn_->dialect().table(QString::fromLatin1(database), QString::fromLatin1(table)), columns,
                                marks.join(QStringLiteral(", "))),
                       values));
  }
  // The parameters are QVariants so that a test can store NULL as well as empty text. The history
  // table defaults to empty text, not NULL.
  void revenue(const QVariant& id, const QVariant& modalities, const QVariant& request, const QVariant& result,
               const QVariant& history = QStringLiteral("")) {
    insert("Radiology", "tbRadiologyRevenues",
           QStringLiteral("RevenueID, DICOMModality, RequestTableName, ResultTableName, HistoryTableName"),
           {id, modalities, request, result, history});
  }
  // Takes ten values in the column order below. The sixth, swfin, sets the first line of Details:
  // X gives "Request Pending", Y "Request with Result" and C "Request Cancelled".
  void request(const QVariantList& values) {
    insert("Radiology", "tbXRRequest",
           QStringLiteral("RequestNum, HospNum, IDNum, RefNum, Code, swfin, RequestDoctorCode, Transdate, ImagingReason, "
                          "SurgicalReason"),
           values);
  }
  // The escaped text is CR\DR\DX, a list split by single backslashes, so this one row serves three
  // modalities.
  void xrRevenue() { revenue("XR", "CR\\DR\\DX", "tbXRRequest", "tbXRResult", "tbXRHistory"); }
  std::unique_ptr<clsCustomDB> reader(const QString& requestNum, const QString& patientId) {
    auto h = CustomDB().create();
    // The read writes the HMO into the exam, so the link needs one before GetCustomDBResult. A new
    // exam per link keeps the cases apart.
    h->MyobjExam = std::make_shared<client::clsExam>();
    h->RequestNum = requestNum;
    h->PatientID = patientId;
    // CR is served by the row xrRevenue adds. A test of another modality overwrites this.
    h->Modality = QStringLiteral("CR");
    return h;
  }
};

// Separates three outcomes of GetCustomDBResult. In no-database mode nothing is touched, with
// another HIS type or an empty request number the properties are only emptied, and with the own
// HIS and a request number they are emptied and then read.
TEST_P(HisLinkTest, DispatchEmptiesTheReadPropertiesAndReadsOnlyForTheOwnHis) {
  if (!ready()) return;
  xrRevenue();
  request({"1001", "H1", "5001", "R1", "XR01", "X", "", kDay1, "", ""});
  const struct {
    int type;
    int noDatabase;
    const char* requestNum;
    bool emptied;
    bool read;
  } cases[] = {{0, 0, "1001", true, false}, {4, 0, "1001", true, false}, {1, 0, "", true, false},
               {1, 1, "1001", false, false}, {1, 0, "1001", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " no-db " << c.noDatabase << " request " << c.requestNum);
    Client().CustomDBType = c.type;
    Client().NoDatabaseMode = c.noDatabase;
    auto h = reader(QString::fromLatin1(c.requestNum), QStringLiteral("H1"));
    h->MyobjExam->HMO = QStringLiteral("KEPT");
    // Filling each property with "old" tells one that was emptied from one that was never touched.
    for (QString* p : {&h->Interpretation, &h->InterpretationPureText, &h->ImagingReason, &h->Conclusion, &h->CustomDBResult,
                       &h->Details, &h->RequestWarnings, &h->Technologist, &h->Radiologist, &h->VerifyUser, &h->VerifyDate,
                       &h->INOUTPatType, &h->ItemCode, &h->SWFIN})
      *p = QStringLiteral("old");
    // The dispatch does not empty these three. Only AdmissionNum changes on a read, since this
    // test has neither a patient row with a room nor a result row with a radiologist code.
    h->Room = h->AdmissionNum = h->RadCode = QStringLiteral("old");
    h->GetCustomDBResult();
    EXPECT_EQ(h->Interpretation.isEmpty(), c.emptied);
    // X is the request's swfin. Without a read the property is empty, or still "old" when the
    // dispatch left everything alone.
    EXPECT_EQ(h->SWFIN, c.read ? "X" : (c.emptied ? "" : "old"));
    EXPECT_EQ(h->Room, "old");
    EXPECT_EQ(h->RadCode, "old");
    EXPECT_EQ(h->AdmissionNum, c.read ? "5001" : "old");
    EXPECT_EQ(h->MyobjExam->HMO, c.read ? "" : "KEPT");
    // Details is empty only in the middle outcome: untouched it still says "old", and after a read
    // it holds the request's text.
    EXPECT_EQ(h->Details.isEmpty(), c.emptied && !c.read);
    // The check and the save do nothing outside the own HIS.
    if (c.type != 1) {
      // Set again because the dispatch has just emptied it. If it is still "old" afterwards, the
      // check returned without writing a warning.
      h->RequestWarnings = QStringLiteral("old");
      h->CheckRequest();
      h->SaveCustomDBResult();
      EXPECT_EQ(h->RequestWarnings, "old");
    }
  }
}

// Opens three times: with no settings file, with a usable one, and with an unusable one while a
// connection is already open.
TEST_P(HisLinkTest, CustomConnectionOpensOnceAndSaysWhenItCannot) {
  if (!ready()) return;
  std::filesystem::create_directories(files::configDir());
  const auto file = files::configDir() / "CUSTOMDB.txt";
  CustomDB().OpenCustomDBConnection();
  ASSERT_FALSE(prompted().isEmpty());
  EXPECT_TRUE(prompted().last().endsWith(" CUSTOMDB.txt")) << prompted().last().toStdString();
  EXPECT_EQ(client::resultentry::CustomHisConnection(), nullptr);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads the file.
  std::ofstream(file) << test::connectionString(settings_) << ";Default Database=HOMIS\n";
  const qsizetype before = prompted().size();
  CustomDB().OpenCustomDBConnection();
  db::Connection* first = client::resultentry::CustomHisConnection();
  ASSERT_NE(first, nullptr) << prompted().join('|').toStdString();
  EXPECT_EQ(prompted().size(), before);
  // The file is now useless, yet the pointer stays the same and no new prompt appears. An open
  // connection is kept and the file's new content has no effect.
  std::ofstream(file) << "Provider=Nothing\n";
  CustomDB().OpenCustomDBConnection();
  EXPECT_EQ(client::resultentry::CustomHisConnection(), first);
  EXPECT_EQ(prompted().size(), before);
}

// The library's class start opens the custom connection only for a ticked HOMIS or Caldmoor box;
// the HOMIS database name is the connection's database key.
TEST_P(HisLinkTest, ClassStartOpensTheCustomConnectionForHomis) {
  if (!ready()) return;
  std::filesystem::create_directories(files::configDir());
  // The key for the database name depends on the backend: Database for SQLite and Default Database
  // otherwise. HomisDatabaseName must find HOMIS under either.
  std::ofstream(files::configDir() / "CUSTOMDB.txt")
      << test::connectionString(settings_) << (GetParam() == db::Backend::SQLite ? ";Database=HOMIS" : ";Default Database=HOMIS")
      << "\n";
  // This installs the hook that ClsThisClass runs when constructed. The settings file is already
  // valid, so in the first construction only the unticked box keeps the connection closed.
  client::RegisterResultEntryForms();
  { client::ClsThisClass module; }
  EXPECT_EQ(client::resultentry::CustomHisConnection(), nullptr);
  SaveSetting("PACS", "Main", "chkHOMIS", "1");
  { client::ClsThisClass module; }
  ASSERT_NE(client::resultentry::CustomHisConnection(), nullptr) << prompted().join('|').toStdString();
  EXPECT_EQ(client::resultentry::HomisDatabaseName(), "HOMIS");
  // The hook belongs to the process, so it is cleared here, or a later test that constructs
  // ClsThisClass would still run it.
  client::SetCustomDBClassStart({});
}

// Checks that the first row serving a modality wins, that the exam word and key follow the
// modality, and that a table name unknown to Radiology is refused.
TEST_P(HisLinkTest, RevenueLookupFollowsTheRevenueTableInItsOrder) {
  if (!ready()) return;
  // Rows that serve nothing come first: an empty modality takes the first that serves one.
  revenue("NONE", QVariant(), "tbXRRequest", "tbXRResult");
  revenue("EMPTY", "", "tbXRRequest", "tbXRResult");
  // Stands before DR2, which also lists DR, so DR must resolve to XR and tbXRRequest and not to
  // tbCTRequest.
  xrRevenue();
  revenue("DR2", "DR", "tbCTRequest", "tbCTResult");
  revenue("BAD", "OT", "x; DROP TABLE y", "tbXRResult");
  revenue("MG", "MG", "tbRequestMaster", "tbResultMaster");
  revenue("XA", "XA", "tbRequestMaster", "tbResultMaster");
  revenue("NUC", "NM", "tbRequestMaster", "tbResultMaster");
  // A real table y makes the refusal of the BAD row testable: the SELECT at the end succeeds only
  // if the DROP text was never run.
  exec(db::Statement(QStringLiteral("CREATE TABLE %1 (a %2)")
                         .arg(conn_->dialect().table("Radiology", "y"), conn_->dialect().type(db::ColumnType::Text, 10))));
  // The word and key depend on the modality asked for, not on the row found. An empty modality
  // finds XR but gets OtherRevenue, not XrayExam. MG and XA share their tables, yet MG uses ItemID
  // and XA uses Code. PT has no row, and OT has one that is refused, so both end empty.
  const struct {
    const char* modality;
    const char* revenueId;
    const char* word;
    const char* key;
    const char* requestTable;
  } cases[] = {{"DR", "XR", "XrayExam", "Code", "tbXRRequest"},
               {"MG", "MG", "OtherRevenue", "ItemID", "tbRequestMaster"},
               {"XA", "XA", "OtherRevenue", "Code", "tbRequestMaster"},
               {"", "XR", "OtherRevenue", "Code", "tbXRRequest"},
               {"NM", "NUC", "NucExam", "ItemID", "tbRequestMaster"},
               {"PT", "", "", "", ""},
               {"OT", "", "", "", ""}};
  // One link serves all cases, so values left over from the lookup before would show up in the
  // next.
  ProbeLink h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modality);
    // After a found revenue: a failed lookup leaves none of its tables behind.
    h.Modality = QStringLiteral("DR");
    ASSERT_TRUE(h.FindRevenueForModality());
    h.Modality = QString::fromLatin1(c.modality);
    // An empty C string begins with the zero character, so a case with no revenue ID expects the
    // lookup to fail.
    EXPECT_EQ(h.FindRevenueForModality(), *c.revenueId != 0);
    EXPECT_EQ(h.RevenueID, c.revenueId);
    EXPECT_EQ(h.examWord(), c.word);
    EXPECT_EQ(h.examKey(), c.key);
    EXPECT_EQ(h.requestTable(), c.requestTable);
  }
  EXPECT_TRUE(logLines().contains("PT not supported."));
  EXPECT_TRUE(logLines().contains("OT not supported."));
  EXPECT_TRUE(logLines().contains("Revenue BAD not used: \"x; DROP TABLE y\" is no table of Radiology."))
      << logLines().join('|').toStdString();
  // With no usable revenue there is no table to read from, so the statement comes back empty.
  EXPECT_TRUE(h.LoadRequestSQL(QStringLiteral("OT")).sql.isEmpty());
  auto y = conn_->exec(db::Statement(QStringLiteral("SELECT a FROM %1").arg(conn_->dialect().table("Radiology", "y"))));
  EXPECT_TRUE(y.ok()) << y.error().toStdString();
}

TEST_P(HisLinkTest, RequestCheckReadsTheDatesOfEachKindOfVisit) {
  if (!ready()) return;
  xrRevenue();
  // This request belongs to H9 while the reader asks for H1, so the row exists but the check
  // answers "Invalid Patient".
  request({"2001", "H9", "5001", "R2001", "XR01", "X", "", kDay1, "", ""});
  request({"2002", "H1", "CASH", "OR2002", "XR01", "X", "", kDay1, "", ""});
  request({"2003", "H1", "8001B", "R2003", "XR01", "X", "", kDay1, "", ""});
  request({"2004", "H1", "5002", "R2004", "XR01", "X", "", kDay1, "", ""});
  // For the CASH admission the registration date comes from the row whose ORNumber equals the
  // request's RefNum. The daily bill row below has the same reference, yet PayDate must stay
  // unset.
  insert("Billing", "tbCashAssessment", "ORNumber, TransDate", {"OR2002", kDay2});
  insert("Billing", "tbBillDailyBill", "RefNum, TransDate", {"OR2002", kDay3});
  // For the out-patient number 8001B the registration date is found by hospital and admission
  // number, and the pay date by the request's RefNum, R2003.
  insert("patient_data", "tbOutPatient", "hospnum, IDNum, AdmDate", {"H1", "8001B", kDay2});
  insert("Billing", "tbBillOPDailyOut", "RefNum, TransDate", {"R2003", kDay3});
  // The reference number deliberately doesn't fit, so the in-patient dates can only be found
  // through RequestNum. RequestDate becomes the registration date and ProcessDate the process
  // date.
  insert("Station", "tbNurseLogbook", "ReferenceNum, RequestNum, RequestDate, ProcessDate", {"OTHER", "2004", kDay2, kDay3});
  insert("Radiology", "tbXRResult", "RequestNum, RadTech, VerifyDate", {"2004", "T7", kDay3});
  const struct {
    const char* request;
    const char* warning;
    const char* inOut;
    QDateTime regdate, processDate, payDate;
  } cases[] = {{"2001", "Invalid Patient", "", {}, {}, {}},
               {"2002", "", "OUT", kDay2, {}, {}},
               {"2003", "", "OUT", kDay2, {}, kDay3},
               {"2004", "", "IN", kDay2, kDay3, {}},
               {"x' OR '1'='1", "Request NOT found for x' OR '1'='1", "", {}, {}, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto h = reader(QString::fromLatin1(c.request), QStringLiteral("H1"));
    h->CheckRequest();
    EXPECT_EQ(h->RequestWarnings, c.warning);
    EXPECT_EQ(h->INOUTPatType, c.inOut);
    // An unset optional turns into an invalid QDateTime, which equals the {} in the case table.
    EXPECT_EQ(h->Dates.Regdate.value_or(QDateTime()), c.regdate);
    EXPECT_EQ(h->Dates.ProcessDate.value_or(QDateTime()), c.processDate);
    EXPECT_EQ(h->Dates.PayDate.value_or(QDateTime()), c.payDate);
    EXPECT_EQ(h->Regdate, c.regdate.isValid() ? client::resultentry::HisDateText(c.regdate) : QString());
    // An empty warning means the request was accepted. Otherwise TransDate stays empty, even for
    // 2001, whose row does exist.
    if (*c.warning == 0) {
      EXPECT_EQ(h->TransDate, "3/4/2026 9:05:07 AM");
      EXPECT_EQ(h->ItemCode, "XR01");
    } else {
      EXPECT_TRUE(h->TransDate.isEmpty());
    }
  }
  // Reads 2004 again for its text properties. Both dates are kDay3, so they show no time, and T7
  // comes from the result row.
  auto h = reader(QStringLiteral("2004"), QStringLiteral("H1"));
  h->CheckRequest();
  EXPECT_EQ(h->ProcessDate, "3/6/2026");
  EXPECT_EQ(h->ResultDate, "3/6/2026");
  EXPECT_EQ(h->Technologist, "T7");
}

TEST_P(HisLinkTest, QuotesInNumbersMatchOnlyThemselves) {
  if (!ready()) return;
  xrRevenue();
  request({"O'NEIL", "O'NEIL", "5001", "R1", "XR01", "Y", "", kDay1, "", ""});
  // An ordinary second request for H1. If the quoted text below became part of the SQL condition,
  // it would match rows like this one instead of none.
  request({"3001", "H1", "5001", "R1", "XR01", "Y", "", kDay1, "", ""});
  insert("patient_data", "tbmaster", "hospnum, lastname", {"O'NEIL", "ONEIL"});
  auto h = reader(QStringLiteral("O'NEIL"), QStringLiteral("O'NEIL"));
  h->CheckRequest();
  EXPECT_EQ(h->RequestWarnings, "");
  h->GetCustomDBResult();
  EXPECT_EQ(h->HospNum, "O'NEIL");
  EXPECT_EQ(h->RequestWarnings, "");
  auto other = reader(QStringLiteral("x' OR '1'='1"), QStringLiteral("x' OR '1'='1"));
  other->GetCustomDBResult();
  EXPECT_EQ(other->RequestWarnings, "Request Info not found.");
  EXPECT_TRUE(other->HospNum.isEmpty());
  // The last-name check works on controls by name, so a plain ControlsState serves here without a
  // window.
  ControlsState c;
  c.controls["txtPatientID"].text = QStringLiteral("x' OR '1'='1");
  c.controls["txtLname"].text = QStringLiteral("ONEIL");
  CustomDB().CheckHISLastName(c, "txtPatientID", "txtLname", "lblIdFound");
  EXPECT_EQ(c.controls["lblIdFound"].text, "Patient not found in Hospital System (or wrong Pat.ID num).");
}

// Adds the rows that Details draws its names from: exam, doctor, patient, diagnosis, company and
// employee. Admission 5001 is an in-patient stay and 7001b an out-patient visit.
class HisDetailsTest : public HisLinkTest {
 protected:
  void SetUp() override {
    HisLinkTest::SetUp();
    // The base SetUp may have returned early, and that return doesn't end this function.
    if (!ready()) return;
    xrRevenue();
    insert("build_file", "tbCoXrayExam", "XrayExamID, XrayExam", {"XR01", "CHEST PA"});
    insert("build_file", "tbCoDoctor", "DoctorID, LastName, FirstName, MiddleName, Title", {"D100", "SMITH", "ANNA", "B", "MD"});
    insert("patient_data", "tbmaster", "hospnum, lastname, firstname, middlename", {"H1", "DOE", "JOHN", "A"});
    insert("patient_data", "tbpatient", "hospnum, IDNum, RoomID, AccountNum", {"H1", "5001", "W-201", "ACME1"});
    insert("patient_data", "tbPatientHistory", "IDNum, AdmDiagnosis", {"5001", "PNEUMONIA"});
    insert("build_file", "tbCoCompany", "AccountNum, Company", {"ACME1", "ACME HEALTH PLAN"});
    // The account number equals the hospital number, which makes the visit's HMO read "PERSONAL".
    // The in-patient's ACME1 is looked up in tbCoCompany instead.
    insert("patient_data", "tboutpatient", "hospnum, IDNum, AccountNum", {"H1", "7001b", "H1"});
    insert("password", "tbPasswordMaster", "EmployeeID, Lastname, FirstName, MiddleName", {"T7", "TECH", "TOM", "T"});
  }
};

TEST_P(HisDetailsTest, PendingInPatientRequestWithoutResult) {
  if (!ready()) return;
  request({"1001", "H1", "5001", "R1001", "XR01", "X", "D100", kDay1, "COUGH", "NONE"});
  auto h = reader(QStringLiteral("1001"), QStringLiteral("H1"));
  h->Room = QStringLiteral("before");
  h->GetCustomDBResult();
  // Compared character by character, including the blanks before line ends and the missing break
  // between "In-Patient" and "ExamName". A change to the layout has to be made here as well.
  EXPECT_EQ(h->Details,
            "Request Pending \r\nRequest Num: 1001\r\nAdm#: 5001\r\nIn-PatientExamName: CHEST PA,  Req.Doc: SMITH, ANNA B. MD\r\n"
            "Imaging Reason: COUGH \r\nSurgical Reason: NONE \r\nDiagnosis: PNEUMONIA\r\n\r\n");
  // One line joins three sources: the request's imaging reason, its surgical reason, and the
  // diagnosis stored for admission 5001.
  EXPECT_EQ(h->ImagingReason, "Reason: COUGH .  Surgical reason:NONE . PNEUMONIA");
  // The in-patient row's RoomID replaces the "before" that was set above.
  EXPECT_EQ(h->Room, "W-201");
  EXPECT_EQ(h->RevenueID, "XR");
  EXPECT_EQ(h->ItemCode, "XR01");
  EXPECT_EQ(h->MyobjExam->HMO, "ACME HEALTH PLAN");
  EXPECT_TRUE(h->RequestWarnings.isEmpty());
  EXPECT_TRUE(h->CustomDBResult.isEmpty());
}

TEST_P(HisDetailsTest, OutPatientVisitWithResult) {
  if (!ready()) return;
  request({"1002", "H1", "7001b", "R1002", "XR01", "Y", "D100", kDay1, "FALL", ""});
  insert("Radiology", "tbXRResult",
         "RequestNum, Interpretation, InterpretationPureText, RadCode, ExamTaken, RadTech, VerifyByID, VerifyDate, EditedByID",
         {"1002", "{\\rtf1 No fracture.}", "No fracture.", "D100", "CHEST PA", "T7", "T7", kDay2, QVariant()});
  auto h = reader(QStringLiteral("1002"), QStringLiteral("H1"));
  h->Room = QStringLiteral("before");
  h->GetCustomDBResult();
  EXPECT_TRUE(h->Details.startsWith("Request with Result \r\nRequest Num: 1002\r\nAdm#: 7001b\r\nOut-PatientExamName: "))
      << h->Details.toStdString();
  // The IDs are resolved to names: T7 becomes "TECH, TOM T" for both the verifier and the
  // technologist. EditedByID is NULL, so its line stays without a name.
  EXPECT_TRUE(h->Details.endsWith("Diagnosis: \r\n\r\n--------Result--------\r\nExam Taken: CHEST PA\r\n"
                                  "Rad: SMITH, ANNA B D100\r\nVerify by: TECH, TOM T (3/5/2026 2:00:00 PM)\r\n"
                                  "Rad Tech: TECH, TOM T\r\nEdit by:  \r\n"))
      << h->Details.toStdString();
  // The out-patient visit brings no room, so the value set before the read survives.
  EXPECT_EQ(h->Room, "before");
  EXPECT_EQ(h->MyobjExam->HMO, "PERSONAL");
  EXPECT_EQ(h->CustomDBResult, "{\\rtf1 No fracture.}");
  EXPECT_EQ(h->InterpretationPureText, "No fracture.");
  EXPECT_EQ(h->VerifyUser, "T7");
  EXPECT_EQ(h->Technologist, "T7");
  EXPECT_EQ(h->RadCode, "D100");
}

TEST_P(HisDetailsTest, MissingRequestAndPatientMismatch) {
  if (!ready()) return;
  // The request belongs to H2 and has no admission number, so neither "In-Patient" nor
  // "Out-Patient" stands before "ExamName".
  request({"1003", "H2", "", "R1003", "XR01", "C", "", kDay1, "", ""});
  auto h = reader(QStringLiteral("1003"), QStringLiteral("H1"));
  h->GetCustomDBResult();
  EXPECT_TRUE(h->Details.startsWith("Request Cancelled \r\nRequest Num: 1003\r\nWarning: Mismatch Patient ID in request...H2\r\n"
                                    "ExamName: "))
      << h->Details.toStdString();
  // GetCustomDBResult reports another patient's request only inside Details. CheckRequest, by
  // contrast, puts "Invalid Patient" into RequestWarnings.
  EXPECT_TRUE(h->RequestWarnings.isEmpty());
  auto missing = reader(QStringLiteral("9999"), QStringLiteral("H1"));
  missing->GetCustomDBResult();
  EXPECT_EQ(missing->Details,
            "Request Num: 9999\r\nWarning: Request Info not found, verify accession/request number was entered correctly. "
            "9999\r\n");
  EXPECT_EQ(missing->RequestWarnings, "Request Info not found.");
  // A modality without revenue reads nothing.
  auto us = reader(QStringLiteral("1003"), QStringLiteral("H1"));
  // Set after reader, which always fills in CR. Only the CR, DR and DX row exists, so the read
  // stops without a warning.
  us->Modality = QStringLiteral("US");
  us->GetCustomDBResult();
  EXPECT_TRUE(us->Details.isEmpty());
  EXPECT_TRUE(us->RequestWarnings.isEmpty());
}

TEST_P(HisLinkTest, LastNameCheck) {
  if (!ready()) return;
  // The stored name has blanks and a comma around it. Typed DOE still matches, but the caption
  // shows the name as stored, hence its double blanks.
  insert("patient_data", "tbmaster", "hospnum, lastname", {"H5", " DOE, "});
  // The comparison is case-sensitive: DOE turns the box blue and Doe turns it red. Type 2 is
  // another HIS, so the label and the box must stay as they were.
  const struct {
    int type;
    const char* typed;
    const char* caption;
    QColor back;
  } cases[] = {{1, "DOE", "Patient  DOE, ", QColor(163, 194, 241)},
               {1, "Doe", "Patient with lastname  DOE,  in Hospital System.", QColor(255, 0, 0)},
               {2, "DOE", "ID FOUND", QColor()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Client().CustomDBType = c.type;
    ControlsState s;
    s.controls["txtPatientID"].text = QStringLiteral("H5");
    s.controls["txtLname"].text = QString::fromLatin1(c.typed);
    s.controls["lblIdFound"].text = QStringLiteral("ID FOUND");
    // Starts hidden, so a visible label afterwards proves that the check ran.
    s.controls["lblIdFound"].visible = false;
    CustomDB().CheckHISLastName(s, "txtPatientID", "txtLname", "lblIdFound");
    EXPECT_EQ(s.controls["lblIdFound"].text, c.caption);
    EXPECT_EQ(s.controls["lblIdFound"].visible, c.type == 1);
    EXPECT_EQ(s.controls["txtLname"].back, c.back);
    EXPECT_EQ(s.controls["txtLname"].tip, c.back == QColor(163, 194, 241) ? "Lastname match" : "");
  }
}

// GoogleTest instantiates by suite name, and a derived fixture doesn't inherit it. Without its own
// line HisDetailsTest would run on no backend.
INSTANTIATE_TEST_SUITE_P(Db, HisLinkTest, test::allBackends(), test::backendName);
INSTANTIATE_TEST_SUITE_P(Db, HisDetailsTest, test::allBackends(), test::backendName);

}  // namespace
}  // namespace tavren
