// The worklist server's window over its core, offscreen: the auto-delay window and the
// countdown, the mode buttons, the listings of every order source, the SQL test with "Return
// this Query", the worklist query client (against wlmscpfs and against the server itself) and
// the program update. Pictures of every tab go to TAVREN_SCREENSHOT_DIR when it is set.

#include "platform/settings/Settings.h"
#include "platform/com/Components.h"
#include "platform/shell/testing/ShellFakes.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "server/core/tests/ServerTestSupport.h"
#include "worklist/core/WorklistFixtures.h"
#include "worklist/window/MWLServer.h"
#include "worklist/window/frmSplash.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <map>

using namespace tavren;
using WindowForm = worklist::window::MWLServer;

namespace {

// Made at the first call, shared by the tests and never deleted. The argument count and array are
// static because QApplication keeps using them for as long as it lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "worklist_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// The log's lines, dated ones without their date and time.
QStringList lines(const QString& log) {
  // Takes one- or two-digit months, days and hours, so "1/5/2024 7:00:00 AM started..." gives
  // "started..." in group 1. A line without such a stamp is kept whole.
  static const QRegularExpression dated(QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d\\d:\\d\\d [AP]M (.*)$"));
  QStringList out;
  // Blank lines are dropped, so an index into the result counts only lines that hold text.
  for (const QString& l : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const auto m = dated.match(l);
    out << (m.hasMatch() ? m.captured(1) : l);
  }
  return out;
}

// The rows of a listing begin with " , ", the separator before their first value; this keeps them
// and leaves out connection messages and error lines.
QStringList listed(const QString& log) { return lines(log).filter(QRegularExpression(QStringLiteral("^ , "))); }

// The texts come in the order the prompts were made, so back() is the latest one. It needs at
// least one prompt before it.
std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (const auto& r : ui::prompts().transcript()) out.push_back(r.text);
  return out;
}

class WorklistWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // A new scripted service for each test records prompts instead of waiting for an operator, and
    // messages() starts without those of the test before.
    ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    ordersFolder_ = QString::fromStdString((folders_.data() / "orders").string());
    configFolder_ = QString::fromStdString(folders_.config().string());
    port_ = test::freePort();
    // Saved before open(), because the load reads the port from the settings. A free port for each
    // test keeps it clear of other listeners.
    SaveSetting("PACS", "Main", "WorklistPort", std::to_string(port_));
  }
  // The window goes first: it holds a reference to the core. A test that never called open() has
  // no core, hence the check before Shutdown().
  void TearDown() override {
    form_.reset();
    if (core_) core_->Shutdown();
    core_.reset();
  }

  // Orders of 2024-01-05 in every source; the worklist callers MODALITY and TAVREN are known.
  void fixtures(int orders = 3) {
    // ASSERT macros need a function that returns void, and a failing one leaves only this helper,
    // not the test that called it. The error text is streamed so that the cause shows at this
    // place.
    QString error;
    auto c = worklist::openFixtureFolder(ordersFolder_, &error);
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(worklist::writeOrderFixtures(*c, orders, QDate(2024, 1, 5), &error)) << error.toStdString();
    // TAVREN is the query client's calling AE, and MODALITY is the one findscu gives in the SQL
    // test.
    for (const char* ae : {"MODALITY", "TAVREN"}) {
      db::Cursor r = c->exec(db::Statement(
          QStringLiteral("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES (?, '', '104')"), {QString::fromLatin1(ae)}));
      ASSERT_TRUE(r.ok()) << r.error().toStdString();
    }
    ASSERT_TRUE(worklist::writeFixtureConnectionFiles(ordersFolder_, configFolder_, &error)) << error.toStdString();
  }
  void exec(const QString& sql) {
    QString error;
    auto c = worklist::openFixtureFolder(ordersFolder_, &error);
    ASSERT_TRUE(c) << error.toStdString();
    // The statements name their tables with the database in front, such as PALVANE.worksheet, so
    // both databases are ensured on this new connection before the statement runs.
    for (const char* d : {"PALVANE", "CALDMOOR"}) ASSERT_TRUE(c->ensureDatabase(QString::fromLatin1(d)));
    db::Cursor r = c->exec(db::Statement(sql));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
  }

  // The window made and loaded as the program does after the auto-delay.
  bool open() {
    // The core reports through this callback, which passes its messages to the scripted prompts;
    // that is how "Read INI failed." comes to be found by messages(). The core is made before the
    // window that refers to it.
    core_ = std::make_unique<worklist::MWLServer>([](const QString& m) { ui::prompts().message(m.toStdString()); });
    form_ = std::make_unique<WindowForm>(*core_);
    // The result is returned rather than asserted, since one test expects the load to fail and
    // still works with the window afterwards.
    const bool loaded = form_->Form_Load();
    form_->resize(1200, 760);
    form_->show();
    return loaded;
  }
  // Waits on the text in the window's box, so the core's line must also have reached the window. A
  // line left there by an earlier connect satisfies it at once. The 8 seconds cover the
  // countdown's two ticks.
  bool connected() {
    return QTest::qWaitFor([&] { return form_->Logger->toPlainText().contains(QStringLiteral("Database Connected. ")); },
                           8000);
  }
  // Runs one tool and waits for its end.
  bool run(QPushButton* button) {
    bool done = false;
    // Connected before the click, so that a tool which ends while the click is still being handled
    // is seen too.
    auto c = QObject::connect(core_.get(), &worklist::MWLServer::toolFinished, [&] { done = true; });
    button->click();
    const bool ok = QTest::qWaitFor([&] { return done; }, 20000);
    // The handler writes to a local variable through a reference, so it must be gone before this
    // function returns; the core lives on and will send the signal again.
    QObject::disconnect(c);
    // The window can queue its refresh for later; doing it here makes the boxes current before the
    // caller reads them.
    form_->refresh();
    return ok;
  }
  // Starts a query and returns the box's text once the client has stopped, or after 30 seconds.
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  QString queryResult() {
    form_->cmdQuery->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->queryClient().running(); }, 30000));
    return form_->txtQueryResult->toPlainText();
  }
  void shoot(const QString& name) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
      form_->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
  }

  // Declared first and so destroyed last: the folders outlast the core and the window that work on
  // the files in them.
  test::TempSuiteFolders folders_;
  QString ordersFolder_, configFolder_;
  int port_ = 0;
  std::unique_ptr<worklist::MWLServer> core_;
  std::unique_ptr<WindowForm> form_;
};

TEST_F(WorklistWindow, AutoDelayShowsTheServerWindowAtStartOrWhenItsTimeIsUp) {
  app();
  int shown = 0;
  // Made without a parent and never deleted here, because the window deletes itself once it has
  // done its work.
  auto* splash = new worklist::window::frmSplash(60, [&] { ++shown; });
  splash->show();
  EXPECT_EQ(splash->windowTitle(), "Auto-Delay");
  EXPECT_EQ(splash->lblTime->text(), "60");
  EXPECT_TRUE(splash->cmdSTART->isDefault());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    splash->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("frmSplash.png")));
  // QPointer turns null when the window is destroyed. The window must survive the click itself, as
  // its timers are read right after it; the deletion follows when qWaitFor runs the event loop.
  QPointer<worklist::window::frmSplash> gone(splash);
  splash->cmdSTART->click();
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(splash->Timer1.isActive());
  EXPECT_FALSE(splash->Timer2.isActive());
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));

  // Nobody clicks this one, so the callback must come from the timers after one second. The count
  // goes from 1, left by the first window, to 2.
  auto* timed = new worklist::window::frmSplash(1, [&] { ++shown; });
  timed->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 2; }, 5000));
}

TEST_F(WorklistWindow, CountdownConnectsAfterTwoTicksWithThePasswordMasked) {
  fixtures();
  // A password in the connection string never reaches the log.
  QFile file(QDir(configFolder_).filePath(QStringLiteral("DBServer.txt")));
  // Reads the first line, then writes the file again as that single line with a password added.
  // This has to happen before open(), whose countdown connects with it.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString line = QString::fromUtf8(file.readLine()).trimmed();
  file.close();
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write((line + QStringLiteral(";pwd=secret\n")).toUtf8());
  file.close();

  ASSERT_TRUE(open());
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("TavrenWorklistServer v.") + QStringLiteral(TAVREN_VERSION_TEXT));
  EXPECT_EQ(form_->lblTitle->text(), "TavrenWorklistServer");
  EXPECT_EQ(form_->lblNotice->text(), "Do not close this window.");
  EXPECT_EQ(form_->SSTab1->count(), 5);
  EXPECT_EQ(form_->SSTab1->currentIndex(), 0);
  // These checks stand before connected(), which runs the event loop and lets the countdown tick:
  // it is still at its starting value and the button to stop it is still shown.
  EXPECT_EQ(form_->lblConnecting->text(), "2");
  EXPECT_FALSE(form_->cmdConnecting->isHidden());
  EXPECT_TRUE(form_->cmdProcessHL7Now->isHidden());  // TAVREN mode
  // The query's date box starts at today, while the fixture orders are of 2024-01-05, so the query
  // tests type their own date.
  EXPECT_EQ(form_->txtRequestDate->text(), QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")));
  EXPECT_EQ(form_->txtPort->text(), QString::number(port_));
  EXPECT_TRUE(form_->optTAVREN->isChecked());
  EXPECT_TRUE(form_->Logger->toPlainText().startsWith(QStringLiteral("started...")));

  ASSERT_TRUE(connected()) << form_->Logger->toPlainText().toStdString();
  // Both halves are needed: the mask must be there, which proves that the connection string was
  // logged, and the password must not be.
  EXPECT_TRUE(form_->Logger->toPlainText().contains(QStringLiteral("pwd=****")));
  EXPECT_FALSE(form_->Logger->toPlainText().contains(QStringLiteral("secret")));
  EXPECT_EQ(core_->lblConnecting, "0");
  EXPECT_TRUE(form_->lblConnecting->isHidden());
  EXPECT_TRUE(form_->cmdConnecting->isHidden());
  EXPECT_TRUE(core_->DBConnection);

  // The names follow the tab order and go into the picture names, for instance
  // MWLServer-1-Options.png; a tab added or moved needs its name here too.
  const char* names[] = {"Log", "Options", "Test", "Query", "HL7"};
  for (int tab = 0; tab < 5; ++tab) {
    form_->SSTab1->setCurrentIndex(tab);
    shoot(QStringLiteral("MWLServer-%1-%2.png").arg(tab).arg(QString::fromLatin1(names[tab])));
  }
}

TEST_F(WorklistWindow, StopConnectWithinTheCountdownLeavesTheConnectionClosed) {
  fixtures();
  ASSERT_TRUE(open());
  // Clicked before any tick: the core's count stays at "2", where a countdown that runs to its end
  // leaves "0".
  form_->cmdConnecting->click();
  EXPECT_FALSE(core_->countdownRunning());
  EXPECT_TRUE(form_->lblConnecting->isHidden());
  EXPECT_TRUE(form_->cmdConnecting->isHidden());
  EXPECT_FALSE(core_->DBConnection);
  EXPECT_EQ(core_->lblConnecting, "2");
  // A listing on the closed connection says so and opens it.
  ASSERT_TRUE(run(form_->cmdTest));
  // The reconnect's line stands on its own line, after the dated one.
  const QStringList logLines = lines(form_->Logger->toPlainText());
  // indexOf with a regular expression wants the whole string to match, so the leading ".*" allows
  // for text before the message.
  const auto at = logLines.indexOf(QRegularExpression(QStringLiteral(".*The order source is not connected\\.$")));
  ASSERT_GE(at, 0) << form_->Logger->toPlainText().toStdString();
  // Checked before the next line is read, so a log that ends with the message fails here instead
  // of reading past the list.
  ASSERT_LT(at + 1, logLines.size());
  EXPECT_TRUE(logLines[at + 1].startsWith(QStringLiteral("Database Connected. "))) << form_->Logger->toPlainText().toStdString();
  EXPECT_TRUE(core_->DBConnection);
}

TEST_F(WorklistWindow, ModeClickSavesTheSixKeysRestartsTheLogAndReconnects) {
  fixtures();
  ASSERT_TRUE(open());
  ASSERT_TRUE(connected());
  // Changes the box and nothing in the settings, so the load that a mode click brings must empty
  // it again.
  form_->txtCustomConstr->setText(QStringLiteral("typed, never saved"));
  form_->optPalVane->click();
  EXPECT_EQ(core_->ConnectionMode, "PALVANE");
  // The modes exclude one another in the settings too: choosing one writes "False" for the other
  // five, so a later load finds a single mode set.
  for (const char* key : {"optTAVREN", "optHOMIS", "optCaldmoor", "optHL7", "optCustom"})
    EXPECT_EQ(GetSetting("PACS", "Main", key), "False") << key;
  EXPECT_EQ(GetSetting("PACS", "Main", "optPalVane"), "True");
  // GetSetting above finds the key as optPalVane; the raw file is read as well to pin the spelling
  // optPalvane in which it is written.
  QFile ini(QString::fromStdString(SettingsFile("PACS").string()));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_TRUE(ini.readAll().contains("optPalvane=True"));
  // Read without waiting: the click has loaded and reconnected before it returns, with no
  // countdown in between. The log was restarted, so its first two lines belong to this click
  // alone.
  const QStringList log = lines(form_->Logger->toPlainText());
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log[0], QStringLiteral("started...")) << log.join('\n').toStdString();
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("Database Connected. "))) << log.join('\n').toStdString();
  EXPECT_TRUE(form_->txtCustomConstr->text().isEmpty());  // the load reads the saved text again
  EXPECT_TRUE(form_->optPalVane->isChecked());

  // The button to process HL7 messages, hidden in TAVREN mode, comes into view with this mode.
  form_->optHL7->click();
  EXPECT_FALSE(form_->cmdProcessHL7Now->isHidden());
  EXPECT_TRUE(form_->Logger->toPlainText().contains(QStringLiteral("Connecting to HL7 DB...")));
}

// The port box stores what the next start can listen on, and says why it keeps anything else.
TEST_F(WorklistWindow, APortOutOfRangeIsNotSaved) {
  fixtures();
  ASSERT_TRUE(open());
  const std::string saved = GetSetting("PACS", "Main", "WorklistPort");
  // 0 and 65536 lie just outside the range on either side. The empty text matters because a box is
  // often cleared before a new number is typed. Each value differs from the one before it, so the
  // change handler runs every time.
  for (const char* wrong : {"abc", "", "0", "65536", "-5"}) {
    form_->txtPort->setText(QString::fromLatin1(wrong));
    EXPECT_EQ(GetSetting("PACS", "Main", "WorklistPort"), saved) << wrong;
    EXPECT_TRUE(
        core_->Logger().contains(QStringLiteral("port: \"%1\" is not saved: the port is a number from 1 to 65535")
                                     .arg(QString::fromLatin1(wrong))))
        << core_->Logger().toStdString();
  }
  form_->txtPort->setText(QStringLiteral("11234"));
  EXPECT_EQ(GetSetting("PACS", "Main", "WorklistPort"), "11234");
}

TEST_F(WorklistWindow, AfterAFailedLoadModeClicksAreIgnoredAndTheLogSaysSo) {
  fixtures();
  // A port that is no number makes the load fail. It replaces the number from SetUp and must be in
  // place before open().
  SaveSetting("PACS", "Main", "WorklistPort", "port");
  EXPECT_FALSE(open());
  EXPECT_EQ(messages().back(), "Read INI failed.");
  // Clicking a radio button checks it by itself, so the window has to put the check back on
  // optTAVREN when the core refuses the change.
  form_->optHOMIS->click();
  EXPECT_EQ(core_->ConnectionMode, "TAVREN");
  EXPECT_TRUE(form_->optTAVREN->isChecked());
  // The fourth argument comes back when the key does not exist, so "unset" shows that the click
  // wrote nothing, not even "False".
  EXPECT_EQ(GetSetting("PACS", "Main", "optHOMIS", "unset"), "unset");
  EXPECT_TRUE(form_->Logger->toPlainText().contains(QStringLiteral("The load failed")));
}

TEST_F(WorklistWindow, ListingsOfEveryOrderSource) {
  // 250 orders are more than the listings show: TAVREN and PalVane stop at 200 rows and HOMIS at
  // 10. Caldmoor lists all that are not done, 250 less the one marked below, so 249.
  fixtures(250);
  // A first name left empty in the PalVane worksheet; one Caldmoor request done.
  exec(QStringLiteral("UPDATE PALVANE.worksheet SET patient_fname = '', patient_lname = 'DOE' WHERE qnumber = 'R24010500003'"));
  exec(QStringLiteral("UPDATE CALDMOOR.xray_worklist SET is_done = 1 WHERE worklistid = 'R24010500002'"));
  ASSERT_TRUE(open());
  ASSERT_TRUE(connected());

  const QString doctor = QStringLiteral("D01^HOUSE^GREGORY^M");
  // What one mode must list: the number of rows, the first row in full, and whether the listing
  // puts its statement into the SQL test box.
  struct Case {
    QRadioButton* mode;
    int rows;
    QString first;
    bool shownInSQLBox;
  };
  const std::vector<Case> cases = {
      {form_->optTAVREN, 200,
       QStringLiteral(" , R24010500001 , TAVREN , DOE^JOHN^^ , H00001 , 1970-05-17 , M , I1 , R24010500001 , %1 , X01 , "
                      "CHEST PA , %1 , 1/5/2024 , I1")
           .arg(doctor),
       true},
      {form_->optHOMIS, 10,
       QStringLiteral(" , R24010500001 , TAVREN , DOE^JOHN^^ , H00001 , 1970-05-17 , M , K1 , R24010500001 , "
                      "HOUSE,GREGORY M , RAD01 , CHEST PA , HOUSE,GREGORY M , 1/5/2024 , K1"),
       false},
      {form_->optCaldmoor, 249, QStringLiteral(" , 2024-01-05 07:00:00 , R24010500001 , H00001 , DOE^JOHN^^ , 1970-05-17 , M"),
       true},
      {form_->optPalVane, 200,
       QStringLiteral(" , R24010500001 , 1/5/2024 , DOE^JOHN^^ , H00001 , 1970-05-17 , M , %1 , X01 , CHEST PA").arg(doctor),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode->objectName().toStdString());
    c.mode->click();
    // Emptied before each listing; otherwise the statement left by the mode before would pass for
    // this one's.
    form_->txtSQLStr->setPlainText(QString());
    // Clicked directly and not through run(), because the state between the click and the first
    // turn of the event loop is tested: the tool is running and the log is already empty.
    form_->cmdTest->click();
    // The rows follow on the event loop: the window is not held up meanwhile.
    EXPECT_TRUE(core_->toolRunning());
    EXPECT_TRUE(form_->Logger->toPlainText().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->toolRunning(); }, 20000));
    form_->refresh();
    const QStringList rows = listed(form_->Logger->toPlainText());
    ASSERT_EQ(rows.size(), c.rows) << form_->Logger->toPlainText().left(2000).toStdString();
    EXPECT_EQ(rows.first(), c.first);
    EXPECT_EQ(form_->txtSQLStr->toPlainText().isEmpty(), !c.shownInSQLBox);
    if (c.mode == form_->optPalVane) {
      // Order R24010500003 is the third row. Its empty first name keeps its place in the name, so
      // DOE is followed by all three carets, as in DOE^JOHN^^ without the JOHN.
      EXPECT_TRUE(rows[2].contains(QStringLiteral(" , DOE^^^ , "))) << rows[2].toStdString();
    }
    if (c.mode == form_->optCaldmoor) {
      // The request marked done above, missing from the ordinary listing, is the only one here. In
      // the other modes this button empties the log and lists nothing.
      ASSERT_TRUE(run(form_->cmdDoneExams));
      EXPECT_EQ(listed(form_->Logger->toPlainText()),
                QStringList{QStringLiteral(" , 2024-01-05 07:05:00 , R24010500002 , T00002 , PATIENT2^FIRST2^^ , 1950-02-07 , F")});
    } else {
      ASSERT_TRUE(run(form_->cmdDoneExams));
      EXPECT_TRUE(form_->Logger->toPlainText().isEmpty());
    }
  }

  // No mode chosen: the log is emptied and nothing listed.
  core_->ConnectionMode.clear();
  core_->Log(QStringLiteral("old line"));
  ASSERT_TRUE(run(form_->cmdTest));
  EXPECT_TRUE(form_->Logger->toPlainText().isEmpty());
}

TEST_F(WorklistWindow, CustomListingSkipsEmptyBoxesAndEndsOnAMissingColumnWithAReconnect) {
  fixtures();
  ASSERT_TRUE(open());
  ASSERT_TRUE(connected());
  // The default database lets the statement below name xray_worklist without CALDMOOR in front.
  form_->txtCustomConstr->setText(QStringLiteral("Provider=SQLite;Data Source=%1;Default Database=CALDMOOR").arg(ordersFolder_));
  form_->txtCustomSQL->setPlainText(QStringLiteral("select worklistid, last_name from xray_worklist order by worklistid"));
  // Only boxes 0 and 3 are filled. A row then has two values, as in " , R24010500001 , DOE", with
  // no empty places for boxes 1 and 2.
  form_->txtField[0]->setText(QStringLiteral("worklistid"));
  form_->txtField[3]->setText(QStringLiteral("last_name"));
  // Saved before the mode is chosen, because the mode click loads the settings again and would
  // drop text that was only typed.
  form_->cmdSaveCustom->click();
  form_->optCustom->click();
  ASSERT_TRUE(connected());
  ASSERT_TRUE(run(form_->cmdTest));
  EXPECT_EQ(listed(form_->Logger->toPlainText()),
            (QStringList{QStringLiteral(" , R24010500001 , DOE"), QStringLiteral(" , R24010500002 , PATIENT2"),
                         QStringLiteral(" , R24010500003 , PATIENT3")}));

  // Not saved this time: the next listing uses the changed box at once. The statement does not
  // select this column, so the listing ends at the first row and no rows are left in the log.
  form_->txtField[5]->setText(QStringLiteral("middle"));
  ASSERT_TRUE(run(form_->cmdTest));
  const QStringList log = lines(form_->Logger->toPlainText());
  // The reason, then the reconnect on a line of its own.
  ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
  EXPECT_TRUE(log[0].endsWith(QStringLiteral("middle"))) << log[0].toStdString();
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("Database Connected. Provider=SQLite"))) << log[1].toStdString();
}

TEST_F(WorklistWindow, SQLTestAndReturnThisQueryServeTheTypedStatement) {
  if (!test::haveTool(QStringLiteral("findscu"))) TAVREN_MISSING_TOOL() << "findscu is not installed";
  fixtures();
  ASSERT_TRUE(open());
  ASSERT_TRUE(connected());
  form_->optCaldmoor->click();
  ASSERT_TRUE(connected());
  form_->SSTab1->setCurrentIndex(2);
  // The column names given with "as" are the ones the Caldmoor listing reads. Key clicks go
  // through the box's change handler, as an operator's typing does.
  QTest::keyClicks(form_->txtSQLStr,
                   QStringLiteral("select worklistid as RequestNum, created as TranD, patientid as HN, last_name as MLN, "
                                  "first_name as MFN, middle_name as MMN, birthdate as MASBirthDate, gender as MASS "
                                  "from xray_worklist where patientid = 'H00001'"));
  // The order of the values is the listing's and not the statement's: created comes first here
  // although worklistid is selected first, and the three name columns are joined into one.
  const QString row = QStringLiteral("\n   2024-01-05 07:00:00 , R24010500001 , H00001 , DOE^JOHN^^ , 1970-05-17 , M");
  ASSERT_TRUE(run(form_->cmdRunSQL));
  EXPECT_EQ(form_->txtSQLResult->toPlainText(), row);
  ASSERT_TRUE(run(form_->cmdRunSQL));
  EXPECT_EQ(form_->txtSQLResult->toPlainText(), row + row);  // never emptied

  // Asks the server as a modality would, with a calling AE that is in RemoteAETs. The -v option
  // prints the answers and the final status, which the checks below count and search.
  const auto find = [&] {
    return test::runTool(QStringLiteral("findscu"),
                         {QStringLiteral("-W"), QStringLiteral("-v"), QStringLiteral("-aet"), QStringLiteral("MODALITY"),
                          QStringLiteral("-k"), QStringLiteral("0010,0010"), QStringLiteral("-k"),
                          QStringLiteral("0008,0050"), QStringLiteral("-k"), QStringLiteral("(0040,0100)[0].Modality=CT"),
                          QStringLiteral("127.0.0.1"), QString::number(port_)});
  };
  // With the box ticked the server answers from the typed statement, which selects patient H00001
  // only: one pending answer, although there are three fixture orders.
  form_->chkReturnThis->click();
  auto answer = find();
  EXPECT_EQ(answer.output.count(QStringLiteral("Pending")), 1) << answer.output.toStdString();
  EXPECT_TRUE(answer.output.contains(QStringLiteral("R24010500001"))) << answer.output.toStdString();
  EXPECT_TRUE(answer.output.contains(QStringLiteral("Success"))) << answer.output.toStdString();

  // With the option still on, an empty statement does not bring back the server's own query: there
  // are no answers, and the status is a different one from success.
  form_->txtSQLStr->clear();
  answer = find();
  EXPECT_EQ(answer.output.count(QStringLiteral("Pending")), 0) << answer.output.toStdString();
  EXPECT_TRUE(answer.output.contains(QStringLiteral("Status: 0x63"))) << answer.output.toStdString();
}

TEST_F(WorklistWindow, QueryClientAgainstWlmscpfsTheServerItselfAndNobody) {
  if (!test::haveTool(QStringLiteral("wlmscpfs")) || !test::haveTool(QStringLiteral("dump2dcm")))
    TAVREN_MISSING_TOOL() << "the DCMTK worklist tools are not installed";
  fixtures();
  // Two worklist files for wlmscpfs, on two days.
  test::TempDir wl;
  // wlmscpfs takes the called AE title as the name of a folder under its data path, so this
  // folder's name must equal the RemoteAE typed below.
  const QString ae = QString::fromStdString((wl / "WLAE").string());
  ASSERT_TRUE(QDir().mkpath(ae));
  // wlmscpfs serves only a folder that holds a file of this name. Opening it for writing creates
  // it, and the temporary object closes it at once.
  QFile(QDir(ae).filePath(QStringLiteral("lockfile"))).open(QIODevice::WriteOnly);
  // WL002 is one day later and differs in little else, so it appears in the result if the date key
  // is lost or sent empty.
  for (const auto& [name, id, day] : {std::tuple{"ROE^JANE", "WL001", "20240105"}, std::tuple{"POE^ANN", "WL002", "20240106"}}) {
    const QString dump = QDir(ae).filePath(QString::fromLatin1(id) + QStringLiteral(".dump"));
    QFile f(dump);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // wlmscpfs ignores a file without the attributes a worklist entry must have.
    f.write(QStringLiteral("(0008,0005) CS [ISO_IR 100]\n(0008,0050) SH [A%1]\n(0010,0010) PN [%2]\n"
                           "(0010,0020) LO [%1]\n(0010,0030) DA [19800101]\n(0010,0040) CS [F]\n"
                           "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.%3]\n(0032,1060) LO [KNEE]\n(0040,1001) SH [RP1]\n"
                           "(0040,0100) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
                           "(0008,0060) CS [MR]\n(0040,0001) AE [WLAE]\n(0040,0002) DA [%3]\n(0040,0003) TM [0900]\n"
                           "(0040,0006) PN [SMITH]\n(0040,0007) LO [KNEE]\n(0040,0009) SH [SPS1]\n(0040,0010) SH [STN]\n"
                           "(0040,0011) SH [ROOM]\n"
                           "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n")
                .arg(QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(day))
                .toUtf8());
    // Closed here so that the text is on disk before dump2dcm, another process, reads it.
    f.close();
    // wlmscpfs reads the files that end in .wl; the dump beside them is left alone.
    const auto made = test::runTool(QStringLiteral("dump2dcm"), {dump, QDir(ae).filePath(QString::fromLatin1(id) + QStringLiteral(".wl"))});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
  }
  const int wlPort = test::freePort();
  QProcess provider;
  provider.setProcessChannelMode(QProcess::MergedChannels);
  provider.start(QStringLiteral("wlmscpfs"), {QStringLiteral("-dfp"), QString::fromStdString(wl.path().string()),
                                              QString::number(wlPort)});
  ASSERT_TRUE(provider.waitForStarted(5000));
  // Ends the provider on every way out, including a failed ASSERT. As it is declared after the
  // process and the folder, it is destroyed before them, so the provider has stopped when its
  // files are removed.
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.kill();
      p.waitForFinished(5000);
    }
  } stop{provider};
  // A started process need not be listening yet, so an echo is repeated until one is answered.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return test::runTool(QStringLiteral("echoscu"), {QStringLiteral("-aec"), QStringLiteral("WLAE"),
                                                        QStringLiteral("127.0.0.1"), QString::number(wlPort)})
                   .exitCode == 0; },
      10000));

  ASSERT_TRUE(open());
  ASSERT_TRUE(connected());
  form_->SSTab1->setCurrentIndex(3);
  EXPECT_EQ(form_->RemotePort->text(), "105");
  EXPECT_EQ(form_->RemoteAE->text(), "REMOTE_AET");
  EXPECT_EQ(form_->CallingAE->text(), "TAVREN");
  EXPECT_EQ(form_->txtReqModality->text(), "CR");
  form_->RemoteNode->setText(QStringLiteral("localhost"));
  EXPECT_EQ(GetSetting("PACS", "Worklist", "RemoteNode"), "localhost");
  form_->RemotePort->setText(QString::number(wlPort));
  form_->RemoteAE->setText(QStringLiteral("WLAE"));
  form_->txtRequestDate->setText(QStringLiteral("01/05/2024"));
  // The typed date goes out as 20240105 and matches WL001 alone. The ID is blank although the file
  // has one, because an empty hospital number box puts no 0010,0020 into the request.
  EXPECT_EQ(queryResult(), QStringLiteral("\n\nName=ROE^JANE\nID=\nAccession num=AWL001\nDOB=19800101\nModality=  sex:F  \n-----\n"));
  // A date in another form goes out as typed (here a DICOM date, which the peer matches as
  // such), not empty, which would match every day.
  form_->txtRequestDate->setText(QStringLiteral("20240105"));
  EXPECT_EQ(queryResult(), QStringLiteral("\n\nName=ROE^JANE\nID=\nAccession num=AWL001\nDOB=19800101\nModality=  sex:F  \n-----\n"));
  EXPECT_TRUE(form_->Logger->toPlainText().contains(QStringLiteral("\"20240105\" is no mm/dd/yyyy date; it is sent as typed")));
  shoot(QStringLiteral("MWLServer-3-Query-wlmscpfs.png"));

  // The server itself, which knows the calling AE "TAVREN".
  form_->RemotePort->setText(QString::number(port_));
  form_->RemoteAE->setText(QStringLiteral("ANY"));
  form_->txtReqModality->setText(QStringLiteral("CR"));
  form_->txtRequestDate->setText(QStringLiteral("01/05/2024"));
  form_->txtHospNum->setText(QStringLiteral("H00001"));
  EXPECT_EQ(queryResult(),
            QStringLiteral("\n\nName=DOE^JOHN\nID=H00001\nAccession num=R24010500001\nDOB=19700517\nModality=CR  sex:M  \n-----\n"));

  // Nobody listening.
  form_->RemotePort->setText(QString::number(test::freePort()));
  EXPECT_EQ(queryResult(), QStringLiteral("\nNo results found"));
}

TEST_F(WorklistWindow, ProgramUpdateNeedsTheCurrentUserComponentAndSetMSSQLFillsPlaceholders) {
  fixtures();
  ASSERT_TRUE(open());
  // An empty factory stands for a component that is not installed; the click must then end in a
  // message.
  com::registerFactory(QStringLiteral("TAVREN_User.clsCurrentUser"), {});
  form_->cmdDLLUpdate->click();
  EXPECT_EQ(messages().back(), "Update TavrenUser.dll first.");

  auto user = std::make_shared<shell::testing::RecordingUser>();
  // The factory hands out the same recorder each time, so the test can read its calls and change
  // its answer between clicks.
  com::registerFactory(QStringLiteral("TAVREN_User.clsCurrentUser"), [user] { return user; });
  // A successful update shows no prompt, so the number of prompts must stay the same across the
  // click.
  const std::size_t before = messages().size();
  form_->cmdDLLUpdate->click();
  EXPECT_EQ(messages().size(), before);
  EXPECT_EQ(user->calls, QStringList{QStringLiteral("GetUpdates %1 PACS\\server TavrenWorklistServer 1")
                                         .arg(QCoreApplication::applicationDirPath())});
  // An update that fails gives the same message as a component that cannot be made.
  user->updateSucceeds = false;
  form_->cmdDLLUpdate->click();
  EXPECT_EQ(messages().back(), "Update TavrenUser.dll first.");
  // Registered again as empty so that the recorder does not stay behind for the tests that follow.
  com::registerFactory(QStringLiteral("TAVREN_User.clsCurrentUser"), {});

  form_->cmdSetMSSQL->click();
  EXPECT_EQ(form_->txtCustomConstr->text(),
            "PROVIDER=SQLOLEDB;Server=<server>;uid=<user>;pwd=<password>;database=DATABASE");
  // The template reaches the box and the core's options, but the settings are left alone: the key
  // still does not exist.
  EXPECT_EQ(core_->options.txtCustomConstr, form_->txtCustomConstr->text());
  EXPECT_EQ(GetSetting("Modality Worklist", "Setting", "txtCustomConstr", "unset"), "unset");
}

TEST(WorklistQueryRequest, EmptyBoxesStillSendTheNameTheStepItemAndTheReturnKeys) {
  struct Case {
    const char* name;
    worklist::WorklistQueryKeys keys;
    std::map<std::pair<int, int>, std::string> top;  // the top level's attributes besides the sequence
    std::map<std::pair<int, int>, std::string> step;
    bool logged = false;
  };
  worklist::WorklistQueryKeys empty;
  // New keys start with the modality CR, which is why it is cleared here, and why the typed case
  // expects 0008,0060 to be "CR" without setting it.
  empty.txtReqModality.clear();
  worklist::WorklistQueryKeys typed;
  typed.txtLastname = QStringLiteral("DOE*");
  typed.txtAccessionNumber = QStringLiteral("R1");
  typed.txtHospNum = QStringLiteral("H1");
  typed.txtRequestDate = QStringLiteral("01/05/2024");
  worklist::WorklistQueryKeys badDate = empty;
  badDate.txtRequestDate = QStringLiteral("5 Jan 2024");
  // Sent even when nothing is typed: name, accession number, birth date and sex. An empty value
  // matches anything and asks the peer to return the attribute. The patient ID and the modality
  // are sent only when their boxes hold text.
  const std::map<std::pair<int, int>, std::string> returnKeys = {
      {{0x0010, 0x0010}, ""}, {{0x0008, 0x0050}, ""}, {{0x0010, 0x0030}, ""}, {{0x0010, 0x0040}, ""}};
  // In the step item the start time 0040,0003 is always sent empty, and the start date 0040,0002
  // only when one is typed. 01/05/2024 becomes 20240105, while "5 Jan 2024" stays as it is and is
  // logged.
  const std::vector<Case> cases = {
      {"every box empty", empty, returnKeys, {{{0x0040, 0x0003}, ""}}},
      {"every box typed", typed,
       {{{0x0010, 0x0010}, "DOE*"}, {{0x0008, 0x0050}, "R1"}, {{0x0010, 0x0020}, "H1"}, {{0x0008, 0x0060}, "CR"},
        {{0x0010, 0x0030}, ""}, {{0x0010, 0x0040}, ""}},
       {{{0x0040, 0x0002}, "20240105"}, {{0x0040, 0x0003}, ""}}},
      {"a date that is no mm/dd/yyyy date", badDate, returnKeys,
       {{{0x0040, 0x0002}, "5 Jan 2024"}, {{0x0040, 0x0003}, ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList log;
    const dicom::DicomDataSet request = worklist::BuildWorklistRequest(c.keys, [&](const QString& t) { log << t; });
    std::map<std::pair<int, int>, std::string> top, step;
    for (const auto& e : request.elements()) {
      // The walk also reaches attributes inside the sequence, so the depth keeps the top level,
      // and the sequence itself is left out because its item is compared below.
      if (e.depth == 0 && !(e.group == 0x0040 && e.element == 0x0100)) top[{e.group, e.element}] = request.getString(e.group, e.element);
    }
    ASSERT_EQ(request.itemCount(0x0040, 0x0100), 1u);
    const dicom::DicomDataSet item = request.item(0x0040, 0x0100, 0);
    for (const auto& e : item.elements()) step[{e.group, e.element}] = item.getString(e.group, e.element);
    // Whole maps are compared, so an attribute too many fails just as one that is missing or has
    // another value.
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(!log.isEmpty(), c.logged);
  }
}

TEST_F(WorklistWindow, ProgramShowsTheServerWindowAfterTheAutoDelay) {
  if (!test::haveTool(QStringLiteral("echoscu"))) TAVREN_MISSING_TOOL() << "echoscu is not installed";
  fixtures();
  QProcess program;
  // Starts from the test's own environment so that the program still finds its libraries; only the
  // display and the delay are changed.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TAVREN_SPLASH_SECONDS"), QStringLiteral("1"));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenWorklistServer"), {QStringLiteral("--config"), configFolder_});
  ASSERT_TRUE(program.waitForStarted(5000));
  // The server window's load listens on the port once the auto-delay is over.
  const bool answered = QTest::qWaitFor(
      [&] {
        // An answered echo shows that the delay ran out, that the load succeeded and that the port
        // saved by SetUp was read from the given configuration folder.
        return test::runTool(QStringLiteral("echoscu"), {QStringLiteral("127.0.0.1"), QString::number(port_)}).exitCode == 0;
      },
      20000);
  // The program does not end by itself. It is stopped before its output is read, so that the
  // failure message holds all of it.
  program.kill();
  program.waitForFinished(5000);
  EXPECT_TRUE(answered) << program.readAll().toStdString();
}

TEST_F(WorklistWindow, WltoolGrabsTheWindow) {
  fixtures();
  test::TempDir out;
  const QString png = QString::fromStdString((out / "options.png").string());
  // The tool runs as a process of its own, so this test makes neither a core nor a window and
  // needs only the fixture files and the configuration folder.
  const auto r = test::runTool(QStringLiteral(TAVREN_BINARY_DIR "/bin/wltool"),
                               {QStringLiteral("window"), QStringLiteral("--tab"), QStringLiteral("1"), QStringLiteral("--grab"),
                                png, QStringLiteral("--config"), configFolder_});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  const QImage image(png);
  // An image that could not be read has the size 0 by 0, so this also proves that the picture was
  // written.
  EXPECT_EQ(image.size(), QSize(1280, 800));
}

}  // namespace
