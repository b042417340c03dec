// The client's schema groups over older tables, on SQLite and on PostgreSQL: a database with only
// the base columns is completed in one run and a second changes nothing; a half-updated one is
// completed; a missing table fails its group by name; the result twins stay column for column;
// the study insert.
#include "platform/db/ClientAdminSchema.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/TestDatabases.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace tavren;
using db::Statement;

namespace {

// Each case builds tables that lack the client's columns, runs the schema groups over them, and
// reads the outcome back from the database's own catalogue as well as from the run's log. SetUp
// opens conn_, which the table helpers share, so they work only after a SetUp that passed.
// baseTables has to come before a migration, because a group fails when a table it needs is
// absent. columns() then shows a table's shape, and changes() cuts a log down to real alterations,
// so an empty result means the run had nothing to do.
class ClientAdminSchemaTest : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip or failure in the base SetUp returns only from that function, so without this check
    // the open below would run on settings that were never filled in.
    if (!ready()) return;
    QString error;
    conn_ = db::Connection::open(settings_, &error, {"DICOM", "PACS", "build_file"});
    ASSERT_TRUE(conn_) << error.toStdString();
  }

  bool pg() const { return conn_->backend() == db::Backend::PostgreSQL; }
  QString text(int width) const { return conn_->dialect().type(db::ColumnType::Text, width); }
  // The assertion leaves only this helper: after a failed statement the case is marked failed but
  // its next lines still run.
  void exec(const QString& sql) {
    db::Cursor c = conn_->exec(Statement(sql));
    ASSERT_TRUE(c.ok()) << c.error().toStdString() << " " << sql.toStdString();
  }
  void create(const char* table, const QString& columns) { exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, columns)); }
  // The tables an older installation had, before any of the client's additions.
  void baseTables(bool withHistory = true) {
    create("DICOM.StudyTable",
           QStringLiteral("StudyUID %1, PatientID_FKey %1, StudyDate %2, StudyTime %3, AccessionNumber %4, StudyID %4, "
                          "ReferringPhysician_First %4, ReferringPhysician_Middle %4, ReferringPhysician_Last %4, "
                          "ReferringPhysician_Title %4, StudyDescription %4")
               .arg(text(64), conn_->dialect().type(db::ColumnType::Date), conn_->dialect().type(db::ColumnType::Time),
                    text(64)));
    // Both result tables are made from this one list, so they start out alike and any later
    // difference comes from a group. The doctor columns start at width 20, below the 30 and 100
    // expected after migration.
    const QString result = QStringLiteral("examresult_id %1, StudyUID %2, Modality %3, refdoctor_id %3, attdoctor_id %3, "
                                          "radiologist_id %3, exam_result %4")
                               .arg(conn_->dialect().type(db::ColumnType::Integer), text(64), text(20), text(0));
    create("DICOM.tblExamResult", result);
    if (withHistory) create("DICOM.tblExamResultHist", result);
    create("DICOM.Settings", QStringLiteral("ID %1, Name %2, Value %2").arg(conn_->dialect().type(db::ColumnType::Integer), text(150)));
    create("DICOM.KeyImages", QStringLiteral("ID %1, SeriesUID %2, KeyImages %3")
                                  .arg(conn_->dialect().type(db::ColumnType::Integer), text(150), text(0)));
    // The groups thus meet a KeyImages table that already has an index on SeriesUID, and must
    // still succeed.
    exec(conn_->dialect().createIndex("DICOM", "by_SeriesUID", "KeyImages", {"SeriesUID"}, false));
    create("PACS.tblExam", QStringLiteral("exam_id %1, exam_name %1").arg(text(50)));
    create("PACS.tblExamCode", QStringLiteral("examcode_id %1, exam_id %2, radiologist_id %3")
                                   .arg(conn_->dialect().type(db::ColumnType::Integer), text(50), text(10)));
    create("build_file.tbCoDoctor", QStringLiteral("DoctorID %1, UserID %1").arg(text(10)));
  }
  // "name width" per column of a table, in table order (the width only where PostgreSQL keeps one).
  QStringList columns(const char* database, const char* table) {
    QStringList out;
    db::Cursor c = conn_->exec(
        pg() ? Statement("SELECT column_name, character_maximum_length FROM information_schema.columns "
                         "WHERE table_schema = ? AND table_name = ? ORDER BY ordinal_position",
                         {QString::fromLatin1(database).toLower(), QString::fromLatin1(table).toLower()})
             : Statement(QStringLiteral("PRAGMA %1.table_info(%2)").arg(QLatin1String(database), QLatin1String(table))));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    // On PostgreSQL an entry reads "refdoctor_id 100", and a column without a length ends in a
    // blank; on SQLite it is the bare name. Patterns over this list therefore end in "( |$)".
    while (c.next())
      out << (pg() ? c.text("column_name") + ' ' + c.text("character_maximum_length") : c.text("name").toLower());
    return out;
  }
  // Lines such as "Present DICOM.Settings" report something found in place and are dropped.
  static QStringList changes(const QStringList& log) {
    QStringList out;
    for (const QString& l : log)
      if (l.startsWith("Added ") || l.startsWith("Widened ")) out << l;
    return out;
  }
  // Running the groups by name makes them inspect the tables again even after a full migration,
  // which the recorded version alone would not prove.
  QStringList runEveryGroup() {
    QStringList log;
    for (const auto& g : db::clientAdminGroups()) {
      const db::MigrationResult r = db::runClientAdminGroup(*conn_, g.name);
      // Not a fatal assertion, since those cannot be used in a function that returns a value.
      EXPECT_TRUE(r.ok) << g.name.toStdString() << ": " << r.error.toStdString();
      log << r.log;
    }
    return log;
  }

  std::unique_ptr<db::Connection> conn_;
};

TEST_P(ClientAdminSchemaTest, BaseTablesReachEveryColumnInOneRunAndASecondChangesNothing) {
  baseTables();
  const db::MigrationResult r = db::migrateClientAdmin(*conn_);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  // Each group counts as one version, so the final version equals the number of groups.
  EXPECT_EQ(r.toVersion, static_cast<int>(db::clientAdminGroups().size()));
  const QStringList added = changes(r.log).filter(QRegularExpression("^Added "));
  // The 22 are 8 columns in each of the two result tables, 5 in StudyTable and Gender in
  // tblExamCode: 16 + 5 + 1. A column added to a group changes this number.
  EXPECT_EQ(added.size(), 22) << added.join('\n').toStdString();
  EXPECT_TRUE(added.contains("Added DICOM.tblExamResultHist.Exam_Result_RTF"));
  EXPECT_TRUE(added.contains("Added PACS.tblExamCode.Gender"));

  const QStringList result = columns("DICOM", "tblExamResult");
  EXPECT_EQ(result, columns("DICOM", "tblExamResultHist"));
  // The anchor matters: "^findings( |$)" does not match "significantfindings".
  for (const char* c : {"resident_id", "exam_result_rtf", "exam_result_2nd", "radiologist_2nd", "findings",
                        "significantfindings", "conclusion", "tags"})
    EXPECT_FALSE(result.filter(QRegularExpression(QStringLiteral("^%1( |$)").arg(c))).isEmpty()) << c;
  const QStringList study = columns("DICOM", "StudyTable");
  for (const char* c : {"requestnum", "resultstatus", "bodypartexamined", "protocolname", "seriesdescription"})
    EXPECT_FALSE(study.filter(QRegularExpression(QStringLiteral("^%1( |$)").arg(c))).isEmpty()) << c;
  if (pg()) {
    // Widened, never narrowed: refdoctor_id went to 30, then to 100.
    EXPECT_TRUE(result.contains("refdoctor_id 100"));
    EXPECT_TRUE(result.contains("attdoctor_id 30"));
    EXPECT_TRUE(columns("build_file", "tbcodoctor").contains("userid 30"));
    EXPECT_TRUE(columns("PACS", "tblexam").contains("exam_id 150"));
    EXPECT_TRUE(columns("PACS", "tblexamcode").contains("radiologist_id 30"));
  }

  const QStringList again = runEveryGroup();
  EXPECT_TRUE(changes(again).isEmpty()) << changes(again).join('\n').toStdString();
  EXPECT_TRUE(again.contains("Present DICOM.Settings"));
  // On PostgreSQL this compares widths too, so a repeated group that set refdoctor_id back from
  // 100 to 30 would show here.
  EXPECT_EQ(columns("DICOM", "tblExamResult"), result);
}

TEST_P(ClientAdminSchemaTest, HalfUpdatedDatabaseIsCompletedAndTwinsStayAlike) {
  baseTables();
  const auto& groups = db::clientAdminGroups();
  for (size_t i = 0; i < groups.size() / 2; ++i) {
    ASSERT_TRUE(db::runClientAdminGroup(*conn_, groups[i].name).ok) << groups[i].name.toStdString();
    // Checked after every group, so the twins may not differ even between two groups, and a
    // failure names the group that parted them.
    EXPECT_EQ(columns("DICOM", "tblExamResult"), columns("DICOM", "tblExamResultHist")) << groups[i].name.toStdString();
  }
  const db::MigrationResult r = db::migrateClientAdmin(*conn_);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(columns("DICOM", "tblExamResult"), columns("DICOM", "tblExamResultHist"));
  EXPECT_TRUE(columns("DICOM", "tblExamResult").filter(QRegularExpression("^tags( |$)")).size() == 1);
  EXPECT_TRUE(changes(runEveryGroup()).isEmpty());
}

TEST_P(ClientAdminSchemaTest, MissingTableFailsByNameAndALaterRunCompletes) {
  baseTables(false);
  const db::MigrationResult r = db::migrateClientAdmin(*conn_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.contains("Missing table DICOM.tblExamResultHist")) << r.error.toStdString();
  // Nothing was recorded as done, so the later run below starts from the first group.
  EXPECT_EQ(db::schemaVersion(*conn_, db::kClientAdminComponent), 0);
  EXPECT_FALSE(db::runClientAdminGroup(*conn_, "No such group").ok);

  // Names, order and widths repeat those of baseTables, because the comparison at the end is
  // column by column in table order.
  create("DICOM.tblExamResultHist", QStringLiteral("examresult_id %1, StudyUID %2, Modality %3, refdoctor_id %3, "
                                                    "attdoctor_id %3, radiologist_id %3, exam_result %4")
                                        .arg(conn_->dialect().type(db::ColumnType::Integer), text(64), text(20), text(0)));
  const db::MigrationResult later = db::migrateClientAdmin(*conn_);
  ASSERT_TRUE(later.ok) << later.error.toStdString();
  EXPECT_EQ(columns("DICOM", "tblExamResult"), columns("DICOM", "tblExamResultHist"));
}

TEST_P(ClientAdminSchemaTest, InsertStudyAddsANewUidOnceWithEmptyRequestAndStatus) {
  baseTables();
  ASSERT_TRUE(db::migrateClientAdmin(*conn_).ok);
  db::StudyInsert s;
  s.StudyUID = "1.2.3";
  s.PatientID_FKey = "P1";
  s.StudyDate = QDate(2026, 3, 5);
  s.StudyTime = QTime(9, 30);
  s.AccessionNumber = "A1";
  s.ReferringPhysician_last = "O'NEIL";
  QString error;
  EXPECT_EQ(db::InsertStudy(*conn_, s, &error), db::InsertStudyOutcome::Inserted) << error.toStdString();
  // Same StudyUID with another accession number: the second insert must report Present and leave
  // "A1" in the row.
  s.AccessionNumber = "A2";
  EXPECT_EQ(db::InsertStudy(*conn_, s, &error), db::InsertStudyOutcome::Present);
  db::Cursor c = conn_->exec(Statement("SELECT AccessionNumber, RequestNum, ResultStatus, ReferringPhysician_Last, "
                                       "BodyPartExamined FROM DICOM.StudyTable"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text("AccessionNumber"), "A1");
  // text() returns an empty string for NULL as well, so only isNull tells the empty value stored
  // here from a missing one.
  EXPECT_FALSE(c.isNull("RequestNum"));
  EXPECT_EQ(c.text("RequestNum"), "");
  EXPECT_EQ(c.text("ResultStatus"), "");
  EXPECT_EQ(c.text("ReferringPhysician_Last"), "O'NEIL");
  // The insert was given no body part, and this column stays NULL, unlike RequestNum and
  // ResultStatus.
  EXPECT_TRUE(c.isNull("BodyPartExamined"));
  EXPECT_FALSE(c.next());
}

INSTANTIATE_TEST_SUITE_P(Db, ClientAdminSchemaTest, test::allBackends(), test::backendName);

}  // namespace
