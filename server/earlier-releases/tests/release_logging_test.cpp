// Logging and database access of the earlier releases, on both backends: the log and error
// boxes, the Events rows, and the statement that is run again after a reconnect.
#include "ReleaseTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/TestDatabases.h"
#include "server/earlier-releases/EarlierRoutines.h"
#include "server/host/HostFramework.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"

#include <gtest/gtest.h>

using namespace tavren;
using namespace tavren::server;
using db::Statement;

namespace {

int entries(const QString& box, const QString& text) { return static_cast<int>(box.count(text)); }

// The texts of the error box's entries, newest first (an entry's text may hold line ends).
QStringList errorEntries(const QString& box) {
  static const QRegularExpression stamp(QStringLiteral("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d :  "));
  QStringList out = box.split(stamp, Qt::SkipEmptyParts);
  for (QString& e : out) e = e.trimmed();
  return out;
}

class ReleaseDbTest : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (!ready()) return;
    database_.SetConnectionSettings(settings_);
    database_.ConnectDB();
    ASSERT_TRUE(database_.DBConnected()) << log_.errorText().toStdString();
    ASSERT_TRUE(database_.UpdateDatabase().ok) << log_.errorText().toStdString();
  }
  void TearDown() override { EarlierReleases::SelectRelease(QString()); }
  // Counted on a connection of its own, outside the release's routines.
  int events() {
    auto c = db::Connection::open(settings_);
    db::Cursor r = c->exec(Statement("SELECT COUNT(*) FROM Events"));
    return r.next() ? r.value(0).toInt() : -1;
  }
  QStringList descriptions() {
    auto c = db::Connection::open(settings_);
    db::Cursor r = c->exec(Statement("SELECT Description FROM Events ORDER BY EventID"));
    QStringList out;
    while (r.next()) out << r.text(QStringLiteral("Description"));
    return out;
  }
  void fresh() {
    log_.ClearLog();
    log_.ClearErrors();
    log_.setEnableLog(true);
  }

  ServerLog log_;
  DataBase database_{log_};
};

TEST_P(ReleaseDbTest, LogBoxesAndEventsOfEachRelease) {
  int shownFirstTab = 0;
  log_.setOnShowLogTab([&] { ++shownFirstTab; });
  for (const char* release : {"2014", "2016", "2021"}) {
    SCOPED_TRACE(release);
    const bool r2014 = QLatin1String(release) == QLatin1String("2014");
    const bool r2021 = QLatin1String(release) == QLatin1String("2021");
    test::ScopedRelease as(QString::fromLatin1(release));
    database_.MainConnection()->exec(Statement("DELETE FROM Events"));
    fresh();

    // "Enable Log" cleared leaves the log alone; set, the newest entry goes first.
    log_.setEnableLog(false);
    log_.AddLog("x");
    EXPECT_EQ(log_.logText(), "");
    log_.setEnableLog(true);
    log_.AddLog("x");
    log_.AddLog("abc");
    EXPECT_EQ(log_.logText(), "abc\nx\n");

    // 30,000 characters stay in 2014 and 2016; 2021 cuts the box to its first 5,000.
    fresh();
    log_.AddLog(QString(20000, 'a'));
    log_.AddLog(QString(9998, 'b'));
    EXPECT_EQ(log_.logText().size(), r2021 ? 5000 : 30000);
    EXPECT_TRUE(log_.logText().startsWith('b'));

    // Flag 0, -1 and 1: no row, one row, no row.
    fresh();
    log_.LogError("E1", 0);
    EXPECT_EQ(events(), 0);
    EXPECT_TRUE(log_.errorText().contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d :  E1\n")))
        << log_.errorText().toStdString();
    // 2014 writes no log entry and shows the first tab; the others log the text.
    EXPECT_EQ(log_.logText(), r2014 ? "" : "E1\n");
    EXPECT_EQ(shownFirstTab, r2014 ? 1 : 0);
    log_.LogError("DB error: x.y", -1);
    EXPECT_EQ(events(), 1);
    log_.LogError("E3", 1);
    EXPECT_EQ(events(), 1);
    EXPECT_EQ(descriptions(), QStringList({"DB_error__x_y"}));
    EXPECT_EQ(shownFirstTab, r2014 ? 3 : 0);
    shownFirstTab = 0;

    // The error box: 2021 keeps 15,000 characters and cuts 15,001 to 5,000; the earlier two
    // keep both. An entry is 19 characters of date and time, " :  ", the text and a line end.
    for (const int total : {15000, 15001}) {
      log_.ClearErrors();
      log_.LogError(QString(total - 24, 'e'), 0);
      EXPECT_EQ(log_.errorText().size(), r2021 && total > 15000 ? 5000 : total) << total;
    }
    shownFirstTab = 0;
  }
}

TEST_P(ReleaseDbTest, FailedEventInsertWritesNoFurtherEventsRow) {
  for (const char* release : {"2014", "2016"}) {
    SCOPED_TRACE(release);
    test::ScopedRelease as(QString::fromLatin1(release));
    fresh();
    ASSERT_TRUE(database_.MainConnection()->exec(Statement("ALTER TABLE Events RENAME TO EventsAway")).ok());
    log_.LogError("lost", -1);
    // Two error entries of the insert (the first run and the retry), and nothing more.
    const QStringList errors = errorEntries(log_.errorText());
    ASSERT_EQ(errors.size(), 3) << log_.errorText().toStdString();
    EXPECT_TRUE(errors[0].endsWith("VALUES (?, ?, ?, ?)"));
    EXPECT_TRUE(errors[1].endsWith("VALUES (?, ?, ?, ?)"));
    EXPECT_EQ(errors[2], "lost");
    EXPECT_TRUE(database_.DBConnected());
    ASSERT_TRUE(database_.MainConnection()->exec(Statement("ALTER TABLE EventsAway RENAME TO Events")).ok());
  }
}

TEST_P(ReleaseDbTest, StatementRunsAgainAfterTheConnectionIsReopened) {
  for (const char* release : {"2014", "2016"}) {
    SCOPED_TRACE(release);
    const QString prefix = QLatin1String(release) == QLatin1String("2016") ? "db execute " : "";
    test::ScopedRelease as(QString::fromLatin1(release));
    ASSERT_TRUE(database_.MainConnection()->exec(Statement("INSERT INTO Events (Severity, PatientID, Description) "
                                                           "VALUES (0, 'P', 'one')")).ok());

    const Statement count("SELECT COUNT(*) FROM Events WHERE Description = ?", {"one"});
    std::int16_t flag = 7;
    db::Cursor rows;
    if (GetParam() == db::Backend::PostgreSQL) {
      // A backend ended by the database server is found before the next statement is sent:
      // the connection is opened again and the statement runs at once, without an error.
      fresh();
      auto killer = db::Connection::open(settings_);
      db::Cursor k = killer->exec(Statement("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                            "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
      ASSERT_TRUE(k.ok()) << k.error().toStdString();
      k = db::Cursor();
      ASSERT_TRUE(test::waitUntil([&] {
        db::Cursor left = killer->exec(Statement("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                                 "AND pid <> pg_backend_pid()"));
        return left.next() && left.value(0).toInt() == 0;
      }));
      rows = database_.ExecuteQuery(count, flag);
      EXPECT_EQ(flag, 0);
      ASSERT_TRUE(rows.next()) << rows.error().toStdString();
      rows = db::Cursor();
      EXPECT_EQ(errorEntries(log_.errorText()), QStringList()) << log_.errorText().toStdString();
      EXPECT_EQ(entries(log_.logText(), "Connecting to DB..."), 0);
    }
    // The connection closed under the server: the statement fails, the release reconnects and
    // runs it again.
    fresh();
    database_.MainConnection()->close();
    flag = 7;
    rows = database_.ExecuteQuery(count, flag);
    EXPECT_EQ(flag, 0);
    ASSERT_TRUE(rows.next()) << rows.error().toStdString();
    EXPECT_GE(rows.value(0).toInt(), 1);
    rows = db::Cursor();
    const QStringList first = errorEntries(log_.errorText());
    ASSERT_EQ(first.size(), 1) << log_.errorText().toStdString();
    EXPECT_EQ(first[0].startsWith("db execute "), !prefix.isEmpty());
    EXPECT_EQ(entries(log_.logText(), "Connecting to DB..."), 1);

    // A syntax error runs twice around one reconnect: no rows, flag -1, the release's entries,
    // no Events row. A schema lock held over it stays valid across the reconnect.
    fresh();
    const int before = events();
    {
      db::SchemaLock lock(*database_.MainConnection());
      flag = 0;
      db::Cursor bad = database_.ExecuteQuery(Statement("SELEC 1"), flag);
      EXPECT_EQ(flag, -1);
      EXPECT_FALSE(bad.ok());
    }
    const QStringList errors = errorEntries(log_.errorText());
    ASSERT_EQ(errors.size(), 2) << log_.errorText().toStdString();
    // Newest first: the retry's entry (description and statement), then the first run's.
    EXPECT_TRUE(errors[0].endsWith(" SELEC 1"));
    EXPECT_FALSE(errors[0].startsWith("db execute "));
    EXPECT_TRUE(errors[1].endsWith(" SELEC 1"));
    EXPECT_EQ(errors[1].startsWith("db execute "), !prefix.isEmpty());
    EXPECT_EQ(entries(log_.logText(), "Connecting to DB..."), 1);
    EXPECT_EQ(events(), before);
    EXPECT_TRUE(database_.DBConnected());

    // An empty text: "No query.", the flag as it was, no reconnect.
    fresh();
    flag = 5;
    database_.ExecuteQuery(Statement("  "), flag);
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(errorEntries(log_.errorText()), QStringList({"No query."}));
    EXPECT_EQ(entries(log_.logText(), "Connecting to DB..."), 0);
  }
  // The current release: one failure, an Events row, no reconnect.
  fresh();
  std::int16_t flag = 0;
  const int before = events();
  database_.ExecuteQuery(Statement("SELEC 1"), flag);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(events(), before + 1);
  EXPECT_EQ(entries(log_.logText(), "Connecting to DB..."), 0);
}

// The 2014 release passes each statement through the dialect of the server's driver mode: SQL
// Server's runs it as it is, Oracle's logs it and runs its rewritten form, any other mode runs an
// empty text, which fails twice. The 2016 release runs every statement as it comes.
TEST_P(ReleaseDbTest, The2014ReleaseRunsEachStatementInTheDriverModesDialect) {
  const Statement statement("select 'a' + 'b' as x from Events where 1=1");
  const auto run = [&](const char* release, std::int16_t mode, std::int16_t& flag, const Statement& statement) {
    test::ScopedRelease as(QString::fromLatin1(release));
    database_.SetDriverMode(mode);
    fresh();
    flag = 7;
    db::Cursor c = database_.ExecuteQuery(statement, flag);
    database_.SetDriverMode(0);
    return c.ok();
  };
  std::int16_t flag = 0;
  // The Oracle form ("||", no AS) runs on either backend; the caller's text stays as it was.
  EXPECT_TRUE(run("2014", 1, flag, statement)) << log_.errorText().toStdString();
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(entries(log_.logText(), "select 'a' + 'b' as x from Events where 1=1"), 1) << log_.logText().toStdString();
  EXPECT_EQ(errorEntries(log_.errorText()), QStringList());
  EXPECT_EQ(statement.sql, "select 'a' + 'b' as x from Events where 1=1");

  EXPECT_FALSE(run("2014", 2, flag, statement));
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(errorEntries(log_.errorText()).size(), 2) << log_.errorText().toStdString();

  EXPECT_TRUE(run("2016", 1, flag, Statement("select 1 as x")));
  EXPECT_EQ(entries(log_.logText(), "select 1 as x"), 0) << log_.logText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, ReleaseDbTest, test::allBackends(), test::backendName);

TEST(EarlierDialect, TheOracleModeRewritesAndOtherModesKeepOrEmpty) {
  const struct {
    int mode;
    const char* sql;
    const char* out;
  } cases[] = {
      {0, "select [Name] + ' ' as X from T", "select [Name] + ' ' as X from T"},
      {2, "select 1", ""},
      {1, "select [Name] + ' ' as X from T", "SELECT \"NAME\" || ' ' X FROM T"},
      {1, "SELECT  TOP 1000 * FROM EVENTS WHERE 1=1 AND A=1", "SELECT * FROM EVENTS WHERE 1=1 AND ROWNUM < 1000 AND A=1"},
      {1, "select convert(varchar,StudyDate,101), convert(datetime,T,0), convert(varchar,T,8) from S",
       "SELECT TO_CHAR(STUDYDATE,'mm/dd/yyyy'), TO_DATE (T,'mm/dd/yyyy hh24:MI:ss'), TO_CHAR(T,'hh24:MI:ss') FROM S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ServerLog log;
    log.setEnableLog(true);
    EXPECT_EQ(Utilities::TranslateSQLDialect(QString::fromLatin1(c.sql), c.mode, &log), QString::fromLatin1(c.out));
    EXPECT_EQ(log.logText().contains(QString::fromLatin1(c.sql)), c.mode == 1);
  }
}

TEST(EarlierLogging, OutOfMemoryIsLoggedLikeAnyOtherText) {
  for (const char* release : {"", "2014", "2016", "2021"}) {
    SCOPED_TRACE(release);
    test::ScopedRelease as(QString::fromLatin1(release));
    ServerLog log;
    int restarts = 0;
    log.setOutOfMemoryHandler([&] { ++restarts; });
    log.LogError("Out of Memory in the decoder", 0);
    // Only the current release restarts the program.
    EXPECT_EQ(restarts, *release ? 0 : 1);
    EXPECT_TRUE(log.errorText().contains(" :  Out of Memory in the decoder\n"));
  }
}

TEST(EarlierHostFramework, The2014ReleaseHandsTheErrorUp) {
  test::TempSuiteFolders folders;
  ServerLog log;
  DataBase database(log);
  Utilities::ResetHostFramework();
  // Without registered host objects the objects cannot be made.
  EXPECT_FALSE(Utilities::InitHostFramework(database, log));
  EXPECT_TRUE(log.logText().contains("Cannot create prjTVrnMain prjTVrn dlls"));
  log.ClearLog();
  log.ClearErrors();
  {
    test::ScopedRelease as(QStringLiteral("2014"));
    EXPECT_FALSE(Utilities::InitHostFramework(database, log));
    EXPECT_FALSE(log.logText().contains("Cannot create"));
    EXPECT_TRUE(log.errorText().contains("prjTVrnMain.clsProgram")) << log.errorText().toStdString();
    // Nothing was kept: the next call starts again.
    EXPECT_FALSE(Utilities::InitHostFramework(database, log));
    EXPECT_EQ(errorEntries(log.errorText()).size(), 2);
    EXPECT_EQ(Utilities::HostProgram(), nullptr);
  }
}

}  // namespace
