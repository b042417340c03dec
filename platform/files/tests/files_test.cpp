#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace tavren;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  test::TempSuiteFolders folders;
};

TEST_F(FilesTest, FoldersFollowEnvironmentAndConfigOption) {
  EXPECT_EQ(files::configDir(), folders.config());
  EXPECT_EQ(files::dataDir(), folders.data());
  EXPECT_EQ(files::cacheDir(), folders.cache());
  std::vector<std::string> args{"prog", "--config", "/tmp/x", "1"};
  ASSERT_TRUE(files::takeConfigOption(args));
  EXPECT_EQ(args, (std::vector<std::string>{"prog", "1"}));
  EXPECT_EQ(files::configDir(), fs::path("/tmp/x"));
  files::setConfigDirOverride({});
  std::vector<std::string> bad{"prog", "--config"};
  EXPECT_FALSE(files::takeConfigOption(bad));
}

TEST_F(FilesTest, FoldersFallBackToXdg) {
  test::ScopedEnv noConfig("TAVREN_CONFIG_DIR", "");
  test::ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/cfg");
  EXPECT_EQ(files::configDir(), fs::path("/srv/cfg/tavren"));
}

TEST_F(FilesTest, LogicalPathsMapBothWays) {
  fs::path images = folders.root() / "images";
  ASSERT_TRUE(SaveSetting("PACS", "Drives", "D", images.string()));
  auto file = files::logicalToFile("D:\\IMAGES\\2022\\x.dcm");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, images / "IMAGES" / "2022" / "x.dcm");
  EXPECT_EQ(files::fileToLogical(*file), "D:\\IMAGES\\2022\\x.dcm");

  auto unmapped = files::logicalToFile("e:/A/./b/../c.dcm");
  ASSERT_TRUE(unmapped);
  EXPECT_EQ(*unmapped, folders.data() / "drives" / "E" / "A" / "c.dcm");
  EXPECT_EQ(files::fileToLogical(*unmapped), "E:\\A\\c.dcm");
  EXPECT_FALSE(files::fileToLogical("/etc/passwd"));
}

TEST_F(FilesTest, PathsLeavingTheRootAreRefused) {
  for (std::string_view bad : {"D:\\..\\..\\etc\\passwd", "D:..\\x", "D:\\a\\..\\..\\x",
                               "\\\\server\\share\\x", "IMAGES\\x.dcm", "D:\\a\\C:\\x", "",
                               "1:\\x"}) {
    std::string err;
    EXPECT_FALSE(files::logicalToFile(bad, &err)) << bad;
    EXPECT_FALSE(err.empty());
  }
  EXPECT_FALSE(files::logicalToFile(std::string_view("D:\\a\0b", 6)));
}

namespace {

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

// A replaced file is the old one or the new one, never half of one: a write that fails keeps the
// old file and its mode, says which file and why, and leaves no temporary file behind.
TEST_F(FilesTest, SafeWriteKeepsTheOldFileWhenAWriteFails) {
  const fs::path file = folders.root() / "kept.ini";
  std::string error;
  ASSERT_TRUE(files::writeFileSafely(file, "A = 1\r\n", &error, 0600)) << error;
  EXPECT_EQ(fileText(file), "A = 1\r\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(files::writeFileSafely(file, "B = 2\r\n", &error)) << error;
  EXPECT_EQ(fileText(file), "B = 2\r\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const std::string big(64 * 1024, 'x');
  {
    test::FileSizeLimit full(4096);
    EXPECT_FALSE(files::writeFileSafely(file, big, &error));
  }
  EXPECT_EQ(error, "Cannot write " + file.string() + ": " + std::strerror(EFBIG));
  EXPECT_EQ(fileText(file), "B = 2\r\n");
  EXPECT_FALSE(files::writeFileSafely(folders.root() / "missing" / "x.ini", "C", &error));
  EXPECT_NE(error.find("missing/x.ini: " + std::string(std::strerror(ENOENT))), std::string::npos) << error;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folders.root()))
    if (entry.path().filename().string().rfind("kept.ini", 0) == 0) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"kept.ini"});
}
