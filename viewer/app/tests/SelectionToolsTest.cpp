// The selection tools offscreen: presses, drags and keys turned into shapes on the frame's
// selection, and the tool's state report.
#include "platform/ui/InputSimulation.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavren::viewer {
namespace {

// Start must run before the accessors below: they reach the view, the document and the frame's
// selection through app_, and look them up again on each call.
class SelectionTools : public ProgramTest {
 protected:
  // A 256 x 256 image shown at `zoom` with `tool` current.
  void Start(int toolCommand, double zoom = 1.0) {
    const auto file = test::MakeImage(folders_.root() / "img.dcm", {"--rows", "256", "--cols", "256"});
    // A failed ASSERT here leaves only Start; the calling test still goes on, with the failure
    // recorded.
    ASSERT_FALSE(file.empty()) << "the test image could not be made";
    app_ = std::make_unique<CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", file.string()}));
    QApplication::processEvents();
    View()->SetTileZoom(true, zoom);
    ASSERT_TRUE(app_->Router().execute(toolCommand));
  }
  CZeltoDICOMView* View() const { return app_->MainFrame()->ActiveView(); }
  CZeltoDICOMDoc* Doc() const { return app_->MainFrame()->ActiveDocument(); }
  const view::MCSelection& Sel() const { return Doc()->GetCurrentFrameItem()->selection; }
  // Widget pixels of an image pixel, and of a client point.
  QPoint At(int x, int y) const { return W(View()->ImageToClient({x, y}, View()->GetCurrentTileIndex())); }
  // Moves a client point right by the width the view has beyond its tile area; y stays. With a
  // view 800 wide and a tile area of 780, client (0, 0) is widget (20, 0).
  QPoint W(QPoint client) const { return client + QPoint(View()->width() - View()->TileArea().width(), 0); }
  // The press carries its own modifiers while both moves and the release carry `later`, so a test
  // can change the keys in mid-drag. The first move stops halfway, so the tool sees the drag grow.
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers pressMods = {}, Qt::KeyboardModifiers later = {}) {
    ui::SendMousePress(View(), Qt::LeftButton, from, pressMods);
    ui::SendMouseMove(View(), Qt::LeftButton, (from + to) / 2, later);
    ui::SendMouseMove(View(), Qt::LeftButton, to, later);
    ui::SendMouseRelease(View(), Qt::LeftButton, to, later);
  }
};

TEST_F(SelectionTools, RectangleBandSpansThePressPointAndTheCursor) {
  Start(ID_TOOL_SEL_RECTANGLE);
  EXPECT_EQ(AppState().currentTool, 3);
  CZeltoDICOMView* v = View();
  const QPoint press = At(100, 100);
  const QImage before = v->grab().toImage();
  ui::SendMousePress(v, Qt::LeftButton, press);
  ui::SendMouseMove(v, Qt::LeftButton, press + QPoint(30, 20));
  ui::SendMouseMove(v, Qt::LeftButton, press - QPoint(20, 10));  // back over the press point
  // The band is painted with the view, inverting what lies under it.
  const QImage during = v->grab().toImage();
  // The cursor ended up and to the left of the press point, so it is now the band's top left
  // corner and lies on its outline.
  const QPoint corner = press - QPoint(20, 10);
  EXPECT_EQ(during.pixelColor(corner).red(), 255 - before.pixelColor(corner).red());
  // Five pixels inside the outline nothing has changed: only the border is inverted, not the area.
  EXPECT_EQ(during.pixelColor(corner + QPoint(5, 5)), before.pixelColor(corner + QPoint(5, 5)));
  // The band is kept in client coordinates, so the offset that W adds is taken off the press point
  // again.
  const QPoint c = press - W({0, 0});
  EXPECT_EQ(v->m_rcRubberBand, (MCRect{c.x() - 20, c.y() - 10, c.x(), c.y()}));
  EXPECT_EQ(v->m_rcLastDrawn, v->m_rcRubberBand);
  ui::SendMouseRelease(v, Qt::LeftButton, press - QPoint(20, 10));
  // At zoom 1 the 20 by 10 view pixels are as many image pixels, and the press point stays the
  // opposite corner, now the right bottom one.
  EXPECT_EQ(Sel().m_rcBounds, (view::MCRect{80, 90, 100, 100}));
  EXPECT_EQ(v->m_rcLastDrawn, (MCRect{-1, -1, -1, -1}));
  EXPECT_FALSE(v->m_bRectSelDrag);

  // A fixed size is placed by the click.
  AppState().fixedRectangle = true;
  AppState().fixedWidth = 64;
  AppState().fixedHeight = 32;
  ui::SendClick(v, Qt::LeftButton, At(10, 20));
  // Bounds include their last pixel: 10 + 64 - 1 = 73 and 20 + 32 - 1 = 51.
  EXPECT_EQ(Sel().m_rcBounds, (view::MCRect{10, 20, 73, 51}));
  EXPECT_EQ(Sel().m_nSelected, 64 * 32);
}

TEST_F(SelectionTools, CircleAndEllipseRadiiComeFromTheDragAtTheZoom) {
  Start(ID_TOOL_SEL_CIRCLE, 2.0);
  const QPoint centre = At(60, 60);
  Drag(centre, centre + QPoint(18, 24));  // 30 view pixels
  // The length of (18, 24) is 30 view pixels, which at zoom 2 makes a radius of 15 image pixels.
  EXPECT_EQ(View()->m_nShapeRadius, 15);
  EXPECT_EQ(Sel().m_rcBounds, (view::MCRect{46, 46, 74, 74}));  // the boundary lies at radius 14

  ASSERT_TRUE(app_->Router().execute(ID_TOOL_SEL_ELLIPSE));
  View()->SetTileZoom(true, 1.0);
  const MCRect& d = View()->Tile().rcDest;
  const QPoint origin = W({d.left, d.top});
  // Unlike the circle, which grows from its centre, the ellipse fills the box between the two ends
  // of the drag: 40 by 20 gives radii of 20 and 10 around (120, 110).
  Drag(origin + QPoint(100, 100), origin + QPoint(140, 120));
  EXPECT_EQ(View()->m_nShapeRadius, 20);
  EXPECT_EQ(View()->m_nShapeRadiusY, 10);
  const MCPoint c = View()->ClientToImagePoint(origin + QPoint(120, 110));
  EXPECT_EQ(Sel().m_rcBounds, (view::MCRect{c.x - 20, c.y - 10, c.x + 20, c.y + 10}));
}

TEST_F(SelectionTools, TheKeysAtThePressChooseTheModeForTheWholeDrag) {
  Start(ID_TOOL_SEL_RECTANGLE);
  Drag(At(10, 10), At(60, 60));
  // Both ends count, so 10 to 60 is 51 pixels a side.
  ASSERT_EQ(Sel().m_nSelected, 51 * 51);
  struct Case {
    const char* name;
    Qt::KeyboardModifiers press, later;
    std::int32_t count;
  };
  // The two squares share 30 to 60, which is 31 a side. The counts are therefore 2601 - 961 =
  // 1640, 5202 - 961 = 4241 and 961. The later keys differ from those at the press, so a mode read
  // during the drag or at the release would give another count.
  const Case cases[] = {
      {"ctrl subtracts", Qt::ControlModifier, {}, 51 * 51 - 31 * 31},
      {"shift adds", Qt::ShiftModifier, Qt::ShiftModifier | Qt::ControlModifier, 2 * 51 * 51 - 31 * 31},
      {"shift and ctrl intersect", Qt::ShiftModifier | Qt::ControlModifier, Qt::ShiftModifier, 31 * 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A drag without keys replaces the selection, so no case builds on the result of the one
    // before.
    Drag(At(10, 10), At(60, 60));
    Drag(At(30, 30), At(80, 80), c.press, c.later);
    EXPECT_EQ(Sel().m_nSelected, c.count);
  }
}

TEST_F(SelectionTools, PolygonFromClicksAndFreeHandFromADrag) {
  Start(ID_TOOL_SEL_POLYGON);
  CZeltoDICOMView* v = View();
  for (QPoint p : {At(10, 10), At(60, 10), At(10, 60)}) ui::SendClick(v, Qt::LeftButton, p);
  EXPECT_TRUE(v->m_bPolygonSel);
  // Left clicks only add corners; the right click closes the polygon and makes the selection.
  ui::SendClick(v, Qt::RightButton, At(10, 60));
  EXPECT_FALSE(v->m_bPolygonSel);
  EXPECT_EQ(Sel().m_rcBounds, (view::MCRect{10, 10, 60, 60}));
  EXPECT_TRUE(Sel().Contains(20, 20));
  // The slanted side runs along x + y = 70, so (50, 50) is inside the bounds but outside the
  // triangle.
  EXPECT_FALSE(Sel().Contains(50, 50));
  // Rows of 51, 50, down to 1 pixels add up to 1326; the tolerance of 60 leaves room for how the
  // slanted side is rounded.
  EXPECT_NEAR(Sel().m_nSelected, 51 * 52 / 2, 60);

  Doc()->Deselect();
  // Two points enclose no area: closing them must leave no selection and must also drop the
  // points, or they would join the next polygon.
  for (QPoint p : {At(10, 10), At(60, 10)}) ui::SendClick(v, Qt::LeftButton, p);
  ui::SendClick(v, Qt::RightButton, At(60, 10));
  EXPECT_FALSE(Doc()->HasSelection());
  EXPECT_EQ(v->m_selDraw.PointCount(), 0);

  ASSERT_TRUE(app_->Router().execute(ID_TOOL_FREE_HAND));
  ui::SendMousePress(v, Qt::LeftButton, At(100, 100));
  for (QPoint p : {At(150, 100), At(150, 150), At(100, 150)}) ui::SendMouseMove(v, Qt::LeftButton, p);
  // The release comes at the third corner moved to, so the side back to the press point is closed
  // by the tool.
  ui::SendMouseRelease(v, Qt::LeftButton, At(100, 150));
  EXPECT_EQ(Sel().m_rcBounds, (view::MCRect{100, 100, 150, 150}));
  EXPECT_EQ(Sel().m_nSelected, 51 * 51);
}

TEST_F(SelectionTools, TheWandSetsThePickPointOnlyForANewSelection) {
  Start(ID_TOOL_MAGIC_WAND);
  ui::SendClick(View(), Qt::LeftButton, At(40, 30));
  EXPECT_TRUE(Doc()->m_bPickPoint);
  EXPECT_EQ(Doc()->m_nPickTool, 8);
  EXPECT_EQ(Doc()->m_nPickX, 40);
  EXPECT_EQ(Doc()->m_nPickY, 30);
  EXPECT_TRUE(Sel().Contains(40, 30));
  // With shift the region is added to the first, so no single pick point describes the selection
  // any more and the flag is cleared.
  ui::SendClick(View(), Qt::LeftButton, At(200, 200), Qt::ShiftModifier);
  EXPECT_FALSE(Doc()->m_bPickPoint);
  EXPECT_TRUE(Sel().Contains(40, 30));
  EXPECT_TRUE(Sel().Contains(200, 200));
  EXPECT_TRUE(AppState().showSelections);
}

TEST(ZvtoolSelection, StateReportsTheSelectionAndShiftAddsToIt) {
  test::TempSuiteFolders folders;
  const auto ct = test::MakeImage(folders.root() / "ct.dcm", {"--rows", "128", "--cols", "128"});
  ASSERT_FALSE(ct.empty());
  auto selection = [&](std::vector<std::string> steps) {
    // The tool command and a first drag go in front of the given steps, so the steps passed in act
    // on an existing selection.
    steps.insert(steps.begin(), {"--cmd", "32959", "--drag", "left", "10,20", "100,80"});
    return test::ZvtoolDocumentState(ct, steps)["selection"].toObject();
  };
  const QJsonObject one = selection({});
  EXPECT_EQ(one["count"].toInt(), 91 * 61);
  EXPECT_EQ(one["box"].toArray(), (QJsonArray{10, 20, 100, 80}));
  const QJsonObject two = selection({"--drag", "left", "50,70", "120,120", "--mods", "shift"});
  // The second box is 71 by 51 and overlaps the first by 51 by 11 (50 to 100, 70 to 80). Shared
  // pixels count once: 5551 + 3621 - 561 = 8611.
  EXPECT_EQ(two["count"].toInt(), 91 * 61 + 71 * 51 - 51 * 11);
  EXPECT_EQ(two["box"].toArray(), (QJsonArray{10, 20, 120, 120}));
}

}  // namespace
}  // namespace tavren::viewer
