// The service window over a started core: the countdown window leads to it, it shows the
// controls of the service side, and the upgrade offer runs through the database window.
#include "server/core/tests/ServerTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/settings/ServerSettings.h"
#include "server/window/ServerForm.h"
#include "platform/shell/UserStore.h"
#include "server/window/frmDB.h"
#include "server/window/frmSplash.h"
#include "server/window/frmOutBox2.h"
#include "server/forward/SendQueue.h"
#include "server/forms/frmOptions.h"
#include "server/forms/frmTransferSyntax.h"
#include "server/settings/ServerSettingKeys.h"
#include "server/settings/TransferSyntaxSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTest>
#include <QLineEdit>

using namespace tavren;
using namespace tavren::server;

namespace {

// Drives the server's windows over real ServerCore objects, mostly by clicking buttons or calling
// handlers and then reading widgets, settings and database rows. The fixture gives each test
// temporary folders and a free port before a core is made. Each test builds the core first and its
// windows after it, so the windows are destroyed before the core they refer to. Questions and
// messages go to lambdas instead of dialogs. The application object is created on first use and
// kept for the process, with static arguments because QApplication holds on to them.
QApplication& app() {
  static int argc = 1;
  static char name[] = "server_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Keeps handling events for at least the given time, so that timers, layout and painting can
// happen; a plain sleep would leave them pending.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class WindowTest : public ::testing::Test {
 protected:
  // The folders member is constructed before SetUp runs, so the temporary folders are in place
  // when the settings are loaded. The port is changed after the load, which could otherwise
  // overwrite it.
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
  // The form is loaded and shown only in this callback, so nothing of it may be checked until
  // shown turns true.
  auto* splash = new frmSplash(1, [&] {
    form.Form_Load();
    form.resize(1100, 700);
    form.show();
    shown = true;
  });
  splash->show();
  EXPECT_EQ(splash->windowTitle(), "TAVREN DICOM Server: Auto-Delay");
  EXPECT_EQ(splash->lblTime->text(), "1");
  // The one-second countdown ends on the splash's own timer.
  ASSERT_TRUE(test::waitUntil([&] {
    // The wait condition handles events itself, because the splash's timer cannot fire unless this
    // thread's event loop is turned.
    QCoreApplication::processEvents();
    return shown;
  }));

  EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("TAVREN PACS DICOM Server ver.")));
  EXPECT_TRUE(form.SSTab1->isVisible());
  EXPECT_EQ(form.SSTab1->currentIndex(), 0);
  // No hospital database: the banner's text is shown once, not again as the company.
  EXPECT_TRUE(form.lblTavren->isVisible());
  EXPECT_FALSE(form.lblCompany->isVisible());
  EXPECT_TRUE(form.chkListenServer->isChecked());
  EXPECT_TRUE(form.chkEnableLog->isChecked());
  EXPECT_FALSE(form.chkSendEveryMin->isChecked());
  EXPECT_FALSE(form.cmdStopConnection->isVisible());
  EXPECT_TRUE(form.txtErrors->toPlainText().trimmed().endsWith(QStringLiteral("---")));
  EXPECT_TRUE(form.txtLog->toPlainText().contains(QStringLiteral("Listened succesfully on Port")));
  // Widgets are looked up by object name, so renaming one in the form breaks this list; the name
  // is printed to tell which one is absent.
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

  core.CompanyCaption = QStringLiteral("St. Elsewhere Hospital");
  // The window takes up the new caption on this signal, emitted by hand after the field is set.
  emit core.changed();
  EXPECT_TRUE(form.lblCompany->isVisible());
  EXPECT_EQ(form.lblCompany->text(), "St. Elsewhere Hospital");

  form.cmdClearLog->click();
  EXPECT_TRUE(form.txtLog->toPlainText().isEmpty());
  form.chkTraceMode->click();
  EXPECT_TRUE(core.TraceMode);

  core.log().AddLog(QStringLiteral("Association request from STORESCU (IP:127.0.0.1) to TAVREN"));
  core.AddReceived(QStringLiteral("2026-12-13 14:00:00:  L: DOE F: JOHN M:"));
  core.Timer2_Timer();
  // If the tick above left the lamp dark, one more lights it, so the screenshot shows it in the
  // same state each time.
  if (!form.lblActive->isVisible()) core.Timer2_Timer();
  pump(100);
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR"))
    form.grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/ServerForm.png"));
  form.close();
}

// The warning box scrolls nothing out of view, at the usual size or squeezed.
TEST_F(WindowTest, WarningIsNeverClipped) {
  ServerCore::Options o;
  o.headless = true;
  ServerCore core(o);
  ServerForm form(core);
  form.show();
  // The same form is squeezed from wide to narrow, so the second round also checks that the box
  // adapts after a resize.
  for (int width : {1100, 300}) {
    form.resize(width, 500);
    pump(50);
    QLineEdit* box = form.txtWarning;
    // The width of the full text in pixels is the yardstick. The cursor positions at both ends
    // must lie that far apart, less one pixel for rounding. If a 900 pixel text had to scroll in a
    // 280 pixel box, the two cursors would be only about 280 apart and the check would fail.
    const int whole = box->fontMetrics().horizontalAdvance(box->text());
    box->home(false);
    const QRect start = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    box->end(false);
    const QRect end = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GE(end.left() - start.left(), whole - 1) << width;  // no scrolling to reach the end
    // The distance alone would not notice text running past the right edge, so the end cursor must
    // also lie inside the box.
    EXPECT_LE(end.right(), box->contentsRect().right()) << width;
  }
  form.hide();
}

// A second server on a port that is taken shows that it does not listen; ticking the switch once
// the port is free makes it listen.
TEST_F(WindowTest, ListenerStateIsTheListenersOwn) {
  ServerCore::Options o;
  o.dbRetryMs = 50;
  ServerCore first(o);
  ServerForm firstForm(first);
  // The first server has to be loaded before the second, since both take their port from the same
  // settings and the first to listen gets it.
  firstForm.Form_Load();
  ASSERT_TRUE(first.isListening());
  ServerCore second(o);
  ServerForm form(second);
  form.Form_Load();
  form.show();
  ASSERT_FALSE(second.isListening());
  EXPECT_TRUE(form.txtLog->toPlainText().contains(QStringLiteral("Failed to Listen on Port")));
  EXPECT_FALSE(form.chkListenServer->isChecked());
  // Two ticks cover both phases of a blink: a lamp that toggled would be lit after one of them.
  for (int blink = 0; blink < 2; ++blink) {
    second.Timer2_Timer();
    EXPECT_FALSE(form.lblActive->isVisible());
  }
  EXPECT_TRUE(firstForm.chkListenServer->isChecked());

  // The order matters: the first server must give up the port before the second one's switch is
  // ticked, or the second would fail to listen again.
  firstForm.chkListenServer->click();
  ASSERT_FALSE(first.isListening());
  form.chkListenServer->click();
  EXPECT_TRUE(second.isListening());
  EXPECT_TRUE(form.chkListenServer->isChecked());
  second.Timer2_Timer();
  // Listening makes the lamp blink again, so at most two ticks are needed to find it lit.
  if (!form.lblActive->isVisible()) second.Timer2_Timer();
  EXPECT_TRUE(form.lblActive->isVisible());
  form.hide();
  second.Shutdown();
  first.Shutdown();
}

TEST_F(WindowTest, UpgradeOfferRunsThroughTheDatabaseWindow) {
  {
    // A first core creates the database and marks it as version 8. It lives in its own block so
    // that it is gone before the core under test starts on the same data.
    ServerCore::Options o;
    o.headless = true;
    ServerCore setup(o);
    setup.Form_Load();
    setup.database().MainConnection()->exec(db::Statement("UPDATE Configuration SET DBVersion = '8'"));
  }
  QStringList asked;
  ServerCore::Options o;
  o.commandLine = QStringLiteral("1");
  // This hook and the database window's hook below append to the same list, so the order of the
  // entries shows that the core asks first and the window second.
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
  // Stops the test here on a wrong count, because the next lines index both entries.
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0], ServerCore::kUpdateQuestion);
  EXPECT_TRUE(asked[1].startsWith(QStringLiteral("Your database will be updated.")));
  EXPECT_EQ(told, QStringList{QStringLiteral("Update Complete.")});
  db::Cursor c = core.database().MainConnection()->exec(db::Statement("SELECT DBVersion FROM Configuration"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text(QStringLiteral("DBVersion")), "9");
  EXPECT_EQ(form.databaseWindow()->windowTitle(), "DB");

  // "UpdateFields table" writes the standard rows without a question, over what the table held.
  auto fieldRows = [&] {
    db::Cursor n = core.database().MainConnection()->exec(db::Statement("SELECT COUNT(*) FROM Fields"));
    // Minus one stands for a query that returned no row, which cannot be mistaken for a real
    // count.
    return n.next() ? n.value(0).toInt() : -1;
  };
  // Rows with IDs up to 3 stay, so a count of 31 afterwards shows that the deleted rows are back
  // and the kept ones were not doubled.
  core.database().MainConnection()->exec(db::Statement("DELETE FROM Fields WHERE FieldID > 3"));
  asked.clear();
  // Answers No from here on, so a question would be both recorded and refused, and the rows would
  // not be written on the strength of a Yes.
  form.databaseWindow()->setAsk([&](const QString& q) {
    asked << q;
    return false;
  });
  form.databaseWindow()->cmdUpdateFields->click();
  EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(fieldRows(), 31);

  // The administrator's re-creation: user 8 in departments 20 and IMG with both right codes "A",
  // holding only the hash of the password typed; a cancelled or empty password does nothing.
  db::Connection& db = *core.database().MainConnection();
  QString error;
  {
    // The password database as the workstation shell makes it, on a connection of its own.
    const auto shellConnection = db::Connection::open(db.settings(), &error, shell::shellDatabases());
    ASSERT_TRUE(shellConnection) << error.toStdString();
    ASSERT_TRUE(shell::migrateShellDatabases(*shellConnection, &error)) << error.toStdString();
  }
  shell::setHashIterations(1000);
  // No value stands for a cancelled prompt and an empty string for an empty entry. The hook reads
  // this variable at each click, so assigning it sets the next answer.
  std::optional<QString> typed;
  form.databaseWindow()->setAskPassword([&] { return typed; });
  // Packs each row into one string of department and both right codes, so department 20 with A and
  // A gives "20AA". If the stored hash contained the typed password the string would end in "!",
  // and the comparison below would fail.
  const auto rows = [&] {
    db::Cursor n = db.exec(db::Statement(QStringLiteral("SELECT DepartmentID, Right_Code1, Right_Code2, PasswordHash "
                                                        "FROM %1 WHERE EmployeeID = '8' ORDER BY DepartmentID")
                                             .arg(db.dialect().table(QStringLiteral("password"),
                                                                     QStringLiteral("tbPasswordMain")))));
    QStringList found;
    while (n.next())
      found << n.text(QStringLiteral("DepartmentID")) + n.text(QStringLiteral("Right_Code1")) +
                   n.text(QStringLiteral("Right_Code2")) + (n.text(QStringLiteral("PasswordHash")).contains("s3cret") ? "!" : "");
    return found;
  };
  told.clear();
  for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
    typed = none;
    form.databaseWindow()->cmdRecreate8->click();
  }
  // The two clicks together yield a single message, and neither may leave a row behind.
  EXPECT_EQ(told, QStringList{QStringLiteral("A password is needed.")});
  EXPECT_TRUE(rows().isEmpty());
  // Running it twice shows that a second re-creation replaces the first: there are still two rows,
  // and only the later password is accepted.
  for (const char* password : {"first", "s3cret"}) {
    typed = QString::fromLatin1(password);
    form.databaseWindow()->cmdRecreate8->click();
    EXPECT_EQ(told.back(), "done.");
  }
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("20AA"), QStringLiteral("IMGAA")}));
  EXPECT_TRUE(shell::checkUser(db, QStringLiteral("8"), QStringLiteral("s3cret"), &error)) << error.toStdString();
  EXPECT_FALSE(shell::checkUser(db, QStringLiteral("8"), QStringLiteral("first"), &error));
}

TEST_F(WindowTest, SendQueueWindowShowsTheQueue) {
  ServerCore::Options o;
  o.headless = true;
  ServerCore core(o);
  core.Form_Load();
  forward::SendQueue queue(core);
  // The window is built on a queue that is still empty, so the rows expected below must arrive
  // through later updates.
  frmOutBox2 window(queue);
  window.resize(1000, 650);
  queue.Incoming = {{QStringLiteral("STUDY"), QStringLiteral(" 1.2.3")}, {QStringLiteral("IMAGE"), QStringLiteral(" 1.2.3.4")}};
  queue.Images = {{QStringLiteral("D:\\IMAGES\\a.dcm"), QStringLiteral("1.2.3.9")}};
  queue.CurrentUID = QStringLiteral("1.2.3.9");
  queue.Waiting = true;
  queue.myAddlog(QStringLiteral("New Connection"));
  // No events are processed between these calls and the checks, so the window has to refresh
  // directly within them.
  queue.chkPause_Click(true);
  EXPECT_EQ(window.windowTitle(), "Send Images");
  EXPECT_EQ(window.grdOutGoing->rowCount(), 2);
  EXPECT_EQ(window.grdImages->rowCount(), 1);
  EXPECT_EQ(window.chkPause->text(), "&Resume");
  EXPECT_EQ(window.lblDestination->text(), "...");
  // Double-clicking a row cancels it.
  window.grdOutGoing->setCurrentCell(0, 0);
  window.grdOutGoing_DblClick();
  ASSERT_EQ(queue.Incoming.size(), 1);
  EXPECT_EQ(window.grdOutGoing->rowCount(), 1);
  EXPECT_EQ(window.grdOutGoing->item(0, 0)->text(), "IMAGE");
  EXPECT_EQ(window.grdOutGoing->columnWidth(0), 133);

  // Long paths, UIDs and log lines never make the window wider or taller than a small screen.
  queue.CurrentFile = QStringLiteral("D:\\IMAGES\\") + QString(300, QLatin1Char('x')) + QStringLiteral(".dcm");
  queue.CurrentUID = QStringLiteral("1.2.") + QString(60, QLatin1Char('9'));
  queue.Destination = QString(200, QLatin1Char('D'));
  queue.Status = QString(200, QLatin1Char('S'));
  queue.myAddlog(QString(400, QLatin1Char('L')));
  // The fields were assigned directly, so the signal is sent by hand to have the window take up
  // the long texts before it is measured.
  emit queue.changed();
  // A window's smallest size can come from its layout or from an explicit minimum, so the larger
  // of the two is taken in each direction.
  const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
  EXPECT_LE(least.width(), 1024);
  EXPECT_LE(least.height(), 600);
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    // The window is shown only for the picture; the checks above work on it hidden.
    window.show();
    pump(100);
    window.grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/frmOutBox2.png"));
  }
}

// "Settings" and "Transfer Syntax" open their windows from the service window; what is
// changed there is in force at the next use: the port when listening starts again, the outgoing
// syntax with "&Ok", with the send queue's connection made anew. "Test Mode" is never stored.
TEST_F(WindowTest, SettingsAndTransferSyntaxWindowsOpenFromTheServiceWindow) {
  ServerCore::Options o;
  o.dbRetryMs = 50;
  ServerCore core(o);
  ServerForm form(core);
  form.Form_Load();
  form.show();
  ASSERT_TRUE(core.isListening());

  form.cmdSettings->click();
  frmOptions* options = form.optionsWindow();
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->isVisible());
  auto* port = options->findChild<QLineEdit*>(QStringLiteral("Port"));
  ASSERT_NE(port, nullptr);
  const int newPort = test::freePort();
  // Selecting the old number makes the typed digits replace it; without this, typing 5000 after
  // 104 would give 1045000.
  port->selectAll();
  QTest::keyClicks(port, QString::number(newPort));
  EXPECT_EQ(core.listenPort(), newPort);
  // The typed port is already reported by listenPort(), but the listener must be stopped and
  // started to move to it.
  form.chkListenServer->click();
  EXPECT_FALSE(core.isListening());
  form.chkListenServer->click();
  ASSERT_TRUE(core.isListening());
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(newPort));
  // A real connection shows that the socket is bound to the new port, which the listening flag
  // alone would not prove.
  EXPECT_TRUE(socket.waitForConnected(2000));
  socket.abort();

  int renewed = 0;
  // Counts the requests for a new outgoing connection instead of making one, so the test needs no
  // send queue.
  core.newOutgoing = [&] { ++renewed; };
  form.cmdTransferSyntax->click();
  frmTransferSyntax* syntax = form.transferSyntaxWindow();
  ASSERT_NE(syntax, nullptr);
  EXPECT_TRUE(syntax->isVisible());
  EXPECT_FALSE(syntax->isModal());
  auto* grid = syntax->findChild<QTableWidget*>(QStringLiteral("Grid1"));
  ASSERT_NE(grid, nullptr);
  syntax->Grid1_Click(4, 0);  // " 2.1 JPEG Lossless": in force at once, stored only by Ok
  EXPECT_EQ(OutgoingTransferSyntax(), "1.2.840.10008.1.2.4.57");
  // Read between the grid click and Ok, this separates the value in force from the stored one,
  // which is still empty.
  EXPECT_EQ(readServerKey(ServerKey::TransferSyntax), "");
  syntax->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
  EXPECT_EQ(OutgoingTransferSyntax(), "1.2.840.10008.1.2.4.57");
  // Exactly one renewal for the row click and Ok together.
  EXPECT_EQ(renewed, 1);
  EXPECT_EQ(readServerKey(ServerKey::TransferSyntax), "1.2.840.10008.1.2.4.57");
  EXPECT_FALSE(syntax->isVisible());

  form.chkTestMode->click();
  EXPECT_TRUE(core.TestMode);
  EXPECT_TRUE(form.chkTestMode->isChecked());
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    pump(100);
    options->grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/ServerForm-frmOptions.png"));
  }
  // The settings window was left open until now so that the picture could be taken after the other
  // checks.
  options->close();
  form.close();
}

}  // namespace
