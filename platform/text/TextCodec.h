#pragma once
// Byte <-> UTF-8 text helpers of the DICOM core.
#include <string>
#include <string_view>

namespace tavren::dicom {

bool IsValidUtf8(std::string_view bytes);
// Characters (not bytes) of UTF-8 text.
std::size_t CountCharacters(std::string_view utf8);
// The first `count` characters of UTF-8 text.
std::string FirstCharacters(std::string utf8, std::size_t count);
// Windows-1252 bytes as UTF-8 (the "system code page" of the viewer's text files).
std::string Windows1252ToUtf8(std::string_view bytes);
// ASCII case-insensitive comparison (VR codes, UIDs, record types).
bool EqualsNoCase(std::string_view a, std::string_view b);
// `s` without white space at both ends; with `nulToo`, NUL padding counts as white space.
std::string TrimBlanks(std::string_view s, bool nulToo = false);
// Text read from a user file: kept when it is UTF-8 already, else taken as Windows-1252.
std::string ToUtf8FromFileText(std::string_view bytes);

}  // namespace tavren::dicom
