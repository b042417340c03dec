// The workstation settings through the developer tool: the INI file written by the save and read
// by the client's settings load, and the chosen transfer syntax carried into a study fetch from
// the archive server.
#include "client/core/tests/SampleArchive.h"
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>

using namespace tavren;

namespace {

// Runs the programs as child processes over one temporary configuration folder per test and judges
// them by exit code, output and the files they leave. Each pacstool() run gets the same --config,
// so what one run saves the next one reads. Commands that need a session take --user and read
// their passwords from standard input, one to a line; addFirstUser() has to come before them,
// since the database starts without users. The fetch test also starts the server and writes ports,
// titles and retrieve settings itself, so that both sides meet on the local machine.
struct PacsRun {
  int exitCode = -1;
  QString out, err;
};

class SettingsPrograms : public ::testing::Test {
 protected:
  void SetUp() override { test::app(); }
  // The whole input is written at once and the channel closed, so a prompt beyond the last line
  // meets the end of input instead of waiting. A crashed run gives -1, which keeps it apart from
  // the exit codes 0, 1 and 2 that the tests expect.
  PacsRun pacstool(QStringList args, const QByteArray& input = {}) {
    args << "--config" << QString::fromStdString(folders_.config().string());
    QProcess p;
    p.start(test::kTestBin + "pacstool", args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }
  QString at(const QString& name) const { return QString::fromStdString(folders_.root().string()) + "/" + name; }
  // The first user of the empty database, ADM1 with the password "pw1".
  void addFirstUser() {
    QProcess add;
    add.start(test::kTestBin + "TavrenWorkstation", {"--add-user", "ADM1", "--name", "ADMIN^ANN", "--config",
                                                     QString::fromStdString(folders_.config().string())});
    add.write("pw1\n");
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(120000));
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
  }
  test::TempSuiteFolders folders_;
};

// A file that cannot be opened gives empty bytes, so a comparison of before and after also holds
// when the file was missing both times.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(SettingsPrograms, SaveDefaultsWritesTheFileTheClientThenReads) {
  // No value has been saved yet, so the key shows 0; after the save the same command shows
  // localhost.
  EXPECT_TRUE(pacstool({"settings"}).out.contains("\nPrintNode=0\n"));
  // The institution's file is written by a logged-in user with the administrator password only.
  ASSERT_NO_FATAL_FAILURE(addFirstUser());
  const QString iniPath = QString::fromStdString((folders_.config() / "TavrenPacs/tavrenpacs.ini").string());
  const QByteArray before = fileBytes(iniPath);
  PacsRun run = pacstool({"ini", "save-defaults"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains("ini save-defaults needs a logged-in user")) << run.err.toStdString();
  // The first input line logs ADM1 in and the second answers for the administrator password. A
  // wrong second line must leave the file byte for byte as it was.
  run = pacstool({"--user", "ADM1", "ini", "save-defaults"}, "pw1\n999\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains("administrator password")) << run.err.toStdString();
  EXPECT_EQ(fileBytes(iniPath), before);
  run = pacstool({"--user", "ADM1", "ini", "save-defaults"}, "pw1\n864\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("Saved.")) << run.err.toStdString();
  // The built-in administrator password works, and says so until another is set.
  const QString builtIn = "The administrator password is still the built-in one";
  EXPECT_EQ(run.err.count(builtIn), 1) << run.err.toStdString();
  // Three answers are read here: the user's password, the administrator password in force and the
  // new one. The save after it takes the new one, and the notice is gone.
  run = pacstool({"--user", "ADM1", "passwd", "admin"}, "pw1\n864\nNew-Admin-7\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  run = pacstool({"--user", "ADM1", "ini", "save-defaults"}, "pw1\nNew-Admin-7\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_FALSE(run.err.contains(builtIn)) << run.err.toStdString();

  const QByteArray file = fileBytes(QString::fromStdString((folders_.config() / "TavrenPacs/tavrenpacs.ini").string()));
  EXPECT_TRUE(file.startsWith("PrintNode = localhost\r\n")) << file.toStdString();
  // Splitting at the line feed leaves the carriage return on each line and one empty piece after
  // the final line feed. That piece is taken off before the lines are counted.
  QList<QByteArray> lines = file.split('\n');
  ASSERT_EQ(lines.takeLast(), "");  // the last line ends too
  EXPECT_EQ(lines.size(), 27);
  for (const QByteArray& line : lines) {
    EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
    EXPECT_EQ(line.count('\r'), 1) << line.toStdString();
    EXPECT_TRUE(line.contains(" = ")) << line.toStdString();
  }
  // The leading line feed ties the match to the start of a line, so a longer key that ends in the
  // same letters is not counted. It works because neither key is the first line of the file.
  EXPECT_EQ(file.count("\nRet = "), 1);
  EXPECT_EQ(file.count("\nRoot = "), 1);

  EXPECT_TRUE(pacstool({"settings"}).out.contains("\nPrintNode=localhost\n"));
  // Keys are found whatever their case, and an absent key prints 0 rather than failing.
  EXPECT_EQ(pacstool({"ini", "get", "printnode"}).out, "localhost\n");
  EXPECT_EQ(pacstool({"ini", "get", "Missing"}).out, "0\n");
  run = pacstool({"ini", "show"});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  // The tool prints the file with plain line feeds, so the carriage returns are taken out before
  // the two are compared.
  EXPECT_EQ(QString(file).remove('\r'), run.out);
  // Exit code 2 here, not the 1 of a refused login or password.
  EXPECT_EQ(pacstool({"ini", "remove"}).exitCode, 2);
}

// The transfer syntax window opens in a logged-in session only: without one nothing is chosen.
// A button of "Database Utilities" that refuses, or has nothing to work on, changed nothing: the
// tool says what the window said and exits 1; "DONE." exits 0.
TEST_F(SettingsPrograms, DatabaseUtilitiesExitAsTheButtonEnded) {
  addFirstUser();
  // Each call is a new process with its own login, so both passwords are supplied every time, and
  // only the database carries over from one case to the next.
  const auto dbutil = [&](QStringList args) { return pacstool(QStringList{"--user", "ADM1", "dbutil"} + args, "pw1\n864\n"); };
  // The order matters. P77 is created by the second case, and the third, fifth and last cases work
  // on it; study 2.7 is first refused for NOBODY and can then still be created for P77, which
  // shows that the refusal left no study behind.
  const struct {
    QStringList args;
    int exitCode;
    const char* said;
  } cases[] = {
      {{"update-name", "--PatIDOld", "NOBODY", "--Last", "DOE"}, 1, "Patient not Found"},
      {{"new-patient", "--IDNEW", "P77", "--Last", "DOE", "--First", "JOHN"}, 0, "DONE."},
      {{"update-name", "--PatIDOld", "P77"}, 1, "The name boxes are empty"},
      {{"update-name"}, 1, "nothing was done"},
      {{"update-name", "--PatIDOld", "P77", "--Last", "ROE"}, 0, "DONE."},
      {{"new-study", "--NewStudyUID", "2.7", "--NewStudyPatientID", "NOBODY"},
       1,
       "Patient ID NOBODY not found in PatientTable. Nothing was changed."},
      {{"new-study", "--NewStudyUID", "2.7", "--NewStudyPatientID", "P77"}, 0, "DONE."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const PacsRun run = dbutil(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    // The message may come on either stream, so both are searched.
    EXPECT_TRUE((run.out + run.err).contains(c.said)) << run.out.toStdString() << run.err.toStdString();
  }
}

TEST_F(SettingsPrograms, TheSyntaxIsChosenForALoggedInUserOnly) {
  ASSERT_NO_FATAL_FAILURE(addFirstUser());
  // The blank at the start belongs to the label: the tool gives it back unchanged after
  // "TransferSyntaxDesc=".
  const QStringList choose{"transfer-syntax", "--choose", " 1.2 Explicit VR Little-endian"};
  PacsRun run = pacstool(choose);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains("needs a logged-in user")) << run.err.toStdString();
  run = pacstool(QStringList{"--user", "ADM1"} + choose, "wrong\n");
  EXPECT_EQ(run.exitCode, 1);
  // Neither the run without a user nor the one with a wrong password stored anything, so both
  // values are still empty.
  EXPECT_EQ(pacstool({"transfer-syntax"}).out, "TransferSyntaxDesc=\nTransferSyntax=\n");
  run = pacstool(QStringList{"--user", "ADM1"} + choose, "pw1\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(pacstool({"transfer-syntax"}).out, "TransferSyntaxDesc= 1.2 Explicit VR Little-endian\nTransferSyntax=1.2.840.10008.1.2.1\n");
}

// The file's transfer syntax, read from its meta header.
QString transferSyntaxOf(const QString& file) {
  // With -Un the UID is printed as a number, not as a name, and stands between square brackets.
  const test::ToolRun dump = test::runTool("dcmdump", {"-M", "-Un", "+P", "0002,0010", file});
  const qsizetype open = dump.output.indexOf('['), close = dump.output.indexOf(']');
  // In "UI [1.2]" the brackets are at 3 and 7, so three characters are taken from position 4,
  // giving "1.2". Without a bracket pair the whole output is returned, and a failed comparison
  // then shows what dcmdump said.
  return open < 0 || close < open ? dump.output : dump.output.mid(open + 1, close - open - 1);
}

TEST_F(SettingsPrograms, TheChosenSyntaxIsTheOneTheFetchTakes) {
  if (const std::string missing = test::sampleArchiveMissing(); !missing.empty()) TAVREN_MISSING_TOOL() << missing;
  if (!test::haveTool("dcmdump")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  ASSERT_NO_FATAL_FAILURE(addFirstUser());
  const auto choose = [&](const char* label) {
    return pacstool({"--user", "ADM1", "transfer-syntax", "--choose", label}, "pw1\n");
  };
  // This label lacks the leading blank and the "(lossless)" of the one chosen further down. It is
  // not matched loosely: the tool exits 2 and stores nothing.
  PacsRun run = choose("2.4 JPEG 2000");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(pacstool({"transfer-syntax"}).out, "TransferSyntaxDesc=\nTransferSyntax=\n");

  // Two ports are needed: the server listens on the first, and the client receives the images of a
  // C-MOVE on the second.
  const int port = test::freePort(), movePort = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const QString image = at("ct.dcm");
  ASSERT_TRUE(QFile::copy(test::kPydicomData + "CT_small.dcm", image));
  QProcess server;
  // Ends the server on every way out of the test, also when a failed ASSERT returns early. It is
  // declared after the QProcess and so destroyed before it, while the process can still be
  // signalled and waited for.
  struct Stop {
    QProcess& p;
    ~Stop() {
      if (p.state() == QProcess::NotRunning) return;
      ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
      p.waitForFinished(10000);
    }
  } stop{server};
  server.start(test::kTestBin + "TavrenServer",
               {"--headless", "--config", QString::fromStdString(folders_.config().string())});
  QString seen;
  // Storing has to wait for this line, as nothing accepts the image before the server listens.
  ASSERT_TRUE(test::waitForOutput(server, seen, "listening", 60000)) << seen.toStdString();
  ASSERT_EQ(test::storeFiles(port, {image}).exitCode, 0);
  {
    QString why;
    auto c = shell::openShellConnection(&why);
    ASSERT_TRUE(c) << why.toStdString();
    // The archive answers a store with the image as it came and converts it to its own syntax
    // afterwards; the fetches below are to meet it converted.
    const auto pending = [&] {
      db::Cursor rows = c->exec(db::Statement("SELECT count(*) FROM DICOM.PendingConversions"));
      // A count that cannot be read gives -1, so a failed query is not taken for an empty queue.
      return rows.next() ? rows.value(0).toInt() : -1;
    };
    ASSERT_TRUE(test::waitUntil([&] { return pending() == 0; }, 60000)) << pending();
    // A C-MOVE request names its destination by title only, so the archive needs an address and
    // port for WS116R, and they must agree with the client's AEName and Port settings below. WS116
    // is only the calling title and is entered without a port.
    for (const auto& [title, peerPort] : {std::pair{"WS116", QVariant()}, {"WS116R", QVariant(movePort)}})
      ASSERT_TRUE(c->exec(db::Statement("INSERT INTO DICOM.RemoteAETs (RemoteAET, IPAddress, Port) VALUES (?, ?, ?)",
                                        {title, "127.0.0.1", peerPort}))
                      .ok());
  }
  for (const auto& [key, value] : {std::pair{"RemoteNode", std::string("127.0.0.1")},
                                   {"RemotePort", std::to_string(port)},
                                   {"RemoteAE", "TAVREN"},
                                   {"CallingAE", "WS116"},
                                   {"AEName", "WS116R"},
                                   {"Port", std::to_string(movePort)}})
    SaveSetting("TAVRENPACS", "MAIN", key, value);
  SaveSetting("PACS", "Main", "UseDicomRetrieve", "1");
  SaveSetting("PACS", "MAIN", "RetrieveMode", "1");  // C-MOVE

  const QString study = "1.3.6.1.4.1.5962.1.2.1.20040119072730.12322";
  // Each call fetches into a folder of its own, so files of an earlier fetch are not counted. One
  // syntax is returned per file, so comparing with a one-element list also checks that exactly one
  // image arrived.
  const auto fetched = [&](const QString& folder) {
    SaveSetting("PACS", "Main", "txtLocalFolder", at(folder).toStdString());
    const PacsRun get = pacstool({"get-study", study});
    EXPECT_EQ(get.exitCode, 0) << get.err.toStdString();
    QStringList syntaxes;
    QDirIterator it(at(folder), {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) syntaxes << transferSyntaxOf(it.next());
    return syntaxes;
  };
  // The archive keeps the image JPEG lossless and offers it so beside the uncompressed syntaxes.
  const QStringList asStored = fetched("default");
  ASSERT_EQ(asStored.size(), 1);
  // The kept syntax has to differ from Explicit VR Little Endian, or the next fetch could not show
  // that the choice made a difference.
  EXPECT_NE(asStored[0], "1.2.840.10008.1.2.1");

  run = choose(" 1.2 Explicit VR Little-endian");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, "TransferSyntaxDesc= 1.2 Explicit VR Little-endian\nTransferSyntax=1.2.840.10008.1.2.1\n");
  EXPECT_EQ(fetched("explicit"), QStringList{"1.2.840.10008.1.2.1"});

  // A syntax the archive does not offer: the image still comes, as the archive keeps it.
  run = choose(" 2.4 JPEG 2000 (lossless)");
  EXPECT_EQ(run.out, "TransferSyntaxDesc= 2.4 JPEG 2000 (lossless)\nTransferSyntax=1.2.840.10008.1.2.4.90\n");
  EXPECT_EQ(fetched("lossless"), asStored);

  // Choosing Default empties the stored UID again, and the fetch goes back to the kept syntax.
  run = choose("Default");
  EXPECT_EQ(run.out, "TransferSyntaxDesc= Default\nTransferSyntax=\n");
  EXPECT_EQ(fetched("again"), asStored);
}

}  // namespace
