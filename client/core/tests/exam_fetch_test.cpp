// The exam's image fetch by file copy from the image server folder (whole studies into the get
// folder and the cache) and the loading of series into a viewer, cache first.
#include "client/core/Exam.h"
#include "client/core/ImageLocation.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/imaging/tests/ImagingFixtures.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/RawDicomArchive.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

const QString kStudy = QStringLiteral("1.2.45");

class ExamFetch : public tavren::test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    lines_.clear();
    SetLogSink([this](const QString& line) { lines_ << line; });
    ClientState& s = Client();
    s.Settings.Server_Name = dir_.filePath(QStringLiteral("archive"));
    s.Settings.txtLocalFolder = dir_.filePath(QStringLiteral("local"));
    s.CacheFolderUsed = dir_.filePath(QStringLiteral("cache"));
    exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First, Name_Middle) VALUES (?, ?, ?, ?)",
                   {"P45", "DOE", "JOHN", "A"}));
    exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyDescription, InstitutionName) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {kStudy, "P45", QDate(2016, 3, 7), "CHEST", "CITY HOSPITAL"}));
    exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result) VALUES (?, ?, ?)",
                   {kStudy, "CT", "No findings."}));
    // Series 9 with three images, series 10 with two; the rows name the archive's own paths.
    for (const auto& [series, number, count] : {std::tuple{"1.2.45.9", "9", 3}, std::tuple{"1.2.45.10", "10", 2}}) {
      exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, ?, ?)",
                     {series, kStudy, "CT", number}));
      for (int i = 1; i <= count; ++i) {
        const QString uid = QStringLiteral("%1.%2").arg(series).arg(i);
        const QString relative = QStringLiteral("IMAGES/2016/S%1/%2.dcm").arg(number).arg(i);
        QDir().mkpath(QFileInfo(archive(relative)).path());
        client::test::WriteFixture(archive(relative).toStdString(), archiveImage(series, uid));
        QString stored = QStringLiteral("D:\\") + relative;
        stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
        exec(Statement("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) VALUES (?, ?, ?, ?)",
                       {uid, series, QString::number(i), stored}));
      }
    }
  }
  void TearDown() override {
    SetLogSink({});
    ClientTest::TearDown();
  }

  // An image of the study as the archive files it: its UIDs those of its rows.
  static client::test::Fixture archiveImage(const QString& series, const QString& uid) {
    client::test::Fixture f;
    f.sopInstanceUid = uid.toStdString();
    f.texts = {{0x0020, 0x000D, kStudy.toStdString()}, {0x0020, 0x000E, series.toStdString()}};
    return f;
  }
  QString archive(const QString& relative) const { return dir_.filePath(QStringLiteral("archive/") + relative); }
  QString getSeries(const char* uid) const {
    return dir_.filePath(QStringLiteral("local/PAT DOE^JOHN^A_-_P45/STU 1_2_45/SER ") + QString(uid).replace('.', '_'));
  }
  QString cacheSeries(const char* number) const {
    return dir_.filePath(QStringLiteral("cache/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/P45/1_2_45/") + number);
  }
  static QStringList files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  clsExam exam() {
    clsExam e;
    e.StudyUID = kStudy;
    e.GetExamInfo();
    return e;
  }
  // The exam whose series loads save into the cache, or into the get folder.
  clsExam savingExam(bool cache) {
    Client().Settings.chkAutoGet = cache ? 1 : 0;
    clsExam e = exam();
    e.SaveFiles = true;
    e.CopyMode = cache ? 2 : 1;
    return e;
  }
  // The exam as the exam viewer opens it: its tree nodes, then its series list.
  clsExam openedExam(ExamTreeList& tree) {
    clsExam e = exam();
    e.myTreeView = &tree;
    e.AddPatTree(e.PatientID, e.PatientName());
    e.AddStudyTree(e.StudyUID, e.PatientID, e.ExamName, "3/7/2016");
    e.LoadgrdSeries();
    return e;
  }
  bool logged(const QString& text) const { return lines_.contains(text); }

  QTemporaryDir dir_;
  QStringList lines_;
};

TEST_P(ExamFetch, GetStudyCopiesEveryImageOnceAndWritesTheResultText) {
  clsExam e = exam();
  e.GetStudy(false);
  EXPECT_EQ(e.ErrCode, "");
  EXPECT_EQ(files(getSeries("1.2.45.9")), (QStringList{"0001.dcm", "0002.dcm", "0003.dcm"}));
  EXPECT_EQ(files(getSeries("1.2.45.10")), (QStringList{"0001.dcm", "0002.dcm"}));
  QFile result(dir_.filePath("local/PAT DOE^JOHN^A_-_P45/STU 1_2_45/result.txt"));
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  EXPECT_EQ(result.readAll(), "No findings.\r\n");
  EXPECT_TRUE(logged("Series count:2") && logged("Finished Get.")) << lines_.join('|').toStdString();

  // A study folder that exists is refused without copying; with overwrite only missing files come:
  // a file that holds its image stays untouched.
  const QString kept = getSeries("1.2.45.9") + "/0001.dcm";
  QFile::remove(kept);
  QFile::remove(getSeries("1.2.45.9") + "/0002.dcm");
  client::test::Fixture marked = archiveImage("1.2.45.9", "1.2.45.9.1");
  marked.texts.emplace_back(0x0008, 0x103E, "KEPT");
  client::test::WriteFixture(kept.toStdString(), marked);
  const QByteArray keptBytes = [&] {
    QFile f(kept);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  lines_.clear();
  e.GetStudy(false);
  EXPECT_EQ(e.ErrCode, "Folder Exists");
  EXPECT_TRUE(logged("Folder exists already.  Try checking reget if no images." + e.GetStudyFolder()));
  EXPECT_EQ(files(getSeries("1.2.45.9")), (QStringList{"0001.dcm", "0003.dcm"}));
  e.GetStudy(true);
  EXPECT_EQ(e.ErrCode, "");
  EXPECT_EQ(files(getSeries("1.2.45.9")), (QStringList{"0001.dcm", "0002.dcm", "0003.dcm"}));
  QFile again(kept);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), keptBytes);
}

// A study of several exams: the get folder's result.txt carries each exam's result under a line
// naming its modality, as the export's does, whichever exam the get was asked from.
TEST_P(ExamFetch, GetStudyWritesEveryExamsResult) {
  exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result) VALUES (?, ?, ?)",
                 {kStudy, "MR", "MR clear."}));
  exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result) VALUES (?, ?, ?)",
                 {kStudy, "US", "US clear."}));
  clsExam e = exam();
  e.Modality = "MR";
  e.GetStudy(false);
  EXPECT_EQ(e.ErrCode, "");
  QFile result(dir_.filePath("local/PAT DOE^JOHN^A_-_P45/STU 1_2_45/result.txt"));
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  EXPECT_EQ(result.readAll(), "CT:\r\nNo findings.\r\n\r\nMR:\r\nMR clear.\r\n\r\nUS:\r\nUS clear.\r\n");
}

// The get folder is what the disc, the export and the transmit take for the study: a copy that
// came short says how many of how many arrived, fails, and takes back what it wrote.
TEST_P(ExamFetch, GetStudyLogsMissingAndRefusedSourcesTakesBackAShortCopyAndLaterFilesKeepTheirNumbers) {
  QFile::remove(archive("IMAGES/2016/S9/2.dcm"));
  // A stored path that climbs out of the image server folder counts as not found.
  exec(Statement("UPDATE DICOM.ImageTable SET Filename = ? WHERE InstanceUID = ?", {"D:\\..\\secret\\1.dcm", "1.2.45.10.1"}));
  QDir().mkpath(dir_.filePath("secret"));
  QFile::copy(archive("IMAGES/2016/S10/1.dcm"), dir_.filePath("secret/1.dcm"));
  clsExam e = exam();
  e.GetStudy(false);
  EXPECT_EQ(e.ErrCode, "Not whole: 3 of 5 images arrived. What arrived was taken out of " + e.GetStudyFolder() + " again.");
  EXPECT_EQ(e.MissingFolders, (QStringList{"Series 9: 2 of 3 images arrived.", "Series 10: 1 of 2 images arrived."}));
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("local/PAT DOE^JOHN^A_-_P45")));
  EXPECT_TRUE(logged(archive("IMAGES/2016/S9/2.dcm") + " not found")) << lines_.join('|').toStdString();
  EXPECT_TRUE(logged(dir_.filePath("archive") + "/../secret/1.dcm not found")) << lines_.join('|').toStdString();
  // A series opened on the exam the get left in get mode is copied into the get folder again:
  // the images after a missing one keep their numbers. Short, it is taken back as the whole get
  // is: what this copy wrote goes, a file that stood there before stays.
  QDir().mkpath(getSeries("1.2.45.9"));
  ASSERT_TRUE(QFile::copy(archive("IMAGES/2016/S9/3.dcm"), getSeries("1.2.45.9") + "/0003.dcm"));
  struct Opened {
    const char *uid, *number;
    QStringList read;
  };
  for (const Opened& o : {Opened{"1.2.45.9", "9", {"0001.dcm", "0003.dcm"}}, Opened{"1.2.45.10", "10", {"0002.dcm"}}}) {
    DicomViewer viewer;
    e.LoadSeries(o.uid, o.number, "CT", &viewer, false);
    QStringList read;
    for (int i = 1; i <= viewer.Images().Count(); ++i)
      read << QFileInfo(QString::fromStdString(viewer.Images().Item(i)->Path())).fileName();
    EXPECT_EQ(read, o.read) << o.uid;
    EXPECT_EQ(e.MissingFolders.size(), 1) << o.uid;
  }
  EXPECT_EQ(files(getSeries("1.2.45.9")), QStringList{"0003.dcm"});
  EXPECT_FALSE(QFileInfo::exists(getSeries("1.2.45.10")));
  QString why;
  EXPECT_EQ(ImageFilePath("D:\\..\\secret\\1.dcm", &why), "");
  EXPECT_FALSE(why.isEmpty());
}

TEST_P(ExamFetch, CacheStudyNamesFilesByInstanceAndEndsASeriesAtAFileItCannotGet) {
  QFile::remove(archive("IMAGES/2016/S9/2.dcm"));
  clsExam e = exam();
  e.CacheStudy(false);
  // The series ends at the missing file; the next series is still copied. The short series is
  // marked, and the fetch fails saying how many of how many arrived, and of those that did not,
  // how many are missing and how many the copy never tried.
  const QString notWhole = "Not whole: 3 of 5 images arrived, 1 missing, 1 not tried. The cache keeps what arrived, "
                           "marked as not whole (\"FETCH NOT WHOLE.txt\"), and fetches the series again when it is opened.";
  EXPECT_EQ(e.ErrCode, notWhole);
  EXPECT_EQ(e.MissingFolders, QStringList{"Series 9: 1 of 3 images arrived, 1 missing, 1 not tried."});
  EXPECT_EQ(files(cacheSeries("9")), (QStringList{"0001_1_2_45_9_1.dcm", "FETCH NOT WHOLE.txt"}));
  EXPECT_EQ(files(cacheSeries("10")), (QStringList{"0001_1_2_45_10_1.dcm", "0002_1_2_45_10_2.dcm"}));
  EXPECT_TRUE(logged("Cannot get file \n" + archive("IMAGES/2016/S9/2.dcm") + " \n" + cacheSeries("9") +
                     "/0002_1_2_45_9_2.dcm"))
      << lines_.join('|').toStdString();
  lines_.clear();
  e.CacheStudy(false);
  EXPECT_TRUE(logged("Already Exists " + cacheSeries("10") + "/0001_1_2_45_10_1.dcm"));
  EXPECT_EQ(e.ErrCode, notWhole);
  // The file back: the copy is whole, succeeds and takes the mark away.
  client::test::WriteFixture(archive("IMAGES/2016/S9/2.dcm").toStdString(), archiveImage("1.2.45.9", "1.2.45.9.2"));
  e.CacheStudy(false);
  EXPECT_EQ(e.ErrCode, "");
  EXPECT_EQ(files(cacheSeries("9")), (QStringList{"0001_1_2_45_9_1.dcm", "0002_1_2_45_9_2.dcm", "0003_1_2_45_9_3.dcm"}));
}

// A cache copy ends a series at its first image it cannot get: of the images after it, those whose
// file is not there either are missing, and only the others were not tried, as the tool says too.
TEST_P(ExamFetch, ACacheCopyEndedAtAMissingImageCountsTheMissingApartFromTheNotTried) {
  struct Case {
    QStringList away;
    QString series;
    QStringList said;
  };
  const Case cases[] = {
      {{"1"}, "Series 9: 0 of 3 images arrived, 1 missing, 2 not tried.", {"1 image could not be read:", "2 images were not tried: the fetch ended first."}},
      {{"1", "3"}, "Series 9: 0 of 3 images arrived, 2 missing, 1 not tried.", {"2 images could not be read:", "1 image was not tried: the fetch ended first."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.away.join(' ').toStdString());
    for (const QString& n : c.away) ASSERT_TRUE(QFile::rename(archive("IMAGES/2016/S9/" + n + ".dcm"), archive("away" + n)));
    clsExam e = exam();
    e.CacheStudy(false);
    EXPECT_EQ(e.MissingFolders, QStringList{c.series});
    EXPECT_EQ(e.ImagesNotTried, 3 - c.away.size());
    const QStringList said = UnreadImagesLines(e.MissingFolders, e.MissingFolderImages, e.LoadProblems, e.ImagesNotTried);
    for (const QString& line : c.said) EXPECT_TRUE(said.contains(line)) << said.join('|').toStdString();
    for (const QString& n : c.away) {
      EXPECT_TRUE(said.contains(archive("IMAGES/2016/S9/" + n + ".dcm") + ": not found")) << said.join('|').toStdString();
      ASSERT_TRUE(QFile::rename(archive("away" + n), archive("IMAGES/2016/S9/" + n + ".dcm")));
    }
    QDir(dir_.filePath("cache")).removeRecursively();
  }
}

// An archive file that is not the whole image it should be (cut in its header, where an element
// ends, or in its pixels; fewer pixels than its rows need; a pipe; a link loop) did not arrive:
// each fetch by copy names why and fails, and leaves no such file behind.
TEST_P(ExamFetch, ACopyCountsAnArchiveFileThatIsNotTheWholeImageAsNotArrived) {
  const std::string source = archive("IMAGES/2016/S9/2.dcm").toStdString();
  QFile whole(archive("IMAGES/2016/S9/2.dcm"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  whole.close();
  const qsizetype uidAt = bytes.lastIndexOf("1.2.45.9.2"), pixelsAt = bytes.lastIndexOf(QByteArray("\xE0\x7F\x10\x00", 4));
  ASSERT_GT(uidAt, 0);
  ASSERT_GT(pixelsAt, uidAt);
  struct Case {
    const char* name;
    std::function<void()> make;
    QString reason;
  };
  const auto cut = [&](qsizetype size) {
    return [&, size] {
      QFile out(QString::fromStdString(source));
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(bytes.left(size));
    };
  };
  const std::vector<Case> cases{
      {"header cut", cut(uidAt + 4), "element (0008,0018) claims 10 bytes where 4 remain"},
      {"cut where the pixels begin", cut(pixelsAt), "it has no pixel data: it may be truncated"},
      {"pixels cut", cut(bytes.size() - 100), "element (7FE0,0010) claims 800 bytes where 700 remain"},
      {"fewer pixels than its frames need",
       [&] {
         client::test::Fixture f = archiveImage("1.2.45.9", "1.2.45.9.2");
         f.texts.emplace_back(0x0028, 0x0008, "3");
         client::test::WriteFixture(source, f);
       },
       "its Pixel Data holds 800 bytes where its 20 rows of 20 pixels in 3 frames need 2400: it is truncated"},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0); }, "it is not a regular file"},
      {"link loop", [&] { QFile::link(QString::fromStdString(source), QString::fromStdString(source)); },
       "its symbolic links lead round in a loop (too many levels of symbolic links)"},
      // Another study's image copied over this one's file: whole, but not the image its row names.
      {"another image in its place",
       [&] {
         client::test::Fixture f;
         f.sopInstanceUid = "1.2.46.1.1";
         f.texts = {{0x0020, 0x000D, "1.2.46"}, {0x0020, 0x000E, "1.2.46.1"}};
         client::test::WriteFixture(source, f);
       },
       "it holds Study Instance UID \"1.2.46\" where the archive's index has \"1.2.45\", Series Instance UID \"1.2.46.1\" "
       "where the archive's index has \"1.2.45.9\", SOP Instance UID \"1.2.46.1.1\" where the archive's index has "
       "\"1.2.45.9.2\""},
  };
  for (const Case& c : cases) {
    QFile::remove(QString::fromStdString(source));
    c.make();
    clsExam e = exam();
    e.GetStudy(false);
    EXPECT_EQ(e.ErrCode, "Not whole: 4 of 5 images arrived. What arrived was taken out of " + e.GetStudyFolder() + " again.")
        << c.name;
    EXPECT_TRUE(logged(archive("IMAGES/2016/S9/2.dcm") + ": " + c.reason)) << c.name << ": " << lines_.join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("local/PAT DOE^JOHN^A_-_P45"))) << c.name;
    lines_.clear();
    // The cache ends the series at a file it cannot take, as at one it cannot get.
    e.CacheStudy(false);
    EXPECT_TRUE(e.ErrCode.startsWith("Not whole: 3 of 5 images arrived, 1 missing, 1 not tried."))
        << c.name << ": " << e.ErrCode.toStdString();
    EXPECT_EQ(files(cacheSeries("9")), (QStringList{"0001_1_2_45_9_1.dcm", "FETCH NOT WHOLE.txt"})) << c.name;
    EXPECT_TRUE(e.LoadProblems.join('|').contains(c.reason)) << c.name << ": " << e.LoadProblems.join('|').toStdString();
    QDir(dir_.filePath("cache")).removeRecursively();
    lines_.clear();
  }
}

// A copy re-fetch tells an image by its UID: an earlier copy under another name (the retrieve's
// "NNNN <UID>.dcm") goes, and a new image that takes a running number another image held lands
// without that image staying twice; a file of an image the fetch did not bring stays.
TEST_P(ExamFetch, ACopyReFetchLeavesEachImageOnceWhateverNamedTheEarlierCopy) {
  clsExam e = exam();
  const QString series9 = getSeries("1.2.45.9");
  QDir().mkpath(series9);
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(QFile::copy(archive(QStringLiteral("IMAGES/2016/S9/%1.dcm").arg(i)),
                            series9 + QStringLiteral("/%1 1.2.45.9.%2.dcm").arg(i, 4, 10, QLatin1Char('0')).arg(i)));
  client::test::WriteFixture((series9 + "/0009 1.2.45.9.99.dcm").toStdString(), archiveImage("1.2.45.9", "1.2.45.9.99"));
  const auto uidsIn = [](const QString& folder) {
    QStringList uids;
    for (const QString& name : files(folder)) {
      dicom::DicomDataSet data;
      EXPECT_TRUE(data.readFileAttributes(QFile::encodeName(folder + "/" + name).toStdString())) << name.toStdString();
      uids << QString::fromStdString(data.getString(dicom::tags::SOPInstanceUID));
    }
    return uids;
  };
  e.GetStudy(true);
  EXPECT_EQ(e.ErrCode, "");
  EXPECT_EQ(files(series9), (QStringList{"0001.dcm", "0002.dcm", "0003.dcm", "0009 1.2.45.9.99.dcm"}));

  // A new image numbered before the others: the running numbers move on by one.
  client::test::WriteFixture(archive("IMAGES/2016/S9/0.dcm").toStdString(), archiveImage("1.2.45.9", "1.2.45.9.0"));
  exec(Statement("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) VALUES (?, ?, ?, ?)",
                 {"1.2.45.9.0", "1.2.45.9", "0", "D:\\IMAGES\\2016\\S9\\0.dcm"}));
  lines_.clear();
  e.GetStudy(true);
  EXPECT_EQ(e.ErrCode, "") << lines_.join('|').toStdString();
  EXPECT_EQ(files(series9), (QStringList{"0001.dcm", "0002.dcm", "0003.dcm", "0004.dcm", "0009 1.2.45.9.99.dcm"}));
  EXPECT_EQ(uidsIn(series9), (QStringList{"1.2.45.9.0", "1.2.45.9.1", "1.2.45.9.2", "1.2.45.9.3", "1.2.45.9.99"}));
  EXPECT_FALSE(QFileInfo::exists(series9 + "/.earlier"));
}

// A series the study lists whose images are gone (deleted under the fetch, or before it) was
// not fetched: the whole-study fetch fails with the study's whole count as the series list gave
// it, marks nothing cached and leaves no folder standing for the series; a study that lists no
// image at all says so plainly. Either way the next get is not refused by what it left.
TEST_P(ExamFetch, AWholeStudyFetchOfASeriesWithoutImagesNowFailsAndLeavesNoFolderOfIt) {
  Client().Settings.chkTraceMode = 1;
  struct Case {
    const char* name;
    const char* deleted;  // the image rows deleted
    bool underTheFetch;   // once the series list is read, else before
    QString error;        // the failure up to its fate
    QStringList series;
  };
  const QString gone9 = "Series 9: the archive lists no image of it.",
                gone10 = "Series 10: the archive lists no image of it.";
  const Case cases[] = {
      {"one series emptied under the fetch",
       "SeriesUID_FKey = '1.2.45.10'",
       true,
       "Not whole: 3 of 5 images arrived, and 1 more series was not fetched.",
       {gone10}},
      {"the study emptied under the fetch",
       "1 = 1",
       true,
       "Not whole: 0 of 5 images arrived, and 2 more series were not fetched.",
       {gone9, gone10}},
      {"the study empty", "1 = 1", false, "No image of the study was listed: nothing was fetched.", {gone9, gone10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool cache : {false, true}) {
      SCOPED_TRACE(cache ? "cache" : "get");
      exec(Statement("CREATE TABLE IF NOT EXISTS DICOM.KeptImages AS SELECT * FROM DICOM.ImageTable"));
      const QString remove = QStringLiteral("DELETE FROM DICOM.ImageTable WHERE ") + c.deleted;
      if (!c.underTheFetch) exec(Statement(remove));
      SetLogSink([&](const QString& line) {
        lines_ << line;
        if (c.underTheFetch && line.startsWith("Series count:")) exec(Statement(remove));
      });
      clsExam e = exam();
      cache ? e.CacheStudy(false) : e.GetStudy(false);
      EXPECT_TRUE(e.ErrCode.startsWith(c.error)) << e.ErrCode.toStdString();
      EXPECT_EQ(e.MissingFolders, c.series);
      QStringList left;
      for (QDirIterator it(dir_.filePath(cache ? "cache" : "local"),
                           QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
           it.hasNext();)
        left << QDir(dir_.filePath(".")).relativeFilePath(it.next());
      EXPECT_EQ(left.filter(QLatin1String(kFetchNotWholeNote)), QStringList()) << left.join('|').toStdString();
      EXPECT_FALSE(QFileInfo::exists(cache ? cacheSeries("10") : getSeries("1.2.45.10")));
      // Only a series fetched whole stays, in the cache; the get folder takes a short study back.
      if (!cache || c.series.size() > 1) {
        EXPECT_EQ(left, QStringList()) << left.join('|').toStdString();
      }
      SetLogSink([this](const QString& line) { lines_ << line; });
      exec(Statement("DELETE FROM DICOM.ImageTable"));
      exec(Statement("INSERT INTO DICOM.ImageTable SELECT * FROM DICOM.KeptImages"));
      QDir(dir_.filePath("cache")).removeRecursively();
    }
  }
  clsExam e = exam();
  e.GetStudy(false);
  EXPECT_EQ(e.ErrCode, "");
}

// Answers the get copy's "Retry?" as a run without a window does (its default, Yes) or as the
// user at the window (Yes, scripted() false); at the given ask the folder is mended. Past twenty
// asks it says No, so that a copy that would ask for ever ends the test instead of hanging it.
class RetryAnswers : public ui::ScriptedPromptService {
 public:
  RetryAnswers(bool window, int mendAt, std::function<void()> mend) : window_(window), mendAt_(mendAt), mend_(std::move(mend)) {}
  bool scripted() const override { return !window_; }
  int asked = 0;

 protected:
  ui::MsgResult showMessage(const ui::MessageRequest& request, QWidget* parent) override {
    if (++asked == mendAt_) mend_();
    return asked > 20 ? ui::MsgResult::No : ui::ScriptedPromptService::showMessage(request, parent);
  }

 private:
  bool window_;
  int mendAt_;
  std::function<void()> mend_;
};

// A get copy whose destination cannot be written asks whether to retry: at the window as often as
// the user says Yes; with nobody to answer, once more and then it gives up, and the get fails.
TEST_P(ExamFetch, AGetCopyThatCannotWriteRetriesAsTheUserSaysButNotForEverUnanswered) {
  // A folder, not empty, where the copy's part file would go.
  const QString blocked = getSeries("1.2.45.10") + "/0001.dcm.part";
  struct Case {
    bool window;
    int asked;
    QString error;
  };
  for (const Case& c : {Case{false, 2, "Not whole: 4 of 5 images arrived. "}, Case{true, 5, ""}}) {
    SCOPED_TRACE(c.window ? "at the window" : "unanswered");
    ASSERT_TRUE(QDir().mkpath(blocked + "/in"));
    auto answers = std::make_unique<RetryAnswers>(c.window, 5, [&] { QDir(blocked).removeRecursively(); });
    RetryAnswers& asked = *answers;
    ui::setPromptService(std::move(answers));
    clsExam e = exam();
    e.GetStudy(true);
    EXPECT_EQ(asked.asked, c.asked);
    EXPECT_EQ(e.ErrCode.left(c.error.size()), c.error) << e.ErrCode.toStdString();
    EXPECT_EQ(files(getSeries("1.2.45.10")).size(), c.window ? 2 : 0);
    ASSERT_TRUE(QDir(dir_.filePath("local")).removeRecursively());
  }
  tavren::test::scriptedPrompts();
}

// A series whose image list cannot be read is not fetched, and the fetch is not whole.
TEST_P(ExamFetch, ACopyWhoseImageListCannotBeReadFails) {
  Client().Settings.chkTraceMode = 1;
  // The image table renamed once the first series is listed: the second's list cannot be read.
  SetLogSink([this](const QString& line) {
    lines_ << line;
    if (line == "CacheSeriesFolder: " + cacheSeries("9")) exec(Statement("ALTER TABLE DICOM.ImageTable RENAME TO ImageTableAway"));
  });
  clsExam e = exam();
  e.CacheStudy(false);
  EXPECT_TRUE(e.ErrCode.startsWith("Not whole: 3 of 3 images arrived, and 1 series was not listed whole. "))
      << e.ErrCode.toStdString();
  ASSERT_EQ(e.MissingFolders.size(), 1) << lines_.join('|').toStdString();
  EXPECT_TRUE(e.MissingFolders[0].startsWith("Series 10: the list of its images could not be read: "))
      << e.MissingFolders[0].toStdString();
  EXPECT_EQ(files(cacheSeries("9")).size(), 3);
}

// A whole-study fetch with nothing listed to fetch fails, saying why, and leaves no study folder
// behind that the next get would refuse as "Folder Exists": by retrieve with the archive's DICOM
// port closed or its node not set, by copy with no series row.
TEST_P(ExamFetch, AWholeStudyFetchWithoutItsSeriesListedFailsAndLeavesNoFolder) {
  ClientState& s = Client();
  struct Case {
    const char* name;
    std::function<void()> make;
    QString error;
  };
  const Case cases[] = {
      {"port closed",
       [&] {
         s.ActiveDicomRetrieve = 1;
         s.ActiveRemoteNode = "127.0.0.1";
         s.ActiveRemotePort = QString::number(tavren::test::reservedPort());
       },
       "The series of the study could not be listed: association failed: "},
      {"no node", [&] { s.ActiveRemoteNode.clear(); }, "The series of the study could not be listed: "},
      {"no series",
       [&] {
         s.ActiveDicomRetrieve = 0;
         exec(Statement("DELETE FROM DICOM.SeriesTable"));
       },
       "No series of the study was listed: nothing was fetched."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    for (const bool cache : {false, true}) {
      clsExam e = exam();
      if (cache) e.CacheStudy(false);
      else e.GetStudy(false);
      EXPECT_TRUE(e.ErrCode.startsWith(c.error)) << e.ErrCode.toStdString();
      EXPECT_FALSE(logged("Finished Get.")) << lines_.join('|').toStdString();
    }
    QStringList left;
    for (const char* root : {"local", "cache"})
      for (QDirIterator it(dir_.filePath(root), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        left << it.next();
    EXPECT_EQ(left, QStringList());
  }
  // With the series there again, the get is not refused by anything the failures left.
  exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) VALUES (?, ?, ?, ?)",
                 {"1.2.45.9", kStudy, "CT", "9"}));
  clsExam e = exam();
  e.GetStudy(false);
  EXPECT_EQ(e.ErrCode, "");
  EXPECT_EQ(files(getSeries("1.2.45.9")).size(), 3);
}

// An image of series 9 as an archive sends it: whole, or cut where an element ends (so that what
// is left still reads), before its Study Instance UID or before its Pixel Data.
enum class Cut { None, BeforeStudyUid, BeforePixels };
std::string imageOfSeries9(const std::string& uid, Cut cut = Cut::None) {
  tavren::test::DataSetBytes image;
  const std::string one("\1\0", 2), two("\2\0", 2), eight("\x08\0", 2), seven("\x07\0", 2), zero("\0\0", 2);
  image.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
      .text(0x0008, 0x0018, "UI", uid)
      .text(0x0008, 0x0060, "CS", "OT")
      .text(0x0010, 0x0020, "LO", "P45");
  const std::size_t study = image.size();
  image.text(0x0020, 0x000D, "UI", kStudy.toStdString())
      .text(0x0020, 0x000E, "UI", "1.2.45.9")
      .text(0x0020, 0x0013, "IS", "1")
      .text(0x0028, 0x0002, "US", one)
      .text(0x0028, 0x0004, "CS", "MONOCHROME2")
      .text(0x0028, 0x0010, "US", two)
      .text(0x0028, 0x0011, "US", two)
      .text(0x0028, 0x0100, "US", eight)
      .text(0x0028, 0x0101, "US", eight)
      .text(0x0028, 0x0102, "US", seven)
      .text(0x0028, 0x0103, "US", zero);
  const std::size_t pixels = image.size();
  image.header(0x7FE0, 0x0010, "OB", 4).raw(std::string("\1\2\3\4", 4));
  return image.bytes().substr(0, cut == Cut::BeforeStudyUid ? study : cut == Cut::BeforePixels ? pixels : std::string::npos);
}

// An archive's answers: image 1.2.45.9.1 listed (the list ending in FindEnd) and, asked for, sent
// as Sent gives it.
tavren::test::RawDicomArchive::Script series9Answers(uint16_t findEnd, std::function<std::string()> sent) {
  return [findEnd, sent = std::move(sent)](const tavren::test::RawIncoming& r) {
    namespace raw = tavren::test::raw;
    using tavren::test::RawMessage;
    const std::string secondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
    const auto response = [&](uint16_t status, std::string dataSet = {}) {
      const bool more = !dataSet.empty();
      return RawMessage{raw::response(uint16_t(r.command | 0x8000), r.messageId, status, more, r.sopClass),
                        std::move(dataSet), {}, false};
    };
    if (r.command == 0x0020)  // C-FIND
      return std::vector<RawMessage>{
          response(0xFF00, tavren::test::DataSetBytes().text(0x0008, 0x0018, "UI", "1.2.45.9.1").bytes()), response(findEnd)};
    if (r.command == 0x0010)  // C-GET: the image, then success
      return std::vector<RawMessage>{{raw::storeRequest(7, secondaryCapture, "1.2.45.9.1"), sent(), secondaryCapture, true},
                                     response(0x0000)};
    return std::vector<RawMessage>{response(0x0000)};
  };
}

// The client retrieving by C-GET from the peer, cache first.
void retrieveFrom(const tavren::test::RawDicomArchive& peer) {
  ClientState& s = Client();
  s.ActiveDicomRetrieve = 1;
  s.Settings.RetrieveMode = 0;
  s.ActiveRemoteNode = "127.0.0.1";
  s.ActiveRemotePort = QString::number(peer.port());
  s.ActiveCallingAE = "WS45";
  s.ActiveRemoteAE = "ARCHIVE";
  s.Settings.chkGetUseCache = 1;
}

// An archive that lists one image of series 9 and then fails the query, and sends that image when
// asked: the series it leaves is not taken for whole, in the cache (marked) or in the get folder
// (taken back).
TEST_P(ExamFetch, ARetrieveWhoseImageListBreaksOffLeavesNoSeriesTakenForWhole) {
  // The list ends in "out of resources".
  tavren::test::RawDicomArchive peer(series9Answers(0xA700, [] { return imageOfSeries9("1.2.45.9.1"); }));
  retrieveFrom(peer);
  for (const bool cache : {true, false}) {
    SCOPED_TRACE(cache ? "cache" : "get folder");
    clsExam e = savingExam(cache);
    DicomViewer viewer;
    e.LoadSeries("1.2.45.9", "9", "CT", &viewer, false);
    EXPECT_EQ(viewer.Images().Count(), 1);
    ASSERT_EQ(e.MissingFolders.size(), 1) << lines_.join('|').toStdString();
    EXPECT_TRUE(e.MissingFolders[0].startsWith("Series 9: 1 of the 1 images listed arrived, but the list of its images broke off: "))
        << e.MissingFolders[0].toStdString();
    if (cache) {
      EXPECT_EQ(files(cacheSeries("9")), (QStringList{"0001_1_2_45_9_1.dcm", "FETCH NOT WHOLE.txt"}));
    } else {
      EXPECT_FALSE(QFileInfo::exists(dir_.filePath("local/PAT DOE^JOHN^A_-_P45")));
    }
  }
}

// An archive that sends an image cut where an element ends (so that it still reads): the retrieve
// counts it as not arrived, as the copy does, and keeps no file of it in the cache or the get folder.
TEST_P(ExamFetch, ARetrieveCountsAnImageSentCutAsNotArrived) {
  Cut sent = Cut::None;
  tavren::test::RawDicomArchive peer(series9Answers(0x0000, [&] { return imageOfSeries9("1.2.45.9.1", sent); }));
  retrieveFrom(peer);
  const struct {
    Cut cut;
    const char* name;
    const char* reason;
  } cases[] = {{Cut::BeforePixels, "before its pixels", "it has no pixel data"},
               {Cut::BeforeStudyUid, "before its Study UID", "Study Instance UID \"\" where the query has \"1.2.45\""}};
  for (const auto& c : cases)
    for (const bool cache : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (cache ? ", cache" : ", get folder"));
      sent = c.cut;
      clsExam e = savingExam(cache);
      DicomViewer viewer;
      e.LoadSeries("1.2.45.9", "9", "CT", &viewer, false);
      EXPECT_EQ(viewer.Images().Count(), 0);
      EXPECT_TRUE(e.LoadProblems.join('|').contains("what the archive sent is not the whole image: ") &&
                  e.LoadProblems.join('|').contains(c.reason))
          << e.LoadProblems.join('|').toStdString();
      EXPECT_FALSE(QFileInfo::exists(cacheSeries("9")));
      EXPECT_FALSE(QFileInfo::exists(dir_.filePath("local/PAT DOE^JOHN^A_-_P45")));
      // The same archive sending it whole: it arrives.
      sent = Cut::None;
      lines_.clear();
      DicomViewer again;
      e.LoadSeries("1.2.45.9", "9", "CT", &again, false);
      EXPECT_EQ(again.Images().Count(), 1) << lines_.join('|').toStdString();
      QDir(dir_.filePath("cache")).removeRecursively();
      QDir(dir_.filePath("local")).removeRecursively();
    }
}

TEST_P(ExamFetch, StopEndsTheCopyAfterTheCurrentFileAndTheStudyAfterThatSeries) {
  clsExam e = exam();
  QTimer::singleShot(0, [] { Client().StopRequested = true; });
  e.CacheStudy(false);
  EXPECT_EQ(files(cacheSeries("9")), (QStringList{"0001_1_2_45_9_1.dcm", "FETCH NOT WHOLE.txt"}));
  EXPECT_TRUE(files(cacheSeries("10")).isEmpty());
  // The series never reached is said as a short one is, and its images count in the whole.
  // A stopped copy is no whole study.
  EXPECT_TRUE(e.ErrCode.startsWith("Not whole: 1 of 5 images arrived, 4 not tried. ")) << e.ErrCode.toStdString();
  EXPECT_EQ(e.MissingFolders, (QStringList{"Series 9: 1 of 3 images arrived, 2 not tried.", "Series 10: 0 of 2 images arrived, 2 not tried."}));
}

TEST(ExamSortDirs, NumbersSortByValueAndNamesWithoutRegardToCase) {
  struct Case {
    QStringList in, want;
  };
  const Case cases[] = {
      {{"10.dcm", "9.dcm", "0011.dcm"}, {"9.dcm", "10.dcm", "0011.dcm"}},
      {{"b.dcm", "A.DCM"}, {"A.DCM", "b.dcm"}},
      // Only the last ten digits of a long number count.
      {{"9999999999.dcm", "123456789012.dcm"}, {"123456789012.dcm", "9999999999.dcm"}},
      {{"0002_x.dcm", "0001_y.dcm", "0001_x.dcm"}, {"0001_x.dcm", "0001_y.dcm", "0002_x.dcm"}},
  };
  for (const Case& c : cases) {
    QStringList names = c.in;
    clsExam::SortDirs(names, 1);
    EXPECT_EQ(names, c.want) << c.in.join(' ').toStdString();
  }
}

TEST_P(ExamFetch, LoadSeriesReadsTheCacheInNameOrderElseTheArchive) {
  Client().Settings.chkGetUseCache = 1;
  clsExam e = exam();
  e.SeriesNum = "9";
  QDir().mkpath(e.CacheSeriesFolder());
  for (const char* name : {"10", "9", "0011"}) {
    client::test::Fixture f;
    f.sopInstanceUid = std::string("1.2.99.") + name;
    client::test::WriteFixture((e.CacheSeriesFolder() + "/" + name + ".dcm").toStdString(), f);
  }
  DicomViewer viewer;
  e.LoadSeries("1.2.45.9", "9", "CT", &viewer, false);
  QStringList read;
  for (int i = 1; i <= viewer.Images().Count(); ++i) read << viewer.Images().Item(i)->SOPInstanceUID();
  EXPECT_EQ(read, (QStringList{"1.2.99.9", "1.2.99.10", "1.2.99.0011"}));
  EXPECT_TRUE(e.IsCached);
  EXPECT_TRUE(viewer.isHidden());  // a viewer outside any window is not popped up

  // The cache switched off: the series comes from the archive, shown in place.
  Client().Settings.chkGetUseCache = 0;
  DicomViewer fromArchive;
  e.LoadSeries("1.2.45.9", "9", "CT", &fromArchive, false);
  read.clear();
  for (int i = 1; i <= fromArchive.Images().Count(); ++i) read << fromArchive.Images().Item(i)->SOPInstanceUID();
  EXPECT_EQ(read, (QStringList{"1.2.45.9.1", "1.2.45.9.2", "1.2.45.9.3"}));
  EXPECT_FALSE(e.IsCached);
  EXPECT_EQ(e.ImageLocation, archive("IMAGES/2016/S9/3.dcm"));
}

TEST_P(ExamFetch, ARemoteConnectionWithCachedImagesOnlyFetchesNothing) {
  Client().Settings.chkGetUseCache = 1;
  Client().RemoteSiteMode = true;
  Client().Options.setValue("chkGetUseCachedOnly", 1);
  clsExam e = exam();
  DicomViewer viewer;
  e.LoadSeries("1.2.45.10", "10", "CT", &viewer, false);
  EXPECT_EQ(viewer.Images().Count(), 0);
  EXPECT_TRUE(logged("Image not cached.")) << lines_.join('|').toStdString();
}

TEST_P(ExamFetch, ThumbnailsShowOneImagePerSeriesWithTheCountOfACopy) {
  ExamTreeList tree;
  clsExam e = openedExam(tree);
  // The series on show stays the exam's current one.
  e.SeriesUID = "1.2.45.9";
  e.SeriesNum = "9";
  e.Modality = "CT";
  DicomViewer viewer;
  e.LoadThumbs(&viewer);
  EXPECT_EQ(e.SeriesUID, "1.2.45.9");
  EXPECT_EQ(e.SeriesNum, "9");
  EXPECT_EQ(e.Modality, "CT");
  ASSERT_EQ(viewer.Images().Count(), 2);
  EXPECT_EQ(viewer.Columns(), 2);
  const auto label = [&](int i) { return viewer.Images().Item(i)->Labels().Item(1); };
  ASSERT_TRUE(label(1) && label(2));
  EXPECT_EQ(label(1)->LabelText, " (3)");
  EXPECT_EQ(label(2)->LabelText, " (2)");
  EXPECT_EQ(label(1)->ForeColour, 0x9999FFu);
  EXPECT_EQ(viewer.Images().Item(2)->SOPInstanceUID(), "1.2.45.10.1");
  EXPECT_EQ(e.ImageLocation, archive("IMAGES/2016/S10/1.dcm"));
}

// Thumbnails saved into the cache leave one image of each series there: marked, without a
// complaint (one image was asked for), so that opening a series copies it whole instead of
// reading the one image as the series.
TEST_P(ExamFetch, AThumbnailCopyInTheCacheIsMarkedAndOpeningItsSeriesCopiesItWhole) {
  Client().Settings.chkGetUseCache = 1;
  Client().Settings.chkAutoGet = 1;
  ExamTreeList tree;
  clsExam e = openedExam(tree);
  DicomViewer thumbs;
  e.LoadThumbs(&thumbs);
  EXPECT_EQ(thumbs.Images().Count(), 2);
  EXPECT_EQ(e.MissingFolders, QStringList());
  EXPECT_EQ(files(cacheSeries("9")), (QStringList{"0001_1_2_45_9_1.dcm", "FETCH NOT WHOLE.txt"}));
  EXPECT_EQ(files(cacheSeries("10")), (QStringList{"0001_1_2_45_10_1.dcm", "FETCH NOT WHOLE.txt"}));
  for (int open = 1; open <= 2; ++open) {
    SCOPED_TRACE(open == 1 ? "copied" : "from the cache");
    DicomViewer viewer;
    e.LoadSeries("1.2.45.9", "9", "CT", &viewer, false);
    EXPECT_EQ(viewer.Images().Count(), 3);
    EXPECT_EQ(files(cacheSeries("9")), (QStringList{"0001_1_2_45_9_1.dcm", "0002_1_2_45_9_2.dcm", "0003_1_2_45_9_3.dcm"}));
    EXPECT_EQ(e.IsCached, open == 2);
  }
}

// The exam viewer's series and its thumbnails, as `pacstool show-series` draws them: a circle
// stored in pixels that are not square (a spacing of 0.5\1.0 in series 9, a Pixel Aspect Ratio of
// 2\1 in series 10) comes out round.
TEST_P(ExamFetch, SeriesAndThumbnailsDrawPixelsToTheirShape) {
  Client().Settings.chkGetUseCache = 0;
  for (const auto& [number, count] : {std::pair{9, 3}, std::pair{10, 2}})
    for (int i = 1; i <= count; ++i) {
      const bool spaced = number == 9;
      client::test::Fixture f = spaced ? client::test::EllipseFixture(64, 96, 20, 40) : client::test::EllipseFixture(96, 64, 40, 20);
      if (spaced)
        f.spacing = std::array<double, 2>{0.5, 1.0};
      else
        f.texts.emplace_back(0x0028, 0x0034, "2\\1");
      f.sopInstanceUid = QStringLiteral("1.2.45.%1.%2").arg(number).arg(i).toStdString();
      client::test::WriteFixture(archive(QStringLiteral("IMAGES/2016/S%1/%2.dcm").arg(number).arg(i)).toStdString(), f);
    }
  const auto expectRound = [](const QImage& picture, const QString& road) {
    const QRect circle = client::test::DrawnEllipse(picture);
    ASSERT_FALSE(circle.isEmpty()) << road.toStdString();
    EXPECT_NEAR(tavren::test::Proportion(circle), 1.0, 0.05)
        << road.toStdString() << " " << circle.width() << "x" << circle.height();
  };
  ExamTreeList tree;
  clsExam e = openedExam(tree);
  for (const auto& [uid, number] : {std::pair{"1.2.45.9", "9"}, std::pair{"1.2.45.10", "10"}}) {
    DicomViewer viewer;
    viewer.resize(512, 512);
    e.LoadSeries(uid, number, "CT", &viewer, false);
    ASSERT_GE(viewer.Images().Count(), 1) << uid;
    expectRound(viewer.Render(), QStringLiteral("series ") + uid);
  }
  DicomViewer thumbnails;
  thumbnails.resize(512, 512);
  e.LoadThumbs(&thumbnails);
  ASSERT_EQ(thumbnails.Images().Count(), 2);
  // One tile each: the left one series 9's, the right one series 10's.
  const QImage all = thumbnails.Render();
  for (int k = 0; k < 2; ++k)
    expectRound(all.copy(k * all.width() / 2, 0, all.width() / 2, all.height()), QStringLiteral("thumbnail %1").arg(k + 1));
}

INSTANTIATE_TEST_SUITE_P(Client, ExamFetch, tavren::test::allBackends(), tavren::test::backendName);

}  // namespace
