#pragma once
// The geometry of one view tile: where the image is drawn at a zoom, which part of it shows,
// conversions between client and image pixels, scrolling, and the zoom presets. Plain numbers,
// so the view's arithmetic is tested without a window.

#include <cstdint>

namespace tavren::viewer {

struct MCRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool operator==(const MCRect&) const = default;
};

struct MCPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const MCPoint&) const = default;
};

inline constexpr double kMinZoom = 0.2;
inline constexpr double kMaxZoom = 8.0;

struct TileRecord {
  // zoomX is the zoom the user sets; down a column the image is drawn `pixelAspect` (a pixel's
  // height over its width) times as large, so pixels that are not square show their true shape.
  double zoomX = 1.0, zoomY = 1.0;
  double pixelAspect = 1.0;
  MCRect rcTile;    // client
  MCRect rcSource;  // image pixels shown; left and top are the scroll position
  MCRect rcDest;    // client rectangle the image is drawn into
  std::uint32_t nImageWidth = 0, nImageHeight = 0;

  double GetZoom() const { return zoomX; }
  void SetZoom(double z) {
    zoomX = z;
    zoomY = z * (pixelAspect > 0 ? pixelAspect : 1.0);
    ComputeImageRects(zoomX, zoomY);
  }
  void ComputeImageRects(double zx, double zy);
};

double GetFitZoom(const TileRecord& tile);
double GetFitWidthZoom(const TileRecord& tile);
double GetFitHeightZoom(const TileRecord& tile);
double ClampZoom(double z);

// Client pixels to the image pixel under their middle, and image pixels to the first client
// pixel they fill (the tile's rectangles at its zoom, as DrawnSource draws them).
MCPoint ClientToImageUnclamped(const TileRecord& tile, MCPoint client);
MCPoint ClientToImage(const TileRecord& tile, MCPoint client);
MCPoint ImageToClient(const TileRecord& tile, MCPoint image);

// The part of the image drawn into rcDest, in image pixels (fractions where the zoom leaves them):
// drawn at the tile's own zoom, so each pixel lands where the conversions above put it, and the
// last column and row show.
struct DrawnSource {
  double left = 0, top = 0, width = 0, height = 0;
};
DrawnSource GetDrawnSource(const TileRecord& tile);

// Moves the shown part by (dx, dy) image pixels (positive shows more of the left and top), only
// in a direction where the zoomed image is larger than the tile, never past the image's edges.
void ScrollTile(TileRecord& tile, std::int32_t dx, std::int32_t dy);
// Scrolls so the image point becomes the middle of the shown part.
void CentreTileOn(TileRecord& tile, MCPoint image);

struct WindowLevel {
  std::int32_t centre = 0, width = 0;
};
// The window a level-window drag gives: a drag of 25600 / sensitivity pixels covers the whole
// range of widths; right widens, down raises the centre.
WindowLevel LevelWindowDrag(WindowLevel start, std::int32_t dx, std::int32_t dy,
                            std::int32_t maxWidth, std::int32_t sensitivity,
                            std::int32_t minValue, std::int32_t maxValue);

}  // namespace tavren::viewer
