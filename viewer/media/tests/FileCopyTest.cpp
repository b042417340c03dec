/*
 * Copies small files with ShellCopyFiles inside a temporary folder, reads them back in binary, and
 * compares spellings of one folder with IsSameFolder. The copy test builds on itself: one source
 * serves the successful copies, and the target they create is then made read-only and replaced.
 * Refused copies are judged by the false result and, for the blocked target and the self-copy,
 * also by what remains on disk.
 */
#include "viewer/media/FileCopy.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavren::media {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FileCopy, CreatesFoldersReplacesAndNeverLeavesAPartialFile)
{
    test::TempDir dir;
    const fs::path source = dir.path() / "IM1";
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the copy reads them.
    std::ofstream(source, std::ios::binary) << "new bytes";
    const fs::path target = dir.path() / "out" / "A" / "B" / "IM1";
    ASSERT_TRUE(ShellCopyFiles(source.string(), target.string()));
    EXPECT_EQ(Read(target), "new bytes");

    // A read-only target is replaced whole.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
    fs::permissions(target, fs::perms::owner_read);
    ASSERT_TRUE(ShellCopyFiles(source.string(), target.string()));
    EXPECT_EQ(Read(target), "new bytes");

    // A target that cannot be replaced (a folder stands there) fails and leaves nothing beside it.
    const fs::path blocked = dir.path() / "out" / "C" / "IM1";
    // The inner folder keeps the blocked one from being empty, so a plain remove could not make
    // room for the file.
    fs::create_directories(blocked / "inner");
    EXPECT_FALSE(ShellCopyFiles(source.string(), blocked.string()));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(blocked.parent_path()))
        ++entries;
    // The one entry is the blocked folder itself; a leftover temporary would make two.
    EXPECT_EQ(entries, 1u);

    // Nothing to copy, or a copy onto itself (also through a link to its folder).
    EXPECT_FALSE(ShellCopyFiles((dir.path() / "missing").string(), target.string()));
    EXPECT_FALSE(ShellCopyFiles("", target.string()));
    fs::create_directory_symlink(dir.path(), dir.path() / "link");
    EXPECT_FALSE(ShellCopyFiles(source.string(), (dir.path() / "link" / "IM1").string()));
    // A copy that truncated its target first would have emptied the source here.
    EXPECT_EQ(Read(source), "new bytes");
}

TEST(FileCopy, SameFolderAfterLinksDotsAndSeparators)
{
    test::TempDir dir;
    const fs::path cd = dir.path() / "cd";
    fs::create_directories(cd / "SE1");
    fs::create_directory_symlink(cd, dir.path() / "link");
    EXPECT_TRUE(IsSameFolder(cd.string() + "/", cd.string()));
    EXPECT_TRUE(IsSameFolder((cd / "SE1" / "..").string(), cd.string() + "/"));
    EXPECT_TRUE(IsSameFolder((dir.path() / "link").string() + "/", cd.string()));
    EXPECT_FALSE(IsSameFolder((cd / "SE1").string(), cd.string()));
    EXPECT_FALSE(IsSameFolder((dir.path() / "new").string(), cd.string()));
}

}  // namespace
}  // namespace tavren::media
