#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>

#include "FormsTestApp.h"
#include "server/forms/TableEditor.h"

using namespace tavren;
using namespace tavren::server;

namespace {

class TableEditorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureApplication(); }

  void SetUp() override {
    db = QSqlDatabase::addDatabase("QSQLITE", "tableEditorTest");
    db.setDatabaseName(":memory:");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(
        q.exec("CREATE TABLE RemoteAETs (RemoteAET TEXT PRIMARY KEY, IPAddress TEXT, "
               "Port INTEGER)"));
    ASSERT_TRUE(q.exec("INSERT INTO RemoteAETs VALUES ('MODALITY1', '10.0.0.7', 104)"));
  }

  void TearDown() override {
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("tableEditorTest");
  }

  int count() {
    QSqlQuery q(db);
    return q.exec("SELECT COUNT(*) FROM RemoteAETs") && q.next() ? q.value(0).toInt() : -1;
  }

  QSqlDatabase db;
};

TEST_F(TableEditorTest, AddsAndDeletesRows) {
  QString error;
  std::unique_ptr<TableEditor> editor(TableEditor::open(db, "REMOTEAETs", nullptr, &error));
  ASSERT_NE(editor, nullptr) << error.toStdString();
  EXPECT_EQ(editor->windowTitle(), "RemoteAETs");
  auto* model = editor->model();
  ASSERT_EQ(model->rowCount(), 1);

  editor->cmdAdd_Click();
  ASSERT_EQ(model->rowCount(), 2);
  model->setData(model->index(1, 0), "WORKSTATION");
  model->setData(model->index(1, 1), "10.0.0.8");
  model->setData(model->index(1, 2), 11112);
  EXPECT_EQ(count(), 1);  // nothing is written before Save
  editor->cmdSave_Click();
  EXPECT_EQ(count(), 2);

  auto* grid = editor->findChild<QTableView*>("grdTable");
  grid->selectionModel()->select(model->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  editor->cmdDelete_Click();
  editor->cmdSave_Click();
  EXPECT_EQ(count(), 1);
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec("SELECT RemoteAET FROM RemoteAETs") && q.next());
  EXPECT_EQ(q.value(0).toString(), "WORKSTATION");
}

TEST_F(TableEditorTest, OpensOnlyListedTablesThatExist) {
  struct Case {
    const char* table;
    const char* reason;
  };
  const Case cases[] = {
      {"PatientTable", "cannot be edited"},
      {"RemoteAETs; DROP TABLE RemoteAETs", "cannot be edited"},
      {"sqlite_master", "cannot be edited"},
      {"Configuration", "does not exist"},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(TableEditor::open(db, c.table, nullptr, &error), nullptr) << c.table;
    EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
  }
  db.close();
  QString error;
  EXPECT_EQ(TableEditor::open(db, "RemoteAETs", nullptr, &error), nullptr);
  EXPECT_EQ(error, "No database connection");
  EXPECT_EQ(count(), -1);
}

}  // namespace
