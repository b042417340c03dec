// Query keys against the values of one answer, as the in-memory worklists match them.
#include "platform/dicom/DicomKeyMatch.h"

#include <gtest/gtest.h>

using tavren::dicom::DicomNameKeyMatches;
using tavren::dicom::DicomTextKeyContained;
using tavren::dicom::DicomTextKeyMatches;
using tavren::dicom::DicomTextKeyMatchesWithCase;

// Without regard to case for Patient IDs, with case for the registration program's accession
// numbers; wildcards either way.
TEST(DicomKeyMatch, IdentifiersCompareWithoutCaseOrWithItAndWithWildcards) {
  // An empty key matches like a lone *, and any other key has to cover the whole value: B1 fails
  // against AB1, where *1 passes. A ? stands for exactly one character, so X?9 takes XY9 but not
  // XY99. Spaces around the key or the value do not count. A backslash, doubled in the source,
  // separates alternatives, and one that matches is enough.
  const struct {
    const char* key;
    const char* value;
    bool matches;
    // In this table it is never true where matches is false: heeding case only takes matches away,
    // as with ab1 against AB1.
    bool withCase;
  } cases[] = {
      {"", "AB1", true, true},           {"*", "AB1", true, true},       {"**", "", true, true},
      {"AB1", "AB1", true, true},        {"ab1", "AB1", true, false},    {"AB1", "ab1", true, false},
      {"AB", "AB1", false, false},       {"B1", "AB1", false, false},    {"AB*", "AB1", true, true},
      {"ab*", "AB1", true, false},       {"X?9", "XY9", true, true},     {"x?9", "XY9", true, false},
      {"X?9", "XY99", false, false},     {"*1", "AB1", true, true},      {" AB1 ", "AB1 ", true, true},
      {"H1\\AB1", "AB1", true, true},   {"H1\\ab1", "AB1", true, false}, {"H1\\H2", "AB1", false, false},
  };
  for (const auto& c : cases) {
    const QString key = QString::fromUtf8(c.key), value = QString::fromUtf8(c.value);
    EXPECT_EQ(DicomTextKeyMatches(key, value), c.matches) << "[" << c.key << "] against [" << c.value << "]";
    EXPECT_EQ(DicomTextKeyMatchesWithCase(key, value), c.withCase)
        << "[" << c.key << "] against [" << c.value << "], with case";
  }
}

TEST(DicomKeyMatch, AKeyFoundInsideAValue) {
  // The key works as if it had a * at both ends. MIL*ER is found in SMILLERS, as MIL, one more L,
  // then ER, but not in MILLS, which has no ER. A key longer than the value fails, and the space
  // that ends "ABC " is dropped before the search.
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
  // A key is held to the start of the name, and components it leaves out or leaves empty match
  // anything: MILLER and ^ANN both take MILLER^ANN, while ILL does not. The key παπας* ends in a
  // final sigma that has to equal the Σ of the name, so lower-casing letter by letter would not
  // do. A key with only an ideographic group fails against a name without one.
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
