#pragma once

#include "DicomDataSet.h"

#include <string>

namespace tavren::dicom {

// Puts the picture of a bitmap file (8-bit grey or 24-bit colour, in any
// format the image reader knows, "BMP" among them) into the data set as a
// secondary capture image: its pixel attributes and Pixel Data, SOP Class,
// Modality and Conversion Type. The attributes the data set holds already
// stay; the UIDs it lacks are made new. False with the reason when the file
// cannot be read as a picture.
bool DicomImportBitmap(DicomDataSet& image, const std::string& path, std::string* error = nullptr);

}  // namespace tavren::dicom
