#pragma once
// Writes the media directory "DICOMDIR" of a study list into the list's root folder: one
// PATIENT, STUDY and SERIES record per node and one IMAGE record per file, each filled from the
// header of the first readable file it covers.

namespace tavren::media {

class MCStudyList;

// True when the DICOMDIR was written completely. It replaces an old one only once it is whole:
// on any failure the old file stays as it was. Files that cannot be read at write time get no
// record, nor do the nodes none of whose files can be read.
bool WriteDicomdir(const MCStudyList& list);

}  // namespace tavren::media
