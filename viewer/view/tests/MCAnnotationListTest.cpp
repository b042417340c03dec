#include "viewer/view/MCAnnotationList.h"

#include <gtest/gtest.h>

namespace tavren::view {
namespace {

// Two states: one annotation, then two.
void Fill(MCAnnotationList& list)
{
    for (int count = 1; count <= 2; ++count) {
        auto snapshot = std::make_unique<MCAnnotationSnapshot>();
        for (int i = 0; i < count; ++i) {
            auto record = std::make_unique<MCAnnotation>(3);
            record->m_nFontSize = 14;
            snapshot->m_ppItems.push_back(std::move(record));
        }
        snapshot->m_ppItems.push_back(nullptr);  // a record that could not be allocated
        list.m_ppSnapshots.push_back(std::move(snapshot));
    }
    list.m_nSnapshotIndex = 1;
}

TEST(MCAnnotationList, SizeChangesKeepOrDropTheAnnotations)
{
    MCAnnotationList list;
    EXPECT_EQ(list.m_nDefaultFontSize, 14);
    EXPECT_EQ(list.GetCount(), 0);
    list.SetImageSize(100, 80);
    Fill(list);

    // Enlarging (or keeping) the size keeps everything and bounds the records anew.
    list.SetImageSize(120, 80);
    EXPECT_EQ(list.SnapshotCount(), 2);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.Current()[0]->m_rcImage, (MCImageRect{0, 0, 120, 80}));
    EXPECT_EQ(list.Current()[0]->m_nFontSize, 14);

    // One row less discards every annotation and the history.
    list.SetImageSize(120, 79);
    EXPECT_EQ(list.SnapshotCount(), 0);
    EXPECT_EQ(list.m_nSnapshotIndex, -1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.m_nImageWidth, 120u);
    EXPECT_EQ(list.m_nImageHeight, 79u);
}

TEST(MCAnnotationList, DefaultTextSizeFollowsTheImageWidth)
{
    SetAnnotationFontSettings({1, 40, 12});
    struct Case {
        std::int32_t width;
        std::int32_t size;
    };
    for (const Case& c : std::initializer_list<Case>{{1000, 24}, {20, 1}, {5000, 96}, {512, 12}}) {
        MCAnnotation record(kAnnotationArrow);  // no font block: the size is not set yet
        record.SetImageRect({0, 0, c.width, 10});
        EXPECT_EQ(record.m_nFontSize, c.size) << c.width;
        record.SetImageRect({0, 0, 20, 10});  // a size once set stays
        EXPECT_EQ(record.m_nFontSize, c.size) << c.width;
    }
    SetAnnotationFontSettings({0, 40, 17});
    MCAnnotation fixed(kAnnotationArrow);
    fixed.SetImageRect({0, 0, 1000, 10});
    EXPECT_EQ(fixed.m_nFontSize, 17);
    SetAnnotationFontSettings({});
}

}  // namespace
}  // namespace tavren::view
