#pragma once

// Whether an image received again holds what the archive stored of it before: the same values,
// whatever transfer syntax each copy is in. Forwarding sends an image again only when it changed.

#include "DicomDataSet.h"

#include <string>

namespace tavren::dicom {

// True when the file holds the values `image` holds: every element of the data set (the file
// meta information, group lengths and trailing padding aside) with the same value, text values
// without their trailing padding and a value representation the other copy's syntax did not
// carry (UN where the other names it) read by its bytes; pixels compared by their bytes where
// both copies hold them alike, else decoded a frame at a time and compared with the samples of
// a pixel together, so that colour by plane and its copy coded by pixel (their Planar
// Configurations differing) are the same pixels. False when a value differs, and also when it
// cannot be told (a file that does not read, a frame that does not decode or is too large to
// decode in memory): the caller then takes the image as changed. Values left in their file (a
// received image's pixels, the stored file's) are read a piece at a time.
bool sameValuesAsFile(const DicomDataSet& image, const std::string& path);

}  // namespace tavren::dicom
