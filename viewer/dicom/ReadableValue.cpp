/*
 * Turns stored value text into display text by value representation. ReadableValue trims the whole
 * text, and for DS, IS and PN splits it at backslashes, reshapes each value and joins them again,
 * so the number of values stays the same. Other representations are only trimmed, backslashes
 * included.
 */
#include "ReadableValue.h"

#include "MCDicomTag.h"

#include <cctype>
#include <cstdlib>

namespace tavren::dicom {

namespace {

std::string_view TrimView(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\0' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool Is(std::string_view vr, const char* name) {
  return vr.size() == 2 && std::toupper(static_cast<unsigned char>(vr[0])) == name[0] &&
         std::toupper(static_cast<unsigned char>(vr[1])) == name[1];
}

// Applies `each` to every "\"-separated value and joins the results with "\".
template <typename Each>
std::string EachValue(std::string_view text, Each each) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('\\', start);
    const std::string_view part =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // start is 0 only for the first value, so an empty first value still gets its separator: "\5"
    // stays "\5".
    if (start) out += '\\';
    out += each(TrimView(part));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// "+1.500e3" loses its plus, splits into mantissa "1.500" and tail "e3", and comes out as "1.5e3".
std::string OneDecimal(std::string_view v) {
  std::string s(v);
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  // Anything but a plain number is shown as stored.
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // strtod must consume the whole string. Text such as "12 mm" stops it early and is returned
  // unchanged, with any plus it had.
  if (s.empty() || end != s.c_str() + s.size()) return std::string(v);
  const auto exponent = s.find_first_of("eE");
  std::string mantissa = s.substr(0, exponent), tail = exponent == std::string::npos ? "" : s.substr(exponent);
  // Zeros are dropped only after a decimal point, otherwise "100" would become "1".
  if (mantissa.find('.') != std::string::npos) {
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  }
  // ".000" has lost everything by now and "-.0" is down to its sign, so a zero is put back. The
  // next line then turns "-0" into "0".
  if (mantissa.empty() || mantissa == "-") mantissa += "0";
  if (mantissa == "-0") mantissa = "0";
  return mantissa + tail;
}

}  // namespace

std::string ReadableDecimal(std::string_view text) { return EachValue(TrimView(text), OneDecimal); }

std::string ReadablePersonName(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : TrimView(text)) {
    if (c == '^' || c == '=' || c == ' ') {
      // A separator is only remembered here and written before the next letter. Leading and
      // trailing ones therefore vanish, and "DOE^^JOHN" gets a single blank.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string ReadableValue(std::string_view vr, std::string_view text) {
  if (Is(vr, "DS")) return ReadableDecimal(text);
  if (Is(vr, "IS")) return EachValue(TrimView(text), [](std::string_view v) {
      return std::string(!v.empty() && v.front() == '+' ? v.substr(1) : v);
    });
  if (Is(vr, "PN")) return EachValue(TrimView(text), ReadablePersonName);
  return std::string(TrimView(text));
}

std::string ReadableValueText(MCDicomTag* element, std::string_view charset) {
  if (!element) return {};
  return ReadableValue(element->GetDisplayVR(), element->GetValueText(charset));
}

}  // namespace tavren::dicom
