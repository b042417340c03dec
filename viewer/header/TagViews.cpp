// Tab membership, double-click routes and numeric values of the header lists.
#include "viewer/header/TagViews.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace tavren::header {

namespace {

// The code must be given as two upper-case letters; the VR may be in either case. The size test
// guards both index accesses, and the cast is needed because toupper is undefined for negative
// char values.
bool SameVR(const std::string& vr, const char* code) {
    return vr.size() == 2 && std::toupper(static_cast<unsigned char>(vr[0])) == code[0] &&
           std::toupper(static_cast<unsigned char>(vr[1])) == code[1];
}

bool AnyVR(const std::string& vr, std::initializer_list<const char*> codes) {
    return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return SameVR(vr, c); });
}

// Text of white space alone gives an empty string; without that test npos would go to substr as
// the start.
std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads the value bytes as numbers of type T in the machine's byte order. The format has to suit
// the argument passed: double for floating types, int for signed and unsigned for the others.
template <typename T>
void EachValue(const dicom::MCDicomTag& tag, std::vector<std::string>& items, const char* format) {
    // The smaller of the stated length and the bytes held sets the limit, and an incomplete last
    // value is dropped: 7 bytes of 16-bit numbers give 3 items.
    const std::size_t n = std::min<std::size_t>(tag.GetDataLength(), tag.value.size()) / sizeof(T);
    for (std::size_t i = 0; i < n; ++i) {
        T v;
        // Copied rather than cast, since the byte buffer need not be aligned for T.
        std::memcpy(&v, tag.value.data() + i * sizeof(T), sizeof(T));
        char text[64];
        if constexpr (std::is_floating_point_v<T>)
            std::snprintf(text, sizeof text, format, static_cast<double>(v));
        else if constexpr (std::is_signed_v<T>)
            std::snprintf(text, sizeof text, format, static_cast<int>(v));
        else
            std::snprintf(text, sizeof text, format, static_cast<unsigned>(v));
        items.emplace_back(text);
    }
}

}  // namespace

bool IsStudyTag(std::uint16_t group, std::uint16_t element) {
    static const std::uint16_t g0008[] = {0x0020, 0x0021, 0x0030, 0x1030, 0x103E};
    static const std::uint16_t g0020[] = {0x000D, 0x000E, 0x0010, 0x1070};
    static const std::uint16_t g0032[] = {0x000A, 0x000C, 0x0012, 0x0032, 0x0033, 0x0034, 0x0035,
                                          0x1000, 0x1001, 0x1010, 0x1011, 0x1020, 0x1021, 0x1030,
                                          0x1040, 0x1041, 0x1050, 0x1051, 0x1055, 0x4000};
    // A generic lambda, because the three lists are arrays of different lengths and so of
    // different types.
    auto in = [element](const auto& list) { return std::find(std::begin(list), std::end(list), element) != std::end(list); };
    return (group == 0x0008 && in(g0008)) || (group == 0x0020 && in(g0020)) || (group == 0x0032 && in(g0032));
}

bool IsPhysicianTag(std::uint16_t group, std::uint16_t element) {
    static const std::uint16_t g0008[] = {0x0090, 0x0092, 0x0094, 0x1048, 0x1050, 0x1060, 0x1070};
    return (group == 0x0008 && std::find(std::begin(g0008), std::end(g0008), element) != std::end(g0008)) ||
           (group == 0x0032 && element == 0x1032);
}

// Takes the whole of group 0028 but just single elements of groups 0008 and 0020.
bool IsImageLevelTag(std::uint16_t group, std::uint16_t element) {
    return group == 0x0028 || (group == 0x0008 && (element == 0x0008 || element == 0x0023 || element == 0x0033)) ||
           (group == 0x0020 && element == 0x0013);
}

bool TabAdmits(int tab, std::uint16_t group, std::uint16_t element) {
    // Tested before the element numbers, so that "All" also shows elements 0000 and 0001. An
    // unknown tab number admits nothing.
    if (tab == kTabAll) return true;
    if (element == 0x0000 || element == 0x0001) return false;
    switch (tab) {
        case kTabPatient: return group == 0x0010 || (group == 0x0008 && element == 0x0050);
        case kTabStudy: return IsStudyTag(group, element);
        case kTabPhysician: return IsPhysicianTag(group, element);
        case kTabImage: return IsImageLevelTag(group, element);
        default: return false;
    }
}

// Each filter works alone, and an element must pass both: with private fields hidden, group 0009
// is dropped and group 0010 stays.
bool FiltersAdmit(const dicom::MCDicomTag& tag, bool hideZeroLength, bool hidePrivate) {
    if (hideZeroLength && tag.GetLength() == 0) return false;
    return !(hidePrivate && (tag.group & 1) != 0);
}

std::string LengthText(const dicom::MCDicomTag& tag) {
    return tag.IsUndefinedLength() ? std::string("FFFFFFFF") : std::to_string(tag.GetLength());
}

// The order of the tests decides. UN with an undefined length must be caught as a sequence before
// the binary test takes the other UN elements. In explicit VR, OB with an undefined length falls
// through to Binary.
TagView RouteTag(const dicom::MCDicomTag& tag, bool implicitVR, bool textNumbers) {
    const std::string vr = tag.GetVR();
    if (SameVR(vr, "SQ") || (SameVR(vr, "UN") && tag.IsUndefinedLength()) || (implicitVR && tag.IsUndefinedLength()))
        return TagView::Sequence;
    if (vr.empty() || AnyVR(vr, {"OB", "OW", "UN"})) return TagView::Binary;
    if (AnyVR(vr, {"SS", "US", "SL", "UL", "FL", "FD"})) return TagView::Numeric;
    if (textNumbers && AnyVR(vr, {"IS", "DS"})) return TagView::Numeric;
    return TagView::None;
}

// A numeric element without values still gives a caption with an empty list; nothing is returned
// just for a null tag or another VR. IS and DS are listed here whatever RouteTag was told about
// them.
std::optional<NumericValues> NumericValuesOf(dicom::MCDicomTag* tag) {
    if (!tag) return std::nullopt;
    const std::string vr = tag->GetVR();
    NumericValues out;
    if (SameVR(vr, "SS")) out.caption = "Signed Short", EachValue<std::int16_t>(*tag, out.items, "%d");
    else if (SameVR(vr, "US")) out.caption = "Unsigned Short", EachValue<std::uint16_t>(*tag, out.items, "%d");
    else if (SameVR(vr, "SL")) out.caption = "Signed Long", EachValue<std::int32_t>(*tag, out.items, "%d");
    else if (SameVR(vr, "UL")) out.caption = "Unsigned Long", EachValue<std::uint32_t>(*tag, out.items, "%u");
    else if (SameVR(vr, "FL")) out.caption = "Floating Point Single", EachValue<float>(*tag, out.items, "%f");
    else if (SameVR(vr, "FD")) out.caption = "Floating Point Double", EachValue<double>(*tag, out.items, "%f");
    else if (SameVR(vr, "IS") || SameVR(vr, "DS")) {
        out.caption = SameVR(vr, "IS") ? "Integer String" : "Desimal String";
        std::string text = Trimmed(tag->GetValueText(""));
        // Splits at the backslashes. An empty part between two of them is kept as an item, one
        // after the last is not, and spaces around the inner parts stay.
        while (!text.empty()) {
            const auto slash = text.find('\\');
            if (slash == std::string::npos) break;
            out.items.push_back(text.substr(0, slash));
            text.erase(0, slash + 1);
        }
        if (!text.empty()) out.items.push_back(text);
    } else {
        return std::nullopt;
    }
    return out;
}

std::string ChosenValue(const std::string& valueText) {
    // Cut at a character boundary: the value text is UTF-8.
    std::string v;
    std::size_t chars = 0;
    // Counts characters by their lead bytes, so 511 two-byte characters keep all their 1022 bytes.
    // A byte that is no lead byte counts as one character.
    for (std::size_t i = 0; i < valueText.size() && chars < 511; ++chars) {
        std::size_t len = 1;
        const auto c = static_cast<unsigned char>(valueText[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        // append stops at the end of the string, so a sequence cut short there is not read past; i
        // then lies beyond the size and the loop ends.
        v.append(valueText, i, len);
        i += len;
    }
    // The quotes are looked for after the cut and independently of each other. A value of one
    // quote becomes empty, hence the second test for emptiness.
    if (!v.empty() && v.front() == '"') v.erase(0, 1);
    if (!v.empty() && v.back() == '"') v.pop_back();
    return v;
}

}  // namespace tavren::header
