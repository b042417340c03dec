// Query keys against the values of one answer, as the in-memory worklists match them.
#include "platform/dicom/DicomKeyMatch.h"

#include <gtest/gtest.h>

using tavren::dicom::DicomNameKeyMatches;
using tavren::dicom::DicomTextKeyContained;
using tavren::dicom::DicomTextKeyMatches;

TEST(DicomKeyMatch, IdentifiersCompareWithoutCaseAndWithWildcards) {
  const struct {
    const char* key;
    const char* value;
    bool matches;
  } cases[] = {
      {"", "AB1", true},       {"*", "AB1", true},     {"**", "", true},       {"AB1", "AB1", true},
      {"ab1", "AB1", true},    {"AB1", "ab1", true},  {"AB", "AB1", false},   {"B1", "AB1", false},
      {"AB*", "AB1", true},    {"ab*", "AB1", true},  {"X?9", "XY9", true},   {"X?9", "XY99", false},
      {"*1", "AB1", true},     {" AB1 ", "AB1 ", true}, {"H1\\AB1", "AB1", true}, {"H1\\H2", "AB1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DicomTextKeyMatches(QString::fromUtf8(c.key), QString::fromUtf8(c.value)), c.matches)
        << "[" << c.key << "] against [" << c.value << "]";
}

TEST(DicomKeyMatch, AKeyFoundInsideAValue) {
  const struct {
    const char* key;
    const char* value;
    bool matches;
  } cases[] = {
      {"", "ABCD", true},      {"ABC", "ABCD", true},   {"ABC", "XABC", true},    {"abc", "xAbCd", true},
      {"BD", "ABCD", false},   {"B?D", "ABCD", true},   {"MIL*ER", "SMILLERS", true}, {"MIL*ER", "MILLS", false},
      {"ABC ", "ABCD", true},  {"ZZ\\BC", "ABCD", true}, {"müll", "MÜLLER", true},  {"ABCDE", "ABCD", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DicomTextKeyContained(QString::fromUtf8(c.key), QString::fromUtf8(c.value)), c.matches)
        << "[" << c.key << "] in [" << c.value << "]";
}

TEST(DicomKeyMatch, NamesCompareWithoutCaseInAnyScript) {
  const struct {
    const char* key;
    const char* name;
    bool matches;
  } cases[] = {
      {"", "MILLER^ANN", true},
      {"*", "MILLER^ANN", true},
      {"M*", "MILLER^ANN", true},
      {"mil*", "MILLER^ANN", true},
      {"*ANN", "MILLER^ANN", true},
      {"MILLER*", "SMITH^MILLER", false},
      {"MILLER", "MILLER^ANN", true},
      {"miller^ann", "MILLER^ANN", true},
      {"MILLER^*", "MILLER^ANN", true},
      {"MILLER^BOB", "MILLER^ANN", false},
      {"^ANN", "MILLER^ANN", true},
      {"ILL", "MILLER^ANN", false},
      {"M?LLER^ANN", "MILLER^ANN", true},
      {"müller*", "MÜLLER^JÖRG", true},
      {"müller^jörg", "MÜLLER^JÖRG", true},
      {"παπας*", "ΠΑΠΑΣ^ΓΙΩΡΓΟΣ", true},
      {"иванов^иван", "ИВАНОВ^ИВАН", true},
      {"山田*", "山田^太郎", true},
      {"SMITH\\MIL*", "MILLER^ANN", true},
      {"DOE^JOHN^", "DOE^JOHN", true},
      {"=ZZZ", "MILLER^ANN", false},
      {"=山田*", "MILLER^ANN", false},
      {"=山田*", "YAMADA^TARO=山田^太郎", true},
      {"=山田^太郎", "YAMADA^TARO=山田^太郎", true},
      {"YAMADA*=山田*", "YAMADA^TARO=山田^太郎", true},
      // The alphabetic group selects where the key gives one; its other groups do not.
      {"YAMADA*=鈴木*", "YAMADA^TARO=山田^太郎", true},
      {"DOE^JOHN=XYZ", "DOE^JOHN", true},
      {"doe^j*=XYZ=xyz", "DOE^JOHN^A", true},
      {"DOE=XYZ", "DOE^JOHN", true},
      {"DOE^JANE=XYZ", "DOE^JOHN", false},
      {"==やまだ*", "YAMADA^TARO=山田^太郎=やまだ^たろう", true},
      {"yamada^taro=", "YAMADA^TARO=山田^太郎", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DicomNameKeyMatches(QString::fromUtf8(c.key), QString::fromUtf8(c.name)), c.matches)
        << "[" << c.key << "] against [" << c.name << "]";
}
