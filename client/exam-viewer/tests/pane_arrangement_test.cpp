#include "client/exam-viewer/PaneArrangement.h"

#include "client/exam-viewer/CommandBarLayout.h"

#include "client/viewer-control/DViewer.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace tavren::client::panes {

// Printed by failing expectations.
void PrintTo(const TwipRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}
void PrintTo(const ZOrderStep& z, std::ostream* os) { *os << z.pane << (z.front ? " front" : " back"); }

namespace {

TEST(PaneLayout, EachLayoutUsesItsPanesAndLeavesTheKeyStrip) {
  struct Case {
    int index;
    PaneFlags used;
  };
  const Case cases[] = {{1, {true, false, false, false, true}},
                        {2, {true, true, false, false, true}},
                        {3, {true, true, false, false, true}},
                        {4, {true, true, true, true, true}},
                        {7, {false, true, false, true, true}}};  // unknown: flags stay
  for (const Case& c : cases) {
    int layout = 0;
    PaneFlags used{false, true, false, true, true};
    EXPECT_TRUE(SetLayout(c.index, layout, used)) << c.index;
    EXPECT_EQ(layout, c.index);
    EXPECT_EQ(used, c.used) << c.index;
  }
  int layout = 2;
  PaneFlags used{true, false, true, false, false};
  EXPECT_FALSE(SetLayout(2, layout, used));  // same layout: flags untouched
  EXPECT_EQ(used, (PaneFlags{true, false, true, false, false}));
}

// A window 20001 x 12000 twips below a command bar 600 high: W = 19901 (odd, so halves keep
// their fraction), H = 12000 - 601 - 450 = 10949.
ArrangeInput Window(int layout, PaneFlags used) {
  ArrangeInput in;
  in.windowWidth = 20001;
  in.windowHeight = 12000;
  in.paneTop = ComputePaneTop(0, 600);
  in.layoutIndex = layout;
  in.used = used;
  in.panes.fill({7, 7, 77, 77});  // "unchanged" shows as this
  return in;
}

TEST(PaneArrangement, FourLayoutsWithOneTwipGaps) {
  const TwipRect same{7, 7, 77, 77};
  const double W = 19901, H = 10949;
  struct Case {
    int layout;
    PaneFlags used;
    std::array<TwipRect, 4> rects;
    std::vector<ZOrderStep> z;
  };
  const std::vector<Case> cases = {
      {1, {true, false, false, false, false},
       {{{0, 601, W, H}, same, same, same}},
       {{1, true}, {2, false}, {3, false}, {4, false}}},
      // Side by side: pane 2 starts one twip right of pane 1's right edge, both full height.
      {2, {true, true, false, false, false},
       {{{0, 601, W / 2, H}, {W / 2 + 1, 601, W / 2, H}, same, same}},
       {{1, true}, {2, true}, {3, false}, {4, false}}},
      // One above the other: pane 2 starts one twip below pane 1's bottom edge.
      {3, {true, true, false, false, false},
       {{{0, 601, W, H / 2}, {0, 601 + H / 2 + 1, W, H / 2}, same, same}},
       {{1, true}, {2, true}, {3, false}, {4, false}}},
      // Two by two: 4 right of 3 and below 2.
      {4, {true, true, true, true, false},
       {{{0, 601, W / 2, H / 2},
         {W / 2 + 1, 601, W / 2, H / 2},
         {0, 601 + H / 2 + 1, W / 2, H / 2},
         {W / 2 + 1, 601 + H / 2 + 1, W / 2, H / 2}}},
       {{1, true}, {2, true}, {3, true}, {4, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const Arrangement a = ArrangePanes(Window(c.layout, c.used));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.panes[i], c.rects[i]) << "pane " << i + 1;
    EXPECT_EQ(a.panes[4], same);  // the unused key strip is not placed
    EXPECT_EQ(a.visible, c.used);
    EXPECT_EQ(a.zOrder, c.z);
  }
  EXPECT_EQ(9950.5, W / 2);  // the table above did test a fraction
}

TEST(PaneArrangement, KeyStripIs2200HighAcrossTheWholeBottom) {
  const Arrangement without = ArrangePanes(Window(4, {true, true, true, true, false}));
  const Arrangement with = ArrangePanes(Window(4, {true, true, true, true, true}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(with.panes[i].height, without.panes[i].height - 1100) << i;
  EXPECT_EQ(with.panes[2].top, without.panes[2].top - 1100);
  // Full window width from its left edge, bottom 500 above the window's bottom.
  EXPECT_EQ(with.panes[4], (TwipRect{0, 12000 - 2200 - 500, 20001, 2200}));
  EXPECT_TRUE(with.visible[4]);
  EXPECT_FALSE(without.visible[4]);
}

TEST(PaneArrangement, FullScreenPanesAre350Taller) {
  for (int layout : {1, 3}) {
    ArrangeInput in = Window(layout, {true, true, false, false, false});
    const Arrangement off = ArrangePanes(in);
    in.fullScreen = true;
    const Arrangement on = ArrangePanes(in);
    EXPECT_EQ(on.panes[0].height - off.panes[0].height, layout == 1 ? 350 : 175) << layout;
    EXPECT_EQ(on.panes[0].width, off.panes[0].width);
  }
  // The command bar hidden: the panes start at the very top.
  ArrangeInput top = Window(1, {true, false, false, false, false});
  top.paneTop = ComputePaneTop(1, 600);
  EXPECT_EQ(ArrangePanes(top).panes[0], (TwipRect{0, 0, 19901, 12000 - 450}));
  EXPECT_FALSE(CommandBarVisible(1));
  EXPECT_TRUE(CommandBarVisible(0));
}

TEST(PaneArrangement, NoLayoutSizesNoPaneAndShowsOnlyUsedOnes) {
  // After closing the patient panes 1 and 2 keep their Used flags; the strip was cleared.
  const Arrangement a = ArrangePanes(Window(0, {true, true, false, false, false}));
  EXPECT_EQ(a.panes[0], (TwipRect{0, 601, 77, 77}));  // placed, not sized
  for (int i = 1; i < 5; ++i) EXPECT_EQ(a.panes[i], (TwipRect{7, 7, 77, 77})) << i;
  EXPECT_EQ(a.visible, (PaneFlags{true, true, false, false, false}));
  EXPECT_TRUE(a.zOrder.empty());
}

TEST(PaneArrangement, NegativeSizesAreRefusedAndTheRestGoesOn) {
  // A window too low for the key strip: the panes keep their heights, widths still change.
  ArrangeInput in = Window(2, {true, true, false, false, true});
  in.windowHeight = 2500;
  const Arrangement a = ArrangePanes(in);
  EXPECT_EQ(a.panes[0], (TwipRect{0, 601, 19901 / 2.0, 77}));
  EXPECT_EQ(a.panes[1], (TwipRect{19901 / 2.0 + 1, 601, 19901 / 2.0, 77}));
  EXPECT_EQ(a.panes[4], (TwipRect{0, 2500 - 2200 - 500, 20001, 2200}));
}

TEST(PaneArrangement, DocksTheExamListAtTheBottom) {
  ArrangeInput in = Window(1, {true, false, false, false, false});
  in.examList.fraSeries = {0, 601, 2500, 3000};
  in.examList.Picture3 = {2500, 601, 60, 3000};
  in.examList.picResizeTop = {0, 300, 2755, 60};
  in.examList.TreeView1 = {1, 0, 2499, 1000};
  in.examList.ViewerThumb = {0, 200, 1200, 1000};
  const ExamListGeometry g = ArrangePanes(in).examList;
  EXPECT_EQ(g.fraSeries, (TwipRect{0, 12000 - 3000 - 550, 2500, 3000}));
  EXPECT_EQ(g.picResizeTop, (TwipRect{0, 8450 - 255, 2755, 60}));
  EXPECT_EQ(g.Picture3, (TwipRect{2500, 8450, 60, 3000}));
  EXPECT_EQ(g.TreeView1.height, 3000);
  EXPECT_EQ(g.ViewerThumb.height, 2800);
}

TEST(PaneMaxMin, MaximiseThenRestore) {
  ArrangeInput in = Window(4, {true, true, true, true, false});
  const Arrangement arranged = ArrangePanes(in);
  const MaxMinResult max = MaxMin(1, arranged.panes[2], 20001, 12000);
  EXPECT_TRUE(max.front);
  EXPECT_FALSE(max.arrange);
  EXPECT_EQ(max.rect, (TwipRect{0, 1200, 20001 - 100, 12000 - 1650}));
  EXPECT_EQ(MaxMin(-1, arranged.panes[2], 20001, 12000).rect, max.rect);  // any state but 0

  const MaxMinResult restore = MaxMin(0, max.rect, 20001, 12000);
  EXPECT_FALSE(restore.front);
  EXPECT_TRUE(restore.arrange);
  EXPECT_EQ(restore.rect, max.rect);  // the arrangement that follows places it
  in.panes[2] = restore.rect;
  EXPECT_EQ(ArrangePanes(in).panes[2], arranged.panes[2]);

  // A window too small to hold the maximised size: the pane keeps its size, moves anyway.
  EXPECT_EQ(MaxMin(1, {5, 5, 50, 50}, 20001, 1000).rect, (TwipRect{0, 1200, 19901, 50}));
}

TEST(PaneResize, WhenTheWindowRearranges) {
  struct Case {
    const char* what;
    ResizeInput in;
    bool arrange;
    int width, height;
    bool resized;
    long lastWidth, lastHeight;
    std::optional<int> log;
  };
  const Case cases[] = {
      {"first resize after load", {false, false, 24000, 15000, 0, 0}, true, 24000, 15000, false, 24000, 15000, 3500},
      {"a move keeps the size", {false, false, 24000, 15000, 24000, 15000}, false, 24000, 15000, false, 24000, 15000, {}},
      {"only the height changed", {false, false, 24000, 9000, 24000, 15000}, true, 24000, 9000, false, 24000, 9000, 3500},
      {"still loading", {true, false, 24000, 15000, 0, 0}, false, 24000, 15000, false, 0, 0, {}},
      {"minimised", {false, true, 24000, 15000, 0, 0}, false, 24000, 15000, false, 0, 0, {}},
      {"3000 x 3000 becomes 4500 x 4500", {false, false, 3000, 3000, 24000, 15000}, true, 4500, 4500, true, 4500, 4500, {}},
      {"4000 is no minimum", {false, false, 4000, 3999, 24000, 15000}, true, 4000, 4500, true, 4000, 4500, {}},
      {"the minimum's own resize comes back", {false, false, 4500, 4500, 4500, 4500}, false, 4500, 4500, false, 4500, 4500, {}},
      {"log box exactly wide enough", {false, false, 20500, 9000, 0, 0}, true, 20500, 9000, false, 20500, 9000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResizeResult r = FormResize(c.in);
    EXPECT_EQ(r.arrange, c.arrange);
    EXPECT_EQ(r.lastWidth, c.lastWidth);
    EXPECT_EQ(r.lastHeight, c.lastHeight);
    if (!c.arrange) continue;
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.resized, c.resized);
    EXPECT_EQ(r.commandWidth, c.width);
    EXPECT_EQ(r.logWidth, c.log);
  }
}

ExamListGeometry ExamList() {
  ExamListGeometry g;
  g.fraSeries = {0, 7000, 2500, 3000};
  g.Picture3 = {2500, 7000, 60, 3000};
  g.picResizeTop = {0, 6745, 2755, 60};
  g.TreeView1 = {1201, 0, 1299, 3000};
  g.ViewerThumb = {0, 0, 1200, 3000};
  g.cmdCloseExamList = {2200, 0, 300, 300};
  return g;
}

TEST(ExamListBars, WidthIsTakenOnlyInsideTheWindow) {
  const int inner = 18000;  // room for a frame up to 18000 - 60 exclusive
  for (int width : {0, -5, 17940, 30000}) EXPECT_EQ(SetExamListWidth(ExamList(), width, inner), ExamList()) << width;

  const ExamListGeometry g = SetExamListWidth(ExamList(), 17939, inner);
  EXPECT_EQ(g.fraSeries, (TwipRect{0, 7000, 17939, 3000}));
  EXPECT_EQ(g.Picture3, (TwipRect{17939, 7000, 60, 3000}));
  EXPECT_EQ(g.picResizeTop, (TwipRect{0, 7000 - 60, 17939 + 255, 60}));
  EXPECT_EQ(g.TreeView1.width, 17939 - 1201);
  EXPECT_EQ(g.cmdCloseExamList.left, 17939 - 300);

  // Narrower than the tree's left edge: the tree stays 1 wide.
  EXPECT_EQ(SetExamListWidth(ExamList(), 900, inner).TreeView1.width, 1);
}

TEST(ExamListBars, TopBarSetsTheHeightAndDocksAgain) {
  const ExamListGeometry g = SetExamListTop(ExamList(), 5000, 12000);
  const double height = 12000 - 5000 - 2 * 60;
  EXPECT_EQ(g.fraSeries, (TwipRect{0, 12000 - height - 550, 2500, height}));
  EXPECT_EQ(g.picResizeTop, (TwipRect{0, g.fraSeries.top - 255, 2755, 60}));
  EXPECT_EQ(g.Picture3, (TwipRect{2500, g.fraSeries.top, 60, height}));
  EXPECT_EQ(g.TreeView1.height, height);
  // Dragged below the window's bottom: the height is refused, the frame stays as it was.
  EXPECT_EQ(SetExamListTop(ExamList(), 13000, 12000).fraSeries.height, 3000);
}

TEST(ExamListBars, HeightCountsRowsUnderExpandedParents) {
  // Patient, study, three series; the last series' parent is collapsed in the second tree.
  EXPECT_EQ(ExamListHeight(17, {false, false, false, false, false}), 85);
  EXPECT_EQ(ExamListHeight(17, {false, false, true, true, true}), 34);
  EXPECT_EQ(ExamListHeight(17, {true}), 17);  // the first node always counts
  EXPECT_EQ(ExamListHeight(17, {}), 0);
  // After a load: rows + 100 pixels in twips, or 0.8 of a window that could not hold that.
  EXPECT_EQ(ExamListFrameHeight(85, 12000), 185 * 15);
  EXPECT_EQ(ExamListFrameHeight(800, 12000), 0.8 * 12000);
}

TEST(ExamListBars, DividerDragIsStoredOnRelease) {
  test::TempSuiteFolders folders;
  EXPECT_EQ(StoredExamListWidth(), 2500);  // absent

  const int inner = 18000;
  ExamListGeometry g = ExamList();
  double lastX = 0;
  // Hovering over the bar remembers where the pointer is.
  DragStep s = DragBarMove(0, 30, lastX, g.Picture3.left);
  EXPECT_FALSE(s.value);
  lastX = s.splitterLast;
  EXPECT_EQ(lastX, 30);
  // Left button down: pointer 1000.4 twips right of the grab point gives 3500.
  s = DragBarMove(1, 1030.4, lastX, g.Picture3.left);
  ASSERT_EQ(s.value, 3500);
  EXPECT_EQ(s.splitterLast, 30);
  g = SetExamListWidth(g, *s.value, inner);
  EXPECT_EQ(g.fraSeries.width, 3500);
  // On to the far right and then far left: neither is taken, the last accepted width stays.
  for (double x : {30.0 + 20000, 30.0 - 3600}) {
    s = DragBarMove(1, x, lastX, g.Picture3.left);
    if (s.value) g = SetExamListWidth(g, *s.value, inner);
    EXPECT_EQ(g.fraSeries.width, 3500) << x;
  }
  // Beyond a 16-bit width the drag is no width at all rather than a stopped program.
  EXPECT_FALSE(DragBarMove(1, 40000, lastX, g.Picture3.left).value);
  // Right or both buttons move nothing.
  EXPECT_FALSE(DragBarMove(3, 500, lastX, g.Picture3.left).value);

  g = DividerReleased(g);
  ASSERT_TRUE(SaveExamListWidth(g.fraSeries.width));
  EXPECT_EQ(GetSetting("PACS", "Main", "txtDividerX"), "3500");
  EXPECT_EQ(StoredExamListWidth(), 3500);

  // A frame that reached zero is stored as 1; read back it gives the least width, 100.
  ExamListGeometry zero = ExamList();
  zero.fraSeries.width = 0;
  zero = DividerReleased(zero);
  EXPECT_EQ(zero.fraSeries.width, 1);
  EXPECT_EQ(zero.TreeView1.width, 1);
  ASSERT_TRUE(SaveExamListWidth(zero.fraSeries.width));
  EXPECT_EQ(GetSetting("PACS", "Main", "txtDividerX"), "1");

  for (auto [text, width] : std::vector<std::pair<const char*, int>>{
           {"40", 100}, {"100", 100}, {"2777", 2777}, {"wide", 2500}, {"99999", 2500}}) {
    ASSERT_TRUE(SaveSetting("PACS", "Main", "txtDividerX", text));
    EXPECT_EQ(StoredExamListWidth(), width) << text;
  }
}

TEST(ExamListBars, TopBarDragFollowsThePointer) {
  const ExamListGeometry g = ExamList();
  const DragStep s = DragBarMove(1, 15 - 600.5, 15, g.Picture3.top);
  ASSERT_EQ(s.value, 6400);  // 6399.5 to the even neighbour
  EXPECT_EQ(SetExamListTop(g, *s.value, 12000).fraSeries.height, 12000 - 6400 - 120);
}

// The applier on real widgets: twips become pixels, the order and visibility follow.
TEST(PaneApplier, PlacesPanesAndRaisesTheExamList) {
  test::ensureApplication();
  QWidget window;
  PaneWidgets panes{};
  auto* viewer = new DViewer(&window);
  auto* second = new DViewer(&window);
  panes[0] = viewer;
  panes[1] = second;
  for (int i = 2; i < 5; ++i) panes[static_cast<std::size_t>(i)] = new QWidget(&window);
  ExamListWidgets list;
  list.fraSeries = new QWidget(&window);
  list.Picture3 = new QWidget(&window);
  list.picResizeTop = new QWidget(&window);
  list.fraSeries->setGeometry(0, 0, 100, 200);
  window.show();
  ResizeWindowTwips(&window, 20010, 12000);  // outer 1334 x 800 pixels, frame included
  const int width = WindowWidthTwips(&window), height = WindowHeightTwips(&window);
  EXPECT_EQ(width, 20010);
  EXPECT_EQ(height, 12000);

  int layout = 0;
  PaneFlags used = ReadUsed(panes);
  EXPECT_EQ(used, (PaneFlags{false, false, false, false, false}));
  SetLayout(2, layout, used);
  viewer->Used = used[0];
  second->Used = used[1];
  viewer->SetShowFrame(false);
  ArrangeWidgets(width, height, 0, 601, layout, false, panes, list);

  // W = 19910, halves 9955: pane 1 ends at 9955 twips (663.7 px), pane 2 starts one twip on.
  EXPECT_EQ(panes[0]->geometry(), QRect(0, 40, 664, 730));
  EXPECT_EQ(panes[1]->geometry(), QRect(664, 40, 663, 730));
  EXPECT_TRUE(viewer->ShowFrame());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(panes[static_cast<std::size_t>(i)]->isVisible(), i < 2) << i;
  EXPECT_EQ(list.fraSeries->geometry(), QRect(0, 800 - 200 - 37, 100, 200));  // 550 twips, 36.7 px
  // The exam list floats above the panes: last in stacking order, bar above the frame.
  const QObjectList& order = window.children();
  EXPECT_EQ(order.back(), list.picResizeTop);
  EXPECT_GT(order.indexOf(list.fraSeries), order.indexOf(panes[1]));

  // Maximised pane 2 covers the rest, in front of pane 1.
  ApplyMaxMin(MaxMin(1, ReadGeometry(panes[1]), width, height), panes[1]);
  EXPECT_EQ(panes[1]->geometry(), QRect(0, 80, 1327, 690));
  EXPECT_GT(window.children().indexOf(panes[1]), window.children().indexOf(panes[0]));
}

TEST(PaneApplier, MinimumSizeResizesTheWindow) {
  test::ensureApplication();
  QWidget window;
  window.resize(200, 200);
  window.show();
  const ResizeResult r = FormResize({false, false, WindowWidthTwips(&window), WindowHeightTwips(&window), 0, 0});
  ASSERT_TRUE(r.resized);
  ResizeWindowTwips(&window, r.width, r.height);
  EXPECT_EQ(WindowWidthTwips(&window), 4500);
  EXPECT_EQ(WindowHeightTwips(&window), 4500);
  EXPECT_LE(InnerWidthTwips(&window), 4500);  // the frame is outside the client area
}

TEST(CommandBar, ColumnsWrapIntoBandsAndTheirRowsLineUp) {
  // A spanning box, three stacked columns (one with a free lower slot) and one wholly hidden.
  const std::vector<BarColumn> columns = {{{QSize(50, 40)}, true},
                                          {{QSize(30, 20), QSize(30, 15)}, false},
                                          {{QSize(40, 22), QSize()}, false},
                                          {{QSize(), QSize()}, false},
                                          {{QSize(25, 18), QSize(20, 18)}, false}};
  const QRect none;
  struct Case {
    int width;
    std::vector<std::vector<QRect>> cells;
    int height;
  };
  const Case cases[] = {
      // All in one band: rows 22 and 18 high, the box as high as the band.
      {200,
       {{QRect(0, 0, 50, 42)},
        {QRect(52, 0, 30, 22), QRect(52, 24, 30, 18)},
        {QRect(84, 0, 40, 22), none},
        {none, none},
        {QRect(126, 0, 25, 22), QRect(126, 24, 25, 18)}},
       42},
      // Two bands: the hidden column takes no room, the second band starts below the box.
      {100,
       {{QRect(0, 0, 50, 40)},
        {QRect(52, 0, 30, 20), QRect(52, 22, 30, 15)},
        {QRect(0, 42, 40, 22), none},
        {none, none},
        {QRect(42, 42, 25, 22), QRect(42, 66, 25, 18)}},
       84},
      // Narrower than the widest columns: one column a band, the too-wide ones alone at the left;
      // a band whose lower row is all free is one row high.
      {30,
       {{QRect(0, 0, 50, 40)},
        {QRect(0, 42, 30, 20), QRect(0, 64, 30, 15)},
        {QRect(0, 81, 40, 22), none},
        {none, none},
        {QRect(0, 105, 25, 18), QRect(0, 125, 25, 18)}},
       143},
  };
  for (const Case& c : cases) {
    const BarPlacement p = WrapColumns(columns, c.width, 2);
    EXPECT_EQ(p.cells, c.cells) << c.width;
    EXPECT_EQ(p.height, c.height) << c.width;
  }
  EXPECT_EQ(WrapColumns({{{QSize(), QSize()}, false}}, 100, 2).height, 0);
}

}  // namespace
}  // namespace tavren::client::panes
