#include "client/imaging/PictureFile.h"

#include <QImageWriter>

namespace tavren::client {

bool WritePng(const QImage& picture, const std::string& path)
{
    if (picture.isNull())
        return false;
    QImageWriter writer(QString::fromStdString(path), "png");
    // Qt maps quality q to zlib level (100 - q) * 9 / 91: 33 is level 6, zlib's and libpng's own
    // default; Qt's own default packs harder at several times the cost.
    writer.setQuality(33);
    return writer.write(picture.allGray() ? picture.convertToFormat(QImage::Format_Grayscale8) : picture);
}

}  // namespace tavren::client
