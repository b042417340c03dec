/*
 * Turns text into numbers and numbers into text, and cuts text by position. Two readings share the
 * same helpers: Val takes the number the text starts with and falls back to 0, while ParseNumber
 * wants the whole text to be one number and otherwise returns nothing. The text forms of CInt,
 * CLng and CBool use the strict reading and turn a missing result into VbError 13. The integer
 * ones then pass the value to their double forms, which round first and throw VbError 6 when the
 * result does not fit.
 */
#include "VbRuntime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavren::vb {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads "&H..." or "&O..." digits (blanks skipped) as the run-time does.
double radixValue(std::string_view digits, int radix) {
  uint64_t v = 0;
  int count = 0;
  for (char c : digits) {
    if (isBlank(c)) continue;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    if (d >= radix) break;
    // Keeps the low 32 bits at each step, so a long run of digits loses its high ones and v *
    // radix cannot overflow 64 bits.
    v = (v * radix + d) & 0xFFFFFFFFull;
    ++count;
  }
  // Hexadecimal goes by the count of digits, leading zeros included, and octal by the value:
  // "&HFFFF" gives -1 but "&H0FFFF" gives 65535, and "&O177777" gives -1.
  bool fitsInteger = radix == 16 ? count <= 4 : v <= 0xFFFF;
  if (fitsInteger) return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
  return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
}

// Collects the longest leading number (blanks removed). Returns the consumed text length
// in `used` (including blanks) so that the strict reading can tell whether anything followed.
std::string leadingNumber(std::string_view text, size_t& used) {
  std::string out;
  size_t i = 0;
  auto skip = [&] { while (i < text.size() && isBlank(text[i])) ++i; };
  skip();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
  bool digits = false, point = false;
  for (;; ++i) {
    skip();
    if (i >= text.size()) break;
    char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) { out += c; digits = true; }
    else if (c == '.' && !point) { out += c; point = true; }
    else break;
  }
  // An exponent counts only after a digit. "D" marks one as "E" does, and is stored as "e" because
  // from_chars does not know "d".
  if (digits && i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t save = i;
    std::string exp = "e";
    ++i;
    skip();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp += text[i++];
    bool expDigits = false;
    for (;; ++i) {
      skip();
      if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) break;
      exp += text[i];
      expDigits = true;
    }
    // A letter with no digits after it is handed back: "12e" yields "12" with used at 2, so Val
    // gives 12 and ParseNumber nothing.
    if (expDigits) out += exp;
    else i = save;
  }
  used = digits ? i : 0;
  return digits ? out : std::string();
}

// Expects the output of leadingNumber without its "+", which from_chars does not accept in front
// of a number.
double toDouble(const std::string& s) {
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc::result_out_of_range) return s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  return v;
}

std::optional<double> radixPrefix(std::string_view t, std::string_view* rest) {
  if (t.size() >= 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    int radix = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    if (rest) *rest = t.substr(2);
    return radixValue(t.substr(2), radix);
  }
  return std::nullopt;
}

}  // namespace

double Val(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  if (auto r = radixPrefix(text.substr(start), nullptr)) return *r;
  size_t used = 0;
  std::string num = leadingNumber(text, used);
  if (num.empty() || num == "+" || num == "-") return 0.0;
  if (num[0] == '+') num.erase(0, 1);
  return toDouble(num);
}

std::optional<double> ParseNumber(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  std::string_view digits;
  if (auto r = radixPrefix(t, &digits)) {
    int radix = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    if (digits.empty()) return std::nullopt;
    // radixValue skips blanks and stops quietly at a foreign digit, so the strict reading checks
    // each character itself: "&H1G" is 1 for Val and nothing here.
    for (char c : digits) {
      bool ok = radix == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : (c >= '0' && c <= '7');
      if (!ok) return std::nullopt;
    }
    return r;
  }
  // Inner blanks make the text no number in the strict reading.
  for (char c : t)
    if (isBlank(c)) return std::nullopt;
  size_t used = 0;
  std::string num = leadingNumber(t, used);
  if (num.empty() || used != t.size()) return std::nullopt;
  if (num[0] == '+') num.erase(0, 1);
  return toDouble(num);
}

bool IsNumeric(std::string_view text) { return ParseNumber(text).has_value(); }

double BankersRound(double value) { return std::nearbyint(value); }  // FE_TONEAREST is half-even

int16_t CInt(double value) {
  double r = BankersRound(value);
  // The test comes after rounding, so 32767.4 passes as 32767 while 32767.5 goes to the even 32768
  // and throws. Written as a negation, it also catches NaN, for which both comparisons are false.
  if (!(r >= -32768.0 && r <= 32767.0)) throw VbError(6, "Overflow");
  return static_cast<int16_t>(r);
}

int32_t CLng(double value) {
  double r = BankersRound(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw VbError(6, "Overflow");
  return static_cast<int32_t>(r);
}

int16_t CInt(std::string_view text) {
  auto v = ParseNumber(text);
  if (!v) throw VbError(13, "Type mismatch");
  return CInt(*v);
}

int32_t CLng(std::string_view text) {
  auto v = ParseNumber(text);
  if (!v) throw VbError(13, "Type mismatch");
  return CLng(*v);
}

bool CBool(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  auto is = [&](std::string_view word) {
    // Only `t` is folded, so `word` must be given in lower case.
    return t.size() == word.size() && std::equal(t.begin(), t.end(), word.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  if (is("true")) return true;
  if (is("false")) return false;
  auto v = ParseNumber(t);
  if (!v) throw VbError(13, "Type mismatch");
  return *v != 0.0;
}

std::string LTrim(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(i));
}

std::string RTrim(std::string_view s) {
  size_t i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(0, i + 1));
}

std::string Trim(std::string_view s) { return LTrim(RTrim(s)); }

std::string Left(std::string_view s, long long count) {
  if (count <= 0) return {};
  return std::string(s.substr(0, static_cast<size_t>(count)));
}

std::string Right(std::string_view s, long long count) {
  if (count <= 0) return {};
  size_t n = static_cast<size_t>(count);
  return n >= s.size() ? std::string(s) : std::string(s.substr(s.size() - n));
}

std::string Mid(std::string_view s, long long start, long long count) {
  if (start < 1) start = 1;
  size_t from = static_cast<size_t>(start - 1);
  // substr throws when it starts past the end, so such a start returns empty text first.
  if (from >= s.size() || count == 0) return {};
  if (count < 0) return std::string(s.substr(from));
  return std::string(s.substr(from, static_cast<size_t>(count)));
}

std::string NumberText(double value) {
  // Whole numbers below 1e15 are printed as integers, which keeps out exponents and turns -0.0
  // into "0".
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    return std::string(buf, r.ptr);
  }
  char buf[64];
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

}  // namespace tavren::vb
