// The navigation pane: its geometry on plain figures, its zoom controls, and panning the view of
// the viewer program offscreen.
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/panes/MCBtnNavigator.h"
#include "viewer/ui/panes/MCDlgNavigation.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace tavren::ui {
namespace {

using viewer::MCPoint;
using viewer::MCRect;

TEST(NavigatorGeometry, RectanglesOfA512FrameInA600Tile) {
  // A client area of 202 x 152: 200 x 150 available.
  struct Case {
    const char* what;
    MCRect tile, image;
    MCPoint scroll;
    double zoom;
    MCRect imageRect, viewRect;
  } cases[] = {
      // Smaller than the tile: both centred, the view round the image (s = 0.25).
      {"zoom 1", {0, 0, 600, 600}, {0, 0, 512, 512}, {0, 0}, 1.0, {37, 12, 165, 140}, {26, 1, 176, 151}},
      // 1024 x 1024 zoomed: s = 150 / 1024; the view starts at the image's left plus the scaled
      // scroll (100, 50 image pixels = 200, 100 zoomed = 29, 14 scaled); the image's right edge
      // one pixel in.
      {"zoom 2", {0, 0, 600, 600}, {0, 0, 1024, 1024}, {100, 50}, 2.0, {26, 1, 175, 151}, {55, 15, 142, 102}},
      {"zoom 2 unscrolled", {0, 0, 600, 600}, {0, 0, 1024, 1024}, {0, 0}, 2.0, {26, 1, 175, 151}, {26, 1, 113, 88}},
      // Nothing attached: all zero figures.
      {"no document", {}, {}, {}, 0.0, {101, 76, 101, 76}, {101, 76, 101, 76}},
  };
  for (const Case& c : cases) {
    const MCBtnNavigator::Rects r = MCBtnNavigator::ComputeRects(c.tile, c.image, c.scroll, c.zoom, 202, 152);
    EXPECT_EQ(r.image, c.imageRect) << c.what << ": " << r.image.left << "," << r.image.top << ","
                                    << r.image.right << "," << r.image.bottom;
    EXPECT_EQ(r.view, c.viewRect) << c.what << ": " << r.view.left << "," << r.view.top << "," << r.view.right
                                  << "," << r.view.bottom;
  }
  EXPECT_FALSE(MCBtnNavigator::IsPannable(MCBtnNavigator::ComputeRects(cases[0].tile, cases[0].image, {}, 1, 202, 152)));
  EXPECT_TRUE(MCBtnNavigator::IsPannable(MCBtnNavigator::ComputeRects(cases[1].tile, cases[1].image, {}, 2, 202, 152)));
}

class NavigationPane : public viewer::ProgramTest {};

TEST_F(NavigationPane, ZoomButtonsAndSliderKeepTheirLimits) {
  MCDlgNavigation pane;
  std::vector<double> shown;
  pane.SetZoomDisplay([&](double z) { shown.push_back(z); });
  EXPECT_EQ(pane.m_sliderZoom->value(), 100);
  struct Case {
    int start;
    QPushButton* button;
    int expected;
  } cases[] = {{30, pane.m_btnMinus, 25}, {795, pane.m_btnPlus, 800}, {100, pane.m_btnMinus, 90}, {100, pane.m_btnPlus, 110}};
  for (const Case& c : cases) {
    pane.ShowZoom(c.start / 100.0);
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(pane.m_sliderZoom->value(), c.expected) << c.start;
    EXPECT_DOUBLE_EQ(shown.back(), c.expected / 100.0);
  }
  pane.m_sliderZoom->setValue(10);
  EXPECT_EQ(pane.m_sliderZoom->value(), 25);
  EXPECT_DOUBLE_EQ(shown.back(), 0.25);
  pane.ShowZoom(0.333);
  EXPECT_EQ(pane.m_sliderZoom->value(), 33);
  pane.ShowZoom(1.256);
  EXPECT_EQ(pane.m_sliderZoom->value(), 126);
}

TEST_F(NavigationPane, FollowsTheActiveViewAndADragInTheFramePansIt) {
  const auto image = test::MakeImage(folders_.root() / "big.dcm", {"--rows", "128", "--cols", "128"});
  REQUIRE_IMAGE(image);
  app_ = std::make_unique<viewer::CZeltoDICOMApp>();
  ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", image.string()}));
  QApplication::processEvents();
  viewer::CMainFrame* frame = app_->MainFrame();
  frame->ShowPane(viewer::ID_PANE_NAVIGATION);
  MCDlgNavigation* pane = frame->NavigationPane();
  ASSERT_NE(pane, nullptr);
  viewer::CZeltoDICOMView* view = frame->ActiveView();
  EXPECT_EQ(pane->GetDocument(), frame->ActiveDocument());
  // The slider applies its zoom to the view, and the view's zoom comes back to the slider.
  pane->m_sliderZoom->setValue(800);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 8.0);
  view->SetZoomFactor(true, 4.0);
  EXPECT_EQ(pane->m_sliderZoom->value(), 400);
  view->SetZoomFactor(true, 8.0);
  QApplication::processEvents();

  MCBtnNavigator* nav = pane->m_btnNavigator;
  const MCBtnNavigator::Rects r = nav->ComputeRects();
  ASSERT_TRUE(MCBtnNavigator::IsPannable(r));
  const viewer::MCPoint before = view->GetCurrentTileScroll();
  // A press outside the frame starts nothing.
  QTest::mousePress(nav, Qt::LeftButton, {}, QPoint(r.view.right + 3, r.view.bottom + 3));
  EXPECT_FALSE(nav->IsDragging());
  QTest::mouseRelease(nav, Qt::LeftButton, {}, QPoint(r.view.right + 3, r.view.bottom + 3));
  const QPoint start((r.view.left + r.view.right) / 2, (r.view.top + r.view.bottom) / 2);
  QTest::mousePress(nav, Qt::LeftButton, {}, start);
  EXPECT_TRUE(nav->IsDragging());
  QTest::mouseMove(nav, start + QPoint(10, 10));
  QTest::mouseRelease(nav, Qt::LeftButton, {}, start + QPoint(10, 10));
  EXPECT_FALSE(nav->IsDragging());
  const viewer::MCPoint after = view->GetCurrentTileScroll();
  EXPECT_TRUE(after.x > before.x || after.y > before.y) << before.x << "," << before.y << " -> " << after.x << ","
                                                        << after.y;
  // Dragging a whole control width pans by at most the image.
  QTest::mousePress(nav, Qt::LeftButton, {}, QPoint(nav->ComputeRects().view.left + 1, nav->ComputeRects().view.top + 1));
  QTest::mouseMove(nav, QPoint(nav->width() * 3, nav->height() * 3));
  QTest::mouseRelease(nav, Qt::LeftButton, {}, QPoint(nav->width() * 3, nav->height() * 3));
  const viewer::TileRecord& t = view->Tile();
  EXPECT_LE(t.rcSource.right, 128);
  EXPECT_LE(t.rcSource.bottom, 128);
  EXPECT_GE(t.rcSource.left, 0);
}

}  // namespace
}  // namespace tavren::ui
