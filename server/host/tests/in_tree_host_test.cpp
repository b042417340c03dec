// The server against the in-tree host on the embedded SQLite files: the list views land in the
// host's ListView table, and the settings window's "Remote AETs" browses the remote AE list,
// where a row added makes that AE a known peer.
#include "platform/shell/UserStore.h"
#include "platform/shell/host/InTreeHost.h"
#include "platform/shell/host/frmBrowse.h"
#include "platform/ui/PromptService.h"
#include "server/forms/frmOptions.h"
#include "server/host/HostFramework.h"
#include "server/host/clsThisClass.h"
#include "server/window/ServerForm.h"
#include "server/query/tests/QueryTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace tavren;
using namespace tavren::server;

namespace {

// Gives each test a fresh server on a free port, the host framework bound to it, and a second
// connection to the same databases for checking tables directly. `host` is a borrowed pointer into
// the framework: ResetHostFramework ends its use, so a test that resets must go on with `conn`
// alone or fetch the host again.
class InTreeHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      // QApplication keeps a reference to argc and the argv pointers for as long as it lives, so
      // they are static. The application object is left alive for the suites that follow, as a
      // process may have only one.
      static int argc = 1;
      static char name[] = "server_host_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }

  void SetUp() override {
    // Prompts go to a scripted service instead of a window; the test of refused names reads its
    // transcript.
    ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    shell::registerInTreeHost();
    Utilities::ResetHostFramework();
    port = test::freePort();
    core = test::startServer(port);
    ASSERT_TRUE(core->database().DBConnected());
    QString error;
    // Opened with the server's own settings plus the shell's databases, then migrated, so that the
    // Host tables exist before InitHostFramework runs and before a test queries them.
    conn = db::Connection::open(core->database().ConnectionSettings(), &error, shell::shellDatabases());
    ASSERT_TRUE(conn) << error.toStdString();
    ASSERT_TRUE(shell::migrateShellDatabases(*conn, &error)) << error.toStdString();
    ASSERT_TRUE(Utilities::InitHostFramework(core->database(), core->log()));
    host = dynamic_cast<shell::HostProgramObject*>(Utilities::HostProgram());
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->connection(), nullptr) << host->hostLog().join('\n').toStdString();
  }

  void TearDown() override {
    // Runs even when SetUp stopped at a failed ASSERT, hence the test of `core` below. The
    // framework goes first because it was given the server's database and log; the checking
    // connection is closed before the server shuts down.
    Utilities::ResetHostFramework();
    host = nullptr;
    conn.reset();
    if (core) core->Shutdown();
    core.reset();
  }

  // Gives each ListView row as one string, its five columns joined by '|', in ID order, so a test
  // can compare the whole table or look for part of a row.
  QStringList listViewRows() {
    QStringList rows;
    auto c = conn->exec("SELECT TableName, ModuleTPX, ViewName, FieldList, FieldSizes FROM Host.ListView ORDER BY ID");
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    while (c.next())
      rows << QStringList{c.text("TableName"), c.text("ModuleTPX"), c.text("ViewName"), c.text("FieldList"),
                          c.text("FieldSizes")}
                  .join('|');
    return rows;
  }

  // A browse on `table` of `database` with the given operation letters.
  shell::frmBrowse* browse(const QString& database, const QString& table, const QString& operation) {
    // The browse object is driven by property name: Init first, then the properties, then
    // newbrowse() to open the window. A refusal comes back as nullptr, with the reason left in
    // lastError().
    QObject* b = host->Browse();
    QMetaObject::invokeMethod(b, "Init");
    b->setProperty("PropDatabaseName", database);
    b->setProperty("PropTable", table);
    b->setProperty("PropOperation", operation);
    b->setProperty("PropFindField1", "HospNum");
    b->setProperty("PropFindLabel1", "HospNum");
    b->setProperty("PropFieldNameID", "HospNum");
    host->newbrowse();
    return host->lastError().isEmpty() ? host->lastBrowser() : nullptr;
  }

  // Declared first and so destroyed last, after the connection and the server are gone.
  test::TempSuiteFolders folders;
  int port = 0;
  std::unique_ptr<ServerCore> core;
  std::unique_ptr<db::Connection> conn;
  shell::HostProgramObject* host = nullptr;
};

TEST_F(InTreeHostTest, DefaultListViewsStandInTheHostsTable) {
  // SetUp has already brought the framework up, which may have logged views of its own, so only
  // the increase is counted: three views in each of two calls make 6.
  const auto createdBefore = host->hostLog().count("View Created");
  ThisClass()->DefaultListViews("");
  ThisClass()->DefaultListViews("ALL");  // the module's rows are replaced, not added to
  const QStringList expected{
      "DICOM..REMOTEAETS|TAVRENSERVER|REMOTEAETS|RemoteAET,IPAddress,Port|2000,1500,1500",
      "DICOM..PatientTable|TAVRENSERVER|PACSPatientList|[PatientID],[Name_First],[Name_Middle],[Name_Last],"
      "[Name_Title],[DateOfBirth],[Sex] |2000,1500,1500,1500,1500,1500,1500",
      "Patient_Data..tbMaster|TAVRENSERVER|HISPatients|[HospNum],[LastName],[FirstName],[MiddleName],[Sex],"
      "[BirthDate]|2000,1500,1500,1500,1500,1500,1500"};
  EXPECT_EQ(listViewRows(), expected);
  EXPECT_EQ(host->hostLog().count("View Created") - createdBefore, 6);

  // The other members of the protocol reach the host's tables too.
  QString error;
  // The module's detected version goes back to 0 before DBConvert runs; the ModuleSettings row
  // read below must then say 2.
  ThisClass()->setDBVersionDetected(0);
  ASSERT_TRUE(ThisClass()->DBConvert(&error)) << error.toStdString();
  ASSERT_TRUE(ThisClass()->DefaultOptions(&error)) << error.toStdString();
  ASSERT_TRUE(ThisClass()->MakeDB(&error)) << error.toStdString();
  ThisClass()->RemakeRecords();
  auto c = conn->exec("SELECT DBVersionDetected FROM Host.ModuleSettings WHERE ModuleName = 'TAVRENSERVER'");
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 2);
  c = conn->exec("SELECT OptionValue FROM Host.Options WHERE Section = 'TAVRENSERVEROptions' AND OptionKey = 'Option1'");
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text("OptionValue"), "1");
  ASSERT_TRUE(conn->ensureDatabase("TAVRENSERVER"));
  c = conn->exec("SELECT Name, Field1, Field2, Field3 FROM TAVRENSERVER.TableName");
  ASSERT_TRUE(c.next()) << c.error().toStdString();
  EXPECT_EQ(c.text("Name"), "x");

  // The utility window lists the module's views; each opens the browser.
  shell::ShellModule* module = ThisClass();
  ASSERT_TRUE(host->DB()->ShowDBUtils(module, &error)) << error.toStdString();
  auto* utilities = qobject_cast<shell::frmDBUtils*>(host->lastUtilities());
  ASSERT_NE(utilities, nullptr);
  ASSERT_EQ(utilities->grid()->rowCount(), 3);
  utilities->grid()->setCurrentCell(2, 0);
  utilities->cmdOpen_Click();
  ASSERT_NE(host->lastBrowser(), nullptr) << host->lastError().toStdString();
  // The names come back in lower case and without brackets, although the view's FieldList spells
  // them [HospNum], [LastName] and so on.
  EXPECT_EQ(host->lastBrowser()->fields(),
            (QStringList{"hospnum", "lastname", "firstname", "middlename", "sex", "birthdate"}));
  EXPECT_FALSE(host->lastBrowser()->canAdd());
}

// A server started on its own, never installed by a workstation shell, has its views once the
// host framework is up: the Remote AETs button opens the list. A site's own change to a view
// survives the next start.
TEST_F(InTreeHostTest, AServerStartedOnItsOwnHasItsViews) {
  ASSERT_TRUE(listViewRows().join('\n').contains("DICOM..REMOTEAETS|TAVRENSERVER|REMOTEAETS|"))
      << listViewRows().join('\n').toStdString();
  frmOptions options(serverSettings());
  // The window asks for the host through this callback. InitHostFramework runs a second time here
  // and has to keep the running host, since the test goes on to read lastBrowser() through the
  // pointer taken in SetUp.
  options.setHostFramework([this]() -> shell::HostProgram* {
    return Utilities::InitHostFramework(core->database(), core->log()) ? Utilities::HostProgram() : nullptr;
  });
  options.show();
  QTest::mouseClick(options.findChild<QPushButton*>("cmdRemoteAET"), Qt::LeftButton);
  ASSERT_NE(host->lastBrowser(), nullptr) << host->lastError().toStdString();
  EXPECT_EQ(host->lastBrowser()->fields(), (QStringList{"RemoteAET", "IPAddress", "Port"}));

  // DefaultListViews replaces the module's rows, but a start must leave a present view alone, so
  // the changed widths have to outlive the reset. From the reset on, `host` is stale and only
  // `conn` is used.
  ASSERT_TRUE(conn->exec("UPDATE Host.ListView SET FieldSizes = '900,900,900' WHERE ViewName = 'REMOTEAETS'").ok());
  Utilities::ResetHostFramework();
  ASSERT_TRUE(Utilities::InitHostFramework(core->database(), core->log()));
  EXPECT_TRUE(listViewRows().join('\n').contains("RemoteAET,IPAddress,Port|900,900,900"));
}

TEST_F(InTreeHostTest, RemoteAETsShowsTheViewAndAnAddedRowIsAKnownPeer) {
  ThisClass()->DefaultListViews("");
  // Before the row exists the caller is refused.
  auto refused = test::findscu(port, folders.root(), "-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID"}, "NEWPEER");
  EXPECT_TRUE(refused.run.output.contains("0x124")) << refused.run.output.toStdString();

  frmOptions options(serverSettings());
  options.setHostFramework([this]() -> shell::HostProgram* {
    return Utilities::InitHostFramework(core->database(), core->log()) ? Utilities::HostProgram() : nullptr;
  });
  options.show();
  QTest::mouseClick(options.findChild<QPushButton*>("cmdRemoteAET"), Qt::LeftButton);
  shell::frmBrowse* browser = host->lastBrowser();
  ASSERT_NE(browser, nullptr) << host->lastError().toStdString();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(browser));
  EXPECT_EQ(browser->parentWidget(), &options);
  EXPECT_EQ(browser->fields(), (QStringList{"RemoteAET", "IPAddress", "Port"}));
  QTableWidget* grid = browser->grid();
  // The pixel widths are the stored FieldSizes divided by 15 in whole numbers: 2000 gives 133 and
  // 1500 gives 100.
  EXPECT_EQ(grid->columnWidth(0), 2000 / 15);
  EXPECT_EQ(grid->columnWidth(1), 1500 / 15);
  EXPECT_EQ(grid->columnWidth(2), 1500 / 15);
  EXPECT_TRUE(browser->canAdd() && browser->canEdit() && browser->canDelete());
  EXPECT_FALSE(browser->canFind());

  browser->cmdAdd_Click();
  const int row = grid->rowCount() - 1;
  grid->item(row, 0)->setText("NEWPEER");
  grid->item(row, 1)->setText("127.0.0.1");
  grid->item(row, 2)->setText("11112");
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    browser->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("host-browse-remoteaets.png"));
  browser->cmdSave_Click();
  ASSERT_TRUE(browser->lastError().isEmpty()) << browser->lastError().toStdString();

  auto c = conn->exec(db::Statement("SELECT IPAddress, Port FROM RemoteAETs WHERE RemoteAET = ?", {"NEWPEER"}));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text("IPAddress"), "127.0.0.1");
  EXPECT_EQ(c.value("Port").toInt(), 11112);
  auto answered = test::findscu(port, folders.root(), "-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID"}, "NEWPEER");
  EXPECT_TRUE(answered.run.output.contains("Final Find Response (Success)")) << answered.run.output.toStdString();

  // An edit of the key and a delete reach the table by the row's original ID.
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 0)->text() == "NEWPEER") grid->item(r, 0)->setText("RENAMED");
  browser->cmdSave_Click();
  c = db::Cursor();  // an unfinished read would keep this connection's old view of the table
  // Asks for both names, so a save that inserted a second row instead of renaming the first would
  // show up as two entries. The loop reads to the end, which leaves no unfinished read on `conn`.
  auto peers = [this] {
    auto n = conn->exec("SELECT RemoteAET FROM RemoteAETs WHERE RemoteAET IN ('NEWPEER', 'RENAMED')");
    QStringList names;
    while (n.next()) names << n.text("RemoteAET");
    return names;
  };
  EXPECT_EQ(peers(), QStringList{"RENAMED"});
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 0)->text() == "RENAMED") grid->selectRow(r);
  // A delete takes the row off the grid at once; the table is checked only after cmdSave_Click.
  const int before = grid->rowCount();
  browser->cmdDelete_Click();
  EXPECT_EQ(grid->rowCount(), before - 1);
  browser->cmdSave_Click();
  EXPECT_TRUE(browser->lastError().isEmpty()) << browser->lastError().toStdString();
  EXPECT_TRUE(peers().isEmpty());
}

TEST_F(InTreeHostTest, FindOnlyBrowseRefusesChanges) {
  ASSERT_TRUE(conn->exec(db::Statement("INSERT INTO patient_data.tbmaster (hospnum, lastname) VALUES (?, ?)", {"H1", "ROE"})).ok());
  ASSERT_TRUE(conn->exec(db::Statement("INSERT INTO patient_data.tbmaster (hospnum, lastname) VALUES (?, ?)", {"X2", "DOE"})).ok());
  shell::frmBrowse* browser = browse("Patient_Data", "tbmaster", "F");
  ASSERT_NE(browser, nullptr) << host->lastError().toStdString();
  EXPECT_TRUE(browser->canFind());
  // The single letter F gives find alone; the negated OR demands that none of the three change
  // rights is set.
  EXPECT_FALSE(browser->canAdd() || browser->canEdit() || browser->canDelete());
  EXPECT_FALSE(browser->findChild<QPushButton*>("cmdAdd")->isEnabled());
  EXPECT_FALSE(browser->findChild<QPushButton*>("cmdDelete")->isEnabled());
  EXPECT_FALSE(browser->findChild<QPushButton*>("cmdSave")->isEnabled());
  EXPECT_EQ(browser->findChild<QLabel*>("lblFind1")->text(), "HospNum");
  QTableWidget* grid = browser->grid();
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);

  // The handlers are called directly, past the disabled buttons, so each one must check the rights
  // itself.
  browser->cmdAdd_Click();
  EXPECT_EQ(grid->rowCount(), 2);
  grid->selectRow(0);
  browser->cmdDelete_Click();
  EXPECT_EQ(grid->rowCount(), 2);
  grid->item(0, 1)->setText("CHANGED");  // what a program might still do to the grid
  browser->cmdSave_Click();
  auto c = conn->exec("SELECT COUNT(*) FROM patient_data.tbmaster WHERE lastname = 'CHANGED'");
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.value(0).toInt(), 0);

  // The find box narrows the list, with the value bound.
  browser->findChild<QLineEdit*>("txtFind1")->setText("h");
  browser->cmdFind_Click();
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 0)->text(), "H1");
  // As a bound value this text is only compared with HospNum and matches no row; as part of the
  // SQL its OR 1=1 would bring back both rows.
  browser->findChild<QLineEdit*>("txtFind1")->setText("' OR 1=1 --");
  browser->cmdFind_Click();
  EXPECT_EQ(grid->rowCount(), 0);

  // The rights flags narrow the operation letters for one browse.
  host->setStaffAllowDelete(false);
  browser = browse("Patient_Data", "tbmaster", "FAED");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->canAdd() && browser->canEdit());
  EXPECT_FALSE(browser->canDelete());
  // The same letters allow deleting again although nothing here set the flag back: the browse
  // before used it up.
  EXPECT_TRUE(browse("Patient_Data", "tbmaster", "FAED")->canDelete());
}

TEST_F(InTreeHostTest, OnlyPlainNamesOfExistingTablesOpen) {
  // The first three cases fail on the spelling of a name, in either the database or the table;
  // even brackets around an existing table are refused. The fourth is well spelled and fails only
  // because there is no such table.
  const struct {
    const char *database, *table, *reason;
  } cases[] = {
      {"DICOM", "x; drop table y", "cannot be browsed"},
      {"DICOM; drop table RemoteAETs", "RemoteAETs", "cannot be browsed"},
      {"DICOM", "[RemoteAETs]", "cannot be browsed"},
      {"DICOM", "NoSuchTable", "does not exist"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browse(c.database, c.table, "FAED"), nullptr) << c.table;
    EXPECT_TRUE(host->lastError().contains(c.reason)) << c.table << ": " << host->lastError().toStdString();
  }
  // The refusals were also put to the user as prompts, and RemoteAETs can still be read after the
  // names that carried a DROP.
  EXPECT_FALSE(ui::prompts().transcript().empty());
  EXPECT_TRUE(conn->exec("SELECT COUNT(*) FROM RemoteAETs").ok());

  // A view whose field list names something other than a plain field is refused.
  ASSERT_TRUE(conn->exec(db::Statement("INSERT INTO Host.ListView (TableName, ModuleTPX, ViewName, FieldList, FieldSizes) "
                                       "VALUES (?, ?, ?, ?, ?)",
                                       {"DICOM..RemoteAETs", "TEST", "BADVIEW", "RemoteAET,Port) FROM x; --", "100"}))
                  .ok());
  // The insert above goes through because its values are bound, so the refusal must come from
  // browseView, when it meets the stored field list.
  QString error;
  EXPECT_EQ(host->browseView("BADVIEW", "DICOM..RemoteAETs", nullptr, &error), nullptr);
  EXPECT_TRUE(error.contains("cannot be used")) << error.toStdString();
}

// The maintenance screen's three lookups open the host's browse window on their tables: find
// and edit for doctors and PACS patients, find only for the HIS patient master.
TEST_F(InTreeHostTest, MaintenanceLookupsOpenTheirBrowseWindows) {
  // The doctors view is the client module's; it stands in the host's table as that module leaves it.
  ASSERT_TRUE(conn->exec(db::Statement("INSERT INTO Host.ListView (TableName, ModuleTPX, ViewName, FieldList, FieldSizes) "
                                       "VALUES (?, ?, ?, ?, ?)",
                                       {"Build_File..tbCoDoctor", "TAVRENCLIENT", "AddDoctor",
                                        "[DoctorID],[LastName],[FirstName]", "1500,2000,2000"}))
                  .ok());
  ServerForm form(*core);
  form.tell = [](const QString& t) { ADD_FAILURE() << t.toStdString(); };
  const struct {
    QPushButton* button;
    const char* name;
    bool editable;
  } cases[] = {{form.cmdDoctors, "Doctors", true},
               {form.cmdPatients, "PACSPatients", true},
               {form.cmdHISPatients, "HISPatients", false}};
  for (const auto& c : cases) {
    c.button->click();
    ASSERT_TRUE(host->lastError().isEmpty()) << c.name << ": " << host->lastError().toStdString();
    shell::frmBrowse* browser = host->lastBrowser();
    ASSERT_NE(browser, nullptr) << c.name;
    EXPECT_TRUE(browser->canFind()) << c.name;
    // The two checks together demand all three change rights or none. With `editable` false and
    // only canAdd() true, the AND gives false and passes, while the OR gives true and fails.
    EXPECT_EQ(browser->canAdd() && browser->canEdit() && browser->canDelete(), c.editable) << c.name;
    EXPECT_EQ(browser->canAdd() || browser->canEdit() || browser->canDelete(), c.editable) << c.name;
    if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
      QCoreApplication::processEvents();
      browser->grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/Lookup-%1.png").arg(c.name));
    }
    browser->close();
  }
}

}  // namespace
