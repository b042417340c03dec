/*
 * Turns a picture file into a single-frame, uncompressed 8-bit image inside an existing data set.
 * Qt decodes the file and converts it to one of two fixed layouts, the rows are packed into one
 * buffer, and the attributes describing that buffer are written before it goes in as Pixel Data. A
 * file that does not load returns before the data set is touched.
 */
#include "DicomBitmap.h"

#include "DicomCalls.h"
#include "DicomDataSetImpl.h"

#include <QImage>
#include <QString>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <vector>

namespace tavren::dicom {

bool DicomImportBitmap(DicomDataSet& image, const std::string& path, std::string* error) {
  try {
    QImage picture;
    if (!picture.load(QString::fromStdString(path))) {
      if (error) *error = "cannot read a picture from " + path;
      return false;
    }
    const bool grey = picture.isGrayscale();
    picture = picture.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const int samples = grey ? 1 : 3;
    const int rows = picture.height(), columns = picture.width();
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * samples;
    // Qt may pad its scan lines, while Pixel Data has none between rows, so rows are copied one by
    // one. The total is rounded up to the even length DICOM requires: a 3 by 3 grey picture has 9
    // bytes and gets a tenth, zero.
    std::vector<Uint8> pixels(rowBytes * rows + (rowBytes * rows) % 2, 0);
    for (int y = 0; y < rows; ++y) {
      const uchar* line = picture.constScanLine(y);
      std::copy(line, line + rowBytes, pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
    }

    DcmDataset* ds = image.impl().dataset();
    // An attribute that is present but empty is filled as well; a value already there wins.
    auto ensure = [&](const DcmTagKey& key, const std::string& value) {
      if (!ds->tagExists(key) || image.getString(key.getGroup(), key.getElement()).empty())
        ds->putAndInsertString(key, value.c_str());
    };
    ensure(DCM_StudyInstanceUID, DicomNewUID());
    ensure(DCM_SeriesInstanceUID, DicomNewUID());
    ensure(DCM_SOPInstanceUID, DicomNewUID());
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ensure(DCM_Modality, "OT");
    ensure(DCM_ConversionType, "WSD");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(samples));
    ds->putAndInsertString(DCM_PhotometricInterpretation, grey ? "MONOCHROME2" : "RGB");
    // Planar Configuration belongs to images with several samples; 0 means R, G, B pixel by pixel,
    // as Format_RGB888 stores them.
    if (grey)
      ds->findAndDeleteElement(DCM_PlanarConfiguration);
    else
      ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // A frame count left from an earlier image would contradict the one picture stored here.
    ds->findAndDeleteElement(DCM_NumberOfFrames);
    if (ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).bad()) {
      if (error) *error = "cannot set the pixel data";
      return false;
    }
    image.impl().pixelJob.reset();
    ++image.impl().changes;
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace tavren::dicom
