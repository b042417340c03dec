// Building, selecting, editing and copying a study list.
#include "viewer/media/MCStudyList.h"

#include "platform/text/TextCodec.h"
#include "viewer/dicom/OpenFailure.h"
#include "viewer/dicom/ReadMonitor.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/media/ListNames.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace tavren::media {

namespace {

// "PATIENT" matches "PATIENT", "PATIENT " and "patient", not "PATIENT  ".
bool IsRecordType(const std::string& value, const char* word)
{
    return dicom::EqualsNoCase(value, word) || dicom::EqualsNoCase(value, std::string(word) + " ");
}

// A value's bytes as C text: they end at the first NUL.
std::string ValueBytes(const MCDicomTag* el)
{
    std::string text(el->value.begin(), el->value.begin() + std::min<std::size_t>(el->GetDataLength(), el->value.size()));
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

template <typename Node>
std::size_t IndexOf(const std::vector<std::unique_ptr<Node>>& nodes, const Node* node)
{
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].get() == node)
            return i;
    return nodes.size();
}

}  // namespace

void MCStudyList::Clear()
{
    patients.clear();
    directoryRecords.clear();
    measuredEstimates.clear();
    unreadable.clear();
    unreadableReasons.clear();
    dicomdirRefusal.clear();
    indexDisagreements.clear();
    selectedPatient = selectedStudy = selectedSeries = 0;
}

void MCStudyList::LoadFolder(const std::string& folder, bool recursive, const std::string& templatePath)
{
    Clear();
    if (folder.empty())
        return;
    rootFolder = WithTrailingSeparator(folder);
    FileNameList names, special;
    SearchDicomFiles(names, rootFolder, recursive, &special);
    AddFiles(names, templatePath);
    // A pipe or a device among the files is never opened, but named with the files left out.
    for (const std::string& name : special)
        if (std::string path = ResolveListName(rootFolder, name); !path.empty())
            unreadable.push_back(path);
}

void MCStudyList::AddFiles(const FileNameList& names, const std::string& templatePath)
{
    Clear();
    MCDicomFile seriesTemplate;
    const bool haveTemplate = !templatePath.empty() && seriesTemplate.OpenRaw(templatePath);
    const MCDicom* templ = haveTemplate ? &seriesTemplate.dicom : nullptr;
    MCDicomFile file;
    for (const std::string& name : names) {
        const std::string path = ResolveListName(rootFolder, name);
        if (path.empty())
            continue;
        if (!file.OpenHeader(path)) {
            // Other files are passed over; a DICOM file cut or damaged in its header is named.
            if (dicom::HasDicomPreamble(path))
                unreadable.push_back(path);
            continue;
        }
        if (file.contentKind != MCDicomFile::kContentImage)
            continue;
        file.fileName = name;
        bool taken = false;
        for (auto& p : patients)
            if ((taken = p->AddFile(file, templ)))
                break;
        if (taken)
            continue;
        // The first file of a new patient is offered with the template too, so that the first
        // series of every patient keeps the template's tags like the others.
        auto fresh = std::make_unique<MCPatientEntry>(this);
        fresh->AddFile(file, templ);
        patients.push_back(std::move(fresh));
    }
}

void MCStudyList::LoadDicomdir(const std::string& dicomdirName, const std::string& folder)
{
    Clear();
    rootFolder = WithTrailingSeparator(folder);
    const std::string path = ResolveListName(rootFolder, dicomdirName);
    MCDicomFile dicomdir;
    if (!path.empty() && dicomdir.Open(path))
        BuildFromDicomdirFile(std::move(dicomdir), folder);
    else
        dicomdirRefusal = dicomdir.dicom.memoryRefusal;
}

void MCStudyList::LoadFileSets(const std::string& folder, const FileNameList& dicomdirs)
{
    Clear();
    rootFolder = WithTrailingSeparator(folder);
    for (const std::string& name : dicomdirs) {
        const std::size_t cut = name.rfind('\\');
        const std::string prefix = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
        const std::string path = ResolveListName(rootFolder, name);
        MCDicomFile dicomdir;
        if (path.empty() || !dicomdir.Open(path)) {
            std::string shown = rootFolder + name;
            std::replace(shown.begin() + static_cast<std::ptrdiff_t>(rootFolder.size()), shown.end(), '\\', '/');
            unreadableReasons.resize(unreadable.size());
            unreadableReasons.push_back(dicomdir.dicom.memoryRefusal);
            unreadable.push_back(path.empty() ? shown : path);
            continue;
        }
        MCStudyList set;
        set.listsEveryObject = listsEveryObject;
        set.BuildFromDicomdirFile(std::move(dicomdir), dicom::GetFolderOfPath(path));
        for (std::string& said : set.indexDisagreements)
            indexDisagreements.push_back(std::move(said));
        measuredEstimates.merge(set.measuredEstimates);
        // The nodes keep their directory records: both move over whole.
        for (auto& record : set.directoryRecords)
            directoryRecords.push_back(std::move(record));
        set.directoryRecords.clear();
        for (auto& patient : set.patients) {
            patient->list = this;
            for (auto& study : patient->studies)
                for (auto& series : study->series)
                    for (auto& file : series->files)
                        file->fileName = prefix + file->fileName;
            patients.push_back(std::move(patient));
        }
        set.patients.clear();
    }
}

namespace {

// The record offsets of a directory are not followed, but one that names its own record or one
// before it (a loop for a reader that follows them) says the index is malformed.
std::string MalformedOffsets(const MCDicomTag& records)
{
    uint64_t count = 0;
    std::string first;
    for (const auto& item : records.children) {
        if (!item || item->valueOffset < 8)
            continue;
        const uint64_t at = item->valueOffset - 8;
        for (const auto& el : item->children) {
            if (!el || el->group != 0x0004 || (el->element != 0x1400 && el->element != 0x1420) || el->GetDataLength() < 4 ||
                el->value.size() < 4)
                continue;
            const uint32_t offset = uint32_t(el->value[0]) | uint32_t(el->value[1]) << 8 | uint32_t(el->value[2]) << 16 |
                                    uint32_t(el->value[3]) << 24;
            if (offset == 0 || offset > at)
                continue;
            if (count++ == 0)
                first = "its record at offset " + std::to_string(at) + " gives " + std::to_string(offset) + " as the " +
                        (el->element == 0x1400 ? "next record" : "first record of its lower level") + ", " +
                        (offset == at ? "itself" : "a record before it");
        }
    }
    if (count == 0)
        return {};
    return "The DICOMDIR's index is malformed: " + first +
           (count > 1 ? " (and " + std::to_string(count - 1) + " more record offsets that point back)" : std::string()) +
           "; its records are read in the order they stand.";
}

}  // namespace

void MCStudyList::BuildFromDicomdirFile(const MCDicomFile& dicomdir, const std::string& folder)
{
    BuildFromRecordSequence(dicomdir.dicom.FindTag(0x0004, 0x1220), false, folder);
}

void MCStudyList::BuildFromDicomdirFile(MCDicomFile&& dicomdir, const std::string& folder)
{
    BuildFromRecordSequence(dicomdir.dicom.FindTag(0x0004, 0x1220), true, folder);
    dicomdir.dicom.Clear();
}

void MCStudyList::BuildFromRecordSequence(MCDicomTag* records, bool take, const std::string& folder)
{
    Clear();
    rootFolder = WithTrailingSeparator(folder);
    if (!records)
        return;
    std::string malformed = MalformedOffsets(*records);
    for (auto& item : records->children) {
        if (!item || item->children.empty())
            continue;
        // Taken, the elements move into the record, sorted as AddTag would keep them.
        auto record = std::make_shared<MCDicom>();
        for (auto& el : item->children)
            if (el && take)
                record->AttachTag(std::move(el));
            else if (el)
                record->AddTag(el.get());
        if (take)
            item.reset();
        directoryRecords.push_back(std::move(record));
    }
    if (!malformed.empty())
        indexDisagreements.push_back(std::move(malformed));
    BuildFromDirectoryRecords();
    FollowFilesOwnValues();
}

void MCStudyList::FollowFilesOwnValues()
{
    // Files are grouped by their own values, compared without their trailing blanks; an empty
    // Patient ID is a value of its own, and two files that both lack one are told apart by name.
    // A value a record lacks is taken from the first file read under it (`firstPath`), so that an
    // index without IDs still keeps one patient's files together, but never joins another's.
    // Study and Series UIDs a file lacks are its records'.
    struct Held {
        std::string listed;     // the record's value, empty where it gives none
        std::string value;      // what the files under the record must hold
        std::string firstPath;  // the file that gave `value` where the record gives none
        bool known = false;
    };
    const auto start = [](const std::string& listed) { return Held{listed, listed, {}, !listed.empty()}; };
    const auto quoted = [](const std::string& value) { return value.empty() ? std::string("none") : "\"" + value + "\""; };
    struct Stray {
        std::shared_ptr<MCDicomFile> header;
        bool otherPatient = false;  // parted for its patient, not only for its study or series
    };
    std::vector<Stray> strays;
    std::vector<MCSeriesEntry*> left;  // series that gave a file away
    // Each file's header is read once, however many records name it: the reading of a file that
    // further records name is kept for them. A long disc reports how many and stops on the
    // reader's word (the list is then incomplete and the caller drops it).
    uint64_t listed = 0, looked = 0;
    std::unordered_map<std::string, std::size_t> namings;
    for (const auto& p : patients)
        for (const auto& s : p->studies)
            for (const auto& r : s->series) {
                listed += r->files.size();
                for (const auto& f : r->files)
                    ++namings[f->fileName];
            }
    std::unordered_map<std::string, std::shared_ptr<MCDicomFile>> kept;  // by path
    std::unordered_map<std::string, uint64_t> estimates;  // by path, for the series' first files
    std::set<std::string> disagreeing;
    for (auto& p : patients) {
        Held patientID = start(p->patientID);
        std::string patientName;  // of the first file, where neither the record nor it gives an ID
        for (auto& s : p->studies) {
            Held studyUID = start(s->studyInstanceUID);
            for (auto& r : s->series) {
                Held seriesUID = start(r->seriesInstanceUID);
                for (std::size_t i = 0; i < r->files.size();) {
                    if (!dicom::ReadGoesOn(looked++, listed))
                        return;
                    const std::string path = r->files[i]->GetFullPath();
                    const bool namedAgain = namings[r->files[i]->fileName] > 1;
                    std::shared_ptr<MCDicomFile> header;
                    if (const auto found = kept.find(path); found != kept.end()) {
                        header = found->second;
                    } else {
                        header = std::make_shared<MCDicomFile>();
                        // Unreadable files are left to the series load, which names them.
                        if (path.empty() || !header->OpenHeader(path))
                            header.reset();
                        if (namedAgain && !path.empty())
                            kept[path] = header;
                    }
                    if (!header) {
                        ++i;
                        continue;
                    }
                    const MCDicom& h = header->dicom;
                    // The series' size is estimated from this reading later, not from another.
                    estimates[path] = h.memoryEstimate > 0 ? uint64_t(h.memoryEstimate) : 0;
                    r->files[i]->openingBytes = OpenedFileBytes(h);
                    const std::string heldPatient = ListText(h.GetPatientID());
                    const std::string heldName = ListText(h.GetPatientName());
                    const auto orListed = [](const std::string& v, const Held& held) { return v.empty() ? held.value : v; };
                    const std::string heldStudy = orListed(ListText(h.GetStudyInstanceUID()), studyUID);
                    const std::string heldSeries = orListed(ListText(h.GetSeriesInstanceUID()), seriesUID);
                    // A UID no file has given yet waits for one that has it.
                    const auto take = [&path](Held& held, const std::string& value, bool emptyIsValue) {
                        if (!held.known && (emptyIsValue || !value.empty()))
                            held = Held{held.listed, value, path, true};
                    };
                    if (!patientID.known)
                        patientName = heldName;
                    take(patientID, heldPatient, true);
                    take(studyUID, heldStudy, false);
                    take(seriesUID, heldSeries, false);
                    std::string differs;
                    const auto say = [&differs](const std::string& what) {
                        differs += (differs.empty() ? "" : ", ") + what;
                    };
                    const auto compare = [&](const char* what, const Held& held, const std::string& value) {
                        if (held.value == value)
                            return;
                        if (!held.listed.empty())
                            say(std::string(what) + " \"" + held.listed + "\" where the file holds " + quoted(value));
                        else
                            say(std::string("no ") + what + ", and the file holds " + quoted(value) + " where " +
                                held.firstPath + " holds " + quoted(held.value) + ": the disc's index does not tell them apart");
                    };
                    compare("Patient ID", patientID, heldPatient);
                    if (patientID.value.empty() && heldPatient.empty() && heldName != patientName)
                        say("no Patient ID, and neither the file nor " + patientID.firstPath +
                            " holds one, but their Patient Names \"" + heldName + "\" and \"" + patientName +
                            "\" differ: the disc's index does not tell them apart");
                    const bool otherPatient = !differs.empty();
                    compare("Study Instance UID", studyUID, heldStudy);
                    compare("Series Instance UID", seriesUID, heldSeries);
                    if (differs.empty()) {
                        ++i;
                        continue;
                    }
                    if (disagreeing.insert(path).second)
                        indexDisagreements.push_back("The DICOMDIR disagrees with " + path + ": its records give " +
                                                     differs + "; the file is shown under its own patient, study and series.");
                    header->fileName = r->files[i]->fileName;
                    strays.push_back({std::move(header), otherPatient});
                    if (otherPatient)
                        r->partedFromOtherPatient = true;
                    r->files.erase(r->files.begin() + static_cast<std::ptrdiff_t>(i));
                    if (std::find(left.begin(), left.end(), r.get()) == left.end())
                        left.push_back(r.get());
                }
            }
        }
    }
    // What the moves emptied goes; series listed without files stay as they were.
    for (MCSeriesEntry* r : left) {
        if (!r->files.empty())
            continue;
        MCStudyEntry* study = r->study;
        MCPatientEntry* patient = study->patient;
        study->series.erase(study->series.begin() + static_cast<std::ptrdiff_t>(IndexOf(study->series, r)));
        if (!study->series.empty())
            continue;
        patient->studies.erase(patient->studies.begin() + static_cast<std::ptrdiff_t>(IndexOf(patient->studies, study)));
        if (patient->studies.empty())
            patients.erase(patients.begin() + static_cast<std::ptrdiff_t>(IndexOf(patients, patient)));
    }
    // The strays find their place by the rules a folder's files follow; the listed nodes know
    // no image sizes, so a stray never joins one of them.
    for (Stray& stray : strays) {
        MCPatientEntry* home = nullptr;
        for (auto& p : patients)
            if (!p->directoryRecord && p->AddFile(*stray.header, nullptr)) {
                home = p.get();
                break;
            }
        if (!home) {
            patients.push_back(std::make_unique<MCPatientEntry>(this));
            home = patients.back().get();
            home->AddFile(*stray.header, nullptr);
        }
        if (!stray.otherPatient)
            continue;
        for (const auto& study : home->studies)
            for (const auto& series : study->series)
                for (const auto& file : series->files)
                    if (file->fileName == stray.header->fileName)
                        series->partedFromOtherPatient = true;
    }
    // A listed series is sized from its first file read here (GetTotalSize): that one is kept.
    for (const auto& p : patients)
        for (const auto& st : p->studies)
            for (const auto& r : st->series)
                for (const auto& f : r->files)
                    if (const auto found = estimates.find(f->GetFullPath()); found != estimates.end()) {
                        measuredEstimates[found->first] = found->second;
                        break;
                    }
}

void MCStudyList::BuildFromDirectoryRecords()
{
    // The hierarchy comes from the order of the records alone; their offsets are not read.
    MCPatientEntry* patient = nullptr;
    MCStudyEntry* study = nullptr;
    MCSeriesEntry* series = nullptr;
    // A file one series names in several records is listed for each of them; the load reads it
    // once all the same. That the index repeats itself is said once for the disc.
    std::map<std::string, std::size_t> named;
    std::size_t repeatedFiles = 0, repeatedRecords = 0;
    std::string firstRepeated;
    std::size_t firstRepeatedTimes = 0;
    // The series that name an object other than an image: listed only if they hold an image too.
    std::set<const MCSeriesEntry*> withoutImages;
    const auto countRepeats = [&] {
        for (const auto& [name, times] : named) {
            if (times < 2)
                continue;
            if (repeatedFiles++ == 0 || times > firstRepeatedTimes) {
                firstRepeated = name;
                firstRepeatedTimes = times;
            }
            repeatedRecords += times;
        }
        named.clear();
    };
    for (const auto& record : directoryRecords) {
        const MCDicomTag* typeTag = record->FindTag(0x0004, 0x1430);
        if (!typeTag)
            continue;
        const std::string type = ValueBytes(typeTag);
        if (IsRecordType(type, "PATIENT")) {
            auto node = std::make_unique<MCPatientEntry>(this);
            node->directoryRecord = record.get();
            node->patientName = ListText(record->GetPatientName());
            node->patientID = ListText(record->GetPatientID());
            patient = node.get();
            patients.push_back(std::move(node));
        } else if (IsRecordType(type, "STUDY")) {
            if (!patient)
                continue;
            auto node = std::make_unique<MCStudyEntry>(patient);
            node->directoryRecord = record.get();
            node->studyDate = ListText(record->GetStudyDate());
            node->studyID = ListText(record->GetStudyID());
            node->studyInstanceUID = ListText(record->GetStudyInstanceUID());
            node->studyDescription = ListText(record->GetStudyDescription());
            study = node.get();
            patient->studies.push_back(std::move(node));
        } else if (IsRecordType(type, "SERIES")) {
            if (!study)
                continue;
            auto node = std::make_unique<MCSeriesEntry>(study);
            node->directoryRecord = record.get();
            node->seriesInstanceUID = ListText(record->GetSeriesInstanceUID());
            node->seriesNumber = ListText(record->GetSeriesNumber());
            node->frameOfReferenceUID = ListText(record->GetFrameOfReferenceUID());
            node->seriesDescription = ListText(record->GetSeriesDescription());
            node->modality = ListText(record->GetModality());
            countRepeats();
            series = node.get();
            study->series.push_back(std::move(node));
        } else if (IsRecordType(type, "IMAGE") ||
                   (listsEveryObject && (IsObjectRecordType(type) ||
                                         (!type.empty() && type.back() == ' ' &&
                                          IsObjectRecordType(type.substr(0, type.size() - 1)))))) {
            // Only images are listed for the viewer: a report, a presentation state or a private
            // record of the series has nothing it opens. An import lists every object.
            const MCDicomTag* fileID = record->FindTag(0x0004, 0x1500);
            if (!series || !fileID || fileID->GetDataLength() == 0)
                continue;
            // File IDs are written in the system code page; the list keeps UTF-8 names.
            std::string name = dicom::Windows1252ToUtf8(ValueBytes(fileID));
            if (!name.empty() && name.back() == ' ')
                name.pop_back();
            ++named[name];
            series->AddRecordEntry(record, name, 0);
        } else if (series && (IsObjectRecordType(type) || (!type.empty() && type.back() == ' ' &&
                                                            IsObjectRecordType(type.substr(0, type.size() - 1))))) {
            withoutImages.insert(series);
        }
    }
    countRepeats();
    // A series of reports or presentation states alone leaves no trace in the viewer's list, nor
    // does a study or patient that held only such series.
    for (auto p = patients.begin(); p != patients.end();) {
        bool emptied = false;
        auto& studies = (*p)->studies;
        for (auto st = studies.begin(); st != studies.end();) {
            auto& list = (*st)->series;
            const auto before = list.size();
            std::erase_if(list, [&](const std::unique_ptr<MCSeriesEntry>& entry) {
                return entry->files.empty() && withoutImages.count(entry.get()) > 0;
            });
            if (list.size() != before && list.empty()) {
                st = studies.erase(st);
                emptied = true;
            } else {
                ++st;
            }
        }
        p = emptied && studies.empty() ? patients.erase(p) : p + 1;
    }
    if (repeatedFiles == 0)
        return;
    std::string shown = rootFolder + firstRepeated;
    std::replace(shown.begin() + static_cast<std::ptrdiff_t>(rootFolder.size()), shown.end(), '\\', '/');
    const std::string times = std::to_string(firstRepeatedTimes) + " records of one series";
    indexDisagreements.push_back(
        repeatedFiles == 1
            ? "The DICOMDIR names " + shown + " in " + times + "; the file is listed for each and read once."
            : "The DICOMDIR names " + std::to_string(repeatedFiles) + " files in more than one record of a series (" +
                  std::to_string(repeatedRecords) + " records; " + shown + " in " + times +
                  "); each file is listed for each record and read once.");
}

MCSeriesEntry* MCStudyList::GetSeriesAt(int32_t index) const
{
    if (index < 0)
        return nullptr;
    int32_t at = 0;
    for (const auto& p : patients)
        for (const auto& s : p->studies)
            for (const auto& r : s->series)
                if (at++ == index)
                    return r.get();
    return nullptr;
}

std::size_t MCStudyList::GetSeriesCount() const
{
    std::size_t total = 0;
    for (const auto& p : patients)
        for (const auto& s : p->studies)
            total += s->series.size();
    return total;
}

uint64_t MCStudyList::OpeningEstimate() const
{
    std::size_t longest = 0;
    for (const auto& p : patients)
        for (const auto& s : p->studies)
            for (const auto& r : s->series)
                longest = std::max(longest, r->files.size());
    const uint64_t document = DocumentOverhead();
    uint64_t total = ShownThumbnailsBytes(longest);
    for (const auto& p : patients)
        for (const auto& s : p->studies)
            for (const auto& r : s->series) {
                uint64_t measured = 0;
                for (const auto& f : r->files)
                    if (const auto found = measuredEstimates.find(f->GetFullPath()); found != measuredEstimates.end()) {
                        measured = found->second;
                        break;
                    }
                uint64_t first = 0;
                for (const auto& f : r->files)
                    if ((first = f->openingBytes) != 0)
                        break;
                total += document;
                for (const auto& f : r->files)
                    total += f->openingBytes   ? f->openingBytes
                             : first ? first
                                     : std::max(f->memoryEstimate, measured) + UnreadFileOverhead();
            }
    return total;
}

bool MCStudyList::Select(uint32_t patient, uint32_t study, uint32_t series)
{
    const MCPatientEntry* p = GetPatient(patient);
    const MCStudyEntry* s = p ? p->GetStudy(study) : nullptr;
    const MCSeriesEntry* r = s ? s->GetSeries(series) : nullptr;
    if (!r || r->files.empty())
        return false;
    selectedPatient = patient;
    selectedStudy = study;
    selectedSeries = series;
    return true;
}

MCSeriesEntry* MCStudyList::GetSelectedSeries() const
{
    const MCPatientEntry* p = GetPatient(selectedPatient);
    const MCStudyEntry* s = p ? p->GetStudy(selectedStudy) : nullptr;
    MCSeriesEntry* r = s ? s->GetSeries(selectedSeries) : nullptr;
    return r && !r->files.empty() ? r : nullptr;
}

void MCStudyList::RemovePatient(const MCPatientEntry* patient)
{
    const std::size_t at = IndexOf(patients, patient);
    if (at == patients.size())
        return;
    patients.erase(patients.begin() + static_cast<std::ptrdiff_t>(at));
    if (selectedPatient >= patients.size())
        selectedPatient = selectedStudy = selectedSeries = 0;
}

void MCStudyList::RemoveStudy(const MCStudyEntry* study)
{
    for (std::size_t p = 0; p < patients.size(); ++p) {
        auto& studies = patients[p]->studies;
        const std::size_t at = IndexOf(studies, study);
        if (at == studies.size())
            continue;
        studies.erase(studies.begin() + static_cast<std::ptrdiff_t>(at));
        if (p == selectedPatient && selectedStudy >= studies.size())
            selectedStudy = selectedSeries = 0;
        return;
    }
}

void MCStudyList::RemoveSeries(const MCSeriesEntry* series)
{
    for (std::size_t p = 0; p < patients.size(); ++p) {
        for (std::size_t s = 0; s < patients[p]->studies.size(); ++s) {
            auto& list = patients[p]->studies[s]->series;
            const std::size_t at = IndexOf(list, series);
            if (at == list.size())
                continue;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            if (p == selectedPatient && s == selectedStudy && selectedSeries >= list.size())
                selectedStudy = selectedSeries = 0;
            return;
        }
    }
}

void MCStudyList::CopyFrom(const MCStudyList& other)
{
    if (&other == this)
        return;
    Clear();
    rootFolder = other.rootFolder;
    measuredEstimates = other.measuredEstimates;
    for (const auto& p : other.patients) {
        auto copy = std::make_unique<MCPatientEntry>(this);
        copy->CopyFrom(*p);
        patients.push_back(std::move(copy));
    }
    // A record never changes once read: the copy holds the same ones, not copies of them.
    directoryRecords = other.directoryRecords;
}

void MCStudyList::CopyPatientSubset(uint32_t patient, uint32_t study, uint32_t series, const MCStudyList& source)
{
    if (&source == this)
        return;
    Clear();
    rootFolder = source.rootFolder;
    measuredEstimates = source.measuredEstimates;
    const MCPatientEntry* p = source.GetPatient(patient);
    if (!p)
        return;
    auto patientCopy = std::make_unique<MCPatientEntry>(this);
    patientCopy->patientName = p->patientName;
    patientCopy->patientID = p->patientID;
    if (const MCStudyEntry* s = p->GetStudy(study)) {
        auto studyCopy = std::make_unique<MCStudyEntry>(patientCopy.get());
        studyCopy->CopySeries(*s, series);
        patientCopy->studies.push_back(std::move(studyCopy));
    }
    patients.push_back(std::move(patientCopy));
}

}  // namespace tavren::media
