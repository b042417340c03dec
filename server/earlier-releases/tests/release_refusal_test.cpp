// Receipts that cannot end in a filed image, in every release on both databases: an image that
// can never be filed is refused as one (C000 with an Error Comment the sender can read, never
// "out of resources", which asks for it again) and one that fails half way leaves no row of it.
#include "platform/db/Connection.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/DriveMap.h"
#include "platform/settings/Settings.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/RawDicomPeer.h"
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/earlier-releases/EarlierReleases.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

const char* const kReleasesToRefuse[] = {"", "2016", "2021", "2014"};

class ReceiptRefusalTest : public test::BackendTest {
 protected:
  void SetUp() override {
    test::app();
    BackendTest::SetUp();
    if (!ready()) return;
    if (!test::haveTool(QStringLiteral("storescu"))) TAVREN_MISSING_TOOL() << "storescu is not installed";
  }
  void TearDown() override {
    core.reset();
    EarlierReleases::SelectRelease(QString());
  }
  void start(const char* release) {
    core.reset();
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(port));
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", release));
    ServerCore::Options o;
    o.headless = true;
    o.dbRetryMs = 50;
    o.database = settings_;
    core = std::make_unique<ServerCore>(o);
    core->Form_Load();
    ASSERT_EQ(Release().name, release);
    ASSERT_TRUE(core->isListening()) << core->ListenError.toStdString();
  }

  // What the sender was told of one image: the status storescu names, and the Error Comment's
  // values.
  struct Answer {
    QString status;
    QStringList comment;
    QString output;
  };
  Answer send(const QJsonObject& attributes, const QStringList& remove = {}) {
    const auto file = folders_.root() / ("in" + std::to_string(next++) + ".dcm");
    Answer a;
    if (!test::makeImages({{file, attributes, remove, true}}, folders_.root())) {
      ADD_FAILURE() << "pydicom is not available";
      return a;
    }
    const auto r = test::runTool(QStringLiteral("storescu"),
                                 {QStringLiteral("-d"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                  QStringLiteral("127.0.0.1"), QString::number(port), QString::fromStdString(file.string())});
    EXPECT_TRUE(test::settleConversions(*core));
    a.output = r.output;
    static const QRegularExpression status(QStringLiteral("DIMSE Status *: 0x[0-9a-fA-F]+: ([^\\n]*)"));
    static const QRegularExpression comment(QStringLiteral("\\(0000,0902\\) LO \\[([^\\]]*)\\]"));
    if (const auto m = status.match(r.output); m.hasMatch()) a.status = m.captured(1);
    if (const auto m = comment.match(r.output); m.hasMatch()) a.comment = m.captured(1).split(QLatin1Char('\\'));
    return a;
  }
  // A request of the raw peer, sent from a thread of its own while this thread, the receiver's,
  // keeps its events running.
  test::RawAnswer sendRaw(const test::RawRequest& request) {
    test::RawAnswer answer;
    std::atomic<bool> done{false};
    std::thread peer([&] {
      answer = test::sendRawRequest(request, 60000);
      done = true;
    });
    test::waitUntil(
        [&] {
          QCoreApplication::processEvents();
          return done.load();
        },
        90000);
    peer.join();
    return answer;
  }
  db::Connection& db() { return *core->database().MainConnection(); }
  int count(const QString& sql, const QVariantList& bound = {}) {
    db::Cursor c = db().exec(db::Statement(sql, bound));
    return c.next() ? c.value(0).toInt() : -1;
  }
  // The rows a patient has at any level.
  int rowsOf(const QString& patientID) {
    return count(QStringLiteral("SELECT count(*) FROM PatientTable WHERE PatientID = ?"), {patientID}) +
           count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = ?"), {patientID});
  }

  // The copies of refused images (none is kept).
  long quarantined() const {
    const fs::path folder = folders_.data() / "quarantine";
    return fs::exists(folder) ? long(std::distance(fs::directory_iterator(folder), fs::directory_iterator())) : 0;
  }

  int archivedFiles() const {
    int files = 0;
    const fs::path images = folders_.data() / "drives" / "D" / "IMAGES";
    if (fs::exists(images))
      for (const auto& e : fs::recursive_directory_iterator(images)) files += e.is_regular_file();
    return files;
  }

  int port = test::freePort();
  int next = 0;
  std::unique_ptr<ServerCore> core;
};

QJsonObject refusalValues(std::initializer_list<std::pair<const char*, QString>> list) {
  QJsonObject o;
  for (const auto& [k, v] : list) o[QString::fromLatin1(k)] = v;
  return o;
}

// Values that are not UIDs, and a missing Series UID, in every release: refused with "cannot
// understand" and an Error Comment and an Events row, no copy kept, no row of the image
// left, no file; so is (where the release
// files by study UID) a path the image's own Modality makes too long, and in every release a
// Modality the file system cannot take as a folder name (300 characters; 150 that take three
// bytes each on disk, which pass the path's length check).
TEST_P(ReceiptRefusalTest, ImagesThatCanNeverBeFiledAreRefusedWithNoRowLeft) {
  if (!ready()) return;
  int n = 0;
  for (const char* release : kReleasesToRefuse) {
    SCOPED_TRACE(release);
    start(release);
    const struct {
      const char* what;
      const char* tag;
      QString value;
      bool in2014 = true;
      int uidLength = 64;
    } cases[] = {{"climbing up", "StudyInstanceUID", QStringLiteral("../../..")},
                 {"a backslash", "StudyInstanceUID", QStringLiteral("1.2.3\\..\\..")},
                 {"SQL", "SeriesInstanceUID", QStringLiteral("1.2.3.abc;DROP TABLE ImageTable;--")},
                 {"an absolute path", "SOPInstanceUID", QStringLiteral("/etc/passwd")},
                 {"an empty component", "SOPInstanceUID", QStringLiteral("1.2..3")},
                 {"65 characters", "StudyInstanceUID", QStringLiteral("1.") + QString(63, QLatin1Char('2'))},
                 {"no Series UID", "SeriesInstanceUID", QString()},
                 // The 2014 release's path has no study UID and no length check: it files this one.
                 {"a Modality of 78 characters", "Modality", QString(78, QLatin1Char('M')), false},
                 {"a Modality of 300 characters", "Modality", QString(300, QLatin1Char('M'))},
                 // Latin-1 bytes, which the path takes as replacement characters of three bytes;
                 // short UIDs leave the path within its length in characters.
                 {"a Modality of 150 non-ASCII bytes", "Modality", QString(150, QChar(0xC4)), true, 16}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      if (std::string(release) == "2014" && !c.in2014) continue;
      const QString patient = QStringLiteral("R%1").arg(++n);
      // UIDs as long as they may be: with them the long Modality makes the path too long.
      const QString study = QStringLiteral("1.2.85.%1.").arg(n).leftJustified(c.uidLength, QLatin1Char('1'));
      QJsonObject image = refusalValues(
          {{"PatientID", patient},
           {"StudyInstanceUID", study},
           {"SeriesInstanceUID", QStringLiteral("1.2.85.%1.1").arg(n)},
           {"SOPInstanceUID", QStringLiteral("1.2.85.%1.2.").arg(n).leftJustified(c.uidLength, QLatin1Char('1'))}});
      QStringList remove;
      if (c.value.isEmpty()) remove << QString::fromLatin1(c.tag);
      else image[QString::fromLatin1(c.tag)] = c.value;
      const int imagesBefore = count(QStringLiteral("SELECT count(*) FROM ImageTable"));
      const int eventsBefore = count(QStringLiteral("SELECT count(*) FROM Events"));
      const auto copiesBefore = quarantined();
      const Answer a = send(image, remove);
      EXPECT_EQ(a.status, "Error: Cannot understand") << a.output.toStdString();
      ASSERT_EQ(a.comment.size(), 1) << a.output.toStdString();
      EXPECT_FALSE(a.comment.front().trimmed().isEmpty());
      EXPECT_EQ(rowsOf(patient), 0);
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable")), imagesBefore);
      EXPECT_GT(count(QStringLiteral("SELECT count(*) FROM Events")), eventsBefore);
      // No copy of an image refused on its UIDs; a path too long fails the image step, whose
      // failures keep one (on PostgreSQL the Modality's column refuses it before that step).
      if (std::string(c.tag) != "Modality") EXPECT_EQ(quarantined(), copiesBefore);
      else EXPECT_LE(quarantined(), copiesBefore + 1);
    }
  }
  EXPECT_EQ(archivedFiles(), 0);
}

// UIDs whose bytes the toolkit's reading alters (it ends a UID at a NUL and drops embedded blanks,
// CR and LF among them) are refused as they came, in every release: C000 naming the UID, an Events
// row and no copy, no row and no file; the image would be filed under another UID than
// its file keeps.
TEST_P(ReceiptRefusalTest, UIDsTheToolkitWouldAlterAreRefusedOnTheirBytes) {
  if (!ready()) return;
  int n = 0;
  for (const char* release : kReleasesToRefuse) {
    SCOPED_TRACE(release);
    start(release);
    const struct {
      const char* what;
      uint16_t element;  // of group 0020, or (0008,0018)
      std::string value;
      const char* comment;
    } cases[] = {{"a NUL", 0x000D, std::string("1.2.3\0" "4.5", 9), "\"1.2.3?4.5\" is not a Study UID"},
                 {"CR LF", 0x000D, "1.2.3\r\n7", "\"1.2.3??7\" is not a Study UID"},
                 {"a blank inside", 0x000E, "1.2.3 .9", "\"1.2.3?.9\" is not a Series UID"},
                 {"a LF in the SOP Instance UID", 0x0018, "1.2.92.\n1", "\"1.2.92.?1\" is not a SOP Instance UID"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string patient = "U" + std::to_string(++n), base = "1.2.91." + std::to_string(n);
      const auto uid = [&](uint16_t element, const std::string& normal) { return c.element == element ? c.value : normal; };
      // The command names the SOP Instance UID as the toolkit reads the data set's.
      std::string sop = uid(0x0018, base + ".1.1");
      std::erase(sop, '\n');
      test::RawRequest store;
      store.port = port;
      store.abstractSyntax = "1.2.840.10008.5.1.4.1.1.7";
      store.sopInstance = sop;
      store.dataSet = test::DataSetBytes()
                          .text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
                          .text(0x0008, 0x0018, "UI", uid(0x0018, base + ".1.1"))
                          .text(0x0008, 0x0060, "CS", "OT")
                          .text(0x0010, 0x0010, "PN", "RAW^UID")
                          .text(0x0010, 0x0020, "LO", patient)
                          .text(0x0020, 0x000D, "UI", uid(0x000D, base))
                          .text(0x0020, 0x000E, "UI", uid(0x000E, base + ".1"))
                          .bytes();
      const int events = count(QStringLiteral("SELECT count(*) FROM Events WHERE Description LIKE ?"),
                               {QStringLiteral("%is%not%a%UID%")});
      const auto copies = quarantined();
      const auto answer = sendRaw(store);
      EXPECT_EQ(answer.status, 0xC000) << answer.errorComment;
      EXPECT_EQ(answer.errorComment, c.comment);
      EXPECT_EQ(rowsOf(QString::fromStdString(patient)), 0);
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Events WHERE Description LIKE ?"),
                      {QStringLiteral("%is%not%a%UID%")}),
                events + 1);
      EXPECT_EQ(quarantined(), copies);
    }
  }
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable")), 0);
  EXPECT_EQ(archivedFiles(), 0);
}

// "Create new StudyUID if blank" files an image without UIDs under UIDs it makes: the rule's text
// where that is a UID (Study ID "123" and Patient ID "45" give 123.45), else one derived under the
// suite's root from the same values, so that the images of one study and series still meet in
// one; every UID in the rows and files is a UID. The 2014 release makes a new study UID for each
// such image, and refuses one without a series UID.
TEST_P(ReceiptRefusalTest, MadeUIDsAreUIDsAndTheSameValuesMeetInOneStudy) {
  if (!ready()) return;
  int n = 0;
  for (const char* release : kReleasesToRefuse) {
    SCOPED_TRACE(release);
    start(release);
    const bool r2014 = std::string(release) == "2014";
    serverSettings().click(Setting::chkCreateNewStudyUID, 1);
    const struct {
      const char* what;
      QString patient, studyID;
      bool series;          // the image carries a Series UID
      QString seriesNumber;  // empty: none
      QString study;         // the study UID expected; empty: one derived
    } cases[] = {{"an ID with blanks", QStringLiteral("JOHN SMITH %1"), QStringLiteral("1"), true, QStringLiteral("2"), {}},
                 {"no Series Number", QStringLiteral("MADE-%1"), QStringLiteral("1"), false, {}, {}},
                 {"a UID", QStringLiteral("4%1"), QStringLiteral("123"), false, QStringLiteral("2"), QStringLiteral("123.4%1")},
                 {"81 characters", QStringLiteral("8%1").leftJustified(62, QLatin1Char('1')), QString(16, QLatin1Char('9')),
                  true, QStringLiteral("3"), {}},
                 {"a leading zero", QStringLiteral("7%1"), QStringLiteral("007"), false, QStringLiteral("5"), {}}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      if (r2014 && !c.series) continue;
      const QString patient = c.patient.arg(++n);
      // In the 2014 release a second image would meet its series under another study, and be refused.
      const int images = r2014 ? 1 : 2;
      for (int image = 1; image <= images; ++image) {
        QJsonObject values = refusalValues({{"PatientID", patient},
                                            {"StudyID", c.studyID},
                                            {"SOPInstanceUID", QStringLiteral("1.2.93.%1.%2").arg(n).arg(image)}});
        QStringList remove{QStringLiteral("StudyInstanceUID")};
        if (c.series) values[QStringLiteral("SeriesInstanceUID")] = QStringLiteral("1.2.93.%1.1").arg(n);
        else remove << QStringLiteral("SeriesInstanceUID");
        if (c.seriesNumber.isEmpty()) remove << QStringLiteral("SeriesNumber");
        else values[QStringLiteral("SeriesNumber")] = c.seriesNumber;
        const Answer a = send(values, remove);
        ASSERT_EQ(a.status, "Success") << a.output.toStdString() << core->log().errorText().toStdString();
      }
      db::Cursor rows = db().exec(db::Statement(
          "SELECT ST.StudyUID, SE.SeriesUID, I.Filename FROM StudyTable ST JOIN SeriesTable SE ON SE.StudyUID_FKey = "
          "ST.StudyUID JOIN ImageTable I ON I.SeriesUID_FKey = SE.SeriesUID WHERE ST.PatientID_FKey = ?",
          {patient}));
      QSet<QString> studies, series;
      int filed = 0;
      while (rows.next()) {
        ++filed;
        const QString study = rows.value(0).toString(), seriesUID = rows.value(1).toString();
        EXPECT_TRUE(dicom::DicomIsValidUID(study.toStdString())) << study.toStdString();
        EXPECT_TRUE(dicom::DicomIsValidUID(seriesUID.toStdString())) << seriesUID.toStdString();
        if (!c.study.isEmpty() && !r2014) EXPECT_EQ(study, c.study.arg(n));
        studies << study;
        series << seriesUID;
        const auto file = files::logicalToFile(rows.value(2).toString().toStdString());
        dicom::DicomDataSet ds;
        ASSERT_TRUE(file && ds.readFile(file->string()));
        EXPECT_EQ(QString::fromStdString(ds.getString(0x0020, 0x000D)), study);
        EXPECT_EQ(QString::fromStdString(ds.getString(0x0020, 0x000E)), seriesUID);
      }
      EXPECT_EQ(filed, images);
      EXPECT_EQ(studies.size(), 1);
      EXPECT_EQ(series.size(), 1);
    }
  }
}

// Study UIDs made for images without one keep patients apart and a series together: two joins of
// Study ID and Patient ID that give one text ("5.3" + "7" and "5" + "3.7") file two studies, the
// second's derived, with auto-update too (which would otherwise give the first patient's study to
// the second); images of one series without a Study ID meet in one study, in every release.
TEST_P(ReceiptRefusalTest, MadeStudyUIDsKeepPatientsApartAndASeriesTogether) {
  if (!ready()) return;
  int n = 0;
  for (const char* release : kReleasesToRefuse)
    for (const bool autoUpdate : {false, true}) {
      SCOPED_TRACE(std::string(release) + (autoUpdate ? " auto-update" : ""));
      start(release);
      serverSettings().click(Setting::chkCreateNewStudyUID, 1);
      core->UpdateImageData = autoUpdate;
      ++n;
      const QString first = QString::number(n), second = QStringLiteral("3.%1").arg(n);
      const auto image = [&](const QString& patient, const QString& studyID, const QString& series, int instance) {
        QJsonObject values = refusalValues({{"PatientID", patient},
                                            {"PatientName", QStringLiteral("P%1^%2").arg(patient, release)},
                                            {"SeriesInstanceUID", series},
                                            {"SOPInstanceUID", QStringLiteral("%1.%2").arg(series).arg(instance)}});
        QStringList remove{QStringLiteral("StudyInstanceUID")};
        if (studyID.isEmpty()) remove << QStringLiteral("StudyID");
        else values[QStringLiteral("StudyID")] = studyID;
        return send(values, remove);
      };
      EXPECT_EQ(image(first, QStringLiteral("5.3"), QStringLiteral("1.2.94.%1.1").arg(n), 1).status, "Success");
      EXPECT_EQ(image(second, QStringLiteral("5"), QStringLiteral("1.2.94.%1.2").arg(n), 1).status, "Success");
      const QString series = QStringLiteral("1.2.95.%1").arg(n), third = QStringLiteral("S%1").arg(n);
      EXPECT_EQ(image(third, {}, series, 1).status, "Success");
      EXPECT_EQ(image(third, {}, series, 2).status, "Success");
      for (const QString& patient : {first, second, third})
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = ?"), {patient}), 1)
            << patient.toStdString();
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE SeriesUID_FKey = ?"), {series}), 2);
      // The first patient's file keeps its patient.
      db::Cursor c = db().exec(db::Statement(
          QStringLiteral("SELECT I.Filename FROM ImageTable I WHERE I.SeriesUID_FKey = ?"), {QStringLiteral("1.2.94.%1.1").arg(n)}));
      ASSERT_TRUE(c.next());
      const auto file = files::logicalToFile(c.value(0).toString().toStdString());
      dicom::DicomDataSet ds;
      ASSERT_TRUE(file && ds.readFile(file->string()));
      EXPECT_EQ(QString::fromStdString(ds.getString(0x0010, 0x0020)), first);
    }
}

// A file that cannot be written after the patient, study and series rows of a new patient went
// in: every release answers a failure and leaves none of those rows.
TEST_P(ReceiptRefusalTest, AReceiptThatFailsHalfWayLeavesNoRow) {
  if (!ready()) return;
  const fs::path archive = folders_.data() / "drives" / "D";
  fs::create_directories(archive);
  std::ofstream(archive / "IMAGES") << "not a folder";
  int n = 0;
  for (const char* release : kReleasesToRefuse)
    for (const int rowFirst : {1, 0}) {
      SCOPED_TRACE(std::string(release) + (rowFirst ? " row first" : " file first"));
      start(release);
      serverSettings().click(Setting::chkSavetoDBbeforeSaveImage, rowFirst);
      const QString patient = QStringLiteral("F%1").arg(++n);
      const Answer a = send(refusalValues({{"PatientID", patient},
                                    {"StudyInstanceUID", QStringLiteral("1.2.86.%1").arg(n)},
                                    {"SeriesInstanceUID", QStringLiteral("1.2.86.%1.1").arg(n)},
                                    {"SOPInstanceUID", QStringLiteral("1.2.86.%1.1.1").arg(n)}}));
      EXPECT_FALSE(a.status.isEmpty() || a.status == QLatin1String("Success")) << a.output.toStdString();
      EXPECT_EQ(rowsOf(patient), 0);
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM SeriesTable WHERE SeriesUID = ?"),
                      {QStringLiteral("1.2.86.%1.1").arg(n)}),
                0);
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable")), 0);
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingConversions")), 0);
    }
}

// A refused Patient ID: the Error Comment is one value (a backslash would make it two) that says
// why after the value, the value shortened to leave it room; the Events row is written whatever
// the ID's length (PostgreSQL refuses a value longer than its column).
TEST_P(ReceiptRefusalTest, ARefusedPatientIdIsNamedInOneCommentAndAnEventsRow) {
  if (!ready()) return;
  int n = 0;
  for (const char* release : kReleasesToRefuse) {
    SCOPED_TRACE(release);
    start(release);
    const struct {
      QString id;
      const char* reason;
    } cases[] = {{QStringLiteral("A\\B"), "holds a backslash"},
                 {QString(65, QLatin1Char('7')), "over 64 characters"},
                 {QStringLiteral("P\tQ"), "holds a control character"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.id.toStdString());
      ++n;
      const int eventsBefore = count(QStringLiteral("SELECT count(*) FROM Events WHERE Description LIKE ?"),
                                     {QStringLiteral("%cannot%be%a%Patient%ID%")});
      const Answer a = send(refusalValues({{"PatientID", c.id}, {"SOPInstanceUID", QStringLiteral("1.2.87.%1").arg(n)}}));
      EXPECT_EQ(a.status, "Error: Cannot understand") << a.output.toStdString();
      ASSERT_EQ(a.comment.size(), 1) << a.output.toStdString();
      EXPECT_LE(a.comment.front().size(), 64);
      EXPECT_TRUE(a.comment.front().endsWith(QLatin1String(c.reason))) << a.comment.front().toStdString();
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Events WHERE Description LIKE ?"),
                      {QStringLiteral("%cannot%be%a%Patient%ID%")}),
                eventsBefore + 1)
          << core->log().errorText().toStdString();
    }
  }
}

// An image whose values make its file name too long (for the file system or the stored path; on
// PostgreSQL the long Modality does not fit its column first) is refused with an Events row in
// every release; like every error's row it names no patient (an ID of 64 characters outside the
// BMP, 256 bytes in UTF-8, included).
TEST_P(ReceiptRefusalTest, AFileNameTooLongIsRefusedWithAnEventsRowNamingNoPatient) {
  if (!ready()) return;
  int n = 0;
  const QString clef = QString::fromUcs4(U"\U0001D11E");
  for (const char* release : kReleasesToRefuse) {
    SCOPED_TRACE(release);
    start(release);
    const struct {
      const char* what;
      QString patient;
      const char* tag;
      QString value;
      QString named;
    } cases[] = {{"64 characters outside the BMP", clef.repeated(64), "Modality", QString(300, QLatin1Char('M')),
                  clef.repeated(64)},
                 {"a Modality of 300 characters", QStringLiteral("R-MOD-%1").arg(n), "Modality",
                  QString(300, QLatin1Char('M')), QStringLiteral("R-MOD-%1").arg(n)}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ++n;
      QJsonObject image = refusalValues({{"PatientID", c.patient},
                                         {"StudyInstanceUID", QStringLiteral("1.2.89.%1").arg(n)},
                                         {"SeriesInstanceUID", QStringLiteral("1.2.89.%1.1").arg(n)},
                                         {"SOPInstanceUID", QStringLiteral("1.2.89.%1.1.1").arg(n)}});
      image[QString::fromLatin1(c.tag)] = c.value;
      image[QStringLiteral("SpecificCharacterSet")] = QStringLiteral("ISO_IR 192");
      const int eventsBefore = count(QStringLiteral("SELECT count(*) FROM Events WHERE PatientID = ''"));
      const Answer a = send(image);
      EXPECT_EQ(a.status, "Error: Cannot understand") << a.output.toStdString();
      ASSERT_EQ(a.comment.size(), 1) << a.output.toStdString();
      EXPECT_GT(count(QStringLiteral("SELECT count(*) FROM Events WHERE PatientID = ''")), eventsBefore)
          << core->log().errorText().toStdString();
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Events WHERE PatientID = ?"), {c.named}), 0);
    }
  }
}

// "Auto-update Study and Patient data" with a referring physician of the same family name and
// another given name: the study row and every earlier file take the whole new name (the 2014
// release never updates the referring physician).
TEST_P(ReceiptRefusalTest, AutoUpdateTakesTheWholeNameOfAReferringPhysician) {
  if (!ready()) return;
  int n = 0;
  for (const char* release : {"", "2016", "2021"}) {
    SCOPED_TRACE(release);
    start(release);
    core->UpdateImageData = true;
    const QString study = QStringLiteral("1.2.88.%1").arg(++n);
    int instance = 0;
    for (const char* doctor : {"REF^ONE", "REF^TWO^MID"}) {
      const Answer a = send(refusalValues({{"PatientID", QStringLiteral("D%1").arg(n)},
                                    {"StudyInstanceUID", study},
                                    {"SeriesInstanceUID", study + QStringLiteral(".1")},
                                    {"SOPInstanceUID", study + QStringLiteral(".1.%1").arg(++instance)},
                                    {"ReferringPhysicianName", QString::fromLatin1(doctor)}}));
      ASSERT_EQ(a.status, "Success") << a.output.toStdString();
    }
    db::Cursor row = db().exec(db::Statement(
        "SELECT ReferringPhysician_Last, ReferringPhysician_First, ReferringPhysician_Middle FROM StudyTable "
        "WHERE StudyUID = ?",
        {study}));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString() + '^' + row.value(1).toString() + '^' + row.value(2).toString(), "REF^TWO^MID");
    db::Cursor files = db().exec(db::Statement(
        "SELECT I.Filename FROM ImageTable I JOIN SeriesTable SE ON I.SeriesUID_FKey = SE.SeriesUID "
        "WHERE SE.StudyUID_FKey = ?",
        {study}));
    int seen = 0;
    while (files.next()) {
      const auto file = files::logicalToFile(files.value(0).toString().toStdString());
      dicom::DicomDataSet ds;
      ASSERT_TRUE(file && ds.readFile(file->string()));
      EXPECT_EQ(ds.getString(0x0008, 0x0090), "REF^TWO^MID") << file->string();
      ++seen;
    }
    EXPECT_EQ(seen, 2);
  }
}

// "Auto-update Study and Patient data" with a name that differs from the earlier files only where
// the index's columns cannot see (the suffix): every earlier file takes the new name whole, the
// patient's and (but in 2014) the referring physician's.
TEST_P(ReceiptRefusalTest, AutoUpdateTakesANameThatDiffersOnlyInItsSuffix) {
  if (!ready()) return;
  int n = 0;
  for (const char* release : kReleasesToRefuse) {
    SCOPED_TRACE(release);
    start(release);
    core->UpdateImageData = true;
    const QString study = QStringLiteral("1.2.95.%1").arg(++n), patient = QStringLiteral("S%1").arg(n);
    int instance = 0;
    for (const char* suffix : {"JR", "SR"}) {
      const Answer a = send(refusalValues(
          {{"PatientID", patient},
           {"PatientName", QStringLiteral("DOE^JOHN^Q^DR^") + QLatin1String(suffix)},
           {"StudyInstanceUID", study},
           {"SeriesInstanceUID", study + QStringLiteral(".1")},
           {"SOPInstanceUID", study + QStringLiteral(".1.%1").arg(++instance)},
           {"ReferringPhysicianName", QStringLiteral("REF^ANN^^^") + QLatin1String(suffix)}}));
      ASSERT_EQ(a.status, "Success") << a.output.toStdString();
    }
    const bool doctorToo = std::string(release) != "2014";
    db::Cursor files = db().exec(db::Statement(
        "SELECT I.Filename FROM ImageTable I JOIN SeriesTable SE ON I.SeriesUID_FKey = SE.SeriesUID "
        "WHERE SE.StudyUID_FKey = ?",
        {study}));
    int seen = 0;
    while (files.next()) {
      const auto file = files::logicalToFile(files.value(0).toString().toStdString());
      dicom::DicomDataSet ds;
      ASSERT_TRUE(file && ds.readFile(file->string()));
      EXPECT_EQ(ds.getString(0x0010, 0x0010), "DOE^JOHN^Q^DR^SR") << file->string();
      if (doctorToo) EXPECT_EQ(ds.getString(0x0008, 0x0090), "REF^ANN^^^SR") << file->string();
      ++seen;
    }
    EXPECT_EQ(seen, 2);
  }
}

// Receipts of several servers on one database run together: a conflicting row another program
// commits between an image's checks and its commit (here a trigger gives the study to another
// patient as the receipt writes it) refuses the image, with nothing of it left, in every release.
TEST_P(ReceiptRefusalTest, ARowAnotherProgramWroteMeanwhileRefusesAConflictingImage) {
  if (!ready()) return;
  int n = 0;
  for (const char* release : kReleasesToRefuse) {
    SCOPED_TRACE(release);
    start(release);
    if (n == 0) {
      const QStringList sql =
          GetParam() == db::Backend::SQLite
              ? QStringList{QStringLiteral("CREATE TRIGGER DICOM.taken AFTER INSERT ON StudyTable WHEN NEW.StudyUID LIKE "
                                           "'1.2.89.%' BEGIN UPDATE StudyTable SET PatientID_FKey = 'OTHER' WHERE "
                                           "StudyUID = NEW.StudyUID; END")}
              : QStringList{QStringLiteral("CREATE FUNCTION taken() RETURNS trigger AS $$ BEGIN UPDATE StudyTable SET "
                                           "PatientID_FKey = 'OTHER' WHERE StudyUID = NEW.StudyUID; RETURN NULL; END $$ "
                                           "LANGUAGE plpgsql"),
                            QStringLiteral("CREATE TRIGGER taken AFTER INSERT ON StudyTable FOR EACH ROW WHEN "
                                           "(NEW.StudyUID LIKE '1.2.89.%') EXECUTE FUNCTION taken()")};
      for (const QString& statement : sql) ASSERT_TRUE(db().exec(db::Statement(statement)).ok()) << statement.toStdString();
    }
    const QString study = QStringLiteral("1.2.89.%1").arg(++n), patient = QStringLiteral("C%1").arg(n);
    const Answer a = send(refusalValues({{"PatientID", patient},
                                         {"StudyInstanceUID", study},
                                         {"SeriesInstanceUID", study + QStringLiteral(".1")},
                                         {"SOPInstanceUID", study + QStringLiteral(".1.1")}}));
    EXPECT_EQ(a.status, "Error: Cannot understand") << a.output.toStdString();
    EXPECT_EQ(a.comment, QStringList{QStringLiteral("Study UID held under Patient ID OTHER")}) << a.output.toStdString();
    EXPECT_EQ(rowsOf(patient), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE StudyUID = ?"), {study}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ImageTable WHERE InstanceUID = ?"), {study + QStringLiteral(".1.1")}), 0);
  }
  EXPECT_EQ(archivedFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Db, ReceiptRefusalTest, test::allBackends(), test::backendName);

}  // namespace
