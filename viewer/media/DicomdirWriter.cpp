#include "viewer/media/DicomdirWriter.h"

#include "platform/dicomcore/Uid.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/MCStudyList.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace tavren::media {

namespace {

struct Copied {
    uint16_t group;
    uint16_t element;
};

constexpr Copied kPatientElements[] = {
    {0x0008, 0x0005}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}};
constexpr Copied kStudyElements[] = {{0x0008, 0x0005}, {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0050},
                                     {0x0008, 0x0090}, {0x0008, 0x1030}, {0x0020, 0x000D}, {0x0020, 0x0010}};
constexpr Copied kSeriesElements[] = {{0x0008, 0x0005}, {0x0008, 0x0060}, {0x0008, 0x0070},
                                      {0x0008, 0x0080}, {0x0008, 0x0081}, {0x0008, 0x103E},
                                      {0x0008, 0x1050}, {0x0020, 0x000E}, {0x0020, 0x0011}};
constexpr Copied kImageElements[] = {{0x0008, 0x0005}, {0x0008, 0x0008}, {0x0008, 0x0023},
                                     {0x0008, 0x0033}, {0x0018, 0x0015}, {0x0020, 0x0013}};

constexpr const char* kUnknownUID = "1.840.99999.99.99.9";
constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";

// Values go in as the bytes given, brought to even length with their VR's padding (a space for
// text, 00H for UIDs) and nothing else: names, cases and characters stay as the source has them.
std::unique_ptr<MCDicomTag> Element(uint16_t group, uint16_t element, const void* bytes, uint32_t length)
{
    // The dictionary's VR only: the name is not written, and a directory has many elements.
    auto el = std::make_unique<MCDicomTag>();
    el->group = group;
    el->element = element;
    el->LookupVR();
    if (length == 0)
        return el;
    const auto* data = static_cast<const uint8_t*>(bytes);
    el->value.assign(data, data + length);
    if (length & 1)
        el->value.push_back(dicom::MCVRPadding::GetPadChar(el->GetVR(), el->padding));
    el->SetLength(static_cast<uint32_t>(el->value.size()));
    return el;
}

std::unique_ptr<MCDicomTag> Text(uint16_t group, uint16_t element, const std::string& text)
{
    return Element(group, element, text.data(), static_cast<uint32_t>(text.size()));
}

std::unique_ptr<MCDicomTag> UL(uint16_t group, uint16_t element, uint32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    return Element(group, element, bytes, 4);
}

std::unique_ptr<MCDicomTag> US(uint16_t group, uint16_t element, uint16_t value)
{
    uint8_t bytes[2];
    std::memcpy(bytes, &value, 2);
    return Element(group, element, bytes, 2);
}

// A source element's value, copied as bytes under the dictionary's VR; an empty value is
// written with length 0, an absent element not at all. A value too long for the record's
// 16-bit length would corrupt everything after it, so it is left out too.
void CopyElement(MCDicomTag& item, const MCDicom& header, Copied which)
{
    const MCDicomTag* source = header.FindTag(which.group, which.element);
    if (!source)
        return;
    const uint32_t length = std::min<uint32_t>(source->GetDataLength(), uint32_t(source->value.size()));
    if (length >= 0xFFFF)
        return;
    item.AddItem(Element(which.group, which.element, source->value.data(), length));
}

// The value of the first of two elements that is present (an empty one counts), else `fallback`.
std::string FirstPresent(const MCDicom& header, Copied first, Copied second, const char* fallback)
{
    for (Copied which : {first, second}) {
        if (which.group == 0)
            continue;
        if (const MCDicomTag* el = header.FindTag(which.group, which.element))
            return std::string(el->value.begin(),
                               el->value.begin() + std::min<std::size_t>(el->GetDataLength(), el->value.size()));
    }
    return fallback;
}

template <std::size_t N>
std::unique_ptr<MCDicomTag> Record(const char* type, const MCDicom& header, const Copied (&elements)[N],
                                   const std::string& fileName = std::string())
{
    auto item = Element(0xFFFE, 0xE000, nullptr, 0);
    item->AddItem(UL(0x0004, 0x1400, 0));
    item->AddItem(US(0x0004, 0x1410, 0xFFFF));
    item->AddItem(UL(0x0004, 0x1420, 0));
    item->AddItem(Text(0x0004, 0x1430, type));
    if (std::strcmp(type, "IMAGE") == 0) {
        // The name's "\" separators become the value's components; files keep their names.
        item->AddItem(Text(0x0004, 0x1500, dicom::ToNarrow(fileName)));
        item->AddItem(Text(0x0004, 0x1510, FirstPresent(header, {0x0002, 0x0002}, {0x0008, 0x0016}, kUnknownUID)));
        item->AddItem(Text(0x0004, 0x1511, FirstPresent(header, {0x0002, 0x0003}, {0x0008, 0x0018}, kUnknownUID)));
        item->AddItem(Text(0x0004, 0x1512, FirstPresent(header, {0x0002, 0x0010}, {0, 0}, kImplicitLittleEndian)));
    }
    for (Copied which : elements)
        CopyElement(*item, header, which);
    return item;
}

// Reads each file's header at most once: the first readable file of a patient also founds its
// first study, series and image record, so the last header read is kept for the levels below,
// and a file that failed is not tried again.
class HeaderReader {
public:
    const MCDicom* Read(const MCFileEntry* file)
    {
        if (file == current_)
            return &header_;
        if (failed_.count(file))
            return nullptr;
        current_ = nullptr;
        const std::string path = file->GetFullPath();
        if (!path.empty() && header_.OpenHeader(path)) {
            current_ = file;
            return &header_;
        }
        failed_.insert(file);
        return nullptr;
    }

    const MCDicom* FirstOf(const MCSeriesEntry& series)
    {
        for (const auto& f : series.files)
            if (const MCDicom* header = Read(f.get()))
                return header;
        return nullptr;
    }
    const MCDicom* FirstOf(const MCStudyEntry& study)
    {
        for (const auto& s : study.series)
            if (const MCDicom* header = FirstOf(*s))
                return header;
        return nullptr;
    }
    const MCDicom* FirstOf(const MCPatientEntry& patient)
    {
        for (const auto& s : patient.studies)
            if (const MCDicom* header = FirstOf(*s))
                return header;
        return nullptr;
    }

private:
    MCDicom header_;
    const MCFileEntry* current_ = nullptr;
    std::unordered_set<const MCFileEntry*> failed_;
};

void AddMetaAndFileSetElements(MCDicom& directory, const std::string& fileSetId)
{
    const uint8_t version[2] = {0x00, 0x01};
    auto metaVersion = Element(0x0002, 0x0001, version, 2);
    // File Meta Information Group Length is required; its value follows at write time.
    directory.AttachTag(UL(0x0002, 0x0000, 0));
    directory.AttachTag(std::move(metaVersion));
    directory.AttachTag(Text(0x0002, 0x0002, "1.2.840.10008.1.3.10"));
    directory.AttachTag(Text(0x0002, 0x0003, dicom::GenerateUID()));
    directory.AttachTag(Text(0x0002, 0x0010, "1.2.840.10008.1.2.1"));
    directory.AttachTag(Text(0x0002, 0x0012, "1.2.276.0.7230010.3.0.3.5.4"));
    directory.AttachTag(Text(0x0004, 0x1130, fileSetId));
    directory.AttachTag(UL(0x0004, 0x1200, 0));
    directory.AttachTag(UL(0x0004, 0x1202, 0));
    directory.AttachTag(US(0x0004, 0x1212, 0));
}

}  // namespace

bool WriteDicomdir(const MCStudyList& list, const std::string& fileSetId)
{
    try {
        MCDicom directory;
        directory.part10 = true;
        directory.SetKeepGroupLengths(false);
        AddMetaAndFileSetElements(directory, fileSetId);

        auto sequence = std::make_unique<MCDicomTag>(0x0004, 0x1220);
        HeaderReader reader;
        for (const auto& patient : list.patients) {
            const MCDicom* header = reader.FirstOf(*patient);
            if (!header)
                continue;
            sequence->AddItem(Record("PATIENT", *header, kPatientElements));
            for (const auto& study : patient->studies) {
                if (!(header = reader.FirstOf(*study)))
                    continue;
                sequence->AddItem(Record("STUDY", *header, kStudyElements));
                for (const auto& series : study->series) {
                    if (!(header = reader.FirstOf(*series)))
                        continue;
                    sequence->AddItem(Record("SERIES", *header, kSeriesElements));
                    for (const auto& file : series->files)
                        if ((header = reader.Read(file.get())))
                            sequence->AddItem(Record("IMAGE", *header, kImageElements, file->fileName));
                }
            }
        }
        const bool empty = sequence->children.empty();
        sequence->longLength = static_cast<uint32_t>(directory.GetItemsLength(sequence.get()));
        directory.AttachTag(std::move(sequence));
        directory.UpdateDirectoryOffsets();
        if (empty) {
            // An empty root directory entity has no first or last record.
            directory.SetTag(UL(0x0004, 0x1200, 0).get());
            directory.SetTag(UL(0x0004, 0x1202, 0).get());
        }
        return directory.SaveFile(WithTrailingSeparator(list.GetFolder()) + "DICOMDIR");
    } catch (const MCDicom::MCError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool WriteFolderDicomdir(const std::string& folder, const std::string& fileSetId)
{
    try {
        MCStudyList list;
        list.LoadFolder(folder, true, "");
        return list.GetPatientCount() > 0 && WriteDicomdir(list, fileSetId);
    } catch (const MCDicom::MCError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool WriteFilesDicomdir(const std::string& folder, const FileNameList& names, const std::string& fileSetId)
{
    try {
        MCStudyList list;
        list.rootFolder = WithTrailingSeparator(folder);
        list.AddFiles(names, "");
        return WriteDicomdir(list, fileSetId);
    } catch (const MCDicom::MCError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tavren::media
