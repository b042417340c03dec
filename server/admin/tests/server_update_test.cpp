// `srvtool update --yes` against a loopback web server: the TavrenServer beside the tool is kept
// as TavrenServer.1, .2 ... and replaced by the served build only when that build is checked; the
// update password appears in no output or log line.
#include "platform/net/testing/HttpFixture.h"
#include "platform/settings/Secrets.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

using namespace tavren;

namespace {

QCoreApplication& updateToolApp() {
  static int argc = 1;
  static char name[] = "server_admin_test";
  static char* argv[] = {name, nullptr};
  static auto* a = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *a;
}

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

QByteArray fileSha256(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

}  // namespace

TEST(ServerProgramUpdate, SrvtoolUpdatesTheServerBesideIt) {
  updateToolApp();
  test::TempSuiteFolders folders;
  const QString site = QString::fromStdString((folders.root() / "site").string());
  QDir().mkpath(site);
  test::HttpFixture server(site);
  ASSERT_GT(server.port(), 0);

  // The tool in a program folder of its own (a hard link: /proc/self/exe names the link).
  const QString bin = QString::fromStdString((folders.root() / "bin").string());
  QDir().mkpath(bin);
  std::error_code ec;
  std::filesystem::create_hard_link(TAVREN_BINARY_DIR "/bin/srvtool", (folders.root() / "bin" / "srvtool"), ec);
  if (ec) std::filesystem::copy_file(TAVREN_BINARY_DIR "/bin/srvtool", folders.root() / "bin" / "srvtool");
  const QString tool = bin + "/srvtool";
  const QString program = bin + "/TavrenServer";
  writeFile(program, "old server build");
  const QByteArray oldSum = fileSha256(program);
  const QString password = QStringLiteral("Upd-Secret-9431");
  ASSERT_TRUE(SaveSecret("UpdatePassword", password.toStdString()));
  QString everything;
  auto run = [&](const QStringList& args) {
    const auto r = test::runTool(tool, args);
    everything += r.output;
    return r;
  };
  auto entries = [&] { return QDir(bin).entryList(QDir::Files | QDir::Hidden, QDir::Name); };

  // No host: nothing is fetched, nothing changes.
  auto r = run({"update", "--yes"});
  EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains("not configured")) << r.output.toStdString();
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdateHost", "127.0.0.1"));
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdatePort", std::to_string(server.port())));
  // Without --yes it only says what it would replace.
  r = run({"update"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(entries(), (QStringList{"TavrenServer", "srvtool"}));

  // 404, an empty reply and a wrong checksum leave the program and make no backup.
  const QString served = site + "/apps/pacs/server/TavrenServer";
  struct Failure {
    const char* what;
    QByteArray body, checksum;
  };
  const Failure failures[] = {
      {"404", {}, {}},
      {"empty", "", QCryptographicHash::hash("", QCryptographicHash::Sha256).toHex()},
      {"wrong checksum", "new build", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}};
  for (const Failure& f : failures) {
    QDir(site).removeRecursively();
    if (f.checksum.size()) {
      writeFile(served, f.body);
      writeFile(served + ".sha256", f.checksum);
    }
    r = run({"update", "--yes"});
    EXPECT_EQ(r.exitCode, 1) << f.what << r.output.toStdString();
    EXPECT_EQ(fileSha256(program), oldSum) << f.what;
    EXPECT_EQ(entries(), (QStringList{"TavrenServer", "srvtool"})) << f.what;
  }

  // A checked build takes the program's place; the old one is kept as TavrenServer.1, then .2.
  for (int n = 1; n <= 2; ++n) {
    const QByteArray build = "new server build " + QByteArray::number(n);
    writeFile(served, build);
    writeFile(served + ".sha256",
              QCryptographicHash::hash(build, QCryptographicHash::Sha256).toHex() + "  TavrenServer\n");
    r = run({"update", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("TavrenServer.%1").arg(n))) << r.output.toStdString();
    EXPECT_EQ(fileSha256(program), fileSha256(served));
    EXPECT_TRUE(QFileInfo(program).isExecutable());
  }
  EXPECT_EQ(fileSha256(bin + "/TavrenServer.1"), oldSum);
  EXPECT_EQ(entries(), (QStringList{"TavrenServer", "TavrenServer.1", "TavrenServer.2", "srvtool"}));
  EXPECT_FALSE(everything.contains(password)) << everything.toStdString();
}
