// The worklist server's start: the mode keys, the first start's defaults, a busy port and an
// order-source file that names no source.

#include "WorklistTestSupport.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "worklist/core/MWLServer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTcpServer>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace tavren;
using namespace tavren::worklist;
using namespace tavren::worklist::wltest;

namespace {

int freeTcpPort() { return tavren::test::reservedPort(); }

// The option keys are one choice, as the buttons are: a site's own key set True wins over
// TAVREN's default, and of several the last in the buttons' order.
TEST(WorklistLoad, TheModeKeysAreOneChoice) {
  app();
  const struct {
    std::vector<std::pair<const char*, const char*>> keys;
    const char* mode;
  } cases[] = {{{{"optHOMIS", "True"}}, "HOMIS"},
               {{{"optPalvane", "True"}}, "PALVANE"},
               {{{"optTAVREN", "True"}, {"optCustom", "True"}}, "CUSTOM"},
               {{{"optHOMIS", "False"}}, "TAVREN"},
               // Booleans as the settings hold them elsewhere.
               {{{"optPalVane", "1"}}, "PALVANE"},
               {{{"optHOMIS", "true"}}, "HOMIS"},
               {{{"optHOMIS", "0"}}, "TAVREN"},
               {{}, "TAVREN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::TempSuiteFolders folders;
    for (const auto& [key, value] : c.keys) SaveSetting("PACS", "Main", key, value);
    WorklistOptions o;
    o.LoadAssignments();
    const bool chosen[] = {o.optTAVREN, o.optHOMIS, o.optCaldmoor, o.optHL7, o.optPalVane, o.optCustom};
    EXPECT_EQ(std::count(std::begin(chosen), std::end(chosen), true), 1);
    MWLServer server;
    server.options = o;
    server.SelectConnectionMode();
    EXPECT_EQ(server.ConnectionMode, QString::fromLatin1(c.mode));
    server.Shutdown();
  }
}

// PalVane chosen and PALVANE.txt empty: the start log names the file and what is wrong with it,
// the answer says the same, and the known peers' database is named where its connection is
// logged, so no "Connected to DB" reads as the order source's.
TEST(WorklistLoad, AnEmptyPalVaneFileIsNamedAtStart) {
  app();
  test::TempSuiteFolders folders;
  std::filesystem::create_directories(folders.config());
  std::ofstream(folders.config() / "PALVANE.txt").flush();
  SaveSetting("PACS", "Main", "optTAVREN", "False");
  SaveSetting("PACS", "Main", "optPalVane", "True");
  SaveSetting("PACS", "Main", "WorklistPort", std::to_string(test::reservedPort()));
  MWLServer server([](const QString&) {});
  ASSERT_TRUE(server.Form_Load()) << server.Logger().toStdString();
  server.ConnectDB();
  const QString log = server.Logger();
  EXPECT_TRUE(log.contains(QStringLiteral("No order source: PALVANE.txt is empty, where its connection string belongs")))
      << log.toStdString();
  const auto connected = QRegularExpression(QStringLiteral("Connected to DB")).globalMatch(log);
  EXPECT_TRUE(connected.hasNext()) << log.toStdString();
  for (const QString& line : log.split(QLatin1Char('\n')))
    if (line.contains(QStringLiteral("Connected to DB")))
      EXPECT_TRUE(line.contains(QStringLiteral("Known peers (DICOM database): Connected to DB"))) << line.toStdString();
  const auto a = server.DicomViewer1_QueryRequest(Request().query());
  EXPECT_EQ(a.status.errorComment.rfind("No order source: PALVANE.txt is empty", 0), 0u) << a.status.errorComment;
  server.Shutdown();
}

// A port another program holds fails the load with "Read INI failed.", and the log says the
// port is in use, on a line of its own.
TEST(WorklistLoad, ABusyPortIsSaidToBeInUse) {
  app();
  test::TempSuiteFolders folders;
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
  SaveSetting("PACS", "Main", "WorklistPort", std::to_string(other.serverPort()));
  QStringList told;
  MWLServer server([&](const QString& m) { told << m; });
  EXPECT_FALSE(server.Form_Load());
  EXPECT_EQ(told, QStringList{QStringLiteral("Read INI failed.")});
  EXPECT_TRUE(server.Logger().contains(
      QStringLiteral("\nRead INI failed. Cannot listen on port %1: it is in use").arg(other.serverPort())))
      << server.Logger().toStdString();
  server.Shutdown();
}

TEST(WorklistLoad, FirstStartDefaultsAndAModeChange) {
  app();
  test::TempSuiteFolders folders;
  const int port = freeTcpPort();
  SaveSetting("PACS", "Main", "WorklistPort", std::to_string(port));
  QStringList told;
  MWLServer server([&](const QString& m) { told << m; });
  ASSERT_TRUE(server.Form_Load()) << server.Logger().toStdString();
  EXPECT_FALSE(server.IsLoading);
  EXPECT_EQ(server.ConnectionMode, QStringLiteral("TAVREN"));
  EXPECT_EQ(server.options.txtResultNumber, QStringLiteral("300"));
  EXPECT_EQ(server.options.txtXRMachCodes, QStringLiteral("CR"));
  EXPECT_FALSE(server.options.chkGenStudyUID || server.options.chkEnableSection || server.options.chkIncludeSupply);
  EXPECT_TRUE(server.isListening());
  EXPECT_EQ(server.listenPort(), port);
  EXPECT_TRUE(server.Logger().startsWith(QStringLiteral("started..."))) << server.Logger().toStdString();
  EXPECT_FALSE(server.Logger().contains(QStringLiteral("No order source"))) << server.Logger().toStdString();
  server.ConnectDB();  // no DBServer.txt: the embedded databases, which the log says
  EXPECT_TRUE(server.Logger().contains(QStringLiteral("Database Connected. "))) << server.Logger().toStdString();
  EXPECT_TRUE(server.Logger().contains(QStringLiteral("DBServer.txt is missing"))) << server.Logger().toStdString();

  // PalVane without its connection file: the mode is saved and chosen, the missing file told,
  // and the listener kept on its port.
  server.ApplyModeChange(QStringLiteral("PALVANE"));
  EXPECT_EQ(server.ConnectionMode, QStringLiteral("PALVANE"));
  EXPECT_EQ(GetSetting("pacs", "MAIN", "optPalVane"), "True");
  EXPECT_EQ(GetSetting("PACS", "Main", "optTAVREN"), "False");
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains(QStringLiteral("PALVANE.txt"))) << told[0].toStdString();
  EXPECT_TRUE(server.isListening());
  EXPECT_EQ(server.listenPort(), port);
  EXPECT_FALSE(server.cmdProcessHL7NowVisible());

  // HL7 mode polls and opens its second connection, which brings the Orders table.
  WorklistOptions::SaveHL7Folder(QStringLiteral("D:\\HL7\\"));
  server.ApplyModeChange(QStringLiteral("HL7"));
  EXPECT_EQ(server.options.txtHL7Folder, QStringLiteral("D:\\HL7\\"));
  EXPECT_TRUE(server.cmdProcessHL7NowVisible());
  EXPECT_TRUE(server.hl7().timerRunning());
  ASSERT_TRUE(server.module.HL7Connection) << server.Logger().toStdString();
  EXPECT_TRUE(server.Logger().contains(QStringLiteral("Connecting to HL7 DB..."))) << server.Logger().toStdString();
  // "Drop/Create Orders Table" acts only on a yes.
  QStringList asked;
  EXPECT_FALSE(server.cmdCreateDB_Click([&](const QString& q) { return asked << q, false; }));
  EXPECT_FALSE(server.cmdCreateDB_Click({}));
  EXPECT_TRUE(server.cmdCreateDB_Click([&](const QString& q) { return asked << q, true; }));
  ASSERT_EQ(asked.size(), 2);
  EXPECT_TRUE(asked[0].contains(QStringLiteral("Orders"))) << asked[0].toStdString();
  server.ApplyModeChange(QStringLiteral("TAVREN"));
  EXPECT_FALSE(server.cmdProcessHL7NowVisible());
  EXPECT_FALSE(server.hl7().timerRunning());
  server.Shutdown();

  // No source chosen ("0" as a Boolean is False): the start says so and every query is refused
  // with the cause, never answered as an empty worklist.
  SaveSetting("PACS", "Main", "optTAVREN", "0");
  MWLServer none;
  none.listenOnLoad = false;
  ASSERT_TRUE(none.Form_Load()) << none.Logger().toStdString();
  EXPECT_TRUE(none.ConnectionMode.isEmpty());
  EXPECT_TRUE(none.Logger().contains(QStringLiteral("No order source is chosen"))) << none.Logger().toStdString();
  const auto refused = none.DicomViewer1_QueryRequest(Request().query());
  EXPECT_EQ(refused.status.code, MWLServer::kFailureStatus);
  EXPECT_EQ(refused.status.errorComment, "No order source is chosen");
  EXPECT_TRUE(refused.matches.empty());
  none.Shutdown();
}

}  // namespace
