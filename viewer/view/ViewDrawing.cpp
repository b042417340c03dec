/*
 * Works out, without drawing, where grid lines fall, which crop handle a point touches and how far
 * a pan scrolls. The grid and crop functions depend only on their arguments; PanAccumulator
 * carries fractions from one Move to the next.
 */
#include "viewer/view/ViewDrawing.h"

#include <cmath>

namespace tavren::viewer {

std::vector<GridLine> GridLines(double zoom, double spacing, std::int32_t origin, std::int32_t extent) {
  std::vector<GridLine> out;
  if (zoom <= 0 || spacing <= 0) return out;
  const double h = zoom / spacing;  // screen pixels per unit
  std::int32_t n = 10 * static_cast<std::int32_t>(std::trunc(1.0 / h + 0.5));
  if (n == 0) n = 5;
  const double step = h * n;
  // Each run counts its own lines from the origin: the 0th and every 10th are major, the 5th minor.
  auto run = [&](double dir, auto more) {
    int m = 0;
    for (double y = origin; more(y); y += dir * step) {
      if (m == 0 || m == 10) {
        out.push_back({static_cast<std::int32_t>(std::trunc(y + 0.5)), true});
        m = 0;
      } else if (m == 5) {
        out.push_back({static_cast<std::int32_t>(std::trunc(y + 0.5)), false});
      }
      ++m;
    }
  };
  run(1.0, [extent](double y) { return y <= extent; });
  run(-1.0, [](double y) { return y > 0; });
  return out;
}

std::int32_t CropHitCode(const MCRect& c, MCPoint p) {
  if (p.x < c.left || p.x > c.right || p.y < c.top || p.y > c.bottom) return 0;
  const std::int32_t mx = c.left + (c.right - c.left) / 2, my = c.top + (c.bottom - c.top) / 2;
  const bool nearL = p.x <= c.left + 5, nearT = p.y <= c.top + 5;
  const bool nearR = p.x >= c.right - 5, nearB = p.y >= c.bottom - 5;
  const bool midX = p.x >= mx - 3 && p.x <= mx + 2, midY = p.y >= my - 3 && p.y <= my + 2;
  // Corners are tested first, so on a small rectangle where the bands overlap a corner wins over a
  // middle handle.
  if (nearL && nearT) return 2;
  if (midX && nearT) return 3;
  if (nearR && nearT) return 4;
  if (nearL && midY) return 5;
  if (nearR && midY) return 6;
  if (nearL && nearB) return 7;
  if (midX && nearB) return 8;
  if (nearR && nearB) return 9;
  return 1;
}

MCPoint PanAccumulator::Move(std::int32_t dx, std::int32_t dy, double zoom) {
  if (zoom <= 0) return {};
  restX_ += dx / zoom;
  restY_ += dy / zoom;
  const auto x = static_cast<std::int32_t>(std::trunc(restX_));
  const auto y = static_cast<std::int32_t>(std::trunc(restY_));
  // Truncation goes toward zero, so the rest keeps the drag's sign and leftward moves add up like
  // rightward ones.
  restX_ -= x;
  restY_ -= y;
  return {x, y};
}

}  // namespace tavren::viewer
