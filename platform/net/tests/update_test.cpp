// The program update against a loopback web server serving a program and its checksum: the old
// file kept under the smallest free number, the new one in place and executable, and every failed
// or unchecked download leaving the program as it was.
#include "platform/net/ProgramUpdate.h"
#include "platform/net/testing/HttpFixture.h"
#include "platform/settings/Secrets.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavren;

namespace {

// Uses the application object if the process already has one, since Qt allows only one at a time.
// The argument variables are static because QCoreApplication keeps referring to them for as long
// as it lives.
QCoreApplication& updateApp() {
  static int argc = 1;
  static char name[] = "platform_net_test";
  static char* argv[] = {name, nullptr};
  static auto* a = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *a;
}

// Creates the parent folders as needed and replaces earlier content. A failed ASSERT leaves only
// this function; the calling test is marked as failed but runs on.
void put(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// The marker text keeps a file that cannot be opened apart from one that is there but empty.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

}  // namespace

// Gives each test a program folder holding an "old build" and a web server over a separate site
// folder, with a source that points from one to the other. A test publishes files under the site,
// runs the update and then looks at what the program folder holds.
class ProgramUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    updateApp();
    // A fatal failure in SetUp keeps the test body from running, so no test works with a port that
    // is not open.
    ASSERT_GT(server.port(), 0) << "the test's web server did not start";
    program = QString::fromStdString((folders.root() / "bin").string());
    QDir().mkpath(program);
    put(program + "/TavrenServer", "old build");
    ::chmod(QFile::encodeName(program + "/TavrenServer").constData(), 0755);
    source.host = "127.0.0.1";
    source.port = server.port();
    // The same path under the site folder is where publish() puts the program; the two must stay
    // in step.
    source.object = "/apps/pacs/server/TavrenServer";
    source.user = "tavren";
    source.password = "Pw-only-the-server-knows";
  }
  // What the update server offers: the program and the checksum published beside it.
  void publish(const QByteArray& program, const QByteArray& checksumFile) {
    put(site + "/apps/pacs/server/TavrenServer", program);
    put(site + "/apps/pacs/server/TavrenServer.sha256", checksumFile);
  }
  // Hidden files are listed too, so a leftover under any name shows up. Sorting by name lets the
  // tests compare with a fixed list.
  QStringList programFolder() const { return QDir(program).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

  // The order of these members matters: they are initialised as declared, site is built from
  // folders, and server is built from site.
  test::TempSuiteFolders folders;
  QString site = QString::fromStdString((folders.root() / "site").string());
  test::HttpFixture server{site};
  QString program;
  net::UpdateSource source;
};

TEST_F(ProgramUpdateTest, InstallsTheCheckedProgramAndKeepsEachOldOne) {
  // This checksum file has the hash, two spaces and the file name, the layout sha256sum writes;
  // the second update below publishes a bare hash.
  publish("new build 1", sha256("new build 1") + "  TavrenServer\n");
  // What an interrupted update left is replaced, not merged with.
  put(program + "/TavrenServer - new", "half a download that is longer than the new build");
  auto r = net::updateProgram(source, program, "TavrenServer");
  ASSERT_TRUE(r.installed) << r.message.toStdString();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.backup, "TavrenServer.1");
  EXPECT_EQ(contents(program + "/TavrenServer"), "new build 1");
  EXPECT_EQ(contents(program + "/TavrenServer.1"), "old build");
  EXPECT_TRUE(QFileInfo(program + "/TavrenServer").isExecutable());
  // The exact list also shows that the "TavrenServer - new" file put there above is gone.
  EXPECT_EQ(programFolder(), (QStringList{"TavrenServer", "TavrenServer.1"}));

  // The next update never overwrites a kept file.
  publish("new build 2", sha256("new build 2").toUpper());
  // The hash is in capitals this time and must still match. TavrenServer.1 is taken, so the
  // program being replaced goes to TavrenServer.2.
  r = net::updateProgram(source, program, "TavrenServer");
  ASSERT_TRUE(r.installed) << r.message.toStdString();
  EXPECT_EQ(r.backup, "TavrenServer.2");
  EXPECT_EQ(contents(program + "/TavrenServer.2"), "new build 1");
  EXPECT_EQ(contents(program + "/TavrenServer.1"), "old build");
  EXPECT_EQ(contents(program + "/TavrenServer"), "new build 2");
  EXPECT_FALSE(r.message.contains(source.password));

  // A first install in an empty folder keeps nothing.
  QFile::remove(program + "/TavrenServer");
  // The site still offers build 2, and the two kept files are still in the folder. The backup name
  // is empty because there is no current TavrenServer to move aside.
  r = net::updateProgram(source, program, "TavrenServer");
  ASSERT_TRUE(r.installed) << r.message.toStdString();
  EXPECT_TRUE(r.backup.isEmpty());
  EXPECT_TRUE(QFileInfo(program + "/TavrenServer").isExecutable());
}

TEST_F(ProgramUpdateTest, AFailedOrUncheckedDownloadChangesNothing) {
  // With published false the site stays empty. An empty checksum means that no checksum file is
  // written, and a null object keeps the path from the fixture.
  struct Case {
    const char* what;
    QByteArray program, checksum;
    bool published;
    const char* object;
  };
  // The empty reply comes with the correct checksum of no bytes, so a matching hash alone must not
  // be enough to install it.
  const Case cases[] = {
      {"404", {}, {}, false, nullptr},
      {"empty reply", "", sha256(""), true, nullptr},
      {"wrong checksum", "new build", sha256("other build"), true, nullptr},
      {"checksum not published", "new build", {}, true, nullptr},
      {"checksum not a checksum", "new build", "<html>sorry</html>", true, nullptr},
      {"error page", {}, {}, false, "/missing"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case published; otherwise an old checksum file could stand in for
    // one that a case leaves out.
    QDir(site).removeRecursively();
    if (c.published) {
      put(site + "/apps/pacs/server/TavrenServer", c.program);
      if (!c.checksum.isEmpty()) put(site + "/apps/pacs/server/TavrenServer.sha256", c.checksum);
    }
    net::UpdateSource s = source;
    if (c.object) s.object = c.object;
    const auto r = net::updateProgram(s, program, "TavrenServer");
    EXPECT_FALSE(r.installed) << c.what;
    // The request did go out in these cases, unlike the refusals in the next test, which are made
    // before any download.
    EXPECT_TRUE(r.requested) << c.what;
    EXPECT_FALSE(r.message.isEmpty()) << c.what;
    EXPECT_FALSE(r.message.contains(source.password)) << c.what;
    EXPECT_EQ(contents(program + "/TavrenServer"), "old build") << c.what;
    // A single name in the list means that neither a backup nor a partial download was left
    // behind.
    EXPECT_EQ(programFolder(), QStringList{"TavrenServer"}) << c.what;
  }
}

// A valid build is published first, so a refusal here cannot be put down to a missing download.
TEST_F(ProgramUpdateTest, UnconfiguredOrUnwritableFetchesNothing) {
  publish("new build", sha256("new build"));
  net::UpdateSource s = source;
  s.host.clear();
  auto r = net::updateProgram(s, program, "TavrenServer");
  EXPECT_FALSE(r.installed);
  EXPECT_FALSE(r.requested);
  EXPECT_TRUE(r.message.contains("not configured")) << r.message.toStdString();

  // Plain http to another machine is refused before anything is sent.
  s.host = "updates.example.org";
  r = net::updateProgram(s, program, "TavrenServer");
  EXPECT_FALSE(r.installed);
  EXPECT_TRUE(r.message.startsWith("Cannot connect")) << r.message.toStdString();

  // A folder that does not exist, and a file name that would lead out of the folder, are both
  // turned down without a request.
  EXPECT_FALSE(net::updateProgram(source, program + "/nowhere", "TavrenServer").requested);
  EXPECT_FALSE(net::updateProgram(source, program, "../TavrenServer").requested);
  {
    // The inner scope ends the life of the lock object before the folder's content is checked.
    tavren::test::UnwritableFolder locked(program.toStdString());
    ASSERT_TRUE(locked.locked());
    r = net::updateProgram(source, program, "TavrenServer");
  }
  EXPECT_FALSE(r.requested);
  EXPECT_TRUE(r.message.contains(program)) << r.message.toStdString();
  EXPECT_EQ(contents(program + "/TavrenServer"), "old build");
  EXPECT_EQ(programFolder(), QStringList{"TavrenServer"});
}

TEST(ProgramUpdateNamesTest, SettingsObjectsAndKeptNames) {
  test::TempSuiteFolders folders;
  // Nothing is saved yet, so this shows the defaults: no host, port 88 and the object path passed
  // in.
  auto s = net::updateSourceFromSettings("/apps/pacs/server/TavrenServer");
  EXPECT_EQ(s.host, "");
  EXPECT_EQ(s.port, 88);
  EXPECT_EQ(s.object, "/apps/pacs/server/TavrenServer");
  EXPECT_EQ(s.user, "tavren");
  EXPECT_EQ(s.password, "plumbo");
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdateHost", "https://updates.example.org"));
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdatePort", "8443"));
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdateObject", "/builds/TavrenServer"));
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdateUser", "site7"));
  ASSERT_TRUE(SaveSecret("UpdatePassword", "x7!"));
  // The same argument is passed again, but the saved UpdateObject now takes its place.
  s = net::updateSourceFromSettings("/apps/pacs/server/TavrenServer");
  EXPECT_EQ(s.host, "https://updates.example.org");
  EXPECT_EQ(s.port, 8443);
  EXPECT_EQ(s.object, "/builds/TavrenServer");
  EXPECT_EQ(s.user, "site7");
  EXPECT_EQ(s.password, "x7!");

  // Backslashes become slashes, those at the ends are dropped and the folder part is put in lower
  // case, while the file name keeps its capitals.
  EXPECT_EQ(net::updateObjectFor("PACS\\server", "TavrenWorklistServer"), "/apps/pacs/server/TavrenWorklistServer");
  EXPECT_EQ(net::updateObjectFor("\\PACS\\Client\\", "libTavrenPacs.so"), "/apps/pacs/client/libTavrenPacs.so");

  // The number goes before the extension, so a library still ends in .so, and at the end of a name
  // that has none.
  const std::tuple<const char*, int, const char*> kept[] = {
      {"TavrenServer", 1, "TavrenServer.1"},
      {"TavrenServer", 12, "TavrenServer.12"},
      {"libTavrenPacs.so", 2, "libTavrenPacs.2.so"},
      {"TavrenServer.exe", 1, "TavrenServer.1.exe"},
  };
  for (const auto& [file, n, name] : kept) EXPECT_EQ(net::backupName(file, n), name);
}
