/*
 * Checks WildcardMatch with a table of UTF-32 pairs and then with byte strings. The pattern has to
 * cover the whole text, "*" takes a run that may be empty, "?" takes exactly one character, and
 * letter case matters.
 */
#include "platform/text/Wildcard.h"

#include <gtest/gtest.h>

#include <string_view>

using tavren::text::WildcardMatch;

TEST(Wildcard, MatchTable) {
  // The row "*a*b" on "aXbYb" needs the second star to grow: stopping at the first "b" leaves "Yb"
  // over, so it must take "XbY".
  const struct {
    std::u32string_view pattern, text;
    bool match;
  } cases[] = {
      // UTF-32 text, so one "?" is one code point
      {U"", U"", true},
      {U"", U"a", false},
      {U"*", U"", true},
      {U"?", U"", false},
      {U"abc", U"abc", true},
      {U"abc", U"abcd", false},
      {U"abc", U"ABC", false},
      {U"a?c", U"abc", true},
      {U"a?c", U"abcd", false},
      {U"ab*", U"abc^def", true},
      {U"*ef", U"abc def", true},
      {U"*b", U"aba", false},
      {U"a*c", U"abcd", false},
      {U"a*c*d", U"abccd", true},
      {U"a*b", U"ab", true},
      {U"a**", U"a", true},
      {U"*a*", U"bab", true},
      {U"*?", U"", false},
      {U"?*?", U"ab", true},
      {U"*.dcm", U"x.dcm.bak", false},
      {U"*a*b", U"aXbYb", true},
      {U"a*", U"a*b", true},
      {U"?\u00e9*", U"x\u00e9z", true},
      {U"*\U0001F600", U"x\U0001F600", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match)
        << std::string(c.pattern.begin(), c.pattern.end()) << " / " << std::string(c.text.begin(), c.text.end());
  }
  // Byte text works the same way.
  EXPECT_TRUE(WildcardMatch(std::string_view("IM*.dc?"), std::string_view("IM0001.dcm")));
  // "?" takes the "m", and the "1" left over makes the match fail.
  EXPECT_FALSE(WildcardMatch(std::string_view("IM*.dc?"), std::string_view("IM0001.dcm1")));
}
