/*
 * Converts DICOM text values between the bytes of their character set and UTF-8. Both directions
 * first choose a path: a value with '=' under a charset that has a first term and a backslash is
 * split into up to three groups, each with its own code page, and joined again; other values are
 * converted whole with one code page. A charset term leads to a code page number and then to a
 * converter name, and 0, for no known term, ends at Windows-1252. Decoding stops at the first NUL
 * and limits the length; encoding does neither.
 */
#include "platform/text/ValueText.h"

#include <cstring>
#include <vector>

#include "platform/text/TextCodec.h"
#include "platform/text/CodePage.h"

namespace tavren::dicom {

namespace {

struct CodePageRow {
    const char* term;
    uint16_t codePage;
};
// Order matters: "ISO_IR 138" before "ISO_IR 13", "ISO_IR 14x" before "ISO_IR 14".
constexpr CodePageRow kCodePages[] = {
    {"ISO_IR 126", 28597}, {"ISO 2022 IR 126", 28597}, {"ISO_IR 100", 28591}, {"ISO 2022 IR 100", 28591},
    {"ISO_IR 101", 28592}, {"ISO 2022 IR 101", 28592}, {"ISO_IR 109", 28593}, {"ISO 2022 IR 109", 28593},
    {"ISO_IR 110", 28594}, {"ISO 2022 IR 110", 28594}, {"ISO_IR 148", 28599}, {"ISO 2022 IR 148", 28599},
    {"ISO_IR 127", 28596}, {"ISO 2022 IR 127", 28596}, {"ISO_IR 138", 28598}, {"ISO 2022 IR 138", 28598},
    {"ISO_IR 144", 28595}, {"ISO 2022 IR 144", 28595}, {"ISO_IR 149", 949},   {"ISO 2022 IR 149", 949},
    {"ISO_IR 192", 65001}, {"ISO 2022 IR 192", 65001}, {"GB18030", 54936},    {"ISO_IR 166", 874},
    {"ISO 2022 IR 166", 874}, {"ISO_IR 13", 932},      {"ISO 2022 IR 13", 932}, {"ISO_IR 14", 932},
    {"ISO 2022 IR 14", 932}, {"ISO_IR 87", 50222},     {"ISO 2022 IR 87", 50222}, {"ISO_IR 159", 50222},
    {"ISO 2022 IR 159", 50222},
};

const char* IconvName(uint16_t cp) {
    switch (cp) {
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 949: return "CP949";
    case 51949: return "EUC-KR";
    case 65001: return "UTF-8";
    case 54936: return "GB18030";
    case 874: return "CP874";
    case 932: return "CP932";
    case 50222: return "ISO-2022-JP-2";
    default: return "WINDOWS-1252";
    }
}

// One side is UTF-8 in each call, so the target name alone decides the direction.
std::string Convert(const char* to, const char* from, std::string_view in) {
    if (in.empty()) return std::string();
    std::string out;
    if (std::strcmp(to, "UTF-8") == 0) text::ToUtf8(in, from, out);
    else text::FromUtf8(in, to, out);
    return out;
}

struct Groups {
    std::string g[3];
    int separators = 0;
};

// The third group takes the rest of the text, further '=' included. The separators field records
// how many '=' were split on, so that JoinGroups() can restore empty groups.
Groups SplitGroups(std::string_view text) {
    Groups out;
    auto p1 = text.find('=');
    if (p1 == std::string_view::npos) {
        out.g[0] = std::string(text);
        return out;
    }
    out.separators = 1;
    out.g[0] = std::string(text.substr(0, p1));
    auto p2 = text.find('=', p1 + 1);
    if (p2 == std::string_view::npos) {
        out.g[1] = std::string(text.substr(p1 + 1));
    } else {
        out.separators = 2;
        out.g[1] = std::string(text.substr(p1 + 1, p2 - p1 - 1));
        out.g[2] = std::string(text.substr(p2 + 1));
    }
    return out;
}

// A non-empty group brings its own '='; an empty one gets it only if the source had it. "A==C"
// gives the groups A, empty and C with two separators and is joined to "A==C" again, and "A="
// keeps its trailing sign.
std::string JoinGroups(const std::string g[3], int separators) {
    std::string r = g[0];
    if (!g[1].empty()) r += "=" + g[1];
    else if (separators >= 1) r += "=";
    if (!g[2].empty()) r += "=" + g[2];
    else if (separators > 1) r += "=";
    return r;
}

void SplitCharsets(std::string_view charset, uint16_t cp[3]) {
    std::string cs = TrimBlanks(charset);
    std::string v[3];
    auto p1 = cs.find('\\');
    v[0] = cs.substr(0, p1);
    if (p1 != std::string::npos) {
        auto p2 = cs.find('\\', p1 + 1);
        if (p2 == std::string::npos) {
            v[1] = cs.substr(p1 + 1);
        } else {
            v[1] = cs.substr(p1 + 1, p2 - p1 - 1);
            v[2] = cs.substr(p2 + 1);
        }
    }
    if (v[0].empty()) v[0] = "ISO_IR 100";
    // An empty term takes the one before it: "ISO_IR 13\ISO 2022 IR 87" yields 932, 50222 and
    // 50222.
    if (v[1].empty()) v[1] = v[0];
    if (v[2].empty()) v[2] = v[1];
    for (int i = 0; i < 3; ++i) cp[i] = CodePageForCharacterSet(v[i]);
}

// A charset that begins with a backslash goes the whole-value way, where CodePageForCharacterSet()
// searches the full string.
bool UsesGroupPath(std::string_view value, std::string_view trimmedCharset) {
    return value.find('=') != std::string_view::npos && trimmedCharset.find('\\') != std::string_view::npos &&
           !trimmedCharset.empty() && trimmedCharset.front() != '\\';
}

// Removes the escape sequences the Korean code page does not know: ESC $ ) C (KS X 1001 in G1)
// and ESC ( B (ASCII in G0) exactly; any other ESC not among the last four bytes takes four bytes
// with it.
std::string StripKoreanDesignations(std::string bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] != '\x1b') {
            ++i;
            continue;
        }
        // After an erase i stays put, because the next byte has moved to its place. An ESC as the
        // last byte makes i + 1 equal to size(), which compare() still accepts.
        if (bytes.compare(i + 1, 3, "$)C") == 0) bytes.erase(i, 4);
        else if (bytes.compare(i + 1, 2, "(B") == 0) bytes.erase(i, 3);
        else if (i + 4 < bytes.size()) bytes.erase(i, 4);
        else ++i;
    }
    return bytes;
}

}  // namespace

// Matches by substring, and the first table row found wins, not the first term in charset: "\ISO
// 2022 IR 149" gives 949. 0 means no known term.
uint16_t CodePageForCharacterSet(std::string_view charset) {
    if (charset.empty()) return 0;
    for (const auto& row : kCodePages)
        if (charset.find(row.term) != std::string_view::npos) return row.codePage;
    return 0;
}

std::string DecodeCodePage(uint16_t cp, std::string_view bytes) {
    return Convert("UTF-8", IconvName(cp), bytes);
}

std::string EncodeCodePage(uint16_t cp, std::string_view utf8) {
    return Convert(IconvName(cp), "UTF-8", utf8);
}

std::string DecodeWithCharset(std::string_view bytes, std::string_view charset) {
    auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::string copy(bytes);
    const uint16_t cp = CodePageForCharacterSet(charset);
    if (cp == 949 || cp == 51949) copy = StripKoreanDesignations(std::move(copy));
    // The limit counts characters after decoding, not bytes, so it can't split one.
    return FirstCharacters(DecodeCodePage(cp, copy), 1023);
}

std::string DecodeValueText(std::string_view bytes, std::string_view charset) {
    auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    if (bytes.empty()) return std::string();
    const std::string cs = TrimBlanks(charset);
    if (!UsesGroupPath(bytes, cs)) return DecodeWithCharset(bytes, cs);
    uint16_t cp[3];
    SplitCharsets(cs, cp);
    Groups g = SplitGroups(bytes);
    std::string decoded[3];
    for (int i = 0; i < 3; ++i) {
        if (g.g[i].empty()) continue;
        std::string part = g.g[i];
        // Korean designations are stripped on this path as on the whole-value path.
        if (cp[i] == 949 || cp[i] == 51949) part = StripKoreanDesignations(std::move(part));
        // The limit applies to each group by itself, not to the joined value.
        decoded[i] = FirstCharacters(DecodeCodePage(cp[i], part), 1023);
    }
    return JoinGroups(decoded, g.separators);
}

std::string EncodeWithCharset(std::string_view text, std::string_view charset) {
    const uint16_t cp = CodePageForCharacterSet(charset);
    std::string bytes = EncodeCodePage(cp, text);
    if (cp == 949 || cp == 51949) {
        // Puts ESC $ ) C before each component that follows '^' or '=', unless an ESC is there
        // already. If there is an '=', the group before the first one is left alone. Neither sign
        // can be the second byte of a CP949 character, so single bytes can be compared. "A=B^C"
        // gets the sequence before B and before C.
        auto eq = bytes.find('=');
        std::size_t p = eq == std::string::npos ? 0 : eq;
        for (std::size_t i = p + 1; i < bytes.size(); ++i) {
            if ((bytes[i - 1] == '^' || bytes[i - 1] == '=') && bytes[i] != '\x1b') {
                bytes.insert(i, "\x1b$)C");
                i += 4;
            }
        }
    }
    return bytes;
}

std::string EncodeValueText(std::string_view text, std::string_view charset) {
    const std::string cs = TrimBlanks(charset);
    if (!UsesGroupPath(text, cs)) return EncodeWithCharset(text, cs);
    uint16_t cp[3];
    SplitCharsets(cs, cp);
    // Groups are cut from the UTF-8 text before encoding, since each may need another code page.
    Groups g = SplitGroups(text);
    std::string encoded[3];
    for (int i = 0; i < 3; ++i)
        if (!g.g[i].empty()) encoded[i] = EncodeCodePage(cp[i], g.g[i]);
    return JoinGroups(encoded, g.separators);
}

}  // namespace tavren::dicom
