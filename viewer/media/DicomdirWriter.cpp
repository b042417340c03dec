#include "viewer/media/DicomdirWriter.h"

#include "platform/dicomcore/Uid.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/MCStudyList.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_set>
#include <vector>

namespace tavren::media {

namespace {

// How a record needs an element, by the Basic Directory's types: with a value (Type 1), present
// even when the file has none (Type 2), or only when the file has it.
enum class Need : uint8_t { Optional, Present, Value };

struct Copied {
    uint16_t group;
    uint16_t element;
    Need need = Need::Optional;
};

constexpr Copied kPatientElements[] = {{0x0008, 0x0005},
                                       {0x0010, 0x0010, Need::Present},
                                       {0x0010, 0x0020, Need::Value},
                                       {0x0010, 0x0030},
                                       {0x0010, 0x0040}};
constexpr Copied kStudyElements[] = {
    {0x0008, 0x0005}, {0x0008, 0x0020, Need::Value},   {0x0008, 0x0030, Need::Value}, {0x0008, 0x0050, Need::Present},
    {0x0008, 0x0090}, {0x0008, 0x1030, Need::Present}, {0x0020, 0x000D, Need::Value}, {0x0020, 0x0010, Need::Value}};
constexpr Copied kSeriesElements[] = {{0x0008, 0x0005},
                                      {0x0008, 0x0060, Need::Value},
                                      {0x0008, 0x0070},
                                      {0x0008, 0x0080},
                                      {0x0008, 0x0081},
                                      {0x0008, 0x103E},
                                      {0x0008, 0x1050},
                                      {0x0020, 0x000E, Need::Value},
                                      {0x0020, 0x0011, Need::Value}};
constexpr Copied kImageElements[] = {{0x0008, 0x0005}, {0x0008, 0x0008}, {0x0008, 0x0023},
                                     {0x0008, 0x0033}, {0x0018, 0x0015}, {0x0020, 0x0013, Need::Value}};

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

// The bytes of a source element's value; none when it is too long for the record's 16-bit length,
// which would corrupt everything after it.
std::string SourceValue(const MCDicomTag& source)
{
    const std::size_t length = std::min<std::size_t>(source.GetDataLength(), source.value.size());
    if (length >= 0xFFFF)
        return {};
    return std::string(source.value.begin(), source.value.begin() + static_cast<std::ptrdiff_t>(length));
}

bool Blank(const std::string& value)
{
    return value.find_first_not_of(std::string(" \0", 2)) == std::string::npos;
}

// The first of these elements of the header with a value that is not blank; empty when none has.
std::string FirstValue(const MCDicom& header, std::initializer_list<Copied> candidates)
{
    for (Copied which : candidates)
        if (const MCDicomTag* el = header.FindTag(which.group, which.element))
            if (std::string value = SourceValue(*el); !Blank(value))
                return value;
    return {};
}

// A Type 1 value the file lacks: the date and time of its series, acquisition or content for the
// study's; a number from the record's place among its siblings (counted from 1); a new UID.
std::string StandIn(const MCDicom& header, Copied which, int ordinal)
{
    const uint32_t tag = (uint32_t(which.group) << 16) | which.element;
    std::string value;
    switch (tag) {
    case 0x00100020:
        return "NOID" + std::to_string(ordinal);
    case 0x00080020:
        value = FirstValue(header, {{0x0008, 0x0021}, {0x0008, 0x0022}, {0x0008, 0x0023}});
        return value.empty() ? "19000101" : value;
    case 0x00080030:
        value = FirstValue(header, {{0x0008, 0x0031}, {0x0008, 0x0032}, {0x0008, 0x0033}});
        return value.empty() ? "000000" : value;
    case 0x00080060:
        return "OT";
    case 0x0020000D:
    case 0x0020000E:
        return dicom::GenerateUID();
    default:
        return std::to_string(ordinal);
    }
}

// A source element's value, copied as bytes under the dictionary's VR; an empty value is
// written with length 0, an absent element not at all, unless the record needs it: then a Type 2
// element is written empty and a Type 1 element gets a stand-in.
void CopyElement(MCDicomTag& item, const MCDicom& header, Copied which, int ordinal)
{
    const MCDicomTag* source = header.FindTag(which.group, which.element);
    const std::string value = source ? SourceValue(*source) : std::string();
    if (which.need == Need::Value && Blank(value))
        item.AddItem(Text(which.group, which.element, StandIn(header, which, ordinal)));
    else if (source || which.need == Need::Present)
        item.AddItem(Element(which.group, which.element, value.data(), static_cast<uint32_t>(value.size())));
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
std::unique_ptr<MCDicomTag> Record(const char* type, const MCDicom& header, const Copied (&elements)[N], int ordinal,
                                   const std::string& fileName = std::string())
{
    auto item = Element(0xFFFE, 0xE000, nullptr, 0);
    item->AddItem(UL(0x0004, 0x1400, 0));
    item->AddItem(US(0x0004, 0x1410, 0xFFFF));
    item->AddItem(UL(0x0004, 0x1420, 0));
    item->AddItem(Text(0x0004, 0x1430, type));
    if (std::strcmp(type, "IMAGE") == 0) {
        // The name's "\" separators become the value's components; the name already keeps the rule.
        item->AddItem(Text(0x0004, 0x1500, dicom::ToNarrow(fileName)));
        item->AddItem(Text(0x0004, 0x1510, FirstPresent(header, {0x0002, 0x0002}, {0x0008, 0x0016}, kUnknownUID)));
        item->AddItem(Text(0x0004, 0x1511, FirstPresent(header, {0x0002, 0x0003}, {0x0008, 0x0018}, kUnknownUID)));
        item->AddItem(Text(0x0004, 0x1512, FirstPresent(header, {0x0002, 0x0010}, {0, 0}, kImplicitLittleEndian)));
    }
    for (Copied which : elements)
        CopyElement(*item, header, which, ordinal);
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

bool WriteDicomdir(const MCStudyList& list, const std::string& fileSetId, std::string* why)
{
    std::string reason;
    try {
        MCDicom directory;
        directory.part10 = true;
        directory.SetKeepGroupLengths(false);
        AddMetaAndFileSetElements(directory, fileSetId);

        auto sequence = std::make_unique<MCDicomTag>(0x0004, 0x1220);
        HeaderReader reader;
        std::vector<std::string> refused;
        int patients = 0;
        for (const auto& patient : list.patients) {
            const MCDicom* header = reader.FirstOf(*patient);
            if (!header)
                continue;
            sequence->AddItem(Record("PATIENT", *header, kPatientElements, ++patients));
            int studies = 0;
            for (const auto& study : patient->studies) {
                if (!(header = reader.FirstOf(*study)))
                    continue;
                sequence->AddItem(Record("STUDY", *header, kStudyElements, ++studies));
                int seriesCount = 0;
                for (const auto& series : study->series) {
                    if (!(header = reader.FirstOf(*series)))
                        continue;
                    sequence->AddItem(Record("SERIES", *header, kSeriesElements, ++seriesCount));
                    int images = 0;
                    for (const auto& file : series->files) {
                        if (!(header = reader.Read(file.get())))
                            continue;
                        if (!IsFileId(file->fileName))
                            refused.push_back(file->fileName);
                        else
                            sequence->AddItem(Record("IMAGE", *header, kImageElements, ++images, file->fileName));
                    }
                }
            }
        }
        if (!refused.empty()) {
            // A directory that left some files out, or named them against the rule, would not serve
            // the disc: nothing is written and the old directory stays.
            std::string shown = refused.front();
            std::replace(shown.begin(), shown.end(), '\\', '/');
            reason =
                "\"" + shown + "\"" +
                (refused.size() > 1 ? " and " + std::to_string(refused.size() - 1) + " more files" : std::string()) +
                " cannot be listed in a DICOMDIR: " + kFileIdRule;
        } else {
            const bool empty = sequence->children.empty();
            sequence->longLength = static_cast<uint32_t>(directory.GetItemsLength(sequence.get()));
            directory.AttachTag(std::move(sequence));
            directory.UpdateDirectoryOffsets();
            if (empty) {
                // An empty root directory entity has no first or last record.
                directory.SetTag(UL(0x0004, 0x1200, 0).get());
                directory.SetTag(UL(0x0004, 0x1202, 0).get());
            }
            const std::string path = WithTrailingSeparator(list.GetFolder()) + "DICOMDIR";
            if (directory.SaveFile(path))
                return true;
            reason = "cannot write " + path;
        }
    } catch (const MCDicom::MCError&) {
        reason = "cannot write the DICOMDIR of " + list.GetFolder();
    } catch (const std::bad_alloc&) {
        reason = "not enough memory for the DICOMDIR of " + list.GetFolder();
    }
    if (why)
        *why = reason;
    return false;
}

bool WriteFolderDicomdir(const std::string& folder, const std::string& fileSetId, std::string* why)
{
    try {
        MCStudyList list;
        list.LoadFolder(folder, true, "");
        if (list.GetPatientCount() > 0)
            return WriteDicomdir(list, fileSetId, why);
        if (why)
            *why = "no readable DICOM file in " + folder;
    } catch (const MCDicom::MCError&) {
        if (why)
            *why = "cannot read the files of " + folder;
    } catch (const std::bad_alloc&) {
        if (why)
            *why = "not enough memory for the DICOMDIR of " + folder;
    }
    return false;
}

bool WriteFilesDicomdir(const std::string& folder, const FileNameList& names, const std::string& fileSetId,
                        std::string* why)
{
    try {
        MCStudyList list;
        list.rootFolder = WithTrailingSeparator(folder);
        list.AddFiles(names, "");
        return WriteDicomdir(list, fileSetId, why);
    } catch (const MCDicom::MCError&) {
        if (why)
            *why = "cannot read the files of " + folder;
    } catch (const std::bad_alloc&) {
        if (why)
            *why = "not enough memory for the DICOMDIR of " + folder;
    }
    return false;
}

}  // namespace tavren::media
