#pragma once
// How the header tools read a file: its elements whole, each value longer than
// MCDicom::kLargeValueBytes (Pixel Data's frames and fragments among them) left where it lies in
// the file, so that listing, showing and comparing the elements of a file of any size costs its
// elements, not its bytes. What is read so is only shown: it is never written back.

#include "MCDicom.h"
#include "viewer/imaging/MCDicomFile.h"

#include <string>

namespace tavren::header {

bool ReadElements(dicom::MCDicom& ds, const std::string& path);
bool ReadElements(imaging::MCDicomFile& file, const std::string& path);

}  // namespace tavren::header
