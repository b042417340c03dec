#include "viewer/view/TileGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavren::viewer {
namespace {

TileRecord Tile(MCRect r, std::uint32_t w, std::uint32_t h, double zoom) {
  TileRecord t;
  t.rcTile = r;
  t.nImageWidth = w;
  t.nImageHeight = h;
  t.SetZoom(zoom);
  return t;
}

TEST(TileGeometry, FitZoomsAndPlacement) {
  const TileRecord t = Tile({0, 0, 800, 600}, 512, 512, 1.0);
  EXPECT_DOUBLE_EQ(GetFitZoom(t), 1.164);
  // Fit width and height fill their axis with no margin: 801 / 512 and 601 / 512.
  EXPECT_DOUBLE_EQ(GetFitWidthZoom(t), 1.564);
  EXPECT_DOUBLE_EQ(GetFitHeightZoom(t), 1.173);
  // A 30 x 20 image in the same tile once fitted at 19.8, far past the zoom range's 8; and a fitted
  // image stays inside the tile on both axes. Fit width and height give the axis's own value.
  TileRecord tiny = Tile({0, 0, 800, 600}, 30, 20, 1.0);
  EXPECT_DOUBLE_EQ(GetFitZoom(tiny), kMaxZoom);
  EXPECT_DOUBLE_EQ(GetFitWidthZoom(tiny), 26.7);
  EXPECT_DOUBLE_EQ(GetFitHeightZoom(tiny), 30.05);
  for (const auto& [w, h] : {std::pair{512u, 512u}, {64u, 64u}, {1024u, 256u}, {256u, 1024u}, {333u, 517u}}) {
    TileRecord fit = Tile({4, 4, 762, 691}, w, h, 1.0);
    fit.SetZoom(GetFitZoom(fit));
    EXPECT_GE(fit.rcDest.top, fit.rcTile.top) << w << "x" << h;
    EXPECT_LE(fit.rcDest.bottom, fit.rcTile.bottom) << w << "x" << h;
    EXPECT_LE(fit.rcDest.right, fit.rcTile.right) << w << "x" << h;
    fit.SetZoom(GetFitHeightZoom(fit));
    EXPECT_LE(fit.rcDest.bottom - fit.rcDest.top, fit.rcTile.Height()) << w << "x" << h;
    fit.SetZoom(GetFitWidthZoom(fit));
    EXPECT_LE(fit.rcDest.right - fit.rcDest.left, fit.rcTile.Width()) << w << "x" << h;
  }
}

TEST(TileGeometry, ConversionsRoundTrip) {
  TileRecord t = Tile({10, 0, 110, 100}, 1000, 1000, 2.0);
  t.rcDest.left = 10;
  t.rcSource.left = 100;
  // Image pixel 111 fills client pixels 32 and 33: both give it back, the pixel before is 110's.
  EXPECT_EQ(ImageToClient(t, {111, 0}).x, 32);
  EXPECT_EQ(ClientToImageUnclamped(t, {31, 0}).x, 110);
  EXPECT_EQ(ClientToImageUnclamped(t, {32, 0}).x, 111);
  EXPECT_EQ(ClientToImageUnclamped(t, {33, 0}).x, 111);
  EXPECT_EQ(ClientToImage(t, {-500, -5000}), (MCPoint{0, 0}));
  EXPECT_EQ(ClientToImage(t, {5000, 5000}), (MCPoint{999, 999}));
}

// Every client pixel of a drawn image pixel gives that pixel back, at every zoom above 1, on both
// axes of a scrolled tile; and the image is drawn at that zoom to its last column and row.
TEST(TileGeometry, EachClientPixelOfADrawnPixelGivesItBack) {
  for (const double zoom : {1.0, 1.52, 2.0, 3.3, 8.0}) {
    TileRecord t = Tile({4, 4, 404, 424}, 200, 120, zoom);
    ScrollTile(t, -17, -9);
    for (std::int32_t k = t.rcSource.left; k < t.rcSource.left + 20; ++k) {
      const MCPoint first = ImageToClient(t, {k, k - t.rcSource.left + t.rcSource.top});
      const MCPoint next = ImageToClient(t, {k + 1, k + 1 - t.rcSource.left + t.rcSource.top});
      for (std::int32_t x = first.x; x < next.x; ++x)
        EXPECT_EQ(ClientToImageUnclamped(t, {x, first.y}).x, k) << "zoom " << zoom << " client " << x;
      for (std::int32_t y = first.y; y < next.y; ++y)
        EXPECT_EQ(ClientToImageUnclamped(t, {first.x, y}).y, k - t.rcSource.left + t.rcSource.top)
            << "zoom " << zoom << " client row " << y;
    }
    const DrawnSource s = GetDrawnSource(t);
    EXPECT_NEAR(t.rcDest.Width() / s.width, zoom, 1e-9) << zoom;
    EXPECT_LE(s.left + s.width, 200.0) << zoom;
    EXPECT_LE(s.top + s.height, 120.0) << zoom;
  }
  // Fitted, the whole image is drawn: 200 columns and 120 rows, not one fewer.
  TileRecord fit = Tile({4, 4, 404, 424}, 200, 120, 1.0);
  fit.SetZoom(GetFitZoom(fit));
  const DrawnSource all = GetDrawnSource(fit);
  EXPECT_EQ(all.left, 0.0);
  EXPECT_NEAR(all.width, 200.0, 0.5);
  EXPECT_NEAR(all.height, 120.0, 0.5);
}

// Pixels `pixelAspect` times as high as wide are drawn that much taller: the conversions, the
// drawn source and the fit zooms take the shown height, the zoom stays the horizontal one.
TEST(TileGeometry, PixelsOfAnAspectAreDrawnToTheirShape) {
  for (const double aspect : {2.0, 0.5}) {
    SCOPED_TRACE(aspect);
    TileRecord t;
    t.rcTile = {0, 0, 1004, 1004};
    t.nImageWidth = 500;
    t.nImageHeight = 300;
    t.pixelAspect = aspect;
    t.SetZoom(1.0);
    EXPECT_DOUBLE_EQ(t.GetZoom(), 1.0);
    EXPECT_EQ(t.rcDest.Width(), 500);
    EXPECT_EQ(t.rcDest.Height(), static_cast<int>(300 * aspect));
    const MCPoint client = ImageToClient(t, {40, 100});
    EXPECT_EQ(client.x - t.rcDest.left, 40);
    EXPECT_EQ(client.y - t.rcDest.top, static_cast<int>(100 * aspect));
    EXPECT_EQ(ClientToImage(t, client), (MCPoint{40, 100}));
    const DrawnSource drawn = GetDrawnSource(t);
    EXPECT_DOUBLE_EQ(drawn.width, 500);
    EXPECT_DOUBLE_EQ(drawn.height, 300);
    // The fitted image stays inside the tile on both axes.
    t.SetZoom(GetFitZoom(t));
    EXPECT_LE(t.rcDest.Height(), t.rcTile.Height());
    EXPECT_LE(t.rcDest.Width(), t.rcTile.Width());
    EXPECT_GT(std::max(t.rcDest.Width(), t.rcDest.Height()), 950);
    EXPECT_DOUBLE_EQ(GetFitHeightZoom(t), std::trunc(1005.0 * 1000 / (300 * aspect)) / 1000.0);
  }
}

TEST(TileGeometry, ScrollStopsAtEdgesAndNeverWhereTheImageFits) {
  TileRecord t = Tile({0, 0, 100, 100}, 400, 50, 1.0);  // wider than the tile, lower than it
  const MCRect before = t.rcSource;
  ScrollTile(t, 10000, 10);
  EXPECT_EQ(t.rcSource.left, 0);
  EXPECT_EQ(t.rcSource.Width(), before.Width());
  EXPECT_EQ(t.rcSource.top, before.top);  // fits vertically: no scroll
  ScrollTile(t, -10000, 0);
  EXPECT_EQ(t.rcSource.right, 400);
}

TEST(TileGeometry, LevelWindowDragAmounts) {
  struct Case {
    int dx, dy;
    WindowLevel expected;
  };
  // Sensitivity 50, widest window 2048: four units of width per pixel.
  const Case cases[] = {
      {100, 0, {40, 800}}, {1, 0, {40, 404}}, {0, 10, {80, 400}},
      {-1000, 0, {40, 1}}, {5000, 0, {40, 2048}}, {0, 100000, {3071, 400}}, {0, -100000, {-1024, 400}},
  };
  for (const Case& c : cases) {
    const WindowLevel w = LevelWindowDrag({40, 400}, c.dx, c.dy, 2048, 50, -1024, 3071);
    EXPECT_EQ(w.centre, c.expected.centre) << c.dx << "," << c.dy;
    EXPECT_EQ(w.width, c.expected.width) << c.dx << "," << c.dy;
  }
}

}  // namespace
}  // namespace tavren::viewer
