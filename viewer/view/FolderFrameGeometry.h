#pragma once
// The arithmetic of the folder frame around a view: where the rulers, the view, the scroll bars
// and the size box go, the ruler ticks and labels, the scroll amounts of the bars, the ruler
// origin and scroll ranges a tile gives, and what the view's frame scroll bar does. No windows.

#include "viewer/view/TileGeometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavren::viewer {

// Scroll-bar actions, in the order of the platform's scroll codes.
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom, EndScroll };

struct FolderRulers {
  bool top = true, left = true;
  std::int32_t topThickness = 0, leftThickness = 0;
};

// The ruler rectangles over the frame's client area; empty when the ruler is hidden.
MCRect TopRulerRect(const MCRect& area, const FolderRulers& rulers);
MCRect LeftRulerRect(const MCRect& area, const FolderRulers& rulers);

struct FolderLayout {
  MCRect view;
  MCRect vBar, hBar, sizeBox;  // as (x, y, x + width, y + height)
  bool vBarShown = false, hBarShown = false, sizeBoxShown = false;
};
// Lays the view, the two bars and the size box out over (left, top, right, bottom). In the child
// frame's tile mode no room is left for bars (`barW` and `barH` are the bar sizes otherwise).
FolderLayout LayoutFolderChildren(const MCRect& client, const FolderRulers& rulers, bool tileMode,
                                  std::int32_t barW, std::int32_t barH);

// Units: 0 millimetres, 1 centimetres, 2 pixels, 3 ultrasound region units.
struct RulerTick {
  std::int32_t pos = 0;     // screen pixel along the ruler
  std::int32_t kind = 0;    // 0 major, 1 the fifth (half height), 2 the others (quarter height)
  bool negative = false;    // before the origin
  std::optional<std::int32_t> label;
  bool operator==(const RulerTick&) const = default;
};
// The screen pixels per step and the step in units the ticks follow.
struct RulerScale {
  double pixelsPerUnit = 1.0;  // J
  std::int32_t step = 10;
};
RulerScale RulerScaleFor(double zoom, double spacing, std::int32_t units);
// The ticks from the origin backwards while they lie after `start`, then from the origin onwards
// up to `end` inclusive.
std::vector<RulerTick> RulerTicks(double zoom, double spacing, std::int32_t units, std::int32_t origin,
                                  std::int32_t start, std::int32_t end);

// The shift a folder frame scroll passes to the view's current tile; nothing for other codes.
std::optional<std::int32_t> FolderScrollAmount(ScrollCode code, std::int32_t currentOffset,
                                               std::int32_t thumb);

// What the view's scroll ranges, pages, positions and the rulers' zoom and origins are for a tile.
struct RulerGeometry {
  std::int32_t hMax = 0, vMax = 0, hPage = 0, vPage = 0, hPos = 0, vPos = 0;
  double zoom = 1.0;
  // Down the image: the zoom times a pixel's height over its width.
  double verticalZoom = 1.0;
  std::int32_t hOrigin = 0, vOrigin = 0;
};
// `bitmapW` and `bitmapH` are 0 without a bitmap; `rulerRight` is the vertical ruler's right
// edge and `rulerBottom` the horizontal ruler's bottom.
RulerGeometry RulerGeometryFor(const TileRecord& tile, std::uint32_t bitmapW, std::uint32_t bitmapH,
                               std::int32_t rulerRight, std::int32_t rulerBottom);

// What a scroll of the view's frame bar does: a frame command, or a frame to go to.
struct FrameScrollAction {
  std::int32_t command = 0;  // 32846 previous, 32847 next, 32848 first, 32849 last
  std::optional<std::int32_t> goTo;
};
std::optional<FrameScrollAction> FrameScrollActionFor(ScrollCode code, std::int32_t current,
                                                      std::int32_t count, std::int32_t thumb);

}  // namespace tavren::viewer
