// The server's module protocol against a host that records what it is asked.
#include "platform/com/Components.h"
#include "platform/shell/testing/ShellFakes.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "server/host/HostFramework.h"
#include "server/host/clsThisClass.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

using namespace tavren;
using namespace tavren::server;
using shell::testing::RecordingHost;

namespace {

// The "table" entry is the name the recordset was opened with, the host's name followed by
// "..ListView"; the other entries are the fields set on the row.
const QVariantMap kRemoteAets{{"table", "Host..ListView"},     {"TableName", "DICOM..REMOTEAETS"},
                              {"ModuleTPX", "TAVRENSERVER"},   {"ViewName", "REMOTEAETS"},
                              {"FieldList", "RemoteAET,IPAddress,Port"}, {"FieldSizes", "2000,1500,1500"}};
// The space that ends FieldList is part of the stored text, and the comparison fails without it.
const QVariantMap kPacsPatients{
    {"table", "Host..ListView"},
    {"TableName", "DICOM..PatientTable"},
    {"ModuleTPX", "TAVRENSERVER"},
    {"ViewName", "PACSPatientList"},
    {"FieldList", "[PatientID],[Name_First],[Name_Middle],[Name_Last],[Name_Title],[DateOfBirth],[Sex] "},
    {"FieldSizes", "2000,1500,1500,1500,1500,1500,1500"}};
const QVariantMap kHisPatients{{"table", "Host..ListView"},
                               {"TableName", "Patient_Data..tbMaster"},
                               {"ModuleTPX", "TAVRENSERVER"},
                               {"ViewName", "HISPatients"},
                               {"FieldList", "[HospNum],[LastName],[FirstName],[MiddleName],[Sex],[BirthDate]"},
                               {"FieldSizes", "2000,1500,1500,1500,1500,1500,1500"}};

// host is declared before module and so outlives it, which matters because the module keeps a
// plain pointer to its program. Building the fixture also makes module the one ThisClass()
// returns.
class HostModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { module.setProgram(&host); }
  RecordingHost host;
  clsThisClass module;
};

TEST_F(HostModuleTest, DefaultListViewsRewritesTheSelectedViews) {
  // The same delete is expected in each case, even where no view matches and nothing is written
  // afterwards.
  const QString deleteStatement = "OpenTableSQL delete from Host..ListView where ModuleTPX = 'TAVRENSERVER'";
  const struct {
    const char* table;
    QList<QVariantMap> rows;
  } cases[] = {
      {"", {kRemoteAets, kPacsPatients, kHisPatients}},
      {"ALL", {kRemoteAets, kPacsPatients, kHisPatients}},
      {"REMOTEAET", {kRemoteAets}},
      {"tbMaster", {kHisPatients}},
      {"remoteaet", {}},
      {"REMOTEAETS", {}},
  };
  for (const auto& c : cases) {
    // A new host per case starts with empty calls, records and log, so one case cannot hide what
    // another left behind.
    RecordingHost fresh;
    module.setProgram(&fresh);
    module.DefaultListViews(QString::fromLatin1(c.table));
    // This has to stop the test on an empty list, because first() on the next line needs an
    // element.
    ASSERT_FALSE(fresh.calls.isEmpty()) << c.table;
    EXPECT_EQ(fresh.calls.first(), deleteStatement) << c.table;
    EXPECT_EQ(fresh.records, c.rows) << c.table;
    QStringList log;
    // One line per saved row, then the closing line: "ALL" gives three and one, while "remoteaet"
    // gives the closing line alone because selectors are case-sensitive.
    for (qsizetype i = 0; i < c.rows.size(); ++i) log << "View Created";
    log << "Done default list.";
    EXPECT_EQ(fresh.log, log) << c.table;
  }
}

TEST_F(HostModuleTest, DefaultListViewsLogsAFailingStepAndGoesOn) {
  // Steps named in failing report "<step> failed". The delete fails here, yet the row is still
  // added and reported as created.
  host.failing = {"OpenTableSQL"};
  module.DefaultListViews("REMOTEAET");
  EXPECT_EQ(host.log, (QStringList{"OpenTableSQL failed", "View Created", "Done default list."}));
  EXPECT_EQ(host.records, QList<QVariantMap>{kRemoteAets});

  RecordingHost cannotOpen;
  cannotOpen.failing = {"opentable"};
  module.setProgram(&cannotOpen);
  module.DefaultListViews("");
  // Three rows match the empty selector, but the failed open appears once, since the loop skips
  // rows without a recordset.
  EXPECT_EQ(cannotOpen.log, (QStringList{"opentable failed", "Done default list."}));

  // A row that could not be saved is logged, not reported as created.
  RecordingHost cannotSave;
  cannotSave.failing = {"Update"};
  module.setProgram(&cannotSave);
  module.DefaultListViews("ALL");
  EXPECT_EQ(cannotSave.log, (QStringList{"Update failed", "Update failed", "Update failed", "Done default list."}));
}

TEST_F(HostModuleTest, DBConvertRaisesZeroAndOneToTwo) {
  for (const auto& [from, to] : {std::pair{0, 2}, {1, 2}, {2, 2}, {5, 5}}) {
    RecordingHost fresh;
    module.setProgram(&fresh);
    module.setDBVersionDetected(from);
    QString error;
    ASSERT_TRUE(module.DBConvert(&error)) << error.toStdString();
    EXPECT_EQ(module.DBVersionDetected(), to);
    // The recorded number is the raised one, which shows that the version changes before the
    // settings are saved.
    EXPECT_EQ(fresh.calls, QStringList{QStringLiteral("SaveModuleSettings %1").arg(to)});
    EXPECT_EQ(fresh.log, QStringList{"Conversion complete."});
  }
  host.failing = {"SaveModuleSettings"};
  module.setProgram(&host);
  QString error;
  EXPECT_FALSE(module.DBConvert(&error));
  EXPECT_EQ(error, "SaveModuleSettings failed");
  EXPECT_TRUE(host.log.isEmpty());

  // Assigning the list replaces the earlier failure, so SaveModuleSettings works again from here
  // on.
  host.failing = {"DefaultSettingsWindowSize"};
  error.clear();
  EXPECT_FALSE(module.DefaultWindowSettings(&error));
  EXPECT_EQ(error, "DefaultSettingsWindowSize failed");
  EXPECT_TRUE(host.log.isEmpty());

  module.setProgram(nullptr);
  EXPECT_FALSE(module.DBConvert(&error));
  EXPECT_FALSE(module.DefaultOptions(&error));
  // The two calls above have already filled error; clearing it proves that the text checked below
  // comes from DefaultWindowSettings.
  error.clear();
  EXPECT_FALSE(module.DefaultWindowSettings(&error));
  EXPECT_EQ(error, "The host program is not set.");
}

// Every loaded window is closed, a hidden one too, with its own close handling; then the
// program ends.
TEST_F(HostModuleTest, CloseAllWindowsClosesHiddenWindowsToo) {
  // Counts close events, then passes them to QWidget so that the window closes as usual.
  struct Window : QWidget {
    int* closes;
    explicit Window(int* c) : closes(c) {}
    void closeEvent(QCloseEvent* e) override {
      ++*closes;
      QWidget::closeEvent(e);
    }
  };
  if (!QApplication::instance()) {
    // QApplication keeps referring to argc and argv for as long as it lives, and it is never
    // deleted here, so they are static.
    static int argc = 1;
    static char name[] = "server_host_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  int closes = 0;
  Window shown(&closes), hidden(&closes);
  shown.show();
  bool ended = false;
  // Replaces the default quit, so the test can see the program end without asking the application
  // to stop.
  clsThisClass::setProgramEnd([&] { ended = true; });
  module.CloseAllWindows();
  // Puts the default back before ended goes out of scope, since the stored lambda refers to it.
  clsThisClass::setProgramEnd({});
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(shown.isVisible());
  EXPECT_TRUE(ended);
}

TEST_F(HostModuleTest, TemplateTableRecordsWindowAndOption) {
  QString error;
  // Neither name is exactly "TableName", so both calls succeed and the host hears nothing.
  EXPECT_TRUE(module.MakeTable("tablename", &error));
  EXPECT_TRUE(module.MakeTable("Other", &error));
  EXPECT_TRUE(host.calls.isEmpty());

  EXPECT_TRUE(module.MakeDB(&error));
  module.RemakeRecords();
  EXPECT_TRUE(module.DefaultWindowSettings(&error)) << error.toStdString();
  EXPECT_TRUE(module.DefaultOptions(&error));
  // The whole list is compared, so order counts too. The option's section is the module name and
  // "Options" joined without a separator.
  EXPECT_EQ(host.calls, (QStringList{"MakeTable TAVRENSERVER TableName [,Field1                string(50),Field2                long"
                                     ",Field3                single]",
                                     "opentable TAVRENSERVER..TableName", "Update TAVRENSERVER..TableName",
                                     "DefaultSettingsWindowSize TableName List 4", "SaveValue TAVRENSERVEROptions Option1 1"}));
  EXPECT_EQ(host.records, (QList<QVariantMap>{{{"table", "TAVRENSERVER..TableName"}, {"Name", "x"}}}));

  host.failing = {"opentable"};
  module.MakeRecords("ignored");
  // The successful calls above logged nothing, so the failed open is the single entry; the
  // argument of MakeRecords has no effect.
  EXPECT_EQ(host.log, QStringList{"opentable failed"});
  EXPECT_EQ(module.ModuleName(), "TAVRENSERVER");
  EXPECT_EQ(module.VersionProgram(), 1);
  EXPECT_EQ(module.DBVersionProgram(), 2);
}

TEST_F(HostModuleTest, EveryNewModuleObjectBecomesTheProgramsOne) {
  clsThisClass* first = ThisClass();
  ASSERT_NE(first, nullptr);
  // The fixture built module before the test body ran, so ThisClass() finds it and makes none of
  // its own.
  EXPECT_EQ(first, &module);
  {
    clsThisClass second;
    EXPECT_EQ(ThisClass(), &second);
  }
  // With second gone the current pointer is null, so ThisClass() makes a module of its own rather
  // than going back to the fixture's.
  EXPECT_NE(ThisClass(), nullptr);
}

TEST(HostFrameworkTest, InitLogsOnWithTheMainConnectionAndRetriesAfterAFailure) {
  test::TempSuiteFolders folders;
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  ServerLog log;
  log.setEnableLog(true);
  DataBase database(log);
  db::ConnectionSettings settings;
  // With this backend the host name is handed over as the server; for SQLite it would be the
  // directory.
  settings.backend = db::Backend::PostgreSQL;
  settings.provider = "QPSQL";
  settings.host = "dbhost";
  settings.user = "pacs";
  settings.password = "s3cret-word";
  database.SetConnectionSettings(settings);
  ASSERT_TRUE(database.ReadConnectionString());

  // The host state lasts for the whole process. If it were still ready from before,
  // InitHostFramework would return true at once and the failure below would not be reached.
  Utilities::ResetHostFramework();
  com::registerFactory("prjTVrnMain.clsProgram", {});
  com::registerFactory("prjTVrn.clsTVrn", {});
  EXPECT_FALSE(Utilities::InitHostFramework(database, log));
  EXPECT_TRUE(log.logText().contains("Cannot create prjTVrnMain prjTVrn dlls"));
  EXPECT_EQ(Utilities::HostProgram(), nullptr);

  // The test keeps its own reference and the factory returns this same object each time, so calls
  // from all attempts add up in one place.
  auto host = std::make_shared<RecordingHost>();
  com::registerFactory("prjTVrnMain.clsProgram", [host] { return host; });
  com::registerFactory("prjTVrn.clsTVrn", [] { return std::make_shared<QObject>(); });
  // A second object without the host's members is a creation failure too.
  EXPECT_FALSE(Utilities::InitHostFramework(database, log));

  com::registerFactory("prjTVrn.clsTVrn", [] { return std::make_shared<shell::testing::RecordingHostCore>(); });
  ASSERT_TRUE(Utilities::InitHostFramework(database, log));
  EXPECT_EQ(host->logon, (QStringList{"dbhost", "pacs", "s3cret-word", "1", "Provider=QPSQL"}));
  // The failed attempt before this one used the same host, yet there is one logon: both objects
  // are checked before setLogon is called.
  EXPECT_EQ(host->calls, (QStringList{"setLogon", "Connect"}));
  EXPECT_EQ(Utilities::HostProgram(), host.get());
  EXPECT_EQ(ThisClass()->Program(), host.get());
  EXPECT_FALSE(log.logText().contains("s3cret-word"));
  EXPECT_FALSE(log.errorText().contains("s3cret-word"));
  // Once ready, later calls create nothing new.
  ASSERT_TRUE(Utilities::InitHostFramework(database, log));
  EXPECT_EQ(host->calls.size(), 2);

  // Drops the shared host and clears the module's pointer to it; the empty factories then keep
  // later tests from creating these objects.
  Utilities::ResetHostFramework();
  com::registerFactory("prjTVrnMain.clsProgram", {});
  com::registerFactory("prjTVrn.clsTVrn", {});
}

TEST(HostFrameworkTest, TryCreateObjectAsksAboutAMissingComponent) {
  ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
  std::shared_ptr<QObject> object;
  // On failure object is left as it was, here null, and the user is asked once.
  EXPECT_FALSE(Utilities::TryCreateObject(object, "TAVREN_User.clsCurrentUser"));
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(ui::prompts().transcript().size(), 1u);
  // The leading space belongs to the message text.
  EXPECT_EQ(ui::prompts().transcript()[0].text, " TAVREN_User.clsCurrentUser not registerd. Continue? ");

  com::registerFactory("TAVREN_User.clsCurrentUser", [] { return std::make_shared<shell::testing::RecordingUser>(); });
  EXPECT_TRUE(Utilities::TryCreateObject(object, "TAVREN_User.clsCurrentUser"));
  // The caller gets a plain QObject and has to cast it to the interface it needs.
  EXPECT_NE(qobject_cast<shell::CurrentUser*>(object.get()), nullptr);
  com::registerFactory("TAVREN_User.clsCurrentUser", {});
}

}  // namespace
