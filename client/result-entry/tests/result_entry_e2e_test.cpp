// End to end: an image stored into the archive server on loopback, then the developer tool opens
// result entry on its study through the exam viewer's pane, as a workstation would.

#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/shell/UserStore.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <cstdlib>

namespace tavren::test {
namespace {

// Runs the built server and pacstool as child processes and judges them by exit code, printed
// lines and a window grab. In both tests makeImages writes the images, storeFiles sends them to
// the server, and pacstool then opens result entry on a stored study by its StudyInstanceUID. The
// processes are tied together by one temporary configuration folder, so the port has to be saved
// there before the server starts. The images have to be stored before the tool looks for their
// study.
TEST(ResultEntryEndToEnd, StoredStudyOpensAsANewResult) {
  ensureApplication();
  if (!haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  TempSuiteFolders folders;
  const QString root = QString::fromStdString(folders.root().string());
  const int port = freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const QString file = root + "/in.dcm";
  if (!makeImages({{file.toStdString(),
                    QJsonObject{{"PatientName", "ROE^ANNA"}, {"PatientID", "P56"}, {"PatientSex", "F"},
                                {"StudyInstanceUID", "1.2.56.77"}, {"SeriesInstanceUID", "1.2.56.77.1"},
                                {"SOPInstanceUID", "1.2.56.77.1.1"}, {"AccessionNumber", "A56"},
                                {"Modality", "CR"}, {"StudyDescription", "CHEST"}, {"OperatorsName", "TECH"}},
                    {}}},
                  folders.root()))
    TAVREN_MISSING_TOOL() << "pydicom is not available";

  QProcess server;
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
               {"--headless", "--config", QString::fromStdString(folders.config().string())});
  QString out;
  // A store sent before the server prints "listening" could find no listener, so the test waits up
  // to 60 s for that word.
  ASSERT_TRUE(waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  // The outcome is only kept here and asserted after the server has been told to stop, because a
  // failed ASSERT leaves the test at once.
  const auto store = storeFiles(port, {file});
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(10000);
  ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();

  const QString grab = root + "/result_entry.png";
  QProcess tool;
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
             {"--config", QString::fromStdString(folders.config().string()), "result-entry", "--study", "1.2.56.77",
              "--grab", grab});
  ASSERT_TRUE(tool.waitForFinished(120000));
  const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
  ASSERT_EQ(tool.exitCode(), 0) << printed.toStdString() << tool.readAllStandardError().toStdString();
  // The expectations below compare whole lines, so blanks count: "txtPatName=ROE, ANNA " needs its
  // trailing blank and lblExamInfo its leading ones.
  const QStringList lines = printed.split('\n');
  for (const char* want : {"UserType=Technologist", "lblMode=NEW RESULT", "Lock=none", "txtPatName=ROE, ANNA ",
                           "txtRequestNum=A56", "txtSex=F", "txtTechName=TECH", "lblExamInfo=    CHEST  "})
    EXPECT_TRUE(lines.contains(QString::fromLatin1(want))) << want << "\n" << printed.toStdString();
  // The grab shows a window, not one colour.
  const QImage picture(grab);
  // QImage is null when the file is missing or cannot be decoded, so this also proves that --grab
  // wrote a readable picture.
  ASSERT_FALSE(picture.isNull());
  QSet<QRgb> colours;
  // Every seventh pixel in both directions is enough to tell a window from a blank area: a 700 by
  // 490 picture takes 100 times 70, or 7000, reads.
  for (int y = 0; y < picture.height(); y += 7)
    for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 3);
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    QFile::copy(grab, QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("result_entry_e2e.png")));
}


// With the own HIS (Custom DB Type 1) and its demo fixture, result entry shows the request that
// the study's accession number names, and a study whose number the HIS lacks gets the warning.
TEST(ResultEntryEndToEnd, OwnHisRequestOfTheAccessionNumber) {
  ensureApplication();
  if (!haveTool("storescu")) TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  TempSuiteFolders folders;
  const QString root = QString::fromStdString(folders.root().string());
  const QString config = QString::fromStdString(folders.config().string());
  const int port = freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const auto image = [&](const char* name, const char* patient, const char* id, const char* study, const char* accession) {
    return ImageRecipe{(root + "/" + name).toStdString(),
                     QJsonObject{{"PatientName", patient}, {"PatientID", id}, {"PatientSex", "M"},
                                 {"StudyInstanceUID", study}, {"SeriesInstanceUID", QString(study) + ".1"},
                                 {"SOPInstanceUID", QString(study) + ".1.1"}, {"AccessionNumber", accession},
                                 {"Modality", "CR"}, {"StudyDescription", "CHEST"}},
                     {}};
  };
  // One image for each case: 1001 is a request the HIS holds, 1009 one it lacks, and the third has
  // no accession number. The first and third share patient H1, so only the number can make the
  // difference between them.
  if (!makeImages({image("a.dcm", "DOE^JOHN", "H1", "1.2.57.1", "1001"), image("b.dcm", "ROE^JIM", "H3", "1.2.57.2", "1009"),
                   image("c.dcm", "DOE^JOHN", "H1", "1.2.57.3", "")},
                  folders.root()))
    TAVREN_MISSING_TOOL() << "pydicom is not available";
  // Runs pacstool without a login unless the arguments name a user. Closing the write channel
  // gives the child end of input, so a prompt cannot wait for more than was passed in.
  const auto tool = [&](QStringList args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), QStringList{"--config", config} + args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << printed.toStdString() << p.readAllStandardError().toStdString();
    return printed.split('\n');
  };
  shell::setHashIterations(1000);
  {
    QString why;
    auto c = shell::openShellConnection(&why);
    ASSERT_TRUE(c) << why.toStdString();
    ASSERT_TRUE(shell::addUser(*c, {QStringLiteral("E01"), QStringLiteral("SMITH^ANNA")}, QStringLiteral("pw1"), &why))
        << why.toStdString();
  }
  // E01 has to exist by now, since the first input line is the password given to addUser above.
  tool({"--user", "E01", "his-fixture", "--demo"}, "pw1\n864\n");

  QProcess server;
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"), {"--headless", "--config", config});
  QString out;
  ASSERT_TRUE(waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  const auto store = storeFiles(port, {root + "/a.dcm", root + "/b.dcm", root + "/c.dcm"});
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(10000);
  ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();

  // Each pacstool run is a new process, so a setting saved here holds for the runs that follow it.
  SaveSetting("PACS", "Main", "txtDatabaseType", "1");
  QStringList lines = tool({"result-entry", "--study", "1.2.57.1"});
  const QString text = lines.join('\n');
  EXPECT_TRUE(text.contains("Request Pending")) << text.toStdString();
  EXPECT_TRUE(text.contains("ExamName: CHEST PA")) << text.toStdString();
  EXPECT_TRUE(lines.contains("lblIdFound=Patient DOE")) << text.toStdString();
  lines = tool({"result-entry", "--study", "1.2.57.2"});
  EXPECT_TRUE(lines.contains("Warning: lblNoRequest=Request Info not found.")) << lines.join('\n').toStdString();

  // The save hands the typed result to the HIS: the request's result row holds it. Saving takes
  // a doctor's login.
  {
    QString why;
    auto c = shell::openShellConnection(&why);
    ASSERT_TRUE(c) << why.toStdString();
    // The UPDATE names its table through build_file, so that database has to be present on this
    // connection first.
    ASSERT_TRUE(c->ensureDatabase(QStringLiteral("build_file")));
    ASSERT_TRUE(c->exec(db::Statement("UPDATE build_file.tbCoDoctor SET userid = 'E01' WHERE DoctorID = 'D100'")).ok());
  }
  // Like the tool function above, but logged in as E01, the user just tied to doctor D100.
  const auto entry = [&](QStringList args) {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
            QStringList{"--config", config, "--user", "E01", "result-entry"} + args);
    p.write("pw1\n");
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << printed.toStdString() << p.readAllStandardError().toStdString();
    return printed.split('\n');
  };
  // The single quotes would end an SQL string early if the text were pasted into a statement; it
  // has to come back letter for letter.
  const QString typed = QStringLiteral("O'NEIL x' OR '1'='1");
  lines = entry({"--study", "1.2.57.1", "--type", typed, "--click", "Save"});
  EXPECT_FALSE(lines.join('\n').contains("Error in SaveCustomResult")) << lines.join('\n').toStdString();
  // The result is read back by a separate process, so it must have been stored and not merely
  // shown in the window.
  lines = tool({"his-read", "--request", "1001", "--patient", "H1", "--modality", "CR"});
  EXPECT_TRUE(lines.contains("InterpretationPureText=" + typed)) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("SWFIN=Y")) << lines.join('\n').toStdString();
  // Without a request number (the user goes on past the warning) or for a number the HIS lacks,
  // nothing reaches the HIS.
  const auto hisRows = [] {
    QString why;
    auto c = db::Connection::open(db::ConnectionSettings::embeddedDefault(), &why, {QStringLiteral("Radiology")});
    EXPECT_TRUE(c) << why.toStdString();
    // An ASSERT cannot be used in a function that returns a value, hence the explicit return. The
    // empty list then fails the comparison with the two expected rows.
    if (!c) return QStringList();
    // The fixed order lets two readings be compared as plain lists.
    auto r = c->exec(db::Statement(QStringLiteral("SELECT RequestNum, InterpretationPureText FROM Radiology.tbXRResult "
                                                  "ORDER BY RequestNum")));
    QStringList out;
    while (r.next()) out << r.text(QStringLiteral("RequestNum")) + "=" + r.text(QStringLiteral("InterpretationPureText"));
    return out;
  };
  const QStringList before = hisRows();
  EXPECT_EQ(before, (QStringList{"1001=" + typed, "1002=No fracture."}));
  lines = entry({"--study", "1.2.57.3", "--type", "no number", "--answer", "yes", "--click", "Save"});
  EXPECT_TRUE(lines.join('\n').contains("There is no Request Number")) << lines.join('\n').toStdString();
  // The exit code must still be 0: a number unknown to the HIS does not make the save fail.
  entry({"--study", "1.2.57.2", "--type", "not in the HIS", "--click", "Save"});
  // Comparing the full list catches an added row as well as a changed text in 1001 or 1002.
  EXPECT_EQ(hisRows(), before);
  // Without the link both stay as they were.
  SaveSetting("PACS", "Main", "txtDatabaseType", "0");
  // The same study gave the warning while the setting was "1", so its absence here comes from the
  // setting and not from the data.
  lines = tool({"result-entry", "--study", "1.2.57.2"});
  EXPECT_FALSE(lines.join('\n').contains("Request Info not found")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("lblIdFound=ID FOUND")) << lines.join('\n').toStdString();
}

}  // namespace
}  // namespace tavren::test
