// User dictionary files: the editor's reading and writing.
#include "viewer/header/DictionaryFile.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/text/CodePage.h"
#include "platform/files/SafeWrite.h"
#include "platform/text/TextCodec.h"

#include <QFile>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace tavren::header {

namespace {

std::uint32_t KeyOf(std::uint16_t group, std::uint16_t element) { return (std::uint32_t(group) << 16) | element; }

bool IsBlankLine(const std::string& line) {
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

// Where the fourth blank-separated field of `line` starts.
std::size_t FourthField(const std::string& line) {
    std::size_t pos = 0;
    for (int field = 0; field < 3; ++field) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    }
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    return pos;
}

std::optional<DictionaryRow> ParseLine(const std::string& line) {
    unsigned group = 0, element = 0;
    // The line is at most 1022 characters, so no field can pass these buffers.
    char vr[kDictionaryLineLimit + 1] = {0};
    char word[kDictionaryLineLimit + 1] = {0};
    const int n = std::sscanf(line.c_str(), "%x %x %1022s %1022s", &group, &element, vr, word);
    if (n < 2) return std::nullopt;
    DictionaryRow row;
    row.group = static_cast<std::uint16_t>(group & 0xFFFF);
    row.element = static_cast<std::uint16_t>(element & 0xFFFF);
    row.vr = dicom::LookupDictionaryVR(row.group, row.element);
    row.description = dicom::LookupTagName(row.group, row.element).value_or("");
    if (n >= 3) row.vr = std::string(vr).substr(0, 2);
    if (n >= 4) {
        // Descriptions may hold blanks: the rest of the line from the fourth field, when it is
        // short enough; else the field alone, cut.
        std::string rest = line.substr(FourthField(line));
        std::string text = rest.size() < kDictionaryReadDescription + 1
                               ? rest
                               : std::string(word).substr(0, kDictionaryReadDescription);
        if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.erase(end);
        row.description = dicom::ToUtf8FromFileText(text);
    }
    return row;
}

std::string CutCharacters(std::string utf8, std::size_t count) {
    if (dicom::CountCharacters(utf8) <= count) return utf8;
    return dicom::FirstCharacters(std::move(utf8), count);
}

}  // namespace

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::optional<std::vector<DictionaryRow>> ReadDictionaryFile(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::vector<DictionaryRow> rows;
    std::ifstream in(path, std::ios::binary);
    if (!in) return rows;
    std::map<std::uint32_t, DictionaryRow> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kDictionaryLineLimit) line.resize(kDictionaryLineLimit);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (IsBlankLine(line)) continue;
        if (auto row = ParseLine(line)) entries[KeyOf(row->group, row->element)] = std::move(*row);
    }
    rows.reserve(entries.size());
    for (auto& [key, row] : entries) rows.push_back(std::move(row));
    return rows;
}

std::string DictionaryFileText(const std::vector<DictionaryRow>& rows) {
    std::map<std::uint32_t, const DictionaryRow*> entries;
    for (const DictionaryRow& row : rows) entries[KeyOf(row.group, row.element)] = &row;
    std::string text;
    for (const auto& [key, row] : entries) {
        if (row->element == 0) continue;  // group lengths are never written
        std::string vr = row->vr.substr(0, 2);
        if (vr.empty()) vr = dicom::LookupDictionaryVR(row->group, row->element);
        // A line without its VR field would read back with the description's first word as the
        // VR; a tag nobody gave a VR is written as of unknown VR.
        if (vr.empty()) vr = "UN";
        std::string description = CutCharacters(OneLine(row->description), kDictionaryWrittenDescription);
        if (description.empty()) description = dicom::LookupTagName(row->group, row->element).value_or("");
        char numbers[24];
        std::snprintf(numbers, sizeof numbers, "%X %X ", unsigned(row->group), unsigned(row->element));
        text += numbers;
        text += vr;
        text += ' ';
        text += text::Utf8ToSystem(description);
        text += "\r\n";
    }
    return text;
}

bool WriteDictionaryFile(const std::string& path, const std::vector<DictionaryRow>& rows, bool mustExist) {
    std::error_code ec;
    if (path.empty() || (mustExist && !std::filesystem::is_regular_file(path, ec))) return false;
    const QString name = QString::fromStdString(path);
    // A read-only dictionary is replaced as the user asked; the save refuses a file it may not
    // write, so the file is made writable first.
    if (QFile::exists(name) && !(QFile::permissions(name) & QFile::WriteOwner))
        QFile::setPermissions(name, QFile::permissions(name) | QFile::WriteOwner);
    if (!files::writeFileSafely(path, DictionaryFileText(rows))) return false;
    QFile::setPermissions(name, QFile::permissions(name) | QFile::WriteOwner);
    return true;
}

}  // namespace tavren::header
