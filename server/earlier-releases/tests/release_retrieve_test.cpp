// The releases on one archive: studies stored by each release are moved and fetched by the
// 2014 release, and every release keeps one study to one patient.
#include "platform/db/Connection.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/files/DriveMap.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"
#include "platform/dicom/DicomTags.h"
#include "platform/dicom/IdentityEdit.h"
#include "server/core/ImageReceiver.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/earlier-releases/EarlierReleases.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <fstream>
#include <map>
#include <set>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

QJsonObject imageValues(std::initializer_list<std::pair<const char*, const char*>> list) {
  QJsonObject o;
  for (const auto& [k, v] : list) o[QString::fromLatin1(k)] = QString::fromUtf8(v);
  return o;
}

const char* const kEveryRelease[] = {"", "2016", "2021", "2014"};

class ReleasesOnOneArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::app();
    for (const char* tool : {"storescu", "storescp", "movescu", "getscu"})
      if (!test::haveTool(QString::fromLatin1(tool))) TAVREN_MISSING_TOOL() << tool << " is not installed";
    serverSettings().load();
    serverSettings().changeText(Setting::Port, std::to_string(port));
  }
  void TearDown() override {
    core.reset();
    EarlierReleases::SelectRelease(QString());
  }
  void start(const char* release) {
    core.reset();
    ASSERT_TRUE(SaveSetting("PACS", "SERVER", "Release", release));
    ServerCore::Options o;
    o.headless = true;
    core = std::make_unique<ServerCore>(o);
    core->Form_Load();
    ASSERT_EQ(Release().name, release);
    ASSERT_TRUE(core->isListening()) << core->ListenError.toStdString();
  }
  // The release with a cache folder, where the receipt keeps a copy of each file.
  void startWithCache(const char* release) {
    start(release);
    serverSettings().changeText(Setting::txtCache, "E:\\CACHE\\");
  }
  static void overwrite(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test::ToolRun send(const QJsonObject& attributes) {
    const auto file = folders.root() / ("in" + std::to_string(next++) + ".dcm");
    if (!test::makeImages({{file, attributes, {}, true}}, folders.root())) {
      ADD_FAILURE() << "pydicom is not available";
      return {};
    }
    // Debug output shows the Error Comment of a refusal.
    const auto r = test::runTool(QStringLiteral("storescu"),
                                 {QStringLiteral("-d"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                  QStringLiteral("127.0.0.1"), QString::number(port), QString::fromStdString(file.string())});
    EXPECT_TRUE(test::settleConversions(*core));
    return r;
  }
  // The files the archive holds, and how many of them in its quarantine.
  QStringList archiveFiles() const {
    QStringList found;
    for (QDirIterator it(QString::fromStdString((folders.data() / "drives").string()), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
      found << it.next();
    found.sort();
    return found;
  }
  int quarantined() const {
    return int(QDir(QString::fromStdString((folders.data() / "quarantine").string())).entryList(QDir::Files).size());
  }
  // Every image row against its file (and the copy in the cache where there is one): the file
  // is there and carries the row's instance, series, study and patient. The rows' file names.
  QStringList checkFilesAgainstIndex() {
    QStringList names;
    db::Cursor c = db().exec(db::Statement(
        "SELECT I.InstanceUID, I.Filename, SE.SeriesUID, ST.StudyUID, ST.PatientID_FKey, P.Name_Last FROM ImageTable I "
        "JOIN SeriesTable SE ON I.SeriesUID_FKey = SE.SeriesUID JOIN StudyTable ST ON SE.StudyUID_FKey = ST.StudyUID "
        "JOIN PatientTable P ON ST.PatientID_FKey = P.PatientID"));
    int rows = 0;
    while (c.next()) {
      ++rows;
      const QString stored = c.value(1).toString();
      names << stored;
      QStringList copies{stored};
      const QString cached = QStringLiteral("E:\\CACHE\\") + stored.mid(3);
      if (const auto f = files::logicalToFile(cached.toStdString()); f && fs::exists(*f)) copies << cached;
      for (const QString& copy : copies) {
        SCOPED_TRACE(copy.toStdString());
        const auto file = files::logicalToFile(copy.toStdString());
        dicom::DicomDataSet image;
        if (!file || !image.readFile(file->string())) {
          ADD_FAILURE() << "not readable";
          continue;
        }
        EXPECT_EQ(QString::fromStdString(image.getString(0x0008, 0x0018)), c.value(0).toString());
        EXPECT_EQ(QString::fromStdString(image.getString(0x0020, 0x000E)), c.value(2).toString());
        EXPECT_EQ(QString::fromStdString(image.getString(0x0020, 0x000D)), c.value(3).toString());
        EXPECT_EQ(QString::fromStdString(image.getString(0x0010, 0x0020)), c.value(4).toString());
        EXPECT_TRUE(QString::fromStdString(image.getString(0x0010, 0x0010)).startsWith(c.value(5).toString()));
      }
    }
    EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), rows) << "image rows outside a series, study or patient";
    return names;
  }
  // The archive's files that no image row names, either as its file or as its cache copy.
  QStringList filesWithoutRow() {
    std::set<fs::path> named;
    for (db::Cursor c = db().exec(db::Statement("SELECT Filename FROM ImageTable")); c.next();) {
      const QString stored = c.value(0).toString();
      for (const QString& copy : {stored, QStringLiteral("E:\\CACHE\\") + stored.mid(3)})
        if (const auto f = files::logicalToFile(copy.toStdString())) named.insert(fs::weakly_canonical(*f));
    }
    QStringList orphans;
    for (const QString& f : archiveFiles())
      if (!named.count(fs::weakly_canonical(f.toStdString()))) orphans << f;
    return orphans;
  }
  static QStringList responses(const test::ToolRun& r) {
    // storescu -d prints the status of each response as a line of its message.
    static const QRegularExpression response(QStringLiteral("DIMSE Status\\s*: 0x[0-9A-Fa-f]+: ([^\\r\\n]*)"));
    QStringList found;
    for (auto it = response.globalMatch(r.output); it.hasNext();) found << it.next().captured(1).trimmed();
    return found;
  }
  db::Connection& db() { return *core->database().MainConnection(); }
  int count(const QString& sql, const QVariantList& bound = {}) {
    db::Cursor c = db().exec(db::Statement(sql, bound));
    return c.next() ? c.value(0).toInt() : -1;
  }
  QString text(const QString& sql, const QVariantList& bound = {}) {
    db::Cursor c = db().exec(db::Statement(sql, bound));
    return c.next() ? c.value(0).toString() : QStringLiteral("(no row)");
  }

  test::TempSuiteFolders folders;
  int port = test::freePort();
  int next = 0;
  std::unique_ptr<ServerCore> core;
};

// The 2014 release reads the files every release stored, with the default drive setting (an
// images folder itself), and moves and gets them all.
TEST_F(ReleasesOnOneArchiveTest, The2014ReleaseMovesAndGetsWhatEveryReleaseStored) {
  int i = 0;
  for (const char* release : kEveryRelease) {
    SCOPED_TRACE(release);
    start(release);
    const std::string n = std::to_string(++i);
    const std::string study = "1.2.70." + n, instance = study + ".1";
    const auto r = send(imageValues({{"PatientID", "P70"},
                                     {"StudyInstanceUID", study.c_str()},
                                     {"SeriesInstanceUID", (study + ".1").c_str()},
                                     {"SOPInstanceUID", instance.c_str()}}));
    ASSERT_EQ(responses(r), QStringList{"Success"}) << r.output.toStdString();
  }
  start("2014");
  ASSERT_EQ(count("SELECT count(*) FROM ImageTable"), 4);
  db().exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('MOVESCU', '127.0.0.1', 1)"));
  db().exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('GETSCU', '127.0.0.1', 1)"));
  const int peerPort = test::freePort();
  db().exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('STORESCP', '127.0.0.1', ?)",
                          {peerPort}));
  const auto moved = folders.root() / "moved";
  fs::create_directories(moved);
  QProcess peer;
  peer.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), QStringLiteral("STORESCP"), QStringLiteral("-od"),
                                          QString::fromStdString(moved.string()), QString::number(peerPort)});
  ASSERT_TRUE(test::waitForPort(peerPort, 15000));
  const auto move =
      test::runTool(QStringLiteral("movescu"),
                    {QStringLiteral("-v"), QStringLiteral("-P"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                     QStringLiteral("-aem"), QStringLiteral("STORESCP"), QStringLiteral("-k"),
                     QStringLiteral("QueryRetrieveLevel=PATIENT"), QStringLiteral("-k"),
                     QStringLiteral("PatientID=P70"), QStringLiteral("127.0.0.1"), QString::number(port)});
  peer.kill();
  peer.waitForFinished(5000);
  EXPECT_EQ(move.exitCode, 0) << move.output.toStdString();
  EXPECT_EQ(QDir(QString::fromStdString(moved.string())).entryList(QDir::Files).size(), 4)
      << move.output.toStdString() << core->log().logText().toStdString();
  // The release clears the receive indicator after every completed action, a failed one (a
  // destination that takes no association) too, and logs each.
  const auto completions = [&] { return core->log().logText().count(QStringLiteral("Complete:  action:SendImages")); };
  EXPECT_TRUE(test::waitUntil([&] { return completions() == 1; }, 10000)) << core->log().logText().toStdString();
  core->ReceiveDots = QStringLiteral("...");
  test::runTool(QStringLiteral("movescu"),
                {QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("-aem"), QStringLiteral("MOVESCU"),
                 QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=PATIENT"), QStringLiteral("-k"),
                 QStringLiteral("PatientID=P70"), QStringLiteral("127.0.0.1"), QString::number(port)});
  EXPECT_TRUE(test::waitUntil([&] { return core->ReceiveDots.isEmpty(); }, 10000)) << core->log().logText().toStdString();

  const auto got = folders.root() / "got";
  fs::create_directories(got);
  const auto get =
      test::runTool(QStringLiteral("getscu"),
                    {QStringLiteral("-v"), QStringLiteral("-P"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                     QStringLiteral("-od"), QString::fromStdString(got.string()), QStringLiteral("-k"),
                     QStringLiteral("QueryRetrieveLevel=PATIENT"), QStringLiteral("-k"),
                     QStringLiteral("PatientID=P70"), QStringLiteral("127.0.0.1"), QString::number(port)});
  EXPECT_EQ(get.exitCode, 0) << get.output.toStdString();
  EXPECT_EQ(QDir(QString::fromStdString(got.string())).entryList(QDir::Files).size(), 4)
      << get.output.toStdString() << core->log().logText().toStdString();
}

// A second patient's image of a study the archive holds is refused by every release, with both
// Patient IDs in the log and the Events row; with "Auto-update Study and Patient data" the study
// moves to the new patient and the log says so.
TEST_F(ReleasesOnOneArchiveTest, EveryReleaseRefusesASecondPatientsImageOfAHeldStudy) {
  int i = 0;
  for (const char* release : kEveryRelease) {
    SCOPED_TRACE(release);
    start(release);
    const std::string n = std::to_string(++i);
    const std::string study = "1.2.80." + n, first = "P80A" + n, second = "P80B" + n;
    const auto image = [&](const std::string& patient, const std::string& instance) {
      return imageValues({{"PatientID", patient.c_str()},
                          {"PatientName", ("ROE^" + patient).c_str()},
                          {"StudyInstanceUID", study.c_str()},
                          {"SeriesInstanceUID", (study + (patient == first ? ".1" : ".2")).c_str()},
                          {"SOPInstanceUID", (study + "." + instance).c_str()}});
    };
    ASSERT_EQ(responses(send(image(first, "1"))), QStringList{"Success"});
    const auto refused = send(image(second, "2"));
    ASSERT_EQ(responses(refused).size(), 1) << refused.output.toStdString();
    EXPECT_NE(responses(refused).front(), "Success") << refused.output.toStdString();
    EXPECT_EQ(text("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = ?", {QString::fromStdString(study)}),
              QString::fromStdString(first));
    EXPECT_EQ(count("SELECT count(*) FROM PatientTable WHERE PatientID = ?", {QString::fromStdString(second)}), 0);
    EXPECT_EQ(count("SELECT count(*) FROM SeriesTable WHERE StudyUID_FKey = ?", {QString::fromStdString(study)}), 1);
    EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID LIKE ?", {QString::fromStdString(study + ".%")}),
              1);
    const QString both = QStringLiteral("%") + QString::fromStdString(first) + QStringLiteral("%") +
                         QString::fromStdString(second) + QStringLiteral("%");
    EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE ?", {both}), 1);
    EXPECT_TRUE(core->log().errorText().contains(QString::fromStdString(first)) &&
                core->log().errorText().contains(QString::fromStdString(second)))
        << core->log().errorText().toStdString();

    core->UpdateImageData = true;
    ASSERT_EQ(responses(send(image(second, "3"))), QStringList{"Success"});
    EXPECT_EQ(text("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = ?", {QString::fromStdString(study)}),
              QString::fromStdString(second));
    EXPECT_TRUE(core->log().logText().contains(
        QStringLiteral("Study UID %1 moved from Patient ID %2 to Patient ID %3")
            .arg(QString::fromStdString(study), QString::fromStdString(first), QString::fromStdString(second))))
        << core->log().logText().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE ?", {both}), 2);
  }
}

// An image whose series the archive holds under another study, or whose SOP Instance UID it holds
// under another series, is refused by every release, with duplicates disregarded or not and with
// auto-update on or off: the Error Comment names the holder, the log and an Events row name both
// sides, no copy is kept and no row or file changes. The same instance again in its
// own series is a duplicate and keeps its handling.
TEST_F(ReleasesOnOneArchiveTest, EveryReleaseRefusesASeriesOrInstanceHeldElsewhere) {
  int i = 0;
  for (const char* release : kEveryRelease)
    for (const int duplicates : {0, 1})
      for (const bool autoUpdate : {false, true}) {
        SCOPED_TRACE(std::string(release) + (duplicates ? " disregarding duplicates" : " keeping duplicates") +
                     (autoUpdate ? ", auto-update" : ""));
        start(release);
        serverSettings().click(Setting::chkDisregardDuplicates, duplicates);
        core->UpdateImageData = autoUpdate;
        const std::string n = "1.2.81." + std::to_string(++i), pa = "PA" + std::to_string(i), pb = "PB" + std::to_string(i);
        const std::string a = n + ".1", a2 = n + ".2", b = n + ".3";
        const auto image = [&](const std::string& patient, const std::string& study, const std::string& series,
                               const std::string& instance) {
          return imageValues({{"PatientID", patient.c_str()},
                              {"PatientName", ("ROE^" + patient).c_str()},
                              {"StudyInstanceUID", study.c_str()},
                              {"SeriesInstanceUID", series.c_str()},
                              {"SOPInstanceUID", instance.c_str()}});
        };
        ASSERT_EQ(responses(send(image(pa, a, a + ".1", a + ".1.1"))), QStringList{"Success"});
        ASSERT_EQ(responses(send(image(pa, a2, a2 + ".1", a2 + ".1.1"))), QStringList{"Success"});
        ASSERT_EQ(responses(send(image(pb, b, b + ".1", b + ".1.1"))), QStringList{"Success"});
        const QStringList filesBefore = archiveFiles();
        const QStringList namesBefore = checkFilesAgainstIndex();
        const int imagesBefore = count("SELECT count(*) FROM ImageTable"),
                  seriesBefore = count("SELECT count(*) FROM SeriesTable"),
                  studiesBefore = count("SELECT count(*) FROM StudyTable");

        const struct {
          const char* what;
          std::string patient, study, series, instance, holder;
        } conflicts[] = {
            {"a series of another patient's study", pb, b, a + ".1", b + ".9", "Series held under study " + a},
            {"a series of the patient's other study", pa, n + ".4", a + ".1", n + ".4.1", "Series held under study " + a},
            {"an instance of another patient", pb, b, b + ".1", a + ".1.1", "Instance held under study " + a},
            {"an instance of the patient's other study", pa, a2, a2 + ".1", a + ".1.1", "Instance held under study " + a},
            {"an instance of another series", pa, a, a + ".2", a + ".1.1", "Instance held under series " + a + ".1"},
        };
        for (const auto& c : conflicts) {
          SCOPED_TRACE(c.what);
          const int quarantineBefore = quarantined();
          const auto r = send(image(c.patient, c.study, c.series, c.instance));
          ASSERT_EQ(responses(r).size(), 1) << r.output.toStdString();
          EXPECT_NE(responses(r).front(), "Success") << r.output.toStdString();
          EXPECT_TRUE(r.output.contains(QString::fromStdString(c.holder))) << r.output.toStdString();
          EXPECT_EQ(quarantined(), quarantineBefore);  // no copy of a refused image
          // The log line and the Events row name the holder's study and patient and the image's
          // (the earlier releases' rows have "_" for blanks and dots: "_" matches either).
          QString both = QStringLiteral("%") + QString::fromStdString(a) + QStringLiteral("%Patient ID ") +
                               QString::fromStdString(pa) + QStringLiteral("%Patient ID ") +
                               QString::fromStdString(c.patient) + QStringLiteral(", Study UID ") +
                               QString::fromStdString(c.study) + QStringLiteral("%") +
                               QString::fromStdString(c.instance) + QStringLiteral(") was refused");
          both.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
          EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE ?", {both}), 1);
          EXPECT_EQ(count("SELECT count(*) FROM ImageTable"), imagesBefore);
          EXPECT_EQ(count("SELECT count(*) FROM SeriesTable"), seriesBefore);
          EXPECT_EQ(count("SELECT count(*) FROM StudyTable"), studiesBefore);
          EXPECT_EQ(archiveFiles(), filesBefore);
          EXPECT_EQ(checkFilesAgainstIndex(), namesBefore);
        }
        EXPECT_EQ(count("SELECT count(*) FROM PatientTable WHERE PatientID LIKE 'P_" + QString::number(i) + "'"), 2);

        // The same instance in its own series, study and patient: a duplicate, answered with
        // success; filed again or disregarded, it stays one row and one file.
        const auto again = send(image(pa, a, a + ".1", a + ".1.1"));
        EXPECT_EQ(responses(again), QStringList{"Success"}) << again.output.toStdString();
        EXPECT_EQ(archiveFiles(), filesBefore);
        EXPECT_EQ(checkFilesAgainstIndex(), namesBefore);
      }
}

// "Auto-update Study and Patient data": an image of another patient moves the study to that
// patient, and every file of the study (and its cached copy) follows, in every release, as every
// file of a patient follows a new name; a file of the study that cannot be rewritten refuses the
// next such image with nothing changed.
TEST_F(ReleasesOnOneArchiveTest, EveryReleaseRewritesTheFilesOfAStudyAutoUpdateMoves) {
  const std::string today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
  int i = 0;
  for (const char* release : kEveryRelease) {
    SCOPED_TRACE(release);
    startWithCache(release);
    const std::string n = std::to_string(++i), study = "1.2.82." + n, p101 = "P101" + n, p199 = "P199" + n;
    const auto image = [&](const std::string& patient, const char* name, const std::string& series,
                           const std::string& instance) {
      return imageValues({{"PatientID", patient.c_str()},
                          {"PatientName", name},
                          {"StudyDate", today.c_str()},
                          {"StudyInstanceUID", study.c_str()},
                          {"SeriesInstanceUID", (study + series).c_str()},
                          {"SOPInstanceUID", (study + instance).c_str()}});
    };
    ASSERT_EQ(responses(send(image(p101, "FIRST^ANN", ".1", ".1.1"))), QStringList{"Success"});
    ASSERT_EQ(responses(send(image(p101, "FIRST^ANN", ".1", ".1.2"))), QStringList{"Success"});
    core->UpdateImageData = true;
    const auto moved = send(image(p199, "SECOND^BEA", ".2", ".2.1"));
    ASSERT_EQ(responses(moved), QStringList{"Success"}) << moved.output.toStdString();
    EXPECT_EQ(text("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = ?", {QString::fromStdString(study)}),
              QString::fromStdString(p199));
    checkFilesAgainstIndex();
    QStringList names;
    for (db::Cursor c = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID LIKE ?",
                                                {QString::fromStdString(study + ".%")}));
         c.next();)
      names << c.value(0).toString();
    ASSERT_EQ(names.size(), 3);
    // A new name of the patient, in another study, reaches every file of the patient.
    const std::string otherStudy = study + ".9";
    const auto renamed = send(imageValues({{"PatientID", p199.c_str()},
                                           {"PatientName", "SECONDA^BEA"},
                                           {"StudyDate", today.c_str()},
                                           {"StudyInstanceUID", otherStudy.c_str()},
                                           {"SeriesInstanceUID", (otherStudy + ".1").c_str()},
                                           {"SOPInstanceUID", (otherStudy + ".1.1").c_str()}}));
    ASSERT_EQ(responses(renamed), QStringList{"Success"}) << renamed.output.toStdString();
    EXPECT_EQ(text("SELECT Name_Last FROM PatientTable WHERE PatientID = ?", {QString::fromStdString(p199)}), "SECONDA");
    checkFilesAgainstIndex();
    // No temporary file is left beside the images.
    const QStringList filesAfterMove = archiveFiles();
    for (const QString& f : filesAfterMove) EXPECT_TRUE(f.endsWith(QStringLiteral(".dcm"))) << f.toStdString();

    // One file of the study that cannot be read: the next move is refused, nothing changes.
    const auto broken = files::logicalToFile(names.front().toStdString());
    ASSERT_TRUE(broken);
    const std::string brokenBytes = "not an image";
    overwrite(*broken, brokenBytes);
    const int quarantineBefore = quarantined();
    const std::string p300 = "P300" + n;
    const auto refused = send(image(p300, "THIRD^CID", ".3", ".3.1"));
    ASSERT_EQ(responses(refused).size(), 1) << refused.output.toStdString();
    EXPECT_NE(responses(refused).front(), "Success") << refused.output.toStdString();
    EXPECT_EQ(quarantined(), quarantineBefore);  // no copy of a refused image
    EXPECT_EQ(text("SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = ?", {QString::fromStdString(study)}),
              QString::fromStdString(p199));
    EXPECT_EQ(count("SELECT count(*) FROM PatientTable WHERE PatientID = ?", {QString::fromStdString(p300)}), 0);
    EXPECT_EQ(count("SELECT count(*) FROM SeriesTable WHERE StudyUID_FKey = ?", {QString::fromStdString(study)}), 2);
    EXPECT_EQ(archiveFiles(), filesAfterMove);
    EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE ?",
                    {QStringLiteral("%") + QString::fromStdString(p199) + QStringLiteral("%") +
                     QString::fromStdString(p300) + QStringLiteral("%")}),
              1);
    // The study's other files still say P199; the unreadable one is as it was.
    dicom::DicomDataSet other;
    ASSERT_TRUE(other.readFile(files::logicalToFile(names.back().toStdString())->string()));
    EXPECT_EQ(other.getString(0x0010, 0x0020), p199);
    EXPECT_EQ(contents(*broken), brokenBytes);
    core->UpdateImageData = false;
    fs::remove(*broken);
    db().exec(db::Statement("DELETE FROM ImageTable WHERE Filename = ?", {names.front()}));
  }
  serverSettings().changeText(Setting::txtCache, "");
}

// A Patient ID the identity edits refuse (a "\", more than 64 characters) is refused at receipt
// by every release, as a missing one is.
TEST_F(ReleasesOnOneArchiveTest, EveryReleaseRefusesAPatientIdNoQueryFinds) {
  int i = 0;
  for (const char* release : kEveryRelease) {
    SCOPED_TRACE(release);
    start(release);
    const std::string n = std::to_string(++i);
    for (const std::string& id : {std::string("A\\B") + n, std::string(65, 'L')}) {
      const std::string study = "1.2.83." + n + "." + std::to_string(id.size());
      const auto r = send(imageValues({{"PatientID", id.c_str()},
                                       {"StudyInstanceUID", study.c_str()},
                                       {"SeriesInstanceUID", (study + ".1").c_str()},
                                       {"SOPInstanceUID", (study + ".1.1").c_str()}}));
      ASSERT_EQ(responses(r).size(), 1) << r.output.toStdString();
      EXPECT_NE(responses(r).front(), "Success") << r.output.toStdString();
      EXPECT_EQ(count("SELECT count(*) FROM StudyTable WHERE StudyUID = ?", {QString::fromStdString(study)}), 0);
    }
    EXPECT_EQ(count("SELECT count(*) FROM PatientTable"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM Events WHERE Description LIKE '%cannot_be_a_Patient_ID%'"), 2 * i);
  }
  EXPECT_TRUE(archiveFiles().isEmpty()) << archiveFiles().join('\n').toStdString();
  EXPECT_EQ(quarantined(), 0);
}

// "Auto-update Study and Patient data": an image whose study values differ changes the study
// row, and every earlier file of the study (and its cached copy) takes the values the row now
// holds, in every release; only a change of the row rewrites them, and a file that cannot be
// rewritten then refuses the image with nothing changed. Body Part Examined, which differs from
// one series to the next, stays each file's own.
TEST_F(ReleasesOnOneArchiveTest, EveryReleaseRewritesTheFilesOfAStudyWhoseValuesAutoUpdateChanges) {
  const std::string today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
  int i = 0;
  for (const char* release : kEveryRelease) {
    SCOPED_TRACE(release);
    startWithCache(release);
    const std::string n = std::to_string(++i), study = "1.2.84." + n, patient = "P84" + n;
    const QString studyUID = QString::fromStdString(study);
    int instance = 0;
    const auto image = [&](const char* accession, const char* studyID, const char* description, const char* doctor,
                           const char* bodyPart = "HEAD") {
      const std::string uid = study + ".1." + std::to_string(++instance);
      return imageValues({{"PatientID", patient.c_str()},
                          {"StudyDate", today.c_str()},
                          {"StudyInstanceUID", study.c_str()},
                          {"SeriesInstanceUID", (study + ".1").c_str()},
                          {"SOPInstanceUID", uid.c_str()},
                          {"AccessionNumber", accession},
                          {"StudyID", studyID},
                          {"StudyDescription", description},
                          {"ReferringPhysicianName", doctor},
                          {"BodyPartExamined", bodyPart}});
    };
    // Every file of the study, and its cache copy, carries the study row's values; the files read.
    const auto filesAgreeWithStudy = [&] {
      db::Cursor c = db().exec(db::Statement(
          "SELECT I.Filename, ST.AccessionNumber, ST.StudyID, ST.StudyDescription, ST.ReferringPhysician_Last "
          "FROM ImageTable I JOIN SeriesTable SE ON I.SeriesUID_FKey = SE.SeriesUID "
          "JOIN StudyTable ST ON SE.StudyUID_FKey = ST.StudyUID WHERE ST.StudyUID = ?",
          {studyUID}));
      int files = 0;
      while (c.next())
        for (const QString& copy : {c.value(0).toString(), QStringLiteral("E:\\CACHE\\") + c.value(0).toString().mid(3)}) {
          SCOPED_TRACE(copy.toStdString());
          const auto onDisk = files::logicalToFile(copy.toStdString());
          if (copy != c.value(0).toString() && !fs::exists(*onDisk)) continue;  // no cache copy (2014)
          dicom::DicomDataSet file;
          if (!file.readFile(onDisk->string())) {
            ADD_FAILURE() << "not readable";
            continue;
          }
          ++files;
          EXPECT_EQ(QString::fromStdString(file.getString(0x0008, 0x0050)), c.value(1).toString());
          EXPECT_EQ(QString::fromStdString(file.getString(0x0020, 0x0010)), c.value(2).toString());
          EXPECT_EQ(QString::fromStdString(file.getString(0x0008, 0x1030)), c.value(3).toString());
          EXPECT_TRUE(QString::fromStdString(file.getString(0x0008, 0x0090)).startsWith(c.value(4).toString()));
          if (std::string(release) != "2014") EXPECT_EQ(file.getString(0x0008, 0x0090), "DOCTWO^X");
        }
      return files;
    };
    ASSERT_EQ(responses(send(image("A1", "1", "FIRST", "DOC^ONE", "CHEST"))), QStringList{"Success"});
    ASSERT_EQ(responses(send(image("A1", "1", "FIRST", "DOC^ONE", "CHEST"))), QStringList{"Success"});
    core->UpdateImageData = true;
    const auto changed = send(image("A2", "2", "SECOND", "DOCTWO^X"));
    ASSERT_EQ(responses(changed), QStringList{"Success"}) << changed.output.toStdString();
    EXPECT_EQ(text("SELECT AccessionNumber FROM StudyTable WHERE StudyUID = ?", {studyUID}), "A2");
    EXPECT_EQ(text("SELECT StudyDescription FROM StudyTable WHERE StudyUID = ?", {studyUID}), "SECOND");
    // The current releases take the referring physician too, the whole name: never one doctor's
    // family name with another's given name.
    EXPECT_EQ(text("SELECT ReferringPhysician_Last || '^' || ReferringPhysician_First FROM StudyTable WHERE StudyUID = ?",
                   {studyUID}),
              std::string(release) == "2014" ? "DOC^ONE" : "DOCTWO^X");
    EXPECT_EQ(filesAgreeWithStudy(), std::string(release) == "2014" ? 3 : 6);
    checkFilesAgainstIndex();
    QStringList names;
    for (db::Cursor c = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID LIKE ? ORDER BY InstanceUID",
                                                {studyUID + QStringLiteral(".%")}));
         c.next();)
      names << c.value(0).toString();
    dicom::DicomDataSet first;
    ASSERT_TRUE(first.readFile(files::logicalToFile(names.front().toStdString())->string()));
    EXPECT_EQ(first.getString(0x0018, 0x0015), "CHEST");
    EXPECT_EQ(filesWithoutRow().join(QLatin1Char(10)).toStdString(), "");

    // One file of the study that cannot be read: an image that leaves the study row as it is
    // (another body part is the series' own) is filed; one that changes it is refused.
    const auto broken = files::logicalToFile(names.front().toStdString());
    ASSERT_TRUE(broken);
    const std::string brokenBytes = "not an image";
    overwrite(*broken, brokenBytes);
    const auto same = send(image("A2", "2", "SECOND", "DOCTWO^X", "ABDOMEN"));
    EXPECT_EQ(responses(same), QStringList{"Success"}) << same.output.toStdString();
    const QStringList filesBefore = archiveFiles();
    const int quarantineBefore = quarantined();
    const auto refused = send(image("A3", "2", "SECOND", "DOCTWO^X"));
    ASSERT_EQ(responses(refused).size(), 1) << refused.output.toStdString();
    EXPECT_NE(responses(refused).front(), "Success") << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("not updated: a stored file cannot be rewritten"))) << refused.output.toStdString();
    EXPECT_EQ(quarantined(), quarantineBefore);  // no copy of a refused image
    EXPECT_EQ(text("SELECT AccessionNumber FROM StudyTable WHERE StudyUID = ?", {studyUID}), "A2");
    EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID LIKE ?", {studyUID + QStringLiteral(".%")}), 4);
    EXPECT_EQ(archiveFiles(), filesBefore);
    EXPECT_EQ(contents(*broken), brokenBytes);
    core->UpdateImageData = false;
    fs::remove(*broken);
    fs::remove(*files::logicalToFile(("E:\\CACHE\\" + names.front().mid(3)).toStdString()));
    db().exec(db::Statement("DELETE FROM ImageTable WHERE Filename = ?", {names.front()}));
    EXPECT_EQ(filesWithoutRow().join(QLatin1Char(10)).toStdString(), "");

    // A file that can be read but not replaced (immutable) is found before the rows change, not
    // after; nothing is left due, nor any temporary.
    const auto stuck = files::logicalToFile(names.back().toStdString());
    ASSERT_TRUE(stuck);
    core->UpdateImageData = true;
    if (test::SetImmutable(*stuck, true)) {
      const QStringList before = archiveFiles();
      const int quarantineAtStart = quarantined();
      const auto notReplaceable = send(image("A4", "2", "SECOND", "DOCTWO^X"));
      test::SetImmutable(*stuck, false);
      ASSERT_EQ(responses(notReplaceable).size(), 1) << notReplaceable.output.toStdString();
      EXPECT_NE(responses(notReplaceable).front(), "Success");
      EXPECT_EQ(text("SELECT AccessionNumber FROM StudyTable WHERE StudyUID = ?", {studyUID}), "A2");
      EXPECT_EQ(archiveFiles(), before);
      EXPECT_EQ(quarantined(), quarantineAtStart);
    }
    core->UpdateImageData = false;
    EXPECT_EQ(count("SELECT count(*) FROM PendingFileRewrites"), 0);
  }
  serverSettings().changeText(Setting::txtCache, "");
}

// "Auto-update Study and Patient data" writes into the earlier files only the values an image
// changed in the rows, a name as the image carries it, in every release: a new sex leaves every
// name as its file holds it (a suffix the rows have no column for, a Japanese name), a new birth
// date leaves a Cyrillic file's texts in their set, a new referring physician reaches the files
// whole. Each file the rewrite records names its image, so that a program finishing it after a
// crash can tell a file whose image is gone from one out of its sight.
TEST_F(ReleasesOnOneArchiveTest, EveryReleaseRewritesOnlyTheValuesAnImageChanged) {
  // The record of the rewrite as its commit left it: (file, image).
  static std::vector<std::pair<QString, QString>> recorded;
  static db::Connection* connection = nullptr;
  dicom::IdentityEditStep = [](const char* step, int) {
    if (std::string(step) != "committed" || !connection) return;
    for (db::Cursor c = connection->exec(db::Statement("SELECT Filename, Image FROM PendingFileRewrites")); c.next();)
      recorded.push_back({c.value(0).toString(), c.value(1).toString()});
  };
  struct Unhook {
    ~Unhook() {
      dicom::IdentityEditStep = nullptr;
      connection = nullptr;
    }
  } unhook;
  const struct {
    const char* kind;
    QJsonValue charset;
    const char* name;
  } kinds[] = {
      {"latin", QStringLiteral("ISO_IR 100"), "DOE^JOHN^Q^DR^JR"},
      {"japanese", QJsonArray{QString(), QStringLiteral("ISO 2022 IR 87")}, "Yamada^Tarou=山田^太郎=やまだ^たろう"},
      {"cyrillic", QStringLiteral("ISO_IR 144"), "ИВАНОВ^ИВАН^^Д-Р"},
  };
  // Every element's dump but the meta header's and the one named.
  const auto dumpWithout = [](const fs::path& file, const char* tag) {
    QStringList kept;
    const QString dump = test::runTool(QStringLiteral("dcmdump"), {QString::fromStdString(file.string())}).output;
    for (const QString& line : dump.split(QLatin1Char('\n')))
      if (!line.startsWith(QLatin1String("(0002,")) && !line.startsWith(QLatin1String(tag))) kept << line;
    return kept.join(QLatin1Char('\n')).toStdString();
  };
  int i = 0;
  for (const char* release : kEveryRelease) {
    SCOPED_TRACE(release);
    startWithCache(release);
    connection = &db();
    const QString n = QString::number(++i), patient = QStringLiteral("P87") + n, study = QStringLiteral("1.2.87.") + n;
    int instance = 0;
    const auto image = [&](const QJsonValue& set, const char* name, const char* sex, const char* birth,
                           const char* doctor) {
      QJsonObject o;
      o[QStringLiteral("PatientID")] = patient;
      o[QStringLiteral("SpecificCharacterSet")] = set;
      o[QStringLiteral("PatientName")] = QString::fromUtf8(name);
      o[QStringLiteral("PatientSex")] = QString::fromLatin1(sex);
      o[QStringLiteral("PatientBirthDate")] = QString::fromLatin1(birth);
      o[QStringLiteral("ReferringPhysicianName")] = QString::fromLatin1(doctor);
      o[QStringLiteral("StudyInstanceUID")] = study;
      o[QStringLiteral("SeriesInstanceUID")] = study + QStringLiteral(".1");
      o[QStringLiteral("SOPInstanceUID")] = study + QStringLiteral(".1.") + QString::number(++instance);
      return o;
    };
    std::map<std::string, fs::path> files;
    for (const auto& k : kinds) {
      ASSERT_EQ(responses(send(image(k.charset, k.name, "F", "19700517", "REF^ONE"))), QStringList{"Success"});
      files[k.kind] = *files::logicalToFile(
          text("SELECT Filename FROM ImageTable WHERE InstanceUID = ?", {study + QStringLiteral(".1.%1").arg(instance)})
              .toStdString());
    }
    core->UpdateImageData = true;
    // Another archive server on the database: its own copies of the images are out of sight here,
    // and each rewrite leaves it a row per image to rewrite them with.
    ASSERT_TRUE(db().exec(db::Statement("INSERT INTO ArchiveInstances (Instance, Folder, Host) VALUES "
                                        "('OTHER', '/elsewhere', 'otherhost')"))
                    .ok());
    const struct {
      const char* what;
      const char* tag;  // the one element the step changes
      const char* sex;
      const char* birth;
      const char* doctor;
    } steps[] = {
        {"a new sex", "(0010,0040)", "M", "19700517", "REF^ONE"},
        {"a new birth date", "(0010,0030)", "M", "19810203", "REF^ONE"},
        {"a new referring physician", "(0008,0090)", "M", "19810203", "REF^TWO^MID^DR^JR"},
    };
    // The 2014 release keeps a study's referring physician as its first image gave it.
    const bool keepsDoctor = std::string(release) == "2014";
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      std::map<std::string, std::string> before;
      for (const auto& [kind, file] : files) before[kind] = dumpWithout(file, step.tag);
      recorded.clear();
      const auto r = send(image(kinds[0].charset, kinds[0].name, step.sex, step.birth, step.doctor));
      ASSERT_EQ(responses(r), QStringList{"Success"}) << r.output.toStdString();
      for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const fs::path& file = files[k.kind];
        EXPECT_EQ(dumpWithout(file, step.tag), before[k.kind]);
        dicom::DicomDataSet ds;
        ASSERT_TRUE(ds.readFile(file.string()));
        EXPECT_EQ(ds.getString(dicom::tags::PatientName), k.name);
        EXPECT_EQ(ds.getString(dicom::tags::PatientSex), step.sex);
        EXPECT_EQ(ds.getString(dicom::tags::PatientBirthDate), step.birth);
        EXPECT_EQ(ds.getString(dicom::tags::ReferringPhysicianName), keepsDoctor ? "REF^ONE" : step.doctor);
      }
      EXPECT_EQ(recorded.empty(), keepsDoctor && std::string(step.tag) == "(0008,0090)");
      for (const auto& [file, stored] : recorded) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE Filename = ?", {stored}), 1);
        EXPECT_TRUE(ImageReceiver::StoredCopyNames(stored).contains(file)) << stored.toStdString();
      }
      const int left = count(
          "SELECT count(*) FROM PendingFileRewrites WHERE Kind = 'S' AND Instance = 'OTHER' AND FileValues <> ''");
      std::set<QString> images;
      for (const auto& r : recorded) images.insert(r.second);
      EXPECT_EQ(left, static_cast<int>(images.size()));
      ASSERT_TRUE(db().exec(db::Statement("DELETE FROM PendingFileRewrites WHERE Kind = 'S'")).ok());
    }
    ASSERT_TRUE(db().exec(db::Statement("DELETE FROM ArchiveInstances WHERE Instance = 'OTHER'")).ok());
    core->UpdateImageData = false;
    EXPECT_EQ(count("SELECT count(*) FROM PendingFileRewrites"), 0);
    EXPECT_EQ(filesWithoutRow().join(QLatin1Char(10)).toStdString(), "");
  }
  serverSettings().changeText(Setting::txtCache, "");
}

// The same instance again, in its own series, with "Disregard Duplicate Images" off, under
// another stored path (another instance number, another study date, its study moved to another
// patient): every release leaves exactly one file (and its cache copy), the one its row names,
// with auto-update on (the row takes the new path) and off (the row keeps its path).
TEST_F(ReleasesOnOneArchiveTest, EveryReleaseLeavesOneFileForAnInstanceSentAgainUnderAnotherPath) {
  int i = 0;
  for (const char* release : kEveryRelease)
    for (const bool autoUpdate : {false, true}) {
      SCOPED_TRACE(std::string(release) + (autoUpdate ? " with auto-update" : ""));
      startWithCache(release);
      serverSettings().click(Setting::chkDisregardDuplicates, 0);
      core->UpdateImageData = autoUpdate;
      const std::string n = std::to_string(++i), study = "1.2.85." + n, p1 = "P851" + n, p2 = "P852" + n;
      const auto image = [&](const std::string& patient, const char* date, const char* number) {
        return imageValues({{"PatientID", patient.c_str()},
                            {"StudyDate", date},
                            {"InstanceNumber", number},
                            {"StudyInstanceUID", study.c_str()},
                            {"SeriesInstanceUID", (study + ".1").c_str()},
                            {"SOPInstanceUID", (study + ".1.1").c_str()}});
      };
      ASSERT_EQ(responses(send(image(p1, "20240105", "1"))), QStringList{"Success"});
      const struct {
        const char* what;
        std::string patient;
        const char* date;
        const char* number;
        bool movesStudy;
      } cases[] = {
          {"another instance number", p1, "20240105", "2", false},
          {"another study date", p1, "20240210", "2", false},
          {"its study moved to another patient", p2, "20240210", "2", true},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.movesStudy) {
          // Another image moves the study (auto-update); its files keep their paths.
          core->UpdateImageData = true;
          ASSERT_EQ(responses(send(imageValues({{"PatientID", c.patient.c_str()},
                                                {"StudyDate", c.date},
                                                {"StudyInstanceUID", study.c_str()},
                                                {"SeriesInstanceUID", (study + ".2").c_str()},
                                                {"SOPInstanceUID", (study + ".2.1").c_str()}}))),
                    QStringList{"Success"});
          core->UpdateImageData = autoUpdate;
        }
        const QString before = text("SELECT Filename FROM ImageTable WHERE InstanceUID = ?",
                                    {QString::fromStdString(study + ".1.1")});
        const auto again = send(image(c.patient, c.date, c.number));
        ASSERT_EQ(responses(again), QStringList{"Success"}) << again.output.toStdString();
        EXPECT_EQ(count("SELECT count(*) FROM ImageTable WHERE InstanceUID = ?", {QString::fromStdString(study + ".1.1")}),
                  1);
        const QString after = text("SELECT Filename FROM ImageTable WHERE InstanceUID = ?",
                                   {QString::fromStdString(study + ".1.1")});
        // The earlier releases never rename an image row.
        if (!autoUpdate || std::string(release) == "2014") EXPECT_EQ(after, before);
        else EXPECT_NE(after, before);
        EXPECT_EQ(filesWithoutRow().join(QLatin1Char(10)).toStdString(), "");
        checkFilesAgainstIndex();
        // The file the row names is the one just sent.
        dicom::DicomDataSet file;
        ASSERT_TRUE(file.readFile(files::logicalToFile(after.toStdString())->string()));
        EXPECT_EQ(file.getString(0x0020, 0x0013), c.number);
      }
      core->UpdateImageData = false;
    }

  // A file the current release filed with its cache copy, sent again to the 2014 release (which
  // keeps no cache copies) under another study date: the copy a retrieve reads first is the
  // file the row names, in both places.
  startWithCache("");
  const auto sent = [&](const char* number, const char* date) {
    return imageValues({{"PatientID", "P859"},
                        {"StudyDate", date},
                        {"InstanceNumber", number},
                        {"StudyInstanceUID", "1.2.85.9"},
                        {"SeriesInstanceUID", "1.2.85.9.1"},
                        {"SOPInstanceUID", "1.2.85.9.1.1"}});
  };
  ASSERT_EQ(responses(send(sent("1", "20240105"))), QStringList{"Success"});
  startWithCache("2014");
  ASSERT_EQ(responses(send(sent("2", "20240210"))), QStringList{"Success"});
  EXPECT_EQ(filesWithoutRow().join(QLatin1Char(10)).toStdString(), "");
  const QString stored = text("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.2.85.9.1.1'");
  for (const QString& copy : {stored, QStringLiteral("E:\\CACHE\\") + stored.mid(3)}) {
    SCOPED_TRACE(copy.toStdString());
    dicom::DicomDataSet file;
    ASSERT_TRUE(file.readFile(files::logicalToFile(copy.toStdString())->string()));
    EXPECT_EQ(file.getString(0x0020, 0x0013), "2");
  }
  serverSettings().changeText(Setting::txtCache, "");
}

}  // namespace
