#pragma once
// Numbers kept as text in the settings store and in Settings.txt. The server always read them
// leniently: leading digits count, blanks are ignored, anything unreadable is 0; check box
// values are then rounded half to even.

#include <optional>
#include <string>
#include <string_view>

namespace tavren::server {

// The numeric value of a text: sign, digits, one decimal point and an exponent ("E" or "D"),
// or "&H"/"&O" for hexadecimal and octal; reading stops at the first other character.
double storedNumber(std::string_view text);

// The value rounded half to even; nothing when it does not fit a 16-bit integer.
std::optional<int> roundedSmallInt(double value);

// The shortest decimal text of a value ("75", "7.5", "-3"), in the C locale.
std::string decimalForm(double value);

}  // namespace tavren::server
