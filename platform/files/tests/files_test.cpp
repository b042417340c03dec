#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/files/ListedTemporary.h"
#include "platform/files/SafeWrite.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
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

// A replacement given the file its caller read replaces that file only: one another program
// renamed over it, wrote or removed since is left as that program left it, and no temporary
// stays behind.
TEST_F(FilesTest, AReplacementReplacesOnlyTheFileItsCallerRead) {
  const fs::path folder = folders.root() / "list";
  fs::create_directories(folder);
  const fs::path file = folder / "list.txt";
  const auto renameOver = [&] {
    std::ofstream(folder / "aside.txt") << "other";
    fs::rename(folder / "aside.txt", file);
  };
  struct Case {
    const char* name;
    bool existed;
    std::function<void()> meanwhile;
    files::ReplaceOutcome outcome;
    const char* left;  // the file's content afterwards, nullptr for none
    bool symbolicLink = false;
    bool secondName = false;
  } cases[] = {
      {"unchanged", true, [] {}, files::ReplaceOutcome::Replaced, "new"},
      {"unchanged, through a symbolic link", true, [] {}, files::ReplaceOutcome::Replaced, "new", true},
      {"renamed over", true, renameOver, files::ReplaceOutcome::Changed, "other"},
      {"written in place", true, [&] { std::ofstream(file, std::ios::app) << "+"; }, files::ReplaceOutcome::Changed,
       "old+"},
      {"removed", true, [&] { fs::remove(file); }, files::ReplaceOutcome::Changed, nullptr},
      {"with a second name, renamed over", true, renameOver, files::ReplaceOutcome::Changed, "other", false, true},
      {"with a second name, written in place", true, [&] { std::ofstream(file, std::ios::app) << "+"; },
       files::ReplaceOutcome::Changed, "old+", false, true},
      {"none, and none made since", false, [] {}, files::ReplaceOutcome::Replaced, "new"},
      {"none, but one made since", false, renameOver, files::ReplaceOutcome::Changed, "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.existed) std::ofstream(file) << "old";
    if (c.secondName) fs::create_hard_link(file, folder / "second.txt");
    const fs::path road = c.symbolicLink ? folder / "link.txt" : file;
    if (c.symbolicLink) fs::create_symlink("list.txt", road);
    const files::FileIdentity read = files::fileIdentity(road);
    EXPECT_EQ(read.exists, c.existed);
    c.meanwhile();
    std::string error;
    EXPECT_EQ(files::replaceFileIfUnchanged(road, read, [](int fd) { return files::writeAll(fd, "new"); }, &error),
              c.outcome)
        << error;
    if (c.left)
      EXPECT_EQ(fileText(file), c.left);
    else
      EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(fs::is_symlink(road), c.symbolicLink);
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_FALSE(files::isSaveTemporary(entry.path().filename().string())) << entry.path();
  }
}

// A long replacement that finds the file changed only once its new content is written keeps that
// content under a name of its own beside the file and names it; the other program's file stays
// as it left it. One refused before anything was written has nothing to keep.
TEST_F(FilesTest, AReplacementRefusedAtItsEndKeepsItsNewContent) {
  const fs::path folder = folders.root() / "edits";
  const fs::path file = folder / "data.bin";
  const auto renameOver = [&] {
    std::ofstream(folder / "aside.bin") << "other";
    fs::rename(folder / "aside.bin", file);
  };
  const auto append = [&] { std::ofstream(file, std::ios::app) << "+"; };
  struct Case {
    const char* name;
    bool secondName;  // written in place, not renamed
    std::function<void()> meanwhile;
    const char* left;  // the file's content afterwards, nullptr for none
  } cases[] = {
      {"written in place", false, append, "old+"},
      {"renamed over", false, renameOver, "other"},
      {"removed", false, [&] { fs::remove(file); }, nullptr},
      {"with a second name, written in place", true, append, "old+"},
  };
  for (const bool duringTheWrite : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (duringTheWrite ? ", while the new content was written" : ", before"));
      fs::remove_all(folder);
      fs::create_directories(folder);
      std::ofstream(file) << "old";
      if (c.secondName) fs::create_hard_link(file, folder / "second.bin");
      const files::FileIdentity read = files::fileIdentity(file);
      if (!duringTheWrite) c.meanwhile();
      fs::path kept = "stale";
      std::string error;
      EXPECT_EQ(files::replaceFileIfUnchanged(
                    file, read,
                    [&](int fd) {
                      if (duringTheWrite) c.meanwhile();
                      return files::writeAll(fd, "new");
                    },
                    &error, 0644, &kept),
                files::ReplaceOutcome::Changed)
          << error;
      if (c.left)
        EXPECT_EQ(fileText(file), c.left);
      else
        EXPECT_FALSE(fs::exists(file));
      if (duringTheWrite) {
        EXPECT_EQ(kept.parent_path(), folder);
        EXPECT_EQ(kept.filename().string().rfind("data.bin.unsaved-", 0), 0u) << kept;
        EXPECT_EQ(fileText(kept), "new");
      } else {
        EXPECT_TRUE(kept.empty()) << kept;
      }
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(files::isSaveTemporary(name)) << name;
        EXPECT_TRUE(name == "data.bin" || name == "second.bin" || entry.path() == kept) << name;
      }
    }
  }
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
  // A pipe (a device or a socket alike), by itself or through a link, is never replaced by a
  // plain file: as root a save to /dev/null would otherwise take the device away.
  const fs::path pipe = folder / "pipe.dcm";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  fs::create_symlink("pipe.dcm", folder / "to-pipe.dcm");
  for (const fs::path& path : {pipe, folder / "to-pipe.dcm"}) {
    EXPECT_FALSE(files::writeFileSafely(path, "replaced", &error)) << path;
    EXPECT_EQ(error, "Cannot write " + path.string() + ": " + pipe.string() + " is not a regular file");
    EXPECT_TRUE(fs::is_fifo(pipe)) << path;
  }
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

namespace {

// The listings in the data folder, of process `pid` (0: of any).
std::size_t listingsOf(pid_t pid = 0) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(files::listedTemporariesDir(), ec), end; !ec && it != end; it.increment(ec))
    if (pid == 0 || it->path().filename().string().rfind(std::to_string(pid) + "_", 0) == 0) ++n;
  return n;
}

}  // namespace

// A temporary beside a stored file that a killed program was writing is removed at the next
// start, found through its listing; those of a running program, and other files of the folder
// (the stored file, another file's temporary), stay.
TEST_F(FilesTest, TemporariesLeftBesideStoredFilesByAKilledProgramGoAtTheNextStart) {
  const fs::path folder = folders.root() / "IMAGES" / "CT";
  fs::create_directories(folder);
  const fs::path stored = folder / "a.dcm", other = folder / "b.dcm";
  std::ofstream(stored) << "stored";
  std::ofstream(other.string() + files::kTempMark + "1_0") << "another program's";
  const int signal = test::KilledPastFileSize(1 << 20, [&] {
    const files::ListedTemporary listed(stored);
    fs::path temp;
    files::writeTempBeside(stored, std::string(3 << 20, 'x'), temp, nullptr);
  });
  ASSERT_EQ(signal, SIGXFSZ);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("a.dcm.tmp", 0) == 0) left.push_back(e.path().string());
  ASSERT_EQ(left.size(), 1u);

  fs::path mine;
  {
    const files::ListedTemporary listed(other);
    ASSERT_TRUE(files::writeTempBeside(other, "half", mine, nullptr));
    EXPECT_EQ(files::removeLeftTemporaries(), left);
    EXPECT_TRUE(fs::exists(mine));
  }
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_TRUE(fs::exists(stored));
  EXPECT_TRUE(fs::exists(other.string() + files::kTempMark + "1_0"));
  EXPECT_TRUE(files::removeLeftTemporaries().empty());
  // What is left is this program's own listing, kept while it runs.
  EXPECT_EQ(listingsOf(::getpid()), 1u);
  EXPECT_EQ(listingsOf(), 1u);
}

// A file a killed program put in place before its record is handed to the start to look up,
// once however often it was listed, and left where it is; one of a running program is not.
TEST_F(FilesTest, FilesPlacedBeforeTheirRecordsByAKilledProgramAreHandedToTheStart) {
  const fs::path folder = folders.root() / "IMAGES" / "CT";
  fs::create_directories(folder);
  const fs::path placed = folder / "placed.dcm", mine = folder / "mine.dcm";
  const int signal = test::KilledPastFileSize(1 << 20, [&] {
    const files::ListedTemporary first(placed, files::ListedTemporary::Kind::PlacedBeforeItsRecord);
    const files::ListedTemporary again(placed, files::ListedTemporary::Kind::PlacedBeforeItsRecord);
    std::ofstream(placed) << "whole";
    const files::ListedTemporary half(folder / "b.dcm");
    fs::path temp;
    files::writeTempBeside(folder / "b.dcm", std::string(3 << 20, 'x'), temp, nullptr);
  });
  ASSERT_EQ(signal, SIGXFSZ);
  const files::ListedTemporary running(mine, files::ListedTemporary::Kind::PlacedBeforeItsRecord);
  std::vector<std::string> found;
  EXPECT_EQ(files::removeLeftTemporaries(&found).size(), 1u);
  EXPECT_EQ(found, std::vector<std::string>{placed.string()});
  EXPECT_TRUE(fs::exists(placed));
}

// A program lists every stored file it writes beside in one listing: the sweep after a kill
// finds the temporaries of each, in every folder. A listing grown full is followed by a new
// one and goes once the temporaries it listed are settled.
TEST_F(FilesTest, OneListingHoldsEveryTemporaryOfAProgramAndAFullOneGoesOnceSettled) {
  const fs::path ct = folders.root() / "IMAGES" / "CT", mr = folders.root() / "IMAGES" / "MR";
  fs::create_directories(ct);
  fs::create_directories(mr);
  const int signal = test::KilledPastFileSize(1 << 20, [&] {
    const files::ListedTemporary first(ct / "a.dcm");
    fs::path temp;
    files::writeTempBeside(ct / "a.dcm", "settled", temp, nullptr);
    fs::rename(temp, ct / "a.dcm");
    const files::ListedTemporary second(mr / "b.dcm"), third(ct / "c.dcm");
    files::writeTempBeside(mr / "b.dcm", "half", temp, nullptr);
    files::writeTempBeside(ct / "c.dcm", std::string(3 << 20, 'x'), temp, nullptr);
  });
  ASSERT_EQ(signal, SIGXFSZ);
  std::vector<std::string> left = files::removeLeftTemporaries();
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(fs::path(left[0]).parent_path(), ct);
  EXPECT_EQ(fs::path(left[1]).parent_path(), mr);
  EXPECT_TRUE(fs::exists(ct / "a.dcm"));
  EXPECT_EQ(listingsOf(), 0u);

  {
    const files::ListedTemporary held(ct / "held.dcm");
    for (int i = 1; i < 100000 && (i % 512 != 0 || listingsOf(::getpid()) < 2); ++i) files::ListedTemporary(ct / "z.dcm");
    EXPECT_EQ(listingsOf(::getpid()), 2u);
  }
  EXPECT_EQ(listingsOf(::getpid()), 1u);
}

namespace {

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  ino_t inode;
  nlink_t links;
};

Owner ownerOf(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino, st.st_nlink};
}

std::vector<std::string> hiddenFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (files::isSaveTemporary(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  return names;
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `save` as the user nobody of the group nogroup, in a child process: 0 when it saved, 1
// when it did not, 3 when that user cannot be taken on, 4 when `premise` does not hold for it.
int SavedAsNobody(const std::function<bool()>& premise, const std::function<bool()>& save) {
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t groups[] = {kNogroup};
    if (::setgroups(1, groups) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(3);
    if (!premise()) ::_exit(4);
    ::_exit(save() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// A save leaves the file as its owner had it: another user's file saved by root keeps its owner,
// group and mode (set-id bits too), and a file with a second hard link is written where it is,
// so both names show the new content; through a symbolic link as well. A write that fails
// part-way there puts the old content back and leaves nothing hidden behind.
TEST_F(FilesTest, ASaveKeepsTheOwnerGroupModeAndHardLinksOfTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  const fs::path folder = folders.root() / "owned";
  fs::create_directories(folder);
  struct Case {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool secondLink;
  } cases[] = {{"another user's file", kNobody, kNogroup, 0664, false},
               {"another group, set-group-id", 0, kNogroup, 02640, false},
               {"a file with a second name", 0, 0, 0644, true},
               {"another user's file with a second name", kNobody, kNogroup, 0660, true}};
  for (const Case& c : cases) {
    const fs::path file = folder / (std::string(c.name) + ".dcm");
    const fs::path other = folder / (std::string(c.name) + " (second name).dcm");
    const fs::path link = folder / (std::string(c.name) + " (symbolic).dcm");
    std::ofstream(file) << "old";
    ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0) << c.name;
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0) << c.name;
    if (c.secondLink) fs::create_hard_link(file, other);
    fs::create_symlink(file.filename(), link);
    const Owner before = ownerOf(file);
    std::string error;
    for (const fs::path& road : {file, link}) {
      const std::string text = "new through " + road.filename().string();
      ASSERT_TRUE(files::writeFileSafely(road, text, &error)) << c.name << ": " << error;
      const Owner after = ownerOf(file);
      EXPECT_EQ(after.uid, c.uid) << c.name;
      EXPECT_EQ(after.gid, c.gid) << c.name;
      EXPECT_EQ(after.mode, c.mode) << c.name;
      EXPECT_EQ(fileText(file), text) << c.name;
      EXPECT_TRUE(fs::is_symlink(link)) << c.name;
      if (c.secondLink) {
        EXPECT_EQ(after.inode, before.inode) << c.name;
        EXPECT_EQ(after.links, 2u) << c.name;
        EXPECT_EQ(fileText(other), text) << c.name;
      }
    }
    {
      test::FileSizeLimit full(4096);
      EXPECT_FALSE(files::writeFileSafely(file, std::string(64 * 1024, 'x'), &error)) << c.name;
    }
    EXPECT_EQ(error, "Cannot write " + file.string() + ": " + std::strerror(EFBIG)) << c.name;
    EXPECT_EQ(fileText(file), "new through " + link.filename().string()) << c.name;
    if (c.secondLink) {
      EXPECT_EQ(fileText(other), fileText(file)) << c.name;
    }
    EXPECT_EQ(ownerOf(file).uid, c.uid) << c.name;
    EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{}) << c.name;
  }
}

// A user who may write another user's file (through its group) but cannot give a new file that
// owner saves it in place, whether or not the folder takes a new file from that user: the owner,
// group and mode stay, and nothing is left behind.
TEST_F(FilesTest, AnotherUsersFileSavedByAGroupMemberStaysItsOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "the save is made as the user nobody, which takes root to become";
  fs::permissions(folders.root(), fs::perms(0755));
  const fs::path nobodyData = folders.root() / "nobody's data";
  fs::create_directories(nobodyData);
  ASSERT_EQ(::chown(nobodyData.c_str(), kNobody, kNogroup), 0);
  for (const bool folderWritable : {true, false}) {
    SCOPED_TRACE(folderWritable ? "a folder nobody may write" : "a folder nobody may not write");
    const fs::path folder = folders.root() / (folderWritable ? "shared" : "locked");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(folderWritable ? 0777 : 0755));
    const fs::path file = folder / "image.dcm";
    std::ofstream(file) << "the owner's content";
    ASSERT_EQ(::chown(file.c_str(), 0, kNogroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    const int status = SavedAsNobody(
        [&] {
          ::setenv("TAVREN_DATA_DIR", nobodyData.c_str(), 1);
          return (::access(folder.c_str(), W_OK | X_OK) == 0) == folderWritable && ::access(file.c_str(), W_OK) == 0;
        },
        [&] { return files::writeFileSafely(file, "saved by nobody"); });
    if (status == 3 || status == 4) GTEST_SKIP() << "the user nobody cannot be taken on, or cannot write " << file;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fileText(file), "saved by nobody");
    const Owner after = ownerOf(file);
    EXPECT_EQ(after.uid, 0u);
    EXPECT_EQ(after.gid, kNogroup);
    EXPECT_EQ(after.mode, 0664u);
    EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(nobodyData / "saving"));
  }
}

// A save killed while it makes the new content of a file written in place leaves the file as it
// was (the new content is written aside first); the next save in the folder (or an open that asks
// for it) removes what it left, and keeps the old content of a file that is gone aside, named. A
// running save's is left alone.
TEST_F(FilesTest, AnInPlaceSaveKilledPartWayIsPutBack) {
  const fs::path folder = folders.root() / "killed";
  fs::create_directories(folder);
  const fs::path file = folder / "image.dcm";
  const fs::path other = folder / "second name.dcm";
  const std::string old(100000, 'o');
  std::ofstream(file) << old;
  fs::create_hard_link(file, other);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    files::replaceFileSafely(file, [](int fd) {
      (void)!::write(fd, "half", 4);
      ::kill(::getpid(), SIGKILL);
      return true;
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(fileText(file), old);
  ASSERT_EQ(hiddenFiles(folder).size(), 1u);
  // A kept content of a running save, and one whose file was removed.
  const std::string running = ".x.dcm.tmp-keep" + std::to_string(::getppid()) + "-12-aB34cD";
  const std::string orphan = ".gone.dcm.tmp-keep4194302-" + std::to_string(ownerOf(file).inode + 1) + "-aB34cD";
  for (const std::string& name : {running, orphan}) {
    std::ofstream(folder / name) << "kept";
    EXPECT_TRUE(files::isSaveTemporary(name)) << name;
  }
  files::recoverInterruptedSaves(folder);
  EXPECT_EQ(fileText(file), old);
  EXPECT_EQ(fileText(other), old);
  EXPECT_EQ(ownerOf(file).links, 2u);
  EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{running});
  EXPECT_EQ(fileText(folder / "gone.dcm.kept-aB34cD"), "kept");
}

// What a save killed while it copied the new content into a file in place leaves: the old
// content kept and the new one beside the file. The old content goes back only into a file that
// holds part of the new one, as the save left it; a file with all of it (the save had finished)
// or with the old one stays, and one another program wrote since, or put in its place, stays
// too, its old content kept under a name that is said.
TEST_F(FilesTest, AKilledInPlaceSavePutsBackOnlyWhatItLeft) {
  const fs::path folder = folders.root() / "left";
  fs::create_directories(folder);
  const std::string old(70000, 'o'), fresh(90000, 'n'), another = "written by another program";
  const struct {
    const char* name;
    std::string now;     // the file when the saves that follow look
    bool newAside;       // the new content is still beside it
    std::string after;   // the file after them
    bool keptAside;      // the old content stays beside it, named
    const char* says;    // what the line on standard error says, if any
    bool renamedOver = false;  // another file was renamed over it since
  } cases[] = {
      {"cut.dcm", fresh.substr(0, 70001), true, old, false, "was put back"},
      {"finished.dcm", fresh, true, fresh, false, nullptr},
      {"untouched.dcm", old, true, old, false, nullptr},
      {"rewritten.dcm", another, true, another, true, "was written since"},
      {"rewritten-without-new.dcm", another, false, another, true, "was written since"},
      {"replaced.dcm", another, true, another, true, "another file was put in its place", true},
  };
  for (const auto& c : cases) {
    const fs::path file = folder / c.name;
    std::ofstream(file) << (c.renamedOver ? fresh.substr(0, 100) : c.now);
    const std::string dead = "4194302", random = "aB34cD";
    const std::string inode = std::to_string(ownerOf(file).inode);
    if (c.renamedOver) {
      std::ofstream(folder / "aside") << c.now;
      fs::rename(folder / "aside", file);
    }
    std::ofstream(folder / ("." + std::string(c.name) + ".tmp-keep" + dead + "-" + inode + "-" + random)) << old;
    if (c.newAside) std::ofstream(folder / ("." + std::string(c.name) + ".tmp-save" + dead + "-" + random)) << fresh;
    const std::vector<std::string> notes = files::recoverInterruptedSaves(folder);
    EXPECT_EQ(fileText(file), c.after) << c.name;
    EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{}) << c.name;
    const fs::path aside = folder / (std::string(c.name) + ".kept-" + random);
    EXPECT_EQ(fs::exists(aside), c.keptAside) << c.name;
    if (c.keptAside) {
      EXPECT_EQ(fileText(aside), old) << c.name;
    }
    ASSERT_EQ(notes.size(), c.says ? 1u : 0u) << c.name;
    if (c.says) {
      EXPECT_NE(notes[0].find(c.says), std::string::npos) << notes[0];
      EXPECT_NE(notes[0].find(c.keptAside ? aside.string() : ".tmp-keep" + dead), std::string::npos) << notes[0];
    }
  }
}

// The hidden names fit wherever the file's own name fits: a name of 240 or 255 bytes (also of
// two-byte characters) saves, through the rename and in place; a name past the limit and a
// folder are refused saying so.
TEST_F(FilesTest, LongNamesSaveAndRefusalsSayWhy) {
  const fs::path folder = folders.root() / "names";
  fs::create_directories(folder / "a folder.dcm");
  std::string twoByte;
  while (twoByte.size() < 254) twoByte += "\xC3\xA9";
  std::string error;
  for (const std::string& name : {std::string(240, 'n') + ".dcm", std::string(251, 'm') + ".dcm", twoByte}) {
    const fs::path file = folder / name;
    for (const char* text : {"first", "second"}) {
      ASSERT_TRUE(files::writeFileSafely(file, text, &error)) << name.size() << ": " << error;
      EXPECT_EQ(fileText(file), text);
    }
    fs::create_hard_link(file, folder / ("link " + std::to_string(name.size())));
    ASSERT_TRUE(files::writeFileSafely(file, "in place", &error)) << name.size() << ": " << error;
    EXPECT_EQ(fileText(folder / ("link " + std::to_string(name.size()))), "in place");
  }
  const struct {
    fs::path path;
    std::string says;
  } refused[] = {{folder / (std::string(256, 'x')), std::strerror(ENAMETOOLONG)},
                 {folder / "a folder.dcm", (folder / "a folder.dcm").string() + " is a folder"},
                 {folder / "a folder.dcm" / "", "it is a folder"}};
  for (const auto& r : refused) {
    EXPECT_FALSE(files::writeFileSafely(r.path, "x", &error)) << r.path;
    EXPECT_EQ(error, "Cannot write " + r.path.string() + ": " + r.says);
  }
  EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
}

// A save written in place and killed while it copied the new content into the file leaves the
// file cut short. The next program to start, whatever folder it works in, puts the old content
// back, into every name of the file, and says so: whether the old content was kept beside the
// file (a file with a second name in another folder) or, its folder taking no new file, with the
// save's record.
TEST_F(FilesTest, AnInPlaceSaveKilledMidCopyIsPutBackAtTheNextStart) {
  const std::string old(300000, 'o'), fresh(3000000, 'n');
  const rlim_t limit = 1 << 20;
  for (const bool lockedFolder : {false, true}) {
    SCOPED_TRACE(lockedFolder ? "a folder that takes no new file" : "a second name elsewhere");
    const fs::path folder = folders.root() / (lockedFolder ? "locked" : "linked");
    const fs::path elsewhere = folders.root() / (lockedFolder ? "locked elsewhere" : "linked elsewhere");
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    const fs::path file = folder / "image.dcm", other = elsewhere / "second name.dcm";
    std::ofstream(file) << old;
    if (!lockedFolder) fs::create_hard_link(file, other);
    int signal = 0;
    {
      std::optional<test::UnwritableFolder> locked;
      if (lockedFolder) {
        ASSERT_TRUE(locked.emplace(folder).locked());
      }
      signal = test::KilledPastFileSize(limit, [&] {
        files::replaceFileSafely(file, [&](int fd) { return test::WritePastFileSizeLimit(fd, fresh); });
      });
    }
    ASSERT_EQ(signal, SIGXFSZ);
    EXPECT_EQ(fileText(file), fresh.substr(0, limit));

    const std::vector<std::string> notes = files::recoverJournaledSaves();
    EXPECT_EQ(fileText(file), old);
    if (!lockedFolder) {
      EXPECT_EQ(fileText(other), old);
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("the old content of " + file.string() + ", kept in ", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("was put back"), std::string::npos) << notes[0];
    EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(files::saveJournalDir()));
    EXPECT_TRUE(files::recoverJournaledSaves().empty());
  }
}

// A program that settles the saves of one file it is about to read leaves the records of other
// files for their own settling. A file another program renamed over the cut one meanwhile stays
// as that program wrote it, and the old content of the cut one stays beside it, named and said.
TEST_F(FilesTest, SettlingOneFileLeavesTheOthersAndKeepsTheOldContentOfAReplacedOne) {
  const std::string old(300000, 'o'), fresh(3000000, 'n'), another = "renamed over it";
  // Each in its own folder: a save settles what killed saves left in its folder first.
  const fs::path folder = folders.root() / "replaced", other = folders.root() / "cut";
  const fs::path replaced = folder / "replaced.txt", cut = other / "cut.txt";
  for (const fs::path& file : {replaced, cut}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << old;
    fs::create_hard_link(file, fs::path(file) += ".link");
    ASSERT_EQ(test::KilledPastFileSize(1 << 20, [&] {
                files::replaceFileSafely(file, [&](int fd) { return test::WritePastFileSizeLimit(fd, fresh); });
              }),
              SIGXFSZ);
  }
  std::ofstream(folder / "aside") << another;
  fs::rename(folder / "aside", replaced);

  std::vector<std::string> notes = files::recoverJournaledSaves(replaced);
  EXPECT_EQ(fileText(replaced), another);
  ASSERT_EQ(notes.size(), 1u);
  const std::string prefix = "the old content of " + replaced.string() + ", kept by a save killed part-way, is in ";
  ASSERT_EQ(notes[0].rfind(prefix, 0), 0u) << notes[0];
  const fs::path aside = notes[0].substr(prefix.size(), notes[0].find(": ", prefix.size()) - prefix.size());
  EXPECT_EQ(aside.parent_path(), folder);
  EXPECT_EQ(aside.filename().string().rfind("replaced.txt.kept-", 0), 0u) << aside;
  EXPECT_EQ(fileText(aside), old);
  EXPECT_NE(notes[0].find("another file was put in its place since"), std::string::npos) << notes[0];
  EXPECT_EQ(fileText(cut), fresh.substr(0, 1 << 20));

  notes = files::recoverJournaledSaves();
  EXPECT_EQ(fileText(cut), old);
  EXPECT_EQ(fileText(fs::path(cut) += ".link"), old);
  EXPECT_EQ(notes.size(), 1u);
  EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
  EXPECT_EQ(hiddenFiles(other), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(files::saveJournalDir()));
}

// Bytes written over a large file change those bytes alone and copy nothing (a sparse file stays
// sparse); a patch past its end is refused. A patch killed part-way is undone at the next start,
// the bytes written before it staying.
TEST_F(FilesTest, PatchesWriteTheirBytesAloneAndAKilledOneIsUndone) {
  const fs::path file = folders.root() / "large.bin";
  std::ofstream(file).close();
  const std::uint64_t size = 3u << 20;
  fs::resize_file(file, size);
  const auto bytesAt = [&file](std::uint64_t offset, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(n, '?');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    return bytes;
  };
  std::string error;
  ASSERT_TRUE(files::patchFileInPlace(file, {{10, "AB"}, {2u << 20, "CD"}}, &error)) << error;
  EXPECT_EQ(bytesAt(8, 6), std::string("\0\0AB\0\0", 6));
  EXPECT_EQ(bytesAt(2u << 20, 2), "CD");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(std::uint64_t(st.st_size), size);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);

  EXPECT_FALSE(files::patchFileInPlace(file, {{size - 1, "XY"}}, &error));
  EXPECT_EQ(error, "Cannot write " + file.string() + ": it holds " + std::to_string(size) +
                       " bytes, fewer than the bytes to write need");

  const int signal = test::KilledPastFileSize(1 << 20, [&] { files::patchFileInPlace(file, {{20, "EF"}, {(2u << 20) + 10, "GH"}}); });
  ASSERT_EQ(signal, SIGXFSZ);
  EXPECT_EQ(bytesAt(20, 2), "EF");
  const std::vector<std::string> notes = files::recoverJournaledSaves();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("the bytes of " + file.string()), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("were put back"), std::string::npos) << notes[0];
  EXPECT_EQ(bytesAt(20, 2), std::string(2, '\0'));
  EXPECT_EQ(bytesAt(10, 2), "AB");
  EXPECT_EQ(bytesAt(2u << 20, 2), "CD");
  EXPECT_TRUE(fs::is_empty(files::saveJournalDir()));
}

// The user's own file, in a folder that takes no new file, is written where it stands (another
// user's file written through its group is the group member's test): its mode and inode stay and
// nothing is left behind; a new file there is still refused.
TEST_F(FilesTest, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  const fs::path folder = folders.root() / "locked";
  fs::create_directories(folder);
  const fs::path own = folder / "own.dcm";
  std::ofstream(own) << "old";
  ASSERT_EQ(::chmod(own.c_str(), 0640), 0);
  const Owner before = ownerOf(own);
  std::string error;
  {
    test::UnwritableFolder locked(folder);
    ASSERT_TRUE(locked.locked());
    ASSERT_TRUE(files::writeFileSafely(own, "saved in place", &error)) << error;
    EXPECT_FALSE(files::writeFileSafely(folder / "new.dcm", "x", &error));
  }
  EXPECT_EQ(fileText(own), "saved in place");
  const Owner after = ownerOf(own);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mode, 0640u);
  EXPECT_FALSE(fs::exists(folder / "new.dcm"));
  EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(files::saveJournalDir()));
}
