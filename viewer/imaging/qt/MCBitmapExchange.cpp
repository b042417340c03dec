/*
 * Copies a Qt image into the viewer's own 24-bit forms, an MCBitmap or a DIB. Both paths flatten
 * the image through AsRgb and then copy it row by row, because source and target rows can differ
 * in length. The bitmap is filled from the top row down, the DIB from the bottom row up with red
 * and blue swapped.
 */
#include "viewer/imaging/qt/MCBitmapExchange.h"

#include <QImage>

#include <cstring>

namespace tavren::imaging {

namespace {

// RGB bytes of the picture as it looks on the viewer's black background.
QImage AsRgb(const QImage& image)
{
    if (image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGB888);
    return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

MCBitmap CreateFromGdiplus(const QImage* image)
{
    try {
        if (!image || image->isNull())
            return MCBitmap();
        const QImage rgb = AsRgb(*image);
        if (rgb.isNull())
            return MCBitmap();
        MCBitmap bitmap = MCBitmap::CreateFromPixels(nullptr, 24, rgb.width(), rgb.height(), false, 128, 256);
        if (!bitmap.GetBlock())
            return bitmap;
        std::uint8_t* bits = bitmap.GetBits();
        const std::size_t row = static_cast<std::size_t>(bitmap.GetRowBytes());
        // Only pixel bytes are copied: at width 5 that is 15, though Qt's scan line takes 16.
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(bits + y * row, rgb.constScanLine(y), 3 * static_cast<std::size_t>(rgb.width()));
        // This header is a local copy, so the new range reaches the block only through Write.
        MCBitmapHeader h = bitmap.GetHeader();
        h.minimum = 0;
        h.maximum = 255;
        h.Write(bitmap.GetBlock());
        return bitmap;
    } catch (const std::exception&) {
        return MCBitmap();
    }
}

void CreateDibFromGdiplus(MCDib& holder, const QImage* image)
{
    if (!image || image->isNull()) {
        holder.Reset();
        return;
    }
    const QImage rgb = AsRgb(*image).rgbSwapped();  // DIB pixels are blue, green, red
    MCPixelBlock dib = NewDib24(rgb.width(), rgb.height());
    bool noTable;
    std::uint8_t* bits = GetDibBits(dib.get(), noTable);
    const std::size_t row = static_cast<std::size_t>(GetDibRowBytes(dib.get()));
    for (int y = 0; y < rgb.height(); ++y) {
        // In a picture 3 rows high, row 0 lands in DIB row 2.
        std::uint8_t* d = bits + static_cast<std::size_t>(rgb.height() - 1 - y) * row;
        // The copy may stop short of the row's end, so clearing first leaves zeros there.
        std::memset(d, 0, row);
        std::memcpy(d, rgb.constScanLine(y), 3 * static_cast<std::size_t>(rgb.width()));
    }
    holder.Reset(std::move(dib));
}

}  // namespace tavren::imaging
