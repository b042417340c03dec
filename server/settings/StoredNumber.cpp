/*
 * Reads numbers leniently from stored text, rounds them to the 16-bit range and writes them back
 * as short decimal text. A value can pass through all three in turn: " 2.5x" reads as 2.5, rounds
 * to 2 and is written as "2". The functions share no state, and storedNumber answers 0 instead of
 * reporting an error.
 */
#include "StoredNumber.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace tavren::server {

double storedNumber(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s += c;

  if (s.size() >= 2 && s[0] == '&') {
    // Setting bit 0x20 folds upper case to lower, so &H1F and &h1f both give 31.
    const char radixChar = static_cast<char>(s[1] | 0x20);
    const int radix = radixChar == 'h' ? 16 : radixChar == 'o' ? 8 : 0;
    if (radix == 0) return 0;
    long long v = 0;
    for (size_t i = 2; i < s.size() && i < 18; ++i) {
      const char c = static_cast<char>(s[i] | 0x20);
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
      // Letters outside a to f map to 99, so they end the number in either radix, as 8 does in
      // octal: &O18 gives 1.
      if (d >= radix) break;
      v = v * radix + d;
    }
    return static_cast<double>(v);
  }

  // Keep only the leading number, so strtod never sees "inf", "nan" or hex forms.
  std::string num;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) num += s[i++];
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) num += s[i++], digits = true;
  if (i < s.size() && s[i] == '.') {
    num += s[i++];
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) num += s[i++], digits = true;
  }
  // A sign or a point alone, as in "-.", is no number.
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    // The exponent is collected apart and joined only if it has digits: "2D3" becomes 2e3, while
    // "2E+" stays 2.
    std::string exp = "e";
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
    bool expDigits = false;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) exp += s[j++], expDigits = true;
    if (expDigits) num += exp;
  }
  // from_chars, unlike strtod, ignores the locale that a Qt program switches to.
  double v = 0;
  const char* first = num.c_str();
  // from_chars accepts a leading minus but not a plus.
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, num.c_str() + num.size(), v);
  (void)ptr;
  if (ec != std::errc()) return 0;
  return std::isfinite(v) ? v : 0;
}

std::optional<int> roundedSmallInt(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double r = std::nearbyint(value);  // the default rounding mode rounds half to even
  // The range is tested after rounding, so 32767.5 becomes 32768 and is refused, while 32767.4
  // passes.
  if (r < -32768 || r > 32767) return std::nullopt;
  return static_cast<int>(r);
}

std::string decimalForm(double value) {
  if (value == 0) return "0";  // also folds -0
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace tavren::server
