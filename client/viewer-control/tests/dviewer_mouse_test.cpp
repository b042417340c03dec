// The mouse tools of the viewer control on a CT series with pixel spacing and a CR image without:
// window and level, pan, zoom, scroll, cine, the magnifier, drawn labels, measurements with the
// one-centimetre calibration, the Angle, Cobb and Ratio tools.
#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/imaging/tests/ImagingFixtures.h"
#include "client/viewer-control/DViewer.h"
#include "client/viewer-control/DViewerHost.h"
#include "client/viewer-control/LabelForm.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/InputSimulation.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>

using namespace tavren;
using namespace tavren::client;

namespace {

// The container's side of the tools: the two tool variables, the magnifier and the window boxes.
class ToolHost : public QWidget, public DViewerHost {
 public:
  ToolHost() { magnifier = new DicomViewer(this), magnifier->hide(); }
  void StartMouseFunction(std::int16_t Index) override {
    calls << QStringLiteral("StartMouseFunction %1").arg(Index);
    if (tools::ButtonOfTool(Index) == tools::Button::Left) left = Index;
    if (tools::ButtonOfTool(Index) == tools::Button::Right) right = Index;
    if (pane) pane->StartMouseFunctionGo(Index);
  }
  std::int16_t MouseFunctionL() const override { return left; }
  std::int16_t MouseFunctionR() const override { return right; }
  void SetMagnifier(int X, int Y) override { calls << QStringLiteral("SetMagnifier %1 %2").arg(X).arg(Y); }
  bool IsMagnifyingImage() const override { return magnifying; }
  void SetIsMagnifyingImage(bool on) override { magnifying = on; }
  DicomViewer* ViewerMagnify() override { return magnifier; }
  void SetLevel1(const QString& text) override { level1 = text; }
  void SetWidth1(const QString& text) override { width1 = text; }

  DViewer* pane = nullptr;
  std::int16_t left = 0, right = 0;
  bool magnifying = false;
  DicomViewer* magnifier;
  QString level1, width1;
  QStringList calls;
};

client::test::Fixture Image(int number, bool spacing, int frames = 1) {
  client::test::Fixture f;
  f.width = f.height = 100;
  f.frames = frames;
  f.pixels.assign(static_cast<std::size_t>(100 * 100 * frames), 40);
  if (spacing) f.spacing = std::array<double, 2>{0.5, 0.5};
  f.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.51.1." + std::to_string(number);
  f.texts = {{0x0008, 0x0060, spacing ? "CT" : "CR"}, {0x0028, 0x1050, "40"}, {0x0028, 0x1051, "400"}};
  return f;
}

class DViewerMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavren::test::ensureApplication();
    tavren::test::scriptedPrompts();
    for (QWidget* f : LoadedForms()) UnloadForm(f);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ResetClientState();
    DViewer::CurrentLabel().reset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    host = std::make_unique<ToolHost>();
    host->resize(600, 450);
    pane = new DViewer(host.get());
    pane->setGeometry(0, 0, 600, 450);
    host->pane = pane;
    host->show();
    v = pane->MyViewerM;
    QObject::connect(pane, &DViewer::ImageChanged, [this](int n, int d) { events << QStringLiteral("ImageChanged %1 %2").arg(n).arg(d); });
    QObject::connect(pane, &DViewer::ShowContext, [this](int x, int y) { events << QStringLiteral("ShowContext %1 %2").arg(x).arg(y); });
    QObject::connect(pane, &DViewer::ViewerSelected, [this] { events << "ViewerSelected"; });
    QObject::connect(pane, &DViewer::DoneFunction, [this](const QString& f) { events << "DoneFunction " + f; });
  }
  void TearDown() override {
    DViewer::CurrentLabel().reset();
    host.reset();
    QLocale::setDefault(QLocale::c());
  }

  // `count` images, stretched to fit one tile as a loaded series is; image 1 current.
  void show(int count, bool spacing, int frames = 1) {
    v->Images().Clear();
    for (int i = 1; i <= count; ++i) {
      auto image = client::test::OpenFixture(dir, Image(i, spacing, frames), ("i" + std::to_string(i) + ".dcm").c_str());
      image->StretchToFit = true;
      v->Images().Add(image);
    }
    pane->IntImg = 0;
    pane->ChangeImage(1, 0, true);
    pane->Modi = 1.5;
    pane->ChangeAll = 1;
  }
  std::shared_ptr<DicomImage> image(int n) const { return v->Images().Item(n); }

  void press(Qt::MouseButton b, QPoint at) { ui::SendMousePress(v, b, at); }
  void move(Qt::MouseButtons b, QPoint at) { ui::SendMouseMove(v, b, at); }
  void release(Qt::MouseButton b, QPoint at) { ui::SendMouseRelease(v, b, at); }
  void drag(Qt::MouseButton b, QPoint from, QPoint to) {
    press(b, from);
    move(b, (from + to) / 2);
    move(b, to);
    release(b, to);
  }
  void click(QPoint at) {
    press(Qt::LeftButton, at);
    release(Qt::LeftButton, at);
  }
  // The texts of the current image's labels, in order.
  QStringList texts(int n = 1) const {
    QStringList t;
    for (const auto& l : image(n)->Labels().All()) t << l->LabelText;
    return t;
  }

  tavren::test::TempSuiteFolders folders;
  tavren::test::TempDir dir;
  std::unique_ptr<ToolHost> host;
  DViewer* pane = nullptr;
  DicomViewer* v = nullptr;
  QStringList events;
};

TEST_F(DViewerMouseTest, WindowLevelAndPanFollowTheDragOnOneOrAllImages) {
  show(20, true);
  host->right = 2;
  drag(Qt::RightButton, {300, 200}, {311, 207});
  // Modi 1.5: 400 + 16.5 and 40 - 10.5, halves to even.
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(image(i)->WindowWidth(), 416) << i;
    EXPECT_EQ(image(i)->WindowLevel(), 30) << i;
  }
  EXPECT_EQ(host->level1, "30");
  EXPECT_EQ(host->width1, "416");
  EXPECT_FALSE(events.join('|').contains("ShowContext"));

  // ChangeAll 0 and the left button's tool: the current image only.
  pane->ChangeAll = 0;
  host->left = 17;
  drag(Qt::LeftButton, {300, 200}, {290, 190});
  EXPECT_EQ(image(1)->WindowWidth(), 401);
  EXPECT_EQ(image(1)->WindowLevel(), 45);
  EXPECT_EQ(image(2)->WindowWidth(), 416);
  EXPECT_EQ(host->level1, "45");

  // Pan: the fitted placement (zoom 4.5, 75 across) becomes explicit and moves with the pointer.
  pane->ChangeAll = 1;
  host->left = 3;
  drag(Qt::LeftButton, {300, 200}, {320, 190});
  for (int i = 1; i <= 20; ++i) {
    EXPECT_FALSE(image(i)->StretchToFit) << i;
    EXPECT_DOUBLE_EQ(image(i)->Zoom, 4.5) << i;
    EXPECT_DOUBLE_EQ(image(i)->OffsetX, 95) << i;
    EXPECT_DOUBLE_EQ(image(i)->OffsetY, -10) << i;
  }
  pane->ChangeAll = 0;
  host->right = 6;
  drag(Qt::RightButton, {300, 200}, {290, 200});
  EXPECT_DOUBLE_EQ(image(1)->OffsetX, 85);
  EXPECT_DOUBLE_EQ(image(2)->OffsetX, 95);
}

TEST_F(DViewerMouseTest, ZoomDragKeepsTheAnchorUnderThePointerAndStopsAtTheFloor) {
  show(3, true);
  host->right = 23;
  double beforeX = 0, beforeY = 0, afterX = 0, afterY = 0;
  ASSERT_TRUE(v->ImagePosition(390, 270, beforeX, beforeY));
  press(Qt::RightButton, {390, 270});
  move(Qt::RightButton, {390, 320});  // down 50: zoom in by 0.5
  EXPECT_DOUBLE_EQ(image(1)->Zoom, 5.0);
  EXPECT_DOUBLE_EQ(image(2)->Zoom, 5.0);  // ChangeAll 1: every image by the same amount
  ASSERT_TRUE(v->ImagePosition(390, 270, afterX, afterY));
  EXPECT_NEAR(afterX, beforeX, 0.01);
  EXPECT_NEAR(afterY, beforeY, 0.01);
  move(Qt::RightButton, {390, -3000});
  release(Qt::RightButton, {390, -3000});
  EXPECT_DOUBLE_EQ(image(1)->Zoom, 0.08);

  // The left button's zoom on the current image only.
  pane->ChangeAll = 0;
  host->left = 16;
  drag(Qt::LeftButton, {300, 100}, {300, 125});
  EXPECT_NEAR(image(1)->Zoom, 0.33, 1e-9);
  EXPECT_DOUBLE_EQ(image(2)->Zoom, 0.08);
}

TEST_F(DViewerMouseTest, ScrollCineMiddleButtonAndMprImages) {
  show(20, true);
  host->right = 0;
  press(Qt::RightButton, {300, 200});
  QList<int> seen;
  for (QPoint p : {QPoint(300, 210), QPoint(300, 220), QPoint(300, 215), QPoint(305, 215)}) {
    move(Qt::RightButton, p);
    seen << pane->IntImg;
  }
  EXPECT_EQ(seen, (QList<int>{2, 3, 2, 1}));  // sideways steps back
  events.clear();
  release(Qt::RightButton, {305, 215});
  EXPECT_EQ(events, QStringList{"DoneFunction Scroll"});

  // Not on a grid of more than one tile.
  pane->Tile(2, 2);
  press(Qt::RightButton, {100, 100});
  move(Qt::RightButton, {100, 150});
  release(Qt::RightButton, {100, 150});
  EXPECT_EQ(pane->IntImg, 1);

  // The middle button only selects the image under it.
  events.clear();
  press(Qt::MiddleButton, {450, 100});
  move(Qt::MiddleButton, {450, 180});
  release(Qt::MiddleButton, {450, 180});
  EXPECT_EQ(events, (QStringList{"ViewerSelected", "ImageChanged 2 0"}));
  EXPECT_EQ(image(2)->WindowWidth(), 400);

  // MPR images: a drag only turns the view, the release raises nothing.
  pane->Tile(1, 1);
  pane->Is3DImage = true;
  host->right = 2;
  events.clear();
  press(Qt::RightButton, {300, 200});
  release(Qt::RightButton, {300, 200});
  EXPECT_EQ(events, QStringList{"ViewerSelected"});
  EXPECT_EQ(image(2)->WindowWidth(), 400);
  pane->Is3DImage = false;

  // The cine drag steps through the frames of the current image.
  show(1, false, 3);
  host->right = 51;
  press(Qt::RightButton, {300, 200});
  QList<int> frames;
  for (int y : {210, 220, 230, 225}) {
    move(Qt::RightButton, {300, y});
    frames << image(1)->Frame();
  }
  release(Qt::RightButton, {300, 225});
  EXPECT_EQ(frames, (QList<int>{2, 3, 3, 2}));
}

TEST_F(DViewerMouseTest, RightClickMagnifierAndTheDrawingTools) {
  show(2, true);
  host->right = 8;
  // A click without movement: the context event, the label started is not added.
  events.clear();
  press(Qt::RightButton, {300, 200});
  release(Qt::RightButton, {300, 200});
  EXPECT_EQ(events, (QStringList{"ViewerSelected", "ShowContext 300 200"}));
  EXPECT_EQ(image(1)->Labels().Count(), 0);
  // A drag that comes back within a pixel still draws, and raises nothing.
  events.clear();
  press(Qt::RightButton, {200, 100});
  move(Qt::RightButton, {260, 130});
  move(Qt::RightButton, {201, 101});
  release(Qt::RightButton, {201, 101});
  EXPECT_FALSE(events.join('|').contains("ShowContext"));
  ASSERT_EQ(image(1)->Labels().Count(), 2);  // the line and its length
  EXPECT_EQ(image(1)->Labels().Item(1)->LabelType, DicomLabel::Line);

  // Each drawing tool leaves its kind of label.
  const std::pair<int, int> kinds[] = {{4, 0}, {7, 10}, {8, 3}, {9, 4}, {10, 2}, {11, 1}, {12, 5}, {22, 3}, {52, 3}};
  for (const auto& [tool, kind] : kinds) {
    image(1)->Labels().Clear();
    host->right = static_cast<std::int16_t>(tool);
    if (tool == 4) ui::prompts().queueAnswer("Hello");
    drag(Qt::RightButton, {200, 100}, {260, 160});
    ASSERT_GE(image(1)->Labels().Count(), 1) << tool;
    const auto label = image(1)->Labels().Item(1);
    EXPECT_EQ(label->LabelType, kind) << tool;
    EXPECT_TRUE(label->ScaleWithCell) << tool;
    EXPECT_EQ(image(1)->Labels().Count(), tools::MeasuresShape(tool) ? 2 : 1) << tool;
    if (tool == 4) {
      EXPECT_EQ(label->LabelText, " Hello ");
      EXPECT_EQ(label->ForeColour, 0u);
    }
    if (tool == 9) {
      EXPECT_EQ(label->Points().size(), 3u);
    }
  }
  EXPECT_EQ(DViewer::CurrentLabel(), nullptr);
  // A cancelled prompt leaves two blanks.
  image(1)->Labels().Clear();
  host->right = 4;
  ui::prompts().queueAnswer("cancel");
  drag(Qt::RightButton, {200, 100}, {260, 160});
  EXPECT_EQ(texts(), QStringList{"  "});
  // Tied to "Control": on the viewer, not the image.
  image(1)->Labels().Clear();
  LabelForm::Default().Control->click();
  host->right = 7;
  drag(Qt::RightButton, {200, 100}, {260, 160});
  EXPECT_EQ(image(1)->Labels().Count(), 0);
  EXPECT_EQ(v->Labels().Count(), 1);
  LabelForm::Default().ImageScale->click();

  // The magnifier shows the image enlarged, follows the pointer and is done on release.
  host->right = 13;
  host->calls.clear();
  events.clear();
  press(Qt::RightButton, {300, 200});
  EXPECT_TRUE(host->magnifying);
  EXPECT_FALSE(host->magnifier->isHidden());
  ASSERT_EQ(host->magnifier->Images().Count(), 1);
  // No factor set: the settings' default, 3.
  EXPECT_DOUBLE_EQ(host->magnifier->Images().Item(1)->Zoom, 3 * 4.5);
  EXPECT_EQ(host->magnifier->Images().Item(1)->Labels().Count(), 0);
  EXPECT_TRUE(image(1)->StretchToFit);  // the pane's image is not touched
  move(Qt::RightButton, {310, 205});
  release(Qt::RightButton, {310, 205});
  EXPECT_EQ(host->calls, (QStringList{"SetMagnifier 300 200", "SetMagnifier 310 205"}));
  EXPECT_TRUE(events.contains("DoneFunction Magnify"));
  // A factor the settings hold is taken as it stands.
  Client().Options.setText(QStringLiteral("txtZoomMag"), QStringLiteral("5"));
  press(Qt::RightButton, {300, 200});
  EXPECT_DOUBLE_EQ(host->magnifier->Images().Item(1)->Zoom, 5 * 4.5);
  release(Qt::RightButton, {300, 200});
}

// A label added by key stands where the pointer is, on the image: it stays on that image point
// when the image is zoomed.
TEST_F(DViewerMouseTest, ALabelAddedByKeyStandsUnderThePointerOnTheImage) {
  show(1, false);
  const QPoint pointer(300, 200);
  click(pointer);  // the last pointer-down is where a label goes
  pane->AddLabel(QStringLiteral("Lesion"));
  ASSERT_EQ(image(1)->Labels().Count(), 1);
  const auto label = image(1)->Labels().Item(1);
  const auto onScreen = [&] {
    const QRect tile = v->TileRect(1);
    return image(1)->ImageToTile(tile.size()).map(QPointF(label->Left, label->Top)) + QPointF(tile.topLeft());
  };
  EXPECT_NEAR(onScreen().x(), pointer.x(), 0.5);
  EXPECT_NEAR(onScreen().y(), pointer.y(), 0.5);
  // The image point under it: zoom moves both together.
  const QPointF before = image(1)->ImageToTile(v->TileRect(1).size()).inverted().map(QPointF(pointer - v->TileRect(1).topLeft()));
  EXPECT_NEAR(label->Left, before.x(), 0.5);
  EXPECT_NEAR(label->Top, before.y(), 0.5);
}

TEST_F(DViewerMouseTest, MeasurementTextsAndTheOneCentimetreCalibration) {
  // The CR without spacing: 50 pointer pixels are 1 cm, then 125 are 2.5 cm.
  show(1, false);
  pane->CalibrateStart();
  EXPECT_EQ(host->right, 22);
  host->calls.clear();
  drag(Qt::RightButton, {100, 100}, {150, 100});
  drag(Qt::RightButton, {100, 200}, {225, 200});
  EXPECT_EQ(host->calls, QStringList{"StartMouseFunction 22"});
  host->right = 10;
  drag(Qt::RightButton, {300, 100}, {345, 145});
  const QStringList cr = texts();
  ASSERT_EQ(cr.size(), 6);
  EXPECT_EQ(cr[1], "1cm cal.");
  EXPECT_EQ(cr[3], "2.5cm");
  EXPECT_EQ(cr[5], "3.6cm");  // the rectangle's outline 2 x (45 + 45) over 50, no area
  EXPECT_FLOAT_EQ(pane->CalibrationState().PixelsPerCm, 50 / 4.5);

  // The text takes the label window's colours, font size, line width and transparency.
  LabelForm& form = LabelForm::Default();
  form.ForeColour->SetBackColor(0x00FF00);
  form.BackColour->SetBackColor(0x0000FF);
  form.Transparent->setChecked(false);
  // The CT: millimetres from the spacing, the region with its area and mean.
  show(1, true);
  host->right = 22;
  drag(Qt::RightButton, {100, 100}, {190, 100});
  host->right = 10;
  drag(Qt::RightButton, {120, 90}, {210, 180});
  const QStringList ct = texts();
  ASSERT_EQ(ct.size(), 4);
  EXPECT_EQ(ct[1], "10. mm");
  EXPECT_EQ(ct[3], QString::fromUtf8("ROI: 100. mm²\r\n Mean value = 40"));
  const auto text = image(1)->Labels().Item(4);
  EXPECT_EQ(text->ForeColour, 0x00FF00u);
  EXPECT_EQ(text->BackColour, 0x0000FFu);
  EXPECT_FALSE(text->Transparent);
  EXPECT_EQ(text->FontName, "Arial Bold");
  EXPECT_EQ(text->LineWidth, 3);
  host->StartMouseFunction(14);
  for (QPoint p : {QPoint(400, 100), QPoint(400, 200), QPoint(500, 200)}) {
    move(Qt::NoButton, p);
    click(p);
  }
  if (const char* shots = std::getenv("TAVREN_SCREENSHOT_DIR")) host->grab().save(QString::fromLocal8Bit(shots) + "/DViewerMeasurements.png");
}

// Rows 0.5 mm apart, columns 0.25 mm (Pixel Spacing 0.5\0.25), 100 x 100 pixels drawn twice as
// high as wide and stretched to the 600 x 450 pane (225 x 450 from x 187, or 600 x 300 from y 75
// turned a quarter): each axis measures with its own spacing, so a length on the screen is the
// same length whichever way it lies, and lines, regions, angles and the Cobb angle read on the
// patient what the screen shows.
TEST_F(DViewerMouseTest, EachAxisMeasuresWithItsOwnSpacing) {
  client::test::Fixture f = Image(1, true);
  f.spacing = std::array<double, 2>{0.5, 0.25};
  v->Images().Clear();
  auto shown = client::test::OpenFixture(dir, f, "aniso.dcm");
  ASSERT_TRUE(shown);
  shown->StretchToFit = true;
  v->Images().Add(shown);
  pane->IntImg = 0;
  pane->ChangeImage(1, 0, true);
  struct Case {
    const char* what;
    int rotation;
    QPoint from, to;  // 90 pointer pixels
    const char* text;
  };
  const Case lines[] = {
      {"across: 40 columns", 0, {200, 100}, {290, 100}, "10. mm"},
      {"down: 20 rows", 0, {200, 100}, {200, 190}, "10. mm"},
      {"across, turned a quarter: 15 rows", 1, {100, 100}, {190, 100}, "7.5 mm"},
      {"down, turned a quarter: 30 columns", 1, {100, 100}, {100, 190}, "7.5 mm"},
  };
  for (const Case& c : lines) {
    SCOPED_TRACE(c.what);
    shown->SetRotation(c.rotation);
    shown->Labels().Clear();
    host->right = 22;
    drag(Qt::RightButton, c.from, c.to);
    ASSERT_EQ(texts().size(), 2);
    EXPECT_EQ(texts()[1], c.text);
  }
  shown->SetRotation(0);

  // A region of 40 columns by 20 rows: 10 mm each way.
  shown->Labels().Clear();
  host->right = 10;
  drag(Qt::RightButton, {210, 90}, {300, 180});
  ASSERT_EQ(texts().size(), 2);
  EXPECT_EQ(texts()[1], QString::fromUtf8("ROI: 100. mm²\r\n Mean value = 40"));

  // An arm 90 across and 45 down from the vertex: 40 columns by 10 rows, 10 mm by 5 mm on the
  // patient, 26.57 degrees as on the screen.
  shown->Labels().Clear();
  host->StartMouseFunction(14);
  for (QPoint p : {QPoint(390, 200), QPoint(300, 200), QPoint(390, 245)}) {
    move(Qt::NoButton, p);
    click(p);
  }
  EXPECT_EQ(texts().back(), "26.57 deg");

  // Cobb: a line across and one rising 1 in 2 on the screen and on the patient.
  shown->Labels().Clear();
  host->StartMouseFunction(15);
  for (QPoint p : {QPoint(200, 100), QPoint(300, 100), QPoint(200, 200), QPoint(300, 250)}) click(p);
  EXPECT_EQ(texts().back(), "26.57");
}

TEST_F(DViewerMouseTest, AngleCobbAndRatioTools) {
  show(2, true);
  // Angle: three clicks, the vertex second; the outline follows the pointer between them.
  host->StartMouseFunction(14);
  click({300, 100});
  move(Qt::NoButton, {300, 180});
  click({300, 200});
  move(Qt::NoButton, {380, 200});
  click({400, 200});
  EXPECT_EQ(texts(), (QStringList{"", "", "90. deg"}));
  EXPECT_EQ(pane->AngleStepValue(), 1);
  EXPECT_FALSE(pane->LabelDrawingNow());

  // Cobb: two lines of two clicks each, then their angle without unit.
  image(1)->Labels().Clear();
  host->StartMouseFunction(15);
  for (QPoint p : {QPoint(100, 100), QPoint(200, 100), QPoint(100, 200), QPoint(200, 250)}) click(p);
  EXPECT_EQ(texts(), (QStringList{"", "", "26.57"}));
  EXPECT_EQ(image(1)->Labels().Item(1)->LineWidth, 5);
  EXPECT_EQ(image(1)->Labels().Item(2)->LineWidth, 5);
  EXPECT_FALSE(pane->LabelDrawingNow());

  // Ratio: 30 mm then 20 mm; the third line starts a new pair.
  image(1)->Labels().Clear();
  host->right = 52;
  const auto before = ui::prompts().transcript().size();
  drag(Qt::RightButton, {100, 100}, {370, 100});
  drag(Qt::RightButton, {100, 200}, {280, 200});
  drag(Qt::RightButton, {100, 300}, {190, 300});
  const auto& t = ui::prompts().transcript();
  ASSERT_EQ(t.size(), before + 1);
  EXPECT_EQ(t.back().text, "Ratio Proportion: 1.5");
  EXPECT_FLOAT_EQ(pane->RatioState().First, 10);
  // A second line of length 0 ends in the event's failure; the first stays.
  press(Qt::RightButton, {100, 400});
  move(Qt::RightButton, {150, 400});
  move(Qt::RightButton, {100, 400});
  release(Qt::RightButton, {100, 400});
  EXPECT_EQ(ui::prompts().transcript().back().text, "Event not valid!Division by zero");
  EXPECT_FLOAT_EQ(pane->RatioState().First, 10);

  // A second control on which the Angle tool was never chosen ignores its clicks; the Cobb tool
  // starts at its first step there.
  auto* other = new DViewer(host.get());
  other->setGeometry(0, 0, 600, 450);
  other->show();
  auto copy = client::test::OpenFixture(dir, Image(9, true), "other.dcm");
  other->MyViewerM->Images().Add(copy);
  other->ChangeImage(1, 0, true);
  host->left = 14;
  for (int i = 0; i < 3; ++i) {
    ui::SendMousePress(other->MyViewerM, Qt::LeftButton, {300, 100 + 50 * i});
    ui::SendMouseRelease(other->MyViewerM, Qt::LeftButton, {300, 100 + 50 * i});
  }
  EXPECT_EQ(other->AngleStepValue(), 0);
  EXPECT_FALSE(other->LabelDrawingNow());
  EXPECT_EQ(copy->Labels().Count(), 0);
  host->left = 15;
  ui::SendMousePress(other->MyViewerM, Qt::LeftButton, {300, 100});
  EXPECT_EQ(other->AngleStepValue(), 2);
  EXPECT_TRUE(other->LabelDrawingNow());
}

}  // namespace
