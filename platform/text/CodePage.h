#pragma once
// Code-page conversion through iconv. "The system code page" of the suite's text files and
// settings is Windows-1252, whatever the machine's locale.

#include <string>
#include <string_view>

namespace tavren::text {

inline constexpr std::string_view kSystemCodePage = "WINDOWS-1252";

// True when iconv knows the code page (names as iconv takes them: "ISO-8859-1", "UTF-8",
// "WINDOWS-1252", "ISO-2022-JP", "EUC-KR", "GB18030", ...).
bool IsKnownCodePage(std::string_view codePage);

// Bytes in `codePage` to UTF-8. A byte the code page does not define becomes U+FFFD; an unknown
// code page gives false and leaves `out` empty.
bool ToUtf8(std::string_view bytes, std::string_view codePage, std::string& out);
// UTF-8 to bytes in `codePage`. A character the code page cannot hold becomes "?"; invalid UTF-8
// is treated byte by byte the same way.
bool FromUtf8(std::string_view utf8, std::string_view codePage, std::string& out);

// Shorthands for the system code page.
std::string SystemToUtf8(std::string_view bytes);
std::string Utf8ToSystem(std::string_view utf8);

// Length in bytes of the UTF-8 character starting at `lead` (1 for a byte that cannot start one).
size_t Utf8CharLength(unsigned char lead);

}  // namespace tavren::text
