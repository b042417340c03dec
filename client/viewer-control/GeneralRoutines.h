#pragma once
// GeneralRoutines: the listing of an image's data elements that the image information window
// shows, one line per element with CR LF line ends, sequences expanded item by item with one ">"
// per nesting depth. Widget-free, so the developer tool prints the same text.

#include "client/imaging/DicomAttributes.h"

#include <QString>

#include <cstdint>
#include <string>

namespace tavren::client::GeneralRoutines {

// The number's last four hexadecimal digits, upper case, zero-padded.
QString Hex4(std::int32_t number);

// Appends the lines of every element of `attributes` to `text`, each starting with `prefix`:
// "(GGGG,EEEE) : ", the dictionary description padded or cut to 30 characters, ": ", then the
// value; group 7FE0 shows "Pixel data" without reading its value. Values past the 33rd are
// summed up as "Array of <upper bound> elements" (values counted from 0).
void AttributesToText(QString& text, const QString& prefix, const DicomAttributes& attributes);

// The elements of any DICOM object read from a file, a report without pixels as well as an
// image; an empty collection with the reason when the file cannot be read.
DicomAttributes ReadObject(const std::string& path, std::string* error);

}  // namespace tavren::client::GeneralRoutines
