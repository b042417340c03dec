// The Settings window's commands: the gender keywords and their check, the window-level presets,
// the administration buttons and the client's own program update.
#include "client/core/ClsThisClass.h"
#include "client/core/FlexGrid.h"
#include "client/core/OptionsBox.h"
#include "client/core/StartUp.h"
#include "client/core/TextRoutines.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/com/Components.h"
#include "platform/net/testing/HttpFixture.h"
#include "platform/settings/Secrets.h"
#include "platform/settings/Settings.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/host/InTreeHost.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDate>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include <fstream>
#include <functional>

using namespace tavren;
using namespace tavren::client;
using db::Statement;
namespace fs = std::filesystem;

namespace {

// Drives the Settings window's commands, either straight on the options model or by clicking the
// window's buttons, and checks what each leaves behind: stored rows, log lines, prompts, files or
// calls on a recorded host. The base fixture supplies the database and the test folders; this one
// adds a log collected in log_ and helpers that fill the tables. A test types into the model's
// boxes, queues an answer where a command will ask, runs the command and then reads the result
// back. Two derived fixtures reuse all this, one with a database server it can stop, the other
// with a local web server that publishes library builds.
class OptionsCommands : public tavren::test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready() || HasFatalFailure()) return;
    fs::create_directories(folders_.config());
    Client().SystemDrive = QString::fromStdString(folders_.data().string());
    SetLogSink([this](const QString& line) { log_ << line; });
  }
  // The sink's lambda holds this fixture, so it is cleared first and cannot write to log_ once the
  // fixture is gone. The library folder is set outside the fixture as well, so it is put back for
  // the next test.
  void TearDown() override {
    SetLogSink({});
    com::setLibraryFolder({});
    ClientTest::TearDown();
  }
  // The one Configuration row (its keyword columns come with the DICOM database's migrations).
  void configurationRow() {
    // Counting first keeps the table at one row when it already has one. A failed ASSERT here
    // returns only from this helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    auto c = conn_->exec(Statement("SELECT COUNT(*) FROM DICOM.Configuration"));
    ASSERT_TRUE(c.next());
    if (c.value(0).toInt() == 0) exec(Statement("INSERT INTO DICOM.Configuration (LocalAET) VALUES ('TAVREN')"));
  }
  // A column name cannot be a bound parameter, so it is put into the SQL text; pass literals only.
  // A NULL column reads as an empty string, while a missing row gives "<no row>", so the two
  // cannot be confused.
  QString stored(const char* column) {
    auto c = conn_->exec(Statement(QStringLiteral("SELECT %1 FROM DICOM.Configuration").arg(column)));
    return c.next() ? c.value(0).toString() : QStringLiteral("<no row>");
  }
  // Builds one patient, one study and one result from the id. "P1" gives StudyUID "1.2.P1", first
  // name "FirstP1" and accession number "ACCP1", the strings the expected log lines are written
  // with.
  void study(const QString& id, const QString& sex, const QDate& date, const QString& result) {
    exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_First, Sex) VALUES (?, ?, ?)", {id, "First" + id, sex}));
    exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDate, AccessionNumber) VALUES (?, ?, ?, ?)",
                   {"1.2." + id, id, date, "ACC" + id}));
    exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result, radiologist_id, technologist) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {"1.2." + id, "US", result, "RAD1", "TECH1"}));
  }
  // Clicking a disabled button does nothing in Qt, so the check for enabled turns a silent no-op
  // into a failure that carries the button's name.
  QPushButton* button(OptionsBox& box, const char* name) {
    auto* b = box.findChild<QPushButton*>(name);
    EXPECT_TRUE(b && b->isEnabled()) << name;
    return b;
  }
  // Call it before the command that asks: the queued word is taken while the command is still
  // running.
  static void answer(const char* word) { ui::prompts().queueAnswer(word); }

  // Lines in the order they were logged. Tests that compare the whole log clear it just before the
  // step they look at.
  QStringList log_;
};

TEST_P(OptionsCommands, KeywordsSaveBoundAndUpperCasedRestoreOnlyTheBoxesAndSkipEmptyKeywords) {
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(configurationRow());
  OptionsModel& o = Client().Options;
  o.setText("txtKeywordsMale", "Testis");
  // The apostrophe would end a quoted SQL string, so this value is stored intact only if the save
  // binds it.
  o.setText("txtKeywordsFemale", "Uterus,O'Brien");
  // Without the row nothing could be stored: the save says so rather than "Updated.".
  exec(Statement("DELETE FROM DICOM.Configuration"));
  EXPECT_FALSE(o.cmdSaveKeywords_Click());
  EXPECT_EQ(log_, QStringList{"The DICOM database has no Configuration row; the keywords were not saved."});
  exec(Statement("INSERT INTO DICOM.Configuration (LocalAET) VALUES ('TAVREN')"));
  EXPECT_TRUE(o.cmdSaveKeywords_Click());
  EXPECT_EQ(stored("GenderKeywordsFemale"), "UTERUS,O'BRIEN");
  EXPECT_EQ(stored("GenderKeywordsMale"), "TESTIS");
  // The log was not cleared after the refused save, so the count also shows that the refusal
  // logged no "Updated."; both lines come from the one good save, which wrote two columns.
  EXPECT_EQ(log_.count("Updated."), 2);

  LoadDICOMConfiguration();
  // The loaded list begins with an empty element, so the real keywords start at index 1.
  const QStringList loadedFemale{"", "UTERUS", "O'BRIEN"};
  EXPECT_EQ(o.FemaleKeywords, loadedFemale);
  o.cmdLoadDefaultKeywords_Click();
  EXPECT_EQ(o.text("txtKeywordsMale"), "Testis,Scrotum,Prostate,Prostatic,Epididymis,Deferens,Penile");
  EXPECT_EQ(o.text("txtKeywordsFemale"),
            "Ovary,Fallopian,Uterus,Cervix,Vagina,Epoophoron,ovarii,Gartner,Labia,Clitoris,Clitoral");
  // Loading the defaults filled the two boxes only: the list in memory and the stored row still
  // hold what was saved before.
  EXPECT_EQ(o.FemaleKeywords, loadedFemale);
  EXPECT_EQ(stored("GenderKeywordsFemale"), "UTERUS,O'BRIEN");

  // ",," and a trailing comma give no empty keyword, which every result would contain.
  exec(Statement("UPDATE DICOM.Configuration SET GenderKeywordsFemale = ?", {",,UTERUS,,OVARY,"}));
  LoadDICOMConfiguration();
  // The stored text splits into six parts, four of them empty. Those four are dropped, and the one
  // empty element left is the list's usual first one.
  EXPECT_EQ(o.FemaleKeywords, (QStringList{"", "UTERUS", "OVARY"}));
  // A man's result is checked against the female keywords. Any text contains the empty string, so
  // this passes only if the empty first element is not searched for either.
  EXPECT_TRUE(CheckGenderKeywords("M", "Normal prostate", false));
}

// The keywords are the site's: another workstation's list saved after this one read them stays
// when this one leaves that box alone, and a box changed here too is refused.
TEST_P(OptionsCommands, KeywordsSaveKeepsAnotherWorkstationsList) {
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(configurationRow());
  exec(Statement("UPDATE DICOM.Configuration SET GenderKeywordsMale = ?, GenderKeywordsFemale = ?",
                 {"TESTIS", "UTERUS"}));
  // The order matters here: this load fixes what this workstation believes is stored, and the
  // UPDATE below then changes the row behind its back.
  LoadDICOMConfiguration();
  OptionsModel& o = Client().Options;
  exec(Statement("UPDATE DICOM.Configuration SET GenderKeywordsFemale = ?", {"UTERUS,OVARY"}));
  // Only the male box is edited. The female box still holds the "UTERUS" that was read, so the
  // save leaves that column alone and the other workstation's "OVARY" survives.
  o.setText("txtKeywordsMale", "Testis,Prostate");
  EXPECT_TRUE(o.cmdSaveKeywords_Click());
  EXPECT_EQ(stored("GenderKeywordsMale"), "TESTIS,PROSTATE");
  EXPECT_EQ(stored("GenderKeywordsFemale"), "UTERUS,OVARY");

  log_.clear();
  // Now the female box differs from what was read and the row does too. Writing "UTERUS,CERVIX"
  // would lose "OVARY", so the save is refused and the message names the present value.
  o.setText("txtKeywordsFemale", "Uterus,Cervix");
  EXPECT_FALSE(o.cmdSaveKeywords_Click());
  EXPECT_EQ(log_, QStringList{"The keywords were not saved: the female keywords were changed on another workstation "
                              "after this one read them; they are now \"UTERUS,OVARY\"."});
  EXPECT_EQ(stored("GenderKeywordsFemale"), "UTERUS,OVARY");
  EXPECT_EQ(stored("GenderKeywordsMale"), "TESTIS,PROSTATE");
}

// A DICOM database an earlier archive server made has no keyword columns: the save adds them first.
TEST_P(OptionsCommands, KeywordsSaveOnADatabaseTheArchiveMadeAndSayWhenTheyAreNotSaved) {
  if (HasFatalFailure()) return;
  for (const char* column : {"GenderKeywordsMale", "GenderKeywordsFemale"})
    exec(Statement(QStringLiteral("ALTER TABLE DICOM.Configuration DROP COLUMN %1").arg(column)));
  // The recorded schema version goes back together with the columns; otherwise the database would
  // still claim to have them.
  exec(Statement("UPDATE DICOM.SchemaVersion SET Version = 3 WHERE Component = 'dicom'"));
  exec(Statement("INSERT INTO DICOM.Configuration (LocalAET) VALUES ('TAVREN')"));
  OptionsModel& o = Client().Options;
  o.setText("txtKeywordsMale", "Testis");
  o.setText("txtKeywordsFemale", "Uterus");
  EXPECT_TRUE(o.cmdSaveKeywords_Click());
  EXPECT_EQ(stored("GenderKeywordsMale"), "TESTIS");
  EXPECT_EQ(stored("GenderKeywordsFemale"), "UTERUS");
  EXPECT_EQ(log_, (QStringList{"Updated.", "Updated."}));

  // A save that cannot be done says so in its last line.
  log_.clear();
  // With the whole table gone there is nothing to add columns to. Only the start of the last line
  // is compared, since the test runs on more than one database.
  exec(Statement("DROP TABLE DICOM.Configuration"));
  EXPECT_FALSE(o.cmdSaveKeywords_Click());
  ASSERT_FALSE(log_.isEmpty());
  EXPECT_TRUE(log_.last().startsWith("The keywords were not saved")) << log_.join(" | ").toStdString();
}

TEST_P(OptionsCommands, GenderCheckLogsTheFailingRecentResultsOnly) {
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(configurationRow());
  exec(Statement("UPDATE DICOM.Configuration SET GenderKeywordsMale = ?, GenderKeywordsFemale = ?",
                 {"TESTIS,PROSTATE", "UTERUS,OVARY"}));
  LoadDICOMConfiguration();
  const QDate recent = QDate::currentDate().addMonths(-1);
  // P1 fails because a man's result holds a female keyword. P2 holds the same keyword but speaks
  // of a fetus and is not reported. P3 is reported for its sex "O" although its text has no
  // keyword, and P5 passes because the keyword fits her sex.
  study("P1", "M", recent, "Normal uterus");
  study("P2", "M", recent, "Fetal uterus seen");
  study("P3", "O", recent, "Normal");
  study("P4", "M", QDate::currentDate().addMonths(-7), "Old uterus");
  study("P6", "M", QDate::currentDate().addMonths(-5), "Old uterus");  // past the four months looked back
  study("P5", "F", recent, "Normal uterus");
  log_.clear();
  Client().Options.cmdCheckGenderResults_Click();
  // The lines are sorted in a copy, because log_ must keep its own order for the check of
  // neighbouring lines at the end.
  QStringList failures;
  for (const QString& line : log_) failures << line;
  failures.sort();  // the rows come in the database's order
  QStringList expected{" Result: Normal uterus",
                       "FAIL: gender:M  keyword:UTERUS",
                       "PatID: P1 FirstName: FirstP1 Request#: ACCP1 radiologist_id: RAD1 technologist: TECH1",
                       "-----",
                       "No Gender",
                       "PatID: P3 FirstName: FirstP3 Request#: ACCP3 radiologist_id: RAD1 technologist: TECH1",
                       "-----"};
  expected.sort();
  EXPECT_EQ(failures, expected);
  // Each failing row's lines stay together: the patient line follows its reason.
  const qsizetype p1 = log_.indexOf("PatID: P1 FirstName: FirstP1 Request#: ACCP1 radiologist_id: RAD1 technologist: TECH1");
  // Strictly above zero, since the next line reads the entry before it: -1 would mean the patient
  // line is missing, 0 that nothing precedes it.
  ASSERT_GT(p1, 0);
  EXPECT_EQ(log_[p1 - 1], "FAIL: gender:M  keyword:UTERUS");
}

TEST_P(OptionsCommands, PresetsListAddOnceCheckTheirNumbersAndDeleteByID) {
  if (HasFatalFailure()) return;
  OptionsModel& o = Client().Options;
  EXPECT_TRUE(o.ListPredefWL().isEmpty());
  o.cmdCreateDB_Click();
  EXPECT_EQ(log_.last(), "The table PredefWL is present.");
  o.cmdAddDefaults_Click();
  // The second click must find the defaults already there: six rows are expected, not twelve.
  o.cmdAddDefaults_Click();
  auto rows = o.ListPredefWL();
  ASSERT_EQ(rows.size(), 6);
  // The first column is the row's ID, so mid(1) leaves it out of the comparison. The others are
  // description, modality, width, level and order.
  EXPECT_EQ(rows[0].mid(1), (QStringList{"Head", "CT", "100", "35", "1"}));
  EXPECT_EQ(rows[3].mid(1), (QStringList{"Lung", "CT", "1000", "-700", "4"}));
  EXPECT_EQ(rows[5].mid(1), (QStringList{"Vertebrae", "CT", "2000", "350", "6"}));

  // All five boxes are filled on each call, so nothing typed for an earlier case carries over. The
  // arguments run order, level, width, the reverse of the listed columns.
  const auto add = [&](const char* modality, const char* description, const char* order, const char* level,
                       const char* width) {
    o.setText("txtWLModality", modality);
    o.setText("txtWLDescription", description);
    o.setText("txtWLOrder", order);
    o.setText("txtWLLevel", level);
    o.setText("txtWLWidth", width);
    return o.cmdAddWL_Click();
  };
  EXPECT_FALSE(add("MR", "Brain", "1", "x", "80"));
  EXPECT_TRUE(log_.last().contains("Level \"x\" is not a whole number.")) << log_.last().toStdString();
  EXPECT_FALSE(add("MR", "Brain", "1.5", "40", "80"));
  EXPECT_FALSE(add("MR", "A description too long", "1", "40", "80"));
  // None of the three refused presets left a row: a level that is no number, an order that is no
  // whole number, and a description that is too long.
  EXPECT_EQ(o.ListPredefWL().size(), 6);
  EXPECT_TRUE(add("AMR", "O'Brain", "2", "-40", "80"));
  rows = o.ListPredefWL();
  ASSERT_EQ(rows.size(), 7);
  // The new preset comes before "Head" although its order is 2 and Head's is 1, so the list goes
  // by modality first: "AMR" sorts before "CT". A negative level is accepted.
  EXPECT_EQ(rows[0].mid(1), (QStringList{"O'Brain", "AMR", "80", "-40", "2"}));

  // The window lists them; "Del" with the header row current deletes nothing.
  auto* box = qobject_cast<OptionsBox*>(DefaultForm("OptionsBox"));
  ASSERT_TRUE(box);
  box->LoadSettings();
  // One header row and seven presets.
  EXPECT_EQ(box->Grid1->Rows(), 8);
  EXPECT_EQ(box->Grid1->TextMatrix(0, 1), "Desc");
  EXPECT_EQ(box->Grid1->TextMatrix(2, 1), "Head");
  box->txtPW->setText("864");
  box->show();
  box->SSTab2->setCurrentIndex(1);
  box->SSTab1->setCurrentIndex(5);
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    box->grab().save(QString(dir) + "/OptionsBox-WidthLevel.png");
  box->Grid1->setRow(0);
  button(*box, "cmdWLDel")->click();
  EXPECT_EQ(o.ListPredefWL().size(), 7);
  EXPECT_EQ(log_.last(), "No preset is selected to delete.");
  box->Grid1->setRow(1);
  button(*box, "cmdWLDel")->click();
  EXPECT_EQ(box->Grid1->Rows(), 7);
  // Row 1 was "O'Brain"; after the delete "Head" has moved up into it. The window read the list
  // again by itself, as nothing here reloads it.
  EXPECT_EQ(box->Grid1->TextMatrix(1, 1), "Head");
}

TEST_P(OptionsCommands, CacheDeleteAsksFirstAndStaysUnderTheCacheFolders) {
  if (HasFatalFailure()) return;
  const fs::path cache = folders_.data() / "cache";
  fs::create_directories(cache / "study");
  std::ofstream(cache / "study" / "1.dcm") << "x";
  const QString folder = QString::fromStdString(cache.string());
  // The configured folder and the typed one agree at first. Further down only the typed one
  // changes to "/", which is then no cache folder.
  Client().Settings.txtLocalCacheFolder = folder;
  OptionsModel& o = Client().Options;
  o.setText("txtLocalCacheFolder", folder);
  answer("no");
  o.cmdDeleteLocalCache_Click();
  EXPECT_TRUE(fs::exists(cache / "study" / "1.dcm"));
  answer("yes");
  o.cmdDeleteLocalCache_Click();
  // The folder itself goes, not just the files in it.
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_EQ(prompted().last(), "Done");

  o.setText("txtLocalCacheFolder", "/");
  answer("yes");
  o.cmdDeleteLocalCache_Click();
  EXPECT_EQ(prompted().last(), "The folder / was not deleted: only a cache folder can be.");
}

TEST_P(OptionsCommands, ResetsAndTheSmoothingButtonsWriteTheirModes) {
  if (HasFatalFailure()) return;
  SaveSetting("PACS", "WindowSize", "frmMain", "1,2,3,4");
  SaveSetting("PACS", "Viewer", "PlayMS", "500");
  SaveSetting("TAVRENPACS", "Searching", "OrderByField", "PatientName");
  auto* box = qobject_cast<OptionsBox*>(DefaultForm("OptionsBox"));
  ASSERT_TRUE(box);
  button(*box, "cmdResetSortField")->click();
  // The sort field is kept as an empty value, not removed: a removed setting would come back as
  // nullopt, as the window position does below.
  EXPECT_EQ(QuerySetting("TAVRENPACS", "Searching", "OrderByField"), std::optional<std::string>(""));
  for (const auto& [name, key, value] : {std::tuple{"MovingAverage", "Minmode", "4"}, std::tuple{"BSpline", "Magmode", "2"},
                                         std::tuple{"cmdMinNone", "Minmode", "0"}}) {
    button(*box, name)->click();
    EXPECT_EQ(GetSetting("PACS", "Viewer", key), value) << name;
  }

  // Window positions go at once, without a question; the other settings stay.
  const auto asked = prompted().size();
  button(*box, "cmdResetWindowSettings")->click();
  EXPECT_FALSE(QuerySetting("PACS", "WindowSize", "frmMain"));
  EXPECT_EQ(GetSetting("PACS", "Viewer", "PlayMS"), "500");
  // Exactly one prompt more, the closing "Done"; a question beforehand would have made it two.
  EXPECT_EQ(prompted().size(), asked + 1);
  EXPECT_EQ(prompted().last(), "Done");
  button(*box, "cmdResetWindowSettings")->click();  // no such section: still done
  EXPECT_EQ(prompted().last(), "Done");

  answer("yes");
  button(*box, "cmdResetWinSettings")->click();
  // The last prompt but one is the question, which must warn that settings other programs keep
  // under "PACS" go as well.
  EXPECT_TRUE(prompted()[prompted().size() - 2].contains("worklist servers' \"PACS\" settings"));
  EXPECT_EQ(prompted().last(), "Done");
  EXPECT_TRUE(GetSettingSections("PACS").empty());
  EXPECT_TRUE(GetSettingSections("TAVRENPACS").empty());
}

TEST_P(OptionsCommands, InstallFontCopiesBothFilesOrShowsWhatIsMissing) {
  if (HasFatalFailure()) return;
  const fs::path install = folders_.root() / "lib";
  const fs::path fonts = folders_.data().parent_path() / "fonts";
  fs::create_directories(install);
  com::setLibraryFolder(QString::fromStdString(install.string()));
  Client().Options.cmdInstallFont_Click();
  EXPECT_TRUE(prompted().last().startsWith("File not found: ")) << prompted().last().toStdString();
  EXPECT_FALSE(fs::exists(fonts / "CALIBRI.TTF"));
  fs::create_directories(install / "autorun");
  std::ofstream(install / "autorun" / "CALIBRI.TTF") << "regular";
  Client().Options.cmdInstallFont_Click();
  EXPECT_TRUE(prompted().last().contains("CALIBRIB.TTF"));
  std::ofstream(install / "autorun" / "CALIBRIB.TTF") << "bold";
  // With an older copy in the target folder, reading back "regular" shows that the install
  // overwrites it.
  std::ofstream(fonts / "CALIBRI.TTF") << "older";
  const auto before = prompted().size();
  Client().Options.cmdInstallFont_Click();
  // Success is silent: the prompt count stays the same, so only failures are shown to the user.
  EXPECT_EQ(prompted().size(), before);
  std::ifstream regular(fonts / "CALIBRI.TTF"), bold(fonts / "CALIBRIB.TTF");
  std::string r, b;
  regular >> r;
  bold >> b;
  EXPECT_EQ(r, "regular");
  EXPECT_EQ(b, "bold");
}

TEST_P(OptionsCommands, HostBrowseGridsAndModuleSettingsGoThroughTheHostProgram) {
  if (HasFatalFailure()) return;
  {
    // Without a host the buttons stand disabled.
    auto* box = qobject_cast<OptionsBox*>(DefaultForm("OptionsBox"));
    ASSERT_TRUE(box);
    for (const char* name : {"cmdInstNames", "cmdFindingsList", "cmdDoctors", "cmdDBUtils", "cmdInitTvrn"})
      EXPECT_FALSE(box->findChild<QPushButton*>(name)->isEnabled()) << name;
    // Unloading makes the next DefaultForm call build a new window, one that finds the host set up
    // below.
    UnloadForm(box);
  }
  tavren::test::RecordingHost host;
  // The host's second object is its own module as well, which "Init TVRN" hands over.
  shell::HostTVrnObject core;
  core.setProgram(&host);
  ClsThisClass module;
  module.setProgram(&host);
  Client().ThisClassInstance = &module;
  Client().HostProgram = &host;
  Client().HostTVrn = &core;
  Client().HostAvailable = true;
  auto* box = qobject_cast<OptionsBox*>(DefaultForm("OptionsBox"));
  ASSERT_TRUE(box);
  for (const auto& [name, table, database] : {std::tuple{"cmdInstNames", "InstitutionTable", "DICOM"},
                                              std::tuple{"cmdFindingsList", "tbCoFindings", "PACS"}}) {
    host.calls.clear();
    button(*box, name)->click();
    // The whole list is compared, so the order counts too: the edit and delete rights are given
    // before the browse grid opens. Which table it shows travels in the host's properties, checked
    // next.
    EXPECT_EQ(host.calls, (QStringList{"StaffAllowEdit 1", "StaffAllowDelete 1", "newbrowse"})) << name;
    EXPECT_EQ(host.property("PropTable").toString(), table);
    EXPECT_EQ(host.property("PropDatabaseName").toString(), database);
    EXPECT_EQ(host.property("PropOperation").toString(), "FAED");
  }
  host.calls.clear();
  button(*box, "cmdDBUtils")->click();
  EXPECT_EQ(host.calls, QStringList{"ShowDBUtils PACS"});
  host.calls.clear();
  ASSERT_TRUE(button(*box, "cmdInitTvrn")->isEnabled());
  button(*box, "cmdInitTvrn")->click();
  // The same host routine as the button before, told apart only by the name it is given.
  EXPECT_EQ(host.calls, QStringList{"ShowDBUtils TVRN"});
  // The host objects are locals of this test, so the client must let go of them before they are
  // destroyed.
  Client().HostAvailable = false;
  Client().HostProgram = nullptr;
  Client().HostTVrn = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Client, OptionsCommands, tavren::test::allBackends(), tavren::test::backendName);

// On PostgreSQL over TCP, the database stopped under the settings window's presets tab: the list
// read last stays (never an empty one as if there were no presets), each action is logged as
// failed and the typed preset stays; once the database is back the next add works.
class OptionsCommandsRestart : public OptionsCommands {
 protected:
  // Set in the constructor because that runs before SetUp, where the database is prepared. The
  // test stops its server, so it needs one that no other test shares.
  OptionsCommandsRestart() { ownCluster_ = true; }
};

TEST_P(OptionsCommandsRestart, PresetsListedLastStayWhileTheDatabaseIsDownAndTheNextAddWorksOnceItIsBack) {
  if (HasFatalFailure() || !ready()) return;
  OptionsModel& o = Client().Options;
  o.cmdAddDefaults_Click();
  auto* box = qobject_cast<OptionsBox*>(DefaultForm("OptionsBox"));
  ASSERT_TRUE(box);
  box->LoadSettings();
  // One header row and the six defaults; the same 7 must stand after each failed action below.
  ASSERT_EQ(box->Grid1->Rows(), 7);

  ASSERT_TRUE(cluster_->stop());
  o.setText("txtWLModality", "MR");
  o.setText("txtWLDescription", "Brain");
  o.setText("txtWLOrder", "1");
  o.setText("txtWLLevel", "40");
  o.setText("txtWLWidth", "80");
  const struct {
    const char* what;
    std::function<void()> action;
  } down[] = {{"open", [&] { box->LoadSettings(); }},
              {"add", [&] { box->cmdAddWL_Click(); }},
              {"delete", [&] {
                 // A real preset is selected, so the delete fails because of the database and not
                 // for want of a selection.
                 box->Grid1->setRow(1);
                 box->cmdWLDel_Click();
               }}};
  for (const auto& d : down) {
    SCOPED_TRACE(d.what);
    log_.clear();
    d.action();
    EXPECT_EQ(box->Grid1->Rows(), 7);
    EXPECT_TRUE(log_.join('\n').contains("Cannot list the window presets: ")) << log_.join('\n').toStdString();
  }
  EXPECT_EQ(o.text("txtWLDescription"), "Brain");

  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  // The boxes still hold the preset typed before the stop, so nothing is typed again. The old
  // connection ended with the server, so this add also shows that the client connects anew.
  box->cmdAddWL_Click();
  EXPECT_EQ(box->Grid1->Rows(), 8);
}

INSTANTIATE_TEST_SUITE_P(Client, OptionsCommandsRestart, ::testing::Values(db::Backend::PostgreSQL),
                         tavren::test::backendName);

// The client's program update, against a loopback web server publishing the library and its
// checksum.
class ClientProgramUpdate : public OptionsCommands {
 protected:
  // Starts from an installed "build 1" in a library folder of the test's own, so an update never
  // touches the real one. The base TearDown puts the folder setting back.
  void SetUp() override {
    OptionsCommands::SetUp();
    if (!ready() || HasFatalFailure()) return;
    ASSERT_GT(server_.port(), 0) << "the test's web server did not start";
    lib_ = QString::fromStdString((folders_.root() / "lib").string());
    QDir().mkpath(lib_);
    put(lib_ + "/libTavrenPacs.so", "build 1");
    com::setLibraryFolder(lib_);
  }
  static void put(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
  }
  // "<missing>" keeps a file that is not there apart from an empty one and shows up readably in a
  // failed comparison.
  static QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // The checksum is a separate argument so that a test can publish one that does not fit the
  // library. The file has the layout of sha256sum: digest, two spaces, file name.
  void publish(const QByteArray& library, const QByteArray& checksum) {
    put(site_ + "/apps/pacs/client/libTavrenPacs.so", library);
    put(site_ + "/apps/pacs/client/libTavrenPacs.so.sha256", checksum + "  libTavrenPacs.so\n");
  }
  static QByteArray sha(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }
  // Hidden files are listed too, so a half-finished download left behind would show; sorting by
  // name makes two listings comparable.
  QStringList libraryFolder() const { return QDir(lib_).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

  // Must stay declared before server_, which is constructed from it: members are initialized in
  // the order of their declaration.
  QString site_ = QString::fromStdString((folders_.root() / "site").string());
  tavren::test::HttpFixture server_{site_};
  QString lib_;
};

TEST_P(ClientProgramUpdate, ReplacesTheLibraryKeepingEachOldOneAndChangesNothingOnAFailure) {
  if (HasFatalFailure()) return;
  QString message;
  // Called with false, the outcome is read from message; called without arguments, as further
  // down, it is read from the prompts.
  EXPECT_FALSE(Client().Options.cmdDLLUpdate_Click(&message, false));
  EXPECT_TRUE(message.contains("not configured")) << message.toStdString();

  SaveSetting("TAVRENPACS", "Update", "Host", "127.0.0.1");
  SaveSetting("TAVRENPACS", "Update", "Port", std::to_string(server_.port()));
  ASSERT_TRUE(SaveSecret("tavrenpacs-update", "Upd-Secret-77"));
  publish("build 2", sha("build 2"));
  EXPECT_TRUE(Client().Options.cmdDLLUpdate_Click());
  EXPECT_EQ(prompted().last(), "Done. Please close all PACS programs and restart program.");
  EXPECT_EQ(contents(lib_ + "/libTavrenPacs.so"), "build 2");
  // The replaced library is kept under a number. The next update finds 1 taken and keeps "build 2"
  // as 2, so no old build is overwritten.
  EXPECT_EQ(contents(lib_ + "/libTavrenPacs.1.so"), "build 1");
  publish("build 3", sha("build 3"));
  EXPECT_TRUE(Client().Options.cmdDLLUpdate_Click(&message, false));
  EXPECT_EQ(contents(lib_ + "/libTavrenPacs.2.so"), "build 2");

  // The three names present now: the library and its two kept copies. An equal listing after each
  // failure means neither a stray download nor a further numbered copy.
  const QStringList kept = libraryFolder();
  const struct {
    const char* what;
    QByteArray library, checksum;
  } failures[] = {{"empty reply", "", sha("")}, {"wrong checksum", "build 4", sha("build 5")}};
  // The empty library is published with the right checksum for empty data, so the checksum alone
  // would let it through. The second case has a sound body but the checksum of another build.
  for (const auto& f : failures) {
    publish(f.library, f.checksum);
    EXPECT_FALSE(Client().Options.cmdDLLUpdate_Click(&message, false)) << f.what;
    EXPECT_EQ(contents(lib_ + "/libTavrenPacs.so"), "build 3") << f.what;
    EXPECT_EQ(libraryFolder(), kept) << f.what;
  }
  SaveSetting("TAVRENPACS", "Update", "Path", "/apps/pacs/nowhere/");
  EXPECT_FALSE(Client().Options.cmdDLLUpdate_Click(&message, false));
  EXPECT_TRUE(message.contains("404")) << message.toStdString();
  EXPECT_EQ(libraryFolder(), kept);
  // A server that closes the connection in the middle of the body.
  SaveSetting("TAVRENPACS", "Update", "Path", "/short/");
  EXPECT_FALSE(Client().Options.cmdDLLUpdate_Click(&message, false));
  EXPECT_EQ(contents(lib_ + "/libTavrenPacs.so"), "build 3");
  EXPECT_EQ(libraryFolder(), kept);

  // The password saved for the update server must show up in neither the log nor a prompt, whether
  // the update worked or failed.
  for (const QString& line : log_) EXPECT_FALSE(line.contains("Upd-Secret-77")) << line.toStdString();
  for (const QString& text : prompted()) EXPECT_FALSE(text.contains("Upd-Secret-77"));
}

TEST_P(ClientProgramUpdate, DeveloperToolVerbs) {
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(configurationRow());
  shell::setHashIterations(1000);
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {QStringLiteral("E01"), QStringLiteral("ONE^EMP")}, QStringLiteral("pw1"), &error))
      << error.toStdString();
  // The tool runs as a process of its own and finds the test's database through this file.
  tavren::test::writeConnectionFile(folders_.config(), settings_);
  // The user's password, then the Settings window's administrator password (its default).
  const auto run = [](QStringList args, int* rc = nullptr, const char* input = "pw1\n864\n") {
    // With input the tool logs in as E01 and only its standard output is returned. With an empty
    // input no user is named and standard error is added, so that the refusal can be read. Closing
    // the write channel ends the input, so a tool asking for more does not wait for it.
    QProcess tool;
    if (*input) args = QStringList{"--user", "E01"} + args;
    tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    if (rc) *rc = tool.exitCode();
    return QString::fromUtf8(tool.readAllStandardOutput() + (*input ? QByteArray() : tool.readAllStandardError()));
  };
  // Without a logged-in user, or without the administrator password for an administrator tab,
  // nothing changes.
  int rc = 0;
  EXPECT_TRUE(run({"keywords", "--save", "Ovary", "Prostate"}, &rc, "").contains("keywords --save needs a logged-in user"));
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(run({"presets", "--defaults"}, &rc, "").contains("needs a logged-in user"));
  EXPECT_EQ(rc, 1);
  // The user's own password is right and the administrator's is wrong: nothing is printed on
  // standard output and the exit code is 1.
  EXPECT_EQ(run({"presets", "--defaults"}, &rc, "pw1\n999\n"), "");
  EXPECT_EQ(rc, 1);
  // The empty list shows that neither refused call stored a default.
  EXPECT_EQ(run({"presets"}, &rc), "");
  EXPECT_EQ(stored("GenderKeywordsMale"), "");
  EXPECT_EQ(run({"keywords", "--save", "Testis", "Uterus,O'Brien"}), "Male=TESTIS\nFemale=UTERUS,O'BRIEN\n");
  study("P1", "M", QDate::currentDate().addDays(-3), "Normal uterus");
  EXPECT_TRUE(run({"keywords", "--check"}).contains("FAIL: gender:M  keyword:UTERUS"));
  run({"presets", "--defaults"});
  // The defaults were added twice, yet the list has six lines.
  EXPECT_EQ(run({"presets", "--defaults"}).count('\n'), 6);
  // A refused preset still prints the list as it stands, so only the exit code tells that the add
  // failed.
  EXPECT_EQ(run({"presets", "--add", "MR,Brain,1,x,80"}, &rc).count('\n'), 6);
  EXPECT_EQ(rc, 1);
  // The argument runs modality, description, order, level, width, while the printed line runs
  // description, modality, width, level, order. "MR" sorts after "CT", so the new preset comes
  // last.
  EXPECT_TRUE(run({"presets", "--add", "MR,Brain,1,40,80"}, &rc).endsWith("\tBrain\tMR\t80\t40\t1\n"));
  EXPECT_EQ(rc, 0);
  // Unconfigured, the update fetches nothing (the tool's own library folder is the build's).
  EXPECT_TRUE(run({"update"}, &rc).contains("not configured"));
  EXPECT_EQ(rc, 1);
  // A save that stores nothing fails.
  exec(Statement("DELETE FROM DICOM.Configuration"));
  run({"keywords", "--save", "Ovary", "Prostate"}, &rc);
  EXPECT_EQ(rc, 1);
}

INSTANTIATE_TEST_SUITE_P(Client, ClientProgramUpdate, ::testing::Values(db::Backend::SQLite), tavren::test::backendName);

}  // namespace
