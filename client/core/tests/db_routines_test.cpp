// The client's database routines and its module side, on SQLite and PostgreSQL.
#include "client/core/ClsThisClass.h"
#include "client/core/DbRoutines.h"
#include "client/core/tests/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

// Runs the client's database routines against a real test database and checks what they return,
// what they leave in their out parameters and what they write to the log. Each TEST_P starts from
// the fixture's connection, fills the tables it needs through exec, calls the routine and reads
// the log newest line first. The module test swaps the host program for a recorder and compares
// the calls it received as text. Steps inside a test build on each other, since later checks rely
// on rows, columns or dropped tables left by earlier ones.
class DbRoutines : public test::ClientTest {};

TEST_P(DbRoutines, QueryWithReconnectTriesOnceMoreAfterReconnecting) {
  bool failed = false;
  // The column does not exist, so the statement fails again on the reopened connection. That makes
  // the retry visible as a second log entry.
  const Statement bad("SELECT nope FROM DICOM.PredefWL WHERE ID = ?", {7});
  auto rows = QueryWithReconnect(bad, failed);
  EXPECT_FALSE(rows);
  EXPECT_TRUE(failed);
  // Two entries, each the database's text, a blank and the statement with its placeholders.
  const QString log = LogWindowText();
  EXPECT_EQ(log.count(" " + bad.sql), 2) << log.toStdString();
  EXPECT_TRUE(log.trimmed().endsWith(" " + bad.sql)) << log.toStdString();
  EXPECT_EQ(prompted(), QStringList{"DB Connected. Try saving again. "});
  // The reopened connection works.
  rows = QueryWithReconnect(Statement("SELECT COUNT(*) FROM DICOM.PredefWL"), failed);
  ASSERT_TRUE(rows);
  // failed is still true from the bad query, so this also shows that a successful call resets it.
  EXPECT_FALSE(failed);
}

TEST_P(DbRoutines, RunUpdateSqlSaysWhatHappened) {
  struct Case {
    const char* sql;
    bool failedBefore;
    bool failedAfter;
    const char* logged;  // nullptr: the database's own text
  } cases[] = {
      {"", true, true, "No query."},
      {"ALTER TABLE DICOM.Configuration ADD COLUMN Extra1 varchar(10)", true, false, "Updated."},
      {"ALTER TABLE DICOM.Configuration ADD COLUMN Extra1 varchar(10)", false, true, "Update already done."},
      {"ALTER TABLE DICOM.NoSuchTable ADD COLUMN Extra1 varchar(10)", false, true, nullptr},
  };
  // The order matters: the second case adds Extra1, and the third repeats the same statement to
  // find it already there.
  for (const Case& c : cases) {
    // In the three ALTER cases the flag starts at the opposite of what is expected, so a call that
    // left it alone would fail the test.
    bool failed = c.failedBefore;
    RunUpdateSQL(Statement(c.sql), failed);
    EXPECT_EQ(failed, c.failedAfter) << c.sql;
    const QString newest = logLines().value(0);
    // The two backends word a missing table differently, so any one of the three fragments is
    // enough.
    if (c.logged) EXPECT_EQ(newest, c.logged) << c.sql;
    else EXPECT_TRUE(newest.contains("NoSuchTable", Qt::CaseInsensitive) || newest.contains("no such", Qt::CaseInsensitive) ||
                     newest.contains("does not exist"))
        << newest.toStdString();
  }
}

TEST_P(DbRoutines, LookupsOfPresetsEmployeesAndDoctors) {
  LoadPredefWL();
  EXPECT_EQ(Client().WLPresetCount, 0);
  for (const auto& [desc, modality, order] : {std::tuple{"Lung", "CT", 2}, {"Brain", "MR", 1}, {"Bone", "CT", 1}})
    exec(Statement("INSERT INTO DICOM.PredefWL (Description, Modality, SortOrder, Level, Width) VALUES (?, ?, ?, ?, ?)",
                   {desc, modality, order, 40, 400}));
  LoadPredefWL();
  ASSERT_EQ(Client().WLPresetCount, 3);
  QStringList order;
  for (int i = 0; i < 3; ++i) order << Client().WLPresets[i].Description.toString();
  // Modality sorts before SortOrder: CT 1 Bone, CT 2 Lung, then MR 1 Brain. By SortOrder alone
  // Lung would come last.
  EXPECT_EQ(order, (QStringList{"Bone", "Lung", "Brain"}));
  // A reload that cannot read the table keeps the count it had.
  exec(Statement("DROP TABLE DICOM.PredefWL"));
  LoadPredefWL();
  EXPECT_EQ(Client().WLPresetCount, 3);
  EXPECT_EQ(logLines().value(0), "Create PredefWL under admin options");

  exec(Statement("INSERT INTO password.tbPasswordMaster (EmployeeID, Lastname, FirstName, MiddleName) VALUES (?, ?, ?, ?)",
                 {"E1", "O'NEIL", "ANNA", QVariant()}));
  EXPECT_EQ(GetEmployeeName("E1"), "O'NEIL, ANNA");  // a NULL part is left out, not the whole name
  EXPECT_EQ(GetEmployeeName(""), "");
  // The quotes must stay part of the ID. Read as SQL, the OR would match E1 and return a name.
  EXPECT_EQ(GetEmployeeName("x' OR '1'='1"), "");
  // Back from the name a result keeps: one employee of that name, else none.
  EXPECT_EQ(GetEmployeeIdByName("o'neil, anna"), "E1");
  EXPECT_EQ(GetEmployeeIdByName("NOBODY"), "");
  exec(Statement("INSERT INTO password.tbPasswordMaster (EmployeeID, Lastname, FirstName) VALUES (?, ?, ?)",
                 {"E2", "O'NEIL", "ANNA"}));
  // E1 and E2 now share the name, so neither ID may be picked.
  EXPECT_EQ(GetEmployeeIdByName("O'NEIL, ANNA"), "");

  exec(Statement("INSERT INTO build_file.tbCoDoctor (DoctorID, LastName, FirstName, MiddleName, EmailAdd, Email, CellPhone) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {"D1", "HOUSE", "GREG", "M", "", "house@example.org", QVariant()}));
  // The marker text tells an output left untouched from one set to empty.
  QString email = "keep", phone = "keep";
  EXPECT_EQ(GetDoctorContact("   ", email, phone), "");
  EXPECT_EQ(GetDoctorContact("D9", email, phone), "");
  EXPECT_EQ(email, "keep");
  EXPECT_EQ(GetDoctorContact("D1", email, phone), "HOUSE, GREG M D1");
  EXPECT_EQ(email, "house@example.org");  // emailadd empty: email
  // The NULL phone of a doctor who was found replaces the marker with an empty string, unlike a
  // failed lookup.
  EXPECT_EQ(phone, "");
  EXPECT_EQ(QuoteSQL("O'NEIL"), "O''NEIL");
}

// A plain TEST needs a suite name of its own, because googletest does not let it share one with
// the DbRoutines fixture. It uses no database and runs once.
TEST(DbRoutineNames, JoinPresentNameSeparatesOnlyThePartsThatAreThere) {
  const struct {
    const char *last, *first, *middle, *joined;
  } cases[] = {{"DOE", "JOHN", "A", "DOE, JOHN A"},
               {" DOE ", "", "A", "DOE, A"},
               {"DOE", "", "", "DOE"},
               {"", "JOHN", "A", "JOHN A"},
               {"", "", "", ""},
               {" ", " ", " ", ""}};
  // Parts are trimmed first, and the comma depends on the last name alone: " DOE ", "" and "A"
  // give "DOE, A", while "", "JOHN" and "A" give "JOHN A".
  for (const auto& c : cases) EXPECT_EQ(JoinPresentName(c.last, c.first, c.middle), c.joined) << c.joined;
}

TEST_P(DbRoutines, ModuleSideThroughARecordingHost) {
  test::RecordingHost host;
  ClsThisClass module;
  QString error;
  EXPECT_FALSE(module.DBConvert(&error));  // no host program
  module.setProgram(&host);
  // The second run meets a database already converted and must succeed just the same.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(module.DBConvert(&error)) << error.toStdString();
    EXPECT_EQ(module.DBVersionDetected(), 9);
    EXPECT_EQ(host.log.last(), "Conversion complete.");
  }
  EXPECT_TRUE(conn_->exec(Statement("SELECT GenderKeywordsMale, GenderKeywordsFemale FROM DICOM.Configuration")).ok());
  // These two newest lines come from the second run, which finds its columns in place.
  EXPECT_EQ(logLines().mid(0, 2), (QStringList{"Update already done.", "Update already done."}));
  EXPECT_TRUE(host.calls.contains("addfield PACS.dbo.Subscriber InfoSent String(1)"));
  EXPECT_TRUE(host.calls.contains("SaveModuleSettings 9"));

  ASSERT_TRUE(module.MakeDB(&error));
  EXPECT_TRUE(host.calls.contains("MakeTable PACS EmailContacts [,EmailAdd           string(50),CellPhone          string(50)]"));
  EXPECT_TRUE(host.calls.contains("MakeTable PACS tbCoFindings []"));

  struct Case {
    const char* table;
    int rows;
  } cases[] = {{"", 5}, {"ALL", 5}, {"Build_File..tbCoDoctor", 2}, {"build_file..tbcodoctor", 0}, {"Other", 0}};
  // An empty name and ALL both store the five rows. Names match by case, so the lower-case
  // spelling stores none, yet the closing log line still comes.
  for (const Case& c : cases) {
    // Emptied for each case, or the counts would add up across calls.
    host.records.clear();
    host.log.clear();
    module.DefaultListViews(c.table);
    EXPECT_EQ(host.records.size(), c.rows) << c.table;
    EXPECT_EQ(host.log.last(), "Done default list.");
    for (const QVariantMap& r : host.records) {
      EXPECT_EQ(r["table"], "Host..ListView");
      EXPECT_EQ(r["ModuleTPX"], "PACS");
      EXPECT_EQ(r.contains("JoinClause"), r["TableName"] != "PACS..EmailContacts");
    }
  }
  ASSERT_TRUE(module.DefaultOptions(&error));
  // Recorded calls are compared as whole strings, so the key's spelling and the spacing are part
  // of the check.
  EXPECT_TRUE(host.calls.contains("SaveValue PACSOptions SaveReultTextFile 0"));
}

// Without this the TEST_P cases would have no parameter to run with; it repeats each of them for
// every backend that allBackends gives.
INSTANTIATE_TEST_SUITE_P(Client, DbRoutines, test::allBackends(), test::backendName);

}  // namespace
