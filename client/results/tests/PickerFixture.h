/*
 * Gives the picker tests a common set of doctors, a way to make inserts fail, and helpers that
 * read grids and recorded messages. Tests queue an answer before opening a modal dialog, then
 * check the database, the grid or the transcript. Grid rows are counted as in TextMatrix, with the
 * heading as row 0.
 */
#pragma once
// The pickers' tests: a logged-in client on either backend with HIS doctors of mixed case, the
// result windows registered, and modal dialogs answered from the prompt queue.

#include "client/core/FlexGrid.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/results/ResultForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace tavren::test {

class PickerFixture : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // A plain return leaves only SetUp and does not by itself stop the test body, which is why the
    // tests repeat this check.
    if (!ready()) return;
    client::RegisterResultForms();
    ui::installDialogAnswerer(true);
  }
  // Runs also when SetUp left early. The answerer goes before the base class takes down its own
  // part.
  void TearDown() override {
    ui::removeDialogAnswerer();
    ClientTest::TearDown();
  }

  // Names go through the dialect so that one SQL text serves both backends.
  QString table(const char* database, const char* name) const {
    return conn_->dialect().table(QString::fromLatin1(database), QString::fromLatin1(name));
  }

  // DoctorID, LastName, FirstName, MiddleName, Title, Status, Radiologist, Sonologist,
  // specialisation; an empty QVariant is NULL.
  void addDoctor(const QVariantList& row) {
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (DoctorID, LastName, FirstName, MiddleName, Title, Status, "
                                      "Radiologist, Sonologist, SpecializationID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                           .arg(table("build_file", "tbCoDoctor")),
                       row));
  }
  // Active names starting with "RO" are D05, D02, D01 and D07 in name order. D02 lacks middle name
  // and title, D05 has both flags, and D06 brings a quote and an empty, not NULL, sonologist flag.
  void addDoctors() {
    const QVariant null;
    addDoctor({"D01", "Rossi", "Anna", "B", "MD", "A", "Y", null, "S1"});
    addDoctor({"D02", "roe", "Carl", null, null, "A", null, "Y", null});
    addDoctor({"D03", "Rosen", "Ina", "C", "MD", "I", null, "Y", null});  // inactive sonologist
    addDoctor({"D04", "Smith", "Bob", "D", "MD", "A", null, null, null});
    addDoctor({"D05", "ROBLES", "Dan", "E", "MD", "A", "Y", "Y", "S2"});
    addDoctor({"D06", "O'Neil", "Pat", "F", "DR", "A", "Y", "", null});
    addDoctor({"D07", "Rowe", "Eve", "G", "MD", "A", "N", "", null});     // neither
    addDoctor({"D08", "Tan", "Lee", "H", "MD", "A", null, "Y", null});    // sonologist, not "R..."
    // Only D01 and D05 refer to these rows. The others have no specialisation and must still be
    // listed.
    for (const auto& [id, name] : {std::pair{"S1", "Neuro"}, std::pair{"S2", "Body"}})
      exec(db::Statement(QStringLiteral("INSERT INTO %1 (SpecializationID, Specialization) VALUES (?, ?)")
                             .arg(table("build_file", "tbcospecialization")),
                         {id, name}));
  }

  // Makes every insert into the table fail (the delete before it still runs).
  void refuseInserts(const char* database, const char* name) {
    // PostgreSQL triggers call a function, so that has to exist first. Neither statement replaces
    // an existing object, so a second call for the same schema would fail.
    if (conn_->backend() == db::Backend::PostgreSQL) {
      const QString schema = QString::fromLatin1(database).toLower();
      exec(db::Statement(QStringLiteral("CREATE FUNCTION %1.refuse_insert() RETURNS trigger AS $$ BEGIN "
                                        "RAISE EXCEPTION 'insert refused'; END $$ LANGUAGE plpgsql")
                             .arg(schema)));
      exec(db::Statement(QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON %1 FOR EACH ROW "
                                        "EXECUTE FUNCTION %2.refuse_insert()")
                             .arg(table(database, name), schema)));
    } else {
      // SQLite wants the database name on the trigger and a bare table name after ON. ABORT undoes
      // just the failing statement, so an earlier delete stays unless the caller rolls back.
      exec(db::Statement(QStringLiteral("CREATE TRIGGER %1.refuse_insert BEFORE INSERT ON %2 BEGIN "
                                        "SELECT RAISE(ABORT, 'insert refused'); END")
                             .arg(QString::fromLatin1(database), QString::fromLatin1(name))));
    }
  }

  // Column `col` of the data rows.
  static QStringList column(const client::FlexGrid& grid, int col) {
    // Starts below the heading. A list without hits still has one blank row, so the result is then
    // one empty string, not an empty list.
    QStringList out;
    for (int r = 1; r < grid.Rows(); ++r) out << grid.TextMatrix(r, col);
    return out;
  }
  // Takes a TextMatrix row, while setCurrentCell counts data rows from 0: row 2 becomes cell row
  // 1. Column 1 is used because column 0 can have zero width.
  static void chooseRow(client::FlexGrid& grid, int row) { grid.setCurrentCell(row - 1, 1); }
  // Returns the first match, or -1 when the text is not listed; chooseRow needs a row that exists.
  static int rowOf(const client::FlexGrid& grid, int col, const QString& text) {
    for (int r = 1; r < grid.Rows(); ++r)
      if (grid.TextMatrix(r, col) == text) return r;
    return -1;
  }
  // For checking a window's layout by eye: TAVREN_SCREENSHOT_DIR=/tmp writes /tmp/<name>.png.
  static void screenshot(QWidget* w, const char* name) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
      w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
  }
  // The transcript grows through a test and holds other prompts too, so this keeps the messages
  // alone, oldest first.
  static QStringList messages() {
    QStringList texts;
    for (const auto& r : ui::prompts().transcript())
      if (r.kind == ui::PromptKind::Message) texts << QString::fromStdString(r.text);
    return texts;
  }
};

}  // namespace tavren::test
