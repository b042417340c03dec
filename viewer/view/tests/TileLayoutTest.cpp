/*
 * Checks how a grid's shape and area become tile rectangles, how an image is zoomed and placed in
 * its tile, and the small functions that choose grids, zooms, units, scroll steps, rulers and
 * window parts. Tests build a grid first, then change its area or images and call
 * ComputeTileRects, whose flag decides whether images are fitted again or keep their zoom.
 * Expected values are literal pixels, so a change to a margin or a rounding shows up here.
 */
#include "viewer/view/FolderFrameGeometry.h"
#include "viewer/view/TileLayout.h"

#include <gtest/gtest.h>

namespace tavren::viewer {
namespace {

// BuildTiles comes last because it makes the tiles from the shape and area set before it.
TileGrid Grid(std::int32_t rows, std::int32_t columns, std::int32_t span, MCRect area = {0, 0, 600, 600}) {
  TileGrid g;
  g.nRows = rows;
  g.nColumns = columns;
  g.nFirstSpan = span;
  g.rcArea = area;
  g.BuildTiles();
  return g;
}

// The first tile swallows span x span cells and counts once, so the number is rows * columns -
// span * span + 1: for 5 x 5 with span 4, 25 - 16 + 1 = 10.
TEST(TileLayout, CellsInsideTheFirstSpanOwnNoTile) {
  struct Case {
    std::int32_t rows, columns, span;
    std::size_t tiles;
  };
  for (const Case& c : {Case{3, 3, 2, 6}, Case{4, 4, 3, 8}, Case{5, 5, 4, 10}, Case{2, 2, 1, 4}, Case{1, 1, 1, 1}})
    EXPECT_EQ(Grid(c.rows, c.columns, c.span).tiles.size(), c.tiles) << c.rows << "x" << c.columns << "/" << c.span;
  // 3 x 3 span 2 over 600 x 600: cells of 200; the first covers two of them each way.
  const TileGrid g = Grid(3, 3, 2);
  // A tile starts 4 pixels after its cell's edge and ends on the next cell's edge, except at the
  // area's right and bottom, where it stops 4 short: 600 - 4 = 596. After the first tile the order
  // is row by row, skipping covered cells.
  const MCRect expected[] = {{4, 4, 400, 400},   {404, 4, 596, 200},   {404, 204, 596, 400},
                             {4, 404, 200, 596}, {204, 404, 400, 596}, {404, 404, 596, 596}};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(g.tiles[i].rcTile, expected[i]) << i;
}

TEST(TileLayout, ThreeTileShapesAndArrangement) {
  const MCRect area{0, 0, 804, 604};  // W2 = 400, H2 = 300
  // Three tiles are a special shape. Equal cells would be 804 / 3 = 268 wide and give the first
  // tile two thirds of the width; here it gets half. The halves are parted by 4 pixels around 400
  // and 300, so one ends at 398 and the next starts at 402.
  const TileGrid tall = Grid(2, 3, 2, area);
  ASSERT_EQ(tall.tiles.size(), 3u);
  EXPECT_EQ(tall.tiles[0].rcTile, (MCRect{4, 4, 398, 600}));
  EXPECT_EQ(tall.tiles[1].rcTile, (MCRect{402, 4, 800, 298}));
  EXPECT_EQ(tall.tiles[2].rcTile, (MCRect{402, 302, 800, 600}));
  const TileGrid wide = Grid(3, 2, 2, area);
  EXPECT_EQ(wide.tiles[0].rcTile, (MCRect{4, 4, 800, 298}));
  EXPECT_EQ(wide.tiles[1].rcTile, (MCRect{4, 302, 398, 600}));
  EXPECT_EQ(wide.tiles[2].rcTile, (MCRect{402, 302, 800, 600}));
  TileGrid three;
  three.rcArea = area;
  three.nArrangement = 1;
  // With rows, columns and span at zero, the arrangement number alone decides the shape: two tiles
  // above one of full width.
  three.nRows = three.nColumns = three.nFirstSpan = 0;
  three.BuildTiles();
  ASSERT_EQ(three.tiles.size(), 3u);
  EXPECT_EQ(three.tiles[0].rcTile, (MCRect{4, 4, 398, 298}));
  EXPECT_EQ(three.tiles[1].rcTile, (MCRect{402, 4, 800, 298}));
  EXPECT_EQ(three.tiles[2].rcTile, (MCRect{4, 302, 800, 600}));
  // Any other arrangement has no rows or columns: no tiles, and nothing divides by zero.
  three.nArrangement = 2;
  three.BuildTiles();
  EXPECT_TRUE(three.tiles.empty());
}

TEST(TileLayout, ZeroCellSizeKeepsTheOldRectangles) {
  TileGrid g = Grid(1, 4, 1, {0, 0, 400, 100});
  const MCRect before = g.tiles[3].rcTile;
  // 3 pixels over 4 columns is a whole cell width of 0, so the last tile must keep the rectangle
  // it had at a width of 400.
  g.rcArea = {0, 0, 3, 100};
  g.ComputeTileRects(true);
  EXPECT_EQ(g.tiles[3].rcTile, before);
}

TEST(TileLayout, FitZoomOfPlacedTiles) {
  auto fitted = [](MCRect area, std::uint32_t w, std::uint32_t h) {
    TileGrid g;
    g.rcArea = area;
    // The tiles exist only after this call, so the image size is set afterwards and a second
    // layout, with true, fits the image.
    g.BuildTiles();
    g.tiles[0].nImageWidth = w;
    g.tiles[0].nImageHeight = h;
    g.ComputeTileRects(true);
    return g.tiles[0];
  };
  // 1000 x 1000 in a tile 499 wide: trunc(1000 * 500 / 1000) / 1000.
  const TileRecord big = fitted({0, 0, 507, 1100}, 1000, 1000);
  // The area's 507 less a margin of 4 on either side. The height of 1100 leaves the width as the
  // limit.
  EXPECT_EQ(big.rcTile.Width(), 499);
  EXPECT_DOUBLE_EQ(big.GetZoom(), 0.5);
  // The layout does not enlarge a small image: 10 x 10 in a tile 92 wide stays at 1.0 and is
  // centred, 4 + (92 - 10) / 2 = 45.
  const TileRecord small = fitted({0, 0, 100, 100}, 10, 10);
  EXPECT_DOUBLE_EQ(small.GetZoom(), 1.0);
  EXPECT_EQ(small.rcDest, (MCRect{45, 45, 55, 55}));
  // Relayout keeps the zoom.
  TileGrid g;
  g.rcArea = {0, 0, 400, 400};
  g.BuildTiles();
  g.tiles[0].nImageWidth = g.tiles[0].nImageHeight = 100;
  g.tiles[0].SetZoom(3.0);
  g.rcArea = {0, 0, 500, 300};
  g.ComputeTileRects(false);
  EXPECT_DOUBLE_EQ(g.tiles[0].GetZoom(), 3.0);
  EXPECT_EQ(g.tiles[0].rcTile, (MCRect{4, 4, 496, 296}));
}

// The border case between an image that fits and one that must scroll: at equal widths all 100
// columns are shown and none is cut off or offset.
TEST(TileLayout, ImageAsWideAsTheTileFillsTheWidth) {
  TileRecord t;
  t.rcTile = {0, 0, 200, 100};
  t.nImageWidth = 100;
  t.nImageHeight = 10;
  t.SetZoom(2.0);  // zoomed width 200 == tile width
  EXPECT_EQ(t.rcDest.left, 0);
  EXPECT_EQ(t.rcDest.right, 200);
  EXPECT_EQ(t.rcSource.left, 0);
  EXPECT_EQ(t.rcSource.right, 100);
  EXPECT_EQ(t.rcDest.top, 40);  // 20 high in 100: centred
}

TEST(TileLayout, AllFramesGrids) {
  struct Case {
    std::int32_t frames;
    bool onDemand;
    GridShape grid;
  };
  // The grid grows one side at a time, first number first, until it holds the frames: 10 exceed 3
  // x 3, so 4 x 3. Frames on demand get 4 x 4 whatever their count, here 50, and so does a count
  // of 0.
  const Case cases[] = {{1, false, {1, 1, 1}},  {2, false, {2, 1, 1}},  {3, false, {2, 2, 1}},
                        {5, false, {3, 2, 1}},  {7, false, {3, 3, 1}},  {10, false, {4, 3, 1}},
                        {16, false, {4, 4, 1}}, {17, false, {5, 4, 1}}, {50, true, {4, 4, 1}},
                        {0, false, {4, 4, 1}}};
  for (const Case& c : cases) EXPECT_EQ(AllFramesGrid(c.frames, c.onDemand), c.grid) << c.frames;
}

TEST(TileLayout, StoredTilesLayoutChoices) {
  EXPECT_EQ(TilesLayoutFor(3, 4, 4, 3)->grid, (GridShape{2, 2, 1}));
  EXPECT_EQ(TilesLayoutFor(7, 4, 4, 3)->grid, (GridShape{3, 3, 2}));
  EXPECT_EQ(TilesLayoutFor(14, 4, 4, 3)->grid, (GridShape{5, 5, 4}));
  // Choice 16 takes the caller's own numbers, with the span of 5 cut to 2, the shorter side of a 3
  // x 2 grid. The fixed choices above ignore them.
  EXPECT_EQ(TilesLayoutFor(16, 3, 2, 5)->grid, (GridShape{3, 2, 2}));
  EXPECT_TRUE(TilesLayoutFor(15, 4, 4, 3)->allFrames);
  // Numbers outside the known choices give an empty result, which a caller must test before using
  // it.
  EXPECT_FALSE(TilesLayoutFor(17, 4, 4, 3));
  EXPECT_FALSE(TilesLayoutFor(-1, 4, 4, 3));
}

TEST(TileLayout, ZoomWindowAndUnitsOnRefresh) {
  EXPECT_DOUBLE_EQ(*ZoomWindowFactor(100, 50, 400, 400, 1.0), 4.0);
  // The tighter axis gives 400 / 100 = 4, times the current zoom 3 is 12, which is held at the
  // limit of 8.
  EXPECT_DOUBLE_EQ(*ZoomWindowFactor(100, 50, 400, 400, 3.0), 8.0);
  EXPECT_FLOAT_EQ(static_cast<float>(*ZoomWindowFactor(300, 300, 400, 400, 1.0)), 1.33f);  // cut, not rounded
  EXPECT_FALSE(ZoomWindowFactor(0, 50, 400, 400, 1.0));
  struct Case {
    std::int32_t units;
    bool us, regions;
    std::int32_t expected;
  };
  // Without `us`, 3 falls back to 0 and 1 stays. With `us` and `regions`, 0 and 1 become 3 while 2
  // stays; with `us` alone, the three cases all give 2.
  const Case cases[] = {{3, false, false, 0}, {1, false, false, 1}, {0, true, true, 3}, {1, true, true, 3},
                        {2, true, true, 2},   {0, true, false, 2},  {3, true, false, 2}, {1, true, false, 2}};
  for (const Case& c : cases) EXPECT_EQ(UnitsOnRefresh(c.units, c.us, c.regions), c.expected) << c.units;
}

TEST(FolderFrame, ScrollCodes) {
  // The frame bar of the tile display: lines send frame commands, pages move four frames.
  EXPECT_EQ(FrameScrollActionFor(ScrollCode::LineUp, 5, 100, 0)->command, 32846);
  EXPECT_EQ(FrameScrollActionFor(ScrollCode::LineDown, 5, 100, 0)->command, 32847);
  EXPECT_EQ(FrameScrollActionFor(ScrollCode::Top, 5, 100, 0)->command, 32848);
  EXPECT_EQ(FrameScrollActionFor(ScrollCode::Bottom, 5, 100, 0)->command, 32849);
  // Pages stop at the ends: 2 - 4 is held at 0, and 98 + 4 at 99, the last of 100 frames counted
  // from 0.
  EXPECT_EQ(*FrameScrollActionFor(ScrollCode::PageUp, 2, 100, 0)->goTo, 0);
  EXPECT_EQ(*FrameScrollActionFor(ScrollCode::PageDown, 98, 100, 0)->goTo, 99);
  EXPECT_EQ(*FrameScrollActionFor(ScrollCode::ThumbTrack, 5, 100, 42)->goTo, 42);
  EXPECT_FALSE(FrameScrollActionFor(ScrollCode::EndScroll, 5, 100, 0));
  // The folder frame's bars shift the current tile.
  EXPECT_EQ(*FolderScrollAmount(ScrollCode::LineUp, 0, 0), 1);
  // The amount is the movement of the image, so scrolling down is negative. A thumb gives old
  // position less new: 30 - 50 = -20.
  EXPECT_EQ(*FolderScrollAmount(ScrollCode::LineDown, 0, 0), -1);
  EXPECT_EQ(*FolderScrollAmount(ScrollCode::PageUp, 0, 0), 20);
  EXPECT_EQ(*FolderScrollAmount(ScrollCode::PageDown, 0, 0), -20);
  EXPECT_EQ(*FolderScrollAmount(ScrollCode::ThumbTrack, 30, 50), -20);
  EXPECT_FALSE(FolderScrollAmount(ScrollCode::EndScroll, 0, 0));
}

TEST(FolderFrame, RulerTicksAndLabels) {
  struct Case {
    double spacing;
    std::int32_t units;
    std::int32_t every;  // screen pixels between ticks
    std::int32_t firstLabel;
  };
  // Ten ticks of 20 pixels at spacing 0.25 span 200 * 0.25 = 50, which units 1 labels as 5. A
  // spacing of 0, or units 2, counts pixels instead: 10 * 10 = 100.
  const Case cases[] = {{0.25, 0, 20, 50}, {0.25, 1, 20, 5}, {0.5, 0, 20, 100},
                        {0.0, 0, 10, 100}, {1.0, 2, 10, 100}, {0.25, 2, 10, 100}};
  for (const Case& c : cases) {
    const auto ticks = RulerTicks(1.0, c.spacing, c.units, 0, 0, 400);
    // An assertion that ends the test, because the lines below index up to tick 10.
    ASSERT_GT(ticks.size(), 12u) << c.spacing;
    EXPECT_EQ(ticks[1].pos - ticks[0].pos, c.every) << c.spacing << "/" << c.units;
    EXPECT_EQ(ticks[0].label, 0);
    EXPECT_EQ(ticks[10].label, c.firstLabel) << c.spacing << "/" << c.units;
    EXPECT_EQ(ticks[5].kind, 1);
    EXPECT_EQ(ticks[3].kind, 2);
    EXPECT_FALSE(ticks[3].label);
  }
  // Zoom 4, 0.5, 0.3 and 0.1 in pixels: steps 5, 20, 30, 100.
  for (auto [zoom, step] : {std::pair{4.0, 5}, {0.5, 20}, {0.3, 30}, {0.1, 100}})
    EXPECT_EQ(RulerScaleFor(zoom, 1.0, 2).step, step) << zoom;
  // Before the origin: red ticks back to the ruler's start, the origin tick without a label.
  const auto both = RulerTicks(1.0, 1.0, 2, 100, 20, 200);
  // Red ticks run back from the origin, 100, 90 and so on to 30, filling indices 0 to 7; none is
  // drawn on the start at 20. Index 8 begins the forward run at the origin again, and that run
  // includes the end at 200.
  ASSERT_TRUE(both[0].negative);
  EXPECT_EQ(both[0].pos, 100);
  EXPECT_FALSE(both[0].label);
  EXPECT_EQ(both[7].pos, 30);
  EXPECT_FALSE(both[8].negative);
  EXPECT_EQ(both[8].label, 0);
  EXPECT_EQ(both.back().pos, 200);
  // An origin left of the start draws nothing before it.
  const auto scrolled = RulerTicks(1.0, 1.0, 2, -50, 20, 200);
  // Ticks left of the start stay in the list, so whoever draws them must expect positions outside
  // the ruler.
  EXPECT_FALSE(scrolled.front().negative);
  EXPECT_EQ(scrolled.front().pos, -49);  // trunc(-50 + 0.5)
}

TEST(FolderFrame, LayoutOfRulersBarsAndView) {
  const MCRect client{0, 0, 500, 400};
  FolderRulers r{true, true, 16, 14};
  EXPECT_EQ(TopRulerRect(client, r), (MCRect{14, 0, 500, 16}));
  EXPECT_EQ(LeftRulerRect(client, r), (MCRect{0, 16, 14, 400}));
  FolderLayout l = LayoutFolderChildren(client, r, false, 17, 17);
  // The view begins one pixel past the rulers, 14 + 1 and 16 + 1, and ends where the 17-pixel bars
  // begin, 500 - 17 and 400 - 17.
  EXPECT_EQ(l.view, (MCRect{15, 17, 483, 383}));
  EXPECT_TRUE(l.vBarShown && l.hBarShown && l.sizeBoxShown);
  EXPECT_EQ(l.sizeBox, (MCRect{483, 383, 500, 400}));
  r.top = r.left = false;
  EXPECT_EQ(TopRulerRect(client, r), MCRect{});
  l = LayoutFolderChildren(client, r, false, 17, 17);
  EXPECT_EQ(l.view, (MCRect{0, 0, 483, 383}));  // up to the bars
  // With the third argument true the bars and size box go, and the view takes the whole client
  // area.
  l = LayoutFolderChildren(client, r, true, 17, 17);
  EXPECT_EQ(l.view, client);
  EXPECT_FALSE(l.vBarShown || l.hBarShown || l.sizeBoxShown);
}

TEST(FolderFrame, RulerGeometryOfATile) {
  TileRecord t;
  t.rcTile = {4, 4, 204, 204};
  t.nImageWidth = t.nImageHeight = 400;
  t.SetZoom(1.0);  // 200 of 400 visible, centred: source starts at 100
  RulerGeometry g = RulerGeometryFor(t, 400, 400, 14, 16);
  EXPECT_EQ(g.hMax, 399);
  EXPECT_EQ(g.hPage, 204);
  EXPECT_EQ(g.hPos, 100);
  // The ruler's 14 pixels, less the 100 columns scrolled off at zoom 1, plus 3: the origin lies at
  // -83, left of the window.
  EXPECT_EQ(g.hOrigin, 14 - 100 + 3);
  t.SetZoom(0.25);  // fits: no ranges, origin at the image's left edge
  g = RulerGeometryFor(t, 400, 400, 14, 16);
  EXPECT_EQ(g.hMax, 0);
  EXPECT_EQ(g.hPage, 0);
  // At 0.25 the image is 100 wide and centred, so rcDest.left is 4 + 50 = 54 and the origin 69.
  EXPECT_EQ(g.hOrigin, 14 + t.rcDest.left - 2 + 3);
}

}  // namespace
}  // namespace tavren::viewer
