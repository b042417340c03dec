#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/imaging/MCDicomFile.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PackedColour.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>

namespace tavren::viewer {
namespace {

using view::MCAnnotation;
using view::MCPoint;

class RenderFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGuiApplication();
    saved_ = AppState();
    AppState().showAnnotations = false;  // no information texts over the marks
  }
  void TearDown() override { AppState() = saved_; }
  // A black frame of 200 x 120 pixels.
  std::unique_ptr<CZeltoDICOMDoc> Open(std::vector<std::string> extra = {}) {
    std::vector<std::string> options = {"--rows", "120", "--cols", "200", "--ramp", "0,0", "--bits", "8"};
    options.insert(options.end(), extra.begin(), extra.end());
    return test::OpenGeneratedDocument(dir_ / ("img" + std::to_string(count_++) + ".dcm"), std::move(options));
  }
  static MCAnnotation* Add(CZeltoDICOMDoc& doc, std::int32_t kind, std::vector<MCPoint> points) {
    MCAnnotation* r = nullptr;
    auto& list = doc.GetCurrentFrameItem()->annotations;
    if (kind == view::kAnnotationText) r = list.AddText("Text");
    if (kind == view::kAnnotationArrow) r = list.AddArrow(points[0].x, points[0].y, points[1].x, points[1].y);
    if (kind == view::kAnnotationDistance) r = list.AddDistance(points[0].x, points[0].y, points[1].x, points[1].y);
    if (kind == view::kAnnotationAngle)
      r = list.AddAngle(points[0].x, points[0].y, points[1].x, points[1].y, points[2].x, points[2].y);
    r->m_nColor = 0xFF0000;
    r->m_nFontSize = 14;
    r->m_ptPos = kind == view::kAnnotationText || kind == view::kAnnotationAngle ? MCPoint{20, 20} : MCPoint{};
    return r;
  }
  static int RedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (QColor(image.pixel(x, y)).red() > 128) ++n;
    return n;
  }
  MCAppState saved_;
  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(RenderFrameTest, AMovedArrowIsDrawnWhereItWasMoved) {
  OPEN_OR_SKIP(doc);
  MCAnnotation* arrow = Add(*doc, view::kAnnotationArrow, {{50, 50}, {150, 50}});
  arrow->m_ptPos = {10, 5};
  const QImage picture = doc->RenderFrame(0);
  ASSERT_EQ(picture.size(), QSize(200, 120));
  EXPECT_EQ(picture.format(), QImage::Format_RGB888);
  EXPECT_EQ(picture.pixel(120, 55), qRgb(255, 0, 0));  // the shaft, 4 pixels wide about y = 55
  EXPECT_EQ(picture.pixel(120, 50), qRgb(0, 0, 0));
  EXPECT_EQ(picture.pixel(72, 49), qRgb(255, 0, 0));   // the head, 16 pixels wide 14 from the tip
  EXPECT_EQ(picture.pixel(165, 55), qRgb(0, 0, 0));

  // The bitmap form: bottom-up rows of blue, green, red.
  const auto dib = doc->RenderFrameToBitmap(0);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(imaging::GetDibWidth(*dib), 200);
  bool noTable = false;
  const std::uint8_t* bits = imaging::GetDibBits(dib->dib, noTable);
  const std::uint8_t* row = bits + std::size_t(119 - 55) * imaging::GetDibRowBytes(dib->dib);
  EXPECT_EQ(row[3 * 120 + 2], 255);
  EXPECT_EQ(row[3 * 120], 0);
}

// Pixels of a Pixel Aspect Ratio leave the program in their true shape, the marks over the
// pixels they were put on: 2\\1 pixels twice as high, 1\\2 pixels twice as wide.
TEST_F(RenderFrameTest, PixelsOfAnAspectRatioAreRenderedToTheirShape) {
  struct Case {
    const char* ratio;
    QSize size;
    QPoint shaft;  // a point of the arrow's shaft (stored pixels 100, 50)
  };
  const Case cases[] = {{"1\\1", {200, 120}, {100, 50}}, {"2\\1", {200, 240}, {100, 100}}, {"1\\2", {400, 120}, {200, 50}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    auto doc = Open({"--set", std::string("0028,0034,IS,") + c.ratio});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    ASSERT_EQ(doc->GetCurrentBitmap()->GetWidth(), 200);
    Add(*doc, view::kAnnotationArrow, {{50, 50}, {150, 50}});
    const QImage picture = doc->RenderFrame(0);
    ASSERT_EQ(picture.size(), c.size);
    EXPECT_EQ(picture.pixel(c.shaft), qRgb(255, 0, 0));
  }
}

// Red chosen for annotations stays red: written to the options file and read back, given to a new
// arrow (whose record keeps the other byte order), drawn on the picture and into the saved bitmap.
TEST_F(RenderFrameTest, RedAnnotationColourStaysRedThroughTheOptionsFileAndTheScreen) {
  test::TempSuiteFolders folders;
  OPEN_OR_SKIP(doc);
  const MCAnnotationDefaults defaults = AnnotationDefaults();
  const view::MCAnnotationFontSettings fonts = view::GetAnnotationFontSettings();
  MCUserOptions chosen;
  chosen.annoColor = ui::PackedOfColour(QColor(Qt::red));
  ASSERT_TRUE(chosen.Save());
  MCUserOptions().CopyFontsToApp();
  EXPECT_EQ(AnnotationDefaults().annoColor, 0x0000FFu);

  MCAnnotation* arrow = doc->GetCurrentFrameItem()->annotations.AddArrow(50, 50, 150, 50);
  AnnotationDefaults() = defaults;
  view::SetAnnotationFontSettings(fonts);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->m_nColor, 0xFF0000u);
  const QImage picture = doc->RenderFrame(0);
  EXPECT_EQ(picture.pixel(120, 50), qRgb(255, 0, 0));  // the shaft
  const auto dib = doc->RenderFrameToBitmap(0);
  ASSERT_NE(dib, nullptr);
  bool noTable = false;
  const std::uint8_t* row =
      imaging::GetDibBits(dib->dib, noTable) + std::size_t(119 - 50) * imaging::GetDibRowBytes(dib->dib);
  EXPECT_EQ(row[3 * 120 + 2], 255);  // red
  EXPECT_EQ(row[3 * 120], 0);        // blue
}

TEST_F(RenderFrameTest, DisplaySwitchesHideTheirMarks) {
  OPEN_OR_SKIP(doc);
  Add(*doc, view::kAnnotationText, {});
  Add(*doc, view::kAnnotationArrow, {{10, 100}, {60, 100}});
  Add(*doc, view::kAnnotationDistance, {{100, 60}, {190, 60}});
  Add(*doc, view::kAnnotationAngle, {{100, 100}, {150, 100}, {100, 70}});
  struct Case {
    bool texts, measurements;
  };
  for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    AppState().showTextsAndArrows = c.texts;
    AppState().showMeasurements = c.measurements;
    const QImage picture = doc->RenderFrame(0);
    EXPECT_EQ(picture.pixel(30, 100) == qRgb(255, 0, 0), c.texts);
    EXPECT_EQ(picture.pixel(187, 62) == qRgb(255, 0, 0), c.measurements);  // the handle of an end
    EXPECT_EQ(picture.pixel(140, 100) == qRgb(255, 0, 0), c.measurements);
    if (!c.texts && !c.measurements) {
      EXPECT_EQ(RedPixels(picture), 0);
    }
  }
}

TEST_F(RenderFrameTest, KeptSelectionsAndTheCurrentFrame) {
  OPEN_OR_SKIP(doc, {"--frames", "10"});
  doc->GoToFrame(3);
  MCImageItem* item = doc->GetFrameItem(7);
  std::vector<std::uint8_t> part(200 * 120, 0), whole(200 * 120, 255);
  for (int y = 20; y < 40; ++y)
    for (int x = 30; x < 60; ++x) part[std::size_t(y) * 200 + x] = 255;
  for (auto* mask : {&part, &whole}) {
    auto selection = std::make_unique<view::MCSelection>(200, 120);
    selection->SelectFromMask(mask->data());
    item->AddKeptSelection(std::move(selection));
  }
  const QImage picture = doc->RenderFrame(7);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 3);
  const QRgb background = picture.pixel(100, 100);
  EXPECT_NE(picture.pixel(30, 30), background);  // the partial one's outline
  EXPECT_EQ(picture.pixel(0, 0), background);    // the whole-image one is not outlined
  EXPECT_EQ(picture.pixel(199, 119), background);
  AppState().showRois = false;
  EXPECT_EQ(doc->RenderFrame(7).pixel(30, 30), background);
  EXPECT_TRUE(doc->RenderFrame(10).isNull());
}

TEST_F(RenderFrameTest, AHiddenFrameIsRenderedWithItsOwnMarks) {
  OPEN_OR_SKIP(doc, {"--frames", "3"});
  doc->GoToFrame(2);
  Add(*doc, view::kAnnotationArrow, {{50, 50}, {150, 50}});
  doc->GoToFrame(1);
  doc->m_ImageList.order[1].visible = false;
  doc->m_ImageList.order[2].visible = false;
  const QImage picture = doc->RenderFrame(2);
  EXPECT_EQ(picture.pixel(100, 50), qRgb(255, 0, 0));
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 0);  // the hidden current frame was left for the first visible one
}

TEST_F(RenderFrameTest, OnDemandFramesAreReleasedAfterRendering) {
  SetAvailableMemorySource([] { return 0.0; });
  auto doc = Open({"--frames", "4"});
  SetAvailableMemorySource(nullptr);
  if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  ASSERT_TRUE(doc->m_ImageList.framesOnDemand);
  EXPECT_FALSE(doc->RenderFrame(2).isNull());
  imaging::MCLayer* layer = doc->GetFrameItem(2)->GetLayer();
  EXPECT_TRUE(layer->displayBitmap.isNull());
  EXPECT_EQ(layer->bitmap, nullptr);
  EXPECT_FALSE(doc->RenderFrame(0).isNull());  // the current frame keeps its pictures
  EXPECT_FALSE(doc->GetFrameItem(0)->GetLayer()->displayBitmap.isNull());
}

TEST(DistanceMarks, LabelGapAndDirection) {
  const AnnotationPaintStyle style = ExportAnnotationStyle();
  // A 100-pixel line with a 40-pixel label opens a 40-pixel gap between two 30-pixel segments.
  DistanceLayout l = ComputeDistanceLayout({0, 50}, {100, 50}, {{40, 10}}, style);
  ASSERT_EQ(l.segments.size(), 2u);
  EXPECT_EQ(l.segments[0], (std::make_pair(MCPoint{0, 50}, MCPoint{30, 50})));
  EXPECT_EQ(l.segments[1], (std::make_pair(MCPoint{70, 50}, MCPoint{100, 50})));
  EXPECT_EQ(l.origins, (std::vector<MCPoint>{MCPoint{30, 45}}));
  // A 97-pixel label: the whole line with the label under it.
  l = ComputeDistanceLayout({0, 50}, {100, 50}, {{97, 10}}, style);
  ASSERT_EQ(l.segments.size(), 1u);
  EXPECT_EQ(l.origins, (std::vector<MCPoint>{MCPoint{2, 55}}));
  // Drawn from right to left, labelled from left to right.
  l = ComputeDistanceLayout({100, 50}, {0, 50}, {{40, 10}}, style);
  EXPECT_EQ(l.a, (MCPoint{0, 50}));
  EXPECT_EQ(l.angle, 0);
  // Two labels: one under the line, one over it.
  l = ComputeDistanceLayout({0, 50}, {100, 50}, {{40, 10}, {40, 10}}, style);
  EXPECT_EQ(l.origins, (std::vector<MCPoint>{{30, 52}, {30, 38}}));
  // Each of two lines is centred by its own width and the second stands its own height over it.
  l = ComputeDistanceLayout({0, 50}, {100, 50}, {{60, 10}, {20, 14}}, style);
  EXPECT_EQ(l.origins, (std::vector<MCPoint>{{20, 52}, {40, 34}}));
  // Reversed: the labels start from the other end and still read from left to right.
  l = ComputeDistanceLayout({100, 50}, {0, 50}, {{60, 10}, {20, 14}}, style);
  EXPECT_EQ(l.origins, (std::vector<MCPoint>{{20, 52}, {40, 34}}));

  double start = 0, sweep = 0;
  EXPECT_FALSE(ComputeAngleArc({50, 50}, {100, 50}, {80, 50}, style, start, sweep));
  ASSERT_TRUE(ComputeAngleArc({50, 50}, {100, 50}, {50, 0}, style, start, sweep));
  EXPECT_DOUBLE_EQ(start, 270);
  EXPECT_NEAR(sweep, 90, 1e-6);
}

// The box of the pixels of `image` within `area` that are more red than anything else.
QRect RedBox(const QImage& image, QRect area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c(image.pixel(x, y));
      if (c.red() > 128 && c.green() < 100) box = box.united(QRect(x, y, 1, 1));
    }
  return box;
}

// Labels are drawn at their records' sizes times the zoom (no size held between bounds), in their
// colour's solid brush with no rim, and an angle's label at its record's position.
TEST(ScreenMarks, LabelsFollowTheZoomInASolidColourWhereTheRecordPutsThem) {
  test::EnsureGuiApplication();
  int heightAtOne = 0;
  for (const double zoom : {1.0, 4.0}) {
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    MCAnnotation text(view::kAnnotationText);
    text.SetText(std::string("Text"));
    text.m_nColor = 0xFF0000;
    text.m_nFontSize = 14;
    text.m_ptPos = {10, 10};
    MCAnnotation angle(view::kAnnotationAngle);
    angle.m_nColor = 0xFF0000;
    angle.m_nFontSize = 14;
    angle.SetPoint(0, 100, 100);
    angle.SetPoint(1, 140, 100);
    angle.SetPoint(2, 100, 60);
    angle.SetText(std::string("90.00\u00B0"));
    angle.m_ptPos = {150, 120};
    AnnotationPaintStyle style = ScreenAnnotationStyle(zoom, 0);
    style.toDevice = [](MCPoint p) { return MCPoint{p.x * 2, p.y * 2}; };
    {
      QPainter painter(&image);
      PaintAnnotations(painter, {&text, &angle}, AnnotationPaintContext{}, style);
    }
    const QRect textBox = RedBox(image, QRect(0, 0, 190, 190));
    ASSERT_FALSE(textBox.isEmpty()) << zoom;
    if (zoom == 1.0) heightAtOne = textBox.height();
    else EXPECT_GE(textBox.height(), 3 * heightAtOne) << zoom;
    int dark = 0;
    for (int y = textBox.top() - 1; y <= textBox.bottom() + 1; ++y)
      for (int x = textBox.left() - 1; x <= textBox.right() + 1; ++x)
        if (QColor(image.pixel(x, y)).lightness() < 40) ++dark;
    EXPECT_EQ(dark, 0) << zoom;
    // The angle's label starts at its record's position (300, 240 on the device).
    const QRect label = RedBox(image, QRect(290, 235, 500, 360));
    ASSERT_FALSE(label.isEmpty()) << zoom;
    EXPECT_LE(std::abs(label.left() - 300), 4) << zoom;
    EXPECT_LE(std::abs(label.top() - 240), std::max(4, static_cast<int>(4 * zoom))) << zoom;
  }
}

TEST(DistanceMarks, Labels) {
  imaging::MCDicomFile file;
  auto region = [](std::int16_t ux, std::int16_t uy, double dx, double dy) {
    auto r = std::make_unique<imaging::MCUSRegion>();
    r->physicalUnitsX = ux;
    r->physicalUnitsY = uy;
    r->physicalDeltaX = dx;
    r->physicalDeltaY = dy;
    return r;
  };
  file.usRegions.push_back(region(3, 3, 0.1, 0.1));
  file.usRegions.push_back(region(3, 4, 0.1, 0.01));
  file.usRegions.push_back(region(13, 13, 0, 0));
  AnnotationPaintContext us;
  us.units = 3;
  us.ultrasound = true;
  us.file = &file;
  AnnotationPaintContext spaced;
  spaced.spacingX = 0.5;
  spaced.spacingY = 0.5;
  AnnotationPaintContext pixels = spaced;
  pixels.units = 2;
  AnnotationPaintContext cm = spaced;
  cm.units = 1;
  AnnotationPaintContext noFile = us;
  noFile.file = nullptr;
  AnnotationPaintContext notUs = us;
  notUs.ultrasound = false;
  struct Case {
    const AnnotationPaintContext* context;
    MCPoint b;
    std::int32_t region;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {&us, {30, 40}, 1, {" 5.00cm "}},
      {&us, {30, 40}, 2, {" 3.00cm ", " 0.40sec "}},
      {&us, {0, 40}, 2, {" 0.40sec "}},
      {&us, {30, 40}, 3, {" 50.00 "}},  // a unit code without a name
      {&us, {30, 40}, 9, {" 50.00px "}},
      {&noFile, {30, 40}, 1, {}},
      {&notUs, {30, 40}, 1, {" 50px "}},
      {&pixels, {30, 40}, 0, {" 50px "}},
      {&cm, {30, 40}, 0, {" 2.50cm "}},
      {&spaced, {30, 40}, 0, {" 25.00mm "}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DistanceLabels({0, 0}, c.b, c.region, *c.context), c.labels) << c.b.x << " region " << c.region;
}

}  // namespace
}  // namespace tavren::viewer
