/*
 * Tests the settings store end to end on real INI files: values go in through SaveSetting or are
 * written by hand, and come back through the reading calls. Besides plain storage the tests pin
 * down name matching, literal values, refusals and deletion. The last two cover the file itself,
 * once with two processes writing it at the same time and once with a pipe in its place.
 */
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavren;

class SettingsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test gets its own folders
  // object.
  test::TempSuiteFolders folders;
};

TEST_F(SettingsTest, NamesCompareWithoutCaseAndKeepFirstSpelling) {
  ASSERT_TRUE(SaveSetting("PACS", "SERVER", "ServerDrive", "D:\\IMAGES\\"));
  EXPECT_EQ(GetSetting("pacs", "Server", "SERVERDRIVE"), "D:\\IMAGES\\");
  // Saving under another spelling must change the existing entry: one key remains, still spelled
  // "ServerDrive", now holding "E:\".
  ASSERT_TRUE(SaveSetting("Pacs", "server", "serverdrive", "E:\\"));
  EXPECT_EQ(GetSettingSections("PACS"), std::vector<std::string>{"SERVER"});
  auto all = GetAllSettings("PACS", "SERVER");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "ServerDrive");
  EXPECT_EQ(all[0].second, "E:\\");
  EXPECT_TRUE(std::filesystem::exists(folders.config() / "PACS.ini"));
}

TEST_F(SettingsTest, AbsentDiffersFromEmpty) {
  EXPECT_FALSE(QuerySetting("PACS", "S", "k").has_value());
  EXPECT_EQ(GetSetting("PACS", "S", "k", "dflt"), "dflt");
  ASSERT_TRUE(SaveSetting("PACS", "S", "k", ""));
  ASSERT_TRUE(QuerySetting("PACS", "S", "k").has_value());
  EXPECT_EQ(GetSetting("PACS", "S", "k", "dflt"), "");
}

TEST_F(SettingsTest, SlashesAndValuesKeptLiterally) {
  // The outer spaces, "=" and ";" would each be lost or misread if the value were trimmed, split
  // again or cut at a comment sign.
  ASSERT_TRUE(SaveSetting("PACS", "Remote/AE\\1", "a/b\\c", "  x = y ; z  "));
  EXPECT_EQ(GetSetting("PACS", "remote/ae\\1", "A/B\\C"), "  x = y ; z  ");
}

TEST_F(SettingsTest, RefusesWhatCannotBeStored) {
  std::string err;
  EXPECT_FALSE(SaveSetting("PACS", "S", "k=1", "v", &err));
  EXPECT_FALSE(SaveSetting("PACS", "S", "k", "two\nlines", &err));
  EXPECT_FALSE(SaveSetting("PACS", "", "k", "v", &err));
  EXPECT_FALSE(err.empty());
}

TEST_F(SettingsTest, DeletesKeySectionAndApplication) {
  SaveSetting("PACS", "A", "k1", "1");
  SaveSetting("PACS", "A", "k2", "2");
  SaveSetting("PACS", "B", "k", "3");
  ASSERT_TRUE(DeleteSetting("PACS", "a", "K1"));
  EXPECT_FALSE(QuerySetting("PACS", "A", "k1"));
  EXPECT_EQ(GetSetting("PACS", "A", "k2"), "2");
  ASSERT_TRUE(DeleteSetting("pacs", "A"));
  EXPECT_EQ(GetSettingSections("PACS"), std::vector<std::string>{"B"});
  // Neither the section nor the key exists here, and the call must still report success.
  EXPECT_TRUE(DeleteSetting("PACS", "missing", "x"));
  ASSERT_TRUE(DeleteSetting("PACS"));
  EXPECT_TRUE(GetSettingSections("PACS").empty());
  EXPECT_FALSE(std::filesystem::exists(folders.config() / "PACS.ini"));
}

TEST_F(SettingsTest, ReadsFilesWrittenByHandWithCrLf) {
  std::filesystem::create_directories(folders.config());
  std::ofstream(folders.config() / "Viewer.ini") << "; comment\r\n[Settings]\r\nLast=C:\\x\r\n";
  EXPECT_EQ(GetSetting("viewer", "settings", "last"), "C:\\x");
}

TEST_F(SettingsTest, TwoProcessesWritingOneFileLoseNothing) {
  constexpr int kKeys = 40;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  // The two processes use different key names in one section, child0 to child39 and parent0 to
  // parent39. An update lost between reading and replacing the file would leave fewer than 80
  // entries.
  for (int i = 0; i < kKeys; ++i)
    SaveSetting("PACS", "Race", std::string(who) + std::to_string(i), std::to_string(i));
  // _exit ends the child without running destructors, so it neither cleans up the folders the
  // parent still uses nor goes on to the checks below.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(GetAllSettings("PACS", "Race").size(), 2u * kKeys);
  EXPECT_EQ(GetSetting("PACS", "Race", "child39"), "39");
}

// A pipe in a settings file's place is neither read (the read would wait for a writer for good)
// nor replaced by a plain file: it reads as no file and a save is refused.
TEST_F(SettingsTest, APipeInPlaceOfTheFileIsNotReadOrReplaced) {
  std::filesystem::create_directories(folders.config());
  const auto pipe = folders.config() / "PACS.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(GetSetting("PACS", "Main", "k", "dflt"), "dflt");
  std::string err;
  EXPECT_FALSE(SaveSetting("PACS", "Main", "k", "v", &err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}
