// The list file: reading (blank lines, short lines, the queue), writing (twelve carets, CR LF,
// Windows-1252, refusals) and the dates the entry window accepts.
#include "registration/core/PatientList.h"
#include "registration/core/RegistrationLog.h"
#include "registration/core/tests/ListFileBytes.h"
#include "platform/files/SafeWrite.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLockFile>

#include <atomic>
#include <csignal>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>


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
  void KeepLogLine(const QString& text) override { kept << text; }
  QStringList lines;
  QStringList kept;  // what the log file has
};

TEST(PatientList, BlankLinesCountButAreDroppedAndShortLinesFillTheirFirstFields) {
  test::TempDir dir;
  PatientList list(dir / "PatientList.txt");
  LinesLog log;
  list.setLog(&log);
  const std::string note = "a note typed into the list, longer than the 64 characters of a Patient ID";
  writeListBytes(list.path(),
             "A1^Smith^John^^M^01/02/1970^5^N^CXR^CHEST XRAY^Dr X^^\r\n"
             "   \r\n"
             "\r\n"
             "A2^Short\r\n" +
                 note +
                 "\r\n"
                 "A3^Twelve^Fields^^F^^4^N^^^^\r\n"
                 " ^No ID^^\r\n"
                 "\x01\x02^\x7f^\r\n"
                 "A4^Ten^Fields^^M^^2^N^^\r\n"
                 "^NOID^X^^M^^1009^N^^^^^\r\n"
                 "P77\r\n"
                 "C:\\list\r\n"
                 "\tP018\r\n");
  ASSERT_TRUE(list.ReadPatientList());
  EXPECT_EQ(list.count(), 13);
  ASSERT_EQ(list.rowCount(), 7);
  EXPECT_EQ(list.row(0)[LastName], "Smith");
  EXPECT_EQ(list.row(0)[ProcedureDesc], "CHEST XRAY");
  // A line short of the twelve fields fills the first ones.
  EXPECT_EQ(list.row(1), (ExamRow{"A2", "Short", "", "", "", "", "", "", "", "", "", ""}));
  // Twelve fields without the final caret are an exam.
  EXPECT_EQ(list.row(2), (ExamRow{"A3", "Twelve", "Fields", "", "F", "", "4", "N", "", "", "", ""}));
  // A short line without a Patient ID is shown too, for the desk to fill in.
  EXPECT_EQ(list.row(3), (ExamRow{" ", "No ID", "", "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(list.row(4), (ExamRow{"A4", "Ten", "Fields", "", "M", "", "2", "N", "", "", "", ""}));
  // All twelve fields without a Patient ID: an exam for the desk to fill in.
  EXPECT_EQ(list.row(5), (ExamRow{"", "NOID", "X", "", "M", "", "1009", "N", "", "", "", ""}));
  // A Patient ID alone, without any "^", is an exam with the rest empty.
  EXPECT_EQ(list.row(6), (ExamRow{"P77", "", "", "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(list.queue(), "2");
  EXPECT_EQ(log.lines,
            (QStringList{"PatientList.txt line 5 skipped: it has no field separator \"^\" and is no Patient ID",
                         "PatientList.txt line 8 skipped: its Patient ID holds characters that are no text",
                         "PatientList.txt line 12 skipped: it has no field separator \"^\" and is no Patient ID",
                         "PatientList.txt line 13 skipped: its Patient ID holds characters that are no text"}));

  // Saving writes each exam with its twelve fields where it stands, and keeps the lines that are
  // no exam as they stand.
  ASSERT_TRUE(list.SaveFile());
  EXPECT_EQ(readListBytes(list.path()),
            "A1^Smith^John^^M^01/02/1970^5^N^CXR^CHEST XRAY^Dr X^^\r\n"
            "A2^Short^^^^^^^^^^^\r\n" +
                note +
                "\r\n"
                "A3^Twelve^Fields^^F^^4^N^^^^^\r\n"
                " ^No ID^^^^^^^^^^^\r\n"
                "\x01\x02^\x7f^\r\n"
                "A4^Ten^Fields^^M^^2^N^^^^^\r\n"
                "^NOID^X^^M^^1009^N^^^^^\r\n"
                "P77^^^^^^^^^^^^\r\n"
                "C:\\list\r\n"
                "\tP018\r\n");
  EXPECT_EQ(list.count(), 11);
}

// The file as another desk or an outside program (a HIS) writes it: aside, then renamed over it.
void writeAside(const std::filesystem::path& list, const std::string& bytes) {
  const auto aside = list.parent_path() / "PatientList.his";
  writeListBytes(aside, bytes);
  std::filesystem::rename(aside, list);
}

TEST(PatientList, ASaveKeepsWhatOthersWroteSinceTheListWasRead) {
  test::TempDir dir;
  const auto file = dir / "PatientList.txt";
  const std::string p1 = "P1^ONE^A^^M^^1^N^^^^^\r\n", his1 = "H1^HIS^B^^F^^2^N^CT^HEAD^^^\r\n",
                    his0 = "H0^ABOVE^C^^F^^0^N^^^^^\r\n";
  writeListBytes(file, p1);
  PatientList desk(file), other(file);
  ASSERT_TRUE(desk.ReadPatientList());
  ASSERT_TRUE(other.ReadPatientList());

  // A new exam: the line the HIS added since the reading stays.
  writeAside(file, p1 + his1);
  desk.addRow({"P2", "TWO"});
  ASSERT_TRUE(desk.SaveFile());
  const std::string p2 = "P2^TWO^^^^^^^^^^^\r\n";
  EXPECT_EQ(readListBytes(file), p1 + his1 + p2);
  // Another desk that read the list before both keeps them too.
  other.addRow({"P3", "THREE"});
  ASSERT_TRUE(other.SaveFile());
  const std::string p3 = "P3^THREE^^^^^^^^^^^\r\n";
  EXPECT_EQ(readListBytes(file), p1 + his1 + p2 + p3);

  // An edit changes its own exam, found by its values wherever the lines moved.
  ASSERT_TRUE(desk.ReadPatientList());
  const PatientList::ExamRef first = desk.Ref(0);
  writeAside(file, his0 + p1 + his1 + p2 + p3);
  ExamRow done = first.values;
  done[Done] = "Y";
  desk.setRow(first, done);
  ASSERT_TRUE(desk.SaveFile());
  EXPECT_EQ(readListBytes(file), his0 + "P1^ONE^A^^M^^1^Y^^^^^\r\n" + his1 + p2 + p3);

  // An exam another desk changed or removed since it was read is not written over: refused.
  LinesLog log;
  desk.setLog(&log);
  ASSERT_TRUE(desk.ReadPatientList());
  const PatientList::ExamRef his = desk.Ref(2);
  ASSERT_EQ(his.values[PatientId], "H1");
  const std::string changed = his0 + "P1^ONE^A^^M^^1^Y^^^^^\r\nH1^HIS^B^^F^^2^Y^CT^HEAD^^^\r\n" + p2 + p3;
  writeAside(file, changed);
  ExamRow mine = his.values;
  mine[Doctor] = "Dr Z";
  desk.setRow(his, mine);
  QString error;
  EXPECT_FALSE(desk.SaveFile(&error));
  EXPECT_TRUE(error.contains("The exam of patient H1 was changed or removed")) << error.toStdString();
  EXPECT_TRUE(log.lines.contains(error)) << log.lines.join('\n').toStdString();
  // The refused exam as typed stays in the log file, to be typed in again.
  EXPECT_TRUE(log.kept.contains("Not saved, as typed: H1^HIS^B^^F^^2^N^CT^HEAD^Dr Z^^")) << log.kept.join('\n').toStdString();
  EXPECT_EQ(readListBytes(file), changed);
  EXPECT_EQ(desk.row(2)[Done], "Y");  // read again
}

// Two desks and an outside program add exams to one list at once, a few hundred lines in all:
// every line each of them saved is there once at the end. The outside program writes its list
// aside and renames it over the list, either under the list's lock (an empty PatientList.txt.lock
// made only where there is none, removed after the rename) or without it, then putting its file
// in place only over the list it read, as a desk does. A desk whose save finds the list replaced
// since its reading reads it again; one that finds it changing too often says so, and its user
// saves again.
TEST(PatientList, TwoDesksAndAnOutsideProgramSavingAtOnceLoseNoLine) {
  constexpr int kRounds = 40;
  for (const bool outsideLocks : {true, false}) {
    SCOPED_TRACE(outsideLocks ? "the outside program takes the lock" : "the outside program does not lock");
    test::TempDir dir;
    const auto file = dir / "PatientList.txt";
    writeListBytes(file, "P0^FIRST^^^^^0^N^^^^^\r\n");
    std::vector<std::string> unexpected;
    std::mutex unexpectedMutex;
    const auto desk = [&](const QString& name) {
      PatientList list(file);
      for (int i = 0; i < kRounds; ++i)
        for (int attempt = 0;; ++attempt) {
          list.addRow({name + QString::number(i), name});
          QString error;
          if (list.SaveFile(&error)) break;
          if (!error.contains("kept changing") || attempt == 20) {
            std::lock_guard<std::mutex> guard(unexpectedMutex);
            unexpected.push_back(error.toStdString());
            break;
          }
        }
    };
    const auto outside = [&] {
      const auto lockFile = dir / "PatientList.txt.lock";
      const auto aside = dir / "PatientList.his";
      for (int i = 0; i < kRounds; ++i) {
        const std::string line = "H" + std::to_string(i) + "^HIS^^^^^^N^^^^^\r\n";
        if (outsideLocks) {
          int fd = -1;
          EXPECT_TRUE(test::waitUntil(
              [&] { return (fd = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)) >= 0; }, 30000, 1));
          ::close(fd);
          writeListBytes(aside, readListBytes(file) + line);
          std::filesystem::rename(aside, file);
          std::filesystem::remove(lockFile);
          continue;
        }
        for (;;) {
          // The bytes and the identity of the one file they were read from.
          const int fd = ::open(file.c_str(), O_RDONLY);
          std::string bytes;
          char buffer[65536];
          for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
          const files::FileIdentity read = files::fileIdentity(fd);
          ::close(fd);
          bytes += line;
          if (files::replaceFileIfUnchanged(file, read, [&](int out) { return files::writeAll(out, bytes); }) ==
              files::ReplaceOutcome::Replaced)
            break;
        }
      }
    };
    std::thread a(desk, QStringLiteral("A")), b(desk, QStringLiteral("B")), c(outside);
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    const std::string written = readListBytes(file);
    std::map<std::string, int> lines;
    for (size_t from = 0, end; (end = written.find("\r\n", from)) != std::string::npos; from = end + 2)
      ++lines[written.substr(from, written.find('^', from) - from)];
    std::vector<std::string> wrong;
    const auto expectOnce = [&](const std::string& id) {
      if (lines[id] != 1) wrong.push_back(id + " x" + std::to_string(lines[id]));
    };
    expectOnce("P0");
    for (int i = 0; i < kRounds; ++i)
      for (const char* who : {"A", "B", "H"}) expectOnce(who + std::to_string(i));
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " lines lost or doubled, the first " << wrong.front();
    EXPECT_EQ(lines.size(), 1u + 3 * kRounds);
  }
}

// A file without read bits, which this thread may not read, root or not.
class UnreadableFile {
 public:
  explicit UnreadableFile(std::filesystem::path file) : file_(std::move(file)) {
    std::filesystem::permissions(file_, std::filesystem::perms::none);
  }
  ~UnreadableFile() {
    std::filesystem::permissions(file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  bool unreadable() const { return !std::ifstream(file_).is_open(); }

 private:
  std::filesystem::path file_;
  test::PermissionOverrideDropped noOverride_;
};

TEST(PatientList, AListThatCannotBeReadWholeIsNeverWrittenBackShort) {
  test::TempDir dir;
  PatientList list(dir / "PatientList.txt");
  LinesLog log;
  list.setLog(&log);
  const std::string lines = "P1^ONE^^^^^1^N^^^^^\r\nP2^TWO^^^^^2^N^^^^^\r\n";
  writeListBytes(list.path(), lines);
  QString error;
  {
    UnreadableFile locked(list.path());
    ASSERT_TRUE(locked.unreadable());
    EXPECT_FALSE(list.ReadPatientList());
    EXPECT_EQ(list.rowCount(), 0);
    list.addRow({"P3", "THREE"});
    EXPECT_FALSE(list.SaveFile(&error));
  }
  EXPECT_TRUE(error.startsWith("Cannot read ")) << error.toStdString();
  EXPECT_TRUE(error.endsWith("the list was not saved.")) << error.toStdString();
  EXPECT_TRUE(log.lines.contains(error)) << log.lines.join('\n').toStdString();
  EXPECT_EQ(readListBytes(list.path()), lines);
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
  EXPECT_TRUE(list.isUtf8());
}

// A save writes the entry's own line and leaves every other line's bytes as they were, whatever
// program wrote them in whatever encoding; the entry's line goes in Windows-1252 where the list
// is so and the text has a Windows-1252 form, else alone in UTF-8.
TEST(PatientList, ASaveLeavesEveryOtherLineByteForByte) {
  struct Case {
    const char* name;
    std::string lines;
    const char* typed;  // the new exam's last name, UTF-8
    std::string written;
    bool logged;  // a line in the log tells that the line went in UTF-8 in a Windows-1252 list
  };
  const std::string mixed = "W001^CAF\xC9^^^^^1^N^^^^^\r\nU001^\xC3\x81" "D\xC3\x81M^^^^^2^N^^^^^\r\n"
                            "B001^\x81\x8D\x8F\x90\x9D^^^^^3^N^^^^^\r\nS001^Short\r\n";
  const std::string ansi = "H1^M\xDCLLER^^^^^1^N^^^^^\r\nH2^CAF\xC9^^^^^2^N^^^^^\r\n";
  const Case cases[] = {
      {"a list of three encodings", mixed, "L\xC3\xA9on",
       "W001^CAF\xC9^^^^^1^N^^^^^\r\nU001^\xC3\x81" "D\xC3\x81M^^^^^2^N^^^^^\r\n"
       "B001^\x81\x8D\x8F\x90\x9D^^^^^3^N^^^^^\r\nS001^Short^^^^^^^^^^^\r\nL200^L\xC3\xA9on^^^^^^^^^^^\r\n",
       false},
      {"a Windows-1252 list", ansi, "L\xC3\xA9on", ansi + "L200^L\xE9on^^^^^^^^^^^\r\n", false},
      {"a name Windows-1252 lacks", ansi, "\xCE\x94\xCE\xB7\xCE\xBC",
       ansi + "L200^\xCE\x94\xCE\xB7\xCE\xBC^^^^^^^^^^^\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    PatientList list(dir / "PatientList.txt");
    LinesLog log;
    list.setLog(&log);
    writeListBytes(list.path(), c.lines);
    ASSERT_TRUE(list.ReadPatientList());
    list.addRow({"L200", QString::fromUtf8(c.typed)});
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(readListBytes(list.path()), c.written);
    EXPECT_EQ(log.lines.contains("PatientList.txt line 3 is written in UTF-8: it holds text Windows-1252 lacks"),
              c.logged)
        << log.lines.join('\n').toStdString();
  }
}

// A save keeps each line's own line end: a list of LF lines stays one, a new line takes the end
// the list's lines use (CR LF where none has one), and a last line without one gets it only
// where a line now follows it. Blank lines go and short exam lines get their twelve fields:
// nothing else of another line changes.
TEST(PatientList, ASaveKeepsEachLinesOwnLineEnd) {
  const std::string a = "P1^A^^^^^1^N^^^^^", b = "P2^B^^^^^2^N^^^^^", doneA = "P1^A^^^^^1^Y^^^^^",
                    added = "P9^NEW^^^^^^^^^^^";
  const struct {
    const char* name;
    std::string lines;
    bool edit;  // marks P1 done, else adds P9
    std::string written;
  } cases[] = {
      {"LF lines, a new exam", a + "\n" + b + "\n", false, a + "\n" + b + "\n" + added + "\n"},
      {"LF lines, an edit", a + "\n" + b + "\n", true, doneA + "\n" + b + "\n"},
      {"a new line takes the end of the line before it", a + "\r\n" + b + "\n", false,
       a + "\r\n" + b + "\n" + added + "\n"},
      {"a last line without an end gets one before a new line", a + "\n" + b, false,
       a + "\n" + b + "\n" + added + "\n"},
      {"a last line without an end stays so", a + "\n" + b, true, doneA + "\n" + b},
      {"no line with an end: CR LF", b, false, b + "\r\n" + added + "\r\n"},
      {"blank lines go and a short line gets its fields, ends stay", a + "\n  \n\nP3^Short\n" + b + "\r\n", true,
       doneA + "\nP3^Short^^^^^^^^^^^\n" + b + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    PatientList list(dir / "PatientList.txt");
    writeListBytes(list.path(), c.lines);
    ASSERT_TRUE(list.ReadPatientList());
    if (c.edit) {
      ExamRow done = list.row(0);
      done[Done] = "Y";
      list.setRow(0, done);
    } else {
      list.addRow({"P9", "NEW"});
    }
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(readListBytes(list.path()), c.written);
  }
}

// Two identical exams: one desk opens the second, another edits the first and saves. The first
// desk's edit goes onto the identical line left; an edit is refused only once none is left.
TEST(PatientList, AnEditOfOneOfTwoIdenticalExamsGoesOntoTheOneLeft) {
  test::TempDir dir;
  const auto file = dir / "PatientList.txt";
  const std::string first = "P001^FIRST^^^^^1^N^^^^^\r\n", twin = "P002^TWIN^A^^^^^N^^^^^\r\n";
  writeListBytes(file, first + twin + twin);
  PatientList a(file), b(file), c(file);
  for (PatientList* desk : {&a, &b, &c}) ASSERT_TRUE(desk->ReadPatientList());
  const auto doctor = [](const PatientList::ExamRef& ref, const char* name) {
    ExamRow row = ref.values;
    row[Doctor] = name;
    return row;
  };
  const PatientList::ExamRef second = a.Ref(2), firstOfB = b.Ref(1), firstOfC = c.Ref(1);
  b.setRow(firstOfB, doctor(firstOfB, "DR B"));
  ASSERT_TRUE(b.SaveFile());
  a.setRow(second, doctor(second, "DR A"));
  QString error;
  EXPECT_TRUE(a.SaveFile(&error)) << error.toStdString();
  const std::string both = first + "P002^TWIN^A^^^^^N^^^DR B^^\r\nP002^TWIN^A^^^^^N^^^DR A^^\r\n";
  EXPECT_EQ(readListBytes(file), both);
  c.setRow(firstOfC, doctor(firstOfC, "DR C"));
  EXPECT_FALSE(c.SaveFile(&error));
  EXPECT_TRUE(error.contains("The exam of patient P002 was changed or removed")) << error.toStdString();
  EXPECT_EQ(readListBytes(file), both);
}

// A desk killed while it saved the list in place (a list with a second hard link) left it cut,
// its old content kept aside, and its lock behind. The next reading, by any desk, puts the old
// content back first, into every name of the list, and the log file says so. Where an outside
// program has put a list of its own in place meanwhile (built on the cut one), that one stays
// and the old content is kept beside it as "PatientList.txt.kept-XXXXXX", which the log file
// names.
TEST(PatientList, AListCutByAKilledSaveIsPutBackBeforeItIsRead) {
  test::TempSuiteFolders folders;
  std::filesystem::create_directories(folders.data());
  const auto file = folders.data() / "PatientList.txt", link = folders.data() / "hl.txt";
  std::string old, fresh;
  for (int i = 0; i < 200; ++i) old += "P" + std::to_string(i) + "^OLD^^^^^" + std::to_string(i) + "^N^^^^^\r\n";
  for (int i = 0; i < 1000; ++i) fresh += "N" + std::to_string(i) + "^NEW^^^^^^N^^^^^\r\n";
  writeListBytes(file, old);
  std::filesystem::create_hard_link(file, link);
  const std::string cut = fresh.substr(0, old.size());
  // Killed where the copy passes the size of the old content (the save's record, a little
  // smaller, is written before).
  const auto killedSave = [&] {
    ASSERT_EQ(test::KilledPastFileSize(old.size(),
                                       [&] {
                                         QLockFile lock(QString::fromStdString(file.string() + ".lock"));
                                         lock.lock();
                                         files::replaceFileSafely(file, [&](int fd) {
                                           return test::WritePastFileSizeLimit(fd, fresh);
                                         });
                                       }),
              SIGXFSZ);
    ASSERT_EQ(readListBytes(file), cut);
  };
  killedSave();
  PatientList desk(file);
  LinesLog log;
  desk.setLog(&log);
  ASSERT_TRUE(desk.ReadPatientList());
  EXPECT_EQ(desk.rowCount(), 200);
  EXPECT_EQ(readListBytes(file), old);
  EXPECT_EQ(readListBytes(link), old);
  // The new content the killed save held is in the list no more: each of its lines is named.
  ASSERT_EQ(log.kept.size(), 1002) << log.kept.mid(0, 3).join('\n').toStdString();
  EXPECT_TRUE(log.kept[0].contains("was put back")) << log.kept[0].toStdString();
  EXPECT_TRUE(log.kept[1].endsWith("the 1000 line(s) below it held are not in the list:")) << log.kept[1].toStdString();
  EXPECT_EQ(log.kept[2], "Not saved, cut off: N0^NEW^^^^^^N^^^^^");

  killedSave();
  const std::string his = "H1^HIS^^^^^^N^^^^^\r\n";
  writeAside(file, cut + his);
  log.kept.clear();
  ASSERT_TRUE(desk.ReadPatientList());
  EXPECT_EQ(readListBytes(file), cut + his);
  std::vector<std::filesystem::path> keptAside;
  for (const auto& e : std::filesystem::directory_iterator(folders.data()))
    if (e.path().filename().string().rfind("PatientList.txt.kept-", 0) == 0) keptAside.push_back(e.path());
  ASSERT_EQ(keptAside.size(), 1u);
  EXPECT_EQ(readListBytes(keptAside[0]), old);
  ASSERT_GE(log.kept.size(), 2) << log.kept.join('\n').toStdString();
  EXPECT_TRUE(log.kept[0].contains(QString::fromStdString(keptAside[0].string()))) << log.kept[0].toStdString();
  EXPECT_TRUE(log.kept[1].startsWith("A save of ")) << log.kept[1].toStdString();
}

// A desk killed after it wrote its new list aside and before it put it in place leaves the list
// whole: the next reading says the save was cut off, with the exams it held that the list lacks.
TEST(PatientList, ASaveCutOffBeforeItsSwapIsLoggedWithTheExamsItHeld) {
  test::TempDir dir;
  const auto file = dir / "PatientList.txt";
  const std::string p1 = "P1^ONE^A^^M^^1^N^^^^^\r\n", p2 = "P2^TWO\r\n";
  writeListBytes(file, p1 + p2);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const auto aside = dir / (".PatientList.txt.tmp-save" + std::to_string(gone) + "-AbC123");
  // The short line as a save writes it back, and the exam the killed desk saved.
  writeListBytes(aside, p1 + "P2^TWO^^^^^^^^^^^\r\nB3^NEW^Typed^^F^^3^N^^^^^\r\n");
  PatientList desk(file);
  LinesLog log;
  desk.setLog(&log);
  ASSERT_TRUE(desk.ReadPatientList());
  EXPECT_EQ(log.kept, QStringList({QStringLiteral("A save of %1 was cut off before it was put in place (its program "
                                                  "ended); the 1 line(s) below it held are not in the list:")
                                       .arg(QString::fromStdString(file.string())),
                                   "Not saved, cut off: B3^NEW^Typed^^F^^3^N^^^^^"}));
  EXPECT_TRUE(log.lines.contains(log.kept.value(0)) && log.lines.contains(log.kept.value(1)))
      << log.lines.join('\n').toStdString();
  EXPECT_FALSE(std::filesystem::exists(aside));
  EXPECT_EQ(readListBytes(file), p1 + p2);
  EXPECT_EQ(desk.rowCount(), 2);
  log.kept.clear();
  ASSERT_TRUE(desk.ReadPatientList());
  EXPECT_TRUE(log.kept.isEmpty()) << log.kept.join('\n').toStdString();
}

// Runs a desk's save of `edit` over row `row` in a child, stopped at each system call and killed
// at the first `killNow` picks. False where it could not be watched so or was never killed.
using SyscallPick = std::function<bool(pid_t child, const __ptrace_syscall_info& call)>;
bool saveKilledAt(const std::filesystem::path& file, int row, const ExamRow& edit, const SyscallPick& killNow) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    PatientList desk(file);
    desk.ReadPatientList();
    desk.setRow(row, edit);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    desk.SaveFile();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool killed = false;
  for (int signal = 0;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0 || ::waitpid(child, &status, 0) != child) break;
    if (!WIFSTOPPED(status)) break;
    signal = WSTOPSIG(status) == (SIGTRAP | 0x80) || WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
    if (signal != 0 || WSTOPSIG(status) == SIGSTOP) continue;
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) continue;
    if (!killed && killNow(child, info)) {
      ::kill(child, SIGKILL);
      killed = true;
    }
  }
  ::waitpid(child, &status, 0);
  return killed;
}

// Killed at the swap that puts its new list in place: as the swap starts, or once it is made.
bool saveKilledAtSwap(const std::filesystem::path& file, int row, const ExamRow& edit, bool swapMade) {
  bool swapping = false;
  return saveKilledAt(file, row, edit, [&](pid_t, const __ptrace_syscall_info& info) {
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_renameat2 && info.entry.args[4] == RENAME_EXCHANGE)
      swapping = true;
    return swapping && (swapMade ? info.op == PTRACE_SYSCALL_INFO_EXIT && info.exit.rval == 0
                                 : info.op == PTRACE_SYSCALL_INFO_ENTRY);
  });
}

// Killed as it starts to remove a file whose name holds `mark`.
bool saveKilledRemoving(const std::filesystem::path& file, int row, const ExamRow& edit, const std::string& mark) {
  return saveKilledAt(file, row, edit, [&](pid_t child, const __ptrace_syscall_info& info) {
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || (info.entry.nr != SYS_unlink && info.entry.nr != SYS_unlinkat))
      return false;
    const auto address = info.entry.nr == SYS_unlink ? info.entry.args[0] : info.entry.args[1];
    char name[4096] = {};
    const int mem = ::open(("/proc/" + std::to_string(child) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return false;
    const ssize_t n = ::pread(mem, name, sizeof name - 1, static_cast<off_t>(address));
    ::close(mem);
    return n > 0 && std::string(name).find(mark) != std::string::npos;
  });
}

// A desk killed at the swap of its save, before it was made, lost its edit: the next reading names
// the edited line as not saved. Killed once it was made, the edit is in the list and the hidden
// file left holds the old list: the next reading removes it and says the save went in, naming no
// line (never the one from before the edit) for retyping.
TEST(PatientList, ASaveKilledAtItsSwapIsLoggedAsSavedOnlyOnceTheSwapWasMade) {
  for (const bool swapMade : {false, true}) {
    SCOPED_TRACE(swapMade ? "killed after the swap" : "killed before the swap");
    test::TempDir dir;
    const auto file = dir / "PatientList.txt";
    const std::string d2 = "D2^BETA^ANN^^F^^2^N^^^^^\r\n";
    const std::string before = "D1^ALPHA^BOB^^M^^1^N^^^^^\r\n" + d2 + "D3^GAMMA^CAT^^F^^3^N^^^^^\r\n";
    writeListBytes(file, before);
    ExamRow edit = PatientList::Normalized(QString::fromStdString(d2.substr(0, d2.size() - 2)).split('^'));
    edit[MiddleName] = "KILLED";
    ASSERT_TRUE(saveKilledAtSwap(file, 1, edit, swapMade));
    const std::string after =
        "D1^ALPHA^BOB^^M^^1^N^^^^^\r\nD2^BETA^ANN^KILLED^F^^2^N^^^^^\r\nD3^GAMMA^CAT^^F^^3^N^^^^^\r\n";
    PatientList desk(file);
    LinesLog log;
    desk.setLog(&log);
    ASSERT_TRUE(desk.ReadPatientList());
    const QString list = QString::fromStdString(file.string());
    if (swapMade) {
      EXPECT_EQ(readListBytes(file), after);
      ASSERT_EQ(log.kept.size(), 1) << log.kept.join('\n').toStdString();
      EXPECT_TRUE(log.kept[0].startsWith(QStringLiteral("A save of %1 was put in place before its program ended; the "
                                                        "old list it left beside it, .PatientList.txt.tmp-save")
                                             .arg(list)))
          << log.kept[0].toStdString();
    } else {
      EXPECT_EQ(readListBytes(file), before);
      EXPECT_EQ(log.kept,
                QStringList({QStringLiteral("A save of %1 was cut off before it was put in place (its "
                                            "program ended); the 1 line(s) below it held are not in the list:")
                                 .arg(list),
                             "Not saved, cut off: D2^BETA^ANN^KILLED^F^^2^N^^^^^"}));
    }
    EXPECT_TRUE(log.lines.contains(log.kept.value(0))) << log.lines.join('\n').toStdString();
    // Nothing is left beside the list but its lock, and a second reading logs nothing.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_TRUE(e.path().filename() == "PatientList.txt" || e.path().filename() == "PatientList.txt.lock")
          << e.path();
    log.kept.clear();
    ASSERT_TRUE(desk.ReadPatientList());
    EXPECT_TRUE(log.kept.isEmpty()) << log.kept.join('\n').toStdString();
  }
}

// A desk killed after its save wrote the list whole, before it cleared up after itself (the old
// content a save in place keeps aside, or the record of its save), finds the edit in the list
// at the next reading, which says the save went in, and nothing left beside the list.
TEST(PatientList, ASaveKilledAfterItWroteTheListWholeIsLoggedAsSaved) {
  const struct {
    const char* name;
    bool inPlace;  // a list with a second link is written in place
    const char* removing;
  } cases[] = {{"in place, removing the old content it kept", true, ".tmp-keep"},
               {"in place, removing its record", true, ".saving"},
               {"renamed, removing its record", false, ".saving"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempSuiteFolders folders;
    std::filesystem::create_directories(folders.data());
    const auto file = folders.data() / "PatientList.txt";
    const std::string before = "D1^ALPHA^BOB^^M^^1^N^^^^^\r\nD2^BETA^ANN^^F^^2^N^^^^^\r\n";
    writeListBytes(file, before);
    if (c.inPlace) std::filesystem::create_hard_link(file, folders.data() / "linked.txt");
    ExamRow edit{"D2", "BETA", "ANN", "KILLED", "F", "", "2", "N", "", "", "", ""};
    ASSERT_TRUE(saveKilledRemoving(file, 1, edit, c.removing));
    const std::string after = "D1^ALPHA^BOB^^M^^1^N^^^^^\r\nD2^BETA^ANN^KILLED^F^^2^N^^^^^\r\n";
    ASSERT_EQ(readListBytes(file), after);
    PatientList desk(file);
    LinesLog log;
    desk.setLog(&log);
    ASSERT_TRUE(desk.ReadPatientList());
    EXPECT_EQ(readListBytes(file), after);
    EXPECT_EQ(log.kept, QStringList{QStringLiteral("A save of %1 was put in place before its program ended; the list "
                                                   "holds what it saved.")
                                        .arg(QString::fromStdString(file.string()))});
    EXPECT_TRUE(log.lines.contains(log.kept.value(0))) << log.lines.join('\n').toStdString();
    for (const auto& e : std::filesystem::directory_iterator(folders.data()))
      if (e.is_regular_file())
        EXPECT_TRUE(e.path().filename() == "PatientList.txt" || e.path().filename() == "PatientList.txt.lock" ||
                    e.path().filename() == "linked.txt")
            << e.path();
    log.kept.clear();
    ASSERT_TRUE(desk.ReadPatientList());
    EXPECT_TRUE(log.kept.isEmpty()) << log.kept.join('\n').toStdString();
  }
}

// A reading meets no list that a save is writing in place: it waits for the lock the save holds
// (here an outside program's, an empty PatientList.txt.lock) and reads the list the save left.
TEST(PatientList, AReadingWaitsForTheSaveThatHoldsTheListsLock) {
  test::TempDir dir;
  const auto file = dir / "PatientList.txt", lockFile = dir / "PatientList.txt.lock";
  std::string whole;
  for (int i = 0; i < 30; ++i) whole += "P" + std::to_string(i) + "^WHOLE^^^^^^N^^^^^\r\n";
  writeListBytes(file, whole);
  const int held = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(held, 0);
  ::close(held);
  // The save has cut the list and copied a part back in.
  writeListBytes(file, whole.substr(0, whole.size() / 3));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(watch, lockFile.c_str(), IN_OPEN), 0);
  PatientList reader(file);
  std::atomic<bool> done{false};
  std::thread reading([&] {
    reader.ReadPatientList();
    done = true;
  });
  // The reader looks into the lock file (to tell whether its holder is gone), or it is done.
  EXPECT_TRUE(test::waitUntil([&] {
    char events[4096];
    return ::read(watch, events, sizeof events) > 0 || done;
  }));
  writeListBytes(file, whole);
  std::filesystem::remove(lockFile);
  reading.join();
  ::close(watch);
  EXPECT_EQ(reader.rowCount(), 30);
}

// The window lets pending events through while it logs (a query, the minute's refresh), so a
// reading may start inside a reading or a save of the same thread: it reads at once, under the
// lock the other holds, and neither leaves a row twice.
TEST(PatientList, AReadingInsideAnotherOfTheSameThreadReadsAtOnceAndWhole) {
  class PumpingLog : public LinesLog {
   public:
    void AddLogLine(const QString& text) override {
      LinesLog::AddLogLine(text);
      if (!list || inside) return;
      inside = true;
      nestedRead = list->ReadPatientList();
      inside = false;
    }
    PatientList* list = nullptr;
    bool inside = false;
    std::optional<bool> nestedRead;
  };
  test::TempDir dir;
  PatientList list(dir / "PatientList.txt");
  writeListBytes(list.path(), "P1^A^^^^^1^N^^^^^\r\nC:\\notes\r\nP2^B^^^^^2^N^^^^^\r\n");
  PumpingLog log;
  log.list = &list;
  list.setLog(&log);
  ASSERT_TRUE(list.ReadPatientList());
  EXPECT_EQ(log.nestedRead, true);
  EXPECT_EQ(list.rowCount(), 2);
  // A save that logs (a value Windows-1252 lacks) reads inside it too.
  log.nestedRead.reset();
  list.addRow({"P3", "\u0394"});
  ASSERT_TRUE(list.SaveFile());
  EXPECT_EQ(log.nestedRead, true);
  EXPECT_EQ(list.rowCount(), 3);
}

// A save over a list that others own or link to keeps the owner, group, mode and every link.
TEST(PatientList, ASaveKeepsOwnerGroupModeAndLinks) {
  test::TempDir dir;
  const auto file = dir / "PatientList.txt";
  writeListBytes(file, "P1^ONE^^^^^1^N^^^^^\r\n");
  ASSERT_EQ(::chown(file.c_str(), 1, 1), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  std::filesystem::create_hard_link(file, dir / "linked.txt");
  std::filesystem::create_symlink(file, dir / "through.txt");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  for (const char* name : {"PatientList.txt", "through.txt"}) {
    SCOPED_TRACE(name);
    PatientList list(dir / name);
    ASSERT_TRUE(list.ReadPatientList());
    list.addRow({QString::fromLatin1(name)});
    ASSERT_TRUE(list.SaveFile());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_uid, 1u);
    EXPECT_EQ(after.st_gid, 1u);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "through.txt"));
    EXPECT_EQ(readListBytes(dir / "linked.txt"), readListBytes(file));
    EXPECT_NE(readListBytes(file).find(std::string(name) + "^"), std::string::npos);
  }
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
