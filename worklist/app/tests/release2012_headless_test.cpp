// The headless server run as its 2012 release: fixtures in a temporary folder, a free loopback
// port given with --port, and the DCMTK tools as the modality.
#include "platform/settings/Settings.h"
#include "platform/testing/HostileIdentifiers.h"
#include "platform/testing/RawDicomPeer.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"
#include "worklist/core/WorklistFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>

using namespace tavren;

namespace {

class Release2012Program : public ::testing::Test {
 protected:
  void SetUp() override {
    test::app();
    if (!test::haveTool(QStringLiteral("findscu")) || !test::haveTool(QStringLiteral("echoscu")))
      TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
    const QString db = QString::fromStdString((folders_.data() / "orders").string());
    QString error;
    auto c = worklist::openFixtureFolder(db, &error);
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(worklist::writeOrderFixtures(*c, 3, QDate(2024, 1, 5), &error)) << error.toStdString();
    db::Cursor r = c->exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('MODALITY', '', '104')"));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    c.reset();
    ASSERT_TRUE(worklist::writeFixtureConnectionFiles(db, config(), &error));
    SaveSetting("Modality Worklist", "Setting", "Release", "2012");
    port_ = test::freePort();
  }
  void TearDown() override {
    if (server_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
    EXPECT_TRUE(server_.waitForFinished(test::scaledLimitMs(60000))) << "still running a minute after SIGTERM";
    EXPECT_EQ(server_.exitCode(), 0);
  }
  QString config() const { return QString::fromStdString(folders_.config().string()); }
  void start() {
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenWorklistServer"),
                  {QStringLiteral("--headless"), QStringLiteral("--config"), config(), QStringLiteral("--port"),
                   QString::number(port_)});
  }
  test::ToolRun find(const QString& callingAe, const QString& root = QStringLiteral("-W")) {
    return test::runTool(QStringLiteral("findscu"),
                         {root, QStringLiteral("-d"), QStringLiteral("-aet"), callingAe, QStringLiteral("-aec"),
                          QStringLiteral("ANY"), QStringLiteral("-k"), QStringLiteral("0010,0010"),
                          QStringLiteral("-k"), QStringLiteral("0008,0050"), QStringLiteral("-k"),
                          QStringLiteral("0038,0300"), QStringLiteral("-k"), QStringLiteral("0008,0052=STUDY"),
                          QStringLiteral("-k"), QStringLiteral("(0040,0100)[0].Modality=CR"),
                          QStringLiteral("127.0.0.1"), QString::number(port_)});
  }

  test::TempSuiteFolders folders_;
  QProcess server_;
  QString out_;
  int port_ = 0;
};

TEST_F(Release2012Program, CaldmoorSourceAnswersWithFF00AndRefusesStrangers) {
  SaveSetting("PACS", "Main", "chkCaldmoor", "1");
  start();
  ASSERT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("listening"), 30000)) << out_.toStdString();
  EXPECT_TRUE(out_.startsWith(QStringLiteral("TavrenWorklistServer: the 2012 release\n"))) << out_.toStdString();
  EXPECT_TRUE(out_.contains(QStringLiteral("source CALDMOOR, port %1, listening").arg(port_))) << out_.toStdString();
  const auto echo = test::runTool(QStringLiteral("echoscu"),
                                  {QStringLiteral("-aet"), QStringLiteral("MODALITY"), QStringLiteral("127.0.0.1"),
                                   QString::number(port_)});
  EXPECT_EQ(echo.exitCode, 0) << echo.output.toStdString();

  const auto run = find(QStringLiteral("MODALITY"));
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_EQ(run.output.count(QStringLiteral("(0038,0300) LO [OPD ]")), 3) << run.output.toStdString();
  EXPECT_EQ(run.output.count(QRegularExpression(QStringLiteral("DIMSE Status +: 0xff00"))), 3) << run.output.toStdString();
  EXPECT_EQ(run.output.count(QRegularExpression(QStringLiteral("DIMSE Status +: 0xff01"))), 0);

  const auto refused = find(QStringLiteral("STRANGER"));
  EXPECT_EQ(refused.output.count(QStringLiteral("Pending")), 0) << refused.output.toStdString();
}

TEST_F(Release2012Program, StudyRootIsNoWorklistQuery) {
  start();
  ASSERT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("listening"), 30000)) << out_.toStdString();
  EXPECT_TRUE(out_.contains(QStringLiteral("source TAVREN"))) << out_.toStdString();
  const auto run = find(QStringLiteral("MODALITY"), QStringLiteral("-S"));
  EXPECT_TRUE(run.output.contains(QStringLiteral("0x0063"))) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("Not worklist query"))) << run.output.toStdString();
}

TEST_F(Release2012Program, AMissingSourceFileEndsTheStartWithItsReasonBeforeListening) {
  for (const char* file : {"HOMIS.txt", "DBServer.txt"}) {
    SCOPED_TRACE(file);
    SaveSetting("PACS", "Main", "chkHOMIS", QLatin1String(file) == QLatin1String("HOMIS.txt") ? "1" : "0");
    QFile::remove(QDir(config()).filePath(QString::fromLatin1(file)));
    start();
    ASSERT_TRUE(server_.waitForFinished(test::scaledLimitMs(60000)));
    const QString out = QString::fromUtf8(server_.readAll());
    EXPECT_NE(server_.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("Cannot read ")), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Cannot read ") + QDir(config()).filePath(QString::fromLatin1(file))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(", not started"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral(", listening"))) << out.toStdString();
  }
}

TEST_F(Release2012Program, WithoutTheSettingPortRunsTheCurrentRelease) {
  SaveSetting("Modality Worklist", "Setting", "Release", "");
  // The stored port is not the one listened on: --port wins for this run.
  SaveSetting("PACS", "Main", "WorklistPort", std::to_string(test::freePort()));
  start();
  ASSERT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("listening"), 30000)) << out_.toStdString();
  EXPECT_FALSE(out_.contains(QStringLiteral("2012"))) << out_.toStdString();
  EXPECT_TRUE(out_.contains(QStringLiteral("mode TAVREN, port %1, listening").arg(port_))) << out_.toStdString();
}

// The 2012 release too: an identifier that cannot be read, or one nested a hundred thousand
// levels deep, gets a failure status and no entry, and the server goes on answering.
TEST_F(Release2012Program, AnIdentifierThatCannotBeReadGetsAFailureAndNoEntry) {
  start();
  ASSERT_TRUE(test::waitForOutput(server_, out_, QStringLiteral("listening"), 30000)) << out_.toStdString();
  test::DataSetBytes keys;
  keys.text(0x0008, 0x0050, "SH", "").text(0x0010, 0x0010, "PN", "");
  keys.header(0x0040, 0x0100, "SQ", 0xFFFFFFFFu).item().text(0x0008, 0x0060, "CS", "CR").itemEnd().sequenceEnd();
  test::RawRequest query;
  query.port = port_;
  query.callingAe = "MODALITY";
  query.calledAe = "ANY";
  query.command = test::RawCommand::Find;
  query.abstractSyntax = "1.2.840.10008.5.1.4.31";
  test::expectUnreadableIdentifiersRefused(query, keys);
  query.dataSet = keys.bytes();
  const auto readable = test::sendRawRequest(query);
  EXPECT_EQ(readable.status, 0x0000);
  EXPECT_GT(readable.pending, 0);
}

}  // namespace
