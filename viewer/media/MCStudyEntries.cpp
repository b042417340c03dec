// The nodes of a study list and the rules by which a file finds its patient, study and series.
#include "viewer/media/MCStudyList.h"

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/ListNames.h"

#include <algorithm>

namespace tavren::media {

namespace {

// Zero or negative estimates become 0, the value GetTotalSize takes as a size not yet known.
uint64_t EstimateOf(const MCDicom& ds) { return ds.memoryEstimate > 0 ? uint64_t(ds.memoryEstimate) : 0; }

// A series owns its kept tags, so they outlive the template, which MCStudyList::AddFiles holds
// only for the length of its call.
std::unique_ptr<MCDicomTag> CloneElement(const MCDicomTag& source)
{
    auto copy = std::make_unique<MCDicomTag>();
    copy->CopyFrom(source);
    return copy;
}

// The new node points at the series it is copied into, so its path resolves through that series'
// study, patient and list. The header is shared with the source, not duplicated.
std::unique_ptr<MCFileEntry> CopyFileNode(const MCFileEntry& source, MCSeriesEntry* owner)
{
    auto node = std::make_unique<MCFileEntry>(owner);
    node->header = source.header;
    node->fileName = source.fileName;
    node->instanceNumber = source.instanceNumber;
    node->memoryEstimate = source.memoryEstimate;
    node->openingBytes = source.openingBytes;
    return node;
}

}  // namespace

// ---- File ----

MCFileEntry::MCFileEntry(MCSeriesEntry* owner) : series(owner) {}

// The root is not stored in the nodes but asked for upward, from file to series, study, patient
// and list. A node with no owner at some step gets an empty root.
std::string MCFileEntry::GetRootFolder() const { return series ? series->GetRootFolder() : std::string(); }

// Resolved anew on each call, and empty when the root is empty or the name is refused, so callers
// must test it before opening.
std::string MCFileEntry::GetFullPath() const { return ResolveListName(GetRootFolder(), fileName); }

// ---- Series ----

MCSeriesEntry::MCSeriesEntry(MCStudyEntry* owner) : study(owner) {}

std::string MCSeriesEntry::GetRootFolder() const { return study ? study->GetRootFolder() : std::string(); }
std::string MCSeriesEntry::GetPatientName() const { return study ? study->GetPatientName() : std::string(); }
std::string MCSeriesEntry::GetStudyDescription() const
{
    return study ? study->GetStudyDescription() : std::string();
}

std::string MCSeriesEntry::GetFileName(std::size_t index) const
{
    return index < files.size() ? files[index]->fileName : std::string();
}

std::string MCSeriesEntry::GetImageType(std::size_t index) const
{
    return index < files.size() ? files[index]->imageType : std::string();
}

// Returns false when the file belongs to another series, which leaves this one unchanged. An empty
// series accepts whatever it is given and takes its identity from that file; MCStudyEntry::AddFile
// relies on this when it starts a new series.
bool MCSeriesEntry::AddFile(MCDicomFile& file, const MCDicom* seriesTemplate)
{
    const MCDicom& ds = file.dicom;
    auto node = std::make_unique<MCFileEntry>(this);
    if (files.empty()) {
        // Texts are stored through ListText and compared through it below, so padding blanks or
        // NULs do not split a series.
        seriesInstanceUID = ListText(ds.GetSeriesInstanceUID());
        seriesNumber = ListText(ds.GetSeriesNumber());
        frameOfReferenceUID = ListText(ds.GetFrameOfReferenceUID());
        seriesDescription = ListText(ds.GetSeriesDescription());
        modality = ListText(ds.GetModality());
        keptTags.clear();
        if (seriesTemplate)
            for (const auto& t : seriesTemplate->Tags())
                if (t)
                    keptTags.push_back(CloneElement(*t));
        node->imageType = ListText(ds.GetImageType());
    } else {
        // Frame of reference and description are not compared: they stay as the first file gave
        // them, and a later file that differs there still joins.
        if (ListText(ds.GetModality()) != modality || ListText(ds.GetSeriesInstanceUID()) != seriesInstanceUID ||
            ListText(ds.GetSeriesNumber()) != seriesNumber)
            return false;
        // A kept tag that the file lacks does not refuse it.
        for (const auto& kept : keptTags) {
            const MCDicomTag* own = ds.FindTag(kept->group, kept->element);
            if (own && !MCDicomTag::IsEqual(kept.get(), own))
                return false;
        }
    }
    node->fileName = file.fileName;
    node->instanceNumber = static_cast<uint32_t>(ds.instanceNumber);
    node->memoryEstimate = EstimateOf(ds);
    node->openingBytes = OpenedFileBytes(ds);
    // The node must be complete here, because AppendFile reads its estimate and instance number
    // and takes ownership.
    AppendFile(std::move(node));
    return true;
}

// Places the node by instance number and adds its estimate to the running total.
void MCSeriesEntry::AppendFile(std::unique_ptr<MCFileEntry> node)
{
    totalSize += node->memoryEstimate;
    // The files are ordered by an exchange sort: for each position, every later file with a
    // smaller instance number swaps with it. Over files that are already in order plus one new
    // file that sort reduces to one pass carrying the new file, which keeps a large series
    // linear per file; the order among equal numbers is the exchange sort's either way.
    const auto less = [](const auto& a, const auto& b) { return a->instanceNumber < b->instanceNumber; };
    // The files may be out of order already, since AddRecordEntry appends without sorting; the
    // single pass below would then not give the full sort's result.
    if (!std::is_sorted(files.begin(), files.end(), less)) {
        files.push_back(std::move(node));
        for (std::size_t j = 0; j < files.size(); ++j)
            for (std::size_t i = j + 1; i < files.size(); ++i)
                if (files[j]->instanceNumber > files[i]->instanceNumber)
                    std::swap(files[j], files[i]);
        return;
    }
    // With 1, 3, 5 and a new 2, the new file swaps with 3, then 3 swaps with 5, and 5 is appended
    // last. Equal numbers may trade places: files 2a and 2b with a new 1 end as 1, 2b, 2a.
    for (auto& f : files)
        if (f->instanceNumber > node->instanceNumber)
            std::swap(f, node);
    files.push_back(std::move(node));
}

// The caller keeps its header: a copy goes into the node, and a null header gives a node without
// one.
void MCSeriesEntry::AddFileEntry(const MCDicom* fileHeader, const std::string& name, uint32_t instance)
{
    std::shared_ptr<MCDicom> copy;
    if (fileHeader) {
        copy = std::make_shared<MCDicom>();
        copy->CopyConstruct(fileHeader);
    }
    AddRecordEntry(std::move(copy), name, instance);
}

// Shares the record instead of copying it and appends without sorting, so the files of a DICOMDIR,
// which are added with instance 0, keep the order of their records.
void MCSeriesEntry::AddRecordEntry(std::shared_ptr<const MCDicom> record, const std::string& name, uint32_t instance)
{
    auto node = std::make_unique<MCFileEntry>(this);
    // Must come before the next line, which moves the record away.
    node->memoryEstimate = record ? EstimateOf(*record) : 0;
    node->header = std::move(record);
    node->fileName = name;
    node->instanceNumber = instance;
    files.push_back(std::move(node));
}

void MCSeriesEntry::RemoveFile(std::size_t index)
{
    if (index < files.size())
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    // Zero makes the next GetTotalSize add up the remaining files again, which is how a series cut
    // by CutRange or ThinSeries gets its new size.
    totalSize = 0;
}

// Sums the estimates on demand and keeps the result. This may open a file, so the first call on a
// series from a DICOMDIR can cost a disc read.
uint64_t MCSeriesEntry::GetTotalSize()
{
    // Zero stands for "not added up yet", so a series whose sum really is 0 is walked again on
    // each call.
    if (totalSize != 0)
        return totalSize;
    // A DICOMDIR series knows no sizes: its first readable file stands for all of them.
    bool measured = false;
    uint64_t fallback = 0;
    uint64_t total = 0;
    for (auto& f : files) {
        if (f->memoryEstimate == 0) {
            // Files are tried in turn until one yields an estimate. If the first cannot be opened
            // it counts as 0; if the second then gives 3,000,000, the third takes that figure
            // without being opened.
            if (!measured) {
                MCDicomFile opened;
                const std::string path = f->GetFullPath();
                const MCStudyList* list = study && study->patient ? study->patient->list : nullptr;
                const auto known = list && !path.empty() ? list->measuredEstimates.find(path)
                                                          : std::map<std::string, uint64_t>::const_iterator();
                // The list and path are tested before the iterator, because without them it is
                // default-constructed and must not be compared with the map's end. A reading the
                // list already made spares opening the file again.
                if (list && !path.empty() && known != list->measuredEstimates.end()) {
                    fallback = known->second;
                    measured = true;
                } else if (!path.empty() && opened.OpenHeader(path)) {
                    fallback = EstimateOf(opened.dicom);
                    measured = true;
                }
            }
            // Stored in the node, so a later sum after a removal need not measure this file again
            // unless the figure is 0.
            f->memoryEstimate = fallback;
        }
        total += f->memoryEstimate;
    }
    totalSize = total;
    return totalSize;
}

void MCSeriesEntry::CopyFrom(const MCSeriesEntry& other)
{
    // Without this check, Clear would wipe the source before it is read.
    if (&other == this)
        return;
    Clear();
    seriesInstanceUID = other.seriesInstanceUID;
    seriesNumber = other.seriesNumber;
    frameOfReferenceUID = other.frameOfReferenceUID;
    seriesDescription = other.seriesDescription;
    modality = other.modality;
    totalSize = other.totalSize;
    partedFromOtherPatient = other.partedFromOtherPatient;
    // The copies are owned by this series, and its own study pointer is left alone, so their paths
    // follow the study it sits in.
    for (const auto& f : other.files)
        files.push_back(CopyFileNode(*f, this));
    for (const auto& t : other.keptTags)
        keptTags.push_back(CloneElement(*t));
}

void MCSeriesEntry::Clear()
{
    files.clear();
    keptTags.clear();
    seriesInstanceUID.clear();
    seriesNumber.clear();
    frameOfReferenceUID.clear();
    seriesDescription.clear();
    modality.clear();
    partedFromOtherPatient = false;
    totalSize = 0;
}

// ---- Study ----

MCStudyEntry::MCStudyEntry(MCPatientEntry* owner) : patient(owner) {}

std::string MCStudyEntry::GetRootFolder() const { return patient ? patient->GetRootFolder() : std::string(); }
std::string MCStudyEntry::GetPatientName() const { return patient ? patient->GetPatientName() : std::string(); }

// Returns false only when the file's study values or image format differ from those held.
// Otherwise the file goes to the first series that accepts it, or to a new one.
bool MCStudyEntry::AddFile(MCDicomFile& file, const MCDicom* seriesTemplate)
{
    const MCDicom& ds = file.dicom;
    // A study without series has no identity yet, so whatever texts it holds are replaced by the
    // file's.
    if (series.empty()) {
        studyDate = ListText(ds.GetStudyDate());
        studyID = ListText(ds.GetStudyID());
        studyInstanceUID = ListText(ds.GetStudyInstanceUID());
        studyDescription = ListText(ds.GetStudyDescription());
        rows = ds.rows;
        columns = ds.columns;
        bitsAllocated = ds.bitsAllocated;
        bitsStored = ds.bitsStored;
        highBit = ds.highBit;
    } else {
        // Files of one study whose image sizes or depths differ form study nodes of their own.
        if (ListText(ds.GetStudyDate()) != studyDate || ListText(ds.GetStudyID()) != studyID ||
            ListText(ds.GetStudyInstanceUID()) != studyInstanceUID ||
            ListText(ds.GetStudyDescription()) != studyDescription ||
            ds.rows != rows || ds.columns != columns || ds.bitsAllocated != bitsAllocated ||
            ds.bitsStored != bitsStored || ds.highBit != highBit)
            return false;
        // Trying series in turn is harmless, since one that refuses has not changed.
        for (auto& s : series)
            if (s->AddFile(file, seriesTemplate))
                return true;
    }
    auto fresh = std::make_unique<MCSeriesEntry>(this);
    // The result can be ignored: the series is empty and therefore accepts the file.
    fresh->AddFile(file, seriesTemplate);
    series.push_back(std::move(fresh));
    return true;
}

// Copies the values that identify the study, without its series. Callers run Clear first, since it
// would erase these values again.
void MCStudyEntry::CopyTexts(const MCStudyEntry& other)
{
    studyDate = other.studyDate;
    studyID = other.studyID;
    studyInstanceUID = other.studyInstanceUID;
    studyDescription = other.studyDescription;
    rows = other.rows;
    columns = other.columns;
    bitsAllocated = other.bitsAllocated;
    bitsStored = other.bitsStored;
    highBit = other.highBit;
}

void MCStudyEntry::CopyFrom(const MCStudyEntry& other)
{
    if (&other == this)
        return;
    Clear();
    CopyTexts(other);
    for (const auto& s : other.series) {
        auto copy = std::make_unique<MCSeriesEntry>(this);
        copy->CopyFrom(*s);
        series.push_back(std::move(copy));
    }
}

// Leaves the study with the other's texts and at most one series; if GetSeries gives null for the
// index, it holds the texts alone.
void MCStudyEntry::CopySeries(const MCStudyEntry& other, std::size_t index)
{
    if (&other == this)
        return;
    Clear();
    CopyTexts(other);
    if (const MCSeriesEntry* source = other.GetSeries(index)) {
        auto copy = std::make_unique<MCSeriesEntry>(this);
        copy->CopyFrom(*source);
        series.push_back(std::move(copy));
    }
}

// Empties the study but keeps its patient pointer, so it can be refilled in place.
void MCStudyEntry::Clear()
{
    series.clear();
    studyDate.clear();
    studyID.clear();
    studyInstanceUID.clear();
    studyDescription.clear();
    rows = columns = bitsAllocated = bitsStored = highBit = 0;
}

// ---- Patient ----

MCPatientEntry::MCPatientEntry(MCStudyList* owner) : list(owner) {}

// The upward chain ends here, at the folder of the list. Patients moved to another list need their
// list pointer reset, as LoadFileSets does, or their files resolve under the old root.
std::string MCPatientEntry::GetRootFolder() const { return list ? list->GetFolder() : std::string(); }

// Returns false only when the name or ID differs, which tells the list to try its next patient.
// Once both match, the file is taken, if need be in a new study.
bool MCPatientEntry::AddFile(MCDicomFile& file, const MCDicom* seriesTemplate)
{
    const MCDicom& ds = file.dicom;
    if (studies.empty()) {
        patientName = ListText(ds.GetPatientName());
        patientID = ListText(ds.GetPatientID());
    } else {
        // Both must match: two files with the same ID but different names make two patients.
        if (ListText(ds.GetPatientName()) != patientName || ListText(ds.GetPatientID()) != patientID)
            return false;
        for (auto& s : studies)
            if (s->AddFile(file, seriesTemplate))
                return true;
    }
    // Reached for a patient's first file, or when every study refused, for instance because the
    // image size differs. The empty study accepts the file.
    auto fresh = std::make_unique<MCStudyEntry>(this);
    fresh->AddFile(file, seriesTemplate);
    studies.push_back(std::move(fresh));
    return true;
}

// A deep copy down to the file nodes, each built with its new parent. The list pointer stays this
// patient's own, so the copied names resolve under that list's folder.
void MCPatientEntry::CopyFrom(const MCPatientEntry& other)
{
    if (&other == this)
        return;
    Clear();
    patientName = other.patientName;
    patientID = other.patientID;
    for (const auto& s : other.studies) {
        auto copy = std::make_unique<MCStudyEntry>(this);
        copy->CopyFrom(*s);
        studies.push_back(std::move(copy));
    }
}

// Like CopyFrom, but takes a single study with all its series; if GetStudy gives null, only the
// name and ID are carried over.
void MCPatientEntry::CopyStudy(const MCPatientEntry& other, std::size_t index)
{
    if (&other == this)
        return;
    Clear();
    patientName = other.patientName;
    patientID = other.patientID;
    if (const MCStudyEntry* source = other.GetStudy(index)) {
        auto copy = std::make_unique<MCStudyEntry>(this);
        copy->CopyFrom(*source);
        studies.push_back(std::move(copy));
    }
}

// Frees the whole tree below the patient, so pointers held to its studies, series or files dangle
// afterwards.
void MCPatientEntry::Clear()
{
    studies.clear();
    patientName.clear();
    patientID.clear();
}

}  // namespace tavren::media
