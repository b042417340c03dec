#pragma once
// Values as a reader expects to see them on screen and in lists: numbers without their stored
// padding or trailing zeros ("5.000000" reads 5, "0.8000" reads 0.8), names with blanks for their
// component carets ("DOE^JOHN" reads DOE JOHN), texts without their padding. The stored value is
// left as it is; this is only how it is shown.

#include <string>
#include <string_view>

namespace tavren::dicom {

class MCDicomTag;

// `text` (the value as decoded text, values split by "\") shown for value representation `vr`.
std::string ReadableValue(std::string_view vr, std::string_view text);
// A decimal string shown without padding, a leading "+" or trailing zeros of its fraction.
std::string ReadableDecimal(std::string_view text);
// A person name's components and groups joined by single blanks.
std::string ReadablePersonName(std::string_view text);
// The element's value under `charset`, shown as above.
std::string ReadableValueText(MCDicomTag* element, std::string_view charset);

}  // namespace tavren::dicom
