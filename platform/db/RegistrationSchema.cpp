/*
 * Defines the single migration that creates the Registration table with an index on its date, and
 * the call that applies it to the DICOM logical database through runMigrations.
 */
#include "RegistrationSchema.h"

namespace tavren::db {

std::vector<Migration> registrationMigrations() {
  return {{1, QStringLiteral("front-desk registrations"), [](MigrationContext& ctx) {
             const Dialect& d = ctx.dialect();
             const QString text = d.type(ColumnType::Text, 64);
             // The width-64 text type fills %3 in three places: PatientID, AccessionNumber and
             // StudyCode.
             const QString columns =
                 QStringLiteral("%1, RegDate %2, PatientID %3, AccessionNumber %3, StudyCode %3, StudyDescription %4, "
                                "Status %5 DEFAULT 'N'")
                     .arg(d.identityColumn(QStringLiteral("ID")), d.type(ColumnType::DateTime), text,
                          d.type(ColumnType::Text, 255), d.type(ColumnType::Text, 1));
             // The && tries the index only once the table is there; Present counts as success, so
             // existing objects pass.
             return ctx.createTable(QStringLiteral("Registration"), columns) != MigrationContext::Outcome::Failed &&
                    ctx.createIndex(QStringLiteral("ix_Registration_RegDate"), QStringLiteral("Registration"),
                                    {QStringLiteral("RegDate")}) != MigrationContext::Outcome::Failed;
           }}};
}

MigrationResult migrateRegistrationTable(Connection& connection) {
  return runMigrations(connection, QString::fromLatin1(kRegistrationComponent), QStringLiteral("DICOM"),
                       registrationMigrations());
}

}  // namespace tavren::db
