// Receiving images as the 2014 release: storescu sends generated images to the service core
// running as that release, and the files, rows, answers and log lines are checked.
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/earlier-releases/EarlierReleases.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QDirIterator>

#include <fstream>
#include <QRegularExpression>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// Runs a headless service core as the 2014 release, sends it generated images over a local port
// and compares what is left behind: files, rows, the statuses the sender saw and log lines. The
// fixture saves the release before the core loads, and its helpers make and send the images and
// then query through the core's own connection. Files, rows and log text pile up within a test, so
// later steps often count against what earlier ones stored. File lists are sorted, because a
// directory walk promises no order.
QStringList filesBelow(const fs::path& root) {
  QStringList found;
  QDirIterator it(QString::fromStdString(root.string()), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  found.sort();
  return found;
}

// Pairs an attribute's keyword with its text. Both are copied into the object, so a pointer into a
// temporary string needs to last only for the call.
QJsonObject values(std::initializer_list<std::pair<const char*, const char*>> list) {
  QJsonObject o;
  for (const auto& [k, v] : list) o[QString::fromLatin1(k)] = QString::fromUtf8(v);
  return o;
}

// GoogleTest builds a new fixture for each test, so folders, port and core are not shared between
// tests.
class Receive2014Test : public ::testing::Test {
 protected:
  void SetUp() override {
    test::app();
    if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(port));
    // Must be saved before Form_Load, which is expected to take the release up; the assertion on
    // the name below stops the test if it did not. Otherwise the checks would run against another
    // release.
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", "2014"));
    ServerCore::Options o;
    o.headless = true;
    core = std::make_unique<ServerCore>(o);
    core->Form_Load();
    ASSERT_EQ(Release().name, "2014");
    ASSERT_TRUE(core->isListening());
  }
  void TearDown() override {
    // The core goes first, while its folders still exist. The selected release is not part of the
    // core, so it is put back separately for the tests that follow.
    core.reset();
    EarlierReleases::SelectRelease(QString());
  }

  // Takes the recipes by value so that it can fill in file names: one without a file becomes
  // in0.dcm, in1.dcm and so on. The counter runs on through the test, so a second call does not
  // write over the files of the first.
  test::ToolRun send(std::vector<test::ImageRecipe> recipes) {
    QStringList paths;
    for (auto& s : recipes) {
      if (s.file.empty()) s.file = folders.root() / ("in" + std::to_string(next++) + ".dcm");
      paths << QString::fromStdString(s.file.string());
    }
    if (!test::makeImages(recipes, folders.root())) {
      // An ASSERT cannot be used in a function that returns a value. The failure is recorded and
      // an empty run returned, which yields no responses.
      ADD_FAILURE() << "pydicom is not available";
      return {};
    }
    return test::storeFiles(port, paths);
  }
  // The statuses storescu reports, in order.
  static QStringList responses(const test::ToolRun& r) {
    // Captures the text in the brackets: "Received Store Response (Success)" gives Success. An
    // image that got no response adds no entry, so tests check the size before they read one.
    static const QRegularExpression response(QStringLiteral("Received Store Response \\(([^)]*)\\)"));
    QStringList found;
    for (auto it = response.globalMatch(r.output); it.hasNext();) found << it.next().captured(1);
    return found;
  }
  // Refers into the running core, so it is valid only between SetUp and TearDown.
  db::Connection& db() { return *core->database().MainConnection(); }
  // Gives -1 when no row comes back, so a query without a result cannot pass for a count of 0.
  int count(const QString& sql, const QVariantList& bound = {}) {
    db::Cursor c = db().exec(db::Statement(sql, bound));
    return c.next() ? c.value(0).toInt() : -1;
  }
  // NULL and a missing row get texts in brackets, which keeps them apart from an empty value and
  // from each other. Callers can test for a leading bracket.
  QString text(const QString& sql, const QVariantList& bound = {}) {
    db::Cursor c = db().exec(db::Statement(sql, bound));
    return c.next() ? (c.value(0).isNull() ? QStringLiteral("(null)") : c.value(0).toString()) : QStringLiteral("(no row)");
  }
  // The folder that stands for drive D: a stored D:\IMAGES\... is found at IMAGES/... below it.
  fs::path archive() const { return folders.data() / "drives" / "D"; }

  // Declared before core, so that it is destroyed after it.
  test::TempSuiteFolders folders;
  int port = test::freePort();
  int next = 0;
  std::unique_ptr<ServerCore> core;
};

TEST_F(Receive2014Test, ImagesLieAtTheReleasesLayoutWithItsRows) {
  // Leaves the institution level out, so the year follows IMAGES directly.
  serverSettings().click(Setting::chkStorebyInst, 0);
  // The empty first field lets send name the file; then come the attributes to set and those to
  // remove. The second image gets its own patient, study and series, and loses its Series Number.
  const auto r = send({{{}, values({{"SOPInstanceUID", "1.2.3.4"}}), {}, true},
                       {{}, values({{"SOPInstanceUID", "1.2.3.5"}, {"PatientID", "12'34"}, {"StudyInstanceUID", "1.2.4"}, {"SeriesInstanceUID", "1.2.4.1"}}),
                        {QStringLiteral("SeriesNumber")}, true}});
  ASSERT_EQ(responses(r), QStringList({"Success", "Success"})) << r.output.toStdString();
  EXPECT_TRUE(fs::exists(archive() / "IMAGES" / "2022" / "CT" / "3_7_2022" / "P1" / "1_2_3_4.dcm"))
      << filesBelow(archive()).join('\n').toStdString();
  // The row holds the drive path with backslashes, and the dots of the UID are underscores in the
  // file name.
  EXPECT_EQ(text("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.2.3.4'"),
            "D:\\IMAGES\\2022\\CT\\3_7_2022\\P1\\1_2_3_4.dcm");
  // The quote leaves the folder, not the stored ID.
  EXPECT_TRUE(fs::exists(archive() / "IMAGES" / "2022" / "CT" / "3_7_2022" / "1234" / "1_2_3_5.dcm"));
  // The ID is bound, since its quote would end a literal in the SQL text.
  EXPECT_EQ(count("SELECT count(*) FROM PatientTable WHERE PatientID = ?", {"12'34"}), 1);
  EXPECT_EQ(count("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = ?", {"12'34"}), 1);
  // Under this release both columns stay NULL.
  EXPECT_EQ(count("SELECT count(*) FROM StudyTable WHERE InstitutionName IS NOT NULL OR ModalitiesInStudy IS NOT NULL"), 0);
  // A missing Series Number is stored as 0, not as NULL or an empty text.
  EXPECT_EQ(text("SELECT SeriesNumber FROM SeriesTable WHERE StudyUID_FKey = '1.2.4'"), "0");
  const QString log = core->log().logText();
  EXPECT_TRUE(log.contains("----RECEIVING---- ")) << log.toStdString();
  // Under this release no bracket follows the heading, so the plain text must be found and the
  // bracketed one must not.
  EXPECT_FALSE(log.contains("----RECEIVING---- (")) << log.toStdString();
  EXPECT_TRUE(log.contains("----------- "));
  EXPECT_TRUE(core->ReceiveDots.isEmpty());  // every completed store clears the indicator
}

// The study received last, deleted by another program, patient and all, and sent again: its
// rows come back.
TEST_F(Receive2014Test, AStudyDeletedElsewhereAndSentAgainGetsItsRowsBack) {
  // In the second round the same running core has already received this study. It must look at the
  // database again, as anything it remembered about the study is out of date.
  for (int round = 0; round < 2; ++round) {
    // Children come before parents, so no row is deleted while another still refers to it.
    for (const char* table : {"ImageTable", "SeriesTable", "StudyTable", "PatientTable"})
      ASSERT_TRUE(db().exec(db::Statement(QStringLiteral("DELETE FROM ") + QLatin1String(table))).ok());
    const auto r = send({{{}, values({{"SOPInstanceUID", round ? "1.2.3.8" : "1.2.3.7"}}), {}, true}});
    ASSERT_EQ(responses(r), QStringList({"Success"})) << r.output.toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM PatientTable WHERE PatientID = 'P1'"), 1) << round;
    EXPECT_EQ(count("SELECT count(*) FROM StudyTable WHERE StudyUID = '1.2.3'"), 1) << round;
  }
}

// "Save image data to DB before saving image." (set by default): the row first, taken back when
// the file cannot be written; unset, no row is written for it. Either way the rows of the
// receipt are one transaction, and none of them stays.
TEST_F(Receive2014Test, TheRowComesFirstWhenSetAndIsTakenBackWhenTheFileFails) {
  ASSERT_TRUE(db().exec(db::Statement("CREATE TABLE DICOM.RowLog (InstanceUID TEXT)")).ok());
  // Notes each image row as it is inserted, within the transaction of that insert. The table names
  // inside the trigger carry no schema, because SQLite does not allow one there.
  ASSERT_TRUE(db().exec(db::Statement("CREATE TRIGGER DICOM.row_log AFTER INSERT ON ImageTable "
                                      "BEGIN INSERT INTO RowLog VALUES (NEW.InstanceUID); END"))
                  .ok());
  fs::create_directories(archive());
  // A plain file takes the name of the folder that the images need, so writing any image below it
  // fails.
  std::ofstream(archive() / "IMAGES") << "not a folder";
  for (int rowFirst : {1, 0}) {
    SCOPED_TRACE(rowFirst);
    serverSettings().click(Setting::chkSavetoDBbeforeSaveImage, rowFirst);
    const QString uid = QStringLiteral("1.2.3.9%1").arg(rowFirst);
    const auto r = send({{{}, values({{"SOPInstanceUID", uid.toUtf8().constData()}}), {}, true}});
    ASSERT_EQ(responses(r).size(), 1) << r.output.toStdString();
    EXPECT_NE(responses(r).front(), "Success");
    EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), 0);
    // A row committed and deleted afterwards would leave its entry here. None means that the
    // insert itself was rolled back.
    EXPECT_EQ(count("SELECT count(*) FROM RowLog WHERE InstanceUID = ?", {uid}), 0);
    EXPECT_EQ(count("SELECT count(*) FROM PatientTable"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM StudyTable"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM SeriesTable"), 0);
    // The tables look the same with either setting. Only this log line shows that a row was
    // written first and then withdrawn.
    EXPECT_EQ(core->log().logText().contains(QStringLiteral("Image row of ") + uid + QStringLiteral(" taken back")),
              rowFirst == 1);
  }
}

// The three steps depend on each other: the last one sends the image of the first again and uses
// the file count taken before the second.
TEST_F(Receive2014Test, MissingUidsAndDuplicates) {
  // No study UID: stored under a new one, logged without an Events row.
  const auto noStudy = send({{{}, values({{"SOPInstanceUID", "1.2.3.6"}}), {QStringLiteral("StudyInstanceUID")}, true}});
  ASSERT_EQ(responses(noStudy), QStringList({"Success"})) << noStudy.output.toStdString();
  // The image row holds only its series, so the join leads on to the study UID that was made.
  const QString newStudy = text("SELECT SeriesTable.StudyUID_FKey FROM ImageTable JOIN SeriesTable ON "
                                "SeriesUID = SeriesUID_FKey WHERE InstanceUID = '1.2.3.6'");
  // Also rejects the bracketed texts that stand for NULL and for no row.
  EXPECT_FALSE(newStudy.isEmpty() || newStudy.startsWith('(')) << newStudy.toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM StudyTable WHERE StudyUID = ?", {newStudy}), 1);
  EXPECT_TRUE(core->log().errorText().contains("No STUDY UID. DOE^JOHN"));
  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE 'No STUDY UID%'"), 0);

  // No series UID: an image that can never be filed, refused as one (not "out of resources",
  // which asks for it again) before any row, with no file.
  const size_t filesBefore = filesBelow(archive()).size();
  const auto noSeries = send({{{}, values({{"SOPInstanceUID", "1.2.9.1"}, {"PatientID", "P9"}, {"StudyInstanceUID", "1.2.9"}}),
                               {QStringLiteral("SeriesInstanceUID")}, true}});
  const QStringList answer = responses(noSeries);
  ASSERT_EQ(answer.size(), 1) << noSeries.output.toStdString();
  EXPECT_NE(answer[0], "Success");
  EXPECT_EQ(answer[0], "Error: CannotUnderstand") << noSeries.output.toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM PatientTable WHERE PatientID = 'P9'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM StudyTable WHERE StudyUID = '1.2.9'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM SeriesTable WHERE StudyUID_FKey = '1.2.9'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID = '1.2.9.1'"), 0);
  EXPECT_EQ(size_t(filesBelow(archive()).size()), filesBefore);
  const QString errors = core->log().errorText();
  EXPECT_TRUE(errors.contains("No SeriesUID")) << errors.toStdString();
  // Exactly one row, whereas the missing study UID above left none.
  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE 'No%SeriesUID%'"), 1);

  // A duplicate (the same instance in the same study and series) under "Disregard Duplicate
  // Images": success, nothing changed.
  serverSettings().click(Setting::chkDisregardDuplicates, 1);
  // Kept for comparison: a duplicate that was filed after all could change the stored path.
  const QString before = text("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.2.3.6'");
  const std::string stored = newStudy.toStdString();
  // The made study UID has to be sent along, or the image would arrive without one again and not
  // count as the same instance in the same study. Instance Number 99 differs from the stored 7, so
  // an overwritten row would show.
  const auto again = send(
      {{{}, values({{"SOPInstanceUID", "1.2.3.6"}, {"InstanceNumber", "99"}, {"StudyInstanceUID", stored.c_str()}}), {}, true}});
  EXPECT_EQ(responses(again), QStringList({"Success"})) << again.output.toStdString();
  EXPECT_EQ(text("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.2.3.6'"), before);
  EXPECT_EQ(text("SELECT InstanceNumber FROM ImageTable WHERE InstanceUID = '1.2.3.6'"), "7");
  EXPECT_EQ(size_t(filesBelow(archive()).size()), filesBefore);
  EXPECT_TRUE(core->log().logText().contains("Duplicate received for 1.2.3.6"));
}

TEST_F(Receive2014Test, RefusedImagesAndHostileInstitutions) {
  // The release answered success; here a failure and an Events row (no copy is kept).
  const auto noId = send({{{}, values({{"PatientName", "NOBODY"}}), {QStringLiteral("PatientID")}, true}});
  const QStringList answer = responses(noId);
  ASSERT_EQ(answer.size(), 1) << noId.output.toStdString();
  EXPECT_NE(answer[0], "Success");
  EXPECT_TRUE(filesBelow(folders.data() / "quarantine").isEmpty());
  EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE 'No%Patient%ID%NOBODY%'"), 1);
  // The archive is still empty here, so the count of two files further down covers just the next
  // two images.
  EXPECT_TRUE(filesBelow(archive()).isEmpty());

  serverSettings().click(Setting::chkStorebyInst, 1);
  // The institution becomes a folder name here. One holds steps upwards, the other is missing
  // altogether.
  const auto r = send({{{}, values({{"SOPInstanceUID", "1.2.3.7"}, {"InstitutionName", "..\\..\\x"}}), {}, true},
                       {{}, values({{"SOPInstanceUID", "1.2.3.8"}}), {QStringLiteral("InstitutionName")}, true}});
  ASSERT_EQ(responses(r), QStringList({"Success", "Success"})) << r.output.toStdString();
  const QStringList stored = filesBelow(archive());
  ASSERT_EQ(stored.size(), 2) << stored.join('\n').toStdString();
  const QString root = QString::fromStdString((archive() / "IMAGES").string());
  // The slash after the root matters: without it a neighbouring folder whose name merely begins
  // with IMAGES would pass.
  for (const QString& f : stored) EXPECT_TRUE(f.startsWith(root + '/')) << f.toStdString();
  const QString hostile = text("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.2.3.7'");
  // Seven separators are D:, IMAGES, institution, year, modality, date and patient, each followed
  // by one. The backslashes sent in the name would raise the count if they were kept.
  EXPECT_EQ(hostile.count('\\'), 7) << hostile.toStdString();
  // An empty institution keeps its empty level in the stored text.
  EXPECT_TRUE(text("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.2.3.8'").startsWith("D:\\IMAGES\\\\2022\\"));
}

// Sends one ordinary image and one of a private SOP class, first together and then the private one
// alone.
TEST_F(Receive2014Test, PrivateContextsAreRefusedAndTheAssociationWithoutOthersRejected) {
  const auto ct = folders.root() / "ct.dcm";
  const auto priv = folders.root() / "private.dcm";
  ASSERT_TRUE(test::makeImages({{ct, values({{"SOPInstanceUID", "1.2.3.40"}}), {}, true},
                                {priv, values({{"SOPInstanceUID", "1.2.3.41"}, {"SOPClassUID", "1.3.6.1.4.1.9999.1"}}),
                                 {}, true}},
                               folders.root()));
  const auto both = test::storeFiles(port, {QString::fromStdString(ct.string()), QString::fromStdString(priv.string())});
  // The refused context must not cost the other image its place: the ordinary one is filed, the
  // private one has no row.
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID = '1.2.3.40'"), 1) << both.output.toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID = '1.2.3.41'"), 0);
  const auto only = test::storeFiles(port, {QString::fromStdString(priv.string())});
  // With nothing left to accept, the association itself fails. Either the word in the output or a
  // non-zero exit code is taken as proof.
  EXPECT_TRUE(only.output.contains("Rejected", Qt::CaseInsensitive) || only.exitCode != 0) << only.output.toStdString();
  EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID = '1.2.3.41'"), 0);
  const QString log = core->log().logText();
  EXPECT_TRUE(log.contains("Association Request.")) << log.toStdString();
  EXPECT_TRUE(log.contains("Association request from STORESCU to TAVREN")) << log.toStdString();
  // This release logs the two names of the association without an address.
  EXPECT_FALSE(log.contains("(IP:")) << log.toStdString();
}

}  // namespace
