// Annotations and measurements on the screen: placing them with the mouse, editing, erasing, the
// context menus of the annotation tools, and how the view draws them.
#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/AnnotationCommandIds.h"
#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/tests/ViewFixture.h"
#include "viewer/view/MCAnnotationList.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

namespace tavren::viewer {
namespace {

using view::MCAnnotation;

class AnnotationTools : public ViewTest {
 protected:
  // A black image shown at zoom 1, so image and client pixels step together.
  void StartBlack(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--ramp", "0,0", "--rows", "128", "--cols", "128"});
    Start(options);
    View()->SetTileZoom(true, 1.0);
  }
  QPoint Client(view::MCPoint image) const { return View()->ImageToClient({image.x, image.y}, 0); }
  void MoveTo(QPoint client, Qt::KeyboardModifiers mods = {}) {
    ui::SendMouseMove(View(), Qt::NoButton, W(client), mods);
  }
  // The mouse goes to the point, then clicks there.
  void ClickAt(view::MCPoint image, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
    MoveTo(Client(image), mods);
    ui::SendClick(View(), button, W(Client(image)), mods);
  }
  void Drag(view::MCPoint from, view::MCPoint to, int steps = 4) {
    ui::SendDrag(View(), Qt::LeftButton, W(Client(from)), W(Client(to)), {}, steps);
  }
  void Tool(int id) { ASSERT_TRUE(app_->Router().execute(id)); }
  const view::MCAnnotationItems& Items(std::int32_t frame = 0) const {
    return Doc()->GetFrameItem(frame)->annotations.Current();
  }
  MCAnnotation* Last() const { return Items().empty() ? nullptr : Items().back().get(); }
  // A record as the tools make them: bounded by the image.
  static std::unique_ptr<MCAnnotation> Record(std::int32_t kind, std::vector<view::MCPoint> points = {}) {
    auto r = NewStyledAnnotation(kind);
    r->SetImageRect({0, 0, 128, 128});
    if (!points.empty()) r->m_pPoints = std::move(points);
    return r;
  }
  // The last prompt, menu or dialog the program showed.
  std::string LastPrompt() const {
    const auto& t = ui::prompts().transcript();
    return t.empty() ? std::string() : t.back().text;
  }
  static bool Red(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
  static bool Yellow(const QColor& c) { return c == QColor(255, 255, 0); }
  // Whether any pixel within one pixel of the point has the colour.
  bool Around(const QImage& shot, QPoint client, bool (*test)(const QColor&)) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (test(At(shot, client + QPoint(dx, dy)))) return true;
    return false;
  }
};

TEST_F(AnnotationTools, ADistanceNeedsTenPixelsAndKeepsItsLength) {
  StartBlack();
  Tool(ID_TOOL_MEASURE_DISTANCE);
  ClickAt({20, 20});
  ClickAt({29, 20});
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(View()->GetSelectedAnnotation(), nullptr);
  EXPECT_FALSE(View()->m_bMeasuringDistance);
  ClickAt({20, 20});
  ClickAt({30, 20});
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Last()->m_nKind, view::kAnnotationDistance);
  EXPECT_EQ(Last()->Text(), "10.00");
  EXPECT_TRUE(Last()->m_bSelected);
  // The short one also leaves the earlier measurement unselected.
  ClickAt({60, 60});
  ClickAt({60, 51});
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(View()->GetSelectedAnnotation(), nullptr);
}

// A left release does nothing for the placing tools: a press-drag-release leaves the record
// waiting for its next click, which places the point where it is made, with the distance's minimum
// of ten image pixels; the result outlives a change of tool and the next press starts afresh.
TEST_F(AnnotationTools, ADragsReleasePlacesNothingAndTheNextClickPlacesThePoint) {
  StartBlack();
  View()->SetTileZoom(true, 2.0);  // a nine-pixel distance is then a drag of eighteen on screen
  struct Case {
    int tool;
    view::MCPoint from, to;
    std::size_t added;
  };
  const Case cases[] = {
      {ID_TOOL_MEASURE_DISTANCE, {10, 10}, {40, 10}, 1},
      {ID_TOOL_MEASURE_DISTANCE, {10, 20}, {19, 20}, 0},
      {ID_TOOL_MEASURE_DISTANCE, {10, 30}, {10, 40}, 1},
      {ID_TOOL_ANNOTATION_ARROW, {50, 10}, {50, 40}, 1},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    Tool(c.tool);
    Drag(c.from, c.to);
    ASSERT_EQ(Items().size(), expected) << c.to.x << "," << c.to.y;
    EXPECT_EQ(View()->m_nMeasurePoints, 1);
    ClickAt(c.to);
    expected += c.added;
    ASSERT_EQ(Items().size(), expected) << c.to.x << "," << c.to.y;
    EXPECT_EQ(View()->m_nMeasurePoints, 0);
    if (!c.added) continue;
    EXPECT_EQ(Last()->Point(0), c.from);
    EXPECT_EQ(Last()->Point(1), c.to);
  }
  EXPECT_EQ(Items()[0]->Text(), "30.00");

  // The angle: the drag's release lays no arm; two clicks lay both.
  Tool(ID_TOOL_MEASURE_ANGLE);
  Drag({40, 60}, {50, 60});
  EXPECT_EQ(View()->m_nMeasurePoints, 1);
  ClickAt({50, 60});
  EXPECT_EQ(View()->m_nMeasurePoints, 2);
  ClickAt({40, 50});
  ASSERT_EQ(Items().size(), expected + 1);
  EXPECT_EQ(Last()->Text(), "90.00\u00B0");

  Tool(ID_TOOL_PAN);
  EXPECT_EQ(Items().size(), expected + 1);
  // A new distance starts at its own press, not at an older start.
  Tool(ID_TOOL_MEASURE_DISTANCE);
  ClickAt({5, 50});
  ClickAt({5, 20});
  ASSERT_EQ(Items().size(), expected + 2);
  EXPECT_EQ(Last()->Point(0), (view::MCPoint{5, 50}));
}

TEST_F(AnnotationTools, RegionDistancesSnapWithCtrlAndReadLeftToRight) {
  // One region with centimetres across and seconds down.
  StartBlack({"--modality", "US", "--us-region", "10,10,117,117,3,4,0.1,0.01"});
  EXPECT_EQ(View()->GetMeasurementUnits(), 3);
  Tool(ID_TOOL_MEASURE_DISTANCE);
  struct Case {
    view::MCPoint from, to;
    bool ctrl;
    view::MCPoint p0, p1;
  };
  const Case cases[] = {
      {{30, 40}, {90, 47}, true, {30, 40}, {90, 40}},   // nearer horizontal
      {{30, 40}, {36, 100}, true, {30, 40}, {30, 100}},  // nearer vertical
      {{100, 90}, {40, 80}, false, {40, 80}, {100, 90}}, // right to left: the ends change places
  };
  for (const Case& c : cases) {
    const Qt::KeyboardModifiers mods = c.ctrl ? Qt::ControlModifier : Qt::NoModifier;
    ClickAt(c.from, mods);
    ClickAt(c.to, mods);
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->Point(0), c.p0) << c.to.x;
    EXPECT_EQ(Last()->Point(1), c.p1) << c.to.x;
    EXPECT_EQ(Last()->m_nUSRegion, 1);
  }
  EXPECT_EQ(Items().size(), 3u);
  // Labelled in the region's units.
  const AnnotationPaintContext context = FrameAnnotationContext(*Doc(), 0, View()->GetMeasurementUnits());
  EXPECT_EQ(DistanceLabels({30, 40}, {90, 40}, 1, context), (std::vector<std::string>{" 6.00cm "}));
  // A press outside the region starts nothing.
  ClickAt({5, 5});
  EXPECT_FALSE(View()->m_bMeasuringDistance);
}

TEST_F(AnnotationTools, AnArrowDraggedOutOfTheImageEndsOnItsBorder) {
  StartBlack();
  Tool(ID_TOOL_ANNOTATION_ARROW);
  // A click beside the image starts nothing (the tool does not wait for a second click).
  ClickAt({-40, 64});
  EXPECT_EQ(View()->m_nMeasurePoints, 0);
  ClickAt({64, 64});
  EXPECT_TRUE(View()->m_bArrowDrag);
  ClickAt({200, 96});  // beyond the right edge, left of the view's own edge
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Last()->m_nKind, view::kAnnotationArrow);
  EXPECT_EQ(Last()->Point(0), (view::MCPoint{64, 64}));
  // On the line from the first point: 64 + 32 / 136 * 63, truncated.
  EXPECT_EQ(Last()->Point(1), (view::MCPoint{127, 78}));
  EXPECT_FALSE(View()->m_bArrowDrag);
}

TEST_F(AnnotationTools, ARightAngleIsLabelledBesideTheVertexAwayFromItsArms) {
  StartBlack();
  Tool(ID_TOOL_MEASURE_ANGLE);
  ClickAt({60, 60});
  ClickAt({100, 60});
  ClickAt({60, 20});
  ASSERT_EQ(Items().size(), 1u);
  const MCAnnotation& a = *Last();
  EXPECT_EQ(a.Text(), "90.00\u00B0");
  const view::MCTextSize size = a.MeasureText();
  // The arms point right and up: the label sits left of and below the vertex.
  EXPECT_EQ(a.m_ptPos, (view::MCPoint{60 - size.width - 3, 63}));

  // The quarter arc runs from the arm at 0 degrees counter-clockwise to the one at 90.
  const QImage shot = Shot();
  const QPoint v = Client({60, 60});
  EXPECT_TRUE(Around(shot, v + QPoint(21, -21), Red));
  EXPECT_FALSE(Around(shot, v + QPoint(21, 21), Red));
  EXPECT_FALSE(Around(shot, v + QPoint(-21, -21), Red));
}

TEST_F(AnnotationTools, TheTextDialogsAllFramesChoiceStaysAndActsOnEveryCommand) {
  StartBlack({"--frames", "3"});
  Tool(ID_TOOL_ANNOTATION_TEXT);
  ui::prompts().queueAnswer("edtAnnotation=Hello;chkApplyToAll=1");
  ClickAt({10, 10});
  EXPECT_TRUE(Doc()->m_bApplyAnnotationsToAll);
  for (std::int32_t f = 0; f < 3; ++f) {
    ASSERT_EQ(Items(f).size(), 1u) << f;
    EXPECT_EQ(Items(f)[0]->Text(), "Hello");
    EXPECT_EQ(Items(f)[0]->m_ptPos, (view::MCPoint{10, 10}));
  }
  EXPECT_FALSE(View()->m_bLeftDown);
  // Next time the box starts ticked: a text confirmed without touching it goes on every frame.
  ui::prompts().queueAnswer("edtAnnotation=Again");
  ClickAt({10, 40});
  EXPECT_EQ(Items(2).size(), 2u);
  // A dialog cancelled adds nothing.
  ui::prompts().queueAnswer("cancel");
  ClickAt({10, 70});
  EXPECT_EQ(Items(0).size(), 2u);
  // The other annotation commands follow: an arrow lands on every frame.
  Tool(ID_TOOL_ANNOTATION_ARROW);
  ClickAt({50, 50});
  ClickAt({90, 90});
  for (std::int32_t f = 0; f < 3; ++f) EXPECT_EQ(Items(f).back()->m_nKind, view::kAnnotationArrow) << f;
}

TEST_F(AnnotationTools, MovingStopsAtTheBorderAndPointDragsNearTheEnds) {
  StartBlack();
  auto text = Record(view::kAnnotationText);
  text->SetText("Hi");
  text->m_nFontSize = 12;
  text->m_ptPos = {5, 5};
  Doc()->AddTextAnnotation(*text, false);
  Tool(ID_TOOL_MOVE_ANNOTATION);
  // The mouse goes 27 pixels left; the text stops at the border after 5.
  Drag({7, 8}, {-20, 8}, 27);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0]->m_ptPos, (view::MCPoint{0, 5}));
  // The state before keeps the old place.
  ASSERT_TRUE(app_->Router().execute(ID_ANNOTATION_UNDO));
  EXPECT_EQ(Items()[0]->m_ptPos, (view::MCPoint{5, 5}));

  auto arrow = Record(view::kAnnotationArrow, {{20, 100}, {80, 100}});
  Doc()->AddArrowAnnotation(*arrow);
  // Within 3 pixels of the end: that point follows the mouse.
  Drag({82, 102}, {82, 120});
  MCAnnotation* a = Last();
  EXPECT_EQ(a->Point(0), (view::MCPoint{20, 100}));
  EXPECT_EQ(a->Point(1), (view::MCPoint{80, 118}));
  EXPECT_EQ(a->m_ptPos, (view::MCPoint{0, 0}));
  // On the line farther from the ends: the whole arrow moves.
  Drag({30, 101}, {30, 91});
  a = Last();
  EXPECT_EQ(a->Point(1), (view::MCPoint{80, 118}));
  EXPECT_EQ(a->m_ptPos, (view::MCPoint{0, -10}));

  // A point drag gives its points to every selected annotation.
  auto distance = Record(view::kAnnotationDistance, {{10, 30}, {60, 30}});
  Doc()->AddDistanceMeasurement(*distance);
  Last()->m_bSelected = true;
  for (const auto& r : Items())
    if (r->m_nKind == view::kAnnotationArrow) r->m_bSelected = true;
  // Point 0 of the arrow, which lies 10 pixels up from its points, dragged 5 right and 10 up: each
  // step is d / z + 0.5 truncated, so -10 goes as -9.5 and moves the point 9 pixels.
  Drag({20, 90}, {25, 80});
  for (const auto& r : Items()) {
    if (r->m_nKind == view::kAnnotationText) continue;
    EXPECT_EQ(r->Point(0), (view::MCPoint{25, 91})) << r->m_nKind;
    EXPECT_EQ(r->Point(1), (view::MCPoint{80, 118})) << r->m_nKind;
  }
}

// A dragged end point moves by the drag in image pixels, d / z + 0.5 truncated: at zoom 2 two
// screen pixels down move it one pixel, two up leave it.
TEST_F(AnnotationTools, ADraggedPointStepsByTheDragOverTheZoomTruncated) {
  StartBlack();
  View()->SetTileZoom(true, 2.0);
  Tool(ID_TOOL_MOVE_ANNOTATION);
  auto distance = Record(view::kAnnotationDistance, {{10, 30}, {60, 30}});
  Doc()->AddDistanceMeasurement(*distance);
  const struct {
    int dy;
    std::int32_t y;
  } cases[] = {{2, 31}, {-2, 31}, {-3, 30}, {5, 33}};
  for (const auto& c : cases) {
    const QPoint from = W(Client(Last()->Point(1)));
    ui::SendDrag(View(), Qt::LeftButton, from, from + QPoint(0, c.dy), {}, 1);
    EXPECT_EQ(Last()->Point(1), (view::MCPoint{60, c.y})) << c.dy;
  }
}

TEST_F(AnnotationTools, ErasingWithAnnotationsToAllTakesEveryCopy) {
  StartBlack({"--frames", "3"});
  ASSERT_TRUE(app_->Router().execute(ID_ANNOTATION_APPLY_TO_ALL));
  auto distance = Record(view::kAnnotationDistance, {{10, 30}, {90, 30}});
  Doc()->AddDistanceMeasurement(*distance);
  auto arrow = Record(view::kAnnotationArrow, {{10, 80}, {90, 80}});
  Doc()->AddArrowAnnotation(*arrow);
  for (std::int32_t f = 0; f < 3; ++f) ASSERT_EQ(Items(f).size(), 2u);
  Tool(ID_TOOL_ERASE_ANNOTATION);
  ClickAt({50, 5});  // nothing there
  ClickAt({50, 30});
  for (std::int32_t f = 0; f < 3; ++f) {
    ASSERT_EQ(Items(f).size(), 1u) << f;
    EXPECT_EQ(Items(f)[0]->m_nKind, view::kAnnotationArrow);
  }
}

TEST_F(AnnotationTools, RightClicksOpenTheMenuOfWhatLiesThere) {
  StartBlack();
  auto distance = Record(view::kAnnotationDistance, {{10, 30}, {90, 30}});
  Doc()->AddDistanceMeasurement(*distance);
  Doc()->SelectAnnotation(Doc()->GetCurrentFrameItem(), nullptr);
  Tool(ID_TOOL_MEASURE_ANGLE);
  ClickAt({50, 30}, {}, Qt::RightButton);
  EXPECT_EQ(LastPrompt(), "Menu 146");
  EXPECT_TRUE(Last()->m_bSelected);  // what was clicked is what the menu works on
  ClickAt({50, 90}, {}, Qt::RightButton);
  EXPECT_EQ(LastPrompt(), "Menu 146");  // nothing there: no menu
  // A script picks an item by its number: Delete.
  ui::prompts().queueAnswer(std::to_string(ID_DELETE_MEASUREMENT));
  ClickAt({50, 30}, {}, Qt::RightButton);
  EXPECT_TRUE(Items().empty());
}

TEST_F(AnnotationTools, EmptyUltrasoundImageWithTheDistanceToolOpensTheRegionMenu) {
  StartBlack({"--modality", "US", "--us-region", "10,10,117,117,3,3,0.1,0.1"});
  Tool(ID_TOOL_MEASURE_DISTANCE);
  ClickAt({50, 50}, {}, Qt::RightButton);
  EXPECT_EQ(LastPrompt(), "Menu 544");
  // The region commands are the document's; until it handles them they show greyed.
  for (int id : {ID_US_REGION_FIRST, ID_US_REGION_PREVIOUS, ID_US_REGION_NEXT, ID_US_REGION_LAST})
    EXPECT_FALSE(app_->Router().state(id).enabled()) << id;
}

// ---- Drawing

TEST_F(AnnotationTools, HandlesOnlyWithThePlacingToolOfTheirKind) {
  StartBlack();
  Tool(ID_TOOL_MEASURE_DISTANCE);
  ClickAt({20, 60});
  ClickAt({100, 60});
  ASSERT_TRUE(Last() && Last()->m_bSelected);
  const QPoint corner = Client({20, 60}) - QPoint(4, 4);
  QImage shot = Shot();
  EXPECT_TRUE(Yellow(At(shot, corner)));
  EXPECT_TRUE(Red(At(shot, Client({20, 60}) - QPoint(3, 3))));  // the record's own frame
  Tool(ID_TOOL_MOVE_ANNOTATION);
  ASSERT_TRUE(Last()->m_bSelected);
  shot = Shot();
  EXPECT_FALSE(Yellow(At(shot, corner)));
  EXPECT_TRUE(Red(At(shot, Client({20, 60}) - QPoint(3, 3))));
}

TEST(AnnotationScreenStyle, ArrowHeadGrowsWithTheZoomAndLabelsKeepTheirGap) {
  struct Head {
    double zoom;
    int length, halfWidth;
  };
  for (const Head& h : {Head{1.0, 15, 8}, Head{2.0, 29, 15}, Head{0.5, 7, 4}}) {
    const AnnotationPaintStyle s = ScreenAnnotationStyle(h.zoom, 0);
    EXPECT_EQ(s.arrowHeadLength, h.length) << h.zoom;
    EXPECT_EQ(s.arrowHeadHalfWidth, h.halfWidth) << h.zoom;
  }
  // A 100-pixel line opens for a label only when label + 4 is shorter.
  struct Gap {
    std::int32_t width;
    std::size_t segments;
  };
  for (const Gap& g : {Gap{95, 2}, Gap{96, 1}, Gap{120, 1}})
    EXPECT_EQ(ComputeDistanceLayout({0, 50}, {100, 50}, {{g.width, 10}}, ScreenAnnotationStyle(1.0, 0)).segments.size(),
              g.segments)
        << g.width;
}

TEST_F(AnnotationTools, RegionUnitsOnAnImageThatIsNotUltrasoundLabelWholePixels) {
  StartBlack();
  View()->SetMeasurementUnits(3);
  const AnnotationPaintContext context = FrameAnnotationContext(*Doc(), 0, View()->GetMeasurementUnits());
  EXPECT_EQ(DistanceLabels({0, 0}, {30, 40}, 0, context), (std::vector<std::string>{" 50px "}));
}

TEST_F(AnnotationTools, OneOfEachKindOnTheScreen) {
  StartBlack();
  Tool(ID_TOOL_ANNOTATION_TEXT);
  ui::prompts().queueAnswer("edtAnnotation=Text");
  ClickAt({8, 8});
  Tool(ID_TOOL_ANNOTATION_ARROW);
  ClickAt({20, 40});
  ClickAt({70, 40});
  Tool(ID_TOOL_MEASURE_DISTANCE);
  ClickAt({10, 70});
  ClickAt({110, 70});
  Tool(ID_TOOL_MEASURE_ANGLE);
  ClickAt({60, 110});
  ClickAt({110, 110});
  ClickAt({90, 85});
  std::vector<std::int32_t> kinds;
  for (const auto& r : Items()) kinds.push_back(r->m_nKind);
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{1, 2, 3, 4}));
  // The arrow is drawn in its colour (the annotation colour, yellow by default) at its middle.
  EXPECT_TRUE(Yellow(At(Shot(), Client({45, 40}))));
  SaveShot("AnnotationsOnScreen");
}

TEST(AnnotationZvtool, MeasureAndMoveFromTheCommandLine) {
  test::TempSuiteFolders folders;
  const auto file = test::MakeImage(folders.root() / "ct.dcm", {"--rows", "256", "--cols", "512", "--ramp", "0,0"});
  REQUIRE_IMAGE(file);
  const std::string zvtool = std::string(TAVREN_BINARY_DIR) + "/bin/zvtool";
  const std::string picture = (folders.root() / "d.png").string();
  // Image points survive the trip through the view only at a zoom of one or more: the tool runs on a
  // screen whose view fits the whole image at that zoom.
  const auto screens = folders.root() / "screen.json";
  std::ofstream(screens) << R"({"screens":[{"name":"big","x":0,"y":0,"width":1600,"height":1000,)"
                         << R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString(screens.string()));
  struct Restore {
    QByteArray value;
    ~Restore() { qputenv("QT_QPA_PLATFORM", value); }
  } restore{platform};
  auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {zvtool, "run", file.string(), "--cmd", "32970", "--click", "left", "100,100",
                                     "--click", "left", "300,100"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("--state");
    std::string out;
    EXPECT_EQ(test::RunProgram(args, &out), 0);
    const QJsonArray a = QJsonDocument::fromJson(QByteArray::fromStdString(out))
                             .object()["documents"].toArray().at(0).toObject()["annotations"].toArray();
    return a.isEmpty() ? QJsonObject() : a.at(0).toObject();
  };
  const QJsonObject measured = run({"--grab", picture});
  EXPECT_EQ(measured["text"].toString(), "200.00");
  QImage grab(QString::fromStdString(picture));
  ASSERT_FALSE(grab.isNull());
  int red = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x)
      if (QColor c = grab.pixelColor(x, y); c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
  EXPECT_GT(red, 150);  // the line, its end frames and its label

  const QJsonObject moved = run({"--cmd", "32969", "--drag", "left", "200,100", "220,140"});
  EXPECT_EQ(moved["position"].toArray(), (QJsonArray{20, 40}));
  EXPECT_EQ(moved["points"].toArray().at(0).toArray(), (QJsonArray{100, 100}));
}

}  // namespace
}  // namespace tavren::viewer
