// "Program Update" on the "Tools" tab: the wait panel shows while the build downloads, the checked
// build takes the program's place, and "Done. Run Program?" answered No leaves this one running.
#include "platform/net/testing/HttpFixture.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/settings/ServerSettings.h"
#include "server/window/ServerForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using namespace tavren;
using namespace tavren::server;

namespace {

// Plays a whole program update against a local HTTP server, with one temporary folder as the site
// and another as the installed program. The form's tell and ask hooks are replaced by lambdas that
// record the texts, so no dialog holds up the run. The update button is clicked twice, before and
// after the host and port are saved, and the files on disk are then compared. Qt allows one
// application object per process, so the helper here reuses an existing one, and it has to run
// before the form is built.
QApplication& updateWindowApp() {
  static int argc = 1;
  static char name[] = "server_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a =
      QApplication::instance() ? static_cast<QApplication*>(QApplication::instance()) : new QApplication(argc, argv);
  return *a;
}

// An ASSERT in a helper leaves only the helper, so after a failed open the test itself still goes
// on.
void putFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// The marker text makes an absent file fail the comparison readably, and keeps it distinct from an
// empty one.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(ProgramUpdateWindow, WaitPanelWhileDownloadingThenTheQuestion) {
  updateWindowApp();
  test::TempSuiteFolders folders;
  serverSettings().load();
  serverSettings().changeText(Setting::Port, std::to_string(test::freePort()));
  const QString site = QString::fromStdString((folders.root() / "site").string());
  const QString bin = QString::fromStdString((folders.root() / "bin").string());
  putFile(bin + "/TavrenServer", "running build");
  const QByteArray build = "downloaded build";
  putFile(site + "/apps/pacs/server/TavrenServer", build);
  // The checksum is taken from the same bytes that are served, as hex text, so the download
  // matches it.
  putFile(site + "/apps/pacs/server/TavrenServer.sha256",
          QCryptographicHash::hash(build, QCryptographicHash::Sha256).toHex());
  test::HttpFixture server(site);
  ASSERT_GT(server.port(), 0);

  ServerCore::Options o;
  o.headless = true;
  ServerCore core(o);
  ServerForm form(core);
  form.Form_Load();
  form.resize(1100, 700);
  // Points the update at the temporary folder, so the file replaced is the dummy there.
  form.programUpdate().folder = bin;
  QStringList told, asked;
  form.tell = [&](const QString& t) { told << t; };
  form.ask = [&](const QString& q) {
    asked << q;
    return false;
  };
  form.SSTab1->setCurrentIndex(5);
  form.show();
  EXPECT_EQ(form.SSTab1->tabText(5), "Tools");
  EXPECT_EQ(form.cmdDLLUpdate->text(), "Program Update");
  EXPECT_FALSE(form.fraPlsWait->isVisible());

  // Not configured: the operator is told and nothing is fetched.
  form.cmdDLLUpdate->click();
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains("not configured")) << told[0].toStdString();
  EXPECT_TRUE(asked.isEmpty());

  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdateHost", "127.0.0.1"));
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "UpdatePort", std::to_string(server.port())));
  // The panel is seen from inside the download's wait (timers run meanwhile).
  bool panelShown = false, buttonHeld = false;
  // Queued before the click, this runs only once an event loop turns, which here has to happen
  // inside click() while the download is waited for. If the click did not process events, both
  // flags would still be false at the checks below.
  QTimer::singleShot(0, &form, [&] {
    panelShown = form.fraPlsWait->isVisible();
    buttonHeld = !form.cmdDLLUpdate->isEnabled();
    if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR"))
      form.grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/ServerForm-ProgramUpdate.png"));
  });
  form.cmdDLLUpdate->click();
  EXPECT_TRUE(panelShown);
  EXPECT_TRUE(buttonHeld);
  EXPECT_FALSE(form.fraPlsWait->isVisible());
  EXPECT_TRUE(form.cmdDLLUpdate->isEnabled());
  // Still the one message from the first click, so the successful update reported nothing through
  // tell.
  EXPECT_EQ(told.size(), 1) << told.join('\n').toStdString();
  EXPECT_EQ(asked, QStringList{"Done. Run Program?"});
  EXPECT_EQ(readFile(bin + "/TavrenServer"), build);
  EXPECT_EQ(readFile(bin + "/TavrenServer.1"), "running build");
  // No: this program goes on.
  EXPECT_TRUE(form.isVisible());
  form.hide();
}
