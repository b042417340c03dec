// The widget-free answers to the panes' events: partner rules, keys and the mouse-function
// panel's placement.
#include "client/exam-viewer/PaneEvents.h"

#include <gtest/gtest.h>

using namespace tavren::client::paneevents;

// The three facts of a pane are, in order, that it holds images, that they are 3D and that it
// belongs to the layout. Each of the three refused flag rows turns one fact of the accepted first
// row, so a failure names the broken rule. A selected index of 0 stands for no selection, which
// leaves pane 1 free to be a partner.
TEST(PaneEvents, OnlyUsedPanesWithTwoDimensionalImagesOtherThanTheSelectedOneArePartners) {
  struct Case {
    PaneFacts pane;
    int index, selected;
    bool partner;
  } const cases[] = {
      {{true, false, true}, 2, 1, true},
      {{false, false, true}, 2, 1, false},  // empty
      {{true, true, true}, 3, 1, false},    // 3D
      {{true, false, false}, 5, 1, false},  // outside the layout
      {{true, false, true}, 1, 1, false},   // the selected pane itself
      {{true, false, true}, 1, 0, true},    // nothing selected
  };
  for (const Case& c : cases) EXPECT_EQ(IsPartnerPane(c.pane, c.index, c.selected), c.partner) << c.index << " of " << c.selected;
}

// S, R and E work in both cases, while m, w, g, p, t and i answer only in lower case. The tool
// number counts only for MouseFunction; the other actions leave it at 0.
TEST(PaneEvents, KeysCompareCaseSensitively) {
  struct Case {
    char key;
    PaneKey action;
    int tool;
  } const cases[] = {
      {'m', PaneKey::MouseFunction, 22}, {'w', PaneKey::MouseFunction, 2}, {'g', PaneKey::MouseFunction, 13},
      {'p', PaneKey::MouseFunction, 3},  {'S', PaneKey::SliceAll, 0},      {'s', PaneKey::SliceAll, 0},
      {'t', PaneKey::StretchToFit, 0},   {'r', PaneKey::Result, 0},        {'R', PaneKey::Result, 0},
      {'E', PaneKey::ExamInfoFocusClose, 0}, {'e', PaneKey::ExamInfoFocusClose, 0}, {'i', PaneKey::ExamInfo, 0},
      {'2', PaneKey::NewViewer, 0},
      {'M', PaneKey::None, 0}, {'W', PaneKey::None, 0}, {'G', PaneKey::None, 0}, {'P', PaneKey::None, 0},
      {'T', PaneKey::None, 0}, {'I', PaneKey::None, 0}, {'1', PaneKey::None, 0}, {'k', PaneKey::None, 0},
  };
  for (const Case& c : cases) {
    const PaneKeyAction a = KeyAction(c.key);
    EXPECT_EQ(a.key, c.action) << c.key;
    EXPECT_EQ(a.tool, c.tool) << c.key;
  }
}

// Left is paneLeft + X - 200 and top is paneTop + Y - 100, so the first row gives 100 + 400 - 200
// = 300 and 50 + 300 - 100 = 250. The edge rules act on that result: 100 + 50 - 200 = -50 becomes
// -10.
TEST(PaneEvents, TheMouseFunctionPanelStaysNearThePointerAndOverhangsAtTheEdges) {
  // A 300 x 200 panel in a window area of 1000 x 800; the pane stands at (100, 50).
  struct Case {
    double paneLeft, paneTop;
    int X, Y;
    QPoint place;
    const char* what;
  } const cases[] = {
      {100, 50, 400, 300, {300, 250}, "inside: 200 left of and 100 above the pointer"},
      {100, 50, 50, 30, {-10, -20}, "left would be negative: -10; the top may be"},
      {100, 50, 100, 30, {0, -20}, "left exactly 0 stays"},
      {100, 50, 890, 300, {760, 250}, "far right: overhangs the right edge by 60"},
      {100, 50, 800, 300, {700, 250}, "touching the right edge exactly stays"},
      {100, 50, 400, 740, {300, 620}, "near the bottom: overhangs by 20"},
      {100, 50, 400, 650, {300, 600}, "touching the bottom exactly stays"},
      {100.7, 50.9, 400, 300, {300, 250}, "fractions are cut"},
      {100, 50, 2000, 2000, {760, 620}, "far right and bottom"},
  };
  for (const Case& c : cases) {
    ContextPlacement p;
    p.paneLeft = c.paneLeft;
    p.paneTop = c.paneTop;
    p.X = c.X;
    p.Y = c.Y;
    // With these sizes a left up to 1000 - 300 = 700 and a top up to 800 - 200 = 600 stay. Beyond
    // that the place jumps to 760 or 620, so a left of 790 comes back to 760.
    p.panelWidth = 300;
    p.panelHeight = 200;
    p.scaleWidth = 1000;
    p.scaleHeight = 800;
    EXPECT_EQ(ContextPanelPlace(p), c.place) << c.what;
  }
}
