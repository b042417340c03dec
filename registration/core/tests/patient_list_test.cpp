// The list file: reading (blank lines, short lines, the queue), writing (twelve carets, CR LF,
// Windows-1252, refusals) and the dates the entry window accepts.
#include "registration/core/PatientList.h"
#include "registration/core/RegistrationLog.h"
#include "registration/core/tests/ListFileBytes.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"

#include <gtest/gtest.h>


using namespace tavren;
using namespace tavren::registration;

namespace {

TEST(PatientList, MissingFileIsCreatedEmpty) {
  test::TempDir dir;
  PatientList list(dir / "sub" / "PatientList.txt");
  int changes = 0;
  list.changed = [&] { ++changes; };
  EXPECT_TRUE(list.ReadPatientList());
  EXPECT_TRUE(std::filesystem::exists(list.path()));
  EXPECT_EQ(std::filesystem::file_size(list.path()), 0u);
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(list.queue().isEmpty());
  EXPECT_EQ(changes, 1);
}

class LinesLog : public RegistrationLog {
 public:
  void AddLogLine(const QString& text) override { lines << text; }
  void AppendLogLine(const QString& text) override { lines << text; }
  QStringList lines;
};

TEST(PatientList, BlankLinesCountButAreDroppedAndLinesWithoutTheFieldsAreNoExam) {
  test::TempDir dir;
  PatientList list(dir / "PatientList.txt");
  LinesLog log;
  list.setLog(&log);
  writeListBytes(list.path(),
             "A1^Smith^John^^M^01/02/1970^5^N^CXR^CHEST XRAY^Dr X^^\r\n"
             "   \r\n"
             "\r\n"
             "A2^Short\r\n"
             "garbage line without carets\r\n"
             "A3^Twelve^Fields^^F^^4^N^^^^\r\n");
  ASSERT_TRUE(list.ReadPatientList());
  EXPECT_EQ(list.count(), 6);
  ASSERT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.row(0)[LastName], "Smith");
  EXPECT_EQ(list.row(0)[ProcedureDesc], "CHEST XRAY");
  // Twelve fields without the final caret are an exam.
  EXPECT_EQ(list.row(1), (ExamRow{"A3", "Twelve", "Fields", "", "F", "", "4", "N", "", "", "", ""}));
  EXPECT_EQ(list.queue(), "4");
  EXPECT_EQ(log.lines, (QStringList{"PatientList.txt line 4 skipped: 2 of 12 fields",
                                    "PatientList.txt line 5 skipped: 1 of 12 fields"}));

  // Saving keeps the lines that are no exam, after the exams.
  ASSERT_TRUE(list.SaveFile());
  EXPECT_EQ(readListBytes(list.path()),
            "A1^Smith^John^^M^01/02/1970^5^N^CXR^CHEST XRAY^Dr X^^\r\n"
            "A3^Twelve^Fields^^F^^4^N^^^^^\r\n"
            "A2^Short\r\n"
            "garbage line without carets\r\n");
  EXPECT_EQ(list.count(), 4);
}

TEST(PatientList, Utf8BytesAreReadAsUtf8AndWrittenBackSo) {
  test::TempDir dir;
  PatientList list(dir / "PatientList.txt");
  const std::string line = "P1^M\xC3\x9CLLER^Z\xC3\xB6" "e^^^^^N^^^^^\r\n";
  writeListBytes(list.path(), line);
  ASSERT_TRUE(list.ReadPatientList());
  EXPECT_TRUE(list.isUtf8());
  EXPECT_EQ(list.row(0)[LastName], QString::fromUtf8("M\xC3\x9CLLER"));
  EXPECT_EQ(list.row(0)[FirstName], QString::fromUtf8("Z\xC3\xB6" "e"));
  ASSERT_TRUE(list.SaveFile());
  EXPECT_EQ(readListBytes(list.path()), line);
}

TEST(PatientList, EachLineIsReadByItsOwnBytes) {
  test::TempDir dir;
  PatientList list(dir / "PatientList.txt");
  // A UTF-8 line, a Windows-1252 line and a plain one in one file.
  writeListBytes(list.path(),
                 "P1^M\xC3\x9CLLER^^^^^^N^^^^^\r\nP2^M\xFCller^\x80uro^^^^^N^^^^^\r\nP3^Plain^^^^^^N^^^^^\r\n");
  ASSERT_TRUE(list.ReadPatientList());
  ASSERT_EQ(list.rowCount(), 3);
  EXPECT_EQ(list.row(0)[LastName], QString::fromUtf8("M\xC3\x9CLLER"));
  EXPECT_EQ(list.row(1)[LastName], QString::fromUtf8("M\xC3\xBCller"));
  EXPECT_EQ(list.row(1)[FirstName], QString::fromUtf8("\xE2\x82\xACuro"));
  EXPECT_EQ(list.row(2)[LastName], "Plain");
  // Written back as UTF-8 throughout.
  EXPECT_TRUE(list.isUtf8());
  ASSERT_TRUE(list.SaveFile());
  EXPECT_EQ(readListBytes(list.path()),
            "P1^M\xC3\x9CLLER^^^^^^N^^^^^\r\nP2^M\xC3\xBCller^\xE2\x82\xACuro^^^^^N^^^^^\r\nP3^Plain^^^^^^N^^^^^\r\n");
}

TEST(PatientList, QueueIsTheLowestLeadingNumberOfRowsNotDone) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;  // accession, done
    const char* queue;
  };
  const Case cases[] = {
      {"a text without a number counts as 0", {{"12", "N"}, {"9", "N"}, {"A7", "N"}}, "A7"},
      {"only N counts", {{"3", "Y"}, {"2", "y"}, {"1", ""}, {"8", "N"}, {"4", "n"}}, "8"},
      {"equal values keep the earlier row", {{"7b", "N"}, {"7a", "N"}}, "7b"},
      {"none pending", {{"3", "Y"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    PatientList list(dir / "PatientList.txt");
    std::string text;
    for (const auto& [acc, done] : c.rows)
      text += std::string("P^L^F^M^M^^") + acc + "^" + done + "^^^^^\r\n";
    writeListBytes(list.path(), text);
    ASSERT_TRUE(list.ReadPatientList());
    EXPECT_EQ(list.queue(), c.queue);
  }
}

TEST(PatientList, TextIsWindows1252AndACaretInAValueSplitsIt) {
  test::TempDir dir;
  PatientList list(dir / "PatientList.txt");
  writeListBytes(list.path(), "P1^M\xFCller^\x80uro^^^^^N^^^^^\r\nP2^A^B^C^^^^^^^^^\r\n");
  ASSERT_TRUE(list.ReadPatientList());
  EXPECT_EQ(list.row(0)[LastName], QString::fromUtf8("M\xC3\xBCller"));
  EXPECT_EQ(list.row(0)[FirstName], QString::fromUtf8("\xE2\x82\xACuro"));
  ASSERT_TRUE(list.SaveFile());
  EXPECT_EQ(readListBytes(list.path()).substr(0, 15), "P1^M\xFCller^\x80uro^");

  // A value holding a caret or a line break would move the later values of its line: refused,
  // the file stays and the rows are read back from it.
  const std::string before = readListBytes(list.path());
  for (const char* bad : {"Doe^Jane", "two\r\nlines", "line\nfeed"}) {
    SCOPED_TRACE(bad);
    ExamRow row = list.row(1);
    row[LastName] = QString::fromUtf8(bad);
    list.setRow(1, row);
    QString error;
    EXPECT_FALSE(list.SaveFile(&error));
    EXPECT_TRUE(error.contains("column 1")) << error.toStdString();
    EXPECT_EQ(readListBytes(list.path()), before);
    EXPECT_EQ(list.row(1)[LastName], "A");
  }
}

TEST(PatientList, SaveReplacesTheFileWholeAndAnUnwritableFolderIsAFailure) {
  test::TempDir dir;
  PatientList list(dir / "PatientList.txt");
  ASSERT_TRUE(list.ReadPatientList());
  list.addRow({"P9"});
  ASSERT_TRUE(list.SaveFile());
  EXPECT_EQ(readListBytes(list.path()), "P9^^^^^^^^^^^^\r\n");
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  {
    tavren::test::UnwritableFolder locked(dir.path());
    ASSERT_TRUE(locked.locked());
    list.addRow({"P10"});
    QString error;
    EXPECT_FALSE(list.SaveFile(&error));
    EXPECT_TRUE(error.contains("Cannot write")) << error.toStdString();
  }
  EXPECT_EQ(list.rowCount(), 1);
  EXPECT_EQ(readListBytes(list.path()), "P9^^^^^^^^^^^^\r\n");
}

TEST(PatientList, DatesAsTheEntryWindowReadsThem) {
  struct Case {
    const char* text;
    QDate date;
  };
  const Case cases[] = {
      {"01/05/2024", QDate(2024, 1, 5)}, {"1/5/2024", QDate(2024, 1, 5)},  {"12-31-1999", QDate(1999, 12, 31)},
      {"2024-02-29", QDate(2024, 2, 29)}, {"20240105", QDate(2024, 1, 5)}, {"13/45/2000", QDate()},
      {"02/29/2023", QDate()},            {"", QDate()},                   {"tomorrow", QDate()},
      {"01/05/24", QDate()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseListDate(QString::fromUtf8(c.text)), c.date);
  }
}

}  // namespace
