#include "viewer/media/ListNames.h"

#include "platform/testing/TestSupport.h"
#include "viewer/media/tests/MediaFixtures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tavren::media;
using tavren::media::testing::Touch;

namespace {

TEST(ListNames, RefusesNamesThatCouldLeaveTheRoot)
{
    tavren::test::TempDir dir;
    Touch(dir / "a" / "b");
    const std::string names[] = {"",       "\\x",   "..\\..\\x", "A\\..\\..\\B", "C:\\x", "a\\\\b", "a\\",
                                 "a\\.\\b", "a/b",  "../x",      "..",           ".",     std::string("a\0b", 3)};
    for (const std::string& name : names) {
        EXPECT_FALSE(IsSafeListName(name)) << name;
        EXPECT_EQ(ResolveListName(dir.path().string(), name), "") << name;
    }
    EXPECT_EQ(ResolveListName(dir.path().string(), "a\\b"), (dir / "a" / "b").string());
    EXPECT_EQ(ResolveListName("", "a\\b"), "");
}

// A refused name is told apart by why: one that is no File ID at all (a "/" inside a component,
// an empty, "." or ".." component that stays on the disc) is malformed; one that climbs above the
// root leads off the disc.
TEST(ListNames, TellsMalformedNamesFromNamesOffTheRoot)
{
    const struct {
        std::string name;
        bool malformed;
    } cases[] = {
        {"IMAGES/IM2", true},   {"IMAGES\\\\IM3", true}, {"\\x", true},          {"a\\", true},
        {"a\\.\\b", true},  {"A\\..\\B", true},  {"C:\\x", true},        {"", true},
        {std::string("a\0b", 3), true}, {"../x", true},   {"..\\x", false},       {"A\\..\\..\\B", false},
        {"..", false},          {"IMAGES\\IM1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMalformedListName(c.name), c.malformed) << c.name;
}

TEST(ListNames, MatchesComponentsWithoutRegardToCaseOrVersion)
{
    // How Linux mounts a disc whose DICOMDIR names IMAGES\IM0001: without Rock Ridge in lower case,
    // with or without the ISO 9660 version, and the dot of a name without extension.
    const struct {
        const char* onDisc;
        const char* name;
    } found[] = {
        {"images/im0001", "IMAGES\\IM0001"},    {"images/im0001;1", "IMAGES\\IM0001"},
        {"IMAGES/IM0001.;1", "IMAGES\\IM0001"}, {"Images/Im0001;12", "IMAGES\\IM0001"},
        {"a/im1.dcm;1", "A\\IM1.DCM"},          {"im1;1", "IM1"},
    };
    for (const auto& c : found) {
        tavren::test::TempDir dir;
        const std::string root = dir.path().string() + "/";
        Touch(dir / c.onDisc);
        EXPECT_EQ(ResolveListName(root, c.name), root + c.onDisc) << c.onDisc;
    }
    // Not a version: the exact path, which then fails to open.
    for (const char* onDisc : {"im1;", "im1;a", "im1;1;x", "im12;1", "im1x;1"}) {
        tavren::test::TempDir dir;
        Touch(dir / onDisc);
        EXPECT_EQ(ResolveListName(dir.path().string(), "IM1"), dir.path().string() + "/IM1") << onDisc;
    }

    tavren::test::TempDir dir;
    const std::string root = dir.path().string() + "/";
    Touch(dir / "images" / "im0001;1");
    Touch(dir / "images" / "im0001");
    EXPECT_EQ(ResolveListName(root, "IMAGES\\IM0001"), root + "images/im0001");  // a name without version first
    // The exact name wins where both exist.
    Touch(dir / "IMAGES" / "IM0001");
    EXPECT_EQ(ResolveListName(root, "IMAGES\\IM0001"), root + "IMAGES/IM0001");
    EXPECT_EQ(ResolveListName(root, "images\\IM0001"), root + "images/im0001");
    // Nothing matches: the exact path, which then fails to open.
    EXPECT_EQ(ResolveListName(root, "IMAGES\\IM0002"), root + "IMAGES/IM0002");
}

TEST(ListNames, FileIdRule)
{
    for (const char* name : {"IM1", "A\\B", "STU00001\\SER00001\\I00001", "12345678", "A_B", "A\\B\\C\\D\\E\\F\\G\\H"})
        EXPECT_TRUE(IsFileId(name)) << name;
    for (const char* name : {"", "study1\\ct_slice1.dcm", "IM1.DCM", "im1", "ABCDEFGHI", "A\\B\\C\\D\\E\\F\\G\\H\\I",
                             "A\\\\B", "A B", "..\\X", "\\X", "A\\", "A/B", "IM1;1", "\xC4"})
        EXPECT_FALSE(IsFileId(name)) << name;
}

TEST(ListNames, RefusesLinksOutOfTheRoot)
{
    tavren::test::TempDir dir;
    tavren::test::TempDir outside;
    Touch(outside / "IM1");
    Touch(dir / "in" / "IM2");
    fs::create_directory_symlink(outside.path(), dir / "out");
    fs::create_symlink(outside / "IM1", dir / "IM1");
    fs::create_symlink(dir / "in" / "IM2", dir / "IM2");
    const std::string root = dir.path().string();
    EXPECT_EQ(ResolveListName(root, "out\\IM1"), "");
    EXPECT_EQ(ResolveListName(root, "OUT\\im1"), "");
    EXPECT_EQ(ResolveListName(root, "out\\NEW"), "");
    EXPECT_EQ(ResolveListName(root, "IM1"), "");
    EXPECT_EQ(ResolveListName(root, "IM2"), root + "/IM2");
}

}  // namespace
