// The result tables' migration, on SQLite and on PostgreSQL.
#include "platform/db/Connection.h"
#include "platform/db/ResultSchema.h"
#include "platform/db/testing/TestDatabases.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace tavren;
using db::Statement;

namespace {

class ResultSchemaTest : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (!ready()) return;
    QString error;
    conn_ = db::Connection::open(settings_, &error);
    ASSERT_TRUE(conn_) << error.toStdString();
  }

  // "name type" per column, in table order, as the catalog tells it.
  QStringList columns(const QString& table) {
    QStringList out;
    const bool pg = conn_->backend() == db::Backend::PostgreSQL;
    db::Cursor c = conn_->exec(
        pg ? Statement("SELECT column_name, data_type, character_maximum_length FROM information_schema.columns "
                       "WHERE table_schema = 'dicom' AND table_name = ? ORDER BY ordinal_position",
                       {table.toLower()})
           : Statement(QStringLiteral("PRAGMA DICOM.table_info(%1)").arg(table)));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    while (c.next())
      out << (pg ? c.text("column_name") + ' ' + c.text("data_type") + c.text("character_maximum_length")
                 : c.text("name").toLower() + ' ' + c.text("type"));
    return out;
  }
  bool exec(const Statement& s) { return conn_->exec(s).ok(); }

  std::unique_ptr<db::Connection> conn_;
};

TEST_P(ResultSchemaTest, TwinTablesKeyedOncePerStudyAndModalityAndASecondRunChangesNothing) {
  auto r = db::migrateResultTables(*conn_);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.toVersion, 4);

  const QStringList result = columns("tblExamResult");
  EXPECT_EQ(result, columns("tblExamResultHist"));
  for (const char* c : {"examresult_id", "modality", "studyuid", "exam_result", "exam_result_rtf", "exam_result_2nd",
                        "radiologist_2nd", "resident_id", "findings", "significantfindings", "conclusion", "tags",
                        "date_created", "date_updated", "date_verified", "resultstatus"})
    EXPECT_FALSE(result.filter(QRegularExpression(QStringLiteral("^%1 ").arg(c))).isEmpty()) << c;
  EXPECT_TRUE(result.contains(conn_->backend() == db::Backend::PostgreSQL ? "refdoctor_id character varying100"
                                                                          : "refdoctor_id varchar(100)"));

  auto again = db::migrateResultTables(*conn_);
  ASSERT_TRUE(again.ok) << again.error.toStdString();
  EXPECT_EQ(again.fromVersion, 4);
  EXPECT_TRUE(again.log.isEmpty());
  EXPECT_EQ(columns("tblExamResult"), result);

  const QString insert = "INSERT INTO DICOM.tblExamResult (StudyUID, Modality, by_Created) VALUES (?, ?, ?)";
  ASSERT_TRUE(exec(Statement(insert, {"1.2.3", "CT", "E1"})));
  EXPECT_FALSE(exec(Statement(insert, {"1.2.3", "CT", "E2"})));
  EXPECT_TRUE(exec(Statement(insert, {"1.2.3", "MR", "E2"})));
  db::Cursor created = conn_->exec(Statement("SELECT date_created FROM DICOM.tblExamResult WHERE Modality = ?", {"CT"}));
  ASSERT_TRUE(created.next());
  EXPECT_TRUE(created.dateTime("date_created").has_value());

  // The history keeps every copy of a row.
  const QString hist = "INSERT INTO DICOM.tblExamResultHist (StudyUID, Modality) VALUES (?, ?)";
  EXPECT_TRUE(exec(Statement(hist, {"1.2.3", "CT"})));
  EXPECT_TRUE(exec(Statement(hist, {"1.2.3", "CT"})));
}

TEST_P(ResultSchemaTest, AnOlderResultTableIsCompletedKeepingItsRows) {
  ASSERT_TRUE(conn_->ensureDatabase("DICOM"));
  ASSERT_TRUE(exec(Statement("CREATE TABLE DICOM.tblExamResult (Modality varchar(16), StudyUID varchar(64), "
                             "exam_result text, Radiologist_2nd varchar(30))")));
  ASSERT_TRUE(exec(Statement("INSERT INTO DICOM.tblExamResult (Modality, StudyUID, exam_result) VALUES (?, ?, ?)",
                             {"CT", "9.8", "it's fine"})));

  auto r = db::migrateResultTables(*conn_);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_TRUE(r.log.contains("Added column tblExamResult.Exam_Result_RTF"));
  EXPECT_TRUE(r.log.contains("Added column tblExamResult.date_verified"));
  db::Cursor c = conn_->exec(Statement("SELECT exam_result, Tags FROM DICOM.tblExamResult WHERE StudyUID = ?", {"9.8"}));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text("exam_result"), "it's fine");
  EXPECT_TRUE(c.value("Tags").isNull());
  EXPECT_FALSE(exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality) VALUES (?, ?)", {"9.8", "CT"})));
  // The second opinion's writer, "EmployeeName(EmployeeCode)", fits where 30 characters did not.
  const QString writer = "VILLANUEVA-SANTOS, MARIA CRISTINA ANGELICA(RAD-00017)";
  for (const char* table : {"tblExamResult", "tblExamResultHist"})
    EXPECT_TRUE(exec(Statement(QStringLiteral("INSERT INTO DICOM.%1 (StudyUID, Modality, Radiologist_2nd) VALUES (?, ?, ?)")
                                   .arg(table),
                               {"9.9", "CT", writer})))
        << table;
}

// Rows written when a study of several exams held one code for all: each takes what the code said
// of it, its verification date telling it from the exam whose later save left the code; a study
// of one result keeps none of its own.
TEST_P(ResultSchemaTest, EachExamOfAnOlderStudyKeepsTheStateTheStudysCodeGaveIt) {
  ASSERT_TRUE(conn_->ensureDatabase("DICOM"));
  ASSERT_TRUE(exec(Statement("CREATE TABLE DICOM.StudyTable (StudyUID varchar(64), ResultStatus varchar(5))")));
  std::vector<db::Migration> before = db::resultMigrations();
  before.resize(3);
  ASSERT_TRUE(db::runMigrations(*conn_, db::kResultComponent, "DICOM", before).ok);
  const QDateTime saved(QDate(2024, 5, 6), QTime(7, 8)), verified(QDate(2024, 5, 5), QTime(9, 0));
  const struct {
    const char* study;
    const char* status;
    const char* modality;
    bool dated;
    const char* own;     // the row's code afterwards, "-" for none
    bool datedAfter;
  } rows[] = {
      // Verified before any row kept its date: every result of the study was.
      {"5.1", "V  P ", "CT", false, "V  P ", true},
      {"5.1", "V  P ", "MR", false, "V  P ", true},
      // The code is the MR's last save; the CT keeps its verification.
      {"5.2", "O    ", "CT", true, "V    ", true},
      {"5.2", "O    ", "MR", false, "O    ", false},
      // The code says verified of the CT, which kept its date; the MR was left reported.
      {"5.3", "V   N", "CT", true, "V   N", true},
      {"5.3", "V   N", "MR", false, "O   N", false},
      {"5.4", "F", "CT", false, "-", false},
  };
  for (const auto& r : rows) {
    exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, ResultStatus) SELECT ?, ? WHERE NOT EXISTS "
                   "(SELECT 1 FROM DICOM.StudyTable WHERE StudyUID = ?)",
                   {r.study, r.status, r.study}));
    ASSERT_TRUE(exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, date_updated, date_verified) "
                               "VALUES (?, ?, ?, ?)",
                               {r.study, r.modality, saved, r.dated ? QVariant(verified) : QVariant()})));
  }
  auto m = db::migrateResultTables(*conn_);
  ASSERT_TRUE(m.ok) << m.error.toStdString();
  for (const auto& r : rows) {
    db::Cursor c = conn_->exec(Statement("SELECT ResultStatus, date_verified FROM DICOM.tblExamResult WHERE StudyUID = ? "
                                         "AND Modality = ?",
                                         {r.study, r.modality}));
    ASSERT_TRUE(c.next());
    SCOPED_TRACE(std::string(r.study) + " " + r.modality);
    EXPECT_EQ(c.isNull("ResultStatus") ? QStringLiteral("-") : c.text("ResultStatus"), QString::fromLatin1(r.own));
    EXPECT_EQ(c.dateTime("date_verified").has_value(), r.datedAfter);
    // A verification without its date takes the result's last save.
    if (r.datedAfter) EXPECT_EQ(c.dateTime("date_verified"), r.dated ? verified : saved);
  }
}

INSTANTIATE_TEST_SUITE_P(Db, ResultSchemaTest, test::allBackends(), test::backendName);

}  // namespace
