#pragma once

#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDib.h"

class QImage;

namespace tavren::imaging {

// Raster images (BMP, JPEG, PNG, GIF, TIFF ...) to bitmaps. Every format is
// first brought to 24-bit RGB, so transparency, palettes and 1- or 16-bit
// samples come out as the picture looks (transparent parts over black).

// A new 24-bit bitmap; empty for no image or when memory runs out. Never throws.
MCBitmap CreateFromGdiplus(const QImage* image);
// The holder receives a 24-bit DIB of the image (none for no image).
void CreateDibFromGdiplus(MCDib& holder, const QImage* image);

}  // namespace tavren::imaging
