#pragma once
// The run-time conversions the suite's programs were written against: Val, CInt and CLng with
// banker's rounding and overflow errors, strict number reading, blank trimming and 1-based
// Left/Mid/Right. All of them use the C locale whatever the user's locale.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavren::vb {

// A conversion the run-time would stop with: `code` 6 is "Overflow", 13 "Type mismatch".
class VbError : public std::runtime_error {
 public:
  VbError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The leading number of a text: blanks, tabs and line feeds are skipped anywhere in it, reading
// stops at the first character that cannot continue the number; "&H" and "&O" read hexadecimal
// and octal (up to 16 bits as a signed 16-bit value, else as a signed 32-bit value); no number is 0.
double Val(std::string_view text);

// The number the whole text stands for (surrounding blanks allowed; decimal point, sign, exponent,
// "&H"/"&O"), or nothing. This is the strict reading (IsNumeric).
std::optional<double> ParseNumber(std::string_view text);
bool IsNumeric(std::string_view text);

// Rounds half to even, as the run-time's integer conversions do.
double BankersRound(double value);

int16_t CInt(double value);            // throws VbError(6) outside -32768..32767
int32_t CLng(double value);            // throws VbError(6) outside the 32-bit range
int16_t CInt(std::string_view text);   // throws VbError(13) when the text is not a number
int32_t CLng(std::string_view text);
// The words True and False (any case, blanks around them) or a number, non-zero meaning true;
// throws VbError(13) for any other text.
bool CBool(std::string_view text);

// Blank trimming (spaces only, as the run-time does).
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string Trim(std::string_view s);

// Text slices by character position (1-based for Mid); out-of-range counts are clamped.
std::string Left(std::string_view s, long long count);
std::string Right(std::string_view s, long long count);
std::string Mid(std::string_view s, long long start, long long count = -1);

// A number as CStr gives it in the C locale ("12", "-2.5", "0.25").
std::string NumberText(double value);

}  // namespace tavren::vb
