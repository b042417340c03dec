// The view's commands, keys and timers in the running program: zoom over a three-tile layout,
// the whole-selection commands, Window From Selection, the units, Crop, Escape and Space, the
// marching ants, and the kept selections through the developer tool.
#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/MCFolderFrame.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ViewFixture.h"
#include "viewer/view/MCSelection.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>

#include <map>

namespace tavren::viewer {
namespace {

// Drives the view through the command router, as the menus do, and through key events. sendEvent
// delivers an event before it returns, so a test can check the result at once. Press, release and
// auto-repeat are sent separately, which the Space checks need.
class ViewCommands : public ViewTest {
 protected:
  bool Run(int id) { return app_->Router().execute(id); }
  bool Enabled(int id) { return app_->Router().state(id).enabled(); }
  void Key(QEvent::Type type, int key, bool repeat = false) {
    QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(View(), &e);
  }
  // Counts the selected pixels of one frame. A selection that lacks its mask or its outline points
  // counts as 0, so a test that expects pixels also proves that both are there.
  std::int32_t Selected(int position) const {
    const view::MCSelection& s = Doc()->GetFrameItem(position)->selection;
    return s.HasMask() && !s.m_pPoints.empty() ? s.m_nSelected : 0;
  }
  // Centre and width as the main frame shows them, which may be compared with the document's own
  // values.
  std::pair<std::int32_t, std::int32_t> Shown() const {
    return {app_->MainFrame()->shownCentre(), app_->MainFrame()->shownWidth()};
  }
};

TEST_F(ViewCommands, ZoomStepsStopAtTheirLimitsOnEveryTileAndFitsAreEachTilesOwn) {
  Start({"--rows", "64", "--cols", "128", "--frames", "5"}, true);
  CZeltoDICOMView* v = View();
  v->SetTileArrangement(1);
  const std::int32_t layout = v->GetLayoutIndex();
  ASSERT_EQ(v->GetTileCount(), 3);
  // The loop below expects the same zoom on all three tiles, which holds just while this option is
  // on.
  ASSERT_TRUE(Doc()->m_bApplyZoomToAll);
  struct Case {
    double from;
    int command;
    double expected;
  };
  // A step is 0.2, but the result is held between 0.2 and 8.0: 7.9 would go to 8.1 and stops at
  // 8.0, and 0.3 would go to 0.1 and stops at 0.2. From 1.0 the plain step gives 1.2.
  for (const Case& c : {Case{7.9, ID_ZOOM_IN, 8.0}, Case{0.3, ID_ZOOM_OUT, 0.2}, Case{1.0, ID_ZOOM_IN, 1.2},
                        Case{3.0, ID_ZOOM_ACTUAL_SIZE, 1.0}}) {
    v->SetTileZoom(false, c.from, layout, v->GetCurrentTileIndex());
    ASSERT_TRUE(Run(c.command));
    for (int t = 0; t < 3; ++t) EXPECT_NEAR(v->GetLayoutTileZoom(layout, t), c.expected, 1e-9) << c.from << " tile " << t;
  }
  ASSERT_TRUE(Run(ID_ZOOM_FIT));
  // Each tile is compared with its own fit. Copying the current tile's zoom to the others would
  // fail, since the tiles differ in size.
  for (int t = 0; t < 3; ++t) EXPECT_DOUBLE_EQ(v->GetLayoutTileZoom(layout, t), v->GetFitZoom(t, layout)) << t;
  // The wide bottom tile fits the image larger than the top halves.
  EXPECT_GT(v->GetFitZoom(2, layout), v->GetFitZoom(0, layout));
  ASSERT_TRUE(Run(ID_ZOOM_FIT_WIDTH));
  for (int t = 0; t < 3; ++t) EXPECT_DOUBLE_EQ(v->GetLayoutTileZoom(layout, t), v->GetFitWidthZoom(t, layout)) << t;

  // Zoom for the current tile alone.
  Doc()->m_bApplyZoomToAll = false;
  v->SetZoomFactor(false, 1.0);
  ASSERT_TRUE(Run(ID_ZOOM_IN));
  EXPECT_NEAR(v->GetLayoutTileZoom(layout, v->GetCurrentTileIndex()), 1.2, 1e-9);
  // The neighbour keeps the fit-width zoom of the step before, since the option is now off and the
  // last two zoom changes were for the current tile.
  EXPECT_NEAR(v->GetLayoutTileZoom(layout, (v->GetCurrentTileIndex() + 1) % 3), v->GetFitWidthZoom(1, layout), 1e-9);
}

TEST_F(ViewCommands, SelectionCommandsActOnTheCurrentFrameOrEveryFrameAndRefreshTheOutline) {
  Start({"--rows", "32", "--cols", "32", "--frames", "5"});
  CZeltoDICOMView* v = View();
  EXPECT_FALSE(Enabled(ID_DESELECT));
  EXPECT_TRUE(Enabled(ID_SELECT_ALL));
  ASSERT_TRUE(Run(ID_SELECT_ALL));
  EXPECT_EQ(Selected(0), 32 * 32);
  // The option to apply processing to all frames is not on yet, so the second frame stays without
  // a selection.
  EXPECT_EQ(Selected(1), 0);
  // The command itself must start the outline's animation, as the test makes no call for it.
  EXPECT_TRUE(v->m_bAnimateSelection);
  EXPECT_TRUE(Enabled(ID_DESELECT));
  // Surround stands enabled with a selection and leaves it as it is.
  EXPECT_TRUE(Enabled(ID_SURROUND));
  ASSERT_TRUE(Run(ID_SURROUND));
  EXPECT_EQ(Selected(0), 32 * 32);
  ASSERT_TRUE(Run(ID_DESELECT));
  EXPECT_FALSE(Enabled(ID_SURROUND));
  EXPECT_EQ(Selected(0), 0);
  EXPECT_FALSE(v->m_bAnimateSelection);

  Doc()->m_bApplyProcessingToAll = true;
  // Both corners belong to the rectangle: 4 to 13 is 10 pixels each way, so 100 are selected.
  Doc()->SelectRectangle(4, 4, 13, 13);
  ASSERT_TRUE(Run(ID_INVERT_SELECTION));
  // The inverse holds the rest of the frame, 1024 - 100 = 924 pixels, on all five frames.
  for (int p = 0; p < 5; ++p) EXPECT_EQ(Selected(p), 32 * 32 - 100) << p;
  // Steps back to the selection before the inversion. That it returns on each of the frames shows
  // that the history was kept for all of them, and the step forward then brings the inverse back.
  ASSERT_TRUE(Run(ID_PREVIOUS_SELECTION));
  for (int p = 0; p < 5; ++p) EXPECT_EQ(Selected(p), 100) << p;
  EXPECT_TRUE(Enabled(ID_NEXT_SELECTION));
  ASSERT_TRUE(Run(ID_NEXT_SELECTION));
  for (int p = 0; p < 5; ++p) EXPECT_EQ(Selected(p), 32 * 32 - 100) << p;
  ASSERT_TRUE(Run(ID_DESELECT));
  for (int p = 0; p < 5; ++p) EXPECT_EQ(Selected(p), 0) << p;
  EXPECT_FALSE(v->m_bAnimateSelection);
  ASSERT_TRUE(Run(ID_SELECT_ALL));
  for (int p = 0; p < 5; ++p) EXPECT_EQ(Selected(p), 32 * 32) << p;
}

TEST_F(ViewCommands, WindowFromSelectionCentresOnTheValuesAndScalesTheirSpan) {
  Start({"--rows", "64", "--cols", "64", "--ramp", "100,300"});
  ASSERT_FALSE(Enabled(ID_WINDOW_FROM_SELECTION));
  ASSERT_TRUE(Run(ID_SELECT_ALL));
  struct Case {
    int command;
    std::int32_t width;
  };
  // The span counts both ends, 300 - 100 + 1 = 201, and the factor is applied to that: 1.5 gives
  // 301.5, cut to 301, and 2 gives 402. The centre is (100 + 300) / 2 = 200 for each factor.
  for (const Case& c : {Case{ID_WINDOW_FROM_SELECTION, 201}, Case{ID_WINDOW_FROM_SELECTION_X15, 301},
                        Case{ID_WINDOW_FROM_SELECTION_X2, 402}}) {
    ASSERT_TRUE(Run(c.command));
    EXPECT_EQ(Shown(), std::make_pair(200, c.width)) << c.command;
  }
  // The document must hold the same centre as the main frame shows.
  EXPECT_EQ(Doc()->GetWindowCenter(), 200);
  // Custom: the factor asked in its dialog (a typed factor is not limited); Cancel changes nothing.
  ui::prompts().queueAnswer("1128=3");
  ASSERT_TRUE(Run(ID_WINDOW_FROM_SELECTION_CUSTOM));
  EXPECT_EQ(Shown(), std::make_pair(200, 603));
  ui::prompts().queueAnswer("cancel");
  // Brings the width back from 603 to 201 first, so that the cancelled dialog is checked against a
  // known window. This command asks nothing, so the queued "cancel" is left for the dialog.
  ASSERT_TRUE(Run(ID_WINDOW_FROM_SELECTION));
  ASSERT_TRUE(Run(ID_WINDOW_FROM_SELECTION_CUSTOM));
  EXPECT_EQ(Shown(), std::make_pair(200, 201));
}

TEST_F(ViewCommands, WindowFromSelectionOfEqualValuesIsOneWide) {
  Start({"--rows", "16", "--cols", "16", "--ramp", "50,50"});
  ASSERT_TRUE(Run(ID_SELECT_ALL));
  ASSERT_TRUE(Run(ID_WINDOW_FROM_SELECTION));
  // Counting both ends gives 50 - 50 + 1 = 1, so equal values never lead to a width of zero.
  EXPECT_EQ(Shown(), std::make_pair(50, 1));
}

TEST_F(ViewCommands, MetricUnitsAreRefusedOnUltrasoundRegionUnitsElsewhereAndTheRulersFollow) {
  Start({"--rows", "64", "--cols", "64", "--modality", "US", "--bits", "8", "--us-region",
         "0,0,63,63,3,3,0.01,0.01"});
  CZeltoDICOMView* v = View();
  // The unit at the start is remembered rather than assumed, since the check is just that the
  // refused calls leave it alone.
  const std::int32_t start = v->GetMeasurementUnits();
  EXPECT_FALSE(Enabled(ID_UNITS_MILLIMETERS));
  // The handlers are called directly, past the router and its greyed state, to show that they
  // refuse by themselves.
  v->OnUnitsMillimeters();
  v->OnUnitsCentimeters();
  EXPECT_EQ(v->GetMeasurementUnits(), start);
  ASSERT_TRUE(Run(ID_UNITS_REGION));
  EXPECT_EQ(v->GetMeasurementUnits(), 3);
  EXPECT_TRUE(app_->Router().state(ID_UNITS_REGION).checked());
  ASSERT_TRUE(Run(ID_UNITS_PIXELS));
  EXPECT_EQ(v->GetMeasurementUnits(), 2);
  // The view dies with the program, so the pointer must be fetched again after the next start.
  app_.reset();

  Start({"--rows", "64", "--cols", "64", "--set", "0028,0030,DS,0.25\\0.25"});
  v = View();
  EXPECT_FALSE(Enabled(ID_UNITS_REGION));
  // Pixels are chosen first, so that a region unit wrongly accepted by the direct call would show
  // up as a change from 2.
  ASSERT_TRUE(Run(ID_UNITS_PIXELS));
  v->OnUnitsRegion();
  EXPECT_EQ(v->GetMeasurementUnits(), 2);
  MCFolderFrame* folder = app_->MainFrame()->ActiveChild()->GetFolderFrame();
  ASSERT_NE(folder, nullptr);
  const MCRect r = folder->TopRulerRect();
  // QRect takes a position and a size, so the edges of the ruler are turned into a width and a
  // height.
  const QRect ruler(r.left, r.top, r.right - r.left, r.bottom - r.top);
  const QImage pixels = folder->grab(ruler).toImage();
  ASSERT_TRUE(Run(ID_UNITS_MILLIMETERS));
  EXPECT_EQ(v->GetMeasurementUnits(), 0);
  // The same piece of the frame is grabbed before and after. A difference means that the ruler was
  // redrawn in the new unit without any other action.
  EXPECT_NE(folder->grab(ruler).toImage(), pixels);
  ASSERT_TRUE(Run(ID_UNITS_CENTIMETERS));
  EXPECT_EQ(v->GetMeasurementUnits(), 1);
}

TEST_F(ViewCommands, CropOfTheWholeImageDropsTheRectangleEscapeAndSpace) {
  Start({"--rows", "64", "--cols", "64"});
  CZeltoDICOMView* v = View();
  EXPECT_FALSE(Enabled(ID_CROP));
  // A selection enables Crop, which without a crop rectangle crops nothing.
  Doc()->SelectRectangle(4, 4, 13, 13);
  EXPECT_TRUE(Enabled(ID_CROP));
  ASSERT_TRUE(Run(ID_CROP));
  EXPECT_EQ(Doc()->GetCurrentBitmap()->GetWidth(), 64);
  // The history still has its single entry, so a crop that changes nothing leaves no step to undo.
  EXPECT_EQ(Doc()->GetCurrentFrameItem()->GetHistoryCount(), 1);
  Doc()->Deselect();
  EXPECT_FALSE(Enabled(ID_CROP));
  // The crop state is set by hand in place of a mouse drag. The corners are inclusive, so 0 to 63
  // covers the whole 64 x 64 image.
  v->m_bCropShown = true;
  v->m_nCropTile = v->GetCurrentTileIndex();
  v->m_rcCrop = {0, 0, 63, 63};
  EXPECT_TRUE(Enabled(ID_CROP));
  ASSERT_TRUE(Run(ID_CROP));
  // The rectangle goes away even though the image keeps its size and its history.
  EXPECT_FALSE(v->m_bCropShown);
  EXPECT_EQ(Doc()->GetCurrentBitmap()->GetWidth(), 64);
  EXPECT_EQ(Doc()->GetCurrentFrameItem()->GetHistoryCount(), 1);

  // Escape drops a shown crop rectangle, a polygon of two vertices and an angle after its second click.
  v->m_bCropShown = true;
  Key(QEvent::KeyPress, Qt::Key_Escape);
  EXPECT_FALSE(v->m_bCropShown);
  app_->SetTool(4);
  // Image points are converted to view positions, so the clicks hit the same pixels whatever the
  // zoom and the window size.
  ui::SendClick(v, Qt::LeftButton, W(v->ImageToClient({10, 10}, 0)));
  ui::SendClick(v, Qt::LeftButton, W(v->ImageToClient({30, 10}, 0)));
  ASSERT_TRUE(v->m_bPolygonSel);
  Key(QEvent::KeyPress, Qt::Key_Escape);
  EXPECT_FALSE(v->m_bPolygonSel);
  // Escape must throw the vertices away and not close the polygon into a selection, which the
  // count of 0 below confirms.
  EXPECT_EQ(v->m_selDraw.PointCount(), 0);
  EXPECT_EQ(Selected(0), 0);
  app_->SetTool(kToolMeasureAngle);
  ui::SendClick(v, Qt::LeftButton, W(v->ImageToClient({10, 40}, 0)));
  ui::SendClick(v, Qt::LeftButton, W(v->ImageToClient({30, 40}, 0)));
  ASSERT_TRUE(v->m_bMeasuringAngle);
  // Two of the points are set, so the measurement is still under way and no annotation has been
  // made. Escape must leave it that way.
  ASSERT_EQ(v->m_nMeasurePoints, 2);
  Key(QEvent::KeyPress, Qt::Key_Escape);
  EXPECT_FALSE(v->m_bMeasuringAngle);
  EXPECT_EQ(v->m_nMeasurePoints, 0);
  EXPECT_EQ(Doc()->GetCurrentAnnotationCount(), 0);

  // Space shows the probe readout under the cursor until it is let go.
  app_->SetTool(kToolPanHand);
  ui::SendMouseMove(v, Qt::NoButton, W(Centre(0)));
  Key(QEvent::KeyPress, Qt::Key_Space);
  EXPECT_TRUE(v->m_bSpaceDown);
  EXPECT_TRUE(v->ProbeReadout(0, 0).has_value());
  // While a key is held, auto-repeat can send releases as well. They have to be ignored, or the
  // readout would end before the key is let go.
  Key(QEvent::KeyRelease, Qt::Key_Space, true);
  EXPECT_TRUE(v->m_bSpaceDown);
  Key(QEvent::KeyRelease, Qt::Key_Space);
  EXPECT_FALSE(v->m_bSpaceDown);
  // Neither during cine nor while a button is down.
  AppState().currentTool = kToolCine;
  Key(QEvent::KeyPress, Qt::Key_Space);
  EXPECT_FALSE(v->m_bSpaceDown);
  AppState().currentTool = kToolPanHand;
  // The flag stands in for a held button without the effects of a real press, and it is cleared
  // again after the check.
  v->m_bLeftDown = true;
  Key(QEvent::KeyPress, Qt::Key_Space);
  EXPECT_FALSE(v->m_bSpaceDown);
  v->m_bLeftDown = false;
}

TEST_F(ViewCommands, MarchingAntsStepWithTheTimerWhileSelectionsShowAndStopDuringViewingDrags) {
  Start({"--rows", "64", "--cols", "64"});
  CZeltoDICOMView* v = View();
  // The timer handler is called directly with its timer number, so the test depends on no waiting
  // and counts the steps exactly.
  v->OnTimer(31101);
  EXPECT_EQ(v->m_nAnimationPhase, 0);  // nothing selected
  Doc()->SelectRectangle(10, 10, 40, 40);
  // The selection was made on the document and not through a command, so the view is told by hand
  // to look at it again.
  v->UpdateSelectionAnimation();
  ASSERT_TRUE(v->m_bAnimateSelection);
  // The phase runs from 0 to 11: the twelfth tick gives 12 % 12 = 0 and the thirteenth gives 1,
  // the value the checks below start from.
  for (int k = 1; k <= 13; ++k) {
    v->OnTimer(31101);
    EXPECT_EQ(v->m_nAnimationPhase, k % 12);
  }
  // One tick is sent under each condition that must stop the ants: a level-window drag, a dynamic
  // zoom drag and hidden selections. Each flag is cleared before the next is set, so one cannot
  // hide a failure of another.
  v->m_bLevelWindowDrag = true;
  v->OnTimer(31101);
  v->m_bLevelWindowDrag = false;
  v->m_bDynamicZoomDrag = true;
  v->OnTimer(31101);
  v->m_bDynamicZoomDrag = false;
  AppState().showSelections = false;
  v->OnTimer(31101);
  // The band's timer moves nothing without a zoom-window drag.
  AppState().showSelections = true;
  v->OnTimer(31100);
  // One check covers the three stopped ticks and the band timer: had one of them moved the phase,
  // it would no longer be 1.
  EXPECT_EQ(v->m_nAnimationPhase, 1);
  // The outline changes with the phase.
  const QImage before = Shot();
  v->OnTimer(31101);
  EXPECT_NE(Shot(), before);
}

TEST_F(ViewCommands, KeptSelectionsShowBesideTheAntsAndTheirFiguresAfterTheWandGivesWay) {
  Start({"--rows", "64", "--cols", "64", "--ramp", "0,4095"});
  CZeltoDICOMView* v = View();
  // At a zoom of 1.0 an image pixel matches one screen pixel, so a single point of the outline can
  // be sampled below.
  v->SetTileZoom(true, 1.0);
  Doc()->SelectRectangle(4, 4, 13, 13);
  EXPECT_TRUE(Enabled(ID_KEEP_SELECTION));
  // The figures are for kept selections, so the live selection alone does not enable them.
  EXPECT_FALSE(Enabled(ID_SELECTION_INFO));
  ASSERT_TRUE(Run(ID_KEEP_SELECTION));
  EXPECT_EQ(Doc()->GetRoiCount(), 1);
  // Keeping moves the selection to the kept ones: the frame's own selection is empty afterwards
  // and the ants stop.
  EXPECT_EQ(Selected(0), 0);
  EXPECT_FALSE(v->m_bAnimateSelection);
  Doc()->SelectRectangle(20, 20, 50, 40);
  v->UpdateSelectionAnimation();
  const std::uint32_t c = Doc()->GetFrameRoi(0, 0)->m_crColor;
  const QImage shot = Shot();
  // The colour is packed with red in the lowest byte, then green, then blue, so 0x0000FF is pure
  // red. The sampled point is the kept rectangle's top left corner.
  EXPECT_EQ(At(shot, v->ImageToClient({4, 4}, 0)), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  SaveShot("kept-selection-and-ants");

  // The statistics dialogs open (their figures are the dialogs' tests').
  app_->SetTool(kToolSelMagicWand);
  ASSERT_TRUE(Run(ID_SELECTION_INFO));
  // Opening the figures leaves the magic wand and goes over to the pan hand.
  EXPECT_EQ(AppState().currentTool, kToolPanHand);
  const ui::PromptRecord info = ui::prompts().transcript().back();
  EXPECT_EQ(info.kind, ui::PromptKind::Dialog);
  EXPECT_EQ(info.caption, "ROI Info");
  ASSERT_TRUE(Run(ID_CURRENT_SELECTION_INFO));
  EXPECT_EQ(ui::prompts().transcript().back().kind, ui::PromptKind::Dialog);
  EXPECT_EQ(ui::prompts().transcript().back().caption, "Selection Info");
}

// The document's dialog and export commands carry their menu texts with their mnemonics, the
// panes' commands their status texts.
TEST(ViewerCommandTexts, MenuAndStatusTextsAsGiven) {
  const std::map<int, std::string> expected = {
      {ID_VIEW_DICOMDIR, "&View DICOMDIR/Folder Contents..."}, {ID_FILE_HEADER, "File H&eader..."},
      {ID_CINE_OPTIONS, "&Cine Options..."},                     {ID_HISTOGRAM, "&Histogram..."},
      {ID_SAVE_AS_IMAGE, "Save As &Image..."},                   {ID_FILE_INFO, "File Info..."},
      {ID_SHOW_HIDE_FRAMES, "Show - Hide Frames..."},            {ID_SORT_FRAMES, "Sort Frames..."},
      {ID_EXPORT_HTML, "DICOM To &Html File..."},                {ID_EXPORT_JPEG, "Frame(s) To &Jpeg File(s)..."},
      {ID_EXPORT_TIFF, "Frame(s) To &Tiff File(s)..."},          {ID_APPLY_PROCESSING_TO_ALL, "Processing Actions"}};
  // The panes' and the selection statistics' status texts.
  const std::map<int, std::string> prompts = {{ID_PANE_COLORS, "View the colors pane"},
                                              {ID_PANE_COLOR_SCHEME, "View the color scheme pane"},
                                              {ID_PANE_TOOL_PROPERTIES, "View the tool properties pane"},
                                              {ID_PANE_NAVIGATION, "View the image navigation pane"},
                                              {ID_PANE_LEVEL_WINDOW, "View the level-window pane"},
                                              {ID_CURRENT_SELECTION_INFO, "View information about current selection"},
                                              {ID_FILE_OPEN_DICOMDIR, "Open series or files from an existing DICOMDIR"},
                                              {ID_FILE_OPEN_MANY_SERIES, "Open many series from an existing DICOMDIR"}};
  // Rows are collected just for the listed commands, so others may be added freely. A listed
  // command missing from the table leaves its map short, and the comparison then fails and prints
  // both maps.
  std::map<int, std::string> found, foundPrompts;
  for (const ui::CommandRow& row : ViewerCommandTable()) {
    if (expected.count(row.id)) found[row.id] = row.text;
    if (prompts.count(row.id)) foundPrompts[row.id] = row.prompt;
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(foundPrompts, prompts);
}

TEST(ZvtoolKeptSelections, KeepClearsTheSelectionAndWindowComesFromOne) {
  test::TempSuiteFolders folders;
  // Each pixel's value is its index: the value at (x, y) is 64 y + x.
  const auto ct = test::MakeImage(folders.root() / "ct.dcm", {"--rows", "64", "--cols", "64", "--ramp", "0,4095"});
  ASSERT_FALSE(ct.empty());
  // Runs the tool once per call, with the first selection drag put in front of the given steps.
  // Each run starts from the image file again, so a selection kept in one call is not there in the
  // next.
  auto document = [&](std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"--cmd", "32959", "--drag", "left", "10,10", "60,60"});
    return test::ZvtoolDocumentState(ct, steps);
  };
  const QJsonObject kept = document({"--cmd", "32942"});
  EXPECT_EQ(kept["keptSelections"].toInt(), 1);
  EXPECT_EQ(kept["selection"].toObject()["count"].toInt(), 0);
  // A second selection beside the kept one (the screenshot shows the ants and the kept outline)
  // gives the window: values 1300 .. 1970.
  const QJsonObject window = document({"--cmd", "32942", "--drag", "left", "20,20", "50,30", "--cmd", "32948"});
  EXPECT_EQ(window["keptSelections"].toInt(), 1);
  // The drag includes both ends: 20 to 50 is 31 columns and 20 to 30 is 11 rows, 341 pixels.
  EXPECT_EQ(window["selection"].toObject()["count"].toInt(), 31 * 11);
  // The lowest value is 64 x 20 + 20 = 1300 and the highest 64 x 30 + 50 = 1970, so the centre is
  // 3270 / 2 = 1635 and the width 1970 - 1300 + 1 = 671. The kept selection reaches lower and
  // higher values and must not count.
  EXPECT_EQ(window["windowCenter"].toInt(), 1635);
  EXPECT_EQ(window["windowWidth"].toInt(), 671);
}

}  // namespace
}  // namespace tavren::viewer
