#include "client/exam-viewer/PaneArrangement.h"

#include <gtest/gtest.h>

namespace tavren::client::panes {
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

}  // namespace
}  // namespace tavren::client::panes
