#include "viewer/media/DicomdirWriter.h"

#include "platform/dicomcore/Uid.h"
#include "platform/text/TextCodec.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/MCStudyList.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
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
// The records of objects that are no images, by their record types' keys.
constexpr Copied kReportElements[] = {{0x0008, 0x0005},
                                      {0x0008, 0x0023, Need::Value},
                                      {0x0008, 0x0033, Need::Value},
                                      {0x0020, 0x0013, Need::Value},
                                      {0x0040, 0xA030},
                                      {0x0040, 0xA043, Need::Present},
                                      {0x0040, 0xA491, Need::Value},
                                      {0x0040, 0xA493, Need::Value}};
constexpr Copied kKeyObjectElements[] = {{0x0008, 0x0005},
                                         {0x0008, 0x0023, Need::Value},
                                         {0x0008, 0x0033, Need::Value},
                                         {0x0020, 0x0013, Need::Value},
                                         {0x0040, 0xA043, Need::Present}};
constexpr Copied kPresentationElements[] = {{0x0008, 0x0005},
                                            {0x0008, 0x1115},
                                            {0x0020, 0x0013, Need::Value},
                                            {0x0070, 0x0080, Need::Value},
                                            {0x0070, 0x0081, Need::Present},
                                            {0x0070, 0x0082, Need::Value},
                                            {0x0070, 0x0083, Need::Value},
                                            {0x0070, 0x0084, Need::Present}};
constexpr Copied kDocumentElements[] = {{0x0008, 0x0005},
                                        {0x0008, 0x0023, Need::Present},
                                        {0x0008, 0x0033, Need::Present},
                                        {0x0020, 0x0013, Need::Value},
                                        {0x0040, 0xA043, Need::Present},
                                        {0x0042, 0x0010, Need::Present},
                                        {0x0042, 0x0012, Need::Value}};
constexpr Copied kContentElements[] = {{0x0008, 0x0005},
                                       {0x0008, 0x0023, Need::Value},
                                       {0x0008, 0x0033, Need::Value},
                                       {0x0020, 0x0013, Need::Value}};
constexpr Copied kDoseElements[] = {{0x0008, 0x0005}, {0x0020, 0x0013, Need::Value}, {0x3004, 0x000A, Need::Value}};
constexpr Copied kStructureSetElements[] = {{0x0008, 0x0005},
                                            {0x0020, 0x0013, Need::Value},
                                            {0x3006, 0x0002, Need::Value},
                                            {0x3006, 0x0008, Need::Present},
                                            {0x3006, 0x0009, Need::Present}};
constexpr Copied kPlanElements[] = {{0x0008, 0x0005},
                                    {0x0020, 0x0013, Need::Value},
                                    {0x300A, 0x0002, Need::Value},
                                    {0x300A, 0x0006, Need::Present},
                                    {0x300A, 0x0007, Need::Present}};
constexpr Copied kTreatmentRecordElements[] = {{0x0008, 0x0005},
                                               {0x0020, 0x0013, Need::Value},
                                               {0x3008, 0x0250, Need::Present},
                                               {0x3008, 0x0251, Need::Present}};

using ElementList = std::span<const Copied>;

// The record type of an object by its SOP class (the Basic Directory's record types): a class
// given whole, or a family of classes by the prefix its UIDs share ("...88." for every
// structured report). Classes not named here are images.
struct LeafType {
    const char* sopClass;
    bool prefix;
    const char* type;
    ElementList elements;
};

constexpr LeafType kLeafTypes[] = {
    {"1.2.840.10008.5.1.4.1.1.88.59", false, "KEY OBJECT DOC", kKeyObjectElements},
    {"1.2.840.10008.5.1.4.1.1.88.", true, "SR DOCUMENT", kReportElements},
    {"1.2.840.10008.5.1.4.1.1.11.", true, "PRESENTATION", kPresentationElements},
    {"1.2.840.10008.5.1.4.1.1.104.", true, "ENCAP DOC", kDocumentElements},
    {"1.2.840.10008.5.1.4.1.1.9.", true, "WAVEFORM", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.481.2", false, "RT DOSE", kDoseElements},
    {"1.2.840.10008.5.1.4.1.1.481.3", false, "RT STRUCTURE SET", kStructureSetElements},
    {"1.2.840.10008.5.1.4.1.1.481.5", false, "RT PLAN", kPlanElements},
    {"1.2.840.10008.5.1.4.1.1.481.8", false, "RT PLAN", kPlanElements},
    {"1.2.840.10008.5.1.4.1.1.481.4", false, "RT TREAT RECORD", kTreatmentRecordElements},
    {"1.2.840.10008.5.1.4.1.1.481.6", false, "RT TREAT RECORD", kTreatmentRecordElements},
    {"1.2.840.10008.5.1.4.1.1.481.7", false, "RT TREAT RECORD", kTreatmentRecordElements},
    {"1.2.840.10008.5.1.4.1.1.481.9", false, "RT TREAT RECORD", kTreatmentRecordElements},
    {"1.2.840.10008.5.1.4.1.1.66", false, "RAW DATA", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.66.1", false, "REGISTRATION", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.66.2", false, "FIDUCIAL", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.66.3", false, "REGISTRATION", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.66.5", false, "SURFACE", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.66.6", false, "TRACT", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.67", false, "VALUE MAP", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.68.", true, "SURFACE SCAN", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.77.1.5.3", false, "STEREOMETRIC", kContentElements},
    {"1.2.840.10008.5.1.4.1.1.78.", true, "MEASUREMENT", kContentElements},
};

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
    case 0x00080023:
    case 0x00700082:
        value = FirstValue(header, {{0x0008, 0x0023}, {0x0070, 0x0082}, {0x0008, 0x0022}, {0x0008, 0x0021},
                                    {0x0008, 0x0020}, {0x0008, 0x0012}});
        return value.empty() ? "19000101" : value;
    case 0x00080033:
    case 0x00700083:
        value = FirstValue(header, {{0x0008, 0x0033}, {0x0070, 0x0083}, {0x0008, 0x0032}, {0x0008, 0x0031},
                                    {0x0008, 0x0030}, {0x0008, 0x0013}});
        return value.empty() ? "000000" : value;
    case 0x00080060:
        return "OT";
    case 0x0040A491:
        return "PARTIAL";
    case 0x0040A493:
        return "UNVERIFIED";
    case 0x00420012:
        return "application/octet-stream";
    case 0x3004000A:
        return "PLAN";
    case 0x00700080:
    case 0x30060002:
    case 0x300A0002:
        return "UNNAMED";
    case 0x0020000D:
    case 0x0020000E:
        return dicom::GenerateUID();
    default:
        return std::to_string(ordinal);
    }
}

// A sequence copied whole, of undefined lengths throughout so that the write encodes them anew.
std::unique_ptr<MCDicomTag> CopiedSequence(const MCDicomTag& source)
{
    auto copy = std::make_unique<MCDicomTag>();
    copy->CopyFrom(source);
    const std::function<void(MCDicomTag&)> undefine = [&](MCDicomTag& el) {
        if (el.GetVR() == "SQ" || (el.group == 0xFFFE && el.element == 0xE000)) {
            el.shortLength = 0;
            el.longLength = dicom::kUndefinedLength;
        }
        for (auto& child : el.children)
            if (child)
                undefine(*child);
    };
    undefine(*copy);
    return copy;
}

// A verified report keeps the time of each verification in its Verifying Observer Sequence; its
// record names the latest.
const MCDicomTag* LatestVerification(const MCDicom& header)
{
    const MCDicomTag* observers = header.FindTag(0x0040, 0xA073);
    const MCDicomTag* latest = nullptr;
    if (!observers)
        return nullptr;
    for (const auto& observer : observers->children) {
        if (!observer)
            continue;
        for (const auto& el : observer->children)
            if (el && el->group == 0x0040 && el->element == 0xA030 &&
                (!latest || SourceValue(*el) > SourceValue(*latest)))
                latest = el.get();
    }
    return latest;
}

// A source element's value, copied as bytes under the dictionary's VR; an empty value is
// written with length 0, an absent element not at all, unless the record needs it: then a Type 2
// element is written empty and a Type 1 element gets a stand-in. A sequence is copied whole.
void CopyElement(MCDicomTag& item, const MCDicom& header, Copied which, int ordinal)
{
    const MCDicomTag* source = header.FindTag(which.group, which.element);
    if (!source && which.group == 0x0040 && which.element == 0xA030)
        source = LatestVerification(header);
    if (source && source->GetVR() == "SQ") {
        item.AddItem(CopiedSequence(*source));
        return;
    }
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

// A record of the given type; a record below a series (an object's own) names its file first.
std::unique_ptr<MCDicomTag> Record(const char* type, const MCDicom& header, ElementList elements, int ordinal,
                                   const std::string* fileName = nullptr)
{
    auto item = Element(0xFFFE, 0xE000, nullptr, 0);
    item->AddItem(UL(0x0004, 0x1400, 0));
    item->AddItem(US(0x0004, 0x1410, 0xFFFF));
    item->AddItem(UL(0x0004, 0x1420, 0));
    item->AddItem(Text(0x0004, 0x1430, type));
    if (fileName) {
        // The name's "\" separators become the value's components; the name already keeps the rule.
        item->AddItem(Text(0x0004, 0x1500, dicom::ToNarrow(*fileName)));
        item->AddItem(Text(0x0004, 0x1510, FirstPresent(header, {0x0002, 0x0002}, {0x0008, 0x0016}, kUnknownUID)));
        item->AddItem(Text(0x0004, 0x1511, FirstPresent(header, {0x0002, 0x0003}, {0x0008, 0x0018}, kUnknownUID)));
        item->AddItem(Text(0x0004, 0x1512, FirstPresent(header, {0x0002, 0x0010}, {0, 0}, kImplicitLittleEndian)));
    }
    for (Copied which : elements)
        CopyElement(*item, header, which, ordinal);
    return item;
}

// A value as a key: its bytes without the padding and blanks around them.
std::string KeyValue(const MCDicom& header, uint16_t group, uint16_t element)
{
    const MCDicomTag* el = header.FindTag(group, element);
    return el ? dicom::TrimBlanks(SourceValue(*el), true) : std::string();
}

const LeafType* LeafTypeOf(const MCDicom& header)
{
    std::string sopClass = KeyValue(header, 0x0002, 0x0002);
    if (sopClass.empty())
        sopClass = KeyValue(header, 0x0008, 0x0016);
    for (const LeafType& leaf : kLeafTypes)
        if (leaf.prefix ? sopClass.rfind(leaf.sopClass, 0) == 0 : sopClass == leaf.sopClass)
            return &leaf;
    return nullptr;
}

// The directory's hierarchy as the standard keys it: one patient per Patient ID, one study per
// Study Instance UID, one series per Series Instance UID, in the order they are first met. An
// object without the identifier is keyed by what names it otherwise (a patient by name, a study
// by date, ID and description, a series by modality and number).
struct LeafNode {
    uint32_t instance = 0;  // as the study list orders files: a negative number last
    std::unique_ptr<MCDicomTag> record;
};
struct SeriesNode {
    std::string key;
    std::unique_ptr<MCDicomTag> record;
    std::vector<LeafNode> leaves;
};
struct StudyNode {
    std::string key;
    std::unique_ptr<MCDicomTag> record;
    std::vector<SeriesNode> series;
};
struct PatientNode {
    std::string key;
    std::unique_ptr<MCDicomTag> record;
    std::vector<StudyNode> studies;
};

// The node of the key, made with its record when it is new (from the header of its first object).
template <typename Node, typename MakeRecord>
Node& NodeOf(std::vector<Node>& nodes, const std::string& key, MakeRecord make)
{
    for (Node& node : nodes)
        if (node.key == key)
            return node;
    nodes.emplace_back();
    nodes.back().key = key;
    nodes.back().record = make(static_cast<int>(nodes.size()));
    return nodes.back();
}

std::string PatientKey(const MCDicom& h)
{
    const std::string id = KeyValue(h, 0x0010, 0x0020);
    return id.empty() ? std::string("N") + KeyValue(h, 0x0010, 0x0010) : "I" + id;
}

std::string StudyKey(const MCDicom& h)
{
    const std::string uid = KeyValue(h, 0x0020, 0x000D);
    if (!uid.empty())
        return "U" + uid;
    return "D" + KeyValue(h, 0x0008, 0x0020) + '\x1f' + KeyValue(h, 0x0020, 0x0010) + '\x1f' +
           KeyValue(h, 0x0008, 0x1030);
}

std::string SeriesKey(const MCDicom& h)
{
    const std::string uid = KeyValue(h, 0x0020, 0x000E);
    return uid.empty() ? "M" + KeyValue(h, 0x0008, 0x0060) + '\x1f' + KeyValue(h, 0x0020, 0x0011) : "U" + uid;
}

bool IsDirectoryName(const std::string& name)
{
    const std::size_t slash = name.find_last_of("\\/");
    return IsDirectoryFileName(slash == std::string::npos ? name : name.substr(slash + 1));
}

// Writes the DICOMDIR of the named files (names under Root as the lists keep them). Files that
// cannot be read, and media directories, get no record.
bool WriteNamedFiles(const std::string& root, const FileNameList& names, const std::string& fileSetId,
                     std::string* why)
{
    std::string reason;
    try {
        std::vector<PatientNode> patients;
        std::vector<std::string> refused;
        MCDicom header;
        for (const std::string& name : names) {
            const std::string path = ResolveListName(root, name);
            if (path.empty() || IsDirectoryName(name) || !header.OpenHeader(path) || header.FindTag(0x0004, 0x1220))
                continue;
            if (!IsFileId(name)) {
                refused.push_back(name);
                continue;
            }
            PatientNode& patient = NodeOf(patients, PatientKey(header), [&](int n) {
                return Record("PATIENT", header, kPatientElements, n);
            });
            StudyNode& study = NodeOf(patient.studies, StudyKey(header), [&](int n) {
                return Record("STUDY", header, kStudyElements, n);
            });
            SeriesNode& series = NodeOf(study.series, SeriesKey(header), [&](int n) {
                return Record("SERIES", header, kSeriesElements, n);
            });
            const LeafType* leaf = LeafTypeOf(header);
            series.leaves.push_back({static_cast<uint32_t>(header.instanceNumber),
                                     Record(leaf ? leaf->type : "IMAGE", header,
                                            leaf ? leaf->elements : ElementList(kImageElements),
                                            static_cast<int>(series.leaves.size()) + 1, &name)});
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
            MCDicom directory;
            directory.part10 = true;
            directory.SetKeepGroupLengths(false);
            AddMetaAndFileSetElements(directory, fileSetId);
            auto sequence = std::make_unique<MCDicomTag>(0x0004, 0x1220);
            for (PatientNode& patient : patients) {
                sequence->AddItem(std::move(patient.record));
                for (StudyNode& study : patient.studies) {
                    sequence->AddItem(std::move(study.record));
                    for (SeriesNode& series : study.series) {
                        sequence->AddItem(std::move(series.record));
                        // The objects of a series in ascending instance number, as they came otherwise.
                        std::stable_sort(series.leaves.begin(), series.leaves.end(),
                                         [](const LeafNode& a, const LeafNode& b) { return a.instance < b.instance; });
                        for (LeafNode& leaf : series.leaves)
                            sequence->AddItem(std::move(leaf.record));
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
            const std::string path = WithTrailingSeparator(root) + "DICOMDIR";
            // The directory writer has always replaced a read-only DICOMDIR and left it writable
            // by its owner; saves refuse a read-only file, so it is made writable first and
            // given its mode back when the save fails.
            struct stat st {};
            const bool readOnly = ::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
            if (readOnly)
                ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
            try {
                if (directory.SaveFile(path))
                    return true;
            } catch (...) {
                if (readOnly)
                    ::chmod(path.c_str(), st.st_mode & 07777);
                throw;
            }
            if (readOnly)
                ::chmod(path.c_str(), st.st_mode & 07777);
            reason = "cannot write " + path;
        }
    } catch (const MCDicom::MCError&) {
        reason = "cannot write the DICOMDIR of " + root;
    } catch (const std::bad_alloc&) {
        reason = "not enough memory for the DICOMDIR of " + root;
    }
    if (why)
        *why = reason;
    return false;
}

}  // namespace

bool IsObjectRecordType(const std::string& type)
{
    if (dicom::EqualsNoCase(type, "IMAGE"))
        return true;
    for (const LeafType& leaf : kLeafTypes)
        if (dicom::EqualsNoCase(type, leaf.type))
            return true;
    return false;
}

bool WriteDicomdir(const MCStudyList& list, const std::string& fileSetId, std::string* why)
{
    // The list gives the files and their order; the records follow the files' own identifiers,
    // not the list's grouping (which parts one study by its image sizes or descriptions).
    FileNameList names;
    for (const auto& patient : list.patients)
        for (const auto& study : patient->studies)
            for (const auto& series : study->series)
                for (const auto& file : series->files)
                    names.push_back(file->fileName);
    return WriteNamedFiles(list.GetFolder(), names, fileSetId, why);
}

bool WriteFolderListDicomdir(const MCStudyList& list, bool recursive, const std::string& fileSetId, std::string* why)
{
    // Every DICOM file of the folder, also those the list leaves out (waveforms).
    FileNameList names;
    SearchDicomFiles(names, list.GetFolder(), recursive);
    return WriteNamedFiles(list.GetFolder(), names, fileSetId, why);
}

bool WriteFolderDicomdir(const std::string& folder, const std::string& fileSetId, std::string* why)
{
    try {
        MCStudyList list;
        list.LoadFolder(folder, true, "");
        if (list.GetPatientCount() > 0)
            return WriteFolderListDicomdir(list, true, fileSetId, why);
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
        return WriteNamedFiles(WithTrailingSeparator(folder), names, fileSetId, why);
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
