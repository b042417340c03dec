/*
 * Checks the commands that reshape an existing selection and the helpers that fill in the pixels
 * of a path. Most tests start from a rectangle made by Square, run one command and compare the
 * pixels, their count, the bounds or the number of history states. Commands that change the mask
 * add to the history, some even when the pixels stay the same. The path tests work on point lists
 * alone and need no mask.
 */
#include "viewer/view/MCSelection.h"
#include "viewer/view/tests/SelectionArt.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavren::view {
namespace {

using test::Art;
using test::Points;

// Both corners of the rectangle are included, so {1, 1, 3, 3} is 3 x 3 pixels. SelectRectangle
// adds the first history state, which is why one command afterwards brings the count to 2.
MCSelection Square(int w, int h, MCRect r)
{
    MCSelection sel(w, h);
    sel.SelectRectangle(r);
    return sel;
}

TEST(MCSelectionOps, ScaledCopiesOnlyOfSelectionsThatRestrict)
{
    // The pointer starts out filled to show that a refused copy also clears it.
    std::unique_ptr<MCSelection> copy = std::make_unique<MCSelection>(4, 4);
    EXPECT_FALSE(MCSelection::CreateScaledCopy(2.0, MCSelection(4, 4), copy));
    EXPECT_FALSE(copy);
    // This rectangle covers the whole image and so restricts nothing, just like having no
    // selection.
    EXPECT_FALSE(MCSelection::CreateScaledCopy(2.0, Square(4, 4, {0, 0, 4, 4}), copy));

    MCSelection sel = Square(6, 6, {1, 1, 3, 3});
    sel.m_crColor = 0x00FF00;
    ASSERT_TRUE(MCSelection::CreateScaledCopy(0.5, sel, copy));
    EXPECT_EQ(copy->m_nWidth, 3);
    EXPECT_EQ(copy->m_dScale, 0.5);
    EXPECT_EQ(copy->m_crColor, 0x00FF00u);
    EXPECT_EQ(sel.m_nWidth, 6);  // the source stays as it is
}

TEST(MCSelectionOps, FeatherRoundsTheBoxCornersAndDeselectsWhenTheRadiusIsTooLarge)
{
    MCSelection sel = Square(16, 16, {2, 2, 12, 12});  // an 11-pixel box
    // The radius exceeds the 11-pixel box, so the selection is dropped, but the command still adds
    // its state. A radius of 11 is the largest this box accepts.
    sel.Feather(12);
    EXPECT_FALSE(sel.HasMask());
    EXPECT_EQ(sel.HistoryCount(), 2);

    sel = Square(16, 16, {2, 2, 12, 12});
    sel.Feather(11);
    EXPECT_GT(sel.m_nSelected, 0);

    sel = Square(16, 16, {2, 2, 12, 12});
    sel.Feather(4);
    EXPECT_FALSE(sel.Contains(2, 2));  // the corners are cut off
    EXPECT_FALSE(sel.Contains(12, 12));
    EXPECT_TRUE(sel.Contains(7, 2));   // the edges' middles stay
    EXPECT_TRUE(sel.Contains(2, 7));
    EXPECT_TRUE(sel.Contains(7, 7));
    // The full box held 11 x 11 = 121 pixels.
    EXPECT_LT(sel.m_nSelected, 121);
    EXPECT_EQ(sel.HistoryCount(), 2);
}

TEST(MCSelectionOps, ExpandAndContractStepByOnePixel)
{
    struct Case {
        const char* name;
        MCRect start;
        bool expand;
        std::int32_t n, count;
        MCRect box;
    };
    // Growth includes the diagonals: 3 x 3 becomes 5 x 5 = 25, and two steps give 7 x 7 = 49. The
    // image border counts as an edge when contracting, so 10 x 10 shrinks to 8 x 8 = 64. Amount 0
    // changes no pixel but still adds a state.
    const Case cases[] = {
        {"expand 3 x 3", {3, 3, 5, 5}, true, 1, 25, {2, 2, 6, 6}},
        {"expand by 2", {3, 3, 5, 5}, true, 2, 49, {1, 1, 7, 7}},
        {"contract 5 x 5", {2, 2, 6, 6}, false, 1, 9, {3, 3, 5, 5}},
        {"contract 3 x 3 keeps its centre", {3, 3, 5, 5}, false, 1, 1, {4, 4, 4, 4}},
        {"contract the whole image", {0, 0, 9, 9}, false, 1, 64, {1, 1, 8, 8}},
        {"amount 0", {3, 3, 5, 5}, true, 0, 9, {3, 3, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCSelection sel = Square(10, 10, c.start);
        if (c.expand) sel.Expand(c.n);
        else sel.Contract(c.n);
        EXPECT_EQ(sel.m_nSelected, c.count);
        EXPECT_EQ(sel.m_rcBounds, c.box);
        EXPECT_EQ(sel.HistoryCount(), 2);
    }
}

TEST(MCSelectionOps, TraceContourLeavesABandAroundTheFormerOutline)
{
    MCSelection sel = Square(10, 10, {2, 2, 6, 6});
    // The outline at 2 and 6 widens to 1..3 and 5..7 on each axis, which leaves only the centre
    // pixel (4, 4) clear.
    sel.TraceContour(1);
    // Three pixels wide: the old outline (2..6) and one pixel on either side.
    EXPECT_EQ(Art(sel), Art({"..........", ".#######..", ".#######..", ".#######..", ".###.###..", ".#######..",
                             ".#######..", ".#######..", "..........", ".........."}));
    EXPECT_EQ(sel.HistoryCount(), 3);  // two states for one command
}

TEST(MCSelectionOps, AddInteriorFillsHoles)
{
    // The hole spans columns 2 to 4 and rows 2 to 3, closed off from the outside on all sides.
    std::vector<std::uint8_t> ring = test::Mask({"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"});
    MCSelection sel(8, 6);
    sel.SelectFromMask(ring.data());
    EXPECT_FALSE(sel.Contains(3, 2));
    sel.AddInterior();
    EXPECT_EQ(Art(sel), Art({"........", ".#####..", ".#####..", ".#####..", ".#####..", "........"}));

    MCSelection none(8, 6);
    none.AddInterior();
    EXPECT_EQ(none.HistoryCount(), 0);
    // Without a mask the count is 1, not 0, so the count alone does not tell whether a selection
    // exists; HasMask does.
    EXPECT_EQ(none.m_nSelected, 1);
}

TEST(MCSelectionOps, ClosePathWalksEverySideOnce)
{
    MCSelection path(8, 8);
    path.m_pPoints = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    path.ClosePath();
    // Each of the four sides adds 3 pixels between its corners: 4 corners + 4 x 3 = 16, with the
    // start not repeated at the end.
    ASSERT_EQ(path.PointCount(), 16);
    std::vector<MCPoint> sorted = path.m_pPoints;
    // Sorting by row and column puts equal points side by side, where adjacent_find can see them;
    // all x are below 8, so no two points share a key.
    std::sort(sorted.begin(), sorted.end(), [](MCPoint a, MCPoint b) { return a.y * 8 + a.x < b.y * 8 + b.x; });
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const MCPoint& p : sorted) EXPECT_TRUE(p.x == 0 || p.x == 4 || p.y == 0 || p.y == 4);
    EXPECT_FALSE(path.HasMask());
}

TEST(MCSelectionOps, InsertSegmentPointsFillsTheGapBeforeTheLastPoint)
{
    struct Case {
        MCPointList points;
        std::int32_t from, to;
        std::vector<MCPoint> expected;
    };
    // The longer axis sets the number of steps and the other is rounded. From (0, 0) to (2, 5) x
    // moves 0.4 per row: 0.4, 0.8, 1.2, 1.6 become 0, 1, 1, 2. Neighbouring points get nothing
    // between them.
    const Case cases[] = {
        {Points({{0, 0}, {3, 0}}), 0, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {Points({{0, 0}, {1, 1}}), 0, 1, {{0, 0}, {1, 1}}},
        {Points({{0, 0}, {2, 5}}), 0, 1, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {Points({{5, 5}, {2, 4}}), 0, 1, {{5, 5}, {4, 5}, {3, 4}, {2, 4}}},
        // Closing a path: the pixels from the first point to the last go in front of the last.
        {Points({{0, 0}, {1, 0}, {0, 3}}), 0, 2, {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {0, 3}}},
    };
    for (const Case& c : cases) {
        // The call inserts into the list it is given, so it works on a copy of the constant case.
        MCPointList points = c.points;
        MCSelection::InsertSegmentPoints(points, c.from, c.to);
        EXPECT_EQ(points.m_pPoints, c.expected);
    }
}

}  // namespace
}  // namespace tavren::view
