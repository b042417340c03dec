/*
 * Builds small folder trees and checks which files SearchDicomFiles lists, in what order, and how
 * it joins their names. It decides by name and file type, so files holding a single byte are
 * enough. The list passed in is replaced by each call, which lets the tests reuse it, and its
 * names are relative to the root with backslashes between components.
 */
#include "viewer/media/FolderSearch.h"

#include "platform/testing/TestSupport.h"
#include "viewer/media/tests/MediaFixtures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tavren::media;
using tavren::media::testing::Touch;

namespace {

TEST(FolderSearch, ExtensionRule)
{
    // The extension starts at the last dot of the whole name, folders included: "a.b\IM0001" is
    // refused for "b\IM0001", while "study.1\IM0001" passes because its extension begins with a
    // number other than zero. That number may have a space or a sign before it, but "00" and "+0"
    // are zero and refused.
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"IM0001", true},        {"IM.1", true},           {"IMG.0001", true},     {"scan.DCM", true},
        {"x.nema2", true},       {"CT1.ct", true},         {"x.CT", true},         {"IM.", true},
        {"x.ivus", true},        {"x. 7abc", true},        {"x.-3", true},         {"report.txt", false},
        {"x.00", false},         {"thumbs.db", false},     {"x.+0", false},        {"study.1\\IM0001", true},
        {"a.b\\IM0001", false},  {"a.b\\c.dcm", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDicomFileName(c.name), c.taken) << c.name;
}

TEST(FolderSearch, WalksFilesFirstThenSubfoldersInOrder)
{
    tavren::test::TempDir dir;
    for (const char* name : {"b/IM2", "A/IM1", "a/IM3", "a/deeper/IM4", "zz.dcm", "Ab", "ab.txt", "DICOMDIR",
                             "dicomdir.old", "DicomDir/IM5", "DICOMDIR.OLD/IM6", "study.1/IM7", "a.b/IM8"})
        Touch(dir / name);
    FileNameList names;
    ASSERT_TRUE(SearchDicomFiles(names, dir.path().string(), true));
    // DicomDir/IM5 has no extension and would pass by that rule, yet a folder of this name is not
    // entered.
    const FileNameList expected = {"Ab", "zz.dcm", "A\\IM1", "a\\IM3", "a\\deeper\\IM4", "b\\IM2", "study.1\\IM7"};
    EXPECT_EQ(names, expected);

    ASSERT_TRUE(SearchDicomFiles(names, dir.path().string() + "/", false));
    EXPECT_EQ(names, (FileNameList{"Ab", "zz.dcm"}));
    EXPECT_EQ(GetFileNameAt(names, 1), "zz.dcm");
    // An index past the end gives an empty name.
    EXPECT_EQ(GetFileNameAt(names, 2), "");
}

TEST(FolderSearch, SkipsWhatItMustNotOpenOrEnter)
{
    tavren::test::TempDir dir;
    tavren::test::TempDir outside;
    Touch(outside / "IM9");
    Touch(dir / "sub" / "IM1");
    Touch(dir / "IM0");
    fs::create_directory_symlink(outside.path(), dir / "link");
    fs::create_symlink(dir / "IM0", dir / "IMLINK");
    // Opening a FIFO for reading can block until a writer comes, so it is reported apart from the
    // names.
    ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0600), 0);
    // A backslash separates components in the list, so this name would read as a file in a folder
    // "back".
    Touch(dir / "back\\slash");
    const std::string cwd = fs::current_path().string();

    FileNameList names, special;
    ASSERT_TRUE(SearchDicomFiles(names, dir.path().string(), true, &special));
    EXPECT_EQ(names, (FileNameList{"IM0", "IMLINK", "sub\\IM1"}));
    EXPECT_EQ(special, FileNameList{"FIFO"});
    EXPECT_EQ(fs::current_path().string(), cwd);
}

// "." and ".." as the root name the folder they lead to: every road that walks a folder (the
// study list, the DICOMDIR writer, the file-set finder) takes them as typed.
TEST(FolderSearch, DotAndDotDotRootsAreWalked)
{
    tavren::test::TempDir dir;
    Touch(dir / "IM0");
    Touch(dir / "sub" / "IM1");
    Touch(dir / "set" / "DICOMDIR");
    const fs::path cwd = fs::current_path();
    // Restores the working folder even when an ASSERT leaves the test early. Being declared after
    // dir, it is destroyed first, so the process has left the tree by then.
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{cwd};
    FileNameList names;
    fs::current_path(dir.path());
    ASSERT_TRUE(SearchDicomFiles(names, ".", true));
    EXPECT_EQ(names, (FileNameList{"IM0", "sub\\IM1"}));
    EXPECT_EQ(FindFileSetDicomdirs(".", 2), (FileNameList{"set\\DICOMDIR"}));
    fs::current_path(dir / "sub");
    ASSERT_TRUE(SearchDicomFiles(names, "..", true));
    EXPECT_EQ(names, (FileNameList{"IM0", "sub\\IM1"}));
    EXPECT_EQ(FindFileSetDicomdirs("..", 2), (FileNameList{"set\\DICOMDIR"}));
}

TEST(FolderSearch, MissingOrEmptyFolderFindsNothing)
{
    tavren::test::TempDir dir;
    Touch(dir / "notes.txt");
    // The old entry shows that a failed search empties the list too.
    FileNameList names = {"stale"};
    EXPECT_FALSE(SearchDicomFiles(names, (dir / "missing").string(), true));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(SearchDicomFiles(names, dir.path().string(), true));
    EXPECT_TRUE(names.empty());
}

}  // namespace
