// The page geometry of printouts: millimetres from the printer's metrics, the fit, the bands and
// the cells of the three image layouts.
#include "viewer/ui/printing/PrintGeometry.h"

#include <gtest/gtest.h>

namespace tavren::viewer::printing {
namespace {

TEST(PrintGeometry, MillimetresFromThePrinterAndFivemmUnderSixmmOffsets) {
  // Margins holds left, top, width and height, not right and bottom edges: a left of 8 mm leaves
  // 210 - 16 = 194 mm, a top of 13 mm leaves 297 - 26 = 271 mm.
  struct Case {
    std::int32_t offsetX, offsetY, left, top;
  } cases[] = {
      {0, 0, 5, 5},        // no offset
      {120, 60, 5, 5},     // 5.08 mm and 2.54 mm: both under 6 mm
      {130, 141, 6, 6},    // 5.50 and 5.97 mm round to 6
      {200, 300, 8, 13},   // 8.47 and 12.70 mm
  };
  for (const Case& c : cases) {
    const PageMm page = GetPageMetrics({600, 600, 4960, 7016, c.offsetX, c.offsetY});
    EXPECT_EQ(page.paper, (Rect{0, 0, 210, 297})) << c.offsetX;
    EXPECT_EQ(page.margin, (Margins{c.left, c.top, 210 - 2 * c.left, 297 - 2 * c.top})) << c.offsetX;
  }
  Rect paper;
  Margins margin;
  // The two axes get different resolutions, so a swap of them would show. Pixels are cut, not
  // rounded: 200 mm at 96 dpi is 755.9 and gives 755.
  ToDevicePixels(96, 300, GetPageMetrics({600, 600, 4960, 7016, 0, 0}), paper, margin);
  EXPECT_EQ(paper, (Rect{0, 0, 793, 3507}));        // 210 * 96 / 25.4 = 793.7, 297 * 300 / 25.4 = 3507.9
  EXPECT_EQ(margin, (Margins{18, 59, 755, 3389}));  // 5 mm = 18.9 and 59.06; 200 mm and 287 mm
}

TEST(PrintGeometry, APrintedPageIsDrawnAtNinetyNinePercentCentred) {
  const Rect paper{0, 0, 4960, 7016};
  // The scale is the smaller of the two side ratios less 0.01; paper and target are equal here, so
  // 1 - 0.01 = 0.99.
  const Fit printed = FitPage(4960, 7016, paper);
  EXPECT_DOUBLE_EQ(printed.s, 0.99);
  EXPECT_EQ(printed.ox, 25);  // trunc((4960 - 4910.4 + 0.5) * 0.5)
  EXPECT_EQ(printed.oy, 35);  // trunc((7016 - 6945.84 + 0.5) * 0.5)
  // A wide preview area: the height decides, the page sits in the middle.
  const Fit preview = FitPage(1000, 500, Rect{0, 0, 793, 1122});
  // 500 / 1122 = 0.446 is below 1000 / 793 = 1.26, so the height sets the scale. The page is then
  // about 345 pixels wide, which leaves 327 on its left.
  EXPECT_NEAR(preview.s, 500.0 / 1122 - 0.01, 1e-12);
  EXPECT_EQ(preview.oy, static_cast<std::int32_t>((500 - 1122 * preview.s + 0.5) * 0.5));
  EXPECT_GT(preview.ox, 300);
  // The margins shrink with the page and round to the nearest pixel before the page's offset is
  // added: 118 * 0.99 = 116.82 gives 117, and 4724 * 0.99 = 4676.76 gives 4677.
  const Rect content = ContentRect(printed, Margins{118, 118, 4724, 6780});
  EXPECT_EQ(content, (Rect{25 + 117, 35 + 117, 25 + 117 + 4677, 35 + 117 + 6712}));
}

TEST(PrintGeometry, BandsRowsAndPagesNeverDivideByZero) {
  EXPECT_EQ(BandHeight(33), 49);
  EXPECT_EQ(RowsPerPage(1000, 40), 25);
  EXPECT_EQ(RowsPerPage(30, 40), 1);  // a page too short for a row still takes one
  EXPECT_EQ(RowsPerPage(-5, 40), 1);
  // A row height of zero must yield one row, since the page height cannot be divided by it.
  EXPECT_EQ(RowsPerPage(100, 0), 1);
  // A started page counts as a whole one: 51 rows at 25 a page need three. No rows need no page at
  // all.
  EXPECT_EQ(PagesFor(51, 25), 3);
  EXPECT_EQ(PagesFor(0, 25), 0);
  // Pixels per point at a given resolution, cut to a whole number: 96 / 72 = 1.33 gives 1, 1200 /
  // 72 = 16.67 gives 16.
  EXPECT_EQ(Point(96), 1);
  EXPECT_EQ(Point(1200), 16);
  EXPECT_EQ(FontPixels(0.99, 10, 1200), 165);  // trunc(11880 / 72)
}

TEST(PrintGeometry, SinglePairAndGridCells) {
  ImagePageInput base;
  base.left = 100, base.top = 50, base.areaWidth = 1000, base.areaHeight = 1400, base.gapX = 10, base.gapY = 12;
  base.frameWidth = 100, base.frameHeight = 50;
  struct Case {
    const char* name;
    std::int32_t frames, perPage, first, last, imagePage;
    std::vector<ImageCell> cells;
  } cases[] = {
      // s = min(10, 13.88) - 0.01: a single frame takes at most the pair's height.
      {"one frame, six per page", 1, 6, 0, 0, 0, {{0, {100, 500, 1099, 999}}}},
      {"one per page, third page", 6, 1, 0, 5, 2, {{2, {100, 500, 1099, 999}}}},
      {"two frames, six per page: pair", 2, 6, 0, 1, 0, {{0, {100, 245, 1099, 744}}, {1, {100, 756, 1099, 1255}}}},
      {"two per page, last page", 6, 2, 0, 5, 2, {{4, {100, 245, 1099, 744}}, {5, {100, 756, 1099, 1255}}}},
      {"range of one on a pair", 6, 2, 3, 3, 0, {{3, {100, 245, 1099, 744}}}},
      // s = min(4.95, 9.17) - 0.01 = 4.94: cells 494 x 247.
      {"six frames, six per page",
       6,
       6,
       0,
       5,
       0,
       {{0, {101, 367, 595, 614}},
        {1, {605, 367, 1099, 614}},
        {2, {101, 626, 595, 873}},
        {3, {605, 626, 1099, 873}},
        {4, {101, 885, 595, 1132}},
        {5, {605, 885, 1099, 1132}}}},
      {"grid stops at the last image", 6, 6, 1, 3, 0, {{1, {101, 367, 595, 614}}, {2, {605, 367, 1099, 614}}, {3, {101, 626, 595, 873}}}},
  };
  for (const Case& c : cases) {
    ImagePageInput in = base;
    in.frameCount = c.frames, in.imagesPerPage = c.perPage, in.firstImage = c.first, in.lastImage = c.last;
    in.imagePage = c.imagePage;
    const auto cells = LayoutImages(in);
    // The count has to match before the loop, which uses one index for both lists.
    ASSERT_EQ(cells.size(), c.cells.size()) << c.name;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].position, c.cells[i].position) << c.name << " " << i;
      EXPECT_EQ(cells[i].cell, c.cells[i].cell) << c.name << " " << i;
    }
  }
  EXPECT_EQ(LayoutFor(2, 6), ImageLayout::Pair);
  EXPECT_EQ(LayoutFor(1, 6), ImageLayout::Single);
  EXPECT_EQ(LayoutFor(6, 6), ImageLayout::Grid);
  // A frame without width has no scale, so the result is no cells rather than a division by zero.
  ImagePageInput empty = base;
  empty.frameWidth = 0;
  EXPECT_TRUE(LayoutImages(empty).empty());
}

TEST(PrintGeometry, CellTextsAreCutAndLongValuesPrintBlank) {
  EXPECT_EQ(ValueCellText("ABC"), " ABC");
  EXPECT_EQ(ValueCellText(std::string(255, 'x')), " " + std::string(255, 'x'));
  // 255 characters is the longest value shown. One more and only the leading blank remains; the
  // value is not shortened.
  EXPECT_EQ(ValueCellText(std::string(256, 'x')), " ");
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xBC";  // 200 characters, 400 bytes
  // The limit counts characters, not bytes: these 400 bytes are 200 characters and pass.
  EXPECT_EQ(ValueCellText(umlauts), " " + umlauts);
  EXPECT_EQ(CellText(std::string(600, 'y')), std::string(511, 'y'));
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xC3\xBC";
  // The cut also falls between characters. 511 two-byte characters are 1022 bytes, whereas a cut
  // at 511 bytes would split one in half.
  EXPECT_EQ(CellText(wide).size(), 511u * 2);
}

}  // namespace
}  // namespace tavren::viewer::printing
