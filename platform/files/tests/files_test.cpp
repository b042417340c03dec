#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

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
