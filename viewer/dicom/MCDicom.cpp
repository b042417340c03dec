/*
 * Keeps a DICOM dataset in memory as an array of elements ordered by tag, together with cached
 * image attributes derived from them. Elements arrive through AppendTag, which adds at the end and
 * leaves the caches alone, or through SetTag, AttachTag and AddTag, which find the right position
 * and then bring the character set and group length in step. After a bulk load
 * UpdateImageAttributes derives the cached fields from the whole store, while SetTag and AttachTag
 * refresh just the field of the element they store. LoadPaletteLUTs has to run after
 * UpdateImageAttributes, because that pass begins by emptying the palette tables. The transfer
 * syntax and photometric queries read the stored elements, some falling back on the cached fields,
 * and the palette getters build 8-bit tables from what was loaded.
 */
#include "MCDicom.h"
#include "platform/text/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/dicomcore/DicomDictionary.h"

namespace tavren::dicom {

namespace {
// The group takes the high 16 bits, so comparing keys as numbers orders by group first and element
// second: (0028,0010) becomes 0x00280010.
uint32_t TagKey(uint16_t g, uint16_t e) { return (uint32_t(g) << 16) | e; }
uint32_t KeyOf(const MCDicomTag& t) { return TagKey(t.group, t.element); }

}  // namespace

// Appends to what earlier calls wrote. Running out of memory is reported as false instead of an
// exception, and the bytes already held stay as they were.
bool MemorySink::Write(const void* data, std::size_t size) {
    try {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

MCDicom::MCDicom() {
    ResetState();
    // ResetState leaves the encoding quality and the padding alone, so they get their first values
    // here and survive a later Clear.
    encodingQuality = 96;
    padding.Reset();
}

MCDicom::~MCDicom() { DropDeferredFragments(); }

// Puts the cached attributes at neutral values, with slope and aspect ratio at 1 and not 0, so an
// element the dataset lacks leaves a usable default. It also empties the palette tables, which
// then need LoadPaletteLUTs again.
void MCDicom::ResetAttributes() {
    frameCount = 0;
    instanceNumber = 0;
    rows = columns = 0;
    frameTime = 0.0;
    bitsAllocated = bitsStored = highBit = samplesPerPixel = 0;
    pixelAspectRatio = 1.0;
    compressionName = "NONE";
    planarConfiguration = 0;
    pixelRepresentation = 0;
    redLUTEntries = greenLUTEntries = blueLUTEntries = 0;
    redLUTBits = greenLUTBits = blueLUTBits = 0;
    redLUTData.clear();
    greenLUTData.clear();
    blueLUTData.clear();
    windowGiven = false;
    windowCenter = windowWidth = 0;
    rescaleGiven = false;
    rescaleIntercept = 0.0;
    rescaleSlope = 1.0;
    memoryEstimate = 0;
}

void MCDicom::ResetState() {
    tags_.clear();
    // An empty store counts as sorted; AppendTag clears the flag when an element arrives out of
    // order.
    sorted_ = true;
    trailingBytes.clear();
    partlyInFile_ = false;
    paletteRefusal.clear();
    memoryRefusal.clear();
    fileSize = 0;
    std::memset(preamble, 0, sizeof preamble);
    std::memset(magic, 0, sizeof magic);
    headerOnly = false;
    framesOnDemand = false;
    part10 = false;
    explicitVR = true;
    littleEndian = true;
    keepGroupLengths = true;
    pixelGridSinceRead.clear();
    ResetAttributes();
}

void MCDicom::Clear() {
    DropDeferredFragments();
    ResetState();
}

// Copies everything but the pixel data. The object is cleared before the source is read, so the
// source must be another object. A null source gives an empty dataset with default quality and
// padding, and running out of memory leaves this one empty instead of half copied. Nothing is
// returned, so a caller has to look at the result to notice that.
void MCDicom::CopyConstruct(const MCDicom* other) {
    Clear();
    if (!other) {
        encodingQuality = 96;
        padding.Reset();
        return;
    }
    try {
        trailingBytes = other->trailingBytes;
        // The values left in the file are not copied: the copy is as incomplete as the original.
        partlyInFile_ = other->partlyInFile_;
        fileSize = other->fileSize;
        std::memcpy(preamble, other->preamble, sizeof preamble);
        std::memcpy(magic, other->magic, sizeof magic);
        headerOnly = other->headerOnly;
        framesOnDemand = other->framesOnDemand;
        part10 = other->part10;
        explicitVR = other->explicitVR;
        littleEndian = other->littleEndian;
        keepGroupLengths = other->keepGroupLengths;
        encodingQuality = other->encodingQuality;
        padding = other->padding;
        pixelGridSinceRead = other->pixelGridSinceRead;
        // The cached attributes are copied one by one because AppendTag, used for the elements
        // below, does not derive them. A new cached field must be added to this list as well as to
        // ResetAttributes.
        frameCount = other->frameCount;
        instanceNumber = other->instanceNumber;
        rows = other->rows;
        columns = other->columns;
        frameTime = other->frameTime;
        bitsAllocated = other->bitsAllocated;
        bitsStored = other->bitsStored;
        highBit = other->highBit;
        samplesPerPixel = other->samplesPerPixel;
        pixelAspectRatio = other->pixelAspectRatio;
        compressionName = other->compressionName;
        planarConfiguration = other->planarConfiguration;
        pixelRepresentation = other->pixelRepresentation;
        redLUTEntries = other->redLUTEntries;
        greenLUTEntries = other->greenLUTEntries;
        blueLUTEntries = other->blueLUTEntries;
        redLUTBits = other->redLUTBits;
        greenLUTBits = other->greenLUTBits;
        blueLUTBits = other->blueLUTBits;
        redLUTData = other->redLUTData;
        greenLUTData = other->greenLUTData;
        blueLUTData = other->blueLUTData;
        windowGiven = other->windowGiven;
        windowCenter = other->windowCenter;
        windowWidth = other->windowWidth;
        rescaleGiven = other->rescaleGiven;
        rescaleIntercept = other->rescaleIntercept;
        rescaleSlope = other->rescaleSlope;
        memoryEstimate = other->memoryEstimate;
        for (const auto& t : other->tags_) {
            // Pixel Data (7FE0,0010) is left out, so the copy describes the image through its
            // attributes without holding its pixels.
            if (t->group == 0x7FE0 && t->element == 0x0010) continue;
            auto copy = std::make_unique<MCDicomTag>();
            copy->CopyFrom(*t);
            copy->parent = nullptr;
            // AppendTag has already cleared this object when it fails, so there is nothing left to
            // undo.
            if (!AppendTag(std::move(copy))) return;
        }
    } catch (const std::bad_alloc&) {
        Clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Tag store

MCDicomTag* MCDicom::GetTagAt(int index) const {
    if (index < 0 || index >= GetTagCount()) return nullptr;
    return tags_[std::size_t(index)].get();
}

// Gives the index of the first element with this tag, or -1. The binary search is valid only while
// sorted_ holds; otherwise the array is scanned from the front.
int MCDicom::FindIndex(uint16_t group, uint16_t element) const {
    const uint32_t key = TagKey(group, element);
    if (sorted_) {
        // In a sorted array the first element with the key is where a scan would stop.
        auto it = std::lower_bound(tags_.begin(), tags_.end(), key,
                                   [](const std::unique_ptr<MCDicomTag>& t, uint32_t k) { return KeyOf(*t) < k; });
        if (it != tags_.end() && KeyOf(**it) == key) return int(it - tags_.begin());
        return -1;
    }
    for (std::size_t i = 0; i < tags_.size(); ++i)
        if (KeyOf(*tags_[i]) == key) return int(i);
    return -1;
}

std::size_t MCDicom::InsertPosition(uint16_t group, uint16_t element) const {
    if (sorted_) {
        auto it = std::lower_bound(tags_.begin(), tags_.end(), TagKey(group, element),
                                   [](const std::unique_ptr<MCDicomTag>& t, uint32_t k) { return KeyOf(*t) < k; });
        return std::size_t(it - tags_.begin());
    }
    // In an unsorted store this passes the leading smaller groups, then the smaller elements of
    // the same group, and does not reorder anything. With groups 0008, 0028, 0010 in the array, an
    // element of group 0010 goes in at index 1, before 0028, because the first loop stops there.
    std::size_t pos = 0;
    while (pos < tags_.size() && tags_[pos]->group < group) ++pos;
    while (pos < tags_.size() && tags_[pos]->group == group && tags_[pos]->element < element) ++pos;
    return pos;
}

// The store keeps ownership of the element returned. Since the array holds pointers, inserting
// other elements does not move it, but removing it or replacing it through AttachTag ends its
// life.
MCDicomTag* MCDicom::FindTag(uint16_t group, uint16_t element) const {
    int i = FindIndex(group, element);
    return i < 0 ? nullptr : tags_[std::size_t(i)].get();
}

// When the tag is absent the result is false and the output element is left untouched.
bool MCDicom::GetTagCopy(uint16_t group, uint16_t element, MCDicomTag& out) const {
    const MCDicomTag* t = FindTag(group, element);
    if (!t) return false;
    out.CopyFrom(*t);
    return true;
}

std::unique_ptr<MCDicomTag> MCDicom::CloneTag(uint16_t group, uint16_t element) const {
    const MCDicomTag* t = FindTag(group, element);
    if (!t) return nullptr;
    auto copy = std::make_unique<MCDicomTag>();
    copy->CopyFrom(*t);
    return copy;
}

// Takes ownership and adds at the end without looking for a duplicate or updating attributes,
// character set or group length, so a loader has to call UpdateImageAttributes afterwards. If
// memory runs out the whole dataset is cleared, not just the new element refused.
bool MCDicom::AppendTag(std::unique_ptr<MCDicomTag> element) {
    if (!element) return false;
    try {
        // Comparing with the last element is enough to keep the flag right, and an equal key still
        // counts as sorted. Once false, the flag is not raised by later appends, even if they are
        // in order.
        if (!tags_.empty() && KeyOf(*element) < KeyOf(*tags_.back())) sorted_ = false;
        element->parent = nullptr;
        tags_.push_back(std::move(element));
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    return true;
}

// Runs after an element has been stored. The old character set must be read by the caller before
// storing, since by now GetSpecificCharacterSet sees the new value. The change of character set
// comes before the group length is worked out, so the length is taken from the dataset as it
// stands after that change.
void MCDicom::AfterInsert(uint16_t group, uint16_t element, const std::string& oldCharset) {
    // Element 0000 is the group length itself, so storing it does not cause it to be worked out
    // again.
    if (element == 0) return;
    if (group == 0x0008 && element == 0x0005) ChangeCharacterSet(oldCharset, GetSpecificCharacterSet());
    UpdateGroupLength(group);
}

bool MCDicom::SetTag(const MCDicomTag* el) { return InsertCopy(el, true); }

// SetTag keeps the cached attributes in step and stores Pixel Data as a frame-data element;
// AddTag (directory records) does neither.
bool MCDicom::InsertCopy(const MCDicomTag* el, bool keepAttributes) {
    if (!el) return false;
    const uint16_t group = el->group, element = el->element;
    // Has to be read before the store changes: if the element being stored is (0008,0005), the old
    // value is gone afterwards.
    const std::string oldCharset = GetSpecificCharacterSet();
    try {
        if (MCDicomTag* existing = FindTag(group, element)) {
            // An element already present is overwritten in place, so its position and pointers to
            // it stay valid.
            existing->CopyFrom(*el);
            existing->parent = nullptr;
            if (keepAttributes) UpdateAttributeFromTag(existing);
        } else {
            std::unique_ptr<MCDicomTag> fresh;
            if (keepAttributes && group == 0x7FE0 && element == 0x0010) {
                auto frames = std::make_unique<MCFrameDataTag>(group, element);
                // IsFrameData is what makes the cast valid. An ordinary element with the Pixel
                // Data tag goes through the plain CopyFrom instead, but still ends up in a
                // frame-data element.
                if (el->IsFrameData()) frames->CopyFrames(static_cast<const MCFrameDataTag&>(*el));
                else frames->CopyFrom(*el);
                fresh = std::move(frames);
            } else {
                fresh = std::make_unique<MCDicomTag>(group, element);
                fresh->CopyFrom(*el);
            }
            fresh->parent = nullptr;
            const std::size_t pos = InsertPosition(group, element);
            tags_.insert(tags_.begin() + std::ptrdiff_t(pos), std::move(fresh));
            // The element is reached through the array because fresh was emptied by the move
            // above.
            if (keepAttributes) UpdateAttributeFromTag(tags_[pos].get());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    AfterInsert(group, element, oldCharset);
    return true;
}

// Like SetTag, but takes over the caller's object instead of copying it, and stores it with the
// type it came with. An element with the same tag is destroyed and replaced, so pointers to the
// old one must not be used any more. On failure the object passed in is lost too.
bool MCDicom::AttachTag(std::unique_ptr<MCDicomTag> el) {
    if (!el) return false;
    const uint16_t group = el->group, element = el->element;
    const std::string oldCharset = GetSpecificCharacterSet();
    el->parent = nullptr;
    // Kept because the owning pointer is empty after the move, while the attribute update still
    // needs the element.
    MCDicomTag* stored = el.get();
    int i = FindIndex(group, element);
    try {
        if (i >= 0) tags_[std::size_t(i)] = std::move(el);
        else tags_.insert(tags_.begin() + std::ptrdiff_t(InsertPosition(group, element)), std::move(el));
    } catch (const std::bad_alloc&) {
        return false;
    }
    UpdateAttributeFromTag(stored);
    AfterInsert(group, element, oldCharset);
    return true;
}

// Leaves the cached attributes alone, but the character set and the group length still follow
// through AfterInsert.
bool MCDicom::AddTag(const MCDicomTag* el) { return InsertCopy(el, false); }

// Hands ownership to the caller and closes the gap in the array. Any index out of range gives
// null, which DetachTag relies on when FindIndex returns -1. The cached attributes are not derived
// again here, so they keep the removed element's value until UpdateImageAttributes runs.
std::unique_ptr<MCDicomTag> MCDicom::TakeTagAt(int index) {
    if (index < 0 || index >= GetTagCount()) return nullptr;
    std::unique_ptr<MCDicomTag> el = std::move(tags_[std::size_t(index)]);
    tags_.erase(tags_.begin() + index);
    if (tags_.empty()) {
        tags_.shrink_to_fit();
        // With nothing left the order is trivially right again, so a store that had become
        // unsorted gets its binary search back.
        sorted_ = true;
    }
    if (el->element != 0) UpdateGroupLength(el->group);
    return el;
}

bool MCDicom::RemoveTagAt(int index) { return TakeTagAt(index) != nullptr; }

bool MCDicom::RemoveTag(uint16_t group, uint16_t element) {
    int i = FindIndex(group, element);
    return i >= 0 && RemoveTagAt(i);
}

std::unique_ptr<MCDicomTag> MCDicom::DetachTag(uint16_t group, uint16_t element) {
    return TakeTagAt(FindIndex(group, element));
}

// ---------------------------------------------------------------------------------------------
// Image attributes

std::string MCDicom::TextOf(uint16_t group, uint16_t element) const {
    MCDicomTag* t = FindTag(group, element);
    // A missing element and a blank one both read as an empty string; TransferSyntaxIs takes that
    // as no match.
    if (!t) return std::string();
    return TrimBlanks(t->GetValueText(""), true);
}

// Maps a transfer syntax UID to a short name, after trimming blanks: 1.2.840.10008.1.2.4.57 gives
// "JPEG Lossless". Blank or unlisted UIDs give "UNKNOWN", which IsUncompressed and the memory
// estimate treat like "NONE". A new compressed syntax therefore needs a row here besides its own
// Is... test.
std::string MCDicom::CompressionNameFor(std::string_view ts) {
    struct Row {
        const char* uid;
        const char* name;
    };
    static const Row kRows[] = {
        {"1.2.840.10008.1.2", "NONE"},          {"1.2.840.10008.1.2.1", "NONE"},
        {"1.2.840.10008.1.2.1.99", "NONE"},     {"1.2.840.10008.1.2.2", "NONE"},
        {"1.2.840.10008.1.20", "NONE"},         {"1.2.840.10008.1.2.4.50", "JPEG"},
        {"1.2.840.10008.1.2.4.51", "JPEG"},     {"1.2.840.10008.1.2.4.52", "JPEG"},
        {"1.2.840.10008.1.2.4.53", "JPEG"},     {"1.2.840.10008.1.2.4.54", "JPEG"},
        {"1.2.840.10008.1.2.4.55", "JPEG"},     {"1.2.840.10008.1.2.4.56", "JPEG"},
        {"1.2.840.10008.1.2.4.60", "JPEG"},     {"1.2.840.10008.1.2.4.61", "JPEG"},
        {"1.2.840.10008.1.2.4.62", "JPEG"},     {"1.2.840.10008.1.2.4.63", "JPEG"},
        {"1.2.840.10008.1.2.4.64", "JPEG"},     {"1.2.840.10008.1.2.4.57", "JPEG Lossless"},
        {"1.2.840.10008.1.2.4.58", "JPEG Lossless"}, {"1.2.840.10008.1.2.4.59", "JPEG Lossless"},
        {"1.2.840.10008.1.2.4.65", "JPEG Lossless"}, {"1.2.840.10008.1.2.4.66", "JPEG Lossless"},
        {"1.2.840.10008.1.2.4.70", "JPEG Lossless"}, {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless"},
        {"1.2.840.10008.1.2.4.81", "JPEG-LS Lossy"}, {"1.2.840.10008.1.2.4.90", "JPEG2000 Lossless"},
        {"1.2.840.10008.1.2.4.91", "JPEG2000 Lossy"}, {"1.2.840.10008.1.2.5", "RLE"},
    };
    std::string t = TrimBlanks(ts, true);
    if (t.empty()) return "UNKNOWN";
    for (const auto& r : kRows)
        if (EqualsNoCase(t, r.uid)) return r.name;
    return "UNKNOWN";
}

// Carries one element's value into its cached field. fullPass is true when UpdateImageAttributes
// walks the whole store, and false when a single element has just been stored; only then are the
// transfer syntax applied and the aspect ratio read again from here.
void MCDicom::ApplyAttributeRule(const MCDicomTag* el, bool fullPass) {
    const uint16_t g = el->group, e = el->element;
    if (g == 0x0002 && e == 0x0010) {
        if (!fullPass) ApplyTransferSyntax();
        compressionName = "UNKNOWN";
        std::string text = TrimBlanks(const_cast<MCDicomTag*>(el)->GetValueText(""), true);
        if (!text.empty()) compressionName = CompressionNameFor(text);
        return;
    }
    if (g == 0x0018 && e == 0x1063) {
        if (fullPass) frameTime = VREquals(el->GetVR(), "DS") ? ParseDecimalString(el->GetValueString().c_str()) : 0.0;
        else frameTime = el->GetDecimal();
        return;
    }
    if (g == 0x0020 && e == 0x0013) {
        if (fullPass) instanceNumber = el->GetInteger();
        return;
    }
    if (g != 0x0028) return;
    switch (e) {
    case 0x0002: samplesPerPixel = int16_t(el->GetUnsigned()); break;
    case 0x0006: planarConfiguration = uint8_t(el->GetUnsigned()); break;
    case 0x0008: frameCount = el->GetUnsigned(); break;
    case 0x0010: rows = el->GetUnsigned(); break;
    case 0x0011: columns = el->GetUnsigned(); break;
    case 0x0100: bitsAllocated = int16_t(el->GetUnsigned()); break;
    case 0x0101: bitsStored = int16_t(el->GetUnsigned()); break;
    case 0x0102: highBit = int16_t(el->GetUnsigned()); break;
    case 0x0103: pixelRepresentation = uint8_t(el->GetUnsigned()); break;
    case 0x1050:
        // Either half of the window marks it as given, which keeps UpdateImageAttributes from
        // replacing it with a window from the functional groups.
        windowGiven = true;
        windowCenter = el->GetIntegerFromText();
        break;
    case 0x1051:
        windowGiven = true;
        windowWidth = el->GetIntegerFromText();
        break;
    case 0x1052:
        rescaleIntercept = el->GetDecimal();
        // The flag is only ever raised here: an intercept of -1024 sets it, while a 0 neither sets
        // nor clears it, so an identity rescale counts as none given.
        rescaleGiven = rescaleGiven || rescaleIntercept != 0.0;
        break;
    case 0x1053:
        rescaleSlope = el->GetDecimal();
        // A slope of 0 would turn every stored value into the intercept, so it is read as 1.
        if (rescaleSlope == 0.0) rescaleSlope = 1.0;
        rescaleGiven = rescaleGiven || rescaleSlope != 1.0;
        break;
    default:
        if (!fullPass) ReadPixelAspectRatio(pixelAspectRatio);
        break;
    }
}

// Derives all cached attributes afresh. The order matters: the reset comes first so that absent
// elements read as defaults, and the fallbacks and the estimate come after the loop because they
// use what it filled in. If a tag occurs twice, the later one in the array generally wins.
void MCDicom::UpdateImageAttributes() {
    ResetAttributes();
    ReadPixelAspectRatio(pixelAspectRatio);
    for (const auto& t : tags_) ApplyAttributeRule(t.get(), true);
    // An enhanced image gives its window in the Frame VOI LUT of its functional groups; the first
    // frame's window opens the file.
    if (!windowGiven && GetFrameVoiWindow(windowCenter, windowWidth, 0)) windowGiven = true;
    // A dataset with rows but no frame count, or a count of 0, is taken as a single frame.
    if (frameCount == 0 && rows != 0) frameCount = 1;
    int k = 1;
    // k is the number of samples per pixel; anything not matched here, palette images included,
    // counts as 1. IsRGB and IsARGB may fall back on samplesPerPixel, so this must stay below the
    // loop.
    if (IsRGB() || IsHSV() || IsYBRFull() || IsYBRFull422() || IsYBRPartial422() || IsYBRICT() || IsYBRRCT()) k = 3;
    else if (IsCMYK() || IsARGB() || IsRGBA()) k = 4;
    // What opening costs: stored pixels are held once, as read or as the frames made of them
    // (the file's size, or its frames where it is not known); compressed ones keep their
    // fragments beside the decoded frames. One frame converted for display comes on top.
    const int64_t pixels = int64_t(rows) * int64_t(columns);
    // Bits are rounded up to whole bytes, 12 giving 2, with at least 1 when Bits Allocated is
    // missing. One 512 x 512 frame of 16-bit grey is 524288 bytes; if the file is no larger, the
    // display copy of 4 bytes a pixel brings the estimate to 1572864. The products are formed in
    // 64 bits because many large frames exceed 32.
    const int64_t decoded = int64_t(frameCount) * pixels * int64_t(std::max(1, (bitsAllocated + 7) / 8)) * k;
    const bool compressed = !EqualsNoCase(compressionName, "NONE") && !EqualsNoCase(compressionName, "UNKNOWN");
    memoryEstimate = (compressed ? int64_t(fileSize) + decoded : std::max(int64_t(fileSize), decoded)) + pixels * 4;
}

// Refreshes only the field that belongs to this element. The default frame count of 1 and the
// memory estimate are worked out in UpdateImageAttributes alone.
void MCDicom::UpdateAttributeFromTag(const MCDicomTag* el) {
    if (el) ApplyAttributeRule(el, false);
}

// Reads the descriptors and tables in one pass, relying on tag order to bring the descriptors
// (0028,1101) to (0028,1103) before the tables that need them. The first defect ends the pass with
// false and a reason in why, if given, and leaves the fields as filled so far. A dataset without
// any palette elements succeeds, since all three counts are then 0.
bool MCDicom::LoadPaletteLUTs(std::string* why) {
    static const char* const colourNames[] = {"red", "green", "blue"};
    const auto refuse = [why](std::string reason) {
        if (why) *why = "its palette is damaged: " + std::move(reason);
        return false;
    };
    const auto tagName = [](uint16_t e) {
        char text[16];
        std::snprintf(text, sizeof text, "(0028,%04X)", unsigned(e));
        return std::string(text);
    };
    for (const auto& t : tags_) {
        if (t->group != 0x0028) continue;
        const uint16_t e = t->element;
        if (e == 0x1101 || e == 0x1102 || e == 0x1103) {
            if (t->GetDataLength() != 6 || t->value.size() < 6)
                return refuse("the " + std::string(colourNames[e - 0x1101]) + " descriptor " + tagName(e) +
                              " does not hold its three values");
            // The descriptor is three little-endian 16-bit words: entry count, first mapped value
            // and bits per entry. The middle one is not kept here; GetLUTFirstMapped reads it from
            // the element when asked.
            const int32_t entries = t->value[0] | (t->value[1] << 8);
            const int16_t bits = int16_t(t->value[4] | (t->value[5] << 8));
            if (e == 0x1101) { redLUTEntries = entries; redLUTBits = bits; }
            if (e == 0x1102) { greenLUTEntries = entries; greenLUTBits = bits; }
            if (e == 0x1103) { blueLUTEntries = entries; blueLUTBits = bits; }
            continue;
        }
        int colour = -1;
        if (e == 0x1201 || e == 0x1211 || e == 0x1221) colour = 0;
        if (e == 0x1202 || e == 0x1212 || e == 0x1222) colour = 1;
        if (e == 0x1203 || e == 0x1213 || e == 0x1223) colour = 2;
        if (colour < 0) continue;
        const std::string table = std::string("the ") + colourNames[colour] + " table " + tagName(e);
        const uint32_t length = t->GetDataLength();
        if (length == 0) return refuse(table + " is empty");
        if (t->value.size() < length) return refuse(table + " is cut short");
        // These are references, so a count or bit depth corrected below is corrected in the
        // object's own fields, which GetLUT uses later.
        int32_t& entries = colour == 0 ? redLUTEntries : colour == 1 ? greenLUTEntries : blueLUTEntries;
        int16_t& bits = colour == 0 ? redLUTBits : colour == 1 ? greenLUTBits : blueLUTBits;
        std::vector<uint8_t>& data = colour == 0 ? redLUTData : colour == 1 ? greenLUTData : blueLUTData;
        // A count of 65536 does not fit the descriptor's 16 bits and is written as 0, so the count
        // comes from the table: 131072 bytes at 16 bits give 65536 entries.
        if (entries == 0 && bits != 0) entries = int32_t(int64_t(length) * 8 / bits);
        if (entries != 0 && int64_t(length) != int64_t(entries) * bits / 8) {
            const int16_t given = bits;
            // When the sizes disagree, the entry count is believed and the bit depth is worked out
            // from the table. 256 entries claimed as 16 bits with only 256 bytes become 8-bit
            // entries, while 768 bytes would give 24 bits and are refused.
            bits = int16_t((length / uint32_t(entries)) * 8);
            if (bits != 8 && bits != 16)
                return refuse("its descriptor claims " + std::to_string(entries) + " entries of " +
                              std::to_string(given) + " bits, " + table + " holds " + std::to_string(length) +
                              " bytes" +
                              (given == 8 || given == 16
                                   ? " (" + std::to_string(int64_t(length) * 8 / given) + " entries)"
                                   : std::string()));
        }
        try {
            // Only the element's stated length is taken, even if the value buffer is longer.
            data.assign(t->value.begin(), t->value.begin() + length);
        } catch (const std::bad_alloc&) {
            return refuse(table + " cannot be held in memory");
        }
    }
    if (redLUTEntries == greenLUTEntries && greenLUTEntries == blueLUTEntries) return true;
    return refuse("its red, green and blue descriptors claim " + std::to_string(redLUTEntries) + ", " +
                  std::to_string(greenLUTEntries) + " and " + std::to_string(blueLUTEntries) + " entries");
}

// Compares the trimmed UID without regard to case. With no transfer syntax the answer is false, so
// every test built on this is false too.
bool MCDicom::TransferSyntaxIs(std::initializer_list<const char*> uids) const {
    std::string ts = TextOf(0x0002, 0x0010);
    if (ts.empty()) return false;
    for (const char* u : uids)
        if (EqualsNoCase(ts, u)) return true;
    return false;
}

bool MCDicom::IsRLE() const { return TransferSyntaxIs({"1.2.840.10008.1.2.5"}); }
bool MCDicom::IsJPEGLossy() const {
    return TransferSyntaxIs({"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.52",
                             "1.2.840.10008.1.2.4.53", "1.2.840.10008.1.2.4.54", "1.2.840.10008.1.2.4.55",
                             "1.2.840.10008.1.2.4.56", "1.2.840.10008.1.2.4.60", "1.2.840.10008.1.2.4.61",
                             "1.2.840.10008.1.2.4.62", "1.2.840.10008.1.2.4.63", "1.2.840.10008.1.2.4.64"});
}
bool MCDicom::IsJPEGLossless() const {
    return TransferSyntaxIs({"1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.58", "1.2.840.10008.1.2.4.59",
                             "1.2.840.10008.1.2.4.65", "1.2.840.10008.1.2.4.66", "1.2.840.10008.1.2.4.70"});
}
bool MCDicom::IsJPEGLSLossless() const { return TransferSyntaxIs({"1.2.840.10008.1.2.4.80"}); }
bool MCDicom::IsJPEGLSLossy() const { return TransferSyntaxIs({"1.2.840.10008.1.2.4.81"}); }
bool MCDicom::IsJPEG2000Lossless() const { return TransferSyntaxIs({"1.2.840.10008.1.2.4.90"}); }
bool MCDicom::IsJPEG2000Lossy() const { return TransferSyntaxIs({"1.2.840.10008.1.2.4.91"}); }

bool MCDicom::IsUncompressed() const {
    // A dataset without a transfer syntax is taken as uncompressed, and so is big-endian data,
    // since the compressed syntaxes are all little-endian.
    if (!FindTag(0x0002, 0x0010) || !littleEndian) return true;
    // One look at the transfer syntax: every compressed one has a name of its own in the table.
    const std::string name = CompressionNameFor(TextOf(0x0002, 0x0010));
    return name == "NONE" || name == "UNKNOWN";
}

// The match is exact in case, unlike the one for transfer syntaxes; only blanks are trimmed. A
// missing element matches no name.
bool MCDicom::PhotometricIs(const char* name) const {
    MCDicomTag* t = FindTag(0x0028, 0x0004);
    return t && TrimBlanks(t->GetValueText(""), true) == name;
}

// The sample count decides only when the photometric interpretation is absent; a value that is
// present but different is not overruled. IsARGB does the same for 4 samples, so such data reads
// as ARGB and not as RGBA or CMYK.
bool MCDicom::IsRGB() const { return FindTag(0x0028, 0x0004) ? PhotometricIs("RGB") : samplesPerPixel == 3; }
bool MCDicom::IsHSV() const { return PhotometricIs("HSV"); }
bool MCDicom::IsCMYK() const { return PhotometricIs("CMYK"); }
bool MCDicom::IsARGB() const { return FindTag(0x0028, 0x0004) ? PhotometricIs("ARGB") : samplesPerPixel == 4; }
bool MCDicom::IsRGBA() const { return PhotometricIs("RGBA"); }
bool MCDicom::IsYBRFull() const { return PhotometricIs("YBR_FULL"); }
bool MCDicom::IsYBRFull422() const { return PhotometricIs("YBR_FULL_422"); }
bool MCDicom::IsYBRPartial422() const { return PhotometricIs("YBR_PARTIAL_422"); }
bool MCDicom::IsYBRICT() const { return PhotometricIs("YBR_ICT"); }
bool MCDicom::IsYBRRCT() const { return PhotometricIs("YBR_RCT"); }
bool MCDicom::IsPaletteColor() const {
    if (FindTag(0x0028, 0x0004)) return PhotometricIs("PALETTE COLOR");
    // Without a photometric interpretation only a loaded blue table tells a palette image from a
    // grey one, so the answer depends on LoadPaletteLUTs having run.
    return (samplesPerPixel == 0 || samplesPerPixel == 1) && !blueLUTData.empty();
}
bool MCDicom::IsMonochrome1() const { return PhotometricIs("MONOCHROME1"); }
bool MCDicom::IsMonochrome2() const {
    if (FindTag(0x0028, 0x0004)) return PhotometricIs("MONOCHROME2");
    if (bitsAllocated == 0) return false;
    if (bitsAllocated > 8) return true;
    // At 8 bits or fewer this mirrors the fallback of IsPaletteColor: the same sample counts, but
    // with no blue table loaded.
    return (samplesPerPixel == 0 || samplesPerPixel == 1) && blueLUTData.empty();
}

// With frames on demand, any compression name other than "NONE", "UNKNOWN" included, limits the
// count to one: 50 frames are reported as 1, and 0 stays 0. The full number remains in frameCount.
int32_t MCDicom::GetFrameCount() const {
    if (framesOnDemand && !EqualsNoCase(compressionName, "NONE")) return std::min(frameCount, 1);
    return frameCount;
}

bool MCDicom::SetPlanarConfiguration(uint16_t v) {
    // Only 0 (samples interleaved by pixel) and 1 (separate planes) exist; anything else is
    // refused before the dataset is touched.
    if (v > 1) return false;
    MCDicomTag temp(0x0028, 0x0006);
    temp.SetUInt16Value(&v);
    SetTag(&temp);
    planarConfiguration = uint8_t(v);
    return true;
}

// Reduces a loaded table to one byte per entry. The result is empty unless the image is a palette
// image with a positive entry count, and entries past the end of the data read as 0. A bit depth
// other than 8 or 16 gives a repeating ramp, in which entry 300 is 44.
std::vector<uint8_t> MCDicom::GetLUT(const std::vector<uint8_t>& data, int32_t entries, int16_t bits) const {
    std::vector<uint8_t> out;
    if (!IsPaletteColor() || entries <= 0) return out;
    out.resize(std::size_t(entries));
    if (bits == 8) {
        for (int32_t i = 0; i < entries; ++i) out[std::size_t(i)] = std::size_t(i) < data.size() ? data[std::size_t(i)] : 0;
    } else if (bits == 16) {
        // Entries of 16 bits normally keep their high byte, so 0x1234, stored as 34 12, gives
        // 0x12. Some tables hold 8-bit values in 16-bit words; if every high byte is 0 the low
        // bytes are used, as the palette would otherwise come out black.
        bool allHighZero = true;
        for (int32_t i = 0; i < entries && std::size_t(2 * i + 1) < data.size(); ++i)
            if (data[std::size_t(2 * i + 1)]) allHighZero = false;
        for (int32_t i = 0; i < entries; ++i) {
            std::size_t at = std::size_t(2 * i) + (allHighZero ? 0 : 1);
            out[std::size_t(i)] = at < data.size() ? data[at] : 0;
        }
    } else {
        for (int32_t i = 0; i < entries; ++i) out[std::size_t(i)] = uint8_t(i & 0xFF);
    }
    return out;
}

// Gives the pixel value that maps to the first table entry, for colour 0 to 2 as red, green and
// blue. A bad colour, or a descriptor that is missing or malformed, gives 0.
int32_t MCDicom::GetLUTFirstMapped(int colour) const {
    if (colour < 0 || colour > 2) return 0;
    const MCDicomTag* t = FindTag(0x0028, uint16_t(0x1101 + colour));
    if (!t || t->GetDataLength() != 6 || t->value.size() < 6) return 0;
    const auto word = uint16_t(t->value[2] | (t->value[3] << 8));
    // The word has the sign of the pixels: 0xFC00 is -1024 with signed pixels and 64512 with
    // unsigned ones.
    return pixelRepresentation != 0 ? int32_t(int16_t(word)) : int32_t(word);
}

std::vector<uint8_t> MCDicom::GetRedLUT() const { return GetLUT(redLUTData, redLUTEntries, redLUTBits); }
std::vector<uint8_t> MCDicom::GetGreenLUT() const { return GetLUT(greenLUTData, greenLUTEntries, greenLUTBits); }
std::vector<uint8_t> MCDicom::GetBlueLUT() const { return GetLUT(blueLUTData, blueLUTEntries, blueLUTBits); }

bool MCDicom::GetPalette(MCCustomPalette& palette) const {
    if (!IsPaletteColor()) return false;
    // The name becomes a file name: only the padding goes from the end, and separators and
    // control characters go altogether.
    std::string name;
    if (MCDicomTag* m = FindTag(0x0008, 0x0070)) {
        std::string v = m->GetValueString();
        while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
        // The cut to 127 bytes comes before characters are dropped, so the final name can be
        // shorter than that but not longer.
        v = v.substr(0, 127);
        for (char c : v) {
            // As a signed char, a byte from 0x80 up would be negative and fall under the 0x20
            // test; the unsigned form keeps the letters outside ASCII. "Unit 4/B" becomes
            // "Unit_4B".
            const auto u = static_cast<unsigned char>(c);
            if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) continue;
            name += c == ' ' ? '_' : c;
        }
    }
    // The default also serves when the element is there but nothing of its text is left.
    palette.name = name.empty() ? "NewPalette" : name;
    // The palette has exactly 256 entries a colour: a longer table is cut off after the first 256,
    // and a shorter one is filled up with 0.
    auto fill = [](uint8_t* dst, const std::vector<uint8_t>& lut) {
        for (std::size_t i = 0; i < 256; ++i) dst[i] = i < lut.size() ? lut[i] : 0;
    };
    fill(palette.red, GetRedLUT());
    fill(palette.green, GetGreenLUT());
    fill(palette.blue, GetBlueLUT());
    return true;
}

}  // namespace tavren::dicom
