// The Events list through the programs: `pacstool events` after the archive server refused an
// image, over fixture rows, an empty and a missing table; and the workstation's launcher opening
// the Events window by its button and, as its switch says, at start-up.
#include "client/core/tests/SampleArchive.h"
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <fstream>

using namespace tavren;

namespace {

// Result of one finished child process. An exitCode of -1 stands for a process that crashed, so a
// check for 0, 1 or 2 can't pass on a crash.
struct ProgramRun {
  int exitCode = -1;
  QString out, err;
};

// Runs one of the built programs from the test folder and collects its exit code, standard output
// and standard error separately, so tests can require that a failure leaves the output empty and
// puts its message on the error stream. The input is given up front in one piece; there is no
// dialogue with the program.
ProgramRun program(const QString& name, const QStringList& args, const QString& input = {},
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(test::kTestBin + name, args);
  p.write(input.toUtf8());
  // Closing the channel gives the child end-of-input after the text, so a program that reads
  // standard input to its end does not wait for more.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// Skipping empty parts drops the piece after the final newline; otherwise 100 printed lines would
// count as 101.
QStringList lines(const QString& out) { return out.split('\n', Qt::SkipEmptyParts); }

// A file that can't be opened or parsed gives an empty object. Lookups on it yield false, empty
// strings and empty arrays, so a missing dump shows up as failed expectations instead of a crash.
QJsonObject readJson(const std::string& file) {
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

TEST(EventsPrograms, ToolListsTheRefusedImageFirstThenTheNewestHundred) {
  test::app();
  if (!test::haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const auto image = folders.root() / "nopid.dcm";
  if (!test::makeImages({{image, {{"PatientName", "NOID^JANE"}}, {"PatientID"}, true}}, folders.root()))
    TAVREN_MISSING_TOOL() << "pydicom is not available";
  const QString config = QString::fromStdString(folders.config().string());
  // Every call passes the same config file the server is started with, so tool and server work
  // from one configuration.
  const auto events = [&](const QStringList& more = {}) {
    return program("pacstool", QStringList{"--config", config, "events"} + more);
  };

  const int port = test::freePort();
  // The port must be saved before the server starts: it is not on the server's command line, and
  // the store below sends to this same number.
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  QProcess server;
  server.start(test::kTestBin + "TavrenServer", {"--headless", "--config", config});
  QString seen;
  ASSERT_TRUE(test::waitForOutput(server, seen, "listening", 60000)) << seen.toStdString();
  const test::ToolRun store = test::storeFiles(port, {QString::fromStdString(image.string())});
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  // The tool reads the events once the server has let go of the database.
  ASSERT_TRUE(server.waitForFinished(test::scaledLimitMs(60000))) << "the server did not stop";
  EXPECT_NE(store.exitCode, 0) << "an image without Patient ID is refused\n" << store.output.toStdString();

  // The refusal has to be the first line, made of five tab-separated fields with the description
  // last. The description must name both the reason and the patient.
  ProgramRun run = events();
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  QStringList listed = lines(run.out);
  ASSERT_FALSE(listed.isEmpty());
  const QStringList newest = listed.front().split('\t');
  ASSERT_EQ(newest.size(), 5) << listed.front().toStdString();
  EXPECT_TRUE(newest[4].contains("No Patient ID") || newest[4].contains("No_Patient_ID"))
      << listed.front().toStdString();
  EXPECT_TRUE(newest[4].contains("NOID")) << listed.front().toStdString();

  // 150 more rows: the 100 highest, highest first.
  QString why;
  auto c = shell::openShellConnection(&why);
  ASSERT_TRUE(c) << why.toStdString();
  // One transaction holds all 150 inserts, committed before the tool runs, since another process
  // can't see uncommitted rows.
  ASSERT_TRUE(c->transaction());
  for (int i = 0; i < 150; ++i)
    ASSERT_TRUE(c->exec(db::Statement("INSERT INTO DICOM.Events (Severity, Description) VALUES (?, ?)",
                                      {0, QStringLiteral("fixture %1").arg(i)}))
                    .ok());
  ASSERT_TRUE(c->commit());
  run = events();
  listed = lines(run.out);
  ASSERT_EQ(listed.size(), 100);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(listed[i].endsWith(QStringLiteral("fixture %1").arg(149 - i))) << i;
  for (int i = 1; i < 100; ++i) EXPECT_GT(listed[i - 1].section('\t', 0, 0).toInt(), listed[i].section('\t', 0, 0).toInt());
  EXPECT_EQ(lines(events({"--top", "3"}).out).size(), 3);
  // The exit codes are distinct: 2 for a --top that is not a number, 0 with no output for an empty
  // table, 1 with a message for a table that can't be read.
  EXPECT_EQ(events({"--top", "x"}).exitCode, 2);

  ASSERT_TRUE(c->exec(db::Statement("DELETE FROM DICOM.Events")).ok());
  run = events();
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();

  ASSERT_TRUE(c->exec(db::Statement("DROP TABLE DICOM.Events")).ok());
  c.reset();
  run = events();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.out.isEmpty());
  EXPECT_TRUE(run.err.contains("Events: ")) << run.err.toStdString();
}

// Runs the real workstation program against temporary folders. SetUp adds the user RAD1, and the
// later runs sign in as that user.
class EventsWorkstation : public ::testing::Test {
 protected:
  void SetUp() override {
    test::app();
    ASSERT_EQ(workstation({"--add-user", "RAD1", "--name", "HOUSE^GREG^"}).exitCode, 0);
  }
  // The same "pw" line goes to standard input on every run, so the password given when the user is
  // added matches the one given at sign-in.
  ProgramRun workstation(QStringList args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    args << "--config" << QString::fromStdString(folders_.config().string());
    return program("TavrenWorkstation", args, "pw\n", env);
  }
  // The state at the end of the start-up, with the script's own steps before it.
  QJsonObject startState(const std::string& steps = {}) {
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before the workstation reads it. The closing "quit" ends the program; without it the run
    // would last until the time limit.
    std::ofstream(at("s.txt")) << steps << "dump state " << at("state.json") << "\nquit\n";
    const ProgramRun run = workstation({"--user", "RAD1", "--script", QString::fromStdString(at("s.txt"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return readJson(at("state.json"));
  }
  // A window that is not in the dump gives an empty object, whose "visible" reads as false, so
  // callers need no separate check for one that was never opened.
  static QJsonObject window(const QJsonObject& state, const char* name) {
    for (const auto& w : state["windows"].toArray())
      if (w.toObject()["name"] == name) return w.toObject();
    return {};
  }
  std::string at(const std::string& name) const { return (folders_.root() / name).string(); }
  test::TempSuiteFolders folders_;
};

TEST_F(EventsWorkstation, LauncherButtonOpensTheWindowWithItsRows) {
  QString why;
  {
    // The inner block closes this connection before the workstation starts.
    auto c = shell::openShellConnection(&why);
    ASSERT_TRUE(c) << why.toStdString();
    for (const char* text : {"first", "second"})
      ASSERT_TRUE(c->exec(db::Statement("INSERT INTO DICOM.Events (Severity, PatientID, Description) VALUES (0, ?, ?)",
                                        {"P1", QString::fromLatin1(text)}))
                      .ok());
  }
  test::TempDir shots;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVREN_SCREENSHOT_DIR", QString::fromStdString(shots.path().string()));
  const std::string grab = (shots.path() / "frmEvents.png").string();
  // The order matters: the first click opens the window, the refresh fills its rows, and only then
  // are its state and picture taken.
  std::ofstream(at("s.txt")) << "click frmMain.cmdEvents\n"
                             << "click frmEvents.cmdRefreshEvents\n"
                             << "dump frmEvents " << at("events.json") << "\n"
                             << "grab frmEvents " << grab << "\n"
                             << "dump state " << at("state.json") << "\nquit\n";
  const ProgramRun run = workstation({"--user", "RAD1", "--script", QString::fromStdString(at("s.txt"))}, env);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QJsonObject events = readJson(at("events.json"));
  EXPECT_TRUE(events["visible"].toBool());
  EXPECT_EQ(events["title"].toString(), "Events");
  const QJsonArray rows = events["state"].toObject()["rows"].toArray();
  ASSERT_EQ(rows.size(), 2);
  // The later insert comes first. The row ends with severity, patient and description, here 0, P1
  // and second.
  EXPECT_TRUE(rows[0].toString().endsWith("\t0\tP1\tsecond")) << rows[0].toString().toStdString();
  EXPECT_TRUE(rows[1].toString().endsWith("\tfirst"));
  EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
  const QJsonObject state = readJson(at("state.json"));
  for (const auto& line : state["log"].toArray())
    EXPECT_FALSE(line.toString().contains("Window not available")) << line.toString().toStdString();
}

TEST_F(EventsWorkstation, StartUpSwitchOpensTheWindowOnlyForOne) {
  // Each value gets a fresh start of the program. The empty string stands for no setting at all:
  // it deletes the entry left by the previous round, "on", instead of saving an empty value.
  for (const char* value : {"1", "0", "2", "on", ""}) {
    if (*value) SaveSetting("TAVRENPACS", "MAIN", "chkAutoShowEvents", value);
    else DeleteSetting("TAVRENPACS", "MAIN", "chkAutoShowEvents");
    const QJsonObject events = window(startState(), "frmEvents");
    EXPECT_EQ(events["visible"].toBool(), std::string(value) == "1") << value;
    // Opened at start-up, it waits for "Refresh".
    if (!events.isEmpty()) {
      EXPECT_TRUE(events["state"].toObject()["rows"].toArray().isEmpty());
    }
  }
}

}  // namespace
