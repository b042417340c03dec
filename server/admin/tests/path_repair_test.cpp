// Image path repair: the drive-location pass in committed chunks with its stop and its refusals,
// "Update Loc." and "Update Image Path" over the browse grid, on both backends.
#include "AdminTestSupport.h"
#include "server/service/ArchivePaths.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tavren;
using namespace tavren::server;
using admin::Maintenance;

namespace {

TEST(RepairedImagePath, TheImagesFolderRules) {
  struct Case {
    const char* stored;
    const char* drive;
    const char* expected;  // nullptr: left alone
  } cases[] = {
      {"D:\\IMAGES\\2026\\a.dcm", "E:\\", nullptr},
      {"D:\\images\\2026\\a.dcm", "E:\\", "E:\\IMAGES\\images\\2026\\a.dcm"},  // case-sensitive
      {"a.dcm", "E:\\", "E:\\IMAGES\\"},                                        // no "\": nothing remains
      {"D:\\IMAGES\\IMAGES\\2026\\a.dcm", "E:\\", "E:\\IMAGES\\2026\\a.dcm"},
      // A server drive that is the images folder itself gets no second one.
      {"D:\\IMAGES\\IMAGES\\2026\\a.dcm", "E:\\IMAGES\\", "E:\\IMAGES\\2026\\a.dcm"},
      {"D:\\x\\2026\\a.dcm", "E:\\IMAGES\\", "E:\\IMAGES\\x\\2026\\a.dcm"},
  };
  for (const Case& c : cases) {
    const auto got = Maintenance::RepairedImagePath(QString::fromLatin1(c.stored), QString::fromLatin1(c.drive));
    if (!c.expected)
      EXPECT_EQ(got, std::nullopt) << c.stored;
    else
      EXPECT_EQ(got.value_or(QStringLiteral("<alone>")).toStdString(), c.expected) << c.stored;
  }
}

// "Fix Study Location" moves a stored name to the server drive as a retrieve reads it.
TEST(StoredPathOnDrive, FixStudyLocationsDriveReplacement) {
  const struct {
    const char* stored;
    const char* drive;
    const char* expected;
  } cases[] = {
      {"D:\\IMAGES\\2026\\a.dcm", "E:\\", "E:\\IMAGES\\2026\\a.dcm"},
      {"D:\\IMAGES\\2026\\a.dcm", "E:\\IMAGES\\", "E:\\IMAGES\\2026\\a.dcm"},
      {"D:\\other\\a.dcm", "E:\\IMAGES\\", "E:\\IMAGES\\other\\a.dcm"},
      {"D:", "E:\\", "E:\\"},
      // A stored images folder in another case is not named twice.
      {"D:\\images\\2026\\a.dcm", "E:\\IMAGES\\", "E:\\IMAGES\\2026\\a.dcm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utilities::StoredPathOnDrive(QString::fromLatin1(c.stored), QString::fromLatin1(c.drive)).toStdString(),
              c.expected)
        << c.stored;
}

class PathRepairTest : public test::AdminTest {
 protected:
  QString filename(const QString& uid) {
    db::Cursor c = db().exec(db::Statement(QStringLiteral("SELECT Filename FROM ImageTable WHERE InstanceUID = ?"), {uid}));
    if (!c.next()) return QStringLiteral("<no row>");
    return c.isNull(QStringLiteral("Filename")) ? QStringLiteral("<null>") : c.text(QStringLiteral("Filename"));
  }
  void imageRow(const QString& uid, const QVariant& file) {
    exec(QStringLiteral("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, Filename) VALUES (?, 'S', ?)"), {uid, file});
  }
};

TEST_P(PathRepairTest, DriveLocationPassRewritesLogsAndRefuses) {
  if (!ready()) return;
  imageRow(QStringLiteral("1"), QStringLiteral("D:\\IMAGES\\2026\\a.dcm"));
  imageRow(QStringLiteral("2"), QStringLiteral("D:"));  // shorter than four: the root alone
  imageRow(QStringLiteral("3"), QVariant(QMetaType(QMetaType::QString)));
  imageRow(QStringLiteral("4"), QStringLiteral("D:\\..\\..\\etc\\passwd"));
  imageRow(QStringLiteral("5"), QStringLiteral("D:\\IMAGES\\O'NEIL\\b.dcm"));

  // A root that leaves its drive is refused before any row.
  model->txtNewDriveLocation = QStringLiteral("E:\\..\\");
  admin::EditOutcome out = model->cmdUpdateDriveLoc_Click();
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message, "Not a location on a drive: E:\\..\\");
  EXPECT_EQ(filename(QStringLiteral("1")), "D:\\IMAGES\\2026\\a.dcm");

  bool stop = true;  // cleared by the pass at its start
  model->StopConnectionFlag = &stop;
  model->ChunkRows = 2;
  std::vector<std::pair<int, int>> progress;
  model->Progress = [&](int done, int total) { progress.emplace_back(done, total); };
  model->txtNewDriveLocation = QStringLiteral("E:\\");
  out = model->cmdUpdateDriveLoc_Click();
  EXPECT_TRUE(out.ok) << out.message.toStdString();
  EXPECT_EQ(out.message, "done.");
  EXPECT_FALSE(out.stopped);
  EXPECT_EQ(out.rows, 3);
  EXPECT_EQ(filename(QStringLiteral("1")), "E:\\IMAGES\\2026\\a.dcm");
  EXPECT_EQ(filename(QStringLiteral("2")), "E:\\");
  EXPECT_EQ(filename(QStringLiteral("3")), "<null>");
  EXPECT_EQ(filename(QStringLiteral("4")), "D:\\..\\..\\etc\\passwd");
  EXPECT_EQ(filename(QStringLiteral("5")), "E:\\IMAGES\\O'NEIL\\b.dcm");
  EXPECT_EQ(out.skipped.size(), 2);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{2, 5}, {4, 5}, {5, 5}}));
  const QString logged = log.logText();
  EXPECT_TRUE(logged.contains(QStringLiteral("E:\\IMAGES\\2026\\a.dcm")));
  EXPECT_TRUE(logged.contains(QStringLiteral("No Filename, row left alone: 3")));
  EXPECT_TRUE(logged.contains(QStringLiteral("leaves its drive: E:\\..\\..\\etc\\passwd")));

  // "Stop Connection" pressed while the first chunk's messages run: the later rows stay.
  model->DoEvents = [&] { stop = true; };
  model->txtNewDriveLocation = QStringLiteral("F:\\");
  out = model->cmdUpdateDriveLoc_Click();
  EXPECT_TRUE(out.stopped);
  EXPECT_FALSE(stop);
  EXPECT_EQ(out.message, "done.");
  EXPECT_EQ(filename(QStringLiteral("1")), "F:\\IMAGES\\2026\\a.dcm");
  EXPECT_EQ(filename(QStringLiteral("2")), "F:\\");
  EXPECT_EQ(filename(QStringLiteral("5")), "E:\\IMAGES\\O'NEIL\\b.dcm");
}

TEST_P(PathRepairTest, UpdateLocAndUpdateImagePath) {
  if (!ready()) return;
  model->txtInstanceUID = QStringLiteral("9");
  model->txtFileLocation = QString();
  EXPECT_TRUE(model->cmdUpdateLocation_Click().nothing);
  model->txtFileLocation = QStringLiteral("E:\\IMAGES\\x.dcm");
  EXPECT_EQ(model->cmdUpdateLocation_Click().message, "InstanceUID UID not Found");

  patient(QStringLiteral("P1"), QStringLiteral("ROE"));
  study(QStringLiteral("1.1"), QStringLiteral("P1"), QDate(2026, 3, 1));
  series(QStringLiteral("1.1.1"), QStringLiteral("1.1"), QStringLiteral("CT"));
  image(QStringLiteral("1.1.1.1"), QStringLiteral("1.1.1"), QStringLiteral("1"), QStringLiteral("D:\\IMAGES\\2026\\a.dcm"));
  image(QStringLiteral("1.1.1.2"), QStringLiteral("1.1.1"), QStringLiteral("2"), QStringLiteral("D:\\images\\2026\\b.dcm"));
  image(QStringLiteral("1.1.1.3"), QStringLiteral("1.1.1"), QStringLiteral("3"),
        QStringLiteral("D:\\IMAGES\\IMAGES\\2026\\c.dcm"));
  study(QStringLiteral("1.2"), QStringLiteral("P1"), QDate(2026, 3, 2));
  series(QStringLiteral("1.2.1"), QStringLiteral("1.2"), QStringLiteral("MR"));
  image(QStringLiteral("1.2.1.1"), QStringLiteral("1.2.1"), QStringLiteral("1"), QStringLiteral("nobackslash.dcm"));
  // A typed path must lead to the image's file: one where nothing lies, or one that leaves its
  // drive, is refused and the stored name stays.
  model->txtInstanceUID = QStringLiteral("1.1.1.1");
  EXPECT_EQ(model->cmdUpdateLocation_Click().message,
            "No image file at E:\\IMAGES\\x.dcm: a retrieve would find nothing there. Nothing was changed.");
  model->txtFileLocation = QStringLiteral("E:\\..\\..\\x.dcm");
  EXPECT_EQ(model->cmdUpdateLocation_Click().message, "Not changed, the new name leaves its drive: E:\\..\\..\\x.dcm");
  EXPECT_EQ(filename(QStringLiteral("1.1.1.1")), "D:\\IMAGES\\2026\\a.dcm");
  std::filesystem::create_directories(folders_.data() / "drives" / "E" / "IMAGES");
  std::ofstream(folders_.data() / "drives" / "E" / "IMAGES" / "x.dcm") << "image";
  model->txtFileLocation = QStringLiteral("E:\\IMAGES\\x.dcm");
  EXPECT_EQ(model->cmdUpdateLocation_Click().message, "DONE.");
  EXPECT_EQ(filename(QStringLiteral("1.1.1.1")), "E:\\IMAGES\\x.dcm");

  // An empty browse grid: nothing changes, nothing is said.
  serverSettings().changeText(Setting::txtDrive, "G:\\");
  admin::EditOutcome out = model->cmdUpdatePath_Click();
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.rows, 0);
  EXPECT_TRUE(out.message.isEmpty());

  model->filter.AllDates = true;
  model->Search_Exam(true);
  ASSERT_EQ(model->fgridPacs.rowCount(), 3);
  out = model->cmdUpdatePath_Click();
  EXPECT_TRUE(out.ok) << out.message.toStdString();
  EXPECT_TRUE(out.message.isEmpty());
  EXPECT_EQ(out.rows, 3);
  EXPECT_EQ(filename(QStringLiteral("1.1.1.1")), "E:\\IMAGES\\x.dcm");  // one \IMAGES\: left alone
  EXPECT_EQ(filename(QStringLiteral("1.1.1.2")), "G:\\IMAGES\\images\\2026\\b.dcm");
  EXPECT_EQ(filename(QStringLiteral("1.1.1.3")), "G:\\IMAGES\\2026\\c.dcm");
  EXPECT_EQ(filename(QStringLiteral("1.2.1.1")), "G:\\IMAGES\\");
  EXPECT_TRUE(log.logText().contains(QStringLiteral("D:\\IMAGES\\IMAGES\\2026\\c.dcm")));
  // The browser stays on the last study, series and image.
  EXPECT_EQ(model->txtInstanceUID, model->fgridPacs.cell(2, 3) == "1.2" ? "1.2.1.1" : "1.1.1.3");
}

INSTANTIATE_TEST_SUITE_P(Db, PathRepairTest, test::allBackends(), test::backendName);

}  // namespace
