// Display text of an element, the VR guess for elements without one, and the text dump.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/dicomcore/DicomDictionary.h"
#include "MCDicomTag.h"
#include "MCFrameDataTag.h"
#include "platform/text/TextCodec.h"
#include "platform/text/ValueText.h"

namespace tavren::dicom {

namespace {

// Precision is fixed at six digits and to_chars ignores the locale, so 1.5 reads "1.500000"
// everywhere. The buffer has room for the largest double, which needs 309 digits before the point.
std::string FormatFixed(double v) {
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (res.ec != std::errc()) return "0.000000";
    return std::string(buf, res.ptr);
}

// Bytes are popped from the end until one that is not a UTF-8 continuation byte (10xxxxxx) has
// gone, so a whole character leaves at once: for C3 A9 both bytes go. An empty string stays empty.
void DropLastCharacter(std::string& utf8) {
    while (!utf8.empty()) {
        unsigned char c = static_cast<unsigned char>(utf8.back());
        utf8.pop_back();
        if ((c & 0xC0) != 0x80) return;
    }
}

// The limits count encoded bytes, not characters. A result of 0 means the VR has no limit here,
// and ConstructFromText then shortens nothing.
uint32_t MaxBytesForVR(std::string_view vr) {
    struct Row {
        const char* vr;
        uint32_t max;
    };
    static const Row kRows[] = {{"AE", 16}, {"CS", 256}, {"DT", 26}, {"IS", 12}, {"LO", 64},  {"LT", 10240},
                                {"SH", 16}, {"ST", 1024}, {"TM", 16}, {"UI", 64}, {"PN", 64}};
    for (const auto& r : kRows)
        if (VREquals(vr, r.vr)) return r.max;
    return 0;
}

// The last part keeps any further separators: "a=b=c=d" with maxParts 3 gives "a", "b" and "c=d".
// An empty string still gives one empty part, so callers may read element 0.
std::vector<std::string> SplitAt(const std::string& s, char sep, std::size_t maxParts) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        auto p = s.find(sep, start);
        if (p == std::string::npos) break;
        parts.push_back(s.substr(start, p - start));
        start = p + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
}

}  // namespace

// The guess rests on length first and content second. Lengths above 64 are sorted by size, lengths
// 1, 2, 4 and 8 may be binary numbers, and the rest go through text patterns whose order matters,
// as the first match wins. The result goes to guessedVR only; vr is not touched.
void MCDicomTag::GuessVR() {
    // Limited to the bytes really held, so a declared length larger than the value cannot lead to
    // a read past its end.
    const uint32_t L = std::min<uint32_t>(GetDataLength(), uint32_t(value.size()));
    auto set = [this](const char* code) {
        guessedVR[0] = code[0];
        guessedVR[1] = code[1];
        guessedVR[2] = 0;
    };
    if (GetDataLength() == 0) {
        set(GetLength() == kUndefinedLength ? "SQ" : "CS");
        return;
    }
    // A length is declared but no bytes are held, so there is no content to judge.
    if (L == 0) {
        set("CS");
        return;
    }
    const uint8_t* b = value.data();
    auto binary = [&] {
        for (uint32_t i = 0; i < L; ++i)
            if (b[i] < 0x20 || b[i] > 0xC0) return true;
        return false;
    };
    auto digitOrSpace = [](uint8_t c) { return (c >= '0' && c <= '9') || c == ' '; };
    auto numeric = [&] {
        for (uint32_t i = 0; i < L; ++i)
            if (!digitOrSpace(b[i])) return false;
        return true;
    };
    auto spaced = [&] {
        for (uint32_t i = 0; i < L; ++i)
            if (b[i] == ' ') return true;
        return false;
    };
    // Reads up to `count` digits from position `from`, skipping spaces and stopping at the end of
    // the value, so a field that lies wholly beyond the end gives 0.
    auto number = [&](uint32_t from, uint32_t count) {
        int v = 0;
        for (uint32_t i = from; i < from + count && i < L; ++i)
            if (b[i] >= '0' && b[i] <= '9') v = v * 10 + (b[i] - '0');
        return v;
    };
    if (L > 64) {
        if (binary()) set("OB");
        else if (L < 1024) set("ST");
        else if (L < 10240) set("LT");
        else set("UT");
        return;
    }
    if (L == 1 || L == 2 || L == 4 || L == 8) {
        // Three digits or spaces and a unit letter, such as "045Y", make an age. The extra test of
        // b[3] is needed because strchr also finds the terminating zero, so "123" followed by a
        // zero byte would otherwise match.
        if (L == 4 && digitOrSpace(b[0]) && digitOrSpace(b[1]) && digitOrSpace(b[2]) &&
            std::strchr("DWMYdwmy", b[3]) && b[3]) {
            set("AS");
            return;
        }
        if (L == 1) {
            set("CS");
            return;
        }
        const bool bin = binary();
        if (L == 2) {
            // The two bytes are taken as little endian: 00 02 is 512 and gives US, while FF FF is
            // -1 and gives SS.
            if (bin) set(static_cast<int16_t>(b[0] | (b[1] << 8)) < 0 ? "SS" : "US");
            else set(numeric() ? "IS" : "CS");
            return;
        }
        if (L == 4) {
            int32_t v = static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                                             (uint32_t(b[3]) << 24));
            if (bin) set(v < 0 ? "SL" : "UL");
            else set(numeric() ? "IS" : "CS");
            return;
        }
        if (bin) {
            set("FD");
        } else if (spaced()) {
            set(numeric() ? "IS" : "CS");
        } else if (numeric()) {
            // Eight digits count as a date only when the parts are plausible: "19991231" gives
            // 1999, 12 and 31 and so DA, while "12345678" has the year 1234 and becomes CS.
            int year = number(0, 4), month = number(4, 2), day = number(6, 2);
            set(year >= 1900 && year <= 2099 && month <= 12 && day >= 1 && day <= 31 ? "DA" : "CS");
        } else {
            set("CS");
        }
        return;
    }
    for (uint32_t i = 0; i < L; ++i)
        if (b[i] < 0x20) {
            set("OB");
            return;
        }
    // This has to come before the numeric test, which accepts spaces: a blank value would read as
    // all zeros there and be taken for a time.
    bool allSpaces = true;
    for (uint32_t i = 0; i < L; ++i) allSpaces = allSpaces && b[i] == ' ';
    if (allSpaces) {
        set("CS");
        return;
    }
    if (numeric()) {
        // Pairs that lie beyond a short value count as 0.
        if (number(0, 2) <= 24 && number(4, 2) <= 60 && number(6, 2) <= 60) {
            set("TM");
            return;
        }
    }
    int counts[256] = {};
    for (uint32_t i = 0; i < L; ++i) ++counts[b[i]];
    if (counts[uint8_t('^')]) {
        set("PN");
        return;
    }
    // A character from 'A' up to 0xBF rules out a number, date or UID. 'E', 'e' and the backslash
    // are passed over because they also occur in decimal numbers with exponents and in lists of
    // values.
    for (int c = 0x41; c <= 0xBF; ++c) {
        if (c == 'E' || c == 'e' || c == '\\') continue;
        if (counts[c]) {
            set(L <= 16 ? "CS" : "LO");
            return;
        }
    }
    // Colons at positions 2 and 5 mark a time such as "10:30:00.5"; two colons elsewhere are taken
    // as a short string.
    if (counts[uint8_t(':')] == 2) {
        set(L >= 6 && b[2] == ':' && b[5] == ':' ? "TM" : "SH");
        return;
    }
    // Two points can be two decimals, as in "1.5\2.5" (DS), or a dotted date, as in "2001.02.03"
    // (DT). The backslash is tested first to tell them apart.
    if (counts[uint8_t('.')] == 2) {
        if (counts[uint8_t('\\')]) set("DS");
        else if (L >= 8 && b[4] == '.' && b[7] == '.') set("DT");
        else set("SH");
        return;
    }
    // More than two points and none of the signs of a decimal list leave a UID, such as
    // "1.2.840.10008.1.2".
    if (counts[uint8_t('.')] > 2 && !counts[uint8_t('\\')] && !counts[uint8_t('E')] && !counts[uint8_t('e')] &&
        !counts[uint8_t('+')] && !counts[uint8_t('-')]) {
        set("UI");
        return;
    }
    if (counts[uint8_t('.')]) set("DS");
    else if (counts[uint8_t('\\')]) set("CS");
    else set("IS");
}

// The guess is a fallback for elements whose GetVR gives nothing. It is kept in guessedVR, so
// GuessVR does not run again while a guess is stored.
std::string MCDicomTag::GetDisplayVR() {
    std::string v = GetVR();
    if (!v.empty()) return v;
    if (!guessedVR[0]) GuessVR();
    return std::string(guessedVR, guessedVR[1] ? 2 : (guessedVR[0] ? 1 : 0));
}

// The check for a value left in the file comes first, since the later branches would format bytes
// that are not held. Text of 128 bytes or more is replaced by a short note, and a VR that has no
// branch of its own is shown as one integer.
std::string MCDicomTag::GetValueText(std::string_view charset) {
    if (const std::string away = ValueInFileText(); !away.empty()) return away;
    const std::string d = GetDisplayVR();
    if (IsTextVR(d)) {
        if (GetDataLength() >= 128) return "(Long Size Data)";
        return DecodeValueText(GetValueString(), charset);
    }
    if (VREquals(d, "FL") || VREquals(d, "FD")) return FormatFixed(GetFloat());
    if (VREquals(d, "SQ")) return "(Sequence Data)";
    // The mask undoes sign extension: bytes FF FF that read as -1 are shown as 65535.
    if (VREquals(d, "US")) return std::to_string(uint32_t(GetInteger()) & 0xFFFF);
    if (VREquals(d, "UL")) return std::to_string(uint32_t(GetInteger()));
    return std::to_string(GetInteger());
}

bool MCDicomTag::ConstructFromText(uint16_t g, uint16_t e, std::string_view text, std::string_view charset,
                                   bool keepMultipleValues) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    std::size_t b = 0, en = text.size();
    while (b < en && ws(text[b])) ++b;
    while (en > b && ws(text[en - 1])) --en;
    // Text made only of white space is kept as it is, because trimming would leave nothing.
    std::string t = b < en ? std::string(text.substr(b, en - b)) : std::string(text);

    // A throwaway element with the same numbers supplies the VR, which selects the length limit
    // before this element is changed.
    MCDicomTag probe(g, e);
    const std::string vr = probe.GetVR();
    const uint32_t max = MaxBytesForVR(vr);
    std::string bytes = EncodeValueText(t, charset);
    if (max && VREquals(vr, "PN")) {
        // The limit holds per component group; whole characters are dropped from the group that is too long.
        for (int guard = 0; guard < 100000; ++guard) {
            // Each round finds the first encoded group above the limit, drops one character from
            // the matching text group, rejoins and encodes again. Lengths are measured on the
            // encoded bytes but characters are removed from the UTF-8 text, so no character is cut
            // in half.
            auto encodedGroups = SplitAt(bytes, '=', 3);
            std::size_t over = encodedGroups.size();
            for (std::size_t i = 0; i < encodedGroups.size(); ++i)
                if (encodedGroups[i].size() > max) {
                    over = i;
                    break;
                }
            if (over == encodedGroups.size()) break;
            auto textGroups = SplitAt(t, '=', 3);
            // Nothing is left to remove from the group, so the loop ends even though the encoded
            // form is still above the limit.
            if (over >= textGroups.size() || textGroups[over].empty()) break;
            DropLastCharacter(textGroups[over]);
            t = textGroups[0];
            for (std::size_t i = 1; i < textGroups.size(); ++i) t += "=" + textGroups[i];
            bytes = EncodeValueText(t, charset);
        }
    } else if (max) {
        // The text is encoded again after each drop, because one character may take several bytes.
        // An SH text of 18 single-byte characters loses two and ends at 16.
        while (bytes.size() > max && !t.empty()) {
            DropLastCharacter(t);
            bytes = EncodeValueText(t, charset);
        }
    }
    return SetTagAndValue(g, e, uint32_t(bytes.size()), bytes.empty() ? nullptr : bytes.data(), keepMultipleValues);
}

// An empty result means there is nothing to report: the bytes are held, the length is zero or
// undefined, or the content sits in children or frames. GetValueText and WriteText both rely on
// that to choose their output.
std::string MCDicomTag::ValueInFileText() const {
    const uint32_t n = GetDataLength();
    if (!value.empty() || n == 0 || IsUndefinedLength() || !children.empty() || VREquals(OwnVR(), "SQ")) return {};
    // The cast is valid only because IsFrameData was tested first. Frames hold the pixel bytes
    // separately, so an empty `value` does not mean the data is still in the file.
    if (IsFrameData() && static_cast<const MCFrameDataTag*>(this)->GetFrameCount() > 0) return {};
    return "(" + std::to_string(n) + " bytes at offset " + std::to_string(valueOffset) + ", left in the file)";
}

void MCDicomTag::WriteText(std::string& out, MCDicomTag* el, int depth, std::string_view charset) {
    if (!el) return;
    // Items and delimiters (group FFFE) print no line and add no depth, so the elements of an item
    // are indented one step below their sequence.
    if (el->group != 0xFFFE) {
        ++depth;
        out.append(std::size_t(std::max(depth, 0)), '\t');
        char num[32];
        std::snprintf(num, sizeof num, "(%04X,%04X)\t", el->group, el->element);
        out += num;
        std::string desc = el->GetDescriptionText();
        if (desc.empty()) desc = "<Unknown Tag>";
        const std::size_t chars = CountCharacters(desc);
        // The column is 48 characters wide, counted in characters rather than bytes: a longer text
        // keeps 45 and gains "...", a shorter one is filled with spaces.
        if (chars >= 48) desc = FirstCharacters(desc, 45) + "...";
        else desc.append(48 - chars, ' ');
        out += desc + "\t";
        out += "VR: " + el->GetVRText() + "\t";
        const uint32_t len = el->GetLength();
        out += len == kUndefinedLength ? std::string("Length: FFFFFFFF\t") : "Length: " + std::to_string(len) + "\t";
        out += " ";
        if (!el->value.empty()) {
            const std::string vr = el->GetVR();
            const uint32_t n = std::min<uint32_t>(el->GetDataLength(), uint32_t(el->value.size()));
            const uint8_t* v = el->value.data();
            auto each = [&](std::size_t size, auto format) {
                out += "Value: ";
                // A remainder smaller than one unit is not printed: 5 bytes of US give two
                // numbers.
                for (std::size_t i = 0; i + size <= n; i += size) out += format(v + i) + " ";
            };
            if (VREquals(vr, "AT")) {
                if (n >= 4) {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "Value: %x,%x,%x,%x", v[0], v[1], v[2], v[3]);
                    out += buf;
                }
            } else if (VREquals(vr, "US")) {
                each(2, [](const uint8_t* p) { return std::to_string(uint16_t(p[0] | (p[1] << 8))); });
            } else if (VREquals(vr, "SS")) {
                each(2, [](const uint8_t* p) { return std::to_string(int16_t(p[0] | (p[1] << 8))); });
            } else if (VREquals(vr, "UL") || VREquals(vr, "SL")) {
                each(4, [](const uint8_t* p) {
                    int32_t x;
                    std::memcpy(&x, p, 4);
                    return std::to_string(x);
                });
            } else if (VREquals(vr, "FL")) {
                each(4, [](const uint8_t* p) {
                    float f;
                    // Copying the bytes avoids reading a float through a byte pointer, which the
                    // language's aliasing rules do not allow.
                    std::memcpy(&f, p, 4);
                    return FormatFixed(f);
                });
            } else if (VREquals(vr, "FD")) {
                each(8, [](const uint8_t* p) {
                    double d;
                    std::memcpy(&d, p, 8);
                    return FormatFixed(d);
                });
            } else if (VREquals(vr, "OB") && n <= 64) {
                // Short byte values (File Meta Information Version 00\01) read as their bytes.
                out += "Value: ";
                for (uint32_t i = 0; i < n; ++i) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, i ? "\\%02x" : "%02x", v[i]);
                    out += hex;
                }
            } else {
                // Elements without a VR also arrive here, since the branches above test GetVR and
                // not the guess; GetValueText then formats them by the guessed VR.
                std::string text = el->GetValueText(charset);
                if (!text.empty()) out += "Value: " + text;
            }
        } else if (const std::string away = el->ValueInFileText(); !away.empty()) {
            out += "Value: " + away;
        }
        out += "\r\n";
    }
    // Items without a Specific Character Set of their own keep the enclosing one.
    std::string childCharset(charset);
    // The character set is looked up before any child is written, so it applies to all children
    // whatever their order.
    for (auto& c : el->children)
        if (c && c->group == 0x0008 && c->element == 0x0005) {
            childCharset = c->GetValueText("");
            break;
        }
    for (auto& c : el->children) WriteText(out, c.get(), depth, childCharset);
}

}  // namespace tavren::dicom
