/*
 * Checks, counts, cuts, trims and converts text held as bytes. The UTF-8 routines rest on one
 * fact: continuation bytes have the form 10xxxxxx, so any other byte begins a character.
 * ToUtf8FromFileText() uses the validity check to choose between keeping the bytes and decoding
 * them as Windows-1252. The functions share no state.
 */
#include "platform/text/TextCodec.h"

#include <cctype>
#include <cstdint>

#include "platform/text/CodePage.h"

namespace tavren::dicom {

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // C0 and C1 could only begin an overlong form of an ASCII character.
        if (extra < 0 || (extra == 1 && c < 0xC2)) return false;
        // The last byte of the sequence must lie inside s: a lone C3 at the end fails here.
        if (extra > 0 && i + std::size_t(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

std::size_t CountCharacters(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string FirstCharacters(std::string utf8, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            // The cut falls on the lead byte of the first surplus character, so none is split:
            // "aéb" with count 2 is cut at byte 3.
            if (seen == count) {
                utf8.resize(i);
                break;
            }
            ++seen;
        }
    }
    return utf8;
}

std::string Windows1252ToUtf8(std::string_view bytes) { return text::SystemToUtf8(bytes); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string TrimBlanks(std::string_view s, bool nulToo) {
    auto blank = [nulToo](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || (nulToo && c == '\0');
    };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string ToUtf8FromFileText(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

}  // namespace tavren::dicom
