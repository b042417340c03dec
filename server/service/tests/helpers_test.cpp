// The server's log model, name splitter and text helpers.
#include "server/service/ServerLog.h"
#include "server/service/TextHelpers.h"
#include "platform/files/DriveMap.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace tavren;
using namespace tavren::server;

namespace {

// Keeps the arguments of one event-writer call, so a test can check what would have been stored
// without a database.
struct RecordedEvent {
  QString description, patientID;
  int severity;
};

// Replaces both outward effects of the log with recorders: events go into events_ and the
// out-of-memory handler only counts. The hooks capture this, which holds because log_ is a member
// of the same fixture.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.setEventWriter([this](const QString& d, const QString& p, std::int16_t s) {
      events_.push_back({d, p, s});
      // True reports the row as written; the tests here do not cover a failing writer.
      return true;
    });
    log_.setOutOfMemoryHandler([this] { ++restarts_; });
  }
  ServerLog log_;
  std::vector<RecordedEvent> events_;
  int restarts_ = 0;
};

TEST_F(LogTest, NewestFirstAndEnableLogGatesOnlyTheActivityLog) {
  log_.AddLog("one");
  log_.AddLog("two");
  EXPECT_EQ(log_.logText(), "two\none\n");

  log_.setEnableLog(false);
  log_.AddLog("hidden");
  log_.LogError("broken", 0);
  log_.LogError("broken", -1);
  EXPECT_EQ(log_.logText(), "two\none\n");
  // The error log begins with a "---" line and new entries go in front, so the oldest entry stands
  // directly above it.
  EXPECT_TRUE(log_.errorText().endsWith(" :  broken\n---\n"));
  EXPECT_EQ(log_.errorText().count(" :  broken\n"), 2);
  ASSERT_EQ(events_.size(), 1u);  // only flag -1 writes a row
  EXPECT_EQ(events_[0].description, "broken");
  EXPECT_EQ(events_[0].patientID, "");
  EXPECT_EQ(events_[0].severity, 0);

  // The connection lines are written whatever the switch says.
  log_.AddLogDirect("Connecting to DB...");
  // Logging is still switched off at this point, which is what sets AddLogDirect apart from
  // AddLog.
  EXPECT_TRUE(log_.logText().startsWith("Connecting to DB...\n"));
  log_.ClearLog();
  EXPECT_TRUE(log_.logText().isEmpty());
}

TEST_F(LogTest, TrimsKeepTheNewestText) {
  const QString entry(999, QChar('a'));  // 1000 characters with its line break
  for (int i = 0; i < 25; ++i) log_.AddLog(entry);
  EXPECT_EQ(log_.logText().size(), 25000);  // not past the limit yet
  // Adds 7 characters to 25000. The size then passes the limit, and the text is cut to kKeep from
  // its old end.
  log_.AddLog("newest");
  EXPECT_EQ(log_.logText().size(), ServerLog::kKeep);
  EXPECT_TRUE(log_.logText().startsWith("newest\n"));

  // Error entries are stamp (19) + " :  " + text + line break: 1024 characters here, after
  // the initial "---" line. The 15th passes 15000 and leaves the newest 5000.
  int changes = 0;
  // Set only after the activity log entries above, so the count covers the 15 errors alone, and
  // the trim on the last one adds no extra call.
  log_.setOnChange([&] { ++changes; });
  log_.setEnableLog(false);
  const QString big(1000, QChar('x'));
  for (int i = 1; i <= 14; ++i) log_.LogError(big, 0);
  // 14 entries of 1024 plus the 4 characters of "---" and its line break make 14340, still below
  // 15000. The next entry brings it to 15364.
  EXPECT_EQ(log_.errorText().size(), 14 * 1024 + 4);
  // "last" plus 996 characters keeps the text at 1000, so this entry is as long as the others.
  log_.LogError("last" + big.left(996), 0);
  EXPECT_EQ(log_.errorText().size(), ServerLog::kKeep);
  EXPECT_EQ(log_.errorText().indexOf(" :  last"), 19);  // newest first
  EXPECT_EQ(changes, 15);
}

// The comparison is case-sensitive: neither the lower-case nor the upper-case text calls the
// handler. The flag is 0 throughout, so the text alone decides.
TEST_F(LogTest, OutOfMemoryEndsTheInstanceOnlyForTheExactText) {
  log_.LogError("db execute out of memory", 0);
  log_.LogError("db execute OUT OF MEMORY", 0);
  EXPECT_EQ(restarts_, 0);
  log_.LogError("db execute Out of Memory", 0);
  EXPECT_EQ(restarts_, 1);
}

TEST_F(LogTest, HeadlessRunEchoesTheLog) {
  log_.setEcho(true);
  // Capturing has to start before the first entry, as the echo is written while the entry is being
  // logged.
  testing::internal::CaptureStdout();
  log_.AddLog("Listened successfully on Port 11112");
  log_.LogError("Cannot InsertImage", 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // The echo carries the bare texts in the order they were logged, with no time stamp on the
  // error.
  EXPECT_EQ(out, "Listened successfully on Port 11112\nCannot InsertImage\n");
}

// The fields after the name are in the order last, first, middle, title, extra, which differs from
// the order in PersonNameParts. Rows have to follow this one.
struct NameCase {
  const char* name;
  const char* last;
  const char* first;
  const char* middle;
  const char* title;
  const char* extra;
};

// Some results depend on more than the separators. A fourth "^" part moves MAE into the first name
// and puts DR in the middle. A leading number goes to extra and also stays, in brackets, in front
// of the last name. "Anna Mae ROE" and "ANNA MAE ROE" differ only in letter case, yet the first
// takes its last word as the last name and the second its first word.
TEST(SplitPersonName, WorkedExamples) {
  const NameCase cases[] = {
      {"ROE^ANNA^MAE", "ROE", "ANNA", "MAE", "", ""},
      {"ROE^ANNA", "ROE", "ANNA", "", "", ""},
      {"ROE^ANNA^MAE^DR", "ROE", "ANNA MAE", "DR", "", ""},
      {"ROE^^ANNA", "ROE", "", "ANNA", "", ""},
      {"12345^ROE^ANNA", "(12345) ROE", "ANNA", "", "", "12345"},
      {"ROE, ANNA^MAE", "ROE", "ANNA", "MAE", "", ""},
      {"ROE,ANNA^MAE", "ROE", "ANNA", "MAE", "", ""},  // the first letter stays
      {"ROE_ANNA_MAE", "ROE", "ANNA", "MAE", "", ""},
      {"ROE_ANNA_MAE_DR_X_Y", "ROE", "ANNA", "MAE", "DR", "X_Y"},
      {"ROE, ANNA", "ROE", "ANNA", "", "", ""},
      {"ROE ANNA", "ROE", "ANNA", "", "", ""},
      {"Anna Mae ROE", "ROE", "Anna Mae", "", "", ""},
      {"ROE", "ROE", "", "", "", ""},
      {"O'ROE^ANNA", "O'ROE", "ANNA", "", "", ""},  // quotes are kept as received
      {"ANNA MAE ROE", "ANNA", "MAE ROE", "", "", ""},
      {"  ROE^ANNA  ", "ROE", "ANNA", "", "", ""},
      {"ROE,  ANNA^MAE", "ROE", "ANNA", "MAE", "", ""},  // only one blank is dropped, the rest trimmed
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto p = Utilities::SplitPersonName(QString::fromUtf8(c.name));
    EXPECT_EQ(p.last, c.last) << c.name;
    EXPECT_EQ(p.first, c.first) << c.name;
    EXPECT_EQ(p.middle, c.middle) << c.name;
    EXPECT_EQ(p.title, c.title) << c.name;
    EXPECT_EQ(p.extra, c.extra) << c.name;
  }
  ServerLog log;
  // Only the missing name is logged. The empty text in the table above gives the same empty parts,
  // but was run without a log.
  const auto none = Utilities::SplitPersonName(std::nullopt, &log);
  EXPECT_TRUE(none.last.isEmpty() && none.first.isEmpty());
  EXPECT_EQ(log.logText(), "No Name.\n");
  EXPECT_EQ(Utilities::NamePartSeparator("anything"), "_");
}

TEST(TextHelpers, TokensSafeNamesAndHexWords) {
  const struct {
    const char* source;
    const char* separator;
    const char* token;
    const char* rest;
  } tokens[] = {{"a;b;c", ";", "a", "b;c"}, {"abc", ";", "abc", ""}, {"", ";", "", ""}, {"a||b", "||", "a", "b"},
                {";x", ";", "", "x"}};
  // TakeToken shortens the source it is given, so both the token and the rest are checked. Without
  // a separator the whole text is the token and the source becomes empty; a leading separator
  // gives an empty token.
  for (const auto& t : tokens) {
    QString source = t.source;
    EXPECT_EQ(Utilities::TakeToken(source, t.separator), t.token) << t.source;
    EXPECT_EQ(source, t.rest) << t.source;
  }
  const struct {
    const char* in;
    const char* out;
  } safe[] = {{"1.2.840/x y:z'q", "1_2_840_x_y_z_q"}, {"a b", "a_b"}, {"a/b", "a_b"}, {"a'b", "a_b"},
              {"a.b", "a_b"}, {"a:b", "a_b"}, {"a\\b", "a\\b"}, {"db execute Timeout expired", "db_execute_Timeout_expired"}};
  // A backslash is not among the replaced characters, so "a\b" comes back unchanged.
  for (const auto& s : safe) EXPECT_EQ(Utilities::SafeFileName(s.in), s.out) << s.in;
  EXPECT_EQ(Utilities::QuoteSQL("O'Brien"), "O''Brien");
  EXPECT_EQ(Utilities::QuoteSQL("a,b"), "a,b");
  EXPECT_EQ(Utilities::HexWord(16), "0010");
  // Five digits do not fit: 0x12345 loses its leading 1 and gives 2345.
  EXPECT_EQ(Utilities::HexWord(0x12345), "2345");
  EXPECT_EQ(Utilities::HexWord(0x7fe0), "7FE0");
  EXPECT_EQ(Utilities::ParentFolder("D:\\A\\B\\file.dcm"), "D:\\A\\B\\");
  EXPECT_EQ(Utilities::ParentFolder("file.dcm"), "");
  EXPECT_EQ(Utilities::FormatDateMDY(QDate(2022, 3, 7)), "03/07/2022");
  EXPECT_EQ(Utilities::FormatTimeHMS(QTime(9, 5, 1)), "09:05:01");

  Utilities::StartTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const float elapsed = Utilities::ElapsedSeconds();
  // The lower bound is slightly under the 20 ms sleep to allow for clock steps; the upper one
  // leaves room for a busy machine.
  EXPECT_GE(elapsed, 0.015f);
  EXPECT_LT(elapsed, 5.0f);
}

TEST(TextHelpers, FoldersOnLogicalPaths) {
  test::TempSuiteFolders folders;
  // Asked for after the temporary folders exist, so that D: leads into them and the checks can
  // look at the real disk.
  const auto root = files::driveRoot('D');
  EXPECT_TRUE(Utilities::MakeFolderPath("D:\\A\\B\\file.dcm"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "A" / "B"));
  EXPECT_FALSE(std::filesystem::exists(root / "A" / "B" / "file.dcm"));
  EXPECT_TRUE(Utilities::FolderExists("D:\\A\\B\\"));
  EXPECT_FALSE(Utilities::FileExists("D:\\A\\B"));
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // next check.
  std::ofstream(root / "A" / "B" / "file.dcm") << "x";
  EXPECT_TRUE(Utilities::FileExists("D:\\A\\B\\file.dcm"));
  EXPECT_FALSE(Utilities::FolderExists("D:\\A\\B\\file.dcm"));
  EXPECT_TRUE(Utilities::MakeFolderPath("D:\\A\\B\\other.dcm"));  // folder there: nothing to do
  // Paths that would leave the drive root are refused and nothing is made.
  EXPECT_FALSE(Utilities::MakeFolderPath("D:\\..\\..\\escape\\x.dcm"));
  EXPECT_FALSE(std::filesystem::exists(folders.root() / "escape"));
  // A path without a drive letter maps to no drive root, so it is refused.
  EXPECT_FALSE(Utilities::MakeFolderPath("/tmp/x/y.dcm"));
  // The file without the trailing null character exists, so the name must not be cut at that
  // character before the lookup.
  EXPECT_FALSE(Utilities::FileExists(QString("D:\\A\\B\\file.dcm") + QChar(0)));
}

}  // namespace
