#pragma once
// Byte <-> UTF-8 text helpers of the DICOM core.
#include <string>
#include <string_view>

namespace tavren::dicom {

bool IsValidUtf8(std::string_view bytes);
// Windows-1252 bytes as UTF-8 (the "system code page" of the viewer's text files).
std::string Windows1252ToUtf8(std::string_view bytes);
// Text read from a user file: kept when it is UTF-8 already, else taken as Windows-1252.
std::string ToUtf8FromFileText(std::string_view bytes);

}  // namespace tavren::dicom
