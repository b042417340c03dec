// The stand-in user's GetUpdates: the suite's checked update for the program it names, fetched
// from the place its location gives, in the folder it is handed.
#include "platform/net/testing/HttpFixture.h"
#include "platform/settings/Settings.h"
#include "platform/shell/StandInUser.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tavren;

namespace {

QCoreApplication& shellUpdateApp() {
  static int argc = 1;
  static char name[] = "platform_shell_test";
  static char* argv[] = {name, nullptr};
  static auto* a = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *a;
}

void saveFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

QByteArray loadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(StandInUserUpdates, GetUpdatesInstallsTheNamedProgram) {
  shellUpdateApp();
  test::TempSuiteFolders folders;
  const QString site = QString::fromStdString((folders.root() / "site").string());
  const QString bin = QString::fromStdString((folders.root() / "bin").string());
  saveFile(bin + "/TavrenWorklistServer", "worklist 1");
  test::HttpFixture server(site);
  ASSERT_GT(server.port(), 0);

  shell::StandInUser user;
  QStringList asked;
  user.setConfirmation([&](const QString& q) {
    asked << q;
    return false;
  });
  QString error;
  // Not configured: false with the reason, nothing fetched.
  EXPECT_FALSE(user.GetUpdates(bin, "PACS\\server", "TavrenWorklistServer", true, &error));
  EXPECT_TRUE(error.contains("not configured")) << error.toStdString();
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdateHost", "127.0.0.1"));
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdatePort", std::to_string(server.port())));
  // The server's own object setting names the server's file, not this program's.
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdateObject", "/apps/pacs/server/TavrenServer"));

  // Nothing served yet: the update fails and the program stays.
  error.clear();
  EXPECT_FALSE(user.GetUpdates(bin, "PACS\\server", "TavrenWorklistServer", true, &error));
  EXPECT_TRUE(error.contains("404")) << error.toStdString();
  EXPECT_EQ(loadFile(bin + "/TavrenWorklistServer"), "worklist 1");

  const QByteArray build = "worklist 2";
  saveFile(site + "/apps/pacs/server/TavrenWorklistServer", build);
  saveFile(site + "/apps/pacs/server/TavrenWorklistServer.sha256",
           QCryptographicHash::hash(build, QCryptographicHash::Sha256).toHex());
  error.clear();
  ASSERT_TRUE(user.GetUpdates(bin, "PACS\\server", "TavrenWorklistServer", true, &error)) << error.toStdString();
  EXPECT_EQ(loadFile(bin + "/TavrenWorklistServer"), build);
  EXPECT_EQ(loadFile(bin + "/TavrenWorklistServer.1"), "worklist 1");
  EXPECT_TRUE(QFileInfo(bin + "/TavrenWorklistServer").isExecutable());
  EXPECT_EQ(asked, QStringList{"Done. Run Program?"});
  // Without the flag nothing is asked.
  ASSERT_TRUE(user.GetUpdates(bin, "PACS\\server", "TavrenWorklistServer", false, &error));
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(loadFile(bin + "/TavrenWorklistServer.2"), build);
}
