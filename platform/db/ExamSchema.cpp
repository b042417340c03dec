/*
 * Creates the two exam tables and their lookup indexes in the PACS database as one migration.
 * migrateExamTables ensures the database, then passes examMigrations to runMigrations, which calls
 * examTables and records the version under the exam component.
 */
#include "ExamSchema.h"

namespace tavren::db {

namespace {

using Outcome = MigrationContext::Outcome;

bool done(Outcome o) { return o != Outcome::Failed; }

bool examTables(MigrationContext& ctx) {
  const Dialect& d = ctx.dialect();
  const QString id = d.type(ColumnType::Text, 150);
  const QString user = d.type(ColumnType::Text, 30);
  // The && chain stops at the first Failed, and each index follows the table it belongs to.
  // Present lets the chain go on.
  return done(ctx.createTable(QStringLiteral("tblExam"),
                              QStringLiteral("exam_id %1, exam_name %2, modality_code %3")
                                  .arg(id, d.type(ColumnType::Text, 255), d.type(ColumnType::Text, 16)))) &&
         done(ctx.createIndex(QStringLiteral("ix_tblExam_modality_code"), QStringLiteral("tblExam"),
                              {QStringLiteral("modality_code")})) &&
         done(ctx.createTable(QStringLiteral("tblExamCode"),
                              QStringLiteral("%1, exam_id %2, examcode %3, radiologist_id %4, Gender %5, by_created %4, "
                                             "by_updated %4, date_updated %6")
                                  .arg(d.identityColumn(QStringLiteral("examcode_id")), id, d.type(ColumnType::Text),
                                       user, d.type(ColumnType::Text, 1), d.type(ColumnType::DateTime)))) &&
         done(ctx.createIndex(QStringLiteral("ix_tblExamCode_exam_id"), QStringLiteral("tblExamCode"),
                              {QStringLiteral("exam_id")}));
}

}  // namespace

// A further column belongs in a new entry numbered 2, because databases recorded at 1 skip this
// one.
std::vector<Migration> examMigrations() {
  return {{1, QStringLiteral("exam areas tblExam and templates tblExamCode"), examTables}};
}

MigrationResult migrateExamTables(Connection& connection) {
  QString error;
  // If the database cannot be ensured, the error is returned before any table is touched.
  if (!connection.ensureDatabase(QString::fromLatin1(kPacsDatabase), &error)) {
    MigrationResult r;
    r.error = error;
    return r;
  }
  return runMigrations(connection, QString::fromLatin1(kExamComponent), QString::fromLatin1(kPacsDatabase),
                       examMigrations());
}

}  // namespace tavren::db
