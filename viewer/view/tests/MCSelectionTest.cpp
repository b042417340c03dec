/*
 * Checks the selection's basic state and what acts on it: the empty, cleared and whole-image
 * cases, inversion, undo history, copying, and selections taken from byte masks. Early tests set
 * up shapes with SelectRect, which fills the mask by hand and then calls the outline, box, count
 * and history steps in turn; later ones draw masks as text with MaskOf. Much of it rests on the
 * mask, point list, bounds and count staying in step, and on which operations record a history
 * state. A new selection, a cleared one and one covering the whole image all count as empty but
 * answer Contains differently.
 */
#include "viewer/view/MCSelection.h"

#include <gtest/gtest.h>

namespace tavren::view {
namespace {

// Builds a selection the way a shape builder does: fill, trace, box, count.
void SelectRect(MCSelection& sel, MCRect r)
{
    // The rectangle is not clamped, so it must lie within the image, and its right and bottom
    // pixels are included.
    sel.ClearShape();
    sel.m_pMask.assign(static_cast<std::size_t>(sel.m_nWidth) * sel.m_nHeight, 0);
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            sel.m_pMask[y * sel.m_nWidth + x] = MCSelection::kInside;
    sel.RebuildOutline({0, 0, sel.m_nWidth - 1, sel.m_nHeight - 1}, sel.m_pMask.data());
    sel.ComputeBox(sel.m_pMask.data());
    // Counting also brings m_nSelected up to date, so it has to run before the state is recorded.
    // A shape without pixels is cleared but still goes into the history.
    if (!sel.CountSelected())
        sel.ClearShape();
    sel.PushHistory();
}

TEST(MCSelection, NewSelectionIsEmptyAndContainsEverything)
{
    MCSelection sel(10, 8);
    EXPECT_TRUE(sel.IsEmpty());
    // The count of 1 marks a selection nobody has touched, as opposed to 0 for a cleared one. In
    // this state Contains agrees to any point, even one off the image.
    EXPECT_EQ(sel.m_nSelected, 1);
    EXPECT_EQ(sel.m_nHistoryIndex, -1);
    EXPECT_EQ(sel.m_rcBounds, (MCRect{0, 0, 0, 0}));
    for (auto [x, y] : {std::pair{0, 0}, {9, 7}, {-1, 0}, {10, 3}, {100, -5}})
        EXPECT_TRUE(sel.Contains(x, y)) << x << "," << y;
}

TEST(MCSelection, RectangleHasOutlineBoxAndCount)
{
    MCSelection sel(10, 8);
    SelectRect(sel, {2, 1, 5, 4});
    EXPECT_FALSE(sel.IsEmpty());
    EXPECT_EQ(sel.m_nSelected, 16);
    EXPECT_EQ(sel.m_rcBounds, (MCRect{2, 1, 5, 4}));
    EXPECT_EQ(sel.PointCount(), 12);  // the border of a 4 x 4 square
    // The mask is indexed as y * width + x. Pixel (2, 1) is the rectangle's corner and so outline;
    // (3, 2) has selected pixels on all four sides.
    EXPECT_EQ(sel.m_pMask[1 * 10 + 2], MCSelection::kOutline);
    EXPECT_EQ(sel.m_pMask[2 * 10 + 3], MCSelection::kInside);
    EXPECT_TRUE(sel.Contains(3, 2));
    EXPECT_TRUE(sel.Contains(2, 1));
    EXPECT_FALSE(sel.Contains(6, 2));
    EXPECT_FALSE(sel.Contains(-1, 0));
    EXPECT_FALSE(sel.Contains(10, 0));
    EXPECT_EQ(sel.HistoryCount(), 1);
    EXPECT_EQ(sel.m_nHistoryIndex, 0);
}

TEST(MCSelection, WholeImageSelectionIsEmptyAndInvertsToCleared)
{
    MCSelection sel(6, 5);
    SelectRect(sel, {0, 0, 5, 4});
    EXPECT_EQ(sel.m_nSelected, 30);
    // All 30 pixels are set, which restricts nothing, hence empty. Unlike a new selection it has a
    // mask, so points off the image are refused.
    EXPECT_TRUE(sel.IsEmpty());
    EXPECT_TRUE(sel.Contains(5, 4));
    EXPECT_FALSE(sel.Contains(6, 4));
    EXPECT_FALSE(sel.Contains(0, -1));
    // Inverting a full selection leaves no pixel, and the mask is dropped rather than kept as
    // zeros.
    sel.Invert();
    EXPECT_EQ(sel.PointCount(), 0);
    EXPECT_FALSE(sel.HasMask());
    EXPECT_EQ(sel.m_nSelected, 0);
    EXPECT_TRUE(sel.IsEmpty());
}

TEST(MCSelection, MaskWithoutInsidePixelsContainsNothing)
{
    MCSelection sel(4, 4);
    // The mask is there but all zero. IsEmpty says yes, yet the mask decides what Contains
    // answers, so no pixel belongs.
    sel.m_pMask.assign(16, 0);
    sel.m_nSelected = 0;
    EXPECT_TRUE(sel.IsEmpty());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_FALSE(sel.Contains(x, y));
}

TEST(MCSelection, RegionHandsTheImageCoreTheMaskAndWhetherItRestricts)
{
    EXPECT_EQ(static_cast<const imaging::MCRegion*>(RegionOf(nullptr)), nullptr);

    MCSelection sel(10, 8);
    imaging::MCRegion region = sel.Region();
    EXPECT_TRUE(region.whole);
    EXPECT_EQ(region.mask, nullptr);

    SelectRect(sel, {2, 1, 5, 3});
    region = sel.Region();
    EXPECT_FALSE(region.whole);
    // The region points at the selection's own bytes and does not copy them, so it must not be
    // used after the mask is reallocated or the selection is gone.
    EXPECT_EQ(region.mask, sel.m_pMask.data());
    EXPECT_EQ(region.width, 10);
    EXPECT_EQ(region.height, 8);
    EXPECT_EQ(static_cast<const imaging::MCRegion*>(RegionOf(&sel))->mask, sel.m_pMask.data());

    // Outline points but no mask: the selection restricts to nothing.
    MCSelection maskless(4, 4);
    maskless.m_pPoints = {{1, 1}};
    maskless.m_nSelected = 3;
    EXPECT_FALSE(maskless.Region().whole);
    EXPECT_FALSE(maskless.Contains(1, 1));
}

TEST(MCSelection, InvertSwapsInsideAndOutside)
{
    MCSelection sel(8, 6);
    SelectRect(sel, {2, 2, 4, 3});
    sel.m_crColor = 0x123456;
    sel.Invert();
    // The rectangle is 3 x 2, so 6 of the 48 pixels drop out.
    EXPECT_EQ(sel.m_nSelected, 48 - 6);
    EXPECT_FALSE(sel.Contains(3, 2));
    EXPECT_TRUE(sel.Contains(0, 0));
    EXPECT_TRUE(sel.Contains(1, 2));
    EXPECT_EQ(sel.m_rcBounds, (MCRect{0, 0, 7, 5}));
    // Image-edge pixels and the ring around the hole are outline pixels.
    EXPECT_EQ(sel.m_pMask[0], MCSelection::kOutline);
    EXPECT_EQ(sel.m_pMask[2 * 8 + 1], MCSelection::kOutline);
    // Pixel (1, 1) touches the hole at (2, 2) by a corner only and is therefore inside; an outline
    // pixel needs a direct neighbour outside or a place on the image's edge.
    EXPECT_EQ(sel.m_pMask[1 * 8 + 1], MCSelection::kInside);
    EXPECT_EQ(sel.HistoryCount(), 2);
}

TEST(MCSelection, DeselectRecordsOnlyOnceAHistoryExists)
{
    MCSelection sel(8, 8);
    // With no history yet there is nothing to return to, so no state is added. After a shape has
    // been recorded, deselecting becomes a state of its own that Undo can step back from.
    sel.Deselect();
    EXPECT_EQ(sel.HistoryCount(), 0);
    SelectRect(sel, {1, 1, 3, 3});
    sel.Deselect();
    EXPECT_EQ(sel.HistoryCount(), 2);
    EXPECT_EQ(sel.m_nHistoryIndex, 1);
    EXPECT_EQ(sel.m_ppHistory[1]->m_nSelected, 0);
    EXPECT_TRUE(sel.IsEmpty());
}

TEST(MCSelection, UndoRedoWalkTheHistory)
{
    MCSelection sel(8, 8);
    SelectRect(sel, {1, 1, 2, 2});
    SelectRect(sel, {1, 1, 4, 4});
    ASSERT_EQ(sel.HistoryCount(), 2);

    // The index names the state now shown: 1 after two shapes, 0 after one Undo, and -1 once the
    // first shape is undone as well. From -1 a further Undo returns false.
    EXPECT_TRUE(sel.Undo());
    EXPECT_EQ(sel.m_nSelected, 4);
    EXPECT_EQ(sel.m_nHistoryIndex, 0);
    EXPECT_TRUE(sel.Undo());  // back before the first recorded state
    EXPECT_EQ(sel.m_nHistoryIndex, -1);
    EXPECT_EQ(sel.m_nSelected, 0);
    EXPECT_FALSE(sel.HasMask());
    EXPECT_FALSE(sel.Undo());

    // Redo from -1 brings back state 0, the 2 x 2 square, and not the later 4 x 4 one that would
    // hold (3, 3).
    EXPECT_TRUE(sel.Redo());
    EXPECT_EQ(sel.m_nSelected, 4);
    EXPECT_TRUE(sel.Contains(2, 2));
    EXPECT_FALSE(sel.Contains(3, 3));

    // A new operation after Undo drops the state Redo could have restored.
    SelectRect(sel, {5, 5, 7, 7});
    // State 0 was current, so the new shape takes the place of state 1 and the number of states
    // stays at two.
    EXPECT_EQ(sel.HistoryCount(), 2);
    EXPECT_FALSE(sel.Redo());
    EXPECT_TRUE(sel.Undo());
    EXPECT_EQ(sel.m_nSelected, 4);
}

TEST(MCSelection, HistoryKeepsItsNewestStatesAtTheLimit)
{
    MCSelection sel(2, 2);
    SelectRect(sel, {0, 0, 0, 0});
    // With the state from SelectRect this makes kMaxHistory + 3 pushes, three beyond the limit.
    // The index must stop at the last slot instead of running on with the pushes.
    for (int i = 1; i < MCSelection::kMaxHistory + 3; ++i)
        sel.PushHistory();
    EXPECT_EQ(sel.HistoryCount(), MCSelection::kMaxHistory);
    EXPECT_EQ(sel.m_nHistoryIndex, MCSelection::kMaxHistory - 1);
    EXPECT_TRUE(sel.Undo());
}

TEST(MCSelection, AssignNeedsFiveSelectedPixels)
{
    MCSelection four(8, 8), five(8, 8);
    // 2 x 2 gives four pixels and 5 x 1 gives five, one on each side of the threshold.
    SelectRect(four, {1, 1, 2, 2});
    SelectRect(five, {1, 1, 5, 1});
    five.m_crColor = 0xFF;

    MCSelection target(8, 8);
    target.Assign(&four);
    // Too small a source clears the target: its count goes from the initial 1 to 0.
    EXPECT_EQ(target.m_nSelected, 0);
    EXPECT_FALSE(target.HasMask());
    EXPECT_EQ(target.HistoryCount(), 0);  // an empty selection starts no history

    target.Assign(&five);
    EXPECT_EQ(target.m_nSelected, 5);
    EXPECT_TRUE(target.Contains(5, 1));
    // Assign takes the shape but not the colour set on the source.
    EXPECT_EQ(target.m_crColor, 0u);
    EXPECT_EQ(target.m_rcBounds, (MCRect{1, 1, 5, 1}));
    EXPECT_EQ(target.HistoryCount(), 1);

    target.Assign(nullptr);
    EXPECT_EQ(target.HistoryCount(), 1);
}

TEST(MCSelection, CopiesTakeShapeButNoHistory)
{
    MCSelection sel(8, 8);
    SelectRect(sel, {1, 1, 3, 3});
    sel.m_crColor = 0x00FF00;
    MCSelection copy(sel);
    // The copy constructor carries the colour over and Clone does not; both take the mask and the
    // points.
    EXPECT_EQ(copy.m_crColor, 0x00FF00u);
    EXPECT_EQ(copy.m_nSelected, 9);
    EXPECT_EQ(copy.HistoryCount(), 0);
    EXPECT_EQ(copy.m_nHistoryIndex, -1);
    auto clone = sel.Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->m_crColor, 0u);
    EXPECT_EQ(clone->m_pMask, sel.m_pMask);
    EXPECT_EQ(clone->m_pPoints, sel.m_pPoints);
}

TEST(MCSelection, RebuildOutlineListsAOnePixelColumnOnce)
{
    MCSelection sel(5, 5);
    std::vector<std::uint8_t> mask(25, 0);
    for (int y = 0; y < 5; ++y)
        mask[y * 5 + 2] = MCSelection::kInside;
    // In a box one column wide each pixel is the left and the right border at once, and it must
    // still be listed a single time.
    sel.RebuildOutline({2, 0, 2, 4}, mask.data());
    ASSERT_EQ(sel.PointCount(), 5);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(sel.m_pPoints[y], (MCPoint{2, y}));
}

TEST(MCSelection, BinarizeLeavesOnlyInsideBytes)
{
    MCSelection sel(6, 6);
    SelectRect(sel, {1, 1, 4, 4});
    const auto points = sel.PointCount();
    // Outline bytes become inside bytes, so the mask no longer tells the border apart; the point
    // list still does.
    sel.Binarize();
    for (std::uint8_t b : sel.m_pMask)
        EXPECT_TRUE(b == 0 || b == 255);
    EXPECT_EQ(sel.PointCount(), points);
}

}  // namespace
}  // namespace tavren::view

namespace tavren::view {
namespace {

// A mask from rows of text: '#' 255, '.' 0.
std::vector<std::uint8_t> MaskOf(std::initializer_list<const char*> rows)
{
    // The rows are joined without separators, so each must be as long as the image is wide.
    std::vector<std::uint8_t> mask;
    for (const char* row : rows)
        for (const char* c = row; *c; ++c)
            mask.push_back(*c == '#' ? MCSelection::kInside : MCSelection::kOutside);
    return mask;
}

TEST(MCSelection, RegionFromMaskTakesTheSeedsConnectedPixels)
{
    const std::vector<std::uint8_t> mask = MaskOf({
        "###.....",
        "###.....",
        "###.....",
        "...#....",  // joins the square through a corner
        "......##",
    });
    MCSelection sel(8, 5);
    // The 3 x 3 square gives 9 pixels and the one joined at its corner makes 10. The pair in the
    // bottom row touches neither and is left out.
    sel.SelectRegionFromMask(mask.data(), 1, 1);
    EXPECT_EQ(sel.m_nSelected, 10);
    EXPECT_EQ(sel.m_rcBounds, (MCRect{0, 0, 3, 3}));
    EXPECT_TRUE(sel.Contains(3, 3));
    EXPECT_FALSE(sel.Contains(6, 4));
    EXPECT_EQ(sel.m_pMask[1 * 8 + 1], MCSelection::kInside);  // the square's centre
    // Outline: every other region pixel, listed in scan order.
    const std::vector<MCPoint> outline = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1},
                                          {0, 2}, {1, 2}, {2, 2}, {3, 3}};
    EXPECT_EQ(sel.m_pPoints, outline);
    EXPECT_EQ(sel.HistoryCount(), 1);
    EXPECT_EQ(mask[3 * 8 + 3], MCSelection::kInside);  // the source is left alone

    // The seed's x is clamped from 20 to 7, which lands on the pair at the bottom right.
    sel.SelectRegionFromMask(mask.data(), 20, 4);  // beyond the right edge: the last column
    EXPECT_EQ(sel.m_nSelected, 2);
    EXPECT_EQ(sel.m_rcBounds, (MCRect{6, 4, 7, 4}));

    sel.SelectRegionFromMask(mask.data(), 4, 0);  // on an outside pixel: nothing
    EXPECT_EQ(sel.m_nSelected, 0);
    EXPECT_FALSE(sel.HasMask());
    EXPECT_TRUE(sel.IsEmpty());
    // Three calls have recorded three states, including the one that selected nothing.
    EXPECT_EQ(sel.HistoryCount(), 3);
}

TEST(MCSelection, SelectFromMaskTakesEveryInsidePixel)
{
    std::vector<std::uint8_t> mask = MaskOf({
        "##......",
        "##...###",
        "........",
    });
    mask[2 * 8 + 4] = 7;  // inside too: the contract takes every non-zero pixel, not only 255
    mask[0 * 8 + 1] = 128;
    MCSelection sel(8, 3);
    sel.SelectFromMask(mask.data());
    // Two pixels in the first row, five in the second and the single one below make 8.
    EXPECT_EQ(sel.m_nSelected, 8);
    EXPECT_EQ(sel.m_rcBounds, (MCRect{0, 0, 7, 2}));
    EXPECT_TRUE(sel.Contains(4, 2));
    EXPECT_TRUE(sel.Contains(1, 0));
    EXPECT_EQ(sel.PointCount(), 8);  // every pixel touches the outside or the edge
    EXPECT_EQ(sel.HistoryCount(), 1);
}

TEST(MCSelection, ScaleResamplesTheMask)
{
    MCSelection sel(3, 3);
    const std::vector<std::uint8_t> full = MaskOf({"###", "###", "###"});
    sel.SelectFromMask(full.data());
    // Scaling to the present scale must leave the size alone.
    sel.Scale(1.0);  // already at 1.0
    EXPECT_EQ(sel.m_nWidth, 3);
    sel.Scale(0.5);
    EXPECT_EQ(sel.m_nWidth, 2);  // trunc(1.5 + 0.5)
    EXPECT_EQ(sel.m_nHeight, 2);
    EXPECT_EQ(sel.m_dScale, 0.5);
    EXPECT_EQ(sel.m_nSelected, 4);
    EXPECT_EQ(sel.HistoryCount(), 1);  // scaling records nothing

    MCSelection region(8, 5);
    const std::vector<std::uint8_t> mask = MaskOf({"........", ".##.....", ".##.....", "........", "........"});
    region.SelectFromMask(mask.data());
    // Columns 1 and 2 of the new mask both read source column 1, and columns 3 and 4 read column
    // 2, so the 2 x 2 square becomes 4 x 4 starting at (1, 1).
    region.Scale(2.0);
    EXPECT_EQ(region.m_nWidth, 16);
    EXPECT_EQ(region.m_nSelected, 16);
    EXPECT_EQ(region.m_rcBounds, (MCRect{1, 1, 4, 4}));  // column i takes trunc(i x 0.5 + 0.5)
    EXPECT_EQ(region.PointCount(), 12);

    MCSelection empty(4, 4);
    empty.Scale(2.0);  // no mask: nothing
    EXPECT_EQ(empty.m_nWidth, 4);
    EXPECT_EQ(empty.m_dScale, 1.0);
}

TEST(MCSelection, NextRegionWalksTheRegionsInScanOrder)
{
    const std::vector<std::uint8_t> mask = MaskOf({
        "......##",
        "##....##",
        "##......",
    });
    MCSelection remaining(8, 3);
    remaining.SelectFromMask(mask.data());
    remaining.Binarize();
    // Null starts the walk, and passing the region last returned moves on to the next; a null
    // result ends it.
    std::unique_ptr<MCSelection> first = MCSelection::NextRegion(remaining, nullptr);
    ASSERT_TRUE(first);
    // The right-hand region comes first although the other lies further left, because row 0 is
    // scanned before row 1.
    EXPECT_EQ(first->m_rcBounds, (MCRect{6, 0, 7, 1}));  // holds the first inside pixel
    EXPECT_EQ(first->HistoryCount(), 1);
    std::unique_ptr<MCSelection> second = MCSelection::NextRegion(remaining, first.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->m_rcBounds, (MCRect{0, 1, 1, 2}));
    EXPECT_FALSE(MCSelection::NextRegion(remaining, second.get()));

    // A selection without a mask has no regions, so the walk ends at once.
    MCSelection none(8, 3);
    EXPECT_FALSE(MCSelection::NextRegion(none, nullptr));
}

}  // namespace
}  // namespace tavren::view
