// The headless worklist server as a program: fixtures in a temporary folder, a free loopback
// port, and findscu -W as the modality.
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"
#include "worklist/core/WorklistFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <set>

using namespace tavren;

namespace {

class HeadlessWorklist : public ::testing::Test {
 protected:
  void SetUp() override {
    test::app();
    if (!test::haveTool(QStringLiteral("findscu")) || !test::haveTool(QStringLiteral("dcmdump")))
      GTEST_SKIP() << "the DCMTK tools are not installed";
    const QString db = QString::fromStdString((folders_.data() / "orders").string());
    QString error;
    auto c = worklist::openFixtureFolder(db, &error);
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(worklist::writeOrderFixtures(*c, 3, QDate(2024, 1, 5), &error)) << error.toStdString();
    db::Cursor r = c->exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('MODALITY', '', '104')"));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    c.reset();
    ASSERT_TRUE(worklist::writeFixtureConnectionFiles(db, QString::fromStdString(folders_.config().string()), &error));
    port_ = test::freePort();
    SaveSetting("PACS", "Main", "WorklistPort", std::to_string(port_));
  }
  void TearDown() override { stop(); }

  void start() {
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenWorklistServer"),
                  {QStringLiteral("--headless"), QStringLiteral("--config"),
                   QString::fromStdString(folders_.config().string())});
    ASSERT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("listening"), 30000)) << out_.toStdString();
    ASSERT_TRUE(out_.contains(QStringLiteral("port %1, listening").arg(port_))) << out_.toStdString();
  }
  void stop() {
    if (server_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
    EXPECT_TRUE(server_.waitForFinished(5000));
    EXPECT_EQ(server_.exitCode(), 0);
  }
  test::ToolRun find(const QString& callingAe, const QString& modality, const QString& folder = QString(),
                     const QString& verbosity = QStringLiteral("-v")) {
    QStringList args = {QStringLiteral("-W"), verbosity, QStringLiteral("-aet"), callingAe,
                        QStringLiteral("-aec"), QStringLiteral("ANYTHING"),
                        QStringLiteral("-k"), QStringLiteral("0010,0010"), QStringLiteral("-k"), QStringLiteral("0010,0020"),
                        QStringLiteral("-k"), QStringLiteral("0008,0050"), QStringLiteral("-k"), QStringLiteral("0010,0030"),
                        QStringLiteral("-k"), QStringLiteral("0010,0040"),
                        QStringLiteral("-k"), QStringLiteral("(0040,0100)[0].Modality=") + modality,
                        QStringLiteral("-k"), QStringLiteral("(0040,0100)[0].ScheduledProcedureStepStartDate=20240105")};
    if (!folder.isEmpty()) args << QStringLiteral("-X") << QStringLiteral("-od") << folder;
    args << QStringLiteral("127.0.0.1") << QString::number(port_);
    return test::runTool(QStringLiteral("findscu"), args);
  }

  test::TempSuiteFolders folders_;
  QProcess server_;
  QString out_;
  int port_ = 0;
};

// The tags at the top level of a response file, from dcmdump.
std::set<std::string> topLevelTags(const QString& file, QString* dump) {
  *dump = test::runTool(QStringLiteral("dcmdump"), {file}).output;
  std::set<std::string> tags;
  static const QRegularExpression line(QStringLiteral("^\\((\\w{4}),(\\w{4})\\)"), QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(*dump); it.hasNext();) {
    const auto m = it.next();
    const QString group = m.captured(1).toLower();
    if (group != QStringLiteral("0002") && group != QStringLiteral("fffe"))
      tags.insert((group + QLatin1Char(',') + m.captured(2).toLower()).toStdString());
  }
  return tags;
}

TEST_F(HeadlessWorklist, AnswersARegisteredModalityWithTheRequestedKeys) {
  start();
  test::TempDir responses;
  const QString folder = QString::fromStdString(responses.path().string());
  const auto run = find(QStringLiteral("MODALITY"), QStringLiteral("CR"), folder);
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_EQ(run.output.count(QStringLiteral("Pending: WarningUnsupportedOptionalKeys")), 3) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("Success"))) << run.output.toStdString();
  const QStringList files = QDir(folder).entryList({QStringLiteral("rsp*.dcm")}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 3);
  const std::set<std::string> asked = {"0008,0050", "0010,0010", "0010,0020", "0010,0030", "0010,0040", "0040,0100"};
  QString all;
  for (const QString& f : files) {
    QString dump;
    EXPECT_EQ(topLevelTags(QDir(folder).filePath(f), &dump), asked) << dump.toStdString();
    all += dump;
  }
  EXPECT_TRUE(all.contains(QStringLiteral("[DOE^JOHN^]"))) << all.toStdString();
  // The cash patient's birth date and sex.
  EXPECT_TRUE(all.contains(QStringLiteral("[T00002]"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("[19500207]"))) << all.toStdString();

  const auto refused = find(QStringLiteral("STRANGER"), QStringLiteral("CR"));
  EXPECT_EQ(refused.output.count(QStringLiteral("Pending")), 0) << refused.output.toStdString();
  EXPECT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("STRANGER"), 5000)) << out_.toStdString();

  const auto echo = test::runTool(QStringLiteral("echoscu"),
                                  {QStringLiteral("-aet"), QStringLiteral("STRANGER"), QStringLiteral("-aec"),
                                   QStringLiteral("WHATEVER"), QStringLiteral("127.0.0.1"), QString::number(port_)});
  EXPECT_EQ(echo.exitCode, 0) << echo.output.toStdString();
}

TEST_F(HeadlessWorklist, HomisRefusesCtWithItsReason) {
  SaveSetting("PACS", "Main", "optTAVREN", "False");
  SaveSetting("PACS", "Main", "optHOMIS", "True");
  start();
  // The debug output shows the status's Error Comment.
  const auto run = find(QStringLiteral("MODALITY"), QStringLiteral("CT"), QString(), QStringLiteral("-d"));
  EXPECT_TRUE(run.output.contains(QStringLiteral("0x0063"))) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("HOMIS lists no orders for modality CT"))) << run.output.toStdString();
  const auto cr = find(QStringLiteral("MODALITY"), QStringLiteral("CR"));
  EXPECT_EQ(cr.output.count(QStringLiteral("Pending")), 3) << cr.output.toStdString();
}

}  // namespace
