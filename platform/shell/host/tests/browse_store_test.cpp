// The browse window's statements without the window, on the shell's fixture databases: the view
// it loads, the columns it checks names against, the grid's rows and the saved changes.
#include "platform/db/testing/TestDatabases.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/host/BrowseStore.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace tavren;
using shell::BrowseStore;

namespace {

// Gives each test a migrated shell database with four known rows in tbmaster, together with the
// table's qualified name and its columns as the backend spells them.
class BrowseStoreTest : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // When the backend is not ready nothing below runs, and the connection, table name and columns
    // stay unset.
    if (!ready()) return;
    QString error;
    conn_ = db::Connection::open(settings_, &error, shell::shellDatabases());
    ASSERT_TRUE(conn_ && shell::migrateShellDatabases(*conn_, &error)) << error.toStdString();
    table_ = conn_->dialect().table("patient_data", "tbmaster");
    auto columns = BrowseStore::Columns(*conn_, table_, &error);
    ASSERT_TRUE(columns) << error.toStdString();
    columns_ = *columns;
    // The rows are chosen for the checks below: SMITH and SMYTHE share a beginning, O'NEIL holds a
    // quote, and JONES has the last ID but the first name in order.
    for (const char* who : {"H1|SMITH|ANN", "H2|O'NEIL|BOB", "H3|SMYTHE|CAL", "H4|JONES|DAN"}) {
      const QStringList v = QString(who).split('|');
      ASSERT_TRUE(add(v[0], v[1], v[2]));
    }
  }

  bool add(const QString& id, const QString& last, const QString& first) {
    return conn_
        ->exec(db::Statement("INSERT INTO " + table_ + " (hospnum, lastname, firstname) VALUES (?, ?, ?)",
                             {id, last, first}))
        .ok();
  }

  // Looks a column up regardless of case, so the tests do not depend on a backend's spelling. An
  // unknown name gives an empty string.
  QString field(const char* name) const {
    for (const QString& c : columns_)
      if (c.compare(name, Qt::CaseInsensitive) == 0) return c;
    return {};
  }

  // The first field of each row, in the order the grid gets them.
  std::string ids(db::Cursor c) {
    // Without this a failed query would look like an empty result, which one of the checks below
    // expects.
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    QStringList out;
    while (c.next()) out << c.value(0).toString();
    return out.join(',').toStdString();
  }

  // The whole table as one text in ID order, such as "H1|SMITH,H2|O'NEIL", so a comparison also
  // catches rows that should be gone or untouched.
  std::string table() {
    QStringList rows;
    auto c = conn_->exec(db::Statement("SELECT hospnum, lastname FROM " + table_ + " ORDER BY hospnum"));
    while (c.next()) rows << c.value(0).toString() + "|" + c.value(1).toString();
    return rows.join(',').toStdString();
  }

  std::unique_ptr<db::Connection> conn_;
  QString table_;
  QStringList columns_;
};

TEST_P(BrowseStoreTest, ViewColumnsAndRows) {
  // One view name serves two tables; a view naming a field that is no identifier is refused.
  const QString listView = conn_->dialect().table(shell::hostDatabase(), "ListView");
  for (const auto& [table, view, fields, sizes] :
       {std::tuple{"DICOM..PatientTable", "Patients", "[PatientID]", "900"},
        std::tuple{"Patient_Data..tbMaster", "Patients", "[HospNum], [LastName] ,FirstName", "2000,1500"},
        std::tuple{"Patient_Data..tbMaster", "Broken", "HospNum,lastname;--", "1"}})
    ASSERT_TRUE(
        conn_
            ->exec(db::Statement("INSERT INTO " + listView +
                                     " (TableName, ModuleTPX, ViewName, FieldList, FieldSizes) VALUES (?, ?, ?, ?, ?)",
                                 {table, "TEST", view, fields, sizes}))
            .ok());
  QString error;
  // The case differs from the stored "Patient_Data..tbMaster" on purpose: the table must match
  // anyway, and the DICOM view of the same name must not be taken.
  auto view = shell::loadBrowseView(*conn_, shell::hostDatabase(), "Patients", "patient_data", "TBMASTER", &error);
  ASSERT_TRUE(view) << error.toStdString();
  // Brackets and spaces are stripped, but the names keep the view's spelling; frmBrowse::open maps
  // them to the table's.
  EXPECT_EQ(view->fields.join(',').toStdString(), "HospNum,LastName,FirstName");
  EXPECT_EQ(view->sizes, (QList<int>{2000, 1500}));
  // An unknown view is no error. It loads with no fields, which makes the browse window show every
  // column.
  view = shell::loadBrowseView(*conn_, shell::hostDatabase(), "Nobody", "patient_data", "tbmaster", &error);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->fields.isEmpty());
  EXPECT_FALSE(shell::loadBrowseView(*conn_, shell::hostDatabase(), "Broken", "patient_data", "tbmaster", &error));
  EXPECT_TRUE(error.contains("lastname;--")) << error.toStdString();

  for (const char* name : {"hospnum", "lastname", "firstname", "birthdate", "sex"})
    EXPECT_FALSE(field(name).isEmpty()) << name;
  // Cleared so that the text left by the refused view cannot satisfy the check after the next
  // call.
  error.clear();
  EXPECT_FALSE(BrowseStore::Columns(*conn_, conn_->dialect().table("patient_data", "nosuchtable"), &error));
  EXPECT_FALSE(error.isEmpty());

  // Filter and finds are bound values, so quotes in them are data; blank finds find everything.
  const QStringList fields{field("hospnum"), field("lastname")};
  const QString id = field("hospnum"), last = field("lastname");
  EXPECT_EQ(ids(BrowseStore::Rows(*conn_, table_, fields, id, {}, {})), "H1,H2,H3,H4");
  EXPECT_EQ(ids(BrowseStore::Rows(*conn_, table_, fields, {}, {}, {{last, "  "}})), "H1,H2,H3,H4");
  // The find text is trimmed and matched regardless of case, so " sm " finds SMITH and SMYTHE.
  EXPECT_EQ(ids(BrowseStore::Rows(*conn_, table_, fields, id, {}, {{last, " sm "}})), "H1,H3");
  // Several finds must all hold: the first leaves H1 and H3, the second only H3.
  EXPECT_EQ(ids(BrowseStore::Rows(*conn_, table_, fields, id, {}, {{last, "sm"}, {id, "H3"}})), "H3");
  EXPECT_EQ(ids(BrowseStore::Rows(*conn_, table_, fields, id, {}, {{last, "O'N"}})), "H2");
  EXPECT_EQ(ids(BrowseStore::Rows(*conn_, table_, fields, id, {{last, "O'NEIL"}}, {})), "H2");
  // The text is compared as one value that no row holds. If it became part of the statement, its
  // OR would bring back all four rows.
  EXPECT_EQ(ids(BrowseStore::Rows(*conn_, table_, fields, id, {{last, "x' OR '1'='1"}}, {})), "");
  // Without a key the rows come by the first field.
  EXPECT_EQ(ids(BrowseStore::Rows(*conn_, table_, {last, id}, {}, {}, {})), "JONES,O'NEIL,SMITH,SMYTHE");
}

TEST_P(BrowseStoreTest, SaveDeletesAddsAndChangesInOneTransaction) {
  const QString id = field("hospnum"), last = field("lastname");
  const QStringList fields{id, last};
  QString error;
  // Covers each kind of change: H1 and H4 are deleted, a row without a key is inserted as H5, H2
  // keeps its ID with a new name, and H3 is found by its old ID and becomes H6.
  ASSERT_TRUE(BrowseStore::Save(*conn_, table_, fields, id, {"H1", "H4"},
                                {{QVariant(), {"H5", "NEW'MAN"}}, {"H2", {"H2", "O'NEILL"}}, {"H3", {"H6", "SMYTHE"}}},
                                &error))
      << error.toStdString();
  EXPECT_EQ(table(), "H2|O'NEILL,H5|NEW'MAN,H6|SMYTHE");

  // A change that fails (no ID for a NOT NULL column) takes the delete before it back with it.
  EXPECT_FALSE(BrowseStore::Save(*conn_, table_, fields, id, {"H2"},
                                 {{"H5", {"H5", "NEWMAN"}}, {QVariant(), {QVariant(), "NOBODY"}}}, &error));
  EXPECT_FALSE(error.isEmpty());
  // H5 still reads NEW'MAN, so the valid change listed before the failing one is undone as well as
  // the delete of H2.
  EXPECT_EQ(table(), "H2|O'NEILL,H5|NEW'MAN,H6|SMYTHE");
}

// Runs every test of the fixture once for each backend, with the backend's name in the test's
// name.
INSTANTIATE_TEST_SUITE_P(Shell, BrowseStoreTest, test::allBackends(), test::backendName);

}  // namespace
