#pragma once
// Matching a whole value against a pattern with "*" (any run of characters, none included) and
// "?" (exactly one character), as query keys and file masks are written across the suite.

#include <cstddef>

namespace tavren::text {

// True when the whole of `text` fits `pattern`. Characters other than "*" and "?" compare
// exactly, so a caller that ignores case folds both sides first. Works on any indexable text
// whose elements compare with a character literal: QStringView, std::u32string_view,
// std::string_view. Greedy, returning to the last "*" when what follows it does not fit, so it
// runs in linear space and without recursion on any pattern.
template <class Pattern, class Text>
bool WildcardMatch(const Pattern& pattern, const Text& text) {
  const std::size_t pn = static_cast<std::size_t>(pattern.size());
  const std::size_t tn = static_cast<std::size_t>(text.size());
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t p = 0, t = 0, star = kNone, resume = 0;
  while (t < tn) {
    if (p < pn && pattern[p] == u'*') {
      star = p++;
      resume = t;
    } else if (p < pn && (pattern[p] == u'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != kNone) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pn && pattern[p] == u'*') ++p;
  return p == pn;
}

}  // namespace tavren::text
