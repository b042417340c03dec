/*
 * Keeps one DICOM element in memory as value bytes plus a length held in either a short or a long
 * field, with nested elements owned as children. A setter stores tag, VR, length and bytes, and
 * PadValue then fits the bytes to the rules of the VR, so it needs the other three in place. The
 * getters turn text or little-endian bytes into numbers and answer 0 where the VR or length does
 * not match. Copies are deep, and every child carries a plain pointer to its parent that has to be
 * set again after a copy or a move.
 */
#include "MCDicomTag.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <limits>
#include <new>

#include "platform/dicomcore/DicomDictionary.h"

namespace tavren::dicom {

namespace {

bool IsVR(std::string_view vr, std::initializer_list<const char*> list) {
    for (const char* c : list)
        if (VREquals(vr, c)) return true;
    return false;
}

bool IsLongFormForValue(std::string_view vr) { return IsLongLengthVR(vr); }

// The C library's decimal conversion, independent of the locale.
double CDecimal(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') ++text;
    // The sign is taken off by hand because from_chars rejects a leading '+'.
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // from_chars would itself accept a '-', so without this test "+-5" would be read as -5 instead
    // of 0.
    if (*text == '+' || *text == '-') return 0.0;
    double v = 0.0;
    const char* end = text + std::strlen(text);
    auto res = std::from_chars(text, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) v = std::numeric_limits<double>::infinity();
    else if (res.ec != std::errc()) return 0.0;
    return negative ? -v : v;
}

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. The range tests come before
// the cast because converting a NaN or an out-of-range double to an integer is undefined.
int32_t TruncateToInt32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

// atoi with the integer clamped instead of overflowing.
int32_t CInteger(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int64_t v = 0;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + (*text - '0');
        // Capping at each digit keeps the next multiplication far inside 64 bits however long the
        // text is. The cap is one above the largest int32_t, so "-2147483648" still comes out
        // exactly, while "99999999999" is clamped to 2147483647 below.
        if (v > 2147483648LL) v = 2147483648LL;
        ++text;
    }
    if (negative) v = -v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Accepts the characters of a decimal number and its space padding. A backslash is not among them,
// so a scan with this test ends after the first of several values.
bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

}  // namespace

// Plain integers go through CInteger; text with '+', '.', 'E' or 'e' goes through the decimal
// conversion and is truncated, so "1.5E2" gives 150. Null or blank text gives 0.
int32_t ParseIntegerString(const char* text) {
    if (!text) return 0;
    while (*text == ' ') ++text;
    if (!*text) return 0;
    std::string s(text);
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if ((c >= '0' && c <= '9') || c == ' ' || c == '-') continue;
        if (c == '+' || c == '.' || c == 'E' || c == 'e') {
            std::size_t cut = 0;
            while (cut < s.size() && IsNumberChar(s[cut])) ++cut;
            return TruncateToInt32(CDecimal(s.substr(0, cut).c_str()));
        }
        // Any other character ends the number: "12\34" is cut to "12". The decimal forms have
        // already returned above.
        s.resize(i);
        break;
    }
    return CInteger(s.c_str());
}

// Reads the first value only: "0.5\0.7" is cut at the backslash and gives 0.5. Null text, or text
// that does not start with a number, gives 0.
double ParseDecimalString(const char* text) {
    if (!text) return 0.0;
    std::string s(text);
    std::size_t cut = 0;
    while (cut < s.size() && IsNumberChar(s[cut])) ++cut;
    s.resize(cut);
    return CDecimal(s.c_str());
}

// Tries the caller's format first and accepts the text only if it fits in 16 characters, the limit
// for a DS value, and still reads back close to the value. Otherwise it lowers the number of
// significant digits from 15 until the text fits. The format must consume exactly one double; null
// means "%f".
std::string FormatDecimalString(double value, const char* format) {
    constexpr std::size_t kLongest = 16;
    const auto print = [value](const char* f, int digits) {
        // "%f" on the largest double needs 309 digits, a point, six decimals and perhaps a sign,
        // which fits in this buffer.
        char text[400];
        // A user locale may print a decimal comma, which is not valid in DICOM text. uselocale
        // switches the calling thread only, so other threads keep their locale.
        const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        const locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
        if (digits > 0)
            std::snprintf(text, sizeof text, f, digits, value);
        else
            std::snprintf(text, sizeof text, f, value);
        if (c) {
            // The old locale must be back in place before the temporary one is freed, as freeing a
            // locale still in use is undefined.
            uselocale(old);
            freelocale(c);
        }
        return std::string(text);
    };
    const std::string asked = print(format ? format : "%f", 0);
    // The text read back is the value to six significant digits, as the fixed form keeps them
    // for every spacing of a millimetre or more; a smaller one falls to the shortest form below.
    double back = 0;
    std::from_chars(asked.data(), asked.data() + asked.size(), back);
    // The digit test rejects text that has rounded to zero: 0.0000001 prints as "0.000000" and
    // ends up as "1e-07". The second test rejects lost precision: 0.0123456789 prints as
    // "0.012346", off by about 3e-7 where only 6e-8 is allowed, so the loop below returns
    // "0.0123456789".
    const bool keepsValue = value == 0 || (asked.find_first_of("123456789") < asked.find_first_of("eE") &&
                                           std::abs(back - value) <= std::abs(value) * 5e-6);
    if (asked.size() <= kLongest && keepsValue) return asked;
    // One significant digit always fits: "-1e-308" is the longest.
    for (int digits = 15; digits > 1; --digits)
        if (std::string text = print("%.*g", digits); text.size() <= kLongest) return text;
    return print("%.*g", 1);
}

void MCDicomTag::Clear() {
    value.clear();
    // clear() alone keeps the capacity, which can be large for image data.
    value.shrink_to_fit();
    children.clear();
    group = element = 0;
    vr[0] = vr[1] = vr[2] = 0;
    guessedVR[0] = guessedVR[1] = guessedVR[2] = 0;
    shortLength = 0;
    longLength = 0;
    description.clear();
    valueOffset = 0;
    parent = nullptr;
}

// Keeps at most two characters. A first character of 0 means the element has no VR of its own, and
// GetVR then asks the dictionary.
void MCDicomTag::SetOwnVR(std::string_view code) {
    vr[0] = code.size() > 0 ? code[0] : 0;
    vr[1] = code.size() > 1 ? code[1] : 0;
    vr[2] = 0;
}

// Resets everything and fills in VR and description from the dictionary. Group and element must be
// set before the two lookups, which search by them.
void MCDicomTag::ConstructForTag(uint16_t g, uint16_t e) {
    MCDicomTag::Clear();
    group = g;
    element = e;
    LookupVR();
    LookupDescription();
    // Element 0 is the group length, a four-byte UL, so it starts with a zero value of the right
    // size.
    if (element == 0) {
        value.assign(4, 0);
        shortLength = 4;
    }
}

bool MCDicomTag::ConstructWithValue(uint16_t g, uint16_t e, uint32_t length, const void* bytes) {
    return SetTagAndValue(g, e, length, bytes);
}

// Makes an odd length even by one pad byte. With length 5 and 3 bytes present, two spaces fill the
// gap and the pad becomes the sixth byte.
void MCDicomTag::PadToEvenLength(uint8_t pad) {
    const uint32_t len = GetLength();
    if (len == kUndefinedLength || (len & 1) == 0) return;
    // A length without bytes (or too few) is written as spaces.
    if (value.size() < len) value.resize(len, 0x20);
    value.resize(len + 1, pad);
    StoreLengthInUse(len + 1);
}

// Keeps the element in the length field it already uses. A short length of 0 counts as the long
// form, so a freshly constructed element gets its length in longLength. 0xFFFF and above always go
// to the long field.
void MCDicomTag::StoreLengthInUse(uint32_t length) {
    if (shortLength != 0 && length < 0xFFFF) {
        shortLength = static_cast<uint16_t>(length);
    } else {
        shortLength = 0;
        longLength = length;
    }
}

// Rebuilds the element from scratch, so earlier value, children and parent are lost. Without
// usable bytes it stays as ConstructForTag left it and the call still succeeds; false means the
// memory ran out.
bool MCDicomTag::SetTagAndValue(uint16_t g, uint16_t e, uint32_t length, const void* bytes, bool keepMultipleValues) {
    ConstructForTag(g, e);
    if (bytes && length != 0 && length != kUndefinedLength) {
        try {
            value.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
        } catch (const std::bad_alloc&) {
            value.clear();
            return false;
        }
        // OwnVR was set from the dictionary just above and decides the length field. A short VR
        // also moves to the long field once the length reaches 0xFFFF.
        if (IsLongFormForValue(OwnVR()) || length >= 0xFFFF) {
            longLength = length;
            shortLength = 0;
        } else {
            shortLength = static_cast<uint16_t>(length);
            longLength = 0;
        }
    }
    PadValue(&padding, -1, keepMultipleValues);
    return true;
}

// Replaces the bytes but keeps tag and VR. The source must not point into this element's own
// value, which is cleared before the copy. An undefined length is stored as empty, and null leaves
// the element untouched.
void MCDicomTag::SetValueBytes(const void* bytes, uint32_t length) {
    if (!bytes) return;
    value.clear();
    if (length == kUndefinedLength) length = 0;
    StoreLengthInUse(length);
    value.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    PadValue(&padding);
}

void MCDicomTag::SetLength(uint32_t length) {
    // The other field is cleared too: a stale long length would otherwise win over the new short one.
    if ((group == 0xFFFE && element == 0xE000) || IsVR(OwnVR(), {"OB", "OW", "SQ", "UN", "UT"}) ||
        IsLongLengthVR(OwnVR())) {
        longLength = length;
        if (length != 0) shortLength = 0;
    } else if (length < 0xFFFF) {
        // The short field holds at most 0xFFFE; 0xFFFF already takes the long field.
        shortLength = static_cast<uint16_t>(length);
        longLength = 0;
    } else {
        shortLength = 0;
        longLength = length;
    }
}

// Sizes the value from the length fields, so SetLength has to come first. A non-null source must
// hold at least that many bytes; without one the value is zero-filled.
bool MCDicomTag::AllocateValue(const void* bytes) {
    value.clear();
    const uint32_t n = GetDataLength();
    try {
        if (bytes) value.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
        else value.assign(n, 0);
    } catch (const std::bad_alloc&) {
        value.clear();
        // The lengths are zeroed with the value, so the element does not announce bytes it lacks.
        shortLength = 0;
        longLength = 0;
        return false;
    }
    return true;
}

void MCDicomTag::SetUInt16Value(const uint16_t* v) {
    value.clear();
    if (!v) {
        SetLength(0);
        return;
    }
    try {
        value.resize(2);
    } catch (const std::bad_alloc&) {
        shortLength = 0;
        longLength = 0;
        throw MCDicomError("Memory Allocation Error");
    }
    std::memcpy(value.data(), v, 2);
    SetLength(2);
}

std::string MCDicomTag::GetValueString() const {
    // Without value bytes the text is empty: an element of undefined length or one whose value
    // lives elsewhere (frames) allocates nothing here.
    if (value.empty()) return std::string();
    // The stored length may differ from the buffer size, and the smaller one bounds the read.
    // Padding is not trimmed; the number parsers cope with trailing spaces.
    std::size_t n = std::min<std::size_t>(value.size(), GetDataLength());
    return std::string(reinterpret_cast<const char*>(value.data()), n);
}

void MCDicomTag::LookupVR() {
    // Only the search uses the normalised group; the element keeps its own. Without an entry the
    // VR stays as it was, except for group lengths.
    const auto* e = FindDictionaryEntry(NormaliseRepeatingGroup(group), element);
    if (e) SetOwnVR(e->vr);
    else if (element == 0) SetOwnVR("UL");
}

void MCDicomTag::LookupDescription() {
    const auto* e = FindDictionaryEntry(NormaliseRepeatingGroup(group), element);
    if (e) description = e->name;
    else if (element == 0) description = "Group Length";
}

std::string MCDicomTag::GetVR() const {
    if (vr[0]) return std::string(OwnVR());
    if (const auto* e = FindDictionaryEntry(group, element)) return e->vr;
    return std::string();
}

std::string MCDicomTag::GetDescription() const {
    if (!description.empty()) return description;
    if (auto name = LookupTagName(group, element)) return *name;
    return std::string();
}

std::string MCDicomTag::GetDescriptionText() const {
    std::string d = GetDescription();
    if (d.size() > 1023) d.resize(1023);
    return d;
}

namespace {
// Assembles the bytes as little-endian whatever the machine. The bytes FF FF give 65535 with
// unsigned16 and -1 without it. A length beyond the buffer, or other than 1, 2 or 4, gives 0.
int32_t ReadBinaryInteger(const std::vector<uint8_t>& value, uint32_t length, bool unsigned16) {
    if (length > value.size()) return 0;
    switch (length) {
    case 1:
        return static_cast<int8_t>(value[0]);
    case 2: {
        uint16_t v = uint16_t(value[0] | (value[1] << 8));
        return unsigned16 ? int32_t(v) : int32_t(static_cast<int16_t>(v));
    }
    case 4: {
        uint32_t v = uint32_t(value[0]) | (uint32_t(value[1]) << 8) | (uint32_t(value[2]) << 16) |
                     (uint32_t(value[3]) << 24);
        return static_cast<int32_t>(v);
    }
    default:
        return 0;
    }
}
}  // namespace

int32_t MCDicomTag::GetInteger() const {
    // An element whose VR is unknown even to the dictionary is read as binary, like the integer
    // VRs.
    if (!IsIntegerVR(OwnVR()) && !GetVR().empty()) return GetIntegerFromText();
    return ReadBinaryInteger(value, GetDataLength(), false);
}

int32_t MCDicomTag::GetUnsigned() const {
    if (!IsIntegerVR(OwnVR()) && !GetVR().empty()) return GetIntegerFromText();
    // Only a two-byte US or unknown VR is widened without sign. A four-byte value above 2147483647
    // still comes back negative, because the result is an int32_t.
    return ReadBinaryInteger(value, GetDataLength(), VREquals(GetVR(), "US") || GetVR().empty());
}

double MCDicomTag::GetFloat() const {
    std::string v = GetVR();
    uint32_t len = GetDataLength();
    if (VREquals(v, "FL") && len == 4 && value.size() >= 4) {
        float f;
        // memcpy avoids reading a float through a byte pointer, which breaks the aliasing rules.
        std::memcpy(&f, value.data(), 4);
        return f;
    }
    if (VREquals(v, "FD") && len == 8 && value.size() >= 8) {
        double d;
        std::memcpy(&d, value.data(), 8);
        return d;
    }
    return 0.0;
}

// A DS value is truncated, so "2.75" gives 2. Text of any VR but IS and DS gives 0.
int32_t MCDicomTag::GetIntegerFromText() const {
    std::string v = GetVR();
    if (VREquals(v, "IS")) return ParseIntegerString(GetValueString().c_str());
    if (VREquals(v, "DS")) return TruncateToInt32(ParseDecimalString(GetValueString().c_str()));
    return 0;
}

double MCDicomTag::GetDecimal() const {
    if (VREquals(GetVR(), "DS")) return ParseDecimalString(GetValueString().c_str());
    return 0.0;
}

// Takes ownership and appends at the end, without the sorting that SetChild does, so items stay in
// the order added.
bool MCDicomTag::AddItem(std::unique_ptr<MCDicomTag> child) {
    if (!child) return false;
    child->parent = this;
    children.push_back(std::move(child));
    return true;
}

// Stores a deep copy; the caller keeps el. A child with the same tag is overwritten in place, so
// pointers to that child stay valid.
bool MCDicomTag::SetChild(const MCDicomTag* el) {
    if (!el) return false;
    for (auto& c : children) {
        if (c->group == el->group && c->element == el->element) {
            c->CopyFrom(*el);
            // CopyFrom also takes over the source's parent pointer, so the link is set again after
            // it.
            c->parent = this;
            return true;
        }
    }
    auto copy = std::make_unique<MCDicomTag>();
    copy->CopyFrom(*el);
    copy->parent = this;
    // Finds the first child with a higher tag, which keeps an ascending list ascending:
    // (0008,1030) goes between (0008,0060) and (0010,0010).
    std::size_t pos = 0;
    while (pos < children.size()) {
        const auto& c = children[pos];
        if (c->group > el->group || (c->group == el->group && c->element >= el->element)) break;
        ++pos;
    }
    children.insert(children.begin() + std::ptrdiff_t(pos), std::move(copy));
    return true;
}

MCDicomTag* MCDicomTag::GetChild(int index) const {
    if (index < 0 || index >= GetChildCount()) return nullptr;
    return children[std::size_t(index)].get();
}

// Repairs the parent links of a whole tree, for instance after a child list has moved to another
// owner and still points at the old one.
void MCDicomTag::SetParents(std::vector<std::unique_ptr<MCDicomTag>>& kids, MCDicomTag* p) {
    for (auto& c : kids) {
        if (!c) continue;
        c->parent = p;
        SetParents(c->children, c.get());
    }
}

// The element number comes before the group in the arguments. The returned pointer still belongs
// to the item.
MCDicomTag* MCDicomTag::FindInItem(int itemIndex, uint16_t el, uint16_t gr) const {
    if (children.empty() || itemIndex < 0 || itemIndex >= GetChildCount()) return nullptr;
    MCDicomTag* item = children[std::size_t(itemIndex)].get();
    if (!item) return nullptr;
    if (!item->children.empty()) {
        for (auto& c : item->children)
            if (c && c->group == gr && c->element == el) return c.get();
        return nullptr;
    }
    // An entry without children is compared itself, so a list that holds elements directly can be
    // searched too.
    return (item->group == gr && item->element == el) ? item : nullptr;
}

void MCDicomTag::CopyElementPart(const MCDicomTag& other) {
    MCDicomTag::Clear();  // a frame-data element keeps its frames when its element part is replaced
    group = other.group;
    element = other.element;
    description = other.description;
    std::memcpy(vr, other.vr, 3);
    std::memcpy(guessedVR, other.guessedVR, 3);
    valueOffset = other.valueOffset;
    // Both lengths must be copied before GetDataLength is called for the byte count.
    shortLength = other.shortLength;
    longLength = other.longLength;
    const uint32_t n = GetDataLength();
    if (n > 0 && !VREquals(OwnVR(), "SQ")) {
        try {
            if (!other.value.empty()) {
                value.assign(other.value.begin(), other.value.begin() + std::min<std::size_t>(n, other.value.size()));
                // Bytes missing from the source are filled in as spaces: length 8 with 6 bytes
                // gets two.
                if (value.size() < n) value.resize(n, 0x20);
            } else if (!other.IsFrameData()) {
                // A frame-data element keeps its bytes in its frames; a space-filled copy of
                // them would only double the memory.
                value.assign(n, 0x20);
            }
        } catch (const std::bad_alloc&) {
            value.clear();
            shortLength = 0;
            longLength = 0;
        }
    }
    try {
        children.reserve(other.children.size());
        for (const auto& c : other.children) {
            if (!c) continue;
            auto copy = std::make_unique<MCDicomTag>();
            copy->CopyFrom(*c);
            copy->parent = this;
            children.push_back(std::move(copy));
        }
    } catch (const std::bad_alloc&) {
        // A partly copied list is dropped as a whole, so the element has either all the children
        // or none.
        children.clear();
    }
    parent = other.parent;
}

void MCDicomTag::CopyFrom(const MCDicomTag& other) {
    // Copying starts with Clear, so a self-copy would wipe its own source. For the same reason the
    // source must not be a descendant of this element.
    if (&other == this) return;
    CopyElementPart(other);
}

// Compares tag, VR, length, children in order and then bytes. Parent and description play no part,
// and two null pointers are not equal.
bool MCDicomTag::IsEqual(const MCDicomTag* a, const MCDicomTag* b) {
    if (!a || !b) return false;
    if (a->group != b->group || a->element != b->element) return false;
    if (!VREquals(a->GetVR(), b->GetVR()) || a->GetVR().size() != b->GetVR().size()) return false;
    if (a->GetLength() != b->GetLength() || a->children.size() != b->children.size()) return false;
    for (std::size_t i = 0; i < a->children.size(); ++i)
        if (!IsEqual(a->children[i].get(), b->children[i].get())) return false;
    const uint32_t n = a->GetDataLength();
    // If either side holds no bytes, the matching lengths settle it; an element may keep its data
    // elsewhere.
    if (n == 0 || a->value.empty() || b->value.empty()) return true;
    if (a->value.size() < n || b->value.size() < n) return a->value == b->value;
    return std::memcmp(a->value.data(), b->value.data(), n) == 0;
}

// Works on the element's own VR, without the dictionary fallback of GetVR. A padChar of 0 or more
// replaces the table's pad byte where one is looked up; -1 leaves the choice to the table.
void MCDicomTag::PadValue(const MCVRPadding* table, int padChar, bool keepMultipleValues) {
    const MCVRPadding& pad = table ? *table : padding;
    const std::string_view v = OwnVR();
    uint32_t len = GetLength();
    if (len == 0) return;

    auto byte = [&](std::string_view slotVR) -> uint8_t {
        return padChar >= 0 ? static_cast<uint8_t>(padChar) : pad.Get(slotVR);
    };
    // Keeps buffer, length field and the local len in step, since the later steps decide by len.
    auto resize = [&](uint32_t n, uint8_t fill) {
        if (value.size() < GetDataLength()) value.resize(GetDataLength(), fill);
        value.resize(n, fill);
        StoreLengthInUse(n);
        len = n;
    };
    auto padOdd = [&](std::string_view slotVR) {
        if (len != kUndefinedLength && (len & 1)) resize(len + 1, byte(slotVR));
    };
    auto cut = [&](uint32_t max) {
        if (len != kUndefinedLength && len > max) resize(max, 0x20);
    };
    auto moveShortToLong = [&]() {
        if (shortLength != 0) {
            longLength = shortLength;
            shortLength = 0;
        }
    };
    if (value.size() < GetDataLength() && !value.empty()) value.resize(GetDataLength(), 0x20);

    struct TextRule {
        const char* vr;
        uint32_t max;
    };
    // A max of 0 means no overall limit here. The other limits are all even, so cutting after
    // padding cannot make a length odd again: a 65-byte UI is padded to 66, then cut to 64.
    static const TextRule kText[] = {{"AE", 16}, {"CS", 256}, {"DS", 0},  {"DT", 26},   {"IS", 12},
                                     {"LO", 64}, {"LT", 10240}, {"PN", 0}, {"SH", 16},  {"ST", 1024},
                                     {"TM", 16}, {"UI", 64}, {"UT", 0}};
    for (const auto& rule : kText) {
        if (!VREquals(v, rule.vr)) continue;
        if (value.empty()) return;  // a length without bytes has nothing to fit
        padOdd(rule.vr);
        if (VREquals(v, "PN")) {
            // The name limit applies to each component group, so ideographic and phonetic
            // groups are not cut off behind the alphabetic one.
            std::vector<uint8_t> out;
            std::size_t start = 0;
            // The loop runs one past the end so that the last group, which has no '=' behind it,
            // is written too.
            for (std::size_t i = 0; i <= value.size(); ++i) {
                if (i == value.size() || value[i] == '=') {
                    std::size_t n = std::min<std::size_t>(i - start, 64);
                    out.insert(out.end(), value.begin() + std::ptrdiff_t(start), value.begin() + std::ptrdiff_t(start + n));
                    if (i < value.size()) out.push_back('=');
                    start = i + 1;
                }
            }
            if (out.size() != value.size()) {
                value = std::move(out);
                StoreLengthInUse(uint32_t(value.size()));
                len = uint32_t(value.size());
                // Shortening can make the total odd again: 69 letters, '=' and 10 more are 80
                // bytes, cut to 64 + 1 + 10 = 75, then padded to 76.
                padOdd("PN");
            }
        } else if (rule.max) {
            cut(rule.max);
        }
        if (VREquals(v, "AE")) {
            for (auto& b : value)
                if (b >= 'a' && b <= 'z') b = uint8_t(b - 32);
        } else if (VREquals(v, "CS")) {
            for (auto& b : value) {
                if (b >= 'a' && b <= 'z') b = uint8_t(b - 32);
                bool ok = (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == ' ' || b == '-' || b == '.' ||
                          b == '/' || b == '\\' || b == '_';
                // The backslash passes above because it separates values. Everything else outside
                // the set becomes '_', so "t1*" turns into "T1_".
                if (!ok) b = '_';
            }
        } else if ((VREquals(v, "LO") || VREquals(v, "SH")) && !keepMultipleValues) {
            for (auto& b : value)
                if (b == '\\') b = '/';
        } else if (VREquals(v, "UI")) {
            for (auto& b : value)
                if (!((b >= '0' && b <= '9') || b == 0 || b == ' ' || b == '.')) b = '0';
        }
        return;
    }
    if (VREquals(v, "AS") || VREquals(v, "AT")) {
        // Shorter values are filled and longer ones cut to four bytes: "45Y" becomes "45Y ".
        if (!value.empty() && len != 4) resize(4, VREquals(v, "AS") ? 0x20 : 0);
        return;
    }
    if (VREquals(v, "DA")) {
        // Lengths 8 and 10 pass unchanged; 6 grows to 8, 9 grows to 10 and 12 is cut to 10.
        if (!value.empty() && len != 8 && len != 10) resize(len < 8 ? 8 : 10, 0x20);
        return;
    }
    if (VREquals(v, "OB") || VREquals(v, "OW")) {
        // The move comes before padding because StoreLengthInUse keeps whichever field is in use.
        // OW shares the pad byte of OB.
        moveShortToLong();
        len = GetLength();
        if (!value.empty() && len != kUndefinedLength && (len & 1)) resize(len + 1, byte("OB"));
        return;
    }
    if (VREquals(v, "UC") || VREquals(v, "UR")) {
        moveShortToLong();
        len = GetLength();
        // These two take a space whatever padChar or the table says.
        if (!value.empty() && len != kUndefinedLength && (len & 1)) resize(len + 1, 0x20);
        return;
    }
    if (IsLongLengthVR(v)) moveShortToLong();  // SQ, UN and the other long forms
}

}  // namespace tavren::dicom
