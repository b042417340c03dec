// End to end: an image stored into the archive server on loopback, then the developer tool opens
// result entry on its study through the exam viewer's pane, as a workstation would.

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <cstdlib>

namespace tavren::test {
namespace {

TEST(ResultEntryEndToEnd, StoredStudyOpensAsANewResult) {
  ensureApplication();
  if (!haveTool("storescu")) GTEST_SKIP() << "the DCMTK tools are not installed";
  TempSuiteFolders folders;
  const QString root = QString::fromStdString(folders.root().string());
  const int port = freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  const QString file = root + "/in.dcm";
  if (!makeImages({{file.toStdString(),
                    QJsonObject{{"PatientName", "ROE^ANNA"}, {"PatientID", "P56"}, {"PatientSex", "F"},
                                {"StudyInstanceUID", "1.2.56.77"}, {"SeriesInstanceUID", "1.2.56.77.1"},
                                {"SOPInstanceUID", "1.2.56.77.1.1"}, {"AccessionNumber", "A56"},
                                {"Modality", "CR"}, {"StudyDescription", "CHEST"}, {"OperatorsName", "TECH"}},
                    {}}},
                  folders.root()))
    GTEST_SKIP() << "pydicom is not available";

  QProcess server;
  server.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/TavrenServer"),
               {"--headless", "--config", QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  const auto store = storeFiles(port, {file});
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(10000);
  ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();

  const QString grab = root + "/result_entry.png";
  QProcess tool;
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
             {"--config", QString::fromStdString(folders.config().string()), "result-entry", "--study", "1.2.56.77",
              "--grab", grab});
  ASSERT_TRUE(tool.waitForFinished(120000));
  const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
  ASSERT_EQ(tool.exitCode(), 0) << printed.toStdString() << tool.readAllStandardError().toStdString();
  const QStringList lines = printed.split('\n');
  for (const char* want : {"UserType=Technologist", "lblMode=NEW RESULT", "Lock=none", "txtPatName=ROE, ANNA ",
                           "txtRequestNum=A56", "txtSex=F", "txtTechName=TECH", "lblExamInfo=    CHEST  "})
    EXPECT_TRUE(lines.contains(QString::fromLatin1(want))) << want << "\n" << printed.toStdString();
  // The grab shows a window, not one colour.
  const QImage picture(grab);
  ASSERT_FALSE(picture.isNull());
  QSet<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 7)
    for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 3);
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    QFile::copy(grab, QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("result_entry_e2e.png")));
}

}  // namespace
}  // namespace tavren::test
