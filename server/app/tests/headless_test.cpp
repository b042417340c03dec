// The headless archive server as a program: started with a temporary configuration on a free
// loopback port, it answers echoscu and storescu, and ends on SIGTERM with status 0.
#include "server/core/tests/ServerTestSupport.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <filesystem>

using namespace tavren;

namespace {


TEST(HeadlessServer, AnswersEchoAndStoreAndStopsOnSigterm) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu")) || !test::haveTool(QStringLiteral("echoscu")))
    GTEST_SKIP() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const auto image = folders.root() / "ct.dcm";
  if (!test::makeImages({{image, {}, {}, true}}, folders.root())) GTEST_SKIP() << "pydicom is not available";

  QProcess server;
  server.setProcessChannelMode(QProcess::SeparateChannels);
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
               {QStringLiteral("--headless"), QStringLiteral("--config"), QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(test::waitForOutput(server, out, QStringLiteral("listening"), 30000))
      << out.toStdString() << server.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("AE title TAVREN, port %1, listening").arg(port))) << out.toStdString();

  const auto echo = test::runTool(QStringLiteral("echoscu"),
                                  {QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("127.0.0.1"),
                                   QString::number(port)});
  EXPECT_EQ(echo.exitCode, 0) << echo.output.toStdString();
  const auto store = test::storeFiles(port, {QString::fromStdString(image.string())});
  EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();
  EXPECT_FALSE(store.output.contains(QStringLiteral("Error"))) << store.output.toStdString();

  // Generous: a loaded machine can take seconds to schedule the shutdown and the sanitizers'
  // exit scan; only a hang misses it.
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  ASSERT_TRUE(server.waitForFinished(test::scaledLimitMs(60000))) << "still running a minute after SIGTERM";
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server.exitCode(), 0);
  out += QString::fromUtf8(server.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QStringLiteral("Stopped listening."))) << out.toStdString();

  // The image went under the data folder's drive root.
  int files = 0;
  QDirIterator it(QString::fromStdString((folders.data() / "drives").string()), {QStringLiteral("*.dcm")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(HeadlessServer, ForwardsAStoredImageToTheStorageNode) {
  test::app();
  if (!test::haveTool(QStringLiteral("storescu")) || !test::haveTool(QStringLiteral("storescp")))
    GTEST_SKIP() << "the DCMTK tools are not installed";
  test::TempSuiteFolders folders;
  const int port = test::freePort();
  const int nodePort = test::freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  SaveSetting("PACS", "SERVER", "StoragePort", std::to_string(nodePort));
  SaveSetting("PACS", "SERVER", "StorageAE", "NODE");
  SaveSetting("PACS", "SERVER", "txtSendTO", "127.0.0.1");
  SaveSetting("PACS", "SERVER", "chkAuotEcho", "1");
  const auto image = folders.root() / "ct.dcm";
  if (!test::makeImages({{image, {{QStringLiteral("SOPInstanceUID"), QStringLiteral("1.2.3.55")}}, {}, true}},
                        folders.root()))
    GTEST_SKIP() << "pydicom is not available";
  const auto received = folders.root() / "node";
  std::filesystem::create_directories(received);

  QProcess node;
  node.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), QStringLiteral("NODE"), QStringLiteral("-od"),
                                          QString::fromStdString(received.string()), QString::number(nodePort)});
  ASSERT_TRUE(node.waitForStarted(5000));
  QProcess server;
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
               {QStringLiteral("--headless"), QStringLiteral("--config"), QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(test::waitForOutput(server, out, QStringLiteral("listening"), 30000)) << out.toStdString();
  const auto store = test::storeFiles(port, {QString::fromStdString(image.string())});
  EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();

  bool arrived = false;
  QElapsedTimer t;
  t.start();
  while (!arrived && t.elapsed() < 20000) {
    server.waitForReadyRead(100);
    out += QString::fromUtf8(server.readAllStandardOutput());
    for (const auto& e : std::filesystem::directory_iterator(received))
      arrived = arrived || e.path().filename().string().find("1.2.3.55") != std::string::npos;
  }
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(5000);
  node.terminate();
  node.waitForFinished(3000);
  EXPECT_TRUE(arrived) << out.toStdString();
}

}  // namespace

namespace {

// "--help" needs no display: it prints the options and exits before any window system is asked for.
TEST(HeadlessServer, HelpPrintsTheOptionsWithoutADisplay) {
  test::app();
  QProcess server;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  server.setProcessEnvironment(env);
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"), {QStringLiteral("--help")});
  ASSERT_TRUE(server.waitForFinished(10000));
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server.exitCode(), 0);
  const QString out = QString::fromUtf8(server.readAllStandardOutput());
  for (const char* option : {"--headless", "--config DIR", "--help"})
    EXPECT_TRUE(out.contains(QLatin1String(option))) << out.toStdString();
}

}  // namespace
