/*
 * Pins down the number and text conversions of a VB-style runtime with tables of inputs and
 * expected values. Val is the lenient reader, which takes a numeric prefix and gives 0 when there
 * is none, while ParseNumber wants the whole text to be a number and otherwise returns an empty
 * optional. The integer and Boolean conversions report failure by throwing VbError, which the
 * tests compare by its code.
 */
#include "platform/text/VbRuntime.h"

#include <gtest/gtest.h>

using namespace tavren::vb;

TEST(VbRuntime, ValReadsTheLeadingNumber) {
  struct Case { const char* text; double want; };
  // Blanks between digits are skipped, so " 1 2" reads as 12. Hex that fits 16 bits is signed at
  // that width: &HFFFF is -1, while &H10000 is 65536. An exponent without digits is dropped, so
  // "1e" is 1.
  for (auto [text, want] : {Case{"12abc", 12}, Case{" 1 2", 12}, Case{"&HFFFF", -1},
                            Case{"&H7FFF", 32767}, Case{"&H10000", 65536}, Case{"&HFFFFFFFF", -1},
                            Case{"&O17", 15}, Case{"", 0}, Case{"abc", 0}, Case{"-3.5x", -3.5},
                            Case{"1e3", 1000}, Case{"2D2", 200}, Case{"1e", 1}, Case{".5", 0.5},
                            Case{"1.2.3", 1.2}, Case{"+7", 7}, Case{"-", 0}, Case{"\t42\n", 42}}) {
    EXPECT_DOUBLE_EQ(Val(text), want) << text;
  }
}

TEST(VbRuntime, StrictReadingNeedsTheWholeText) {
  EXPECT_EQ(ParseNumber(" 12 "), 12.0);
  EXPECT_EQ(ParseNumber("-2.7"), -2.7);
  EXPECT_EQ(ParseNumber("&HFF"), 255.0);
  for (const char* bad : {"", "  ", "12abc", "1 2", "&H", "&HG", "&O8", "--1", "."})
    EXPECT_FALSE(ParseNumber(bad).has_value()) << bad;
  EXPECT_TRUE(IsNumeric("1e5"));
}

TEST(VbRuntime, IntegerConversionsRoundHalfToEven) {
  struct Case { double in; int want; };
  // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Range is judged after rounding,
  // so 32767.4 still fits.
  for (auto [in, want] : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{0.5, 0}, Case{1.5, 2},
                          Case{2.4999, 2}, Case{-0.6, -1}, Case{32767.4, 32767}}) {
    EXPECT_EQ(CInt(in), want) << in;
    EXPECT_EQ(CLng(in), want) << in;
  }
  EXPECT_EQ(CLng(2147483647.0), 2147483647);
}

TEST(VbRuntime, ConversionErrors) {
  auto code = [](auto f) {
    try {
      f();
    } catch (const VbError& e) {
      return e.code();
    }
    // 0 stands for "nothing thrown", so a conversion that wrongly succeeds fails the comparison.
    return 0;
  };
  // The tie rounds to the even 32768, one past the 16-bit limit.
  EXPECT_EQ(code([] { CInt(32767.5); }), 6);
  EXPECT_EQ(code([] { CInt(-32769.0); }), 6);
  EXPECT_EQ(code([] { CLng(2147483648.0); }), 6);
  EXPECT_EQ(code([] { CInt(std::string_view("12abc")); }), 13);
  EXPECT_EQ(CInt(std::string_view(" 7 ")), 7);
  for (const char* bad : {"yes", "", "T", "truex"}) EXPECT_EQ(code([bad] { CBool(bad); }), 13) << bad;
}

TEST(VbRuntime, BooleanReadingOfText) {
  struct Case { const char* text; bool want; };
  // 0.5 is true although it would round to 0, so the test is on the unrounded number.
  for (auto [text, want] : {Case{"True", true}, Case{" FALSE ", false}, Case{"true", true}, Case{"0", false},
                            Case{"-1", true}, Case{"1", true}, Case{"0.0", false}, Case{"0.5", true}, Case{"&H0", false}})
    EXPECT_EQ(CBool(text), want) << text;
}

TEST(VbRuntime, TextSlices) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(LTrim("\t a"), "\t a");  // only blanks are trimmed
  EXPECT_EQ(RTrim("a  "), "a");
  EXPECT_EQ(Left("abc", 2), "ab");
  EXPECT_EQ(Left("abc", 9), "abc");
  EXPECT_EQ(Left("abc", -1), "");
  EXPECT_EQ(Right("abc", 2), "bc");
  EXPECT_EQ(Right("abc", 9), "abc");
  // Positions count from 1, so 2 is the "b"; a start past the end gives empty text.
  EXPECT_EQ(Mid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Mid("abcdef", 5), "ef");
  EXPECT_EQ(Mid("abc", 9, 2), "");
  EXPECT_EQ(NumberText(12), "12");
  EXPECT_EQ(NumberText(-2.5), "-2.5");
}
