// Receiving images end to end: the service core listens on a loopback port with temporary
// folders and the embedded database, storescu sends generated images, and the files, rows,
// refusals and answers are checked.
#include "ServerTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/IdentityRewrite.h"
#include "server/core/ArchiveConversions.h"
#include "server/core/ArchiveFile.h"
#include "server/core/ImageReceiver.h"
#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/files/ListedTemporary.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"
#include "server/core/ServerCore.h"
#include "server/settings/ServerSettings.h"
#include "platform/settings/Settings.h"
#include "platform/dicomcore/Uid.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

QStringList filesUnder(const fs::path& root) {
  QStringList found;
  QDirIterator it(QString::fromStdString(root.string()), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  found.sort();
  return found;
}

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::app();
    if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(port));
    ServerCore::Options o;
    o.headless = true;
    core = std::make_unique<ServerCore>(o);
    core->Form_Load();
    ASSERT_TRUE(core->isListening());
  }
  void TearDown() override { core.reset(); }

  // Generates the images and sends them on one association; storescu's result.
  test::ToolRun send(const std::vector<test::ImageRecipe>& recipes) {
    std::vector<test::ImageRecipe> named = recipes;
    QStringList paths;
    for (auto& s : named) {
      if (s.file.empty()) s.file = folders.root() / ("in" + std::to_string(next++) + ".dcm");
      paths << QString::fromStdString(s.file.string());
    }
    if (!test::makeImages(named, folders.root())) {
      ADD_FAILURE() << "pydicom is not available";
      return {};
    }
    const auto r = test::storeFiles(port, paths);
    EXPECT_TRUE(test::settleConversions(*core));
    return r;
  }
  test::ToolRun storeFiles(const QStringList& paths) {
    const auto r = test::storeFiles(port, paths);
    EXPECT_TRUE(test::settleConversions(*core));
    return r;
  }

  db::Connection& db() { return *core->database().MainConnection(); }
  int count(const QString& sql, const QVariantList& values = {}) {
    db::Cursor c = db().exec(db::Statement(sql, values));
    return c.next() ? c.value(0).toInt() : -1;
  }
  fs::path archive() const { return folders.data() / "drives" / "D"; }
  // A store answered with anything but success (storescu -v prints each response).
  static bool failed(const test::ToolRun& r) {
    static const QRegularExpression response(QStringLiteral("Received Store Response \\(([^)]*)\\)"));
    auto it = response.globalMatch(r.output);
    bool any = false;
    while (it.hasNext()) {
      any = true;
      if (it.next().captured(1) != QLatin1String("Success")) return true;
    }
    return !any || r.exitCode != 0;
  }

  test::TempSuiteFolders folders;
  int port = test::freePort();
  int next = 0;
  std::unique_ptr<ServerCore> core;
};

QJsonObject attrs(std::initializer_list<std::pair<const char*, const char*>> list) {
  QJsonObject o;
  for (const auto& [k, v] : list) o[QString::fromLatin1(k)] = QString::fromUtf8(v);
  return o;
}

TEST_F(ReceiveTest, AnImageIsFiledAndIndexed) {
  // The report's empty birth date is a valid one (unknown) and logs nothing.
  const auto r = send({{{}, attrs({{"PatientName", "O'NEIL^MARY"}, {"SOPInstanceUID", "1.2.3.4"},
                                   {"ReferringPhysicianName", "ROE^ANNA"}, {"ContentDate", "20220308"}}),
                        {}, true},
                       {{}, attrs({{"SOPInstanceUID", "1.2.3.5"}, {"SOPClassUID", "1.2.840.10008.5.1.4.1.1.88.11"},
                                   {"PatientName", "O'NEIL^MARY"}, {"InstanceNumber", "8"}, {"PatientBirthDate", ""}}),
                        {}, false}});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_FALSE(failed(r)) << r.output.toStdString();

  const QString logical = QStringLiteral("D:\\IMAGES\\2022\\General_Hospital\\CT\\3_7_2022\\P1\\1_2_3\\2\\00071_2_3_4.dcm");
  const fs::path file = archive() / "IMAGES" / "2022" / "General_Hospital" / "CT" / "3_7_2022" / "P1" / "1_2_3" / "2" /
                        "00071_2_3_4.dcm";
  ASSERT_TRUE(fs::exists(file)) << filesUnder(archive()).join('\n').toStdString();
  dicom::DicomDataSet stored;
  ASSERT_TRUE(stored.readFile(file.string()));
  EXPECT_EQ(stored.transferSyntax(), dicom::TransferSyntax::JpegLossless);
  // Without pixels: kept as received.
  dicom::DicomDataSet report;
  ASSERT_TRUE(report.readFile((file.parent_path() / "00081_2_3_5.dcm").string()));
  EXPECT_EQ(report.transferSyntax(), dicom::TransferSyntax::ExplicitLittleEndian);

  db::Cursor p = db().exec(db::Statement("SELECT * FROM PatientTable"));
  ASSERT_TRUE(p.next());
  EXPECT_EQ(p.text(QStringLiteral("PatientID")), "P1");
  EXPECT_EQ(p.text(QStringLiteral("Name_Last")), "O'NEIL");
  EXPECT_EQ(p.text(QStringLiteral("Name_First")), "MARY");
  EXPECT_EQ(p.date(QStringLiteral("DateOfBirth")), QDate(1970, 1, 1));
  EXPECT_EQ(p.text(QStringLiteral("Sex")), "M");
  EXPECT_FALSE(p.next());

  db::Cursor s = db().exec(db::Statement("SELECT * FROM StudyTable"));
  ASSERT_TRUE(s.next());
  EXPECT_EQ(s.text(QStringLiteral("StudyUID")), "1.2.3");
  EXPECT_EQ(s.text(QStringLiteral("PatientID_FKey")), "P1");
  EXPECT_EQ(s.date(QStringLiteral("StudyDate")), QDate(2022, 3, 8));  // content date first
  EXPECT_EQ(s.time(QStringLiteral("StudyTime")), QTime(10, 15, 0));
  EXPECT_EQ(s.text(QStringLiteral("AccessionNumber")), "A1");
  EXPECT_EQ(s.text(QStringLiteral("StudyDescription")), "HEAD");
  EXPECT_EQ(s.text(QStringLiteral("ReferringPhysician_Last")), "ROE");
  EXPECT_EQ(s.text(QStringLiteral("InstitutionName")), "General Hospital");
  EXPECT_EQ(s.text(QStringLiteral("ModalitiesInStudy")), "CT");
  EXPECT_FALSE(s.next());

  db::Cursor se = db().exec(db::Statement("SELECT * FROM SeriesTable"));
  ASSERT_TRUE(se.next());
  EXPECT_EQ(se.text(QStringLiteral("SeriesUID")), "1.2.3.1");
  EXPECT_EQ(se.text(QStringLiteral("StudyUID_FKey")), "1.2.3");
  EXPECT_EQ(se.text(QStringLiteral("SeriesNumber")), "2");
  EXPECT_EQ(se.text(QStringLiteral("Modality")), "CT");

  db::Cursor i = db().exec(db::Statement("SELECT * FROM ImageTable WHERE InstanceUID = '1.2.3.4'"));
  ASSERT_TRUE(i.next());
  EXPECT_EQ(i.text(QStringLiteral("Filename")), logical);
  EXPECT_EQ(i.text(QStringLiteral("InstanceNumber")), "7");
  EXPECT_EQ(i.text(QStringLiteral("SeriesUID_FKey")), "1.2.3.1");
  EXPECT_TRUE(i.isNull(QStringLiteral("SyncStatus")));
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 2);

  // One "Received" line and one Events row for the one patient name: its text as the log's
  // other events are stored (blanks, "'", "." and ":" made "_"), naming no patient.
  EXPECT_EQ(core->ReceivedText.count(QStringLiteral(" L: O'NEIL F: MARY M:")), 1);
  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description = 'Received__L__O_NEIL_F__MARY_M_' AND PatientID = ''"), 1);
  EXPECT_FALSE(core->log().errorText().contains(QStringLiteral("Invalid Birthdate"))) << core->log().errorText().toStdString();
  EXPECT_EQ(core->ReceiveDots, "...");
  // A named patient without a referring physician is not reported as nameless.
  EXPECT_FALSE(core->log().logText().contains(QStringLiteral("No Name."))) << core->log().logText().toStdString();
}

// With a cache folder each image is also written under it, with the same relative path; Test
// Mode changes nothing for a store (it answers only actions other than the save).
TEST_F(ReceiveTest, TheCacheCopyAndTestMode) {
  core->TestMode = true;
  serverSettings().changeText(Setting::txtCache, "E:\\CACHE\\");
  const auto r = send({{{}, attrs({{"SOPInstanceUID", "1.2.3.4"}}), {}, true}});
  serverSettings().changeText(Setting::txtCache, "");
  EXPECT_FALSE(failed(r)) << r.output.toStdString();
  const fs::path relative = fs::path("IMAGES") / "2022" / "General_Hospital" / "CT" / "3_7_2022" / "P1" / "1_2_3" / "2" / "00071_2_3_4.dcm";
  const fs::path stored = archive() / relative;
  const fs::path cached = folders.data() / "drives" / "E" / "CACHE" / relative;
  ASSERT_TRUE(fs::exists(stored)) << filesUnder(folders.data()).join('\n').toStdString();
  ASSERT_TRUE(fs::exists(cached)) << filesUnder(folders.data()).join('\n').toStdString();
  std::ifstream a(stored, std::ios::binary), b(cached, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 1);
}

TEST_F(ReceiveTest, DuplicatesAreDisregardedWhenSet) {
  serverSettings().click(Setting::chkDisregardDuplicates, 1);
  const auto image = folders.root() / "dup.dcm";
  ASSERT_TRUE(test::makeImages({{image, attrs({{"SOPInstanceUID", "1.2.3.9"}}), {}, true}}, folders.root()));
  const QString path = QString::fromStdString(image.string());
  const auto r = storeFiles({path, path});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_FALSE(failed(r)) << r.output.toStdString();
  EXPECT_EQ(filesUnder(archive()).size(), 1);
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 1);
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("Duplicate received for 1.2.3.9")));
}

// An image without study UID or study ID gets a study UID made under the site's UID root.
TEST_F(ReceiveTest, ANewStudyUidStartsWithTheConfiguredRoot) {
  serverSettings().click(Setting::chkCreateNewStudyUID, 1);
  ASSERT_TRUE(SaveSetting(dicom::kUIDRootApp, dicom::kUIDRootSection, dicom::kUIDRootKey, "1.2.999"));
  const auto r = send({{{}, attrs({{"SOPInstanceUID", "1.2.3.60"}}), {QStringLiteral("StudyInstanceUID"), QStringLiteral("StudyID")}, true}});
  EXPECT_FALSE(failed(r)) << r.output.toStdString();
  db::Cursor s = db().exec(db::Statement("SELECT StudyUID FROM StudyTable"));
  ASSERT_TRUE(s.next());
  EXPECT_TRUE(s.text(QStringLiteral("StudyUID")).startsWith(QStringLiteral("1.2.999.1."))) << s.text(QStringLiteral("StudyUID")).toStdString();
}

// Refusals get a failure status and an Events row (its text as stored, no Patient ID). A copy
// is kept only in Trace Mode, and then only of an image refused for lack of a study UID; a
// refusal on its Patient ID or sex keeps none, traced or not.
TEST_F(ReceiveTest, RefusedImagesGetAFailureAnEventAndACopyOnlyWhereTraced) {
  serverSettings().click(Setting::chkCheckGender, 1);
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced);
    core->TraceMode = traced;
    const std::string n = traced ? "2" : "1";
    const auto noId = send({{{}, attrs({{"PatientName", "NOBODY"}, {"SOPInstanceUID", ("1.2.3.30" + n).c_str()}}),
                             {QStringLiteral("PatientID")}, true}});
    EXPECT_TRUE(failed(noId)) << noId.output.toStdString();
    const auto badSex = send({{{}, attrs({{"PatientSex", "O"}, {"SOPInstanceUID", ("1.2.3.31" + n).c_str()}}), {}, true}});
    EXPECT_TRUE(failed(badSex)) << badSex.output.toStdString();
    // Without "Create new StudyUID if blank" an image without study UID is refused, said once.
    const auto noStudy = send({{{}, attrs({{"PatientName", "NOSTUDY"}, {"SOPInstanceUID", ("1.2.3.32" + n).c_str()}}),
                                {QStringLiteral("StudyInstanceUID")}, true}});
    EXPECT_TRUE(failed(noStudy)) << noStudy.output.toStdString();
    const QStringList kept = filesUnder(folders.data() / "quarantine");
    ASSERT_EQ(kept.size(), traced ? 1 : 0) << kept.join('\n').toStdString();
    if (traced) EXPECT_TRUE(kept[0].endsWith(QStringLiteral("/1_2_3_322.dcm"))) << kept[0].toStdString();
  }
  core->TraceMode = false;
  // o and U pass the gender check.
  const auto fine = send({{{}, attrs({{"PatientSex", "U"}}), {}, true}, {{}, attrs({{"PatientSex", "o"}}), {}, true}});
  EXPECT_FALSE(failed(fine)) << fine.output.toStdString();

  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description = 'No_Patient_ID_NOBODY' AND PatientID = ''"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE 'Invalid_Gender_%' AND PatientID = ''"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE 'No_STUDY_UID__NOSTUDY%'"), 2);
  EXPECT_EQ(core->log().errorText().count(QStringLiteral("No STUDY UID.")), 2);
  EXPECT_EQ(count("SELECT count(*) FROM PatientTable WHERE PatientID = ''"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 2);
  EXPECT_EQ(filesUnder(archive()).size(), 2);
}

// A sender that tries a refused image again and again leaves one quarantine copy of it, the
// last, not one per try; another refused image keeps its own beside it (in Trace Mode, images
// without a study UID).
TEST_F(ReceiveTest, ARefusedImageSentAgainKeepsOneQuarantineCopy) {
  core->TraceMode = true;
  const fs::path again = folders.root() / "again.dcm";
  const fs::path other = folders.root() / "other.dcm";
  ASSERT_TRUE(test::makeImages({{again, attrs({{"SOPInstanceUID", "1.2.3.51"}}), {QStringLiteral("StudyInstanceUID")}, true},
                                {other, attrs({{"SOPInstanceUID", "1.2.3.52"}}), {QStringLiteral("StudyInstanceUID")}, true}},
                               folders.root()));
  for (int i = 0; i < 3; ++i) {
    const auto r = storeFiles({QString::fromStdString(again.string())});
    EXPECT_TRUE(failed(r)) << r.output.toStdString();
  }
  EXPECT_TRUE(failed(storeFiles({QString::fromStdString(other.string())})));
  QStringList kept = filesUnder(folders.data() / "quarantine");
  kept.sort();
  ASSERT_EQ(kept.size(), 2) << kept.join('\n').toStdString();
  EXPECT_TRUE(kept[0].endsWith(QStringLiteral("/1_2_3_51.dcm"))) << kept[0].toStdString();
  EXPECT_TRUE(kept[1].endsWith(QStringLiteral("/1_2_3_52.dcm"))) << kept[1].toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE 'No_STUDY_UID_%'"), 4);
}

TEST_F(ReceiveTest, ARowThatCannotBeWrittenFailsTheStoreAndLeavesNoFile) {
  ASSERT_TRUE(db().exec(db::Statement("CREATE TRIGGER DICOM.no_images BEFORE INSERT ON ImageTable "
                                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
                  .ok());
  const auto r = send({{{}, attrs({{"SOPInstanceUID", "1.2.3.77"}, {"PatientName", "LOCK^TEST"}}), {}, true}});
  EXPECT_TRUE(failed(r)) << r.output.toStdString() << core->log().logText().toStdString();
  EXPECT_TRUE(filesUnder(archive()).isEmpty()) << filesUnder(archive()).join('\n').toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 0);
  const QStringList kept = filesUnder(folders.data() / "quarantine");
  ASSERT_EQ(kept.size(), 1);
  // Refused with the status that asks for it again (as a receipt that waited too long for the
  // archive lock is): the log says it was not stored and where the copy is.
  const QString log = core->log().logText();
  EXPECT_TRUE(log.contains(QStringLiteral("Image not stored for LOCK^TEST; a copy was kept at ") + kept.first()))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Image saved for"))) << log.toStdString();
  // The error ending's line: the error, its (empty) source, the last patient lookup (none ran)
  // and the name.
  const QRegularExpression ending(QStringLiteral("err Image Received [^\\n]+ :   /  Image\\.Name: LOCK\\^TEST"));
  EXPECT_TRUE(ending.match(core->log().errorText()).hasMatch()) << core->log().errorText().toStdString();
}

// An edit (another program) holds the archive lock past the receipt's wait: the image is refused
// with the status that asks for it again, and the log says it was refused and why; the sender
// keeps the image, no copy is kept here.
TEST_F(ReceiveTest, AnImageThatWaitedTooLongForAnEditIsRefusedAndTheLogSaysWhy) {
  auto edit = db::Connection::open(core->database().ConnectionSettings());
  ASSERT_TRUE(edit);
  db::ArchiveLock held(*edit);
  ASSERT_TRUE(held.held()) << held.error().toStdString();
  core->receiver().ArchiveLockWaitMs = 300;
  const auto r = send({{{}, attrs({{"SOPInstanceUID", "1.2.3.78"}, {"PatientName", "LOCK^WAIT"}}), {}, true}});
  EXPECT_TRUE(failed(r)) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("OutOfResources"))) << r.output.toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 0);
  EXPECT_TRUE(filesUnder(folders.data() / "quarantine").isEmpty());
  const QString log = core->log().logText();
  EXPECT_TRUE(
      log.contains(QStringLiteral("Image not stored for LOCK^WAIT: refused after waiting 0.3 s for an edit "
                                  "of the archive (The archive lock is held by another program.)")))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("a copy was kept"))) << log.toStdString();
}

// "Save image data to DB before saving image." (set by default) writes the image row before the
// file and takes it back when the file cannot be written; unset, the row follows the file. The
// receipt's rows are one transaction: nothing the image wrote stays. A file the archive's disc
// cannot take keeps no quarantine copy: the sender is told to send again and keeps its own.
TEST_F(ReceiveTest, TheRowComesFirstWhenSetAndIsTakenBackWhenTheFileFails) {
  // Every image row written, taken back with the rows of its receipt.
  ASSERT_TRUE(db().exec(db::Statement("CREATE TABLE DICOM.RowLog (InstanceUID TEXT)")).ok());
  ASSERT_TRUE(db().exec(db::Statement("CREATE TRIGGER DICOM.row_log AFTER INSERT ON ImageTable "
                                      "BEGIN INSERT INTO RowLog VALUES (NEW.InstanceUID); END"))
                  .ok());
  // The images folder cannot be made: a file stands in its place.
  fs::create_directories(archive());
  std::ofstream(archive() / "IMAGES") << "not a folder";
  for (int rowFirst : {1, 0}) {
    SCOPED_TRACE(rowFirst);
    serverSettings().click(Setting::chkSavetoDBbeforeSaveImage, rowFirst);
    const QString uid = QStringLiteral("1.2.3.9%1").arg(rowFirst);
    const auto r = send({{{}, attrs({{"SOPInstanceUID", uid.toUtf8().constData()}}), {}, true}});
    EXPECT_TRUE(failed(r)) << r.output.toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM RowLog WHERE InstanceUID = ?", {uid}), 0);
    EXPECT_EQ(count("SELECT count(*) FROM PatientTable"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM StudyTable"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM SeriesTable"), 0);
    EXPECT_EQ(core->log().logText().contains(QStringLiteral("Image row of ") + uid + QStringLiteral(" taken back")),
              rowFirst == 1);
    EXPECT_TRUE(r.output.contains(QStringLiteral("OutOfResources"))) << r.output.toStdString();
  }
  EXPECT_TRUE(filesUnder(folders.data() / "quarantine").isEmpty());
  EXPECT_EQ(core->log().logText().count(QStringLiteral("; no copy was kept: the archive's disc failed")), 2);
  // With the folder there, both orders file the image and its row.
  fs::remove(archive() / "IMAGES");
  for (int rowFirst : {1, 0}) {
    serverSettings().click(Setting::chkSavetoDBbeforeSaveImage, rowFirst);
    const QString uid = QStringLiteral("1.2.3.8%1").arg(rowFirst);
    const auto r = send({{{}, attrs({{"SOPInstanceUID", uid.toUtf8().constData()}}), {}, true}});
    EXPECT_FALSE(failed(r)) << r.output.toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID = ?", {uid}), 1);
  }
  EXPECT_EQ(filesUnder(archive()).size(), 2);
}

// The bytes of a Part 10 file after its meta header (whose group length follows "DICM").
std::string dataSetBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 144 || bytes.compare(128, 4, "DICM") != 0) return {};
  const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(bytes[i])); };
  const size_t end = 144 + (byte(140) | byte(141) << 8 | byte(142) << 16 | byte(143) << 24);
  return end <= bytes.size() ? bytes.substr(end) : std::string();
}

// A refused image's quarantine copy is its data set as it arrived, not as the receipt left it
// (here with the study UID made for it).
TEST_F(ReceiveTest, TheQuarantineCopyIsTheDataSetAsItArrived) {
  serverSettings().click(Setting::chkCreateNewStudyUID, 1);
  ASSERT_TRUE(db().exec(db::Statement("CREATE TRIGGER DICOM.no_images BEFORE INSERT ON ImageTable "
                                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
                  .ok());
  const fs::path sent = folders.root() / "sent.dcm";
  const auto r = send({{sent, attrs({{"SOPInstanceUID", "1.2.3.78"}}),
                        {QStringLiteral("StudyInstanceUID"), QStringLiteral("StudyID")}, true}});
  EXPECT_TRUE(failed(r)) << r.output.toStdString();
  const QStringList copies = filesUnder(folders.data() / "quarantine");
  ASSERT_EQ(copies.size(), 1);
  const std::string arrived = dataSetBytes(sent);
  ASSERT_FALSE(arrived.empty());
  EXPECT_TRUE(dataSetBytes(copies[0].toStdString()) == arrived);
  dicom::DicomDataSet copy;
  ASSERT_TRUE(copy.readFile(copies[0].toStdString()));
  EXPECT_EQ(copy.getString(0x0008, 0x0018), "1.2.3.78");
  EXPECT_FALSE(copy.exists(0x0020, 0x000D));
}

TEST_F(ReceiveTest, HostileIdentifiersStayUnderTheArchiveRoot) {
  // One association each: storescu stops at the first refusal.
  QString output;
  for (const test::ImageRecipe& image :
       {test::ImageRecipe{{}, attrs({{"SOPInstanceUID", "../../../../x"}, {"PatientID", "..:..:..:evil"}}), {}, true},
        test::ImageRecipe{{}, attrs({{"SOPInstanceUID", "1.2.3.66"}, {"PatientID", "../../../../../etc"},
                                     {"StudyInstanceUID", "..\\..\\.."}, {"SeriesInstanceUID", "1.2.3.66.1"}}),
                          {}, true},
        test::ImageRecipe{{}, attrs({{"SOPInstanceUID", "1.2.3.67"}, {"PatientID", "../../../../../etc"},
                                     {"InstitutionName", "..\\..\\x"}, {"Modality", "../.."}}),
                          {}, true}})
    output += send({image}).output;
  // UIDs that are not UIDs are refused; other values are made safe in the path, not refused.
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 1) << output.toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID = '1.2.3.67'"), 1) << output.toStdString();
  // Whatever was accepted lies under the drive root; nothing else was written.
  const QStringList all = filesUnder(folders.root());
  for (const QString& f : all) {
    const bool inArchive = f.startsWith(QString::fromStdString((archive() / "IMAGES").string()));
    const bool other = f.startsWith(QString::fromStdString(folders.data().string() + "/quarantine")) ||
                       f.startsWith(QString::fromStdString(folders.data().string() + "/db")) ||
                       f.startsWith(QString::fromStdString(folders.config().string())) ||
                       f.endsWith(QStringLiteral(".json")) || QFileInfo(f).fileName().startsWith(QStringLiteral("in")) ||
                       f.endsWith(QStringLiteral(".lock")) ||
                       f == QString::fromStdString((folders.data() / "archive-instance").string()) ||
                       // this program's listing of the temporaries it writes
                       f.startsWith(QString::fromStdString(files::listedTemporariesDir().string() + "/"));
    EXPECT_TRUE(inArchive || other) << f.toStdString();
  }
  for (const QString& f : filesUnder(archive()))
    EXPECT_FALSE(f.contains(QStringLiteral(".."))) << f.toStdString();
  db::Cursor c = db().exec(db::Statement("SELECT Filename FROM ImageTable"));
  while (c.next()) {
    const QString stored = c.text(QStringLiteral("Filename"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("D:\\IMAGES\\2"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral(".."))) << stored.toStdString();
  }
}

TEST_F(ReceiveTest, TenSendersOfOneStudyMakeOneStudyRow) {
  std::vector<test::ImageRecipe> recipes;
  for (int i = 0; i < 200; ++i)
    recipes.push_back({folders.root() / ("c" + std::to_string(i) + ".dcm"),
                     attrs({{"InstanceNumber", std::to_string(i + 1).c_str()}}), {}, true});
  ASSERT_TRUE(test::makeImages(recipes, folders.root()));
  std::vector<std::unique_ptr<QProcess>> senders;
  QEventLoop loop;
  int running = 10;
  for (int s = 0; s < 10; ++s) {
    QStringList args{QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("127.0.0.1"), QString::number(port)};
    for (int i = 0; i < 20; ++i) args << QString::fromStdString(recipes[s * 20 + i].file.string());
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(p.get(), &QProcess::finished, &loop, [&] {
      if (--running == 0) loop.quit();
    });
    p->start(QStringLiteral("storescu"), args);
    senders.push_back(std::move(p));
  }
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
  for (auto& p : senders) {
    EXPECT_EQ(p->exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p->readAll());
    EXPECT_FALSE(out.contains(QStringLiteral("E: "))) << out.toStdString();
  }
  ASSERT_TRUE(test::settleConversions(*core));
  EXPECT_EQ(count("SELECT count(*) FROM PatientTable"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM StudyTable"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM SeriesTable"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 200);
  EXPECT_EQ(filesUnder(archive()).size(), 200);
}

TEST_F(ReceiveTest, SameIdWithAnotherNameGetsATemporaryID) {
  serverSettings().click(Setting::chkDisregardDifferentName, 1);
  serverSettings().select(Setting::optCreateTempID);
  const auto first = send({{{}, attrs({{"PatientName", "DEL MONTE^ANA"}, {"SOPInstanceUID", "1.9.1"}}), {}, true}});
  EXPECT_FALSE(failed(first));
  // MONTE lies inside DEL MONTE: the same patient.
  send({{{}, attrs({{"PatientName", "MONTE^ANA"}, {"SOPInstanceUID", "1.9.2"}}), {}, true}});
  // Another last name: filed under a new temporary ID, the sender is not told.
  const auto other = send({{{}, attrs({{"PatientName", "ROE^JANE"}, {"SOPInstanceUID", "1.9.3"},
                                       {"StudyInstanceUID", "1.9"}, {"SeriesInstanceUID", "1.9.1"}}),
                            {}, true}});
  EXPECT_FALSE(failed(other)) << other.output.toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM PatientTable"), 2);
  db::Cursor c = db().exec(db::Statement("SELECT PatientID FROM PatientTable WHERE Name_Last = 'ROE'"));
  ASSERT_TRUE(c.next());
  const QString temporary = c.text(QStringLiteral("PatientID"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{8}t$")).match(temporary).hasMatch());
  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE 'Same_ID,_Different_Last_Name%'"), 1);
  // The steps after the change see the new ID: the file is filed under it.
  db::Cursor image = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID = ?", {"1.9.3"}));
  ASSERT_TRUE(image.next());
  EXPECT_TRUE(image.text(QStringLiteral("Filename")).contains(QLatin1Char('\\') + temporary + QLatin1Char('\\')))
      << image.text(QStringLiteral("Filename")).toStdString();
}

// The order is found where the PalVane link keeps it: in the default database its file names,
// or, with a file naming only the folder, in the system's own PALVANE database.
TEST_F(ReceiveTest, TheHisOrderIsMarkedServedWithTheAccessionBound) {
  const struct {
    const char* database;
    const char* fileTail;
  } places[] = {{"HISDB", ";Default Database=HISDB"}, {"PALVANE", ""}};
  int sop = 0;
  for (const auto& place : places) {
    SCOPED_TRACE(place.database);
    test::TempDir his;
    {
      auto settings = db::parseConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1")
                                                    .arg(QString::fromStdString(his.path().string())));
      ASSERT_TRUE(settings);
      auto c = db::Connection::open(*settings, nullptr, {QString::fromLatin1(place.database)});
      ASSERT_TRUE(c);
      const QString table = c->dialect().table(QString::fromLatin1(place.database), QStringLiteral("worksheet"));
      ASSERT_TRUE(c->exec(db::Statement(QStringLiteral("CREATE TABLE %1 (qnumber TEXT, status INTEGER)").arg(table))).ok());
      c->exec(db::Statement(QStringLiteral("INSERT INTO %1 VALUES ('A1', 0), ('X''1', 0), ('other', 0)").arg(table)));
    }
    files::ensureDir(files::configDir());
    std::ofstream(files::configDir() / "PALVANE.txt")
        << "Provider=SQLite;Data Source=" << his.path().string() << place.fileTail << "\n";
    serverSettings().select(Setting::optPalVane);
    core->LoadCustomDB();
    ASSERT_NE(core->HisConnection(), nullptr);
    const std::string first = "1.8." + std::to_string(++sop), second = "1.8." + std::to_string(++sop);
    send({{{}, attrs({{"SOPInstanceUID", first.c_str()}}), {}, true},
          {{}, attrs({{"SOPInstanceUID", second.c_str()}, {"AccessionNumber", "X'1"}}), {}, true}});
    db::Cursor c = core->HisConnection()->exec(db::Statement("SELECT qnumber, status FROM worksheet ORDER BY qnumber"));
    EXPECT_TRUE(c.ok()) << c.error().toStdString() << core->log().logText().toStdString();
    QStringList rows;
    while (c.next()) rows << c.text(QStringLiteral("qnumber")) + '=' + c.text(QStringLiteral("status"));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("A1=1"), QStringLiteral("X'1=1"), QStringLiteral("other=0")}));
    EXPECT_FALSE(core->log().logText().contains(QStringLiteral("Cannot update custom DB")))
        << core->log().logText().toStdString();
  }
}

}  // namespace

namespace {

// Exit code 0 when two files have the same transfer syntax and the same encoded frames.
test::ToolRun sameSyntaxAndFrames(const QString& a, const QString& b) {
  return test::runTool(
      QStringLiteral(TAVREN_TEST_PYTHON),
      {QStringLiteral("-c"),
       QStringLiteral("import sys, pydicom\n"
                      "from pydicom.encaps import generate_pixel_data_frame as frames\n"
                      "a, b = (pydicom.dcmread(p) for p in sys.argv[1:3])\n"
                      "print(a.file_meta.TransferSyntaxUID, b.file_meta.TransferSyntaxUID)\n"
                      "same = list(frames(a.PixelData)) == list(frames(b.PixelData))\n"
                      "sys.exit(0 if same and a.file_meta.TransferSyntaxUID == b.file_meta.TransferSyntaxUID else 1)"),
       a, b});
}

}  // namespace

// Pixels that arrive in the archive's syntax are filed with their stream as it came (here
// coded with a predictor the archive itself never uses, so coding them again would show).
TEST_F(ReceiveTest, AStreamInTheArchiveSyntaxIsFiledAsReceived) {
  if (!test::haveTool(QStringLiteral("dcmcjpeg")) || !test::haveTool(QStringLiteral("dcmsend")))
    TAVREN_MISSING_TOOL() << "dcmcjpeg or dcmsend is not installed";
  const fs::path plain = folders.root() / "plain.dcm", coded = folders.root() / "coded.dcm";
  ASSERT_TRUE(test::makeImages({{plain, attrs({{"SOPInstanceUID", "1.2.3.70"}}), {}, true}}, folders.root()));
  ASSERT_EQ(test::runTool(QStringLiteral("dcmcjpeg"),
                          {QStringLiteral("+el"), QStringLiteral("+sv"), QStringLiteral("4"),
                           QString::fromStdString(plain.string()), QString::fromStdString(coded.string())})
                .exitCode,
            0);
  // dcmsend offers the file's own syntax first (storescu offers only uncompressed for it).
  const auto r = test::runTool(QStringLiteral("dcmsend"), {QStringLiteral("-v"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                                           QStringLiteral("127.0.0.1"), QString::number(port),
                                                           QString::fromStdString(coded.string())});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  ASSERT_TRUE(r.output.contains(QStringLiteral("Received C-STORE Response (Success)"))) << r.output.toStdString();
  EXPECT_FALSE(r.output.contains(QStringLiteral("Converting"))) << r.output.toStdString();
  const QStringList filed = filesUnder(archive());
  ASSERT_EQ(filed.size(), 1);
  const auto same = sameSyntaxAndFrames(QString::fromStdString(coded.string()), filed.front());
  EXPECT_EQ(same.exitCode, 0) << same.output.toStdString();
}

// An image sent again, where duplicates are kept, is coded by the receiver itself rather than
// ahead of it (the listener took it for a duplicate): it is filed again in the archive's syntax
// with the pixels sent.
TEST_F(ReceiveTest, AnImageSentAgainIsFiledAgainWithItsPixels) {
  serverSettings().click(Setting::chkDisregardDuplicates, 0);
  const auto image = folders.root() / "again.dcm";
  ASSERT_TRUE(test::makeImages({{image, attrs({{"SOPInstanceUID", "1.2.3.10"}}), {}, true}}, folders.root()));
  const QString path = QString::fromStdString(image.string());
  for (int round = 0; round < 2; ++round) {
    const auto r = storeFiles({path});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_FALSE(failed(r)) << r.output.toStdString();
    const QStringList filed = filesUnder(archive());
    ASSERT_EQ(filed.size(), 1);
    const auto same = test::runTool(
        QStringLiteral(TAVREN_TEST_PYTHON),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, numpy, pydicom\n"
                        "a, b = (pydicom.dcmread(p) for p in sys.argv[1:3])\n"
                        "print(b.file_meta.TransferSyntaxUID)\n"
                        "sys.exit(0 if b.file_meta.TransferSyntaxUID == '1.2.840.10008.1.2.4.57' and "
                        "numpy.array_equal(a.pixel_array, b.pixel_array) else 1)"),
         path, filed.front()});
    EXPECT_EQ(same.exitCode, 0) << round << same.output.toStdString();
  }
  EXPECT_FALSE(core->log().logText().contains(QStringLiteral("Duplicate received")));
}

// Colour by plane, filed in lossless JPEG with the samples of a pixel together, and marked sent:
// received again unchanged it keeps its mark; received again with another name it is unsent.
TEST_F(ReceiveTest, AColourImageByPlaneReceivedAgainUnchangedKeepsItsSentMark) {
  serverSettings().click(Setting::chkDisregardDuplicates, 0);
  const auto image = folders.root() / "planes.dcm", renamed = folders.root() / "renamed.dcm";
  ASSERT_TRUE(test::makeImages({{image, attrs({{"SOPInstanceUID", "1.2.3.11"}}), {}, true, 1},
                                {renamed, attrs({{"SOPInstanceUID", "1.2.3.11"}, {"PatientName", "DOE^JOHNNY"}}), {},
                                 true, 1}},
                               folders.root()));
  const auto mark = [&] {
    db::Cursor c = db().exec(db::Statement("SELECT SyncStatus FROM ImageTable WHERE InstanceUID = '1.2.3.11'"));
    return c.next() ? c.text(QStringLiteral("SyncStatus")) : QStringLiteral("(no row)");
  };
  ASSERT_EQ(storeFiles({QString::fromStdString(image.string())}).exitCode, 0);
  const QStringList filed = filesUnder(archive());
  ASSERT_EQ(filed.size(), 1);
  dicom::DicomDataSet stored;
  ASSERT_TRUE(stored.readFile(filed.front().toStdString()));
  EXPECT_EQ(stored.transferSyntax(), dicom::TransferSyntax::JpegLossless);
  EXPECT_EQ(stored.getString(dicom::tags::PlanarConfiguration), "0");
  db().exec(db::Statement("UPDATE ImageTable SET SyncStatus = '1'"));

  ASSERT_EQ(storeFiles({QString::fromStdString(image.string())}).exitCode, 0);
  EXPECT_EQ(mark(), "1");
  ASSERT_EQ(storeFiles({QString::fromStdString(renamed.string())}).exitCode, 0);
  EXPECT_EQ(mark(), "0");
}

// Another program (the client, srvtool) deletes the study the server received last, patient and
// all, without the server hearing of it: the study sent again gets its rows back.
TEST_F(ReceiveTest, AStudyDeletedElsewhereAndSentAgainGetsItsRowsBack) {
  const auto image = folders.root() / "deleted.dcm";
  ASSERT_TRUE(test::makeImages({{image, attrs({{"SOPInstanceUID", "1.2.3.11"}}), {}, true}}, folders.root()));
  const QString path = QString::fromStdString(image.string());
  for (int round = 0; round < 2; ++round) {
    for (const char* table : {"ImageTable", "SeriesTable", "StudyTable", "PatientTable"})
      ASSERT_TRUE(db().exec(db::Statement(QStringLiteral("DELETE FROM ") + QLatin1String(table))).ok());
    fs::remove_all(archive());
    const auto r = storeFiles({path});
    EXPECT_FALSE(failed(r)) << round << r.output.toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM PatientTable WHERE PatientID = 'P1'"), 1) << round;
    EXPECT_EQ(count("SELECT count(*) FROM StudyTable WHERE StudyUID = '1.2.3'"), 1) << round;
    EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 1) << round;
  }
}

// What a server killed in the middle of receiving left (a stored file half written, a data set
// half come in) is removed at its next start, and said so in the log.
TEST_F(ReceiveTest, FilesAServerKilledWhileReceivingLeftGoAtTheNextStartWithALogLine) {
  core.reset();
  const fs::path stored = archive() / "IMAGES" / "2022" / "CT" / "a.dcm";
  dicom::DicomDataSet image;
  ASSERT_TRUE(image.setString(dicom::tags::SOPClassUID, "1.2.840.10008.5.1.4.1.1.7"));
  ASSERT_TRUE(image.setString(dicom::tags::SOPInstanceUID, "1.2.3.77"));
  ASSERT_TRUE(image.setBytes(0x7FE0, 0x0010, std::vector<uint8_t>(2 << 20, 7)));
  ASSERT_EQ(test::KilledPastFileSize(1 << 20,
                                     [&] {
                                       std::string written;
                                       bool existed = false;
                                       WriteImageFile(stored, image, dicom::TransferSyntax::ExplicitLittleEndian,
                                                      written, existed, nullptr);
                                     }),
            SIGXFSZ);
  const QStringList half = filesUnder(stored.parent_path());
  ASSERT_EQ(half.size(), 1);
  ASSERT_TRUE(half[0].contains(QStringLiteral("a.dcm.tmp"))) << half[0].toStdString();
  // A spool file of a receiver that is gone.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const fs::path spool = archive() / ".receiving" / (".received-" + std::to_string(gone) + "-1.dcm");
  fs::create_directories(spool.parent_path());
  std::ofstream(spool) << "half a data set";

  ServerCore::Options o;
  o.headless = true;
  core = std::make_unique<ServerCore>(o);
  core->Form_Load();
  EXPECT_TRUE(filesUnder(stored.parent_path()).isEmpty());
  EXPECT_FALSE(fs::exists(spool));
  EXPECT_TRUE(core->log().logText().contains(
      QStringLiteral("Removed 1 half-written file(s) a stopped run left beside the stored files: ") + half[0]))
      << core->log().logText().toStdString();
  EXPECT_TRUE(test::waitUntil(
      [&] {
        // The listener's lines come to the log through this thread's events.
        QCoreApplication::processEvents();
        return core->log().logText().contains(
            QStringLiteral("Removed 1 part-received file(s) a stopped run left in the receive folder: ") +
            QString::fromStdString(spool.string()));
      },
      5000))
      << core->log().logText().toStdString();
}

// Small pixels are written in the archive's syntax by the receipt itself, with nothing left to
// convert after the answer; larger ones are filed as received and converted after it.
TEST_F(ReceiveTest, SmallPixelsAreConvertedBeforeTheAnswerLargerOnesAfterIt) {
  ArchiveConversions* conversions = core->conversions();
  ASSERT_NE(conversions, nullptr);
  conversions->hold(true);
  std::vector<test::ImageRecipe> recipes;
  for (int i = 1; i <= 2; ++i)
    recipes.push_back({folders.root() / ("small" + std::to_string(i) + ".dcm"),
                       attrs({{"SOPInstanceUID", ("1.2.3.6" + std::to_string(i)).c_str()},
                              {"InstanceNumber", std::to_string(i).c_str()}}),
                       {}, true});
  ASSERT_TRUE(test::makeImages(recipes, folders.root()));
  const auto syntaxOf = [&](const char* uid) {
    db::Cursor row = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID = ?", {QString(uid)}));
    dicom::DicomDataSet d;
    const auto disk = row.next() ? files::logicalToFile(row.value(0).toString().toStdString()) : std::nullopt;
    return disk && d.readFile(disk->string()) ? d.transferSyntax() : std::string("no file");
  };
  // The test's images hold 512 bytes of pixels.
  auto r = test::storeFiles(port, {QString::fromStdString(recipes[0].file.string())});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_EQ(syntaxOf("1.2.3.61"), dicom::TransferSyntax::JpegLossless);
  EXPECT_EQ(conversions->outstanding(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM PendingConversions"), 0);

  conversions->setBeforeAnswerBytes(511);
  r = test::storeFiles(port, {QString::fromStdString(recipes[1].file.string())});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_EQ(syntaxOf("1.2.3.62"), dicom::TransferSyntax::ExplicitLittleEndian);
  EXPECT_EQ(conversions->outstanding(), 1);
  EXPECT_EQ(count("SELECT count(*) FROM PendingConversions"), 1);
  conversions->hold(false);
  ASSERT_TRUE(test::settleConversions(*core));
  EXPECT_EQ(syntaxOf("1.2.3.62"), dicom::TransferSyntax::JpegLossless);
}

// Memory a burst of receipts took goes back to the system once the server is idle: after the
// last association ended, and only when nothing is left to convert.
TEST_F(ReceiveTest, MemoryGoesBackOnceNoAssociationIsOpenAndNothingIsLeftToConvert) {
  ArchiveConversions* conversions = core->conversions();
  ASSERT_NE(conversions, nullptr);
  conversions->setBeforeAnswerBytes(0);
  conversions->hold(true);
  core->GiveBackTimer().setInterval(20);
  const test::ImageRecipe image{folders.root() / "burst.dcm", attrs({{"SOPInstanceUID", "1.2.3.71"}}), {}, true};
  ASSERT_TRUE(test::makeImages({image}, folders.root()));
  const auto r = test::storeFiles(port, {QString::fromStdString(image.file.string())});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_EQ(conversions->outstanding(), 1);
  // The end of the association started the count; a conversion waiting puts it off.
  ASSERT_TRUE(test::waitUntil([&] {
    QCoreApplication::processEvents();
    return core->GiveBackTimer().isActive();
  }));
  core->GiveBackTimer().stop();
  core->GiveBackWhenIdle();
  EXPECT_EQ(core->MemoryGivenBack(), 0);
  EXPECT_TRUE(core->GiveBackTimer().isActive());
  conversions->hold(false);
  EXPECT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return core->MemoryGivenBack() == 1;
      },
      30000));
  EXPECT_EQ(conversions->outstanding(), 0);
  EXPECT_FALSE(core->GiveBackTimer().isActive());
}

// A server that stops (or dies) before its conversions ran leaves the files as received, every
// one readable, with their rows; the next start converts them (clearing the temporary a write
// cut short left behind), with the pixels sent. A duplicate, disregarded, costs no conversion.
TEST_F(ReceiveTest, ConversionsLeftByAStoppedServerAreTakenUpAtTheNextStart) {
  ArchiveConversions* conversions = core->conversions();
  ASSERT_NE(conversions, nullptr);
  conversions->hold(true);
  conversions->setBeforeAnswerBytes(0);  // the small images wait for the conversions too
  serverSettings().click(Setting::chkDisregardDuplicates, 1);
  std::vector<test::ImageRecipe> recipes;
  QStringList sent;
  for (int i = 1; i <= 3; ++i) {
    recipes.push_back({folders.root() / ("crash" + std::to_string(i) + ".dcm"),
                       attrs({{"SOPInstanceUID", ("1.2.3.5" + std::to_string(i)).c_str()},
                              {"InstanceNumber", std::to_string(i).c_str()}}),
                       {}, true});
    sent << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders.root()));
  const auto r = test::storeFiles(port, sent + QStringList{sent.front()});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_FALSE(failed(r)) << r.output.toStdString();
  EXPECT_EQ(conversions->outstanding(), 3);
  EXPECT_EQ(count("SELECT count(*) FROM PendingConversions"), 3);
  QStringList filed = filesUnder(archive());
  ASSERT_EQ(filed.size(), 3);
  for (const QString& f : filed) {
    dicom::DicomDataSet d;
    ASSERT_TRUE(d.readFile(f.toStdString()));
    EXPECT_EQ(d.transferSyntax(), dicom::TransferSyntax::ExplicitLittleEndian);
  }
  const std::string leftover = filed.front().toStdString() + ".tmp4242_0";
  std::ofstream(leftover) << "half a file";

  core.reset();
  EXPECT_EQ(filesUnder(archive()).size(), 4);
  ServerCore::Options o;
  o.headless = true;
  core = std::make_unique<ServerCore>(o);
  core->Form_Load();
  ASSERT_TRUE(test::settleConversions(*core));
  EXPECT_TRUE(core->log().logText().contains(
      QStringLiteral("Removed 1 half-written conversion file(s) the last run left: ") + QString::fromStdString(leftover)))
      << core->log().logText().toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM PendingConversions"), 0);
  filed = filesUnder(archive());
  ASSERT_EQ(filed.size(), 3) << filed.join('\n').toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 3);
  for (int i = 0; i < 3; ++i) {
    db::Cursor row = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID = ?",
                                             {QStringLiteral("1.2.3.5%1").arg(i + 1)}));
    ASSERT_TRUE(row.next());
    const auto disk = files::logicalToFile(row.text(QStringLiteral("Filename")).toStdString());
    ASSERT_TRUE(disk);
    const auto same = test::runTool(
        QStringLiteral(TAVREN_TEST_PYTHON),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, numpy, pydicom\n"
                        "a, b = (pydicom.dcmread(p) for p in sys.argv[1:3])\n"
                        "sys.exit(0 if b.file_meta.TransferSyntaxUID == '1.2.840.10008.1.2.4.57' and "
                        "numpy.array_equal(a.pixel_array, b.pixel_array) else 1)"),
         sent[i], QString::fromStdString(disk->string())});
    EXPECT_EQ(same.exitCode, 0) << i << same.output.toStdString();
  }
}

// A conversion whose new file finds no room (here a file size limit, which fails a write as a
// full disc does) waits for room, said once in the log, and goes while the server runs once an
// idle look finds room again, not at the next start.
TEST_F(ReceiveTest, AConversionThatFoundNoRoomGoesOnceThereIsRoom) {
  ArchiveConversions* conversions = core->conversions();
  ASSERT_NE(conversions, nullptr);
  conversions->hold(true);
  conversions->setBeforeAnswerBytes(0);
  conversions->setRoomLookMs(20);
  const fs::path sent = folders.root() / "room.dcm";
  ASSERT_TRUE(test::makeImages({{sent, attrs({{"SOPInstanceUID", "1.2.3.71"}}), {}, true}}, folders.root()));
  const auto r = test::storeFiles(port, {QString::fromStdString(sent.string())});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  ASSERT_EQ(conversions->outstanding(), 1);
  const auto logged = [&](const QString& text) { return core->log().logText().count(text); };
  {
    test::FileSizeLimit noRoom(64);
    conversions->hold(false);
    // Looked at again, and found short of room again, more than once meanwhile.
    ASSERT_TRUE(test::waitUntil(
        [&] {
          QCoreApplication::processEvents();
          return conversions->waitingForRoom() == 1 && logged(QStringLiteral("Room on the disc again")) >= 2;
        },
        10000));
  }
  EXPECT_EQ(logged(QStringLiteral("waits for room on the disc")), 1) << core->log().logText().toStdString();
  EXPECT_EQ(logged(QStringLiteral("retried at the next start")), 0);
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return conversions->waitingForRoom() == 0 && conversions->outstanding() == 0;
      },
      10000))
      << core->log().logText().toStdString();
  db::Cursor row = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.2.3.71'"));
  ASSERT_TRUE(row.next());
  const auto disk = files::logicalToFile(row.value(0).toString().toStdString());
  dicom::DicomDataSet d;
  ASSERT_TRUE(disk && d.readFile(disk->string()));
  EXPECT_EQ(d.transferSyntax(), dicom::TransferSyntax::JpegLossless);
  EXPECT_EQ(count("SELECT count(*) FROM PendingConversions"), 0);
}

// Large files are converted one at a time: while one is held in memory, another worker's large
// file waits for its turn, however many senders brought them.
TEST_F(ReceiveTest, LargeFilesAreConvertedOneAtATime) {
  if (std::thread::hardware_concurrency() < 4) GTEST_SKIP() << "a single conversion worker";
  ArchiveConversions* conversions = core->conversions();
  ASSERT_NE(conversions, nullptr);
  conversions->hold(true);
  conversions->setBeforeAnswerBytes(0);  // the small images wait for the conversions too
  conversions->setOneAtATimeBytes(1024);  // below the test's images
  std::atomic<int> entered{0}, inside{0}, most{0};
  conversions->onConverting = [&](const QString&) {
    const int now = ++inside;
    if (now > most) most = now;
    // The first stays until another worker has its file too: waiting for its turn, or beside it.
    if (entered++ == 0)
      test::waitUntil([&] { return conversions->waitingForTurn() > 0 || inside.load() > 1; }, 10000);
    --inside;
  };
  std::vector<test::ImageRecipe> recipes;
  QStringList sent;
  for (int i = 1; i <= 2; ++i) {
    recipes.push_back({folders.root() / ("large" + std::to_string(i) + ".dcm"),
                       attrs({{"SOPInstanceUID", ("1.2.3.6" + std::to_string(i)).c_str()}}), {}, true});
    sent << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders.root()));
  const auto r = test::storeFiles(port, sent);
  EXPECT_FALSE(failed(r)) << r.output.toStdString();
  conversions->hold(false);
  EXPECT_TRUE(test::settleConversions(*core));
  conversions->onConverting = nullptr;
  EXPECT_EQ(entered.load(), 2);
  EXPECT_EQ(most.load(), 1);
  for (const QString& f : filesUnder(archive())) {
    dicom::DicomDataSet d;
    ASSERT_TRUE(d.readFile(f.toStdString()));
    EXPECT_EQ(d.transferSyntax(), dicom::TransferSyntax::JpegLossless) << f.toStdString();
  }
}

// A JPEG-LS frame larger than a conversion may decode is kept as it came, told from the header:
// the log names the frame rule, and the file (small here, its stream standing for one of
// hundreds of megabytes) is never read whole to learn it.
TEST_F(ReceiveTest, AJpegLsFrameTooLargeToDecodeIsKeptAsReceivedForItsFrame) {
  ArchiveConversions* conversions = core->conversions();
  ASSERT_NE(conversions, nullptr);
  conversions->setBeforeAnswerBytes(0);
  conversions->setOneAtATimeBytes(1024);  // below the test's file
  const fs::path base = folders.root() / "base.dcm", huge = folders.root() / "huge.dcm";
  ASSERT_TRUE(test::makeImages({{base, attrs({{"SOPInstanceUID", "1.2.3.81"}}), {}, true}}, folders.root()));
  // 12000 x 11600 16-bit samples: one frame of 278,400,000 bytes.
  const auto made = test::runTool(
      QStringLiteral(TAVREN_TEST_PYTHON),
      {QStringLiteral("-c"),
       QStringLiteral("import sys, pydicom\n"
                      "from pydicom.encaps import encapsulate\n"
                      "ds = pydicom.dcmread(sys.argv[1])\n"
                      "ds.Rows, ds.Columns, ds.BitsAllocated, ds.BitsStored, ds.HighBit = 11600, 12000, 16, 16, 15\n"
                      "ds.PixelData = encapsulate([b'\\xff\\xd8\\xff\\xf7' + bytes(4096)])\n"
                      "ds['PixelData'].VR = 'OB'\n"
                      "ds.file_meta.TransferSyntaxUID = '1.2.840.10008.1.2.4.80'\n"
                      "ds.save_as(sys.argv[2], write_like_original=False)"),
       QString::fromStdString(base.string()), QString::fromStdString(huge.string())});
  ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
  const auto r = test::storeFiles(port, {QStringLiteral("-xt"), QString::fromStdString(huge.string())});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  ASSERT_TRUE(test::settleConversions(*core));
  const QString log = core->log().logText();
  EXPECT_TRUE(log.contains(QStringLiteral("Kept as received: "))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("a JPEG-LS or JPEG 2000 frame of more than 256 MB is not decoded")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("278400000 bytes of pixel data"))) << log.toStdString();
  db::Cursor row = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.2.3.81'"));
  ASSERT_TRUE(row.next());
  const auto disk = files::logicalToFile(row.value(0).toString().toStdString());
  ASSERT_TRUE(disk);
  const auto same = sameSyntaxAndFrames(QString::fromStdString(huge.string()), QString::fromStdString(disk->string()));
  EXPECT_EQ(same.exitCode, 0) << same.output.toStdString();
}

TEST(ImageValues, DatesReadAsTheFormatParserReadsThem) {
  const struct {
    const char* text;
    std::optional<QDate> want;
  } cases[] = {{"20220308", QDate(2022, 3, 8)},   {"2022-03-08", QDate(2022, 3, 8)},
               {"2022.03.08", QDate(2022, 3, 8)}, {" 19700101 ", QDate(1970, 1, 1)},
               {"2022030812", QDate(2022, 3, 8)}, {"20220230", std::nullopt},
               {"20221301", std::nullopt},         {"00000101", std::nullopt},
               {"2022030", std::nullopt},          {"2022 308", std::nullopt},
               {"2022O308", std::nullopt},         {"", std::nullopt}};
  for (const auto& c : cases) {
    const QString text = QString::fromLatin1(c.text);
    EXPECT_EQ(imagevalues::date(text), c.want) << c.text;
    // Whatever the plain reading gives, the format parser gives too.
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('.')).remove(QLatin1Char('-')).remove(QLatin1Char('/'));
    const QDate parsed = QDate::fromString(digits.left(8), QStringLiteral("yyyyMMdd"));
    EXPECT_EQ(imagevalues::date(text).value_or(QDate()), digits.size() >= 8 && parsed.isValid() ? parsed : QDate())
        << c.text;
  }
}

// A Patient ID's 64 characters are characters: one outside the Basic Multilingual Plane takes two
// UTF-16 units but is one character of an LO value.
TEST(ImageValues, APatientIdIsMeasuredInCharacters) {
  const QString wide = QString::fromUcs4(U"\U00020000");
  for (const int n : {60, 64}) {
    EXPECT_TRUE(dicom::PatientIdProblem(wide.repeated(n)).isEmpty()) << n;
    EXPECT_TRUE(ImageReceiver::PatientIdRefusal(wide.repeated(n), QStringLiteral("N")).isEmpty()) << n;
  }
  EXPECT_FALSE(ImageReceiver::PatientIdRefusal(wide.repeated(65), QStringLiteral("N")).isEmpty());
  EXPECT_NE(ImageReceiver::PatientIdComment(wide.repeated(65)).find("over 64 characters"), std::string::npos);
}

// Images that arrive lossy-compressed (JPEG baseline and extended, a JPEG 2000 stream holding
// a sequence delimiter's bytes) are filed as they came, their frames unchanged.
TEST_F(ReceiveTest, LossyCompressedImagesAreFiledAsReceived) {
  if (!test::haveTool(QStringLiteral("dcmsend"))) TAVREN_MISSING_TOOL() << "dcmsend is not installed";
  const fs::path samples = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
  for (const char* name : {"SC_rgb_jpeg_dcmtk.dcm", "JPEG-lossy.dcm", "JPEG2000-embedded-sequence-delimiter.dcm"}) {
    SCOPED_TRACE(name);
    const fs::path sample = samples / name;
    if (!fs::exists(sample)) TAVREN_MISSING_TOOL() << "pydicom's sample files are not installed";
    const QStringList before = filesUnder(archive());
    const auto r = test::runTool(QStringLiteral("dcmsend"), {QStringLiteral("-v"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                                             QStringLiteral("127.0.0.1"), QString::number(port),
                                                             QString::fromStdString(sample.string())});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    ASSERT_TRUE(r.output.contains(QStringLiteral("Received C-STORE Response (Success)"))) << r.output.toStdString();
    QStringList filed = filesUnder(archive());
    for (const QString& f : before) filed.removeAll(f);
    ASSERT_EQ(filed.size(), 1);
    const auto same = sameSyntaxAndFrames(QString::fromStdString(sample.string()), filed.front());
    EXPECT_EQ(same.exitCode, 0) << same.output.toStdString();
  }
}
