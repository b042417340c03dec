// The releases on one archive: studies stored by each release are moved and fetched by the
// 2014 release, and every release keeps one study to one patient.
#include "platform/db/Connection.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/earlier-releases/EarlierReleases.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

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
  test::ToolRun send(const QJsonObject& attributes) {
    const auto file = folders.root() / ("in" + std::to_string(next++) + ".dcm");
    if (!test::makeImages({{file, attributes, {}, true}}, folders.root())) {
      ADD_FAILURE() << "pydicom is not available";
      return {};
    }
    const auto r = test::storeFiles(port, {QString::fromStdString(file.string())});
    EXPECT_TRUE(test::settleConversions(*core));
    return r;
  }
  static QStringList responses(const test::ToolRun& r) {
    static const QRegularExpression response(QStringLiteral("Received Store Response \\(([^)]*)\\)"));
    QStringList found;
    for (auto it = response.globalMatch(r.output); it.hasNext();) found << it.next().captured(1);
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
                          {"SeriesInstanceUID", (study + "." + patient).c_str()},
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

}  // namespace
