/*
 * Checks how the elements of a DICOM file map to byte ranges and how a byte offset maps back to an
 * element. TagRanges lists each element's tag offset, value offset, last byte and nesting depth,
 * and RangeIndexAt looks an offset up in that list. The small sample files cover header sizes and
 * nesting, a Python script compares the ranges with pydicom's, and the command line tool is run on
 * a sparse file past 4 GiB to check offsets that need 64 bits and the memory used.
 */
#include "viewer/header/TagRanges.h"

#include "platform/testing/TestSupport.h"
#include "viewer/header/tests/LargeDicom.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"
#include "viewer/imaging/tests/PythonCheck.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

namespace tavren::header {
namespace {

const std::string kRangeFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

// A header of 8 bytes is tag 4, VR 2 and length 2 in explicit VR, or tag 4 and length 4 in
// implicit. OB and OW in explicit VR take 12: tag 4, VR 2, reserved 2, length 4. The meta
// information is explicit even in an implicit file, hence the 12 in the last row.
TEST(TagRanges, HeaderSizeFollowsVrAndEncoding) {
    struct Case {
        const char* file;
        std::uint16_t group, element;
        int header;
    } cases[] = {
        {"CT_small.dcm", 0x0008, 0x0016, 8},    // UI, explicit
        {"CT_small.dcm", 0x7FE0, 0x0010, 12},   // OW, explicit
        {"CT_small.dcm", 0x0002, 0x0001, 12},   // OB in the meta information
        {"MR_small_implicit.dcm", 0x7FE0, 0x0010, 8},
        {"MR_small_implicit.dcm", 0x0002, 0x0001, 12},
    };
    for (const Case& c : cases) {
        dicom::MCDicom ds;
        ASSERT_TRUE(ds.OpenDirect(kRangeFiles + c.file)) << c.file;
        const auto ranges = TagRanges(ds);
        // Items of a sequence may repeat a tag of the top level, so only depth 0 is searched.
        const auto it = std::find_if(ranges.begin(), ranges.end(), [&](const TagRange& r) {
            return r.depth == 0 && r.tag->group == c.group && r.tag->element == c.element;
        });
        ASSERT_NE(it, ranges.end()) << c.file;
        EXPECT_EQ(it->valueOffset - it->tagOffset, c.header) << c.file << " " << c.element;
        // lastByte is inclusive: a value of 4 bytes at offset 100 ends at 103.
        EXPECT_EQ(it->lastByte, it->valueOffset + std::int64_t(it->tag->GetLength()) - 1);
        EXPECT_EQ(RangeIndexAt(ranges, it->tagOffset), it - ranges.begin());
    }
}

TEST(TagRanges, ClickInsideAnItemFindsTheSequence) {
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(kRangeFiles + "nested_priv_SQ.dcm"));
    const auto ranges = TagRanges(ds);
    const auto inner = std::find_if(ranges.begin(), ranges.end(), [](const TagRange& r) { return r.depth >= 2; });
    ASSERT_NE(inner, ranges.end());
    const int found = RangeIndexAt(ranges, inner->valueOffset);
    ASSERT_GE(found, 0);
    // The offset lies in an element at least two levels down, yet the lookup answers with the
    // outermost sequence around it.
    EXPECT_EQ(ranges[std::size_t(found)].depth, 0);
    EXPECT_EQ(RangeIndexAt(ranges, -1), -1);
    EXPECT_EQ(RangeIndexAt(ranges, 0), -1);  // the preamble belongs to no element
}

TEST(TagRanges, AgreeWithPydicom) {
    imaging::testing::RunPythonCheck("viewer/header/tests/tagrange_check.py", "pydicom", "tagrange");
}

// The tools that list, dump or compare elements read a file past 4 GiB (sparse) at the cost of its
// elements, not its bytes, and give its lengths and offsets as the file has them.
TEST(TagRanges, ToolsListAFilePastFourGiBWithoutHoldingIt) {
    tavren::test::TempDir dir;
    const auto file = (dir / "large.dcm").string(), other = (dir / "other.dcm").string();
    const tavren::test::LargeDicom made = tavren::test::WriteLargeDicom(file);
    tavren::test::WriteLargeDicom(other);
    // Opening for both reading and writing keeps the contents. Offset 4 MiB lies in Pixel Data,
    // which starts a little past 2 MiB, so the two files differ in one pixel byte.
    std::fstream(other, std::ios::in | std::ios::out | std::ios::binary).seekp(1 << 22) << 'x';
    const std::string tool = TAVREN_BINARY_DIR "/bin/zvtool";
    // The padding's tag is at 4294967548, and its OB header takes 12 bytes, which leaves
    // 4294972164 - 4294967548 - 12 = 4604 for the value.
    const std::string padding = std::to_string(made.padding), tail = std::to_string(made.size - made.padding - 12);
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> says;  // on standard output, or in the file written
    } cases[] = {
        {{"tags", file}, {"0 (7fe0,0010) OB 4292870144", "0 (fffc,fffc) OB " + tail}},
        {{"dump", file}, {"Length: 4292870144"}},
        {{"tagrange", file},
         {"0 (FFFC,FFFC) " + padding + " " + std::to_string(made.padding + 12) + " " + tail + " 4294972163"}},
        {{"compare", file, other, (dir / "report.html").string()}, {"4292870144", "#ffdddd"}},
        {{"export-header", file, (dir / "header.txt").string()}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args{tool};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        ASSERT_EQ(tavren::test::RunProgram(args, &out), 0);
        // The compare tool writes its result to the report named last, so that text is searched in
        // place of the output.
        if (c.args[0] == "compare") {
            std::ifstream in(c.args.back());
            out.assign(std::istreambuf_iterator<char>(in), {});
        }
        for (const std::string& said : c.says) EXPECT_NE(out.find(said), std::string::npos) << said;
    }
    rusage children {};
    ::getrusage(RUSAGE_CHILDREN, &children);
    // On Linux ru_maxrss is in kB, so the limit is 200 MiB. It is the peak of the largest child
    // waited for so far, which takes in children of tests run earlier in the same process.
    EXPECT_LT(children.ru_maxrss, 200 * 1024) << "kB at the largest tool's peak";
}

}  // namespace
}  // namespace tavren::header
