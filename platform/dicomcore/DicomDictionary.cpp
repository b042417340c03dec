/*
 * Keeps one process-wide table of DICOM tags, made from a compiled-in table plus an optional user
 * file, and answers questions about names, VRs and tag classes. Loading copies the built-in rows,
 * merges the user's records, then rebuilds a hash from packed key to vector index; lookups go
 * through that hash and fill the table themselves if nothing has loaded it yet. The table has no
 * lock and a reload replaces its entries, so load before other threads look tags up, and keep no
 * entry pointer across a reload.
 */
#include "platform/dicomcore/DicomDictionary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "platform/text/TextCodec.h"

namespace tavren::dicom {

namespace {

struct WorkingDictionary {
    std::vector<MCDicomDictEntry> entries;
    // Key -> index of the first entry with that key; the first match is what a scan would find.
    std::unordered_map<uint32_t, std::size_t> firstIndex;
    // Set by an explicit load as well as by the first lookup, so a lookup never copies the
    // built-in rows over a merged user file.
    bool loaded = false;
};

WorkingDictionary& Working() {
    static WorkingDictionary dict;
    return dict;
}

// The group takes the high 16 bits, so keys sort by group and then element: (0028,0010) becomes
// 0x00280010.
uint32_t Key(uint16_t group, uint16_t element) { return (uint32_t(group) << 16) | element; }

// Must run after every change to the entries, because an insertion shifts the positions behind it.
// It relies on emplace leaving a key that is already there alone; assigning would keep the last
// duplicate.
void Reindex(WorkingDictionary& d) {
    d.firstIndex.clear();
    d.firstIndex.reserve(d.entries.size() * 2);
    for (std::size_t i = 0; i < d.entries.size(); ++i)
        d.firstIndex.emplace(Key(d.entries[i].group, d.entries[i].element), i);
}

void CopyBuiltIn(WorkingDictionary& d) {
    d.entries.clear();
    d.entries.reserve(kBuiltInDictionarySize + 16);
    for (std::size_t i = 0; i < kBuiltInDictionarySize; ++i) {
        const auto& row = kBuiltInDictionary[i];
        d.entries.push_back({row.group, row.element, row.name, row.vr});
    }
}

void EnsureLoaded() {
    auto& d = Working();
    if (!d.loaded) {
        CopyBuiltIn(d);
        Reindex(d);
        d.loaded = true;
    }
}

// Removes CR and LF wherever they stand. The file is read in binary mode, so a CRLF line still
// carries its CR here.
std::string TrimLineEnd(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
    return s;
}

// One "%x %x %s %s" record; nullopt for a line that is not an entry; `stop` for a blank line.
std::optional<MCDicomDictEntry> ParseUserLine(const std::string& line, bool& stop) {
    unsigned group = 0, element = 0;
    char vr[1024] = {0};
    char word[1024] = {0};
    // The widths leave a byte of each buffer for the terminator. EOF comes back when the text ends
    // before the first number, as for an empty line or a lone CR; a line starting with non-hex
    // text gives 0 and is only skipped.
    int n = std::sscanf(line.c_str(), "%x %x %1023s %1023s", &group, &element, vr, word);
    if (n == EOF) {
        stop = true;
        return std::nullopt;
    }
    if (n < 2) return std::nullopt;
    MCDicomDictEntry e;
    e.group = uint16_t(group & 0xFFFF);
    e.element = uint16_t(element & 0xFFFF);
    // Two numbers are enough for a record: the missing VR and name stay empty, and Merge writes
    // them over an existing entry.
    if (n >= 3) e.vr = std::string(vr).substr(0, 8);
    if (n >= 4) {
        // The name is the rest of the line from its fourth field on, when that fits.
        std::size_t pos = 0;
        // Steps over group, element and VR, since %s stops at the first space: "0009 0010 LO My
        // Name" leaves pos at 13 and yields "My Name", where word holds just "My".
        for (int field = 0; field < 3; ++field) {
            while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
            while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        }
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        std::string rest = TrimLineEnd(line.substr(pos));
        e.name = rest.size() <= 128 ? rest : std::string(word).substr(0, 128);
        e.name = ToUtf8FromFileText(e.name);
    }
    return e;
}

// Overwrites the entry with the same key, or inserts before the first larger one. Stopping there
// relies on ascending keys: with 0x00100010 and 0x00100030 present, 0x00100020 lands between them.
void Merge(std::vector<MCDicomDictEntry>& entries, const MCDicomDictEntry& rec) {
    const uint32_t key = Key(rec.group, rec.element);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        uint32_t k = Key(entries[i].group, entries[i].element);
        if (k == key) {
            entries[i].vr = rec.vr;
            entries[i].name = rec.name;
            return;
        }
        if (k > key) {
            entries.insert(entries.begin() + std::ptrdiff_t(i), rec);
            return;
        }
    }
    entries.push_back(rec);
}

// Takes two characters, or more if the third is NUL, as in a padded buffer. The input is folded to
// upper case but the list is not, so list codes must be upper case.
bool InList(std::string_view code, std::initializer_list<const char*> list) {
    if (code.size() < 2 || (code.size() > 2 && code[2] != '\0')) return false;
    const char a = char(std::toupper(static_cast<unsigned char>(code[0])));
    const char b = char(std::toupper(static_cast<unsigned char>(code[1])));
    for (const char* c : list)
        if (c[0] == a && c[1] == b) return true;
    return false;
}

}  // namespace

// Starts from the built-in rows on each call, so entries from an earlier user file do not survive.
// A missing file still returns true and leaves just the built-in table.
bool LoadDicomDictionary(const char* path) {
    auto& d = Working();
    CopyBuiltIn(d);
    d.loaded = true;
    bool result = true;
    if (path && *path) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                result = false;
            } else {
                std::vector<MCDicomDictEntry> records;
                std::string line;
                bool stop = false;
                while (!stop && std::getline(in, line)) {
                    // Lines longer than the reader's 1022 characters continue as further reads.
                    for (std::size_t off = 0; off == 0 || off < line.size(); off += 1022) {
                        // The off == 0 test lets an empty line through once, so that the parser
                        // can set stop and end the reading. A line of 2000 characters gives chunks
                        // of 1022 and 978, each parsed as a record of its own.
                        std::string chunk = line.substr(off, 1022);
                        if (auto rec = ParseUserLine(chunk, stop)) records.push_back(*rec);
                        if (stop) break;
                    }
                }
                // Merged in file order, so the last record for a tag wins.
                for (const auto& rec : records) Merge(d.entries, rec);
            }
        }
    }
    // Needed on the failure path too: the entries were replaced above, and old indexes could point
    // at other tags.
    Reindex(d);
    return result;
}

const std::vector<MCDicomDictEntry>& DicomDictionary() {
    EnsureLoaded();
    return Working().entries;
}

// Matches the key as given; the two lookups below fold repeating groups before they call it, so
// (6002,0010) is searched as (6000,0010).
const MCDicomDictEntry* FindDictionaryEntry(uint16_t group, uint16_t element) {
    EnsureLoaded();
    auto& d = Working();
    auto it = d.firstIndex.find(Key(group, element));
    return it == d.firstIndex.end() ? nullptr : &d.entries[it->second];
}

uint16_t NormaliseRepeatingGroup(uint16_t group) {
    if (group >= 0x5400 && group <= 0x54FF) return 0x5400;
    if (group >= 0x6000 && group <= 0x6FFF) return 0x6000;
    return group;
}

std::optional<std::string> LookupTagName(uint16_t group, uint16_t element) {
    const auto* e = FindDictionaryEntry(NormaliseRepeatingGroup(group), element);
    if (!e) return std::nullopt;
    return e->name;
}

// The fallback applies only when no entry exists; an entry with an empty VR returns it unchanged.
// An empty result for other elements means the tag is unknown.
std::string LookupDictionaryVR(uint16_t group, uint16_t element) {
    const auto* e = FindDictionaryEntry(NormaliseRepeatingGroup(group), element);
    if (e) return e->vr;
    return element == 0 ? "UL" : "";
}

// Characters past the second are ignored, so "OBx" equals "ob", but "O" and "OB" differ in length.
bool VREquals(std::string_view a, std::string_view b) {
    auto len = [](std::string_view s) { return std::min<std::size_t>(s.size(), 2); };
    if (len(a) != len(b)) return false;
    for (std::size_t i = 0; i < len(a); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsKnownVR(std::string_view code) {
    return InList(code, {"AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "PN", "SH", "ST", "TM", "UI",
                         "UN", "UT", "AT", "FL", "FD", "SL", "SS", "UL", "US", "OB", "OW", "SQ",
                         "OD", "OF", "OL", "OV", "SV", "UC", "UR", "UV"});
}

// Works by exclusion, so an unknown or empty code counts as text, as do UN and UT. Cutting to two
// characters first lets "OBx" match OB, which InList would otherwise refuse.
bool IsTextVR(std::string_view code) {
    return !InList(code.substr(0, std::min<std::size_t>(code.size(), 2)),
                   {"AT", "FL", "FD", "SL", "SS", "UL", "US", "OB", "OW", "SQ", "OD", "OF", "OL",
                    "OV", "SV", "UV"});
}

bool IsFloatVR(std::string_view code) { return InList(code, {"FL", "FD"}); }
bool IsIntegerVR(std::string_view code) { return InList(code, {"SS", "US", "SL", "UL"}); }

bool IsLongLengthVR(std::string_view code) {
    return InList(code, {"OB", "OW", "SQ", "UN", "UT", "OD", "OF", "OL", "OV", "UC", "UR", "UV", "SV"});
}

bool IsEditableTag(uint16_t group, uint16_t element) {
    return element != 0 && !(group == 0x0028 && element == 0x0008);
}

// The refused elements of group 0028 describe the pixel layout, such as rows, columns and bit
// depth, and must agree with the pixel data in (7FE0,0010). Those of group 0002 include the
// transfer syntax, which tells a reader how to decode the data set.
bool IsUnrestrictedTag(uint16_t group, uint16_t element) {
    if (element == 0) return false;
    if (group == 0x0002)
        return !(element == 0x0001 || element == 0x0010 || element == 0x0012 || element == 0x0013);
    if (group == 0x0028) {
        switch (element) {
        case 0x0002: case 0x0004: case 0x0008: case 0x0010: case 0x0011:
        case 0x0100: case 0x0101: case 0x0102: case 0x0103:
            return false;
        default:
            return true;
        }
    }
    return !(group == 0x7FE0 && element == 0x0010);
}

// Needs a VR from the dictionary, so a tag it does not know is refused, and the first call may
// load the table.
bool IsAnnotationTag(uint16_t group, uint16_t element) {
    if (group == 0x0028 || element == 0 || (group == 0x0002 && element == 0x0010)) return false;
    std::string vr = LookupDictionaryVR(group, element);
    return !vr.empty() && !InList(vr, {"OB", "OW", "SQ", "UN"});
}

}  // namespace tavren::dicom
