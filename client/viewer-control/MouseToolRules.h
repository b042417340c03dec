#pragma once
// The arithmetic and texts of the viewer control's mouse tools, without widgets: which button a
// tool number belongs to and which label kind it draws, the window/level drag, the number formats
// of the measurement labels, the measurement text with the one-centimetre calibration, the angle
// of three clicks and the ratio of two lines.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace tavren::client {

// A value kept to four decimals, halves rounded to even (the sensitivities of the mouse tools).
class Currency {
 public:
  Currency() = default;
  Currency(double value) { *this = value; }  // NOLINT: used as a plain number
  Currency& operator=(double value);
  operator double() const { return static_cast<double>(units_) / 10000.0; }  // NOLINT

 private:
  std::int64_t units_ = 0;  // ten-thousandths
};

namespace tools {

enum class Button { None, Left, Right };

// The button whose variable stores tool `index`: 0, 2, 4, 6-13, 22, 23, 51, 52 the right one;
// 1, 3, 5, 14-17 the left one; every other number is no tool.
Button ButtonOfTool(int index);
// The label kind a drawing tool starts (4 text, 7 arrow, 8 line, 9 polyline, 10 rectangle,
// 11 ellipse, 12 polygon, 22 and 52 line); -1 for the other tools.
int LabelKindOfTool(int index);
// The drawing tools whose finished shape gets a measurement text: 8, 10, 11, 12, 22, 52.
bool MeasuresShape(int index);

// The window after a drag from (grabX, grabY) to (x, y): width grows to the right, the level falls
// downwards, both by `modi` a pixel, in fixed point and rounded to an integer, halves to even.
struct Window {
  std::int32_t width = 0;
  std::int32_t level = 0;
};
Window DraggedWindow(std::int32_t startWidth, std::int32_t startLevel, int grabX, int grabY, int x, int y, Currency modi);

// "####.##" (decimals 2) and "####.####" (decimals 4): the integer digits without leading zero or
// grouping, the locale's decimal separator always, then the decimals without trailing zeros.
// 12.345 -> "12.35", 7 -> "7.", 0.25 -> ".25".
QString FormatMeasure(double value, int decimals, const QLocale& locale = QLocale());
// A number in its ordinary text form: up to `digits` significant digits, no grouping, the
// locale's decimal separator (7 for single-precision values, 15 for doubles).
QString GeneralNumber(double value, int digits, const QLocale& locale = QLocale());

// What the imaging component reports of a drawn shape (single-precision values).
struct ShapeMeasure {
  int kind = 3;
  double length = 0;
  double area = 0;
  double mean = 0;
  QString units;
};

// The calibration state of one viewer control.
struct Calibration {
  bool Calibrating = false;
  double PixelsPerCm = 0;  // 0: not calibrated
};

// The measurement text of a shape: the calibration line ("1cm cal.", which takes the length as
// pixels per centimetre and ends the calibration), centimetres on a calibrated image without
// spacing, "ROI: " with area, units and the mean for regions, else the length and units.
struct MeasureResult {
  QString text;
  bool calibrated = false;  // this shape was the calibration line
};
MeasureResult MeasurementText(const ShapeMeasure& shape, Calibration& calibration, const QLocale& locale = QLocale());

// The angle in degrees at vertex B of the clicks A, B, C, between 0 and 180, with the quarter turn
// exact and pi taken as 3.14159; none when two points coincide or the three lie on one line.
std::optional<double> AngleAtVertex(double ax, double ay, double bx, double by, double cx, double cy);
// "##.## deg".
QString AngleText(double degrees, const QLocale& locale = QLocale());

// The two lines of the ratio tool. The first length of a pair is kept (a zero length keeps the
// pair empty); the second gives "Ratio Proportion: " and the quotient as "####.####" and empties
// the pair. A zero second length fails with "Division by zero" and keeps the first.
struct Ratio {
  double First = 0;
  double Second = 0;
};
std::optional<QString> RatioStep(Ratio& ratio, double length, const QLocale& locale = QLocale());

}  // namespace tools
}  // namespace tavren::client
