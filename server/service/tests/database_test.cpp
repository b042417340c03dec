// The archive server's connection, statement runners and WHERE builders, on both backends.
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/service/WhereBuilder.h"
#include "platform/db/DicomSchema.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavren;
using namespace tavren::server;
using db::Statement;

namespace {

// A dialect needs no connection, so the plain tests below compare text only. Expected strings call
// the same dialect, which makes them check how conditions are joined rather than the SQL of one
// condition.
const db::Dialect kSqlite(db::Backend::SQLite);

TEST(WhereBuilder, MatchConditionsGiveTextAndBoundValues) {
  WhereClause w;
  ASSERT_TRUE(Utilities::AddMatchCondition(w, kSqlite, "Name", MatchValue::of("KI*M")));
  EXPECT_EQ(w.text, "WHERE " + kSqlite.textLike("Name"));
  EXPECT_EQ(w.values, QVariantList({"KI%M"}));
  // The same clause is used again, so this condition must continue with AND and its value must
  // come second. Without a "*" it takes the equality form.
  ASSERT_TRUE(Utilities::AddMatchCondition(w, kSqlite, "Name", MatchValue::of("KIM")));
  EXPECT_EQ(w.text, "WHERE " + kSqlite.textLike("Name") + " AND " + kSqlite.textEquals("Name"));
  EXPECT_EQ(w.values, QVariantList({"KI%M", "KIM"}));

  WhereClause list;
  ASSERT_TRUE(Utilities::AddMatchCondition(list, kSqlite, "Modality", MatchValue::ofList({"CT", "MR"})));
  // The two blanks after WHERE are expected: the joiner ends with one and the opening bracket text
  // starts with one.
  EXPECT_EQ(list.text, "WHERE  ( " + kSqlite.textLike("Modality") + " OR " + kSqlite.textLike("Modality") + " ) ");
  EXPECT_EQ(list.values, QVariantList({"CT", "MR"}));

  // Empty, NULL and empty lists add nothing; a column that is not a name is refused.
  WhereClause none;
  // All three share one clause, so a stray joiner from any of them would show up in the isEmpty
  // check below.
  for (const auto& v : {MatchValue::null(), MatchValue::of(""), MatchValue::ofList({})})
    ASSERT_TRUE(Utilities::AddMatchCondition(none, kSqlite, "Name", v));
  EXPECT_TRUE(none.isEmpty());
  QString error;
  EXPECT_FALSE(Utilities::AddMatchCondition(none, kSqlite, "Name; DROP TABLE x", MatchValue::of("a"), &error));
  EXPECT_FALSE(error.isEmpty());
  // The first subquery is refused for its quote, the next for its semicolon. Both start with
  // "select ", so the prefix test alone would let them through.
  EXPECT_FALSE(Utilities::AddExistsCondition(none, "select 1 from t where a='x' or ", MatchValue::of("a"), &error));
  EXPECT_FALSE(Utilities::AddExistsCondition(none, "select 1; delete from t where a=", MatchValue::of("a"), &error));
  // A refusal has to come before the joiner is added; otherwise "WHERE " would be left here with
  // no condition behind it.
  EXPECT_TRUE(none.isEmpty());
}

TEST(WhereBuilder, DateRangesWithOpenEnds) {
  const struct {
    std::optional<QDate> low, high;
    QDate wantLow, wantHigh;
  } cases[] = {
      {QDate(2022, 1, 2), QDate(2022, 3, 4), QDate(2022, 1, 2), QDate(2022, 3, 4)},
      {std::nullopt, QDate(2022, 3, 4), QDate(1800, 1, 1), QDate(2022, 3, 4)},
      {QDate(2022, 1, 2), std::nullopt, QDate(2022, 1, 2), QDate(2200, 1, 1)},
  };
  // The SQL text is the same for every case. An open end changes only the bound date, so both
  // marks always have a value.
  for (const auto& c : cases) {
    WhereClause w;
    ASSERT_TRUE(Utilities::AddDateRangeCondition(w, "StudyDate", DateRange{c.low, c.high}));
    EXPECT_EQ(w.text, "WHERE StudyDate >= ? AND StudyDate <= ?");
    EXPECT_EQ(w.values, QVariantList({c.wantLow, c.wantHigh}));
  }
  WhereClause none;
  ASSERT_TRUE(Utilities::AddDateRangeCondition(none, "StudyDate", std::nullopt));
  EXPECT_TRUE(none.isEmpty());
}

// The literals are C++ escaped: the first is CT\MR\\US, whose empty piece between the two
// backslashes is dropped. A trailing backslash still makes a list, of one item, and a text of
// backslashes alone makes an empty list, which later adds no condition.
TEST(WhereBuilder, SplitMultiValue) {
  const struct {
    const char* text;
    bool isList;
    QStringList list;
  } cases[] = {
      {"CT\\MR\\\\US", true, {"CT", "MR", "US"}},
      {"CT", false, {}},
      {"CT\\", true, {"CT"}},
      {"\\\\\\", true, {}},
  };
  for (const auto& c : cases) {
    MatchValue v = MatchValue::of(c.text);
    ASSERT_TRUE(Utilities::SplitMultiValue(v)) << c.text;
    EXPECT_EQ(v.kind == MatchValue::Kind::List, c.isList) << c.text;
    if (c.isList) {
      EXPECT_EQ(v.list, c.list) << c.text;
    }
  }
  // Tests both sides of the limit: the numbers 0 to 99 make exactly 100 pieces, and the appended
  // "\100" makes the 101st.
  QStringList hundred;
  for (int i = 0; i < 100; ++i) hundred << QString::number(i);
  MatchValue ok = MatchValue::of(hundred.join('\\'));
  ASSERT_TRUE(Utilities::SplitMultiValue(ok));
  EXPECT_EQ(ok.list.size(), 100);
  MatchValue tooMany = MatchValue::of(hundred.join('\\') + "\\100");
  QString error;
  EXPECT_FALSE(Utilities::SplitMultiValue(tooMany, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(tooMany.kind, MatchValue::Kind::Text);  // left as it was
}

// Compared as text, "10" would sort before "9" and count as older. The calls with one argument use
// the default second version, against which "9" is not older, while "1" and an empty version are.
TEST(DataBaseVersion, ComparesAsNumbers) {
  EXPECT_FALSE(DataBase::IsOlderVersion("10", "9"));
  EXPECT_FALSE(DataBase::IsOlderVersion("9"));
  EXPECT_TRUE(DataBase::IsOlderVersion("1"));
  EXPECT_TRUE(DataBase::IsOlderVersion(""));
}

// Runs each test against a connected, upgraded database of the backend under test. The log and the
// database work as a pair: the statement runners report to log_, and events given to log_ end up
// as rows in the Events table.
class ServerDbTest : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // The base class decides whether the backend can be used. When it is not ready, nothing here
    // may try to connect.
    if (!ready()) return;
    // The settings have to be in place before ConnectDB, which otherwise would not reach the
    // backend chosen for this test.
    database_.SetConnectionSettings(settings_);
    database_.ConnectDB();
    ASSERT_TRUE(database_.DBConnected()) << log_.errorText().toStdString();
    // The upgrade must succeed before a test body runs, because the tests query and fill its
    // tables directly.
    ASSERT_TRUE(database_.UpdateDatabase().ok) << log_.errorText().toStdString();
  }
  // Gives the first column of the first row as a number, or -1 when there is no row, so that a
  // failed query cannot pass for a count of zero.
  int count(const QString& sql, const QVariantList& values = {}) {
    std::int16_t flag = 0;
    auto c = database_.ExecuteQuery(Statement(sql, values), flag);
    EXPECT_EQ(flag, 0) << c.error().toStdString();
    return c.next() ? c.value(0).toInt() : -1;
  }

  // Has to be declared before database_, which is constructed with a reference to it. Members are
  // destroyed in reverse order, so the log also outlives the database.
  ServerLog log_;
  DataBase database_{log_};
};

TEST_P(ServerDbTest, RunnersReportFailuresAndRecordEvents) {
  std::int16_t flag = 0;
  auto ok = database_.ExecuteQuery(Statement("SELECT COUNT(*) FROM PatientTable"), flag);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(ok.next());

  // Empty text: "No query.", flag untouched, no Events row.
  flag = 7;
  database_.ExecuteQuery(Statement(""), flag);
  EXPECT_EQ(flag, 7);
  EXPECT_TRUE(log_.errorText().contains(" :  No query.\n"));
  // The count itself runs through ExecuteQuery, so this also shows that successful queries leave
  // no Events row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Events"), 0);

  // A failing statement: flag -1, its error, one Events row holding the text as every release
  // stores it (blanks, "/", "'", "." and ":" made "_") and no Patient ID.
  flag = 0;
  // The column does not exist, so the statement fails whatever rows the table holds. The bound
  // value contains a quote to show that it stays out of the stored text.
  auto bad = database_.ExecuteQuery(Statement("SELECT nope FROM PatientTable WHERE PatientID = ?", {"O'NEIL"}), flag);
  EXPECT_EQ(flag, -1);
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(log_.errorText().contains("db execute " + bad.error()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Events"), 1);
  // A separate flag keeps this lookup apart from the -1 that the failing statement left in flag.
  std::int16_t f = 0;
  auto ev = database_.ExecuteQuery(Statement("SELECT DateTime, Severity, PatientID, Description FROM Events"), f);
  ASSERT_TRUE(ev.next());
  EXPECT_TRUE(ev.text("Description").startsWith("db_execute_"));
  // The stored text ends with the "?" itself: the statement is recorded with its mark, not with
  // O'NEIL.
  EXPECT_TRUE(ev.text("Description").endsWith("WHERE_PatientID_=_?"));
  // The row's severity is 0 even though the statement set the flag to -1; the two numbers are
  // independent.
  EXPECT_EQ(ev.value("Severity").toInt(), 0);
  EXPECT_EQ(ev.text("PatientID"), "");
  ASSERT_TRUE(ev.dateTime("DateTime").has_value());
  // Compares with the local clock and allows a minute either way, as the row was stamped a little
  // earlier than this check.
  EXPECT_LT(std::abs(ev.dateTime("DateTime")->secsTo(QDateTime::currentDateTime())), 60);

  // ExecuteUpdate: "DB Updated." or "Update already done." + reason, never an Events row.
  flag = 5;
  // An empty return means no error. It does not say that a row was changed, so the update needs no
  // matching patient.
  EXPECT_TRUE(database_.ExecuteUpdate(Statement("UPDATE PatientTable SET Sex = ?", {"F"}), flag).isEmpty());
  EXPECT_EQ(flag, 0);
  // The log puts the newest entry in front, so startsWith looks at the line written by the call
  // just made.
  EXPECT_TRUE(log_.logText().startsWith("DB Updated.\n"));
  // The column Sex was already used by the update above, so adding it again must fail and give the
  // reason.
  const QString error = database_.ExecuteUpdate(Statement("ALTER TABLE PatientTable ADD COLUMN Sex text"), flag);
  EXPECT_EQ(flag, -1);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(log_.logText().startsWith("Update already done." + error));
  // Still the single row from the failing SELECT: the failed ALTER went through ExecuteUpdate,
  // which only logs.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Events"), 1);

  // After a reconnect the statements run again.
  database_.Reconnect();
  EXPECT_TRUE(database_.DBConnected());
  // The row written before the reconnect is still there, so the new connection reaches the same
  // database.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Events"), 1);
}

TEST_P(ServerDbTest, HostileValuesMatchOnlyThemselvesInEveryBuilder) {
  // The first four are the dangerous texts; the others are bystanders. If "%" worked as a wildcard
  // it would match all eight rows, and "_" would match every one-character name, such as "A" and
  // "X".
  const QStringList names = {"x' OR '1'='1", "%", "_", "\\", "A", "AB", "X", "O'NEIL"};
  std::int16_t flag = 0;
  int n = 0;
  // Each name gets one patient, one study and one series, linked by its number: the first is P1,
  // 1.2.1 and 1.3.1. The series carries the name as its Modality, so the EXISTS condition can
  // search for the same text.
  for (const QString& name : names) {
    const QString id = QStringLiteral("P%1").arg(++n);
    database_.ExecuteQuery(Statement("INSERT INTO PatientTable (PatientID, Name_Last) VALUES (?, ?)", {id, name}), flag);
    database_.ExecuteQuery(Statement("INSERT INTO StudyTable (StudyUID, PatientID_FKey) VALUES (?, ?)",
                                     {"1.2." + QString::number(n), id}),
                           flag);
    database_.ExecuteQuery(Statement("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES (?, ?, ?)",
                                     {"1.3." + QString::number(n), "1.2." + QString::number(n), name}),
                           flag);
    ASSERT_EQ(flag, 0) << log_.errorText().toStdString();
  }
  const auto& dialect = database_.MainConnection()->dialect();
  // Runs the clause exactly as built, with its own values, and returns one column of the rows
  // found. Comparing whole lists catches extra rows as well as missing ones.
  auto matches = [&](const WhereClause& w, const QString& table, const QString& column) {
    std::int16_t f = 0;
    auto c = database_.ExecuteQuery(Statement("SELECT " + column + " FROM " + table + " " + w.text, w.values), f);
    EXPECT_EQ(f, 0) << log_.errorText().toStdString();
    QStringList out;
    while (c.next()) out << c.text(column);
    return out;
  };
  // Ends right after the equals sign, because the builder appends the "?" there. StudyUID without
  // a table name is meant to come from the StudyTable row of the outer query.
  const QString exists = "select * from SeriesTable where StudyUID_fkey=StudyUID AND Modality= ";
  for (const QString& hostile : {QString("x' OR '1'='1"), QString("%"), QString("_"), QString("\\")}) {
    SCOPED_TRACE(hostile.toStdString());
    WhereClause match, name, exist, list;
    ASSERT_TRUE(Utilities::AddMatchCondition(match, dialect, "Name_Last", MatchValue::of(hostile)));
    EXPECT_EQ(matches(match, "PatientTable", "Name_Last"), QStringList({hostile}));
    // A list takes the LIKE path even without "*", so this covers escaping in patterns. The item
    // "none" matches no row, and the result must still be the one name.
    ASSERT_TRUE(Utilities::AddMatchCondition(list, dialect, "Name_Last", MatchValue::ofList({hostile, "none"})));
    EXPECT_EQ(matches(list, "PatientTable", "Name_Last"), QStringList({hostile}));
    ASSERT_TRUE(Utilities::AddExistsCondition(exist, exists, MatchValue::of(hostile)));
    // One series carries each name, so exactly one study may come back.
    EXPECT_EQ(matches(exist, "StudyTable", "PatientID_FKey").size(), 1);
    // Names pass the splitter first: a value that it does not split is matched whole.
    if (!hostile.contains(' ') && hostile != "_") {
      ASSERT_TRUE(Utilities::AddNameCondition(name, dialect, "Name", hostile));
      EXPECT_EQ(matches(name, "PatientTable", "Name_Last"), QStringList({hostile}));
    }
  }
  // A wildcard still works beside a literal quote.
  WhereClause w;
  // Nothing in "o'n*" makes the splitter cut it, so it all goes to Name_Last. The star becomes
  // "%", and the lower-case text finds O'NEIL because matching ignores case.
  ASSERT_TRUE(Utilities::AddNameCondition(w, dialect, "Name", QString("o'n*")));
  EXPECT_EQ(matches(w, "PatientTable", "Name_Last"), QStringList({"O'NEIL"}));
}

TEST_P(ServerDbTest, EventsRowHoldsTheBoundValues) {
  // Has two neighbouring blanks, colons, a quote and a colon at the end, to show that replaced
  // characters are not merged: "L: O" becomes "L__O" and the last ":" becomes "_".
  const QString description = "Received  L: O'NEIL F: MARY M:";
  log_.LogEvent(description, "O'NEIL", 3);
  // The flag -1 makes LogError write a row too, with no Patient ID.
  log_.LogError("db execute Timeout expired", -1);
  std::int16_t flag = 0;
  // Ordering by EventID returns the rows in the order they were logged, which the checks below
  // depend on.
  auto c = database_.ExecuteQuery(
      Statement("SELECT DateTime, Severity, PatientID, Description FROM Events ORDER BY EventID"), flag);
  ASSERT_TRUE(c.next()) << c.error().toStdString();
  EXPECT_EQ(c.text("Description"), "Received__L__O_NEIL_F__MARY_M_");
  // Only the description is rewritten. The Patient ID is bound as it came and keeps its quote.
  EXPECT_EQ(c.text("PatientID"), "O'NEIL");
  EXPECT_EQ(c.value("Severity").toInt(), 3);
  ASSERT_TRUE(c.dateTime("DateTime"));
  EXPECT_LT(std::abs(c.dateTime("DateTime")->secsTo(QDateTime::currentDateTime())), 60);
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text("Description"), "db_execute_Timeout_expired");
  EXPECT_EQ(c.text("PatientID"), "");
  // Exactly two rows: one from LogEvent and one from LogError.
  EXPECT_FALSE(c.next());

  // A row that cannot be written is reported in the log, with the reason.
  ASSERT_TRUE(database_.MainConnection()->exec(Statement("DROP TABLE Events")).ok());
  log_.LogEvent("refused image", "P1", 0);
  // The message quotes the description in its rewritten form, and the reason follows the opening
  // bracket.
  EXPECT_TRUE(log_.errorText().contains("Events row not written: refused_image (")) << log_.errorText().toStdString();
  database_.MainConnection()->close();
  log_.LogEvent("lost", "", 0);
  EXPECT_TRUE(log_.errorText().contains("Events row not written: lost (")) << log_.errorText().toStdString();
}

// A second run changes nothing and says, for each statement of the upgrade, that it was done;
// the doctor table's e-mail column is added where the table lacks it, and a missing table is
// said, never made.
TEST_P(ServerDbTest, SecondUpdateChangesNothing) {
  // SetUp already ran the upgrade once. Clearing the log leaves only what the second run says.
  log_.ClearLog();
  auto again = database_.UpdateDatabase();
  ASSERT_TRUE(again.ok);
  // Equal versions mean that the second run had no step to apply; the version stored in the
  // database must agree.
  EXPECT_EQ(again.fromVersion, again.toVersion);
  EXPECT_EQ(db::schemaVersion(*database_.MainConnection(), db::kDicomComponent), again.toVersion);
  const QString said = log_.logText();
  for (const char* what : {"StudyTable.ModalitiesinStudy", "StudyTable.BodyPartExamined", "StudyTable.ProtocolName",
                           "StudyTable.SendStatus", "StudyTable.InstitutionName", "index by_InstitutionName",
                           "InstitutionTable"})
    EXPECT_TRUE(said.contains(QStringLiteral("Update already done. ") + QLatin1String(what))) << what << "\n"
                                                                                                << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("Update already done.There is no"))) << said.toStdString();

  db::Connection& c = *database_.MainConnection();
  ASSERT_TRUE(c.ensureDatabase(QStringLiteral("build_file")));
  // The table is created with DoctorID only, so that the upgrade finds it but lacks the email
  // column.
  ASSERT_TRUE(c.exec(Statement(QStringLiteral("CREATE TABLE %1 (DoctorID varchar(30))")
                                   .arg(c.dialect().table(QStringLiteral("build_file"), QStringLiteral("tbcodoctor")))))
                  .ok());
  // Two runs of the same upgrade: the first adds the column and logs "DB Updated.", the second
  // finds it and says so. The column has to exist after both.
  for (const char* expected : {"DB Updated.", "Update already done. build_file.tbcodoctor.email"}) {
    log_.ClearLog();
    ASSERT_TRUE(database_.UpdateDatabase().ok);
    EXPECT_TRUE(log_.logText().contains(QLatin1String(expected))) << log_.logText().toStdString();
    db::MigrationContext doctors(c, QStringLiteral("build_file"));
    EXPECT_TRUE(doctors.columnExists(QStringLiteral("tbcodoctor"), QStringLiteral("email")));
  }
}

// Repeats every ServerDbTest for each backend, with the backend's name as part of the test name.
INSTANTIATE_TEST_SUITE_P(Db, ServerDbTest, test::allBackends(), test::backendName);

TEST(ServerConnect, EmbeddedDefaultAndUnreachableServer) {
  // Set up before the log and the databases, so the default data folder is a temporary one and
  // outlives them.
  test::TempSuiteFolders folders;
  ServerLog log;
  {
    // The inner scope destroys this database before the failing connection below is tried with a
    // new one.
    DataBase database(log);
    database.ConnectDB();  // no DBServer.txt: the SQLite files under the data folder
    EXPECT_TRUE(database.DBConnected());
    EXPECT_TRUE(std::filesystem::exists(folders.data() / "db" / "DICOM.sqlite"));
    EXPECT_TRUE(log.logText().startsWith("Connected to DB. SQLite "));
  }
  DataBase database(log);
  // The server is given as a socket folder that does not exist, so no attempt can succeed. The
  // word "hidden" is the password searched for in both logs at the end.
  auto settings = db::parseConnectionString("Provider=QPSQL;Server=/nonexistent-socket-dir;uid=u;pwd=hidden;Database=d");
  ASSERT_TRUE(settings);
  database.SetConnectionSettings(*settings);
  int attempts = 0;
  // The callback is the only way out of the wait here. It asks to stop on its third call, so
  // reaching three proves that the wait kept trying after a failure.
  database.ConnectDBAndWait(1, [&] { return ++attempts >= 3; });
  EXPECT_FALSE(database.DBConnected());
  EXPECT_GE(attempts, 3);
  EXPECT_FALSE(log.errorText().contains("hidden"));
  EXPECT_FALSE(log.logText().contains("hidden"));
}

}  // namespace
