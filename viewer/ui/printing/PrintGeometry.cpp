/*
 * Turns a printer's metrics into page positions through free functions that keep no state, so
 * equal inputs give equal layouts. The results chain: GetPageMetrics yields millimetres,
 * ToDevicePixels makes them pixels of one device, FitPage finds scale and offset, and ContentRect
 * applies both to the margins. LayoutImages then places frames inside an area given by its caller,
 * while the row and page helpers divide up the table. Unusable sizes give empty or zero results
 * instead of a division by zero.
 */
#include "viewer/ui/printing/PrintGeometry.h"

#include <algorithm>
#include <cmath>

namespace tavren::viewer::printing {

// The cast truncates towards zero, so halves round up only from -0.5 upwards: 2.5 gives 3, but
// -1.2 gives 0.
std::int32_t Round(double v) { return static_cast<std::int32_t>(v + 0.5); }

// At 600 dpi, 4760 pixels across become 202 mm; an offset of 100 pixels rounds to 4 mm and is
// raised to 5, leaving 192 mm between the margins.
PageMm GetPageMetrics(const DeviceMetrics& d) {
  PageMm page;
  if (d.logPixelsX <= 0 || d.logPixelsY <= 0) return page;
  const std::int32_t width = Round(d.horzRes * 25.4 / d.logPixelsX);
  const std::int32_t height = Round(d.vertRes * 25.4 / d.logPixelsY);
  std::int32_t left = Round(d.physicalOffsetX * 25.4 / d.logPixelsX);
  std::int32_t top = Round(d.physicalOffsetY * 25.4 / d.logPixelsY);
  if (left < 6) left = 5;
  if (top < 6) top = 5;
  page.paper = {0, 0, width, height};
  page.margin = {left, top, width - 2 * left, height - 2 * top};
  return page;
}

void ToDevicePixels(std::int32_t dpiX, std::int32_t dpiY, const PageMm& page, Rect& paper, Margins& margin) {
  // Truncates where GetPageMetrics rounds: 210 mm at 96 dpi is 793.7 and becomes 793.
  const auto x = [dpiX](std::int32_t mm) { return static_cast<std::int32_t>(mm * dpiX / 25.4); };
  const auto y = [dpiY](std::int32_t mm) { return static_cast<std::int32_t>(mm * dpiY / 25.4); };
  paper = {x(page.paper.left), y(page.paper.top), x(page.paper.right), y(page.paper.bottom)};
  margin = {x(page.margin.left), y(page.margin.top), x(page.margin.width), y(page.margin.height)};
}

Fit FitPage(std::int32_t targetWidth, std::int32_t targetHeight, const Rect& paper) {
  Fit fit;
  if (paper.Width() <= 0 || paper.Height() <= 0) return fit;
  // The 0.01 comes off the scale itself, not as a share of it. A 1000 x 1000 paper in 800 x 600
  // gets 0.6 - 0.01 = 0.59, with offsets 105 and 5.
  fit.s = std::min(double(targetHeight) / paper.Height(), double(targetWidth) / paper.Width()) - 0.01;
  fit.ox = static_cast<std::int32_t>((targetWidth - paper.Width() * fit.s + 0.5) * 0.5);
  fit.oy = static_cast<std::int32_t>((targetHeight - paper.Height() * fit.s + 0.5) * 0.5);
  return fit;
}

Rect ContentRect(const Fit& fit, const Margins& m) {
  Rect r;
  r.left = fit.ox + Round(m.left * fit.s);
  r.top = fit.oy + Round(m.top * fit.s);
  r.right = r.left + Round(m.width * fit.s);
  r.bottom = r.top + Round(m.height * fit.s);
  return r;
}

std::int32_t Point(std::int32_t logPixelsY) { return std::max(logPixelsY / 72, 1); }

std::int32_t FontPixels(double s, double points, std::int32_t logPixelsY) {
  return static_cast<std::int32_t>(static_cast<std::int32_t>(s * points * logPixelsY) / 72);
}

std::int32_t BandHeight(std::int32_t lineHeight) { return static_cast<std::int32_t>(1.5 * lineHeight); }

std::int32_t RowsPerPage(std::int32_t height, std::int32_t rowHeight) {
  return rowHeight > 0 ? std::max(height / rowHeight, 1) : 1;
}

// Rounds up, so 7 items at 6 per page need 2 pages.
std::int32_t PagesFor(std::int32_t items, std::int32_t perPage) {
  if (items <= 0 || perPage <= 0) return 0;
  return (items + perPage - 1) / perPage;
}

// The frame count can override the setting: a document of one frame is laid out as Single even at
// 6 per page.
ImageLayout LayoutFor(std::int32_t frameCount, std::int32_t imagesPerPage) {
  if (frameCount == 1 || imagesPerPage == 1) return ImageLayout::Single;
  if (frameCount == 2 || imagesPerPage == 2) return ImageLayout::Pair;
  return ImageLayout::Grid;
}

std::vector<ImageCell> LayoutImages(const ImagePageInput& in) {
  std::vector<ImageCell> cells;
  if (in.frameWidth == 0 || in.frameHeight == 0 || in.imagesPerPage <= 0) return cells;
  // Both ends are inclusive. With 6 per page and frames 2 to 9, page 1 starts at 8 and ends at
  // min(9, 13) = 9, so it holds two cells.
  const std::int32_t first = in.imagePage * in.imagesPerPage + in.firstImage;
  const std::int32_t last = std::min(in.lastImage, first + in.imagesPerPage - 1);
  const double W = in.frameWidth, H = in.frameHeight;
  const std::int32_t Aw = in.areaWidth, Ah = in.areaHeight, gx = in.gapX, gy = in.gapY;
  const ImageLayout layout = LayoutFor(in.frameCount, in.imagesPerPage);
  double s = 0;
  if (layout == ImageLayout::Grid) s = std::min((Aw - gx) / (2 * W), (Ah - 2 * gy) / (3 * H)) - 0.01;
  // A single image takes the pair's height, so it fills at most about half the area.
  else s = std::min(Aw / W, (Ah - gy) / (2 * H)) - 0.01;
  // Gaps that use up the area leave no positive scale, and the page gets no cells.
  if (s <= 0) return cells;
  const std::int32_t cw = static_cast<std::int32_t>(W * s), ch = static_cast<std::int32_t>(H * s);
  const auto put = [&](std::int32_t position, std::int32_t x, std::int32_t y) {
    cells.push_back({position, {x, y, x + cw, y + ch}});
  };
  switch (layout) {
    case ImageLayout::Single:
      if (first <= last) put(first, in.left + (Aw - cw) / 2, in.top + (Ah - ch) / 2);
      break;
    case ImageLayout::Pair: {
      const std::int32_t x = in.left + (Aw - cw) / 2;
      // Centres the block of two, so a lone last frame keeps the upper place.
      std::int32_t y = in.top + (Ah - 2 * ch - gy) / 2;
      if (first <= last) put(first, x, y);
      y += ch + gy;
      if (first + 1 <= last) put(first + 1, x, y);
      break;
    }
    case ImageLayout::Grid: {
      const std::int32_t x0 = in.left + (Aw - 2 * cw - gx) / 2;
      std::int32_t y = in.top + (Ah - 2 * gy - 3 * ch) / 2;
      // Fills row by row from the origin of a full 2 x 3 block; an odd last frame stays on the
      // left. The scale allows for three rows only, so more than 6 per page would run below the
      // area.
      for (std::int32_t position = first; position <= last;) {
        put(position++, x0, y);
        if (position > last) break;
        put(position++, x0 + cw + gx, y);
        y += ch + gy;
      }
      break;
    }
  }
  return cells;
}

namespace {

// The byte offset just past the first `count` characters of UTF-8 text (its size when shorter).
std::size_t PastCharacters(const std::string& s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < count; ++n) {
    // Steps over the lead byte, then over its continuation bytes (10xxxxxx), so a two-byte letter
    // counts once.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

}  // namespace

std::string CellText(const std::string& utf8) { return utf8.substr(0, PastCharacters(utf8, 511)); }

std::string ValueCellText(const std::string& utf8Value) {
  // Equality means that 255 characters reached the end; a value of 300 leaves just the blank.
  const bool shortValue = PastCharacters(utf8Value, 255) == utf8Value.size();
  return CellText(shortValue ? " " + utf8Value : std::string(" "));
}

}  // namespace tavren::viewer::printing
