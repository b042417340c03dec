/*
 * Checks conversions between UTF-8 and named code pages against fixed bytes, covering the system
 * page, single-byte and multi-byte pages, undefined bytes and unknown names.
 */
#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

using namespace tavren::text;

TEST(CodePage, SystemCodePageIsWindows1252) {
  EXPECT_EQ(SystemToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign
  EXPECT_EQ(SystemToUtf8("Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(Utf8ToSystem("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(Utf8ToSystem("\xE2\x98\x83"), "?");  // a snowman has no place in 1252
}

TEST(CodePage, IsoFamilyAndUtf8) {
  std::string out;
  // The same byte tells the two pages apart: 0xA4 is the euro sign in ISO-8859-15 and the currency
  // sign in ISO-8859-1.
  ASSERT_TRUE(ToUtf8("\xA4", "ISO-8859-15", out));
  EXPECT_EQ(out, "\xE2\x82\xAC");
  ASSERT_TRUE(ToUtf8("\xA4", "ISO-8859-1", out));
  EXPECT_EQ(out, "\xC2\xA4");
  ASSERT_TRUE(ToUtf8("\xC4\xE5", "ISO-8859-7", out));  // Greek
  EXPECT_EQ(out, "\xCE\x94\xCE\xB5");
  ASSERT_TRUE(FromUtf8("\xCE\x94", "ISO-8859-7", out));
  EXPECT_EQ(out, "\xC4");
  ASSERT_TRUE(ToUtf8("ok\xFF", "UTF-8", out));
  EXPECT_EQ(out, "ok\xEF\xBF\xBD");
}

TEST(CodePage, UndefinedBytesAndUnknownPages) {
  std::string out;
  ASSERT_TRUE(ToUtf8("a\x81z", "WINDOWS-1252", out));
  EXPECT_EQ(out, "a\xEF\xBF\xBDz");
  EXPECT_FALSE(ToUtf8("x", "NO-SUCH-PAGE", out));
  // The text left by the call above must be gone, so a failure leaves no stale result.
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(IsKnownCodePage("NO-SUCH-PAGE"));
  EXPECT_TRUE(IsKnownCodePage("ISO-2022-JP"));
  ASSERT_TRUE(FromUtf8("\xE3\x81\x82", "ISO-2022-JP", out));  // hiragana A, ends back in ASCII
  EXPECT_EQ(out, "\x1B$B$\"\x1B(B");
}
