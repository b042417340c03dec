#pragma once
// The plain arithmetic behind the view's drawing and hit tests: where the grid's lines fall, the
// dash pattern of a marching rectangle, the crop rectangle's handles, and the pan that keeps the
// fraction of an image pixel between mouse moves.

#include "viewer/view/TileGeometry.h"

#include <cstdint>
#include <vector>

namespace tavren::viewer {

struct GridLine {
  std::int32_t at = 0;  // client x or y
  bool major = false;   // every 10th line (darker); the others are the 5th lines
};
// The lines of one direction: `zoom` screen pixels per image pixel, `spacing` units per image
// pixel, from `origin` forward while at most `extent`, then backward while above 0.
std::vector<GridLine> GridLines(double zoom, double spacing, std::int32_t origin, std::int32_t extent);

// True where a marching-ants pixel at pattern offset `offset` from the start of its run is white.
inline bool MarchingWhite(std::int32_t offset) {
  const std::int32_t r = ((offset % 12) + 12) % 12;
  return r < 6;
}

// The crop handle under an image point: 0 outside, 1 inside, 2..9 the handles from the top-left
// corner row by row (2 top-left, 3 top-middle, 4 top-right, 5 left-middle, 6 right-middle,
// 7 bottom-left, 8 bottom-middle, 9 bottom-right).
std::int32_t CropHitCode(const MCRect& crop, MCPoint image);

// A pan in image pixels that keeps what a move did not scroll: a slow drag at a high zoom still
// scrolls (four one-pixel moves at zoom 4 scroll one pixel).
class PanAccumulator {
 public:
  void Reset() { restX_ = restY_ = 0.0; }
  MCPoint Move(std::int32_t dx, std::int32_t dy, double zoom);

 private:
  double restX_ = 0.0, restY_ = 0.0;
};

}  // namespace tavren::viewer
