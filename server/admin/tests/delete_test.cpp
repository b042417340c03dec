// The delete commands: a study stored with storescu into the headless server and deleted with
// its files; the result delete with its history copy, on both backends.
#include "AdminTestSupport.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QDirIterator>

#include <fstream>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// Counts the files below root at any depth; folders do not count. A root that does not exist gives
// 0.
int filesUnder(const fs::path& root) {
  int n = 0;
  QDirIterator it(QString::fromStdString(root.string()), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++n;
  }
  return n;
}

// Builds the attribute object of an image recipe from name and value pairs; a name given twice
// keeps its last value.
QJsonObject attrs(std::initializer_list<std::pair<const char*, const char*>> list) {
  QJsonObject o;
  for (const auto& [k, v] : list) o[QString::fromLatin1(k)] = QString::fromUtf8(v);
  return o;
}

// Takes one server through the life of study 1.2.3: three images arrive over storescu, are deleted
// with their files, arrive again and are then removed piece by piece. The counts build on the
// steps before them, so the order of the blocks matters.
TEST(DeleteStudy, FilesAndRowsGoThePatientStaysAndTheStudyComesBack) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  serverSettings().load();
  // The free port must be in the settings before Form_Load, after which the core is expected to be
  // listening.
  serverSettings().changeText(Setting::Port, std::to_string(port));
  ServerCore::Options o;
  o.headless = true;
  ServerCore core(o);
  core.Form_Load();
  ASSERT_TRUE(core.isListening());

  std::vector<test::ImageRecipe> recipes;
  QStringList paths;
  const char* uids[][3] = {{"1.2.3.1", "2", "1.2.3.1.1"}, {"1.2.3.1", "2", "1.2.3.1.2"}, {"1.2.3.2", "3", "1.2.3.2.1"}};
  int n = 0;
  for (const auto& u : uids) {
    test::ImageRecipe r;
    r.file = folders.root() / ("in" + std::to_string(n++) + ".dcm");
    r.attrs = attrs({{"SeriesInstanceUID", u[0]}, {"SeriesNumber", u[1]}, {"SOPInstanceUID", u[2]}});
    recipes.push_back(r);
    paths << QString::fromStdString(r.file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders.root()));
  ASSERT_EQ(test::storeFiles(port, paths).exitCode, 0);
  // Counted once every received file has been replaced by its converted form.
  ASSERT_TRUE(test::settleConversions(core));

  db::Connection& db = *core.database().MainConnection();
  // No row gives -1, so a query that brings nothing back cannot match an expected 0.
  auto count = [&](const char* sql) {
    db::Cursor c = db.exec(db::Statement(QString::fromLatin1(sql)));
    return c.next() ? c.value(0).toInt() : -1;
  };
  // Stored paths begin with a drive, as in D:\IMAGES; the files of drive D lie under this folder.
  const fs::path archive = folders.data() / "drives" / "D";
  ASSERT_EQ(filesUnder(archive), 3);
  ASSERT_EQ(count("SELECT count(*) FROM SeriesTable"), 2);

  // A row whose stored path climbs out of the archive: the file outside stays.
  const fs::path outside = folders.root() / "outside.dcm";
  std::ofstream(outside) << "keep";
  ASSERT_TRUE(db.exec(db::Statement(QStringLiteral("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, Filename) "
                                                   "VALUES ('9.9', '1.2.3.2', ?)"),
                                    {QStringLiteral("D:\\..\\..\\..\\outside.dcm")}))
                  .ok());

  admin::Maintenance m(core.database(), core.log());
  // Lets a delete empty the receiver's LastStudyUID, so that it does not hold on to a study whose
  // rows are gone when the same images arrive again below.
  m.ClearLastStoredStudy = [&] { core.receiver().LastStudyUID.clear(); };
  const int patients = count("SELECT count(*) FROM PatientTable");
  const admin::DeleteOutcome r = m.DeleteStudyWithFiles(QStringLiteral("1.2.3"));
  EXPECT_TRUE(r.ok) << r.error.toStdString();
  // Four image rows but three removed files: the path of the fourth is refused and goes to
  // skipped. The outcome is still ok because the rows were deleted.
  EXPECT_EQ(r.files, 3);
  ASSERT_EQ(r.skipped.size(), 1);
  // A file left on disk is no "Done.": the rows went, the message lists what stays.
  EXPECT_FALSE(r.complete());
  EXPECT_TRUE(r.message.startsWith(QStringLiteral("Delete Study: the rows are deleted."))) << r.message.toStdString();
  EXPECT_TRUE(r.message.contains(QStringLiteral("outside.dcm")));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(filesUnder(archive), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM SeriesTable"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM StudyTable"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM PatientTable"), patients);

  // The same images again: the study row is written again.
  ASSERT_EQ(test::storeFiles(port, paths).exitCode, 0);
  ASSERT_TRUE(test::settleConversions(core));
  EXPECT_EQ(count("SELECT count(*) FROM StudyTable"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 3);

  // "Delete Series" with files, then "Delete Image", then the rows-only delete.
  admin::DeleteOutcome s = m.DeleteSeriesWithFiles(QStringLiteral("1.2.3.2"));
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.files, 1);
  EXPECT_EQ(count("SELECT count(*) FROM SeriesTable"), 1);
  EXPECT_EQ(filesUnder(archive), 2);
  // An unknown series counts as success with nothing removed, unlike an unknown study, whose
  // delete returns ok = false.
  EXPECT_TRUE(m.DeleteSeriesWithFiles(QStringLiteral("no.such")).ok);
  EXPECT_EQ(filesUnder(archive), 2);

  m.txtSeriesUID = QStringLiteral("1.2.3.1");
  m.LoadImageGrid();
  // The series holds two images, so the grid's count takes in one row besides them; after one
  // image is deleted below it is 2.
  ASSERT_EQ(m.GridImages.rowCount(), 3);
  // Loading the grid also shows an image: its attributes and picture are there though nothing was
  // selected here.
  EXPECT_FALSE(m.AttributeList.isEmpty());
  EXPECT_FALSE(m.Picture.isNull());
  // The viewer's events as the image was shown.
  EXPECT_TRUE(core.log().logText().contains(QStringLiteral("dicomviewer1 action update")));
  EXPECT_TRUE(core.log().logText().contains(QStringLiteral("dicomviewer1 action complete")));
  // The instance to delete is not named here; it is the one that loading the grid left in
  // txtInstanceUID.
  m.txtImageSeriesUID = QStringLiteral("1.2.3.1");
  const admin::DeleteOutcome i = m.DeleteImage();
  EXPECT_TRUE(i.ok);
  EXPECT_EQ(i.files, 1);
  EXPECT_EQ(filesUnder(archive), 1);
  EXPECT_EQ(m.GridImages.rowCount(), 2);
  m.txtInstanceUID.clear();
  // An empty instance box is no failed delete: the outcome says that there was nothing to do.
  EXPECT_TRUE(m.DeleteImage().nothing);

  EXPECT_TRUE(m.DeleteSeriesRows(QStringLiteral("1.2.3.1")).ok);
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 0);
  EXPECT_EQ(filesUnder(archive), 1);  // the rows-only delete leaves the file
  core.Shutdown();
}

// Works on the results of study 1.5: result() inserts a row and rows() reads a whole table back as
// text, so that the live table and the history can be compared directly.
class ResultDeleteTest : public test::AdminTest {
 protected:
  void result(const QString& modality, const QVariant& rtf, const QVariant& updated) {
    exec(QStringLiteral("INSERT INTO tblExamResult (Modality, studyid, StudyUID, exam_result, Exam_Result_RTF, "
                        "date_updated, Tags) VALUES (?, 'S1', '1.5', 'normal', ?, ?, 3)"),
         {modality, rtf, updated});
  }
  // The copied columns of a table's rows, as text, in a fixed order.
  QStringList rows(const char* table) {
    QStringList out;
    db::Cursor c = db().exec(db::Statement(
        QStringLiteral("SELECT Modality, studyid, StudyUID, exam_result, Exam_Result_RTF, date_updated, Tags, "
                       "Findings FROM %1 ORDER BY Modality")
            .arg(QString::fromLatin1(table))));
    while (c.next()) {
      QStringList v;
      // NULL is written as <null>, so a copy that turned NULL into an empty text would show as a
      // difference. The order by Modality is fixed only while each row has a modality of its own.
      for (int i = 0; i < c.columnCount(); ++i) v << (c.value(i).isNull() ? QStringLiteral("<null>") : c.value(i).toString());
      out << v.join(QLatin1Char('|'));
    }
    return out;
  }
};

// Calls DeleteResult three times on one study: with the history table away, with it back in place,
// and with no result left.
TEST_P(ResultDeleteTest, EveryResultRowGoesToTheHistoryFirst) {
  if (!ready()) return;
  patient(QStringLiteral("P1"), QStringLiteral("DOE"));
  study(QStringLiteral("1.5"), QStringLiteral("P1"), QDate(2026, 3, 1), QStringLiteral("O"));
  // One row carries backslashes, an apostrophe and a date, the next one NULLs: values that a copy
  // built from SQL text could change.
  result(QStringLiteral("CT"), QStringLiteral("{\\rtf1 caf\\'e9 O'NEIL}"), QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
  result(QStringLiteral("MR"), QVariant(), QVariant());
  const QStringList before = rows("tblExamResult");
  ASSERT_EQ(before.size(), 2);

  QStringList told;
  // Collects the messages for the operator, so the test can see that a failed copy gives one and a
  // full delete none.
  model->Tell = [&](const QString& t) { told << t; };
  bool cleared = false;
  model->ClearLastStoredStudy = [&] { cleared = true; };

  // Without the history table nothing is deleted.
  exec(QStringLiteral("ALTER TABLE tblExamResultHist RENAME TO tblExamResultHistAway"));
  // With its table renamed the history copy fails, and nothing that follows it may happen: the
  // result rows, the status O and the last stored study stay as they were.
  admin::DeleteOutcome r = model->DeleteResult(QStringLiteral("1.5"));
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told.front().startsWith(QString::fromLatin1(admin::Maintenance::kHistoryFailed)));
  EXPECT_EQ(rows("tblExamResult"), before);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE ResultStatus = 'O'")), 1);
  EXPECT_FALSE(cleared);
  exec(QStringLiteral("ALTER TABLE tblExamResultHistAway RENAME TO tblExamResultHist"));

  told.clear();
  r = model->DeleteResult(QStringLiteral("1.5"));
  EXPECT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.message, "Done.");
  EXPECT_TRUE(told.isEmpty());
  EXPECT_TRUE(cleared);
  EXPECT_EQ(rows("tblExamResultHist"), before);
  EXPECT_TRUE(rows("tblExamResult").isEmpty());
  // The cleared status is an empty text; a NULL would not match this comparison.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE ResultStatus = ''")), 1);

  // No result left: the history says so, the status is cleared all the same.
  exec(QStringLiteral("UPDATE StudyTable SET ResultStatus = 'R'"));
  // The status was set to R again first, since the delete before had already emptied it and the
  // check below would prove nothing.
  r = model->DeleteResult(QStringLiteral("1.5"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(told, QStringList{QString::fromLatin1(admin::Maintenance::kNoHistory)});
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE ResultStatus = ''")), 1);
  // These are still the two rows of the earlier delete: a run without results adds nothing to the
  // history.
  EXPECT_EQ(rows("tblExamResultHist").size(), 2);
}

// A study the archive does not hold has no result to delete; result rows whose study row is gone
// are still deleted.
TEST_P(ResultDeleteTest, AStudyTheArchiveDoesNotHoldIsNoDeleteDone) {
  if (!ready()) return;
  admin::DeleteOutcome r = model->DeleteResult(QStringLiteral("1.5"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Delete Result: the archive holds no study 1.5; nothing was deleted.");
  // The study row is still missing; one result row is enough to turn the refusal into a delete.
  result(QStringLiteral("CT"), QVariant(), QVariant());
  r = model->DeleteResult(QStringLiteral("1.5"));
  EXPECT_TRUE(r.complete()) << r.message.toStdString();
  EXPECT_TRUE(rows("tblExamResult").isEmpty());
  EXPECT_EQ(rows("tblExamResultHist").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Db, ResultDeleteTest, test::allBackends(), test::backendName);

// A row delete that fails takes back the deletes before it and leaves every file; done again, the
// rows and the files go together.
class StudyDeleteTest : public test::AdminTest {};

// Makes the last row delete fail and checks that the image and series deletes before it are undone
// and that no file is gone. That can hold only if files are removed after the row deletes have
// succeeded. The second call shows that a plain repeat then finishes the work.
TEST_P(StudyDeleteTest, AFailedRowDeleteLeavesEveryFileAndRow) {
  if (!ready()) return;
  patient(QStringLiteral("P1"), QStringLiteral("ROE"));
  study(QStringLiteral("1.5"), QStringLiteral("P1"), QDate(2024, 1, 2));
  series(QStringLiteral("1.5.1"), QStringLiteral("1.5"), QStringLiteral("CT"));
  series(QStringLiteral("1.5.2"), QStringLiteral("1.5"), QStringLiteral("CT"), QStringLiteral("2"));
  const fs::path archive = folders_.data() / "drives" / "D";
  fs::create_directories(archive / "IMAGES");
  const char* images[][2] = {{"a", "1.5.1"}, {"b", "1.5.1"}, {"c", "1.5.2"}};
  for (const auto& [name, seriesUID] : images) {
    // Name a gives the file IMAGES/a.dcm and the row 1.5.a with the path D:\IMAGES\a.dcm. The two
    // must agree, or the delete would find no file to remove.
    std::ofstream(archive / "IMAGES" / (std::string(name) + ".dcm")) << "image";
    image(QStringLiteral("1.5.") + QLatin1String(name), QLatin1String(seriesUID), QStringLiteral("1"),
          QStringLiteral("D:\\IMAGES\\%1.dcm").arg(QLatin1String(name)));
  }
  // Image, series and study counts in one value: 3, 2, 1 while nothing is deleted and 0, 0, 0 at
  // the end.
  auto rows = [&] {
    return std::vector<int>{count(QStringLiteral("SELECT count(*) FROM ImageTable")),
                            count(QStringLiteral("SELECT count(*) FROM SeriesTable")),
                            count(QStringLiteral("SELECT count(*) FROM StudyTable"))};
  };

  // The study row's delete is the last statement; it fails once its table is away.
  exec(QStringLiteral("ALTER TABLE StudyTable RENAME TO StudyTableAway"));
  admin::DeleteOutcome r = model->DeleteStudyWithFiles(QStringLiteral("1.5"));
  // Put back before any check, because rows() counts StudyTable and would read -1 for it while it
  // is away.
  exec(QStringLiteral("ALTER TABLE StudyTableAway RENAME TO StudyTable"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.files, 0);
  EXPECT_TRUE(r.message.startsWith(QStringLiteral("Delete Study stopped: ")));
  EXPECT_EQ(rows(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(filesUnder(archive), 3);

  r = model->DeleteStudyWithFiles(QStringLiteral("1.5"));
  EXPECT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.files, 3);
  EXPECT_EQ(rows(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(filesUnder(archive), 0);
}

TEST_P(StudyDeleteTest, AStudyTheArchiveDoesNotHoldIsNoDeleteDone) {
  if (!ready()) return;
  patient(QStringLiteral("P1"), QStringLiteral("ROE"));
  study(QStringLiteral("1.5"), QStringLiteral("P1"), QDate(2024, 1, 2));
  // Study 1.5 is there to show that a delete of an unknown UID leaves other studies alone.
  const admin::DeleteOutcome r = model->DeleteStudyWithFiles(QStringLiteral("1.2.3"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Delete Study: the archive holds no study 1.2.3; nothing was deleted.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable")), 1);
  // A study row without series is the archive's, and goes.
  EXPECT_TRUE(model->DeleteStudyWithFiles(QStringLiteral("1.5")).complete());
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable")), 0);
}

// Covers two cases: a file that cannot be removed is reported while the rows still go, and a
// series delete that fails halfway takes back its image rows.
TEST_P(StudyDeleteTest, AFileThatStaysIsListedAndTheRowsOnlyDeleteGoesWhole) {
  if (!ready()) return;
  patient(QStringLiteral("P1"), QStringLiteral("ROE"));
  study(QStringLiteral("1.6"), QStringLiteral("P1"), QDate(2024, 1, 2));
  series(QStringLiteral("1.6.1"), QStringLiteral("1.6"), QStringLiteral("CT"));
  const fs::path archive = folders_.data() / "drives" / "D";
  // This also creates IMAGES, which a.dcm needs on the next line.
  fs::create_directories(archive / "IMAGES" / "b.dcm");  // a folder where an image file should be
  std::ofstream(archive / "IMAGES" / "a.dcm") << "image";
  for (const char* name : {"a", "b"})
    image(QStringLiteral("1.6.") + QLatin1String(name), QStringLiteral("1.6.1"), QStringLiteral("1"),
          QStringLiteral("D:\\IMAGES\\%1.dcm").arg(QLatin1String(name)));
  const admin::DeleteOutcome r = model->DeleteStudyWithFiles(QStringLiteral("1.6"));
  EXPECT_TRUE(r.ok) << r.error.toStdString();
  // ok speaks for the rows; complete() also requires that no file was left behind, whether listed
  // in skipped or in notRemoved.
  EXPECT_FALSE(r.complete());
  EXPECT_EQ(r.files, 1);
  // A path inside the archive whose removal fails goes to notRemoved, apart from the refused paths
  // in skipped.
  ASSERT_EQ(r.notRemoved.size(), 1);
  EXPECT_TRUE(r.notRemoved[0].startsWith(QStringLiteral("D:\\IMAGES\\b.dcm"))) << r.notRemoved[0].toStdString();
  EXPECT_FALSE(r.message.contains(QStringLiteral("Done."))) << r.message.toStdString();
  EXPECT_TRUE(r.message.contains(QStringLiteral("could not be removed"))) << r.message.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable")), 0);

  // The series row's delete fails: the image rows deleted before it come back.
  series(QStringLiteral("1.7.1"), QStringLiteral("1.6"), QStringLiteral("CT"));
  // No file c.dcm is written: the rows-only delete leaves files alone, so its absence does not
  // keep the last call from being complete.
  image(QStringLiteral("1.7.1.1"), QStringLiteral("1.7.1"), QStringLiteral("1"), QStringLiteral("D:\\IMAGES\\c.dcm"));
  exec(QStringLiteral("ALTER TABLE SeriesTable RENAME TO SeriesTableAway"));
  const admin::DeleteOutcome rows = model->DeleteSeriesRows(QStringLiteral("1.7.1"));
  // Renamed back so that the second try below finds the table and can finish.
  exec(QStringLiteral("ALTER TABLE SeriesTableAway RENAME TO SeriesTable"));
  EXPECT_FALSE(rows.ok);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable")), 1);
  EXPECT_TRUE(model->DeleteSeriesRows(QStringLiteral("1.7.1")).complete());
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable")), 0);
}

INSTANTIATE_TEST_SUITE_P(Db, StudyDeleteTest, test::allBackends(), test::backendName);

}  // namespace
