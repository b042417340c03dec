/*
 * Checks the arithmetic behind drawing and dragging in a tile: where grid lines fall, which part
 * of a crop rectangle a point hits, and how mouse movement becomes whole image pixels.
 */
#include "viewer/view/ViewDrawing.h"

#include <gtest/gtest.h>

namespace tavren::viewer {
namespace {

TEST(GridLines, OneMillimetrePixelsAtZoomOneGiveLinesEveryFiftyDarkerEveryHundred) {
  const auto lines = GridLines(1.0, 1.0, 20, 250);
  std::vector<std::pair<int, bool>> got;
  for (const GridLine& l : lines) got.emplace_back(l.at, l.major);
  // Lines run forward from the origin at 20 up to 250, then back from it. The backward run repeats
  // the origin and ends, since 20 - 50 is below 0; hence the second 20.
  const std::vector<std::pair<int, bool>> want = {{20, true}, {70, false}, {120, true}, {170, false},
                                                   {220, true}, {20, true}};
  EXPECT_EQ(got, want);
  // Zoom 4 at 1 mm: trunc(0.25 + 0.5) is 0, so the step is 5 units (20 pixels).
  const auto fine = GridLines(4.0, 1.0, 0, 200);
  ASSERT_GE(fine.size(), 3u);
  EXPECT_EQ(fine[1].at, 100);
  EXPECT_FALSE(fine[1].major);
  EXPECT_EQ(fine[2].at, 200);
}

TEST(CropHitCode, HandlesInOrderOnANarrowRectangle) {
  const MCRect crop{10, 10, 18, 40};  // 8 pixels wide: left and right handles overlap
  struct Case {
    MCPoint p;
    std::int32_t code;
  };
  // The right and bottom edges belong to the rectangle: x = 18 hits, 19 misses.
  const Case cases[] = {
      {{9, 20}, 0},  {{19, 20}, 0},  {{10, 10}, 2}, {{14, 10}, 2},  // inside both: top-left wins
      {{18, 10}, 4}, {{13, 25}, 5},  {{18, 25}, 6}, {{14, 40}, 7},  {{14, 20}, 1}, {{10, 18}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CropHitCode(crop, c.p), c.code) << c.p.x << "," << c.p.y;
  // Codes go 2 to 4 along the top, 5 and 6 at the sides, 7 to 9 along the bottom.
  const MCRect wide{0, 0, 100, 100};
  EXPECT_EQ(CropHitCode(wide, {50, 2}), 3);
  EXPECT_EQ(CropHitCode(wide, {98, 2}), 4);
  EXPECT_EQ(CropHitCode(wide, {98, 50}), 6);
  EXPECT_EQ(CropHitCode(wide, {47, 98}), 8);
  EXPECT_EQ(CropHitCode(wide, {100, 100}), 9);
}

TEST(PanAccumulator, KeepsTheFractionOfAPixelBetweenMoves) {
  PanAccumulator pan;
  MCPoint total;
  // Each move is a quarter of an image pixel; cut singly, four would total 0.
  for (int i = 0; i < 4; ++i) {
    const MCPoint s = pan.Move(1, -1, 4.0);
    total.x += s.x;
    total.y += s.y;
  }
  EXPECT_EQ(total, (MCPoint{1, -1}));
  pan.Reset();
  EXPECT_EQ(pan.Move(8, 0, 4.0), (MCPoint{2, 0}));
  EXPECT_EQ(pan.Move(3, 0, 0.5), (MCPoint{6, 0}));
}

}  // namespace
}  // namespace tavren::viewer
