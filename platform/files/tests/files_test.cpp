#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    if (entry.path().filename().string().find("kept.ini") != std::string::npos)
      left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"kept.ini"});
}

// A save over a file keeps its permission bits (a patient's 0640 file does not become readable by
// everyone) and writes through a symbolic link to the file it names, which a rename over the link
// would have replaced by a plain file while the file it named stayed as it was.
TEST_F(FilesTest, ReplacingAFileKeepsItsModeAndWritesThroughItsLinks) {
  const fs::path folder = folders.root() / "images";
  fs::create_directories(folder / "store");
  const fs::path target = folder / "store" / "image.dcm";
  std::string error;
  ASSERT_TRUE(files::writeFileSafely(target, "old", &error, 0640)) << error;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::perms mode = fs::status(target).permissions() & fs::perms::all;
  struct Case {
    const char* name;
    fs::path path;
  } cases[] = {{"the file itself", target},
               {"a relative link", folder / "relative.dcm"},
               {"an absolute link", folder / "absolute.dcm"},
               {"a link to a link", folder / "chained.dcm"}};
  fs::create_symlink("store/image.dcm", folder / "relative.dcm");
  fs::create_symlink(target, folder / "absolute.dcm");
  fs::create_symlink("relative.dcm", folder / "chained.dcm");
  for (const Case& c : cases) {
    const std::string text = std::string("saved through ") + c.name;
    ASSERT_TRUE(files::writeFileSafely(c.path, text, &error)) << c.name << ": " << error;
    EXPECT_EQ(fileText(target), text) << c.name;
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, mode) << c.name;
    EXPECT_EQ(fs::is_symlink(c.path), c.path != target) << c.name;
  }
  // A file that may not be written is refused, by itself or through a link, naming the file and
  // changing nothing (as root too: its owner has no write permission).
  const std::string before = fileText(target);
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const Case& c : cases) {
    EXPECT_FALSE(files::writeFileSafely(c.path, "replaced", &error)) << c.name;
    EXPECT_EQ(error, "Cannot write " + c.path.string() + ": the file " + target.string() + " cannot be written (" +
                         std::strerror(EACCES) + ")")
        << c.name;
    EXPECT_EQ(fileText(target), before) << c.name;
    EXPECT_EQ(fs::is_symlink(c.path), c.path != target) << c.name;
  }
  EXPECT_EQ(files::overwriteRefusal(folder / "new.dcm"), "");
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
  // A loop of links is refused by name, and nothing is written.
  fs::create_symlink("loop-b", folder / "loop-a");
  fs::create_symlink("loop-a", folder / "loop-b");
  EXPECT_FALSE(files::writeFileSafely(folder / "loop-a", "x", &error));
  EXPECT_EQ(error, "Cannot write " + (folder / "loop-a").string() + ": " + std::strerror(ELOOP));
}

// A save killed part-way leaves its temporary: it is named so that folder walks know it, and the
// next save in the folder removes it once its process is gone (never one of a running save).
TEST_F(FilesTest, TemporariesOfKilledSavesAreKnownAndRemoved) {
  const fs::path folder = folders.root() / "saves";
  fs::create_directories(folder);
  const std::string gone = ".a.dcm.tmp-save4194302-Ab12cD";  // beyond any pid the system gives
  const std::string running = ".b.dcm.tmp-save" + std::to_string(::getppid()) + "-xY34zZ";
  for (const std::string& name : {gone, running}) {
    std::ofstream(folder / name) << "half a file";
    EXPECT_TRUE(files::isSaveTemporary(name)) << name;
  }
  for (const char* name : {"a.dcm", ".a.dcm", "a.dcm.tmp-save12-abcdef", ".a.dcm.tmp-save-abcdef", ".a.tmp-save1-abc",
                           ".a.dcm.tmp-saveX1-abcdef"})
    EXPECT_FALSE(files::isSaveTemporary(name)) << name;
  std::string error;
  ASSERT_TRUE(files::writeFileSafely(folder / "c.dcm", "whole", &error)) << error;
  EXPECT_FALSE(fs::exists(folder / gone));
  EXPECT_TRUE(fs::exists(folder / running));
}
