/*
 * Turns pixel positions and reported shape sizes into window values, label texts, angles and
 * ratios, without widgets or state of its own. What must last from one call to the next sits in a
 * Calibration or Ratio object of the caller, which MeasurementText and RatioStep read and change.
 * Lengths, areas, angles and ratios end in FormatMeasure, the mean in GeneralNumber. FormatMeasure
 * and Currency both clear binary noise with Unnoised before they round, but only Currency sends
 * halves to the even neighbour.
 */
#include "client/viewer-control/MouseToolRules.h"

#include "client/core/ClientError.h"
#include "platform/text/VbRuntime.h"

#include <cmath>

namespace tavren::client {

namespace {

// Through 12 significant digits of the scaled value first, so a decimal written as a half
// (1.00025, 12.345) rounds as the half it is written as and not as its binary neighbour.
double Unnoised(double scaled) { return std::round(scaled * 1e6) / 1e6; }

QLocale Ungrouped(const QLocale& locale) {
  QLocale l = locale;
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l;
}

}  // namespace

Currency& Currency::operator=(double value) {
  // 1.00025 scales to 10002.5, an exact half once Unnoised has run, and goes to the even 10002, so
  // it reads back as 1.0002.
  units_ = static_cast<std::int64_t>(vb::BankersRound(Unnoised(value * 10000.0)));
  return *this;
}

namespace tools {

Button ButtonOfTool(int index) {
  switch (index) {
    case 0: case 2: case 4: case 22: case 23: case 51: case 52:
      return Button::Right;
    case 1: case 3: case 5:
      return Button::Left;
    default:
      if (index >= 6 && index <= 13) return Button::Right;
      if (index >= 14 && index <= 17) return Button::Left;
      return Button::None;
  }
}

int LabelKindOfTool(int index) {
  switch (index) {
    case 4: return 0;
    case 7: return 10;
    case 8: case 22: case 52: return 3;
    case 9: return 4;
    case 10: return 2;
    case 11: return 1;
    case 12: return 5;
    default: return -1;
  }
}

// These are the tools to which LabelKindOfTool gives kind 1, 2, 3 or 5; text, arrow and polyline
// get no measurement. The two lists must change together.
bool MeasuresShape(int index) {
  return index == 8 || index == 10 || index == 11 || index == 12 || index == 22 || index == 52;
}

Window DraggedWindow(std::int32_t startWidth, std::int32_t startLevel, int grabX, int grabY, int x, int y, Currency modi) {
  // Currency cuts the sum to four decimals before the integer rounding. From width 400 with `modi`
  // 0.5, one pixel to the right gives 400.5 and so 400; three pixels give 401.5 and so 402.
  const Currency width = startWidth + (x - grabX) * static_cast<double>(modi);
  const Currency level = startLevel - (y - grabY) * static_cast<double>(modi);
  return {static_cast<std::int32_t>(vb::BankersRound(width)), static_cast<std::int32_t>(vb::BankersRound(level))};
}

QString FormatMeasure(double value, int decimals, const QLocale& locale) {
  const double scale = std::pow(10.0, decimals);
  // Halves away from zero, as the format does.
  const double units = std::round(Unnoised(std::abs(value) * scale));
  const auto whole = static_cast<long long>(std::floor(units / scale));
  const auto fraction = static_cast<long long>(units - static_cast<double>(whole) * scale);
  // The padding keeps leading zeros: 1.05 leaves the fraction 5, which has to become "05", or the
  // text would read 1.5.
  QString decimalsText = QStringLiteral("%1").arg(fraction, decimals, 10, QLatin1Char('0'));
  while (decimalsText.endsWith(QLatin1Char('0'))) decimalsText.chop(1);
  QString text = whole != 0 ? QString::number(whole) : QString();
  // The sign depends on the rounded units, so -0.001 at two decimals gives no minus.
  if (value < 0 && units != 0) text.prepend(QLatin1Char('-'));
  return text + locale.decimalPoint() + decimalsText;
}

QString GeneralNumber(double value, int digits, const QLocale& locale) {
  return Ungrouped(locale).toString(value, 'g', digits);
}

MeasureResult MeasurementText(const ShapeMeasure& shape, Calibration& calibration, const QLocale& locale) {
  // The component reports single-precision values.
  const auto length = static_cast<double>(static_cast<float>(shape.length));
  const bool pixels = shape.units == QLatin1String("Pixels");
  if (pixels && calibration.Calibrating) {
    calibration.Calibrating = false;
    calibration.PixelsPerCm = length;
    return {QStringLiteral("1cm cal."), true};
  }
  // Tested before the kind, so on a calibrated image a region in pixels also gets its length. 50
  // pixels at 20 per centimetre give "2.5cm".
  if (pixels && calibration.PixelsPerCm != 0)
    return {FormatMeasure(length / calibration.PixelsPerCm, 2, locale) + QStringLiteral("cm"), false};
  if (shape.kind == 5 || shape.kind == 1 || shape.kind == 2)
    return {QStringLiteral("ROI: ") + FormatMeasure(static_cast<float>(shape.area), 2, locale) + QLatin1Char(' ') +
                shape.units + QStringLiteral("\r\n Mean value = ") +
                GeneralNumber(static_cast<float>(shape.mean), 7, locale),
            false};
  return {FormatMeasure(length, 2, locale) + QLatin1Char(' ') + shape.units, false};
}

std::optional<double> AngleAtVertex(double ax, double ay, double bx, double by, double cx, double cy) {
  const double ux = ax - bx, uy = ay - by, vx = cx - bx, vy = cy - by;
  const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
  if (lengths == 0) return std::nullopt;
  const double c = (ux * vx + uy * vy) / lengths;
  const double s2 = 1 - c * c;
  if (s2 <= 1e-12) return std::nullopt;  // on one line: no angle is formed
  // The arc cosine written with atan: a quarter turn plus atan(-c / sqrt(1 - c * c)).
  // Perpendicular arms have c = 0 and give 90.00008, which AngleText shows as "90. deg".
  return (2 * std::atan(1.0) + std::atan(-c / std::sqrt(s2))) * 180 / 3.14159;
}

QString AngleText(double degrees, const QLocale& locale) { return FormatMeasure(degrees, 2, locale) + QStringLiteral(" deg"); }

std::optional<QString> RatioStep(Ratio& ratio, double length, const QLocale& locale) {
  if (ratio.First == 0) {
    ratio.First = length;
    return std::nullopt;
  }
  ratio.Second = length;
  if (ratio.Second == 0) throw ClientError(QStringLiteral("Division by zero"));
  const QString text = QStringLiteral("Ratio Proportion: ") + FormatMeasure(ratio.First / ratio.Second, 4, locale);
  ratio.First = ratio.Second = 0;
  return text;
}

}  // namespace tools
}  // namespace tavren::client
