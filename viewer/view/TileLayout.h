#pragma once
// The tile layouts of a view: a grid of tiles over the client area (rows, columns, a first tile
// spanning several cells, or the three-tile arrangement), the layouts of each display mode, the
// all-frames grid, and the stored "Tiles Layout" choices. Plain numbers, no windows.

#include "viewer/view/TileGeometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavren::viewer {

struct TileGrid {
  MCRect rcArea;
  std::int32_t nRows = 1, nColumns = 1;
  std::int32_t nFirstSpan = 1;
  std::int32_t nFirstFrame = 0;
  std::int32_t nFrameCount = 0;
  std::int32_t nReserved[2] = {0, 0};
  std::int32_t nArrangement = 0;  // 0 the regular grid, 1 the three-tile arrangement
  std::vector<TileRecord> tiles;  // row-major over the cells that own a tile

  // New tile records for the cells that own one, then placed and fitted.
  void BuildTiles();
  // Places the tiles in rcArea; `fit` gives each the fit zoom (never above 1.0), otherwise each
  // keeps its zoom. A cell size of 0 leaves the rectangles as they were.
  void ComputeTileRects(bool fit);
  void Clear();
};

// A layout holds grids; only the first is used.
struct TileLayout {
  std::vector<TileGrid> grids;

  // Clears the layout and gives it one fresh 1 x 1 grid; returns the grid count.
  std::size_t Reset();
  void Clear() { grids.clear(); }
  TileGrid* Grid() { return grids.empty() ? nullptr : &grids.front(); }
  const TileGrid* Grid() const { return grids.empty() ? nullptr : &grids.front(); }
};

struct TileLayoutSlot {
  std::vector<TileLayout> layouts;

  std::size_t AddThreeLayouts();
  void SetFrameCount(std::int32_t n);
  void Clear() { layouts.clear(); }
  TileLayout* Layout(std::int32_t index);
  const TileLayout* Layout(std::int32_t index) const;
};

struct GridShape {
  std::int32_t rows = 1, columns = 1, span = 1;
  bool operator==(const GridShape&) const = default;
};

// Rows and columns that hold n frames (16 when the frames are decoded on demand or n is 0).
GridShape AllFramesGrid(std::int32_t frameCount, bool framesOnDemand);

// What a stored "Tiles Layout" value asks: a grid (0-14, 16 with the stored rows, columns and
// size, its span cut to the smaller count), the all-frames layout (15), or nothing.
struct TilesLayoutChoice {
  bool allFrames = false;
  GridShape grid;
};
std::optional<TilesLayoutChoice> TilesLayoutFor(std::int32_t layout, std::int32_t rows,
                                                std::int32_t columns, std::int32_t size);

// The zoom a zoom-window band gives: the band's stretch to the destination times the zoom, cut to
// two decimals and held within the zoom limits. A band without width or height gives nothing.
std::optional<double> ZoomWindowFactor(std::int32_t bandWidth, std::int32_t bandHeight,
                                       std::int32_t destWidth, std::int32_t destHeight, double zoom);

// Measurement units on a refresh: 0 mm, 1 cm, 2 pixels, 3 ultrasound region units.
std::int32_t UnitsOnRefresh(std::int32_t units, bool ultrasound, bool hasRegions);

}  // namespace tavren::viewer
