// The service window over a started core: the countdown window leads to it, it shows the
// controls of the service side, and the upgrade offer runs through the database window.
#include "server/core/tests/ServerTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/settings/ServerSettings.h"
#include "server/window/ServerForm.h"
#include "server/window/frmDB.h"
#include "server/window/frmSplash.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace tavren;
using namespace tavren::server;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "server_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(test::freePort()));
  }
  test::TempSuiteFolders folders;
};

TEST_F(WindowTest, CountdownLeadsToTheServiceWindowWithItsControls) {
  ServerCore::Options o;
  o.dbRetryMs = 50;
  o.ask = [](const QString&) { return true; };
  ServerCore core(o);
  ServerForm form(core);
  bool shown = false;
  auto* splash = new frmSplash(1, [&] {
    form.Form_Load();
    form.resize(1100, 700);
    form.show();
    shown = true;
  });
  splash->show();
  EXPECT_EQ(splash->windowTitle(), "TAVREN DICOM Server: Auto-Delay");
  EXPECT_EQ(splash->lblTime->text(), "1");
  pump(1600);
  ASSERT_TRUE(shown);

  EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("TAVREN PACS DICOM Server ver.")));
  EXPECT_TRUE(form.SSTab1->isVisible());
  EXPECT_EQ(form.SSTab1->currentIndex(), 0);
  EXPECT_TRUE(form.lblCompany->isVisible());
  EXPECT_TRUE(form.chkListenServer->isChecked());
  EXPECT_TRUE(form.chkEnableLog->isChecked());
  EXPECT_FALSE(form.chkSendEveryMin->isChecked());
  EXPECT_FALSE(form.cmdStopConnection->isVisible());
  EXPECT_TRUE(form.txtErrors->toPlainText().trimmed().endsWith(QStringLiteral("---")));
  EXPECT_TRUE(form.txtLog->toPlainText().contains(QStringLiteral("Listened succesfully on Port")));
  for (const char* name : {"lblTavren", "lblActive", "lblRec", "txtWarning", "txtInBox", "cmdClearLog",
                           "chkLogEvents", "chkUpdateImageData", "chkTraceMode", "txtSendTO", "cmdUpdateDatabase",
                           "cmdBMPtoDCM", "chkRange", "dtPickerStart", "dtPicker", "txtEventDate", "grdEvents"})
    EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  EXPECT_FALSE(form.dtPicker->isEnabled());  // "Range to:" unticked

  // The blink and the receive dots reach the window.
  const bool active = form.lblActive->isVisible();
  core.Timer2_Timer();
  EXPECT_NE(form.lblActive->isVisible(), active);
  core.BlinkReceiveIndicator();
  EXPECT_EQ(form.lblRec->text(), "..");

  form.cmdClearLog->click();
  EXPECT_TRUE(form.txtLog->toPlainText().isEmpty());
  form.chkTraceMode->click();
  EXPECT_TRUE(core.TraceMode);

  core.log().AddLog(QStringLiteral("Association request from STORESCU (IP:127.0.0.1) to TAVREN"));
  core.AddReceived(QStringLiteral("2026-12-13 14:00:00:  L: DOE F: JOHN M:"));
  core.Timer2_Timer();
  if (!form.lblActive->isVisible()) core.Timer2_Timer();
  pump(100);
  form.grab().save(QStringLiteral("/tmp/tavren-serverform.png"));
  form.close();
}

TEST_F(WindowTest, UpgradeOfferRunsThroughTheDatabaseWindow) {
  {
    ServerCore::Options o;
    o.headless = true;
    ServerCore setup(o);
    setup.Form_Load();
    setup.database().MainConnection()->exec(db::Statement("UPDATE Configuration SET DBVersion = '8'"));
  }
  QStringList asked;
  ServerCore::Options o;
  o.commandLine = QStringLiteral("1");
  o.ask = [&](const QString& q) {
    asked << q;
    return true;
  };
  ServerCore core(o);
  ServerForm form(core);
  QStringList told;
  form.cmdUpdateDatabase_Click();  // the window exists before start-up asks
  form.databaseWindow()->setAsk([&](const QString& q) {
    asked << q;
    return true;
  });
  form.databaseWindow()->setTell([&](const QString& t) { told << t; });
  form.Form_Load();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0], ServerCore::kUpdateQuestion);
  EXPECT_TRUE(asked[1].startsWith(QStringLiteral("Your database will be updated.")));
  EXPECT_EQ(told, QStringList{QStringLiteral("Update Complete.")});
  db::Cursor c = core.database().MainConnection()->exec(db::Statement("SELECT DBVersion FROM Configuration"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text(QStringLiteral("DBVersion")), "9");
  EXPECT_EQ(form.databaseWindow()->windowTitle(), "DB");

  // "UpdateFields table" writes the standard mapping rows.
  form.databaseWindow()->cmdUpdateFields->click();
  c = core.database().MainConnection()->exec(db::Statement("SELECT COUNT(*) FROM Fields"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 31);
}

}  // namespace
