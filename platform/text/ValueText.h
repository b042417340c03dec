#pragma once
// Text values under a Specific Character Set: code pages, decoding and encoding.
// Display text is UTF-8; value bytes are in the data set's repertoire.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavren::dicom {

// Code page of a Specific Character Set text (first listed term found wins); 0 for none.
uint16_t CodePageForCharacterSet(std::string_view charset);
// Code page 0 converts as Windows-1252, the viewer's system code page.
std::string DecodeCodePage(uint16_t codePage, std::string_view bytes);
std::string EncodeCodePage(uint16_t codePage, std::string_view utf8);

std::string DecodeValueText(std::string_view bytes, std::string_view charset);
std::string DecodeWithCharset(std::string_view bytes, std::string_view charset);
std::string EncodeValueText(std::string_view text, std::string_view charset);
std::string EncodeWithCharset(std::string_view text, std::string_view charset);

}  // namespace tavren::dicom
