/*
 * Exercises the settings object against a real store and a real Settings.txt. Each test prepares
 * the store, the file or both, creates a settings object to stand for a program start, sends it
 * control events and then compares its values with what was stored, exported or logged. A restart
 * is played by creating another object over the same store, so whatever it shows must have been
 * persisted. The last two tests turn to the server's other keys and to the one shared settings
 * object.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/settings/ServerSettings.h"

using namespace tavren;
using namespace tavren::server;
using S = Setting;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The "<absent>" default tells a key that was never written from one stored with an empty text.
std::string stored(Setting s) {
  const auto& k = settingKey(s);
  return GetSetting("PACS", k.section, k.key, "<absent>");
}

// A Settings.txt as the server writes it, with some lines replaced.
std::vector<std::string> defaultLines() {
  // The order matters, because the file is read item by item and the tests replace lines by index:
  // 3 is DisregardDuplicates, 8 is Port, 16 is txtJPEGQuality and 24 is txtCache.
  return {"Drive:D:\\IMAGES\\",
          "AutoEcho:0",
          "StorebyInst:1",
          "DisregardDuplicates:1",
          "DisregardDifferentName:0",
          "CheckRequestNum:0",
          "CheckGender:0",
          "SavetoDBbeforeSaveImage:1",
          "Port:104",
          "AEName:TAVREN",
          "StorageAE:",
          "StorageNode:",
          "StoragePort:",
          "chkUseCallingRemoteIP:0",
          "optDisregard:True",
          "optCreateTempID:False",
          "txtJPEGQuality:0",
          "chkHospNumExist:0",
          "optHOMIS:False",
          "optQuillWell:False",
          "optPalvane.Value:False",
          "optNone:False",
          "CreateNewStudyUID:0",
          "txtArchive:",
          "txtCache:"};
}

// Gives each test its own folders and log. Members are shared between the objects a test creates,
// so a test that cares only about a later start clears logLines first.
class ServerSettingsTest : public ::testing::Test {
 protected:
  test::TempSuiteFolders folders;
  std::vector<std::string> logLines;

  // A fresh settings object, as at a program start.
  std::unique_ptr<ServerSettings> loaded() {
    auto s = std::make_unique<ServerSettings>();
    // The sink is set before load(), since the errors of a first start are logged there. It
    // captures the fixture, so the object must not outlive the test.
    s->setLog([this](const std::string& l) { logLines.push_back(l); });
    s->load();
    return s;
  }

  void writeSettingsTxt(const std::vector<std::string>& lines) {
    std::filesystem::create_directories(folders.config());
    // Binary mode keeps the written line ends as they are on every platform.
    std::ofstream out(folders.config() / "Settings.txt", std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
  }

  std::string settingsTxt() {
    std::ifstream in(folders.config() / "Settings.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// With neither keys nor a file, the missing file is logged and loading carries on with the
// defaults of the key table. Only the first log line is compared, so later lines do not matter
// here.
TEST_F(ServerSettingsTest, FirstStartWithoutFileGivesDefaultsAndLogsMissingFile) {
  auto s = loaded();
  ASSERT_FALSE(logLines.empty());
  EXPECT_EQ(logLines.front(), "Settings.txt File not found");

  EXPECT_EQ(s->text(S::Port), "104");
  EXPECT_EQ(s->text(S::AEName), "TAVREN");
  EXPECT_EQ(s->text(S::txtDrive), "D:\\IMAGES\\");
  EXPECT_EQ(s->text(S::txtJPEGQuality), "0");
  for (Setting t : {S::StorageNode, S::StoragePort, S::StorageAE, S::txtArchive, S::txtCache})
    EXPECT_EQ(s->text(t), "") << settingKey(t).control;
  for (const auto& k : settingKeys()) {
    if (k.kind != SettingKind::Check) continue;
    // These three boxes start ticked; the loop expects 0 for every other check box in the table.
    const bool on = k.setting == S::chkStorebyInst || k.setting == S::chkDisregardDuplicates ||
                    k.setting == S::chkSavetoDBbeforeSaveImage;
    EXPECT_EQ(s->value(k.setting), on ? 1 : 0) << k.control;
  }
  EXPECT_TRUE(s->selected(S::optDisregard));
  EXPECT_FALSE(s->selected(S::optCreateTempID));
  for (Setting o : {S::optHOMIS, S::optQuillWell, S::optPalVane, S::optNone, S::optCaldmoor})
    EXPECT_FALSE(s->selected(o)) << settingKey(o).control;
  EXPECT_EQ(s->hisLink(), HisLink::None);
  // The flag follows its check box during loading too, without any click.
  EXPECT_EQ(s->SaveDataBeforeImage(), 1);
  EXPECT_FALSE(s->fraSameIDEnabled());

  // Loading stored what it changed and wrote the file that mirrors the store.
  EXPECT_EQ(GetSetting("pacs", "server", "port"), "104");
  // This pair of options is stored as "1" and "0", whereas the HIS options are stored as "True"
  // and "False".
  EXPECT_EQ(GetSetting("PACS", "Main", "optDisregard"), "1");
  EXPECT_FALSE(QuerySetting("PACS", "SERVER", "ServerDrive"));  // boxes are stored when left
  EXPECT_TRUE(std::filesystem::exists(folders.config() / "Settings.txt"));
}

// Every key: read under any spelling of its section and key, stored in its own form.
TEST_F(ServerSettingsTest, EveryKeyReadsAnySpellingAndStoresItsForm) {
  // One key's way through the store: the text put there, what the control shows after loading, and
  // what a control event writes back. The last two differ from the first where the text is
  // normalised: " 75.0x" loses its blank, stops at the x and becomes "75", and "1.4" rounds to 1.
  // For options the shown text is not compared; the test only asks whether they are selected.
  struct Case {
    Setting s;
    const char* inStore;
    const char* shown;  // text, or the check value / selection as "1"/"0"
    const char* storedBack;
  };
  const Case cases[] = {
      {S::Port, "2104", "2104", "2104"},
      {S::AEName, "ARCH", "ARCH", "ARCH"},
      {S::StorageNode, "10.0.0.5", "10.0.0.5", "10.0.0.5"},
      {S::StoragePort, "11112", "11112", "11112"},
      {S::StorageAE, "STORE", "STORE", "STORE"},
      {S::txtDrive, "E:\\IMG\\", "E:\\IMG\\", "E:\\IMG\\"},
      {S::txtJPEGQuality, " 75.0x", "75", "75"},
      {S::txtArchive, "F:\\ARCHIVE\\", "F:\\ARCHIVE\\", "F:\\ARCHIVE\\"},
      {S::txtCache, "P:\\CACHE\\", "P:\\CACHE\\", "P:\\CACHE\\"},
      {S::chkAuotEcho, "1", "1", "1"},
      {S::chkStorebyInst, "0", "0", "0"},
      {S::chkDisregardDuplicates, "0", "0", "0"},
      {S::chkCheckRequestNum, "1", "1", "1"},
      {S::chkCheckGender, "1.4", "1", "1"},
      {S::chkSavetoDBbeforeSaveImage, "0", "0", "0"},
      {S::chkUseCallingRemoteIP, "1", "1", "1"},
      {S::chkDisregardDifferentName, "1", "1", "1"},
      {S::chkHospNumExist, "1", "1", "1"},
      {S::chkCreateNewStudyUID, "1", "1", "1"},
      {S::chkAcceptTS, "1", "1", "1"},
      {S::optCreateTempID, "1", "1", "1"},
      {S::optHOMIS, "True", "1", "True"},
      {S::optQuillWell, "True", "1", "True"},
      {S::optPalVane, "True", "1", "True"},
      {S::optNone, "True", "1", "True"},
      {S::optCaldmoor, "True", "1", "True"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(settingKey(c.s).control);
    // Keys stored by the previous case must go, or they could take part in this load.
    ASSERT_TRUE(DeleteSetting("PACS"));
    const auto& k = settingKey(c.s);
    // Written in upper case here and read back in lower case at the end of the loop, so both
    // directions have to ignore the spelling.
    ASSERT_TRUE(SaveSetting("pacs", upper(k.section), upper(k.key), c.inStore));
    auto s = loaded();
    if (k.kind == SettingKind::Text)
      EXPECT_EQ(s->text(c.s), c.shown);
    else if (k.kind == SettingKind::Check)
      EXPECT_EQ(std::to_string(s->value(c.s)), c.shown);
    else
      EXPECT_TRUE(s->selected(c.s));

    // Clear the key, then let the control event write it again.
    ASSERT_TRUE(DeleteSetting("PACS", k.section, k.key));
    if (k.kind == SettingKind::Text) {
      const std::string t = s->text(c.s);
      // Emptying the box first makes the second call a real change of text. Leaving the box is
      // needed as well, since boxes other than the port and the AE title are stored only then.
      s->changeText(c.s, "");
      s->changeText(c.s, t);
      s->leaveText(c.s);
    } else if (k.kind == SettingKind::Check) {
      const int v = s->value(c.s);
      // Goes to the opposite value and back, so the final click is a change: a box loaded as 1 is
      // clicked to 0 and then to 1.
      s->click(c.s, 1 - v);
      s->click(c.s, v);
    } else {
      // Picks another option of the same group, so that selecting the tested one afterwards is a
      // change. Within the HIS group that is optHOMIS, or optNone when optHOMIS itself is under
      // test.
      Setting sibling = k.kind == SettingKind::SameIdOption
                            ? (c.s == S::optDisregard ? S::optCreateTempID : S::optDisregard)
                            : (c.s == S::optHOMIS ? S::optNone : S::optHOMIS);
      s->select(sibling);
      s->select(c.s);
    }
    EXPECT_EQ(GetSetting("PACS", lower(k.section), lower(k.key), "<absent>"), c.storedBack);
  }
}

// The two option groups are independent: choosing optCreateTempID clears optDisregard but leaves
// optCaldmoor selected, as the second start confirms. The first object is gone by then, so the
// second can know the choices only from what was persisted.
TEST_F(ServerSettingsTest, SelectingAnOptionClearsItsSiblingsAndSurvivesARestart) {
  {
    auto s = loaded();
    s->select(S::optHOMIS);
    s->select(S::optNone);
    EXPECT_EQ(stored(S::optHOMIS), "False");
    EXPECT_EQ(stored(S::optNone), "True");
    s->select(S::optCaldmoor);
    EXPECT_EQ(stored(S::optNone), "False");
    s->select(S::optCreateTempID);
    EXPECT_EQ(stored(S::optDisregard), "0");
    EXPECT_EQ(stored(S::optCreateTempID), "1");
  }
  auto s = loaded();
  EXPECT_TRUE(s->selected(S::optCaldmoor));
  EXPECT_FALSE(s->selected(S::optNone));
  EXPECT_EQ(s->hisLink(), HisLink::Caldmoor);
  EXPECT_TRUE(s->selected(S::optCreateTempID));
  EXPECT_FALSE(s->selected(S::optDisregard));
}

// When a group has several options set in the store, one must win and the others must be cleared
// there too. hisLink() tests HOMIS before PalVane, so it would answer HOMIS if that option were
// merely left selected beside optPalVane.
TEST_F(ServerSettingsTest, SeveralOptionsHoldingTrueLeaveTheLastSelectedAndConsistent) {
  // Another program of the suite may have written these keys.
  ASSERT_TRUE(SaveSetting("PACS", "Main", "optHOMIS", "True"));
  ASSERT_TRUE(SaveSetting("PACS", "Main", "optPalvane", "True"));
  ASSERT_TRUE(SaveSetting("PACS", "Main", "optDisregard", "1"));
  ASSERT_TRUE(SaveSetting("PACS", "Main", "optCreateTempID", "1"));
  auto s = loaded();
  EXPECT_TRUE(s->selected(S::optPalVane));
  EXPECT_FALSE(s->selected(S::optHOMIS));
  EXPECT_EQ(s->hisLink(), HisLink::PalVane);
  EXPECT_TRUE(s->selected(S::optCreateTempID));
  // The losing keys are rewritten during loading, so the next start finds just one option set in
  // each group.
  EXPECT_EQ(stored(S::optHOMIS), "False");
  EXPECT_EQ(stored(S::optDisregard), "0");
}

// Follows a set of changes out to the file and back in through an emptied store. optCaldmoor and
// chkAcceptTS have no line in the expected text, so this route does not carry them.
TEST_F(ServerSettingsTest, ExportWritesTheTwentyFiveLinesAndAFirstStartReadsThemBack) {
  {
    auto s = loaded();
    s->changeText(S::Port, "2104");
    s->changeText(S::txtArchive, "F:\\ARCHIVE\\");
    s->leaveText(S::txtArchive);
    s->click(S::chkAuotEcho, 1);
    s->select(S::optHOMIS);
    s->select(S::optCreateTempID);
    s->changeText(S::txtJPEGQuality, "80");
    s->leaveText(S::txtJPEGQuality);
  }
  // Every change is exported at once, no Save needed: the 25 labelled lines and nothing else.
  EXPECT_EQ(settingsTxt(),
            "Drive:D:\\IMAGES\\\r\nAutoEcho:1\r\nStorebyInst:1\r\nDisregardDuplicates:1\r\n"
            "DisregardDifferentName:0\r\nCheckRequestNum:0\r\nCheckGender:0\r\n"
            "SavetoDBbeforeSaveImage:1\r\nPort:2104\r\nAEName:TAVREN\r\nStorageAE:\r\n"
            "StorageNode:\r\nStoragePort:\r\nchkUseCallingRemoteIP:0\r\noptDisregard:False\r\n"
            "optCreateTempID:True\r\ntxtJPEGQuality:80\r\nchkHospNumExist:0\r\noptHOMIS:True\r\n"
            "optQuillWell:False\r\noptPalvane.Value:False\r\noptNone:False\r\n"
            "CreateNewStudyUID:0\r\ntxtArchive:F:\\ARCHIVE\\\r\ntxtCache:\r\n");

  // Another installation: an empty store takes the file, and then holds it.
  ASSERT_TRUE(DeleteSetting("PACS"));
  // The first start logged the missing file; clearing that lets the next check prove that this
  // import ran without an error.
  logLines.clear();
  auto s = loaded();
  EXPECT_TRUE(logLines.empty());
  EXPECT_EQ(s->text(S::Port), "2104");
  EXPECT_EQ(s->text(S::txtArchive), "F:\\ARCHIVE\\");
  EXPECT_EQ(s->text(S::txtJPEGQuality), "80");
  EXPECT_EQ(s->value(S::chkAuotEcho), 1);
  EXPECT_TRUE(s->selected(S::optHOMIS));
  EXPECT_TRUE(s->selected(S::optCreateTempID));
  // Imported values must also reach the store, because the next start will read them from there
  // and not from the file.
  EXPECT_EQ(stored(S::Port), "2104");
  EXPECT_EQ(stored(S::txtArchive), "F:\\ARCHIVE\\");
  EXPECT_EQ(stored(S::optHOMIS), "True");
  EXPECT_EQ(stored(S::optNone), "False");
  // The file says "True" for this option, but the store receives its own form, "1".
  EXPECT_EQ(stored(S::optCreateTempID), "1");
}

// A store that already has keys wins over the file: port 2104 stays although the file says 999. No
// leaveText is needed at the start, because the port is stored as it is typed. The click at the
// end changes an unrelated box, and that alone rewrites the whole file with the port in force.
TEST_F(ServerSettingsTest, StoreHoldsOverAnOlderFile) {
  { loaded()->changeText(S::Port, "2104"); }
  auto lines = defaultLines();
  lines[8] = "Port:999";
  writeSettingsTxt(lines);
  auto s = loaded();
  EXPECT_EQ(s->text(S::Port), "2104");
  s->click(S::chkCheckGender, 1);
  EXPECT_NE(settingsTxt().find("Port:2104\r\n"), std::string::npos);
}

// An import is all or nothing. Port:2000 is valid in both files, and in the one with 24 lines it
// is read well before the error at the end, yet the port must remain 104.
TEST_F(ServerSettingsTest, FaultyFileChangesNothingAndTheStoreGivesEverything) {
  struct Case {
    const char* name;
    int line;  // replaced line (0-based), or -1 to drop the last line
    const char* text;
    const char* logged;
  };
  const Case cases[] = {
      {"24 lines", -1, "", "Settings.txt Input past end of file"},
      {"check box refuses 5", 3, "DisregardDuplicates:5", "Settings.txt Invalid property value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would not be a first start, and its file would not be read at
    // all.
    ASSERT_TRUE(DeleteSetting("PACS"));
    logLines.clear();
    auto lines = defaultLines();
    lines[8] = "Port:2000";
    if (c.line < 0)
      lines.pop_back();
    else
      lines[static_cast<size_t>(c.line)] = c.text;
    writeSettingsTxt(lines);
    auto s = loaded();
    ASSERT_FALSE(logLines.empty());
    EXPECT_EQ(logLines.front(), c.logged);
    EXPECT_EQ(s->text(S::Port), "104");
    // The default of 1 shows that neither the refused 5 nor any other part of the file was taken.
    EXPECT_EQ(s->value(S::chkDisregardDuplicates), 1);
  }
}

// Covers how a single line is cut, defaulted and normalised. The lines left alone hold ordinary
// values, so a wrong result points to one of the replaced ones.
TEST_F(ServerSettingsTest, FileItemsReadWholeLinesWithTheirDefaults) {
  auto lines = defaultLines();
  lines[0] = "Drive:0";                              // replaced by the default drive
  lines[3] = "DisregardDuplicates:";                 // empty: the line's default, 1
  lines[6] = "CheckGender:";                         // empty: the store's default too
  lines[16] = "txtJPEGQuality:050";                  // decimal form
  lines[20] = "optPalvane.Value:true";               // only "True" selects
  lines[21] = "optNone:";                            // empty: default True
  lines[23] = "txtArchive:F:\\ARCH,IVE\\, \"old\"";  // commas stay in the value
  lines[24] = "txtCache:P:\\CACHE:2\\";              // only the first colon cuts
  writeSettingsTxt(lines);
  auto s = loaded();
  // None of these odd lines counts as an error; one that did would have discarded the whole file,
  // as in the test above.
  EXPECT_TRUE(logLines.empty());
  EXPECT_EQ(s->text(S::txtDrive), "D:\\IMAGES\\");
  // The replacement drive is stored as well, although a default drive that needed no fix is not
  // stored at load.
  EXPECT_EQ(stored(S::txtDrive), "D:\\IMAGES\\");
  EXPECT_EQ(s->value(S::chkDisregardDuplicates), 1);
  EXPECT_EQ(s->value(S::chkCheckGender), 0);
  EXPECT_EQ(s->text(S::txtJPEGQuality), "50");
  // An option line with any other text, here "true" in lower case, leaves the option unselected
  // without failing the import.
  EXPECT_FALSE(s->selected(S::optPalVane));
  EXPECT_TRUE(s->selected(S::optNone));
  EXPECT_EQ(s->text(S::txtArchive), "F:\\ARCH,IVE\\, \"old\"");
  EXPECT_EQ(s->text(S::txtCache), "P:\\CACHE:2\\");
}

// A drive of "0" and an empty port are replaced while loading, and the replacements are written to
// the store so that the fix is needed only once.
TEST_F(ServerSettingsTest, DriveAndPortFixesAtLoad) {
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "ServerDrive", "0"));
  {
    auto s = loaded();
    EXPECT_EQ(s->text(S::txtDrive), "D:\\IMAGES\\");
    EXPECT_EQ(stored(S::txtDrive), "D:\\IMAGES\\");
    // The window stores no empty port; a hand-edited file may hold one.
    s->changeText(S::Port, "");
    // The emptied box changes the text on screen only; the last usable port stays in the store.
    EXPECT_EQ(stored(S::Port), "104");
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "PORT", ""));
  }
  auto s = loaded();
  EXPECT_EQ(s->text(S::Port), "104");
  EXPECT_EQ(stored(S::Port), "104");
}

// A missing closing backslash brings a warning but does not block storing, so a caller must not
// take a non-empty answer from leaveText to mean that the value was refused.
TEST_F(ServerSettingsTest, LeavingTheDriveBoxWarnsWithoutBackslashAndStoresAnyway) {
  auto s = loaded();
  s->changeText(S::txtDrive, "E:\\IMAGES");
  EXPECT_EQ(stored(S::txtDrive), "<absent>");  // not before the box is left
  EXPECT_EQ(s->leaveText(S::txtDrive), "End with '\\'");
  EXPECT_EQ(stored(S::txtDrive), "E:\\IMAGES");
  s->changeText(S::txtDrive, "E:\\IMAGES\\");
  EXPECT_EQ(s->leaveText(S::txtDrive), "");
}

// State derived from check boxes has to follow both clicks and loading. The second object receives
// no clicks, so its values come from what the first one stored.
TEST_F(ServerSettingsTest, DependentStateFollowsItsCheckBoxes) {
  auto s = loaded();
  s->click(S::chkSavetoDBbeforeSaveImage, 0);
  EXPECT_EQ(s->SaveDataBeforeImage(), 0);
  s->click(S::chkDisregardDifferentName, 1);
  EXPECT_TRUE(s->fraSameIDEnabled());
  auto again = loaded();
  EXPECT_EQ(again->SaveDataBeforeImage(), 0);
  EXPECT_TRUE(again->fraSameIDEnabled());
}

// Goes through the table of other server keys without a settings object. The default is checked
// before anything is written, so it also fails if two rows name the same key, because the earlier
// row has left "x" there.
TEST_F(ServerSettingsTest, OtherServerKeysHaveTheirDefaultsAndAnySpelling) {
  for (const auto& k : serverKeys()) {
    SCOPED_TRACE(std::string(k.section) + "/" + std::string(k.key));
    EXPECT_EQ(readServerKey(k.id), k.def);
    ASSERT_TRUE(SaveSetting(upper(k.app), upper(k.section), upper(k.key), "1"));
    EXPECT_EQ(readServerKey(k.id), "1");
    EXPECT_EQ(readServerCheck(k.id), 1);
    ASSERT_TRUE(saveServerKey(k.id, "x"));
    EXPECT_EQ(GetSetting(lower(k.app), lower(k.section), lower(k.key)), "x");
  }
  EXPECT_EQ(readServerCheck(ServerKey::txtSendTO), 0);  // "x" reads as 0
}

// The log is set before the first call of serverSettings(), which is what triggers the load. This
// relies on nothing else in the same process having called it earlier; the other tests use objects
// of their own.
TEST_F(ServerSettingsTest, TheServersSettingsObjectLoadsOnFirstUseIntoItsLog) {
  setServerSettingsLog([this](const std::string& l) { logLines.push_back(l); });
  EXPECT_EQ(serverSettings().text(S::Port), "104");
  EXPECT_EQ(&serverSettings(), &serverSettings());
  // Exactly one line is expected, although serverSettings() has been called three times by now:
  // the load ran once.
  EXPECT_EQ(logLines, std::vector<std::string>{"Settings.txt File not found"});
  serverSettings().setLog(nullptr);  // the object outlives this test
}

}  // namespace
