/*
 * Decides whether bytes are UTF-8 by their lead and continuation bytes, and converts them from
 * Windows-1252 if not. Plain ASCII comes out the same either way.
 */
#include "TextCodec.h"

#include <cstdint>

namespace tavren::dicom {

namespace {
// Windows-1252 0x80-0x9F; 0 marks the five unassigned bytes (mapped to the C1 control).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Stops at three bytes, which is enough for code points up to 0xFFFF; the largest passed in here
// is 0x2122.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}
}  // namespace

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the number of continuation bytes to follow. A stray
        // continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Leads 0xC0 and 0xC1 could only encode ASCII in two bytes, which UTF-8 forbids.
        if (extra < 0 || (extra == 1 && c < 0xC2)) return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (extra > 0 && i + std::size_t(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        uint32_t cp = c;
        // Byte 0x80 becomes U+20AC, written as E2 82 AC, while unassigned 0x81 stays U+0081.
        if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80]) cp = kCp1252High[c - 0x80];
        AppendUtf8(out, cp);
    }
    return out;
}

std::string ToUtf8FromFileText(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

}  // namespace tavren::dicom
