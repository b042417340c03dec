// The child window's edit and tile layouts offscreen: rulers, scroll bars, the stored tile
// layouts, the window-mode commands, and the developer tool's tile state.
#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCFolderFrame.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/ui/dialogs/MCDlgTilesLayout.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QJsonArray>
#include <QMdiArea>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>

#include <cstdlib>
#include <fstream>

namespace tavren::viewer {
namespace {

// Runs the program on one generated image and reads its windows. Start must come first, since the
// accessors go through app_. They look up the active child, view and folder frame anew on each
// call, so after a window change they answer for the newly active one.
class TileDisplay : public ProgramTest {
 protected:

  // Starts the program on a 50-frame file, with the "Tiles Layout" values given (none: defaults).
  void Start(std::vector<std::pair<const char*, int>> tilesLayout = {}, std::vector<std::string> options = {}) {
    // The default frame count goes in front, so a test's own options follow it on the command
    // line. The folder bar test passes a second "--frames" this way.
    options.insert(options.begin(), {"--frames", "50"});
    const auto mf = test::MakeImage(folders_.root() / "mf.dcm", options);
    ASSERT_FALSE(mf.empty()) << "the test image could not be made";
    // The stored values are written before the program object exists, so that they are in place
    // when it starts.
    for (auto [key, value] : tilesLayout) WriteProfileInt("Tiles Layout", key, value);
    app_ = std::make_unique<CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", mf.string()}));
    // Lets the queued show and layout events run, so that the tests read settled geometry.
    QApplication::processEvents();
  }
  CMainFrame* Frame() const { return app_->MainFrame(); }
  CChildFrame* Child() const { return Frame()->ActiveChild(); }
  CZeltoDICOMView* View() const { return Frame()->ActiveView(); }
  MCFolderFrame* Folder() const { return Child()->GetFolderFrame(); }
  bool Enabled(int id) const { return app_->Router().state(id).enabled(); }
  bool Checked(int id) const { return app_->Router().state(id).checked(); }
  // Found through the view's current layout index at each call, so a check made after a layout
  // change reads the grid of the new layout.
  const TileGrid& Grid() const { return *View()->GetTileList(View()->GetLayoutIndex()); }
  void Shot(const char* name) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
      Frame()->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  }
};

TEST_F(TileDisplay, NewWindowIsMaximizedWithBothRulersAndNoGrid) {
  // Tag 0028,0030 is the pixel spacing. It gives the image a physical scale, which the millimetre
  // check and the ruler picture below rely on.
  Start({}, {"--set", "0028,0030,DS,0.25\\0.25"});
  EXPECT_TRUE(Child()->isMaximized());
  EXPECT_TRUE(Folder()->m_bTopRuler && Folder()->m_bLeftRuler);
  EXPECT_TRUE(Checked(ID_VIEW_RULERS) && Checked(ID_VIEW_HORIZONTAL_RULER) && Checked(ID_VIEW_VERTICAL_RULER));
  EXPECT_FALSE(Checked(ID_VIEW_GRID));
  EXPECT_TRUE(Checked(ID_WINDOW_EDIT));
  EXPECT_EQ(View()->GetDisplayMode(), 0);
  EXPECT_EQ(View()->GetMeasurementUnits(), 0);  // millimetres
  // The view sits under the top ruler and right of the left ruler.
  EXPECT_EQ(View()->geometry().top(), Folder()->TopRulerRect().bottom + 1);
  EXPECT_EQ(View()->geometry().left(), Folder()->LeftRulerRect().right + 1);
  app_->Router().execute(ID_ZOOM_ACTUAL_SIZE);
  Shot("edit-layout-rulers-mm");
}

TEST_F(TileDisplay, TileWindowHidesRulersAndGreysTheirCommandsUntilEditModeBringsThemBack) {
  Start();
  // Starting from one ruler instead of two shows later that edit mode restores the earlier choice:
  // switching both rulers on would fail the left ruler check.
  ASSERT_TRUE(app_->Router().execute(ID_VIEW_VERTICAL_RULER));  // only the horizontal ruler left
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_TILE));
  EXPECT_TRUE(Checked(ID_WINDOW_TILE));
  EXPECT_FALSE(Folder()->m_bTopRuler || Folder()->m_bLeftRuler);
  for (int id : {ID_VIEW_HORIZONTAL_RULER, ID_VIEW_VERTICAL_RULER, ID_VIEW_RULERS, ID_VIEW_GRID, ID_GRAYSCALE_KEY,
                 ID_LEVEL_WINDOW_HELP})
    EXPECT_FALSE(Enabled(id)) << id;
  // A greyed command must also be refused when executed, not just be shown as disabled, so execute
  // returns false here.
  EXPECT_FALSE(app_->Router().execute(ID_GRAYSCALE_KEY));
  // No scroll bars and no size box; the view fills the frame with its frame bar at the left.
  EXPECT_TRUE(Folder()->HorizontalBar()->isHidden());
  // isHidden asks for the widget's own hidden flag. Unlike isVisible, it does not turn on whether
  // the parent windows are on screen.
  EXPECT_TRUE(Folder()->VerticalBar()->isHidden());
  EXPECT_TRUE(Folder()->SizeBox()->isHidden());
  EXPECT_EQ(View()->geometry(), Folder()->rect());
  EXPECT_FALSE(View()->FrameScrollBar()->isHidden());
  // The bar counts frames from zero, so 50 frames give a maximum of 49.
  EXPECT_EQ(View()->FrameScrollBar()->maximum(), 49);
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_EDIT));
  EXPECT_TRUE(Folder()->m_bTopRuler);
  EXPECT_FALSE(Folder()->m_bLeftRuler);
  for (int id : {ID_VIEW_RULERS, ID_GRAYSCALE_KEY, ID_LEVEL_WINDOW_HELP}) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_TRUE(View()->FrameScrollBar()->isHidden());
  // Edit mode goes back to a single tile, whatever the tile window showed before.
  EXPECT_EQ(View()->GetTileCount(), 1);
}

TEST_F(TileDisplay, RulersKeyShowsBothThenHidesBothAndTheViewReachesTheBars) {
  Start();
  // With one ruler off, the first Ctrl+R has to show both instead of flipping each, which would
  // just swap them. The second press finds both shown and hides both.
  ASSERT_TRUE(app_->Router().execute(ID_VIEW_VERTICAL_RULER));
  ASSERT_TRUE(ui::SendKeys(View(), "Ctrl+R"));
  EXPECT_TRUE(Folder()->m_bTopRuler && Folder()->m_bLeftRuler);
  ASSERT_TRUE(ui::SendKeys(View(), "Ctrl+R"));
  EXPECT_FALSE(Folder()->m_bTopRuler || Folder()->m_bLeftRuler);
  EXPECT_EQ(View()->geometry().topLeft(), QPoint(0, 0));
  // QRect's right and bottom are the last pixels inside the rectangle, so adding one gives the
  // first pixel of the bar. No gap and no overlap is allowed.
  EXPECT_EQ(View()->geometry().right() + 1, Folder()->VerticalBar()->geometry().left());
  EXPECT_EQ(View()->geometry().bottom() + 1, Folder()->HorizontalBar()->geometry().top());
  ASSERT_TRUE(ui::SendKeys(View(), "Ctrl+Alt+G"));
  EXPECT_TRUE(Child()->GetShowGrid());
}

TEST_F(TileDisplay, StoredTilesLayouts) {
  // One row holds the values written to the profile, then the expected tile mode, grid rows and
  // columns, the cells the first tile spans each way, and the number of tiles.
  struct Case {
    std::vector<std::pair<const char*, int>> stored;
    std::int32_t layout, rows, columns, span;
    std::size_t tiles;
  };
  // In the second row the span of 5 is cut to the 2 columns there are. The first tile then covers
  // 2 x 2 of the 6 cells and two single cells remain, which makes 3 tiles. In the third row 7 x 7
  // would hold 49 frames, one too few for 50, so the grid grows to 8 x 7 and has 56 tiles, more
  // than there are frames.
  const Case cases[] = {
      {{}, 1, 2, 2, 1, 4},                                                   // nothing stored: 2 x 2
      {{{"Layout", 16}, {"Rows", 3}, {"Columns", 2}, {"Size", 5}}, 1, 3, 2, 2, 3},  // span cut to 2
      {{{"Layout", 15}}, 2, 8, 7, 1, 56},                                    // every frame
  };
  for (const Case& c : cases) {
    // Start writes just the keys of its row and the rows share one profile, so the row with
    // nothing stored has to stay first.
    Start(c.stored);
    ASSERT_TRUE(app_->Router().execute(ID_WINDOW_TILE));
    EXPECT_EQ(View()->GetTileMode(), c.layout);
    EXPECT_EQ(Grid().nRows, c.rows);
    EXPECT_EQ(Grid().nColumns, c.columns);
    EXPECT_EQ(Grid().nFirstSpan, c.span);
    EXPECT_EQ(Grid().tiles.size(), c.tiles);
    // Ends this program before the next row changes the profile and starts another one.
    app_.reset();
  }
}

// The "Tiles Layout" dock holds the pane; its buttons lay out the tile display and are kept.
TEST_F(TileDisplay, TilesLayoutPaneDrivesTheTileDisplay) {
  Start();
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_TILE));
  QDockWidget* dock = Frame()->ShowPane(ID_PANE_TILES_LAYOUT);
  ASSERT_NE(dock, nullptr);
  // The pane is searched for below the dock, so this also shows that the dock really holds it.
  auto* pane = dock->findChild<ui::MCDlgTilesLayout*>();
  ASSERT_NE(pane, nullptr);
  // The buttons are found by object name and clicked as a user would, so the pane's own handler
  // must reach the view.
  pane->findChild<QAbstractButton*>("1530")->click();  // 4x4x2
  EXPECT_EQ(Grid().nRows, 4);
  EXPECT_EQ(Grid().nColumns, 4);
  EXPECT_EQ(Grid().nFirstSpan, 2);
  // The profile is read while the program still runs, so the choice must be stored at the click
  // and not at exit. The default of -1 cannot be mistaken for a stored 9.
  EXPECT_EQ(GetProfileInt("Tiles Layout", "Layout", -1), 9);
  pane->findChild<QAbstractButton*>("1543")->click();  // all images
  EXPECT_EQ(View()->GetTileMode(), 2);
}

// The window list's order: the active window first, then down the stack.
TEST_F(TileDisplay, WindowListOrderStartsAtTheActiveWindow) {
  Start();
  CChildFrame* first = Child();
  const auto other = test::MakeImage(folders_.root() / "other.dcm", {"--rows", "8", "--cols", "8"});
  ASSERT_FALSE(other.empty());
  ASSERT_NE(app_->OpenDocumentFile(other.string()), nullptr);
  // Opening a window activates it through queued events, which must have run before the active
  // child is read.
  QApplication::processEvents();
  CChildFrame* second = Child();
  ASSERT_NE(first, second);
  // The document opened last is active and therefore leads the list.
  EXPECT_EQ(Frame()->ChildrenInStackingOrder(), (QList<CChildFrame*>{second, first}));
  Frame()->MdiArea()->setActiveSubWindow(first);
  QApplication::processEvents();
  // Activating the first window moves it to the front, and the other one follows in its old place.
  EXPECT_EQ(Frame()->ChildrenInStackingOrder(), (QList<CChildFrame*>{first, second}));
}

TEST_F(TileDisplay, FrameScrollBarAndPagingMoveTheCurrentTile) {
  // Layout 7 is a 3 x 3 grid whose first tile covers 2 x 2 cells: 9 - 4 leaves five single cells,
  // so there are 6 tiles.
  Start({{"Layout", 7}});
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_TILE));
  ASSERT_EQ(View()->GetTileCount(), 6);
  EXPECT_EQ(View()->GetCurrentTileIndex(), 0);
  ASSERT_TRUE(ui::SendKeys(View(), "PgDown"));
  // The paging key goes one tile on, from frame 0 to frame 1, while the tiles keep their frames.
  EXPECT_EQ(View()->GetCurrentTileIndex(), 1);
  Shot("tile-layout-7");
  QScrollBar* bar = View()->FrameScrollBar();
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  // The page step takes the current frame from 1 to 5. That frame is still in the last of the six
  // tiles, so the layout need not scroll.
  EXPECT_EQ(app_->MainFrame()->ActiveDocument()->GetCurrentFrameIndex(), 5);
  EXPECT_EQ(bar->value(), 5);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);  // past the tiles: the first tile follows
  // Another page of four leads to frame 9, which is outside the tiles. The first tile moves to
  // frame 4, so that frame 9 stands in the last tile: 4 + 5 = 9.
  EXPECT_EQ(View()->GetFirstTileFrame(), 4);
  EXPECT_EQ(View()->GetCurrentTileIndex(), 5);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(app_->MainFrame()->ActiveDocument()->GetCurrentFrameIndex(), 49);
}

// A frame scroll by the tile display's bar drops a shown crop rectangle, as the view's own scroll
// and the crop tool's Escape do: it was drawn over the frame that leaves.
TEST_F(TileDisplay, TheFrameScrollBarDropsAShownCropRectangle) {
  Start({{"Layout", 7}});
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_TILE));
  app_->SetTool(10);
  CZeltoDICOMView* v = View();
  QScrollBar* bar = v->FrameScrollBar();
  // The step to the minimum comes last, because by then the two actions before it have moved away
  // from frame 0 and there is a frame to leave.
  for (auto action :
       {QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderToMinimum}) {
    // The crop state is set by hand again for each action, since the action before has cleared it.
    v->m_rcCrop = {2, 2, 10, 10};
    v->m_nCropTile = v->GetCurrentTileIndex();
    v->m_bCropShown = true;
    bar->triggerAction(action);
    EXPECT_FALSE(v->m_bCropShown) << action;
    // -1 stands for no tile, so the rectangle's owner is forgotten along with its visibility.
    EXPECT_EQ(v->m_nCropTile, -1) << action;
  }
  // The last action went back to the first frame, which shows that the bar really scrolled and did
  // not just clear the crop.
  EXPECT_EQ(app_->MainFrame()->ActiveDocument()->GetCurrentFrameIndex(), 0);
}

TEST_F(TileDisplay, FolderBarsScrollTheCurrentTileAndFollowIt) {
  Start({}, {"--frames", "2", "--rows", "400", "--cols", "600"});
  ASSERT_TRUE(app_->Router().execute(ID_ZOOM_ACTUAL_SIZE));
  // Each step adds 0.2, so five of them lead from 1.0 to 2.0.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(app_->Router().execute(ID_ZOOM_IN));  // 2.0: larger than the tile
  QScrollBar* h = Folder()->HorizontalBar();
  QScrollBar* v = Folder()->VerticalBar();
  ASSERT_TRUE(h->isEnabled() && v->isEnabled());
  // The bars run over image pixels up to the last index, 599 columns and 399 rows, without taking
  // off the visible part. Their value is thus the first image column or row shown.
  EXPECT_EQ(h->maximum(), 599);
  EXPECT_EQ(v->maximum(), 399);
  // A copy taken before scrolling, against which the later positions are measured.
  const MCRect before = View()->Tile().rcSource;
  EXPECT_EQ(h->value(), before.left);
  h->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // line right: one pixel
  EXPECT_EQ(View()->Tile().rcSource.left, before.left + 1);
  EXPECT_EQ(h->value(), before.left + 1);
  v->triggerAction(QAbstractSlider::SliderPageStepSub);  // page up: twenty pixels
  EXPECT_EQ(View()->Tile().rcSource.top, before.top - 20);
  // An unchanged height shows that the source rectangle was moved, not resized.
  EXPECT_EQ(View()->Tile().rcSource.Height(), before.Height());
  // Forty pages of twenty pixels make 800, twice the 400 rows, so the scroll must run into the top
  // edge and be held at 0.
  for (int i = 0; i < 40; ++i) v->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(View()->Tile().rcSource.top, 0);  // stops at the edge
  EXPECT_EQ(v->value(), 0);
  // The rulers follow: image column 0 lies left of the visible ruler.
  EXPECT_LT(Folder()->m_nHOrigin, Folder()->LeftRulerRect().right);
  // The frame keeps its own zoom for drawing the rulers. If it fell behind the view's zoom, the
  // marks would no longer match the image.
  EXPECT_DOUBLE_EQ(Folder()->m_dRulerZoom, View()->GetZoom());
}

TEST(ZvtoolTiles, TileWindowStateListsTheTilesOfTheStoredLayout) {
  test::TempSuiteFolders folders;
  const auto mf = test::MakeImage(folders.root() / "ct50.dcm", {"--frames", "50", "--rows", "64", "--cols", "64"});
  ASSERT_FALSE(mf.empty());
  // An output stream does not create missing folders, so the folder must exist before the settings
  // file is opened.
  std::filesystem::create_directories(folders.config());
  {
    // The inner block closes the stream, so the settings are on disk before the tool is started as
    // a separate process.
    std::ofstream ini(folders.config() / "ZeltoViewer.ini");
    ini << "[Tiles Layout]\nLayout=7\n";
  }
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  std::string out;
  ASSERT_EQ(test::RunProgram({zvtool, "run", mf.string(), "--cmd", "33459", "--key", "PgDn", "--state"}, &out), 0);
  const QJsonObject doc =
      QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["documents"].toArray().at(0).toObject();
  const QJsonArray tiles = doc["tiles"].toArray();
  ASSERT_EQ(tiles.size(), 6);
  // One page key was sent, so the second tile is the current one.
  EXPECT_EQ(doc["currentTile"].toInt(), 1);
  const QJsonArray first = tiles.at(0).toObject()["rect"].toArray();
  const QJsonArray second = tiles.at(1).toObject()["rect"].toArray();
  const QJsonArray fourth = tiles.at(3).toObject()["rect"].toArray();
  // The first tile spans two columns and two rows of the 3 x 3 grid.
  EXPECT_NEAR(first[2].toInt() - first[0].toInt(), 2 * (second[2].toInt() - second[0].toInt()), 8);
  EXPECT_GT(first[3].toInt(), second[3].toInt());
  // The fourth tile opens the bottom row: the first tile fills the two rows above it, and tiles
  // two and three take the cells to its right.
  EXPECT_GT(fourth[1].toInt(), first[3].toInt());
  for (int i = 0; i < 6; ++i) {
    // The page key changed the current tile without scrolling, so tile i still shows frame i.
    EXPECT_EQ(tiles.at(i).toObject()["frame"].toInt(), i);
    EXPECT_GT(tiles.at(i).toObject()["zoom"].toDouble(), 0.0);
  }
}

}  // namespace
}  // namespace tavren::viewer
