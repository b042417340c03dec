/*
 * Holds the standard rows of the Fields table, which ties DICOM tags to database columns or
 * expressions and to the query levels they belong to, and writes them in two ways. At start
 * EnsureFields runs a migration that fills the table only when it is empty, so a site's own
 * settings stay. On request cmdUpdateFields_Click empties the table and writes it anew in one
 * transaction. Both paths go through writeRows, so they store the same rows; only the second then
 * calls the release's FieldsReset, if there is one.
 */
#include "QueryFields.h"

#include "platform/db/DicomSchema.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"
#include "server/service/ServerRelease.h"

namespace tavren::server::QueryFields {

namespace {

// The count expressions are kept as sites know them; the query path computes the counts
// itself (they name views this database does not have).
const char* const kCount[] = {
    "(SELECT COUNT(distinct studyuid) FROM  ImageRetrievalView WHERE ImageRetrievalView.PatientID = PatientView.PatientID) ",
    "(SELECT COUNT(distinct seriesuid) FROM  ImageRetrievalView WHERE ImageRetrievalView.PatientID = PatientView.PatientID) ",
    "(SELECT COUNT(instanceuid) FROM  ImageRetrievalView WHERE ImageRetrievalView.PatientID = PatientView.PatientID) ",
    "(SELECT COUNT(distinct seriesuid) FROM  ImageRetrievalView WHERE ImageRetrievalView.StudyUID = StudyStudyView.StudyUID) ",
    "(SELECT COUNT(instanceuid) FROM  ImageRetrievalView WHERE ImageRetrievalView.StudyUID = StudyStudyView.StudyUID) ",
    "(SELECT COUNT(instanceuid) FROM  ImageRetrievalView WHERE ImageRetrievalView.SeriesUID = SeriesView.SeriesUID) ",
    "(SELECT COUNT(distinct seriesuid) FROM  ImageRetrievalView WHERE ImageRetrievalView.StudyUID = StudyPatientView.StudyUID) ",
    "(SELECT COUNT(instanceuid) FROM  ImageRetrievalView WHERE ImageRetrievalView.StudyUID = StudyPatientView.StudyUID)",
};

// The 16 columns, placeholders and values must stay in the same order, as they are matched by
// position alone. The table name is put into the text because SQL cannot bind an identifier. A row
// without a `fieldMatch` stores NULL, not an empty string.
db::Statement insertStatement(const QString& table, const FieldRow& r) {
  const QVariant match = r.fieldMatch ? QVariant(QString::fromLatin1(r.fieldMatch)) : db::Statement::null();
  return db::Statement(
      QStringLiteral("INSERT INTO %1 (FieldID, GroupID, ElementID, FieldName, FieldSource, FieldMatch, ForMatching, "
                     "ForStoring, IsName, isDate, PATIENT, STUDYSTUDY, STUDYPATIENT, SERIES, IMAGE, FILENAME) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .arg(table),
      {r.fieldID, r.groupID, r.elementID, QString::fromLatin1(r.fieldName), QString::fromLatin1(r.fieldSource), match,
       r.forMatching, r.forStoring, r.isName, r.isDate, r.patient, r.studyStudy, r.studyPatient, r.series, r.image,
       r.filename});
}

// Writes the standard rows; the caller holds the transaction.
bool writeRows(db::Connection& c, const QString& table, QString* error) {
  // Stops at the first row that fails and leaves the earlier ones in place; undoing them is up to
  // the caller's transaction.
  for (const FieldRow& r : StandardRows()) {
    db::Cursor cur = c.exec(insertStatement(table, r));
    if (!cur.ok()) {
      if (error) *error = cur.error();
      return false;
    }
  }
  // PostgreSQL's identity keeps counting from 1 after explicit keys; move it past them.
  if (c.backend() == db::Backend::PostgreSQL) {
    // The highest standard FieldID is 34, so the next row inserted without a key gets 35. Without
    // this step it would get 1, which InstanceUID already has. The column name is in lower case
    // because PostgreSQL folds unquoted names and this function takes its column argument
    // literally.
    db::Cursor cur = c.exec(db::Statement(
        QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'fieldid'), (SELECT MAX(FieldID) FROM %1))")
            .arg(table)));
    if (!cur.ok()) {
      if (error) *error = cur.error();
      return false;
    }
  }
  return true;
}

bool seedEmptyTable(db::MigrationContext& ctx) {
  const QString table = ctx.table(QStringLiteral("Fields"));
  db::Cursor count = ctx.connection().exec(db::Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)));
  if (!count.ok() || !count.next()) {
    ctx.fail(count.error());
    return false;
  }
  // A single row is enough to keep the table as it stands: missing standard rows are not added.
  // Returning true still counts the step as done.
  if (count.value(0).toInt() > 0) {
    ctx.log() << QStringLiteral("Fields table kept as configured");
    return true;
  }
  QString error;
  if (!writeRows(ctx.connection(), table, &error)) {
    ctx.fail(error);
    return false;
  }
  ctx.log() << QStringLiteral("Fields table filled with its standard rows");
  return true;
}

}  // namespace

// Groups and elements are written in decimal: 8, 4144 is the tag (0008,1030) and 32, 13 is
// (0020,000D). A tag may occur more than once, so FieldID alone tells rows apart: 16, 32 is
// PatientID for the patient and study levels in row 10, and PatientID_FKey for the STUDYPATIENT
// level in row 11. In the same way rows 24 and 27 count the series of a study against different
// views. The list is built on the first call and stays valid until the program ends.
const std::vector<FieldRow>& StandardRows() {
  // clang-format off
  static const std::vector<FieldRow> rows = {
      // id grp elem  name                    source                    match    FM FS IN ID  P SS SP SE IM FN
      {1,  8, 24,   "InstanceUID ",         "InstanceUID ",         nullptr, 1, 1, 0, 0,  0, 0, 0, 0, 1, 1},
      {2,  8, 32,   "StudyDate ",           "StudyDate ",           nullptr, 1, 1, 0, 1,  0, 1, 1, 0, 0, 1},
      {3,  8, 48,   "StudyTime ",           "StudyTime ",           nullptr, 1, 1, 0, 0,  0, 1, 1, 0, 0, 0},
      {4,  8, 80,   "AccessionNumber ",     "AccessionNumber ",     nullptr, 1, 1, 0, 0,  0, 1, 1, 0, 0, 1},
      {5,  8, 96,   "Modality ",            "Modality ",            nullptr, 1, 1, 0, 0,  0, 0, 0, 1, 0, 1},
      {6,  8, 144,  "ReferringPhysician ",  "ReferringPhysician ",  nullptr, 1, 1, 1, 0,  0, 1, 1, 0, 0, 0},
      {7,  8, 4144, "StudyDescription ",    "StudyDescription ",    nullptr, 1, 1, 0, 0,  0, 1, 1, 0, 0, 0},
      {8,  8, 4158, "SeriesDescription ",   "SeriesDescription ",   nullptr, 1, 1, 0, 0,  0, 0, 0, 1, 0, 0},
      {9,  16, 16,  "Name ",                "Name ",                nullptr, 1, 1, 1, 0,  1, 1, 0, 0, 0, 0},
      {10, 16, 32,  "PatientID ",           "PatientID ",           nullptr, 1, 1, 0, 0,  1, 1, 0, 0, 0, 1},
      {11, 16, 32,  "PatientID_FKey ",      "PatientID_FKey ",      nullptr, 1, 1, 0, 0,  0, 0, 1, 0, 0, 0},
      {12, 16, 48,  "DateOfBirth ",         "DateOfBirth ",         nullptr, 1, 1, 0, 1,  1, 0, 0, 0, 0, 0},
      {13, 16, 64,  "Sex ",                 "Sex ",                 nullptr, 1, 1, 0, 0,  1, 1, 0, 0, 0, 0},
      {14, 32, 13,  "StudyUID ",            "StudyUID ",            nullptr, 1, 1, 0, 0,  0, 1, 1, 0, 0, 1},
      {15, 32, 13,  "StudyUID_FKey ",       "StudyUID_FKey ",       nullptr, 1, 1, 0, 0,  0, 0, 0, 1, 0, 0},
      {16, 32, 14,  "SeriesUID ",           "SeriesUID ",           nullptr, 1, 1, 0, 0,  0, 0, 0, 1, 0, 1},
      {17, 32, 14,  "SeriesUID_FKey ",      "SeriesUID_FKey ",      nullptr, 1, 1, 0, 0,  0, 0, 0, 0, 1, 0},
      {18, 32, 16,  "StudyID ",             "StudyID ",             nullptr, 1, 1, 0, 0,  0, 1, 1, 0, 0, 0},
      {19, 32, 17,  "SeriesNumber ",        "SeriesNumber ",        nullptr, 1, 1, 0, 0,  0, 0, 0, 1, 0, 0},
      {20, 32, 19,  "InstanceNumber ",      "InstanceNumber ",      nullptr, 1, 1, 0, 0,  0, 0, 0, 0, 1, 0},
      {21, 32, 4608, "StudiesInPatient ",   kCount[0],              nullptr, 0, 0, 0, 0,  1, 0, 0, 0, 0, 0},
      {22, 32, 4610, "SeriesInPatient ",    kCount[1],              nullptr, 0, 0, 0, 0,  1, 0, 0, 0, 0, 0},
      {23, 32, 4612, "InstancesInPatient ", kCount[2],              nullptr, 0, 0, 0, 0,  1, 0, 0, 0, 0, 0},
      {24, 32, 4614, "SeriesInStudy ",      kCount[3],              nullptr, 0, 0, 0, 0,  0, 1, 0, 0, 0, 0},
      {25, 32, 4616, "InstancesInStudy ",   kCount[4],              nullptr, 0, 0, 0, 0,  0, 1, 0, 0, 0, 0},
      {26, 32, 4617, "InstancesInSeries ",  kCount[5],              nullptr, 0, 0, 0, 0,  0, 0, 0, 1, 0, 0},
      {27, 32, 4614, "SeriesInStudy ",      kCount[6],              nullptr, 0, 0, 0, 0,  0, 0, 1, 0, 0, 0},
      {28, 32, 4616, "InstancesInStudy ",   kCount[7],              nullptr, 0, 0, 0, 0,  0, 0, 1, 0, 0, 0},
      {29, 8, 97,   "ModalitiesInStudy ",   "dbo.FunctionModalitiesInStudy(studyUID) ",
           "select * from SeriesTable where StudyUID_fkey=StudyUID AND Modality= ",              1, 0, 0, 0,  0, 1, 1, 0, 0, 0},
      {33, 8, 128,  "InstitutionName ",     "InstitutionName ",     nullptr, 0, 0, 0, 0,  0, 1, 0, 0, 0, 0},
      {34, 8, 97,   "ModalitiesinStudy ",   "ModalitiesinStudy ",   nullptr, 0, 0, 0, 0,  0, 1, 0, 0, 0, 0},
  };
  // clang-format on
  return rows;
}

// A change to StandardRows does not reach a table that already has rows through this migration;
// that takes cmdUpdateFields_Click.
std::vector<db::Migration> Migrations() {
  return {{1, QStringLiteral("Fields standard rows"), seedEmptyTable}};
}

// A missing connection is reported only in the result, while a failed migration is written to the
// log as well, so a caller has to look at `ok` and `error` itself.
db::MigrationResult EnsureFields(DataBase& database, ServerLog& log) {
  db::MigrationResult r;
  db::Connection* c = database.MainConnection();
  if (!c) {
    r.error = QStringLiteral("not connected");
    return r;
  }
  r = db::runMigrations(*c, QString::fromLatin1(kComponent), QString::fromLatin1(db::kDicomDatabase), Migrations());
  if (!r.ok) log.LogError(QStringLiteral("Fields table: ") + r.error, 0);
  return r;
}

bool cmdUpdateFields_Click(DataBase& database, ServerLog& log) {
  db::Connection* c = database.MainConnection();
  if (!c) {
    log.AddLog(QStringLiteral("UpdateFields table: not connected"));
    return false;
  }
  const QString table = c->dialect().table(QString::fromLatin1(db::kDicomDatabase), QStringLiteral("Fields"));
  QString error;
  {
    // The delete and the new rows share one transaction, and commit is reached only after every
    // step has succeeded.
    db::Transaction t(*c);
    db::Cursor cleared = c->exec(db::Statement(QStringLiteral("DELETE FROM %1").arg(table)));
    // The chain stops at the first step that returns false, which must have filled `error` itself,
    // because only that text decides the outcome below. A release without FieldsReset passes that
    // step. "commit failed" is set only when the rows and the reset went through and the commit
    // did not.
    if (!cleared.ok()) error = cleared.error();
    else if (writeRows(*c, table, &error) && (!Release().FieldsReset || Release().FieldsReset(*c, table, &error)) &&
             !t.commit())
      error = QStringLiteral("commit failed");
  }
  if (!error.isEmpty()) {
    log.LogError(QStringLiteral("UpdateFields table: ") + error, 0);
    return false;
  }
  log.AddLog(QStringLiteral("Done"));
  return true;
}

}  // namespace tavren::server::QueryFields
