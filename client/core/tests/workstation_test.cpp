// The shell stand-in as a program, with the client library it loads, against a headless archive
// server on the same folders.
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <fstream>

using namespace tavren;

namespace {

const QString kBin = QStringLiteral(TAVREN_BINARY_DIR "/bin/");
const QString kPydicomData = QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/");

struct ProgramRun {
  int exitCode = -1;
  QString out, err;
};

ProgramRun workstation(const test::TempSuiteFolders& folders, QStringList args, const QString& input) {
  QProcess p;
  p.setProgram(kBin + "TavrenWorkstation");
  args << "--config" << QString::fromStdString(folders.config().string());
  p.setArguments(args);
  p.start();
  p.write(input.toUtf8());
  p.closeWriteChannel();
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

QJsonObject readJson(const std::filesystem::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}


TEST(Workstation, AddsUsersAndLogsInOnlyWithTheRightPassword) {
  test::app();
  test::TempSuiteFolders folders;
  ProgramRun first = workstation(folders, {"--role", "Radiologist"}, "");
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_TRUE(first.err.contains("--add-user CODE --name")) << first.err.toStdString();

  ProgramRun added = workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^M"}, "Tiger-Lily-9\n");
  ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
  EXPECT_TRUE(added.out.contains("User RAD1 added."));

  std::ofstream(folders.root() / "s.txt") << "dump state " << (folders.root() / "state.json").string() << "\n";
  ProgramRun wrong = workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString((folders.root() / "s.txt").string())},
                          "tiger-lily-9\n");
  ASSERT_EQ(wrong.exitCode, 0) << wrong.err.toStdString();
  QJsonObject state = readJson(folders.root() / "state.json");
  EXPECT_FALSE(state["user"].toObject()["Connected"].toBool());
  QStringList loaded;
  for (const auto& w : state["windows"].toArray()) loaded << w.toObject()["name"].toString();
  EXPECT_EQ(loaded, QStringList{"frmMain"});

  ProgramRun right = workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString((folders.root() / "s.txt").string())},
                          "Tiger-Lily-9\n");
  ASSERT_EQ(right.exitCode, 0) << right.err.toStdString();
  state = readJson(folders.root() / "state.json");
  EXPECT_TRUE(state["user"].toObject()["Connected"].toBool());
  EXPECT_EQ(state["user"].toObject()["EmployeeName"].toString(), "HOUSE, GREG M");

  // No file under the folders holds the clear password.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folders.root())) {
    if (!e.is_regular_file()) continue;
    QFile f(QString::fromStdString(e.path().string()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("Tiger-Lily-9")) << e.path();
  }
}

TEST(Workstation, FindsAndShowsWhatTheArchiveReceived) {
  test::app();
  if (!test::haveTool("storescu") || !test::haveTool("dcmodify")) GTEST_SKIP() << "the DCMTK tools are not installed";
  if (!QFile::exists(kPydicomData + "CT_small.dcm")) GTEST_SKIP() << "pydicom's test files are not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  QStringList images;
  for (const auto& [name, accession] : {std::pair{"CT_small.dcm", "ACC-CT1"}, {"MR_small.dcm", "ACC-MR1"}}) {
    const QString copy = QString::fromStdString((folders.root() / name).string());
    ASSERT_TRUE(QFile::copy(kPydicomData + name, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(test::runTool("dcmodify", {"-nb", "-i", QString("(0008,0050)=") + accession, copy}).exitCode, 0);
    images << copy;
  }

  QProcess server;
  server.start(kBin + "TavrenServer", {"--headless", "--config", QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(test::waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  const auto store = test::storeFiles(port, images);
  EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(10000);

  ASSERT_EQ(workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^"}, "pw\n").exitCode, 0);
  const auto at = [&](const char* name) { return (folders.root() / name).string(); };
  std::ofstream(at("s.txt")) << "set frmSearchExamAdv.txtHospNum \"x' OR '1'='1\"\n"
                             << "click frmSearchExamAdv.cmdSearch\n"
                             << "dump frmSearchExamAdv " << at("injected.json") << "\n"
                             << "set frmSearchExamAdv.txtHospNum 1ct1\n"
                             << "click frmSearchExamAdv.cmdSearch\n"
                             << "invoke frmSearchExamAdv.fgridPacs.selectRow 0\n"
                             << "invoke frmSearchExamAdv.OpenExam false\n"
                             << "grab frmDicomViewerAdv " << at("grab.png") << "\n"
                             << "dump state " << at("opened.json") << "\n"
                             << "call GetPACS ACC-MR1 MR\n"
                             << "answer no\n"
                             << "call GetPACS NOPE CT 1CT1\n"
                             << "dump state " << at("after.json") << "\n"
                             << "quit\n";
  ProgramRun run = workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString(at("s.txt"))}, "pw\n");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  EXPECT_TRUE(readJson(at("injected.json"))["rows"].toArray().isEmpty());
  const auto viewerState = [](const QJsonObject& state) {
    for (const auto& w : state["windows"].toArray())
      if (w.toObject()["name"] == "frmDicomViewerAdv") return w.toObject()["state"].toObject();
    return QJsonObject();
  };
  const QJsonObject opened = viewerState(readJson(at("opened.json")));
  EXPECT_EQ(opened["StudyUID"].toString(), "1.3.6.1.4.1.5962.1.2.1.20040119072730.12322");
  EXPECT_EQ(opened["images"].toInt(), 1);

  // The window shows what the viewer's own renderer makes of the file.
  ASSERT_EQ(test::runTool(kBin + "zvtool", {"render", images[0], QString::fromStdString(at("render.png"))}).exitCode, 0);
  const QImage grab(QString::fromStdString(at("grab.png"))), render(QString::fromStdString(at("render.png")));
  ASSERT_FALSE(grab.isNull());
  ASSERT_FALSE(render.isNull());
  for (const QPoint probe : {QPoint(10, 10), QPoint(64, 64), QPoint(100, 37)}) {
    const QPoint inGrab = probe * grab.devicePixelRatio() + QPoint(opened["imageX"].toInt(), opened["imageY"].toInt());
    EXPECT_EQ(grab.pixel(inGrab), render.pixel(probe)) << probe.x() << "," << probe.y();
  }

  const QJsonObject after = readJson(at("after.json"));
  EXPECT_EQ(viewerState(after)["StudyUID"].toString(), "1.3.6.1.4.1.5962.1.2.4.20040826185059.5457");
  QStringList prompts;
  for (const auto& p : after["prompts"].toArray()) prompts << p.toString();
  EXPECT_TRUE(prompts.contains("Image not found for accessionnumber NOPE. and Patient 1CT1. Search by Patient ID?"))
      << prompts.join(" | ").toStdString();
}

}  // namespace
