// The result status code, the result history and the text scrambler.
#include "client/core/ClientError.h"
#include "client/core/DbRoutines.h"
#include "client/core/Encryption.h"
#include "client/core/Exam.h"
#include "client/core/ResultStatus.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/settings/Settings.h"
#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

// The history test sets its values by index into this list, so the order matters: 0 is Modality, 2
// StudyUID, 11 exam_result, 14 date_updated, 17 Exam_Result_RTF, 19 SignificantFindings and 21
// Tags. A column put in the middle shifts the indexes after it.
constexpr const char* kHistoryColumns[] = {
    "Modality", "studyid", "StudyUID", "SeriesUID", "room_no", "service_rate", "refdoctor_id", "attdoctor_id",
    "technologist", "radiologist_id", "exam_diagnosis", "exam_result", "by_Created", "by_updated", "date_updated",
    "Exam_Result_2nd", "Radiologist_2nd", "Exam_Result_RTF", "Findings", "SignificantFindings", "Conclusion", "Tags"};

// Positions count from 1 and the code is padded with blanks to five characters. The call changes
// its argument in place and also returns the result, so both are compared. A position past the
// end, here 7, only pads: "R" gets its four blanks and the X is dropped.
TEST(ResultStatusCode, SetStatusPositionPadsAndReplacesOnePosition) {
  const struct {
    const char* status;
    int position;
    const char* value;
    const char* expected;
  } cases[] = {{"", 2, "Q", " Q   "}, {"R", 5, "N", "R   N"}, {"R", 7, "X", "R    "}, {"V  PN", 1, "O", "O  PN"}};
  for (const auto& c : cases) {
    QString status = c.status;
    EXPECT_EQ(SetStatusPosition(status, c.position, c.value), c.expected) << c.status << " " << c.position;
    EXPECT_EQ(status, c.expected);
  }
}

// The colour goes in and out: an unknown first character gives "?" and leaves the caller's colour
// alone, which the preset makes visible. An empty or blank first position gives the palette's
// button colour instead. The name is put together from several positions: in "V  PN" the V gives
// Verified, the P +P and the N REVISED. A lower-case "v" is unknown, so case counts.
TEST(ResultStatusCode, NamesAndColours) {
  test::ensureApplication();
  const QColor preset(1, 2, 3), face = QGuiApplication::palette().color(QPalette::Button);
  const struct {
    const char* status;
    const char* name;
    QColor colour;
  } cases[] = {{"V  PN", "Verified+P REVISED", QColor(175, 196, 243)},
               {"O   N", "Reported REVISED", QColor(255, 128, 255)},
               {"", "", face},
               {"X...", "?", preset},
               {"   P ", "+P", face},
               {"R", "Read", QColor(192, 192, 0)},
               {"T", "Transcribed", QColor(128, 255, 255)},
               {"v", "?", preset}};
  for (const auto& c : cases) {
    QColor colour = preset;
    EXPECT_EQ(ResultStatusName(c.status, colour), c.name) << c.status;
    EXPECT_EQ(colour, c.colour) << c.status;
  }
}

// Adds two studies to the client fixture: one whose status is NULL, and one whose UID holds a
// quote, on which a statement built by joining text would break. The second code has three
// characters, fewer than the full five.
class ResultStatus : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    const auto study = "INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, ResultStatus) VALUES (?, ?, ?)";
    exec(Statement(study, {"1.2.3", "P1", QVariant()}));
    exec(Statement(study, {"1.2.'4", "P1", "O Q"}));
  }
  QString stored(const QString& uid) {
    auto c = conn_->exec(Statement("SELECT ResultStatus FROM DICOM.StudyTable WHERE StudyUID = ?", {uid}));
    return c.next() ? c.text("ResultStatus") : QStringLiteral("<no row>");
  }
};

TEST_P(ResultStatus, SetAndGetTheCode) {
  EXPECT_EQ(GetResultStatus("1.2.3"), "");  // NULL
  EXPECT_EQ(GetResultStatus("9.9"), "");
  EXPECT_EQ(GetResultStatus(""), "");
  SetResultStatus("1.2.3", 2, "Q");
  EXPECT_EQ(stored("1.2.3"), " Q   ");
  SetResultStatus("1.2.3", 1, "V");
  EXPECT_EQ(GetResultStatus("1.2.3"), "VQ   ");
  // Position 99 stands for the whole code: "O Q" is replaced by "V  PN" rather than changed at one
  // place.
  SetResultStatus("1.2.'4", 99, "V  PN");
  EXPECT_EQ(stored("1.2.'4"), "V  PN");
  SetResultStatus("9.9", 1, "R");  // no row: nothing changes, nothing is said
  EXPECT_EQ(stored("9.9"), "<no row>");

  // No statement at all without a database or a study: a statement would fail here.
  Client().DBConnection = nullptr;
  // The empty study returns before the missing connection matters; the next call has a study and
  // returns because of NoDatabaseMode.
  SetResultStatus("", 1, "R");
  Client().NoDatabaseMode = 1;
  SetResultStatus("1.2.3", 1, "R");
  Client().NoDatabaseMode = 0;
  // With the mode off and a study given, a missing connection is an error for writing and reading
  // alike.
  EXPECT_THROW(SetResultStatus("1.2.3", 1, "R"), ClientError);
  EXPECT_THROW(GetResultStatus("1.2.3"), ClientError);
}

// Two processes set their own position of one study again and again; neither may ever find its
// mark undone by the other.
TEST_P(ResultStatus, TwoWorkstationsKeepEachOthersMarks) {
  QProcess a, b;
  // The child is this same test program, narrowed to ResultStatusRace.Child. It gets the database,
  // its position and its mark through the environment.
  const auto start = [&](QProcess& p, const char* position, const char* mark) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVREN_RACE_DB", QString::fromStdString(test::connectionString(settings_)));
    env.insert("TAVREN_RACE_POSITION", position);
    env.insert("TAVREN_RACE_MARK", mark);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ResultStatusRace.Child"});
  };
  start(a, "2", "Q");
  start(b, "4", "P");
  // Both begin together once both are connected.
  for (QProcess* p : {&a, &b}) {
    // The test framework prints lines of its own before "ready", so lines are collected until the
    // text ends with it. Waiting for more data is needed only while no complete line is buffered,
    // since one delivery can hold several.
    QByteArray seen;
    while (!seen.endsWith("ready\n")) {
      if (!p->canReadLine()) ASSERT_TRUE(p->waitForReadyRead(120000)) << seen.toStdString();
      else seen += p->readLine();
    }
  }
  for (QProcess* p : {&a, &b}) p->write("go\n");
  for (QProcess* p : {&a, &b}) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
  }
  // The last of a child's 50 rounds is an even one and sets the mark, so both stand at the end: Q
  // in position 2 and P in position 4.
  EXPECT_EQ(stored("1.2.3"), " Q P ");
}

// The proof of the status lock, on PostgreSQL (SQLite's write transaction takes the whole file,
// so nothing runs between another writer's read and write there). Writer A reads the code and
// pauses; writer B sets another position meanwhile; then A writes what it read with its own mark.
// Without the row lock B's mark is lost; with it B waits for A and both marks stay. The second
// half fails when the lock is taken out of the status write.
TEST_P(ResultStatus, TheRowLockPreventsALostUpdate) {
  if (!ready()) return;
  if (GetParam() != db::Backend::PostgreSQL) GTEST_SKIP() << "a row lock is PostgreSQL's; SQLite locks the file";
  const QString table = ClientTable("DICOM", "StudyTable");
  const auto open = [this](std::string& error) {
    QString why;
    auto c = db::Connection::open(settings_, &why);
    if (!c) error = why.toStdString();
    return c;
  };
  for (const bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "with the lock" : "without the lock");
    exec(Statement("UPDATE DICOM.StudyTable SET ResultStatus = NULL WHERE StudyUID = '1.2.3'"));
    std::atomic<bool> aRead{false}, bDone{false};
    std::string aError, bError;
    std::thread a([&] {
      // A needs two connections: the first is busy inside the status write while the hook runs, so
      // the query for waiting sessions goes over the second.
      auto c = open(aError), monitor = open(aError);
      // Raising the flag on failure too ends the main thread's wait at once; the error text is
      // checked after the joins.
      if (!c || !monitor) return void(aRead = true);
      const auto bWaits = [&] {
        // Counts the sessions of this database that wait for a lock. With the row lock on, B can't
        // finish before A commits, so B's waiting is the signal that lets A go on. Waiting for
        // bDone alone would use up the full 60 seconds.
        auto r = monitor->exec(Statement(
            "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'"));
        return r.next() && r.value(0).toInt() > 0;
      };
      detail::StatusWriteProbe probe;
      probe.lockRow = lock;
      // B either gets through (no lock) or waits on this transaction's row lock.
      probe.afterRead = [&] {
        aRead = true;
        test::waitUntil([&] { return bDone.load() || bWaits(); }, 60000);
      };
      try {
        detail::WriteResultStatus(*c, table, "1.2.3", 2, "Q", probe);
      } catch (const std::exception& e) {
        aError = e.what();
      }
    });
    ASSERT_TRUE(test::waitUntil([&] { return aRead.load(); }, 60000));
    std::thread b([&] {
      auto c = open(bError);
      detail::StatusWriteProbe probe;
      probe.lockRow = lock;
      try {
        if (c) detail::WriteResultStatus(*c, table, "1.2.3", 4, "P", probe);
      } catch (const std::exception& e) {
        bError = e.what();
      }
      // Set after a failure as well, or A would wait out its time limit.
      bDone = true;
    });
    a.join();
    b.join();
    EXPECT_EQ(aError, "");
    EXPECT_EQ(bError, "");
    // Without the lock B stores "   P ", and A then writes " Q   " from the NULL it had read. With
    // the lock B reads only after A has committed " Q   ", and adds its P to that.
    EXPECT_EQ(stored("1.2.3"), lock ? " Q P " : " Q   ");
  }
}

// The worker of the two-process test: it checks that its own position still holds what it last
// wrote there, then writes it anew. Without the environment variable the test is skipped.
TEST(ResultStatusRace, Child) {
  const char* where = std::getenv("TAVREN_RACE_DB");
  if (!where) GTEST_SKIP() << "run by TwoWorkstationsKeepEachOthersMarks";
  QString error;
  auto settings = db::parseConnectionString(QString::fromUtf8(where), &error);
  ASSERT_TRUE(settings) << error.toStdString();
  auto c = db::Connection::open(*settings, &error);
  ASSERT_TRUE(c) << error.toStdString();
  Client().DBConnection = c.get();
  const int position = std::atoi(std::getenv("TAVREN_RACE_POSITION"));
  const QString mark = QString::fromUtf8(std::getenv("TAVREN_RACE_MARK"));
  QString mine = " ";
  std::printf("ready\n");
  // Output to a pipe is buffered in blocks; without the flush the parent could wait for "ready"
  // while this process waits for "go".
  std::fflush(stdout);
  std::string go;
  std::getline(std::cin, go);
  for (int i = 1; i <= 50; ++i) {
    const QString now = GetResultStatus("1.2.3");
    // Positions count from 1, hence the minus one. A code too short for the position counts as
    // blank there, which covers the NULL code at the start.
    ASSERT_EQ(now.size() >= position ? QString(now.at(position - 1)) : QStringLiteral(" "), mine) << "round " << i;
    // Odd rounds clear the position and even ones set the mark, so a write undone by the other
    // process shows up in the next round's check.
    mine = i % 2 == 0 ? mark : QStringLiteral(" ");
    SetResultStatus("1.2.3", static_cast<std::int16_t>(position), mine);
  }
  Client().DBConnection = nullptr;
}

// Two rows of one study differ in modality, and the copy must take the one that matches both. The
// values cover quotes, a date with its time, a number, a NULL and RTF text with backslashes.
TEST_P(ResultStatus, HistoryCopiesTheRowAsStored) {
  QStringList columns, marks;
  QVariantList values;
  for (const char* name : kHistoryColumns) {
    columns << name;
    marks << "?";
    values << QStringLiteral("%1 patient's").arg(columns.size());
  }
  values[0] = "CT";
  values[2] = "1.2.3";
  values[14] = QDateTime(QDate(2016, 3, 7), QTime(10, 20, 30));
  values[19] = 3;
  values[21] = QVariant();
  values[17] = "{\\rtf1 patient's \\'e9}";
  const QString insert = "INSERT INTO DICOM.tblExamResult (" + columns.join(", ") + ") VALUES (" + marks.join(", ") + ")";
  exec(Statement(insert, values));
  values[0] = "MR";
  values[11] = "another";
  exec(Statement(insert, values));

  clsExam exam;
  exam.StudyUID = "1.2.3";
  exam.Modality = "CT";
  MakeResultHistory(exam);
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join('|').toStdString();
  const QString list = columns.join(", ");
  auto source = conn_->exec(Statement("SELECT " + list + " FROM DICOM.tblExamResult WHERE Modality = 'CT'"));
  auto copy = conn_->exec(Statement("SELECT " + list + " FROM DICOM.tblExamResultHist"));
  ASSERT_TRUE(source.next());
  ASSERT_TRUE(copy.next());
  for (int i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(copy.value(i), source.value(i)) << columns[i].toStdString();
    EXPECT_EQ(copy.isNull(columns[i]), source.isNull(columns[i])) << columns[i].toStdString();
  }
  EXPECT_FALSE(copy.next());  // only the CT row
  // Past the last row the cursor gives an empty value, not the "12 patient's" of the row before.
  EXPECT_EQ(copy.value(11).toString(), QString());
  source = {};
  copy = {};

  exam.Modality = "US";
  MakeResultHistory(exam);
  EXPECT_EQ(prompted().last(), "Study data not found.  Cannot make history.");
  auto count = conn_->exec(Statement("SELECT COUNT(*) FROM DICOM.tblExamResultHist"));
  ASSERT_TRUE(count.next());
  EXPECT_EQ(count.value(0).toInt(), 1);
  count = {};

  exec(Statement("DROP TABLE DICOM.tblExamResultHist"));
  exam.Modality = "CT";
  MakeResultHistory(exam);
  EXPECT_TRUE(prompted().last().startsWith("Create History Table under utilities. ")) << prompted().last().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Client, ResultStatus, test::allBackends(), test::backendName);

class Scrambler : public ::testing::Test {
 protected:
  QString crypt(QString action, QString source, QString key = QStringLiteral("QUILMANTOVERB")) {
    return Encryption().Crypt(action, key, source);
  }
  test::TempSuiteFolders folders_;
};

TEST_F(Scrambler, EveryCodeComesBackAndZeroComesBackAs255) {
  // Characters by their code in the system code page; its five undefined codes stand for themselves.
  QString all;
  for (int code = 1; code < 256; ++code) {
    const QString c = QString::fromStdString(text::SystemToUtf8(std::string(1, static_cast<char>(code))));
    all += c == QString(QChar(0xFFFD)) ? QString(QChar(code)) : c;
  }
  for (const QString& key : {QStringLiteral("QUILMANTOVERB"), QStringLiteral("K")}) {
    const QString scrambled = crypt("E", all, key);
    // Two hex digits for the offset, then two for each of the 255 characters: 512 in all.
    ASSERT_EQ(scrambled.size(), 2 + 2 * 255);
    EXPECT_EQ(crypt("D", scrambled, key), all) << key.toStdString();
  }
  // Code 0 is left out of the loop above because it does not survive: it comes back as 255, while
  // the character after it is unchanged.
  EXPECT_EQ(crypt("D", crypt("E", QString(QChar(0)) + "A")), QString(QChar(0xFF)) + "A");
}

TEST_F(Scrambler, FormOfTheScrambledText) {
  EXPECT_EQ(crypt("E", ""), QStringLiteral("%1").arg(CryptOffset(), 2, 16).toUpper());
  EXPECT_EQ(crypt("D", crypt("E", "")), "");
  ASSERT_TRUE(SaveSetting("PACS", "Encryption", "Offset", "200"));
  EXPECT_EQ(crypt("E", ""), "C8");
  // A byte below 16 is a blank and one digit, and reads back.
  bool single = false;
  for (int code = 1; code < 256 && !single; ++code) {
    const QString source = QString(QChar(code)) + "x";
    const QString s = crypt("E", source);
    // The first two characters are the offset, so index 2 is the first digit of the first
    // scrambled character.
    if (s.at(2) != ' ') continue;
    single = true;
    EXPECT_EQ(crypt("D", s), source);
  }
  EXPECT_TRUE(single);
  EXPECT_EQ(crypt("e", "abc"), "");
  EXPECT_EQ(crypt("X", "abc"), "");
  // An empty key throws only when there is text to scramble; with an empty source the offset comes
  // back as usual.
  EXPECT_THROW(crypt("E", "abc", ""), ClientError);
  EXPECT_EQ(crypt("E", "", ""), "C8");
  // Changing one character changes every pair after it.
  const QString a = crypt("E", "12345.1.2.3"), b = crypt("E", "12346.1.2.3");
  // The offset and the four equal characters before the changed one take 2 + 4 * 2 = 10 places, so
  // the differences start at index 10.
  EXPECT_EQ(a.left(10), b.left(10));
  for (int i = 10; i < a.size(); i += 2) EXPECT_NE(a.mid(i, 2), b.mid(i, 2)) << i;
}

TEST_F(Scrambler, ASiteTextScrambledWithAnotherOffsetReadsBack) {
  // Worked out by hand from the algorithm, at a site whose offset was 0x3C: this workstation's
  // offset plays no part in reading it back.
  const QString site = "3CD174F06EED60C0A59C9883E95CDD59C3";
  EXPECT_EQ(crypt("D", site), "DOE123.1.2.840.1");
  // 60 is 0x3C: with the site's offset stored here, scrambling gives the site's text again.
  ASSERT_TRUE(SaveSetting("PACS", "Encryption", "Offset", "60"));
  EXPECT_EQ(crypt("E", "DOE123.1.2.840.1"), site);
  EXPECT_EQ(CryptKey(), "QUILMANTOVERB");
}

}  // namespace
