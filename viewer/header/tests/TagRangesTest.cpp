#include "viewer/header/TagRanges.h"

#include "viewer/imaging/tests/PythonCheck.h"

#include <gtest/gtest.h>

namespace tavren::header {
namespace {

const std::string kRangeFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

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
        const auto it = std::find_if(ranges.begin(), ranges.end(), [&](const TagRange& r) {
            return r.depth == 0 && r.tag->group == c.group && r.tag->element == c.element;
        });
        ASSERT_NE(it, ranges.end()) << c.file;
        EXPECT_EQ(it->valueOffset - it->tagOffset, c.header) << c.file << " " << c.element;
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
    EXPECT_EQ(ranges[std::size_t(found)].depth, 0);
    EXPECT_EQ(RangeIndexAt(ranges, -1), -1);
    EXPECT_EQ(RangeIndexAt(ranges, 0), -1);  // the preamble belongs to no element
}

TEST(TagRanges, AgreeWithPydicom) {
    imaging::testing::RunPythonCheck("viewer/header/tests/tagrange_check.py", "pydicom", "tagrange");
}

}  // namespace
}  // namespace tavren::header
