#pragma once
// A user dictionary file as the dictionary editor reads and writes it: one entry a line,
// "%X %X %s %s" and CR LF, descriptions in Windows-1252 (the DICOM core's loader reads the same
// file back into the working dictionary). Texts here are UTF-8.
//
// Every line and field is read within its bound: a line past 1022 characters is cut there (its
// rest is no entry of its own), a VR keeps its first two characters, a description its first 129.
// A blank line is skipped, so a file keeps its later entries through a Save.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavren::header {

struct DictionaryRow {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    std::string vr;           // as given; empty takes the built-in dictionary's on writing
    std::string description;  // as given; empty takes the built-in dictionary's name on writing
};

inline constexpr std::size_t kDictionaryLineLimit = 1022;
inline constexpr std::size_t kDictionaryReadDescription = 129;
inline constexpr std::size_t kDictionaryWrittenDescription = 128;

// The file's entries, one per (group, element) in ascending order (a later line for a pair
// replaces an earlier one), each with the built-in dictionary's VR and name where the line gives
// none. None when the path is empty or names no file; empty when the file cannot be opened.
// A line that does not give both numbers adds nothing.
std::optional<std::vector<DictionaryRow>> ReadDictionaryFile(const std::string& path);

// What the editor writes for `rows` (taken in order: a later row for a pair replaces an earlier
// one): ascending (group, element), element 0 left out, the built-in VR and name for empty ones,
// a description on one line and within 128 characters. CR LF line ends, Windows-1252.
std::string DictionaryFileText(const std::vector<DictionaryRow>& rows);

// Writes DictionaryFileText to `path` through a temporary file in its folder and a rename, so a
// failure keeps the old file. With `mustExist` a missing file is a failure (the editor never
// creates one). Afterwards the file is writable by its owner.
bool WriteDictionaryFile(const std::string& path, const std::vector<DictionaryRow>& rows, bool mustExist);

// A description as one line: CR and LF become blanks.
std::string OneLine(std::string text);

}  // namespace tavren::header
