#pragma once
// Frames on the screen: the display image drawn into a tile with the image information overlay
// (patient and study lines, frame and window line, orientation labels, modality detail lines),
// and square previews for thumbnails and dialogs.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tavren::imaging {
class MCBitmap;
class MCDicomFile;
}  // namespace tavren::imaging

namespace tavren::viewer {

struct MCOverlayDetail {
  std::string prefix;
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  std::string suffix;
};
using MCOverlayDetails = MCOverlayDetail[13];

// The detail set of a file: the profile's "<Modality>Details" section when it names any detail,
// else the defaults (CT and MR have their own lines 4 to 9).
void GetOverlayDetails(MCOverlayDetails& details, const imaging::MCDicomFile* file);
void LoadOverlayDetails(const imaging::MCDicomFile* file, MCOverlayDetails& details);
// The stored lines of one "<Modality>Details" section (none read: all empty), the defaults of a
// section (CT and MR sections, in any case, have their own lines 5 to 10), and the 13 values
// "%s|%d|%d|%s" written back with group and element as signed 16-bit numbers.
void ReadOverlayDetails(const std::string& section, MCOverlayDetails& details);
void DefaultOverlayDetails(const std::string& section, MCOverlayDetails& details);
void SaveOverlayDetails(const std::string& section, const MCOverlayDetails& details);
// A line the overlay shows: an element, or a fixed text in the suffix.
bool OverlayDetailInUse(const MCOverlayDetail& detail);

// Draws `source` of the display image into `dest`, then the overlay when asked and a file is given.
void DrawGdiplusBitmap(QPainter* painter, std::int32_t frameIndex, std::int32_t centre,
                       std::int32_t width, const QRect& dest, const QRectF& source,
                       const QImage& display, bool overlay, double zoom,
                       imaging::MCDicomFile* file);
// The overlay's texts with their top-left corners, in drawing order.
struct OverlayText {
  std::string text;
  int x = 0, y = 0;
};
struct OverlayLayout {
  int pixelSize = 0;  // 0: nothing is drawn
  QFont font;
  QColor color;
  std::vector<OverlayText> texts;
};
// The overlay at the size its text has in the image (the size table or the annotation font's
// height, times the zoom); none (pixel size 0) when that is under 2 pixels.
OverlayLayout ComposeImageInfoOverlay(std::int32_t frameIndex, imaging::MCDicomFile* file,
                                      std::int32_t centre, std::int32_t width, QRect area, double zoom);
// Frame index -1 draws only the patient and study lines, in the overlay colour's solid brush.
void DrawImageInfoOverlay(QPainter* painter, std::int32_t frameIndex, imaging::MCDicomFile* file,
                          std::int32_t centre, std::int32_t width, QRect area, double zoom);

// An N x N picture of the bitmap, the image centred on black, its pixels drawn `aspect` (a pixel's
// height over its width) times as high as wide; without `aspect`, the shape of the pixels of the
// file's first frame (square without a file). False (target black) without a bitmap.
bool RenderFramePreview(const imaging::MCDicomFile* file, const imaging::MCBitmap* bitmap,
                        QImage& target, int size, std::optional<double> aspect = std::nullopt);

}  // namespace tavren::viewer
