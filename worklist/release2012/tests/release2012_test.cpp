// The 2012 release on both database backends: the three answers' statements, limits, statuses
// and attributes, the test listings, and its start-up from the stored boxes and the files.

#include "platform/db/testing/TestDatabases.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/settings/Settings.h"
#include "platform/shell/UserStore.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"
#include "worklist/core/WorklistFixtures.h"
#include "worklist/release2012/MWLServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>

using namespace tavren;
using namespace tavren::worklist;
using dicom::DicomDataSet;

namespace {

std::string order(int i) { return "R240105" + std::string(4, '0') + std::to_string(i); }

// A request for the usual return keys and a step item of the given modality and day.
dicom::DicomQueryRequest request(const std::string& modality, const std::string& day = "20240105",
                                 const std::vector<std::pair<std::pair<uint16_t, uint16_t>, std::string>>& keys = {}) {
  DicomDataSet top, step;
  for (auto [g, e] : {std::pair<uint16_t, uint16_t>{0x0008, 0x0050}, {0x0008, 0x0080}, {0x0010, 0x0010},
                      {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}, {0x0020, 0x000D}, {0x0038, 0x0300}})
    top.setString(g, e, "");
  for (const auto& [tag, value] : keys) top.setString(tag.first, tag.second, value);
  step.setString(0x0008, 0x0060, modality);
  step.setString(0x0040, 0x0002, day);
  step.setString(0x0040, 0x0003, "");
  dicom::DicomQueryRequest q;
  q.root = "WORKLIST";
  q.identifier = top;
  q.identifier.setSequence(0x0040, 0x0100, {step});
  return q;
}

class Release2012Answer : public test::BackendTest {
 protected:
  void SetUp() override {
    test::app();
    BackendTest::SetUp();
    if (!ready()) return;
    QString error;
    auto c = db::Connection::open(settings_, &error, shell::shellDatabases());
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(writeOrderFixtures(*c, orders(), QDate(2024, 1, 5), &error)) << error.toStdString();
    server_ = std::make_unique<release2012::MWLServer>(core_);
    server_->DBConnection = std::move(c);
  }
  virtual int orders() const { return 3; }
  // The server reads the orders of one source ("TAVREN", "HOMIS" or "CALDMOOR").
  void useSource(const std::string& source) {
    const db::Dialect& d = server_->DBConnection->dialect();
    server_->chkHOMIS = source == "HOMIS";
    server_->chkCaldmoor = source == "CALDMOOR";
    server_->BaseSQL = source == "HOMIS"      ? release2012::HOMISBaseStatement(d)
                       : source == "CALDMOOR" ? release2012::CaldmoorBaseStatement(d)
                                              : WorklistStatement();
  }
  std::string get(const DicomDataSet& ds, uint16_t g, uint16_t e) { return ds.getString(g, e); }
  std::string log() { return core_.Logger().toStdString(); }

  worklist::MWLServer core_;
  std::unique_ptr<release2012::MWLServer> server_;
};

TEST_P(Release2012Answer, TavrenSchemaAnswer) {
  // No box: the TAVREN answer, a Study UID derived from the request number and the patient (the
  // number itself is no UID), the room, the cash patient's
  // birth date and sex from the cash table; the accession number is no condition.
  auto a = server_->DicomViewer1_QueryRequest(
      request("", "20240105", {{{0x0008, 0x0050}, "NO-SUCH-NUMBER"}}));
  ASSERT_EQ(a.status.code, 0) << a.status.errorComment << log();
  EXPECT_EQ(a.pendingStatus, dicom::Status::PendingWarning);
  ASSERT_EQ(a.matches.size(), 3u) << log();
  EXPECT_EQ(server_->lblComm, QStringLiteral("Communicating...Done."));
  std::map<std::string, DicomDataSet> byNumber;
  for (const auto& m : a.matches) byNumber[get(m, 0x0008, 0x0050)] = m;
  ASSERT_EQ(byNumber.count(order(2)), 1u);
  const DicomDataSet& cash = byNumber[order(2)];
  EXPECT_EQ(get(cash, 0x0010, 0x0020), "T00002");
  EXPECT_EQ(get(cash, 0x0010, 0x0030), "19500207");
  EXPECT_EQ(get(cash, 0x0010, 0x0040), "F");
  EXPECT_EQ(get(cash, 0x0020, 0x000D), dicom::DicomOrderStudyUID(order(2), "T00002", ""));
  EXPECT_EQ(get(cash, 0x0008, 0x0080), "TAVREN");
  EXPECT_EQ(get(cash, 0x0038, 0x0300), "RM1");
  EXPECT_EQ(get(cash, 0x0010, 0x0010), "PATIENT2^FIRST2^M");
  const DicomDataSet step = cash.item(0x0040, 0x0100, 0);
  EXPECT_EQ(get(step, 0x0040, 0x0002), "20240105");
  EXPECT_FALSE(step.exists(0x0010, 0x1000)) << "not asked in the step";
  EXPECT_EQ(get(byNumber[order(1)], 0x0010, 0x0030), "19700517");
  EXPECT_NE(log().find("XRR.Transdate"), std::string::npos) << log();

  // "us" reads the ultrasound requests; a day without orders gives none.
  a = server_->DicomViewer1_QueryRequest(request("us"));
  EXPECT_EQ(a.status.code, 0) << a.status.errorComment;
  EXPECT_TRUE(a.matches.empty());
  EXPECT_NE(log().find("tbULRequest"), std::string::npos) << log();
  EXPECT_TRUE(server_->DicomViewer1_QueryRequest(request("", "20240106")).matches.empty());

  // A name holding a quote is a bound value: it matches nothing and breaks nothing.
  a = server_->DicomViewer1_QueryRequest(request("CR", "20240105", {{{0x0010, 0x0010}, "O'BRIEN^JOHN"}}));
  EXPECT_EQ(a.status.code, 0) << a.status.errorComment << log();
  EXPECT_TRUE(a.matches.empty());
  // A name key finds the name as answered, a cash patient's too: the surname alone, then the
  // forename, each with its wildcards, the middle name not used.
  for (const auto& [key, number] : {std::pair<const char*, std::string>{"DOE^JOHN", order(1)},
                                    {"DOE", order(1)},
                                    {"doe^j*", order(1)},
                                    {"D?E*", order(1)},
                                    {"PATIENT3^FIRST3^X", order(3)},
                                    {"PATIENT2*", order(2)},
                                    {"patient2^first2", order(2)},
                                    {"PATIENT3*", order(3)}}) {
    a = server_->DicomViewer1_QueryRequest(request("CR", "", {{{0x0010, 0x0010}, key}}));
    ASSERT_EQ(a.matches.size(), 1u) << key << log();
    EXPECT_EQ(get(a.matches[0], 0x0008, 0x0050), number) << key;
  }

  // A modality without request table fails with its reason and runs no SQL; so does a
  // study-root query.
  a = server_->DicomViewer1_QueryRequest(request("MR"));
  EXPECT_EQ(a.status.code, worklist::MWLServer::kFailureStatus);
  EXPECT_NE(a.status.errorComment.find("MR"), std::string::npos);
  EXPECT_EQ(log().find("SELECT"), std::string::npos) << log();
  auto study = request("CR");
  study.root = "STUDY";
  a = server_->DicomViewer1_QueryRequest(study);
  EXPECT_EQ(a.status.code, worklist::MWLServer::kFailureStatus);
  EXPECT_EQ(a.status.errorComment, "Not worklist query");
  EXPECT_NE(log().find("Not worklist query"), std::string::npos);

  // A request without a step item fails with 99 and the connection is reopened (no settings
  // here: it stays closed, and the next query says so).
  dicom::DicomQueryRequest noStep;
  noStep.root = "WORKLIST";
  noStep.identifier.setString(0x0010, 0x0020, "");
  a = server_->DicomViewer1_QueryRequest(noStep);
  EXPECT_EQ(a.status.code, worklist::MWLServer::kFailureStatus);
  EXPECT_FALSE(server_->DBConnection);
}

// A request number that is a full UID is the Study UID of each patient holding it: answered so,
// with a warning naming the number and both patients.
TEST_P(Release2012Answer, AFullUidRequestNumberOfTwoPatientsIsAnsweredWithAWarning) {
  for (const char* patient : {"H00001", "H00003"}) {
    db::Cursor c = server_->DBConnection->exec(db::Statement(
        QStringLiteral("INSERT INTO %1 (Transdate, RequestNum, HospNum, Code, swfin, RevenueID) "
                       "VALUES (?, '1.2.840.99.7', ?, 'X01', 'N', 'XR')")
            .arg(server_->DBConnection->dialect().table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"))),
        {QDateTime(QDate(2024, 1, 6), QTime(9, 0)), QString::fromLatin1(patient)}));
    ASSERT_TRUE(c.ok()) << c.error().toStdString();
  }
  const auto a = server_->DicomViewer1_QueryRequest(request("CR", "20240106"));
  ASSERT_EQ(a.matches.size(), 2u) << log();
  for (const auto& m : a.matches) EXPECT_EQ(get(m, 0x0020, 0x000D), "1.2.840.99.7");
  EXPECT_NE(log().find("Warning: request number 1.2.840.99.7 is a UID and is answered as the Study Instance UID of "
                       "patients H00001 and H00003"),
            std::string::npos)
      << log();
}

// Every text in the set the answer declares, the step item's too; a text longer than its
// attribute holds goes out cut to it, and a request whose number does not fit is not answered.
TEST_P(Release2012Answer, TextsAreInTheDeclaredSetAndFitTheirAttributes) {
  db::Connection& c = *server_->DBConnection;
  const auto exec = [&c](const QString& sql, const QVariantList& values) {
    db::Cursor r = c.exec(db::Statement(sql, values));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  };
  exec(QStringLiteral("UPDATE %1 SET LastName = ? WHERE DoctorID = 'D01'")
           .arg(c.dialect().table(QStringLiteral("build_file"), QStringLiteral("tbCoDoctor"))),
       {QStringLiteral("\u0399\u0391\u03A4\u03A1\u039F\u03A3")});
  exec(QStringLiteral("UPDATE %1 SET lastname = ?, firstname = ? WHERE hospnum = 'H00001'")
           .arg(c.dialect().table(QStringLiteral("patient_data"), QStringLiteral("tbmaster"))),
       {QString(50, QChar(0x00C4)), QString(50, 'F')});
  exec(QStringLiteral("INSERT INTO %1 (Transdate, RequestNum, HospNum, Code, swfin, RevenueID) "
                      "VALUES (?, 'R2401050000000000001', 'H00001', 'X01', 'N', 'XR')")
           .arg(c.dialect().table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest"))),
       {QDateTime(QDate(2024, 1, 5), QTime(9, 0))});
  dicom::DicomQueryRequest q = request("CR", "20240105", {{{0x0008, 0x0090}, ""}});
  DicomDataSet step = q.identifier.item(0x0040, 0x0100, 0);
  step.setString(0x0032, 0x1032, "");
  q.identifier.setItem(0x0040, 0x0100, 0, step);
  const auto a = server_->DicomViewer1_QueryRequest(q);
  ASSERT_EQ(a.status.code, 0) << a.status.errorComment << log();
  std::map<std::string, DicomDataSet> byNumber;
  for (const auto& m : a.matches) byNumber[get(m, 0x0008, 0x0050)] = m;
  EXPECT_EQ(byNumber.count("R2401050000000000001"), 0u);
  ASSERT_EQ(byNumber.count(order(1)), 1u) << log();
  const DicomDataSet& m = byNumber[order(1)];
  const QString doctor = QStringLiteral("\u0399\u0391\u03A4\u03A1\u039F\u03A3, GREGORY");
  EXPECT_EQ(get(m, 0x0008, 0x0005), "ISO_IR 192");
  // In UTF-8 each umlaut takes two of the name's 64 bytes.
  EXPECT_EQ(QString::fromStdString(get(m, 0x0010, 0x0010)), QString(32, QChar(0x00C4)));
  EXPECT_EQ(QString::fromStdString(get(m, 0x0008, 0x0090)), doctor);
  EXPECT_EQ(QString::fromStdString(get(m.item(0x0040, 0x0100, 0), 0x0032, 0x1032)), doctor);
  EXPECT_NE(log().find("Request R24010500001: (0010,0010) of 151 bytes cut to the 64 the attribute holds"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("Request R2401050000000000001: its Accession Number \"R2401050000000000001\" takes 20 bytes"),
            std::string::npos)
      << log();
}

// A "\", "^" or "=" in a source's own column never splits an answered value, in every source:
// each name column is one component, each other column one value.
TEST_P(Release2012Answer, ADelimiterInAColumnNeverSplitsTheAnsweredValue) {
  db::Connection& c = *server_->DBConnection;
  const auto exec = [&c](const QString& sql) {
    db::Cursor r = c.exec(db::Statement(sql));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  };
  const db::Dialect& d = c.dialect();
  exec(QStringLiteral("UPDATE %1 SET lastname = 'O\\BRIEN', firstname = 'A^B=C' WHERE hospnum = 'H00001'")
           .arg(d.table(QStringLiteral("patient_data"), QStringLiteral("tbmaster"))));
  exec(QStringLiteral("UPDATE %1 SET XrayExam = 'THORAX \\ A^B'")
           .arg(d.table(QStringLiteral("build_file"), QStringLiteral("tbCoXrayExam"))));
  exec(QStringLiteral("UPDATE %1 SET LastName = 'VAN^DER', FirstName = 'A\\B=C'")
           .arg(d.table(QStringLiteral("build_file"), QStringLiteral("tbCoDoctor"))));
  exec(QStringLiteral("UPDATE %1 SET patlast = 'O\\BRIEN', patfirst = 'A^B=C' WHERE hpercode = 'H00001'")
           .arg(d.table(QStringLiteral("HOMIS"), QStringLiteral("hperson"))));
  exec(QStringLiteral("UPDATE %1 SET procdesc = 'THORAX \\ A^B'")
           .arg(d.table(QStringLiteral("HOMIS"), QStringLiteral("hprocm"))));
  exec(QStringLiteral("UPDATE %1 SET lastname = 'VAN^DER', firstname = 'A\\B=C', middlename = 'M'")
           .arg(d.table(QStringLiteral("HOMIS"), QStringLiteral("hpersonal"))));
  exec(QStringLiteral("UPDATE %1 SET last_name = 'O\\BRIEN', first_name = 'A^B=C', patientid = 'H\\1' WHERE "
                      "patientid = 'H00001'")
           .arg(d.table(QStringLiteral("CALDMOOR"), QStringLiteral("xray_worklist"))));
  const struct {
    const char* source;
    std::string patientId, doctor;
  } cases[] = {{"TAVREN", "H00001", "VAN DER, A B C"}, {"HOMIS", "H00001", "VAN DER,A B C M"}, {"CALDMOOR", "H 1", ""}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    useSource(k.source);
    dicom::DicomQueryRequest q = request("CR", "20240105", {{{0x0008, 0x0090}, ""}, {{0x0032, 0x1060}, ""}});
    const auto a = server_->DicomViewer1_QueryRequest(q);
    ASSERT_EQ(a.status.code, 0) << a.status.errorComment << log();
    const DicomDataSet* m = nullptr;
    for (const auto& match : a.matches)
      if (get(match, 0x0010, 0x0020) == k.patientId) m = &match;
    ASSERT_TRUE(m) << log();
    EXPECT_EQ(get(*m, 0x0010, 0x0010), "O BRIEN^A B C");
    if (std::string(k.source) != "CALDMOOR") {
      EXPECT_EQ(get(*m, 0x0032, 0x1060), "THORAX   A^B");
      EXPECT_EQ(get(*m, 0x0008, 0x0090), k.doctor);
    }
  }
}

// An order without a Patient ID or a name is not answered, with a log line, in every source.
TEST_P(Release2012Answer, OrdersWithoutAPatientIdOrNameAreNotAnswered) {
  db::Connection& c = *server_->DBConnection;
  const auto exec = [&c](const QString& sql) {
    db::Cursor r = c.exec(db::Statement(sql));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  };
  const db::Dialect& d = c.dialect();
  const QString first = QString::fromStdString(order(1)), third = QString::fromStdString(order(3));
  exec(QStringLiteral("UPDATE %1 SET HospNum = '' WHERE RequestNum = '%2'")
           .arg(d.table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest")), first));
  exec(QStringLiteral("UPDATE %1 SET lastname = '', firstname = ' ', middlename = '' WHERE hospnum = 'H00003'")
           .arg(d.table(QStringLiteral("patient_data"), QStringLiteral("tbmaster"))));
  exec(QStringLiteral("UPDATE %1 SET hpercode = '' WHERE RequestNum = '%2'")
           .arg(d.table(QStringLiteral("HOMIS"), QStringLiteral("hdocOrd")), first));
  exec(QStringLiteral("UPDATE %1 SET patlast = '', patfirst = '', patmiddle = '' WHERE hpercode = 'H00003'")
           .arg(d.table(QStringLiteral("HOMIS"), QStringLiteral("hperson"))));
  exec(QStringLiteral("UPDATE %1 SET patientid = '' WHERE worklistid = '%2'")
           .arg(d.table(QStringLiteral("CALDMOOR"), QStringLiteral("xray_worklist")), first));
  exec(QStringLiteral("UPDATE %1 SET last_name = '^', first_name = '', middle_name = '' WHERE worklistid = '%2'")
           .arg(d.table(QStringLiteral("CALDMOOR"), QStringLiteral("xray_worklist")), third));
  for (const char* source : {"TAVREN", "HOMIS", "CALDMOOR"}) {
    SCOPED_TRACE(source);
    useSource(source);
    const auto a = server_->DicomViewer1_QueryRequest(request("CR"));
    ASSERT_EQ(a.status.code, 0) << a.status.errorComment << log();
    std::set<std::string> numbers;
    for (const auto& m : a.matches) numbers.insert(get(m, 0x0008, 0x0050));
    EXPECT_EQ(numbers, std::set<std::string>{order(2)}) << log();
    EXPECT_NE(log().find(order(1) + ": it has no Patient ID"), std::string::npos) << log();
    EXPECT_NE(log().find(order(3) + ": it has no patient name"), std::string::npos) << log();
  }
}

// A full-UID request number too long for the Accession Number goes out empty beside the Study
// Instance UID it stands as, in every source (Caldmoor's too); not asked for the UID, the
// order is not answered.
TEST_P(Release2012Answer, ALongUidRequestNumberIsAnsweredAsTheStudyUid) {
  db::Connection& c = *server_->DBConnection;
  const QString uid = QStringLiteral("1.2.840.113619.2.55");  // 19 characters fit every source's column
  const db::Dialect& d = c.dialect();
  for (const auto& [table, column] :
       {std::pair{d.table(QStringLiteral("Radiology"), QStringLiteral("tbXRRequest")), QStringLiteral("RequestNum")},
        std::pair{d.table(QStringLiteral("HOMIS"), QStringLiteral("hdocOrd")), QStringLiteral("RequestNum")},
        std::pair{d.table(QStringLiteral("CALDMOOR"), QStringLiteral("xray_worklist")),
                  QStringLiteral("worklistid")}}) {
    db::Cursor r = c.exec(db::Statement(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(table, column),
                                        {uid, QString::fromStdString(order(1))}));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  }
  for (const char* source : {"TAVREN", "HOMIS", "CALDMOOR"}) {
    SCOPED_TRACE(source);
    useSource(source);
    const auto a = server_->DicomViewer1_QueryRequest(request("CR", "20240105", {{{0x0010, 0x0010}, "DOE^JOHN"}}));
    ASSERT_EQ(a.matches.size(), 1u) << a.status.errorComment << log();
    EXPECT_EQ(get(a.matches[0], 0x0020, 0x000D), uid.toStdString());
    EXPECT_EQ(get(a.matches[0], 0x0008, 0x0050), "");
    dicom::DicomQueryRequest bare = request("CR", "20240105", {{{0x0010, 0x0010}, "DOE^JOHN"}});
    bare.identifier.remove(0x0020, 0x000D);
    EXPECT_TRUE(server_->DicomViewer1_QueryRequest(bare).matches.empty()) << log();
  }
}

// The log is written at every query: a runaway name column reaches it only as answered.
TEST_P(Release2012Answer, ARunawayNameColumnIsLoggedOnlyAsAnswered) {
  db::Connection& c = *server_->DBConnection;
  const QString table = c.dialect().table(QStringLiteral("CALDMOOR"), QStringLiteral("xray_worklist"));
  // A site's own server may hold columns of any length.
  if (GetParam() == db::Backend::PostgreSQL) {
    db::Cursor r = c.exec(db::Statement(QStringLiteral("ALTER TABLE %1 ALTER COLUMN last_name TYPE text").arg(table)));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  }
  db::Cursor r = c.exec(db::Statement(QStringLiteral("UPDATE %1 SET last_name = ? WHERE patientid = 'H00001'").arg(table),
                                      {QString(5000, QLatin1Char('L'))}));
  ASSERT_TRUE(r.ok()) << r.error().toStdString();
  server_->chkCaldmoor = true;
  server_->BaseSQL = release2012::CaldmoorBaseStatement(c.dialect());
  const auto a = server_->DicomViewer1_QueryRequest(request("CR"));
  ASSERT_EQ(a.status.code, 0) << a.status.errorComment << log();
  EXPECT_NE(log().find("done..H00001 " + std::string(16, 'L')), std::string::npos) << log().substr(0, 2000);
  EXPECT_EQ(log().find(std::string(65, 'L')), std::string::npos) << log().size();
}

// Two orders of one patient without a request number are two studies.
TEST_P(Release2012Answer, OrdersWithoutANumberAreTwoStudies) {
  for (const char* key : {"K8", "K9"}) {
    db::Cursor c = server_->DBConnection->exec(db::Statement(
        QStringLiteral("INSERT INTO %1 (prikey, dodate, hpercode, enccode, proccode, licno) "
                       "VALUES (?, ?, 'H00001', 'E8', 'RAD01', 'L01')")
            .arg(server_->DBConnection->dialect().table(QStringLiteral("HOMIS"), QStringLiteral("hdocOrd"))),
        {QString::fromLatin1(key), QDateTime(QDate(2024, 1, 5), QTime(10, 0))}));
    ASSERT_TRUE(c.ok()) << c.error().toStdString();
  }
  server_->chkHOMIS = true;
  server_->BaseSQL = release2012::HOMISBaseStatement(server_->DBConnection->dialect());
  const auto a = server_->DicomViewer1_QueryRequest(request("CR", "", {{{0x0010, 0x0020}, "H00001"}}));
  std::set<std::string> uids;
  for (const auto& m : a.matches)
    if (get(m, 0x0008, 0x0050).empty()) uids.insert(get(m, 0x0020, 0x000D));
  EXPECT_EQ(uids.size(), 2u) << log();
}

TEST_P(Release2012Answer, AMissingOrderTableIsNamed) {
  const QString person = server_->DBConnection->dialect().table(QStringLiteral("HOMIS"), QStringLiteral("hperson"));
  ASSERT_TRUE(server_->DBConnection->exec(db::Statement(QStringLiteral("DROP TABLE ") + person)).ok());
  server_->chkHOMIS = true;
  server_->BaseSQL = release2012::HOMISBaseStatement(server_->DBConnection->dialect());
  const auto a = server_->DicomViewer1_QueryRequest(request("CR"));
  EXPECT_EQ(a.status.code, worklist::MWLServer::kFailureStatus);
  EXPECT_NE(log().find("has no table " + person.toStdString() + ":"), std::string::npos) << log();
}

TEST_P(Release2012Answer, HOMISAnswer) {
  server_->chkHOMIS = server_->chkCaldmoor = true;
  server_->BaseSQL = release2012::HOMISBaseStatement(server_->DBConnection->dialect());
  auto a = server_->DicomViewer1_QueryRequest(request("CR"));
  ASSERT_EQ(a.status.code, 0) << a.status.errorComment << log();
  EXPECT_EQ(a.pendingStatus, dicom::Status::PendingWarning);
  ASSERT_EQ(a.matches.size(), 3u);
  for (const auto& m : a.matches) {
    EXPECT_EQ(get(m, 0x0008, 0x0080), "TAVREN");
    EXPECT_FALSE(m.exists(0x0038, 0x0300));
    EXPECT_EQ(get(m, 0x0020, 0x000D), dicom::DicomOrderStudyUID(get(m, 0x0008, 0x0050), get(m, 0x0010, 0x0020), ""));
  }
  EXPECT_NE(log().find("looping"), std::string::npos);
  // A patient ID is the only condition: the day no longer counts.
  a = server_->DicomViewer1_QueryRequest(request("", "20300101", {{{0x0010, 0x0020}, "H00001"}}));
  ASSERT_EQ(a.matches.size(), 1u) << log();
  a = server_->DicomViewer1_QueryRequest(request("CT"));
  EXPECT_EQ(a.status.code, worklist::MWLServer::kFailureStatus);
  EXPECT_NE(a.status.errorComment.find("CT"), std::string::npos);

  // "Show Requested Elements" lists the request's keys with each row, undated.
  server_->chkShowRequests = true;
  a = server_->DicomViewer1_QueryRequest(request("", "", {{{0x0010, 0x0020}, "H00001"}}));
  ASSERT_EQ(a.matches.size(), 1u);
  EXPECT_NE(log().find("\nPatient ID 16 32\n"), std::string::npos) << log();
  server_->chkShowRequests = false;

  // An order without a date fails the answer after the rows before it: 99 with the reason,
  // the responses already made kept, the connection reopened.
  const db::Dialect& dialect = server_->DBConnection->dialect();
  db::Cursor added = server_->DBConnection->exec(db::Statement(
      QStringLiteral("INSERT INTO %1 (prikey, hpercode, proccode, RequestNum) VALUES ('K9', 'H00001', 'RAD01', 'R9')")
          .arg(dialect.table(QStringLiteral("HOMIS"), QStringLiteral("hdocOrd")))));
  ASSERT_TRUE(added.ok()) << added.error().toStdString();
  added = db::Cursor();
  a = server_->DicomViewer1_QueryRequest(request("", "", {{{0x0010, 0x0020}, "H00001"}}));
  EXPECT_EQ(a.status.code, worklist::MWLServer::kFailureStatus);
  EXPECT_TRUE(a.matchesBeforeFailure);
  EXPECT_LE(a.matches.size(), 1u);
  EXPECT_NE(a.status.errorComment.find("TranD"), std::string::npos) << a.status.errorComment;
  EXPECT_FALSE(server_->DBConnection);
}

TEST_P(Release2012Answer, CaldmoorAnswerAndTestListing) {
  server_->chkCaldmoor = true;
  server_->BaseSQL = release2012::CaldmoorBaseStatement(server_->DBConnection->dialect());
  dicom::DicomQueryRequest withPatientRef = request("CR", "20240105", {{{0x0010, 0x0010}, "DOE^JOHN"}});
  withPatientRef.identifier.setSequence(0x0008, 0x1120, {});
  auto a = server_->DicomViewer1_QueryRequest(withPatientRef);
  ASSERT_EQ(a.status.code, 0) << a.status.errorComment << log();
  EXPECT_EQ(a.pendingStatus, dicom::Status::Pending);
  ASSERT_EQ(a.matches.size(), 1u) << log();
  EXPECT_EQ(get(a.matches[0], 0x0038, 0x0300), "OPD");
  // Referenced Patient Sequence, where the request names it: empty.
  EXPECT_TRUE(a.matches[0].exists(0x0008, 0x1120));
  EXPECT_EQ(a.matches[0].itemCount(0x0008, 0x1120), 0u);
  EXPECT_EQ(get(a.matches[0], 0x0008, 0x0080), "CALDMOOR");
  // The Study Instance UID asked for, by the order rule (a request number that is no full UID
  // gives one derived from it and the patient).
  EXPECT_TRUE(dicom::DicomIsValidUID(get(a.matches[0], 0x0020, 0x000D))) << get(a.matches[0], 0x0020, 0x000D);
  // The conditions stand inside the WHERE, before the ordering.
  const std::string statement = log();
  const auto where = statement.find("is_done=0"), created = statement.find("created >=", where),
             ordering = statement.find(" order by created DESC");
  EXPECT_TRUE(where != std::string::npos && created != std::string::npos && ordering != std::string::npos &&
              where < created && created < ordering)
      << statement;
  EXPECT_NE(log().find("done..H00001 DOE,JOHN "), std::string::npos) << log();
  // The accession number matches the request's accession identifier, not its number.
  a = server_->DicomViewer1_QueryRequest(request("CR", "", {{{0x0008, 0x0050}, "P" + order(2)}}));
  ASSERT_EQ(a.matches.size(), 1u) << log();
  EXPECT_EQ(get(a.matches[0], 0x0008, 0x0050), order(2));
  EXPECT_TRUE(server_->DicomViewer1_QueryRequest(request("CR", "", {{{0x0008, 0x0050}, order(2)}})).matches.empty());
  a = server_->DicomViewer1_QueryRequest(request("CR", "", {{{0x0008, 0x0050}, "P*"}}));
  EXPECT_EQ(a.matches.size(), 3u) << log();

  // The test listing drops the ordering from the stored statement; the answers keep theirs.
  server_->cmdTest_Click();
  ASSERT_TRUE(test::waitUntil([&] {
    QCoreApplication::processEvents();
    return !server_->toolRunning();
  }));
  EXPECT_NE(log().find(" , 2024-01-05"), std::string::npos) << log();
  EXPECT_NE(log().find("DOE^JOHN^^"), std::string::npos) << log();
  a = server_->DicomViewer1_QueryRequest(request("CR"));
  EXPECT_EQ(a.matches.size(), 3u);
  EXPECT_TRUE(server_->BaseSQL.orderBy.isEmpty());
  EXPECT_NE(log().find(" order by created DESC"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Db, Release2012Answer, test::allBackends(), test::backendName);

class Release2012Limits : public Release2012Answer {
 protected:
  int orders() const override { return 600; }
};

// Each source's limit keeps its latest scheduled orders, whatever the query number says, and
// the log says how many it left out.
TEST_P(Release2012Limits, CaldmoorStopsAt500AndHOMISAt10) {
  SaveSetting("Modality WorkList", "Settings", "ResultQueryNumber", "3");
  server_->chkCaldmoor = true;
  server_->BaseSQL = release2012::CaldmoorBaseStatement(server_->DBConnection->dialect());
  // The test listing drops the ordering; the answer keeps the latest all the same.
  server_->BaseSQL.orderBy.clear();
  auto a = server_->DicomViewer1_QueryRequest(request(""));
  ASSERT_EQ(a.status.code, 0) << a.status.errorComment;
  EXPECT_EQ(a.matches.size(), 500u);
  EXPECT_NE(log().find("M  0\n"), std::string::npos);
  EXPECT_NE(log().find("M  499\n"), std::string::npos);
  EXPECT_EQ(log().find("M  500\n"), std::string::npos);
  EXPECT_NE(log().find("Answer cut at 500 orders by this release's limit of 500: 100 more matching orders left out"),
            std::string::npos)
      << log();
  const db::Dialect& d = server_->DBConnection->dialect();
  // The numbers of a source's latest orders, sorted here by their scheduled time and number.
  const auto latest = [&](const char* database, const char* table, const char* when, const char* number,
                          const char* where, std::size_t n) {
    std::vector<std::pair<QDateTime, std::string>> all;
    db::Cursor rows = server_->DBConnection->exec(db::Statement(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4")
                                                                    .arg(QString::fromLatin1(when), QString::fromLatin1(number),
                                                                         d.table(QString::fromLatin1(database), QString::fromLatin1(table)),
                                                                         QString::fromLatin1(where))));
    while (rows.next()) all.emplace_back(rows.value(0).toDateTime(), rows.value(1).toString().trimmed().toStdString());
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
      return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    std::set<std::string> out;
    for (std::size_t i = 0; i < n && i < all.size(); ++i) out.insert(all[i].second);
    return out;
  };
  const auto numbers = [](const dicom::DicomFindAnswer& answer) {
    std::set<std::string> out;
    for (const auto& m : answer.matches) out.insert(m.getString(0x0008, 0x0050));
    return out;
  };
  EXPECT_EQ(numbers(a), latest("CALDMOOR", "xray_worklist", "created", "worklistid", "is_done=0", 500));
  server_->chkHOMIS = true;
  server_->BaseSQL = release2012::HOMISBaseStatement(d);
  a = server_->DicomViewer1_QueryRequest(request("DR"));
  ASSERT_EQ(a.status.code, 0) << a.status.errorComment;
  EXPECT_EQ(a.matches.size(), 10u);
  EXPECT_EQ(numbers(a), latest("HOMIS", "hdocOrd", "dodate", "RequestNum", "proccode like 'RAD%'", 10));
  EXPECT_NE(log().find("Answer cut at 10 orders by the statement's cap of 10"), std::string::npos) << log();
  // The TAVREN answer stops at 200.
  server_->chkHOMIS = server_->chkCaldmoor = false;
  a = server_->DicomViewer1_QueryRequest(request("CR"));
  ASSERT_EQ(a.status.code, 0) << a.status.errorComment;
  EXPECT_EQ(a.matches.size(), 200u);
  EXPECT_NE(log().find("Answer cut at 200 orders by the statement's cap of 200"), std::string::npos) << log();
  SaveSetting("Modality WorkList", "Settings", "ResultQueryNumber", "300");
}

INSTANTIATE_TEST_SUITE_P(Db, Release2012Limits, test::allBackends(), test::backendName);

// Start-up from the stored boxes and the connection-string files, on the embedded databases.
TEST(Release2012Load, SourceFileBaseStatementAndBoxClicks) {
  test::app();
  test::TempSuiteFolders folders;
  const QString data = QString::fromStdString((folders.data() / "orders").string());
  const QString config = QString::fromStdString(folders.config().string());
  QString error;
  {
    auto c = openFixtureFolder(data, &error);
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(writeOrderFixtures(*c, 3, QDate(2024, 1, 5), &error)) << error.toStdString();
  }
  ASSERT_TRUE(writeFixtureConnectionFiles(data, config, &error)) << error.toStdString();
  // Only the first line of a file is the connection string.
  {
    QFile f(QDir(config).filePath(QStringLiteral("CALDMOOR.txt")));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("second line\n");
  }
  SaveSetting("PACS", "Main", "chkCaldmoor", "1");
  QStringList told;
  worklist::MWLServer core;
  release2012::MWLServer server(core, [&](const QString& m) { told << m; });
  ASSERT_TRUE(server.Form_Load(test::freePort())) << core.Logger().toStdString();
  EXPECT_TRUE(core.isListening());
  EXPECT_EQ(core.Logger().toStdString(), "started...");
  EXPECT_FALSE(server.chkHOMIS);
  EXPECT_TRUE(server.chkCaldmoor);
  EXPECT_TRUE(server.ConnectionString.endsWith(QStringLiteral("Default Database=CALDMOOR")))
      << server.ConnectionString.toStdString();
  EXPECT_EQ(server.BaseSQL.orderBy, QStringLiteral(" order by created desc"));
  ASSERT_TRUE(server.DBConnection);
  EXPECT_EQ(server.DicomViewer1_QueryRequest(request("")).matches.size(), 3u) << core.Logger().toStdString();

  // A click stores its box at once; the base statement follows only at the next start.
  server.chkHOMIS_Click(true);
  EXPECT_EQ(GetSetting("PACS", "Main", "chkHOMIS"), "1");
  EXPECT_EQ(server.BaseSQL.orderBy, QStringLiteral(" order by created desc"));
  core.Shutdown();

  // A source whose file is missing stops the start with the reason.
  QFile::remove(QDir(config).filePath(QStringLiteral("HOMIS.txt")));
  worklist::MWLServer core2;
  release2012::MWLServer second(core2, [&](const QString& m) { told << m; });
  EXPECT_FALSE(second.Form_Load(test::freePort()));
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains(QStringLiteral("HOMIS.txt"))) << told[0].toStdString();
  core2.Shutdown();

  // The Caldmoor table lives in a database of its own: a file naming the folder alone reaches it.
  {
    QFile f(QDir(config).filePath(QStringLiteral("CALDMOOR.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write((QStringLiteral("Provider=SQLite;Data Source=") + data + QStringLiteral("\n")).toUtf8());
  }
  SaveSetting("PACS", "Main", "chkHOMIS", "0");
  worklist::MWLServer core3;
  release2012::MWLServer third(core3);
  ASSERT_TRUE(third.Form_Load(test::freePort())) << core3.Logger().toStdString();
  EXPECT_EQ(third.DicomViewer1_QueryRequest(request("")).matches.size(), 3u) << core3.Logger().toStdString();
  core3.Shutdown();
}

}  // namespace

namespace {

// The test listings and "Exams Done..." over the embedded fixtures, with the lines they log.
TEST(Release2012Load, ListingsAndExamsDone) {
  test::app();
  test::TempSuiteFolders folders;
  const QString data = QString::fromStdString((folders.data() / "orders").string());
  QString error;
  {
    auto c = openFixtureFolder(data, &error);
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(writeOrderFixtures(*c, 3, QDate(2024, 1, 5), &error)) << error.toStdString();
  }
  ASSERT_TRUE(writeFixtureConnectionFiles(data, QString::fromStdString(folders.config().string()), &error));
  const auto finish = [](release2012::MWLServer& s) {
    return test::waitUntil([&] {
      QCoreApplication::processEvents();
      return !s.toolRunning();
    });
  };
  const auto lines = [](const worklist::MWLServer& core) {
    QStringList out;
    for (QString line : core.Logger().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      // Each logged line: the date, the time, AM or PM, then the text.
      out << line.section(QLatin1Char(' '), 3);
    }
    return out;
  };
  {
    worklist::MWLServer core;
    release2012::MWLServer server(core);
    ASSERT_TRUE(server.Form_Load(test::freePort()));
    server.cmdTest_Click();
    ASSERT_TRUE(finish(server));
    EXPECT_EQ(lines(core),
              (QStringList{
                  QStringLiteral(" , R24010500001 , TAVREN , DOE^JOHN^^ , H00001 , 1970-05-17 , M , I1 , R24010500001 , HOUSE, GREGORY , X01 , CHEST PA , HOUSE, GREGORY , 1/5/2024 , I1"),
                  QStringLiteral(" , R24010500002 , TAVREN , PATIENT2^FIRST2^^ , T00002 ,  ,  , I2 , R24010500002 , HOUSE, GREGORY , X01 , CHEST PA , HOUSE, GREGORY , 1/5/2024 , I2"),
                  QStringLiteral(" , R24010500003 , TAVREN , PATIENT3^FIRST3^^ , H00003 , 1950-03-16 , M , I3 , R24010500003 , HOUSE, GREGORY , X01 , CHEST PA , HOUSE, GREGORY , 1/5/2024 , I3")}))
        << core.Logger().toStdString();
    // "Exams Done..." runs its Caldmoor statement whatever the source: the TAVREN databases
    // refuse it, the refusal is logged and the connection opened again.
    const db::Connection* before = server.DBConnection.get();
    server.cmdDoneExams_Click();
    ASSERT_TRUE(finish(server));
    EXPECT_TRUE(core.Logger().contains(QStringLiteral("xray_worklist"))) << core.Logger().toStdString();
    ASSERT_TRUE(server.DBConnection);
    EXPECT_NE(server.DBConnection.get(), before);
    core.Shutdown();
  }
  SaveSetting("PACS", "Main", "chkHOMIS", "1");
  worklist::MWLServer core;
  release2012::MWLServer server(core);
  ASSERT_TRUE(server.Form_Load(test::freePort()));
  server.cmdTest_Click();
  ASSERT_TRUE(finish(server));
  const QStringList homis = lines(core);
  ASSERT_EQ(homis.size(), 3) << core.Logger().toStdString();
  // The latest scheduled first, as the answer takes them.
  EXPECT_EQ(homis[2].toStdString(), " , R24010500001 , TAVREN , DOE^JOHN^^ , H00001 , 1970-05-17 , M , K1 , R24010500001 , HOUSE,GREGORY M , RAD01 , CHEST PA , HOUSE,GREGORY M , 1/5/2024 , K1");
  // Ticking "CALDMOOR" alone chooses the Caldmoor listing at once, but the connection stays
  // the HOMIS one until the next start.
  server.chkHOMIS_Click(false);
  server.chkCaldmoor_Click(true);
  server.cmdTest_Click();
  ASSERT_TRUE(finish(server));
  EXPECT_TRUE(core.Logger().contains(QStringLiteral("xray_worklist"))) << core.Logger().toStdString();
  core.Shutdown();

  worklist::MWLServer core2;
  release2012::MWLServer restarted(core2);
  ASSERT_TRUE(restarted.Form_Load(test::freePort()));
  restarted.cmdTest_Click();
  ASSERT_TRUE(finish(restarted));
  const QStringList caldmoor = lines(core2);
  ASSERT_EQ(caldmoor.size(), 3) << core2.Logger().toStdString();
  EXPECT_EQ(caldmoor[0].toStdString(), " , 2024-01-05 07:10:00 , R24010500003 , H00003 , PATIENT3^FIRST3^^ , 1950-03-16 , M");
  core2.Shutdown();
}

}  // namespace
