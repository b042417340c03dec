/*
 * Lays a view's tiles over its area and picks the zoom they start with. BuildTiles makes the
 * records and ComputeTileRects places them; both walk the cells in row-major order and ask
 * OwnsTile, which is what pairs record i with rectangle i. Zooms go in through SetZoom, so a
 * tile's source and destination rectangles follow its new place. The free functions turn stored
 * choices, frame counts and a zoom band into plain values.
 */
#include "viewer/view/TileLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavren::viewer {

namespace {
// The first tile covers span x span cells, and the cells under it own none: in a 3 x 3 grid with
// span 2, (0,1), (1,0) and (1,1) are skipped and six tiles remain.
bool OwnsTile(std::int32_t r, std::int32_t c, std::int32_t span) {
  return (r == 0 && c == 0) || c >= span || r >= span;
}
}  // namespace

void TileGrid::BuildTiles() {
  tiles.clear();
  if (nArrangement == 1) {
    tiles.resize(3);
  } else {
    for (std::int32_t r = 0; r < nRows; ++r)
      for (std::int32_t c = 0; c < nColumns; ++c)
        if (OwnsTile(r, c, nFirstSpan)) tiles.emplace_back();
  }
  // The new records have no image size yet, so the fit gives them zoom 1.0.
  ComputeTileRects(true);
}

void TileGrid::ComputeTileRects(bool fit) {
  const std::int32_t L = rcArea.left, T = rcArea.top, R = rcArea.right, B = rcArea.bottom;
  // The three-tile shapes use the half sizes as coordinates: the view's area starts at 0, 0.
  const std::int32_t W2 = (R - L - 4) / 2, H2 = (B - T - 4) / 2;
  std::vector<MCRect> placed;
  if (nArrangement == 1) {
    placed = {{L + 4, T + 4, W2 - 2, H2 - 2}, {W2 + 2, T + 4, R - 4, H2 - 2}, {L + 4, H2 + 2, R - 4, B - 4}};
  } else {
    // A grid without rows or columns (an arrangement other than 1) has nothing to place.
    if (nRows <= 0 || nColumns <= 0) return;
    const std::uint32_t cellW = static_cast<std::uint32_t>(R - L) / static_cast<std::uint32_t>(nColumns);
    const std::uint32_t cellH = static_cast<std::uint32_t>(B - T) / static_cast<std::uint32_t>(nRows);
    if (cellW == 0 || cellH == 0) return;
    // Span 2 leaves three tiles here, and they are laid out by halves instead of thirds, in the
    // order OwnsTile yields them.
    if (nRows == 3 && nColumns == 2 && nFirstSpan == 2) {
      placed = {{L + 4, T + 4, R - 4, H2 - 2}, {L + 4, H2 + 2, W2 - 2, B - 4}, {W2 + 2, H2 + 2, R - 4, B - 4}};
    } else if (nRows == 2 && nColumns == 3 && nFirstSpan == 2) {
      placed = {{L + 4, T + 4, W2 - 2, B - 4}, {W2 + 2, T + 4, R - 4, H2 - 2}, {W2 + 2, H2 + 2, R - 4, B - 4}};
    } else {
      const auto cw = static_cast<std::int32_t>(cellW), ch = static_cast<std::int32_t>(cellH);
      for (std::int32_t r = 0; r < nRows; ++r) {
        for (std::int32_t c = 0; c < nColumns; ++c) {
          if (!OwnsTile(r, c, nFirstSpan)) continue;
          const std::int32_t x0 = L + 2 + c * cw, y0 = T + 2 + r * ch;
          const bool first = r == 0 && c == 0;
          std::int32_t x1 = x0 + (first ? nFirstSpan * cw : cw);
          std::int32_t y1 = y0 + (first ? nFirstSpan * ch : ch);
          // The last column ends at the area's edge whatever the division left: over a width of
          // 1000 from 0, three columns are 333 each, so the last would end at 1001 and is set to
          // 998.
          if (c == nColumns - 1) x1 = R - 2;
          if (r == nRows - 1) y1 = B - 2;
          placed.push_back({x0 + 2, y0 + 2, x1 - 2, y1 - 2});
        }
      }
    }
  }
  const std::size_t n = std::min(placed.size(), tiles.size());
  for (std::size_t i = 0; i < n; ++i) {
    TileRecord& t = tiles[i];
    t.rcTile = placed[i];
    double z = t.GetZoom();
    if (fit) {
      z = 1.0;
      if (t.nImageWidth && t.nImageHeight) {
        // The zoomed image may overrun the tile by a pixel, as in GetFitWidthZoom: a tile 499 wide
        // showing 1000 columns gets 500 / 1000 = 0.5.
        const double zx = std::trunc(1000.0 * (t.rcTile.Width() + 1) / t.nImageWidth) / 1000.0;
        const double shown = t.nImageHeight * (t.pixelAspect > 0 ? t.pixelAspect : 1.0);
        const double zy = std::trunc(1000.0 * (t.rcTile.Height() + 1) / shown) / 1000.0;
        z = std::min({zx, zy, 1.0});
      }
    }
    // Called even when the zoom is unchanged, because the rectangles depend on rcTile; this also
    // centres the shown part again, so a scroll position is lost.
    t.SetZoom(z);
  }
}

void TileGrid::Clear() { *this = TileGrid{}; }

std::size_t TileLayout::Reset() {
  grids.clear();
  grids.emplace_back();
  return grids.size();
}

std::size_t TileLayoutSlot::AddThreeLayouts() {
  layouts.resize(layouts.size() + 3);
  return layouts.size();
}

void TileLayoutSlot::SetFrameCount(std::int32_t n) {
  for (TileLayout& l : layouts)
    for (TileGrid& g : l.grids) g.nFrameCount = n;
}

TileLayout* TileLayoutSlot::Layout(std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < layouts.size() ? &layouts[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

const TileLayout* TileLayoutSlot::Layout(std::int32_t index) const {
  return const_cast<TileLayoutSlot*>(this)->Layout(index);
}

GridShape AllFramesGrid(std::int32_t frameCount, bool framesOnDemand) {
  const std::int32_t n = framesOnDemand || frameCount <= 0 ? 16 : frameCount;
  // Ten frames give a = 3, four rows and three columns; fourteen do not fit 4 x 3 and get 4 x 4.
  const auto a = static_cast<std::int32_t>(std::sqrt(static_cast<double>(n)));
  const std::int32_t rows = a * a < n ? a + 1 : a;
  const std::int32_t columns = a * rows < n ? a + 1 : a;
  return {rows, columns, 1};
}

std::optional<TilesLayoutChoice> TilesLayoutFor(std::int32_t layout, std::int32_t rows,
                                                std::int32_t columns, std::int32_t size) {
  static const GridShape grids[15] = {{1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1}, {2, 3, 1},
                                      {3, 2, 1}, {3, 3, 1}, {3, 3, 2}, {4, 4, 1}, {4, 4, 2},
                                      {4, 4, 3}, {5, 5, 1}, {5, 5, 2}, {5, 5, 3}, {5, 5, 4}};
  TilesLayoutChoice c;
  if (layout >= 0 && layout <= 14) {
    c.grid = grids[layout];
  } else if (layout == 15) {
    c.allFrames = true;
  } else if (layout == 16) {
    c.grid = {rows, columns, std::min({size, rows, columns})};
  } else {
    return std::nullopt;
  }
  return c;
}

std::optional<double> ZoomWindowFactor(std::int32_t bandWidth, std::int32_t bandHeight,
                                       std::int32_t destWidth, std::int32_t destHeight, double zoom) {
  if (bandWidth == 0 || bandHeight == 0) return std::nullopt;
  const double z = std::min(static_cast<double>(destHeight) / bandHeight,
                            static_cast<double>(destWidth) / bandWidth) * zoom;
  // Cut to two decimals through the text form, as the zoom is shown.
  char text[64];
  // Taking off half a hundredth turns the rounding of %.2f into a cut: 1.239 becomes 1.234 and
  // prints as 1.23.
  std::snprintf(text, sizeof text, "%.2f", z - 0.005);
  return ClampZoom(static_cast<double>(std::strtof(text, nullptr)));
}

std::int32_t UnitsOnRefresh(std::int32_t units, bool ultrasound, bool hasRegions) {
  // The choice is replaced, not remembered: centimetres become 3 on an ultrasound image with
  // regions, and 3 becomes millimetres on a later image of another kind.
  if (ultrasound) {
    if (hasRegions) return units == 0 || units == 1 ? 3 : units;
    return units == 0 || units == 1 || units == 3 ? 2 : units;
  }
  return units == 3 ? 0 : units;
}

}  // namespace tavren::viewer
