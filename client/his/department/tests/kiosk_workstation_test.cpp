// The kiosk in the shell stand-in: the launcher's "Kiosk Mode" box opens it full screen and keeps
// the key; a start with the key on opens it again, a start with it off does not.
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <fstream>

using namespace tavren;

namespace {

int workstation(const test::TempSuiteFolders& folders, QStringList args, const QString& input, QString* err,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProgram(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenWorkstation"));
  args << "--config" << QString::fromStdString(folders.config().string());
  p.setArguments(args);
  p.start();
  p.write(input.toUtf8());
  p.closeWriteChannel();
  p.waitForFinished(120000);
  *err = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QJsonObject readJson(const std::string& file) {
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// The kiosk's entry of a state dump; empty when it is not loaded.
QJsonObject kioskWindow(const QJsonObject& state) {
  for (const auto& w : state["windows"].toArray())
    if (w.toObject()["name"] == "frmKiosk") return w.toObject();
  return {};
}

QString kioskKey(const test::TempSuiteFolders& folders) {
  for (QDirIterator it(QString::fromStdString(folders.config().string()), {"*.ini"}, QDir::Files,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    QFile f(it.next());
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.trimmed().toLower().startsWith("kioskmode=")) return QString::fromUtf8(line.trimmed().mid(10));
  }
  return {};
}

TEST(KioskWorkstation, KioskModeBoxOpensTheKioskFullScreenAndKeepsTheKey) {
  test::TempSuiteFolders folders;
  QString err;
  ASSERT_EQ(workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^"}, "pw\n", &err), 0) << err.toStdString();
  const auto at = [&](const char* name) { return (folders.root() / name).string(); };
  const QStringList login{"--user", "RAD1", "--script", QString::fromStdString(at("s.txt"))};

  std::ofstream(at("s.txt")) << "dump state " << at("start.json") << "\n"
                             << "set frmMain.chkKioskMode 1\n"
                             << "dump state " << at("on.json") << "\n"
                             << "dump frmKiosk " << at("kiosk.json") << "\n"
                             << "grab frmKiosk " << at("grab.png") << "\n"
                             << "set frmMain.chkKioskMode 0\n"
                             << "dump state " << at("off.json") << "\n"
                             << "quit\n";
  ASSERT_EQ(workstation(folders, login, "pw\n", &err), 0) << err.toStdString();
  EXPECT_TRUE(kioskWindow(readJson(at("start.json"))).isEmpty());
  const QJsonObject on = kioskWindow(readJson(at("on.json")));
  EXPECT_TRUE(on["visible"].toBool());
  EXPECT_TRUE(on["state"].toObject()["fullScreen"].toBool());
  EXPECT_EQ(readJson(at("kiosk.json"))["controls"].toObject()["Label1"].toObject()["value"].toString(), "Results Ready for:");
  const QImage grab(QString::fromStdString(at("grab.png")));
  ASSERT_FALSE(grab.isNull());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) grab.save(QString(dir) + "/frmKiosk.png");
  EXPECT_EQ(grab.pixel(grab.width() - 2, 2), qRgb(0x2C, 0x2C, 0x2C));
  // Switching the box off keeps the kiosk open.
  EXPECT_TRUE(kioskWindow(readJson(at("off.json")))["visible"].toBool());
  EXPECT_EQ(kioskKey(folders), "0");

  // A start with the key off shows none; with the key on, the kiosk opens with the launcher.
  std::ofstream(at("s.txt")) << "dump state " << at("start.json") << "\n"
                             << "set frmMain.chkKioskMode 1\n"
                             << "quit\n";
  ASSERT_EQ(workstation(folders, login, "pw\n", &err), 0) << err.toStdString();
  EXPECT_TRUE(kioskWindow(readJson(at("start.json"))).isEmpty());
  EXPECT_EQ(kioskKey(folders), "1");
  std::ofstream(at("s.txt")) << "dump state " << at("start.json") << "\n"
                             << "quit\n";
  ASSERT_EQ(workstation(folders, login, "pw\n", &err), 0) << err.toStdString();
  EXPECT_TRUE(kioskWindow(readJson(at("start.json")))["visible"].toBool());
}

// On an X server with no window manager nothing honours the full-screen request: the kiosk must
// cover the screen by its own geometry, or the launcher and the search list stay in view beside it.
TEST(KioskWorkstation, CoversTheWholeScreenWithoutAWindowManager) {
  QProcess xvfb;
  xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
  if (!xvfb.waitForStarted(10000)) TAVREN_MISSING_TOOL() << "Xvfb missing";
  QByteArray number;
  const bool up = test::waitUntil([&] {
    xvfb.waitForReadyRead(50);
    number += xvfb.readAllStandardOutput();
    return number.contains('\n') || xvfb.state() == QProcess::NotRunning;
  });
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.terminate();
      if (!p.waitForFinished(5000)) p.kill();
    }
  } stop{xvfb};
  ASSERT_TRUE(up && number.contains('\n')) << xvfb.readAllStandardError().toStdString();

  test::TempSuiteFolders folders;
  QString err;
  ASSERT_EQ(workstation(folders, {"--add-user", "RAD1", "--name", "HOUSE^GREG^"}, "pw\n", &err), 0) << err.toStdString();
  const auto at = [&](const char* name) { return (folders.root() / name).string(); };
  std::ofstream(at("s.txt")) << "set frmMain.chkKioskMode 1\n"
                             << "dump frmKiosk " << at("kiosk.json") << "\n"
                             << "set frmMain.chkKioskMode 0\n"
                             << "quit\n";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
  env.insert("QT_QPA_PLATFORM", "xcb");
  // On a display the session bus library keeps its allocations until exit (a sanitizer build
  // would count them as the program's).
  std::ofstream(at("lsan.supp")) << "leak:libdbus\nleak:libdcmdata\n";
  env.insert("LSAN_OPTIONS", QString::fromStdString("suppressions=" + at("lsan.supp")));
  ASSERT_EQ(workstation(folders, {"--user", "RAD1", "--script", QString::fromStdString(at("s.txt"))}, "pw\n", &err, env), 0)
      << err.toStdString();
  const QJsonObject state = readJson(at("kiosk.json"))["state"].toObject();
  const std::string shown = QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString();
  EXPECT_EQ(state["screen"].toArray(), (QJsonArray{0, 0, 1600, 1000})) << shown << err.toStdString();
  EXPECT_EQ(state["geometry"].toArray(), (QJsonArray{0, 0, 1600, 1000})) << shown;
}

}  // namespace
