#pragma once
// The viewer's index of a set of DICOM files as patients, studies, series and files, built from
// a folder search or from the directory records of a DICOMDIR. It holds no pixel data and no
// open files: a file node keeps its name relative to the root folder (components separated by
// "\"), its instance number and the memory the opened file is expected to take.

#include "viewer/dicom/MCDicom.h"
#include "viewer/media/FolderSearch.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavren::imaging {
class MCDicomFile;
}

namespace tavren::media {

using dicom::MCDicom;
using dicom::MCDicomTag;
using imaging::MCDicomFile;

class MCStudyList;
class MCPatientEntry;
class MCStudyEntry;
class MCSeriesEntry;

class MCFileEntry {
public:
    explicit MCFileEntry(MCSeriesEntry* owner);

    const std::string& GetFileName() const { return fileName; }
    const std::string& GetImageType() const { return imageType; }
    std::string GetRootFolder() const;
    // The native path of the file under the root folder; empty when its name is refused.
    std::string GetFullPath() const;

    // The IMAGE record (DICOMDIR load), the list's own record shared with the list's copies, as
    // records never change once read; none for a folder load.
    std::shared_ptr<const MCDicom> header;
    MCSeriesEntry* series;
    std::string fileName;
    std::string imageType;
    uint32_t instanceNumber = 0;
    uint64_t memoryEstimate = 0;
    // What opening the file in a document holds (OpenedFileBytes of its header), where its header
    // was read for the list; 0 otherwise.
    uint64_t openingBytes = 0;
};

// What opening a file in a document holds: its pixels as decoded (with a compressed file's
// fragments), its elements twice (the file and the copy its frames' items share) and, for each
// frame, the frame's item, layer and bitmap. A frame of a small image costs far more than its
// pixels.
uint64_t OpenedFileBytes(const MCDicom& header);
// What a file whose header was not read holds beside the pixels of its memory estimate: a few
// dozen elements and one frame.
uint64_t UnreadFileOverhead();
// What each document holds whatever its series: its windows, view and working data sets (the
// documents of a list share the list).
uint64_t DocumentOverhead();
// The thumbnails of the frames of the one document the thumbnails pane shows.
uint64_t ShownThumbnailsBytes(std::size_t frames);

class MCSeriesEntry {
public:
    explicit MCSeriesEntry(MCStudyEntry* owner);

    bool AddFile(MCDicomFile& file, const MCDicom* seriesTemplate);
    // Appends a file node with a copy of `fileHeader` (none without one); the total size is left
    // as it is.
    void AddFileEntry(const MCDicom* fileHeader, const std::string& name, uint32_t instance);
    // The same with a directory record itself as the node's header.
    void AddRecordEntry(std::shared_ptr<const MCDicom> record, const std::string& name, uint32_t instance);
    void RemoveFile(std::size_t index);
    void CopyFrom(const MCSeriesEntry& other);
    void Clear();

    std::size_t GetFileCount() const { return files.size(); }
    MCFileEntry* GetFile(std::size_t index) const { return index < files.size() ? files[index].get() : nullptr; }
    std::string GetFileName(std::size_t index) const;
    std::string GetImageType(std::size_t index) const;
    uint64_t GetTotalSize();
    std::string GetPatientName() const;
    std::string GetStudyDescription() const;
    const std::string& GetSeriesDescription() const { return seriesDescription; }
    const std::string& GetFrameOfReferenceUID() const { return frameOfReferenceUID; }
    std::string GetRootFolder() const;

    const MCDicom* directoryRecord = nullptr;
    MCStudyEntry* study;
    std::string seriesInstanceUID;
    std::string seriesNumber;
    std::string frameOfReferenceUID;
    std::string seriesDescription;
    std::string modality;
    uint64_t totalSize = 0;
    // Set where a DICOMDIR listed this series' files together with another patient's and they were
    // parted by the patient each file holds (FollowFilesOwnValues): file names alone would not tell
    // the two patients' documents apart, so the series is titled by its patient.
    bool partedFromOtherPatient = false;
    std::vector<std::unique_ptr<MCDicomTag>> keptTags;
    std::vector<std::unique_ptr<MCFileEntry>> files;

private:
    void AppendFile(std::unique_ptr<MCFileEntry> node);
};

class MCStudyEntry {
public:
    explicit MCStudyEntry(MCPatientEntry* owner);

    bool AddFile(MCDicomFile& file, const MCDicom* seriesTemplate);
    void CopyFrom(const MCStudyEntry& other);
    // The texts and image attributes of `other` with a deep copy of its series at `index` only.
    void CopySeries(const MCStudyEntry& other, std::size_t index);
    void Clear();

    std::size_t GetSeriesCount() const { return series.size(); }
    MCSeriesEntry* GetSeries(std::size_t index) const
    {
        return index < series.size() ? series[index].get() : nullptr;
    }
    std::string GetPatientName() const;
    const std::string& GetStudyDescription() const { return studyDescription; }
    std::string GetRootFolder() const;

    const MCDicom* directoryRecord = nullptr;
    MCPatientEntry* patient;
    std::vector<std::unique_ptr<MCSeriesEntry>> series;
    std::string studyDate;
    std::string studyID;
    std::string studyInstanceUID;
    std::string studyDescription;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t bitsAllocated = 0;
    int32_t bitsStored = 0;
    int32_t highBit = 0;

private:
    void CopyTexts(const MCStudyEntry& other);
};

class MCPatientEntry {
public:
    explicit MCPatientEntry(MCStudyList* owner);

    bool AddFile(MCDicomFile& file, const MCDicom* seriesTemplate);
    void CopyFrom(const MCPatientEntry& other);
    // Name and ID of `other` with a deep copy of its study at `index` only.
    void CopyStudy(const MCPatientEntry& other, std::size_t index);
    void Clear();

    std::size_t GetStudyCount() const { return studies.size(); }
    MCStudyEntry* GetStudy(std::size_t index) const
    {
        return index < studies.size() ? studies[index].get() : nullptr;
    }
    const std::string& GetPatientName() const { return patientName; }
    std::string GetRootFolder() const;

    const MCDicom* directoryRecord = nullptr;
    MCStudyList* list;
    std::vector<std::unique_ptr<MCStudyEntry>> studies;
    std::string patientName;
    std::string patientID;
};

// The documents opened from one list share it (a disc's list of 150,000 files is held once, not
// once for each of its series' documents): a list held by a shared_ptr hands itself out through
// weak_from_this. What a document changes of its own (the series it shows) it keeps itself.
class MCStudyList : public std::enable_shared_from_this<MCStudyList> {
public:
    MCStudyList() = default;
    ~MCStudyList() { Clear(); }
    MCStudyList(const MCStudyList&) = delete;
    MCStudyList& operator=(const MCStudyList&) = delete;

    // Deletes patients, directory records and the unreadable files and resets the selection; the
    // root folder stays.
    void Clear();
    void LoadFolder(const std::string& folder, bool recursive, const std::string& templatePath);
    void AddFiles(const FileNameList& names, const std::string& templatePath);
    void LoadDicomdir(const std::string& dicomdirName, const std::string& folder);
    // One list of the file sets whose DICOMDIRs are named, relative to `folder`, in `dicomdirs`
    // (FindFileSetDicomdirs): each set's patients in turn, its file names prefixed with its own
    // folder, so that every name stays relative to `folder`. A DICOMDIR that cannot be opened is
    // put among the unreadable files.
    void LoadFileSets(const std::string& folder, const FileNameList& dicomdirs);
    void BuildFromDicomdirFile(const MCDicomFile& dicomdir, const std::string& folder);
    // The same, with the records taken out of a DICOMDIR read for the list alone rather than
    // copied: a disc's index is held once.
    void BuildFromDicomdirFile(MCDicomFile&& dicomdir, const std::string& folder);
    void BuildFromDirectoryRecords();
    // Puts each listed file whose own Patient ID, Study or Series Instance UID differs from its
    // records' (or, where a record gives none, from that of the first file under it; an empty
    // Patient ID differs from any other, and from another empty one of another Patient Name)
    // under a patient, study and series of its own values (found or made), so that no series
    // mixes patients, studies or series; each such file is named in indexDisagreements.
    // Files that cannot be read stay where their records put them.
    void FollowFilesOwnValues();

    const std::string& GetFolder() const { return rootFolder; }
    std::size_t GetPatientCount() const { return patients.size(); }
    MCPatientEntry* GetPatient(std::size_t index) const
    {
        return index < patients.size() ? patients[index].get() : nullptr;
    }
    // The series at a running index over all series, patients first, then studies, then series.
    MCSeriesEntry* GetSeriesAt(int32_t index) const;
    // The series of the list, over all patients and studies.
    std::size_t GetSeriesCount() const;
    // The memory that opening every series of the list as a document is expected to take, worked
    // out from what the list holds without reading a file: for each series a document
    // (DocumentOverhead) and for each file its own openingBytes, else those of its series' first
    // file whose header the load read, else its memory estimate with UnreadFileOverhead; and once
    // the thumbnails of the longest series, as the document shown holds them.
    uint64_t OpeningEstimate() const;
    bool Select(uint32_t patient, uint32_t study, uint32_t series);
    MCSeriesEntry* GetSelectedSeries() const;
    void RemovePatient(const MCPatientEntry* patient);
    void RemoveStudy(const MCStudyEntry* study);
    void RemoveSeries(const MCSeriesEntry* series);
    void CopyFrom(const MCStudyList& other);
    void CopyPatientSubset(uint32_t patient, uint32_t study, uint32_t series, const MCStudyList& source);

    std::string rootFolder;
    // Whether a DICOMDIR's every object record that names a file (a report, a presentation
    // state...) is listed, as an import sends them, rather than its images alone, as the viewer
    // opens them. Set before the load.
    bool listsEveryObject = false;
    std::vector<std::unique_ptr<MCPatientEntry>> patients;
    // Shared with the list's copies: a record never changes once read.
    std::vector<std::shared_ptr<MCDicom>> directoryRecords;
    // The files of a folder load that carry the DICOM preamble but whose header could not be read,
    // the pipes and devices among its files (never opened), and the DICOMDIRs of a file-set load that could not be opened (full paths): the opener names
    // them.
    std::vector<std::string> unreadable;
    // Why each of `unreadable` could not be read, where its read said (a DICOMDIR larger than the
    // memory holds); an empty or missing entry is worked out when the file is named.
    std::vector<std::string> unreadableReasons;
    // The files whose DICOMDIR records name another patient, study or series than the file does,
    // with what each says: the opener shows them.
    std::vector<std::string> indexDisagreements;
    // The memory estimate of the first file of each series (native path) whose header the load
    // already read: the series is sized from it without reading the file again.
    std::map<std::string, uint64_t> measuredEstimates;
    // Why the DICOMDIR of LoadDicomdir could not be read, where its read said (the memory its
    // records need); empty otherwise.
    std::string dicomdirRefusal;
    uint32_t selectedPatient = 0;
    uint32_t selectedStudy = 0;
    uint32_t selectedSeries = 0;

private:
    // The list of the records of a Directory Record Sequence (none: an empty list), copied or, with
    // `take`, taken out of it.
    void BuildFromRecordSequence(MCDicomTag* records, bool take, const std::string& folder);
};

}  // namespace tavren::media
