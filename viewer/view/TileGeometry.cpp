#include "viewer/view/TileGeometry.h"

#include <algorithm>
#include <cmath>

namespace tavren::viewer {

namespace {
std::int32_t Trunc(double v) { return static_cast<std::int32_t>(v); }

// One axis of the image rectangles: where the zoomed image goes in the tile and which image
// pixels show.
void Axis(std::int32_t l, std::int32_t t, std::uint32_t w, double z, std::int32_t& destL,
          std::int32_t& destR, std::int32_t& srcL, std::int32_t& srcR) {
  const std::int32_t tw = t;
  const std::int32_t zw = Trunc(w * z + 0.5);
  if (zw < tw) {
    destL = l + (tw - zw) / 2;
    destR = destL + zw;
    srcL = 0;
    srcR = static_cast<std::int32_t>(w) - 1;
  } else {
    destL = l;
    destR = l + tw;
    const std::uint32_t vis = static_cast<std::uint32_t>(Trunc(tw / z + 0.5));
    srcL = w > vis ? static_cast<std::int32_t>((w - vis) >> 1) : 0;
    srcR = srcL + static_cast<std::int32_t>(vis);
  }
}
}  // namespace

void TileRecord::ComputeImageRects(double zx, double zy) {
  if (nImageWidth == 0 || nImageHeight == 0) {
    rcSource = rcDest = rcTile;
    return;
  }
  Axis(rcTile.left, rcTile.Width(), nImageWidth, zx, rcDest.left, rcDest.right, rcSource.left, rcSource.right);
  Axis(rcTile.top, rcTile.Height(), nImageHeight, zy, rcDest.top, rcDest.bottom, rcSource.top, rcSource.bottom);
}

namespace {
// The image's height as drawn at zoom 1.
double ShownHeight(const TileRecord& tile) {
  return tile.nImageHeight * (tile.pixelAspect > 0 ? tile.pixelAspect : 1.0);
}
}  // namespace

double GetFitZoom(const TileRecord& tile) {
  if (!tile.nImageWidth || !tile.nImageHeight) return 1.0;
  const double zx = std::trunc((tile.rcTile.Width() - 4) * 1000.0 / tile.nImageWidth) / 1000.0;
  const double zy = std::trunc((tile.rcTile.Height() - 4) * 1000.0 / ShownHeight(tile)) / 1000.0;
  // A tiny image fits at the largest zoom there is, not past it.
  return std::min({zx, zy, kMaxZoom});
}

// One axis filled: no margin, the tile's extent plus one (the zoomed image may come out a pixel
// wider than the tile, which then shows it whole edge to edge).
double GetFitWidthZoom(const TileRecord& tile) {
  if (!tile.nImageWidth) return 1.0;
  return std::trunc((tile.rcTile.Width() + 1) * 1000.0 / tile.nImageWidth) / 1000.0;
}

double GetFitHeightZoom(const TileRecord& tile) {
  if (!tile.nImageHeight) return 1.0;
  return std::trunc((tile.rcTile.Height() + 1) * 1000.0 / ShownHeight(tile)) / 1000.0;
}

double ClampZoom(double z) { return std::clamp(z, kMinZoom, kMaxZoom); }

namespace {
// The first client pixel (from the tile's image origin) that image pixel k (from the shown part's
// origin) fills.
std::int32_t FirstClientPixel(double z, std::int32_t k) { return Trunc(z * k + 0.5); }

// The image pixel a client pixel (both from their origins) belongs to: the last whose first client
// pixel is not past it, so every client pixel that FirstClientPixel gives to a pixel (and Qt fills
// with it at this zoom) gives that pixel back. Rounding the quotient instead gave the next pixel to
// the right or lower half of every pixel drawn larger than two client pixels.
std::int32_t ImagePixelAt(double z, std::int32_t client) {
  if (!(z > 0)) return client;
  auto k = static_cast<std::int32_t>(std::ceil((client + 0.5) / z)) - 1;
  while (FirstClientPixel(z, k + 1) <= client) ++k;
  while (FirstClientPixel(z, k) > client) --k;
  return k;
}
}  // namespace

MCPoint ClientToImageUnclamped(const TileRecord& tile, MCPoint p) {
  return {ImagePixelAt(tile.zoomX, p.x - tile.rcDest.left) + tile.rcSource.left,
          ImagePixelAt(tile.zoomY, p.y - tile.rcDest.top) + tile.rcSource.top};
}

MCPoint ClientToImage(const TileRecord& tile, MCPoint p) {
  MCPoint q = ClientToImageUnclamped(tile, p);
  q.x = std::clamp(q.x, 0, std::max<std::int32_t>(static_cast<std::int32_t>(tile.nImageWidth) - 1, 0));
  q.y = std::clamp(q.y, 0, std::max<std::int32_t>(static_cast<std::int32_t>(tile.nImageHeight) - 1, 0));
  return q;
}

MCPoint ImageToClient(const TileRecord& tile, MCPoint p) {
  return {FirstClientPixel(tile.zoomX, p.x - tile.rcSource.left) + tile.rcDest.left,
          FirstClientPixel(tile.zoomY, p.y - tile.rcSource.top) + tile.rcDest.top};
}

DrawnSource GetDrawnSource(const TileRecord& tile) {
  DrawnSource s{static_cast<double>(tile.rcSource.left), static_cast<double>(tile.rcSource.top), 0, 0};
  if (tile.zoomX <= 0 || tile.zoomY <= 0) return s;
  s.width = std::max(0.0, std::min(tile.rcDest.Width() / tile.zoomX, static_cast<double>(tile.nImageWidth) - s.left));
  s.height =
      std::max(0.0, std::min(tile.rcDest.Height() / tile.zoomY, static_cast<double>(tile.nImageHeight) - s.top));
  return s;
}

void ScrollTile(TileRecord& tile, std::int32_t dx, std::int32_t dy) {
  const double z = tile.GetZoom();
  const auto w = static_cast<std::int32_t>(tile.nImageWidth);
  const auto h = static_cast<std::int32_t>(tile.nImageHeight);
  MCRect& s = tile.rcSource;
  if (z > GetFitWidthZoom(tile)) {
    if (s.left - dx < 0) dx = s.left;
    if (s.right - dx > w) dx = s.right - w;
    s.left -= dx;
    s.right -= dx;
  }
  if (z > GetFitHeightZoom(tile)) {
    if (s.top - dy < 0) dy = s.top;
    if (s.bottom - dy > h) dy = s.bottom - h;
    s.top -= dy;
    s.bottom -= dy;
  }
}

void CentreTileOn(TileRecord& tile, MCPoint image) {
  ScrollTile(tile, static_cast<std::int32_t>(tile.nImageWidth) / 2 - image.x,
             static_cast<std::int32_t>(tile.nImageHeight) / 2 - image.y);
}

WindowLevel LevelWindowDrag(WindowLevel start, std::int32_t dx, std::int32_t dy,
                            std::int32_t maxWidth, std::int32_t sensitivity,
                            std::int32_t minValue, std::int32_t maxValue) {
  const double k = static_cast<double>(maxWidth) * sensitivity / 25600.0;
  WindowLevel r;
  r.width = start.width + Trunc(k * dx);
  r.centre = start.centre + Trunc(k * dy);
  r.centre = std::clamp(r.centre, minValue, std::max(minValue, maxValue));
  r.width = std::max(std::min(r.width, maxWidth), 1);
  return r;
}

}  // namespace tavren::viewer
