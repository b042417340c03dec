#include "viewer/media/FileSearch.h"

#include "platform/files/SafeWrite.h"
#include "platform/text/TextCodec.h"
#include "viewer/dicom/MCDicomTag.h"
#include "viewer/imaging/MCDicomFile.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <sys/stat.h>
#include <vector>
#include <wctype.h>

namespace tavren::media {

namespace {

// Code points of UTF-8 text, so that "?" stands for one character; the bytes when not UTF-8.
std::u32string SearchCodePoints(const std::string& text)
{
    std::u32string out;
    if (!dicom::IsValidUtf8(text)) {
        for (unsigned char c : text)
            out.push_back(c);
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        out.push_back(cp);
    }
    return out;
}

// The upper case of a character, for every script Unicode gives cases; ASCII alone when the
// C library offers no UTF-8 character classes.
char32_t UpperCase(char32_t c)
{
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (c < 0x80 || !unicode)
        return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode));
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsWildcardOnly(const std::string& criterion)
{
    return criterion.empty() || criterion == "*" || criterion == "?";
}

// Present with a value of non-zero length.
dicom::MCDicomTag* PresentTag(imaging::MCDicomFile& file, int group, int element)
{
    dicom::MCDicomTag* tag = file.dicom.FindTag(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
    return tag && tag->GetDataLength() != 0 ? tag : nullptr;
}

std::string DisplayText(imaging::MCDicomFile& file, int group, int element)
{
    dicom::MCDicomTag* tag = PresentTag(file, group, element);
    return tag ? tag->GetValueText(file.dicom.GetSpecificCharacterSet()) : std::string();
}

bool LessNameNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& text)
{
    if (pattern.find_first_of("*?") == std::string::npos)
        return pattern == text;
    const std::u32string p = SearchCodePoints(pattern), t = SearchCodePoints(text);
    const bool stars = p.find(U'*') != std::u32string::npos;
    if (!stars && p.size() != t.size())
        return false;
    if (p == t)
        return true;
    // A star takes the text up to the first occurrence of the character that follows it; once
    // that is found the walk goes on from there and never comes back, so the text after a
    // pattern that ends there is not looked at ("*B" finds ABA, "*BC" does not find ABABC).
    std::size_t i = 0, j = 0;
    while (j < t.size() && i < p.size()) {
        if (p[i] == U'*') {
            while (i < p.size() && p[i] == U'*')
                ++i;
            if (i == p.size())
                return true;
            if (p[i] == U'?')
                continue;
            const std::size_t at = t.find(p[i], j);
            if (at == std::u32string::npos)
                return false;
            ++i;
            j = at + 1;
            continue;
        }
        if (p[i] != U'?' && p[i] != t[j])
            return false;
        ++i;
        ++j;
        if (i == p.size() && j < t.size())
            return false;
    }
    if (t.empty() && p.find_first_not_of(U"*?") != std::u32string::npos)
        return false;
    return std::all_of(p.begin() + static_cast<std::ptrdiff_t>(i), p.end(), [](char32_t c) { return c == U'*'; });
}

bool StudyDateInRange(const std::string& date, const std::string& from, const std::string& to)
{
    const auto digits = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (c >= '0' && c <= '9')
                out.push_back(c);
        return out;
    };
    const std::string d = digits(date), f = digits(from), t = digits(to);
    if (d.size() < 8 || (!f.empty() && f.size() < 8) || (!t.empty() && t.size() < 8))
        return false;
    // Year, month and day as fixed-width numbers compare as their first eight digits.
    const std::string dk = d.substr(0, 8);
    if (!f.empty() && dk < f.substr(0, 8))
        return false;
    if (!t.empty() && dk > t.substr(0, 8))
        return false;
    return true;
}

std::string UpperTrimmed(const std::string& text)
{
    std::string out = dicom::TrimBlanks(text);
    if (!dicom::IsValidUtf8(out)) {
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    std::string upper;
    upper.reserve(out.size());
    for (const char32_t c : SearchCodePoints(out))
        AppendUtf8(upper, UpperCase(c));
    return upper;
}

bool FileSearch::Matches(imaging::MCDicomFile& file, const FileSearchCriteria& c)
{
    const struct {
        const std::string& pattern;
        int group;
        int element;
    } texts[] = {{c.patientName, 0x0010, 0x0010},
                 {c.patientID, 0x0010, 0x0020},
                 {c.physician, 0x0008, 0x1050},
                 {c.studyID, 0x0020, 0x0010}};
    for (const auto& t : texts) {
        if (IsWildcardOnly(t.pattern))
            continue;
        if (!PresentTag(file, t.group, t.element))
            return false;
        if (!WildcardMatch(t.pattern, UpperTrimmed(DisplayText(file, t.group, t.element))))
            return false;
    }
    if (IsWildcardOnly(c.dateFrom) && IsWildcardOnly(c.dateTo))
        return true;
    if (!PresentTag(file, 0x0008, 0x0020))
        return false;
    return StudyDateInRange(UpperTrimmed(DisplayText(file, 0x0008, 0x0020)), IsWildcardOnly(c.dateFrom) ? "" : c.dateFrom,
                            IsWildcardOnly(c.dateTo) ? "" : c.dateTo);
}

bool FileSearch::ReadSearchedValue(imaging::MCDicomFile& file, const FileSearchCriteria& c, std::string& value)
{
    value.clear();
    if (c.searchedGroup == -1 || c.searchedElement == -1)
        return true;
    if (!PresentTag(file, c.searchedGroup, c.searchedElement))
        return false;
    value = dicom::TrimBlanks(DisplayText(file, c.searchedGroup, c.searchedElement));
    if (c.valuePattern.empty())
        return true;
    // A plain value is found whatever its case; a pattern compares its (upper-case) characters
    // with the value as it is written, so BRAIN* finds BRAIN^ROUTINE and not Brain^Routine.
    if (c.valuePattern.find_first_of("*?") == std::string::npos)
        return UpperTrimmed(c.valuePattern) == UpperTrimmed(value);
    return WildcardMatch(c.valuePattern, value);
}

void FileSearch::Status(const std::string& text)
{
    if (onStatus)
        onStatus(text);
}

void FileSearch::Search(const std::string& folder, bool subfolders, bool thumbnails, const FileSearchCriteria& criteria)
{
    filesExamined_ = 0;
    stop_ = false;
    FileSearchCriteria c = criteria;
    for (std::string* s : {&c.patientName, &c.patientID, &c.physician, &c.studyID, &c.dateFrom, &c.dateTo})
        *s = UpperTrimmed(*s);
    try {
        // Rows carry absolute paths whatever the caller's current folder.
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
        // A root ending in "." or ".." is named by the folder it leads to (rows read "/a/IM1",
        // not "/a/b/../IM1"), through links as the system resolves them.
        const std::string last = absolute.filename().string();
        if (!ec && (last == "." || last == "..")) {
            std::error_code real;
            const std::filesystem::path resolved = std::filesystem::canonical(absolute, real);
            if (!real)
                absolute = resolved;
        }
        SearchFolder(ec ? folder : absolute.string(), subfolders, thumbnails, c);
    } catch (const std::exception&) {
        // A failure ends the search like a stop; the rows delivered so far stand.
    }
    stop_ = true;
    Status("Finished!");
}

void FileSearch::SearchFolder(const std::string& folder, bool subfolders, bool thumbnails, const FileSearchCriteria& c)
{
    if (folder.empty())
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), LessNameNoCase);
    const std::string at = folder.back() == '/' ? folder : folder + "/";

    for (const std::string& name : names) {
        if (stop_)
            return;
        const std::string path = at + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (subfolders)
                SearchFolder(path, subfolders, thumbnails, c);
            continue;
        }
        // A link counts as the file it points at; links to folders are not followed, and
        // pipes and devices are never opened, since reading one could block the search.
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
            continue;
        // A save killed part-way leaves its temporary beside the file: not a second file of it.
        if (!S_ISREG(st.st_mode) || files::isSaveTemporary(name))
            continue;
        ++filesExamined_;
        char head[32];
        std::snprintf(head, sizeof head, "Search (%d) : ", filesExamined_);
        Status(head + path);
        if (stop_)
            return;
        if (dicom::EqualsNoCase(name, "DICOMDIR"))
            continue;
        imaging::MCDicomFile file;
        if (!file.OpenHeader(path) || file.contentKind != imaging::MCDicomFile::kContentImage)
            continue;
        if (thumbnails && !file.OpenAndDecode(path))
            continue;
        if (c.criteriaOn && !Matches(file, c))
            continue;
        FileSearchRow row;
        if (c.valueColumn && !ReadSearchedValue(file, c, row.value))
            continue;
        row.patientName = DisplayText(file, 0x0010, 0x0010);
        row.studyDate = DisplayText(file, 0x0008, 0x0020);
        row.modality = DisplayText(file, 0x0008, 0x0060);
        row.studyID = DisplayText(file, 0x0020, 0x0010);
        row.frames = std::to_string(std::clamp(file.GetFrameCount(), -999999, 9999999));
        row.path = path;
        if (onRow)
            onRow(row, file);
    }
}

}  // namespace tavren::media
