// The settings load from the store, tavrenpacs.ini and the institution rows; the Settings window
// over its model; the administrator password as an institution secret.
#include "client/core/InstitutionSecret.h"
#include "client/core/OptionsBox.h"
#include "client/core/SettingsLoad.h"
#include "client/core/StartUp.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/settings/Settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>

#include <fstream>
#include <map>
#include <set>

using namespace tavren;
using namespace tavren::client;
using db::Statement;
namespace fs = std::filesystem;

namespace {

}  // namespace

// Lets the test framework print a QString as readable text. It stands outside the unnamed
// namespace because QString is a global type and the framework finds the function through the
// namespace of its argument.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Record = std::map<QString, QString>;

// Points the client at temporary stores, fills them through small helpers and collects the
// client's log lines in log_. The INI files lie in the config folder, the program's own files in
// its TavrenPacs subfolder, and the institution settings in a database table.
class Settings : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for here.
    if (!ready() || HasFatalFailure()) return;
    fs::create_directories(folders_.config());
    // The client's default folders hang off the system drive, so SavedImages and SavedResults land
    // in the temporary data folder.
    Client().SystemDrive = QString::fromStdString(folders_.data().string());
    SetLogSink([this](const QString& line) { log_ << line; });
    InitModule();  // as the class start: the company INI file is the current one
  }
  void TearDown() override {
    // The sink holds a pointer to the fixture, so it is taken out while the fixture still exists.
    SetLogSink({});
    ClientTest::TearDown();
  }
  void file(const char* name, const std::string& text) { std::ofstream(folders_.config() / name) << text; }
  void programFile(const char* name, const std::string& text) {
    fs::create_directories(folders_.config() / "TavrenPacs");
    std::ofstream(folders_.config() / "TavrenPacs" / name) << text;
  }
  void institution(const QString& name, const QString& value) {
    exec(Statement("INSERT INTO DICOM.Settings (Name, Value) VALUES (?, ?)", {name, value}));
  }
  // The map sorts the lines by key, so a comparison with it does not depend on the order in which
  // they are produced.
  static Record record() {
    Record r;
    for (const auto& [k, v] : SettingsRecordLines()) r[k] = v;
    return r;
  }
  // The settings window's load, then the login's institution settings (what pacstool settings does).
  static Record load() {
    // The order counts: the institution's rows are laid over the values from the store, so a
    // stored 0 for the patient photo ends as the institution's 1.
    Client().Options.LoadSettings();
    LoadInstitutionOptions();
    return record();
  }
  QString data(const char* sub) const { return QString::fromStdString((folders_.data() / sub).string()); }

  QStringList log_;
};

// Every key the client keeps in the store, with its value.
std::set<std::string> storeKeys() {
  std::set<std::string> keys;
  for (const char* app : {"PACS", "TAVRENPACS"})
    for (const std::string& section : GetSettingSections(app))
      for (const auto& [k, v] : GetAllSettings(app, section)) {
        // Section names are put in capitals, so [Main] and [MAIN] count as one section and a key
        // appears once whichever spelling was used.
        QString s = QString::fromStdString(section).toUpper();
        keys.insert(std::string(app) + "/" + s.toStdString() + "/" + k);
      }
  return keys;
}

TEST_P(Settings, FixtureStoresGiveTheRecord) {
  file("PACS.ini",
       "[Viewer]\nMagMode=1.5\nMinMode=4\nAutoHide=1\nShowAnat=0\nZoomHeight=2500.5\nchkAutoSelWL=1\nViewLabels=1\n"
       "chkShowPatientPhoto=0\n[Main]\ntxtCacheFolder=D:\\Cache\\\nUsePacsDBExamCodes=7x\nchkAutoSMS=1\n"
       "chkPasswordSaveResult=0\ntxtDatabaseType=1\nchkHOMIS=1\nchkCaldmoor=1\n[MAIN]\nRetrieveMode=0\n");
  file("TAVRENPACS.ini",
       "[Searching]\nchkAutoGet=1\nchkGetUseCache= 1 \n[MAIN]\nchkTraceMode=0\nRemoteAE=ARCHIVE\n"
       "[ServerInfoDICOM]\nServer_Name=\\\\imgsrv\\images\n");
  // Blanks around the equals sign and the carriage returns are dropped, "1abc" reads as 1, and a
  // WLSensCT of 0 ends as 1 while WLSensMR keeps its 2.5.
  programFile("tavrenpacs.ini", "PrintNode = printer1\r\nISONum=ISO 9001\r\nWLSensCT=0\r\nWLSensMR=2.5\r\nShowTechnologist=1abc\r\n");
  programFile("tavrenpacscomp.ini", "CompanyName=General Hospital\r\n");
  // The Drives section maps a drive letter to a folder: the cache path on drive D in PACS.ini
  // becomes d/Cache under the temporary data folder.
  SaveSetting("PACS", "Drives", "D", folders_.data().string() + "/d");
  // Three cases of an institution row: a 1 switches on what PACS.ini has off, a 0 leaves a stored
  // 0 as it is, and an empty value changes nothing.
  institution("Show Patient Photo", "1");
  institution("Password on Result Saving", "0");
  institution("Custom DB Type", "");
  InitModule();  // again, now that the company file is there
  const Record r = load();
  // Traced from the stores: ZoomHeight 2500.5 gives 2500, the padded chkGetUseCache gives 1, and
  // an absent WLSensCR gives 1 although an absent PrintPort gives 0. txtDatabaseType keeps the
  // stored 1 while CustomDBType is 2, the value the window's box ends with. CacheFolderUsed is the
  // local folder, not the mapped txtCacheFolder.
  const Record expected = {
      {"MagMode", "1.5"}, {"MinMode", "4"}, {"Server_Name", "\\\\imgsrv\\images"}, {"txtCacheFolder", data("d/Cache")},
      {"txtLocalFolder", data("SavedImages")}, {"txtLocalCacheFolder", data("SavedImages")},
      {"TempFolder", QString::fromStdString((folders_.cache() / "pacstemp").string())}, {"UsePacsDBExamCodes", "7"},
      {"chkAutoSMS", "1"}, {"chkDisablePasteResultEntry", "0"}, {"AutoHide", "1"}, {"chkAutoSearchPast", "0"},
      {"ShowAnat", "0"}, {"ZoomHeight", "2500"}, {"ZoomWidth", "0"}, {"chkAutoSelWL", "1"}, {"ViewLabels", "1"},
      {"ViewLabelsAdd1", "1"}, {"chkVOILUT", "1"}, {"chkAutoGet", "1"}, {"chkGetUseCache", "1"}, {"chkAutoSync", "0"},
      {"chkPortraitMonitor", "0"}, {"chkBigLandscape", "0"}, {"chkAutoMPR", "0"}, {"chkTraceMode", "0"},
      {"PrintNode", "printer1"}, {"PrintPort", "0"}, {"PrintAE", "0"}, {"PrintCallingAE", "0"}, {"ISONum", "ISO 9001"},
      {"RequireTechnologist", "0"}, {"WLSensCT", "1"}, {"WLSensCR", "1"}, {"WLSensMR", "2.5"},
      {"chkPasswordSaveResult", "0"}, {"chkShowFindingsConclusion", "0"}, {"OnlySameUserCanEdit", "0"},
      {"ShowTechnologist", "1"}, {"DisallowDeptPast", "0"}, {"chkShowPatientPhoto", "1"}, {"txtDatabaseType", "1"},
      {"RetrieveMode", "0"}, {"CustomDBType", "2"}, {"CacheFolderUsed", data("SavedImages")}};
  EXPECT_EQ(r, expected);
  // The record takes the leading 7 of "7x"; the window's check box cannot hold it.
  EXPECT_EQ(log_, QStringList{"LoadSettings: Invalid property value"});
  EXPECT_EQ(Client().CompanyTexts["CompanyName"], "General Hospital");
  EXPECT_EQ(Client().CompanyTexts["CopmanyInfoMotto"], "0");  // not in the file
  // The window: HOMIS wins over Caldmoor in the Custom DB Type box, "RetrieveMode" 0 is c-Get.
  EXPECT_EQ(Client().Options.text("txtDatabaseType"), "2");
  EXPECT_EQ(Client().Options.value("optCGet"), 1);
  EXPECT_EQ(Client().Options.text("RemoteAE"), "ARCHIVE");
  EXPECT_EQ(Client().ActiveRemoteAE, "ARCHIVE");

  if (GetParam() != db::Backend::SQLite) return;
  // The developer tool prints the same record from the same stores.
  test::writeConnectionFile(folders_.config(), settings_);
  QProcess tool;
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), {"settings"});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  QStringList lines;
  // Here the lines keep the order they are produced in, so the tool's output has to match in order
  // as well as in content.
  for (const auto& [k, v] : SettingsRecordLines()) lines << k + "=" + v;
  EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), lines);
}

TEST_P(Settings, EmptyStoresGiveTheDefaultsAndStrictKeysFailAlone) {
  const Record empty = load();
  EXPECT_EQ(empty.at("txtLocalCacheFolder"), data("SavedImages"));
  EXPECT_EQ(empty.at("CacheFolderUsed"), data("SavedImages"));
  EXPECT_EQ(empty.at("PrintNode"), "0");  // an absent key reads as the file's 0
  EXPECT_EQ(empty.at("WLSensCR"), "1");
  EXPECT_EQ(empty.at("RetrieveMode"), "1");
  EXPECT_EQ(empty.at("ViewLabels"), "0");
  EXPECT_EQ(empty.at("chkAutoSelWL"), "0");
  // Loading alone creates the program's INI file and the results folder.
  EXPECT_TRUE(fs::exists(folders_.config() / "TavrenPacs/tavrenpacs.ini"));
  EXPECT_TRUE(fs::is_directory(folders_.data() / "SavedResults"));
  const OptionsModel& o = Client().Options;
  // Controls with a default of their own show it, such as 3000 for the zoom height and width;
  // network fields such as AEName and Port show 0.
  for (auto [control, shown] : {std::pair{"txtPlaySecs", "1000"}, {"txtZoomHeight", "3000"}, {"txtZoomWidth", "3000"},
                                {"txtZoomMag", "3"}, {"RemotePort", "0"}, {"Port", "0"}, {"CallingAE", "0"},
                                {"AEName", "0"}, {"MoveDestination", "0"}, {"RemoteAE", "0"},
                                {"optLinkBoth", "1"}, {"optPrintFormat1", "1"}, {"optCMove", "1"},
                                {"chkIncludeViewerTAVREN", "1"}, {"chkLabels", "0"}})
    EXPECT_EQ(o.text(control), shown) << control;
  EXPECT_EQ(o.text("txtGetFolder"), data("SavedImages"));
  EXPECT_EQ(o.text("txtTextFileResultsFolder"), data("SavedResults"));
  EXPECT_TRUE(o.text("txtTempAttachPath").startsWith(QString::fromStdString(folders_.cache().string())));
  // The mask leaves just the permission bits: the owner may read, write and enter, while group and
  // others get nothing, which is mode 0700.
  EXPECT_EQ(fs::status(o.text("txtTempAttachPath").toStdString()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A strict key holding letters: one log line, its value kept, everything after it loaded.
  SaveSetting("TAVRENPACS", "Searching", "chkAutoGet", "x");
  SaveSetting("TAVRENPACS", "Searching", "chkGetUseCache", "1");
  SaveSetting("PACS", "Main", "txtLocalCacheFolder", data("elsewhere").toStdString());
  SaveSetting("PACS", "MAIN", "RetrieveMode", "x");
  // The value in memory is set to 1 first. If the failed conversion stored a 0, the record below
  // would show it; keeping the old value leaves the 1.
  Client().Settings.chkAutoGet = 1;
  log_.clear();
  ReloadSettingsOptions();
  // One line comes from chkAutoGet and one from RetrieveMode; the good key beside the first still
  // gets its 1.
  EXPECT_EQ(log_, QStringList({"Error on ReloadSettingsOptions. Type mismatch",
                               "Error on ReloadSettingsOptions. Type mismatch"}));
  const Record r = record();
  EXPECT_EQ(r.at("chkAutoGet"), "1");
  EXPECT_EQ(r.at("chkGetUseCache"), "1");
  EXPECT_EQ(r.at("RetrieveMode"), "1");
  EXPECT_EQ(r.at("CacheFolderUsed"), data("elsewhere"));
  // The window logs the same keys as failed steps and keeps c-Move.
  log_.clear();
  Client().Options.LoadSettings();
  EXPECT_TRUE(log_.contains("LoadSettings: Type mismatch"));
  EXPECT_EQ(Client().Options.value("optCMove"), 1);
  // A stored -1 counts like 0 and selects c-Get; 1 selects c-Move.
  for (auto [stored, mode] : {std::pair{"-1", "optCGet"}, {"0", "optCGet"}, {"1", "optCMove"}}) {
    SaveSetting("PACS", "MAIN", "RetrieveMode", stored);
    Client().Options.LoadSettings();
    EXPECT_EQ(Client().Options.value(mode), 1) << stored;
  }
}

// An institution row can turn an option on but not off: the photo stays 1 against a 0, and the
// findings option goes from 0 to 1. Custom DB Type is similar: a 0 leaves the stored 1, and a
// later 2 replaces it.
TEST_P(Settings, InstitutionSettingsOnlySwitchOn) {
  SaveSetting("PACS", "Viewer", "chkShowPatientPhoto", "1");
  SaveSetting("PACS", "Main", "chkShowFindingsConclusion", "0");
  SaveSetting("PACS", "Main", "txtDatabaseType", "1");
  institution("Show Patient Photo", "0");
  institution("Show Findings And Conclusion", "1");
  institution("Custom DB Type", "0");
  ReloadSettingsOptions();
  Record r = record();
  EXPECT_EQ(r.at("chkShowPatientPhoto"), "1");
  EXPECT_EQ(r.at("chkShowFindingsConclusion"), "1");
  EXPECT_EQ(r.at("CustomDBType"), "1");
  exec(Statement("UPDATE DICOM.Settings SET Value = ? WHERE Name = ?", {"2", "Custom DB Type"}));
  LoadInstitutionOptions();
  EXPECT_EQ(record().at("CustomDBType"), "2");
  // Before login the connection is closed: nothing changes.
  SaveSetting("PACS", "Main", "txtDatabaseType", "3");
  Client().DBConnection = nullptr;
  // Without a connection only the store counts: CustomDBType becomes the stored 3 instead of the
  // institution's 2, and the findings option falls back to its stored 0.
  ReloadSettingsOptions();
  EXPECT_EQ(record().at("CustomDBType"), "3");
  EXPECT_EQ(record().at("chkShowFindingsConclusion"), "0");
}

// Takes one window through loading, the user's save, unlocking, the administrator's save and a
// changed password. The steps build on one another, because the sets of written keys are
// differences between two moments of the same stores.
TEST_P(Settings, SettingsWindowSavesItsOwnKeysAndLocksTheAdministratorPart) {
  if (HasFatalFailure()) return;
  // Neither value selects a button, as the check on the radio buttons below shows. The
  // administrator's save then treats them differently: HISLinkby keeps its 0, while HeaderPrint
  // goes from 2 to 1.
  SaveSetting("PACS", "Main", "HISLinkby", "0");
  SaveSetting("PACS", "Main", "HeaderPrint", "2");
  SaveSetting("PACS", "Drives", "D", folders_.data().string() + "/d");
  // The stored path ends in two backslashes; the window shows it with one, and the folder is
  // created under the mapped drive.
  SaveSetting("PACS", "Main", "txtTextFileResultsFolder", "D:\\Results\\\\");
  Client().Options.LoadSettings();
  // The window is fetched by name, and the cast gives null if it is of another class.
  auto* box = qobject_cast<OptionsBox*>(DefaultForm("OptionsBox"));
  ASSERT_TRUE(box);
  box->show();
  EXPECT_EQ(box->SSTab2->tabText(0), "User Settings");
  // While the administrator password is the built-in one, its frame says so.
  EXPECT_FALSE(box->lblAdminDefault->isHidden());
  EXPECT_TRUE(box->lblAdminDefault->text().contains("passwd admin")) << box->lblAdminDefault->text().toStdString();
  EXPECT_EQ(box->SSTab3->count(), 5);
  // A doubled ampersand is Qt's way of writing a plain one in a tab label; a single one would mark
  // a shortcut key.
  EXPECT_EQ(box->SSTab1->tabText(5), "Width && Level");
  for (const char* name : {"chkLabels", "RemoteNode", "optCMove", "txtKeywordsMale", "chkHOMIS", "Grid1", "cmdDLLUpdate",
                           "txtAddElement(1)", "FilmSize", "optLinkbyStudyID"})
    EXPECT_TRUE(box->findChild<QWidget*>(name)) << name;
  EXPECT_EQ(box->findChild<QLineEdit*>("txtTextFileResultsFolder")->text(), "D:\\Results\\");
  EXPECT_TRUE(fs::is_directory(folders_.data() / "d/Results"));
  for (const char* option : {"optLinkBoth", "optLinkbyStudyID", "optLinkbyAssessionNum", "optPrintFormat1", "optPrintFormat2"})
    EXPECT_FALSE(box->findChild<QRadioButton*>(option)->isChecked()) << option;

  // Save User writes the user's keys and nothing else.
  const std::set<std::string> before = storeKeys();
  // Labels are off without a stored value, so one click makes ViewLabels 1.
  box->findChild<QCheckBox*>("chkLabels")->click();
  box->cmdSaveUser->click();
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(GetSetting("PACS", "Viewer", "ViewLabels"), "1");
  std::set<std::string> written;
  // The difference is by key name, so a new value under a key that was already there does not show
  // in it.
  for (const std::string& k : storeKeys())
    if (!before.count(k)) written.insert(k);
  const std::set<std::string> userKeys = {
      "PACS/VIEWER/DefaultChangeAll", "PACS/VIEWER/AutoHide", "PACS/MAIN/chkAutoOpenResultEntry",
      "PACS/MAIN/chkAutoSplitPrevious", "PACS/MAIN/chkAutoPrintResult", "PACS/MAIN/txtAutoPrintCopies",
      "PACS/VIEWER/chkAutoOpenLastExam", "PACS/VIEWER/chkShowPatientPhoto", "PACS/VIEWER/chkDisableMemoryMapping",
      "PACS/VIEWER/PlayMS", "PACS/MAIN/txtSplitWidth", "PACS/MAIN/txtSplitHeight", "PACS/MAIN/txtSplitTop",
      "PACS/MAIN/txtSplitLeft", "PACS/VIEWER/ZoomHeight", "PACS/VIEWER/ZoomWidth", "PACS/VIEWER/ZoomMag",
      "PACS/MAIN/chkAutoSearchPast", "PACS/VIEWER/chkAutoOpenSlice", "PACS/VIEWER/chkAutoSelWL", "PACS/VIEWER/ViewLabels",
      "PACS/VIEWER/ViewLabelsAdd1", "PACS/VIEWER/chkVOILUT", "PACS/VIEWER/chkSyncScroll", "PACS/VIEWER/ShowAnat",
      "PACS/MAIN/UseDicomRetrieve", "PACS/MAIN/UseDicomStudyList", "TAVRENPACS/MAIN/RemoteNode", "TAVRENPACS/MAIN/RemoteAE",
      "TAVRENPACS/MAIN/RemotePort", "TAVRENPACS/MAIN/CallingAE", "TAVRENPACS/MAIN/MoveDestination",
      "TAVRENPACS/MAIN/AEName", "TAVRENPACS/MAIN/Port", "TAVRENPACS/MAIN/StorageNode", "TAVRENPACS/MAIN/StoragePort",
      "TAVRENPACS/MAIN/StorageAE", "TAVRENPACS/MAIN/PrintNode", "TAVRENPACS/MAIN/PrintPort", "TAVRENPACS/MAIN/PrintAE",
      "TAVRENPACS/MAIN/PrintCallingAE", "TAVRENPACS/MAIN/FilmSize", "TAVRENPACS/MAIN/PrintOrientation",
      "TAVRENPACS/MAIN/PrintFormat", "TAVRENPACS/SEARCHING/chkAutoSync", "TAVRENPACS/SEARCHING/chkGetUseCachedOnly",
      "TAVRENPACS/SEARCHING/chkAutoGet", "TAVRENPACS/SEARCHING/chkGetUseCache", "PACS/MAIN/chkDisableMouseWheel",
      "TAVRENPACS/MAIN/chkPortraitMonitor", "TAVRENPACS/MAIN/chkOpenSecondary", "TAVRENPACS/MAIN/chkBigLandscape",
      "PACS/MAIN/chkIncludeViewerTAVREN", "PACS/MAIN/chkIncludeFreeViewer1", "PACS/MAIN/chkIncludeFreeViewer2",
      "PACS/MAIN/chkIncludeViewerEZ", "PACS/MAIN/txtFontSizeAdjust", "TAVRENPACS/MAIN/chkAutoMPR",
      "TAVRENPACS/MAIN/chkTraceMode", "PACS/MAIN/RetrieveMode"};
  // Keys the store held before the click can't turn up as new, so they are taken out of the
  // expected list too.
  std::set<std::string> userNew;
  for (const std::string& k : userKeys)
    if (!before.count(k)) userNew.insert(k);
  EXPECT_EQ(written, userNew);

  // The administrator part stays locked until the whole text is the password.
  box->show();
  box->SSTab2->setCurrentIndex(1);
  EXPECT_FALSE(box->SSTab1->isVisible());
  // The first text starts with the right password but has one character more, and the part stays
  // closed. The exact text opens it as soon as it is entered, with no button pressed.
  box->txtPW->setText("8640");
  EXPECT_FALSE(box->SSTab1->isVisible());
  box->txtPW->setText("864");
  EXPECT_TRUE(box->SSTab1->isVisible());
  EXPECT_TRUE(box->cmdSaveAdmin->isVisible());
  // However tall its tabs, the window fits on the screen: they scroll.
  QCoreApplication::processEvents();
  const QRect room = box->screen()->availableGeometry();
  EXPECT_LE(box->height(), room.height()) << room.height();
  EXPECT_LE(box->width(), room.width()) << room.width();
  EXPECT_LE(box->minimumSizeHint().height(), room.height());
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) box->grab().save(QString(dir) + "/OptionsBox.png");

  const std::set<std::string> beforeAdmin = storeKeys();
  box->cmdSaveAdmin->click();
  EXPECT_FALSE(box->isVisible());
  // Saving locks the administrator part again, so the next visit needs the password.
  EXPECT_FALSE(Client().Options.AdminUnlocked());
  EXPECT_EQ(GetSetting("PACS", "Main", "HISLinkby"), "0");
  EXPECT_EQ(GetSetting("PACS", "Main", "HeaderPrint"), "1");
  EXPECT_EQ(GetSetting("PACS", "Main", "txtTextFileResultsFolder"), "D:\\Results\\");
  std::set<std::string> adminWritten;
  for (const std::string& k : storeKeys())
    if (!beforeAdmin.count(k)) adminWritten.insert(k);
  // HISLinkby, HeaderPrint and txtTextFileResultsFolder are not in this list: the test stored them
  // at the start, so the save changes or keeps them but adds no key.
  EXPECT_EQ(adminWritten, (std::set<std::string>{
                              "PACS/MAIN/UsePacsDBExamCodes", "PACS/MAIN/TAVRENResultEntry", "PACS/MAIN/chkAutoSMS",
                              "PACS/MAIN/chkFingerSave", "PACS/MAIN/chkQAOnly", "PACS/MAIN/chkPasswordSaveResult",
                              "PACS/MAIN/chkDisablePasteResultEntry", "PACS/MAIN/chkHOMIS", "PACS/MAIN/chkCaldmoor",
                              "PACS/MAIN/chkAllowUserPrintResult", "PACS/MAIN/chkShowFindingsConclusion",
                              "TAVRENPACS/SERVERINFODICOM/Server_Name", "PACS/MAIN/txtTempAttachPath",
                              "PACS/MAIN/txtCacheFolder", "PACS/MAIN/txtLocalFolder", "PACS/MAIN/txtLocalCacheFolder",
                              "PACS/MAIN/txtDatabaseType", "PACS/VIEWER/chkPrintDigitalSignature"}));

  // A new administrator password: only it opens, and it is stored nowhere in clear text.
  shell::setHashIterations(1000);
  // The macro ends the test if the helper fails fatally; otherwise the steps below would run
  // without the new password in place.
  ASSERT_NO_FATAL_FAILURE(setSecretAsSite("admin", kAdminSecretName, "s3cret-Admin"));
  box->show();
  box->txtPW->setText("864");
  // Once the institution has a secret of its own, the built-in password no longer opens the part.
  EXPECT_FALSE(Client().Options.AdminUnlocked());
  box->txtPW->setText("s3cret-Admin");
  EXPECT_TRUE(Client().Options.AdminUnlocked());
  // The value is read straight from the table, to see what is really stored rather than what the
  // client reports.
  auto c = conn_->exec(Statement("SELECT Value FROM DICOM.Settings WHERE Name = ?", {QString(kAdminSecretName)}));
  ASSERT_TRUE(c.next());
  EXPECT_FALSE(c.text("Value").contains("s3cret"));
  expectNowhereInClear({"s3cret-Admin"});
  // Cancelling locks the part and empties the field, so the password does not stay behind in the
  // hidden window.
  box->cmdCancel->click();
  EXPECT_FALSE(Client().Options.AdminUnlocked());
  EXPECT_TRUE(box->txtPW->text().isEmpty());
  EXPECT_TRUE(box->lblAdminDefault->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Client, Settings, test::allBackends(), test::backendName);

// On PostgreSQL over TCP, the database restarted under the settings window: the site's own
// administrator password opens it once the database is back; while the database cannot be
// reached, neither it nor the built-in one does.
class SettingsRestart : public Settings {
 protected:
  // The test stops and restarts the database server, so it must not do that to a cluster other
  // tests use. The flag is set in the constructor because the set-up runs after it.
  SettingsRestart() { ownCluster_ = true; }
};

TEST_P(SettingsRestart, TheAdministratorPasswordIsCheckedAgainstTheDatabaseOnceItIsBackAndNoneOpensWhileItIsDown) {
  if (!ready()) return;
  ASSERT_NO_FATAL_FAILURE(setSecretAsSite("admin", kAdminSecretName, "s3cret-Admin"));
  ASSERT_TRUE(cluster_->stop());
  // The built-in password has to fail as well: a secret that can't be read is not the same as no
  // secret, and treating it so would let the built-in one in during an outage.
  EXPECT_FALSE(AdminPasswordMatches(QStringLiteral("864")));
  EXPECT_FALSE(AdminPasswordMatches(QStringLiteral("s3cret-Admin")));
  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  // Nothing in the test reconnects; the check has to reach the restarted database by itself.
  EXPECT_TRUE(AdminPasswordMatches(QStringLiteral("s3cret-Admin")));
  EXPECT_FALSE(AdminPasswordMatches(QStringLiteral("864")));
}

// PostgreSQL only, since SQLite has no server to stop. The tests written for Settings are not
// repeated here, as a parameterised test belongs to the suite it is named for.
INSTANTIATE_TEST_SUITE_P(Client, SettingsRestart, ::testing::Values(db::Backend::PostgreSQL), test::backendName);

// A window whose designed size or place does not fit a small screen is fitted on it; a maximised
// one is the window manager's.
TEST(ClientForms, AWindowLargerThanTheScreenIsFittedOnIt) {
  test::ensureApplication();
  ClientForm form(QStringLiteral("frmTooBig"));
  const QRect room = form.screen()->availableGeometry();
  // The window is 500 pixels too wide and 400 too high and starts 50 pixels from the right edge,
  // so both its size and its place have to change. Shrinking it to the screen's width alone would
  // still leave it hanging over the edge.
  form.setGeometry(room.right() - 50, room.top() + 10, room.width() + 500, room.height() + 400);
  form.show();
  form.FitOnScreen();
  EXPECT_LE(form.width(), room.width());
  EXPECT_LE(form.height(), room.height());
  EXPECT_TRUE(room.contains(form.geometry())) << form.geometry().x() << "," << form.geometry().y();
  form.hide();
  ClientForm maximised(QStringLiteral("frmMaximised"));
  maximised.setWindowState(Qt::WindowMaximized);
  maximised.show();
  // Taken after showing, because the size of a maximised window can change at that point; only
  // what FitOnScreen does to it is compared.
  const QSize before = maximised.size();
  maximised.FitOnScreen();
  EXPECT_EQ(maximised.size(), before);
}

}  // namespace
