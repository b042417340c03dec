/*
 * Checks the wildcard and date rules on tables, then runs whole searches over DICOM files written
 * to a temporary tree, and last runs the zvtool program over the same tree. The fixture plants
 * files that differ in one respect each, such as a missing date or a nested physician, so that a
 * wrong result points to one rule. Rows and status texts arrive through callbacks that have to be
 * set before Search is called, and the results are read as soon as it returns. Expected lists are
 * compared in order, so the order of the walk is tested too.
 */
#include "viewer/media/FileSearch.h"

#include "platform/testing/TestSupport.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/tests/MediaFixtures.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using namespace tavren::media;
using tavren::media::testing::Put;
using tavren::media::testing::Touch;

namespace {

TEST(FileSearch, WildcardMatchTable)
{
    // A star never retries: in "*BC" on "ABABC" it stops at the first B, the next pattern
    // character C meets A, and the match fails although BC stands at the end. Text left over after
    // a star is accepted, so "A*C" matches "ABCD", while "A?C" does not. Right after a star, "?"
    // is looked for as a plain character, which is why "*?" fails on "AB".
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"AB*", "Abc^Def", true}, {"*EF", "ABC DEF", true}, {"A?C", "ABCD", false}, {"*B", "ABA", true},
        // A star takes the text up to the first occurrence of the next character, for good.
        {"A*C", "ABCD", true},    {"*BC", "ABABC", false},   {"*?", "AB", false},    {"*A?", "BAC", true},
        {"A*C*D", "ABCCD", true},  {"A*B", "AB", true},    {"ABC", "ABC", true},
        {"ABC", "ABCD", false},   {"A?C", "ABC", true},      {"*", "", true},        {"?", "", false},
        {"A**", "A", true},       {"*A*", "BAB", true},      {"?\xC3\x89*", "X\xC3\x89Z", true},
        // Letters of every script fold (Latin, Cyrillic, Greek).
        {"*J\xC3\x89R\xC3\x94ME*", "J\xC3\xA9r\xC3\xB4me^Martin", true},
        {"\xD0\x98\xD0\x92\xD0\x90\xD0\x9D*", "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD^\xD0\xBF", true},
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1", true},
        {"J?R?ME", "J\xC3\xA9r\xC3\xB4me", true},
        {"*JEROME*", "J\xC3\xA9r\xC3\xB4me", false},
        // Bytes that are no UTF-8 fold their ASCII letters only.
        {"*\xE9*", "j\xE9r", true},
    };
    // Only the text is folded here, so the patterns in the table are written in upper case.
    // Folding changes case but keeps accents: "*JEROME*" misses the accented name, while "J?R?ME"
    // finds it because "?" takes a whole character, even one of two bytes.
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, UpperTrimmed(c.text)), c.match) << c.pattern << " / " << c.text;
}

TEST(FileSearch, StudyDateInRangeTable)
{
    // Both ends of the range count as inside, and separators in the date or the bounds are
    // ignored. An empty bound is open, but an incomplete one such as "1999" refuses the date
    // instead of being skipped. A date of seven digits is refused even with both bounds open.
    const struct {
        const char* date;
        const char* from;
        const char* to;
        bool in;
    } cases[] = {
        {"20240101", "", "", true},           {"20240101", "2024-01-01", "", true},
        {"20240101", "", "2023.12.31", false}, {"20240101", "20240101", "20240101", true},
        {"20240102", "20240101", "20240101", false}, {"20231231", "20240101", "", false},
        {"20240101", "1999", "", false},       {"20240101", "", "1999", false},
        {"2024010", "", "", false},            {"2024/06/15", "20240101", "20241231", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StudyDateInRange(c.date, c.from, c.to), c.in) << c.date << " " << c.from << " " << c.to;
}

struct Image {
    const char* name;
    const char* patient;
    const char* date;       // empty: no Study Date
    const char* physician;  // empty: no Performing Physician's Name
    const char* nested = "";  // a Performing Physician's Name held only inside a sequence item
};

void WriteImage(const fs::path& path, const Image& image)
{
    fs::create_directories(path.parent_path());
    tavren::dicom::MCDicom ds;
    tavren::media::testing::FileSpec spec;
    spec.patientName = image.patient;
    tavren::media::testing::Fill(ds, spec);
    // Fill has already set a Study Date, so a file without one needs the element taken out again.
    // It sets no physician, so an empty one needs no such step.
    if (*image.date)
        Put(ds, 0x0008, 0x0020, image.date);
    else
        ds.RemoveTag(0x0008, 0x0020);
    if (*image.physician)
        Put(ds, 0x0008, 0x1050, image.physician);
    // The physician goes into an item of a sequence and not into the data set's top level, so a
    // search that looked inside sequences would give itself away. The tags are built first and
    // then handed over from the inside out: name to item, item to sequence, sequence to data set,
    // each owned by its new parent.
    if (*image.nested) {
        auto sequence = std::make_unique<tavren::dicom::MCDicomTag>(0x0008, 0x1052);
        sequence->SetOwnVR("SQ");
        // With an undefined length, no byte count has to be worked out for the content added
        // below.
        sequence->longLength = tavren::dicom::kUndefinedLength;
        auto item = std::make_unique<tavren::dicom::MCDicomTag>(0xFFFE, 0xE000);
        item->longLength = tavren::dicom::kUndefinedLength;
        auto name = std::make_unique<tavren::dicom::MCDicomTag>();
        name->ConstructFromText(0x0008, 0x1050, image.nested, "");
        item->AddItem(std::move(name));
        sequence->AddItem(std::move(item));
        ds.AttachTag(std::move(sequence));
    }
    ds.PrepareForSave();
    ds.SaveFile(path.string());
}

class FileSearchTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteImage(dir / "IM_a", {"", "Doe^Jane", "20240101", "Smith"});
        WriteImage(dir / "Sub" / "im_B", {"", "Roe^Richard", "20231231", "", "Smith"});
        WriteImage(dir / "Sub" / "Deeper" / "Im_c", {"", "Doe^John", "", ""});
        // This file has the same patient, date and physician as IM_a, so only its name can keep it
        // out of the results.
        WriteImage(dir / "Sub" / "dicomdir", {"", "Doe^Jane", "20240101", "Smith"});
        Touch(dir / "notes.txt");
        WriteImage(dir / "locked" / "IM_d", {"", "Doe^Jane", "20240101", "Smith"});
        // The folder is closed only now because the file above had to be written into it first.
        fs::permissions(dir / "locked", fs::perms::none);
        // The link leads back to the root; a search that followed it would list the same files
        // again or never end.
        fs::create_directory_symlink(dir.path(), dir / "Sub" / "loop");
    }
    void TearDown() override
    {
        // The folder is opened again before the temporary tree goes away, since its content could
        // not be removed otherwise. The error code keeps this quiet in the tests that have already
        // deleted the folder.
        std::error_code ec;
        fs::permissions(dir / "locked", fs::perms::owner_all, ec);
    }

    // File names found, and the last status text.
    std::vector<std::string> Run(const FileSearchCriteria& criteria, std::map<std::string, std::string>* values = nullptr)
    {
        std::vector<std::string> found;
        FileSearch search;
        search.onRow = [&](const FileSearchRow& row, tavren::imaging::MCDicomFile&) {
            const std::string name = fs::path(row.path).filename().string();
            // A search from position 0 only that returns 0 means the row's path starts with the
            // root.
            EXPECT_EQ(row.path.rfind(dir.path().string(), 0), 0u) << row.path;
            found.push_back(name);
            // The bare file name is enough as a key because no two listed files in the tree share
            // one.
            if (values)
                (*values)[name] = row.value;
        };
        search.onStatus = [&](const std::string& text) { lastStatus = text; };
        // The first flag takes in the subfolders; searches that pass false find only files
        // directly in the root.
        search.Search(dir.path().string(), true, false, criteria);
        EXPECT_EQ(lastStatus, "Finished!");
        EXPECT_FALSE(search.IsRunning());
        return found;
    }

    tavren::test::TempDir dir;
    std::string lastStatus;
};

using Names = std::vector<std::string>;

TEST_F(FileSearchTree, HeaderCriteriaPickTheExpectedFiles)
{
    // Root runs as its own user here, so the locked folder may or may not be read.
    const bool lockedReadable = ::access((dir / "locked").c_str(), R_OK | X_OK) == 0;
    Names every = {"IM_a", "Im_c", "im_B"};
    if (lockedReadable)
        every = {"IM_a", "IM_d", "Im_c", "im_B"};
    // With criteria on but all of them empty, even Im_c, which has no Study Date, is listed.
    FileSearchCriteria none;
    none.criteriaOn = true;
    EXPECT_EQ(Run(none), every);

    const auto with = [&](auto set) {
        FileSearchCriteria c;
        c.criteriaOn = true;
        set(c);
        return Run(c);
    };
    // The patient ID is "P1", two characters, yet a lone "?" excludes nothing: it counts as no
    // criterion.
    EXPECT_EQ(with([](auto& c) { c.patientName = "*"; c.patientID = "?"; }), every);
    // The spaces around the pattern and its case do not matter. Doe^John fits the name too, but
    // has no Study Date and drops out as soon as a bound is set.
    EXPECT_EQ(with([](auto& c) { c.patientName = " doe^j* "; c.dateFrom = "2024-01-01"; }),
              lockedReadable ? Names({"IM_a", "IM_d"}) : Names({"IM_a"}));
    // im_B is dated exactly on the bound, so the end day is included.
    EXPECT_EQ(with([](auto& c) { c.dateTo = "20231231"; }), Names({"im_B"}));
    EXPECT_EQ(with([](auto& c) { c.dateFrom = "1999"; }), Names());
    EXPECT_EQ(with([](auto& c) { c.physician = "sm?th"; c.patientName = "Doe^Jane"; }),
              lockedReadable ? Names({"IM_a", "IM_d"}) : Names({"IM_a"}));
    EXPECT_EQ(with([](auto& c) { c.patientName = "*JOHN"; }), Names({"Im_c"}));
}

// A save killed part-way leaves its temporary (a whole header, pixels cut) beside the file: the
// search does not list it as a second file of the patient.
TEST_F(FileSearchTree, TemporariesOfKilledSavesAreNotListed)
{
    fs::copy_file(dir / "IM_a", dir / ".IM_a.tmp-save4194302-Ab12cD");
    FileSearchCriteria c;
    c.criteriaOn = true;
    c.patientName = "Doe^Jane";
    EXPECT_EQ(Run(c).front(), "IM_a");
    EXPECT_EQ(Run(c).size(), ::access((dir / "locked").c_str(), R_OK | X_OK) == 0 ? 2u : 1u);
}

// A root typed as "." or ".." is searched like its full name, and rows carry the full path.
TEST_F(FileSearchTree, DotAndDotDotRootsAreSearched)
{
    FileSearchCriteria c;
    c.criteriaOn = true;
    c.patientName = "Doe^Jane";
    // The working folder belongs to the whole process, so it is kept here and restored after each
    // search, before the results are compared.
    const fs::path cwd = fs::current_path();
    fs::create_directories(dir / "empty");
    for (const auto& [from, root] : {std::pair{dir.path(), "."}, {dir / "empty", ".."}}) {
        fs::current_path(from);
        std::vector<std::string> found;
        FileSearch search;
        search.onRow = [&](const FileSearchRow& row, tavren::imaging::MCDicomFile&) {
            // The temporary folder's own path may lead through a link, while "." resolves to the
            // real one, so the canonical form is compared.
            EXPECT_EQ(fs::path(row.path).parent_path(), fs::canonical(dir.path())) << row.path;
            found.push_back(fs::path(row.path).filename().string());
        };
        search.Search(root, false, false, c);
        fs::current_path(cwd);
        EXPECT_EQ(found, std::vector<std::string>{"IM_a"}) << root;
    }
}

// A name typed in any case finds the files whose names are written in other character sets.
TEST(FileSearch, NamesMatchWithoutRegardToCaseInEveryScript)
{
    tavren::test::TempDir dir;
    const struct {
        const char* file;
        const char* charset;
        const char* name;  // in UTF-8, written in the character set
    } images[] = {
        {"latin1", "ISO_IR 100", "J\xC3\xA9r\xC3\xB4me^Martin"},
        {"cyrillic", "ISO_IR 144", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD^\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80"},
        {"utf8", "ISO_IR 192", "J\xC3\x89R\xC3\x94ME^LUC"},
    };
    for (const auto& image : images) {
        tavren::dicom::MCDicom ds;
        tavren::media::testing::FileSpec spec;
        tavren::media::testing::Fill(ds, spec);
        Put(ds, 0x0008, 0x0005, image.charset);
        tavren::dicom::MCDicomTag name;
        // Put passes no character set, so the name is built by hand here to have the UTF-8 text
        // encoded in the set that the file declares. It replaces the name from Fill.
        ASSERT_TRUE(name.ConstructFromText(0x0010, 0x0010, image.name, image.charset));
        ds.SetTag(&name);
        ds.PrepareForSave();
        ds.SaveFile((dir / image.file).string());
    }
    const auto found = [&](const std::string& name) {
        FileSearchCriteria c;
        c.criteriaOn = true;
        c.patientName = name;
        std::vector<std::string> names;
        FileSearch search;
        search.onRow = [&](const FileSearchRow& row, tavren::imaging::MCDicomFile&) {
            names.push_back(fs::path(row.path).filename().string());
        };
        search.Search(dir.path().string(), false, false, c);
        // Sorting leaves the order of the walk out of this test.
        std::sort(names.begin(), names.end());
        return names;
    };
    // The same letters are stored as different bytes in latin1 and utf8, and in different case, so
    // one pattern finds both only if names are decoded before they are folded.
    EXPECT_EQ(found("*J\xC3\x89R\xC3\x94ME*"), (std::vector<std::string>{"latin1", "utf8"}));
    EXPECT_EQ(found("j\xC3\xa9r\xC3\xb4me*"), (std::vector<std::string>{"latin1", "utf8"}));
    EXPECT_EQ(found("\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD*"), (std::vector<std::string>{"cyrillic"}));
}

TEST_F(FileSearchTree, TagModeReadsTheValue)
{
    // Opening and deleting the folder makes the expected lists the same whether or not the user
    // could have read it.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    fs::remove_all(dir / "locked");
    FileSearchCriteria c;
    c.valueColumn = true;
    std::map<std::string, std::string> values;
    EXPECT_EQ(Run(c, &values), Names({"IM_a", "Im_c", "im_B"}));
    // No tag has been chosen yet, so the files are listed with an empty value.
    EXPECT_EQ(values["IM_a"], "");

    // im_B holds the physician only inside a sequence item, which does not count.
    tavren::imaging::MCDicomFile nested;
    // Proves that the nested physician really reached the disk; without it, the search below would
    // skip im_B for the wrong reason.
    ASSERT_TRUE(nested.OpenHeader((dir / "Sub" / "im_B").string()));
    const tavren::dicom::MCDicomTag* sequence = nested.dicom.FindTag(0x0008, 0x1052);
    ASSERT_TRUE(sequence && sequence->GetChildCount() == 1);
    // The arguments are the item index, then the element, then the group, the reverse of the usual
    // order.
    ASSERT_TRUE(sequence->FindInItem(0, 0x1050, 0x0008));
    c.searchedGroup = 0x0008;
    c.searchedElement = 0x1050;
    // Even with no pattern, files lacking the tag at the top level are dropped.
    EXPECT_EQ(Run(c, &values), Names({"IM_a"}));
    EXPECT_EQ(values["IM_a"], "Smith");
    // A plain value is found whatever its case; a pattern compares with the value as written.
    c.valuePattern = "SMITH";
    EXPECT_EQ(Run(c), Names({"IM_a"}));
    c.valuePattern = "S*";
    EXPECT_EQ(Run(c), Names({"IM_a"}));
    // "Smith" has a small m, so this pattern fails at its second letter, where "S*" had passed.
    c.valuePattern = "SM*";
    EXPECT_EQ(Run(c), Names());
    c.valuePattern = "X*";
    EXPECT_EQ(Run(c), Names());
}

TEST_F(FileSearchTree, StopKeepsTheRowsFoundSoFar)
{
    FileSearch search;
    int rows = 0;
    std::vector<std::string> statuses;
    search.onRow = [&](const FileSearchRow&, tavren::imaging::MCDicomFile&) { ++rows; };
    search.onStatus = [&](const std::string& text) {
        statuses.push_back(text);
        // Stop is called from inside the callback while Search is still running. A second row must
        // not follow, but the closing status still does.
        if (rows == 1)
            search.Stop();
    };
    search.Search(dir.path().string(), true, false, FileSearchCriteria());
    EXPECT_EQ(rows, 1);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Search (1) : " + (dir / "IM_a").string());
    EXPECT_EQ(statuses.back(), "Finished!");
    EXPECT_FALSE(search.IsRunning());
}

TEST_F(FileSearchTree, ToolListsWhatTheSearchFinds)
{
    fs::permissions(dir / "locked", fs::perms::owner_all);
    fs::remove_all(dir / "locked");
    const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
    const std::string root = dir.path().string();
    std::string out;
    ASSERT_EQ(tavren::test::RunProgram({zvtool, "search", root, "--subfolders"}, &out), 0);
    EXPECT_EQ(out, root + "/IM_a\n" + root + "/Sub/Deeper/Im_c\n" + root + "/Sub/im_B\n");
    out.clear();
    ASSERT_EQ(tavren::test::RunProgram({zvtool, "search", root}, &out), 0);
    EXPECT_EQ(out, root + "/IM_a\n");
    out.clear();
    // IM_a is dated exactly on the bound and stays; Doe^John fits the pattern but has no date.
    ASSERT_EQ(tavren::test::RunProgram({zvtool, "search", root, "--subfolders", "--patient", "doe*", "--to",
                                        "2024.01.01"},
                                       &out),
              0);
    EXPECT_EQ(out, root + "/IM_a\n");
    out.clear();
    // With a tag given, a tab and the value follow the path. Roe^Richard has no J and is left out.
    ASSERT_EQ(tavren::test::RunProgram({zvtool, "search", root, "--subfolders", "--tag", "0010,0010", "--value", "*J*"},
                                       &out),
              0);
    EXPECT_EQ(out, root + "/IM_a\tDoe^Jane\n" + root + "/Sub/Deeper/Im_c\tDoe^John\n");
    out.clear();
    ASSERT_EQ(tavren::test::RunProgram({zvtool, "search", root, "--subfolders", "--tag", "0008,1050"}, &out), 0);
    EXPECT_EQ(out, root + "/IM_a\tSmith\n");
    // A tag without its element number is a usage error, told apart by exit code 2.
    EXPECT_EQ(tavren::test::RunProgram({zvtool, "search", root, "--tag", "0010"}, nullptr), 2);
}

}  // namespace
