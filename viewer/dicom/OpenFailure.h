#pragma once
// Why a file could not be opened, in words a user can act on: it is missing, a folder, unreadable,
// empty, not DICOM, damaged or truncated, or its pixels are in a form the viewer cannot decode.
// Worked out after the open failed, by looking at the file again.

#include <string>

namespace tavren::dicom {

class MCDicom;

// The reason, starting in lower case so that it follows "cannot open FILE: ".
std::string DescribeOpenFailure(const std::string& path);
// What keeps a data set's pixels from being decoded as far as its attributes tell ("JPEG-LS
// Lossless", "32 bits allocated", "transfer syntax UID"); empty when they tell nothing.
std::string DescribePixelForm(const MCDicom& ds);

}  // namespace tavren::dicom
