/*
 * Keeps an ordered table of schema groups and runs it in two ways: as numbered migrations, or one
 * group picked by name inside its own transaction. A group gets one MigrationContext that gathers
 * its log lines and its error, while each step opens a second context on the same connection for
 * the database it works in. The first step that fails ends its group, because the steps are
 * chained on their bool results. The study insert at the end stands apart from the groups, but it
 * writes two columns that they add.
 */
#include "ClientAdminSchema.h"

#include "DicomSchema.h"
#include "ExamSchema.h"

namespace tavren::db {

// Named, not anonymous: the unity build puts this file beside the other schemas' helpers.
namespace client_admin {

using Outcome = MigrationContext::Outcome;

constexpr const char* kDicom = "DICOM";
constexpr const char* kPacs = "PACS";
constexpr const char* kBuildFile = "build_file";
constexpr const char* kResultTables[] = {"tblExamResult", "tblExamResultHist"};

QString text(const MigrationContext& ctx, int width) { return ctx.dialect().type(ColumnType::Text, width); }
QString integer(const MigrationContext& ctx) { return ctx.dialect().type(ColumnType::Integer); }
// Builds names for log lines and errors only; SQL gets its table names from the dialect instead.
QString qualified(const char* database, const QString& name) { return QString::fromLatin1(database) + QLatin1Char('.') + name; }

// Every step works in the database it names; the lines and the failure go to the group's context.
bool tablePresent(MigrationContext& group, MigrationContext& in, const char* database, const char* table) {
  if (in.tableExists(QString::fromLatin1(table))) return true;
  group.fail(QStringLiteral("Missing table ") + qualified(database, QString::fromLatin1(table)));
  return false;
}

// Returns true both when the column was added and when it was already there, so a group can run
// again. The width of a column already there is not changed here; that is the work of widen.
bool addColumn(MigrationContext& group, const char* database, const char* table, const char* column,
               const QString& type) {
  MigrationContext in(group.connection(), QString::fromLatin1(database));
  if (!tablePresent(group, in, database, table)) return false;
  const Outcome o = in.addColumn(QString::fromLatin1(table), QString::fromLatin1(column), type);
  if (o == Outcome::Failed) {
    // The inner context ends with this call, so its error must be copied to the group's or the
    // reason would be lost.
    group.fail(in.error());
    return false;
  }
  const QString name = qualified(database, QStringLiteral("%1.%2").arg(QLatin1String(table), QLatin1String(column)));
  group.log() << (o == Outcome::Added ? QStringLiteral("Added ") : QStringLiteral("Present ")) + name;
  return true;
}

// Follows the same path as addColumn, with Outcome::Added here meaning that the column was
// widened.
bool widen(MigrationContext& group, const char* database, const char* table, const char* column, int width) {
  MigrationContext in(group.connection(), QString::fromLatin1(database));
  if (!tablePresent(group, in, database, table)) return false;
  const Outcome o = in.widenColumn(QString::fromLatin1(table), QString::fromLatin1(column), width);
  if (o == Outcome::Failed) {
    group.fail(in.error());
    return false;
  }
  const QString name = qualified(database, QStringLiteral("%1.%2").arg(QLatin1String(table), QLatin1String(column)));
  group.log() << (o == Outcome::Added ? QStringLiteral("Widened %1 to %2").arg(name).arg(width)
                                      : QStringLiteral("Present ") + name);
  return true;
}

// A column of both result tables.
bool resultColumn(MigrationContext& group, const char* column, const QString& type) {
  // A failure on the first table leaves the second untried. The false travels up to the group's
  // runner, which has to undo a column already added to one table, or the two would differ.
  for (const char* table : kResultTables)
    if (!addColumn(group, kDicom, table, column, type)) return false;
  return true;
}

bool widenResult(MigrationContext& group, const char* column, int width) {
  for (const char* table : kResultTables)
    if (!widen(group, kDicom, table, column, width)) return false;
  return true;
}

// Only checks and reports; for a group made of this call alone, success means that the table was
// found.
bool present(MigrationContext& group, const char* database, const char* table) {
  MigrationContext in(group.connection(), QString::fromLatin1(database));
  if (!tablePresent(group, in, database, table)) return false;
  group.log() << QStringLiteral("Present ") + qualified(database, QString::fromLatin1(table));
  return true;
}

// A group's place in this list becomes its version number, so a new group belongs at the end: one
// put in the middle would renumber those after it, and databases have already recorded the old
// numbers. The names are keys as well, since runClientAdminGroup finds a group by exact match.
std::vector<ClientAdminGroup> makeGroups() {
  return {
      {QStringLiteral("AddResidentID"), false,
       [](MigrationContext& g) { return resultColumn(g, "Resident_ID", text(g, 8)); }},
      {QStringLiteral("Add ReqNum to StudyTable"), true,
       [](MigrationContext& g) { return addColumn(g, kDicom, "StudyTable", "RequestNum", text(g, 8)); }},
      {QStringLiteral("Add Gender to Coded Exams"), true,
       [](MigrationContext& g) { return addColumn(g, kPacs, "tblExamCode", "Gender", text(g, 1)); }},
      {QStringLiteral("Add Status to Study Table"), true,
       [](MigrationContext& g) { return addColumn(g, kDicom, "StudyTable", "ResultStatus", text(g, 5)); }},
      {QStringLiteral("Update Field Sizes"), true,
       [](MigrationContext& g) {
         return widen(g, kBuildFile, "tbCoDoctor", "UserID", 30) && widenResult(g, "Radiologist_ID", 30) &&
                widenResult(g, "refdoctor_id", 30) && widenResult(g, "attdoctor_id", 30) &&
                widen(g, kPacs, "tblExamCode", "radiologist_id", 30);
       }},
      {QStringLiteral("RTF Result"), true,
       [](MigrationContext& g) { return resultColumn(g, "Exam_Result_RTF", text(g, 0)); }},
      {QStringLiteral("Second Opinion"), true,
       [](MigrationContext& g) {
         // "Update Field Sizes" asks for 30 on this same column, spelled refdoctor_id there.
         // Running that group again after this one must leave the 100 alone, which relies on
         // widening never narrowing.
         return widenResult(g, "RefDoctor_ID", 100) && resultColumn(g, "Exam_Result_2nd", text(g, 0)) &&
                resultColumn(g, "Radiologist_2nd", text(g, 30));
       }},
      {QStringLiteral("SERVER Study Desc"), true,
       [](MigrationContext& g) {
         for (const char* c : {"BodyPartExamined", "ProtocolName", "SeriesDescription"})
           if (!addColumn(g, kDicom, "StudyTable", c, text(g, 100))) return false;
         return true;
       }},
      {QStringLiteral("Update Size Status"), true,
       [](MigrationContext& g) { return widen(g, kDicom, "StudyTable", "ResultStatus", 5); }},
      {QStringLiteral("Add Historical Tables"), true,
       [](MigrationContext& g) { return present(g, kDicom, "tblExamResultHist"); }},
      {QStringLiteral("Update Template Sizes"), true,
       [](MigrationContext& g) {
         return widen(g, kPacs, "tblExam", "exam_id", 150) && widen(g, kPacs, "tblExamCode", "exam_id", 150);
       }},
      {QStringLiteral("AddFindingsColumns"), false,
       [](MigrationContext& g) {
         return resultColumn(g, "Findings", text(g, 200)) && resultColumn(g, "SignificantFindings", integer(g)) &&
                resultColumn(g, "Conclusion", text(g, 250)) && resultColumn(g, "Tags", integer(g));
       }},
      {QStringLiteral("CreateSettingsTable"), false, [](MigrationContext& g) { return present(g, kDicom, "Settings"); }},
      {QStringLiteral("CreateKeyImagesTable"), false,
       [](MigrationContext& g) {
         // The table is checked first, so that a missing table is reported by its own name and not
         // as a missing index.
         if (!present(g, kDicom, "KeyImages")) return false;
         MigrationContext in(g.connection(), QString::fromLatin1(kDicom));
         // The index is looked up by its name alone, and a missing one fails the group; it is not
         // created here.
         if (!in.indexExists(QStringLiteral("by_SeriesUID"))) {
           g.fail(QStringLiteral("Missing index DICOM.by_SeriesUID"));
           return false;
         }
         g.log() << QStringLiteral("Present DICOM.by_SeriesUID");
         return true;
       }},
  };
}

}  // namespace client_admin

const std::vector<ClientAdminGroup>& clientAdminGroups() {
  // Built on first use and kept until the program ends, so references and pointers into the list
  // stay valid.
  static const std::vector<ClientAdminGroup> groups = client_admin::makeGroups();
  return groups;
}

std::vector<Migration> clientAdminMigrations() {
  std::vector<Migration> out;
  int version = 0;
  // Numbering starts at 1: "AddResidentID" is version 1 and "Add ReqNum to StudyTable" version 2.
  for (const ClientAdminGroup& g : clientAdminGroups()) out.push_back({++version, g.name, g.apply});
  return out;
}

MigrationResult migrateClientAdmin(Connection& connection) {
  return runMigrations(connection, QString::fromLatin1(kClientAdminComponent), QString::fromLatin1(client_admin::kDicom),
                       clientAdminMigrations());
}

// Works in a fixed order: find the group, take the schema lock, open the transaction, apply,
// commit. It records no version, so a run from here does not count as a migration done.
MigrationResult runClientAdminGroup(Connection& connection, const QString& name) {
  MigrationResult r;
  const ClientAdminGroup* group = nullptr;
  for (const ClientAdminGroup& g : clientAdminGroups())
    if (g.name == name) group = &g;
  if (!group) {
    r.error = QStringLiteral("No database update group ") + name;
    return r;
  }
  SchemaLock lock(connection);
  if (!lock.held()) {
    r.error = lock.error();
    return r;
  }
  if (!connection.transaction()) {
    r.error = QStringLiteral("Cannot start a transaction for ") + name;
    return r;
  }
  MigrationContext ctx(connection, QString::fromLatin1(client_admin::kDicom));
  // The commit is reached only when every step succeeded; a failed step and a failed commit both
  // end in the rollback below.
  const bool ok = group->apply(ctx) && connection.commit();
  if (!ok) {
    connection.rollback();
    // An empty context error means that no step reported a failure, so the commit is named as the
    // cause.
    r.error = ctx.error().isEmpty() ? QStringLiteral("Cannot commit ") + name : ctx.error();
  }
  r.ok = ok;
  // The lines are returned on failure too, where an "Added" line may name a column that the
  // rollback took away; read them together with ok.
  r.log = ctx.log();
  return r;
}

// Writes to error only when the outcome is Failed. A study already present keeps its row
// unchanged, whatever the new values are.
InsertStudyOutcome InsertStudy(Connection& connection, const StudyInsert& s, QString* error) {
  const QString table = connection.dialect().table(QString::fromLatin1(client_admin::kDicom), QStringLiteral("StudyTable"));
  Cursor known = connection.exec(Statement(QStringLiteral("SELECT 1 FROM %1 WHERE StudyUID = ?").arg(table), {s.StudyUID}));
  if (!known.ok()) {
    if (error) *error = known.error();
    return InsertStudyOutcome::Failed;
  }
  if (known.next()) return InsertStudyOutcome::Present;
  // Lets go of the finished lookup before writing: a cursor still held keeps SQLite's read
  // snapshot open.
  known = {};
  // An invalid date or time is bound as NULL; a valid one is turned into ISO text by
  // Connection::exec, such as 2024-03-05.
  const auto date = [](const QDate& d) { return d.isValid() ? QVariant(d) : QVariant(); };
  const auto time = [](const QTime& t) { return t.isValid() ? QVariant(t) : QVariant(); };
  // Eleven values are bound for thirteen columns, in the order the columns are named; the last
  // two, RequestNum and ResultStatus, are literal empty strings. Both columns come from groups
  // above, so those must have run on this database first.
  Cursor done = connection.exec(Statement(
      QStringLiteral("INSERT INTO %1 (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, StudyID, "
                     "ReferringPhysician_First, ReferringPhysician_Middle, ReferringPhysician_Last, "
                     "ReferringPhysician_Title, StudyDescription, RequestNum, ResultStatus) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', '')")
          .arg(table),
      {s.StudyUID, s.PatientID_FKey, date(s.StudyDate), time(s.StudyTime), s.AccessionNumber, s.StudyID,
       s.ReferringPhysician_first, s.ReferringPhysician_middle, s.ReferringPhysician_last, s.ReferringPhysician_title,
       s.StudyDescription}));
  if (!done.ok()) {
    if (error) *error = done.error();
    return InsertStudyOutcome::Failed;
  }
  return InsertStudyOutcome::Inserted;
}

}  // namespace tavren::db
