// The forwarding marks by hand and the sync status report over the browse grid, on both backends.
#include "AdminTestSupport.h"
#include "platform/db/ArchiveSchema.h"
#include "platform/print/tests/PdfText.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <fstream>

#include <sys/stat.h>

using namespace tavren;
using namespace tavren::server;
using admin::Maintenance;

namespace {

const QDate kListedDay(2026, 4, 2);
const QDate kOtherDay(2026, 4, 9);

class ForwardingTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (!ready()) return;
    patient(QStringLiteral("P1"), QStringLiteral("DOE"), QStringLiteral("ANN"));
    patient(QStringLiteral("P2"), QStringLiteral("ROE"), QStringLiteral("BEN"));
    patient(QStringLiteral("P3"), QStringLiteral("POE"), QStringLiteral("CY"));
    // One study with an unsent image, one without images, one with a series past a thousand.
    study(QStringLiteral("1.1"), QStringLiteral("P1"), kListedDay, {}, QTime(9, 0));
    series(QStringLiteral("1.1.1"), QStringLiteral("1.1"), QStringLiteral("CR"));
    image(QStringLiteral("1.1.1.1"), QStringLiteral("1.1.1"), QStringLiteral("1"), QStringLiteral("D:\\IMAGES\\a"));
    image(QStringLiteral("1.1.1.2"), QStringLiteral("1.1.1"), QStringLiteral("2"), QStringLiteral("D:\\IMAGES\\b"));
    exec(QStringLiteral("UPDATE ImageTable SET SyncStatus = '1' WHERE InstanceUID = '1.1.1.1'"));
    study(QStringLiteral("1.2"), QStringLiteral("P2"), kListedDay, {}, QTime(10, 0));
    study(QStringLiteral("1.3"), QStringLiteral("P3"), kListedDay, {}, QTime(11, 0));
    series(QStringLiteral("1.3.1"), QStringLiteral("1.3"), QStringLiteral("CT"));
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                        "INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename, SyncStatus) "
                        "SELECT '1.3.1.' || CAST(i AS VARCHAR(8)), '1.3.1', CAST(i AS VARCHAR(8)), 'D:\\IMAGES\\c', '1' "
                        "FROM n"));
    // Not listed: another day.
    patient(QStringLiteral("P4"), QStringLiteral("LOE"));
    study(QStringLiteral("1.4"), QStringLiteral("P4"), kOtherDay);
    series(QStringLiteral("1.4.1"), QStringLiteral("1.4"), QStringLiteral("CR"));
    image(QStringLiteral("1.4.1.1"), QStringLiteral("1.4.1"), QStringLiteral("1"), QStringLiteral("D:\\IMAGES\\d"));
    exec(QStringLiteral("UPDATE StudyTable SET SendStatus = '1'"));
    exec(QStringLiteral("UPDATE ImageTable SET SyncStatus = '1' WHERE InstanceUID = '1.4.1.1'"));
    model->filter.AllDates = false;
    model->filter.Start = kListedDay;
  }
  // srvtool on this archive, its connection file written; empty where the test is not to run it
  // (the tool's verbs run once, on SQLite).
  QString srvtool() {
    if (!ready()) return {};
    if (GetParam() != db::Backend::SQLite) {
      []() { GTEST_SKIP() << "the tool's verbs run once, on SQLite"; }();
      return {};
    }
    test::app();
    const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
    if (!QFileInfo::exists(tool)) {
      [] { TAVREN_MISSING_TOOL() << "srvtool is not built"; }();
      return {};
    }
    test::writeConnectionFile(folders_.config(), settings_);
    return tool;
  }
  // The marks as "study:SendStatus" and "image:SyncStatus" texts (images of 1.3 summed up).
  QString marks() {
    QStringList out;
    db::Cursor c = db().exec(db::Statement(QStringLiteral("SELECT StudyUID, SendStatus FROM StudyTable ORDER BY StudyUID")));
    while (c.next()) out << c.text(QStringLiteral("StudyUID")) + QLatin1Char(':') + c.text(QStringLiteral("SendStatus"));
    c = db().exec(db::Statement(
        QStringLiteral("SELECT InstanceUID, SyncStatus FROM ImageTable WHERE SeriesUID_FKey <> '1.3.1' ORDER BY InstanceUID")));
    while (c.next()) out << c.text(QStringLiteral("InstanceUID")) + QLatin1Char(':') + c.text(QStringLiteral("SyncStatus"));
    out << QStringLiteral("1.3.1.*:%1/%2")
               .arg(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SeriesUID_FKey = '1.3.1' AND SyncStatus = '0'")))
               .arg(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SeriesUID_FKey = '1.3.1' AND SyncStatus = '1'")));
    return out.join(QLatin1Char(' '));
  }
  // What each server's forwarding owes, as "image:server" texts.
  QString owed() {
    QStringList out;
    db::Cursor c = db().exec(
        db::Statement(QStringLiteral("SELECT InstanceUID, Server FROM ForwardingOwed WHERE Owed = 1 ORDER BY InstanceUID, Server")));
    while (c.next()) out << c.text(QStringLiteral("InstanceUID")) + QLatin1Char(':') + c.text(QStringLiteral("Server"));
    return out.join(QLatin1Char(' '));
  }
  // Images owed by two servers, of a listed study and of one not listed.
  void oweToTwoServers() {
    ASSERT_TRUE(db::migrateArchiveTables(db()).ok);
    exec(QStringLiteral("INSERT INTO ForwardingOwed (InstanceUID, Server, Owed) VALUES ('1.1.1.2', 'AE1', 1), "
                        "('1.1.1.2', 'AE2', 1), ('1.4.1.1', 'AE1', 1)"));
  }
};

TEST_P(ForwardingTest, ReportCountsEveryImageOfTheListedStudies) {
  if (!ready()) return;
  model->Search_Exam(true);
  ASSERT_EQ(model->fgridPacs.rowCount(), 4);
  model->cmdSyncStatusReport_Click();
  EXPECT_EQ(model->txtSyncStatus.toStdString(),
            "Patients with unsent images:\r\n"
            "\r\nP1 DOE, ANN"
            "\r\n\r\nTotal Studies: 3"
            "\r\n\r\nTotal Studies Sent: 2"
            "\r\n\r\nTotal Studies Unsent: 1"
            "\r\n\r\nTotal Images: 1501/1502");
  QStringList column20;
  for (int r = 1; r < model->fgridPacs.rowCount(); ++r)
    column20 << model->fgridPacs.cell(r, 3) + QLatin1Char('=') + model->fgridPacs.cell(r, 20);
  column20.sort();
  EXPECT_EQ(column20.join(QLatin1Char(' ')).toStdString(), "1.1=1/2 1.2=0/0 1.3=1500/1500");
  EXPECT_EQ(model->SendStatusColour.value(QStringLiteral("1.1")), Maintenance::kUnsentColour);
  EXPECT_EQ(model->SendStatusColour.value(QStringLiteral("1.2")), Maintenance::kSentColour);
  EXPECT_EQ(model->SendStatusColour.value(QStringLiteral("1.3")), Maintenance::kSentColour);
  EXPECT_FALSE(model->CountImagesOnly);

  // "&Stop" (Loading cleared) after the first study: its counts and the totals so far.
  model->DoEvents = [&] { model->Loading = false; };
  model->cmdSyncStatusReport_Click();
  model->DoEvents = {};
  EXPECT_TRUE(model->txtSyncStatus.contains(QStringLiteral("\r\n\r\nTotal Studies: 1\r\n")))
      << model->txtSyncStatus.toStdString();
  EXPECT_FALSE(model->Loading);

  // An empty list: the heading and totals of zero.
  model->fgridPacs.rows.clear();
  model->cmdSyncStatusReport_Click();
  EXPECT_TRUE(model->txtSyncStatus.endsWith(QStringLiteral("\r\n\r\nTotal Images: 0/0")));
  EXPECT_TRUE(model->txtSyncStatus.contains(QStringLiteral("Total Studies: 0")));
}

TEST_P(ForwardingTest, ListedMarksChangeExactlyTheListedStudiesAndTheirImages) {
  if (!ready()) return;
  const QString before = marks();
  EXPECT_EQ(before.toStdString(), "1.1:1 1.2:1 1.3:1 1.4:1 1.1.1.1:1 1.1.1.2:0 1.4.1.1:1 1.3.1.*:0/1500");

  model->filter.AllDates = true;
  for (int index : {0, 1}) {
    const admin::EditOutcome r = model->cmdUpdatetoSent_Click(index);
    EXPECT_EQ(r.message, "Select a date range in Browse.");
    EXPECT_EQ(marks(), before);
  }

  model->filter.AllDates = false;
  admin::EditOutcome r = model->cmdUpdatetoSent_Click(0);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "DONE.");
  EXPECT_EQ(marks().toStdString(), "1.1:0 1.2:0 1.3:0 1.4:1 1.1.1.1:0 1.1.1.2:0 1.4.1.1:1 1.3.1.*:1500/0");
  // Marked sent by hand: owed by no server's forwarding any more, which sends by its own record.
  oweToTwoServers();
  r = model->cmdUpdatetoSent_Click(1);
  EXPECT_EQ(r.message, "DONE.");
  EXPECT_EQ(marks().toStdString(), "1.1:1 1.2:1 1.3:1 1.4:1 1.1.1.1:1 1.1.1.2:1 1.4.1.1:1 1.3.1.*:0/1500");
  EXPECT_EQ(owed(), "1.4.1.1:AE1");

  // The browse filter narrows it like the list: only CT.
  model->filter.CT = true;
  model->cmdUpdatetoSent_Click(0);
  EXPECT_EQ(marks().toStdString(), "1.1:1 1.2:1 1.3:0 1.4:1 1.1.1.1:1 1.1.1.2:1 1.4.1.1:1 1.3.1.*:1500/0");
}

// Every image the forwarding parked is counted and named by the report, of listed studies or not,
// and waits again after ResendParked (srvtool resend-parked): unsent, and still owed by the server
// that parked it alone.
TEST_P(ForwardingTest, ParkedImagesAreCountedAndPutBack) {
  if (!ready()) return;
  exec(QStringLiteral("UPDATE ImageTable SET SyncStatus = 'P' WHERE InstanceUID IN ('1.1.1.2', '1.4.1.1')"));
  ASSERT_TRUE(db::migrateArchiveTables(db()).ok);
  exec(QStringLiteral("INSERT INTO ForwardingOwed (InstanceUID, Server, Owed) VALUES ('1.1.1.2', 'AE1', 1), "
                      "('1.4.1.1', 'AE1', 1)"));
  model->Search_Exam(true);
  model->cmdSyncStatusReport_Click();
  EXPECT_TRUE(model->txtSyncStatus.endsWith(QStringLiteral("\r\n\r\nTotal Images: 1501/1502\r\n\r\nImages Parked: 2"
                                                           "\r\n1.1.1.2 P1 DOE, ANN\r\n1.4.1.1 P4 LOE, ANN")))
      << model->txtSyncStatus.toStdString();
  EXPECT_TRUE(model->txtSyncStatus.contains(QStringLiteral("\r\nP1 DOE, ANN")));
  const admin::EditOutcome r = model->ResendParked();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message.toStdString(), "2 parked image(s) wait to be forwarded again.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SyncStatus = 'P'")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE InstanceUID IN ('1.1.1.2', '1.4.1.1') AND "
                                 "SyncStatus = '0'")),
            2);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ForwardingOwed WHERE InstanceUID IN ('1.1.1.2', '1.4.1.1') "
                                 "AND Server = 'AE1' AND Owed = 1")),
            2);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ForwardingOwed")), 2);
  model->cmdSyncStatusReport_Click();
  EXPECT_FALSE(model->txtSyncStatus.contains(QStringLiteral("Parked"))) << model->txtSyncStatus.toStdString();
}

TEST_P(ForwardingTest, ResetSyncAndEverythingToSent) {
  if (!ready()) return;
  model->txtInstanceUID.clear();
  admin::EditOutcome r = model->cmdResetSyncStatus_Click();
  EXPECT_TRUE(r.nothing);
  EXPECT_TRUE(r.message.isEmpty());
  model->txtInstanceUID = QStringLiteral("9.9");
  EXPECT_EQ(model->cmdResetSyncStatus_Click().message, "InstanceUID UID not Found");
  model->txtInstanceUID = QStringLiteral("1.1.1.1");
  r = model->cmdResetSyncStatus_Click();
  EXPECT_EQ(r.message, "DONE.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SyncStatus = '0'")), 2);

  oweToTwoServers();
  r = model->cmdSyncStatusUpdate_Click();
  EXPECT_EQ(r.message, "Done.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SyncStatus = '1'")), 1503);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE SendStatus = '1'")), 4);
  EXPECT_EQ(owed(), "");

  // A statement that fails is told as a failure, never followed by "Done.".
  exec(QStringLiteral("ALTER TABLE StudyTable RENAME COLUMN SendStatus TO SendStatusOld"));
  r = model->cmdSyncStatusUpdate_Click();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message, "Done.");
  r = model->cmdUpdatetoSent_Click(0);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message, "DONE.");
}

// The tool's verbs on the same archive: the report, the listed marks, "Reset Sync." and the
// count report's text and PDF; the marks read back with sqlite3.
TEST_P(ForwardingTest, SrvtoolVerbs) {
  const QString tool = srvtool();
  if (tool.isEmpty()) return;
  exec(QStringLiteral("UPDATE StudyTable SET InstitutionName = 'North'"));
  const QStringList listed{QStringLiteral("--date"), kListedDay.toString(Qt::ISODate)};

  auto r = test::runTool(tool, QStringList{QStringLiteral("sync-report")} + listed);
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("1.3\t1500/1500\n"))) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("Patients with unsent images:\n\nP1 DOE, ANN\n\nTotal Studies: 3\n")))
      << r.output.toStdString();

  // Without a date, or with every date, the line is refused as such and no mark changes (the
  // marks read back below are those of the listed day's line alone).
  for (const QStringList& refused : {QStringList{"mark-sent", "0"}, QStringList{"mark-sent", "0", "--id", "P1B", "--all"}}) {
    r = test::runTool(tool, refused);
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.startsWith(QStringLiteral("srvtool: mark-sent changes the marks of the studies of a date or a "
                                                   "range only: give --date D or --from D --to D")))
        << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("no mark was changed"))) << r.output.toStdString();
  }
  r = test::runTool(tool, QStringList{QStringLiteral("mark-sent"), QStringLiteral("0")} + listed);
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_EQ(r.output.trimmed(), "DONE.");
  if (!test::haveTool(QStringLiteral("sqlite3"))) TAVREN_MISSING_TOOL() << "sqlite3 is not installed";
  const auto q = test::runTool(
      QStringLiteral("sqlite3"),
      {settings_.directory + QStringLiteral("/DICOM.sqlite"),
       QStringLiteral("SELECT group_concat(StudyUID || ':' || SendStatus, ' ') FROM (SELECT * FROM StudyTable "
                      "ORDER BY StudyUID); SELECT SyncStatus, count(*) FROM ImageTable GROUP BY SyncStatus;")});
  EXPECT_EQ(q.output.toStdString(), "1.1:0 1.2:0 1.3:0 1.4:1\n0|1502\n1|1\n");

  r = test::runTool(tool, {QStringLiteral("reset-sync"), QStringLiteral("9.9")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output.trimmed(), "InstanceUID UID not Found");

  // Dates in either form, the same report.
  for (const auto& [from, to] :
       {std::pair<const char*, const char*>{"04/01/2026", "04/30/2026"}, {"2026-04-01", "2026-04-30"}}) {
    SCOPED_TRACE(from);
    r = test::runTool(tool, {QStringLiteral("count-report"), QStringLiteral("--from"), QString::fromLatin1(from),
                             QStringLiteral("--to"), QString::fromLatin1(to), QStringLiteral("--studies")});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("total for 04/02/2026          |  3"))) << r.output.toStdString();
  }
  for (const char* after : {"04/01/2026", "2026-04-01"}) {
    r = test::runTool(tool, {QStringLiteral("events"), QStringLiteral("--after"), QString::fromLatin1(after)});
    EXPECT_EQ(r.exitCode, 0) << after << r.output.toStdString();
  }

  const QString pdf = QString::fromStdString((folders_.root() / "count.pdf").string());
  r = test::runTool(tool, {QStringLiteral("count-report"), QStringLiteral("--from"), QStringLiteral("04/01/2026"),
                           QStringLiteral("--to"), QStringLiteral("13/30/2026"), QStringLiteral("--pdf"), pdf});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.output.contains(QStringLiteral("--to 13/30/2026 is not a date: write it as mm/dd/yyyy or yyyy-mm-dd")))
      << r.output.toStdString();
  EXPECT_FALSE(QFileInfo::exists(pdf));
  r = test::runTool(tool, {QStringLiteral("events"), QStringLiteral("--after"), QStringLiteral("2026-13-01")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.output.contains(QStringLiteral("--after 2026-13-01 is not a date: write it as mm/dd/yyyy or yyyy-mm-dd")))
      << r.output.toStdString();
  // A study the archive does not hold: said so, nothing deleted, no success.
  r = test::runTool(tool, {QStringLiteral("delete-study"), QStringLiteral("1.2.3"), QStringLiteral("--yes")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output.trimmed(), "Delete Study: the archive holds no study 1.2.3; nothing was deleted.");
  r = test::runTool(tool, {QStringLiteral("count-report"), QStringLiteral("--from"), QStringLiteral("04/01/2026"),
                           QStringLiteral("--to"), QStringLiteral("04/30/2026"), QStringLiteral("--pdf"), pdf});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  // The search names each column once, without the grid's empty last one; a failed search is
  // no empty list.
  r = test::runTool(tool, {QStringLiteral("search"), QStringLiteral("--all")});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  QStringList header;
  for (const QString& line : r.output.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("Status\t"))) header = line.split(QLatin1Char('\t'));
  EXPECT_EQ(header.size(), 22) << r.output.toStdString();
  EXPECT_EQ(header.count(QStringLiteral("Modality")), 1) << r.output.toStdString();
  EXPECT_FALSE(header.contains(QString())) << r.output.toStdString();
  exec(QStringLiteral("ALTER TABLE SeriesTable RENAME TO SeriesTableAway"));
  r = test::runTool(tool, {QStringLiteral("search"), QStringLiteral("--all")});
  exec(QStringLiteral("ALTER TABLE SeriesTableAway RENAME TO SeriesTable"));
  EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("srvtool: the search failed: "))) << r.output.toStdString();

  if (!test::haveTool(QStringLiteral("pdftotext"))) TAVREN_MISSING_TOOL() << "pdftotext is not installed";
  const QString text = print::test::PdfText(pdf).simplified();
  EXPECT_TRUE(text.contains(QStringLiteral("Start Date: 04/01/2026"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("End Date: 04/30/2026"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("NORTH: 1502"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("total for 04/02/2026: 1502"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Total: 1503"))) << text.toStdString();
}

// Each mistake on the tool's command line is told with its reason and exits 1, on the same
// archive; what the archive holds is still listed.
TEST_P(ForwardingTest, SrvtoolSaysWhyItFails) {
  const QString tool = srvtool();
  if (tool.isEmpty()) return;
  const QString root = QString::fromStdString(folders_.root().string());
  const QString before = marks();
  // A folder whose ".dcm" entries are a file that is no DICOM and a named pipe: neither is checked.
  fs::create_directories(folders_.root() / "unread");
  std::ofstream(folders_.root() / "unread" / "x.dcm") << "no DICOM";
  ASSERT_EQ(::mkfifo((folders_.root() / "unread" / "p.dcm").c_str(), 0600), 0);
  const struct {
    QStringList args;
    const char* reason;
  } failures[] = {
      {{"count-report", "--from", "2026-04-30", "--to", "2026-04-01"},
       "--from 2026-04-30 is later than --to 2026-04-01"},
      {{"search", "--from", "2026-04-30", "--to", "2026-04-01"}, "--from 2026-04-30 is later than --to 2026-04-01"},
      {{"series", "9.9"}, "the archive holds no study 9.9"},
      {{"images", "9.9.1"}, "the archive holds no series 9.9.1"},
      {{"search", "--date", "2020-02-30"}, "--date 2020-02-30 is not a date"},
      {{"search", "--from", "2020-02-30", "--to", "2020-03-01"}, "--from 2020-02-30 is not a date"},
      {{"sync-report", "--from", "2020-02-01", "--to", "02/30/2020"}, "--to 02/30/2020 is not a date"},
      {{"mark-sent", "1", "--date", "2020-02-30"}, "--date 2020-02-30 is not a date"},
      {{"delete-result", "9.9", "--yes"}, "Delete Result: the archive holds no study 9.9; nothing was deleted."},
      {{"mismatch", root + "/missing"}, "no folder"},
      {{"mismatch", root + "/unread"}, "Not read, not a regular file: "},
      {{"mismatch", root + "/unread"}, "srvtool: 2 file(s) could not be checked"},
      {{"mismatch", root, "--transmit"},
       "no storage node to send to: set StorageNode (now \"\") and StoragePort (now \""},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.args.join(QLatin1Char(' ')).toStdString());
    const auto r = test::runTool(tool, f.args);
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QString::fromLatin1(f.reason))) << r.output.toStdString();
  }
  // An empty image UID names no image: the verb's usage, and no mark changes.
  const auto empty = test::runTool(tool, {QStringLiteral("reset-sync"), QString()});
  EXPECT_EQ(empty.exitCode, 2) << empty.output.toStdString();
  EXPECT_TRUE(empty.output.contains(QStringLiteral("reset-sync: the arguments do not fit")))
      << empty.output.toStdString();
  EXPECT_EQ(marks(), before);
  // A study row without series and a series without images are the archive's: their empty lists.
  exec(QStringLiteral("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES ('1.2.9', '1.4', 'CR')"));
  for (const QStringList& args : {QStringList{"series", "1.2"}, QStringList{"images", "1.2.9"}}) {
    const auto r = test::runTool(tool, args);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Db, ForwardingTest, test::allBackends(), test::backendName);

// The built tool; empty (the test skipped or failed as the run asks) where it is not built.
QString builtSrvtool() {
  test::app();
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (QFileInfo::exists(tool)) return tool;
  [] { TAVREN_MISSING_TOOL() << "srvtool is not built"; }();
  return {};
}

// The tool's verbs on a data folder where no archive was made: each says so, exits 1 and makes
// nothing (no database folder or file). Plain lines too that would need the database, and an
// edit-header and a mark-sent that are refused as lines before that.
TEST(SrvtoolWithoutArchive, SaysThereIsNoArchiveAndMakesNothing) {
  test::TempSuiteFolders folders;
  const QString tool = builtSrvtool();
  if (tool.isEmpty()) return;
  std::filesystem::create_directories(folders.data());
  const auto present = [&] {
    QStringList all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folders.data()))
      all << QString::fromStdString(e.path().string());
    return all;
  };
  const QStringList before = present();
  const QStringList lines[] = {{"delete-study", "1.2.3", "--yes"},
                               {"edit", "cmdNewPat_Click", "txtIDNEW=P9", "txtLast=ROE"},
                               {"reset-sync", "1.2.3"},
                               {"mark-sent", "0", "--date", "2026-01-05"},
                               {"sync-report", "--all"},
                               {"search", "--all"}};
  for (const QStringList& args : lines) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    const auto r = test::runTool(tool, args);
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("srvtool: there is no archive at "))) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("nothing was made"))) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(QStringLiteral("igration"))) << r.output.toStdString();
    EXPECT_EQ(present(), before);
  }
}

// The help names what a line takes, and a line the command cannot do is refused plainly.
TEST(SrvtoolLines, HelpNamesTheBoxesAndFiltersAndAllDatesAreRefused) {
  test::TempSuiteFolders folders;
  const QString tool = builtSrvtool();
  if (tool.isEmpty()) return;
  const struct {
    QStringList args;
    QStringList said;
  } helps[] = {
      {{"edit-header", "--help"}, {"txtPatName", "txtPatID", "txtPatBdate", "txtStudyDesc", "txtAccessionNum", "txtSexUpdate"}},
      {{"mark-sent", "--help"}, {"--cr", "--pending", "--id ID", "--study-num N", "--from D --to D", "takes no --all"}},
      {{"sync-report", "--help"}, {"--mg", "--accession A", "--date D"}},
  };
  for (const auto& h : helps) {
    SCOPED_TRACE(h.args.join(QLatin1Char(' ')).toStdString());
    const auto r = test::runTool(tool, h.args);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    for (const QString& word : h.said) EXPECT_TRUE(r.output.contains(word)) << word.toStdString() << "\n" << r.output.toStdString();
  }
}

}  // namespace
