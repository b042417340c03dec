// The view offscreen: what each tile draws, the mouse on every button and the wheel with the
// viewing tools, the hit tests, frame navigation and cine playback.
#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCCinePlayer.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/app/tests/ViewFixture.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/dicom/MCFrameDataTag.h"
#include "viewer/view/MCAnnotation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMdiArea>
#include <QScreen>

#include <cstdlib>
#include <filesystem>

namespace tavren::viewer {
namespace {

// Drives the program offscreen with simulated mouse events and menu commands, then checks the
// view's state, the document and the pixels of screenshots. Start makes an image and opens it, so
// it comes before View(), Doc() and the positions from Centre; W turns those client positions into
// the view's own pixels for events and shots. Tests that need a damaged or compressed file prepare
// it and build app_ themselves. The Cine fixture steps playback by hand, while
// PressingInTheViewOrClosingTheDocumentEndsPlayback lets it run in real time. Zoom and layout
// changes can move the tiles, so positions are worked out again after them.
class ViewTools : public ViewTest {};

// ---- Mouse dispatch and the viewing tools

TEST_F(ViewTools, AClickOnAnotherTileOnlyMakesItsFrameCurrentASecondStartsTheTool) {
  Start({"--frames", "50"}, true);
  CZeltoDICOMView* v = View();
  ui::SendMousePress(v, Qt::LeftButton, W(Centre(1)));
  // The tiles start at frame 0, so tile 1 holds frame 1. The press only selects it: neither the
  // pan nor the general left-button state may begin.
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 1);
  EXPECT_FALSE(v->m_bPanning);
  EXPECT_FALSE(v->m_bLeftDown);
  ui::SendMouseRelease(v, Qt::LeftButton, W(Centre(1)));
  // The same press again, now on the tile that is already current, goes to the Pan Hand tool.
  ui::SendMousePress(v, Qt::LeftButton, W(Centre(1)));
  EXPECT_TRUE(v->m_bPanning);
  EXPECT_EQ(v->GetCursorId(), 218);
  ui::SendMouseRelease(v, Qt::LeftButton, W(Centre(1)));
  EXPECT_FALSE(v->m_bPanning);
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 1);
}

TEST_F(ViewTools, ButtonsActAsTheirSettingsSayAndDynamicZoomDoublesOverFiftyPixels) {
  Start({"--rows", "64", "--cols", "64"});
  CZeltoDICOMView* v = View();
  // A fixed start of 1.0 makes the doubled zoom below exactly 2.0.
  v->SetTileZoom(true, 1.0);
  const QPoint c = Centre(0);
  // Pan Hand with the default settings: the right button is dynamic zoom.
  ui::SendMousePress(v, Qt::RightButton, W(c));
  EXPECT_TRUE(v->m_bDynamicZoomDrag);
  EXPECT_EQ(v->GetCursorId(), 168);
  // Each move is measured from the press point, so the five moves end 50 pixels above it, not 150.
  // Moving up enlarges.
  for (int dy = 10; dy <= 50; dy += 10) ui::SendMouseMove(v, Qt::RightButton, W(c - QPoint(0, dy)));
  EXPECT_NEAR(v->GetZoom(), 2.0, 1e-9);
  ui::SendMouseRelease(v, Qt::RightButton, W(c - QPoint(0, 50)));
  EXPECT_FALSE(v->m_bDynamicZoomDrag);
  // ... the middle button level-window.
  ui::SendMousePress(v, Qt::MiddleButton, W(Centre(0)));
  EXPECT_TRUE(v->m_bLevelWindowDrag);
  ui::SendMouseRelease(v, Qt::MiddleButton, W(Centre(0)));
  // With the Zoom tool the right button pans.
  app_->SetTool(kToolZoom, 0);
  ui::SendMousePress(v, Qt::RightButton, W(Centre(0)));
  EXPECT_TRUE(v->m_bPanning);
  ui::SendMouseRelease(v, Qt::RightButton, W(Centre(0)));
  EXPECT_FALSE(v->m_bPanning);
  // Neither the level-window press nor the pan may touch the zoom, so the 2.0 from the drag is
  // still there.
  EXPECT_NEAR(v->GetZoom(), 2.0, 1e-9);
}

TEST_F(ViewTools, WheelZoomsByAFifthWithinItsLimitsWhenSetTo) {
  Start({"--rows", "64", "--cols", "64", "--frames", "3"});
  // Puts the wheel on zooming; the frame check at the end proves that it no longer pages.
  UserOptions()->middleScrollSet[0] = 1;
  CZeltoDICOMView* v = View();
  struct Case {
    double from;
    int delta;
    double to;
  };
  // One step for each event, whatever its delta: a fine wheel's small deltas and a double notch alike.
  for (const Case& c : {Case{1.0, 120, 0.8}, Case{1.0, -120, 1.2}, Case{0.2, 120, 0.2}, Case{8.0, -120, 8.0},
                        Case{1.0, 240, 0.8}, Case{1.0, 30, 0.8}, Case{1.0, -15, 1.2}}) {
    // The zoom is set again for each case, so no case builds on the result of the one before. A
    // positive delta makes the image smaller: 1.0 becomes 0.8. At 0.2 and 8.0 a step outwards
    // leaves the zoom where it is.
    v->SetTileZoom(true, c.from);
    ui::SendWheel(v, W(Centre(0)), c.delta);
    EXPECT_NEAR(v->GetZoom(), c.to, 1e-9) << c.from << " " << c.delta;
  }
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 0);  // zooming, not paging
}

TEST_F(ViewTools, LevelWindowDragStepsByTheSensitivityAndRecordsOneEntry) {
  Start({"--rows", "64", "--cols", "64", "--ramp", "0,1024"});
  CZeltoDICOMView* v = View();
  ASSERT_EQ(Doc()->GetMaxWindowWidth(), 2049);  // k = 2049 x 50 / 25600, 4.002 a pixel
  ASSERT_EQ(CurrentOptions().mouseSensitivity, 50);
  app_->SetTool(kToolLevelWindow);
  // Centre 1000 and width 100 are the base of the sums below.
  Doc()->SetWindowLevel(1000, 100);
  MCImageItem* item = Doc()->GetCurrentFrameItem();
  // Counted after SetWindowLevel, so whatever that call records is not taken for the drag's own
  // entry.
  const std::int32_t entries = item->GetWindowLevelCount();
  const QPoint c = Centre(0);
  ui::SendDrag(v, Qt::LeftButton, W(c - QPoint(50, 0)), W(c + QPoint(50, 0)));
  // 100 pixels to the right at 4.002 each add 400 to the width of 100. The drag has no vertical
  // part, so the centre stays at 1000.
  EXPECT_EQ(Doc()->GetWindowWidth(), 500);
  EXPECT_EQ(Doc()->GetWindowCenter(), 1000);
  // The drag as a whole leaves one entry, so going back through the entries does not stop at
  // positions in the middle of a drag.
  EXPECT_EQ(item->GetWindowLevelCount(), entries + 1);
  ui::SendDrag(v, Qt::LeftButton, W(c), W(c + QPoint(1, 1)), {}, 1);
  // One pixel right and one down add 4.002 to each value, rounded to whole numbers: width 500 to
  // 504, centre 1000 to 1004.
  EXPECT_EQ(Doc()->GetWindowWidth(), 504);
  EXPECT_EQ(Doc()->GetWindowCenter(), 1004);
  // Far up and left (a view beside the panes needs a few strokes): the centre stops at the
  // smallest value, the width at 1.
  for (int stroke = 0; stroke < 4; ++stroke) ui::SendDrag(v, Qt::LeftButton, W(c), W(c - QPoint(c.x() - 1, c.y() - 1)));
  EXPECT_EQ(Doc()->GetWindowCenter(), Doc()->GetMinValue());
  // Going from 504 to 1 takes about 126 pixels to the left at 4.002 each. Further movement must
  // not bring the width to 0 or below.
  EXPECT_EQ(Doc()->GetWindowWidth(), 1);
}

// A window changed with the mouse in the view is a step the Level-Window pane's Undo takes back.
TEST_F(ViewTools, ALevelWindowDragEnablesWindowUndo) {
  Start({"--rows", "64", "--cols", "64", "--ramp", "0,1024"});
  CZeltoDICOMView* v = View();
  app_->SetTool(kToolLevelWindow);
  const QPoint c = Centre(0);
  // Opening the image must not count as a step that can be undone; otherwise the check after the
  // drag would prove nothing.
  EXPECT_FALSE(app_->Router().state(ID_WINDOW_UNDO).enabled());
  ui::SendDrag(v, Qt::LeftButton, W(c - QPoint(50, 0)), W(c + QPoint(50, 0)));
  EXPECT_TRUE(app_->Router().state(ID_WINDOW_UNDO).enabled());
}

// A frame larger than its tile shown 1:1 (the tile shows a part of it, pixel for pixel): after a
// window change it is converted straight into the view, no display image is kept, and the view
// shows the display image's pixels. A frame that fits its tile is stretched from the display image
// as before, as is a zoomed one.
TEST_F(ViewTools, AOneToOneTileIsConvertedStraightIntoTheViewWithTheDisplayImagesPixels) {
  Start({"--rows", "900", "--cols", "1000", "--ramp", "0,1024"});
  ASSERT_TRUE(app_->Router().execute(ID_ZOOM_ACTUAL_SIZE));
  ASSERT_EQ(View()->GetZoom(), 1.0);
  const TileRecord& tile = *View()->GetTile(View()->GetLayoutIndex(), 0);
  const QRect dest(tile.rcDest.left, tile.rcDest.top, tile.rcDest.Width(), tile.rcDest.Height());
  const QRect source(tile.rcSource.left, tile.rcSource.top, tile.rcSource.Width(), tile.rcSource.Height());
  // Equal sizes of source and destination mean one image pixel for each screen pixel. The next
  // check makes sure that the tile is narrower than the 1000 columns, so that only a part of the
  // frame is shown.
  ASSERT_EQ(dest.size(), source.size());
  ASSERT_LT(dest.width(), 1000);
  // Annotations are drawn over the image and would make the shot differ from the display image.
  AppState().showAnnotations = false;
  Doc()->SetWindowLevel(400, 300);
  imaging::MCLayer* layer = Doc()->GetCurrentFrameItem()->GetLayer();
  // The window change has thrown the old display image away, so the shot below has to do its own
  // conversion.
  ASSERT_TRUE(layer->displayBitmap.isNull());
  const QImage straight = Shot();
  EXPECT_TRUE(layer->displayBitmap.isNull());
  // Builds the display image on request. This must come after the shot: had the image existed
  // earlier, the view would have drawn from it and the comparison would check the image against
  // itself.
  ASSERT_TRUE(layer->GetDisplayBitmap());
  // QImage treats images of different formats as unequal, so the shot is brought to RGB32 before
  // the comparison.
  EXPECT_EQ(straight.copy(QRect(W(dest.topLeft()), dest.size())).convertToFormat(QImage::Format_RGB32),
            layer->displayBitmap.copy(source));
  // The kept image is drawn until the window changes again; the screen stays the same.
  EXPECT_EQ(Shot(), straight);
  // The window's own back buffer (the offscreen screen grabs it) is painted the same way.
  Doc()->SetWindowLevel(450, 200);
  // repaint() paints before it returns, so the back buffer already holds the new window when the
  // screen is grabbed.
  View()->repaint();
  EXPECT_TRUE(layer->displayBitmap.isNull());
  const QImage buffer = View()->screen()->grabWindow(View()->window()->winId()).toImage();
  ASSERT_TRUE(layer->GetDisplayBitmap());
  // The grab covers the whole top-level window, so the tile's corner is mapped from the view to
  // that window first.
  EXPECT_EQ(buffer.copy(QRect(View()->mapTo(View()->window(), W(dest.topLeft())), dest.size()))
                .convertToFormat(QImage::Format_RGB32),
            layer->displayBitmap.copy(source));
  // Away from 1:1 the tile is stretched from the display image, so this time painting must build
  // it and keep it.
  ASSERT_TRUE(app_->Router().execute(ID_ZOOM_IN));
  Doc()->SetWindowLevel(500, 300);
  Shot();
  EXPECT_FALSE(layer->displayBitmap.isNull());
}

TEST_F(ViewTools, ZoomClickAndZoomWindow) {
  Start({"--rows", "64", "--cols", "64"});
  CZeltoDICOMView* v = View();
  // With 0 a click zooms by a step; with 1, further down, the tool drags out a rectangle.
  app_->SetTool(kToolZoom, 0);
  struct Case {
    double from;
    Qt::KeyboardModifiers mods;
    double to;
  };
  // A plain click enlarges and Ctrl makes smaller. From 0.3 the expected result is 0.2: a factor
  // of 0.8 would give 0.24, while taking 0.2 off gives 0.1, which is held at the lower limit of
  // 0.2. At 8.0 the click has no effect.
  for (const Case& c : {Case{8.0, {}, 8.0}, Case{0.3, Qt::ControlModifier, 0.2}, Case{1.0, Qt::ControlModifier, 0.8},
                        Case{1.0, {}, 1.2}}) {
    v->SetTileZoom(true, c.from);
    ui::SendClick(v, Qt::LeftButton, W(Centre(0)), c.mods);
    EXPECT_NEAR(v->GetZoom(), c.to, 1e-9) << c.from;
  }
  app_->SetTool(kToolZoom, 1);
  v->SetTileZoom(true, 2.0);
  // Taken after the zoom is set, since the clicks before may have moved the tile's centre.
  const QPoint p = Centre(0);
  ui::SendMousePress(v, Qt::LeftButton, W(p));
  EXPECT_TRUE(v->m_bZoomWindowDrag);
  ui::SendMouseMove(v, Qt::LeftButton, W(p + QPoint(30, 20)));
  EXPECT_EQ(v->m_rcZoomWindow, QRect(p, p + QPoint(30, 20)));
  ui::SendMouseMove(v, Qt::LeftButton, W(p - QPoint(20, 10)));  // back across the press point
  // The rectangle runs from its smaller to its larger corner whichever way the mouse went, so the
  // press point is now the lower right corner.
  EXPECT_EQ(v->m_rcZoomWindow, QRect(p - QPoint(20, 10), p));
  ui::SendMouseRelease(v, Qt::LeftButton, W(p - QPoint(20, 10)));
  EXPECT_FALSE(v->m_bZoomWindowDrag);
  // The zoom changes on release: a rectangle of about 20 by 10 pixels is enlarged, so the result
  // must lie above the 2.0 it started from.
  EXPECT_GT(v->GetZoom(), 2.0);
}

TEST_F(ViewTools, ProbeReadoutOnlyInTheTileUnderTheCursorAndTheProbeStoresGreyValues) {
  Start({"--frames", "50", "--bits", "8"}, true);
  CZeltoDICOMView* v = View();
  app_->SetTool(kToolColorPicker);
  ui::SendMouseMove(v, Qt::NoButton, W(Centre(1)));
  EXPECT_FALSE(v->ProbeReadout(0, 0));
  ASSERT_TRUE(v->ProbeReadout(1, 1));
  EXPECT_TRUE(v->ProbeReadout(1, 1)->second.startsWith("value:"));
  EXPECT_EQ(v->GetCursorId(), 191);
  // The readout is drawn in yellow over a black copy, right of and below the cursor.
  const QPoint c = Centre(1);
  // Four texts in drawing order: the black copy and then the yellow text of the coordinates,
  // followed by the same pair for the value. Odd entries are the yellow ones.
  const auto texts = v->ProbeReadoutTexts(1, 1);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1].text, v->ProbeReadout(1, 1)->first);
  EXPECT_EQ(texts[3].text, v->ProbeReadout(1, 1)->second);
  for (std::size_t i = 0; i < texts.size(); i += 2) {
    EXPECT_EQ(texts[i].colour, QColor(Qt::black));
    EXPECT_EQ(texts[i + 1].colour, QColor(255, 255, 0));
    // The black copy lies one pixel right and down, and comes first in the list so that the yellow
    // text ends up on top.
    EXPECT_EQ(texts[i].rect.topLeft(), texts[i + 1].rect.topLeft() + QPoint(1, 1));
  }
  EXPECT_EQ(texts[1].rect.topLeft(), c + QPoint(10, 5));
  EXPECT_GT(texts[3].rect.top(), texts[1].rect.top());
  // And it reaches the screen there: yellowish pixels (anti-aliased text is never all pure).
  const QImage shot = Shot();
  int yellow = 0;
  for (int y = c.y() + 4; y < c.y() + 34; ++y)
    for (int x = c.x() + 9; x < c.x() + 80; ++x) {
      if (x >= shot.width() || y >= shot.height()) continue;
      const QColor p = At(shot, QPoint(x, y));
      if (p.red() > 160 && p.green() > 160 && p.blue() < 100) ++yellow;
    }
  EXPECT_GT(yellow, 0);
  // On the image's far edges the coordinates stay inside the image.
  const MCRect& d = v->GetTile(v->GetLayoutIndex(), 1)->rcDest;
  // The right and bottom edges of rcDest still count as image, so converting them could give one
  // column or row too many.
  ui::SendMouseMove(v, Qt::NoButton, W(QPoint(d.right, d.bottom)));
  ASSERT_TRUE(v->ProbeReadout(1, 1));
  // The image is 16 x 16 here, so 15 is the last valid index on both axes.
  EXPECT_EQ(v->ProbeReadout(1, 1)->first, "x:15 y:15");
  // A left click on the current tile samples the grey value into the background colour.
  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_EDIT));
  const QPoint at = v->ImageToClient({3, 4}, 0);
  ui::SendClick(v, Qt::LeftButton, W(at));
  std::int32_t value = 0;
  std::uint8_t r = 0, g = 0, b = 0;
  // The expected value is read from the document at the same image point, so the test does not
  // depend on what the test image contains.
  ASSERT_TRUE(Doc()->GetFramePixelValue(Doc()->GetCurrentFrameIndex(), 3, 4, value, r, g, b));
  EXPECT_EQ(Doc()->m_nBackgroundColor, value);
  // The right button stores into the foreground value in the same way. It samples another pixel,
  // so that a mix-up of the two buttons is likely to show.
  ui::SendClick(v, Qt::RightButton, W(v->ImageToClient({0, 0}, 0)));
  ASSERT_TRUE(Doc()->GetFramePixelValue(Doc()->GetCurrentFrameIndex(), 0, 0, value, r, g, b));
  EXPECT_EQ(Doc()->m_nForegroundColor, value);
}

TEST_F(ViewTools, HitTestsAndTheResetOfEveryDrag) {
  Start({"--frames", "50", "--rows", "64", "--cols", "64"}, true);
  CZeltoDICOMView* v = View();
  const TileRecord& t0 = *v->GetTile(v->GetLayoutIndex(), 0);
  const int mid = (t0.rcDest.top + t0.rcDest.bottom) / 2;
  // GetTileAt says whether a point is on an image (1 or 0), while GetTileIndexAt gives the tile's
  // number, or -1 when the point is in none.
  EXPECT_EQ(v->GetTileAt({t0.rcDest.right, mid}), 1);  // edges belong to the image area
  EXPECT_EQ(v->GetTileAt({t0.rcDest.right + 1, mid}), 0);
  EXPECT_EQ(v->GetTileIndexAt({t0.rcTile.right, mid}), -1);  // but not to the tile
  EXPECT_EQ(v->GetTileIndexAt({t0.rcTile.left, mid}), -1);
  // Both side edges of rcTile are excluded, so the first column inside is left + 1.
  EXPECT_EQ(v->GetTileIndexAt({t0.rcTile.left + 1, mid}), 0);

  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_EDIT));
  // At zoom 1.0 a distance in image pixels is the same on the screen, so the offsets below are
  // screen pixels.
  v->SetTileZoom(true, 1.0);
  view::MCAnnotation arrow(view::kAnnotationArrow);
  arrow.m_ptPos = {10, 10};
  // The points are relative to m_ptPos, so the arrow runs from (10, 10) to (30, 30) in the image.
  arrow.m_pPoints = {{0, 0}, {20, 20}};
  Doc()->AddArrowAnnotation(arrow);
  // The catch area is a square reaching 3 pixels each way, not a circle: (33, 27) is about 4.2
  // pixels from (30, 30) and hits, while (34, 30) is only 4 away and misses.
  EXPECT_TRUE(v->IsArrowPointAt(v->ImageToClient({33, 27}, 0)));
  EXPECT_FALSE(v->IsArrowPointAt(v->ImageToClient({34, 30}, 0)));
  EXPECT_TRUE(v->IsArrowPointAt(v->ImageToClient({7, 13}, 0)));
  // The point lies exactly on the arrow's end, but the test for distance points must not answer to
  // an arrow.
  EXPECT_FALSE(v->IsDistancePointAt(v->ImageToClient({10, 10}, 0)));

  // The flags are set by hand, since no single mouse action could have all these drags under way
  // at once. A new drag flag belongs both here and in the loop below.
  v->m_bPanning = v->m_bLevelWindowDrag = v->m_bZoomWindowDrag = v->m_bDynamicZoomDrag = true;
  v->m_bRectSelDrag = v->m_bPolygonSel = v->m_bCropShown = v->m_bProbeDrag = v->m_bSpaceDown = true;
  v->m_bMovingAnnotation = v->m_bArrowDrag = v->m_bMeasuringAngle = v->m_bDragAnglePoint = true;
  v->m_nCropTile = 0;
  v->m_nDragPoint = 2;
  ASSERT_TRUE(app_->Router().execute(ID_VIEW_RESET));
  for (bool flag : {v->m_bPanning, v->m_bLevelWindowDrag, v->m_bZoomWindowDrag, v->m_bDynamicZoomDrag,
                    v->m_bRectSelDrag, v->m_bPolygonSel, v->m_bCropShown, v->m_bProbeDrag, v->m_bSpaceDown,
                    v->m_bMovingAnnotation, v->m_bArrowDrag, v->m_bMeasuringAngle, v->m_bDragAnglePoint})
    EXPECT_FALSE(flag);
  // -1 stands for no tile and no point; 0 would be a valid tile.
  EXPECT_EQ(v->m_nCropTile, -1);
  EXPECT_EQ(v->m_nDragPoint, -1);
}

// ---- Drawing

TEST_F(ViewTools, TileBordersAndTilesPastTheLastFrame) {
  Start({"--frames", "3"});
  const QColor red(192, 0, 0);
  QImage shot = Shot();
  int reds = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) reds += shot.pixelColor(x, y) == red;
  EXPECT_EQ(reds, 0);  // one tile: no border

  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_TILE));
  // Moves the current frame to 1, so the red border has to be on tile 1 and tile 0 has to lose it.
  ASSERT_TRUE(app_->Router().execute(ID_NEXT_FRAME));
  CZeltoDICOMView* v = View();
  shot = Shot();
  // Reads the pixel just outside the tile's left edge at half height, where the border is. The
  // shot is captured by reference, so the lambda reads the one taken last.
  auto leftOf = [&](int tile) {
    const MCRect& t = v->GetTile(v->GetLayoutIndex(), tile)->rcTile;
    return At(shot, {t.left - 1, (t.top + t.bottom) / 2});
  };
  EXPECT_EQ(leftOf(1), red);
  EXPECT_EQ(leftOf(0).rgb(), v->palette().color(QPalette::Dark).rgb());
  // Three frames fill tiles 0 to 2, which leaves tile 3 empty.
  EXPECT_EQ(At(shot, Centre(3)), QColor(80, 80, 80));  // the fourth tile is background
  EXPECT_NE(At(shot, Centre(2)), QColor(80, 80, 80));
}

TEST_F(ViewTools, GridEveryFiftyMillimetresDarkerEveryHundred) {
  // The pixel spacing is 1 mm both ways, so at zoom 1.0 one screen pixel is 1 mm and grid lines
  // fall every 50 pixels from the image's corner.
  Start({"--rows", "256", "--cols", "256", "--set", "0028,0030,DS,1\\1"});
  CZeltoDICOMView* v = View();
  v->SetTileZoom(true, 1.0);
  ASSERT_TRUE(app_->Router().execute(ID_VIEW_GRID));
  app_->SetTool(kToolColorPicker);
  const MCRect& d = v->Tile().rcDest;
  // The readout is drawn right of and below the cursor, so from here it stays clear of the points
  // sampled below, which lie at most 100 pixels from the left edge.
  ui::SendMouseMove(v, Qt::NoButton, W(QPoint(d.left + 120, d.top + 130)));
  const QImage shot = Shot();
  // Samples the vertical lines just below the image if the view has room there, otherwise 25 rows
  // down from the top. Both rows lie between horizontal lines, so only the vertical ones are met.
  const int y = d.bottom + 3 < v->height() ? d.bottom + 3 : d.top + 25;
  // Offsets 0 and 100 are on the hundreds and get the darker grey, offset 50 the lighter one.
  // Offset 25 is on no line.
  EXPECT_EQ(At(shot, {d.left, y}), QColor(160, 160, 160));
  EXPECT_EQ(At(shot, {d.left + 50, y}), QColor(192, 192, 192));
  EXPECT_EQ(At(shot, {d.left + 100, y}), QColor(160, 160, 160));
  EXPECT_NE(At(shot, {d.left + 25, y}), QColor(192, 192, 192));
  // The same spacing downwards: 25 pixels in, away from the vertical lines, the horizontal line at
  // 50 is met.
  EXPECT_EQ(At(shot, {d.left + 25, d.top + 50}), QColor(192, 192, 192));
  SaveShot("view-grid-probe");
}

TEST_F(ViewTools, RegionsOfInterestInTheirColoursAndUltrasoundRegionsWithTheDistanceTool) {
  Start({"--rows", "64", "--cols", "64", "--modality", "US", "--bits", "8"});
  CZeltoDICOMView* v = View();
  v->SetTileZoom(true, 1.0);
  MCImageItem* item = Doc()->GetCurrentFrameItem();
  std::vector<std::uint8_t> mask(64 * 64, 0);
  // Marks columns 10 to 29 and rows 10 to 19; the loops' upper bounds are outside the region.
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 30; ++x) mask[static_cast<std::size_t>(y * 64 + x)] = 255;
  auto roi = std::make_unique<view::MCSelection>(64, 64);
  roi->SelectFromMask(mask.data());
  item->AddKeptSelection(std::move(roi));
  const std::uint32_t c = item->GetKeptSelection(0)->m_crColor;
  // The colour is packed with red in the lowest byte, then green, then blue.
  const QColor roiColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  imaging::MCDicomFile* file = Doc()->GetCurrentFile();
  auto region = std::make_unique<imaging::MCUSRegion>();
  region->regionMinX0 = 40;
  region->regionMinY0 = 40;
  region->regionMaxX1 = 60;
  region->regionMaxY1 = 60;
  file->usRegions.push_back(std::move(region));
  // Makes the new region the current one; the index refers to the entry just added to usRegions.
  file->currentUSRegion = 0;
  v->Repaint();
  QImage shot = Shot();
  // (10, 10) and (29, 19) are the outermost marked pixels and take the region's colour. The
  // inside, tested at (20, 15), does not: only the outline is drawn.
  EXPECT_EQ(At(shot, v->ImageToClient({10, 10}, 0)), roiColour);
  EXPECT_EQ(At(shot, v->ImageToClient({29, 19}, 0)), roiColour);
  EXPECT_NE(At(shot, v->ImageToClient({20, 15}, 0)), roiColour);
  const QPoint corner = v->ImageToClient({40, 40}, 0);
  // The region is already in the file, but without the distance tool it must stay hidden.
  EXPECT_NE(At(shot, corner), QColor(0, 192, 0));
  app_->SetTool(kToolMeasureDistance);
  // The tool brings the Annotations pane up, which narrows the view: the corner moves with it.
  QApplication::processEvents();
  shot = Shot();
  EXPECT_EQ(At(shot, v->ImageToClient({40, 40}, 0)), QColor(0, 192, 0));
}

// ---- Navigation and cine

TEST_F(ViewTools, GoToFrameClampsAndTheTilesFollow) {
  Start({"--frames", "10"}, true);
  Doc()->GoToFrame(-5);
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 0);
  Doc()->GoToFrame(1000);
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 9);
  // Brings the tiles back to the start, since the position they scroll to depends on where they
  // were.
  Doc()->GoToFrame(0);
  Doc()->GoToFrame(6);
  // The tiles move only as far as needed: with four of them, frame 6 comes into the last one when
  // the first shows frame 3. Going back to frame 1 puts that frame into the first tile.
  EXPECT_EQ(View()->GetFirstTileFrame(), 3);
  Doc()->GoToFrame(1);
  EXPECT_EQ(View()->GetFirstTileFrame(), 1);
}

TEST_F(ViewTools, FramesOutsideTheTilesGiveTheirPixelsBack) {
  // Set before Start, because the choice to load frames on demand has to be made with no memory
  // reported as free. The fixture's TearDown removes the source again.
  SetAvailableMemorySource([] { return 0.0; });
  Start({"--frames", "20"}, true);
  ASSERT_TRUE(Doc()->m_ImageList.framesOnDemand);
  // Asks for every frame once, so that all have pixels to give back.
  for (std::int32_t p = 0; p < 20; ++p) ASSERT_NE(Doc()->GetFrameBitmap(p), nullptr);
  Doc()->GoToFrame(6);  // tiles show 3 to 6
  // Frames 3 to 6 are in the tiles, and frame 7, the next one after them, keeps its pixels as
  // well. Frame 2, just before them, does not.
  for (std::int32_t p = 0; p < 20; ++p)
    EXPECT_EQ(Doc()->GetFrameItem(p)->GetLayer()->bitmap != nullptr, p >= 3 && p <= 7) << p;
}

// Takes the clock away from cine playback: frames move on when a test calls Advance, so the
// sequence of positions does not depend on timing.
class Cine : public ViewTools {
 protected:
  void SetUp() override {
    ViewTools::SetUp();
    MCCinePlayer::SetManualClock(true);
  }
  void TearDown() override {
    // The setting belongs to the class, not to one player, so it would outlast this test and stop
    // playback in later tests that wait for the real clock.
    MCCinePlayer::SetManualClock(false);
    ViewTools::TearDown();
  }
  MCCinePlayer& Player() const { return *Doc()->GetCinePlayer(); }
  // Steps until playback is over (at most `limit` steps); the positions shown on the way.
  std::vector<std::int32_t> Play(int limit) {
    std::vector<std::int32_t> shown;
    for (int i = 0; i < limit && Player().IsPlaying(); ++i) {
      const std::int32_t before = Doc()->GetCurrentFrameIndex();
      Player().Advance();
      // Only changes are listed, so a step that leaves the position as it was adds nothing. The
      // list can therefore be shorter than the number of steps: Play(7) gives six positions in the
      // loop test.
      if (Doc()->GetCurrentFrameIndex() != before) shown.push_back(Doc()->GetCurrentFrameIndex());
    }
    return shown;
  }
};

// 33.3 rounds to 33, and halving drops the fraction: 33 gives 16. A frame time of 0 means none is
// known; then 67 is used, which halves to 33.
TEST(CineInterval, FrameTimeRoundedAndHalvedForFastForward) {
  EXPECT_EQ(CineInterval(33.3, false), 33);
  EXPECT_EQ(CineInterval(33.3, true), 16);
  EXPECT_EQ(CineInterval(0.0, false), 67);
  EXPECT_EQ(CineInterval(0.0, true), 33);
}

TEST_F(Cine, PlayFromTheLastFrameStartsAtTheFirstAndStopsAtTheLastWithPanHand) {
  Start({"--frames", "10", "--set", "0018,1063,DS,33.3"});
  // Playing forward from the last frame would end at once, so the command has to go back to frame
  // 0 first.
  Doc()->GoToFrame(9);
  ASSERT_TRUE(app_->Router().execute(ID_CINE_PLAY));
  EXPECT_EQ(Player().Interval(), 33);
  EXPECT_EQ(AppState().currentTool, kToolCine);
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 0);
  // The checked state of the actions is brought up to date on refresh, so it is read after that.
  app_->Router().refresh();
  EXPECT_TRUE(app_->Router().action(ID_CINE_PLAY)->isChecked());
  EXPECT_FALSE(app_->Router().action(ID_CINE_LOOP)->isChecked());
  EXPECT_EQ(View()->GetCursorId(), 138);
  const auto shown = Play(50);
  // Frame 0 is missing from the list because the command itself had already moved there.
  EXPECT_EQ(shown, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(Player().IsPlaying());
  EXPECT_EQ(AppState().currentTool, kToolPanHand);
  EXPECT_EQ(AppState().cinePlayMode, 0);

  ASSERT_TRUE(app_->Router().execute(ID_CINE_FAST_FORWARD));
  EXPECT_EQ(Player().Interval(), 16);
  // Runs to the last frame, so that the reverse playback below starts from 9 and its first new
  // position is 8.
  Play(50);
  ASSERT_TRUE(app_->Router().execute(ID_CINE_REVERSE));
  EXPECT_EQ(Play(50), (std::vector<std::int32_t>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(AppState().currentTool, kToolPanHand);
  ASSERT_TRUE(app_->Router().execute(ID_CINE_REVERSE));  // from 0: from the last frame
  EXPECT_EQ(Doc()->GetCurrentFrameIndex(), 9);
  Play(50);
}

TEST_F(Cine, LoopWrapsSweepBouncesAndTheTileDisplayComesBack) {
  Start({"--frames", "4"}, true);
  ASSERT_EQ(View()->GetTileMode(), 1);
  Doc()->GoToFrame(2);
  ASSERT_TRUE(app_->Router().execute(ID_CINE_LOOP));
  // The image carries no frame time, so the default of 67 applies.
  EXPECT_EQ(Player().Interval(), 67);
  EXPECT_EQ(View()->GetTileCount(), 1);  // one frame at a time
  EXPECT_EQ(View()->GetTileMode(), 0);
  // Starts at frame 2 and wraps from 3 to 0, without stopping at the last frame.
  EXPECT_EQ(Play(7), (std::vector<std::int32_t>{3, 0, 1, 2, 3, 0}));
  EXPECT_EQ(View()->GetFirstTileFrame(), 0);
  EXPECT_TRUE(Player().IsPlaying());
  ASSERT_TRUE(app_->Router().execute(ID_CINE_SWEEP));  // a new mode keeps the remembered layout
  // Turns round at both ends without showing the end frame twice: 2, 3, 2 and 1, 0, 1.
  EXPECT_EQ(Play(9), (std::vector<std::int32_t>{1, 2, 3, 2, 1, 0, 1, 2}));
  app_->SetTool(kToolPanHand);
  // Gives the player steps in which to notice that its tool is gone and to stop. The tile display
  // is checked after that.
  Play(3);
  EXPECT_FALSE(Player().IsPlaying());
  EXPECT_EQ(View()->GetTileMode(), 1);
  EXPECT_EQ(View()->GetTileCount(), 4);
}

TEST_F(ViewTools, PressingInTheViewOrClosingTheDocumentEndsPlayback) {
  Start({"--frames", "30", "--set", "0018,1063,DS,5"});
  // Runs the event loop until the condition holds or five seconds have passed. It tests the
  // condition once more at the end, so a timeout comes back as false.
  auto runUntil = [](auto done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
  };
  // A loop does not end by itself, so when playback stops it is the press that stopped it.
  ASSERT_TRUE(app_->Router().execute(ID_CINE_LOOP));
  ASSERT_TRUE(runUntil([&] { return Doc()->GetCurrentFrameIndex() >= 3; }));
  ui::SendMousePress(View(), Qt::LeftButton, W(Centre(0)));
  ui::SendMouseRelease(View(), Qt::LeftButton, W(Centre(0)));
  EXPECT_EQ(AppState().currentTool, kToolPanHand);
  ASSERT_TRUE(runUntil([&] { return !Doc()->GetCinePlayer()->IsPlaying(); }));

  ASSERT_TRUE(app_->Router().execute(ID_CINE_LOOP));
  ASSERT_TRUE(runUntil([&] { return Doc()->GetCurrentFrameIndex() >= 3; }));
  app_->MainFrame()->MdiArea()->closeAllSubWindows();
  ASSERT_TRUE(runUntil([&] { return app_->MainFrame()->Children().isEmpty(); }));
  // processEvents can leave objects waiting for deleteLater. Sending those events by hand destroys
  // them now, so the checks run with the closed document's objects really gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_EQ(AppState().currentTool, kToolPanHand);
}

TEST(ZvtoolRunWait, CinePlaysWhileTheToolWaitsAndTheScreenIsSaved) {
  test::TempSuiteFolders folders;
  // Frames follow each other every 10 ms, so 50 of them take about half a second.
  const auto mf = test::MakeImage(folders.root() / "ct50.dcm", {"--frames", "50", "--set", "0018,1063,DS,10"});
  REQUIRE_IMAGE(mf);
  const auto shots = folders.root() / "shots";
  std::filesystem::create_directories(shots);
  ::setenv("TAVREN_SCREENSHOT_DIR", shots.c_str(), 1);
  std::string out;
  const int status = test::RunProgram({std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", mf.string(), "--cmd",
                                       std::to_string(ID_CINE_PLAY), "--wait", "1000", "--state"},
                                      &out);
  ::unsetenv("TAVREN_SCREENSHOT_DIR");
  // The output is parsed only after a successful run; otherwise a failed start would look like a
  // wrong position.
  ASSERT_EQ(status, 0);
  const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  // A loose bound: it shows that playback got going during the wait, without asking for an exact
  // frame.
  EXPECT_GT(state["documents"].toArray().at(0).toObject()["position"].toInt(), 5);
  EXPECT_TRUE(std::filesystem::exists(shots / "zvtool-run.png"));
}

}  // namespace
}  // namespace tavren::viewer

namespace tavren::viewer {
namespace {

// A frame whose RLE stream stops half way shows its upper rows with a note at the tile's foot
// that says it is damaged, and the program's log says which frame.
TEST_F(ViewTools, ADamagedFrameShowsWhatDecodedAndSaysSo) {
  const auto plain = test::MakeImage(folders_.root() / "plain.dcm", {"--rows", "64", "--cols", "64"});
  ASSERT_FALSE(plain.empty());
  const auto rle = folders_.root() / "rle.dcm";
  // Needs DCMTK's dcmcrle on the path; without it the status is not 0 and the test ends here. The
  // quotes keep paths with spaces in one piece.
  ASSERT_EQ(std::system(("dcmcrle '" + plain.string() + "' '" + rle.string() + "'").c_str()), 0);
  dicom::MCDicom ds;
  ASSERT_TRUE(ds.OpenDirect(rle.string()));
  auto* pixels = static_cast<dicom::MCFrameDataTag*>(const_cast<dicom::MCDicomTag*>(ds.FindTag(0x7FE0, 0x0010)));
  // Compressed pixel data starts with the offset table item, followed by the fragments. Two
  // children therefore mean one fragment, at index 1, that holds the whole frame.
  ASSERT_TRUE(pixels && pixels->GetChildCount() == 2);
  dicom::MCDicomTag* fragment = pixels->GetChild(1);
  std::vector<std::uint8_t> cut(fragment->value.begin(), fragment->value.begin() + fragment->value.size() / 2);
  // DICOM values have an even length, so an odd half gets one zero byte: 101 bytes become 102.
  cut.resize(cut.size() + cut.size() % 2);
  fragment->SetValueBytes(cut.data(), static_cast<std::uint32_t>(cut.size()));
  const auto damaged = folders_.root() / "damaged.dcm";
  ASSERT_TRUE(ds.SaveFile(damaged.string()));

  app_ = std::make_unique<CZeltoDICOMApp>();
  // Capturing starts before the file is opened and ends after the shot, so a message is caught
  // whether opening or painting writes it.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", damaged.string()}));
  QApplication::processEvents();
  const QImage shot = Shot();
  const std::string log = testing::internal::GetCapturedStderr();
  // Frames are counted from 0 in the code but from 1 in the note and the log, so index 0 is "frame
  // 1".
  const auto note = View()->FrameDamageNote(0);
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->startsWith("Damaged frame 1: RLE segment")) << note->toStdString();
  EXPECT_NE(log.find(damaged.string() + ": frame 1 is damaged"), std::string::npos) << log;
  // The note's box sits in the tile's lower left corner.
  const TileRecord& tile = *View()->GetTile(View()->GetLayoutIndex(), 0);
  EXPECT_EQ(At(shot, QPoint(tile.rcTile.left + 6, tile.rcTile.bottom - 6)), QColor(160, 0, 0));
  SaveShot("DamagedFrame");
}

// A frame in a form no decoder here covers is not called damaged: the note says it cannot be
// shown and why, and the status bar shows no window for it, nor once no document is open.
TEST_F(ViewTools, AFrameInAFormNotDecodedSaysSoAndShowsNoWindow) {
  const auto plain = test::MakeImage(folders_.root() / "plain.dcm", {"--rows", "64", "--cols", "64"});
  ASSERT_FALSE(plain.empty());
  const auto jpegLs = folders_.root() / "jpegls.dcm";
  ASSERT_EQ(std::system(("dcmcjpls '" + plain.string() + "' '" + jpegLs.string() + "'").c_str()), 0);

  // Looks the label up on every call through the current app_, so it also serves the second
  // program below. The text "no label" keeps a missing label apart from an empty one.
  const auto windowShown = [this] {
    const auto* label = app_->MainFrame()->findChild<QLabel*>("lblWindowLevel");
    return label ? label->text().toStdString() : std::string("no label");
  };
  // The same image decoded shows its window.
  app_ = std::make_unique<CZeltoDICOMApp>();
  ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", plain.string()}));
  QApplication::processEvents();
  // rfind with position 0 tests whether the text starts with the prefix. This check shows that the
  // label does get filled, so the empty texts expected later mean something.
  EXPECT_EQ(windowShown().rfind("WL: ", 0), 0u) << windowShown();
  // With its window closed, no document is left to have a window.
  ASSERT_TRUE(app_->Router().execute(ID_FILE_CLOSE));
  QApplication::processEvents();
  ASSERT_EQ(app_->MainFrame()->ActiveDocument(), nullptr);
  EXPECT_EQ(windowShown(), "");
  // Destroys the first program before the next is built. A plain assignment would construct the
  // new one while the old one was still alive.
  app_.reset();

  app_ = std::make_unique<CZeltoDICOMApp>();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", jpegLs.string()}));
  QApplication::processEvents();
  Shot();
  // Taken after Shot, so messages written while painting are included.
  const std::string log = testing::internal::GetCapturedStderr();
  const auto note = View()->FrameDamageNote(0);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->toStdString(), "Frame 1 cannot be shown: JPEG-LS Lossless frames are not decoded");
  EXPECT_NE(log.find(jpegLs.string() + ": frame 1 cannot be shown: JPEG-LS"), std::string::npos) << log;
  // An unsupported form must not be reported as damage in the log either, since the file itself is
  // intact.
  EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
  EXPECT_EQ(windowShown(), "");
}

}  // namespace
}  // namespace tavren::viewer
