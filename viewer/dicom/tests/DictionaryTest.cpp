/*
 * These tests cover the tag dictionary with its user-file overlay, the tables that classify and
 * pad value representations, and the generator of UIDs. The dictionary and the UID root are state
 * of the whole process, so the fixture reloads the built-in rows after each of its tests, and the
 * tests that set a root clear it again. One test starts this same binary twice with a filter, so
 * that another test here runs as its child and hands back a UID through a file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/dicomcore/DicomDictionary.h"
#include "MCDicomTag.h"
#include "TestUtil.h"
#include "platform/dicomcore/Uid.h"
#include "VRPadding.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

using namespace tavren::dicom;

namespace {
class DictionaryTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has left the test early, so rows from a user file can't leak into
    // the next test.
    void TearDown() override { LoadDicomDictionary(); }
    // Binary mode keeps the "\r\n" endings exactly as given. The temporary stream is destroyed at
    // the end of its statement, so the file is flushed and closed before the path is handed out.
    std::string Write(const std::string& text) {
        std::string path = test::TempPath("dict.txt");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};
}  // namespace

TEST_F(DictionaryTest, BuiltInRowsAndRepeatingGroups) {
    ASSERT_TRUE(LoadDicomDictionary());
    EXPECT_EQ(LookupTagName(0x0010, 0x0010).value_or(""), "Patient's Name");
    // Overlay groups repeat: 0x6002 has to find the same row as the base group, and 0x54FF does
    // likewise for waveforms.
    EXPECT_EQ(LookupTagName(0x6002, 0x3000).value_or(""), "Overlay Data");
    EXPECT_EQ(LookupTagName(0x54FF, 0x0100).value_or(""), "Waveform Sequence");
    EXPECT_FALSE(LookupTagName(0x5002, 0x3000).has_value());  // curves are not folded
    EXPECT_EQ(LookupTagName(0x0028, 0x0400).value_or(""), "Transform Label");
    EXPECT_EQ(LookupTagName(0x7FE0, 0x0010).value_or(""), "Frame Data");
    EXPECT_EQ(FindDictionaryEntry(0x7FE0, 0x0010)->vr, "OB");
    EXPECT_EQ(LookupTagName(0x0018, 0x0000).value_or(""), "Group Length");

    // Element 0000 gets "UL" and its name even in a private group that has no row, while any other
    // unlisted tag keeps an empty VR and description.
    MCDicomTag unknownLength(0x0009, 0x0000);
    EXPECT_EQ(unknownLength.GetVR(), "UL");
    EXPECT_EQ(unknownLength.GetDescription(), "Group Length");
    MCDicomTag unknown(0x0009, 0x0010);
    EXPECT_EQ(unknown.GetVR(), "");
    EXPECT_EQ(unknown.GetDescription(), "");
}

TEST_F(DictionaryTest, UserFileMergesInsertsOverwritesAndStopsAtBlankLine) {
    // Taken before the user file loads, so that the growth below is measured against the built-in
    // table alone.
    const std::size_t builtIn = DicomDictionary().size();
    // The rows vary on purpose: "10 10" must parse as 0010,0010 without leading zeros, 0009,1001
    // comes twice so that the later row wins, and two rows lack the name or both name and VR. The
    // malformed line must add nothing, and 0015,0015 stands behind a line of spaces, which ends
    // the reading.
    std::string path = Write(
        "7FE1 0010 LO Private Creator Thing\r\n"
        "10 10 PN Changed Name\r\n"
        "0009 1001 SH First\r\n"
        "0009 1001 SH Second wins\r\n"
        "0011 0011 US\r\n"
        "0013 0013\r\n"
        "not an entry line\r\n"
        "   \r\n"
        "0015 0015 LO After the blank line\r\n");
    ASSERT_TRUE(LoadDicomDictionary(path.c_str()));
    const auto& d = DicomDictionary();
    EXPECT_EQ(d.size(), builtIn + 4);  // 7FE1, 0009, 0011, 0013 added; 0010 overwritten
    const auto* added = FindDictionaryEntry(0x7FE1, 0x0010);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->name, "Private Creator Thing");
    // The rows lie in one contiguous array, so the pointer difference is the index of the new row.
    const std::size_t at = std::size_t(added - d.data());  // inserted before the first greater key
    EXPECT_LT(d[at - 1].group, 0x7FE1);
    // The new row may be the last one; testing that first keeps the right-hand side from reading
    // past the end.
    EXPECT_TRUE(at + 1 == d.size() || d[at + 1].group > 0x7FE1);
    const auto* pn = FindDictionaryEntry(0x0010, 0x0010);
    EXPECT_EQ(pn->name, "Changed Name");
    EXPECT_EQ(pn->vr, "PN");
    EXPECT_EQ(FindDictionaryEntry(0x0009, 0x1001)->name, "Second wins");
    EXPECT_EQ(FindDictionaryEntry(0x0011, 0x0011)->vr, "US");
    // A missing name or VR is stored as an empty string; the row itself still exists.
    EXPECT_EQ(FindDictionaryEntry(0x0011, 0x0011)->name, "");
    EXPECT_EQ(FindDictionaryEntry(0x0013, 0x0013)->vr, "");
    EXPECT_EQ(FindDictionaryEntry(0x0015, 0x0015), nullptr);

    // A reload without a path returns to the built-in table.
    ASSERT_TRUE(LoadDicomDictionary());
    // Loading starts afresh instead of merging into what is there: the four added rows vanish and
    // 0010,0010 has its old name back.
    EXPECT_EQ(DicomDictionary().size(), builtIn);
    EXPECT_EQ(FindDictionaryEntry(0x0010, 0x0010)->name, "Patient's Name");
}

TEST_F(DictionaryTest, PatientNameWithoutNameKeepsVR) {
    // A user row replaces the whole entry. With no name on the line the name becomes empty; the
    // built-in one does not show through.
    std::string path = Write("0010 0010 PN\n");
    ASSERT_TRUE(LoadDicomDictionary(path.c_str()));
    EXPECT_EQ(FindDictionaryEntry(0x0010, 0x0010)->vr, "PN");
    EXPECT_EQ(FindDictionaryEntry(0x0010, 0x0010)->name, "");
    // A user file that can't be opened does not make the load fail.
    EXPECT_TRUE(LoadDicomDictionary("/nonexistent/dictionary.txt"));
}

// Known and text are separate questions. "ZZ" is not known and yet counts as text, "SQ" is known
// but not text, and lower case such as "un" or "us" is accepted.
TEST(VRTables, Classification) {
    struct Case {
        const char* vr;
        bool known, text;
    } cases[] = {{"PN", true, true},  {"un", true, true},  {"SQ", true, false}, {"OB", true, false},
                 {"AE", false, true}, {"ZZ", false, true}, {"", false, true},   {"UC", true, true},
                 {"UR", true, true},  {"OD", true, false}, {"SV", true, false}, {"us", true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsKnownVR(c.vr), c.known) << c.vr;
        EXPECT_EQ(IsTextVR(c.vr), c.text) << c.vr;
    }
    // These are the representations whose explicit form carries a 32-bit length; LT has the 16-bit
    // one and serves as the counterexample.
    EXPECT_TRUE(IsLongLengthVR("UT") && IsLongLengthVR("OV") && IsLongLengthVR("UC") && !IsLongLengthVR("LT"));

    MCVRPadding table;
    // No fixed answer equals 0x5A, so getting it back for PN proves that the byte came from the
    // table, whereas 0 and 0x20 are returned whatever the table holds.
    table.bytes.fill(0x5A);
    EXPECT_EQ(MCVRPadding::GetPadChar("UI", table), 0);
    EXPECT_EQ(MCVRPadding::GetPadChar("ob", table), 0);
    EXPECT_EQ(MCVRPadding::GetPadChar("PN", table), 0x5A);
    EXPECT_EQ(MCVRPadding::GetPadChar("FD", table), 0x20);
    EXPECT_EQ(MCVRPadding::GetPadChar("", table), 0x20);

    // A group length is refused although 0010,0010 in the same group can be edited.
    EXPECT_FALSE(IsEditableTag(0x0010, 0x0000));
    EXPECT_FALSE(IsEditableTag(0x0028, 0x0008));
    EXPECT_TRUE(IsEditableTag(0x0010, 0x0010));
    EXPECT_FALSE(IsUnrestrictedTag(0x0028, 0x0010));
    EXPECT_FALSE(IsUnrestrictedTag(0x7FE0, 0x0010));
    EXPECT_TRUE(IsUnrestrictedTag(0x0002, 0x0002));
    EXPECT_TRUE(IsAnnotationTag(0x0010, 0x0010));
    EXPECT_FALSE(IsAnnotationTag(0x0028, 0x0030));
    EXPECT_FALSE(IsAnnotationTag(0x0008, 0x1140));  // a sequence
}

// The site's root comes from the settings store at each call; a value that is no UID root
// falls back to the built-in one.
TEST(Uid, TheRootComesFromTheSetting) {
    tavren::test::TempSuiteFolders folders;
    // Blanks around a stored root are trimmed, so " 1.2.998 " works as 1.2.998. Letters or a
    // leading dot make the value unusable as a root.
    const struct {
        const char* stored;
        std::string expectedRoot;
    } cases[] = {
        {"1.2.999", "1.2.999"},
        {" 1.2.998 ", "1.2.998"},
        {"1.2.abc", kDefaultUIDRoot},
        {".1.2", kDefaultUIDRoot},
        {"", kDefaultUIDRoot},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(tavren::SaveSetting(kUIDRootApp, kUIDRootSection, kUIDRootKey, c.stored));
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the UID begins with the root followed by ".1.".
        EXPECT_EQ(GenerateUID().rfind(c.expectedRoot + ".1.", 0), 0u) << c.stored;
    }
    SetUIDRoot("1.2.3");  // the process's own root wins over the setting
    EXPECT_EQ(GenerateUID().rfind("1.2.3.1.", 0), 0u);
    // The root would otherwise outlive this test, and GeneratedUidsAreShortUniqueAndCounted
    // expects the built-in prefix.
    SetUIDRoot({});
}

// Run as its own child by the test below: writes one generated UID to the file it is given.
TEST(Uid, OneUidForAnotherProcess) {
    const char* out = std::getenv("TAVREN_UID_OUT");
    if (!out) GTEST_SKIP() << "only run as a child of UidsOfTwoHostsWithOneProcessIdDiffer";
    std::ofstream(out) << GenerateUID();
}

// Two workstations or containers whose processes have one id and one clock: each of two processes
// in a process namespace of its own (both process 1), started together, makes its first UID.
TEST(Uid, UidsOfTwoHostsWithOneProcessIdDiffer) {
    tavren::test::TempSuiteFolders folders;
    // A trial run of "true" under the same unshare options shows whether namespaces can be created
    // here at all.
    if (std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no process namespaces here (unshare needs root)";
    // Resolved here because inside the child's command line /proc/self/exe would name whichever
    // program reads it, not this test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto file = [&](int n) { return (folders.root() / ("uid" + std::to_string(n))).string(); };
    const auto child = [&](int n) {
        return "TAVREN_UID_OUT='" + file(n) + "' unshare --pid --fork --mount-proc '" + self +
               "' --gtest_filter=Uid.OneUidForAnotherProcess >/dev/null 2>&1";
    };
    // Several rounds: two children started together mostly share their second.
    for (int round = 0; round < 3; ++round) {
        // Without this a child that fails would leave the UID of the previous round in place, and
        // the checks for an empty string would miss it.
        std::filesystem::remove(file(1));
        std::filesystem::remove(file(2));
        // Both subshells go to the background so that they start together. A bare "wait" returns 0
        // whatever the children returned, so a failed child shows up only through its empty file.
        ASSERT_EQ(std::system(("(" + child(1) + ") & (" + child(2) + ") & wait").c_str()), 0);
        std::ifstream one(file(1)), two(file(2));
        std::string a, b;
        one >> a;
        two >> b;
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        EXPECT_NE(a, b) << "round " << round;
        for (const std::string& uid : {a, b}) {
            EXPECT_LE(uid.size(), 64u);
            // Digits in components without leading zeros.
            std::size_t start = 0;
            // Running while start <= size makes a trailing dot visible: for "1.2." the last start
            // is 4, which equals the size, and the part is empty.
            for (std::size_t dot; start <= uid.size(); start = dot + 1) {
                dot = uid.find('.', start);
                if (dot == std::string::npos) dot = uid.size();
                const std::string part = uid.substr(start, dot - start);
                // A lone "0" is a valid component, "05" is not.
                EXPECT_FALSE(part.empty() || (part.size() > 1 && part[0] == '0')) << uid;
                EXPECT_EQ(part.find_first_not_of("0123456789"), std::string::npos) << uid;
            }
        }
    }
}

TEST(Uid, GeneratedUidsAreShortUniqueAndCounted) {
    std::set<std::string> seen;
    std::string previous;
    for (int i = 0; i < 200; ++i) {
        std::string uid = GenerateUID();
        EXPECT_LE(uid.size(), 64u);
        EXPECT_NE(uid.back(), '.');
        EXPECT_EQ(uid.rfind(kDefaultUIDRoot, 0), 0u);
        EXPECT_TRUE(seen.insert(uid).second) << uid;
        if (!previous.empty()) {
            // The last component is a counter that grows by one per UID, so this holds only as
            // long as the UID is not cut at its end.
            auto counter = [](const std::string& u) { return std::stoul(u.substr(u.rfind('.') + 1)); };
            EXPECT_EQ(counter(uid), counter(previous) + 1);
        }
        previous = uid;
    }
    SetUIDRoot("1.2.3");
    EXPECT_EQ(GenerateUID().rfind("1.2.3.1.", 0), 0u);
    // The 60 digits leave four characters before the limit of 64, so the components that follow
    // must be cut.
    SetUIDRoot(std::string(60, '9') + ".");
    std::string cut = GenerateUID();
    EXPECT_EQ(cut.size(), 64u);  // root + ".1" + pid ... cut at 64
    EXPECT_NE(cut.back(), '.');
    SetUIDRoot({});

    struct Case {
        std::string uid, component, expected;
    } cases[] = {{"1.2", ".3", "1.2.3"},
                 {std::string(63, '1'), ".23", std::string(63, '1')},  // only the dot fits, then it is dropped
                 {"1.2.", "", "1.2"},
                 {std::string(64, '1'), ".5", std::string(64, '1')}};
    for (auto& c : cases) {
        // AppendUIDComponent edits its second argument in place, hence the copy.
        std::string uid = c.uid;
        AppendUIDComponent(c.component, uid);
        EXPECT_EQ(uid, c.expected);
    }
}
