// The image header edit: six attributes written into a stored JPEG lossless image (and its cache
// copy) in the file's own transfer syntax, failures that leave the files whole, and the study
// pass with "Fix Study Location".
#include "AdminTestSupport.h"
#include "platform/dicom/DicomDataSet.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/earlier-releases/tests/ReleaseTestSupport.h"
#include "server/settings/ServerSettings.h"
#include "platform/testing/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// Drives the header edit through the maintenance model against real files and a test database. The
// fixture writes two byte-identical compressed images, registers their rows and loads the series
// grid, so the tests start with image a selected. They then fill the model's boxes, call its click
// handlers and compare the status text, the file bytes, the DICOM values and the image rows.
// Server settings are shared state: the drive and cache must be set before the call that resolves
// a path from them.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class HeaderEditTest : public test::AdminTest {
 protected:
  // Returning early here does not stop the test body from running, which is why the tests repeat
  // the ready() check before they touch the model.
  void SetUp() override {
    test::app();
    AdminTest::SetUp();
    if (!ready()) return;
    const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
    if (!fs::exists(sample) || !test::haveTool(QStringLiteral("dcmcjpeg")) || !test::haveTool(QStringLiteral("dcmdump")))
      TAVREN_MISSING_TOOL() << "pydicom's samples or the DCMTK tools are not installed";
    serverSettings().load();
    serverSettings().changeText(Setting::txtDrive, "D:\\");
    serverSettings().changeText(Setting::txtCache, "");
    serverSettings().changeText(Setting::txtArchive, "");
    year = QString::number(QDate::currentDate().year());
    // The folder that stands for the Windows path in the rows: D:\IMAGES\<year>\CT\a.dcm is read
    // from drives/D/IMAGES/<year>/CT/a.dcm under the test's data folder. It has to match what
    // stored() builds.
    folder = folders_.data() / "drives" / "D" / "IMAGES" / year.toStdString() / "CT";
    fs::create_directories(folder);
    // A JPEG lossless (process 14) image, the syntax the archive keeps many images in.
    ASSERT_EQ(test::runTool(QStringLiteral("dcmcjpeg"), {QStringLiteral("+el"), QString::fromStdString(sample.string()),
                                                         QString::fromStdString((folder / "a.dcm").string())})
                  .exitCode,
              0);
    // The copy starts with the same patient name as a.dcm, so b.dcm shows whether an edit of one
    // image spilled over to its neighbour.
    fs::copy_file(folder / "a.dcm", folder / "b.dcm");
    patient(QStringLiteral("P1"), QStringLiteral("ROE"));
    study(QStringLiteral("1.1"), QStringLiteral("P1"), QDate::currentDate());
    series(QStringLiteral("1.1.1"), QStringLiteral("1.1"), QStringLiteral("CT"));
    for (const char* n : {"a", "b"})
      image(QStringLiteral("1.1.1.") + QLatin1String(n), QStringLiteral("1.1.1"), QLatin1String(n), stored(n));
    model->txtStudyUID = QStringLiteral("1.1");
    // Needs the study UID set and the rows in place. It leaves 1.1.1.a selected with its file in
    // the viewer, which the tests rely on without selecting anything themselves.
    model->LoadSeriesGrid();
  }
  QString stored(const char* name) {
    return QStringLiteral("D:\\IMAGES\\%1\\CT\\%2.dcm").arg(year, QLatin1String(name));
  }
  QString dump(const fs::path& file) {
    return test::runTool(QStringLiteral("dcmdump"), {QString::fromStdString(file.string())}).output;
  }
  // Gives a marker instead of failing, so an unreadable file shows up as a plain mismatch in the
  // comparison.
  std::string name(const fs::path& file) {
    dicom::DicomDataSet ds;
    return ds.readFile(file.string()) ? ds.getString(0x0010, 0x0010) : std::string("<unreadable>");
  }
  // Checks only the fixed start and end of the message; the reason between them differs from one
  // failure to another.
  static bool failedStatus(const QString& status) {
    return status.startsWith(QStringLiteral("Cannot update file, ")) &&
           status.endsWith(QStringLiteral(", Make sure image is not open elsewhere."));
  }

  QString year;
  fs::path folder;
};

TEST_P(HeaderEditTest, NewAttributesInTheFilesOwnSyntax) {
  if (!ready()) return;
  ASSERT_EQ(model->txtInstanceUID, "1.1.1.a");
  ASSERT_FALSE(model->ViewerFile.isEmpty());
  model->cmdUpdateImgDetails_Click();
  EXPECT_TRUE(model->fraImgDetailsVisible);
  // The box is filled from the file, not from the database: the patient row was created with the
  // name ROE.
  EXPECT_EQ(model->txtPatName, "CompressedSamples^CT1");

  // An image without a Patient ID is one archives refuse: an empty box changes nothing.
  const std::string unchanged = bytesOf(folder / "a.dcm");
  // A single space counts as empty. The refusal must also keep the image in the viewer, because
  // the successful update below follows without selecting it again.
  model->txtPatID = QStringLiteral(" ");
  EXPECT_FALSE(model->cmdUpdateDetails_Click());
  EXPECT_EQ(model->lblStatus, "Cannot update file, the Patient ID is empty, Make sure image is not open elsewhere.");
  EXPECT_EQ(bytesOf(folder / "a.dcm"), unchanged);

  model->txtPatName = QStringLiteral("ŁUKASIK^ANNA");
  model->txtPatID = QStringLiteral("O'NEIL-1");
  // Typed as month/day/year and stored in the DICOM form, so 5/17/1970 becomes 19700517.
  model->txtPatBdate = QStringLiteral("5/17/1970");
  // Unlike the Patient ID, an empty accession number does not stop the update.
  model->txtAccessionNum = QString();
  ASSERT_TRUE(model->cmdUpdateDetails_Click()) << model->lblStatus.toStdString();
  EXPECT_EQ(model->lblStatus, "Updated.");
  const QString out = dump(folder / "a.dcm");
  // The transfer syntax is still the lossless one dcmcjpeg wrote, so the edit did not store the
  // image in another syntax.
  EXPECT_TRUE(out.contains(QStringLiteral("JPEGLossless:Non-hierarchical:Process14"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("[ISO_IR 192]")));  // the name needs more than Latin-1
  EXPECT_TRUE(out.contains(QStringLiteral("[O'NEIL-1]")));
  EXPECT_TRUE(out.contains(QStringLiteral("[19700517]")));
  EXPECT_EQ(name(folder / "a.dcm"), "ŁUKASIK^ANNA");
  EXPECT_EQ(name(folder / "b.dcm"), "CompressedSamples^CT1");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);  // no temporary left

  // The viewer is emptied: the next "Update Image" fails and touches nothing.
  const std::string before = bytesOf(folder / "a.dcm");
  model->txtPatName = QStringLiteral("X");
  EXPECT_FALSE(model->cmdUpdateDetails_Click());
  EXPECT_TRUE(failedStatus(model->lblStatus)) << model->lblStatus.toStdString();
  EXPECT_EQ(bytesOf(folder / "a.dcm"), before);
}

TEST_P(HeaderEditTest, The2014FrameOpensOnlyOnAnImageAndAnUpdateClosesIt) {
  if (!ready()) return;
  test::ScopedRelease release(QStringLiteral("2014"));
  model->cmdUpdateImgDetails_Click();
  EXPECT_TRUE(model->fraImgDetailsVisible);
  model->txtPatName = QStringLiteral("ROE^ANN");
  ASSERT_TRUE(model->cmdUpdateDetails_Click()) << model->lblStatus.toStdString();
  EXPECT_FALSE(model->fraImgDetailsVisible);
  EXPECT_EQ(name(folder / "a.dcm"), "ROE^ANN");
  // The viewer is empty now: the frame stays closed, and a failed update reaches the error box.
  model->cmdUpdateImgDetails_Click();
  EXPECT_FALSE(model->fraImgDetailsVisible);
  EXPECT_FALSE(model->cmdUpdateDetails_Click());
  EXPECT_TRUE(log.errorText().contains(QStringLiteral("Cannot update file, "))) << log.errorText().toStdString();
}

TEST_P(HeaderEditTest, CacheCopyChangesWithTheStoredFile) {
  if (!ready()) return;
  // SetUp showed the image with no cache configured, so the image has to be shown again below for
  // the cached path to be found.
  serverSettings().changeText(Setting::txtCache, "C:\\CACHE\\");
  const fs::path cached = folders_.data() / "drives" / "C" / "CACHE" / "IMAGES" / year.toStdString() / "CT";
  fs::create_directories(cached);
  fs::copy_file(folder / "a.dcm", cached / "a.dcm");
  model->ShowSelectedImage();
  EXPECT_EQ(model->txtFileLocation2, QStringLiteral("C:\\CACHE\\IMAGES\\%1\\CT\\a.dcm").arg(year));
  model->cmdUpdateImgDetails_Click();
  model->txtPatName = QStringLiteral("ROE^JANE");
  ASSERT_TRUE(model->cmdUpdateDetails_Click()) << model->lblStatus.toStdString();
  EXPECT_EQ(name(folder / "a.dcm"), "ROE^JANE");
  EXPECT_EQ(name(cached / "a.dcm"), "ROE^JANE");

  // No file at the stored path: nothing is written, the cache copy included.
  fs::remove(folder / "a.dcm");
  model->ShowSelectedImage();
  // The viewer still holds a file although the stored one is gone, so the failure below comes from
  // the missing stored file and not from an empty viewer.
  ASSERT_FALSE(model->ViewerFile.isEmpty());
  model->txtPatName = QStringLiteral("LEE^AL");
  EXPECT_FALSE(model->cmdUpdateDetails_Click());
  EXPECT_TRUE(failedStatus(model->lblStatus)) << model->lblStatus.toStdString();
  EXPECT_EQ(name(cached / "a.dcm"), "ROE^JANE");
}

TEST_P(HeaderEditTest, ReadOnlyFolderLeavesTheFileWhole) {
  if (!ready()) return;
  model->cmdUpdateImgDetails_Click();
  model->txtPatName = QStringLiteral("ROE^JANE");
  const std::string before = bytesOf(folder / "a.dcm");
  // Starts as true so that only the handler's own result can satisfy the check for false.
  bool updated = true;
  {
    // The inner block limits the lock to the update; the folder is compared after the block has
    // ended.
    test::UnwritableFolder locked(folder);
    ASSERT_TRUE(locked.locked());
    updated = model->cmdUpdateDetails_Click();
  }
  EXPECT_FALSE(updated);
  EXPECT_TRUE(failedStatus(model->lblStatus)) << model->lblStatus.toStdString();
  EXPECT_EQ(bytesOf(folder / "a.dcm"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_P(HeaderEditTest, StudyPassWritesEveryImageAndFixesOnlyTheLocation) {
  if (!ready()) return;
  // Joins five columns of each image row with bars, ordered by UID, so that two snapshots can be
  // compared as lists.
  const auto rows = [&] {
    QStringList out;
    db::Cursor c = db().exec(db::Statement(QStringLiteral("SELECT InstanceUID, SeriesUID_FKey, InstanceNumber, Filename, "
                                                          "SyncStatus FROM ImageTable ORDER BY InstanceUID")));
    while (c.next()) {
      QStringList row;
      for (int i = 0; i < 5; ++i) row << c.value(i).toString();
      out << row.join(QLatin1Char('|'));
    }
    return out;
  };
  const QStringList original = rows();
  EXPECT_TRUE(model->cmdUpdatedStudy_Click().ok);  // both boxes clear: nothing
  EXPECT_EQ(rows(), original);

  model->cmdUpdateImgDetails_Click();
  model->txtPatName = QStringLiteral("ROE^JANE");
  model->chkUpdateImageDetails = true;
  EXPECT_TRUE(model->cmdUpdatedStudy_Click().ok);
  EXPECT_EQ(name(folder / "a.dcm"), "ROE^JANE");
  EXPECT_EQ(name(folder / "b.dcm"), "ROE^JANE");
  // A header pass changes file contents only: paths and SyncStatus stay as they were.
  EXPECT_EQ(rows(), original);

  // Taken after the name edit, as the baseline for the location pass, which must not write to the
  // files.
  const std::string a = bytesOf(folder / "a.dcm"), b = bytesOf(folder / "b.dcm");
  // The default kind of server drive, itself the images folder: no second one.
  serverSettings().changeText(Setting::txtDrive, "E:\\IMAGES\\");
  model->chkUpdateImageDetails = false;
  model->chkFixStudyLocation = true;
  const admin::EditOutcome out = model->cmdUpdatedStudy_Click();
  EXPECT_TRUE(out.ok) << out.message.toStdString();
  EXPECT_EQ(out.rows, 2);
  QStringList expected = original;
  // The leading bar ties the replacement to the start of the Filename column.
  // D:\IMAGES\<year>\CT\a.dcm becomes E:\IMAGES\<year>\CT\a.dcm, not
  // E:\IMAGES\IMAGES\<year>\CT\a.dcm.
  for (QString& row : expected) row.replace(QStringLiteral("|D:\\"), QStringLiteral("|E:\\"));
  EXPECT_EQ(rows(), expected);
  // Only the rows now point to E:; the files are still in the D folder with the same bytes.
  EXPECT_EQ(bytesOf(folder / "a.dcm"), a);
  EXPECT_EQ(bytesOf(folder / "b.dcm"), b);
}

// These tests run on SQLite alone.
INSTANTIATE_TEST_SUITE_P(Db, HeaderEditTest, ::testing::Values(db::Backend::SQLite), test::backendName);

}  // namespace
