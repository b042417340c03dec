// The worklist answer on both database backends: the statements the request keys make, the
// values they bind and the orders they match, then the responses built from the rows.

#include "platform/db/testing/TestDatabases.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/settings/Settings.h"
#include "platform/shell/HisFixtures.h"
#include "platform/shell/UserStore.h"
#include "worklist/core/MWLServer.h"
#include "worklist/core/WorklistFixtures.h"
#include "worklist/hl7/modHL7.h"
#include "WorklistTestSupport.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

using namespace tavren;
using namespace tavren::worklist;
using namespace tavren::worklist::wltest;
using dicom::DicomDataSet;

namespace {

// Each test runs once per database backend against a server object that is neither loaded nor
// listening. The fixture gives it an open connection, and the tests call its query handler
// directly. They set mode and options on the object itself, then check the returned answer and the
// text left in the log.
class WorklistAnswer : public test::BackendTest {
 protected:
  // The order matters: the base fixture has to fill settings_ before a connection can be opened,
  // and the order rows are written while conn_ still belongs to the fixture. If ready() is false,
  // SetUp() returns early with conn_ and server_ both null, so neither may be used then.
  void SetUp() override {
    app();
    BackendTest::SetUp();
    if (!ready()) return;
    QString error;
    conn_ = db::Connection::open(settings_, &error, shell::shellDatabases());
    ASSERT_TRUE(conn_) << error.toStdString();
    // orders() is virtual and called here, not in a constructor, because a constructor would not
    // see a derived fixture's override. WorklistCut relies on this to get 320 orders instead of 3.
    ASSERT_TRUE(writeOrderFixtures(*conn_, orders(), QDate(2024, 1, 5), &error)) << error.toStdString();
    // Two more x-ray orders two days later, inside and outside a morning span.
    for (const char* when : {"2024-01-07 10:00:00", "2024-01-07 13:00:00"}) {
      // The order number is "L" plus the hour. In "2024-01-07 10:00:00" the two characters from
      // position 11 are "10", so the rows become L10 and L13. Both belong to patient H00001, like
      // the fixture's first order, which is why the name tests for DOE^JOHN expect three numbers.
      const QString number = QStringLiteral("L") + QString::fromLatin1(when).mid(11, 2);
      exec(QStringLiteral("INSERT INTO %1 (Transdate, RequestNum, HospNum, Code, swfin, RevenueID) "
                          "VALUES (?, ?, 'H00001', 'X01', 'N', 'XR')")
               .arg(conn_->dialect().table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"))),
           {QDateTime::fromString(QString::fromLatin1(when), QStringLiteral("yyyy-MM-dd HH:mm:ss")), number});
    }
    server_ = std::make_unique<MWLServer>();
    // Ownership passes to the server here and conn_ becomes null. exec() tests conn_ to find the
    // live connection, so any seeding done through it after this line goes through the server's
    // own connection.
    server_->DBConnection = std::move(conn_);
  }
  // The fixtures' orders of 2024-01-05 in every source but HL7.
  virtual int orders() const { return 3; }
  // Works on both sides of the handover in SetUp(): it uses conn_ while the fixture holds it and
  // the server's connection afterwards. The ASSERT leaves this helper only, so after a failed
  // statement the calling test is marked failed but carries on with its next line.
  void exec(const QString& sql, const QVariantList& values = {}) {
    db::Connection& c = conn_ ? *conn_ : *server_->DBConnection;
    db::Cursor r = c.exec(db::Statement(sql, values));
    ASSERT_TRUE(r.ok()) << r.error().toStdString() << "\n" << sql.toStdString();
  }
  // Returns -1 when the statement yields no row, so a failed count cannot be mistaken for an empty
  // table.
  int count(const QString& database, const QString& table) {
    db::Cursor r = server_->DBConnection->exec(
        db::Statement(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(server_->DBConnection->dialect().table(database, table))));
    return r.next() ? r.value(0).toInt() : -1;
  }
  // Puts the server in a mode by setting the two members the query depends on, so one server can
  // be asked as several sources in turn. BaseSQL takes the custom box's text in CUSTOM mode and is
  // cleared in the others, otherwise the statement of an earlier CUSTOM question would still be
  // there. Mode and BaseSQL stay as set after the call, which some tests use to query the handler
  // directly.
  dicom::DicomFindAnswer ask(const QString& mode, const Request& request) {
    server_->ConnectionMode = mode;
    server_->BaseSQL = mode == QStringLiteral("CUSTOM") ? server_->options.txtCustomSQL : QString();
    return server_->DicomViewer1_QueryRequest(request.query());
  }
  // Collects Accession Numbers (0008,0050) into a set, so answer order and duplicates are lost,
  // and an order without a number appears as an empty string. Tests that care about the count or
  // the order look at matches themselves.
  static std::set<std::string> accessions(const dicom::DicomFindAnswer& a) {
    std::set<std::string> out;
    for (const auto& m : a.matches) out.insert(m.getString(0x0008, 0x0050));
    return out;
  }

  // Holds the connection during SetUp() only, and is null once the server has taken it over.
  std::unique_ptr<db::Connection> conn_;
  std::unique_ptr<MWLServer> server_;
};

// Each case is checked twice: by the orders that come back, and by pieces of the statement and
// bound values in the log. The second check separates a condition that selected correctly from one
// that was never made, since both could return the same orders.
TEST_P(WorklistAnswer, StatementsBoundValuesAndMatchedOrders) {
  const std::set<std::string> day = {order(1), order(2), order(3)};
  struct Case {
    const char* name;
    const char* mode;
    std::function<void(Request&)> request;
    std::vector<const char*> logged;  // pieces of the logged statement and its values
    std::set<std::string> matched;
  };
  // The bracketed pieces are bound values as logged, with key wildcards already turned into
  // LIKE's: "D?E^J?HN" is logged as [D_E, J_HN]. The span case tells one continuous range from a
  // window repeated daily. From 3 January 08:00 to 7 January 12:00 it includes the orders of the
  // 5th, although they are scheduled shortly after seven, and L10, but not L13 at 13:00.
  const std::vector<Case> cases = {
      {"a name matches part by part", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "DOE^JOHN"); },
       {"MAS.LastName", "MAS.FirstName", "[DOE, JOHN]"}, {order(1), "L10", "L13"}},
      {"a surname alone is the surname's condition", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "DOE"); },
       {"[DOE]"}, {order(1), "L10", "L13"}},
      {"the middle name selects nothing", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "PATIENT3^FIRST3^X"); },
       {"[PATIENT3, FIRST3]"}, {order(3)}},
      {"the name's case does not count", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "doe^john^"); }, {},
       {order(1), "L10", "L13"}},
      {"a wildcard in the surname", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "DOE*"); },
       {"[DOE%]"}, {order(1), "L10", "L13"}},
      {"a wildcard stays within its part", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "*FIRST3*"); },
       {"[%FIRST3%]"}, {}},
      {"a question mark is one character", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "D?E^J?HN"); },
       {"[D_E, J_HN]"}, {order(1), "L10", "L13"}},
      {"a percent sign stays literal", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "D%"); }, {}, {}},
      {"the cash patient's name", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "PATIENT2^FIRST2^M"); }, {},
       {order(2)}},
      {"HOMIS matches names by the same rules", "HOMIS", [](Request& r) { r.set(0x0010, 0x0010, "PATIENT?^*"); },
       {}, {order(2), order(3)}},
      {"a name of * matches everyone", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "*"); }, {}, {}},
      {"a date with an empty time key is the whole day", "TAVREN",
       [](Request& r) { r.inStep(0x0040, 0x0002, "20240105").inStep(0x0040, 0x0003, ""); },
       {"XRR.Transdate>=?", "XRR.Transdate<=?", "[2024-01-05 00:00, 2024-01-05 23:59]"}, day},
      {"a date without time key compares the day", "TAVREN", [](Request& r) { r.inStep(0x0040, 0x0002, "20240105"); },
       {"date)>=?", "[2024-01-05, 2024-01-05]"}, day},
      {"five days with a morning range are one span", "TAVREN",
       [](Request& r) { r.inStep(0x0040, 0x0002, "20240103-20240107").inStep(0x0040, 0x0003, "0800-1200"); },
       {"[2024-01-03 08:00, 2024-01-07 12:00]"}, {order(1), order(2), order(3), "L10"}},
      {"? is one character of an accession number", "TAVREN",
       [](Request& r) { r.set(0x0008, 0x0050, "R2401050000?"); }, {"[R2401050000_]"}, day},
      {"? in a Patient ID, case aside", "HOMIS", [](Request& r) { r.set(0x0010, 0x0020, "h0000?"); }, {},
       {order(1), order(3)}},
      {"LIKE's own signs in a key stay literal", "TAVREN", [](Request& r) { r.set(0x0010, 0x0020, "H000_?"); }, {},
       {}},
      {"two accession numbers", "TAVREN", [](Request& r) { r.set(0x0008, 0x0050, order(1) + "\\" + order(3)); },
       {"( 1=0 OR"}, {order(1), order(3)}},
      {"a quote in the name matches nothing", "TAVREN", [](Request& r) { r.set(0x0010, 0x0010, "x' OR '1'='1"); },
       {"[x' OR '1']"}, {}},
      {"HOMIS with a Patient ID ignores the name", "HOMIS",
       [](Request& r) { r.set(0x0010, 0x0020, "H00001").set(0x0010, 0x0010, "NOBODY"); },
       {"ORD.proccode like 'RAD%'", "[H00001]"}, {order(1)}},
      {"PalVane's Inst. Name box wins over the request", "PALVANE",
       [](Request& r) { r.set(0x0008, 0x0080, "ELSEWHERE"); }, {"branch_code", "[MAIN]"}, day},
      {"Caldmoor lists every order whatever the keys", "CALDMOOR",
       [](Request& r) { r.set(0x0010, 0x0010, "NOBODY").set(0x0010, 0x0020, "X"); }, {}, day},
  };
  // Set for the whole table of cases although just the PalVane case is about it. That case asks
  // for institution "ELSEWHERE" and still expects [MAIN] as the bound value and all three orders.
  server_->options.txtInstName = QStringLiteral("MAIN");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    c.request(r);
    const auto answer = ask(QString::fromLatin1(c.mode), r);
    EXPECT_EQ(answer.status.code, 0) << answer.status.errorComment;
    std::set<std::string> expected = c.matched;
    // An empty matched set normally means that no order may come back. The case whose name
    // contains "everyone" is the exception and gets all five orders here, so renaming that case
    // would turn its expectation into "none".
    if (expected.empty() && std::string(c.name).find("everyone") != std::string::npos)
      expected = {order(1), order(2), order(3), "L10", "L13"};
    EXPECT_EQ(accessions(answer), expected);
    for (const char* piece : c.logged)
      EXPECT_TRUE(server_->Logger().contains(QString::fromUtf8(piece))) << piece << "\n" << server_->Logger().toStdString();
  }
  // The quoted name changed nothing.
  EXPECT_EQ(count(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest")), 5);
}

// The surname key finds every given name; a forename key narrows it; the middle name and
// what follows select nothing; "*" and "?" are wildcards in each part; case aside; only one
// component group selects.
TEST_P(WorklistAnswer, ASurnameFindsEveryGivenNameAndAForenameNarrowsIt) {
  // The order fixtures fill every source but HL7, so DICOM.Orders has to be created before the
  // inserts below.
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  const db::Dialect& d = server_->DBConnection->dialect();
  // In TAVREN mode the name is in the patient master and the order in the request table, joined by
  // hospital number. Jane therefore needs this row and the request J1 below; with either missing
  // she could not be found by name.
  exec(QStringLiteral("INSERT INTO %1 (hospnum, lastname, firstname, middlename) VALUES ('H00009', 'DOE', 'JANE', 'Q')")
           .arg(d.table(QStringLiteral("patient_data"), QStringLiteral("tbmaster"))));
  exec(QStringLiteral("INSERT INTO %1 (Transdate, RequestNum, HospNum, Code, swfin, RevenueID) "
                      "VALUES (?, 'J1', 'H00009', 'X01', 'N', 'XR')")
           .arg(d.table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"))),
       {QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  // Each row is there to separate two rules: DOEX shows that "DOE" is not taken as a prefix,
  // ROE,JOHN that a forename alone can select across surnames, and the mixed-case "Doe,jo" that
  // case is ignored in stored text as well as in the key. The comma-separated parts become number,
  // surname and given name.
  for (const char* row : {"O1,DOE,JOHN", "O2,DOE,JANE", "O3,DOEX,ANN", "O4,ROE,JOHN", "O5,Doe,jo"})
    exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, PatNameF, PatNameM, Modality, "
                        "ExamDate) VALUES (?, 'P', ?, ?, 'M', 'CR', ?)"),
         {QString::fromLatin1(row).section(',', 0, 0), QString::fromLatin1(row).section(',', 1, 1),
          QString::fromLatin1(row).section(',', 2, 2), QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  const std::set<std::string> tavrenDoes = {order(1), "L10", "L13", "J1"};
  // One key is put to two sources that store names differently, a joined master table and columns
  // of the order itself, and both must follow the same rules. "D?E" has to match exactly three
  // letters and leaves out DOEX, while "D?E*" takes it. "*JOHN*" has no caret, so it is a surname
  // pattern and finds nobody. "=DOE^JANE" has an empty first group and is expected to select by
  // the group after it.
  const struct {
    const char* key;
    std::set<std::string> tavren;
    std::set<std::string> hl7;
  } cases[] = {
      {"DOE", tavrenDoes, {"O1", "O2", "O5"}},
      {"doe^", tavrenDoes, {"O1", "O2", "O5"}},
      {"DOE^J*", tavrenDoes, {"O1", "O2", "O5"}},
      {"DOE^JA*", {"J1"}, {"O2"}},
      {"DOE^jane^X", {"J1"}, {"O2"}},
      {"D?E*", tavrenDoes, {"O1", "O2", "O3", "O5"}},
      {"D?E", tavrenDoes, {"O1", "O2", "O5"}},
      {"^JOHN", {order(1), "L10", "L13"}, {"O1", "O4"}},
      {"*^J?HN", {order(1), "L10", "L13"}, {"O1", "O4"}},
      {"*JOHN*", {}, {}},
      // The alphabetic group's components; the ideographic and phonetic groups select nothing.
      {"DOE^JOHN=XYZ", {order(1), "L10", "L13"}, {"O1"}},
      {"DOE=XYZ=xyz", tavrenDoes, {"O1", "O2", "O5"}},
      {"=DOE^JANE", {"J1"}, {"O2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Request r;
    r.set(0x0010, 0x0010, c.key);
    const auto tavren = ask(QStringLiteral("TAVREN"), r);
    EXPECT_EQ(tavren.status.code, 0) << tavren.status.errorComment;
    EXPECT_EQ(accessions(tavren), c.tavren);
    const auto hl7 = ask(QStringLiteral("HL7"), r);
    EXPECT_EQ(hl7.status.code, 0) << hl7.status.errorComment;
    EXPECT_EQ(accessions(hl7), c.hl7);
  }
}

// The group is not symmetrical. A request for DX also gets orders stored as CR and orders naming
// no modality, while a request for CR gets CR alone, in either letter case. MR stands outside the
// group and gets its own order.
TEST_P(WorklistAnswer, Hl7ModalityAndTheCrDxGroup) {
  const db::MigrationResult orders = migrateWorklistTables(*server_->DBConnection);
  ASSERT_TRUE(orders.ok) << orders.error.toStdString();
  // "O3," splits into two fields, the second one empty, which stores an order with a blank
  // modality. Dropping the trailing comma would leave f[1] out of range.
  for (const char* row : {"O1,CR", "O2,DX", "O3,", "O4,MR", "O5,cr"}) {
    const QStringList f = QString::fromLatin1(row).split(QLatin1Char(','));
    exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, Modality, ExamDate) VALUES (?, 'P', 'DOE', ?, ?)"),
         {f[0], f[1], QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  }
  const struct {
    const char* modality;
    std::set<std::string> matched;
  } cases[] = {{"cr", {"O1", "O5"}}, {"DX", {"O1", "O2", "O3", "O5"}}, {"MR", {"O4"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modality);
    Request r;
    r.inStep(0x0008, 0x0060, c.modality);
    const auto answer = ask(QStringLiteral("HL7"), r);
    EXPECT_EQ(answer.status.code, 0) << answer.status.errorComment;
    EXPECT_EQ(accessions(answer), c.matched);
  }
}

// Follows an order all the way: a message file is imported into DICOM.Orders, then found by its
// Patient ID and answered. A failure can thus lie in the import as well as in the answer; the
// check on result.imported() tells a refused file apart.
TEST_P(WorklistAnswer, Hl7OrderIsFoundByItsPatientIdAndAnswersItsIssuerStepAndPerformer) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  test::TempDir dir;
  const HL7Folder folder = ResolveHL7Folder(QString::fromStdString(dir.path().string()));
  const std::string header = "MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3\r";
  // The runs of bars place values by field number. In the first OBR the date is field 7, thirteen
  // bars later "S9" is field 20, four more put "CR" in field 24 and ten more put the technician in
  // field 34. In the second file "\S\" is HL7's escape for the component separator, so the stored
  // Patient ID is "Q^7" and not an ID with a second component.
  const struct {
    const char* file;
    std::string text;
  } files[] = {
      {"A.HL7", header +
                    "PID|1||PID1005^^^HOSP||DOE^JOHN\rPV1|1|2|3|4|5|6|7|D01^HOUSE^GREGORY\r"
                    "OBR|1|A9||C1^Chest PA^L|||20240105090000" +
                    std::string(13, '|') + "S9||||CR" + std::string(10, '|') + "T1&ROE&ANN"},
      {"B.HL7", header + "PID|1||Q\\S\\7||ROE\rOBR|1|B9||C2^Skull|||20240105093000\r"},
  };
  for (const auto& f : files) {
    QFile out(QDir(folder.dir).filePath(QString::fromLatin1(f.file)));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(f.text));
    out.close();
    HL7Order order;
    const ImportResult result =
        ImportHL7File(server_->DBConnection.get(), folder, QString::fromLatin1(f.file), order, [](const QString&) {});
    ASSERT_TRUE(result.imported()) << result.error.toStdString();
  }
  // An answer holds just the keys the request asks for, so each attribute compared below has to be
  // asked with an empty value first: issuer, referring physician and procedure description at the
  // top, step ID, performer and requesting physician in the step item.
  Request r;
  r.set(0x0010, 0x0021, "").set(0x0008, 0x0090, "").set(0x0032, 0x1060, "");
  r.inStep(0x0040, 0x0009, "").inStep(0x0040, 0x0006, "").inStep(0x0032, 0x1032, "");
  // The second order leaves out issuer, performer, doctor and modality, and the answer must show
  // them empty instead of filling them from the request or the first order. The requesting doctor
  // is compared in two places, the step's Requesting Physician and the top level's Referring
  // Physician, both coming from the one PV1 field.
  const struct {
    const char* patientId;
    const char* accession;
    const char* issuer;
    const char* step;
    const char* performer;
    const char* modality;
    const char* requesting;
    const char* description;
  } cases[] = {{"PID1005", "A9", "HOSP", "S9", "ROE^ANN", "CR", "HOUSE^GREGORY", "Chest PA"},
               // Without a step ID of its own the order's number names its one step.
               {"Q^7", "B9", "", "B9", "", "", "", "Skull"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patientId);
    // The same request is reused and its Patient ID overwritten on each pass. "Q^7" must be taken
    // as one literal ID, the caret having no special meaning in this attribute.
    r.set(0x0010, 0x0020, c.patientId);
    const auto answer = ask(QStringLiteral("HL7"), r);
    ASSERT_EQ(accessions(answer), std::set<std::string>{c.accession}) << answer.status.errorComment;
    const DicomDataSet& m = answer.matches[0];
    const DicomDataSet step = m.item(0x0040, 0x0100, 0);
    EXPECT_EQ(m.getString(0x0010, 0x0020), c.patientId);
    EXPECT_EQ(m.getString(0x0010, 0x0021), c.issuer);
    EXPECT_EQ(step.getString(0x0040, 0x0009), c.step);
    EXPECT_EQ(step.getString(0x0040, 0x0006), c.performer);
    EXPECT_EQ(step.getString(0x0008, 0x0060), c.modality);
    EXPECT_EQ(step.getString(0x0032, 0x1032), c.requesting);
    EXPECT_EQ(m.getString(0x0008, 0x0090), c.requesting);
    EXPECT_EQ(m.getString(0x0032, 0x1060), c.description);
  }
}

TEST_P(WorklistAnswer, ModalityIsWhatTheOrderIsForNeverTheOneAsked) {
  const QString revenues =
      server_->DBConnection->dialect().table(QStringLiteral("Radiology"), QStringLiteral("tbRadiologyRevenues"));
  // Returns the step modality of each answered order as a multiset, so the comparison covers how
  // many orders came back as well as what they say. A plain set would make one CR order look the
  // same as five.
  const auto modalities = [&](const char* mode, const char* asked) {
    Request r;
    r.inStep(0x0008, 0x0060, asked);
    const auto answer = ask(QString::fromLatin1(mode), r);
    EXPECT_EQ(answer.status.code, 0) << answer.status.errorComment;
    std::multiset<std::string> out;
    for (const auto& m : answer.matches) out.insert(m.item(0x0040, 0x0100, 0).getString(0x0008, 0x0060));
    return out;
  };
  using Set = std::multiset<std::string>;
  // Builds the expected multiset of n equal modalities: times(3, "CR") holds "CR" three times, and
  // n of zero gives an empty set.
  const auto times = [](int n, const char* m) {
    Set out;
    while (n-- > 0) out.insert(m);
    return out;
  };
  // Five is the number of x-ray orders in the TAVREN source, the fixture's three plus L10 and L13.
  // PalVane has the fixture's three alone.
  const Set fiveCr = times(5, "CR"), fiveDx = times(5, "DX"), threeCr = times(3, "CR");
  // The x-ray revenue serves CR, DR, DX and MG: the asked one of them, the first when none is asked.
  EXPECT_EQ(modalities("TAVREN", ""), fiveCr);
  EXPECT_EQ(modalities("TAVREN", "DX"), fiveDx);
  // No order comes back at all: MR orders are in a request table of their own, which is empty
  // here. The x-ray orders must not be relabelled to suit the question.
  EXPECT_EQ(modalities("TAVREN", "MR"), Set());
  // PalVane's orders are for CR, whether the modality is asked at the top or in the step.
  EXPECT_EQ(modalities("PALVANE", ""), threeCr);
  EXPECT_EQ(modalities("PALVANE", "DX"), Set());
  // A revenue for CR alone.
  exec(QStringLiteral("UPDATE %1 SET DICOMModality = 'CR' WHERE RevenueID = 'XR'").arg(revenues));
  // The changes to the revenue table add up, so the order of these blocks matters. First the x-ray
  // revenue covers four modalities, then it is narrowed to CR, and last the table is emptied.
  EXPECT_EQ(modalities("TAVREN", "CR"), fiveCr);
  EXPECT_EQ(modalities("TAVREN", "DX"), Set());
  // Without a revenue row an x-ray order does not say which modality it is for.
  exec(QStringLiteral("DELETE FROM %1").arg(revenues));
  // The five orders are still listed for a DX request, but their modality is blank. Echoing "DX"
  // would state something the order does not say.
  EXPECT_EQ(modalities("TAVREN", "DX"), times(5, ""));
}

// Works through one HL7 table in stages, adding rows and keys as it goes. Later expectations
// depend on what earlier stages inserted: H2 exists from the middle on, and request r keeps its
// date and description keys.
TEST_P(WorklistAnswer, StepAttributesCharacterSetAndPendingStatusFollowTheAskedKeys) {
  const db::MigrationResult orders = migrateWorklistTables(*server_->DBConnection);
  ASSERT_TRUE(orders.ok) << orders.error.toStdString();
  exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, PatNameF, PatNameM, Modality, Examination, "
                      "ExamDate) VALUES ('H1', 'P1', ?, 'ANNA', '', 'CR', 'CHEST PA', ?)"),
       {QStringLiteral("M\u00DCLLER"), QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  // An order without patient ID or name is never answered as a blank entry.
  exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, PatNameF, Modality, ExamDate) "
                      "VALUES ('BLANK', '', '', '', 'CR', ?)"),
       {QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  Request r;
  r.inStep(0x0040, 0x0007, "").inStep(0x0040, 0x0002, "20240105");
  auto answer = ask(QStringLiteral("HL7"), r);
  // The BLANK order has the right date and a modality, so its missing patient is the one reason it
  // can be absent from the answer.
  ASSERT_EQ(accessions(answer), std::set<std::string>{"H1"}) << answer.status.errorComment;
  const DicomDataSet& m = answer.matches[0];
  // DICOM has two pending codes: FF00 when all the optional keys asked are supported, FF01 when
  // one or more are not. The server reports one pendingStatus for the whole answer, which this
  // test checks in both states.
  EXPECT_EQ(answer.pendingStatus, dicom::Status::Pending);
  // The empty middle name adds no trailing caret. The comparison is on decoded text, so it says
  // nothing about the encoding sent; the declared set is checked separately through (0008,0005).
  EXPECT_EQ(m.getString(0x0010, 0x0010), "M\u00DCLLER^ANNA");
  // Not asked for, but the answer says which set its text is in.
  EXPECT_EQ(m.getString(0x0008, 0x0005), "ISO_IR 100");
  const DicomDataSet step = m.item(0x0040, 0x0100, 0);
  EXPECT_EQ(step.getString(0x0008, 0x0060), "CR");
  EXPECT_EQ(step.getString(0x0040, 0x0007), "CHEST PA");
  // Every value went out as the order holds it.
  EXPECT_FALSE(server_->Logger().contains(QStringLiteral("answered as"))) << server_->Logger().toStdString();

  // Text Latin-1 lacks goes out in UTF-8, labelled so.
  exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, PatNameF, Modality, Examination, ExamDate) "
                      "VALUES ('H2', 'P2', ?, 'JAN', 'CR', ?, ?)"),
       {QStringLiteral("\u0141UKASZ"), QStringLiteral("\u017BEBRA"), QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  // H2 is asked for alone because it needs a different character set from H1. The accession key
  // keeps the Latin-1 order out, so the set checked below is the one chosen for this order's text.
  Request polish;
  polish.set(0x0008, 0x0050, "H2").inStep(0x0040, 0x0007, "");
  answer = ask(QStringLiteral("HL7"), polish);
  ASSERT_EQ(answer.matches.size(), 1u) << answer.status.errorComment;
  EXPECT_EQ(answer.matches[0].getString(0x0008, 0x0005), "ISO_IR 192");
  EXPECT_EQ(QString::fromStdString(answer.matches[0].getString(0x0010, 0x0010)), QStringLiteral("\u0141UKASZ^JAN"));
  EXPECT_EQ(QString::fromStdString(answer.matches[0].item(0x0040, 0x0100, 0).getString(0x0040, 0x0007)),
            QStringLiteral("\u017BEBRA"));

  // A key no order holds (Scheduled Station AE Title) leaves it out: FF01.
  r.inStep(0x0040, 0x0001, "");
  // H2 has the same examination date, so the date key already in r would now match both orders.
  // The accession number brings the answer back to one.
  r.set(0x0008, 0x0050, "H1");
  answer = ask(QStringLiteral("HL7"), r);
  ASSERT_EQ(answer.matches.size(), 1u);
  EXPECT_EQ(answer.pendingStatus, dicom::Status::PendingWarning);
  // The unsupported key is left out altogether, not returned empty. An empty value would tell the
  // modality that the attribute is known and blank for this order.
  EXPECT_FALSE(answer.matches[0].item(0x0040, 0x0100, 0).exists(0x0040, 0x0001));

  // Without a step sequence the request matches every step and gets no step sequence; every
  // key it asked is answered: FF00. An empty sequence asks for the step attributes the orders
  // hold, and asks no key of its own that they could leave out.
  dicom::DicomQueryRequest noStep = Request().query();
  // query() puts in a step sequence whatever the request holds, so the case without one can be
  // reached only by removing it afterwards.
  noStep.identifier.remove(0x0040, 0x0100);
  // "No sequence" has to come first, because the second pass adds the empty sequence to the same
  // request object and nothing takes it out again.
  for (const bool emptySequence : {false, true}) {
    SCOPED_TRACE(emptySequence ? "an empty sequence" : "no sequence");
    if (emptySequence) noStep.identifier.setSequence(0x0040, 0x0100, {});
    // The handler is called directly since ask() takes a Request and would add the step item
    // again. The server is still in HL7 mode from the last ask().
    answer = server_->DicomViewer1_QueryRequest(noStep);
    EXPECT_EQ(answer.status.code, 0) << answer.status.errorComment;
    ASSERT_EQ(accessions(answer), (std::set<std::string>{"H1", "H2"}));
    EXPECT_EQ(answer.pendingStatus, dicom::Status::Pending);
    for (const auto& m : answer.matches) {
      EXPECT_EQ(m.exists(0x0040, 0x0100), emptySequence);
      // With no sequence in the match, item() is still called, and exists() on its result has to
      // be false. With an empty sequence asked, the description must be there although nobody
      // named that key.
      EXPECT_EQ(m.item(0x0040, 0x0100, 0).exists(0x0040, 0x0007), emptySequence);
    }
  }
}

// Requesting Physician and Other Patient IDs are answered at the level the request asks them,
// the top level (where they belong) or the step item, and only there.
TEST_P(WorklistAnswer, RequestingPhysicianAndOtherPatientIdsAtEitherLevel) {
  // The three ways of asking, with the log trace naming the level. Asking at neither level is not
  // covered here.
  const struct {
    bool top, step;
  } levels[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& l : levels) {
    SCOPED_TRACE(std::string(l.top ? "top" : "") + (l.step ? " step" : ""));
    Request r;
    r.set(0x0008, 0x0050, order(1));
    for (dicom::DicomTag t : {dicom::DicomTag{0x0032, 0x1032}, dicom::DicomTag{0x0010, 0x1000}}) {
      if (l.top) r.set(t.group, t.element, "");
      if (l.step) r.inStep(t.group, t.element, "");
    }
    const auto answer = ask(QStringLiteral("TAVREN"), r);
    ASSERT_EQ(accessions(answer), std::set<std::string>{order(1)}) << answer.status.errorComment;
    const DicomDataSet& m = answer.matches[0];
    const DicomDataSet step = m.item(0x0040, 0x0100, 0);
    // The same checks run over both levels, and comparing the pointer with &m picks the flag that
    // belongs to each. An attribute asked at the top alone must therefore be missing from the step
    // item, and the other way round.
    for (const DicomDataSet* level : {&m, &step}) {
      const bool asked = level == &m ? l.top : l.step;
      EXPECT_EQ(level->exists(0x0032, 0x1032), asked);
      EXPECT_EQ(level->exists(0x0010, 0x1000), asked);
      // Requesting Physician must carry a value wherever it is asked. Other Patient IDs is checked
      // for presence alone.
      if (asked) EXPECT_FALSE(level->getString(0x0032, 0x1032).empty());
    }
    EXPECT_EQ(answer.pendingStatus, dicom::Status::Pending);
  }
}

// A column that holds a DICOM delimiter (an order stored before the HL7 import blanked them, or
// a hospital system's own text) still goes out as one value, and a name column as one component.
TEST_P(WorklistAnswer, ADelimiterInAColumnNeverSplitsTheAnsweredValue) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  // A backslash separates values in DICOM, a caret separates name components and an equals sign
  // separates component groups. Each stored text holds at least one of them, and the values are
  // bound as parameters, so they reach the table exactly as written here.
  exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, PatNameF, PatNameM, Modality, "
                      "Examination, ExamDate) VALUES (?, ?, ?, ?, '', 'CR', ?, ?)"),
       {QStringLiteral("H\\3"), QStringLiteral("P\\3"), QStringLiteral("O^BRIEN\\X"), QStringLiteral("ANN=E"),
        QStringLiteral("PA\\LAT"), QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  Request r;
  r.inStep(0x0040, 0x0007, "");
  auto answer = ask(QStringLiteral("HL7"), r);
  // Each delimiter is expected to become one blank. "H\3" goes out as "H 3", and the surname
  // "O^BRIEN\X" as "O BRIEN X", still one component, followed by the single caret that the answer
  // itself puts before the given name.
  ASSERT_EQ(accessions(answer), std::set<std::string>{"H 3"}) << answer.status.errorComment;
  const DicomDataSet& m = answer.matches[0];
  EXPECT_EQ(m.getString(0x0010, 0x0010), "O BRIEN X^ANN E");
  EXPECT_EQ(m.getString(0x0010, 0x0020), "P 3");
  EXPECT_EQ(m.item(0x0040, 0x0100, 0).getString(0x0040, 0x0007), "PA LAT");

  // The same rule through the other path, where the name comes from the hospital's patient master.
  // "JOHN^Q" has to stay a given name "JOHN Q"; left as stored, the Q would turn into a middle
  // name.
  exec(QStringLiteral("UPDATE %1 SET lastname = ?, firstname = ? WHERE hospnum = 'H00001'")
           .arg(server_->DBConnection->dialect().table(QStringLiteral("patient_data"), QStringLiteral("tbmaster"))),
       {QStringLiteral("DOE\\SMITH"), QStringLiteral("JOHN^Q")});
  answer = ask(QStringLiteral("TAVREN"), Request().set(0x0008, 0x0050, order(1)));
  ASSERT_EQ(accessions(answer), std::set<std::string>{order(1)}) << answer.status.errorComment;
  EXPECT_EQ(answer.matches[0].getString(0x0010, 0x0010), "DOE SMITH^JOHN Q");
}

// The doctor's name is built from the doctor's own columns, each one component: a "^", "=" or "\"
// in a column never opens another component, group or value, in every source.
TEST_P(WorklistAnswer, TheDoctorsColumnsAreEachOneComponentInEverySource) {
  const db::Dialect& d = server_->DBConnection->dialect();
  // These updates have no WHERE, so whichever doctor an order refers to has the awkward name.
  // TAVREN and HOMIS look the doctor up in a table of doctors, while PalVane stores the name in
  // the order's own row.
  exec(QStringLiteral("UPDATE %1 SET LastName = 'VAN^DER=X', FirstName = 'A\\B', MiddleName = 'C=D'")
           .arg(d.table(QStringLiteral("build_file"), QStringLiteral("tbCoDoctor"))));
  exec(QStringLiteral("UPDATE %1 SET lastname = 'VAN^DER=X', firstname = 'A\\B', middlename = 'C=D'")
           .arg(d.table(QStringLiteral("HOMIS"), QStringLiteral("hpersonal"))));
  exec(QStringLiteral("UPDATE %1 SET doctor_lname = 'VAN^DER=X', doctor_fname = 'A\\B', doctor_mname = 'C=D'")
           .arg(d.table(QStringLiteral("PALVANE"), QStringLiteral("worksheet"))));
  auto& o = server_->options;
  // The doctor is a constant in the statement, so every row carries the same text and looking at
  // the first match below is enough.
  o.txtCustomSQL = QStringLiteral("SELECT RequestNum, HospNum, 'DOE' AS LastName, 'VAN^DER=X\\A' AS Doc FROM %1")
                       .arg(d.table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest")));
  // The boxes work by position: 0 is the order number, 1 the date, 2 the Patient ID, 3 to 5 the
  // parts of the name, 8 the doctor, 9 the procedure code and 10 the examination. An empty box
  // means the statement has no such column, so inserting or dropping an entry would shift all the
  // later ones.
  o.txtField = {QStringLiteral("RequestNum"),
                QString(),
                QStringLiteral("HospNum"),
                QStringLiteral("LastName"),
                QString(),
                QString(),
                QString(),
                QString(),
                QStringLiteral("Doc"),
                QString(),
                QString()};
  // The sources build the name differently, and cleaning must happen per column before that.
  // TAVREN and PalVane give code, surname, given and middle name as four components; HOMIS gives
  // one text with a comma after the surname; CUSTOM has one column and so one component.
  const struct {
    const char* mode;
    std::string doctor;
  } cases[] = {{"TAVREN", "D01^VAN DER X^A B^C D"},
               {"PALVANE", "D01^VAN DER X^A B^C D"},
               {"HOMIS", "VAN DER X,A B C D"},
               {"CUSTOM", "VAN DER X A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Request r;
    r.set(0x0008, 0x0050, order(1)).set(0x0008, 0x0090, "");
    // In CUSTOM mode the number is asked with an empty value, so all rows of the statement are
    // answered.
    if (std::string(c.mode) == "CUSTOM") r.set(0x0008, 0x0050, "");
    const auto answer = ask(QString::fromLatin1(c.mode), r);
    ASSERT_FALSE(answer.matches.empty()) << answer.status.errorComment << server_->Logger().toStdString();
    EXPECT_EQ(answer.matches[0].getString(0x0008, 0x0090), c.doctor);
  }
}

// A name key matches without regard to case in every script, as in ASCII.
TEST_P(WorklistAnswer, NonAsciiNameKeysMatchWithoutRegardToCase) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  const QVariant when = QDateTime(QDate(2024, 1, 5), QTime(9, 0));
  // Two surnames, one with a letter outside ASCII. SQLite's built-in LIKE ignores case for ASCII
  // letters only, so the embedded backend is where a plain LIKE would miss the lower-case key.
  for (const auto& [number, last] :
       {std::pair{"U1", QStringLiteral("M\u00DCLLER")}, std::pair{"U2", QStringLiteral("DOE")}})
    exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, PatNameF, Modality, ExamDate) VALUES "
                        "(?, 'P1', ?, 'ANN', 'CR', ?)"),
         {QString::fromLatin1(number), last, when});
  const struct {
    const char* key;
    std::set<std::string> numbers;
  } cases[] = {{"m\u00fcller*", {"U1"}}, {"m\u00fcller^ann", {"U1"}}, {"doe*", {"U2"}}, {"mu*", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto answer = ask(QStringLiteral("HL7"), Request().set(0x0010, 0x0010, c.key));
    EXPECT_EQ(accessions(answer), c.numbers) << answer.status.errorComment;
  }
}

// An order that names no patient (no Patient ID, or no name) is not answered in any source: the
// archive refuses every image without a Patient ID, and a nameless entry cannot be told apart.
TEST_P(WorklistAnswer, OrdersWithoutAPatientIdOrNameAreNotAnsweredInAnySource) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  const db::Dialect& d = server_->DBConnection->dialect();
  const auto t = [&](const char* db, const char* table) {
    return d.table(QString::fromLatin1(db), QString::fromLatin1(table));
  };
  // Order 1 loses its patient's ID, order 3 its patient's name, in every source.
  exec(QStringLiteral("UPDATE %1 SET HospNum = '' WHERE RequestNum = ?").arg(t("Radiology", "tbXRRequest")),
       {QString::fromStdString(order(1))});
  // The name parts are a blank, a lone caret and an empty text. None of them is simply null, so
  // the check has to look at what is left once blanks and delimiters are set aside. The Caldmoor
  // update further down covers a null given name.
  exec(QStringLiteral("UPDATE %1 SET lastname = ' ', firstname = '^', middlename = '' WHERE hospnum = 'H00003'")
           .arg(t("patient_data", "tbmaster")));
  exec(QStringLiteral("UPDATE %1 SET hpercode = '' WHERE RequestNum = ?").arg(t("HOMIS", "hdocOrd")),
       {QString::fromStdString(order(1))});
  exec(QStringLiteral("UPDATE %1 SET patlast = '', patfirst = '', patmiddle = '' WHERE hpercode = 'H00003'")
           .arg(t("HOMIS", "hperson")));
  exec(QStringLiteral("UPDATE %1 SET patientid = '' WHERE worklistid = ?").arg(t("CALDMOOR", "xray_worklist")),
       {QString::fromStdString(order(1))});
  exec(QStringLiteral("UPDATE %1 SET last_name = '', first_name = NULL, middle_name = '' WHERE patientid = 'H00003'")
           .arg(t("CALDMOOR", "xray_worklist")));
  exec(QStringLiteral("UPDATE %1 SET patient_id = '' WHERE qnumber = ?").arg(t("PALVANE", "worksheet")),
       {QString::fromStdString(order(1))});
  exec(QStringLiteral("UPDATE %1 SET patient_lname = '', patient_fname = '', patient_mname = '' WHERE patient_id = "
                      "'H00003'")
           .arg(t("PALVANE", "worksheet")));
  const QVariant when = QDateTime(QDate(2024, 1, 5), QTime(9, 0));
  // The HL7 table gets the same three numbers with the same defects: the first without a Patient
  // ID, the second complete, the third with a name of one blank. The loop below can then expect
  // the same result from each source.
  for (const auto& [number, id, name] :
       {std::tuple{order(1), "", "DOE"}, std::tuple{order(2), "T00002", "DOE"}, std::tuple{order(3), "H00003", " "}})
    exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, Modality, ExamDate) VALUES (?, ?, ?, "
                        "'CR', ?)"),
         {QString::fromStdString(number), QString::fromLatin1(id), QString::fromLatin1(name), when});
  auto& o = server_->options;
  // The outer join keeps order 1 in the result although its empty hospital number finds no
  // patient. An inner join would drop the row in the database, and the server's own check and its
  // log line would go untested.
  o.txtCustomSQL = QStringLiteral(
                       "SELECT RequestNum, XRR.HospNum AS HospNum, lastname FROM %1 XRR LEFT OUTER JOIN %2 "
                       "MAS ON XRR.HospNum = MAS.HospNum WHERE RevenueID = 'XR'")
                       .arg(t("Radiology", "tbXRRequest"), t("patient_data", "tbmaster"));
  o.txtField = {QStringLiteral("RequestNum"),
                QString(),
                QStringLiteral("HospNum"),
                QStringLiteral("lastname"),
                QString(),
                QString(),
                QString(),
                QString(),
                QString(),
                QString(),
                QString()};
  for (const char* mode : {"TAVREN", "HOMIS", "CALDMOOR", "PALVANE", "HL7", "CUSTOM"}) {
    SCOPED_TRACE(mode);
    const auto answer = ask(QString::fromLatin1(mode), Request());
    EXPECT_EQ(answer.status.code, 0) << answer.status.errorComment;
    const auto numbers = accessions(answer);
    EXPECT_EQ(numbers.count(order(1)), 0u) << server_->Logger().toStdString();
    EXPECT_EQ(numbers.count(order(3)), 0u) << server_->Logger().toStdString();
    // Order 2 belongs to the cash patient T00002, whose details are in a cash-patient table, while
    // the custom statement joins the patient master alone. No claim is therefore made about it in
    // CUSTOM mode. In the other modes it proves that complete orders still get through.
    if (std::string(mode) != "CUSTOM") EXPECT_EQ(numbers.count(order(2)), 1u) << server_->Logger().toStdString();
    const QString log = server_->Logger();
    // An order left out has to be explained in the log by its number and the reason. Order 1 has
    // lost its link to the patient and so possibly its name too, yet the reason given must be the
    // missing Patient ID.
    EXPECT_TRUE(log.contains(QString::fromStdString(order(1)) + QStringLiteral(": it has no Patient ID")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromStdString(order(3)) + QStringLiteral(": it has no patient name")))
        << log.toStdString();
  }
}

// A full-UID accession number too long for the attribute goes out empty only where the answer
// carries it as the Study Instance UID; asked without the Study UID, the order is not answered.
TEST_P(WorklistAnswer, ALongUidAccessionGoesOutEmptyOnlyBesideItsStudyUid) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  // This number takes 34 characters, more than the 16 an Accession Number can hold, but it is a
  // valid UID and fits the Study Instance UID's 64.
  const std::string uid = "1.2.840.113619.2.55.3.2831868886.1";
  exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, Modality, ExamDate) VALUES (?, 'P1', "
                      "'DOE', 'CR', ?)"),
       {QString::fromStdString(uid), QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "1");
  // Reads the option just saved into the server's options before the first question. The setting
  // is put back right after the two questions and before the ASSERT, so a failed check cannot
  // leave it switched on.
  server_->options.ReadLiveOptions();
  Request withUid;
  withUid.set(0x0010, 0x0020, "P1");
  auto answer = ask(QStringLiteral("HL7"), withUid);
  Request withoutUid = withUid;
  // A Request starts out with the Study Instance UID among its keys. Replacing the whole top level
  // is the way to be rid of it, after which the other keys needed are added again.
  withoutUid.top = DicomDataSet();
  withoutUid.set(0x0008, 0x0050, "").set(0x0010, 0x0020, "P1").set(0x0010, 0x0010, "");
  const auto bare = ask(QStringLiteral("HL7"), withoutUid);
  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "0");
  ASSERT_EQ(answer.matches.size(), 1u) << answer.status.errorComment << server_->Logger().toStdString();
  EXPECT_EQ(answer.matches[0].getString(0x0020, 0x000D), uid);
  EXPECT_EQ(answer.matches[0].getString(0x0008, 0x0050), "");
  // Without the Study UID in the answer nothing would identify the order once its number is
  // blanked, so it is left out and the log names the Accession Number as the cause.
  EXPECT_TRUE(bare.matches.empty());
  EXPECT_TRUE(server_->Logger().contains(QStringLiteral("its Accession Number"))) << server_->Logger().toStdString();
}

// Every text of an answer, the step item's too, is in the character set the answer declares,
// whichever set the order file was written in.
TEST_P(WorklistAnswer, EveryTextOfAnAnswerIsInTheSetItDeclares) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  test::TempDir dir;
  const HL7Folder folder = ResolveHL7Folder(QString::fromStdString(dir.path().string()));
  // Builds a message as raw bytes, with the character set's name in MSH-18 and each text in the
  // encoding under test. The accession number doubles as Patient ID, and the bars put the step ID,
  // modality and technician in the same OBR fields as in the import test above.
  const auto file = [](const char* charset, const char* accession, const QByteArray& name, const QByteArray& doctor,
                       const QByteArray& exam, const QByteArray& technician) {
    return QByteArray("MSH|^~\\&|HIS|H|PACS|H|20240105080000||ORM^O01|1|P|2.3||||||") + charset + "\rPID|1||" +
           accession + "||" + name + "\rPV1|1|2|3|4|5|6|7|D01^" + doctor + "\rOBR|1|" + accession + "||C1^" + exam +
           "|||20240105090000" + QByteArray(13, '|') + "S1||||CR" + QByteArray(10, '|') + "T1&" + technician + "\r";
  };
  // Each case has raw bytes and a hexadecimal escape, and both must be read in the set the message
  // names: "\XD4C5D7CD\" in the Greek file is four Greek letters, where Latin-1 would give
  // accented capitals. When editing the C++ literals, note that "\x" swallows all following hex
  // digits, so a letter A to F straight after such a byte would change it.
  const struct {
    const char* accession;
    QByteArray bytes;
    const char* charset;  // as answered
    QString name, doctor, exam, technician;
  } cases[] = {
      // Latin-1 bytes and a Latin-1 escape: the answer stays Latin-1.
      {"L1", file("8859/1", "L1", "M\xDCLLER^REN\xC9", "B\xC9NARD", "\xC9PAULE \\XE9\\", "R\\XD6\\E"), "ISO_IR 100",
       QStringLiteral("M\u00DCLLER^REN\u00C9"), QStringLiteral("B\u00C9NARD"), QStringLiteral("\u00C9PAULE \u00E9"),
       QStringLiteral("R\u00D6E")},
      // Greek bytes and a Greek escape: never read as Latin-1.
      {"G1",
       file("8859/7", "G1", "\xD0\xC1\xD0\xC1\xD3^\xCD\xC9\xCA\xCF\xD3", "\xC9\xC1\xD4\xD1\xCF\xD3",
            "\xC8\xD9\xD1\xC1\xCA\xC1\xD3", "\\XD4C5D7CD\\"),
       "ISO_IR 192", QStringLiteral("\u03A0\u0391\u03A0\u0391\u03A3^\u039D\u0399\u039A\u039F\u03A3"),
       QStringLiteral("\u0399\u0391\u03A4\u03A1\u039F\u03A3"),
       QStringLiteral("\u0398\u03A9\u03A1\u0391\u039A\u0391\u03A3"), QStringLiteral("\u03A4\u0395\u03A7\u039D")},
  };
  // All files are imported before any is queried. The orders then sit side by side in one table,
  // and each answer must still choose its character set from its own text.
  for (const auto& c : cases) {
    const QString name = QString::fromLatin1(c.accession) + QStringLiteral(".HL7");
    QFile out(QDir(folder.dir).filePath(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(c.bytes);
    out.close();
    HL7Order order;
    const ImportResult result = ImportHL7File(server_->DBConnection.get(), folder, name, order, [](const QString&) {});
    ASSERT_TRUE(result.imported()) << result.error.toStdString();
  }
  Request r;
  // Doctor and examination are asked at both levels, because the step item is a data set of its
  // own and its texts have to be encoded like those at the top.
  r.set(0x0008, 0x0090, "").set(0x0032, 0x1060, "");
  r.inStep(0x0040, 0x0007, "").inStep(0x0032, 0x1032, "").inStep(0x0040, 0x0006, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accession);
    r.set(0x0008, 0x0050, c.accession);
    const auto answer = ask(QStringLiteral("HL7"), r);
    ASSERT_EQ(accessions(answer), std::set<std::string>{c.accession}) << answer.status.errorComment;
    const DicomDataSet& m = answer.matches[0];
    const DicomDataSet step = m.item(0x0040, 0x0100, 0);
    // Decodes UTF-8, so the comparisons expect getString() to hand over Unicode text whatever set
    // the answer declares. The declared set is compared on its own just below.
    const auto text = [](const DicomDataSet& ds, uint16_t g, uint16_t e) {
      return QString::fromStdString(ds.getString(g, e));
    };
    EXPECT_EQ(m.getString(0x0008, 0x0005), c.charset);
    EXPECT_EQ(text(m, 0x0010, 0x0010), c.name);
    EXPECT_EQ(text(m, 0x0008, 0x0090), c.doctor);
    EXPECT_EQ(text(m, 0x0032, 0x1060), c.exam);
    EXPECT_EQ(text(step, 0x0040, 0x0007), c.exam);
    EXPECT_EQ(text(step, 0x0032, 0x1032), c.doctor);
    EXPECT_EQ(text(step, 0x0040, 0x0006), c.technician);
  }
}

// A text longer than its attribute holds goes out cut to it, with a log line, counted in bytes
// of the set the answer declares; an order whose accession number or patient ID does not fit is
// not answered at all, in every mode.
TEST_P(WorklistAnswer, LongTextsAreCutToTheirAttributeAndOrdersWithLongNumbersAreNotAnswered) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  const QVariant when = QDateTime(QDate(2024, 1, 5), QTime(9, 0));
  const QString insert = QStringLiteral(
      "INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, PatNameF, PatNameM, Modality, Examination, ExamDate) "
      "VALUES (?, ?, ?, ?, ?, 'CR', ?, ?)");
  // A Greek letter makes the answer UTF-8, where it takes two bytes: 65 of them, cut before it.
  exec(insert, {QStringLiteral("FITS"), QStringLiteral("P1"), QString(50, 'L'), QString(50, 'F'), QString(50, 'M'),
                QString(63, 'E') + QChar(0x0398), when});
  // 64 umlauts are 64 bytes of a Latin-1 answer.
  exec(insert, {QStringLiteral("EXACT"), QString(64, 'P'), QStringLiteral("DOE"), QString(50, 'F'), QString(),
                QString(64, QChar(0x00C4)), when});
  // Seventeen digits are one more than an Accession Number holds, and the next row's 65 letters
  // one more than a Patient ID holds. Both rows are otherwise harmless, so the identifier is the
  // sole reason to leave them out. A text may be cut, but a shortened identifier could point to
  // another order or patient.
  exec(insert, {QString(17, '7'), QStringLiteral("P3"), QStringLiteral("DOE"), QString(), QString(),
                QStringLiteral("E"), when});
  exec(insert, {QStringLiteral("LONGID"), QString(65, 'P'), QStringLiteral("DOE"), QString(), QString(),
                QStringLiteral("E"), when});
  Request r;
  r.set(0x0032, 0x1060, "").inStep(0x0040, 0x0007, "");
  auto answer = ask(QStringLiteral("HL7"), r);
  ASSERT_EQ(accessions(answer), (std::set<std::string>{"FITS", "EXACT"})) << answer.status.errorComment;
  for (const auto& m : answer.matches) {
    // The two answered orders stand for the two outcomes. FITS has a name and an examination that
    // must be cut, while EXACT fills its attributes to the last byte and must come through whole.
    const bool cut = m.getString(0x0008, 0x0050) == "FITS";
    SCOPED_TRACE(m.getString(0x0008, 0x0050));
    // The limit is 64 bytes. For FITS, 63 letters plus a two-byte Greek one make 65, and since a
    // character may not be split, 63 letters remain. The 64 umlauts of EXACT would be 128 bytes in
    // UTF-8 but are 64 in Latin-1, so nothing is removed.
    const QString exam = cut ? QString(63, 'E') : QString(64, QChar(0x00C4));
    EXPECT_EQ(m.getString(0x0008, 0x0005), cut ? "ISO_IR 192" : "ISO_IR 100");
    EXPECT_EQ(QString::fromStdString(m.getString(0x0010, 0x0010)),
              cut ? QString(50, 'L') + QLatin1Char('^') + QString(13, 'F') : QStringLiteral("DOE^") + QString(50, 'F'));
    EXPECT_EQ(QString::fromStdString(m.getString(0x0032, 0x1060)), exam);
    EXPECT_EQ(QString::fromStdString(m.item(0x0040, 0x0100, 0).getString(0x0040, 0x0007)), exam);
    EXPECT_EQ(m.getString(0x0010, 0x0020).size(), cut ? 2u : 64u);
  }
  // The 152 bytes in the log are the whole name: three parts of 50 and two carets. Cut to 64 it
  // keeps the surname, one caret and 13 letters of the given name.
  const QString log = server_->Logger();
  EXPECT_TRUE(log.contains(QStringLiteral("Order FITS: (0010,0010) of 152 bytes cut to the 64 the attribute holds")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Order FITS: (0040,0007) of 65 bytes cut to the 64"))) << log.toStdString();
  // The opening bracket is part of the search because the cut lines name the tag straight after
  // the order. Finding none for EXACT shows that a text of exactly the permitted length is not
  // reported.
  EXPECT_FALSE(log.contains(QStringLiteral("Order EXACT: ("))) << log.toStdString();
  EXPECT_TRUE(
      log.contains(QStringLiteral("its Accession Number \"77777777777777777\" takes 17 bytes, more than the 16 "
                                  "the attribute holds: not answered")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Order LONGID: its Patient ID \"") + QString(65, 'P') +
                           QStringLiteral("\" takes 65 bytes, more than the 64 the attribute holds: not answered")))
      << log.toStdString();

  // The hospital system's own orders and a custom statement's rows the same.
  const QString requests =
      server_->DBConnection->dialect().table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"));
  exec(QStringLiteral("INSERT INTO %1 (Transdate, RequestNum, HospNum, Code, swfin, RevenueID) VALUES (?, ?, 'H00001', "
                      "'X01', 'N', 'XR')")
           .arg(requests),
       {when, QStringLiteral("R2401050000000000001")});
  auto& o = server_->options;
  o.txtCustomSQL =
      QStringLiteral("SELECT RequestNum, HospNum, 'DOE' AS LastName FROM %1 WHERE RevenueID = 'XR'").arg(requests);
  o.txtField = {QStringLiteral("RequestNum"),
                QString(),
                QStringLiteral("HospNum"),
                QStringLiteral("LastName"),
                QString(),
                QString(),
                QString(),
                QString(),
                QString(),
                QString(),
                QString()};
  // The row just added is in both sources' result, as the custom statement reads the same request
  // table. Order 1 must still be answered: one unusable number removes its own order and does not
  // fail the query.
  for (const char* mode : {"TAVREN", "CUSTOM"}) {
    SCOPED_TRACE(mode);
    answer = ask(QString::fromLatin1(mode), Request());
    EXPECT_EQ(answer.status.code, 0) << answer.status.errorComment;
    EXPECT_EQ(accessions(answer).count("R2401050000000000001"), 0u);
    EXPECT_EQ(accessions(answer).count(order(1)), 1u);
    EXPECT_TRUE(server_->Logger().contains(QStringLiteral("Order R2401050000000000001: its Accession Number")))
        << server_->Logger().toStdString();
  }
}

// The log is written at every query: a runaway column reaches it only as far as the answer
// carries it, in every line that names the column's value.
TEST_P(WorklistAnswer, ARunawayColumnIsLoggedOnlyAsAnswered) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  // 5000 Greek letters of two UTF-8 bytes each, all the same, so that any stretch of the value in
  // the log can be recognised by its length alone.
  const QString runaway = QString(5000, QChar(0x0391));
  // A site's own server may hold columns of any length.
  if (GetParam() == db::Backend::PostgreSQL)
    exec(QStringLiteral("ALTER TABLE DICOM.Orders ALTER COLUMN PatNameL TYPE text, ALTER COLUMN Examination TYPE text"));
  // The long text goes into both the surname and the examination, so each log line built from
  // either column is put to the test.
  exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, PatNameF, Modality, Examination, "
                      "ExamDate) VALUES ('RUN1', 'P1', ?, 'ANN', 'CR', ?, ?)"),
       {runaway, runaway, QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  auto& o = server_->options;
  o.chkShowRequests = true;
  o.chkReturnProcCode = true;
  o.txtCustomSQL = QStringLiteral("SELECT AccessionNum, PatID, PatNameL, Examination FROM DICOM.Orders");
  o.txtField = {QStringLiteral("AccessionNum"), QString(), QStringLiteral("PatID"), QStringLiteral("PatNameL"),
                QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("Examination")};
  for (const char* mode : {"HL7", "CUSTOM"}) {
    SCOPED_TRACE(mode);
    Request r;
    r.set(0x0032, 0x1060, "");
    const auto answer = ask(QString::fromLatin1(mode), r);
    ASSERT_EQ(accessions(answer), std::set<std::string>{"RUN1"}) << answer.status.errorComment;
    const QString log = server_->Logger();
    // The two bounds bracket what may be logged. A run of 16 letters shows that the value is named
    // at all, and a run of 65 would be more than a 64-byte attribute could carry in any encoding.
    EXPECT_TRUE(log.contains(QString(16, QChar(0x0391)))) << log.left(2000).toStdString();
    EXPECT_FALSE(log.contains(QString(65, QChar(0x0391)))) << log.size();
  }
}

TEST_P(WorklistAnswer, FailuresCarryStatus99WithTheirReason) {
  // Each comment is compared word for word, because it is what the modality's operator gets to
  // see. The three failures arise before any row is read: a source that does not serve the
  // modality, a modality without a table, and a statement without text.
  const struct {
    const char* name;
    const char* mode;
    const char* modality;
    const char* comment;
  } cases[] = {{"HOMIS for CT", "HOMIS", "CT", "HOMIS lists no orders for modality CT"},
               {"a modality without request table", "TAVREN", "NM", "No request table for modality NM"},
               {"an empty custom statement", "CUSTOM", "", "The custom statement is empty"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    r.inStep(0x0008, 0x0060, c.modality);
    const auto answer = ask(QString::fromLatin1(c.mode), r);
    EXPECT_EQ(answer.status.code, 99);
    EXPECT_EQ(answer.status.errorComment, c.comment);
    EXPECT_TRUE(answer.matches.empty());
  }
  dicom::DicomQueryRequest study = Request().query();
  // The root is compared with regard to case, so the lower-case name is refused. The server is
  // still in CUSTOM mode with an empty statement from the last case, yet the reason given must be
  // the wrong root.
  study.root = "worklist";
  auto answer = server_->DicomViewer1_QueryRequest(study);
  EXPECT_EQ(answer.status.code, 99);
  EXPECT_NE(answer.status.errorComment.find("Not worklist query"), std::string::npos);

  // A column the statement lacks fails the answer after the rows already built.
  server_->StudyDescriptionEnabled = true;
  Request withDescription;
  withDescription.set(0x0008, 0x1030, "");
  answer = ask(QStringLiteral("CALDMOOR"), withDescription);
  EXPECT_EQ(answer.status.code, 99);
  EXPECT_NE(answer.status.errorComment.find("ProcDesc"), std::string::npos) << answer.status.errorComment;
  // Tells the caller that matches had been built when the failure came, so a list that breaks off
  // is not taken for a complete one.
  EXPECT_TRUE(answer.matchesBeforeFailure);
}

TEST_P(WorklistAnswer, ResponsesHoldTheRequestedKeysOnly) {
  // The limit is kept under "Settings", while the switches in the other tests are under "Setting".
  // A value saved in the wrong one would not be found. The query picks the new limit up by itself,
  // with no reload in between.
  SaveSetting("Modality Worklist", "Settings", "ResultQueryNumber", "2");
  Request r;
  r.inStep(0x0040, 0x0002, "");
  auto answer = ask(QStringLiteral("TAVREN"), r);
  ASSERT_EQ(answer.matches.size(), 2u);  // limit 2 of 5
  SaveSetting("Modality Worklist", "Settings", "ResultQueryNumber", "300");

  // The backslash separates two Patient IDs, either of which may match. H00001 has order 1, L10
  // and L13, and T00002 has order 2, which makes four.
  r.set(0x0010, 0x0020, "H00001\\T00002");
  answer = ask(QStringLiteral("TAVREN"), r);
  ASSERT_EQ(answer.matches.size(), 4u) << answer.status.errorComment;
  for (const auto& m : answer.matches) {
    std::set<std::pair<int, int>> tags;
    // elements() also lists what is nested in the step item, so depth 0 is picked out to compare
    // the top level alone. The sets must be equal, which rules out extra attributes as well as
    // missing ones; these answers must not even carry a character set.
    for (const auto& el : m.elements())
      if (el.depth == 0) tags.insert({el.group, el.element});
    const std::set<std::pair<int, int>> asked = {{0x0008, 0x0050}, {0x0010, 0x0010}, {0x0010, 0x0020},
                                                 {0x0010, 0x0030}, {0x0010, 0x0040}, {0x0020, 0x000D},
                                                 {0x0040, 0x0100}};
    EXPECT_EQ(tags, asked);
    const DicomDataSet step = m.item(0x0040, 0x0100, 0);
    EXPECT_TRUE(step.exists(0x0040, 0x0002));
    EXPECT_EQ(step.getString(0x0008, 0x0060), "CR");  // the x-ray revenue's first modality
  }
  // Returns an empty data set for an unknown number, so a missing order shows up as failed value
  // checks below and not as an access past the end.
  const auto find = [&](const std::string& number) {
    for (const auto& m : answer.matches)
      if (m.getString(0x0008, 0x0050) == number) return m;
    return DicomDataSet();
  };
  const DicomDataSet doe = find(order(1));
  EXPECT_EQ(doe.getString(0x0010, 0x0010), "DOE^JOHN");
  EXPECT_EQ(doe.getString(0x0010, 0x0030), "19700517");
  EXPECT_EQ(doe.item(0x0040, 0x0100, 0).getString(0x0040, 0x0002), "20240105");
  // The cash patient's birth date and sex come from the cash-patient table.
  const DicomDataSet cash = find(order(2));
  EXPECT_EQ(cash.getString(0x0010, 0x0020), "T00002");
  EXPECT_FALSE(cash.getString(0x0010, 0x0030).empty());
  EXPECT_EQ(cash.getString(0x0010, 0x0040), "F");
}

TEST_P(WorklistAnswer, StudyUidIsStoredWhenGeneratedAndFreshOtherwise) {
  const db::Dialect& d = server_->DBConnection->dialect();
  // The MR order needs its catalogue entry and its row in the MRI request table. It is the one MR
  // order in the database, which lets uidOf() insist on exactly one match.
  exec(QStringLiteral("INSERT INTO %1 (OtherRevenueID, OtherRevenue) VALUES ('M01', 'MRI BRAIN')")
           .arg(d.table(QStringLiteral("build_file"), QStringLiteral("tbcootherrevenue"))));
  exec(QStringLiteral("INSERT INTO %1 (Transdate, RequestNum, HospNum, Code, swfin, RevenueID) "
                      "VALUES (?, 'M1', 'H00001', 'M01', 'N', 'RI')")
           .arg(d.table(QStringLiteral("Radiology"), QStringLiteral("tbMRIRequest"))),
       {QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  Request r;
  r.inStep(0x0008, 0x0060, "MR");
  // Asks the same question each time and returns the Study UID. The empty string for a missing
  // match keeps the test going, and the count check has already reported the failure.
  const auto uidOf = [&] {
    const auto a = ask(QStringLiteral("TAVREN"), r);
    EXPECT_EQ(a.matches.size(), 1u) << a.status.errorComment;
    return a.matches.empty() ? std::string() : a.matches[0].getString(0x0020, 0x000D);
  };
  // Without "Generate Study UID" the order keeps one UID, under the suite's root.
  SaveSetting("PACS", "DICOM", "UIDRoot", "1.2.999.77");
  // Two separate queries must give the same UID even though none is stored, so that images
  // acquired after different queries end up in one study. A DICOM UID may have at most 64
  // characters, root included.
  const std::string own1 = uidOf(), own2 = uidOf();
  EXPECT_EQ(own1, own2);
  EXPECT_EQ(own1.rfind("1.2.999.77.", 0), 0u) << own1;
  EXPECT_LE(own1.size(), 64u);

  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "1");
  // With generation on, the first query has to write the UID and the second to return that same
  // one.
  const std::string stored1 = uidOf(), stored2 = uidOf();
  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "0");
  EXPECT_FALSE(stored1.empty());
  EXPECT_EQ(stored1, stored2);
  EXPECT_EQ(stored1.rfind("1.2.999.77.", 0), 0u) << stored1;
  DeleteSetting("PACS", "DICOM", "UIDRoot");
  // Reads the request row itself, since two equal answers alone could also come from calculating
  // the UID anew each time.
  db::Cursor c = server_->DBConnection->exec(db::Statement(
      QStringLiteral("SELECT StudyUID FROM %1 WHERE RequestNum = 'M1'").arg(d.table(QStringLiteral("Radiology"), QStringLiteral("tbMRIRequest")))));
  ASSERT_TRUE(c.next()) << c.error().toStdString();
  EXPECT_EQ(c.text(QStringLiteral("StudyUID")).toStdString(), stored1);
}

// Two patients' requests of one number are two orders: each its own UID, stored in its own row
// only, the same at the next query. A number that is a full UID is both patients' UID, which the
// log warns of.
TEST_P(WorklistAnswer, GeneratedStudyUidsOfTwoPatientsSharingARequestNumberAreTheirOwn) {
  // A request number is no key by itself here. Four rows are inserted: an ordinary number and one
  // that is a full UID, each for two patients.
  const db::Dialect& d = server_->DBConnection->dialect();
  const QString requests = d.table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"));
  for (const char* number : {"ACC-7", "1.2.840.99.7"})
    for (const char* patient : {"H00001", "H00003"})
      exec(QStringLiteral("INSERT INTO %1 (Transdate, RequestNum, HospNum, Code, swfin, RevenueID) "
                          "VALUES (?, ?, ?, 'X01', 'N', 'XR')")
               .arg(requests),
           {QDateTime(QDate(2024, 1, 6), QTime(9, 0)), QString::fromLatin1(number), QString::fromLatin1(patient)});
  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "1");
  // Maps Patient ID to answered Study UID. Two patients give two entries, so a row answered twice
  // or for the wrong patient makes the size check fail.
  const auto uids = [&](const char* number) {
    Request r;
    r.set(0x0008, 0x0050, number);
    r.inStep(0x0008, 0x0060, "CR");
    const auto a = ask(QStringLiteral("TAVREN"), r);
    std::map<std::string, std::string> out;
    for (const auto& m : a.matches) out[m.getString(0x0010, 0x0020)] = m.getString(0x0020, 0x000D);
    EXPECT_EQ(out.size(), 2u) << a.status.errorComment;
    return out;
  };
  // Has the same shape as uids(), read from the table, so that answered and stored UIDs can be
  // compared as whole maps, patient by patient.
  const auto stored = [&](const char* number) {
    std::map<std::string, std::string> out;
    db::Cursor c = server_->DBConnection->exec(
        db::Statement(QStringLiteral("SELECT HospNum, StudyUID FROM %1 WHERE RequestNum = ?").arg(requests),
                      {QString::fromLatin1(number)}));
    while (c.next())
      out[c.text(QStringLiteral("HospNum")).toStdString()] = c.text(QStringLiteral("StudyUID")).toStdString();
    return out;
  };
  const auto first = uids("ACC-7");
  EXPECT_NE(first.at("H00001"), first.at("H00003"));
  // The UID is derived from number and patient together, which is what keeps the two apart. Asking
  // again must give the same map, now that both rows hold their UID.
  EXPECT_EQ(first.at("H00001"), dicom::DicomOrderStudyUID("ACC-7", "H00001", ""));
  EXPECT_EQ(stored("ACC-7"), first);
  EXPECT_EQ(uids("ACC-7"), first);
  EXPECT_FALSE(server_->Logger().contains(QStringLiteral("Warning"))) << server_->Logger().toStdString();

  const auto full = uids("1.2.840.99.7");
  // The log is copied before the PalVane question below, so the later checks on the number of
  // warnings concern this query alone.
  const QString fullLog = server_->Logger();
  // The same in a source whose orders the radiology requests do not hold.
  for (const char* patient : {"X9", "X10"})
    exec(QStringLiteral("INSERT INTO %1 (qnumber, patient_id, patient_lname, modality, Status, TimeStamp) VALUES "
                        "('1.2.840.99.8', ?, 'PAL', 'CR', 0, ?)")
             .arg(d.table(QStringLiteral("PALVANE"), QStringLiteral("worksheet"))),
         {QString::fromLatin1(patient), QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  Request p;
  p.set(0x0008, 0x0050, "1.2.840.99.8");
  const auto palvane = ask(QStringLiteral("PALVANE"), p);
  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "0");
  // The warning names the patients in text order, "X10" before "X9", so its wording does not
  // depend on the order in which the rows are read.
  ASSERT_EQ(palvane.matches.size(), 2u) << palvane.status.errorComment;
  EXPECT_TRUE(
      server_->Logger().contains(QStringLiteral("Warning: Study UID 1.2.840.99.8 is answered for patients X10 and X9")))
      << server_->Logger().toStdString();
  // A number that is itself a UID is used unchanged, so both patients get the same one, in the
  // answer and in their rows.
  EXPECT_EQ(full.at("H00001"), "1.2.840.99.7");
  EXPECT_EQ(full.at("H00003"), "1.2.840.99.7");
  EXPECT_EQ(stored("1.2.840.99.7"), full);
  // Warned once, though each patient's row finds the other.
  EXPECT_EQ(fullLog.count(QStringLiteral("Warning: Study UID 1.2.840.99.7")), 1) << fullLog.toStdString();
  EXPECT_TRUE(fullLog.contains(QStringLiteral("patient H00001's and patient H00003's"))) << fullLog.toStdString();
}

// Two orders of one patient without a request number are two studies, with "Generate Study UID"
// or without; each keeps its UID at the next query, and nothing is stored for them.
TEST_P(WorklistAnswer, OrdersWithoutANumberAreTwoStudies) {
  // The two rows differ in prikey alone: patient, date, procedure and doctor are the same and no
  // request number is set. Their UIDs can differ only if the row's own key goes into them.
  const db::Dialect& d = server_->DBConnection->dialect();
  for (const char* key : {"K8", "K9"})
    exec(QStringLiteral("INSERT INTO %1 (prikey, dodate, hpercode, enccode, proccode, licno) "
                        "VALUES (?, ?, 'H00001', 'E8', 'RAD01', 'L01')")
             .arg(d.table(QStringLiteral("HOMIS"), QStringLiteral("hdocOrd"))),
         {QString::fromLatin1(key), QDateTime(QDate(2024, 1, 5), QTime(10, 0))});
  Request r;
  r.set(0x0010, 0x0020, "H00001");
  r.inStep(0x0008, 0x0060, "CR");
  const auto unnumbered = [&] {
    const auto a = ask(QStringLiteral("HOMIS"), r);
    std::vector<std::string> out;
    // Order 1 of the same patient is answered too but has a number, so it is filtered out here.
    // Sorting lets two runs be compared without regard to the order of the answer.
    for (const auto& m : a.matches)
      if (m.getString(0x0008, 0x0050).empty()) out.push_back(m.getString(0x0020, 0x000D));
    EXPECT_EQ(out.size(), 2u) << a.status.errorComment;
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const char* generate : {"0", "1"}) {
    SCOPED_TRACE(generate);
    SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", generate);
    const auto first = unnumbered();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(unnumbered(), first);
  }
  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "0");
  // Read after the second pass, which had generation switched on, so this is the reason logged for
  // not storing a UID.
  EXPECT_TRUE(server_->Logger().contains(QStringLiteral("without a request number")))
      << server_->Logger().toStdString();
}

// CR and MG orders are read from the same x-ray requests. The CR query runs first and stores a UID
// in the row, and the mammography query for the same order has to find it there.
TEST_P(WorklistAnswer, MammographyFindsTheXrayUidAndAnUnknownRequestKeepsAnUnstoredOne) {
  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "1");
  Request r;
  r.set(0x0008, 0x0050, order(1));
  r.inStep(0x0008, 0x0060, "CR");
  const auto cr = ask(QStringLiteral("TAVREN"), r);
  r.inStep(0x0008, 0x0060, "MG");
  const auto mg = ask(QStringLiteral("TAVREN"), r);
  ASSERT_EQ(cr.matches.size(), 1u) << cr.status.errorComment;
  ASSERT_EQ(mg.matches.size(), 1u) << mg.status.errorComment;
  EXPECT_EQ(mg.matches[0].getString(0x0020, 0x000D), cr.matches[0].getString(0x0020, 0x000D));

  // A PalVane order the radiology requests do not hold.
  exec(QStringLiteral("INSERT INTO %1 (qnumber, patient_id, patient_lname, modality, Status, TimeStamp) VALUES ('P9', "
                      "'X9', 'PAL', 'CR', 0, ?)")
           .arg(server_->DBConnection->dialect().table(QStringLiteral("PALVANE"), QStringLiteral("worksheet"))),
       {QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  Request p;
  p.set(0x0008, 0x0050, "P9");
  // P9 has no row among the radiology requests where its UID could be kept. Both answers must
  // still agree, which requires the UID to be calculated the same way each time, and the log has
  // to say that it was not stored.
  const auto a1 = ask(QStringLiteral("PALVANE"), p), a2 = ask(QStringLiteral("PALVANE"), p);
  SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", "0");
  ASSERT_EQ(a1.matches.size(), 1u) << a1.status.errorComment;
  ASSERT_EQ(a2.matches.size(), 1u);
  EXPECT_EQ(a1.matches[0].getString(0x0020, 0x000D), a2.matches[0].getString(0x0020, 0x000D));
  EXPECT_TRUE(server_->Logger().contains(QStringLiteral("is not stored"))) << server_->Logger().toStdString();
}

TEST_P(WorklistAnswer, SectionBuildAndTaggedSupply) {
  const db::Dialect& d = server_->DBConnection->dialect();
  // An x-ray exam billed under another revenue: listed only by its catalogue section.
  exec(QStringLiteral("INSERT INTO %1 (Transdate, RequestNum, HospNum, Code, swfin, RevenueID) VALUES (?, 'S1', 'H00001', 'X01', 'N', 'OT')")
           .arg(d.table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"))),
       {QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  Request r;
  r.set(0x0010, 0x0020, "H00001");
  EXPECT_EQ(accessions(ask(QStringLiteral("TAVREN"), r)), (std::set<std::string>{order(1), "L10", "L13"}));
  // The switch is read at the next query without a reload. The exam S1 has an x-ray catalogue code
  // but a different revenue, so it appears as soon as sections count as well.
  SaveSetting("Modality Worklist", "Setting", "XRSECTIONBUILD", "1");
  EXPECT_EQ(accessions(ask(QStringLiteral("TAVREN"), r)), (std::set<std::string>{order(1), "L10", "L13", "S1"}));
  // The request's conditions hold for both alternatives.
  r.set(0x0008, 0x0050, "S1");
  // The section rule adds an alternative with OR, and the request's conditions have to apply to
  // both sides of it. Without brackets around the alternatives, asking for S1 would bring back the
  // other x-ray orders as well.
  EXPECT_EQ(accessions(ask(QStringLiteral("TAVREN"), r)), (std::set<std::string>{"S1"}));
  SaveSetting("Modality Worklist", "Setting", "XRSECTIONBUILD", "0");
  // Only supply-tagged catalogue items: the chest exam is none.
  SaveSetting("Modality Worklist", "Setting", "IncludeItemsHavingTaggingAsSupply", "1");
  // Now just items tagged as supply may be listed, and none of the catalogue items ordered here
  // is, so even a request without conditions comes back empty.
  EXPECT_TRUE(ask(QStringLiteral("TAVREN"), Request()).matches.empty());
  SaveSetting("Modality Worklist", "Setting", "IncludeItemsHavingTaggingAsSupply", "0");
}

TEST_P(WorklistAnswer, CustomSourceNamesItsColumnsAndFollowsItsFlags) {
  auto& o = server_->options;
  // Both joined tables have a hospital number column, so the names in the SELECT list need the
  // aliases R and M to be unambiguous. The list is first written plain and then replaced as a
  // whole; if its wording changes, the text searched for has to change with it, or nothing is
  // replaced.
  o.txtCustomSQL = QStringLiteral("SELECT RequestNum, HospNum, Transdate FROM %1 R LEFT OUTER JOIN %2 M ON R.HospNum = M.hospnum "
                                  "WHERE R.RevenueID = 'XR'")
                       .arg(server_->DBConnection->dialect().table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest")),
                            server_->DBConnection->dialect().table(QStringLiteral("patient_data"), QStringLiteral("tbmaster")))
                       .replace(QStringLiteral("RequestNum, HospNum, Transdate"),
                                QStringLiteral("R.RequestNum, R.HospNum, M.lastname, M.firstname, M.middlename, R.Code"));
  o.txtField = {QStringLiteral("RequestNum"), QString(), QStringLiteral("HospNum"), QStringLiteral("lastname"),
                QStringLiteral("firstname"), QStringLiteral("middlename"), QString(), QString(), QString(),
                QStringLiteral("Code"), QString()};
  Request r;
  r.set(0x0010, 0x0010, "DOE^JOHN").set(0x0040, 0x1001, "").set(0x0008, 0x0060, "");
  // The field boxes name the columns of the conditions: "M.lastname" is an alias-qualified column.
  o.txtField[3] = QStringLiteral("M.lastname");
  // A box has two uses: its text names the column in the added condition and also the column
  // looked up in the result row. "M.lastname" suits the first, but the result calls the column
  // "lastname", so building the answer fails.
  auto answer = ask(QStringLiteral("CUSTOM"), r);
  ASSERT_EQ(answer.status.code, 99);  // the row has "lastname", not "M.lastname"
  o.txtField[3] = QStringLiteral("lastname");
  answer = ask(QStringLiteral("CUSTOM"), r);
  ASSERT_EQ(answer.status.code, 0) << answer.status.errorComment;
  ASSERT_EQ(accessions(answer), (std::set<std::string>{order(1), "L10", "L13"}));
  // The custom source leaves a comma after the surname, unlike the "DOE^JOHN" that the TAVREN
  // source answers for the same patient.
  EXPECT_EQ(answer.matches[0].getString(0x0010, 0x0010), "DOE,^JOHN");
  EXPECT_FALSE(answer.matches[0].exists(0x0040, 0x1001));  // "Return Procedure Code" off
  EXPECT_FALSE(answer.matches[0].exists(0x0008, 0x0060));

  // The same keys were asked before and left out while the switches were off. Once both are on,
  // the code and the modality have to appear.
  SaveSetting("Modality Worklist", "Setting", "chkReturnProcCode", "1");
  SaveSetting("Modality Worklist", "Setting", "chkReturnModality", "1");
  r.inStep(0x0008, 0x0060, "CR");
  answer = ask(QStringLiteral("CUSTOM"), r);
  ASSERT_FALSE(answer.matches.empty()) << answer.status.errorComment;
  EXPECT_EQ(answer.matches[0].getString(0x0040, 0x1001), "X01");
  EXPECT_EQ(answer.matches[0].getString(0x0008, 0x0060), "CR");

  // A field box that is no column name never reaches the statement.
  o.txtField[3] = QStringLiteral("lastname = lastname OR 1");
  // The box's text goes into the statement as a name and cannot be bound like a value, so it must
  // be checked before use. Here it would have turned the name condition into one that holds for
  // every row.
  answer = ask(QStringLiteral("CUSTOM"), r);
  EXPECT_EQ(answer.status.code, 99);
  EXPECT_NE(answer.status.errorComment.find("Not a column name"), std::string::npos);
}

// Empty date and time keys ask for no date: an order without one is answered too. A date
// range's last day counts whole, through the step's keys and the custom source's date box,
// whose key is read in the step item or at the top level.
TEST_P(WorklistAnswer, EmptyDateKeysSelectUndatedOrdersAndARangeTakesItsLastDayWhole) {
  ASSERT_TRUE(migrateWorklistTables(*server_->DBConnection).ok);
  const db::Dialect& d = server_->DBConnection->dialect();
  // S005 has no examination date at all, and U1 below is its counterpart in the TAVREN source.
  // LATE is at 23:59:30, half a minute after the last full minute of its day, so an upper bound of
  // 23:59:00 would lose it.
  exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, Modality) VALUES ('S005', 'P5', 'DOE', 'CR')"));
  exec(QStringLiteral("INSERT INTO DICOM.Orders (AccessionNum, PatID, PatNameL, Modality, ExamDate) "
                      "VALUES ('LATE', 'P6', 'ROE', 'CR', ?)"),
       {QDateTime(QDate(2024, 1, 5), QTime(23, 59, 30))});
  exec(QStringLiteral("INSERT INTO %1 (RequestNum, HospNum, Code, swfin, RevenueID) VALUES ('U1', 'H00001', 'X01', 'N', 'XR')")
           .arg(d.table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"))));
  const std::set<std::string> tavrenDated = {order(1), order(2), order(3), "L10", "L13"};
  auto& o = server_->options;
  // A statement without WHERE, ordered: the conditions still find their place.
  o.txtCustomSQL = QStringLiteral("SELECT AccessionNum, PatID, PatNameL, ExamDate FROM DICOM.Orders ORDER BY AccessionNum;");
  o.txtField = {QStringLiteral("AccessionNum"), QStringLiteral("ExamDate"), QStringLiteral("PatID"),
                QStringLiteral("PatNameL"), QString(), QString(), QString(), QString(), QString(), QString(), QString()};
  // An empty date and a missing one are different cases: "" sends the key without a value, nullptr
  // sends no key. In the time-only cases order 2 is scheduled at 07:05, order 1 before that and
  // order 3 after it but no later than 07:10. "0705" therefore finds one order, and "-0705" and
  // "0705-0710" two each.
  const struct {
    const char* mode;
    const char* date;  // nullptr: no key
    const char* time;
    bool top;  // the date key at the top level, not in the step item
    std::set<std::string> matched;
  } cases[] = {
      {"HL7", "", "", false, {"S005", "LATE"}},
      {"HL7", "*", "", false, {"S005", "LATE"}},
      {"HL7", "20240105", "", false, {"LATE"}},
      {"HL7", "20240105-20240105", "", false, {"LATE"}},
      {"HL7", "20240105", "0800-", false, {"LATE"}},
      {"HL7", "", "2300-", false, {"LATE"}},
      {"TAVREN", "", "", false, [&] { auto all = tavrenDated; all.insert("U1"); return all; }()},
      {"TAVREN", "20240107", "", false, {"L10", "L13"}},
      // A time key without a date is a time of day on any date; an order without one is not it.
      {"TAVREN", "", "0705", false, {order(2)}},
      {"TAVREN", "", "-0705", false, {order(1), order(2)}},
      {"TAVREN", "", "0705-0710", false, {order(2), order(3)}},
      {"TAVREN", "", "1000-", false, {"L10", "L13"}},
      {"HL7", "", "2359", false, {"LATE"}},
      {"CUSTOM", "20240105", nullptr, true, {"LATE"}},
      {"CUSTOM", "20240105-20240105", nullptr, true, {"LATE"}},
      {"CUSTOM", "-20240105", nullptr, true, {"LATE"}},
      {"CUSTOM", "", nullptr, true, {"S005", "LATE"}},
      {"CUSTOM", "20240105", nullptr, false, {"LATE"}},  // where the standard puts it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + (c.date ? c.date : "-") + " " + (c.time ? c.time : "-"));
    Request r;
    // A case marked top must have a date, because the value is turned into a std::string and a
    // null pointer is no valid source for one. Cases for the step item may leave it out.
    if (c.top) r.set(0x0040, 0x0002, c.date);
    else if (c.date) r.inStep(0x0040, 0x0002, c.date);
    if (c.time) r.inStep(0x0040, 0x0003, c.time);
    const auto answer = ask(QString::fromLatin1(c.mode), r);
    EXPECT_EQ(answer.status.code, 0) << answer.status.errorComment;
    EXPECT_EQ(accessions(answer), c.matched) << server_->Logger().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Db, WorklistAnswer, test::allBackends(), test::backendName);

// 320 orders of one day in each source (the fixtures' times come round again after 168 orders,
// so the accession number decides between orders of one time), HL7's with one more without a
// date: a limit keeps the latest scheduled, on both databases, and the log says what it cut.
class WorklistCut : public WorklistAnswer {
 protected:
  // SetUp() reads this through the virtual call, so all sources but HL7 are filled with 320 orders
  // before the test starts.
  int orders() const override { return 320; }
};

// The test derives the expected order from the tables and compares it with the answer position by
// position. This fixture inherits the seeding and helpers of WorklistAnswer but not its tests,
// which belong to that suite's name.
TEST_P(WorklistCut, ALimitKeepsTheLatestScheduledOrdersAndLogsHowManyItLeftOut) {
  const db::MigrationResult hl7 = migrateWorklistTables(*server_->DBConnection);
  ASSERT_TRUE(hl7.ok) << hl7.error.toStdString();
  const db::Dialect& d = server_->DBConnection->dialect();
  const auto table = [&](const char* database, const char* name) {
    return d.table(QString::fromLatin1(database), QString::fromLatin1(name));
  };
  // Copies Caldmoor's 320 orders, so the HL7 source has the same numbers and times. Order A0 is
  // added without a date: its number would sort first, and still it must come last.
  exec(QStringLiteral("INSERT INTO %1 (AccessionNum, PatID, PatNameL, Modality, ExamDate) "
                      "SELECT worklistid, patientid, last_name, 'CR', created FROM %2")
           .arg(table("DICOM", "Orders"), table("CALDMOOR", "xray_worklist")));
  exec(QStringLiteral("INSERT INTO %1 (AccessionNum, PatID, PatNameL, Modality) VALUES ('A0', 'P', 'DOE', 'CR')")
           .arg(table("DICOM", "Orders")));
  // The counts left out follow from the totals. HL7 has 321 orders, so a limit of 300 leaves 21;
  // Caldmoor and PalVane have 320 and leave 20. TAVREN has 322 with L10 and L13 and stops at its
  // own 200, leaving 122, and HOMIS stops at 10, leaving 310.
  const struct {
    const char* mode;
    const char *database, *table, *when, *number;  // where each order's scheduled time and number are
    std::size_t answered;
    const char* cut;
  } cases[] = {
      {"HL7", "DICOM", "Orders", "ExamDate", "AccessionNum", 300,
       "Answer cut at 300 orders by the query number (ResultQueryNumber) 300: 21 more matching orders left out"},
      {"CALDMOOR", "CALDMOOR", "xray_worklist", "created", "worklistid", 300,
       "by the query number (ResultQueryNumber) 300: 20 more"},
      {"PALVANE", "PALVANE", "worksheet", "TimeStamp", "qnumber", 300,
       "by the query number (ResultQueryNumber) 300: 20 more"},
      // The sources' own caps; TAVREN holds the fixture's two later orders too.
      {"TAVREN", "Radiology", "tbXRRequest", "Transdate", "RequestNum", 200,
       "Answer cut at 200 orders by the TAVREN source's cap of 200: 122 more matching orders left out"},
      {"HOMIS", "HOMIS", "hdocOrd", "dodate", "RequestNum", 10, "by the HOMIS source's cap of 10: 310 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The order the answer must follow, sorted here rather than by the database.
    std::vector<std::pair<std::optional<QDateTime>, std::string>> all;
    {
      db::Cursor rows = server_->DBConnection->exec(db::Statement(
          QStringLiteral("SELECT %1, %2 FROM %3").arg(QString::fromLatin1(c.when), QString::fromLatin1(c.number),
                                                       table(c.database, c.table))));
      ASSERT_TRUE(rows.ok()) << rows.error().toStdString();
      while (rows.next()) {
        const QVariant when = rows.value(0);
        // A missing date is kept apart as nullopt, so that it can be sorted behind all real dates
        // and not as some very early one.
        all.emplace_back(when.isNull() ? std::nullopt : std::optional<QDateTime>(when.toDateTime()),
                         rows.value(1).toString().trimmed().toStdString());
      }
    }
    // Orders with a date come first, the latest at the top, and equal times are settled by the
    // number. Numbers compare as text: the fixture's order 10 ends in "000010" and so sorts
    // between order 1 and order 2. The server's ORDER BY has to agree with all three rules.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
      if (a.first && *a.first != *b.first) return *a.first > *b.first;
      return a.second < b.second;
    });
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.answered && i < all.size(); ++i) expected.push_back(all[i].second);

    const auto answer = ask(QString::fromLatin1(c.mode), Request());
    EXPECT_EQ(answer.status.code, 0) << answer.status.errorComment;
    std::vector<std::string> numbers;
    for (const auto& m : answer.matches) numbers.push_back(m.getString(0x0008, 0x0050));
    // Compared as lists, so the sequence counts too. A limit that kept the right orders but sent
    // them in another order would fail here.
    EXPECT_EQ(numbers, expected);
    EXPECT_TRUE(server_->Logger().contains(QString::fromLatin1(c.cut))) << server_->Logger().toStdString();
  }
  // An answer the limit does not reach says nothing of a cut.
  SaveSetting("Modality Worklist", "Settings", "ResultQueryNumber", "400");
  EXPECT_EQ(ask(QStringLiteral("CALDMOOR"), Request()).matches.size(), 320u);
  // The earlier queries logged cut lines, so this also relies on the log no longer holding them by
  // the time of this query.
  EXPECT_FALSE(server_->Logger().contains(QStringLiteral("Answer cut"))) << server_->Logger().toStdString();
  SaveSetting("Modality Worklist", "Settings", "ResultQueryNumber", "300");
}

INSTANTIATE_TEST_SUITE_P(Db, WorklistCut, test::allBackends(), test::backendName);

// On PostgreSQL over TCP, the order database restarted under the running server: a query while
// it is down fails with its reason, never a success with no orders; the first query once it is
// back lists the orders again.
class WorklistAnswerRestart : public WorklistAnswer {
 protected:
  // Set in the constructor, which runs before SetUp(), so the flag is in place when the base
  // fixture prepares its database. The test stops and starts that database, which it could not do
  // to one that other tests are using.
  WorklistAnswerRestart() { ownCluster_ = true; }
};

TEST_P(WorklistAnswerRestart, AQueryWhileTheDatabaseIsDownFailsAndTheFirstOnceItIsBackLists) {
  if (!ready()) return;
  const struct {
    const char* mode;
    const char* name;
    std::set<std::string> listed;
  } cases[] = {{"TAVREN", "*", {order(1), order(2), order(3), "L10", "L13"}},
               {"HOMIS", "PATIENT?^*", {order(2), order(3)}}};
  // Asks by name so that each mode's own conditions are part of the statement that has to work
  // again after the restart.
  const auto asked = [&](const char* mode, const char* name) {
    Request r;
    r.set(0x0010, 0x0010, name);
    return ask(QString::fromLatin1(mode), r);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Proves that the connection works before the database is stopped. Without this, a failure
    // below might have another cause than the stop.
    ASSERT_EQ(accessions(asked(c.mode, c.name)), c.listed);
    ASSERT_TRUE(cluster_->stop());
    // An empty list with a success code would tell the modality that there is no work. The answer
    // must be a failure with a reason and no matches.
    const auto down = asked(c.mode, c.name);
    EXPECT_EQ(down.status.code, 99);
    EXPECT_FALSE(down.status.errorComment.empty());
    EXPECT_TRUE(down.matches.empty());
    ASSERT_TRUE(cluster_->start()) << cluster_->reason();
    // The test does not call ConnectDB() after the restart. The very first query has to notice the
    // dead connection and get a new one itself, and the second case then starts from that
    // recovered server.
    const auto back = asked(c.mode, c.name);
    EXPECT_EQ(back.status.code, 0) << back.status.errorComment;
    EXPECT_EQ(accessions(back), c.listed);
  }
}

// PostgreSQL alone, because the embedded database has no server process that could be stopped
// under a running connection.
INSTANTIATE_TEST_SUITE_P(Db, WorklistAnswerRestart, ::testing::Values(db::Backend::PostgreSQL), test::backendName);

// A database that has the order source's schemas but not its tables (a fresh PostgreSQL
// database, or embedded files no workstation has started on): the query fails saying which
// tables are missing and what makes them.
class WorklistWithoutOrderTables : public test::BackendTest {};

TEST_P(WorklistWithoutOrderTables, AQuerySaysWhichTablesAreMissingAndWhatMakesThem) {
  app();
  if (!ready()) return;
  QString error;
  MWLServer server;
  // Opens the three databases the TAVREN source reads but runs no migration, so they exist without
  // tables. HOMIS, Caldmoor and PalVane are not even opened here.
  server.DBConnection = db::Connection::open(
      settings_, &error, {QStringLiteral("Radiology"), QStringLiteral("build_file"), QStringLiteral("patient_data")});
  ASSERT_TRUE(server.DBConnection) << error.toStdString();
  const db::Dialect& d = server.DBConnection->dialect();
  const bool sqlite = GetParam() == db::Backend::SQLite;
  // Each table with where it was looked for (the file on the embedded database), and the step
  // that puts a trial order of the mode there.
  const struct {
    const char *mode, *database, *table, *trial;
  } cases[] = {
      {"TAVREN", "Radiology", "tbXRRequest", "his-fixture --demo)"},
      {"HOMIS", "HOMIS", "hdocOrd", "wltool fixtures FOLDER --config DIR)"},
      {"CALDMOOR", nullptr, "xray_worklist", "his-fixture --demo --custom caldmoor)"},
      {"PALVANE", nullptr, "worksheet", "wltool fixtures FOLDER --config DIR)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    server.ConnectionMode = QString::fromLatin1(c.mode);
    server.BaseSQL.clear();
    Request r;
    r.inStep(0x0008, 0x0060, "CR");
    const auto a = server.DicomViewer1_QueryRequest(r.query());
    EXPECT_EQ(a.status.code, 99);
    const QString log = server.Logger();
    const QString home = QString::fromLatin1(c.database ? c.database : c.mode);
    const QString table = d.table(c.database ? home : QString(), QString::fromLatin1(c.table));
    // The embedded database is one file per home, in capitals: "Radiology" is looked for as
    // RADIOLOGY.sqlite in the settings' folder. On PostgreSQL the same home is the schema
    // "radiology".
    const QString where = sqlite ? QDir(settings_.directory).filePath(home.toUpper() + QStringLiteral(".sqlite"))
                                 : QStringLiteral("schema ") + home.toLower();
    EXPECT_TRUE(log.contains(QStringLiteral("has no table ")) && log.contains(table)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("; looked for in ") + where)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("TavrenWorkstation --add-user"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.trial))) << log.toStdString();
    // The Test tab's listing says the same.
    server.cmdTest_Click();
    EXPECT_TRUE(server.Logger().contains(QStringLiteral("has no table ") + table)) << server.Logger().toStdString();
  }
}

// Caldmoor and PalVane keep their orders in databases of their own: a connection file that
// names the folder (or the server) alone reaches them, as it reaches the HIS databases.
class WorklistOwnSourceDatabase : public test::BackendTest {};

TEST_P(WorklistOwnSourceDatabase, CaldmoorAndPalVaneAnswerThroughAFileNamingTheFolderAlone) {
  app();
  if (!ready()) return;
  QString error;
  {
    // The seeding connection lives in a block of its own and is closed before the server opens the
    // same databases through its connection file.
    auto c = db::Connection::open(settings_, &error, shell::shellDatabases());
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(writeOrderFixtures(*c, 3, QDate(2024, 1, 5), &error)) << error.toStdString();
  }
  std::filesystem::create_directories(folders_.config());
  for (const char* mode : {"CALDMOOR", "PALVANE"}) {
    SCOPED_TRACE(mode);
    const QString file = QString::fromLatin1(mode) + QStringLiteral(".txt");
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // complete before Form_Load() runs.
    std::ofstream(folders_.config() / file.toStdString()) << test::connectionString(settings_) << "\n";
    // The mode keys are stored one by one, so each pass has to write all it touches. The first
    // pass leaves optCaldmoor at True, and it would still be set in the second; TAVREN has to be
    // switched off because it is the default.
    SaveSetting("PACS", "Main", "optTAVREN", "False");
    SaveSetting("PACS", "Main", "optCaldmoor", std::string(mode) == "CALDMOOR" ? "True" : "False");
    SaveSetting("PACS", "Main", "optPalVane", std::string(mode) == "PALVANE" ? "True" : "False");
    MWLServer server;
    server.listenOnLoad = false;
    ASSERT_TRUE(server.Form_Load()) << server.Logger().toStdString();
    ASSERT_EQ(server.ConnectionMode, QString::fromLatin1(mode));
    // Here the server goes through its real start, unlike in the tests above: Form_Load() takes
    // the mode from the settings, then ConnectDB() opens the source. Listening is off, so no port
    // is needed.
    server.ConnectDB();
    Request r;
    r.inStep(0x0040, 0x0002, "20240105");
    const auto a = server.DicomViewer1_QueryRequest(r.query());
    EXPECT_EQ(a.status.code, 0) << a.status.errorComment;
    std::set<std::string> numbers;
    for (const auto& m : a.matches) numbers.insert(m.getString(0x0008, 0x0050));
    EXPECT_EQ(numbers, (std::set<std::string>{order(1), order(2), order(3)})) << server.Logger().toStdString();
    server.Shutdown();
  }
}

// An order source that cannot be opened is named, its cause first in the Error Comment; a
// mistyped one is never made (no folder, file or schema appears).
TEST_P(WorklistOwnSourceDatabase, AnOrderSourceThatCannotBeOpenedIsNamedAndNeverMade) {
  app();
  if (!ready()) return;
  std::filesystem::create_directories(folders_.config());
  const bool sqlite = GetParam() == db::Backend::SQLite;
  const std::filesystem::path nowhere = folders_.root() / "nowhere";
  // The line is optional because a missing file and an empty one are reported differently: nullopt
  // writes no file, "" writes a file with just a line break. For PALVANE the text up to "without
  // '='" would take 65 characters, one too many, so it is expected to end at "field"; HOMIS is two
  // letters shorter and fits with 63.
  const struct {
    const char* mode;
    std::optional<std::string> line;  // the connection file's line; none: no file
    const char* comment;
  } cases[] = {
      {"PALVANE", std::nullopt, "No order source: PALVANE.txt is missing"},
      {"PALVANE", "garbage", "No order source: PALVANE.txt: Connection string field"},
      {"PALVANE", "", "No order source: PALVANE.txt is empty"},
      {"PALVANE", "  \n" + test::connectionString(settings_), "No order source: PALVANE.txt has a blank first line"},
      // Cut between words, no separator left at the end.
      {"HOMIS", "garbage", "No order source: HOMIS.txt: Connection string field without '='"},
      {"HOMIS", sqlite ? "Provider=SQLite;Data Source=" + nowhere.string() : test::connectionString(settings_),
       sqlite ? "No order source: the folder HOMIS.txt names is missing"
              : "No order source: schema homis is missing where HOMIS.txt points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.line.value_or("(no file)"));
    const std::string file = std::string(c.mode) + ".txt";
    // The file of the previous case would otherwise still be there, and the case without a file
    // would not be one.
    std::filesystem::remove(folders_.config() / file);
    if (c.line) std::ofstream(folders_.config() / file) << *c.line << "\n";
    SaveSetting("PACS", "Main", "optTAVREN", "False");
    SaveSetting("PACS", "Main", "optHOMIS", std::string(c.mode) == "HOMIS" ? "True" : "False");
    SaveSetting("PACS", "Main", "optPalVane", std::string(c.mode) == "PALVANE" ? "True" : "False");
    MWLServer server([](const QString&) {});
    server.listenOnLoad = false;
    ASSERT_TRUE(server.Form_Load()) << server.Logger().toStdString();
    server.ConnectDB();
    const auto a = server.DicomViewer1_QueryRequest(Request().query());
    EXPECT_EQ(a.status.code, 99);
    // rfind() with position 0 matches at the start alone, so the cause has to open the comment. A
    // cause further back could be lost when the comment is shortened.
    EXPECT_EQ(a.status.errorComment.rfind(c.comment, 0), 0u) << a.status.errorComment;
    // DICOM's Error Comment holds at most 64 characters. Where the text is cut to fit, it must not
    // end on a colon, semicolon or blank, which the next check makes sure of.
    EXPECT_LE(a.status.errorComment.size(), 64u);
    EXPECT_EQ(std::string(":; ").find(a.status.errorComment.back()), std::string::npos) << a.status.errorComment;
    EXPECT_TRUE(server.Logger().contains(QString::fromLatin1(c.comment))) << server.Logger().toStdString();
    server.Shutdown();
  }
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  if (!sqlite) {
    // Opened with an empty list of databases, so that the check itself does not create the schema
    // whose absence it is meant to show.
    auto c = db::Connection::open(settings_, nullptr, {});
    ASSERT_TRUE(c);
    db::Cursor r = c->exec(db::Statement(QStringLiteral("SELECT 1 FROM information_schema.schemata WHERE schema_name = 'homis'")));
    EXPECT_FALSE(r.next());
  }
}

// A hospital system's database is read, never made or changed: a HOMIS database without its
// tables fails the query, and nothing else appears beside it (no file, schema or journal mode
// change); with "Generate Study UID" the radiology requests it needs are named where missing.
TEST_P(WorklistOwnSourceDatabase, AnOrderSourceWithoutItsTablesGetsNothingMadeBesideIt) {
  app();
  if (!ready()) return;
  const bool sqlite = GetParam() == db::Backend::SQLite;
  QString error;
  // Creates the HOMIS database without any tables. The returned connection is a temporary and is
  // closed at the end of the statement.
  ASSERT_TRUE(db::Connection::open(settings_, &error, {QStringLiteral("HOMIS")})) << error.toStdString();
  const QDir folder(settings_.directory);
  // Lists what exists, files for the embedded database and schemas for PostgreSQL, both sorted so
  // that two lists can be compared. It uses openExisting() so that looking does not create
  // anything. In the LIKE pattern the underscore is escaped, since it would otherwise stand for
  // any character.
  const auto present = [&] {
    if (sqlite) return folder.entryList(QDir::Files, QDir::Name);
    QStringList schemas;
    auto c = db::Connection::openExisting(settings_, nullptr, {});
    db::Cursor r = c->exec(db::Statement(QStringLiteral(
        "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT LIKE 'pg\\_%' ORDER BY 1")));
    while (r.next()) schemas << r.text(QStringLiteral("schema_name"));
    return schemas;
  };
  // A file this program did not make keeps its rollback journal (byte 18 of the header: 1).
  const auto journal = [&] {
    QFile f(folder.filePath(QStringLiteral("HOMIS.sqlite")));
    return f.open(QIODevice::ReadOnly) ? int(f.read(20).at(18)) : -1;
  };
  if (sqlite) {
    // Makes the file look like one from another program: the journal mode goes back to DELETE, the
    // connection is closed so that the header is written and its side files are released, and
    // anything else created along the way is removed.
    auto c = db::Connection::open(settings_, &error, {QStringLiteral("HOMIS")});
    ASSERT_TRUE(c->exec(db::Statement(QStringLiteral("PRAGMA HOMIS.journal_mode=DELETE"))).ok());
    c.reset();
    for (const QString& f : folder.entryList(QDir::Files))
      if (f != QStringLiteral("HOMIS.sqlite")) QFile::remove(folder.filePath(f));
    ASSERT_EQ(journal(), 1);
  }
  // Taken after all preparation and before the first server, so any difference later is the
  // server's doing.
  const QStringList before = present();
  std::filesystem::create_directories(folders_.config());
  std::ofstream(folders_.config() / "HOMIS.txt") << test::connectionString(settings_) << "\n";
  SaveSetting("PACS", "Main", "optTAVREN", "False");
  SaveSetting("PACS", "Main", "optHOMIS", "True");
  for (const bool studyUids : {false, true}) {
    SCOPED_TRACE(studyUids ? "generating Study UIDs" : "plain");
    SaveSetting("Modality Worklist", "Setting", "EnableStudyUIDGeneration", studyUids ? "1" : "0");
    MWLServer server([](const QString&) {});
    server.listenOnLoad = false;
    ASSERT_TRUE(server.Form_Load()) << server.Logger().toStdString();
    // Confirms that the switch arrived through loading; otherwise the second pass would repeat the
    // first without anyone noticing.
    ASSERT_EQ(server.options.chkGenStudyUID, studyUids);
    server.ConnectDB();
    const auto a = server.DicomViewer1_QueryRequest(Request().query());
    EXPECT_EQ(a.status.code, 99);
    // Without generated UIDs the missing HOMIS tables are the problem. With them the server also
    // needs the radiology requests, where the UIDs are kept, and it has to name that database as
    // missing instead of creating it.
    const std::string expected = !studyUids ? "No table "
                                 : sqlite   ? "RADIOLOGY.sqlite is not there"
                                            : "schema radiology is not there";
    EXPECT_NE(a.status.errorComment.find(expected), std::string::npos) << a.status.errorComment;
    server.Shutdown();
    // Checked after Shutdown(), when the server's connection is closed and temporary files beside
    // the database no longer count. The second pass compares with the same list, so nothing may
    // have been added by either.
    EXPECT_EQ(present(), before);
    if (sqlite) EXPECT_EQ(journal(), 1);
  }
}

// The developer tool's HOMIS demo order is one the HOMIS worklist answers for an x-ray modality.
TEST_P(WorklistOwnSourceDatabase, TheHomisDemoOrderIsAnswered) {
  app();
  if (!ready()) return;
  QString error;
  {
    auto c = db::Connection::open(settings_, &error, shell::shellDatabases());
    ASSERT_TRUE(c) << error.toStdString();
    // The tables have to exist before the demo order can be added, so the migration comes first.
    // Both use a connection that is closed before the server starts.
    ASSERT_TRUE(shell::migrateShellDatabases(*c, &error)) << error.toStdString();
    ASSERT_TRUE(shell::addCustomHisDemo(*c, QStringLiteral("homis"), &error)) << error.toStdString();
  }
  std::filesystem::create_directories(folders_.config());
  std::ofstream(folders_.config() / "HOMIS.txt") << test::connectionString(settings_) << "\n";
  SaveSetting("PACS", "Main", "optTAVREN", "False");
  SaveSetting("PACS", "Main", "optHOMIS", "True");
  MWLServer server;
  server.listenOnLoad = false;
  ASSERT_TRUE(server.Form_Load()) << server.Logger().toStdString();
  ASSERT_EQ(server.ConnectionMode, QStringLiteral("HOMIS"));
  server.ConnectDB();
  Request r;
  // The x-ray modality is asked on purpose: the demo order is useful only if its procedure is one
  // that the HOMIS source lists for CR.
  r.inStep(0x0008, 0x0060, "CR");
  const auto a = server.DicomViewer1_QueryRequest(r.query());
  EXPECT_EQ(a.status.code, 0) << a.status.errorComment;
  ASSERT_EQ(a.matches.size(), 1u) << server.Logger().toStdString();
  EXPECT_EQ(a.matches[0].getString(0x0008, 0x0050), "1001");
  EXPECT_EQ(a.matches[0].getString(0x0010, 0x0020), "H1");
  EXPECT_EQ(a.matches[0].getString(0x0010, 0x0010), "DOE^JOHN^A");
  server.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Db, WorklistOwnSourceDatabase, test::allBackends(), test::backendName);

INSTANTIATE_TEST_SUITE_P(Db, WorklistWithoutOrderTables, test::allBackends(), test::backendName);

// TakeWord() changes the text it is given: it returns the part before the separator and leaves the
// rest, so "a;b;c" gives "a" and keeps "b;c". When no separator is left, the whole text is
// returned and the variable ends up empty, which lets a caller loop until nothing remains.
TEST(WorklistModule, TakeWordAndMaskedPasswords) {
  QString text = QStringLiteral("a;b;c");
  EXPECT_EQ(TakeWord(text, QStringLiteral(";")), QStringLiteral("a"));
  EXPECT_EQ(text, QStringLiteral("b;c"));
  text = QStringLiteral("abc");
  EXPECT_EQ(TakeWord(text, QStringLiteral(";")), QStringLiteral("abc"));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(maskPassword(QStringLiteral("Provider=QPSQL;Server=h;uid=sa;pwd=se;cret;Database=x")),
            QStringLiteral("Provider=QPSQL;Server=h;uid=sa;pwd=****;cret;Database=x"));
  EXPECT_EQ(maskPassword(QStringLiteral("PASSWORD=abc")), QStringLiteral("PASSWORD=****"));
}

}  // namespace
