#include "viewer/app/AnnotationPainter.h"

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCUSRegion.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavren::viewer {

using view::MCAnnotation;
using view::MCPoint;

namespace {

constexpr double kDegToRad = 0.017453277777777776;

const char* const kRegionUnitNames[] = {"None", "%",       "dB",    "cm",         "sec",   "Hz",  "dB/sec",
                                        "cm/sec", "cm\u00B2", "cm\u00B2/sec", "cm\u00B3", "cm\u00B3/sec", "\u00B0"};

// A region's unit code as text; codes without a name show the number alone.
std::string UnitName(std::int16_t code) {
  return code >= 0 && code <= 12 ? kRegionUnitNames[code] : std::string();
}

std::string Label(double value, const std::string& unit) {
  return " " + view::FormatTwoDecimals(value) + unit + " ";
}

QColor ColorOf(const MCAnnotation& r) {
  return QColor((r.m_nColor >> 16) & 0xFF, (r.m_nColor >> 8) & 0xFF, r.m_nColor & 0xFF);
}

QPoint Q(MCPoint p) { return QPoint(p.x, p.y); }

MCPoint Offset(const MCAnnotation& r, std::int32_t index) {
  const MCPoint p = r.Point(index);
  return {p.x + r.m_ptPos.x, p.y + r.m_ptPos.y};
}

// Strings are placed by the corner of a layout rectangle of no size.
void DrawString(QPainter& painter, QPoint origin, const QString& text) {
  painter.drawText(QRectF(origin, QSizeF(0, 0)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

void DrawHandle(QPainter& painter, MCPoint p, const AnnotationPaintStyle& style) {
  const int h = style.handleSize / 2;
  painter.drawRect(p.x - h, p.y - h, style.handleSize, style.handleSize);
}

QPen ThinPen(const QColor& color) {
  QPen pen(color);
  pen.setWidth(1);
  return pen;
}

void PaintText(QPainter& painter, const MCAnnotation& r) {
  if (!r.m_pszText) return;
  painter.setFont(AnnotationFont(r));
  painter.setPen(ColorOf(r));
  DrawString(painter, Q(r.m_ptPos), QString::fromStdString(*r.m_pszText));
}

void PaintArrow(QPainter& painter, const MCAnnotation& r, const AnnotationPaintStyle& style) {
  const MCPoint p0 = Offset(r, 0), p1 = Offset(r, 1);
  const QColor color = ColorOf(r);
  QPen shaft(color);
  shaft.setWidth(style.arrowShaftWidth);
  shaft.setCapStyle(Qt::FlatCap);
  painter.setPen(shaft);
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(Q(p0), Q(p1));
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
}

void PaintDistance(QPainter& painter, const MCAnnotation& r, const AnnotationPaintContext& context,
                   const AnnotationPaintStyle& style) {
  const MCPoint a = Offset(r, 0), b = Offset(r, 1);
  const QColor color = ColorOf(r);
  painter.setPen(ThinPen(color));
  painter.setBrush(Qt::NoBrush);
  DrawHandle(painter, a, style);
  DrawHandle(painter, b, style);

  const std::vector<std::string> labels = DistanceLabels(a, b, r.m_nUSRegion, context);
  const QFont font = AnnotationFont(r);
  const QFontMetricsF metrics(font);
  double w = 0, h = 0;
  for (const std::string& l : labels) {
    const QSizeF size = metrics.size(0, QString::fromStdString(l));
    w = std::max(w, size.width());
    h = std::max(h, size.height());
  }
  const DistanceLayout layout =
      ComputeDistanceLayout(a, b, static_cast<std::int32_t>(labels.size()), Nearest(w), Nearest(h), style);
  for (const auto& [from, to] : layout.segments) painter.drawLine(Q(from), Q(to));
  painter.setFont(font);
  for (std::size_t i = 0; i < labels.size() && i < layout.origins.size(); ++i) {
    painter.save();
    painter.translate(Q(layout.origins[i]));
    painter.rotate(-layout.angle);
    DrawString(painter, QPoint(0, 0), QString::fromStdString(labels[i]));
    painter.restore();
  }
}

void PaintAngle(QPainter& painter, const MCAnnotation& r, const AnnotationPaintStyle& style) {
  const MCPoint v = r.Point(0), e1 = r.Point(1), e2 = r.Point(2);
  const QColor color = ColorOf(r);
  painter.setPen(ThinPen(color));
  painter.setBrush(Qt::NoBrush);
  DrawHandle(painter, e1, style);
  DrawHandle(painter, e2, style);
  painter.drawLine(Q(v), Q(e1));
  painter.drawLine(Q(v), Q(e2));
  double start = 0, sweep = 0;
  if (ComputeAngleArc(v, e1, e2, style, start, sweep)) {
    const int radius = style.angleArcRadius;
    // Clockwise degrees become the painter's counter-clockwise sixteenths.
    painter.drawArc(QRect(v.x - radius, v.y - radius, 2 * radius, 2 * radius), -static_cast<int>(std::lround(start * 16)),
                    -static_cast<int>(std::lround(sweep * 16)));
  }
  if (r.m_pszText) {
    painter.setFont(AnnotationFont(r));
    DrawString(painter, Q(r.m_ptPos), QString::fromStdString(*r.m_pszText));
  }
}

}  // namespace

AnnotationPaintStyle ExportAnnotationStyle() { return AnnotationPaintStyle{}; }

std::int32_t Nearest(double x) { return static_cast<std::int32_t>(x + 0.5); }

QFont AnnotationFont(const MCAnnotation& record) {
  const std::string face = record.m_pFont ? record.m_pFont->m_szFace : std::string();
  QFont font;
  if (!face.empty() && QFontDatabase::families().contains(QString::fromStdString(face), Qt::CaseInsensitive)) {
    font.setFamily(QString::fromStdString(face));
  } else {
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  }
  font.setPixelSize(std::max(1, record.m_nFontSize));
  if (record.m_pFont) {
    font.setBold(record.m_pFont->m_nWeight != 400);
    font.setItalic(record.m_pFont->m_bItalic);
    font.setUnderline(record.m_pFont->m_bUnderline);
  }
  return font;
}

std::vector<std::string> DistanceLabels(MCPoint a, MCPoint b, std::int32_t usRegion,
                                        const AnnotationPaintContext& context) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const std::int32_t length = Nearest(std::sqrt(dx * dx + dy * dy));
  double sx = context.spacingX, sy = context.spacingY;
  if (sx == 0 || sy == 0) sx = sy = 1;
  if (context.units == 3 && context.ultrasound) {
    if (!context.file) return {};
    const imaging::MCUSRegion* region = context.file->GetUSRegion(usRegion - 1);
    if (!region) return {Label(length, "px")};
    const double deltaX = region->physicalDeltaX == 0 ? 1 : region->physicalDeltaX;
    const double deltaY = region->physicalDeltaY == 0 ? 1 : region->physicalDeltaY;
    if (region->physicalUnitsX == region->physicalUnitsY)
      return {Label(std::hypot(dx * deltaX, dy * deltaY), UnitName(region->physicalUnitsX))};
    std::vector<std::string> labels;
    if (dx != 0) labels.push_back(Label(std::fabs(dx) * deltaX, UnitName(region->physicalUnitsX)));
    if (dy != 0) labels.push_back(Label(std::fabs(dy) * deltaY, UnitName(region->physicalUnitsY)));
    return labels;
  }
  if (context.units == 1) return {Label(std::hypot(dx * sx, dy * sy) / 10, "cm")};
  if (context.units == 2 || context.units == 3) {
    char text[32];
    std::snprintf(text, sizeof text, " %dpx ", length);
    return {text};
  }
  return {Label(std::hypot(dx * sx, dy * sy), "mm")};
}

DistanceLayout ComputeDistanceLayout(MCPoint a, MCPoint b, std::int32_t labelCount, std::int32_t W, std::int32_t H,
                                     const AnnotationPaintStyle& style) {
  DistanceLayout out;
  double t = view::LineAngle(a.x, a.y, b.x, b.y);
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
  const double X = (L - W) / 2.0;
  if (labelCount == 1) {
    MCPoint g0, g1;
    if (W < L) {
      const std::int32_t V = (L - W) / 2;
      g0 = {Nearest(a.x + V * c), Nearest(a.y - V * s)};
      g1 = {Nearest(b.x - V * c), Nearest(b.y + V * s)};
    } else {
      g0 = g1 = {Nearest(a.x + L * c), Nearest(a.y - L * s)};
    }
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
  if (labelCount == 2) {
    const MCPoint along{Nearest(a.x + X * c), Nearest(a.y - X * s)};
    out.origins = {{along.x + Nearest(2 * s), along.y + Nearest(2 * c)},
                   {along.x - Nearest(s * (H + 2)), along.y - Nearest(c * (H + 2))}};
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
  if (p1 == p2) return false;
  const double s1 = 360 - (a1 < 0 ? a1 + 360 : a1);
  const double s2 = 360 - (a2 < 0 ? a2 + 360 : a2);
  if (s1 >= 0 && s1 < 180) {
    if (s2 - s1 >= 0 && s2 - s1 <= 180) start = s1, sweep = s2 - s1;
    else start = s2, sweep = s1 - s2;
  } else {
    if (s1 - s2 >= 0 && s1 - s2 <= 180) start = s2, sweep = s1 - s2;
    else start = s1, sweep = s2 - s1;
  }
  if (sweep < 0) sweep += 360;
  return true;
}

void PaintAnnotations(QPainter& painter, const std::vector<const MCAnnotation*>& records,
                      const AnnotationPaintContext& context, const AnnotationPaintStyle& style) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  auto each = [&](std::int32_t kind, auto draw) {
    for (const MCAnnotation* r : records)
      if (r && r->m_nKind == kind) draw(*r);
  };
  if (context.showTextsAndArrows) {
    each(view::kAnnotationText, [&](const MCAnnotation& r) { PaintText(painter, r); });
    each(view::kAnnotationArrow, [&](const MCAnnotation& r) { PaintArrow(painter, r, style); });
  }
  if (context.showMeasurements) {
    each(view::kAnnotationDistance, [&](const MCAnnotation& r) { PaintDistance(painter, r, context, style); });
    each(view::kAnnotationAngle, [&](const MCAnnotation& r) { PaintAngle(painter, r, style); });
  }
  painter.restore();
}

}  // namespace tavren::viewer
