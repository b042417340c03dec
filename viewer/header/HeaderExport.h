#pragma once
// The header text export ("%s-Header.txt"): every top-level element of a data set and everything
// nested in it, one line each, as UTF-16LE after the byte order mark FF FE with CR LF line ends.
// The header list, the directory browser and the open-by-header export all write this one format.

#include "MCDicom.h"

#include <string>

namespace tavren::header {

// The export's text (UTF-8, CR LF), whatever a list shows: each top-level element in stored order
// under the character set of the first top-level (0008,0005).
std::string HeaderText(dicom::MCDicom& ds);

// The base of a proposed export name: the file name up to its last "."; the whole name when that
// leaves nothing (no dot, or only a leading one).
std::string HeaderExportBase(const std::string& fileName);
// HeaderExportBase followed by "-Header.txt".
std::string HeaderExportName(const std::string& fileName);

// Writes HeaderText to `path` under a temporary name in its folder renamed over the old file (also
// a read-only one); false leaves the old file as it was.
bool WriteHeaderText(const std::string& path, dicom::MCDicom& ds);

}  // namespace tavren::header
