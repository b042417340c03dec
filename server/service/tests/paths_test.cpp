// Where received images are filed and where filed images are found again.
#include "server/service/ArchivePaths.h"
#include "server/service/ServerLog.h"
#include "platform/files/DriveMap.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tavren;
using namespace tavren::server;

namespace {

ImagePathParts example() {
  ImagePathParts p;
  p.studyDate = QDate(2022, 3, 7);
  p.modality = "CT";
  p.patientID = "12345";
  p.studyUID = "1.2.3";
  p.seriesNumber = "2";
  p.instanceNumber = "7";
  p.sopInstanceUID = "1.2.3.4";
  return p;
}

TEST(ArchivePaths, PartExamples) {
  test::TempSuiteFolders folders;
  const QString rel = "2022\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4";
  EXPECT_EQ(Utilities::RelativeImagePath(example()), rel);

  struct Case {
    const char* name;
    std::function<void(ImagePathParts&)> change;
    const char* root;
    const char* cache;
    const char* file;
    const char* cacheCopy;
  };
  const Case cases[] = {
      {"root D:\\", {}, "D:\\", "", "D:\\IMAGES\\2022\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4.dcm", ""},
      {"root D:\\IMAGES\\ is the images folder", {}, "D:\\IMAGES\\", "",
       "D:\\IMAGES\\2022\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4.dcm", ""},
      {"cache copy", {}, "D:\\", "E:\\CACHE\\", "D:\\IMAGES\\2022\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4.dcm",
       "E:\\CACHE\\IMAGES\\2022\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4.dcm"},
      {"institution", [](ImagePathParts& p) { p.storeByInstitution = true, p.institutionName = "CITY HOSP"; }, "D:\\", "",
       "D:\\IMAGES\\2022\\CITY_HOSP\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4.dcm", ""},
      {"empty institution", [](ImagePathParts& p) { p.storeByInstitution = true; }, "D:\\", "",
       "D:\\IMAGES\\2022\\Inst\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4.dcm", ""},
      {"quote in institution", [](ImagePathParts& p) { p.storeByInstitution = true, p.institutionName = "ST JOHN'S"; },
       "D:\\", "", "D:\\IMAGES\\2022\\ST_JOHN__S\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4.dcm", ""},
      {"long institution",
       [](ImagePathParts& p) { p.storeByInstitution = true, p.institutionName = QString(60, 'H'); }, "D:\\", "",
       "D:\\IMAGES\\2022\\HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH\\CT\\3_7_2022\\12345\\1_2_3\\2\\00071_2_3_4.dcm",
       ""},
      {"file name", [](ImagePathParts& p) { p.instanceNumber = "12", p.sopInstanceUID = "1.2.840.1"; }, "D:\\", "",
       "D:\\IMAGES\\2022\\CT\\3_7_2022\\12345\\1_2_3\\2\\00121_2_840_1.dcm", ""},
      {"series 007, no instance number", [](ImagePathParts& p) { p.seriesNumber = "007", p.instanceNumber = ""; },
       "D:\\", "", "D:\\IMAGES\\2022\\CT\\3_7_2022\\12345\\1_2_3\\7\\1_2_3_4.dcm", ""},
      {"no series number", [](ImagePathParts& p) { p.seriesNumber.reset(); }, "D:\\", "",
       "D:\\IMAGES\\2022\\CT\\3_7_2022\\12345\\1_2_3\\1\\00071_2_3_4.dcm", ""},
  };
  for (const auto& c : cases) {
    ImagePathParts p = example();
    if (c.change) c.change(p);
    QString error;
    auto paths = Utilities::BuildImagePaths(c.root, c.cache, p, &error);
    ASSERT_TRUE(paths) << c.name << ": " << error.toStdString();
    EXPECT_EQ(paths->file, c.file) << c.name;
    EXPECT_EQ(paths->cacheCopy, c.cacheCopy) << c.name;
  }
  // Characters 11 to 14 of a path under "D:\" or the default "D:\IMAGES\" hold the year.
  EXPECT_EQ(Utilities::BuildImagePaths("D:\\", "", example())->file.mid(10, 4), "2022");
  EXPECT_EQ(Utilities::BuildImagePaths("D:\\IMAGES\\", "", example())->file.mid(10, 4), "2022");
}

TEST(ArchivePaths, LongPathsAreShortenedInTheirNamesAndMissingDatesRefused) {
  test::TempSuiteFolders folders;
  ImagePathParts p = example();
  const auto base = Utilities::BuildImagePaths("D:\\", "", p);
  ASSERT_TRUE(base);
  p.patientID = QString(240 - base->file.size() + 5, 'P');  // the path becomes exactly 240 characters
  auto exact = Utilities::BuildImagePaths("D:\\", "", p);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->file.size(), 240);
  p.patientID += "P";
  auto cut = Utilities::BuildImagePaths("D:\\", "", p);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->file, exact->file);

  // The longest values a modality may send: a 64-character patient ID and institution, 64-character UIDs.
  ImagePathParts longest = example();
  longest.storeByInstitution = true;
  longest.institutionName = QString(64, 'I');
  longest.patientID = QString(64, 'P');
  longest.studyUID = "1." + QString(62, '2');
  longest.sopInstanceUID = "1." + QString(62, '3');
  longest.instanceNumber = "123456789012";
  QString error;
  auto fitted = Utilities::BuildImagePaths("D:\\IMAGES\\", "E:\\CACHE\\", longest, &error);
  ASSERT_TRUE(fitted) << error.toStdString();
  EXPECT_LE(fitted->file.size(), 240);
  EXPECT_TRUE(fitted->file.contains(QString(62, '2'))) << fitted->file.toStdString();
  EXPECT_TRUE(fitted->file.endsWith(QString(62, '3') + ".dcm")) << fitted->file.toStdString();
  // A patient ID whose folder name would pass the file system's 255 bytes is cut on a character.
  ImagePathParts wide = example();
  wide.patientID = QString::fromUcs4(std::u32string(64, U'\U0001F600').data(), 64);
  auto cutWide = Utilities::BuildImagePaths("D:\\", "", wide, &error);
  ASSERT_TRUE(cutWide) << error.toStdString();
  EXPECT_TRUE(cutWide->file.isValidUtf16());
  for (const QString& name : cutWide->file.split(QLatin1Char('\\'))) EXPECT_LE(name.toUtf8().size(), 255);
  EXPECT_TRUE(cutWide->file.contains(QString::fromUcs4(std::u32string(63, U'\U0001F600').data(), 63)));
  ImagePathParts noDate = example();
  noDate.studyDate = QDate();
  EXPECT_FALSE(Utilities::BuildImagePaths("D:\\", "", noDate, &error));
}

TEST(ArchivePaths, HostileValuesStayInsideTheRoot) {
  test::TempSuiteFolders folders;
  const QString hostile[] = {"../../x", "..\\..\\x", "/etc/passwd", "C:\\Windows", QString("a") + QChar(0) + "b",
                             "\\\\server\\share", "..", "x\ny"};
  const auto root = std::filesystem::weakly_canonical(files::driveRoot('D'));
  for (const QString& h : hostile) {
    for (int field = 0; field < 4; ++field) {
      ImagePathParts p = example();
      p.storeByInstitution = true;
      (field == 0 ? p.patientID : field == 1 ? p.studyUID : field == 2 ? p.sopInstanceUID : p.institutionName) = h;
      QString error;
      auto paths = Utilities::BuildImagePaths("D:\\", "", p, &error);
      ASSERT_TRUE(paths) << error.toStdString();
      // The value adds no folder level and no parent step.
      EXPECT_EQ(paths->file.count('\\'), 9) << paths->file.toStdString();
      EXPECT_FALSE(paths->file.contains("..")) << paths->file.toStdString();
      auto mapped = files::logicalToFile(paths->file.toStdString());
      ASSERT_TRUE(mapped);
      const auto rel = std::filesystem::weakly_canonical(*mapped).lexically_relative(root);
      EXPECT_FALSE(rel.empty() || *rel.begin() == "..") << mapped->string();
    }
  }
}

class LocationTest : public ::testing::Test {
 protected:
  void put(const QString& logical) {
    auto file = files::logicalToFile(logical.toStdString());
    ASSERT_TRUE(file);
    std::filesystem::create_directories(file->parent_path());
    std::ofstream(*file) << "x";
  }
  QString resolve(const QString& stored, int year = 2026) {
    return Utilities::ResolveImageLocation(stored, folders_, year, &log_);
  }
  test::TempSuiteFolders dirs_;
  Utilities::LocationFolders folders_{"E:\\CACHE\\", "F:\\ARCH\\", "G:\\NEW\\"};
  ServerLog log_;
};

TEST_F(LocationTest, CacheArchiveStoredAndDriveRules) {
  // This year's study: the cache copy first.
  const QString thisYear = "D:\\IMAGES\\2026\\CT\\a.dcm";
  put(thisYear);
  put("E:\\CACHE\\IMAGES\\2026\\CT\\a.dcm");
  EXPECT_EQ(resolve(thisYear), "E:\\CACHE\\IMAGES\\2026\\CT\\a.dcm");
  // Two years old: the archive.
  const QString old = "D:\\IMAGES\\2024\\CT\\b.dcm";
  put("F:\\ARCH\\2024\\CT\\b.dcm");
  EXPECT_EQ(resolve(old), "F:\\ARCH\\2024\\CT\\b.dcm");
  // Last year's study: its stored place.
  const QString lastYear = "D:\\IMAGES\\2025\\CT\\c.dcm";
  put(lastYear);
  put("F:\\ARCH\\2025\\CT\\c.dcm");
  EXPECT_EQ(resolve(lastYear), lastYear);
  // Moved drive.
  const QString moved = "D:\\IMAGES\\2025\\CT\\d.dcm";
  put("G:\\NEW\\IMAGES\\2025\\CT\\d.dcm");
  EXPECT_EQ(resolve(moved), "G:\\NEW\\IMAGES\\2025\\CT\\d.dcm");
  // Moved to a drive setting that is an images folder itself: that folder is not named twice.
  folders_.drive = "G:\\IMAGES\\";
  put("G:\\IMAGES\\2025\\CT\\f.dcm");
  EXPECT_EQ(resolve("D:\\IMAGES\\2025\\CT\\f.dcm"), "G:\\IMAGES\\2025\\CT\\f.dcm");
  folders_.drive = "G:\\NEW\\";
  // Archive as the last resort for a study that is not old enough for the first archive rule.
  put("F:\\ARCH\\2025\\CT\\e.dcm");
  EXPECT_EQ(resolve("D:\\IMAGES\\2025\\CT\\e.dcm"), "F:\\ARCH\\2025\\CT\\e.dcm");
  // Found nowhere: the last candidate of the cache and archive rules, or empty.
  EXPECT_EQ(resolve("D:\\IMAGES\\2026\\CT\\none.dcm"), "E:\\CACHE\\IMAGES\\2026\\CT\\none.dcm");
  EXPECT_EQ(resolve("D:\\IMAGES\\2020\\CT\\none.dcm"), "F:\\ARCH\\2020\\CT\\none.dcm");
  EXPECT_EQ(resolve("D:\\IMAGES\\2025\\CT\\none.dcm"), "");
}

TEST_F(LocationTest, EmptyFoldersAndYearsThatAreNoYears) {
  // The default drive "D:\IMAGES\" puts text where the year is expected.
  const QString stored = "D:\\IMAGES\\IMAGES\\2022\\CT\\a.dcm";
  put(stored);
  EXPECT_EQ(resolve(stored), stored);
  EXPECT_TRUE(log_.logText().contains("Imgyear: IMAG"));
  // A year of 1900 or before skips the cache and archive rules.
  put("F:\\ARCH\\1899\\x.dcm");
  EXPECT_EQ(resolve("D:\\IMAGES\\1899\\x.dcm"), "F:\\ARCH\\1899\\x.dcm");  // only through the last rule
  // Empty settings skip their rules.
  folders_ = {"", "", ""};
  put("E:\\CACHE\\IMAGES\\2026\\CT\\z.dcm");
  EXPECT_EQ(resolve("D:\\IMAGES\\2026\\CT\\z.dcm"), "");
  // A stored text that climbs out of its root is never found, even where a file lies.
  std::ofstream(dirs_.data() / "secret.dcm") << "x";
  EXPECT_EQ(resolve("D:\\IMAGES\\2026\\..\\..\\..\\secret.dcm"), "");
}

}  // namespace
