// Reading a file's elements for the header tools.
#include "viewer/header/HeaderRead.h"

namespace tavren::header {

bool ReadElements(dicom::MCDicom& ds, const std::string& path) {
    ds.leaveLargeValues = true;
    const bool read = ds.OpenDirect(path);
    ds.leaveLargeValues = false;
    return read;
}

bool ReadElements(imaging::MCDicomFile& file, const std::string& path) {
    file.dicom.leaveLargeValues = true;
    const bool read = file.OpenDirect(path, false);
    file.dicom.leaveLargeValues = false;
    return read;
}

}  // namespace tavren::header
