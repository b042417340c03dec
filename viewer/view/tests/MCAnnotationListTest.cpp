#include "viewer/view/MCAnnotationList.h"

#include <gtest/gtest.h>

#include <vector>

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

// A turn a quarter right of a 100 x 80 image, which becomes 80 x 100, then a halving of it.
bool TurnRight(double x, double y, double& nx, double& ny)
{
    nx = 79 - y;
    ny = x;
    return true;
}

TEST(MCAnnotationList, EveryStateFollowsThePixelsAndWhatLeavesTheImageGoes)
{
    MCAnnotationList list;
    list.SetImageSize(100, 80);
    MCAnnotation* arrow = list.AddArrow(10, 20, 30, 20);
    arrow->m_ptPos = {5, 1};  // drawn at (15, 21) .. (35, 21)
    list.AddDistance(2, 10, 42, 10);
    MCAnnotation* text = list.AddText("note");
    text->m_ptPos = {60, 40};
    text->m_rcText = {0, 0, 20, 10};  // its middle at (70, 45)
    ASSERT_EQ(list.SnapshotCount(), 3);
    const std::uint64_t before = list.ChangeCount();
    const auto kept = list.SaveState();

    EXPECT_EQ(list.FollowPixels(TurnRight, 80, 100), 0);
    EXPECT_GT(list.ChangeCount(), before);
    ASSERT_EQ(list.GetCount(), 3);
    const MCAnnotation* a = list.GetAt(0);
    EXPECT_EQ(a->m_ptPos, (MCPoint{0, 0}));
    EXPECT_EQ(a->Point(0), (MCPoint{58, 15}));
    EXPECT_EQ(a->Point(1), (MCPoint{58, 35}));
    EXPECT_EQ(a->m_rcImage, (MCImageRect{0, 0, 80, 100}));
    const MCAnnotation* d = list.GetAt(1);
    EXPECT_EQ(d->Point(1), (MCPoint{69, 42}));
    EXPECT_NEAR(d->m_pFont->m_dAngle, -90, 1e-3);  // the label turns with the line
    const MCAnnotation* t = list.GetAt(2);
    EXPECT_EQ(t->m_ptPos, (MCPoint{24, 65}));  // upright, its middle at (34, 70)
    // The earlier states went too: undoing the text leaves the arrow turned.
    list.Undo();
    list.Undo();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->Point(0), (MCPoint{58, 15}));
    list.Redo();
    list.Redo();

    // Halved and cut: the distance's label is its new length; the text, now outside, goes.
    const auto half = [](double x, double y, double& nx, double& ny) {
        nx = x / 2;
        ny = y / 2;
        return true;
    };
    EXPECT_EQ(list.FollowPixels(half, 40, 30), 1);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0)->Point(0), (MCPoint{29, 8}));
    EXPECT_EQ(list.GetAt(1)->Point(0), (MCPoint{35, 1}));
    EXPECT_EQ(list.GetAt(1)->Text(), "20.00");

    // A kept state comes back whole.
    list.RestoreState(*kept);
    EXPECT_EQ(list.SnapshotCount(), 3);
    EXPECT_EQ(list.m_nImageWidth, 100u);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0)->Point(0), (MCPoint{10, 20}));
    EXPECT_EQ(list.GetAt(0)->m_ptPos, (MCPoint{5, 1}));
    EXPECT_EQ(list.GetAt(1)->Text(), "40.00");
    EXPECT_EQ(list.GetAt(2)->m_ptPos, (MCPoint{60, 40}));
}

// A text of odd width and height comes back exactly after changes undone by their opposites
// (each flip twice, a quarter turn and its opposite) and moves exactly with a cut.
TEST(MCAnnotationList, AnOddSizedTextComesBackExactly)
{
    const auto flipH = [](double x, double y, double& nx, double& ny) { nx = 99 - x, ny = y; return true; };
    const auto flipV = [](double x, double y, double& nx, double& ny) { nx = x, ny = 79 - y; return true; };
    const auto left = [](double x, double y, double& nx, double& ny) { nx = y, ny = 99 - x; return true; };
    const auto right = [](double x, double y, double& nx, double& ny) { nx = 99 - y, ny = x; return true; };
    const auto cut = [](double x, double y, double& nx, double& ny) { nx = x - 10, ny = y - 10; return true; };
    struct Step {
        MCAnnotationList::PointMap map;
        std::uint32_t width, height;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        MCPoint expected;
    };
    const Case cases[] = {
        {"flip h x8", std::vector<Step>(8, Step{flipH, 100, 80}), {50, 30}},
        {"flip v x8", std::vector<Step>(8, Step{flipV, 100, 80}), {50, 30}},
        {"left, right", {{left, 80, 100}, {right, 100, 80}}, {50, 30}},
        {"cut", {{cut, 90, 70}}, {40, 20}},
    };
    for (const Case& c : cases) {
        MCAnnotationList list;
        list.SetImageSize(100, 80);
        MCAnnotation* text = list.AddText("MARK");
        text->m_ptPos = {50, 30};
        text->m_rcText = {0, 0, 41, 15};
        for (const Step& s : c.steps)
            EXPECT_EQ(list.FollowPixels(s.map, s.width, s.height), 0) << c.name;
        ASSERT_EQ(list.GetCount(), 1) << c.name;
        EXPECT_EQ(list.GetAt(0)->m_ptPos, c.expected) << c.name;
    }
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
