// The mouse tools' arithmetic and texts, as tables.
#include "client/core/ClientError.h"
#include "client/viewer-control/MouseToolRules.h"

#include <gtest/gtest.h>

namespace tavren::client::tools {
namespace {

// The decimal separator is what these two locales change: 12.345 must read "12.35" in the first
// and "12,35" in the second. Each test passes its locale explicitly, so the expected texts do not
// depend on the machine's settings.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

TEST(MouseToolRules, ToolNumbersGoToTheirButtonAndKind) {
  // The range runs past both ends of the tool numbers so that the gaps are checked too: -1, 18 to
  // 21, 24 to 50 and 53 to 60 must all give None.
  for (int i = -1; i <= 60; ++i) {
    const bool right = i == 0 || i == 2 || i == 4 || (i >= 6 && i <= 13) || i == 22 || i == 23 || i == 51 || i == 52;
    const bool left = i == 1 || i == 3 || i == 5 || (i >= 14 && i <= 17);
    EXPECT_EQ(ButtonOfTool(i), right ? Button::Right : left ? Button::Left : Button::None) << i;
  }
  // A kind of -1 means the tool leaves no label, although it may well have a button: tool 13 is on
  // the right one and 14 on the left. Several tools can share a kind, as 8, 22 and 52 share 3.
  const std::pair<int, int> kinds[] = {{4, 0}, {7, 10}, {8, 3}, {9, 4}, {10, 2}, {11, 1}, {12, 5}, {22, 3}, {52, 3},
                                       {0, -1}, {2, -1}, {13, -1}, {14, -1}, {23, -1}, {51, -1}};
  for (const auto& [tool, kind] : kinds) EXPECT_EQ(LabelKindOfTool(tool), kind) << tool;
  for (int tool : {8, 10, 11, 12, 22, 52}) EXPECT_TRUE(MeasuresShape(tool)) << tool;
  for (int tool : {4, 7, 9, 13}) EXPECT_FALSE(MeasuresShape(tool)) << tool;
}

// Width grows by dx times the sensitivity and level falls by dy times it, each from its value at
// the press. With 11, 7 and 1.5 that is 400 + 16.5 and 40 - 10.5; both end in a half and go to the
// even neighbour, 416 and 30.
TEST(MouseToolRules, WindowDragWidensToTheRightAndLowersDownwardsHalvesToEven) {
  struct Case {
    int dx, dy;
    double modi;
    int width, level;
  } cases[] = {
      {0, 0, 1.5, 400, 40},     {11, 7, 1.5, 416, 30},   // 416.5 -> 416, 29.5 -> 30
      {13, 5, 1.5, 420, 32},    // 419.5 -> 420, 32.5 -> 32
      {-10, -10, 2.5, 375, 65}, {1, 1, 1.00025, 401, 39},  // the sensitivity keeps four decimals
  };
  for (const Case& c : cases) {
    const Window w = DraggedWindow(400, 40, 100, 100, 100 + c.dx, 100 + c.dy, c.modi);
    EXPECT_EQ(w.width, c.width) << c.dx << "," << c.dy;
    EXPECT_EQ(w.level, c.level) << c.dx << "," << c.dy;
  }
}

// The value is rounded first and its zeros are dropped afterwards: 7 becomes 7.00 and then "7.",
// while 0.004 becomes 0.00 and leaves only the separator. Halves go away from zero here, -0.125 to
// "-.13", unlike the window drag. Thousands are not grouped.
TEST(MouseToolRules, MeasureFormatsDropLeadingAndTrailingZerosButKeepTheSeparator) {
  struct Case {
    double value;
    int decimals;
    const char* us;
    const char* german;
  } cases[] = {
      {12.345, 2, "12.35", "12,35"}, {7, 2, "7.", "7,"},          {0.25, 2, ".25", ",25"},
      {0, 2, ".", ","},              {90.0001, 2, "90.", "90,"},   {1.5, 4, "1.5", "1,5"},
      {2.0 / 3, 4, ".6667", ",6667"}, {12345.678, 2, "12345.68", "12345,68"}, {-0.125, 2, "-.13", "-,13"},
      {0.004, 2, ".", ","},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatMeasure(c.value, c.decimals, kUs), QLatin1String(c.us)) << c.value;
    EXPECT_EQ(FormatMeasure(c.value, c.decimals, kGerman), QLatin1String(c.german)) << c.value;
  }
  EXPECT_EQ(GeneralNumber(23.45, 15, kUs), "23.45");
  EXPECT_EQ(GeneralNumber(16705, 7, kUs), "16705");
  EXPECT_EQ(GeneralNumber(1234567.0, 7, kUs), "1234567");
  // The float nearest 0.1 is about 0.1000000015; seven digits hide that tail. Unlike
  // FormatMeasure, the leading zero stays.
  EXPECT_EQ(GeneralNumber(static_cast<float>(0.1), 7, kGerman), "0,1");
}

TEST(MouseToolRules, MeasurementTextsCalibrateCentimetresRegionsAndLines) {
  Calibration cal;
  // The lambda holds cal by reference, so a calibration made by one call changes the texts of
  // later ones. The order of the checks below therefore matters.
  const auto text = [&](int kind, double length, const char* units, double area = 0, double mean = 0) {
    return MeasurementText({kind, length, area, mean, QString::fromUtf8(units)}, cal, kUs);
  };
  // Uncalibrated: lines by length and units, regions by area and mean.
  EXPECT_EQ(text(3, 12.345, "Pixels").text, "12.35 Pixels");
  EXPECT_EQ(text(4, 20, "mm").text, "20. mm");
  EXPECT_EQ(text(2, 40, "mm²", 100, 16705).text, "ROI: 100. mm²\r\n Mean value = 16705");
  EXPECT_EQ(text(1, 40, "Pixels", 78.54, -12.5).text, "ROI: 78.54 Pixels\r\n Mean value = -12.5");
  // A calibration line in pixels, then centimetres for every kind measured in pixels.
  cal.Calibrating = true;
  // One line of 50 pixels is taken as one centimetre: it stores 50 as the scale and clears the
  // flag, so the next line is measured (125 / 50 = 2.5) instead of calibrating again.
  const MeasureResult calibration = text(3, 50, "Pixels");
  EXPECT_EQ(calibration.text, "1cm cal.");
  EXPECT_TRUE(calibration.calibrated);
  EXPECT_FALSE(cal.Calibrating);
  EXPECT_EQ(cal.PixelsPerCm, 50);
  EXPECT_EQ(text(3, 125, "Pixels").text, "2.5cm");
  EXPECT_FALSE(text(3, 125, "Pixels").calibrated);
  // Once calibrated, a region in pixels prints its length, 200 / 50 = 4, and no longer its area or
  // mean.
  EXPECT_EQ(text(2, 200, "Pixels", 2500).text, "4.cm");
  // Spacing given: the component's units, also while a calibration waits.
  EXPECT_EQ(text(3, 10, "mm").text, "10. mm");
  cal.Calibrating = true;
  EXPECT_EQ(text(3, 10, "mm").text, "10. mm");
  // A line in millimetres does not use up the waiting calibration; the flag stays set for the next
  // line in pixels.
  EXPECT_TRUE(cal.Calibrating);
}

TEST(MouseToolRules, AngleAtTheVertexOfThreeClicks) {
  struct Case {
    // B is the vertex, and the angle lies between the arms to A and C. In the first case the arms
    // are (0, -100) and (100, 0), which gives 90 degrees.
    double ax, ay, bx, by, cx, cy;
    const char* text;  // empty: no angle
  } cases[] = {
      {300, 100, 300, 200, 400, 200, "90. deg"},  // the factor with 3.14159 gives 90.0001
      {0, 0, 10, 0, 20, 10, "135. deg"},         {20, 0, 0, 0, 10, 10, "45. deg"},
      {0, 10, 0, 0, 10, 17.32050808, "30. deg"}, {5, 5, 5, 5, 9, 1, ""},  // A on the vertex
      {0, 0, 10, 10, 20, 20, ""},                {0, 0, 10, 10, 0, 0, ""},  // on one line, both ways
  };
  for (const Case& c : cases) {
    const auto angle = AngleAtVertex(c.ax, c.ay, c.bx, c.by, c.cx, c.cy);
    // A missing angle is turned into an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(angle ? AngleText(*angle, kUs) : QString(), QLatin1String(c.text)) << c.ax << "," << c.ay;
  }
  EXPECT_NEAR(*AngleAtVertex(300, 100, 300, 200, 400, 200), 90.0001, 1e-4);
}

// The Ratio carries the pair from call to call, and a text comes back only when the second line
// completes it: 30 / 20 gives 1.5. A First of 0 marks an empty pair, which is why a first line of
// length 0 cannot be held.
TEST(MouseToolRules, RatioPairsTwoLinesAndAZeroSecondLineFails) {
  Ratio r;
  EXPECT_FALSE(RatioStep(r, 0, kUs));  // a first line of length 0 leaves the pair empty
  EXPECT_EQ(r.First, 0);
  EXPECT_FALSE(RatioStep(r, 30, kUs));
  EXPECT_EQ(RatioStep(r, 20, kUs), QString("Ratio Proportion: 1.5"));
  EXPECT_EQ(r.First, 0);
  EXPECT_EQ(r.Second, 0);
  EXPECT_FALSE(RatioStep(r, 10, kUs));  // the third line starts a new pair
  EXPECT_EQ(RatioStep(r, 30, kUs), QString("Ratio Proportion: .3333"));
  EXPECT_FALSE(RatioStep(r, 7, kUs));
  EXPECT_THROW(RatioStep(r, 0, kUs), ClientError);
  // The failed division leaves the first line in place, so the pair still waits for a usable
  // second one.
  EXPECT_EQ(r.First, 7);
}

}  // namespace
}  // namespace tavren::client::tools
