#pragma once
// Finds the files of a folder that may hold DICOM data, by name alone: no extension, a numeric
// extension, a known DICOM extension or a modality code. Nothing is opened here.

#include <cstddef>
#include <string>
#include <vector>

namespace tavren::media {

// Names relative to the searched folder, folders separated by "\" (SERIES1\IM0001).
using FileNameList = std::vector<std::string>;

struct ModalityCode {
    int id;
    const char* code;
    const char* description;
};
inline constexpr std::size_t kModalityCodeCount = 46;
extern const ModalityCode kModalityCodes[kModalityCodeCount];

void ClearFileNameList(FileNameList& names);
void DeleteFileNameList(FileNameList& names);
// Empty text when the index is out of range.
std::string GetFileNameAt(const FileNameList& names, std::size_t index);

// Whether a relative name (prefix included) passes the extension rule.
bool IsDicomFileName(const std::string& relativeName);
// "DICOMDIR" and "DICOMDIR.OLD" in any letter case: never listed, never entered.
bool IsDirectoryFileName(const std::string& name);

// Clears `names` and fills it from `folder` (and its subfolders when `recursive`); true when at
// least one name was found. The current folder is never changed. `special`, when given, gets the
// names of the pipes, devices and sockets passed over (as the files would be named).
bool SearchDicomFiles(FileNameList& names, const std::string& folder, bool recursive,
                      FileNameList* special = nullptr);

// Appends the names of one folder (`prefix` is empty or ends in "\") and, when recursive, of its
// subfolders: the folder's own files first, in name order without regard to case, then each
// subfolder in ordinal order. Links to folders are neither entered nor listed; a folder that
// cannot be read adds nothing. Pipes, devices and sockets are never opened: `special`, when
// given, gets their names.
void SearchFolderForFiles(FileNameList& names, const std::string& folder, const std::string& prefix,
                          const std::string& pattern, bool recursive, FileNameList* special = nullptr);

// How deep a disc's folders are searched for its DICOMDIRs: a disc nested deeper than any burner
// writes is taken as damaged there.
constexpr int kMaxDiscDepth = 32;

// The DICOMDIRs of the file sets in `folder`, as names relative to it ("DICOMDIR",
// "P1 burn 01022024093000\DICOMDIR"): the folder's own DICOMDIR (any letter case) when it has
// one, which makes all of it one file set; else those of its subfolders, each searched the same
// way, down to `depth` levels below `folder`. A multi-patient disc is such a folder: one subfolder
// per patient, each complete with its own DICOMDIR. Subfolders in ordinal order; links to folders
// are not entered, and a name holding "\" is passed over as the file search passes it over.
// WithoutDicomdir, when given, gets the subfolders that hold DICOM files (by their preamble, at
// any depth) but no DICOMDIR, named as the DICOMDIRs are ("P2 burn 01022024093000"), whether or
// not any file set was found: their images are in no file set, and a reader names them rather
// than leave them out unseen. A folder with a DICOMDIR of its own has none.
FileNameList FindFileSetDicomdirs(const std::string& folder, int depth, FileNameList* withoutDicomdir = nullptr);

}  // namespace tavren::media
