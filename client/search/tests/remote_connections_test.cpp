// The remote sites window: stored slots, passwords kept apart, and the switch of the client to a
// site with a database (through a fake current user) or without one.
#include "SearchFixture.h"

#include "client/core/Forms.h"
#include "client/core/LogForms.h"
#include "client/core/LogRoutines.h"
#include "client/search/frmRemoteConnections.h"
#include "platform/dicom/tests/DicomTestSupport.h"
#include "platform/settings/Settings.h"
#include "platform/shell/testing/ShellFakes.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

namespace {

using namespace tavren;
using namespace tavren::client;

// Drives the remote sites window against a recording current user and the fixture's database,
// checking what it stores and how it switches the client to another site. SetUp fills the shared
// client state with home values and lends the fixture's connection to the fake user, so a test can
// tell a site's values from the home ones. The tests then fill a slot's boxes, click its connect
// button and read the outcome from the client state, the fake's recorded calls, the log lines and
// the slot's highlight. Slots 0 to 2 are the remote sites and slot 99 is the local one.
class RemoteSites : public tavren::test::SearchFixture {
 protected:
  // The base SetUp must run first, because conn_ is handed on here. The client state and the fake
  // user get plain pointers, so the fixture keeps ownership of both objects.
  void SetUp() override {
    SearchFixture::SetUp();
    if (!ready()) return;
    Client().HomeCompanyName = "HOME";
    Client().HomeServerName = "homeserver";
    Client().HomeServerPassword = "home-secret";
    Client().HomeEmployeeCode = "EMP1";
    Client().HomePassword = "emp-secret";
    Client().Options.setText("CallingAE", "MYAE");
    user_.connection = conn_.get();
    user_.company = "SITE";
    Client().CurrentUser = &user_;
  }
  frmRemoteConnections* open() {
    auto* w = qobject_cast<frmRemoteConnections*>(NewForm("frmRemoteConnections"));
    w->show();
    return w;
  }
  // QLineEdit::setText does not emit editingFinished, which Qt sends on Enter or loss of focus, so
  // the signal is emitted by hand to stand for a finished entry.
  static void type(QLineEdit* box, const QString& text) {
    box->setText(text);
    emit box->editingFinished();
  }
  // Matches the colour as text in the style sheet, so a different spacing or notation of the same
  // colour would read as not highlighted.
  static bool highlighted(QLineEdit* box) { return box->styleSheet().contains("85, 85, 238"); }
  shell::testing::RecordingUser user_;
};

TEST_P(RemoteSites, FreshSlotsStoredValuesAndPasswordsKeptApart) {
  frmRemoteConnections* w = open();
  for (int i = 0; i < 3; ++i) {
    auto& s = w->slot(i);
    EXPECT_EQ(s.txtRemotePort->text(), "104");
    EXPECT_EQ(s.txtRemoteAE->text(), "TAVREN");
    for (QLineEdit* e : {s.txtCompany, s.txtRemoteNode, s.txtDBServer, s.txtDBPassword, s.txtDatabaseType}) EXPECT_TRUE(e->text().isEmpty());
    for (QCheckBox* c : {s.chkSync, s.chkDicomRetrieve, s.chkDicomStudyList}) EXPECT_FALSE(c->isChecked());
  }
  EXPECT_EQ(w->slot(99).txtCompany->text(), "HOME");
  EXPECT_EQ(w->slot(99).txtDBPassword->echoMode(), QLineEdit::Password);

  // Lower number wins, exact case, the local slot never.
  w->slot(0).txtCompany->setText("North");
  // Slots 1 and 2 share a name on purpose: "NORTH" must give 1, not 2. "North" differs in case and
  // finds slot 0, "north" matches none and gives -1, and "HOME" gives -1 although slot 99 holds
  // it.
  w->slot(1).txtCompany->setText("NORTH");
  w->slot(2).txtCompany->setText("NORTH");
  const std::pair<const char*, int> names[] = {{"NORTH", 1}, {"North", 0}, {"north", -1}, {"HOME", -1}, {"", -1}};
  for (const auto& [name, number] : names) EXPECT_EQ(w->RemoteConnectionNumber(name), number) << name;

  // Each slot gets its own password text, so the file scan below can tell the local slot's
  // password from those of the remote slots.
  for (int i : {0, 1, 2, 99}) type(w->slot(i).txtDBPassword, QStringLiteral("pw-secret-%1").arg(i));
  type(w->slot(1).txtRemotePort, "11112");
  w->slot(2).chkSync->click();
  EXPECT_EQ(GetSetting("TAVRENPACS", "Searching", "txtRemotePort1"), "11112");
  EXPECT_EQ(GetSetting("TAVRENPACS", "Sync", "chkSync2"), "1");
  EXPECT_EQ(GetSetting("TAVRENPACS", "Searching", "txtCompany0"), "North");

  const QString credentials = frmRemoteConnections::CredentialsFile();
  struct stat info{};
  ASSERT_EQ(::stat(QFile::encodeName(credentials).constData(), &info), 0);
  // The mask keeps only the permission bits; 0600 means the owner alone can read and write the
  // file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const QString configDir = QFileInfo(credentials).absolutePath();
  // Scans every file under the configuration directory. The home password and slot 99's may appear
  // nowhere, not even in the credentials file, while the remote slots' may appear in that file
  // alone.
  for (QDirIterator it(configDir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("home-secret")) << path.toStdString();
    EXPECT_FALSE(text.contains("pw-secret-99")) << path.toStdString();
    if (path != credentials) {
      EXPECT_FALSE(text.contains("pw-secret")) << path.toStdString();
    }
  }
  // A window loaded later reads them back.
  UnloadForm(w);
  // The first window is unloaded before this one opens, so the values must come from storage and
  // not from widgets still alive.
  frmRemoteConnections* again = open();
  EXPECT_EQ(again->slot(2).txtDBPassword->text(), "pw-secret-2");
  EXPECT_EQ(again->slot(1).txtRemotePort->text(), "11112");
  EXPECT_TRUE(again->slot(2).chkSync->isChecked());
}

TEST_P(RemoteSites, SiteWithoutDatabaseListsByQuery) {
  frmRemoteConnections* w = open();
  auto& s = w->slot(1);
  s.txtRemoteNode->setText("127.0.0.1");
  s.txtRemotePort->setText(QString::number(dicom::test::freePort()));
  s.txtRemoteAE->setText("FARAE");
  // The trailing letter checks that the leading number is used: "1x" ends up as CustomDBType 1
  // below.
  s.txtDatabaseType->setText("1x");

  // Unticked study list: refused, nothing changed.
  s.cmdConnectRemote->click();
  EXPECT_EQ(prompted(), QStringList{"DICOM Study List Must be checked for non-database connections."});
  EXPECT_FALSE(Client().RemoteSiteMode);
  EXPECT_EQ(Client().NoDatabaseMode, 0);
  EXPECT_TRUE(user_.calls.isEmpty());

  s.chkDicomStudyList->click();
  // Queued before the click because the prompt comes up while the click is still being handled.
  ui::prompts().queueAnswer("cancel");  // the reload asks the (closed) archive
  s.cmdConnectRemote->click();
  ClientState& c = Client();
  EXPECT_TRUE(user_.calls.isEmpty());
  EXPECT_EQ(c.NoDatabaseMode, 1);
  EXPECT_TRUE(c.RemoteSiteMode);
  EXPECT_EQ(c.ActiveCompanyName, "FARAE");
  EXPECT_EQ(c.ActiveRemoteAE, "FARAE");
  EXPECT_EQ(c.ActiveCallingAE, "MYAE");
  EXPECT_EQ(c.ActiveDicomStudyList, 1);
  EXPECT_EQ(c.CustomDBType, 1);
  // The failed query is reported but does not undo the switch: the site stays active and its slot
  // highlighted.
  EXPECT_TRUE(prompted().last().startsWith("Attempt to query remote machine returned error"));
  EXPECT_TRUE(highlighted(s.txtCompany));
  for (int other : {0, 2, 99}) EXPECT_FALSE(highlighted(w->slot(other).txtCompany)) << other;
}

TEST_P(RemoteSites, DatabaseSiteThroughTheCurrentUser) {
  frmRemoteConnections* w = open();
  auto& s = w->slot(0);
  s.txtDBServer->setText("siteserver");
  s.txtDBPassword->setText("site-pw");
  s.txtRemoteAE->setText("SITEAE");

  // Never connected: nothing changes.
  Client().NoDatabaseMode = 1;
  // Recognisable starting values, so that a failed connect which had already altered the state
  // would show.
  Client().ActiveRemoteAE = "BEFORE";
  user_.connectAfterMs = -1;
  s.cmdConnectRemote->click();
  EXPECT_TRUE(logLines().contains("Cannot connect")) << logLines().join("|").toStdString();
  EXPECT_EQ(Client().NoDatabaseMode, 1);
  EXPECT_FALSE(Client().RemoteSiteMode);
  EXPECT_EQ(Client().ActiveRemoteAE, "BEFORE");
  // The last field is 0 for the plain connect button and 1 for the same-user button further down.
  EXPECT_EQ(user_.calls, QStringList{"ChangeServer siteserver site-pw 0"});
  EXPECT_EQ(user_.deptCode, "IMG");

  // An error of the current user is a failed connect with its reason.
  user_.calls.clear();
  user_.changeServerThrows = "server gone";
  s.cmdConnectRemote->click();
  EXPECT_TRUE(logLines().contains("Cannot connect server gone"));
  EXPECT_FALSE(Client().RemoteSiteMode);

  // Connected after a second, as the same user: logged in again, the site in force.
  user_.calls.clear();
  user_.changeServerThrows.clear();
  user_.connectAfterMs = 1000;
  s.cmdConnectRemoteSameUser->click();
  // The order matters: the server is changed first, then the home employee code and password from
  // SetUp log in there.
  EXPECT_EQ(user_.calls, (QStringList{"ChangeServer siteserver site-pw 1", "loginuser EMP1 emp-secret"}));
  EXPECT_EQ(Client().NoDatabaseMode, 0);
  EXPECT_TRUE(Client().RemoteSiteMode);
  EXPECT_EQ(Client().ActiveRemoteAE, "SITEAE");
  EXPECT_EQ(Client().DBConnection, conn_.get());
  EXPECT_EQ(Client().SiteName, "SITE");
  EXPECT_TRUE(highlighted(s.txtCompany));

  // The local slot: the client is home again.
  user_.connectAfterMs = 0;
  w->slot(99).cmdConnectRemote->click();
  EXPECT_FALSE(Client().RemoteSiteMode);
  EXPECT_TRUE(highlighted(w->slot(99).txtCompany));
  EXPECT_FALSE(highlighted(s.txtCompany));
}

TEST_P(RemoteSites, ConnectWaitOnlyDelaysTheWaitWindow) {
  // The wait for the site arms the wait window's delayed show and nothing else: a stop asked for
  // and the bar and line of a load under way stay as they were.
  frmRemoteConnections* w = open();
  auto& s = w->slot(0);
  s.txtDBServer->setText("siteserver");
  auto* wait = DefaultFormAs<frmPleaseWait>("frmPleaseWait");
  ASSERT_NE(wait, nullptr);
  wait->lblInfo->setText("Copying series 3");
  wait->ProgressBar1->setMaximum(9);
  wait->ProgressBar1->setValue(4);
  Client().StopRequested = true;
  bool armed = false;
  user_.connectAfterMs = 300;
  // Fires at 100 ms, inside the 300 ms the fake takes to connect. It can only run if ConnectServer
  // keeps processing events while it waits; otherwise armed would stay false.
  QTimer::singleShot(100, [&] { armed = wait->TimerShow->isEnabled(); });
  bool sameUser = false;
  ASSERT_TRUE(w->ConnectServer(0, &user_, sameUser));
  EXPECT_TRUE(armed);
  EXPECT_TRUE(Client().StopRequested);
  EXPECT_EQ(wait->lblInfo->text(), "Copying series 3");
  EXPECT_EQ(wait->ProgressBar1->maximum(), 9);
  EXPECT_EQ(wait->ProgressBar1->value(), 4);
  // Connecting ended the wait, so the delayed show must be disarmed, or the window would pop up
  // after the site is already there.
  EXPECT_FALSE(wait->TimerShow->isEnabled());
  EXPECT_FALSE(wait->isVisible());
}

// Needs no window or database, since PingableHost is static. A leading hyphen is refused because a
// command could read it as an option, yet a hyphen inside a name passes, as do the colons of an
// IPv6 address. Blanks and shell characters are refused.
TEST(RemotePing, OnlyHostNamesAndAddressesArePinged) {
  const std::pair<const char*, bool> hosts[] = {{"", false},        {"-f", false},         {"a b", false},
                                                {"x;rm", false},    {"$(id)", false},      {"archive-1.example", true},
                                                {"10.0.0.7", true}, {"fe80::1", true}};
  for (const auto& [host, ok] : hosts) EXPECT_EQ(frmRemoteConnections::PingableHost(host), ok) << host;
}

// Runs on SQLite alone, so each test of the suite runs once.
INSTANTIATE_TEST_SUITE_P(Search, RemoteSites, ::testing::Values(db::Backend::SQLite), tavren::test::backendName);

}  // namespace
