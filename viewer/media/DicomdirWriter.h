#pragma once
// Writes the media directory "DICOMDIR" of a set of files into their root folder, its records
// keyed as the standard's hierarchy keys them: one PATIENT record per Patient ID, one STUDY per
// Study Instance UID, one SERIES per Series Instance UID, each filled from the header of the first
// readable file it covers, and one record per file of the type of its object's class (IMAGE,
// SR DOCUMENT, KEY OBJECT DOC, PRESENTATION, ENCAP DOC, WAVEFORM, RT PLAN...). A file's record
// names the file as it lies under the root (its folders and its own name), and such a name must
// keep the File ID rule (kFileIdRule): a readable file named otherwise refuses the whole
// directory, since readers and discs rely on it. A file whose name leaves the root cannot be read
// and gets no record. Every element a record requires is written: empty when the file lacks it
// and may be empty, else with a stand-in (a file without patient ID is listed under "NOID<n>",
// one without study date under the date of its series, acquisition or content).

#include "viewer/media/FolderSearch.h"

#include <string>

namespace tavren::media {

class MCStudyList;

// Whether a directory record type is one of an object below a series that names its file (IMAGE,
// SR DOCUMENT, PRESENTATION...: those this writer writes), compared without regard to case.
bool IsObjectRecordType(const std::string& type);

// The DICOMDIR of the files of a study list, in the list's order (the records do not follow the
// list's own grouping). True when it was written completely. It replaces an old one only once it
// is whole: on any failure (why says which, a refused file by its name) the old file stays as it
// was. Files that cannot be read at write time get no record, nor do the nodes none of whose files
// can be read.
bool WriteDicomdir(const MCStudyList& list, const std::string& fileSetId = "QUARNETIX", std::string* why = nullptr);

// The DICOMDIR of every DICOM file of the folder a study list was loaded from (its subfolders
// too when recursive), the files the list leaves out (waveforms) included; the caller has made
// sure the list holds a patient. As WriteDicomdir otherwise.
bool WriteFolderListDicomdir(const MCStudyList& list, bool recursive, const std::string& fileSetId,
                             std::string* why = nullptr);

// The DICOMDIR of every DICOM file under `folder` (as the folder search finds them), written into
// that folder with the given File-set ID. False when no image could be read or the write failed.
bool WriteFolderDicomdir(const std::string& folder, const std::string& fileSetId, std::string* why = nullptr);

// The DICOMDIR of exactly these files (names under `folder` as the lists keep them, for example
// "STU00001\SER00001\I00001"), written into that folder: a folder that holds other files too
// lists only the ones named. Without a readable image it is a directory without records.
bool WriteFilesDicomdir(const std::string& folder, const FileNameList& names, const std::string& fileSetId,
                        std::string* why = nullptr);

}  // namespace tavren::media
