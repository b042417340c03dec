// The data access layer and the DICOM schema, on SQLite and on PostgreSQL.
#include "platform/db/Connection.h"
#include "platform/db/DicomSchema.h"
#include "platform/db/Migrations.h"
#include "platform/db/ResultSchema.h"
#include "platform/db/StatementText.h"
#include "platform/db/WalCheckpointer.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using namespace tavren;
using db::Backend;
using db::Connection;
using db::Statement;

namespace {

class DbTest : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (!ready()) return;
    QString error;
    conn_ = Connection::open(settings_, &error);
    ASSERT_TRUE(conn_) << error.toStdString();
  }

  void exec(const Statement& s) {
    auto c = conn_->exec(s);
    ASSERT_TRUE(c.ok()) << c.error().toStdString() << " in " << s.sql.toStdString();
  }
  QVariant scalar(const Statement& s) {
    auto c = conn_->exec(s);
    EXPECT_TRUE(c.ok()) << c.error().toStdString() << " in " << s.sql.toStdString();
    return c.next() ? c.value(0) : QVariant();
  }
  void migrate() {
    auto r = db::migrateDicomDatabase(*conn_);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
  }

  std::unique_ptr<Connection> conn_;
};

TEST_P(DbTest, CrossDatabaseStatementsAndErrors) {
  const auto& d = conn_->dialect();
  exec(Statement(QStringLiteral("CREATE TABLE %1 (k varchar(10), v integer)").arg(d.table("DICOM", "A"))));
  exec(Statement(QStringLiteral("CREATE TABLE %1 (k varchar(10), w integer)").arg(d.table("PACS", "B"))));
  exec(Statement(QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(d.table("DICOM", "A")), {"x", 1}));
  exec(Statement(QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(d.table("PACS", "B")), {"x", 2}));
  // Unqualified names resolve in the default database.
  EXPECT_EQ(scalar(Statement(QStringLiteral("SELECT a.v + b.w FROM A a JOIN %1 b ON a.k = b.k")
                                 .arg(d.table("PACS", "B"))))
                .toInt(),
            3);

  auto bad = conn_->exec(Statement("SELECT nope FROM A"));
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().isEmpty());
  EXPECT_FALSE(conn_->exec(Statement("   ")).ok());
  QString why;
  EXPECT_FALSE(conn_->ensureDatabase("x; DROP TABLE A", &why));

  // A second connection sees the first one's committed rows, also after a cursor of the same
  // statement was dropped half read.
  auto other = Connection::open(settings_);
  ASSERT_TRUE(other);
  exec(Statement("INSERT INTO A VALUES (?, ?)", {"y", 7}));
  {
    auto c = other->exec(Statement("SELECT v FROM A WHERE k <> ? ORDER BY v", {"none"}));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.value("V").toInt(), 1);  // names are looked up without regard to case
  }
  exec(Statement("INSERT INTO A VALUES (?, ?)", {"x", 5}));
  auto c = other->exec(Statement("SELECT COUNT(*) AS n FROM A WHERE k = ?", {"x"}));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value("n").toInt(), 2);
  if (GetParam() == Backend::SQLite) {
    EXPECT_EQ(scalar(Statement("PRAGMA DICOM.journal_mode")).toString(), "wal");
  }
}

// A write refused past the file size limit says so, where SQLite's own words name no cause.
TEST_P(DbTest, AWritePastTheFileSizeLimitSaysSo) {
  if (GetParam() != Backend::SQLite) return;  // the server writes PostgreSQL's files
  const QString big = conn_->dialect().table("DICOM", "Big");
  exec(Statement("CREATE TABLE " + big + " (b blob)"));
  db::Cursor c;
  {
    test::FileSizeLimit limit(256 * 1024);
    c = conn_->exec(Statement("INSERT INTO " + big + " VALUES (?)", {QByteArray(4 * 1024 * 1024, 'x')}));
  }
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().startsWith("disk I/O error: a database file could not be read or written (this program may "
                                   "write files of at most 262144 bytes: its file size limit, ulimit -f)"))
      << c.error().toStdString();
}

TEST_P(DbTest, ConcatCoalesceAndLimit) {
  const auto& d = conn_->dialect();
  exec(Statement("CREATE TABLE C (a varchar(10), b varchar(10))"));
  for (int i = 0; i < 5; ++i) exec(Statement("INSERT INTO C VALUES (?, ?)", {QString::number(i), QVariant()}));
  auto c = conn_->exec(Statement(QStringLiteral("SELECT %1 AS x FROM C ORDER BY a%2")
                                     .arg(d.concat({"a", "'-'", d.coalesce("b", "?")}), d.limit(3)),
                                 {"none"}));
  QStringList got;
  while (c.next()) got << c.text("x");
  EXPECT_EQ(got, QStringList({"0-none", "1-none", "2-none"})) << c.error().toStdString();
}

// Latest first, rows without a value last, on each backend; and in the form an ODBC source
// (SQL Server, which has no NULLS LAST) takes, run here on the backend at hand.
TEST_P(DbTest, DescendingWithNullsLast) {
  exec(Statement("CREATE TABLE L (d varchar(10), k varchar(10))"));
  const std::pair<QVariant, QString> rows[] = {
      {QVariant(), "a"}, {"2024-01-02", "b"}, {QVariant(), "c"}, {"2024-03-01", "d"}, {"2023-12-31", "e"}};
  for (const auto& [d, k] : rows) exec(Statement("INSERT INTO L VALUES (?, ?)", {d, k}));
  for (const db::Dialect& d : {conn_->dialect(), db::Dialect(Backend::ODBC)}) {
    SCOPED_TRACE(d.descendingNullsLast("d").toStdString());
    auto c = conn_->exec(Statement("SELECT k FROM L ORDER BY " + d.descendingNullsLast("d") + ", k"));
    QStringList got;
    while (c.next()) got << c.text("k");
    EXPECT_EQ(got, QStringList({"d", "b", "e", "a", "c"})) << c.error().toStdString();
  }
  EXPECT_FALSE(db::Dialect(Backend::ODBC).descendingNullsLast("d").contains("NULLS", Qt::CaseInsensitive));
}

TEST_P(DbTest, TypedValuesRoundTrip) {
  const auto& d = conn_->dialect();
  exec(Statement(QStringLiteral("CREATE TABLE T (d %1, t %2, ts %3, s varchar(20))")
                     .arg(d.type(db::ColumnType::Date), d.type(db::ColumnType::Time),
                          d.type(db::ColumnType::DateTime))));
  const QDate date(2022, 3, 7);
  const QTime time(14, 5, 9);
  const QDateTime stamp(date, time);
  exec(Statement("INSERT INTO T VALUES (?, ?, ?, ?)", {date, time, stamp, QVariant()}));
  exec(Statement("INSERT INTO T VALUES (?, ?, ?, ?)", {QDate(1999, 12, 31), QVariant(), QVariant(), "x"}));

  auto c = conn_->exec(Statement("SELECT d, t, ts, s FROM T WHERE d >= ? AND d <= ?", {date, date}));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.date("d"), date);
  EXPECT_EQ(c.time("t"), time);
  EXPECT_EQ(c.dateTime("ts"), stamp);
  EXPECT_TRUE(c.isNull("s"));
  EXPECT_EQ(c.text("s"), "");
  EXPECT_FALSE(c.next());

  // Date arithmetic and the current time.
  auto moved = conn_->exec(
      Statement(QStringLiteral("SELECT %1 AS x FROM T WHERE ts IS NOT NULL").arg(d.addDays("ts", "?")), {3}));
  ASSERT_TRUE(moved.next()) << moved.error().toStdString();
  EXPECT_EQ(moved.dateTime("x"), QDateTime(QDate(2022, 3, 10), time));
  // The day and the time of day of a timestamp compare with bound dates and times.
  auto parts = conn_->exec(Statement(QStringLiteral("SELECT s FROM T WHERE %1 = ? AND %2 >= ? AND %2 <= ?")
                                         .arg(d.datePart("ts"), d.timeOfDay("ts")),
                                     {date, QTime(14, 0), QTime(14, 10)}));
  EXPECT_TRUE(parts.next()) << parts.error().toStdString();
  EXPECT_FALSE(parts.next());
  auto now = conn_->exec(Statement(QStringLiteral("SELECT %1 AS x").arg(d.currentTimestamp())));
  ASSERT_TRUE(now.next());
  ASSERT_TRUE(now.dateTime("x").has_value());
  EXPECT_LT(std::abs(now.dateTime("x")->secsTo(QDateTime::currentDateTime())), 120);
}

TEST_P(DbTest, TextComparisonsIgnoreCaseAndTrailingBlanksAndMatchWildcardsLiterally) {
  const auto& d = conn_->dialect();
  exec(Statement("CREATE TABLE N (name varchar(40))"));
  const QStringList names = {"KIM", "kim  ", "KIMBERLY", "KIXM", "x' OR '1'='1", "50%", "5000", "A_B", "AXB",
                             "C\\D", "CD", "O'NEIL"};
  for (const auto& n : names) exec(Statement("INSERT INTO N VALUES (?)", {n}));

  auto matches = [&](const QString& condition, const QString& value) {
    QStringList out;
    auto c = conn_->exec(Statement("SELECT name FROM N WHERE " + condition + " ORDER BY name", {value}));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    while (c.next()) out << c.text("name");
    out.sort();
    return out;
  };
  const QString eq = d.textEquals("name"), like = d.textLike("name");
  EXPECT_EQ(matches(eq, db::Dialect::textValue("Kim ")), QStringList({"KIM", "kim  "}));
  EXPECT_EQ(matches(eq, "O'NEIL"), QStringList({"O'NEIL"}));
  // A key (a Patient ID) as the archive keys it: case counts, blanks around it are padding.
  EXPECT_EQ(matches(d.keyEquals("name"), db::Dialect::keyValue(" kim ")), QStringList({"kim  "}));
  EXPECT_EQ(matches(d.keyEquals("name"), db::Dialect::keyValue("KIM")), QStringList({"KIM"}));
  EXPECT_EQ(matches(like, db::Dialect::likePattern("KI*M")), QStringList({"KIM", "KIXM", "kim  "}));
  EXPECT_EQ(matches(like, db::Dialect::likePattern("kim*")), QStringList({"KIM", "KIMBERLY", "kim  "}));

  // Hostile values match only themselves.
  const struct {
    const char* value;
    const char* only;
  } hostile[] = {{"x' OR '1'='1", "x' OR '1'='1"}, {"50%", "50%"}, {"A_B", "A_B"}, {"C\\D", "C\\D"}};
  for (const auto& h : hostile) {
    EXPECT_EQ(matches(like, db::Dialect::likePattern(h.value)), QStringList({h.only})) << h.value;
    EXPECT_EQ(matches(eq, h.value), QStringList({h.only})) << h.value;
  }
  EXPECT_TRUE(matches(like, db::Dialect::likePattern("%")).isEmpty());
  EXPECT_TRUE(matches(like, db::Dialect::likePattern("_")).isEmpty());
}

// Case is ignored in every script, not in ASCII alone: SQLite's own UPPER and LIKE fold ASCII
// only, and so does PostgreSQL in a C-locale database (the test cluster's).
TEST_P(DbTest, TextComparisonsIgnoreCaseInEveryScript) {
  const auto& d = conn_->dialect();
  exec(Statement("CREATE TABLE U (name varchar(40))"));
  for (const QString& n :
       {QStringLiteral("M\u00DCLLER"), QStringLiteral("\u00E9mile "), QStringLiteral("\u03A0\u0391\u03A0\u0391\u03A3"),
        QStringLiteral("\u0418\u0412\u0410\u041D\u041E\u0412"), QStringLiteral("DOE"), QStringLiteral("MULLER")})
    exec(Statement("INSERT INTO U VALUES (?)", {n}));
  auto matches = [&](const QString& condition, const QString& value) {
    QStringList out;
    auto c = conn_->exec(Statement("SELECT name FROM U WHERE " + condition, {value}));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    while (c.next()) out << c.text("name");
    out.sort();
    return out;
  };
  const struct {
    const char* key;
    QStringList equal, like;  // what the key matches as a value and as a pattern with "*" after it
  } cases[] = {
      {"m\u00fcller", {"M\u00DCLLER"}, {"M\u00DCLLER"}},
      {"\u00c9MILE", {"\u00E9mile "}, {"\u00E9mile "}},
      {"\u03c0\u03b1\u03c0\u03b1\u03c3", {"\u03A0\u0391\u03A0\u0391\u03A3"}, {"\u03A0\u0391\u03A0\u0391\u03A3"}},
      {"\u0438\u0432\u0430\u043d", {}, {"\u0418\u0412\u0410\u041D\u041E\u0412"}},
      {"mu", {}, {"MULLER"}},
      {"doe", {"DOE"}, {"DOE"}},
  };
  for (const auto& c : cases) {
    const QString key = QString::fromUtf8(c.key);
    SCOPED_TRACE(key.toStdString());
    EXPECT_EQ(matches(d.textEquals("name"), db::Dialect::textValue(key)), c.equal);
    EXPECT_EQ(matches(d.textLike("name"), db::Dialect::likePattern(key + QStringLiteral("*"))), c.like);
  }
}

TEST_P(DbTest, SafeIntegerSortsBlanksAndTextAsZero) {
  exec(Statement("CREATE TABLE S (n varchar(10))"));
  for (const char* v : {"10", "9", "", "abc", "2", " 7"}) exec(Statement("INSERT INTO S VALUES (?)", {v}));
  const QString key = conn_->dialect().safeInteger("n");
  auto c = conn_->exec(Statement(QStringLiteral("SELECT n, %1 AS k FROM S ORDER BY %1, n").arg(key)));
  QStringList order;
  QList<int> keys;
  while (c.next()) {
    order << c.text("n");
    keys << c.value("k").toInt();
  }
  EXPECT_EQ(order, QStringList({"", "abc", "2", " 7", "9", "10"}));
  EXPECT_EQ(keys, QList<int>({0, 0, 2, 7, 9, 10}));
}

TEST_P(DbTest, MigrationsReachCurrentVersionOnceAndUpsertsKeepOneRow) {
  migrate();
  EXPECT_EQ(db::schemaVersion(*conn_, db::kDicomComponent), 4);
  for (const char* t : {"PatientTable", "StudyTable", "SeriesTable", "ImageTable", "ImageRetrievalView", "Events",
                        "Configuration", "Fields", "RemoteAETs", "InstitutionTable", "KeyImages", "PredefWL",
                        "Settings"})
    EXPECT_TRUE(scalar(Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t))).isValid()) << t;

  // A second run changes nothing.
  exec(Statement("INSERT INTO Configuration (LocalAET, DBVersion) VALUES (?, ?)", {"TAVREN", "1"}));
  auto again = db::migrateDicomDatabase(*conn_);
  ASSERT_TRUE(again.ok) << again.error.toStdString();
  EXPECT_EQ(again.fromVersion, 4);
  EXPECT_EQ(again.toVersion, 4);
  EXPECT_TRUE(again.log.isEmpty());
  EXPECT_EQ(scalar(Statement("SELECT DBVersion FROM Configuration")).toString(), "1");

  // Upserts on the unique keys: one row per study, the later values win.
  const auto& d = conn_->dialect();
  const QString upsert = d.upsert("StudyTable", {"StudyUID"}, {"StudyUID", "PatientID_FKey", "StudyDate"},
                                  {"PatientID_FKey"});
  exec(Statement(upsert, {"1.2.3", "P1", QDate(2022, 3, 7)}));
  exec(Statement(upsert, {"1.2.3", "P2", QDate(2023, 1, 1)}));
  EXPECT_EQ(scalar(Statement("SELECT COUNT(*) FROM StudyTable")).toInt(), 1);
  EXPECT_EQ(scalar(Statement("SELECT PatientID_FKey FROM StudyTable")).toString(), "P2");
  exec(Statement("INSERT INTO ImageTable (InstanceUID) VALUES (?)", {"9"}));
  EXPECT_FALSE(conn_->exec(Statement("INSERT INTO ImageTable (InstanceUID) VALUES (?)", {"9"})).ok());

  // The retrieve view joins the four levels.
  exec(Statement("INSERT INTO PatientTable (PatientID) VALUES (?)", {"P2"}));
  exec(Statement("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, SeriesNumber) VALUES (?, ?, ?)",
                 {"1.2.3.4", "1.2.3", "2"}));
  exec(Statement("UPDATE ImageTable SET SeriesUID_FKey = ?, Filename = ?, InstanceNumber = ?",
                 {"1.2.3.4", "D:\\IMAGES\\x.dcm", "7"}));
  auto v = conn_->exec(Statement("SELECT * FROM ImageRetrievalView WHERE StudyUID = ?", {"1.2.3"}));
  ASSERT_TRUE(v.next()) << v.error().toStdString();
  EXPECT_EQ(v.text("PatientID"), "P2");
  EXPECT_EQ(v.text("FileName"), "D:\\IMAGES\\x.dcm");
  EXPECT_EQ(v.date("StudyDate"), QDate(2022, 3, 7));
  EXPECT_EQ(v.text("InstanceNumber"), "7");
}

// An older database that already had one of the two forwarding columns.
struct PartialCase {
  const char* name;
  bool hasSendStatus;
  bool hasSyncStatus;
};

TEST_P(DbTest, OldPartialSchemaIsCompleted) {
  const PartialCase cases[] = {{"SendStatus only", true, false}, {"SyncStatus only", false, true}};
  for (const auto& pc : cases) {
    SCOPED_TRACE(pc.name);
    std::string skip;
    auto settings = test::freshDatabase(GetParam(), folders_.root(), &skip);
    ASSERT_TRUE(settings) << skip;
    auto c = Connection::open(*settings);
    ASSERT_TRUE(c);
    auto run = [&](const QString& sql) {
      auto r = c->exec(Statement(sql));
      ASSERT_TRUE(r.ok()) << r.error().toStdString() << " " << sql.toStdString();
    };
    const QString dicom = c->dialect().table("DICOM", "");
    run("CREATE TABLE " + dicom + "StudyTable (StudyUID varchar(64), PatientID_FKey varchar(64), StudyDate " +
        c->dialect().type(db::ColumnType::Date) + (pc.hasSendStatus ? ", SendStatus varchar(3))" : ")"));
    run("CREATE TABLE " + dicom + "ImageTable (InstanceUID varchar(64), SeriesUID_FKey varchar(64), " +
        "InstanceNumber varchar(16), Filename varchar(255)" + (pc.hasSyncStatus ? ", SyncStatus varchar(1))" : ")"));
    run("INSERT INTO " + dicom + "StudyTable (StudyUID) VALUES ('1.2')");
    run("INSERT INTO " + dicom + "ImageTable (InstanceUID) VALUES ('1.2.3')");

    auto r = db::migrateDicomDatabase(*c);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    auto value = [&](const char* sql) {
      auto q = c->exec(Statement(sql));
      EXPECT_TRUE(q.next()) << q.error().toStdString();
      return q.value(0);
    };
    // The column that was missing arrives with its mark; the one present keeps its value.
    EXPECT_EQ(value("SELECT SendStatus FROM StudyTable").toString(), pc.hasSendStatus ? "" : "1");
    EXPECT_EQ(value("SELECT SendStatus FROM StudyTable").isNull(), pc.hasSendStatus);
    EXPECT_EQ(value("SELECT SyncStatus FROM ImageTable").isNull(), pc.hasSyncStatus);
    EXPECT_EQ(value("SELECT ModalitiesinStudy FROM StudyTable").isNull(), true);
    EXPECT_EQ(db::schemaVersion(*c, db::kDicomComponent), 4);
  }
}

TEST_P(DbTest, KeptStatementsSurviveSchemaChanges) {
  exec(Statement("CREATE TABLE K (a varchar(10))"));
  exec(Statement("INSERT INTO K VALUES (?)", {"x"}));
  const Statement select("SELECT * FROM K WHERE a = ?", {"x"});
  EXPECT_EQ(conn_->exec(select).columnCount(), 1);
  exec(Statement("ALTER TABLE K ADD COLUMN b integer"));
  auto c = conn_->exec(select);
  ASSERT_TRUE(c.ok()) << c.error().toStdString();
  EXPECT_EQ(c.columnCount(), 2);
  EXPECT_TRUE(c.next());
  // A kept statement that writes.
  const Statement update("UPDATE K SET a = ? WHERE a = ?", {"y", "x"});
  exec(update);
  exec(Statement("ALTER TABLE K ADD COLUMN d integer"));
  exec(Statement("UPDATE K SET a = ? WHERE a = ?", {"x", "y"}));
  exec(update);
  EXPECT_EQ(scalar(Statement("SELECT a FROM K")).toString(), "y");
}

// Kept statements that read, while another connection changes the table under them (SQLite
// prepares them again by itself; the driver must not read them with the old columns).
TEST_P(DbTest, KeptReadingStatementsFollowAnotherConnectionsSchemaChange) {
  auto other = Connection::open(settings_);
  ASSERT_TRUE(other);
  exec(Statement("CREATE TABLE DICOM.KS (a varchar(10), b integer)"));
  exec(Statement("INSERT INTO DICOM.KS (a) VALUES (?)", {"y"}));
  const Statement named("SELECT b, a FROM DICOM.KS WHERE a = ?", {"y"});
  const Statement counted("SELECT count(*) AS n FROM DICOM.KS WHERE a = ?", {"y"});
  const Statement star("SELECT * FROM DICOM.KS WHERE a = ?", {"y"});
  for (const char* change : {"ALTER TABLE DICOM.KS ADD COLUMN e integer", "ALTER TABLE DICOM.KS ADD COLUMN f varchar(5)",
                             "UPDATE DICOM.KS SET b = 7"}) {
    for (const auto* s : {&named, &counted, &star}) ASSERT_TRUE(conn_->exec(*s).ok());
    const auto changed = other->exec(Statement(change));
    ASSERT_TRUE(changed.ok()) << change << " " << changed.error().toStdString();
    auto n = conn_->exec(named);
    ASSERT_TRUE(n.ok()) << change << " " << n.error().toStdString();
    EXPECT_EQ(n.columnCount(), 2);
    ASSERT_TRUE(n.next());
    EXPECT_EQ(n.text("a"), "y");
    EXPECT_EQ(n.columnName(0).toLower(), "b");
    auto c = conn_->exec(counted);
    ASSERT_TRUE(c.ok() && c.next()) << change;
    EXPECT_EQ(c.value("n").toInt(), 1);
    auto all = conn_->exec(star);
    ASSERT_TRUE(all.ok() && all.next()) << change;
    EXPECT_EQ(all.text("a"), "y");
  }
  auto all = conn_->exec(star);
  EXPECT_EQ(all.columnCount(), 4);
  ASSERT_TRUE(all.next());
  EXPECT_EQ(all.value("b").toInt(), 7);
}

// While a checkpointer runs, the writer leaves its write-ahead log alone and the other thread
// copies it into the database file; afterwards the writer checkpoints by itself again.
TEST_P(DbTest, CheckpointsMoveToTheirOwnThread) {
  if (GetParam() != Backend::SQLite) {
    db::WalCheckpointer none(*conn_);
    EXPECT_FALSE(none.active());
    return;
  }
  const auto autoCheckpoint = [&] { return scalar(Statement("PRAGMA DICOM.wal_autocheckpoint")).toInt(); };
  const auto fileSize = [&] {
    struct stat st {};
    ::stat((settings_.directory + "/DICOM.sqlite").toStdString().c_str(), &st);
    return st.st_size;
  };
  exec(Statement("CREATE TABLE DICOM.W (a varchar(200))"));
  exec(Statement("PRAGMA DICOM.wal_checkpoint(TRUNCATE)"));
  const auto before = fileSize();
  {
    db::WalCheckpointer idle(*conn_, std::chrono::hours(1));
    ASSERT_TRUE(idle.active());
    EXPECT_EQ(autoCheckpoint(), 0);
    for (int i = 0; i < 300; ++i) exec(Statement("INSERT INTO DICOM.W VALUES (?)", {QString(150, QChar('x'))}));
    EXPECT_EQ(fileSize(), before);  // all of it still in the log
    EXPECT_EQ(idle.checkpoints(), 0);
  }
  EXPECT_EQ(autoCheckpoint(), 1000);
  {
    db::WalCheckpointer busy(*conn_, std::chrono::milliseconds(5));
    test::waitUntil([&] { return busy.checkpoints() >= 2; }, 5000, 5);
    EXPECT_GE(busy.checkpoints(), 2);
    EXPECT_GT(fileSize(), before + 40000);
    exec(Statement("INSERT INTO DICOM.W VALUES (?)", {"y"}));
  }
  EXPECT_EQ(scalar(Statement("SELECT count(*) FROM DICOM.W")).toInt(), 301);
}

TEST_P(DbTest, TransactionRollsBackUnlessCommitted) {
  exec(Statement("CREATE TABLE R (a integer)"));
  {
    db::Transaction t(*conn_);
    ASSERT_TRUE(t.active());
    exec(Statement("INSERT INTO R VALUES (?)", {1}));
  }
  {
    db::Transaction t(*conn_);
    exec(Statement("INSERT INTO R VALUES (?)", {2}));
    EXPECT_TRUE(t.commit());
  }
  EXPECT_EQ(scalar(Statement("SELECT SUM(a) FROM R")).toInt(), 2);
}

TEST_P(DbTest, FailedMigrationRecordsNoVersion) {
  std::vector<db::Migration> list = {
      {1, "one", [](db::MigrationContext& ctx) {
         return ctx.createTable("M1", "a integer") != db::MigrationContext::Outcome::Failed;
       }},
      {2, "two", [](db::MigrationContext& ctx) {
         ctx.createTable("M2", "a integer");
         return ctx.exec(Statement("SELECT nope FROM M1"));
       }},
  };
  auto r = db::runMigrations(*conn_, "sample", "DICOM", list);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.toVersion, 1);
  EXPECT_EQ(db::schemaVersion(*conn_, "sample"), 1);
  db::MigrationContext ctx(*conn_, "DICOM");
  EXPECT_TRUE(ctx.tableExists("M1"));
  EXPECT_FALSE(ctx.tableExists("M2"));  // rolled back with its version
}

// Programs that start together on an empty database take turns on its schema: every one of
// them succeeds, each step runs once, and the version is recorded.
TEST_P(DbTest, ProgramsMigratingAtOnceTakeTurns) {
  conn_.reset();
  constexpr int kPrograms = 4;
  std::vector<db::MigrationResult> results(kPrograms);
  std::vector<QString> errors(kPrograms);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kPrograms; ++i)
    threads.emplace_back([&, i] {
      auto c = Connection::open(settings_, &errors[i]);
      ++ready;
      while (ready < kPrograms) std::this_thread::yield();
      if (!c) return;
      results[i] = db::migrateDicomDatabase(*c);
      if (results[i].ok) {
        const auto more = db::migrateResultTables(*c);
        if (!more.ok) results[i] = more;
      }
    });
  for (auto& t : threads) t.join();
  int created = 0;
  for (int i = 0; i < kPrograms; ++i) {
    EXPECT_TRUE(results[i].ok) << errors[i].toStdString() << results[i].error.toStdString();
    if (results[i].fromVersion == 0) ++created;
  }
  EXPECT_EQ(created, 1);
  conn_ = Connection::open(settings_);
  ASSERT_TRUE(conn_);
  EXPECT_EQ(db::schemaVersion(*conn_, db::kDicomComponent), 4);

  // A nested hold on one connection does not wait for itself.
  db::SchemaLock outer(*conn_);
  ASSERT_TRUE(outer.held()) << outer.error().toStdString();
  EXPECT_TRUE(db::migrateDicomDatabase(*conn_).ok);
}

// The archive lock across programs (connections): a second holder waits, or gives up after its
// wait with the reason; a hold nests on its own connection; a closed connection lets go.
TEST_P(DbTest, TheArchiveLockIsOneHolderAtATime) {
  auto other = Connection::open(settings_);
  ASSERT_TRUE(other);
  {
    db::ArchiveLock held(*conn_);
    ASSERT_TRUE(held.held()) << held.error().toStdString();
    db::ArchiveLock nested(*conn_, 0);
    EXPECT_TRUE(nested.held());
    db::ArchiveLock waiting(*other, 50);
    EXPECT_FALSE(waiting.held());
    EXPECT_TRUE(other->lastLockTimedOut());
    EXPECT_TRUE(waiting.error().contains(QStringLiteral("held by another program"))) << waiting.error().toStdString();
  }
  {
    db::ArchiveLock now(*other, 0);
    EXPECT_TRUE(now.held()) << now.error().toStdString();
    other->close();
  }
  db::ArchiveLock after(*conn_, 2000);
  EXPECT_TRUE(after.held()) << after.error().toStdString();
}

// Receipts hold the archive lock shared, edits and rewrites exclusively, across programs
// (connections): receipts run together, an edit waits for every receipt in flight and every
// receipt for an edit. On one connection an exclusive hold covers a shared one inside it; an
// exclusive one inside a shared hold is refused, not waited for.
TEST_P(DbTest, ReceiptsShareTheArchiveLockAndEditsHoldItAlone) {
  using Mode = Connection::LockMode;
  auto second = Connection::open(settings_), edit = Connection::open(settings_);
  ASSERT_TRUE(second && edit);
  {
    auto first = std::make_unique<db::ArchiveLock>(*conn_, 0, Mode::Shared);
    ASSERT_TRUE(first->held()) << first->error().toStdString();
    db::ArchiveLock together(*second, 0, Mode::Shared);
    EXPECT_TRUE(together.held()) << together.error().toStdString();
    {
      db::ArchiveLock waits(*edit, 50);
      EXPECT_FALSE(waits.held());
      EXPECT_TRUE(edit->lastLockTimedOut());
    }
    // One receipt still in flight holds the edit off.
    first.reset();
    db::ArchiveLock stillWaits(*edit, 50);
    EXPECT_FALSE(stillWaits.held());
  }
  {
    db::ArchiveLock alone(*edit, 2000);
    ASSERT_TRUE(alone.held()) << alone.error().toStdString();
    EXPECT_TRUE(edit->holdsArchiveLockExclusively());
    db::ArchiveLock receipt(*conn_, 50, Mode::Shared);
    EXPECT_FALSE(receipt.held());
    EXPECT_TRUE(conn_->lastLockTimedOut());
    db::ArchiveLock inside(*edit, 0, Mode::Shared);
    EXPECT_TRUE(inside.held());
    EXPECT_TRUE(edit->holdsArchiveLockExclusively());
  }
  {
    db::ArchiveLock receipt(*conn_, 2000, Mode::Shared);
    ASSERT_TRUE(receipt.held()) << receipt.error().toStdString();
    EXPECT_FALSE(conn_->holdsArchiveLockExclusively());
    db::ArchiveLock nested(*conn_, 0, Mode::Shared);
    EXPECT_TRUE(nested.held());
    db::ArchiveLock upgrade(*conn_, 0);
    EXPECT_FALSE(upgrade.held());
    EXPECT_FALSE(conn_->lastLockTimedOut());
    EXPECT_TRUE(upgrade.error().contains(QStringLiteral("held shared by this connection"))) << upgrade.error().toStdString();
    // The refused upgrade let go of nothing: the shared hold still keeps edits out.
    db::ArchiveLock waits(*edit, 50);
    EXPECT_FALSE(waits.held());
  }
  db::ArchiveLock after(*edit, 2000);
  EXPECT_TRUE(after.held()) << after.error().toStdString();
}

// An edit that waits for a long send (a move holding the lock shared) keeps no receipt waiting,
// and a send begun after the edit started waiting waits behind it: one order on both databases.
TEST_P(DbTest, AnEditWaitingForASendHoldsOffLaterSendsButNoReceipt) {
  using Mode = Connection::LockMode;
  auto receipt = Connection::open(settings_), later = Connection::open(settings_);
  ASSERT_TRUE(receipt && later);
  auto send = std::make_unique<db::ArchiveLock>(*conn_, 0, Mode::SharedAfterEdits);
  ASSERT_TRUE(send->held()) << send->error().toStdString();
  std::atomic<bool> editHeld = false, letGo = false;
  // A connection is used on the thread that opened it.
  const auto editor = [&](const std::function<void(bool)>& held) {
    return std::thread([&, held] {
      auto edit = Connection::open(settings_);
      if (!edit) return held(false);
      db::ArchiveLock lock(*edit);  // as an edit asks: waiting as long as it takes
      held(lock.held());
    });
  };
  std::thread first = editor([&](bool held) {
    editHeld = held;
    test::waitUntil([&] { return letGo.load(); }, 30000);
  });
  // Announced: a later send no longer gets in.
  EXPECT_TRUE(test::waitUntil([&] { return !db::ArchiveLock(*later, 0, Mode::SharedAfterEdits).held(); }, 10000));
  {
    db::ArchiveLock in(*receipt, 2000, Mode::Shared);
    EXPECT_TRUE(in.held()) << in.error().toStdString();
  }
  {
    db::ArchiveLock behind(*later, 50, Mode::SharedAfterEdits);
    EXPECT_FALSE(behind.held());
    EXPECT_TRUE(later->lastLockTimedOut());
  }
  EXPECT_FALSE(editHeld.load());
  send.reset();
  EXPECT_TRUE(test::waitUntil([&] { return editHeld.load(); }, 10000));
  EXPECT_FALSE(db::ArchiveLock(*later, 0, Mode::SharedAfterEdits).held());
  EXPECT_FALSE(db::ArchiveLock(*receipt, 0, Mode::Shared).held());
  letGo = true;
  first.join();
  auto after = std::make_unique<db::ArchiveLock>(*later, 2000, Mode::SharedAfterEdits);
  EXPECT_TRUE(after->held()) << after->error().toStdString();
  // A send lets go of the intent once it holds the lock: an edit asked for now announces itself.
  std::thread next = editor([](bool) {});
  EXPECT_TRUE(test::waitUntil([&] { return !db::ArchiveLock(*receipt, 0, Mode::SharedAfterEdits).held(); }, 10000));
  after.reset();
  next.join();
}

TEST_P(DbTest, LogicalNamesAreOneDatabaseWhateverTheirSpelling) {
  // The programs spell the same database several ways; every spelling reaches the same rows,
  // from one connection and from another that opened it under a different spelling.
  const QStringList spellings = {"Patient_Data", "patient_data", "PATIENT_DATA"};
  for (const QString& name : spellings) ASSERT_TRUE(conn_->ensureDatabase(name));
  exec(Statement("CREATE TABLE patient_data.tbmaster (HospNum varchar(10))"));
  for (int i = 0; i < spellings.size(); ++i)
    exec(Statement(QStringLiteral("INSERT INTO %1.tbmaster VALUES (?)").arg(spellings[i]), {QString::number(i)}));
  auto other = Connection::open(settings_, nullptr, {"DICOM", "PATIENT_DATA"});
  ASSERT_TRUE(other);
  for (const QString& name : spellings) {
    auto c = other->exec(Statement(QStringLiteral("SELECT COUNT(*) FROM %1.TbMaster").arg(name)));
    ASSERT_TRUE(c.next()) << c.error().toStdString();
    EXPECT_EQ(c.value(0).toInt(), 3) << name.toStdString();
  }
  if (GetParam() == Backend::SQLite) {
    const QStringList files = QDir(settings_.directory).entryList({"*.sqlite"});
    EXPECT_EQ(files.filter("patient_data", Qt::CaseInsensitive).size(), 1) << files.join(' ').toStdString();
  }
}

TEST_P(DbTest, MoreLogicalDatabasesThanSqliteAttachesAtOnce) {
  // The client's connection reaches a dozen databases; each keeps its rows when others take
  // its place, and one statement can join the first and the last.
  QStringList names;
  for (int i = 1; i <= 12; ++i) names << QStringLiteral("Db%1").arg(i);
  auto c = Connection::open(settings_, nullptr, QStringList{"DICOM"} + names);
  ASSERT_TRUE(c);
  for (const QString& n : names) {
    ASSERT_TRUE(c->exec(Statement(QStringLiteral("CREATE TABLE %1.T (n varchar(10))").arg(n))).ok()) << n.toStdString();
    ASSERT_TRUE(c->exec(Statement(QStringLiteral("INSERT INTO %1.T VALUES (?)").arg(n.toUpper()), {n})).ok());
  }
  for (int round = 0; round < 2; ++round)
    for (const QString& n : names) {
      auto r = c->exec(Statement(QStringLiteral("SELECT n FROM %1.t").arg(n.toLower())));
      ASSERT_TRUE(r.next()) << n.toStdString() << ": " << r.error().toStdString();
      EXPECT_EQ(r.text("n"), n);
    }
  auto joined = c->exec(Statement("SELECT a.n || b.n FROM Db1.T a, Db12.T b"));
  ASSERT_TRUE(joined.next()) << joined.error().toStdString();
  EXPECT_EQ(joined.value(0).toString(), "Db1Db12");
}

INSTANTIATE_TEST_SUITE_P(Db, DbTest, test::allBackends(), test::backendName);

// A PostgreSQL server restarted under an open connection (over TCP, as sites run it).
class DbRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cluster_.ready()) return;
    if (cluster_.missing()) TAVREN_MISSING_TOOL() << cluster_.reason();
    FAIL() << cluster_.reason();
  }
  void restart() {
    ASSERT_TRUE(cluster_.stop());
    ASSERT_TRUE(cluster_.start()) << cluster_.reason();
  }
  int count(Connection& c) {
    auto r = c.exec(Statement("SELECT count(*) FROM T WHERE k > ?", {0}));
    EXPECT_TRUE(r.ok()) << r.error().toStdString();
    return r.next() ? r.value(0).toInt() : -1;
  }
  test::OwnCluster cluster_;
};

TEST_F(DbRestart, FirstStatementAfterTheServerIsBackRunsAndNoneWhileItIsDown) {
  QString error;
  auto c = Connection::open(cluster_.settings(), &error, {QStringLiteral("DICOM"), QStringLiteral("PACS")});
  ASSERT_TRUE(c) << error.toStdString();
  ASSERT_TRUE(c->exec(Statement("CREATE TABLE T (k integer)")).ok());
  ASSERT_TRUE(c->exec(Statement("INSERT INTO T VALUES (?)", {1})).ok());
  ASSERT_EQ(count(*c), 1);  // a statement kept prepared on the server

  // Restarted while idle: the first statements run, kept or not, in the databases it had.
  restart();
  auto inserted = c->exec(Statement("INSERT INTO T VALUES (?)", {2}));
  EXPECT_TRUE(inserted.ok()) << inserted.error().toStdString();
  EXPECT_EQ(count(*c), 2);
  EXPECT_TRUE(c->exec(Statement("CREATE TABLE PACS.P (a integer)")).ok());

  // While it is down every statement fails, and each tries again; none is lost once it is back.
  ASSERT_TRUE(cluster_.stop());
  for (int i = 0; i < 2; ++i) {
    auto down = c->exec(Statement("INSERT INTO T VALUES (?)", {3}));
    EXPECT_FALSE(down.ok());
    EXPECT_FALSE(down.error().isEmpty());
  }
  EXPECT_FALSE(c->ensureOpen());
  ASSERT_TRUE(cluster_.start()) << cluster_.reason();
  EXPECT_TRUE(c->ensureOpen());
  EXPECT_TRUE(c->isOpen());
  EXPECT_EQ(count(*c), 2);

  // Lost inside a transaction: the rest of it does not run on its own in a new session, and
  // nothing of it stays; the statement after its end runs.
  {
    db::Transaction t(*c);
    ASSERT_TRUE(t.active());
    ASSERT_TRUE(c->exec(Statement("INSERT INTO T VALUES (?)", {4})).ok());
    restart();
    EXPECT_FALSE(c->exec(Statement("INSERT INTO T VALUES (?)", {5})).ok());
    EXPECT_FALSE(t.commit());
  }
  EXPECT_EQ(count(*c), 2);

  // close() is for good.
  c->close();
  EXPECT_FALSE(c->exec(Statement("SELECT 1")).ok());
}

// The server gone under a session that keeps prepared statements: a statement says in one line
// that the connection was lost, and closing the dead session has the driver free none of them
// there (it warned "Unable to free statement" once for each).
TEST_F(DbRestart, ALostSessionIsSaidInOneLineAndClosesWithoutAWarningPerKeptStatement) {
  QString error;
  auto c = Connection::open(cluster_.settings(), &error, {QStringLiteral("DICOM")});
  ASSERT_TRUE(c) << error.toStdString();
  ASSERT_TRUE(c->exec(Statement("CREATE TABLE T (k integer)")).ok());
  const auto kept = [](int i) { return Statement(QStringLiteral("SELECT count(*) FROM T WHERE k > %1 AND k < ?").arg(i), {9}); };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(c->exec(kept(i)).ok());

  ASSERT_TRUE(cluster_.stop());
  static QStringList warned;
  warned.clear();
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QLatin1String("Unable to free statement"))) warned << text;
  });
  c->close();
  qInstallMessageHandler(before);
  EXPECT_TRUE(warned.isEmpty()) << warned.join(QLatin1Char('\n')).toStdString();

  ASSERT_TRUE(cluster_.start()) << cluster_.reason();
  auto again = Connection::open(cluster_.settings(), &error, {QStringLiteral("DICOM")});
  ASSERT_TRUE(again) << error.toStdString();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(again->exec(kept(i)).ok());
  ASSERT_TRUE(cluster_.stop());
  const db::Cursor down = again->exec(kept(0));
  EXPECT_FALSE(down.ok());
  EXPECT_TRUE(down.error().startsWith("The database connection was lost")) << down.error().toStdString();
  EXPECT_FALSE(down.error().contains('\n')) << down.error().toStdString();
  ASSERT_TRUE(cluster_.start()) << cluster_.reason();
}

// A session the server ends under a statement (57P01, as on a restart) is said once, in one line,
// with the driver's first line; ending its transaction has the driver warn of nothing; a server
// down at start is said in one line too.
TEST_F(DbRestart, ASessionEndedUnderAStatementAndAServerDownAtStartAreSaidInOneLine) {
  QString error;
  auto c = Connection::open(cluster_.settings(), &error, {QStringLiteral("DICOM")});
  ASSERT_TRUE(c) << error.toStdString();
  static QStringList warned;
  warned.clear();
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QLatin1String("not open"))) warned << text;
  });
  {
    db::Transaction t(*c);
    ASSERT_TRUE(t.active());
    const db::Cursor ended = c->exec(Statement("SELECT pg_terminate_backend(pg_backend_pid()) WHERE 1 = ?", {1}));
    EXPECT_FALSE(ended.ok());
    EXPECT_TRUE(ended.error().startsWith("The database connection was lost (")) << ended.error().toStdString();
    EXPECT_TRUE(ended.error().contains("terminating connection")) << ended.error().toStdString();
    EXPECT_FALSE(ended.error().contains('\n')) << ended.error().toStdString();
    EXPECT_EQ(ended.error().count("connection was lost"), 1);
    EXPECT_FALSE(t.commit());
  }
  qInstallMessageHandler(before);
  EXPECT_TRUE(warned.isEmpty()) << warned.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(c->exec(Statement("SELECT 1")).ok());

  ASSERT_TRUE(cluster_.stop());
  EXPECT_FALSE(Connection::open(cluster_.settings(), &error, {QStringLiteral("DICOM")}));
  EXPECT_TRUE(error.startsWith("The database cannot be reached (")) << error.toStdString();
  EXPECT_TRUE(error.endsWith("): nothing was read or changed.")) << error.toStdString();
  EXPECT_FALSE(error.contains('\n')) << error.toStdString();
  ASSERT_TRUE(cluster_.start()) << cluster_.reason();
}

// No SQL Server runs here: its forms are pinned as text.
TEST(DbDialect, SqlServerDateAndTimeOfDay) {
  const db::Dialect d(db::Backend::ODBC);
  EXPECT_EQ(d.datePart("XRR.Transdate"), "CONVERT(date, XRR.Transdate)");
  EXPECT_EQ(d.timeOfDay("XRR.Transdate"), "CONVERT(time(0), XRR.Transdate)");
}

TEST(DbVersions, CompareAsNumbers) {
  EXPECT_GT(db::compareVersions("10", "9"), 0);
  EXPECT_LT(db::compareVersions("9", "10"), 0);
  EXPECT_EQ(db::compareVersions(" 9", "9"), 0);
  EXPECT_LT(db::compareVersions("", "1"), 0);
  EXPECT_LT(db::compareVersions("abc", "1"), 0);
}

TEST(DbConnectionSettings, ParsesProvidersAndKeepsThePasswordOutOfDescriptions) {
  test::TempSuiteFolders folders;
  const struct {
    const char* text;
    bool ok;
    Backend backend;
  } cases[] = {
      {"Provider=QPSQL;Server=db1;uid=pacs;pwd=s3cret;Database=tavren;Port=5433", true, Backend::PostgreSQL},
      {"PROVIDER=SQLOLEDB;Server=sql;uid=sa;pwd=x;Database=DICOM", true, Backend::ODBC},
      {"Provider=SQLite;Data Source=/srv/db", true, Backend::SQLite},
      {"Provider=Oracle;Server=x", false, Backend::SQLite},
      {"Provider=QPSQL;Port=abc", false, Backend::SQLite},
      {"Provider=QPSQL;garbage", false, Backend::SQLite},
  };
  for (const auto& c : cases) {
    QString error;
    auto s = db::parseConnectionString(c.text, &error);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (!s) {
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    EXPECT_EQ(s->backend, c.backend) << c.text;
    EXPECT_FALSE(s->describe().contains("s3cret"));
  }
  auto pg = db::parseConnectionString("Provider=QPSQL;Server=db1;uid=pacs;pwd=s3cret;Database=tavren;Port=5433");
  EXPECT_EQ(pg->host, "db1");
  EXPECT_EQ(pg->user, "pacs");
  EXPECT_EQ(pg->password, "s3cret");
  EXPECT_EQ(pg->port, 5433);
  EXPECT_EQ(db::parseConnectionString("Provider=SQLite;Data Source=/srv/db")->directory, "/srv/db");

  // No file: the embedded default under the data folder.
  auto def = db::readConnectionFile();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->backend, Backend::SQLite);
  EXPECT_EQ(def->directory.toStdString(), (folders.data() / "db").string());

  // A file with a password that others could read is narrowed to 0600.
  std::filesystem::create_directories(folders.config());
  const auto file = folders.config() / "DBServer.txt";
  std::ofstream(file) << "Provider=QPSQL;Server=h;uid=u;pwd=p;Database=d\nsecond line ignored\n";
  ::chmod(file.c_str(), 0644);
  QString error, warning;
  auto read = db::readConnectionFile("DBServer.txt", &error, &warning);
  ASSERT_TRUE(read) << error.toStdString();
  EXPECT_EQ(read->database, "d");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(warning.contains("pwd=p"));
}

}  // namespace

// A log line shows each value where its "?" stands; a "?" inside a quoted literal is no placeholder.
TEST(StatementLogText, ValuesTakeThePlaceOfTheirPlaceholders) {
  const struct {
    db::Statement statement;
    const char* shown;
  } cases[] = {
      {{"INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {QStringLiteral("O'NEIL"), 7, QVariant()}},
       "INSERT INTO t (a, b, c) VALUES ('O''NEIL', 7, NULL)"},
      {{"SELECT '?' FROM t WHERE a = ? AND b = ?", {QStringLiteral("x"), QDateTime(QDate(2026, 3, 7), QTime(9, 5))}},
       "SELECT '?' FROM t WHERE a = 'x' AND b = '2026-03-07 09:05:00'"},
      {{"SELECT ? , ?", {QStringLiteral("only one")}}, "SELECT 'only one' , ?"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::StatementLogText(c.statement), QString::fromLatin1(c.shown));
}
