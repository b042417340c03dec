#include "ArchiveSchema.h"

#include "DicomSchema.h"

namespace tavren::db {

namespace {

bool pendingConversions(MigrationContext& ctx) {
  const QString table = QString::fromLatin1(kPendingConversionsTable);
  if (ctx.createTable(table, QStringLiteral("Filename %1 NOT NULL").arg(ctx.dialect().type(ColumnType::Text, 255))) ==
      MigrationContext::Outcome::Failed)
    return false;
  return ctx.createIndex(QStringLiteral("ux_PendingConversions_Filename"), table, {QStringLiteral("Filename")}, true) !=
         MigrationContext::Outcome::Failed;
}

}  // namespace

std::vector<Migration> archiveMigrations() {
  return {{1, QStringLiteral("PendingConversions: archive files not yet in the archive's syntax"), pendingConversions}};
}

MigrationResult migrateArchiveTables(Connection& connection) {
  QString error;
  if (!connection.ensureDatabase(QString::fromLatin1(kDicomDatabase), &error)) {
    MigrationResult r;
    r.error = error;
    return r;
  }
  return runMigrations(connection, QString::fromLatin1(kArchiveComponent), QString::fromLatin1(kDicomDatabase),
                       archiveMigrations());
}

}  // namespace tavren::db
