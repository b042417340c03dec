#pragma once

#include "viewer/imaging/MCBitmap.h"

#include <QImage>

class QPainter;

namespace tavren::imaging {

class MCDicomFile;

// The one conversion of a bitmap to what the screen, previews and exports
// show: a 24-bit RGB image through the display window, the inversion of
// MONOCHROME1 data, the data set's VOI LUT and Pixel Padding Value, and the
// bitmap's colour map. A null image when the bitmap has no pixels or memory
// runs out. Colour (24 and 32 bits, palette entries, 16-bit colour tables)
// goes through the display window only with `windowColour`, which the viewers
// set once the user has changed the window: until then it shows as stored.
QImage MCBitmapToGdiplusBitmap(const MCBitmap& bitmap, const MCDicomFile* file, bool invert, bool useVoiLut,
                               bool windowColour = false);

// `image` (one pixel per stored pixel) drawn to the shape of pixels `aspect` times as high as
// wide: made taller for an aspect above 1, wider below, each stored pixel repeated (nearest
// neighbour, as the views draw). The image itself for square pixels.
QImage ShownWithPixelAspect(const QImage& image, double aspect);
// The size ShownWithPixelAspect gives an image of `stored` size.
QSize ShownSizeWithPixelAspect(QSize stored, double aspect);

// The same pixels as an opaque 32-bit image (Format_RGB32), the form the
// screen paints with a plain copy; layers draw through this one, so a window
// drag pays no per-pixel conversion at paint time.
QImage MCBitmapToScreenImage(const MCBitmap& bitmap, const MCDicomFile* file, bool invert, bool useVoiLut,
                             bool windowColour = false);

// Paints the frame's pixels in `source` 1:1, the first at `at` (painter
// coordinates), converting them straight into the painter's image and only
// where its clip lets it paint: the pixels MCBitmapToScreenImage drawn there
// gives, without a frame-sized image in between (a window drag on a large
// frame then writes each shown pixel once). False, with nothing painted, where
// a plain write could not stand for drawing that image: a painter on anything
// but a 32-bit raster image, scaled or rotated, half transparent or in another
// composition mode, or a source outside the frame.
bool PaintScreenImage(QPainter& painter, QPoint at, const QRect& source, const MCBitmap& bitmap,
                      const MCDicomFile* file, bool invert, bool useVoiLut, bool windowColour = false);

}  // namespace tavren::imaging
