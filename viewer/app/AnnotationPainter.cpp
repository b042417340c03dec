/*
 * Draws annotation records with a QPainter and computes the texts and geometry this takes.
 * PaintAnnotations is the entry: it picks the records of one kind after another and passes each to
 * the painter of that kind, which maps the points to the device, sets pen and font and draws.
 * Label texts are worked out from the record's own image coordinates, while layout uses the mapped
 * ones, so zoom changes the look but not the measured value. AnnotationPaintStyle holds what
 * differs between export and screen, and AnnotationPaintContext the calibration and the display
 * switches.
 */
#include "viewer/app/AnnotationPainter.h"

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCUSRegion.h"
#include "platform/ui/PackedColour.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tavren::viewer {

using view::MCAnnotation;
using view::MCPoint;

namespace {

// Equals 3.14159 / 180, the same rounded pi that AngleLabelPosition adds for a half turn; the
// layout mixes the two, so change them together.
constexpr double kDegToRad = 0.017453277777777776;

// Indexed directly by the region's unit code, so the order is fixed; the thirteen entries match
// the 0 to 12 check in UnitName.
const char* const kRegionUnitNames[] = {"None", "%",       "dB",    "cm",         "sec",   "Hz",  "dB/sec",
                                        "cm/sec", "cm\u00B2", "cm\u00B2/sec", "cm\u00B3", "cm\u00B3/sec", "\u00B0"};

// A region's unit code as text; codes without a name show the number alone.
std::string UnitName(std::int16_t code) {
  return code >= 0 && code <= 12 ? kRegionUnitNames[code] : std::string();
}

// The spaces belong to the text that gets measured, so they keep the figures clear of the line
// ends on both sides.
std::string Label(double value, const std::string& unit) {
  return " " + view::FormatTwoDecimals(value) + unit + " ";
}

QColor ColorOf(const MCAnnotation& r) {
  return ui::ColourOfPacked(ui::PackedOfRgb(r.m_nColor));
}

QPoint Q(MCPoint p) { return QPoint(p.x, p.y); }

// Without a mapping function, record coordinates are taken as device pixels.
MCPoint Device(const AnnotationPaintStyle& style, MCPoint p) { return style.toDevice ? style.toDevice(p) : p; }

// Point `index` of a record in device pixels; arrows and distances keep theirs relative to the
// record's position, angles absolute.
MCPoint PointOf(const MCAnnotation& r, std::int32_t index, const AnnotationPaintStyle& style) {
  const MCPoint p = r.Point(index);
  // The position is added before the mapping, because both values are in image pixels: position
  // (100, 50) and point (20, 10) map as (120, 60).
  return Device(style, r.IsLine() ? MCPoint{p.x + r.m_ptPos.x, p.y + r.m_ptPos.y} : p);
}

// A record's character height on the device: its size times the zoom, truncated.
std::int32_t ScaledSize(const MCAnnotation& r, const AnnotationPaintStyle& style) {
  return static_cast<std::int32_t>(style.zoom * r.m_nFontSize);
}

void DrawString(QPainter& painter, QPoint origin, const QString& text, const QColor& color) {
  painter.setPen(color);
  DrawPlainText(painter, origin, text);
}

void DrawHandle(QPainter& painter, MCPoint p, const AnnotationPaintStyle& style) {
  painter.drawRect(p.x - style.handleOffset, p.y - style.handleOffset, style.handleSpan, style.handleSpan);
}

QPen ThinPen(const QColor& color) {
  QPen pen(color);
  pen.setWidth(1);
  return pen;
}

// Yellow frames of `side` pixels centred on the points (the right and bottom edge outside).
void DrawEditHandles(QPainter& painter, const std::vector<MCPoint>& points, int side) {
  painter.save();
  painter.setPen(ThinPen(QColor(255, 255, 0)));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel outline covers one pixel more than the rectangle's size, hence side - 1: for side
  // 8 it runs from p - 4 to p + 3.
  for (const MCPoint& p : points) painter.drawRect(p.x - side / 2, p.y - side / 2, side - 1, side - 1);
  painter.restore();
}

bool ShowsEditHandles(const MCAnnotation& r, const AnnotationPaintStyle& style) {
  return r.m_bSelected && style.editKind == r.m_nKind;
}

QPen LinePen(const MCAnnotation& r, const AnnotationPaintStyle& style) {
  QPen pen = ThinPen(ColorOf(r));
  // Export ignores the record's own width unless its style asks for it; a width of zero or less
  // still gives a one-pixel line.
  if (style.recordLineWidth) pen.setWidth(std::max(1, r.m_nLineWidth));
  return pen;
}

void PaintText(QPainter& painter, const MCAnnotation& r, const AnnotationPaintStyle& style) {
  if (!r.m_pszText) return;
  const MCPoint at = Device(style, r.m_ptPos);
  const std::int32_t size = ScaledSize(r, style);
  painter.setFont(AnnotationFont(r.m_pFont.get(), size));
  DrawString(painter, Q(at), QString::fromStdString(*r.m_pszText), ColorOf(r));
  if (!ShowsEditHandles(r, style)) return;
  // The text rectangle's right and bottom serve as an unzoomed extent from the position: with at.x
  // = 100, right = 40 and zoom 2, the right handles lie at 180 and the middle ones at 140.
  const std::int32_t right = at.x + static_cast<std::int32_t>(r.m_rcText.right * style.zoom);
  const std::int32_t bottom = at.y + static_cast<std::int32_t>(r.m_rcText.bottom * style.zoom);
  const std::int32_t mid = at.x + (right - at.x) / 2;
  DrawEditHandles(painter, {at, {mid, at.y}, {right, at.y}, {right, bottom}, {mid, bottom}, {at.x, bottom}}, 4);
}

void PaintArrow(QPainter& painter, const MCAnnotation& r, const AnnotationPaintStyle& style) {
  const MCPoint p0 = PointOf(r, 0, style), p1 = PointOf(r, 1, style);
  const QColor color = ColorOf(r);
  QPen shaft(color);
  shaft.setWidth(style.arrowShaftWidth);
  // Qt's default square cap would carry the shaft half its width past both ends and blunt the tip
  // at point 0.
  shaft.setCapStyle(Qt::FlatCap);
  painter.setPen(shaft);
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(Q(p0), Q(p1));
  // The head's tip is point 0 and its base lies towards point 1. Angles count counter-clockwise
  // while y grows downwards, so the sine is subtracted. From (100, 100) straight to the right,
  // with length 15 and half width 8, the base is (115, 100) and the corners are (115, 92) and
  // (115, 108).
  const double t = view::LineAngle(p0.x, p0.y, p1.x, p1.y) * kDegToRad;
  const double c = std::cos(t), s = std::sin(t);
  const int len = style.arrowHeadLength, half = style.arrowHeadHalfWidth;
  const MCPoint base{Nearest(p0.x + len * c), Nearest(p0.y - len * s)};
  QPolygon head;
  head << Q(p0) << QPoint(Nearest(base.x - half * s), Nearest(base.y - half * c))
       << QPoint(Nearest(base.x + half * s), Nearest(base.y + half * c));
  painter.setPen(ThinPen(color));
  painter.setBrush(color);
  painter.drawPolygon(head);
  painter.setBrush(Qt::NoBrush);
  if (ShowsEditHandles(r, style)) DrawEditHandles(painter, {p0, p1}, 8);
}

void PaintDistance(QPainter& painter, const MCAnnotation& r, const AnnotationPaintContext& context,
                   const AnnotationPaintStyle& style) {
  const MCPoint a = PointOf(r, 0, style), b = PointOf(r, 1, style);
  painter.setPen(ThinPen(ColorOf(r)));
  painter.setBrush(Qt::NoBrush);
  DrawHandle(painter, a, style);
  DrawHandle(painter, b, style);

  // The labels measure the image length; they are laid out along the drawn line.
  const MCPoint ia = r.Point(0), ib = r.Point(1);
  const std::vector<std::string> labels =
      DistanceLabels({ia.x + r.m_ptPos.x, ia.y + r.m_ptPos.y}, {ib.x + r.m_ptPos.x, ib.y + r.m_ptPos.y},
                     r.m_nUSRegion, context);
  const std::int32_t size = ScaledSize(r, style);
  const view::MCAnnotationFont plain;
  const view::MCAnnotationFont& face = r.m_pFont ? *r.m_pFont : plain;
  std::vector<LabelExtent> extents;
  for (const std::string& l : labels) {
    // Measured at the zoomed size that is also used for drawing, so the gap in the line fits the
    // text on the device.
    const view::MCTextSize extent = view::MeasureAnnotationText(l, face, size);
    extents.push_back({extent.width, extent.height});
  }
  const DistanceLayout layout = ComputeDistanceLayout(a, b, extents, style);
  painter.setPen(LinePen(r, style));
  for (const auto& [from, to] : layout.segments) painter.drawLine(Q(from), Q(to));
  painter.setPen(ThinPen(ColorOf(r)));
  painter.setFont(AnnotationFont(r.m_pFont.get(), size));
  // Bounded by both lists, as the layout gives origins for one or two labels only.
  for (std::size_t i = 0; i < labels.size() && i < layout.origins.size(); ++i) {
    painter.save();
    painter.translate(Q(layout.origins[i]));
    // Moving to the origin first makes the text turn about its own top left corner. The painter
    // turns clockwise for positive values and the layout counts the other way, hence the minus.
    painter.rotate(-layout.angle);
    DrawString(painter, QPoint(0, 0), QString::fromStdString(labels[i]), ColorOf(r));
    painter.restore();
  }
  if (ShowsEditHandles(r, style)) DrawEditHandles(painter, {a, b}, 8);
}

// Point 0 is the vertex and points 1 and 2 end the arms; only the ends get the small frames, while
// the edit handles cover all three.
void PaintAngle(QPainter& painter, const MCAnnotation& r, const AnnotationPaintContext& context,
                const AnnotationPaintStyle& style) {
  const MCPoint v = PointOf(r, 0, style), e1 = PointOf(r, 1, style), e2 = PointOf(r, 2, style);
  const QColor color = ColorOf(r);
  painter.setPen(ThinPen(color));
  painter.setBrush(Qt::NoBrush);
  DrawHandle(painter, e1, style);
  DrawHandle(painter, e2, style);
  painter.setPen(LinePen(r, style));
  painter.drawLine(Q(v), Q(e1));
  painter.drawLine(Q(v), Q(e2));
  double start = 0, sweep = 0;
  if (ComputeAngleArc(v, e1, e2, style, start, sweep)) {
    const int radius = style.angleArcRadius;
    // Clockwise degrees become the painter's counter-clockwise sixteenths.
    painter.drawArc(QRect(v.x - radius, v.y - radius, 2 * radius, 2 * radius), -static_cast<int>(std::lround(start * 16)),
                    -static_cast<int>(std::lround(sweep * 16)));
  }
  // The stored text only decides whether a label appears; its content is not drawn here.
  if (r.m_pszText) {
    // At the record's position; measured here, like a distance, so a calibration or a turn is
    // shown at once.
    painter.setFont(AnnotationFont(r.m_pFont.get(), ScaledSize(r, style)));
    DrawString(painter, Q(Device(style, r.m_ptPos)),
               QString::fromStdString(AngleLabel(r.Point(0), r.Point(1), r.Point(2), context)), color);
  }
  if (ShowsEditHandles(r, style)) DrawEditHandles(painter, {v, e1, e2}, 8);
}

}  // namespace

// The struct's default values are the export style; ScreenAnnotationStyle starts from the same
// defaults and replaces some of them.
AnnotationPaintStyle ExportAnnotationStyle() { return AnnotationPaintStyle(); }

// At zoom 1 the head is 14, made 15, with half width 8; at zoom 2 it is 28, made 29, with half
// width 15. The mapping toDevice is not set here, so a caller that needs one adds it to the
// result.
AnnotationPaintStyle ScreenAnnotationStyle(double zoom, std::int32_t editKind) {
  AnnotationPaintStyle style;
  // The head's length is made odd so that it has a middle pixel.
  std::int32_t head = static_cast<std::int32_t>(14 * zoom + 0.5);
  if (head % 2 == 0) ++head;
  style.arrowHeadLength = head;
  style.arrowHeadHalfWidth = head / 2 + 1;
  style.handleSpan = 5;  // a 6-pixel frame
  style.zoom = zoom;
  style.recordLineWidth = true;
  style.editKind = editKind;
  return style;
}

std::int32_t Nearest(double x) { return static_cast<std::int32_t>(x + 0.5); }

// Aligning in an empty rectangle makes origin the top left corner of the text, where drawing at a
// point would take it as the baseline. TextDontClip is needed, as the rectangle has no area to
// show anything in.
void DrawPlainText(QPainter& painter, QPointF origin, const QString& text) {
  painter.drawText(QRectF(origin, QSizeF(0, 0)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

// Places the label in the quadrant of the vertex that faces away from the opening, three pixels
// off. With v = (100, 100), a = (150, 100) and b = (100, 50), the opposite points are (50, 100)
// and (100, 150) and their middle is (75, 125): left of and below v. A 40 by 12 label then starts
// at (57, 103).
MCPoint AngleLabelPosition(MCPoint v, MCPoint a, MCPoint b, view::MCTextSize size) {
  constexpr double kPi = 3.14159;
  const auto towards = [&v](double radians, double radius) {
    return MCPoint{static_cast<std::int32_t>(std::cos(radians) * radius + v.x + 0.5),
                   static_cast<std::int32_t>(v.y - std::sin(radians) * radius + 0.5)};
  };
  const double a1 = view::LineAngle(v.x, v.y, a.x, a.y) * kDegToRad;
  const double a2 = view::LineAngle(v.x, v.y, b.x, b.y) * kDegToRad;
  const MCPoint d1 = towards(a1, 30);
  const double radius = std::max(view::PixelDistance(d1.x, d1.y, v.x, v.y), view::PixelDistance(b.x, b.y, v.x, v.y));
  // The point between the arms' opposites at that radius tells the side away from the opening.
  const MCPoint s1 = towards(a1 + kPi, radius), s2 = towards(a2 + kPi, radius);
  const MCPoint m{s1.x + (s2.x - s1.x) / 2, s1.y - (s1.y - s2.y) / 2};
  return {m.x < v.x ? v.x - size.width - 3 : v.x + 3, m.y < v.y ? v.y - size.height - 3 : v.y + 3};
}

// A face that is not installed falls back to the system's general font, so measuring and drawing
// still agree. QFont refuses pixel sizes below 1, hence the clamp. Any weight other than 400
// counts as bold, and a null font leaves all styles off.
QFont AnnotationFont(const view::MCAnnotationFont* f, std::int32_t pixelSize) {
  const std::string face = f ? f->m_szFace : std::string();
  QFont font;
  if (!face.empty() && QFontDatabase::families().contains(QString::fromStdString(face), Qt::CaseInsensitive)) {
    font.setFamily(QString::fromStdString(face));
  } else {
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  }
  font.setPixelSize(std::max(1, pixelSize));
  if (f) {
    font.setBold(f->m_nWeight != 400);
    font.setItalic(f->m_bItalic);
    font.setUnderline(f->m_bUnderline);
  }
  return font;
}

// Takes the record's size without zoom, unlike the painters here, which pass the scaled size.
QFont AnnotationFont(const MCAnnotation& record) { return AnnotationFont(record.m_pFont.get(), record.m_nFontSize); }

// Builds its font through AnnotationFont like the painters do. The height is that of the font's
// line, whatever the text.
view::MCTextSize MeasureAnnotationFontText(const std::string& text, const view::MCAnnotationFont& font,
                                           std::int32_t pixelSize) {
  const QFontMetrics metrics(AnnotationFont(&font, pixelSize));
  return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

// Returns no, one or two labels. Region calibration comes first, then centimetres, then pixels,
// and millimetres remain for the other unit settings with known spacing.
std::vector<std::string> DistanceLabels(MCPoint a, MCPoint b, std::int32_t usRegion,
                                        const AnnotationPaintContext& context) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double aspect = context.pixelAspect > 0 ? context.pixelAspect : 1.0;
  // The pixel length stretches the vertical part by the aspect: 30 across and 20 down at aspect 2
  // give 50.
  const std::int32_t length = Nearest(std::hypot(dx, dy * aspect));
  double sx = context.spacingX, sy = context.spacingY;
  // One missing spacing resets both, so that a real value is not mixed with a placeholder of 1.
  if (sx == 0 || sy == 0) sx = sy = 1;
  if (context.units == 3 && context.ultrasound) {
    if (!context.file) return {};
    // Records count regions from 1, the file from 0.
    const imaging::MCUSRegion* region = context.file->GetUSRegion(usRegion - 1);
    if (!region) return {Label(length, "px")};
    const double deltaX = region->physicalDeltaX == 0 ? 1 : region->physicalDeltaX;
    const double deltaY = region->physicalDeltaY == 0 ? 1 : region->physicalDeltaY;
    // Like units combine into one length. Unlike ones, such as seconds across and centimetres
    // down, can't be combined, so each axis gets its own label and an axis without extent gets
    // none; two equal points therefore give an empty list.
    if (region->physicalUnitsX == region->physicalUnitsY)
      return {Label(std::hypot(dx * deltaX, dy * deltaY), UnitName(region->physicalUnitsX))};
    std::vector<std::string> labels;
    if (dx != 0) labels.push_back(Label(std::fabs(dx) * deltaX, UnitName(region->physicalUnitsX)));
    if (dy != 0) labels.push_back(Label(std::fabs(dy) * deltaY, UnitName(region->physicalUnitsY)));
    return labels;
  }
  // The spacing is in millimetres, hence the division by 10: 30 by 40 pixels at 0.5 is 25 mm,
  // shown as 2.5 cm.
  if (context.units == 1 && context.spacingKnown) return {Label(std::hypot(dx * sx, dy * sy) / 10, "cm")};
  if (context.units == 2 || context.units == 3 || !context.spacingKnown) {
    char text[32];
    std::snprintf(text, sizeof text, " %dpx ", length);
    return {text};
  }
  return {Label(std::hypot(dx * sx, dy * sy), "mm")};
}

std::string AngleLabel(MCPoint v, MCPoint a, MCPoint b, const AnnotationPaintContext& context) {
  double sx = context.spacingX, sy = context.spacingY;
  // Angles need both spacings, as scaling one axis alone would distort them; otherwise the pixel
  // aspect stands in. The negated comparisons also catch NaN.
  if (!context.spacingKnown || !(sx > 0) || !(sy > 0)) {
    sx = 1;
    sy = context.pixelAspect > 0 ? context.pixelAspect : 1.0;
  }
  const double ax = (a.x - v.x) * sx, ay = (a.y - v.y) * sy;
  const double bx = (b.x - v.x) * sx, by = (b.y - v.y) * sy;
  double degrees = 0;
  // An arm without length has no direction, so the angle stays 0. Otherwise cross and dot product
  // give 0 to 180 degrees whichever arm comes first: (10, 0) and (0, 10) have cross 100 and dot 0,
  // which is 90.
  if ((ax != 0 || ay != 0) && (bx != 0 || by != 0))
    degrees = std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by)) * 180.0 / std::numbers::pi;
  return view::FormatTwoDecimals(degrees) + "\u00B0";
}

DistanceLayout ComputeDistanceLayout(MCPoint a, MCPoint b, const std::vector<LabelExtent>& labels,
                                     const AnnotationPaintStyle& style) {
  DistanceLayout out;
  double t = view::LineAngle(a.x, a.y, b.x, b.y);
  // Swapping the ends keeps the angle between -90 and 90, so labels are not upside down. Callers
  // must use out.a and out.b if they care which end is which.
  if (t < -90 || t > 90) {
    std::swap(a, b);
    t = view::LineAngle(a.x, a.y, b.x, b.y);
  }
  out.a = a;
  out.b = b;
  out.angle = t;
  const double r = t * kDegToRad, c = std::cos(r), s = std::sin(r);
  const double dx = b.x - a.x, dy = b.y - a.y;
  const std::int32_t L = Nearest(std::sqrt(dx * dx + dy * dy));
  out.length = L;
  std::int32_t W = 0, H = 0;
  for (const LabelExtent& e : labels) {
    W = std::max(W, e.width);
    H = std::max(H, e.height);
  }
  if (labels.size() == 1) {
    const double X = (L - W) / 2.0;
    MCPoint g0, g1;
    // The label's width is cut from the middle: for a = (50, 50), b = (150, 50) and W = 40, V is
    // 30 and the gap runs from x = 80 to 120.
    if (W < L) {
      const std::int32_t V = (L - W) / 2;
      g0 = {Nearest(a.x + V * c), Nearest(a.y - V * s)};
      g1 = {Nearest(b.x - V * c), Nearest(b.y + V * s)};
    } else {
      g0 = g1 = {Nearest(a.x + L * c), Nearest(a.y - L * s)};
    }
    // With room to spare the line is split and the text centred in the gap, its top raised by half
    // its height. Otherwise the line stays whole and the text starts half its height below; X may
    // be negative, so a wide label sticks out equally at both ends.
    if (W + style.labelGap < L) {
      out.segments = {{a, g0}, {g1, b}};
      out.origins = {{g0.x - Nearest(s * H / 2), g0.y - Nearest(c * H / 2)}};
    } else {
      out.segments = {{a, b}};
      out.origins = {{Nearest(a.x + X * c) + Nearest(s * H / 2), Nearest(a.y - X * s) + Nearest(c * H / 2)}};
    }
    return out;
  }
  out.segments = {{a, b}};
  if (labels.size() == 2) {
    // Each line is centred on the line by its own width; the second sits its own height below.
    auto along = [&](std::int32_t w) {
      const double e = (L - w) / 2.0;
      return MCPoint{Nearest(a.x + e * c), Nearest(a.y - e * s)};
    };
    const MCPoint first = along(labels[0].width), second = along(labels[1].width);
    const std::int32_t h2 = labels[1].height;
    // In the turned text (s, c) points down. On a level line with h2 = 12, the first text starts 2
    // pixels under the line and the second 14 above it, so the two lie on either side.
    out.origins = {{first.x + Nearest(2 * s), first.y + Nearest(2 * c)},
                   {second.x - Nearest(s * (h2 + 2)), second.y - Nearest(c * (h2 + 2))}};
  }
  return out;
}

bool ComputeAngleArc(MCPoint v, MCPoint e1, MCPoint e2, const AnnotationPaintStyle& style, double& start,
                     double& sweep) {
  const double a1 = view::LineAngle(v.x, v.y, e1.x, e1.y);
  const double a2 = view::LineAngle(v.x, v.y, e2.x, e2.y);
  const double radius = style.angleArcRadius;
  const MCPoint p1{Nearest(v.x + radius * std::cos(a1 * kDegToRad)), Nearest(v.y - radius * std::sin(a1 * kDegToRad))};
  const MCPoint p2{Nearest(v.x + radius * std::cos(a2 * kDegToRad)), Nearest(v.y - radius * std::sin(a2 * kDegToRad))};
  // Arms that meet the circle in the same pixel leave no arc to draw; start and sweep are then not
  // written.
  if (p1 == p2) return false;
  // Turns the angles into clockwise degrees above 0 and up to 360: 90 becomes 270 and 0 becomes
  // 360.
  const double s1 = 360 - (a1 < 0 ? a1 + 360 : a1);
  const double s2 = 360 - (a2 < 0 ? a2 + 360 : a2);
  // Picks the arm from which the clockwise sweep covers the smaller opening. Arms at 0 and 90 give
  // s1 = 360 and s2 = 270, so the arc starts at 270 and sweeps 90.
  if (s1 >= 0 && s1 < 180) {
    if (s2 - s1 >= 0 && s2 - s1 <= 180) start = s1, sweep = s2 - s1;
    else start = s2, sweep = s1 - s2;
  } else {
    if (s1 - s2 >= 0 && s1 - s2 <= 180) start = s2, sweep = s1 - s2;
    else start = s1, sweep = s2 - s1;
  }
  // An opening across the zero direction comes out negative: arms at -10 and 10 give s1 = 10, s2 =
  // 350 and a sweep of -340, which becomes 20.
  if (sweep < 0) sweep += 360;
  return true;
}

// Kinds are drawn in a fixed order, so measurements cover texts and arrows wherever they stand in
// the list; within a kind, later records lie on top. Null entries are skipped, and the painter's
// state is restored at the end.
void PaintAnnotations(QPainter& painter, const std::vector<const MCAnnotation*>& records,
                      const AnnotationPaintContext& context, const AnnotationPaintStyle& style) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  auto each = [&](std::int32_t kind, auto draw) {
    for (const MCAnnotation* r : records)
      if (r && r->m_nKind == kind) draw(*r);
  };
  if (context.showTextsAndArrows) {
    each(view::kAnnotationText, [&](const MCAnnotation& r) { PaintText(painter, r, style); });
    each(view::kAnnotationArrow, [&](const MCAnnotation& r) { PaintArrow(painter, r, style); });
  }
  if (context.showMeasurements) {
    each(view::kAnnotationDistance, [&](const MCAnnotation& r) { PaintDistance(painter, r, context, style); });
    each(view::kAnnotationAngle, [&](const MCAnnotation& r) { PaintAngle(painter, r, context, style); });
  }
  painter.restore();
}

}  // namespace tavren::viewer
