// User dictionary files read and saved as the dictionary editor does, through the core and
// through `zvtool dictfile`; what is saved loads back through the DICOM core's loader.
#include "viewer/header/DictionaryFile.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/testing/TestSupport.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavren::header {
namespace {

// Binary mode keeps CR LF pairs and Latin-1 bytes as they are on disk. A file that cannot be
// opened reads as an empty string.
std::string FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are on disk before the next step reads them.
void PutBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

class DictionaryFile : public ::testing::Test {
protected:
    // The dictionary is shared by the whole process and one test loads a user file into it, so the
    // default is loaded again after each test.
    void TearDown() override { dicom::LoadDicomDictionary(); }
    test::TempDir dir_;
};

TEST_F(DictionaryFile, SavedLinesAreOnePerPairInOrderWithBuiltInFallbacks) {
    // The rows are deliberately out of order and contain a repeated pair, since sorting and
    // dropping duplicates is the writer's job.
    const std::vector<DictionaryRow> rows = {
        {0x0011, 0x1010, "US", "Later group first"},
        {0x0009, 0x1001, "LO", "My private tag"},
        {0x0009, 0x1002, "SH", "Replaced"},
        {0x0009, 0x0000, "UL", "Group length"},  // never written
        {0x0010, 0x0010, "", ""},                  // both from the built-in dictionary
        {0x0009, 0x1002, "DS", "Two\r\nlines"},    // the later row for the pair wins
        {0x0009, 0x1003, "LOX", std::string(300, 'd')},
        {0x0009, 0x1004, "LO", "M\xC3\xBCller 100%s"},
        {0x0009, 0x1005, "", "No VR given"},
    };
    // Numbers are written in hex without leading zeros. A VR is cut to two characters and a
    // description to 128, and CR and LF each become a space. UTF-8 C3 BC turns into the single
    // Latin-1 byte FC, and "%s" must come through as plain text. A pair without a VR that the
    // dictionary does not know gets UN.
    EXPECT_EQ(DictionaryFileText(rows),
              "9 1001 LO My private tag\r\n"
              "9 1002 DS Two  lines\r\n"
              "9 1003 LO " + std::string(128, 'd') + "\r\n"
              "9 1004 LO M\xFCller 100%s\r\n"
              "9 1005 UN No VR given\r\n"
              "10 10 PN Patient's Name\r\n"
              "11 1010 US Later group first\r\n");
}

TEST_F(DictionaryFile, ReadingSkipsBlankLinesAndCutsLongLinesAndFields) {
    const auto path = dir_ / "user.dic";
    // The 3000-character description and the 500-character VR test the field limits: what is left
    // over must not spill into the next field or be taken for another line.
    const std::string longLine = "0009 1010 LO " + std::string(3000, 'w') + "\r\n" + "0009 1011 " +
                                 std::string(500, 'V') + " wide VR\r\n";
    PutBytes(path,
               "0009 1001 LO My private tag\r\n"
               "0x0009 1002 sh lower case\r\n"
               "\r\n"
               "   \r\n"
               "0009 1003 LO after the blank lines\r\n" +
                   longLine +
                   "not an entry\r\n"
                   "0009\r\n"
                   "0010 0010\r\n"
                   "0009 1004 UT " +
                   std::string(140, 'x') + " tail\r\n"
                                           "0009 1001 LO The later line wins\r\n");
    const auto rows = ReadDictionaryFile(path.string());
    ASSERT_TRUE(rows.has_value());
    // Seven pairs remain: the blank lines, "not an entry" and the lone "0009" give no row, and the
    // second line for 0009,1001 replaces the first.
    ASSERT_EQ(rows->size(), 7u);
    // The rows come back sorted by pair, not in file order. The VR keeps its letter case but is
    // cut to two characters, and a description is cut to 129 here, against 128 on saving.
    const std::vector<std::pair<std::uint32_t, std::string>> expect = {
        {0x00091001, "LO|The later line wins"}, {0x00091002, "sh|lower case"},
        {0x00091003, "LO|after the blank lines"}, {0x00091004, "UT|" + std::string(129, 'x')},
        {0x00091010, "LO|" + std::string(129, 'w')}, {0x00091011, "VV|wide VR"},
        {0x00100010, "PN|Patient's Name"}};
    for (std::size_t i = 0; i < expect.size(); ++i) {
        const DictionaryRow& r = (*rows)[i];
        // Group and element packed into one number, so 0009 and 1001 make 0x00091001.
        EXPECT_EQ((std::uint32_t(r.group) << 16) | r.element, expect[i].first) << i;
        EXPECT_EQ(r.vr + "|" + r.description, expect[i].second) << i;
    }
    // A file that cannot be read gives no value at all, which a caller can tell apart from a file
    // without entries.
    EXPECT_FALSE(ReadDictionaryFile((dir_ / "missing.dic").string()).has_value());
    EXPECT_FALSE(ReadDictionaryFile("").has_value());
}

TEST_F(DictionaryFile, ToolSavesWhatTheCoreLoaderReadsBackTheSame) {
    const auto in = dir_ / "in.dic";
    const auto out = dir_ / "out.dic";
    PutBytes(in,
               "0009 1001 LO My private tag\n"
               "0009 1005 LO Caf\xE9 note\n"
               "\n"
               "0009 1002 SH Second\n"
               "0009 0000 UL Length\n");
    // The old content is longer than the new, so any remains of it after the save would show up in
    // the byte comparison.
    PutBytes(out, std::string(500, 'o') + "\r\nold line\r\n");
    const std::string tool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
    ASSERT_EQ(test::RunProgram({tool, "dictfile", in.string(), out.string()}), 0);
    EXPECT_EQ(FileBytes(out), "9 1001 LO My private tag\r\n9 1002 SH Second\r\n9 1005 LO Caf\xE9 note\r\n");
    // The failed run names the same output file, and the load that follows needs it still intact.
    EXPECT_NE(test::RunProgram({tool, "dictfile", (dir_ / "none.dic").string(), out.string()}), 0);

    ASSERT_TRUE(dicom::LoadDicomDictionary(out.string().c_str()));
    const auto read = ReadDictionaryFile(in.string());
    ASSERT_TRUE(read.has_value());
    for (const DictionaryRow& row : *read) {
        // Group length rows are read but not saved, so the loaded dictionary need not have them.
        if (row.element == 0) continue;
        const dicom::MCDicomDictEntry* e = dicom::FindDictionaryEntry(row.group, row.element);
        ASSERT_NE(e, nullptr) << row.element;
        EXPECT_EQ(e->vr, row.vr);
        EXPECT_EQ(e->name, row.description);
    }
    // The Latin-1 byte E9 on disk becomes UTF-8 C3 A9 in memory.
    EXPECT_EQ(dicom::FindDictionaryEntry(0x0009, 0x1005)->name, "Caf\xC3\xA9 note");
}

TEST_F(DictionaryFile, FailedWriteKeepsTheOldFile) {
    const auto path = dir_ / "keep.dic";
    PutBytes(path, "9 1001 LO Old\r\n");
    const std::vector<DictionaryRow> rows = {{0x0009, 0x1001, "LO", "New"}};
    // With the last argument true, a file that does not exist yet is refused and not created.
    EXPECT_FALSE(WriteDictionaryFile((dir_ / "absent.dic").string(), rows, true));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.dic"));
    // A folder in the file's place cannot be replaced, even by root.
    std::filesystem::create_directories(dir_ / "folder.dic");
    EXPECT_FALSE(WriteDictionaryFile((dir_ / "folder.dic").string(), rows, true));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.dic"));
    ::chmod(path.c_str(), 0444);
    // A read-only file is still replaced, and the result is writable by its owner.
    ASSERT_TRUE(WriteDictionaryFile(path.string(), rows, true));
    EXPECT_EQ(FileBytes(path), "9 1001 LO New\r\n");
    EXPECT_NE(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
}

}  // namespace
}  // namespace tavren::header
