/*
 * Checks how two DICOM files are compared, from single tags up to the finished HTML report. Tests
 * merge hand-made tag lists, compare elements of pydicom's sample files and of sparse files beyond
 * 4 GiB, and read the report back as text. The report tests share a fixture that edits one of two
 * identical copies, so the expected differences are known beforehand. The last test runs the
 * command line tool and judges it by exit status and output file.
 */
#include "viewer/header/FileComparison.h"

#include "platform/testing/TestSupport.h"
#include "viewer/header/HeaderRead.h"
#include "viewer/header/tests/LargeDicom.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace tavren::header {
namespace {

// File names are appended directly, so the trailing slash is needed.
const std::string kComparisonFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

// Makes an element with a short text value. The tests that look at order or presence leave the
// default, as the content plays no part there.
std::unique_ptr<MCDicomTag> Tag(std::uint16_t g, std::uint16_t e, const std::string& value = "X") {
    auto t = std::make_unique<MCDicomTag>(g, e);
    t->SetTagAndValue(g, e, std::uint32_t(value.size()), value.data());
    return t;
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileComparison, MergesByTagNumberWithOneSidedRows) {
    // Both lists are filled in ascending tag order, as the tags of a file are.
    TagVector left, right;
    left.push_back(Tag(0x0008, 0x0020));
    left.push_back(Tag(0x0010, 0x0010));
    right.push_back(Tag(0x0008, 0x0020));
    right.push_back(Tag(0x0008, 0x0030));
    // The walk pairs equal numbers and otherwise takes the lower one: 0008,0020 from both, then
    // 0008,0030 from the right, then 0010,0010 from the left. The side that lacks a tag is null in
    // its row.
    const auto rows = MergeTags(&left, &right);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].element, 0x0020);
    EXPECT_TRUE(rows[0].left && rows[0].right);
    EXPECT_EQ(rows[1].element, 0x0030);
    EXPECT_TRUE(!rows[1].left && rows[1].right);
    EXPECT_EQ(rows[2].group, 0x0010);
    EXPECT_TRUE(rows[2].left && !rows[2].right);
    // One side only, and the tags past the end of the shorter list.
    EXPECT_EQ(MergeTags(&left, nullptr).size(), 2u);
    // 0020,000D lies beyond the last left tag, so it can only come out if the rest of the longer
    // list is still taken after the shorter one ends.
    right.push_back(Tag(0x0020, 0x000D));
    EXPECT_EQ(MergeTags(&left, &right).back().group, 0x0020);

    std::uint16_t g = 0, e = 0;
    // The text form, with its comma and space, has to parse back to the same two numbers.
    EXPECT_TRUE(ParseTagText(TagText(0x7FE0, 0x0010), g, e));
    EXPECT_EQ(g, 0x7FE0);
    EXPECT_EQ(e, 0x0010);
    EXPECT_EQ(TagText(0x0008, 0x0020), "0008, 0020");
}

TEST(FileComparison, CompareTagsLooksAtValuesFramesAndFragments) {
    struct Case {
        const char* name;
        const char* left;
        const char* right;
        bool equal;
    } cases[] = {
        {"same native pixels", "CT_small.dcm", "CT_small.dcm", true},
        {"other native pixels", "CT_small.dcm", "MR_small.dcm", false},
        {"same fragments", "JPEG2000.dcm", "JPEG2000.dcm", true},
        {"other fragments", "MR_small_RLE.dcm", "MR_small_jp2klossless.dcm", false},
    };
    for (const Case& c : cases) {
        MCDicomFile a, b;
        ASSERT_TRUE(a.OpenDirect(kComparisonFiles + c.left, false)) << c.name;
        ASSERT_TRUE(b.OpenDirect(kComparisonFiles + c.right, false)) << c.name;
        // Both files are passed along with their tags. The cases cover native frames as well as
        // compressed fragments, each once equal and once different.
        EXPECT_EQ(MCDicomFile::CompareTags(&a, a.dicom.FindTag(0x7FE0, 0x0010), &b, b.dicom.FindTag(0x7FE0, 0x0010)),
                  c.equal)
            << c.name;
    }
    // The same length but other pixel bytes.
    MCDicomFile a, b;
    ASSERT_TRUE(a.OpenDirect(kComparisonFiles + "CT_small.dcm", false));
    ASSERT_TRUE(b.OpenDirect(kComparisonFiles + "CT_small.dcm", false));
    auto* pixels = static_cast<dicom::MCFrameDataTag*>(b.dicom.FindTag(0x7FE0, 0x0010));
    // The cast pointer is used as frame data only after IsFrameData has confirmed the kind and the
    // frame count shows that frame 0 exists.
    ASSERT_TRUE(pixels && pixels->IsFrameData() && pixels->GetFrameCount() == 1);
    // Flipping one bit changes the byte whatever it was, and the length stays the same, so only a
    // comparison of the bytes themselves can notice it.
    pixels->GetFrame(0)[100] ^= 1;
    EXPECT_FALSE(MCDicomFile::CompareTags(&a, a.dicom.FindTag(0x7FE0, 0x0010), &b, pixels));
    // A tag missing on one side counts as different.
    EXPECT_FALSE(MCDicomFile::CompareTags(&a, a.dicom.FindTag(0x0010, 0x0010), &b, nullptr));

    // A length field beyond the value bytes held: compared as far as the bytes go, never past.
    auto shortLeft = Tag(0x0009, 0x0010, "ABCD"), shortRight = Tag(0x0009, 0x0010, "ABCD");
    shortLeft->shortLength = shortRight->shortLength = 0;
    // Both length fields claim 4096 bytes while four are held, so trusting the field would read
    // beyond the buffer.
    shortLeft->longLength = shortRight->longLength = 4096;
    EXPECT_TRUE(MCDicomFile::CompareTags(&a, shortLeft.get(), &b, shortRight.get()));
    // Five bytes against four now differ although the two length fields still agree.
    shortRight->value.push_back('E');
    EXPECT_FALSE(MCDicomFile::CompareTags(&a, shortLeft.get(), &b, shortRight.get()));
}

// Files past 4 GiB (sparse) are read with their long values left in them and compared a piece at
// a time, neither held: a value of 2 MiB lying past 2^32 compares equal with itself and differs by
// one byte after its first MiB; Pixel Data of 4 GiB differs by a byte near its start; the lengths
// read as the files have them.
TEST(FileComparison, FilesPastFourGiBAreComparedAPieceAtATime) {
    tavren::test::TempDir dir;
    // 4 GiB plus 3 MiB, computed in 64 bits since a 32-bit shift by 32 would not work.
    const std::uint64_t size = (std::uint64_t(1) << 32) + (3 << 20);
    const tavren::test::LargeDicom made = tavren::test::WriteLargeDicom(dir / "a.dcm", size);
    tavren::test::WriteLargeDicom(dir / "same.dcm", size);
    tavren::test::WriteLargeDicom(dir / "padding.dcm", size);
    tavren::test::WriteLargeDicom(dir / "pixels.dcm", size);
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // The peak never goes down, so it is taken after the files are written; whatever memory that
    // needed is then part of the baseline.
    const long peakBefore = usage.ru_maxrss;
    MCDicomFile a, same, padding, pixels;
    for (auto [file, name] : {std::pair{&a, "a.dcm"}, std::pair{&same, "same.dcm"}, std::pair{&padding, "padding.dcm"},
                              std::pair{&pixels, "pixels.dcm"}})
        ASSERT_TRUE(ReadElements(*file, (dir / name).string())) << name;
    // Opening for both input and output changes one byte in place; opening for output alone would
    // truncate the file.
    const auto poke = [&dir](const char* name, std::uint64_t offset) {
        std::fstream f(dir / name, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f << 'x';
    };
    // 3 << 19 is 1.5 MiB, which puts the change in the second MiB of the value. The files were
    // read before this point, so the comparison must fetch the bytes from disk to see it.
    poke("padding.dcm", made.padding + 12 + (3 << 19));
    // All four files are written with the same size and layout, so the offset found in the first
    // one holds for this one too.
    poke("pixels.dcm", a.dicom.FindTag(0x7FE0, 0x0010)->valueOffset + 10);
    const auto compare = [&a](MCDicomFile& other, std::uint16_t g, std::uint16_t e) {
        return MCDicomFile::CompareTags(&a, a.dicom.FindTag(g, e), &other, other.dicom.FindTag(g, e));
    };
    EXPECT_TRUE(compare(same, 0xFFFC, 0xFFFC));
    EXPECT_FALSE(compare(padding, 0xFFFC, 0xFFFC));
    EXPECT_FALSE(compare(pixels, 0x7FE0, 0x0010));
    // An element away from the changed byte still compares equal, so the difference above belongs
    // to the pixel data and not to the file as a whole.
    EXPECT_TRUE(compare(pixels, 0x0029, 0x1010));
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports the peak in kB, so the limit is 100 MiB, far below the 4 GiB that holding one
    // pixel value would take.
    EXPECT_LT(usage.ru_maxrss - peakBefore, 100 * 1024) << "kB more at the peak";
    // The length is above 2^31; a signed 32-bit reading would show -2097152.
    EXPECT_EQ(LengthText(a.dicom.FindTag(0x7FE0, 0x0010)), "4292870144");
    EXPECT_GT(a.dicom.FindTag(0xFFFC, 0xFFFC)->valueOffset, std::uint64_t(1) << 32);
}

class ComparisonReport : public ::testing::Test {
protected:
    // Starts from two identical copies and gives the right one a difference of each kind: a
    // changed name, an erased 0008,0090 and an inserted empty 0010,2180. The -nb option keeps
    // dcmodify from leaving a backup file.
    void SetUp() override {
        if (std::system("command -v dcmodify >/dev/null 2>&1") != 0)
            TAVREN_MISSING_TOOL() << "dcmodify is not installed";
        left_ = dir_ / "left.dcm";
        right_ = dir_ / "right.dcm";
        std::filesystem::copy_file(kComparisonFiles + "CT_small.dcm", left_);
        std::filesystem::copy_file(kComparisonFiles + "CT_small.dcm", right_);
        const std::string cmd = "dcmodify -nb -m '(0010,0010)=AB' -e '(0008,0090)' -i '(0010,2180)=' " +
                                right_.string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_TRUE(a_.OpenDirect(left_.string(), false));
        ASSERT_TRUE(b_.OpenDirect(right_.string(), false));
    }
    test::TempDir dir_;
    std::filesystem::path left_, right_;
    MCDicomFile a_, b_;
};

TEST_F(ComparisonReport, RowsColoursValuesAndLineEnds) {
    const auto out = dir_ / "comparison.html";
    ASSERT_TRUE(WriteComparisonReport(out.string(), &a_, left_.string(), &b_, right_.string()));
    const std::string page = ReadAll(out);
    ASSERT_FALSE(page.empty());
    // CR LF line ends only, no final line break.
    for (std::size_t i = page.find('\n'); i != std::string::npos; i = page.find('\n', i + 1))
        ASSERT_EQ(page[i - 1], '\r') << "bare line feed at " << i;
    EXPECT_EQ(page.substr(page.size() - 7), "</HTML>");
    EXPECT_NE(page.find("font-size:90%;"), std::string::npos);

    // One row per tag of either file, ascending.
    std::regex rowTag("<TR bgcolor=\"#ffffee\">\r\n<TD>([0-9A-F]{4}),([0-9A-F]{4})</TD>");
    std::vector<std::uint32_t> tags;
    // Each match gives one tag number, packed as group << 16 | element so that numeric order is
    // tag order.
    for (std::sregex_iterator it(page.begin(), page.end(), rowTag), end; it != end; ++it)
        tags.push_back(std::stoul((*it)[1].str(), nullptr, 16) << 16 | std::stoul((*it)[2].str(), nullptr, 16));
    const auto rows = MergeTags(&a_.dicom.Tags(), &b_.dicom.Tags());
    ASSERT_EQ(tags.size(), rows.size());
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    // The erased tag still has its row from the left file and the inserted one adds a row, which
    // makes one more than the left file has tags.
    EXPECT_EQ(rows.size(), a_.dicom.Tags().size() + 1);

    // Cuts out the text from a row's number cell to its end. The bgcolor of the TR itself lies
    // before that, so a colour found in the result belongs to a cell.
    auto rowOf = [&](const char* number) {
        const std::size_t at = page.find(std::string("<TD>") + number + "</TD>");
        return at == std::string::npos ? std::string() : page.substr(at, page.find("</TR>", at) - at);
    };
    const std::string name = rowOf("0010,0010");
    std::size_t pink = 0;
    for (std::size_t i = name.find("#ffdddd"); i != std::string::npos; i = name.find("#ffdddd", i + 1)) ++pink;
    // Four coloured cells: two for each file.
    EXPECT_EQ(pink, 4u) << name;
    // Values are written as character codes, so "AB" appears as 65 and 66.
    EXPECT_NE(name.find(">&#65&#66</TD>"), std::string::npos) << name;
    const std::string removed = rowOf("0008,0090");
    EXPECT_NE(removed.find("<TD bgcolor=\"#ddffdd\">"), std::string::npos) << removed;
    EXPECT_NE(removed.find("\r\n<TD>&nbsp</TD>\r\n<TD>&nbsp</TD>"), std::string::npos) << removed;
    const std::string added = rowOf("0010,2180");
    // The inserted element is empty but present: its length reads 0 and its value cell is blank,
    // both in the right-only colour.
    EXPECT_NE(added.find("<TD bgcolor=\"#bbeeff\">0</TD>"), std::string::npos) << added;
    EXPECT_NE(added.find("<TD bgcolor=\"#bbeeff\">&nbsp</TD>"), std::string::npos) << added;
    EXPECT_EQ(rowOf("0008,0060").find("bgcolor"), std::string::npos);
}

TEST_F(ComparisonReport, PathsAreEscapedUtf8AndValuesOneReferenceACharacter) {
    // The names serve as text for the heading; no files with these names have to exist.
    const std::string odd = (dir_ / "a<b>&\"c.dcm").string();
    const std::string accented = (dir_ / "caf\xC3\xA9.dcm").string();
    const std::string page = ComparisonReportHtml(&a_, odd, &b_, accented);
    EXPECT_EQ(page.find("a<b>"), std::string::npos);
    EXPECT_NE(page.find("Left File: " + (dir_ / "a&lt;b&gt;&amp;&quot;c.dcm").string() + "</FONT>"),
              std::string::npos);
    EXPECT_NE(page.find("Right File: " + accented + "</FONT>"), std::string::npos);

    // A character outside the basic plane is one reference; markup in a value is a reference too.
    MCDicomTag charset(0x0008, 0x0005);
    const std::string utf8 = "ISO_IR 192";
    charset.SetTagAndValue(0x0008, 0x0005, std::uint32_t(utf8.size()), utf8.data());
    // The character set is changed first, so that the name bytes set below are decoded as UTF-8.
    ASSERT_TRUE(b_.dicom.SetTag(&charset));
    const std::string text = "<\xF0\x9D\x84\x9E";
    ASSERT_TRUE(b_.dicom.FindTag(0x0010, 0x0010)->SetTagAndValue(0x0010, 0x0010, std::uint32_t(text.size()),
                                                                  text.data()));
    const std::string page2 = ComparisonReportHtml(&a_, "l", &b_, "r");
    // F0 9D 84 9E is U+1D11E, decimal 119070, and must not be split into two surrogate references.
    // The value has five bytes, so it is padded to an even length, which accounts for the final
    // 32, a space.
    EXPECT_NE(page2.find(">&#60&#119070&#32</TD>"), std::string::npos) << page2.substr(page2.find("0010,0010"), 300);
    // References and the empty cells' "&nbsp" stand without a closing semicolon (the apostrophe
    // of a description is markup escaped as such).
    const std::regex closed("&#(?!39;)[0-9]+;|&nbsp;");
    for (const std::string* p : {&page, &page2})
        EXPECT_FALSE(std::regex_search(*p, closed)) << *p;
    // Without a second file there is no report text, and a path in a missing folder makes the
    // writing fail.
    EXPECT_TRUE(ComparisonReportHtml(&a_, "l", nullptr, "r").empty());
    EXPECT_FALSE(WriteComparisonReport((dir_ / "missing" / "x.html").string(), &a_, "l", &b_, "r"));
}

}  // namespace
}  // namespace tavren::header

namespace tavren::header {
namespace {

// kComparisonFiles and ReadAll are visible here because the unnamed namespace is the same one
// throughout a source file.
TEST(ComparisonTool, WritesTheReportOrFails) {
    test::TempDir dir;
    const std::string tool = TAVREN_BINARY_DIR "/bin/zvtool";
    const std::string a = kComparisonFiles + "CT_small.dcm", b = kComparisonFiles + "MR_small.dcm";
    const auto out = dir / "out.html";
    EXPECT_EQ(std::system((tool + " compare " + a + " " + b + " " + out.string() + " 2>/dev/null").c_str()), 0);
    const std::string page = ReadAll(out);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // page begins.
    EXPECT_EQ(page.rfind("<HTML>\r\n", 0), 0u);
    EXPECT_NE(page.find("Right File: " + b + "</FONT>"), std::string::npos);
    // An input that is not DICOM must give a failing exit status and leave no output file behind.
    EXPECT_NE(std::system((tool + " compare " + a + " /etc/hostname " + (dir / "x.html").string() + " 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.html"));
    // Here both inputs are readable and the folder for the output is missing, so the failure comes
    // from the writing.
    EXPECT_NE(std::system((tool + " compare " + a + " " + b + " " + (dir / "no" / "x.html").string() + " 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace tavren::header
