// The server as an earlier release: chosen from the settings at start, named in the log, the
// caption and --help, receiving images with the release's name splitting, and the service
// window's tab switch of the 2014 error log.
#include "ReleaseTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/query/QueryFields.h"
#include "server/settings/ServerSettings.h"
#include "server/window/ServerForm.h"
#include "server/window/frmDB.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <csignal>

using namespace tavren;
using namespace tavren::server;

namespace {

// One application for the whole program, able to show windows.
void application() {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static and outlast this call.
  static int argc = 1;
  static char name[] = "server_earlier_releases_test";
  static char* argv[] = {name, nullptr};
  // The instance check makes a second call do nothing, since Qt allows one application object per
  // process. It is not deleted, so windows in later tests can still use it.
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// Builds the DICOM attributes of a test image as JSON. Values are read as UTF-8, and a key given
// twice keeps its last value.
QJsonObject attrs(std::initializer_list<std::pair<const char*, const char*>> list) {
  QJsonObject o;
  for (const auto& [k, v] : list) o[QString::fromLatin1(k)] = QString::fromUtf8(v);
  return o;
}

// The defaulted comparison lets one EXPECT_EQ check all three name parts together.
struct StoredName {
  QString last, first, middle;
  bool operator==(const StoredName&) const = default;
};

// GoogleTest prints a mismatch through this operator, for example as "12345 / ALDER / BEN",
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const StoredName& n) {
  return os << n.last.toStdString() << " / " << n.first.toStdString() << " / " << n.middle.toStdString();
}

// Reads the first row for the patient. A missing row comes back as "(no row)" in the last name, so
// the failure message tells it apart from a row with empty names.
StoredName storedName(db::Connection& c, const QString& patientID) {
  db::Cursor r = c.exec(db::Statement("SELECT Name_Last, Name_First, Name_Middle FROM PatientTable WHERE PatientID = ?",
                                      {patientID}));
  if (!r.next()) return {QStringLiteral("(no row)"), {}, {}};
  return {r.text("Name_Last"), r.text("Name_First"), r.text("Name_Middle")};
}

// Gives each test its own folders and port. The release in force is shared by the whole process,
// so a test saves the setting before it creates a ServerCore, and TearDown puts the selection
// back.
class ReleaseServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    serverSettings().load();
    // The port goes into the settings because the server takes it from there, while storeFiles is
    // given the same number directly.
    serverSettings().changeText(Setting::Port, std::to_string(port));
  }
  void TearDown() override {
    // The server goes first, so that none is still running when the release changes under it.
    core.reset();
    EarlierReleases::SelectRelease(QString());
  }
  // Saves the release before the core is constructed, then runs Form_Load without a window. Tests
  // that need a ServerForm from the beginning build their own core instead.
  void start(const char* release) {
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", release));
    ServerCore::Options o;
    o.headless = true;
    core = std::make_unique<ServerCore>(o);
    core->Form_Load();
  }

  test::TempSuiteFolders folders;
  int port = test::freePort();
  // Declared last and so destroyed first: the folders outlive the server that works in them.
  std::unique_ptr<ServerCore> core;
};

TEST_F(ReleaseServerTest, ReceivedNamesAreSplitTheReleasesWay) {
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
  const auto one = folders.root() / "number.dcm";
  const auto two = folders.root() / "quote.dcm";
  // The two images have different patient IDs, so each name can be looked up on its own. The first
  // name begins with a number, which the releases split differently; the second holds an
  // apostrophe, which must survive the SQL statements.
  if (!test::makeImages({{one, attrs({{"PatientName", "12345^ALDER^BEN"}, {"PatientID", "N1"},
                                      {"SOPInstanceUID", "1.2.3.10"}, {"StudyInstanceUID", "1.2.3.1"}}),
                          {}, true},
                         {two, attrs({{"PatientName", "O'Alder^Ivo"}, {"PatientID", "Q1"},
                                      {"SOPInstanceUID", "1.2.3.20"}, {"StudyInstanceUID", "1.2.3.2"},
                                      {"SeriesInstanceUID", "1.2.3.2.1"}}),
                          {}, true}},
                        folders.root()))
    TAVREN_MISSING_TOOL() << "pydicom is not available";
  // For 12345^ALDER^BEN the 2016 release stores the three components as last, first and middle
  // name. The 2021 and the current release put the number in brackets before the next component,
  // giving last name "(12345) ALDER", first name "BEN" and no middle name.
  const struct {
    const char* release;
    StoredName number;
  } cases[] = {{"2016", {"12345", "ALDER", "BEN"}}, {"2021", {"(12345) ALDER", "BEN", ""}},
               {"", {"(12345) ALDER", "BEN", ""}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    start(c.release);
    // Checked before sending, so that a port problem is reported with its own message and not as a
    // failed transfer.
    ASSERT_TRUE(core->isListening()) << core->ListenError.toStdString();
    EXPECT_EQ(Release().name, c.release);
    const auto r = test::storeFiles(port, {QString::fromStdString(one.string()), QString::fromStdString(two.string())});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    db::Connection& db = *core->database().MainConnection();
    EXPECT_EQ(storedName(db, "N1"), c.number);
    // A name without a leading number is split the same way in all three cases.
    EXPECT_EQ(storedName(db, "Q1"), (StoredName{"O'Alder", "Ivo", ""}));
    // The 2016 receive line is the current one.
    EXPECT_TRUE(core->log().logText().contains("----RECEIVING---- (CT) O'Alder^Ivo")) << core->log().logText().toStdString();
    // The next round sends the same patient IDs, and storedName reads just one row. A row left
    // from this release could be taken for the next one's result.
    db.exec(db::Statement("DELETE FROM ImageTable"));
    db.exec(db::Statement("DELETE FROM SeriesTable"));
    db.exec(db::Statement("DELETE FROM StudyTable"));
    db.exec(db::Statement("DELETE FROM PatientTable"));
    // Without this, start would construct the next core while the old one still exists, because
    // the assignment destroys the old one only afterwards.
    core.reset();
  }
}

TEST_F(ReleaseServerTest, TheReleaseIsNamedInTheLogAndTheCaption) {
  start("2014");
  EXPECT_EQ(Release().name, "2014");
  EXPECT_TRUE(core->Caption.endsWith(" (2014 release)")) << core->Caption.toStdString();
  // The first line written, below everything that followed.
  EXPECT_TRUE(core->log().logText().trimmed().endsWith(
      "Running as the 2014 release (setting \"Release\" in PACS.ini, section SERVER)."))
      << core->log().logText().toStdString();
  // No warning about a second instance in the 2014 release.
  const QString before = core->log().logText();
  // In the 2014 release the call must leave the log exactly as it was; below, the current release
  // writes a line for the same call.
  core->WarnAlreadyRunning();
  EXPECT_EQ(core->log().logText(), before);
  core.reset();

  // A value that names no release selects the current one, whose name is empty. The log still says
  // why, but the caption carries no release.
  start("x'");
  EXPECT_EQ(Release().name, "");
  EXPECT_FALSE(core->Caption.contains("release"));
  EXPECT_TRUE(core->log().logText().contains("Running as the current release: the setting \"Release\""));
  core->WarnAlreadyRunning();
  EXPECT_TRUE(core->log().logText().contains("already running"));
}

// An error is logged while the fourth tab is open. The 2014 release jumps to tab 0, the 2016
// release stays on tab 3. Form_Load is not run, so the release must already be in force once the
// core and form are constructed.
TEST_F(ReleaseServerTest, The2014ErrorLogShowsTheFirstTab) {
  for (const char* release : {"2014", "2016"}) {
    SCOPED_TRACE(release);
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", release));
    ServerCore::Options o;
    ServerCore windowCore(o);
    ServerForm form(windowCore);
    // QTabWidget ignores an index out of range, so with fewer than four tabs the check below would
    // not start from tab 3.
    ASSERT_GT(form.SSTab1->count(), 3);
    form.SSTab1->setCurrentIndex(3);
    windowCore.log().LogError("E1", 0);
    EXPECT_EQ(form.SSTab1->currentIndex(), QLatin1String(release) == QLatin1String("2014") ? 0 : 3);
  }
}

// The program itself: the release in its first log lines, and storing as ever.
TEST_F(ReleaseServerTest, HeadlessProgramNamesItsRelease) {
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
  const auto image = folders.root() / "ct.dcm";
  if (!test::makeImages({{image, attrs({{"PatientName", "12345^ALDER^BEN"}}), {}, true}}, folders.root()))
    TAVREN_MISSING_TOOL() << "pydicom is not available";
  // The server runs as a separate process and finds the release and port through this folder,
  // passed with --config.
  const QString config = QString::fromStdString(folders.config().string());
  const QString program = QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer");
  // Only the 2014 case stores an image. The file count and the patient row checked after the loop
  // therefore belong to that run alone.
  const struct {
    const char* setting;
    const char* notice;
    bool store;
  } cases[] = {
      {"2014", "Running as the 2014 release", true},
      {"2099", "Running as the current release: the setting \"Release\" (PACS.ini, section SERVER) holds \"2099\"",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", c.setting));
    // With --help the program must print the notice and end by itself within the limit.
    QProcess help;
    help.start(program, {QStringLiteral("--help"), QStringLiteral("--config"), config});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(help.readAllStandardOutput()).contains(c.notice));

    // If an assertion leaves the test early, the QProcess destructor kills the server still
    // running.
    QProcess server;
    server.start(program, {QStringLiteral("--headless"), QStringLiteral("--config"), config});
    QString out;
    // An image sent before the server listens would be refused, so the output is awaited first.
    ASSERT_TRUE(test::waitForOutput(server, out, QStringLiteral("listening"), 30000))
        << out.toStdString() << server.readAllStandardError().toStdString();
    // The notice must be the very first output, ahead of the other start-up lines.
    EXPECT_TRUE(out.startsWith(c.notice)) << out.toStdString();
    if (c.store) {
      const auto r = test::storeFiles(port, {QString::fromStdString(image.string())});
      EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
      EXPECT_FALSE(r.output.contains(QStringLiteral("Error"))) << r.output.toStdString();
    }
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    // SIGTERM must lead to an orderly end: the process finishes within the limit and returns 0.
    // The checks below then read files and a database that no server is writing to.
    ASSERT_TRUE(server.waitForFinished(test::scaledLimitMs(60000)));
    EXPECT_EQ(server.exitCode(), 0);
  }
  // The 2014 server filed the image and its row.
  int files = 0;
  // Searches all subfolders, so the test does not depend on how the server lays out its image
  // folders.
  QDirIterator it(QString::fromStdString((folders.data() / "drives").string()), {QStringLiteral("*.dcm")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++files;
  }
  EXPECT_EQ(files, 1);
  auto c = db::Connection::open(db::ConnectionSettings::embeddedDefault());
  ASSERT_TRUE(c);
  // No patient ID is needed in the query, since one image was stored in the whole test.
  db::Cursor r = c->exec(db::Statement("SELECT Name_Last, Name_First, Name_Middle FROM PatientTable"));
  ASSERT_TRUE(r.next()) << r.error().toStdString();
  EXPECT_EQ(r.text("Name_Last"), "12345");
  EXPECT_EQ(r.text("Name_First"), "ALDER");
  EXPECT_EQ(r.text("Name_Middle"), "BEN");
}

}  // namespace

namespace {

// Both releases refill the table with 31 fields. They differ in field 3, which is marked as a date
// in 2016 and not in the current release.
TEST_F(ReleaseServerTest, The2016FieldsResetSeedsStudyTimeAsADate) {
  for (const char* release : {"2016", ""}) {
    SCOPED_TRACE(release);
    start(release);
    ASSERT_TRUE(QueryFields::cmdUpdateFields_Click(core->database(), core->log()));
    db::Connection& db = *core->database().MainConnection();
    db::Cursor c = db.exec(db::Statement("SELECT COUNT(*), SUM(isDate) FROM Fields"));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.value(0).toInt(), 31);
    db::Cursor t = db.exec(db::Statement("SELECT isDate FROM Fields WHERE FieldID = 3"));
    ASSERT_TRUE(t.next());
    // *release looks at the first character of the name, so it is true for a named release and
    // false for the current one.
    EXPECT_EQ(t.value(0).toInt(), *release ? 1 : 0);
    core.reset();
  }
}

}  // namespace

namespace {

// With 250 events added, the 100 newest run from E250 in row 0 down to E151 in row 99, as 250 -
// 100 + 1 = 151.
TEST_F(ReleaseServerTest, The2014EventsListShowsTheNewest100AndStops) {
  start("2014");
  db::Connection& db = *core->database().MainConnection();
  // Inserted after start, so these are the newest rows even if start-up wrote events of its own.
  for (int i = 1; i <= 250; ++i)
    ASSERT_TRUE(db.exec(db::Statement("INSERT INTO Events (DateTime, Severity, PatientID, Description) VALUES (?, 0, '', ?)",
                                      {QDateTime::currentDateTime(), QStringLiteral("E%1").arg(i)}))
                    .ok());
  ServerForm form(*core);
  form.cmdRefreshEvents_Click();
  ASSERT_EQ(form.grdEvents->rowCount(), 100);
  // Five columns from the first: EventID, DateTime, Severity, PatientID, Description; the
  // widths of the release on the DateTime and Description columns.
  ASSERT_EQ(form.grdEvents->columnCount(), 5);
  EXPECT_FALSE(form.grdEvents->isColumnHidden(0));
  EXPECT_GT(form.grdEvents->item(0, 0)->text().toInt(), form.grdEvents->item(1, 0)->text().toInt());
  EXPECT_EQ(form.grdEvents->item(0, 2)->text(), "0");
  EXPECT_EQ(form.grdEvents->item(0, 4)->text(), "E250");
  EXPECT_EQ(form.grdEvents->item(99, 4)->text(), "E151");
  // Widths are given in twips, 15 to a pixel at 96 dpi. Integer division makes 2500 twips 166
  // pixels and 7500 twips 500 pixels.
  EXPECT_GE(form.grdEvents->columnWidth(1), 2500 / 15);
  EXPECT_GE(form.grdEvents->columnWidth(4), 7500 / 15);
  // "Stop", handled between the rows, ends the list.
  QTimer::singleShot(0, &form, [&form] { form.cmdStop_Click(); });
  // The zero timer can fire only once events are processed, which happens inside this call. The
  // row at which the stop arrives is not fixed, so the checks ask for at least one row and fewer
  // than 100.
  form.cmdRefreshEvents_Click();
  EXPECT_GE(form.grdEvents->rowCount(), 1);
  EXPECT_LT(form.grdEvents->rowCount(), 100);
}

}  // namespace

namespace {

// 2014 start-up: no trace-mode key, the HIS file's failure without its path, the schema made
// without a question.
TEST_F(ReleaseServerTest, The2014StartUpReadsNoTraceModeAndNamesNoPath) {
  // The key is switched on for both rounds. The current release must take it over, while 2014 must
  // leave TraceMode off.
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "chkTraceMode", "1"));
  // Makes start-up look for the HIS file, which is absent here. Both releases log "File not
  // found", but only the current one adds the file name.
  serverSettings().select(Setting::optHOMIS);
  for (const char* release : {"2014", ""}) {
    SCOPED_TRACE(release);
    start(release);
    EXPECT_EQ(core->TraceMode, !*release);
    const QString errors = core->log().errorText();
    EXPECT_TRUE(errors.contains("File not found")) << errors.toStdString();
    EXPECT_EQ(errors.contains("HOMIS.txt"), !*release) << errors.toStdString();
    // One Configuration row shows that start-up created and filled the schema in both releases
    // with nobody there to answer a question.
    db::Cursor c = core->database().MainConnection()->exec(db::Statement("SELECT COUNT(*) FROM Configuration"));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.value(0).toInt(), 1);
    core.reset();
  }
}

}  // namespace

namespace {

TEST_F(ReleaseServerTest, The2014EventsTabHasNoDateBoxAndTwoWidths) {
  for (const char* release : {"2014", ""}) {
    SCOPED_TRACE(release);
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", release));
    ServerCore::Options o;
    ServerCore windowCore(o);
    ServerForm form(windowCore);
    // Read before Form_Load, which sets the widths. The 2014 release sets only columns 1 and 4 of
    // those checked, so column 2 must keep this value; the current release sets it to 2500 twips.
    const int designWidth = form.grdEvents->columnWidth(2);
    form.Form_Load();
    const bool earlier = *release;
    // isHidden reports an explicit hide even when the window itself is not shown, whereas
    // isVisible would be false for every child of a window not on screen.
    EXPECT_EQ(form.txtEventDate->isHidden(), earlier);
    EXPECT_EQ(form.txtEventDate->text().isEmpty(), earlier);
    // 800 twips are narrower than the caption "EventID", which widens its column.
    if (earlier)
      EXPECT_EQ(form.grdEvents->columnWidth(1), 2500 / 15);
    else
      EXPECT_GE(form.grdEvents->columnWidth(1), 800 / 15);
    if (earlier) {
      EXPECT_EQ(form.grdEvents->columnWidth(4), 7500 / 15);
    }
    EXPECT_EQ(form.grdEvents->columnWidth(2), earlier ? designWidth : 2500 / 15);
  }
}

}  // namespace

namespace {

// The 2016 receive indicator blinks before the stop flag is answered; the current one only for
// images that reach their file.
TEST_F(ReleaseServerTest, The2016IndicatorBlinksForAStoppedImage) {
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
  const auto image = folders.root() / "stopped.dcm";
  if (!test::makeImages({{image, attrs({{"SOPInstanceUID", "1.2.3.90"}}), {}, true}}, folders.root()))
    TAVREN_MISSING_TOOL() << "pydicom is not available";
  for (const char* release : {"2016", ""}) {
    SCOPED_TRACE(release);
    start(release);
    // Taken after start, so only the indicator's change during the transfer is measured.
    const QString before = core->ReceiveDots;
    // Set before the image is sent, so that the stop meets this transfer. The server clears the
    // flag when it answers, which is checked below.
    core->StopRequested = true;
    const auto r = test::storeFiles(port, {QString::fromStdString(image.string())});
    // The sender must get a reply even for a stopped image, instead of waiting or losing the
    // connection.
    EXPECT_TRUE(r.output.contains("Received Store Response")) << r.output.toStdString();
    EXPECT_FALSE(core->StopRequested);
    // The indicator text grows by one character in 2016 and keeps its length in the current
    // release.
    EXPECT_EQ(core->ReceiveDots.size(), before.size() + (*release ? 1 : 0));
    core.reset();
  }
}

}  // namespace

namespace {

TEST_F(ReleaseServerTest, The2016ServiceWindowCarriesUpdateFieldsTable) {
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", "2016"));
  ServerCore::Options o;
  o.headless = true;
  ServerCore windowCore(o);
  windowCore.Form_Load();
  ServerForm form(windowCore);
  EXPECT_FALSE(form.cmdUpdateFields->isHidden());
  EXPECT_EQ(form.cmdUpdateDatabase->text(), "DB Update");
  db::Connection& db = *windowCore.database().MainConnection();
  // One field is taken out first, so that the 31 rows at the end show a refill and not merely the
  // table as Form_Load left it.
  ASSERT_TRUE(db.exec(db::Statement("DELETE FROM Fields WHERE FieldID = 33")).ok());
  windowCore.openDatabaseWindow(false);  // the database window's handlers, not the window
  ASSERT_TRUE(form.databaseWindow());
  // Answers yes to the handler's question, so no dialog waits for a user.
  form.databaseWindow()->setAsk([](const QString&) { return true; });
  form.cmdUpdateFields_Click();
  EXPECT_FALSE(form.databaseWindow()->isVisible());
  db::Cursor c = db.exec(db::Statement("SELECT COUNT(*) FROM Fields"));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 31);
}

}  // namespace

namespace {

// 2014 start-up: the window is on screen before the database is reached and the send queue gets
// a new outgoing connection; Delete Study leaves a running list running. The current release
// shows its window after the load and stops the list before it asks.
TEST_F(ReleaseServerTest, The2014WindowShowsWhileLoadingAndDeleteStudyKeepsTheList) {
  for (const char* release : {"2014", ""}) {
    SCOPED_TRACE(release);
    const bool earlier = *release;
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", release));
    ServerCore::Options o;
    o.headless = true;
    ServerCore windowCore(o);
    ServerForm form(windowCore);
    int newOutgoing = 0;
    bool shownAtNewOutgoing = false;
    bool shownAtListen = false;
    // Records whether the window is visible at the moment of the call. Looking after Form_Load
    // could not show the order of the steps.
    windowCore.newOutgoing = [&] {
      ++newOutgoing;
      shownAtNewOutgoing = form.isVisible();
    };
    // Stays true once any change signal has arrived while the window was visible. The current
    // release must finish loading without that happening.
    QObject::connect(&windowCore, &ServerCore::changed, &form, [&] {
      if (!shownAtListen && form.isVisible()) shownAtListen = true;
    });
    form.Form_Load();
    EXPECT_EQ(newOutgoing, earlier ? 1 : 0);
    EXPECT_EQ(shownAtNewOutgoing, earlier);
    EXPECT_EQ(shownAtListen, earlier);
    EXPECT_EQ(form.isVisible(), earlier);

    QStringList asked;
    // Records the question and declines it, so no study is deleted and any change to Loading comes
    // from the steps around the question.
    form.ask = [&](const QString& q) {
      asked << q;
      return false;
    };
    // Stands for a list still being filled. The current release clears the flag, 2014 leaves it
    // set.
    form.maintenance().Loading = true;
    form.txtStudyUID->setText(QStringLiteral("1.2.3.4"));
    form.cmdDeleteStudy->click();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Delete Study 1.2.3.4?")});
    EXPECT_EQ(form.maintenance().Loading, earlier);
    // The callback refers to the form and to local variables, which are destroyed before
    // windowCore. It is removed while they still exist.
    windowCore.newOutgoing = nullptr;
  }
}

// The 2016 window's "Update all listed Sync Status" buttons are the current ones: with All Dates
// they ask for a date range and change nothing.
TEST_F(ReleaseServerTest, The2016ListedSyncMarksNeedADateRange) {
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", "2016"));
  ServerCore::Options o;
  o.headless = true;
  ServerCore windowCore(o);
  ServerForm form(windowCore);
  form.Form_Load();
  QStringList told;
  // Catches the message in place of a dialog. Comparing the whole list also proves that it is
  // shown exactly once.
  form.tell = [&](const QString& t) { told << t; };
  form.optAll->setChecked(true);
  form.cmdUpdatetoSent[1]->click();
  EXPECT_EQ(told, QStringList{QStringLiteral("Select a date range in Browse.")});
}

}  // namespace

namespace {

// The 2014 release has none of the three commands that set the forwarding marks of all or the
// listed studies: its window hides them, the model refuses them and srvtool's mark-sent says so.
// The 2016 release keeps them.
TEST_F(ReleaseServerTest, The2014ReleaseHasNoSyncStatusCommands) {
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  for (const char* release : {"2014", "2016"}) {
    SCOPED_TRACE(release);
    const bool has = QLatin1String(release) != QLatin1String("2014");
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", release));
    ServerCore::Options o;
    o.headless = true;
    ServerCore windowCore(o);
    windowCore.Form_Load();
    ServerForm form(windowCore);
    // The buttons are checked first, then the model is called directly, since a hidden button
    // alone would not stop other callers.
    for (QPushButton* b : {form.cmdSyncStatusUpdate, form.cmdUpdatetoSent[0], form.cmdUpdatetoSent[1]})
      EXPECT_EQ(b->isHidden(), !has) << b->text().toStdString();
    EXPECT_EQ(form.maintenance().cmdSyncStatusUpdate_Click().ok, has);
    // With All Dates the command asks for a date range. Clearing it leaves the release as the
    // reason for a refusal.
    form.maintenance().filter.AllDates = false;
    EXPECT_EQ(form.maintenance().cmdUpdatetoSent_Click(1).ok, has);
    // The window and model checks above still count where srvtool has not been built.
    if (!QFileInfo::exists(tool)) continue;
    const auto r = test::runTool(tool, {QStringLiteral("mark-sent"), QStringLiteral("1"), QStringLiteral("--date"),
                                        QStringLiteral("2026-01-02")});
    // The tool reads the saved release in its own process. For 2014 it must fail with exit code 1
    // and name the release as the reason.
    EXPECT_EQ(r.exitCode, has ? 0 : 1) << r.output.toStdString();
    EXPECT_EQ(r.output.contains(QStringLiteral("the 2014 release")), !has) << r.output.toStdString();
  }
}

}  // namespace
