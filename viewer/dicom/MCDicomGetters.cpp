// Common attribute getters, orientation labels and the VOI LUT of a data set.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/dicomcore/DicomDictionary.h"
#include "MCDicom.h"
#include "platform/text/TextCodec.h"

namespace tavren::dicom {

namespace {
// Cuts the value at the first NUL, so padding bytes do not reach the number parser. The element
// must not be null.
std::string RawText(const MCDicomTag* t) {
    std::string v = t->GetValueString();
    auto nul = v.find('\0');
    if (nul != std::string::npos) v.resize(nul);
    return v;
}

// The C library's decimal conversion of a number's text, independent of the locale.
double CNumber(const std::string& s) { return ParseDecimalString(TrimBlanks(s).c_str()); }
}  // namespace

// Decodes a copy of the element with the character set the data set names at the time of the call.
// A missing element gives an empty string, so the getters below need no check, but a caller that
// must know whether the element exists has to use FindTag.
std::string MCDicom::TextOfElement(uint16_t group, uint16_t element) const {
    MCDicomTag* t = FindTag(group, element);
    if (!t) return std::string();
    MCDicomTag copy;
    copy.CopyFrom(*t);
    return copy.GetValueText(GetSpecificCharacterSet());
}

std::string MCDicom::GetPatientName() const { return TextOfElement(0x0010, 0x0010); }
std::string MCDicom::GetPatientID() const { return TextOfElement(0x0010, 0x0020); }
std::string MCDicom::GetPatientSex() const {
    std::string s = TextOfElement(0x0010, 0x0040);
    // Two characters are let through because a one-letter code may carry a padding blank. "M " is
    // returned unchanged, while "MALE" has four characters and becomes "O ".
    return CountCharacters(s) > 2 ? std::string("O ") : s;
}
std::string MCDicom::GetPatientBirthDate() const { return TextOfElement(0x0010, 0x0030); }
std::string MCDicom::GetAccessionNumber() const { return TextOfElement(0x0008, 0x0050); }
std::string MCDicom::GetModality() const { return TextOfElement(0x0008, 0x0060); }
std::string MCDicom::GetStudyDate() const { return TextOfElement(0x0008, 0x0020); }
std::string MCDicom::GetStudyID() const { return TextOfElement(0x0020, 0x0010); }
std::string MCDicom::GetStudyInstanceUID() const { return TextOfElement(0x0020, 0x000D); }
std::string MCDicom::GetStudyDescription() const { return TextOfElement(0x0008, 0x1030); }
std::string MCDicom::GetSeriesInstanceUID() const { return TextOfElement(0x0020, 0x000E); }
std::string MCDicom::GetSeriesDescription() const { return TextOfElement(0x0008, 0x103E); }
std::string MCDicom::GetSeriesNumber() const { return TextOfElement(0x0020, 0x0011); }
std::string MCDicom::GetFrameOfReferenceUID() const { return TextOfElement(0x0020, 0x0052); }
std::string MCDicom::GetImageType() const { return TextOfElement(0x0008, 0x0008); }
std::string MCDicom::GetAcquisitionDate() const {
    // Falls back to Series Date when the acquisition date is absent. Presence decides, not
    // content, so an empty acquisition date is returned as it is.
    return FindTag(0x0008, 0x0022) ? TextOfElement(0x0008, 0x0022) : TextOfElement(0x0008, 0x0021);
}
std::string MCDicom::GetAcquisitionTime() const {
    // Same rule as for the date, with Series Time as the fallback.
    return FindTag(0x0008, 0x0032) ? TextOfElement(0x0008, 0x0032) : TextOfElement(0x0008, 0x0031);
}

bool MCDicom::IsModalityUS() const { return EqualsNoCase(GetModality(), "US"); }

namespace {

// Both values of a spacing pair within the bounds a spacing can have.
bool ReadSpacingPair(const MCDicomTag* t, double& first, double& second) {
    if (!t) return false;
    const std::string v = RawText(t);
    // A value without a separator serves for both directions: "0.5" gives 0.5 and 0.5, "0.5\0.7"
    // gives rows 0.5 and columns 0.7.
    auto bs = v.find('\\');
    const double r = CNumber(bs == std::string::npos ? v : v.substr(0, bs));
    const double c = CNumber(bs == std::string::npos ? v : v.substr(bs + 1));
    // A NaN fails both comparisons and so counts as unusable too.
    auto usable = [](double x) { return x >= kSmallestSpacing && x <= kLargestSpacing; };
    // The outputs are written after both numbers have passed, so a caller can try one source after
    // another without picking up half a pair.
    if (!usable(r) || !usable(c)) return false;
    first = r;
    second = c;
    return true;
}

// Looks at direct children and returns the first match. A null parent gives null, which lets
// lookups be nested without a check at each level.
const MCDicomTag* ChildOf(const MCDicomTag* parent, uint16_t group, uint16_t element) {
    if (parent)
        for (const auto& c : parent->children)
            if (c && c->group == group && c->element == element) return c.get();
    return nullptr;
}

// A missing sequence or an index past its end gives null, for example a frame number beyond the
// per-frame items.
const MCDicomTag* ItemOf(const MCDicomTag* sequence, std::size_t index) {
    return sequence && index < sequence->children.size() ? sequence->children[index].get() : nullptr;
}

// Pixel Spacing of the Pixel Measures macro in a functional group item.
const MCDicomTag* PixelMeasuresSpacing(const MCDicomTag* groupItem) {
    // Walks from the functional group item to its Pixel Measures sequence, the first item in that,
    // and the spacing there; a gap at any step ends in null.
    return ChildOf(ItemOf(ChildOf(groupItem, 0x0028, 0x9110), 0), 0x0028, 0x0030);
}

}  // namespace

// Tries the sources in order of preference and reports through the optional source which one
// supplied the pair. The frame index counts from zero and matters just for the per-frame groups.
bool MCDicom::GetPixelSpacing(double& rowSpacing, double& columnSpacing, uint32_t frame,
                              SpacingSource* source) const {
    const auto found = [&](SpacingSource where) {
        if (source) *source = where;
        return true;
    };
    // Reset first, so that a failed call does not leave the caller with an old source.
    if (source) *source = SpacingSource::None;
    // An element that is present but out of bounds counts as not found, and the search moves on to
    // the next source.
    if (ReadSpacingPair(FindTag(0x0028, 0x0030), rowSpacing, columnSpacing)) return found(SpacingSource::PixelSpacing);
    // A frame's own item speaks for it before the item every frame shares.
    if (ReadSpacingPair(PixelMeasuresSpacing(ItemOf(FindTag(0x5200, 0x9230), frame)), rowSpacing, columnSpacing) ||
        ReadSpacingPair(PixelMeasuresSpacing(ItemOf(FindTag(0x5200, 0x9229), 0)), rowSpacing, columnSpacing))
        return found(SpacingSource::PixelMeasures);
    // This spacing is measured at the detector, not in the patient, so it comes last and is
    // reported under its own name for callers that need the difference.
    if (GetImagerPixelSpacing(rowSpacing, columnSpacing)) return found(SpacingSource::ImagerPixelSpacing);
    return false;
}

bool MCDicom::GetImagerPixelSpacing(double& rowSpacing, double& columnSpacing) const {
    return ReadSpacingPair(FindTag(0x0018, 0x1164), rowSpacing, columnSpacing);
}

// True means that the element exists. Unlike a spacing pair, the number is not checked against any
// bounds, so callers have to judge it themselves.
bool MCDicom::GetSliceThickness(double& thickness) const {
    MCDicomTag* t = FindTag(0x0018, 0x0050);
    if (!t) return false;
    thickness = CNumber(RawText(t));
    return true;
}

// The thickness of the data set itself wins over the functional groups; after that the frame's own
// item is asked before the shared one.
bool MCDicom::GetFrameSliceThickness(double& thickness, uint32_t frame) const {
    if (GetSliceThickness(thickness)) return true;
    for (const MCDicomTag* item : {ItemOf(FindTag(0x5200, 0x9230), frame), ItemOf(FindTag(0x5200, 0x9229), 0)}) {
        const MCDicomTag* t = ChildOf(ItemOf(ChildOf(item, 0x0028, 0x9110), 0), 0x0018, 0x0050);
        if (!t) continue;
        thickness = CNumber(RawText(t));
        return true;
    }
    return false;
}

namespace {

// The six cosines of an Image Orientation (Patient) value; false unless it holds six.
bool ReadCosines(const MCDicomTag* t, double* out[6]) {
    if (!t) return false;
    MCDicomTag copy;
    copy.CopyFrom(*t);
    std::string v = TrimBlanks(copy.GetValueText(""));
    int count = 0;
    std::size_t start = 0;
    for (;;) {
        auto bs = v.find('\\', start);
        std::string piece = v.substr(start, bs == std::string::npos ? std::string::npos : bs - start);
        // A trailing separator does not count as another value: "1\0\0\0\1\0\" still holds six. An
        // empty piece between separators does count.
        if (bs == std::string::npos && piece.empty()) break;
        // Values past the sixth are counted but not stored, so a list of seven is refused without
        // writing outside the array. The outputs may already be changed when the result is false.
        if (count < 6) *out[count] = CNumber(piece);
        ++count;
        if (bs == std::string::npos) break;
        start = bs + 1;
    }
    return count == 6;
}

// An element of the first item of a macro's sequence in a functional group item.
const MCDicomTag* MacroElement(const MCDicomTag* groupItem, uint16_t sg, uint16_t se, uint16_t g, uint16_t e) {
    // The chain of lookups accepts null at each step, so a group item without this macro gives
    // null.
    return ChildOf(ItemOf(ChildOf(groupItem, sg, se), 0), g, e);
}

}  // namespace

bool MCDicom::GetImageOrientation(double& rowX, double& rowY, double& rowZ, double& colX, double& colY,
                                  double& colZ, uint32_t frame, bool* fromGroups) const {
    double* out[6] = {&rowX, &rowY, &rowZ, &colX, &colY, &colZ};
    if (fromGroups) *fromGroups = false;
    // An orientation in the data set itself settles the answer: if it does not hold six values the
    // call fails and the functional groups are not consulted.
    if (const MCDicomTag* t = FindTag(0x0020, 0x0037)) return ReadCosines(t, out);
    // An enhanced image keeps it in Plane Orientation (Patient): the frame's own item first.
    for (const MCDicomTag* item : {ItemOf(FindTag(0x5200, 0x9230), frame), ItemOf(FindTag(0x5200, 0x9229), 0)})
        if (const MCDicomTag* t = MacroElement(item, 0x0020, 0x9116, 0x0020, 0x0037)) {
            // Set before the value is parsed, so it tells where the element was found even when
            // the call returns false.
            if (fromGroups) *fromGroups = true;
            return ReadCosines(t, out);
        }
    return false;
}

// Reads the window from the functional groups alone; a window stored directly in the data set is
// not looked at here.
bool MCDicom::GetFrameVoiWindow(int32_t& centre, int32_t& width, uint32_t frame) const {
    for (const MCDicomTag* item : {ItemOf(FindTag(0x5200, 0x9230), frame), ItemOf(FindTag(0x5200, 0x9229), 0)}) {
        const MCDicomTag* c = MacroElement(item, 0x0028, 0x9132, 0x0028, 0x1050);
        const MCDicomTag* w = MacroElement(item, 0x0028, 0x9132, 0x0028, 0x1051);
        // Centre and width have to come from the same item. If a frame's item has just one of
        // them, the shared item is tried rather than mixing the two.
        if (!c || !w) continue;
        centre = c->GetIntegerFromText();
        width = w->GetIntegerFromText();
        return true;
    }
    return false;
}

// The first three cosines give the direction along a row and so label left and right; the last
// three run down a column and label top and bottom. Letters are added in x, y, z order, not by
// size: a row of (0.9, 0.3, 0) gives "RA" on the left and "LP" on the right.
void MCDicom::OrientationLabelsOf(const double (&c)[6], std::string& left, std::string& right, std::string& top,
                                  std::string& bottom) {
    left.clear();
    right.clear();
    top.clear();
    bottom.clear();
    // The first entry of a pair is for the edge where the row or column starts, the second for the
    // edge it points to. In DICOM patient coordinates x grows to the left, y to the back and z to
    // the head.
    static const char* kNeg[3][2] = {{"L", "R"}, {"P", "A"}, {"H", "F"}};
    static const char* kPos[3][2] = {{"R", "L"}, {"A", "P"}, {"F", "H"}};
    for (int axis = 0; axis < 3; ++axis) {
        // Truncating to three decimals keeps tiny tilts out of the labels: 0.0015 becomes 0.001,
        // which is not above the limit, while 0.002 gets a letter.
        double r = std::trunc(c[axis] * 1000.0) / 1000.0;
        if (r < -0.001) { left += kNeg[axis][0]; right += kNeg[axis][1]; }
        else if (r > 0.001) { left += kPos[axis][0]; right += kPos[axis][1]; }
    }
    for (int axis = 0; axis < 3; ++axis) {
        double r = std::trunc(c[3 + axis] * 1000.0) / 1000.0;
        if (r < -0.001) { top += kNeg[axis][0]; bottom += kNeg[axis][1]; }
        else if (r > 0.001) { top += kPos[axis][0]; bottom += kPos[axis][1]; }
    }
}

bool MCDicom::GetOrientationLabels(std::string& left, std::string& right, std::string& top, std::string& bottom,
                                   uint32_t frame) const {
    double c[6];
    if (GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5], frame)) {
        OrientationLabelsOf(c, left, right, top, bottom);
        return true;
    }
    // Without usable cosines the labels come from Patient Orientation, whose two parts name where
    // the rows and the columns point, hence the right and bottom edges.
    MCDicomTag* po = FindTag(0x0020, 0x0020);
    if (!po) return false;
    const std::string v = po->GetValueString();
    auto opposite = [](char ch) {
        switch (ch) {
        case 'A': return 'P';
        case 'P': return 'A';
        case 'F': return 'H';
        case 'H': return 'F';
        case 'L': return 'R';
        // Among the letters that pass the filter below, R alone reaches this case.
        default: return 'L';
        }
    };
    std::string l, r, t, b;
    bool column = false;
    // "L\P" gives L on the right and R on the left, then P at the bottom and A at the top.
    for (char ch : v) {
        if (!column && (ch == '\\' || ch == '/')) {
            column = true;
            continue;
        }
        // strchr also finds the terminating NUL of its string, so a NUL used as padding needs a
        // test of its own.
        if (!std::strchr("AFHLPR", ch) || !ch) continue;
        if (!column) {
            r += ch;
            l += opposite(ch);
        } else {
            b += ch;
            t += opposite(ch);
        }
    }
    left = l;
    right = r;
    top = t;
    bottom = b;
    return true;
}

// Checks the first item of the VOI LUT sequence for the elements and VRs that GetVoiLut relies on;
// later items are not considered.
bool MCDicom::HasVoiLut() const {
    MCDicomTag* seq = FindTag(0x0028, 0x3010);
    if (!seq || seq->children.empty() || !seq->children[0]) return false;
    MCDicomTag* item = seq->children[0].get();
    MCDicomTag* desc = nullptr;
    MCDicomTag* data = nullptr;
    for (auto& c : item->children) {
        if (!c) continue;
        // The first of duplicate elements wins. GetVoiLut selects in the same way, so the checks
        // made here apply to the elements it reads.
        if (c->group == 0x0028 && c->element == 0x3002 && !desc) desc = c.get();
        if (c->group == 0x0028 && c->element == 0x3006 && !data) data = c.get();
    }
    // The descriptor consists of three 16-bit values, which makes six bytes.
    if (!desc || desc->GetLength() != 6) return false;
    const std::string dvr = desc->GetVR();
    if (!VREquals(dvr, "US") && !VREquals(dvr, "SS")) return false;
    if (data) {
        const std::string vr = data->GetVR();
        return VREquals(vr, "US") || VREquals(vr, "SS") || VREquals(vr, "OW");
    }
    return true;
}

bool MCDicom::GetVoiLut(std::vector<int32_t>& table, int& firstMapped) const {
    if (!HasVoiLut()) return false;
    // HasVoiLut has established that the sequence, its first item and the descriptor exist, so
    // they are used here without null checks; the call above has to stay first.
    MCDicomTag* item = FindTag(0x0028, 0x3010)->children[0].get();
    MCDicomTag* desc = nullptr;
    MCDicomTag* data = nullptr;
    for (auto& c : item->children) {
        if (c && c->group == 0x0028 && c->element == 0x3002 && !desc) desc = c.get();
        if (c && c->group == 0x0028 && c->element == 0x3006 && !data) data = c.get();
    }
    table.clear();
    // Builds a 16-bit word from two bytes, low byte first, and gives zero past the end of the
    // value. Bytes 00 FC make FC00, which is 64512 unsigned or -1024 signed.
    auto word = [](const MCDicomTag* t, std::size_t i, bool isSigned) -> int32_t {
        if (2 * i + 1 >= t->value.size()) return 0;
        uint16_t w = uint16_t(t->value[2 * i] | (t->value[2 * i + 1] << 8));
        return isSigned ? int32_t(int16_t(w)) : int32_t(w);
    };
    const std::string dvr = desc->GetVR();
    if (!VREquals(dvr, "US") && !VREquals(dvr, "OW") && !VREquals(dvr, "SS")) return false;
    // The second descriptor word is the input value that maps to the first table entry; it can be
    // negative when the VR is SS.
    firstMapped = word(desc, 1, VREquals(dvr, "SS"));
    const MCDicomTag* source = data ? data : desc;
    const std::string vr = source->GetVR();
    if (!VREquals(vr, "US") && !VREquals(vr, "OW") && !VREquals(vr, "SS")) return false;
    const bool isSigned = VREquals(vr, "SS");
    const std::size_t words = source->GetDataLength() / 2;
    // The declared length may exceed the bytes held, so the smaller count limits both the
    // reservation and the loop. A declared 512 bytes with 300 present gives 150 entries.
    table.reserve(std::min<std::size_t>(words, source->value.size() / 2));
    for (std::size_t i = 0; i < words && 2 * i + 1 < source->value.size(); ++i) table.push_back(word(source, i, isSigned));
    return true;
}

}  // namespace tavren::dicom
