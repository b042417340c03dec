// Person-name splitting and the text helpers of the earlier releases, against the current ones.
#include "ReleaseTestSupport.h"
#include "platform/files/DriveMap.h"
#include "platform/testing/TestSupport.h"
#include "server/service/ArchivePaths.h"
#include "server/service/ServerLog.h"
#include "server/service/TextHelpers.h"
#include "server/service/WhereBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// Checks name splitting and the text, SQL and path helpers under the current release and under
// chosen earlier ones. Most tests hold their expected results in a table or beside the call, and
// run the same inputs once per release. A ScopedRelease picks the release for the block it stands
// in, so the result of a helper depends on which guard is alive at the call. That is why blocks
// and loops end one guard before the next begins, and why a check placed after a block speaks for
// the current release again.
struct NameRow {
  const char* name;
  const char* title;
  const char* first;
  const char* middle;
  const char* last;
};

// Splits under whichever release is selected at the call, so the caller sets the guard first. It
// compares four parts and leaves out extra, which a caller must check itself. The trace names the
// row, because a failure is reported at the lines below, which are shared by all rows.
void expectSplit(const NameRow& row) {
  SCOPED_TRACE(row.name);
  const PersonNameParts p = Utilities::SplitPersonName(QString::fromUtf8(row.name));
  EXPECT_EQ(p.title, row.title);
  EXPECT_EQ(p.first, row.first);
  EXPECT_EQ(p.middle, row.middle);
  EXPECT_EQ(p.last, row.last);
}

// The rows every earlier release splits alike. Quotes stay single: names are stored as received.
const NameRow kAllReleases[] = {
    {"ALDER^BEN", "", "BEN", "", "ALDER"},
    {"ALDER^BEN^CARL", "", "BEN", "CARL", "ALDER"},
    {"ALDER^BEN^CARL^DR^JR", "", "BEN CARL", "DR", "ALDER"},
    {"ALDER^BEN^^DR", "", "BEN", "DR", "ALDER"},
    {"Alder, Ben^Carl^Dr", "Dr", "Ben", "Carl", "Alder"},
    {"Alder, Ben^Carl^Dr^IV", "Dr", "Ben", "Carl", "Alder"},  // the comma form keeps a fourth part out
    {"O'Alder^Ivo", "", "Ivo", "", "O'Alder"},
    {"Ben Carl ALDER", "", "Ben Carl", "", "ALDER"},
    {"Ben  ALDER", "", "Ben", "", "ALDER"},
    {"Alder Ben", "", "Ben", "", "Alder"},
    {"BEN ALDER", "", "ALDER", "", "BEN"},
    {"Alder, Ben", "", "Ben", "", "Alder"},
    {"Alder,Ben", "", "Ben", "", "Alder"},
    {"Zorlan", "", "", "", "Zorlan"},
    {"", "", "", "", ""},
    {"ALDER^", "", "", "", "ALDER"},
    {"ALDER,", "", "", "", "ALDER"},
    // Underscores are the current release's separator only.
    {"ALDER_BEN", "", "", "", "ALDER_BEN"},
};

// Runs the common rows under each release, then the one input on which they part.
TEST(EarlierNames, SplitTableOfEachRelease) {
  for (const char* release : {"2014", "2016", "2021"}) {
    SCOPED_TRACE(release);
    test::ScopedRelease as(QString::fromLatin1(release));
    for (const NameRow& row : kAllReleases) expectSplit(row);
    // 2021 takes a leading number out of the name: 12345 goes to extra and shows in brackets
    // before the last name, and the remaining parts move up by one. 2014 and 2016 read the same
    // text as a plain last^first^middle, so ALDER becomes the first name and extra stays empty.
    if (QLatin1String(release) == QLatin1String("2021")) {
      expectSplit({"12345^ALDER^BEN", "", "BEN", "", "(12345) ALDER"});
      EXPECT_EQ(Utilities::SplitPersonName(QStringLiteral("12345^ALDER^BEN")).extra, "12345");
    } else {
      expectSplit({"12345^ALDER^BEN", "", "ALDER", "BEN", "12345"});
      EXPECT_EQ(Utilities::SplitPersonName(QStringLiteral("12345^ALDER^BEN")).extra, "");
    }
  }
  // The current release again: underscores split.
  EXPECT_EQ(Utilities::SplitPersonName(QStringLiteral("ALDER_BEN")).first, "BEN");
}

// A missing name is std::nullopt, not an empty text. It gives empty parts with the log on or off;
// only the log line depends on the switch.
TEST(EarlierNames, NullNameLogsNoNameWhileTheLogIsOn) {
  for (const char* release : {"2014", "2016", "2021"}) {
    test::ScopedRelease as(QString::fromLatin1(release));
    // A new log for each release lets the whole text be compared, so a line written twice would
    // fail as well.
    ServerLog log;
    log.setEnableLog(false);
    const PersonNameParts off = Utilities::SplitPersonName(std::nullopt, &log);
    EXPECT_TRUE(off.last.isEmpty() && off.first.isEmpty() && off.extra.isEmpty());
    EXPECT_EQ(log.logText(), "");
    log.setEnableLog(true);
    Utilities::SplitPersonName(std::nullopt, &log);
    EXPECT_EQ(log.logText(), "No Name.\n") << release;
  }
}

// The current release turns each blank, dot, colon, slash and quote into one underscore, outer
// blanks included: two blanks before "a b.c" give two leading underscores. 2014 trims first, so
// the same input gives a_b_c and three blanks give an empty name.
TEST(EarlierHelpers, SafeFileNameAndQuoteSQL) {
  const struct {
    const char* in;
    const char* current;
    const char* r2014;
  } safe[] = {
      {"  a b.c  ", "__a_b_c__", "a_b_c"},
      {"   ", "___", ""},
      {"a:b/c", "a_b_c", "a_b_c"},
      {"x'y", "x_y", "x_y"},
  };
  for (const auto& c : safe) EXPECT_EQ(Utilities::SafeFileName(c.in), c.current) << c.in;
  // A quote is doubled here, which keeps it in an SQL literal; 2014 drops it instead, so x'y
  // becomes xy and the value itself changes.
  EXPECT_EQ(Utilities::QuoteSQL("x'y"), "x''y");
  {
    test::ScopedRelease as(QStringLiteral("2014"));
    for (const auto& c : safe) EXPECT_EQ(Utilities::SafeFileName(c.in), c.r2014) << c.in;
    EXPECT_EQ(Utilities::QuoteSQL("x'y"), "xy");
  }
  // These two releases share the current column, so 2014 alone needs expectations of its own.
  for (const char* release : {"2016", "2021"}) {
    test::ScopedRelease as(QString::fromLatin1(release));
    for (const auto& c : safe) EXPECT_EQ(Utilities::SafeFileName(c.in), c.current) << c.in;
    EXPECT_EQ(Utilities::QuoteSQL("x'y"), "x''y");
  }
}

// The same parts are joined twice, and only the patient folder differs. The quote in O'Alder 7
// becomes two underscores now and vanishes in 2014; the blank becomes one underscore in both. The
// file name is the instance number padded to 0001, followed directly by 1_2_3.
TEST(EarlierHelpers, QuoteInPatientIDFolder) {
  ImagePathParts parts;
  parts.studyDate = QDate(2014, 3, 7);
  parts.modality = QStringLiteral("CT");
  parts.patientID = QStringLiteral("O'Alder 7");
  parts.studyUID = QStringLiteral("1.2");
  parts.seriesNumber = QStringLiteral("1");
  parts.instanceNumber = QStringLiteral("1");
  parts.sopInstanceUID = QStringLiteral("1.2.3");
  EXPECT_EQ(Utilities::RelativeImagePath(parts), "2014\\CT\\3_7_2014\\O__Alder_7\\1_2\\1\\00011_2_3");
  test::ScopedRelease as(QStringLiteral("2014"));
  EXPECT_EQ(Utilities::RelativeImagePath(parts), "2014\\CT\\3_7_2014\\OAlder_7\\1_2\\1\\00011_2_3");
}

TEST(EarlierHelpers, AddLikeConditionOf2014MatchesAlwaysWithLike) {
  const db::Dialect sqlite(db::Backend::SQLite);
  // Starts a new clause for each call, with before standing for conditions already written. It
  // also expects true each time, even for an empty value that adds nothing.
  const auto where = [&](const QString& value, const QString& before = QString()) {
    WhereClause w;
    w.text = before;
    EXPECT_TRUE(Utilities::AddMatchCondition(w, sqlite, "PatientID", MatchValue::of(value)));
    return w;
  };
  EXPECT_EQ(where("123").text, "WHERE " + sqlite.textEquals("PatientID"));
  {
    // 2014 uses LIKE even for a value without a wildcard. The value is carried beside the text in
    // values, where * has become %: 12* is bound as 12%.
    test::ScopedRelease as(QStringLiteral("2014"));
    const WhereClause plain = where("123");
    EXPECT_EQ(plain.text, "WHERE " + sqlite.textLike("PatientID"));
    EXPECT_EQ(plain.values, QVariantList({"123"}));
    EXPECT_EQ(where("12*").values, QVariantList({"12%"}));
    // An empty value sets no condition, so not even the word WHERE may appear.
    EXPECT_EQ(where("").text, "");
    // A clause that already has text is continued with AND; a second WHERE would make the
    // statement invalid.
    EXPECT_EQ(where("1", "WHERE x = 1").text, "WHERE x = 1 AND " + sqlite.textLike("PatientID"));
    // Person names: the release's own split, every part with LIKE.
    WhereClause names;
    // The number is not taken out here, so 12345 is matched against the last name. The values
    // stand in the same order as the conditions: last, first, middle.
    ASSERT_TRUE(Utilities::AddNameCondition(names, sqlite, "Name", QString("12345^ALDER^BEN")));
    EXPECT_EQ(names.text, "WHERE " + sqlite.textLike("Name_last") + " AND " + sqlite.textLike("Name_first") +
                              " AND " + sqlite.textLike("Name_middle"));
    EXPECT_EQ(names.values, QVariantList({"12345", "ALDER", "BEN"}));
  }
  test::ScopedRelease as(QStringLiteral("2016"));
  EXPECT_EQ(where("123").text, "WHERE " + sqlite.textEquals("PatientID"));
}

TEST(EarlierHelpers, ResolveImageLocation) {
  const Utilities::LocationFolders folders{QString(), QString(), QStringLiteral("E:\\")};
  // Answers no to whatever it is asked, so the expected locations come from the texts alone and
  // not from files on the machine.
  const auto never = [](const QString&) { return false; };
  const QString stored = QStringLiteral("D:\\IMAGES\\2014\\1.dcm");
  {
    test::ScopedRelease as(QStringLiteral("2014"));
    // 2014 puts the drive setting in place of the stored drive and keeps the rest of the path.
    EXPECT_EQ(Utilities::ResolveImageLocation(stored, folders, 2026, nullptr, never), "E:\\IMAGES\\2014\\1.dcm");
    EXPECT_EQ(Utilities::ResolveImageLocation("D:\\", folders, 2026, nullptr, never), "E:\\");
    // A drive setting that is an images folder (the default) names that folder once.
    const struct {
      const char* drive;
      const char* stored;
      const char* found;
    } cases[] = {{"D:\\IMAGES\\", "D:\\IMAGES\\2026\\CT\\1.dcm", "D:\\IMAGES\\2026\\CT\\1.dcm"},
                 {"E:\\IMAGES\\", "D:\\IMAGES\\2026\\1.dcm", "E:\\IMAGES\\2026\\1.dcm"},
                 {"D:\\archive\\", "D:\\archive\\IMAGES\\2026\\1.dcm", "D:\\archive\\IMAGES\\2026\\1.dcm"},
                 {"E:\\archive\\", "D:\\IMAGES\\2026\\1.dcm", "E:\\archive\\IMAGES\\2026\\1.dcm"}};
    for (const auto& c : cases)
      EXPECT_EQ(Utilities::ResolveImageLocation(c.stored, {QString(), QString(), c.drive}, 2026, nullptr, never),
                c.found)
          << c.drive << " " << c.stored;
  }
  test::ScopedRelease as(QStringLiteral("2016"));
  // 2016 leaves the stored drive alone, although the same folders are passed in.
  EXPECT_EQ(Utilities::ResolveImageLocation(stored, folders, 2026, nullptr, never), stored);
}

// The argument is the path of a file: the folders above it are made, the last part is not. The
// result tells whether the file's folder is there at the end.
TEST(EarlierHelpers, MakeFolderPathWalksEveryLevel) {
  test::TempSuiteFolders folders;
  const fs::path root = files::driveRoot('D');
  fs::create_directories(root);
  // A plain file stands where the path D:\F\B needs a folder, so that level cannot be made.
  std::ofstream(root / "F") << "a file";
  for (const char* release : {"2014", "2016"}) {
    SCOPED_TRACE(release);
    test::ScopedRelease as(QString::fromLatin1(release));
    // Takes away what the previous release made, so each one starts from missing folders. F stays
    // for both.
    fs::remove_all(root / "A");
    EXPECT_TRUE(Utilities::MakeFolderPath("D:\\A\\B\\1.dcm"));
    EXPECT_TRUE(fs::is_directory(root / "A" / "B"));
    EXPECT_FALSE(fs::exists(root / "A" / "B" / "1.dcm"));
    // Again over the folders that exist now, and one level deeper.
    EXPECT_TRUE(Utilities::MakeFolderPath("D:\\A\\B\\C\\2.dcm"));
    EXPECT_TRUE(fs::is_directory(root / "A" / "B" / "C"));
    // A level that cannot be made is passed over; the path's folder is then missing.
    EXPECT_FALSE(Utilities::MakeFolderPath("D:\\F\\B\\1.dcm"));
    EXPECT_TRUE(fs::is_regular_file(root / "F"));
    // Levels that would leave the drive root are never made.
    EXPECT_FALSE(Utilities::MakeFolderPath("D:\\..\\..\\Outside\\1.dcm"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "Outside"));
    // Two steps up could end one or two levels above the root, depending on how far they are
    // followed, so both places are checked.
    EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / "Outside"));
    EXPECT_FALSE(Utilities::MakeFolderPath("1.dcm"));
  }
}

// A setting is matched whole after outer blanks are removed: " 2016 " is known, while "2014x" is
// not taken for 2014. Everything unknown falls back to the current release, whose name is empty.
TEST(EarlierReleasesSetting, KnownReleasesAndEverythingElse) {
  const struct {
    const char* setting;
    const char* name;
  } cases[] = {{"", ""}, {"2014", "2014"}, {" 2016 ", "2016"}, {"2021", "2021"},
               {"2099", ""}, {"x'", ""}, {"2014x", ""}, {"current", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(EarlierReleases::RoutinesFor(c.setting).name, c.name);
    const QString notice = EarlierReleases::DescribeSetting(c.setting);
    // Tests the first character, so it is true for the rows that expect a named release.
    if (*c.name) {
      EXPECT_TRUE(notice.startsWith(QStringLiteral("Running as the %1 release").arg(c.name))) << notice.toStdString();
    } else {
      EXPECT_TRUE(notice.startsWith("Running as the current release")) << notice.toStdString();
    }
    // The guard gets the raw setting, not the expected name, so selecting has to read it just as
    // RoutinesFor does.
    test::ScopedRelease as(QString::fromLatin1(c.setting));
    EXPECT_EQ(Release().name, c.name);
    EXPECT_EQ(EarlierReleases::ReleaseNotice(), notice);
    // For 2016 the suffix is " (2016 release)"; the current release adds nothing to the caption.
    EXPECT_EQ(EarlierReleases::CaptionSuffix(), *c.name ? QStringLiteral(" (%1 release)").arg(c.name) : QString());
  }
  EXPECT_TRUE(EarlierReleases::DescribeSetting("2099").contains("\"2099\", which is not 2014, 2016 or 2021"));
}

}  // namespace
