/*
 * Computes where a folder frame's rulers, view and scroll bars go, which ticks the rulers carry
 * and what a scroll event means. The functions keep no state: each result depends on its arguments
 * alone. The child layout starts from the ruler rectangles, and the ticks take their spacing from
 * the ruler scale. The ruler geometry of a tile supplies zooms and origins of the kind the tick
 * function takes.
 */
#include "viewer/view/FolderFrameGeometry.h"

#include <algorithm>
#include <cmath>

namespace tavren::viewer {

MCRect TopRulerRect(const MCRect& area, const FolderRulers& r) {
  if (!r.top) return {};
  MCRect rc{area.left, area.top, area.right, area.top + r.topThickness};
  // With both rulers on, each starts beyond the other's thickness, so the corner where they meet
  // belongs to neither.
  if (r.left) rc.left = area.left + r.leftThickness;
  return rc;
}

MCRect LeftRulerRect(const MCRect& area, const FolderRulers& r) {
  if (!r.left) return {};
  MCRect rc{area.left, area.top, area.left + r.leftThickness, area.bottom};
  if (r.top) rc.top = area.top + r.topThickness;
  return rc;
}

FolderLayout LayoutFolderChildren(const MCRect& client, const FolderRulers& rulers, bool tileMode,
                                  std::int32_t barW, std::int32_t barH) {
  // Tile mode has no scroll bars: with both sizes zero the view reaches the client's right and
  // bottom edges.
  const std::int32_t h = tileMode ? 0 : barH, v = tileMode ? 0 : barW;
  std::int32_t left = client.left, top = client.top;
  const std::int32_t right = client.right, bottom = client.bottom;
  // The view begins one pixel past the ruler: a ruler 20 thick on a client top of 0 puts the
  // view's top at 21.
  if (rulers.top) top = TopRulerRect(client, rulers).bottom + 1;
  if (rulers.left) left = LeftRulerRect(client, rulers).right + 1;
  FolderLayout out;
  out.view = {left, top, right - v, bottom - h};
  out.vBar = {right - v, 0, right, bottom - h};
  // A bar is hidden when either its thickness or its length comes out as zero.
  out.vBarShown = v != 0 && bottom != h;
  out.hBar = {0, bottom - h, right - v, bottom};
  out.hBarShown = right != v && h != 0;
  out.sizeBox = {right - v, bottom - h, right, bottom};
  out.sizeBoxShown = v != 0 && h != 0;
  return out;
}

RulerScale RulerScaleFor(double zoom, double spacing, std::int32_t units) {
  // Units 2 and 3 ignore the spacing, and a spacing of zero or less counts as 1, which keeps the
  // division below valid. The zoom has to be above zero; RulerTicks checks that before it calls.
  if (units == 2 || units == 3 || spacing <= 0) spacing = 1.0;
  RulerScale s;
  s.pixelsPerUnit = zoom / spacing;
  // The step keeps ticks about ten pixels apart when zoomed out: 0.25 pixels per unit gives n = 4,
  // a step of 40 and 10 pixels. Above 2 pixels per unit n falls to 0, and the step becomes 5.
  const auto n = static_cast<std::int32_t>(1.0 / s.pixelsPerUnit + 0.5);
  s.step = n * 10;
  if (s.step == 0) s.step = 5;
  return s;
}

std::vector<RulerTick> RulerTicks(double zoom, double spacing, std::int32_t units, std::int32_t origin,
                                  std::int32_t start, std::int32_t end) {
  std::vector<RulerTick> ticks;
  if (zoom <= 0) return ticks;
  const RulerScale s = RulerScaleFor(zoom, spacing, units);
  const double d = s.step * s.pixelsPerUnit;
  // Ticks less than a pixel apart are refused. The negated test also catches a NaN, with which the
  // loops below would never reach their end.
  if (!(d >= 1.0)) return ticks;
  // Labels count major ticks, ten steps each. For units 1 the number is a tenth of the distance:
  // with a step of 10 the first major tick reads 10 instead of 100.
  const std::int32_t perMajor = units == 1 ? s.step : s.step * 10;
  auto tick = [&](std::int32_t k, double pos, bool negative) {
    RulerTick t;
    t.pos = static_cast<std::int32_t>(std::trunc(pos + 0.5));
    t.kind = k % 10 == 0 ? 0 : k % 5 == 0 ? 1 : 2;
    t.negative = negative;
    // Both passes visit k = 0, so only the positive one labels the origin. Labels on the negative
    // side carry no sign; the flag tells the sides apart.
    if (t.kind == 0 && !(negative && k == 0)) t.label = (k / 10) * perMajor;
    return t;
  };
  double pos = origin;
  // Each pass tests only the bound it runs towards. A tick on start is left out, one on end is
  // kept.
  for (std::int32_t k = 0;; ++k, pos -= d) {
    const RulerTick t = tick(k, pos, true);
    if (t.pos <= start) break;
    ticks.push_back(t);
  }
  pos = origin;
  for (std::int32_t k = 0;; ++k, pos += d) {
    const RulerTick t = tick(k, pos, false);
    if (t.pos > end) break;
    ticks.push_back(t);
  }
  return ticks;
}

std::optional<std::int32_t> FolderScrollAmount(ScrollCode code, std::int32_t currentOffset,
                                               std::int32_t thumb) {
  switch (code) {
    case ScrollCode::LineUp: return 1;
    case ScrollCode::LineDown: return -1;
    case ScrollCode::PageUp: return 20;
    case ScrollCode::PageDown: return -20;
    case ScrollCode::ThumbPosition:
    // Upward is positive as in the cases above: an offset of 50 with the thumb at 30 gives 20.
    // Codes not listed yield no amount.
    case ScrollCode::ThumbTrack: return currentOffset - thumb;
    default: return std::nullopt;
  }
}

RulerGeometry RulerGeometryFor(const TileRecord& tile, std::uint32_t bitmapW, std::uint32_t bitmapH,
                               std::int32_t rulerRight, std::int32_t rulerBottom) {
  RulerGeometry g;
  const MCRect D{tile.rcDest.left - 2, tile.rcDest.top - 2, tile.rcDest.right + 2, tile.rcDest.bottom + 2};
  const MCRect& S = tile.rcSource;
  const double z = tile.GetZoom(), zy = tile.zoomY > 0 ? tile.zoomY : z;
  const auto visW = static_cast<std::int32_t>(D.Width() / z);
  const auto visH = static_cast<std::int32_t>(D.Height() / zy);
  if (bitmapW && bitmapH) {
    const auto w1 = static_cast<std::int32_t>(bitmapW) - 1, h1 = static_cast<std::int32_t>(bitmapH) - 1;
    // A maximum of 0 means the axis needs no scrolling. With 512 columns the last index is 511:
    // 400 visible columns give 511, 800 give 0.
    g.hMax = w1 <= visW ? 0 : w1;
    g.vMax = h1 <= visH ? 0 : h1;
  }
  // One scrolling axis is enough for both page sizes to be set.
  if (g.hMax || g.vMax) {
    g.hPage = visW;
    g.vPage = visH;
  }
  g.hPos = g.hMax ? S.left : 0;
  g.vPos = g.vMax ? S.top : 0;
  // A scrolled bitmap has its origin left of the view: position 30 at zoom 2 gives -60.
  // Unscrolled, the origin follows the tile's edge.
  const std::int32_t x0 = g.hPos ? static_cast<std::int32_t>(-z * g.hPos) : D.left;
  const std::int32_t y0 = g.vPos ? static_cast<std::int32_t>(-zy * g.vPos) : D.top;
  g.zoom = z;
  g.verticalZoom = zy;
  // For an unscrolled tile, 2 of the 3 pixels undo the widening of D; the last one matches the
  // pixel between ruler and view.
  g.hOrigin = rulerRight + x0 + 3;
  g.vOrigin = rulerBottom + y0 + 3;
  return g;
}

std::optional<FrameScrollAction> FrameScrollActionFor(ScrollCode code, std::int32_t current,
                                                      std::int32_t count, std::int32_t thumb) {
  FrameScrollAction a;
  switch (code) {
    case ScrollCode::LineUp: a.command = 32846; break;
    case ScrollCode::LineDown: a.command = 32847; break;
    case ScrollCode::Top: a.command = 32848; break;
    case ScrollCode::Bottom: a.command = 32849; break;
    // Paging moves four frames and stops at the ends: from 2 up gives 0, from 8 of 10 down gives
    // 9. The thumb value is passed on unchanged.
    case ScrollCode::PageUp: a.goTo = std::max(current - 4, 0); break;
    case ScrollCode::PageDown: a.goTo = std::min(current + 4, count - 1); break;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack: a.goTo = thumb; break;
    default: return std::nullopt;
  }
  return a;
}

}  // namespace tavren::viewer
