/*
 * Builds the DICOM database in numbered steps. migrateDicomDatabase makes sure the logical
 * database is there, then hands the list from dicomMigrations to runMigrations, which calls the
 * step functions with a MigrationContext. A step asks the context for its tables, columns and
 * indexes, and what is there already is kept, so a partly built database is completed rather than
 * rebuilt. The order matters: later steps add columns to StudyTable, ImageTable and Configuration,
 * which the first one creates. A step that returns false ends the run.
 */
#include "DicomSchema.h"

namespace tavren::db {

namespace {

using Outcome = MigrationContext::Outcome;

// Present counts as success just as Added does, so a step carries on over a database that has some
// of its objects already.
bool ok(Outcome o) { return o != Outcome::Failed; }

QString text(const MigrationContext& ctx, int width) { return ctx.dialect().type(ColumnType::Text, width); }

// The tables as an installation first had them.
bool baseTables(MigrationContext& ctx) {
  const Dialect& d = ctx.dialect();
  const QString uid = text(ctx, 64), name = text(ctx, 64), code = text(ctx, 16);
  const QString date = d.type(ColumnType::Date), time = d.type(ColumnType::Time);
  const QString integer = d.type(ColumnType::Integer);

  // One .arg call fills all markers, and a marker may stand for several columns: %2 here gives the
  // four name columns the same type. Changing an argument therefore changes every column that
  // shares its marker.
  if (!ok(ctx.createTable(QStringLiteral("PatientTable"),
                          QStringLiteral("PatientID %1 NOT NULL, Name_First %2, Name_Middle %2, Name_Last %2, "
                                         "Name_Title %2, DateOfBirth %3, Sex %4")
                              .arg(uid, name, date, code))))
    return false;
  if (!ok(ctx.createTable(QStringLiteral("StudyTable"),
                          QStringLiteral("StudyUID %1 NOT NULL, PatientID_FKey %1, StudyDate %2, StudyTime %3, "
                                         "AccessionNumber %4, StudyID %4, ReferringPhysician_First %4, "
                                         "ReferringPhysician_Middle %4, ReferringPhysician_Last %4, "
                                         "ReferringPhysician_Title %4, StudyDescription %4")
                              .arg(uid, date, time, name))))
    return false;
  // SeriesNumber is a text column, as InstanceNumber of ImageTable is: a plain ORDER BY puts "10"
  // before "2". Numeric order needs Dialect::safeInteger around the column.
  if (!ok(ctx.createTable(QStringLiteral("SeriesTable"),
                          QStringLiteral("SeriesUID %1 NOT NULL, StudyUID_FKey %1, Modality %2, SeriesNumber %2, "
                                         "SeriesDescription %3")
                              .arg(uid, code, name))))
    return false;
  if (!ok(ctx.createTable(QStringLiteral("ImageTable"),
                          QStringLiteral("InstanceUID %1 NOT NULL, SeriesUID_FKey %1, InstanceNumber %2, "
                                         "Filename %3")
                              .arg(uid, code, text(ctx, 255)))))
    return false;
  if (!ok(ctx.createTable(QStringLiteral("Events"),
                          QStringLiteral("%1, DateTime %2, Severity %3, PatientID %4, Description %5")
                              .arg(d.identityColumn(QStringLiteral("EventID")), d.type(ColumnType::DateTime),
                                   integer, uid, text(ctx, 0)))))
    return false;
  if (!ok(ctx.createTable(QStringLiteral("Configuration"),
                          QStringLiteral("ImplementationName %1, ImplementationUID %1, LocalAET %1, LocalPort %2, "
                                         "RelationalQueries %2")
                              .arg(uid, integer))))
    return false;
  if (!ok(ctx.createTable(QStringLiteral("Fields"),
                          QStringLiteral("%1, GroupID %2, ElementID %2, FieldName %3, FieldSource %4, FieldMatch %4, "
                                         "ForMatching %2, ForStoring %2, IsName %2, isDate %2, PATIENT %2, "
                                         "STUDYSTUDY %2, STUDYPATIENT %2, SERIES %2, IMAGE %2, FILENAME %2")
                              .arg(d.identityColumn(QStringLiteral("FieldID")), integer, text(ctx, 50),
                                   text(ctx, 255)))))
    return false;
  if (!ok(ctx.createTable(QStringLiteral("RemoteAETs"),
                          QStringLiteral("RemoteAET %1, IPAddress %2, Port %3").arg(code, uid, integer))))
    return false;

  // Unique keys: two stores racing on one study make one row.
  const struct {
    const char* index;
    const char* table;
    const char* column;
  } keys[] = {{"ux_PatientTable_PatientID", "PatientTable", "PatientID"},
              {"ux_StudyTable_StudyUID", "StudyTable", "StudyUID"},
              {"ux_SeriesTable_SeriesUID", "SeriesTable", "SeriesUID"},
              {"ux_ImageTable_InstanceUID", "ImageTable", "InstanceUID"}};
  // The last argument makes these indexes unique. If a table was there before and holds a key
  // twice, the database refuses the index and the whole step fails, so duplicates have to be gone
  // before this step can pass.
  for (const auto& k : keys)
    if (!ok(ctx.createIndex(QString::fromLatin1(k.index), QString::fromLatin1(k.table),
                            {QString::fromLatin1(k.column)}, true)))
      return false;
  // The joins of the retrieve view and the study searches.
  const struct {
    const char* index;
    const char* table;
    const char* column;
  } lookups[] = {{"by_StudyPatientID", "StudyTable", "PatientID_FKey"},
                 {"by_StudyDate", "StudyTable", "StudyDate"},
                 {"by_SeriesStudyUID", "SeriesTable", "StudyUID_FKey"},
                 {"by_ImageSeriesUID", "ImageTable", "SeriesUID_FKey"}};
  // These must not be unique: the series of one study all carry the same StudyUID_FKey, and a
  // unique index would refuse the second of them.
  for (const auto& k : lookups)
    if (!ok(ctx.createIndex(QString::fromLatin1(k.index), QString::fromLatin1(k.table),
                            {QString::fromLatin1(k.column)}, false)))
      return false;

  // tableExists finds views as well as tables, so a view that is present is left as it is; a
  // changed definition needs a migration of its own that drops and recreates it.
  if (!ctx.tableExists(QStringLiteral("ImageRetrievalView"))) {
    // SQLite resolves a view's tables in the view's own file; PostgreSQL needs the schema.
    const bool pg = ctx.connection().backend() == Backend::PostgreSQL;
    auto t = [&](const char* n) { return pg ? ctx.table(QString::fromLatin1(n)) : QString::fromLatin1(n); };
    // One row per image: the unique keys above allow each image one series, each series one study
    // and each study one patient. The inner joins leave out whatever lacks a partner, such as a
    // study without images or an image whose series row is missing.
    const QString view =
        QStringLiteral("CREATE VIEW %1 AS SELECT p.PatientID AS PatientID, st.StudyUID AS StudyUID, "
                       "se.SeriesUID AS SeriesUID, i.InstanceUID AS InstanceUID, i.Filename AS Filename, "
                       "st.StudyDate AS StudyDate, se.SeriesNumber AS SeriesNumber, "
                       "i.InstanceNumber AS InstanceNumber "
                       "FROM %2 p INNER JOIN %3 st ON p.PatientID = st.PatientID_FKey "
                       "INNER JOIN %4 se ON st.StudyUID = se.StudyUID_FKey "
                       "INNER JOIN %5 i ON se.SeriesUID = i.SeriesUID_FKey")
            .arg(ctx.table(QStringLiteral("ImageRetrievalView")), t("PatientTable"), t("StudyTable"),
                 t("SeriesTable"), t("ImageTable"));
    // Runs after the tables are made, because PostgreSQL looks up a view's tables when the view is
    // created.
    if (!ctx.exec(Statement(view))) return false;
    ctx.log() << QStringLiteral("Created view ImageRetrievalView");
  }
  return true;
}

// Marks every row present when the column arrives, so existing images count as forwarded.
bool addMarkedColumn(MigrationContext& ctx, const QString& table, const QString& column, int width) {
  const Outcome o = ctx.addColumn(table, column, text(ctx, width));
  if (o == Outcome::Failed) return false;
  // Only a column added just now is filled. Were the UPDATE run for a Present column too, rows
  // still waiting to be forwarded would be marked as done. The column has no default, so a row
  // inserted later holds NULL unless its INSERT names the column.
  if (o == Outcome::Added && !ctx.exec(Statement(QStringLiteral("UPDATE %1 SET %2 = '1'").arg(ctx.table(table), column))))
    return false;
  return true;
}

// The archive server's upgrade to database version 9. The forwarding marks are set per
// column when that column is added, so a database that has one of SendStatus and SyncStatus
// gets the other one too.
bool serverUpgrade(MigrationContext& ctx) {
  const QString study = QStringLiteral("StudyTable");
  if (!ok(ctx.addColumn(study, QStringLiteral("ModalitiesinStudy"), text(ctx, 50)))) return false;
  if (!ok(ctx.addColumn(study, QStringLiteral("BodyPartExamined"), text(ctx, 100)))) return false;
  if (!ok(ctx.addColumn(study, QStringLiteral("ProtocolName"), text(ctx, 100)))) return false;
  if (!addMarkedColumn(ctx, study, QStringLiteral("SendStatus"), 3)) return false;
  if (!addMarkedColumn(ctx, QStringLiteral("ImageTable"), QStringLiteral("SyncStatus"), 1)) return false;
  // The index comes after addMarkedColumn, since its column has to exist first.
  if (!ok(ctx.createIndex(QStringLiteral("by_SyncStatus"), QStringLiteral("ImageTable"), {QStringLiteral("SyncStatus")})))
    return false;
  if (!ok(ctx.addColumn(study, QStringLiteral("InstitutionName"), text(ctx, 100)))) return false;
  if (!ok(ctx.createIndex(QStringLiteral("by_InstitutionName"), study, {QStringLiteral("InstitutionName")})))
    return false;
  if (!ok(ctx.createTable(QStringLiteral("InstitutionTable"),
                          QStringLiteral("%1, Name %2").arg(ctx.dialect().identityColumn(QStringLiteral("ID")),
                                                            text(ctx, 50)))))
    return false;
  if (!ok(ctx.addColumn(QStringLiteral("Configuration"), QStringLiteral("DBVersion"), text(ctx, 20)))) return false;
  // Without a WHERE this sets every row there is; an empty Configuration table stays empty and the
  // statement still succeeds. It runs once per database, as part of step 2: raising
  // kDicomDBVersion later reaches databases already past that step only through a new migration
  // that repeats the UPDATE.
  return ctx.exec(Statement(QStringLiteral("UPDATE %1 SET DBVersion = ?").arg(ctx.table(QStringLiteral("Configuration"))),
                            {QString::fromLatin1(kDicomDBVersion)}));
}

// The client's additions to the DICOM database.
bool clientTables(MigrationContext& ctx) {
  const Dialect& d = ctx.dialect();
  const QString study = QStringLiteral("StudyTable");
  if (!ok(ctx.addColumn(study, QStringLiteral("RequestNum"), text(ctx, 8)))) return false;
  if (!ok(ctx.addColumn(study, QStringLiteral("ResultStatus"), text(ctx, 5)))) return false;
  if (!ok(ctx.addColumn(study, QStringLiteral("SeriesDescription"), text(ctx, 100)))) return false;
  // DEFAULT is an SQL keyword, so this column name has to be quoted. PostgreSQL keeps the capital
  // letter of a quoted name, so statements that use the column must quote it the same way.
  if (!ok(ctx.createTable(QStringLiteral("Settings"),
                          QStringLiteral("%1, Name %2, Value %3, %4 %5, Location %5")
                              .arg(d.identityColumn(QStringLiteral("ID")), text(ctx, 150), text(ctx, 250),
                                   d.quoteIdentifier(QStringLiteral("Default")), text(ctx, 50)))))
    return false;
  if (!ok(ctx.createTable(QStringLiteral("KeyImages"),
                          QStringLiteral("%1, SeriesUID %2, KeyImages %3")
                              .arg(d.identityColumn(QStringLiteral("ID")), text(ctx, 150), text(ctx, 0)))))
    return false;
  // Unique, so a series has at most one KeyImages row and an upsert keyed on SeriesUID has the
  // index it needs.
  if (!ok(ctx.createIndex(QStringLiteral("by_SeriesUID"), QStringLiteral("KeyImages"), {QStringLiteral("SeriesUID")},
                          true)))
    return false;
  const QString integer = d.type(ColumnType::Integer);
  return ok(ctx.createTable(QStringLiteral("PredefWL"),
                            QStringLiteral("%1, Description %2, Modality %2, SortOrder %3, Level %3, Width %3")
                                .arg(d.identityColumn(QStringLiteral("ID")), text(ctx, 15), integer)));
}

// The client's gender keyword lists of the one Configuration row: here, so that the columns are
// there whichever program made the database, before anything writes them.
bool genderKeywords(MigrationContext& ctx) {
  // Each column is checked by itself, so a database that has just one of the two gets the other.
  for (const char* column : {"GenderKeywordsMale", "GenderKeywordsFemale"})
    if (!ok(ctx.addColumn(QStringLiteral("Configuration"), QString::fromLatin1(column), text(ctx, 4000)))) return false;
  return true;
}

}  // namespace

// The numbers are what a database remembers: one recorded at version 2 runs steps 3 and 4 only.
// Editing a step therefore changes nothing where it has already run; a schema change goes in as a
// new entry with a higher number, and existing numbers stay as they are.
std::vector<Migration> dicomMigrations() {
  return {
      {1, QStringLiteral("base tables, keys and ImageRetrievalView"), baseTables},
      {2, QStringLiteral("archive server columns, forwarding marks, InstitutionTable, version 9"), serverUpgrade},
      {3, QStringLiteral("client tables Settings, KeyImages, PredefWL and study columns"), clientTables},
      {4, QStringLiteral("client gender keyword columns of Configuration"), genderKeywords},
  };
}

MigrationResult migrateDicomDatabase(Connection& connection) {
  QString error;
  // The database must exist before the steps run, as they name their tables inside it. On failure
  // the result carries the error alone, and no migration has been tried.
  if (!connection.ensureDatabase(QString::fromLatin1(kDicomDatabase), &error)) {
    MigrationResult r;
    r.error = error;
    return r;
  }
  // The component name is the key under which the version is recorded; under another name the
  // steps would start again from version 0.
  return runMigrations(connection, QString::fromLatin1(kDicomComponent), QString::fromLatin1(kDicomDatabase),
                       dicomMigrations());
}

}  // namespace tavren::db
