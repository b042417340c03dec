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

// The patient's whole name as searches compare it, with the patient ID, so a search reads the
// index alone to find the patients it then joins studies to.
bool patientNameKey(MigrationContext& ctx) {
  return ctx.createIndex(QStringLiteral("by_PatientNameKey"), QStringLiteral("PatientTable"),
                         {QLatin1Char('(') + ctx.dialect().personNameKey(QStringLiteral("Name")) + QLatin1Char(')'),
                          QStringLiteral("PatientID")}) != MigrationContext::Outcome::Failed;
}

// The files an edit of a patient's or study's identity has still to put in place, and the count
// of such edits (see IdentityEdit).
bool identityEdits(MigrationContext& ctx) {
  const Dialect& d = ctx.dialect();
  const QString table = QString::fromLatin1(kPendingFileRewritesTable);
  if (ctx.createTable(table, QStringLiteral("EditID %1 NOT NULL, Filename %2 NOT NULL, State %3 NOT NULL")
                                 .arg(d.type(ColumnType::Integer), d.type(ColumnType::Text, 255),
                                      d.type(ColumnType::Text, 1))) == MigrationContext::Outcome::Failed)
    return false;
  if (ctx.createIndex(QStringLiteral("by_PendingFileRewrites_EditID"), table, {QStringLiteral("EditID")}) ==
      MigrationContext::Outcome::Failed)
    return false;
  const QString edits = QString::fromLatin1(kArchiveEditsTable);
  const auto made = ctx.createTable(edits, QStringLiteral("Edits %1 NOT NULL").arg(d.type(ColumnType::Integer)));
  if (made == MigrationContext::Outcome::Failed) return false;
  return made == MigrationContext::Outcome::Present ||
         ctx.exec(Statement(QStringLiteral("INSERT INTO %1 (Edits) VALUES (0)").arg(edits)));
}

// The image each recorded file belongs to (its stored name): a file out of a program's sight is
// left for another one that sees it, unless its image row is gone.
bool rewrittenImage(MigrationContext& ctx) {
  return ctx.addColumn(QString::fromLatin1(kPendingFileRewritesTable), QStringLiteral("Image"),
                       ctx.dialect().type(ColumnType::Text, 255)) != MigrationContext::Outcome::Failed;
}

// What finishing a recorded file needs beyond its name: which program's own folder holds it
// (Instance; empty for a folder every program reaches alike), whether the row stands for the
// copies another program keeps of an image (Kind "S"), the identities of the file and of its
// temporary when the temporary was written (Original, Temporary), and the values it takes
// (FileValues). And the programs that keep copies of their own (ArchiveInstances).
bool rewriteFacts(MigrationContext& ctx) {
  const Dialect& d = ctx.dialect();
  const QString table = QString::fromLatin1(kPendingFileRewritesTable);
  for (const auto& [column, type] : {std::pair{"Instance", d.type(ColumnType::Text, 64)},
                                     std::pair{"Kind", d.type(ColumnType::Text, 1)},
                                     std::pair{"Original", d.type(ColumnType::Text, 64)},
                                     std::pair{"Temporary", d.type(ColumnType::Text, 64)},
                                     std::pair{"FileValues", d.type(ColumnType::Text)}})
    if (ctx.addColumn(table, QLatin1String(column), type) == MigrationContext::Outcome::Failed) return false;
  const QString instances = QString::fromLatin1(kArchiveInstancesTable);
  if (ctx.createTable(instances, QStringLiteral("Instance %1 NOT NULL, Folder %2, Host %3")
                                     .arg(d.type(ColumnType::Text, 64), d.type(ColumnType::Text, 255),
                                          d.type(ColumnType::Text, 255))) == MigrationContext::Outcome::Failed)
    return false;
  return ctx.createIndex(QStringLiteral("ux_ArchiveInstances_Instance"), instances, {QStringLiteral("Instance")},
                         true) != MigrationContext::Outcome::Failed;
}

// What each server's forwarding took on for its storage node (see the header).
bool forwardingOwed(MigrationContext& ctx) {
  const Dialect& d = ctx.dialect();
  const QString table = QString::fromLatin1(kForwardingOwedTable);
  if (ctx.createTable(table, QStringLiteral("InstanceUID %1 NOT NULL, Server %2 NOT NULL, Owed %3 NOT NULL")
                                 .arg(d.type(ColumnType::Text, 64), d.type(ColumnType::Text, 16),
                                      d.type(ColumnType::Integer))) == MigrationContext::Outcome::Failed)
    return false;
  if (ctx.createIndex(QStringLiteral("ux_ForwardingOwed_InstanceUID_Server"), table,
                      {QStringLiteral("InstanceUID"), QStringLiteral("Server")}, true) == MigrationContext::Outcome::Failed)
    return false;
  // A server looks for what it owes whenever it has nothing to send: the few owed rows among many.
  return ctx.createIndex(QStringLiteral("by_ForwardingOwed_Server_Owed"), table,
                         {QStringLiteral("Server"), QStringLiteral("Owed")}) != MigrationContext::Outcome::Failed;
}

// A table with its unique key, named ux_TABLE_KEY1[_KEY2...].
bool keyedTable(MigrationContext& ctx, const char* name, const QString& columns, const QStringList& key) {
  const QString table = QString::fromLatin1(name);
  return ctx.createTable(table, columns) != MigrationContext::Outcome::Failed &&
         ctx.createIndex(QStringLiteral("ux_%1_%2").arg(table, key.join(QLatin1Char('_'))), table, key, true) !=
             MigrationContext::Outcome::Failed;
}

// The servers whose "Echo Server" batch forwards every unsent image (see the header).
bool batchServers(MigrationContext& ctx) {
  const Dialect& d = ctx.dialect();
  return keyedTable(ctx, kForwardingServersTable,
                    QStringLiteral("Server %1 NOT NULL, Batch %2 NOT NULL")
                        .arg(d.type(ColumnType::Text, 16), d.type(ColumnType::Integer)),
                    {QStringLiteral("Server")});
}

// Which archive server filed each image, and whether it keeps a copy of its own (see the header).
bool archiveCopies(MigrationContext& ctx) {
  const Dialect& d = ctx.dialect();
  return keyedTable(ctx, kArchiveCopiesTable,
                    QStringLiteral("InstanceUID %1 NOT NULL, Instance %1 NOT NULL, Own %2 NOT NULL")
                        .arg(d.type(ColumnType::Text, 64), d.type(ColumnType::Integer)),
                    {QStringLiteral("InstanceUID"), QStringLiteral("Instance")});
}

// Patient IDs as searches compare them, on the patients and on their studies: a search for one
// reads the index rather than comparing every row's.
bool patientIdKeys(MigrationContext& ctx) {
  const auto keyed = [&](const char* index, const char* table, const char* column) {
    return ctx.createIndex(QString::fromLatin1(index), QString::fromLatin1(table),
                           {QLatin1Char('(') + ctx.dialect().textKey(QString::fromLatin1(column)) + QLatin1Char(')')}) !=
           MigrationContext::Outcome::Failed;
  };
  return keyed("by_PatientIDKey", "PatientTable", "PatientID") &&
         keyed("by_StudyPatientIDKey", "StudyTable", "PatientID_FKey");
}

}  // namespace

std::vector<Migration> archiveMigrations() {
  return {{1, QStringLiteral("PendingConversions: archive files not yet in the archive's syntax"), pendingConversions},
          {2, QStringLiteral("by_PatientNameKey: patient names as searches compare them"), patientNameKey},
          {3, QStringLiteral("PendingFileRewrites, ArchiveEdits: identity edits finished after a crash"),
           identityEdits},
          {4, QStringLiteral("PendingFileRewrites.Image: the image row of each file an edit rewrites"), rewrittenImage},
          {5, QStringLiteral("PendingFileRewrites: where each file lies and what it takes; ArchiveInstances"),
           rewriteFacts},
          {6, QStringLiteral("ForwardingOwed: the images each server forwards to its storage node, and which it owes"),
           forwardingOwed},
          {7, QStringLiteral("by_PatientIDKey, by_StudyPatientIDKey: Patient IDs as searches compare them"),
           patientIdKeys},
          {8, QStringLiteral("ForwardingServers: the servers whose batch forwards every unsent image"), batchServers},
          {9, QStringLiteral("ArchiveCopies: which archive server filed each image, and keeps a copy of its own"),
           archiveCopies}};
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

Statement RecordForwarding(const Connection& connection, const QString& server, bool owed,
                           const QString& imageCondition, const QVariantList& values) {
  const Dialect& d = connection.dialect();
  const QString dicom = QString::fromLatin1(kDicomDatabase);
  QVariantList bound{server};
  bound += values;
  return Statement(QStringLiteral("INSERT INTO %1 (InstanceUID, Server, Owed) SELECT InstanceUID, CAST(? AS %2), %5 "
                                  "FROM %3 WHERE %4 ON CONFLICT (InstanceUID, Server) DO UPDATE SET Owed = %5")
                       .arg(d.table(dicom, QString::fromLatin1(kForwardingOwedTable)), d.type(ColumnType::Text, 16),
                            d.table(dicom, QStringLiteral("ImageTable")), imageCondition, owed ? "1" : "0"),
                   bound);
}

Statement OweToOtherBatchServers(const Connection& connection, const QString& server, const QString& imageCondition,
                                 const QVariantList& values) {
  const Dialect& d = connection.dialect();
  const QString dicom = QString::fromLatin1(kDicomDatabase);
  QVariantList bound{server};
  bound += values;
  return Statement(
      QStringLiteral("INSERT INTO %1 (InstanceUID, Server, Owed) SELECT I.InstanceUID, S.Server, 1 FROM %2 I "
                     "CROSS JOIN %3 S WHERE S.Batch = 1 AND S.Server <> ? AND (I.SyncStatus IS NULL OR "
                     "I.SyncStatus = '0') AND (%4) ON CONFLICT (InstanceUID, Server) DO UPDATE SET Owed = 1")
          .arg(d.table(dicom, QString::fromLatin1(kForwardingOwedTable)), d.table(dicom, QStringLiteral("ImageTable")),
               d.table(dicom, QString::fromLatin1(kForwardingServersTable)), imageCondition),
      bound);
}

Statement RecordBatchServer(const Connection& connection, const QString& server, bool batch) {
  const Dialect& d = connection.dialect();
  return Statement(d.upsert(d.table(QString::fromLatin1(kDicomDatabase), QString::fromLatin1(kForwardingServersTable)),
                            {QStringLiteral("Server")}, {QStringLiteral("Server"), QStringLiteral("Batch")},
                            {QStringLiteral("Batch")}),
                   {server, batch ? 1 : 0});
}

namespace {

// Every server's row of the images that `imageCondition` selects turned owed or not.
Statement SetOwedWhere(const Connection& connection, bool owed, const QString& imageCondition,
                       const QVariantList& values) {
  const Dialect& d = connection.dialect();
  const QString dicom = QString::fromLatin1(kDicomDatabase);
  return Statement(QStringLiteral("UPDATE %1 SET Owed = %4 WHERE Owed = %5 AND InstanceUID IN (SELECT InstanceUID FROM "
                                  "%2 WHERE %3)")
                       .arg(d.table(dicom, QString::fromLatin1(kForwardingOwedTable)),
                            d.table(dicom, QStringLiteral("ImageTable")), imageCondition, owed ? "1" : "0",
                            owed ? "0" : "1"),
                   values);
}

}  // namespace

Statement OweAgainWhereForwarded(const Connection& connection, const QString& imageCondition,
                                 const QVariantList& values) {
  return SetOwedWhere(connection, true, imageCondition, values);
}

Statement OweNoMoreWhere(const Connection& connection, const QString& imageCondition, const QVariantList& values) {
  return SetOwedWhere(connection, false, imageCondition, values);
}

}  // namespace tavren::db
