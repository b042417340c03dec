// Start-up of the archive server's service core: schema check and upgrade, listening, the
// command line "1", timers and indicators, the driver mode and HIS link files, the instance lock.
#include "ServerTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomOutgoingConnection.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/InstanceLock.h"
#include "server/core/ServerCore.h"
#include "server/settings/ServerSettingKeys.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <fstream>

using namespace tavren;
using namespace tavren::server;

namespace {

// The directory is made first because an ofstream does not create missing directories and would
// fail without a word. The text is written as given and replaces an earlier file of that name. The
// stream is a temporary, so it is flushed and closed when the statement ends and the caller can
// read the file at once.
void writeConfigFile(const std::string& name, const std::string& text) {
  files::ensureDir(files::configDir());
  std::ofstream(files::configDir() / name) << text;
}

// GoogleTest builds a new fixture for each test, so the members below are made anew every time and
// exist before SetUp runs.
class CoreTest : public ::testing::Test {
 protected:
  // The port goes in after load(), so that loading cannot put another value over it. It must be
  // set before a core starts. A test that changes to other folders has to repeat both steps.
  void SetUp() override {
    test::app();
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(port));
  }

  // Returns the core after Form_Load whether or not the start succeeded, so callers check
  // isListening() or the log themselves. The defaults give a headless start with no one to ask.
  std::unique_ptr<ServerCore> start(const QString& commandLine = {}, bool headless = true,
                                    ServerCore::Ask ask = {}) {
    ServerCore::Options o;
    o.commandLine = commandLine;
    o.headless = headless;
    o.ask = std::move(ask);
    o.dbRetryMs = 50;
    auto core = std::make_unique<ServerCore>(o);
    core->Form_Load();
    return core;
  }

  // Reads through the core's own connection, so ConnectDB or Form_Load must have run. "<no row>"
  // keeps an empty table apart from a row whose version is NULL, which reads as empty text.
  QString version(ServerCore& core) {
    db::Cursor c = core.database().MainConnection()->exec(db::Statement("SELECT DBVersion FROM Configuration"));
    return c.next() ? c.text(QStringLiteral("DBVersion")) : QStringLiteral("<no row>");
  }

  test::TempSuiteFolders folders;
  int port = test::freePort();
};

TEST_F(CoreTest, FreshStartCreatesTheSchemaRecordsTheVersionAndListens) {
  auto core = start();
  EXPECT_EQ(version(*core), "9");
  EXPECT_TRUE(core->isListening());
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("Listened succesfully on Port %1").arg(port)));
  EXPECT_TRUE(core->Caption.startsWith(QStringLiteral("TAVREN PACS DICOM Server ver.")));
  EXPECT_TRUE(core->CompanyVisible);
  EXPECT_EQ(core->CompanyCaption, "TAVREN PACS SERVER");
  // An ordinary start leaves Timer2 running and Timer1 stopped; with the command line "1" Timer2
  // stays stopped too.
  EXPECT_TRUE(core->Timer2().isActive());
  EXPECT_FALSE(core->Timer1().isActive());

  if (!test::haveTool(QStringLiteral("echoscu"))) TAVREN_MISSING_TOOL() << "echoscu is not installed";
  const auto echo = test::runTool(QStringLiteral("echoscu"),
                                  {QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("127.0.0.1"),
                                   QString::number(port)});
  EXPECT_EQ(echo.exitCode, 0) << echo.output.toStdString();

  // A second start finds the version and changes nothing.
  core.reset();
  // The reset above comes first because both cores use the same port, and the old one has to let
  // go of it before this one can listen.
  auto again = start();
  EXPECT_EQ(version(*again), "9");
  EXPECT_FALSE(again->log().logText().contains(QStringLiteral("Update Complete.")));

  // A database at the current version without the result tables gets them at start.
  again.reset();
  {
    // This core is only constructed and connected. Form_Load is not called, so no schema check
    // runs and puts back what is about to be removed.
    ServerCore::Options o;
    ServerCore setup(o);
    setup.database().ConnectDB();
    db::Connection& c = *setup.database().MainConnection();
    // The 'result' row in SchemaVersion goes together with the tables, so that the record and the
    // database agree that they are absent. DBVersion is left at 9, so the next start cannot rely
    // on that number alone.
    for (const char* sql : {"DROP TABLE DICOM.tblExamResult", "DROP TABLE DICOM.tblExamResultHist",
                            "DELETE FROM SchemaVersion WHERE Component = 'result'"})
      ASSERT_TRUE(c.exec(db::Statement(QString::fromLatin1(sql))).ok()) << sql;
  }
  auto third = start();
  // The query succeeds only if the table exists; how many rows it holds does not matter.
  for (const char* table : {"tblExamResult", "tblExamResultHist"})
    EXPECT_TRUE(third->database().MainConnection()->exec(db::Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))).ok())
        << table;
}

// An empty installation, in the window and headless: the schema is made without the upgrade
// question and without a line in the error log.
TEST_F(CoreTest, FirstStartCreatesTheSchemaWithoutAskingOrAnError) {
  for (const bool headless : {false, true}) {
    // Each pass needs its own empty installation, otherwise the second would find the schema the
    // first one made.
    test::TempSuiteFolders fresh;
    // SetUp loaded the settings for the fixture's folders, so they are loaded again for the new
    // ones and the port is set once more.
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(port));
    QStringList asked;
    // The callback records a question and answers yes, so a wrongly asked one shows up in the list
    // instead of stopping the start. The core is declared after the list and the folders and is
    // therefore destroyed before them, which also frees the port for the next pass.
    auto core = start({}, headless, [&](const QString& q) {
      asked << q;
      return true;
    });
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('|')).toStdString();
    // "---\n" is the whole error text when nothing has been reported, so the comparison is exact
    // rather than a search for one message.
    EXPECT_EQ(core->log().errorText(), "---\n") << core->log().errorText().toStdString();
    EXPECT_EQ(version(*core), "9");
    EXPECT_TRUE(core->isListening());
  }
}

// A connection file that cannot be read ends the start with its reason instead of waiting.
TEST_F(CoreTest, AMalformedConnectionFileEndsTheStartWithItsReason) {
  writeConfigFile("DBServer.txt", "Provider=QPSQL;Server=127.0.0.1;uid=u;pwd=;Port=abc\n");
  ServerCore::Options o;
  o.dbRetryMs = 60000;  // a wait would outlast the test
  ServerCore core(o);
  QElapsedTimer t;
  t.start();
  core.Form_Load();
  // A single retry wait would take 60000 ms, so returning in under 10000 shows that the start did
  // not wait even once.
  EXPECT_LT(t.elapsed(), 10000);
  EXPECT_TRUE(core.StartFailure.contains(QStringLiteral("Connection string port is not a number: abc")))
      << core.StartFailure.toStdString();
  // The reason must also name the file, so that whoever reads it knows which one to correct.
  EXPECT_TRUE(core.StartFailure.contains(QStringLiteral("DBServer.txt")));
  EXPECT_FALSE(core.isListening());
}

// A modality that leaves its associations open fills only its share of the listener's slots:
// every slot asked for by one AE, and another AE still stores.
TEST_F(CoreTest, OneAeHoldingIdleAssociationsLeavesRoomForTheOthers) {
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
  const auto image = folders.root() / "ct.dcm";
  if (!test::makeImages({{image, {}, {}, true}}, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";
  auto core = start();
  ASSERT_TRUE(core->isListening());
  // Declared before the connections that refer to it, so it is destroyed after them.
  dicom::DicomSerialDispatcher dispatcher;
  // The counter is atomic so that the waiting loop can read it whichever thread delivers the
  // callback.
  struct Quiet : dicom::DicomOutgoingEvents {
    std::atomic<int> completed{0};
    void onActionComplete(const dicom::DicomActionResult&) override { ++completed; }
  };
  const int total = dicom::DicomServerConfig{}.maxAssociations;
  // Each connection keeps a plain pointer to its Quiet. Holding them by unique_ptr keeps those
  // addresses valid while the vector grows, and declaring this vector before the connections makes
  // it outlive them.
  std::vector<std::unique_ptr<Quiet>> events;
  std::vector<std::unique_ptr<dicom::DicomOutgoingConnection>> held;
  // Asks HOG for `count` associations and keeps them open; how many the server accepted.
  const auto hold = [&](int count) {
    // Counts only this call's associations, while the connections themselves are added to `held`
    // and stay open after the return. A refused request completes as well, so completion and
    // isOpen() are checked separately.
    int open = 0;
    for (int i = 0; i < count; ++i) {
      events.push_back(std::make_unique<Quiet>());
      held.push_back(std::make_unique<dicom::DicomOutgoingConnection>(dispatcher, events.back().get()));
      held.back()->setDestination({"127.0.0.1", port, "TAVREN"}, "HOG");
      const bool answered = test::waitUntil(
          [&] {
            QCoreApplication::processEvents();  // the server answers the request on this thread
            return events.back()->completed != 0;
          },
          10000);
      EXPECT_TRUE(answered) << "association " << i + 1 << " was never answered";
      // Without an answer the remaining requests would probably each wait out their ten seconds
      // too, so the loop ends here.
      if (!answered) break;
      open += held.back()->isOpen() ? 1 : 0;
    }
    return open;
  };
  int open = hold(total);
  // Only the bounds are checked for the default share: some are accepted, but not all. The exact
  // count is tested below with a limit set by the test.
  EXPECT_GT(open, 0);
  EXPECT_LT(open, total);
  // HOG's associations are still open in `held` at this point; the store proves nothing once they
  // are released.
  const auto stored = test::storeFiles(port, {QString::fromStdString(image.string())});
  EXPECT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  EXPECT_FALSE(stored.output.contains(QStringLiteral("Rejected"), Qt::CaseInsensitive)) << stored.output.toStdString();
  EXPECT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return core->log().logText().contains(QStringLiteral("Association from HOG refused"));
      },
      5000));

  // The share is the site's to set.
  held.clear();
  // The old core goes before the setting is changed, so the new limit is in place when the next
  // one starts and the port is free for it.
  core.reset();
  ASSERT_TRUE(saveServerKey(ServerKey::MaxAssociationsPerAE, "2"));
  core = start();
  // With a limit of 2, the first two of three requests open and the third is refused, so hold
  // returns 2.
  open = hold(3);
  EXPECT_EQ(open, 2);
}

// A limit set to something the server cannot take is named once at start, with the limit it uses
// instead; one it takes says nothing.
TEST_F(CoreTest, AnUnusableLimitIsLoggedOnceWithTheOneUsedInstead) {
  // " 8 " is the one accepted value: blanks around a number do no harm, while zero, negative,
  // fractional, oversized and non-numeric values fall back to the default limit.
  const struct {
    ServerKey key;
    const char* value;
    const char* used;  // nothing: the value is taken
  } cases[] = {
      {ServerKey::MaxDataSetMB, "0", "4096 MB is used instead."},
      {ServerKey::MaxDataSetMB, "-5", "4096 MB is used instead."},
      {ServerKey::MaxDataSetMB, "abc", "4096 MB is used instead."},
      {ServerKey::MaxDataSetMB, "99999999999", "4096 MB is used instead."},
      {ServerKey::MaxDataSetMB, " 8 ", nullptr},
      {ServerKey::MaxInflatedMB, "1.5", "512 MB is used instead."},
      {ServerKey::MaxAssociationsPerAE, "none", "20 is used instead."},
  };
  for (const auto& c : cases) {
    // The enum value serves as index into serverKeys(), so the table must keep the order of the
    // enum.
    const std::string_view name = serverKeys()[static_cast<std::size_t>(c.key)].key;
    SCOPED_TRACE(std::string(name) + "=" + c.value);
    ASSERT_TRUE(saveServerKey(c.key, c.value));
    // The core is a temporary that is destroyed at the end of this statement. The log is kept as a
    // copy, and the port is free again for the next case.
    const QString log = start()->log().logText();
    const QString line = QString::fromUtf8(name.data(), qsizetype(name.size())) + QStringLiteral(" \"") +
                         QString::fromUtf8(c.value) + QStringLiteral("\" under [SERVER] in PACS.ini is not ");
    // Counting instead of searching also catches a message that is logged twice.
    EXPECT_EQ(log.count(line), c.used ? 1 : 0) << log.toStdString();
    if (c.used) EXPECT_TRUE(log.contains(line) && log.contains(QString::fromUtf8(c.used))) << log.toStdString();
    // The default is put back so that a bad value does not carry over into the cases for the other
    // keys.
    ASSERT_TRUE(saveServerKey(c.key, serverKeys()[static_cast<std::size_t>(c.key)].def));
  }
}

// Idle associations of three AE titles, each within its share, take every slot: a modality of
// a fourth title is let in within a few seconds, long before the idle ones would time out.
TEST_F(CoreTest, IdleCallersOfThreeTitlesGiveWayToAFourth) {
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
  const auto image = folders.root() / "ct.dcm";
  if (!test::makeImages({{image, {}, {}, true}}, folders.root())) TAVREN_MISSING_TOOL() << "pydicom is not available";
  ASSERT_TRUE(saveServerKey(ServerKey::MaxAssociationsPerAE, "2"));
  // The options are filled in by hand because start() has no parameter for the number of slots.
  ServerCore::Options o;
  o.headless = true;
  o.dbRetryMs = 50;
  o.maxAssociations = 6;
  ServerCore core(o);
  core.Form_Load();
  ASSERT_TRUE(core.isListening());
  dicom::DicomSerialDispatcher dispatcher;
  struct Quiet : dicom::DicomOutgoingEvents {
    std::atomic<int> completed{0};
    void onActionComplete(const dicom::DicomActionResult&) override { ++completed; }
  };
  std::vector<std::unique_ptr<Quiet>> events;
  std::vector<std::unique_ptr<dicom::DicomOutgoingConnection>> held;
  for (int i = 0; i < 6; ++i) {
    events.push_back(std::make_unique<Quiet>());
    held.push_back(std::make_unique<dicom::DicomOutgoingConnection>(dispatcher, events.back().get()));
    // i % 3 gives IDLE0, IDLE1 and IDLE2 two associations each. That fills all 6 slots while no
    // title exceeds its share of 2, so the limit per title cannot be what makes room.
    held.back()->setDestination({"127.0.0.1", port, "TAVREN"}, "IDLE" + std::to_string(i % 3));
    ASSERT_TRUE(test::waitUntil(
        [&] {
          QCoreApplication::processEvents();  // the server answers the request on this thread
          return events.back()->completed != 0;
        },
        10000));
    // All six must be open; with a free slot left, the store below would succeed without anyone
    // giving way.
    ASSERT_TRUE(held.back()->isOpen()) << i;
  }
  test::ToolRun stored;
  // The store is repeated because early attempts may be turned away while the slots are still
  // full. `stored` lives outside the lambda so that a failure can show the output of the last
  // attempt.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        stored = test::storeFiles(port, {QString::fromStdString(image.string())});
        return stored.exitCode == 0;
      },
      15000))
      << stored.output.toStdString();
  // The log line shows that an idle association was ended on purpose, not that a slot happened to
  // come free.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return core.log().logText().contains(QStringLiteral("aborted to let a new caller in"));
      },
      5000));
}

TEST_F(CoreTest, CommandLineOneDoesNotListenNorRestoreEchoServer) {
  // Stored as switched on for both starts below, so the first shows that "1" keeps it from being
  // restored and the second that an ordinary start does restore it.
  SaveSetting("PACS", "SERVER", "chkSendEveryMin", "1");
  auto core = start(QStringLiteral("1"));
  EXPECT_FALSE(core->isListening());
  EXPECT_FALSE(core->ListenServer);
  EXPECT_FALSE(core->SendEveryMin);
  EXPECT_FALSE(core->TimerSend().isActive());
  EXPECT_FALSE(core->Timer2().isActive());  // "ACTIVE" does not blink
  core.reset();

  // " 1" is not "1".
  auto other = start(QStringLiteral(" 1"));
  EXPECT_TRUE(other->isListening());
  EXPECT_TRUE(other->SendEveryMin);
  EXPECT_TRUE(other->TimerSend().isActive());
}

TEST_F(CoreTest, VersionsCompareAsNumbersAndTheWindowAsksBeforeUpgrading) {
  {
    auto core = start();  // schema in place
  }
  // "10" is the case that tells numbers from text: as text it sorts before "9" and would be taken
  // for older. A NULL version counts as older and asks.
  const struct {
    QVariant stored;
    bool asks;
  } cases[] = {{QStringLiteral("10"), false}, {QStringLiteral("9"), false}, {QStringLiteral("90"), false},
               {QStringLiteral("8"), true},   {QStringLiteral("1"), true},  {QVariant(QMetaType(QMetaType::QString)), true}};
  for (const auto& c : cases) {
    {
      ServerCore::Options o;
      o.dbRetryMs = 50;
      ServerCore setup(o);
      // Connects without Form_Load, so the version can be written without starting an upgrade.
      setup.database().ConnectDB();
      setup.database().MainConnection()->exec(db::Statement("UPDATE Configuration SET DBVersion = ?", {c.stored}));
    }
    QStringList asked;
    auto core = start({}, false, [&](const QString& q) {
      asked << q;
      return false;  // "No" goes on with the old schema
    });
    // Looks for the upgrade question itself, so another question would not be mistaken for it.
    EXPECT_EQ(asked.contains(QString::fromLatin1(ServerCore::kUpdateQuestion)), c.asks) << c.stored.toString().toStdString();
    // After "No" the stored version must be unchanged, and NULL is read back as empty text.
    EXPECT_EQ(version(*core), c.stored.isNull() ? QString() : c.stored.toString());
    EXPECT_TRUE(core->isListening());
  }
  // Headless: upgraded without asking, and logged.
  {
    ServerCore::Options o;
    ServerCore setup(o);
    setup.database().ConnectDB();
    setup.database().MainConnection()->exec(db::Statement("UPDATE Configuration SET DBVersion = '8'"));
  }
  // start() passes no callback here, so the upgrade from 8 has to go ahead on its own.
  auto core = start();
  EXPECT_EQ(version(*core), "9");
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("is older than 9: updating.")));
}

TEST_F(CoreTest, EmptyConfigurationGetsItsFirstRow) {
  {
    auto core = start();
    // Only the rows go; the tables stay, so the next start meets a complete schema without a
    // version.
    core->database().MainConnection()->exec(db::Statement("DELETE FROM Configuration"));
  }
  auto core = start();
  db::Cursor c = core->database().MainConnection()->exec(db::Statement("SELECT * FROM Configuration"));
  ASSERT_TRUE(c.next());
  // The trailing blanks are part of the expected values: the texts are compared as stored, without
  // trimming.
  EXPECT_EQ(c.text(QStringLiteral("ImplementationName")), "ZORV ");
  EXPECT_EQ(c.text(QStringLiteral("LocalAET")), "TAVREN          ");
  EXPECT_EQ(c.text(QStringLiteral("ImplementationUID")).size(), 64);
  EXPECT_EQ(c.text(QStringLiteral("DBVersion")), "9");  // first row "1", then upgraded
  // Exactly one row may be added.
  EXPECT_FALSE(c.next());
}

TEST_F(CoreTest, APortThatCannotBeBoundIsLoggedAndTheServerKeepsRunning) {
  // Takes the port before the core starts, so that binding it fails.
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::Any, static_cast<quint16>(port)));
  auto core = start();
  EXPECT_FALSE(core->isListening());
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("Failed to Listen on Port %1: ").arg(port)))
      << core->log().logText().toStdString();
  // The port has to be released before the switch is turned on again, or the second attempt would
  // fail like the first.
  holder.close();
  core->chkListenServer_Click(false);
  core->chkListenServer_Click(true);  // the switch tries again
  EXPECT_TRUE(core->isListening());
}

TEST_F(CoreTest, TimersAndIndicators) {
  auto core = start(QStringLiteral("1"));
  core->log().AddLog(QStringLiteral("line"));
  core->ReceivedText = QStringLiteral("someone");
  // The timer handlers are called directly, so no real time has to pass. 119 ticks must leave the
  // log alone; the 120th clears it together with ReceivedText and sets the counter back to 0.
  for (int i = 0; i < 119; ++i) core->Timer1_Timer();
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("line")));
  core->Timer1_Timer();
  EXPECT_TRUE(core->log().logText().isEmpty());
  EXPECT_TRUE(core->ReceivedText.isEmpty());
  EXPECT_EQ(core->LogClearTicks, 0);

  // Compared with the value before the call, so the test does not depend on how the indicator
  // starts.
  const bool was = core->ActiveVisible;
  core->Timer2_Timer();
  EXPECT_NE(core->ActiveVisible, was);

  // Starting from one dot, each blink adds another until there are 18; the blink after that
  // empties the text and the cycle begins again.
  core->ReceiveDots = QStringLiteral(".");
  for (int i = 2; i <= 18; ++i) {
    core->BlinkReceiveIndicator();
    EXPECT_EQ(core->ReceiveDots.size(), i);
  }
  core->BlinkReceiveIndicator();
  EXPECT_TRUE(core->ReceiveDots.isEmpty());

  int batches = 0;
  // Replaces the real sending with a counter before the timer is switched on.
  core->sendBatch = [&] { ++batches; };
  core->chkSendEveryMin_Click(true);
  EXPECT_TRUE(core->TimerSend().isActive());
  core->TimerSend_Timer();
  EXPECT_EQ(batches, 1);
  // The click does more than start the timer: it also saves the choice, which a later start reads.
  EXPECT_EQ(readServerCheck(ServerKey::chkSendEveryMin), 1);
  core->chkSendEveryMin_Click(false);
  EXPECT_FALSE(core->TimerSend().isActive());

  core->chkEnableLog_Click(false);
  // A line added while the log is switched off is dropped.
  core->log().AddLog(QStringLiteral("hidden"));
  EXPECT_FALSE(core->log().logText().contains(QStringLiteral("hidden")));
  EXPECT_EQ(readServerCheck(ServerKey::chkEnableLog), 0);

  // The text is cut to kKeep characters, so the input has to be longer than that for the check to
  // mean anything.
  core->AddReceived(QString(16000, QLatin1Char('x')));
  EXPECT_EQ(core->ReceivedText.size(), ServerCore::kKeep);
}

TEST_F(CoreTest, DriverModeFile) {
  // " 1.4 " shows that blanks are ignored and the fraction is dropped. Text that is no number and
  // a number that is too large both give 0.
  const struct {
    const char* text;
    int mode;
  } cases[] = {{"1", 1}, {"0", 0}, {" 1.4 ", 1}, {"abc", 0}, {"70000", 0}};
  for (const auto& c : cases) {
    writeConfigFile("DriverMode.txt", c.text);
    // A new core for each case keeps the mode of the previous one from showing through.
    ServerCore core(ServerCore::Options{});
    core.ReadDriverMode();
    EXPECT_EQ(core.DriverMode, c.mode) << c.text;
  }
}

TEST_F(CoreTest, HomisLinkFileGivesTheDatabaseName) {
  test::TempDir his;
  // The selected setting decides which link file LoadCustomDB reads, here HOMIS.txt.
  serverSettings().select(Setting::optHOMIS);
  writeConfigFile("HOMIS.txt", "Provider=SQLite;Data Source=" + his.path().string() + ";uid=x;pwd=y;Database=HDB\n");
  ServerCore core(ServerCore::Options{});
  core.LoadCustomDB();
  EXPECT_EQ(core.HOMISDatabaseName, "HDB");
  ASSERT_NE(core.HisConnection(), nullptr);
  // The name from the file must also be a database the opened connection knows, not just a stored
  // text.
  EXPECT_TRUE(core.HisConnection()->databases().contains(QStringLiteral("HDB")));

  // A sixth field: the name runs on to the next "=".
  writeConfigFile("HOMIS.txt", "Provider=SQLite;Data Source=" + his.path().string() + ";uid=x;pwd=y;Database=HDB;Extra=1\n");
  // Loading again on the same core replaces the earlier name. After "Database=" stands
  // "HDB;Extra=1", and cutting at the next "=" leaves "HDB;Extra".
  core.LoadCustomDB();
  EXPECT_EQ(core.HOMISDatabaseName, "HDB;Extra");

  // No link chosen: nothing is read.
  serverSettings().select(Setting::optNone);
  // HOMIS.txt is still in the folder, so the empty connection string comes from the setting and
  // not from a missing file.
  ServerCore none(ServerCore::Options{});
  none.LoadCustomDB();
  EXPECT_TRUE(none.HISConnectionString.isEmpty());
  EXPECT_EQ(none.HisConnection(), nullptr);

  // A chosen link without its file: told, and start-up goes on without the link.
  serverSettings().select(Setting::optPalVane);
  ServerCore missing(ServerCore::Options{});
  missing.LoadCustomDB();
  EXPECT_TRUE(missing.log().errorText().contains(QStringLiteral("File not found"))) << missing.log().errorText().toStdString();
  EXPECT_TRUE(missing.log().errorText().contains(QStringLiteral("PALVANE.txt")));
  EXPECT_EQ(missing.HisConnection(), nullptr);
}

TEST_F(CoreTest, ASecondInstanceIsDetectedAndWarned) {
  // Must stay in scope while the second lock is tried.
  InstanceLock first;
  ASSERT_TRUE(first.acquired());
  InstanceLock second;
  EXPECT_FALSE(second.acquired());
  // Checked besides acquired(), so that the failure is put down to another instance and not to
  // some other cause.
  EXPECT_TRUE(second.otherInstanceRunning());

  ServerCore core(ServerCore::Options{});
  core.WarnAlreadyRunning();
  EXPECT_TRUE(core.log().logText().contains(QString::fromLatin1(ServerCore::kAlreadyRunning)));
}

}  // namespace
