// The layer's operations for the worklist programs and the maintenance tools: sequence items,
// the element walk, new and derived UIDs, names as answers carry them, a listener limited to find and verification with its own pending
// and failure statuses, the worklist query, single echo and store calls and bitmap import.

#include "DicomAnswerValues.h"
#include "DicomBitmap.h"
#include "DicomCalls.h"
#include "DicomNetUtil.h"
#include "DicomQuery.h"
#include "DicomServer.h"
#include "DicomStoreSender.h"
#include "DicomTestSupport.h"
#include "platform/dicomcore/Uid.h"
#include "platform/testing/TestSupport.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

constexpr uint16_t kSps = 0x0100;  // (0040,0100) Scheduled Procedure Step Sequence
constexpr uint16_t kProtocolCodes = 0x0008;  // (0040,0008) Scheduled Protocol Code Sequence

// The search moves on by one character, so overlapping hits count too: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Binary mode and the whole file, so that two calls can show a file has not changed by a single
// byte.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A worklist order with its step item and, inside that, one protocol code item.
DicomDataSet order() {
  // Built from the inside out: the code item is complete before it goes into the step, and the
  // step before it goes into the order.
  DicomDataSet code;
  code.setString(0x0008, 0x0100, "CT01");
  code.setString(0x0008, 0x0104, "Head");
  DicomDataSet step;
  step.setString(0x0008, 0x0060, "CT");
  step.setString(0x0040, 0x0001, "CT1");
  step.addItem(0x0040, kProtocolCodes, code);
  DicomDataSet ds;
  ds.setString(0x0010, 0x0010, "DOE^JOHN");
  ds.setSequence(0x0040, kSps, {step});
  return ds;
}

// Each case changes a fresh order() and then checks it, so the cases do not depend on one another
// or on their sequence.
TEST(DicomDataSetItems, ItemCases) {
  struct Case {
    const char* name;
    std::function<void(DicomDataSet&)> change;
    std::function<void(const DicomDataSet&)> check;
  };
  // An ASSERT inside one of these lambdas returns from the lambda only; the case's check still
  // runs after a change that failed.
  const Case cases[] = {
      {"a collection as value makes a sequence", [](DicomDataSet&) {},
       [](const DicomDataSet& ds) {
         EXPECT_EQ(ds.vr(0x0040, kSps), "SQ");
         EXPECT_EQ(ds.itemCount(0x0040, kSps), 1u);
         EXPECT_EQ(ds.item(0x0040, kSps, 0).getString(0x0008, 0x0060), "CT");
       }},
      {"nested get", [](DicomDataSet&) {},
       [](const DicomDataSet& ds) {
         const DicomDataSet code = ds.item(0x0040, kSps, 0).item(0x0040, kProtocolCodes, 0);
         EXPECT_EQ(code.getString(0x0008, 0x0104), "Head");
       }},
      {"nested set",
       [](DicomDataSet& ds) {
         // item() hands out a dataset of its own, so a nested change is written back level by
         // level: the code into the step first, then the step into the order.
         DicomDataSet step = ds.item(0x0040, kSps, 0);
         DicomDataSet code = step.item(0x0040, kProtocolCodes, 0);
         code.setString(0x0008, 0x0104, "Chest");
         ASSERT_TRUE(step.setItem(0x0040, kProtocolCodes, 0, code));
         step.setString(0x0008, 0x0060, "MR");
         ASSERT_TRUE(ds.setItem(0x0040, kSps, 0, step));
       },
       [](const DicomDataSet& ds) {
         const DicomDataSet step = ds.item(0x0040, kSps, 0);
         EXPECT_EQ(step.getString(0x0008, 0x0060), "MR");
         EXPECT_EQ(step.item(0x0040, kProtocolCodes, 0).getString(0x0008, 0x0104), "Chest");
         // The code value was not touched, so finding it again shows that setItem replaced the
         // item with the edited one and lost none of its other elements.
         EXPECT_EQ(step.item(0x0040, kProtocolCodes, 0).getString(0x0008, 0x0100), "CT01");
         EXPECT_EQ(ds.itemCount(0x0040, kSps), 1u);
       }},
      {"adding items keeps their order",
       [](DicomDataSet& ds) {
         DicomDataSet second;
         second.setString(0x0008, 0x0060, "US");
         ASSERT_TRUE(ds.addItem(0x0040, kSps, second));
       },
       [](const DicomDataSet& ds) {
         // Asserted, because the reads of item 1 below only mean something when there are two
         // items.
         ASSERT_EQ(ds.itemCount(0x0040, kSps), 2u);
         EXPECT_EQ(ds.item(0x0040, kSps, 0).getString(0x0008, 0x0060), "CT");
         EXPECT_EQ(ds.item(0x0040, kSps, 1).getString(0x0008, 0x0060), "US");
       }},
      {"an absent sequence",
       [](DicomDataSet& ds) { EXPECT_FALSE(ds.setItem(0x0008, 0x1110, 0, DicomDataSet())); },
       [](const DicomDataSet& ds) {
         EXPECT_EQ(ds.itemCount(0x0008, 0x1110), 0u);
         // Reading is forgiving where writing is not: an absent sequence or an index past the end
         // gives an empty dataset, while setItem on an absent sequence returns false.
         EXPECT_TRUE(ds.item(0x0008, 0x1110, 0).empty());
         EXPECT_TRUE(ds.item(0x0040, kSps, 5).empty());
         EXPECT_EQ(ds.itemCount(0x0010, 0x0010), 0u);  // not a sequence
       }},
      {"an item's Latin-1 text is read in the set's character set",
       [](DicomDataSet& ds) {
         ds.setString(0x0008, 0x0005, "ISO_IR 100");
         DicomDataSet step = ds.item(0x0040, kSps, 0);
         // Strings go in and come out as UTF-8 whatever the set declares. The step has no
         // character set of its own here, so its text depends on the one declared by the order
         // around it.
         step.setString(0x0040, 0x0006, "M\xC3\xBCller^Ana");
         ASSERT_TRUE(ds.setItem(0x0040, kSps, 0, step));
       },
       [](const DicomDataSet& ds) {
         EXPECT_EQ(ds.getString(0x0008, 0x0005), "ISO_IR 100");
         EXPECT_EQ(ds.item(0x0040, kSps, 0).getString(0x0040, 0x0006), "M\xC3\xBCller^Ana");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DicomDataSet ds = order();
    c.change(ds);
    c.check(ds);
  }
}

// Multiple values are split at the backslash, a single value gives a list of one and an absent
// element an empty list.
TEST(DicomDataSetItems, ValuesRangesDatesAndTimes) {
  DicomDataSet ds;
  ds.setString(0x0008, 0x0050, "A1\\A2");
  ds.setString(0x0010, 0x0020, "P1");
  EXPECT_EQ(ds.values(0x0008, 0x0050), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(ds.values(0x0010, 0x0020), (std::vector<std::string>{"P1"}));
  EXPECT_TRUE(ds.values(0x0010, 0x0030).empty());

  struct Range {
    const char* value;
    const char* low;
    const char* high;
  };
  // An open end takes the default the caller passes: "20240101-" gives 20240101 as low and
  // 99991231 as high. A single date is both ends, and an empty value is open on both sides.
  for (const Range& r : {Range{"20240101-", "20240101", "99991231"}, Range{"-20240131", "00010101", "20240131"},
                         Range{"20240101-20240131", "20240101", "20240131"}, Range{"20240105", "20240105", "20240105"},
                         Range{"", "00010101", "99991231"}}) {
    SCOPED_TRACE(r.value);
    ds.setString(0x0040, 0x0002, r.value);
    EXPECT_EQ(ds.rangeLow(0x0040, 0x0002, "00010101"), r.low);
    EXPECT_EQ(ds.rangeHigh(0x0040, 0x0002, "99991231"), r.high);
  }
  EXPECT_EQ(ds.rangeHigh(0x0040, 0x0003, "235959"), "235959");  // absent

  // Dates and times never pass through the user's locale.
  ASSERT_TRUE(ds.setDate(0x0008, 0x0020, 2024, 2, 29));
  // Each part is padded to two digits, so 7, 5, 9 becomes 070509.
  ASSERT_TRUE(ds.setTime(0x0008, 0x0030, 7, 5, 9));
  EXPECT_EQ(ds.getString(0x0008, 0x0020), "20240229");
  EXPECT_EQ(ds.getString(0x0008, 0x0030), "070509");
  // 2023 is no leap year and hour 24 does not exist. Both are refused, and the date set before
  // must still be there, as the last line checks.
  EXPECT_FALSE(ds.setDate(0x0008, 0x0020, 2023, 2, 29));
  EXPECT_FALSE(ds.setTime(0x0008, 0x0030, 24, 0, 0));
  EXPECT_EQ(ds.getString(0x0008, 0x0020), "20240229");
}

TEST(DicomDataSetItems, Latin1SetStaysLatin1WhileTheTextFits) {
  DicomDataSet ds;
  ds.setString(0x0008, 0x0005, "ISO_IR 100");
  // The name is given in UTF-8, but its letters exist in Latin-1, so the declared set can stay as
  // it is.
  ASSERT_TRUE(ds.setString(0x0010, 0x0010, "M\xC3\xBCller^J\xC3\xBCrgen"));
  EXPECT_EQ(ds.getString(0x0008, 0x0005), "ISO_IR 100");
  EXPECT_EQ(ds.getString(0x0010, 0x0010), "M\xC3\xBCller^J\xC3\xBCrgen");
  // Greek does not fit Latin-1: the set goes over to UTF-8, keeping the earlier name.
  ASSERT_TRUE(ds.setString(0x0010, 0x1000, "\xCE\xA3\xCE\xB9"));
  // ISO_IR 192 is UTF-8. The earlier name has to be recoded along with the declaration, or its
  // Latin-1 bytes would be read wrongly.
  EXPECT_EQ(ds.getString(0x0008, 0x0005), "ISO_IR 192");
  EXPECT_EQ(ds.getString(0x0010, 0x0010), "M\xC3\xBCller^J\xC3\xBCrgen");
  EXPECT_EQ(ds.getString(0x0010, 0x1000), "\xCE\xA3\xCE\xB9");
}

// Gives an empty string when the file is not installed, so the caller can report that instead of
// failing on the read.
std::string pydicomFile(const std::string& name) {
  const std::string path = "/usr/lib/python3/dist-packages/pydicom/data/test_files/" + name;
  return std::filesystem::exists(path) ? path : std::string();
}

TEST(DicomDataSetItems, WalkNamesEachElementWithItemsNested) {
  const std::string path = pydicomFile("rtplan.dcm");
  if (path.empty()) TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
  DicomDataSet ds;
  ASSERT_TRUE(ds.readFile(path));
  const auto elements = ds.elements();
  // Finds the first element with this tag and item number; -1 stands for an element outside any
  // item. The pointer leads into elements, which is const, so it stays valid and can be used for
  // positions.
  auto find = [&](uint16_t g, uint16_t e, int item) -> const DicomDataSet::Element* {
    for (const auto& el : elements)
      if (el.group == g && el.element == e && el.item == item) return &el;
    return nullptr;
  };
  const auto* name = find(0x0010, 0x0010, -1);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->name, "Patient's Name");
  EXPECT_EQ(name->vr, "PN");
  EXPECT_EQ(name->value, "Last^First^mid^pre");
  EXPECT_EQ(name->depth, 0);

  const auto* seq = find(0x300A, 0x0010, -1);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->name, "Dose Reference Sequence");
  EXPECT_EQ(seq->vr, "SQ");
  // The difference of the two pointers is the index of the sequence in the list, and the element
  // after it is then the first one of its first item.
  const auto seqAt = seq - elements.data();
  // The items' elements follow their sequence, one level deeper, item by item.
  const auto& first = elements[seqAt + 1];
  EXPECT_EQ(first.name, "Dose Reference Number");
  EXPECT_EQ(first.depth, 1);
  EXPECT_EQ(first.item, 0);
  EXPECT_EQ(first.value, "1");
  const auto* secondNumber = find(0x300A, 0x0012, 1);
  ASSERT_NE(secondNumber, nullptr);
  EXPECT_EQ(secondNumber->value, "2");
  // Both pointers lead into the same vector, so comparing them compares positions: the second
  // item's number comes after the first item's.
  EXPECT_GT(secondNumber, &first);
  // Deeper nesting: beam sequence items hold control point items.
  bool depthTwo = false;
  // One element at depth 2 is enough, as it can only come from a sequence inside an item of
  // another sequence.
  for (const auto& el : elements) depthTwo = depthTwo || el.depth == 2;
  EXPECT_TRUE(depthTwo);
}

TEST(DicomCalls, NewUidsStartWithTheConfiguredRoot) {
  SetUIDRoot("1.2.826.0.1.3680043.99");
  const std::string a = DicomNewUID(), b = DicomNewUID();
  // The root is not tied to any object and would carry over into later tests, so it is set back
  // once both UIDs are made.
  SetUIDRoot("");
  // rfind with position 0 can only match at the start, which makes it a prefix test. The dot at
  // the end of the prefix shows that the new part is a component of its own.
  EXPECT_EQ(a.rfind("1.2.826.0.1.3680043.99.", 0), 0u) << a;
  EXPECT_NE(a, b);
  // DICOM limits a UID to 64 characters.
  EXPECT_LE(a.size(), 64u);
}

// An accession number is used as the Study Instance UID only when it passes DicomIsFullUID;
// otherwise a UID is derived under the configured root. The table marks which accession numbers
// are kept.
TEST(DicomAnswerValues, AnOrderStudyUidIsItsAccessionOnlyWhereAFullUidElseDerivedPerPatient) {
  SetUIDRoot("1.2.826.0.1.3680043.99");
  const std::string root = "1.2.826.0.1.3680043.99.";
  const struct {
    const char* accession;
    bool kept;
  } cases[] = {{"1.2.840.10008.5", true},
               {"1.2.840.99.7", true},
               {"0.1.2.3", true},
               // Queue numbers and short dotted values pass the syntax but belong to no root.
               {"5", false},
               {"0", false},
               {"1001", false},
               {"20261216001", false},
               {"1.2.3", false},
               {"3.1.2.3", false},
               {"12.1.2.3", false},
               {"ACCR1", false},
               {"1.02.3.4", false},
               {"1..2.3", false},
               {"1.2.3.", false},
               {"", false},
               {" ", false},
               {"1.2 3.4", false},
               {"1.2345678901234567890123456789012345678901234567890123456789012345", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accession);
    EXPECT_EQ(DicomIsFullUID(c.accession), c.kept);
    const std::string uid = DicomOrderStudyUID(c.accession, "P1", "order 1");
    EXPECT_TRUE(DicomIsValidUID(uid)) << uid;
    // Checked in both directions: a kept accession number comes back unchanged, and one that is
    // not kept must not come back.
    EXPECT_EQ(uid == c.accession, c.kept);
    if (!c.kept) {
      EXPECT_EQ(uid.rfind(root, 0), 0u) << uid;
      // The same input has to give the same UID again, so a derived UID cannot be a newly
      // generated one.
      EXPECT_EQ(DicomOrderStudyUID(c.accession, "P1", "order 1"), uid);
    }
  }
  // One accession number of one patient, one study, whatever else tells the orders apart; two
  // patients never share one; orders without an accession number each get their own.
  EXPECT_EQ(DicomOrderStudyUID("ACCR1", "P1", "order 1"), DicomOrderStudyUID("ACCR1", "P1", "order 2"));
  // The patient ID goes into the derivation, so two patients whose orders carry the same number
  // still get separate studies.
  EXPECT_NE(DicomOrderStudyUID("ACCR1", "P1", "order 1"), DicomOrderStudyUID("ACCR1", "P2", "order 1"));
  EXPECT_NE(DicomOrderStudyUID("1001", "P1", "order 1"), DicomOrderStudyUID("1001", "P2", "order 1"));
  EXPECT_NE(DicomOrderStudyUID("ACCR1", "P1", "order 1"), DicomOrderStudyUID("ACCR2", "P1", "order 1"));
  // Without an accession number the third argument is what tells the orders apart.
  EXPECT_NE(DicomOrderStudyUID("", "P1", "order 1"), DicomOrderStudyUID("", "P1", "order 2"));
  // The same text as order key and as accession number must not meet in one UID, so the two
  // sources have to be kept distinct in the derivation.
  EXPECT_NE(DicomOrderStudyUID("", "P1", "ACCR1"), DicomOrderStudyUID("ACCR1", "P1", "order 1"));
  // A root that leaves no room for the digest still gives a valid UID.
  SetUIDRoot(std::string(30, '1') + "." + std::string(31, '2'));
  // The root is 30 + 1 + 31 = 62 characters long, which leaves two of the 64: a dot and one digit.
  EXPECT_TRUE(DicomIsValidUID(DicomOrderStudyUID("ACCR1", "P1", "order 1")));
  SetUIDRoot("");
}

TEST(DicomAnswerValues, AnAnsweredNameHasNoEmptyTrailingComponents) {
  // Only trailing components go. In "Abc^John^^Q" the empty one holds Q in its place and stays,
  // while a component of blanks counts as empty. Each group split off by '=' is trimmed on its
  // own: "^^=DOE^" keeps its '=' because a group with text follows.
  const struct {
    const char* stored;
    const char* answered;
  } cases[] = {{"", ""},
               {"^^^^", ""},
               {"^ ^", ""},
               {"DOE^JOHN^^^", "DOE^JOHN"},
               {"MUSTER^ERIKA^", "MUSTER^ERIKA"},
               {"ALPHA^Ann^^", "ALPHA^Ann"},
               {"Abc^John^^Q", "Abc^John^^Q"},
               {"^JOHN", "^JOHN"},
               {"DOE,^JOHN^", "DOE,^JOHN"},
               {"Yamada^Tarou^^=\xE5\xB1\xB1\xE7\x94\xB0^^=", "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0"},
               {"^^=DOE^", "=DOE"}};
  for (const auto& c : cases)
    EXPECT_EQ(DicomAnswerName(QString::fromUtf8(c.stored)).toStdString(), c.answered) << c.stored;
}

// An Error Comment holds 64 characters: a longer failure is cut between words, never inside one,
// and leaves no separator dangling.
TEST(DicomAnswerValues, AnErrorCommentIsCutBetweenWords) {
  // In the first case the comment ends after "lock", at 62 characters, since the next word would
  // pass 64. The alphabet has no blank to cut at, so it is cut hard at 64: twice 26 letters and 12
  // more. Outer blanks are dropped.
  const struct {
    const char* text;
    const char* comment;
  } cases[] = {
      {"Cannot read PatientList.txt: another program has held its lock PatientList.txt.lock for ten seconds",
       "Cannot read PatientList.txt: another program has held its lock"},
      {"Cannot read PatientList.txt: file to open is a directory",
       "Cannot read PatientList.txt: file to open is a directory"},
      {"  No table tbdbimage in patient_data.sqlite  ", "No table tbdbimage in patient_data.sqlite"},
      {"The order source is not connected; its cause: PALVANE.txt holds no database name at all",
       "The order source is not connected; its cause: PALVANE.txt holds"},
      // Cut at the blank after the colon, which then goes too.
      {"Query Request error: /data/tavren/worklist/orders/PALVANE-DATABASE-CONNECTION.txt",
       "Query Request error"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL"},
      {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(DicomErrorCommentText(QString::fromUtf8(c.text)).toStdString(), c.comment) << c.text;
}

TEST(DicomAnswerValues, AValueIsCutToTheBytesItsAttributeHoldsOnACharacterBoundary) {
  // The limits count bytes here: 64 of these umlauts are 64 bytes in Latin-1 but 128 in UTF-8, and
  // 40 Greek letters are 80 bytes, of which 32 letters fit into 64.
  const QString a64(64, 'A'), umlauts(64, QChar(0x00C4)), pi40(40, QChar(0x03A0));
  const QString smile = QStringLiteral("\U0001F600");  // four bytes in UTF-8, two UTF-16 units
  const struct {
    const char* name;
    DicomTag tag;
    QString text;
    // Tells which encoding the bytes are counted in: Latin-1 when true, otherwise UTF-8.
    bool latin1;
    QString fitted;
    bool cut;
  } cases[] = {
      {"a text as long as it may be", tags::StudyDescription, a64, false, a64, false},
      {"one character over", tags::StudyDescription, a64 + 'B', false, a64, true},
      {"trailing blanks are padding, not text", tags::StudyDescription, a64 + "   ", false, a64, false},
      {"64 Latin-1 letters fit a Latin-1 answer", tags::StudyDescription, umlauts, true, umlauts, false},
      {"and take 128 bytes in UTF-8", tags::StudyDescription, umlauts, false, umlauts.left(32), true},
      {"Greek letters take two bytes each", tags::RequestedProcedureDescription, pi40, false, pi40.left(32), true},
      {"a letter never loses half its bytes", tags::StudyDescription, QString(63, 'A') + QChar(0x00C4), false,
       QString(63, 'A'), true},
      {"a character outside the basic plane stays whole", tags::StudyDescription, QString(58, 'A') + smile + smile,
       false, QString(58, 'A') + smile, true},
      {"a short string", tags::RequestedProcedureID, QString(17, '1'), false, QString(16, '1'), true},
      {"a name is cut with its components", tags::PatientName, QString(60, 'D') + "^JOHN^Q", false,
       QString(60, 'D') + "^JOH", true},
      {"a cut that ends a component leaves no empty one", tags::PatientName, QString(63, 'D') + "^^JOHN", false,
       QString(63, 'D'), true},
      {"each component group on its own", tags::PatientName, QString(70, 'Y') + "=" + QString(3, 'K'), false,
       QString(64, 'Y') + "=KKK", true},
      {"a name of 210,003 characters", tags::PatientName, QString(210003, 'N'), false, QString(64, 'N'), true},
      {"a text without a bound", DicomTag{0x0009, 0x1001}, QString(300, 'X'), false, QString(300, 'X'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of what is expected, so the check below fails if the function leaves
    // the flag unset.
    bool cut = !c.cut;
    // Whole characters only: 58 letters and one four-byte smile make 62 bytes, and a second smile
    // would make 66. In a name, 63 letters and '^' would fill the 64 but leave an empty component,
    // so the '^' goes too.
    EXPECT_EQ(DicomFitValue(c.tag, c.text, c.latin1, &cut), c.fitted);
    EXPECT_EQ(cut, c.cut);
  }
  EXPECT_EQ(DicomMaxValueLength(tags::AccessionNumber), 16);
  EXPECT_EQ(DicomMaxValueLength(tags::PatientID), 64);

  // An empty result means the order can be identified. 16 and 64 are the longest accession number
  // and patient ID that still pass.
  EXPECT_TRUE(DicomOrderIdentityProblem(QString(16, '1'), QString(64, 'P')).isEmpty());
  // Blanks around the number are padding and do not count towards its 16, and an empty patient ID
  // is no problem either.
  EXPECT_TRUE(DicomOrderIdentityProblem(QStringLiteral(" ") + QString(16, '1') + "  ", QString()).isEmpty());
  EXPECT_TRUE(
      DicomOrderIdentityProblem(QString(17, '1'), QStringLiteral("P1")).contains(QStringLiteral("Accession Number")));
  EXPECT_TRUE(DicomOrderIdentityProblem(QStringLiteral("A1"), QString(65, 'P')).contains(QStringLiteral("Patient ID")));
  // Nine umlauts are only nine characters but 18 bytes in UTF-8, over the 16 of an accession
  // number; the text names the bytes.
  EXPECT_TRUE(DicomOrderIdentityProblem(QString(9, QChar(0x00C4)), QString()).contains(QStringLiteral("18 bytes")));
}

// The whole answer, in the set it declares: the top level and the step item alike; the cut
// values are named.
TEST(DicomAnswerValues, AnAnswerIsCutInTheSetItDeclares) {
  // Both levels declare Latin-1, so a test can see whether the step item is measured by the same
  // rule as the top level.
  const auto answer = [](const QString& name, const QString& description) {
    DicomDataSet top, step;
    top.setString(tags::SpecificCharacterSet, "ISO_IR 100");
    top.setString(tags::PatientName, name.toStdString());
    top.setString(tags::AccessionNumber, "A1");
    step.setString(tags::SpecificCharacterSet, "ISO_IR 100");
    step.setString(tags::ScheduledProcedureStepDescription, description.toStdString());
    top.setSequence(tags::ScheduledProcedureStepSequence, {step});
    return top;
  };
  const QString umlauts(64, QChar(0x00C4)), pi(40, QChar(0x03A0));
  // Latin-1: 64 umlauts are 64 bytes.
  DicomDataSet latin = answer(umlauts, umlauts + "E");
  // Changes the answer in place and returns one entry for each value it shortened.
  auto cuts = DicomFitAnswer(latin);
  EXPECT_EQ(latin.getString(tags::SpecificCharacterSet), "ISO_IR 100");
  EXPECT_EQ(QString::fromStdString(latin.getString(tags::PatientName)), umlauts);
  EXPECT_EQ(QString::fromStdString(
                latin.item(tags::ScheduledProcedureStepSequence, 0).getString(tags::ScheduledProcedureStepDescription)),
            umlauts);
  ASSERT_EQ(cuts.size(), 1u);
  // The name at the top level fits, so the one cut has to be marked as lying in the step item.
  EXPECT_TRUE(cuts[0].inItem);
  // 64 umlauts and an E are 65 bytes in Latin-1; the E is what goes.
  EXPECT_EQ(DicomValueCutText(cuts[0]), QStringLiteral("(0040,0007) of 65 bytes cut to the 64 the attribute holds"));
  // A Greek description makes the answer UTF-8, where the same umlauts take 128 bytes.
  DicomDataSet utf8 = answer(umlauts + "^" + umlauts, pi);
  cuts = DicomFitAnswer(utf8);
  EXPECT_EQ(utf8.getString(tags::SpecificCharacterSet), "ISO_IR 192");
  // The Greek text sits in the step, yet the name at the top level is measured in UTF-8 as well:
  // two bytes an umlaut, so 32 of them fill the 64.
  EXPECT_EQ(QString::fromStdString(utf8.getString(tags::PatientName)), umlauts.left(32));
  EXPECT_EQ(QString::fromStdString(
                utf8.item(tags::ScheduledProcedureStepSequence, 0).getString(tags::ScheduledProcedureStepDescription)),
            pi.left(32));
  ASSERT_EQ(cuts.size(), 2u);
  // The length named is the one before the cut, in UTF-8: 128 bytes, one for '^' and another 128
  // make 257.
  EXPECT_EQ(DicomValueCutText(cuts[0]), QStringLiteral("(0010,0010) of 257 bytes cut to the 64 the attribute holds"));
  EXPECT_EQ(utf8.getString(tags::AccessionNumber), "A1");
}

// A worklist owner without worklist logic: answers find and verification as told.
class HarnessOwner : public DicomAssociationHandler, public DicomFindHandler, public DicomEchoHandler,
                     public DicomStoreHandler, public DicomPeerCheck {
 public:
  // What onQuery returns for a WORKLIST query. SetUp fills it, and a test may change it before it
  // sends its query.
  DicomFindAnswer answer;
  std::string refuseAbstractSyntax;
  // The handlers take this lock before they touch roots, stores or echoes, and a test that reads
  // those has to take it as well.
  std::mutex mutex;
  std::vector<std::string> roots;
  int stores = 0, echoes = 0;

  // Refuses single contexts, not the association: returning true lets the remaining contexts be
  // negotiated.
  bool onAssociationRequest(const DicomAssociationInfo&, std::vector<DicomPresentationContext>& contexts) override {
    for (auto& c : contexts)
      if (c.abstractSyntax == refuseAbstractSyntax)
        c.refusal = DicomPresentationContext::Refusal::TransferSyntaxesNotSupported;
    return true;
  }
  DicomFindAnswer onQuery(const DicomQueryRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Recorded before the root is judged, so a test can see that a query reached the owner even
    // though it was answered with a failure.
    roots.push_back(request.root);
    if (request.root != "WORKLIST") return {{0x0063, "Query root " + request.root + " is not answered"}, {}};
    return answer;
  }
  uint16_t onVerify(const DicomAssociationInfo&) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++echoes;
    return Status::Success;
  }
  DicomStatus onImageReceived(const DicomAssociationInfo&, DicomDataSet&, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++stores;
    return {Status::Success, {}};
  }
  // Knows every peer, so a refusal seen in these tests has another cause than the peer check.
  bool isKnownPeer(const std::string&, const std::string&) override { return true; }
};

// Runs a worklist server against command-line DICOM tools. SetUp prepares two matches in owner, a
// test adjusts the owner if it needs to, and start() then opens the server on a port of its own.
// run() calls a tool against that port, and TearDown stops the server.
class WorklistListener : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* modality : {"CT", "MR"}) {
      DicomDataSet match = order();
      DicomDataSet step = match.item(0x0040, kSps, 0);
      step.setString(0x0008, 0x0060, modality);
      // The step read above is a dataset of its own, so the new modality reaches the match only
      // through this call.
      match.setItem(0x0040, kSps, 0, step);
      owner.answer.matches.push_back(match);
    }
    // Some order sources put the accession number where the Study Instance UID goes: it is sent
    // as given. A Latin-1 answer keeps its declaration.
    DicomDataSet& first = owner.answer.matches.front();
    // The reference points to the CT match, the first one pushed. It keeps its own name, study UID
    // and character set, so the MR match stays plain.
    first.setString(0x0020, 0x000D, "ACC-1001");
    // Declared before the name is set, so that the name goes into the set as Latin-1 text.
    first.setString(0x0008, 0x0005, "ISO_IR 100");
    first.setString(0x0010, 0x0010, "M\xC3\xBCller^Ana");
    owner.answer.status = {Status::Success, {}};
  }
  // Separate from SetUp, so that a test can change the owner's answer or refusals before the
  // server takes its first association.
  void start() {
    DicomServerConfig config;
    config.port = port = freePort();
    config.aeTitle = "WORKLIST";
    // Storage and retrieve are left out on purpose: the tests below rely on the server not
    // offering them.
    config.services = {DicomService::Find, DicomService::Worklist, DicomService::Echo};
    server = std::make_unique<DicomServer>(config, serial);
    server->setAssociationHandler(&owner);
    server->setFindHandler(&owner);
    server->setEchoHandler(&owner);
    server->setStoreHandler(&owner);
    server->setPeerCheck(&owner);
    std::string error;
    ASSERT_TRUE(server->listen(&error)) << error;
  }
  std::string run(std::vector<std::string> argv, int* code = nullptr) {
    // argv is a copy, so the titles, address and port added here do not reach the caller's list.
    for (const char* a : {"-aet", "MODALITY", "-aec", "WORKLIST", "127.0.0.1"}) argv.push_back(a);
    argv.push_back(std::to_string(port));
    std::string out;
    const int rc = runTool(argv, &out);
    if (code) *code = rc;
    return out;
  }
  std::string findWorklist() {
    // -W picks the worklist model and -d makes findscu print the status codes that the tests
    // count. The last key asks for the modality inside the first step item, so both levels of an
    // answer are shown.
    return run({"findscu", "-W", "-d", "-k", "0010,0010", "-k", "0020,000D", "-k", "(0040,0100)[0].Modality"});
  }
  void TearDown() override {
    if (server) server->stop();
  }

  // The server is handed pointers to owner, so it is declared after it and destroyed before it.
  HarnessOwner owner;
  DicomSerialDispatcher serial;
  std::unique_ptr<DicomServer> server;
  int port = 0;
};

TEST_F(WorklistListener, PendingStatusIsFF01ForWorklistAnswersOrAsTheOwnerNamesIt) {
  start();
  std::string out = findWorklist();
  // One pending response for each of the two matches. 0xff01 is the default here, used as long as
  // the owner names no other pending status.
  EXPECT_EQ(count(out, "0xff01"), 2u) << out;
  EXPECT_NE(out.find("DIMSE Status                  : 0x0000: Success"), std::string::npos) << out;
  // The modality of the second match, which stands inside its step item: items have to survive the
  // way to the peer.
  EXPECT_NE(out.find("[MR]"), std::string::npos) << out;
  EXPECT_NE(out.find("[ACC-1001]"), std::string::npos) << out;
  EXPECT_NE(out.find("[ISO_IR 100]"), std::string::npos) << out;
  EXPECT_NE(out.find("[M\xFCller^Ana]"), std::string::npos) << out;  // Latin-1 on the wire

  // The server is running already, so this also shows that the pending status is taken from the
  // owner's answer for each query.
  owner.answer.pendingStatus = Status::Pending;
  out = findWorklist();
  EXPECT_EQ(count(out, "0xff00"), 2u) << out;
  // The owner's status replaces the default one; no response may still carry the old code.
  EXPECT_EQ(count(out, "0xff01"), 0u) << out;
}

TEST_F(WorklistListener, OwnerFailingAfterOneMatchSendsItThenItsFailure) {
  // Leaves the CT match only, so that exactly one pending response can come before the failure.
  owner.answer.matches.resize(1);
  // Without this flag the answer would not say that the match is to be sent although the final
  // status is a failure.
  owner.answer.matchesBeforeFailure = true;
  owner.answer.status = {0x0063, "Order source not connected"};
  start();
  const std::string out = findWorklist();
  EXPECT_EQ(count(out, "0xff01"), 1u) << out;
  EXPECT_NE(out.find("0x0063"), std::string::npos) << out;
  // The comment travels with the status, so the peer can see the reason and not just the code.
  EXPECT_NE(out.find("Order source not connected"), std::string::npos) << out;
}

TEST_F(WorklistListener, OtherRootsReachTheOwnerAndOtherServicesAreRefused) {
  start();
  // A study-root query is negotiated, handed over with its root and answered with the owner's failure.
  std::string out = run({"findscu", "-S", "-d", "-k", "0008,0052=STUDY"});
  EXPECT_NE(out.find("0x0063"), std::string::npos) << out;
  EXPECT_NE(out.find("Query root STUDY is not answered"), std::string::npos) << out;
  {
    std::lock_guard<std::mutex> lock(owner.mutex);
    // Exactly one entry: the query came through once, and with the root the peer asked for.
    EXPECT_EQ(owner.roots, (std::vector<std::string>{"STUDY"}));
  }

  // Storage (and retrieve) contexts are refused at negotiation: nothing reaches the owner.
  TempDir dir;
  const std::string image = dir.file("ct.dcm");
  writeTestImage(image, {});
  int code = 0;
  out = run({"storescu", "-v", image}, &code);
  EXPECT_NE(code, 0) << out;
  out = run({"movescu", "-S", "-v", "-k", "0008,0052=STUDY"}, &code);
  // The tool's own message shows that the refusal came at negotiation, before any retrieve request
  // could be sent.
  EXPECT_NE(out.find("No valid Presentation Context"), std::string::npos) << out;
  out = run({"echoscu"}, &code);
  // Verification is among the configured services, so the same server still accepts it after the
  // refusals.
  EXPECT_EQ(code, 0) << out;
  std::lock_guard<std::mutex> lock(owner.mutex);
  EXPECT_EQ(owner.stores, 0);
  EXPECT_EQ(owner.echoes, 1);
  // Still just the STUDY query from above; the refused retrieve did not turn up as a query.
  EXPECT_EQ(owner.roots.size(), 1u);
}

// Proposes three contexts by hand, since the test needs the result reason of each one.
// Verification is refused by the owner, the private syntax by the server, and the worklist model
// is accepted.
TEST_F(WorklistListener, OwnerRefusesAContextWithItsOwnReason) {
  const std::string privateSyntax = "1.2.826.0.1.3680043.2.1143.99.1";
  // The server itself offers verification, so a refusal of it can only come from the owner.
  owner.refuseAbstractSyntax = UID_VerificationSOPClass;
  start();
  T_ASC_Network* net = nullptr;
  ASSERT_TRUE(ASC_initializeNetwork(NET_REQUESTOR, 0, 10, &net).good());
  T_ASC_Parameters* params = nullptr;
  ASSERT_TRUE(prepareRequestParameters(params, {"127.0.0.1", port, "WORKLIST"}, "MODALITY", 16384).good());
  const char* ts[] = {UID_LittleEndianImplicitTransferSyntax};
  // Presentation context IDs must be odd, hence 1, 3 and 5.
  ASC_addPresentationContext(params, 1, UID_VerificationSOPClass, ts, 1);
  ASC_addPresentationContext(params, 3, privateSyntax.c_str(), ts, 1);
  // One acceptable context among the three, so the test also sees that the owner's refusal leaves
  // the others alone.
  ASC_addPresentationContext(params, 5, UID_FINDModalityWorklistInformationModel, ts, 1);
  T_ASC_Association* assoc = nullptr;
  ASSERT_TRUE(ASC_requestAssociation(net, params, &assoc).good());
  // Looks the context up by its ID instead of its position; an ID that is not listed gives
  // ASC_P_NOREASON, which matches none of the values expected below.
  auto reason = [&](int id) {
    for (int i = 0; i < ASC_countPresentationContexts(assoc->params); ++i) {
      T_ASC_PresentationContext pc;
      if (ASC_getPresentationContext(assoc->params, i, &pc).good() && pc.presentationContextID == id)
        return pc.resultReason;
    }
    return ASC_P_NOREASON;
  };
  EXPECT_EQ(reason(1), ASC_P_TRANSFERSYNTAXESNOTSUPPORTED);  // the owner's reason
  EXPECT_EQ(reason(3), ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);    // the layer's own
  EXPECT_EQ(reason(5), ASC_P_ACCEPTANCE);
  // Released while the connection is still there, then destroyed, and the network last, as the
  // association was made on it.
  ASC_releaseAssociation(assoc);
  ASC_destroyAssociation(&assoc);
  ASC_dropNetwork(&net);
}

// A DCMTK tool serving peers for as long as the test runs.
class Peer {
 public:
  // The process starts in the initializer and the body waits until its port accepts connections.
  // The port goes last in the argument list. When the object ends, process_ kills the tool if it
  // is still running.
  Peer(std::vector<std::string> argv, int port, const std::string& log) : process_(withPort(argv, port), log) {
    ready_ = waitForPort(port);
  }
  // False when the port did not open in time; the tests assert this before they send anything.
  bool ready() const { return ready_; }

 private:
  static std::vector<std::string> withPort(std::vector<std::string> argv, int port) {
    argv.push_back(std::to_string(port));
    return argv;
  }
  ChildProcess process_;
  bool ready_ = false;
};

// Real worklist files behind DCMTK's worklist server: three orders are written as text, turned
// into DICOM and queried by modality and date. Two of them match.
TEST(DicomWorklistQuery, WlmscpfsReturnsTheMatchingItemsWithTheirStepItem) {
  TempDir dir;
  // wlmscpfs looks for a folder named after the called AE title, so this name and q.CalledAE below
  // must agree.
  const std::string ae = dir.path() + "/WLAE";
  std::filesystem::create_directory(ae);
  // wlmscpfs expects a file of this name in the folder and does not serve the folder without it.
  std::ofstream(ae + "/lockfile").put('\n');
  struct Order {
    const char* name;
    const char* accession;
    const char* modality;
  };
  for (const Order& o : {Order{"DOE^JOHN", "A100", "CT"}, Order{"ROE^JANE", "A200", "MR"},
                         Order{"POE^EDGAR", "A300", "CT"}}) {
    const std::string dump = dir.file(std::string(o.accession) + ".dump");
    // The stream is a temporary that closes at the end of the statement, so dump2dcm finds the
    // file complete. accession + 1 skips the letter: A100 gives the study UID 1.2.3.100.
    std::ofstream(dump) << "(0008,0005) CS [ISO_IR 100]\n(0008,0050) SH [" << o.accession
                        << "]\n(0010,0010) PN [" << o.name << "]\n(0010,0020) LO [ID" << o.accession
                        << "]\n(0020,000d) UI [1.2.3." << o.accession + 1
                        << "]\n(0032,1060) LO [EXAM]\n(0040,1001) SH [RP1]\n(0040,0100) SQ\n(fffe,e000) -\n"
                        << "(0008,0060) CS [" << o.modality << "]\n(0040,0001) AE [STATION1]\n"
                        << "(0040,0002) DA [20240105]\n(0040,0003) TM [1000]\n(0040,0006) PN [SMITH]\n"
                        << "(0040,0007) LO [EXAM]\n(0040,0009) SH [SPS" << o.accession
                        << "]\n(fffe,e00d) -\n(fffe,e0dd) -\n";
    std::string out;
    // The .wl ending matters, as wlmscpfs takes only such files for worklist items.
    ASSERT_EQ(runTool({"dump2dcm", dump, ae + "/" + o.accession + ".wl"}, &out), 0) << out;
  }
  const int port = freePort();
  Peer wlm({"wlmscpfs", "-dfp", dir.path()}, port, dir.file("wlm.log"));
  ASSERT_TRUE(wlm.ready());

  DicomQuery q;
  q.Node = "127.0.0.1";
  q.Port = port;
  q.CallingAE = "TAVREN";
  q.CalledAE = "WLAE";
  q.Root = "WORKLIST";
  // An empty key matches any value and asks for the element to be returned.
  q.Keys.setString(0x0010, 0x0010, "");
  q.Keys.setString(0x0008, 0x0050, "");
  DicomDataSet step;
  // The step holds the keys that select: CT leaves out A200, and 20240105 lies within the January
  // range, so A100 and A300 remain.
  step.setString(0x0008, 0x0060, "CT");
  step.setString(0x0040, 0x0002, "20240101-20240131");
  step.setString(0x0040, 0x0009, "");
  q.Keys.setSequence(0x0040, kSps, {step});
  DicomStatus status;
  const auto matches = q.DoQuery(&status);
  EXPECT_EQ(status.code, Status::Success) << status.errorComment;
  ASSERT_EQ(matches.size(), 2u);
  std::vector<std::string> accessions;
  for (const auto& m : matches) {
    accessions.push_back(m.getString(0x0008, 0x0050));
    ASSERT_EQ(m.itemCount(0x0040, kSps), 1u);
    const DicomDataSet item = m.item(0x0040, kSps, 0);
    EXPECT_EQ(item.getString(0x0008, 0x0060), "CT");
    // Each file was given a step ID made from its accession number, such as SPSA100, so this shows
    // that the item belongs to the order it came with.
    EXPECT_EQ(item.getString(0x0040, 0x0009), "SPS" + accessions.back());
  }
  // The server may send the matches in any order, so they are sorted before comparing.
  std::sort(accessions.begin(), accessions.end());
  EXPECT_EQ(accessions, (std::vector<std::string>{"A100", "A300"}));
}

// The first host has nothing listening on the port, the second is meant not to answer at all. Both
// must end with a failure status and a comment.
TEST(DicomWorklistQuery, AClosedOrUnreachableNodeFailsWithinTheTimeout) {
  for (const char* host : {"127.0.0.1", "10.255.255.1"}) {
    SCOPED_TRACE(host);
    DicomQuery q;
    q.Node = host;
    q.Port = freePort();
    q.CallingAE = "TAVREN";
    q.CalledAE = "WLAE";
    q.Root = "WORKLIST";
    q.TimeoutSeconds = 2;
    // A steady clock, so that a change of the system time cannot distort the measured span.
    const auto start = std::chrono::steady_clock::now();
    DicomStatus status;
    EXPECT_TRUE(q.DoQuery(&status).empty());
    EXPECT_NE(status.code, Status::Success);
    EXPECT_FALSE(status.errorComment.empty());
    // Only an upper bound, because a network may also report the second host as unreachable at
    // once. Six seconds leave slack over the timeout of two.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  }
}

TEST(DicomCalls, VerifyAgainstStorescpAndAClosedPort) {
  TempDir dir;
  const int port = freePort();
  // storescp answers verification besides storage, so it can serve as the peer for an echo.
  Peer scp({"storescp", "-od", dir.path()}, port, dir.file("scp.log"));
  ASSERT_TRUE(scp.ready());
  const DicomStatus ok = DicomVerify({"127.0.0.1", port, "STORESCP"}, "TAVREN", 5);
  EXPECT_EQ(ok.code, Status::Success) << ok.errorComment;

  const auto start = std::chrono::steady_clock::now();
  // A second port on which nothing listens, while the storescp started above keeps running on the
  // first.
  const DicomStatus closed = DicomVerify({"127.0.0.1", freePort(), "NOBODY"}, "TAVREN", 2);
  EXPECT_NE(closed.code, Status::Success);
  // The comment has to name the step that failed: no association was made, so no echo was sent.
  EXPECT_NE(closed.errorComment.find("association"), std::string::npos) << closed.errorComment;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(DicomCalls, DataSetChangedInMemoryArrivesChangedAndTheSourceStaysAsItWas) {
  TempDir dir;
  // Separate folders, so that filesIn(out) lists what storescp received and not the source or the
  // log.
  const std::string in = dir.path() + "/in", out = dir.path() + "/out";
  std::filesystem::create_directory(in);
  std::filesystem::create_directory(out);
  const std::string source = in + "/ct.dcm";
  TestImage image;
  image.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.7.1";
  writeTestImage(source, image);
  // Taken before anything is sent, to compare with the file once the changed dataset has gone out.
  const std::string before = fileBytes(source);

  const int port = freePort();
  // -uf makes storescp invent a file name for each object, so the second send below, with the same
  // SOP Instance UID, does not fall on the first file.
  Peer scp({"storescp", "-od", out, "-uf"}, port, dir.file("scp.log"));
  ASSERT_TRUE(scp.ready());
  DicomDataSet ds;
  ASSERT_TRUE(ds.readFile(source));
  // Changed in memory only and never written back, so what arrives has to come from the dataset
  // and not from the file it was read from.
  ds.setString(0x0008, 0x0080, "NORTH WING");
  const DicomStatus sent = DicomSendDataSet({"127.0.0.1", port, "STORESCP"}, "TAVREN", ds, 10);
  EXPECT_EQ(sent.code, Status::Success) << sent.errorComment;
  EXPECT_EQ(fileBytes(source), before);
  // Checked before the second send, which stores another file in the same folder.
  ASSERT_EQ(filesIn(out).size(), 1u);
  DicomDataSet received;
  ASSERT_TRUE(received.readFile(filesIn(out).front()));
  EXPECT_EQ(received.getString(0x0008, 0x0080), "NORTH WING");
  // Sending must not make a new object of it: the instance UID stays that of the source.
  EXPECT_EQ(received.getString(0x0008, 0x0018), image.sopInstanceUid);

  const DicomStatus file = DicomSendFile({"127.0.0.1", port, "STORESCP"}, "TAVREN", source, 10);
  EXPECT_EQ(file.code, Status::Success) << file.errorComment;
  // A file that does not exist gives a failure status with a comment, even though the peer is
  // there.
  const DicomStatus missing = DicomSendFile({"127.0.0.1", port, "STORESCP"}, "TAVREN", in + "/none.dcm", 10);
  EXPECT_NE(missing.code, Status::Success);
  EXPECT_FALSE(missing.errorComment.empty());
}

TEST(DicomBitmap, BitmapsBecomeSecondaryCaptureImagesInJpegExtended) {
  TempDir dir;
  struct Case {
    const char* mode;
    const char* photometric;
    int samples;
  };
  // PIL's mode RGB gives three samples a pixel and mode L one, so both the colour and the grey
  // path are taken.
  for (const Case& c : {Case{"RGB", "RGB", 3}, Case{"L", "MONOCHROME2", 1}}) {
    SCOPED_TRACE(c.mode);
    const std::string bmp = dir.file(std::string(c.mode) + ".bmp");
    std::string out;
    // The picture is a gradient made by PIL, 64 wide and 48 high. The values stay within a byte
    // without wrapping: x * 4 reaches 252 and y * 5 reaches 235.
    ASSERT_EQ(runTool({TAVREN_TEST_PYTHON, "-c",
                       std::string("from PIL import Image; im = Image.new('") + c.mode +
                           "', (64, 48)); im.putdata([(x * 4 % 256, y * 5 % 256, 90) if im.mode == 'RGB' else x * 4 "
                           "for y in range(48) for x in range(64)]); im.save('" +
                           bmp + "')"},
                      &out),
              0)
        << out;
    DicomDataSet image;
    // Set before the import, which has to add the image to this dataset without dropping what it
    // already holds.
    image.setString(0x0010, 0x0010, "Test PAT");
    std::string error;
    ASSERT_TRUE(DicomImportBitmap(image, bmp, &error)) << error;
    EXPECT_EQ(image.getString(0x0010, 0x0010), "Test PAT");
    // Width and height must not be swapped: Rows is the height of 48, Columns the width of 64.
    EXPECT_EQ(image.getString(0x0028, 0x0010), "48");
    EXPECT_EQ(image.getString(0x0028, 0x0011), "64");
    EXPECT_EQ(image.getString(0x0028, 0x0004), c.photometric);
    EXPECT_EQ(image.getString(0x0028, 0x0002), std::to_string(c.samples));
    EXPECT_EQ(image.getString(0x0008, 0x0016), UID_SecondaryCaptureImageStorage);
    EXPECT_FALSE(image.getString(0x0008, 0x0018).empty());

    const std::string dcm = dir.file(std::string(c.mode) + ".dcm");
    std::string written;
    ASSERT_TRUE(image.writeFile(dcm, TransferSyntax::JpegExtended, 100, &error, &written)) << error;
    EXPECT_EQ(written, TransferSyntax::JpegExtended);
    // Read from the file by dcmdump, so the syntax is confirmed by a tool outside the code under
    // test.
    EXPECT_EQ(fileTransferSyntax(dcm), TransferSyntax::JpegExtended);
    // The header alone would not show that the pixel data is good; dcmdjpeg has to decode it to
    // succeed.
    EXPECT_EQ(runTool({"dcmdjpeg", dcm, dir.file("plain.dcm")}, &out), 0) << out;
  }
  DicomDataSet image;
  std::string error;
  // The name ends in .bmp but the content is text, so the import has to judge by the content and
  // give a reason.
  std::ofstream(dir.file("not.bmp")) << "not a picture";
  EXPECT_FALSE(DicomImportBitmap(image, dir.file("not.bmp"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
