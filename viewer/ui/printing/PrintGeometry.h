#pragma once
// The page geometry of the viewer's printouts, apart from any window or printer so that it can be
// checked by itself: the page and its margins in millimetres from the printer's metrics, the page
// fitted into a target (the preview's client area, or the printable area at 99 %), the content
// rectangle with its header and footer bands, the rows of the file-header table and the cells of
// the single, pair and grid image layouts. Integer arithmetic truncates as the printouts always
// have, so a page looks the same in the preview and on paper.

#include <cstdint>
#include <string>
#include <vector>

namespace tavren::viewer::printing {

// What a device tells about itself: pixels per inch, the printable area in pixels and its offset
// from the paper's edge.
struct DeviceMetrics {
  std::int32_t logPixelsX = 96, logPixelsY = 96;
  std::int32_t horzRes = 0, vertRes = 0;
  std::int32_t physicalOffsetX = 0, physicalOffsetY = 0;
};

// left, top, right, bottom.
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The margin rectangle keeps two extents: left and top margins, printable width and height.
struct Margins {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Margins&) const = default;
};

struct PageMm {
  Rect paper;      // (0, 0, width, height)
  Margins margin;  // (left, top, width - 2 left, height - 2 top)
};

// Paper size in millimetres; margins of the physical offset when that is 6 mm or more, else 5 mm.
PageMm GetPageMetrics(const DeviceMetrics& printer);
// Millimetres to pixels of a device of the given resolution, each value truncated.
void ToDevicePixels(std::int32_t logPixelsX, std::int32_t logPixelsY, const PageMm& page, Rect& paper, Margins& margin);

struct Fit {
  double s = 0;
  std::int32_t ox = 0, oy = 0;
};
// The page (in device pixels) scaled to 1 % less than fills the target and centred in it.
Fit FitPage(std::int32_t targetWidth, std::int32_t targetHeight, const Rect& paper);
// floor(v + 0.5) as the page geometry rounds.
std::int32_t Round(double v);
// The content rectangle of a fitted page before the bands take their share.
Rect ContentRect(const Fit& fit, const Margins& margin);
// One point of a device: trunc(dpi / 72), never below one pixel so that a rule still shows.
std::int32_t Point(std::int32_t logPixelsY);
// Font height in pixels for `points` at scale s: trunc(trunc(s * points * dpi) / 72).
std::int32_t FontPixels(double s, double points, std::int32_t logPixelsY);

// The band heights of one line height h: the header band takes trunc(1.5 h) off the top, the
// footer band trunc(1.5 h) off the bottom.
std::int32_t BandHeight(std::int32_t lineHeight);

// Table rows that fit `height` pixels at `rowHeight` each; at least one, so that a page too short
// for a row still prints one row per page.
std::int32_t RowsPerPage(std::int32_t height, std::int32_t rowHeight);
std::int32_t PagesFor(std::int32_t items, std::int32_t perPage);

enum class ImageLayout { Single, Pair, Grid };
ImageLayout LayoutFor(std::int32_t frameCount, std::int32_t imagesPerPage);

struct ImageCell {
  std::int32_t position = 0;  // frame position in the document's order
  Rect cell;
};

// The frames of the image page `imagePage` (0 for the first page after the header pages) and
// where they go. The area starts at (left, top) and measures areaWidth x areaHeight; gaps are half
// a centimetre; every cell has the size of the current frame (frameWidth x frameHeight) scaled.
struct ImagePageInput {
  std::int32_t frameCount = 0, imagesPerPage = 1, firstImage = 0, lastImage = 0, imagePage = 0;
  std::int32_t left = 0, top = 0, areaWidth = 0, areaHeight = 0, gapX = 0, gapY = 0;
  std::uint32_t frameWidth = 0, frameHeight = 0;
};
std::vector<ImageCell> LayoutImages(const ImagePageInput& in);

// The file-header table's texts (UTF-8). A cell holds at most 511 characters: a longer text is cut
// to fit, never split inside a character. The value column is " " and the value when the value is
// shorter than 256 characters, else " " alone.
std::string CellText(const std::string& utf8);
std::string ValueCellText(const std::string& utf8Value);

}  // namespace tavren::viewer::printing
