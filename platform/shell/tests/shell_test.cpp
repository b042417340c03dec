// The shell stand-in's users: fixture databases, hashed passwords, login.
#include "platform/shell/StandInUser.h"
#include "platform/shell/UserStore.h"
#include "platform/db/testing/TestDatabases.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>


using namespace tavren;

namespace {

class ShellUsers : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (!ready()) return;
    // The stand-in reads its connection from the configuration folder.
    test::writeConnectionFile(folders_.config(), settings_);
  }
};

TEST_P(ShellUsers, AddedUserLogsInWithItsPasswordOnly) {
  shell::setHashIterations(1000);
  QString error;
  auto c = shell::openShellConnection(&error);
  ASSERT_TRUE(c) << error.toStdString();
  EXPECT_EQ(shell::userCount(*c), 0);
  const QString secret = QStringLiteral("Zebra-Secret-42");
  ASSERT_TRUE(shell::addUser(*c, {.code = "RAD1", .name = "O'NEIL^ANNA^"}, secret, &error)) << error.toStdString();
  ASSERT_TRUE(c->exec(db::Statement("INSERT INTO patient_data.tbhospitalinfo (company) VALUES (?)", {"St. Elsewhere"})).ok());
  EXPECT_EQ(shell::userCount(*c), 1);
  c.reset();

  shell::StandInUser user;
  EXPECT_FALSE(user.LogIn("RAD1", "wrong"));
  EXPECT_FALSE(user.Connected());
  EXPECT_EQ(user.SqlConnection(), nullptr);
  EXPECT_FALSE(user.LogIn("NOBODY", secret));
  EXPECT_FALSE(user.lastError().contains(secret));

  ASSERT_TRUE(user.LogIn("RAD1", secret)) << user.lastError().toStdString();
  EXPECT_TRUE(user.Connected());
  ASSERT_NE(user.SqlConnection(), nullptr);
  EXPECT_EQ(user.EmployeeName(), "O'NEIL, ANNA");
  EXPECT_EQ(user.CompanyName(), "St. Elsewhere");
  EXPECT_EQ(user.TavrenPassword(), secret);  // for a remote site's login as the same user
  // The connection reaches the fixture databases under any spelling.
  EXPECT_TRUE(user.SqlConnection()->exec(db::Statement("SELECT hospnum FROM Patient_Data.TBMASTER")).ok());
  user.setConnected(false);
  EXPECT_EQ(user.SqlConnection(), nullptr);

  // A logged-in user proves who they are again with their own password only.
  QStringList answers{"wrong", secret};
  shell::StandInUser asking([&](QString& code, QString& password) {
    if (answers.isEmpty()) return false;
    if (code.isEmpty()) code = "RAD1";
    password = answers.takeFirst();
    return true;
  });
  asking.ShowMain();  // the login takes "wrong": not logged in, nothing to validate against
  EXPECT_FALSE(asking.Connected());
  ASSERT_TRUE(asking.LogIn("RAD1", secret));
  answers = {"wrong", secret};
  EXPECT_EQ(asking.ValidateUserID(QStringLiteral("RAD1"), true), "");
  EXPECT_EQ(asking.ValidateUserID(QStringLiteral("RAD1"), true), "RAD1");
  EXPECT_EQ(asking.ValidateUserID(QStringLiteral("RAD1"), false), "");

  // No file holds the clear password.
  if (GetParam() == db::Backend::SQLite) {
    QDirIterator it(settings_.directory, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_FALSE(f.readAll().contains(secret.toUtf8())) << f.fileName().toStdString();
    }
  }
}

// A doctor row belongs to the user linked to it: another user is not linked to it, and the refusal
// changes nothing. A row no user holds (an imported doctor) may be linked.
TEST_P(ShellUsers, AnotherUsersDoctorRowIsNotTakenOver) {
  shell::setHashIterations(1000);
  QString error;
  auto c = shell::openShellConnection(&error);
  ASSERT_TRUE(c) << error.toStdString();
  ASSERT_TRUE(shell::addUser(*c, {.code = "RAD1", .name = "HOUSE^GREG^", .doctorId = "D201"}, "pw-rad", &error))
      << error.toStdString();
  ASSERT_TRUE(c->exec(db::Statement("INSERT INTO build_file.tbCoDoctor (DoctorID, LastName, Status) VALUES ('D300', 'HIS', 'A')")).ok());
  const auto doctors = [&] {
    db::Cursor rows = c->exec(db::Statement("SELECT DoctorID, UserID, LastName FROM build_file.tbCoDoctor ORDER BY DoctorID"));
    QStringList all;
    while (rows.next()) all << rows.text("DoctorID") + '|' + rows.text("UserID") + '|' + rows.text("LastName");
    return all;
  };

  EXPECT_FALSE(shell::addUser(*c, {.code = "TECH1", .name = "TECH^TINA^", .doctorId = " D201 "}, "pw-tech", &error));
  EXPECT_TRUE(error.contains("D201") && error.contains("RAD1")) << error.toStdString();
  EXPECT_EQ(shell::userCount(*c), 1);
  EXPECT_EQ(doctors(), (QStringList{"D201|RAD1|HOUSE", "D300||HIS"}));

  ASSERT_TRUE(shell::addUser(*c, {.code = "RAD1", .name = "HOUSE^GREG^M", .doctorId = "D201"}, "pw-rad", &error))
      << error.toStdString();
  // The HIS doctor's row keeps its name and its other columns: a user with another name is refused,
  // one with the row's name is linked to it.
  EXPECT_FALSE(shell::addUser(*c, {.code = "TECH1", .name = "TECH^TINA^", .doctorId = "D300"}, "pw-tech", &error));
  EXPECT_TRUE(error.contains("D300") && error.contains("HIS^^")) << error.toStdString();
  EXPECT_EQ(shell::userCount(*c), 1);
  ASSERT_TRUE(
      c->exec(db::Statement("UPDATE build_file.tbCoDoctor SET FirstName = 'Anna', Title = 'MD', Sonologist = 'Y' "
                            "WHERE DoctorID = 'D300'"))
          .ok());
  ASSERT_TRUE(shell::addUser(*c, {.code = "TECH1", .name = "his^ANNA", .doctorId = "D300"}, "pw-tech", &error))
      << error.toStdString();
  EXPECT_EQ(doctors(), (QStringList{"D201|RAD1|HOUSE", "D300|TECH1|HIS"}));
  db::Cursor his = c->exec(db::Statement(
      "SELECT FirstName, Title, Sonologist, Radiologist, Status FROM build_file.tbCoDoctor WHERE DoctorID = 'D300'"));
  ASSERT_TRUE(his.next());
  EXPECT_EQ(
      his.text("FirstName") + his.text("Title") + his.text("Sonologist") + his.text("Radiologist") + his.text("Status"),
      "AnnaMDYYA");
}

// A change of server opens the same backend on the site's folder; the home login stays usable
// until the site's login stands.
TEST_P(ShellUsers, ChangeServerLogsInOnTheSite) {
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "a second server is a second folder here";
  shell::setHashIterations(1000);
  QString error;
  const QString site = QString::fromStdString((folders_.root() / "site").string());
  ASSERT_TRUE(QDir().mkpath(site));
  db::ConnectionSettings siteSettings = settings_;
  siteSettings.directory = site;
  for (const auto& [settings, company] : {std::pair{settings_, "HOME"}, std::pair{siteSettings, "FAR SITE"}}) {
    auto c = db::Connection::open(settings, &error, shell::shellDatabases());
    ASSERT_TRUE(c && shell::migrateShellDatabases(*c, &error)) << error.toStdString();
    ASSERT_TRUE(shell::addUser(*c, {.code = "RAD1", .name = "ROE^JANE^"}, "pw", &error)) << error.toStdString();
    ASSERT_TRUE(c->exec(db::Statement("INSERT INTO patient_data.tbhospitalinfo (company) VALUES (?)", {QString(company)})).ok());
  }
  shell::StandInUser user;
  ASSERT_TRUE(user.LogIn("RAD1", "pw")) << user.lastError().toStdString();
  db::Connection* home = user.SqlConnection();

  bool same = true;
  ASSERT_TRUE(user.ChangeServer(site, {}, same, &error)) << error.toStdString();
  EXPECT_FALSE(user.Connected());
  EXPECT_FALSE(user.loginuser("RAD1", "wrong", &error));
  EXPECT_TRUE(user.Connected());  // still on the home server
  EXPECT_EQ(user.SqlConnection(), home);
  EXPECT_EQ(user.CompanyName(), "HOME");
  // "Connect using current User ID": the site takes the home login's own code and password.
  ASSERT_TRUE(user.ChangeServer(site, {}, same, &error));
  ASSERT_TRUE(user.loginuser(user.EmployeeCode(), user.TavrenPassword(), &error)) << error.toStdString();
  EXPECT_TRUE(user.Connected());
  EXPECT_EQ(user.CompanyName(), "FAR SITE");
  EXPECT_EQ(user.ServerName(), site);
  EXPECT_NE(user.SqlConnection(), home);
  // Whoever still holds the home connection can finish with it.
  EXPECT_TRUE(home->exec(db::Statement("SELECT company FROM patient_data.tbhospitalinfo")).ok());

  // Another user ID: asked for at once; none given, no change.
  same = false;
  EXPECT_FALSE(user.ChangeServer(settings_.directory, {}, same, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(user.Connected());
  EXPECT_EQ(user.CompanyName(), "FAR SITE");

  // A log-out keeps nothing of the login.
  user.setConnected(false);
  EXPECT_TRUE(user.TavrenPassword().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellUsers, test::allBackends(), test::backendName);

TEST(ShellPasswords, HashesAreSaltedAndCheckedStrictly) {
  const QString a = shell::hashPassword("pw", 1000), b = shell::hashPassword("pw", 1000);
  EXPECT_NE(a, b);
  EXPECT_TRUE(shell::verifyPassword("pw", a));
  for (const QString& stored : {QString(), QString("pw"), QString("pbkdf2-sha256$10$AAAA$AAAA"), a + "x"})
    EXPECT_FALSE(shell::verifyPassword("pw", stored)) << stored.toStdString();
  EXPECT_FALSE(shell::verifyPassword("PW", a));
  // A character after a hash's padding never verifies. Read leniently, it became a 33rd key byte,
  // which PBKDF2's next block matched for one character in every fourth hash.
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  int tried = 0;
  for (int i = 0; i < 200 && tried < 3; ++i) {
    const QString h = shell::hashPassword("pw", 1000);
    const QByteArray salt = QByteArray::fromBase64(h.split('$')[2].toLatin1());
    const auto next = static_cast<unsigned char>(shell::derivePasswordKey("pw", salt, 1000, 33)[32]);
    if (next >= 64) continue;
    ++tried;
    EXPECT_FALSE(shell::verifyPassword("pw", h + QLatin1Char(kBase64[next]))) << h.toStdString();
  }
  EXPECT_EQ(tried, 3);
  // The key is PBKDF2-HMAC-SHA256 as published (RFC 7914's vectors), so stored hashes keep verifying;
  // 64 bytes take two blocks.
  EXPECT_EQ(shell::derivePasswordKey("passwd", "salt", 1, 64).toHex(),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(shell::derivePasswordKey("Password", "NaCl", 80000, 64).toHex(),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

}  // namespace
