#include "ResultSchema.h"

#include "DicomSchema.h"

namespace tavren::db {

namespace {

using Outcome = MigrationContext::Outcome;

struct Column {
  const char* name;
  ColumnType type;
  int width;  // text width, 0 for unbounded text
};

// The second opinion's writer is stored as "EmployeeName(EmployeeCode)": room for a full name.
constexpr int kSecondOpinionWriterWidth = 200;

// In the order of the history copy, then the columns it does not carry.
constexpr Column kColumns[] = {
    {"Modality", ColumnType::Text, 16},
    {"studyid", ColumnType::Text, 64},
    {"StudyUID", ColumnType::Text, 64},
    {"SeriesUID", ColumnType::Text, 64},
    {"room_no", ColumnType::Text, 50},
    {"service_rate", ColumnType::Text, 20},
    {"refdoctor_id", ColumnType::Text, 100},
    {"attdoctor_id", ColumnType::Text, 30},
    {"technologist", ColumnType::Text, 100},
    {"radiologist_id", ColumnType::Text, 30},
    {"exam_diagnosis", ColumnType::Text, 255},
    {"exam_result", ColumnType::Text, 0},
    {"by_Created", ColumnType::Text, 30},
    {"by_updated", ColumnType::Text, 30},
    {"date_updated", ColumnType::DateTime, 0},
    {"Exam_Result_2nd", ColumnType::Text, 0},
    {"Radiologist_2nd", ColumnType::Text, kSecondOpinionWriterWidth},
    {"Exam_Result_RTF", ColumnType::Text, 0},
    {"Findings", ColumnType::Text, 200},
    {"SignificantFindings", ColumnType::Integer, 0},
    {"Conclusion", ColumnType::Text, 250},
    {"Tags", ColumnType::Integer, 0},
    {"Resident_ID", ColumnType::Text, 8},
    {"date_verified", ColumnType::DateTime, 0},
    {"ResultStatus", ColumnType::Text, 5},
};

QString columnType(const MigrationContext& ctx, const Column& c) { return ctx.dialect().type(c.type, c.width); }

// A result row knows when it was first written; the first save inserts only the keys.
QString createdColumn(const MigrationContext& ctx) {
  return QStringLiteral("%1 DEFAULT (%2)").arg(ctx.dialect().type(ColumnType::DateTime), ctx.dialect().currentTimestamp());
}

// Creates the table with every column, or completes one that an older installation made.
bool resultTable(MigrationContext& ctx, const QString& name) {
  if (!ctx.tableExists(name)) {
    QStringList columns{ctx.dialect().identityColumn(QStringLiteral("examresult_id"))};
    for (const Column& c : kColumns) columns << QString::fromLatin1(c.name) + QLatin1Char(' ') + columnType(ctx, c);
    columns << QStringLiteral("date_created ") + createdColumn(ctx);
    return ctx.createTable(name, columns.join(QStringLiteral(", "))) != Outcome::Failed;
  }
  ctx.log() << QStringLiteral("Table %1 present").arg(name);
  for (const Column& c : kColumns)
    if (ctx.addColumn(name, QString::fromLatin1(c.name), columnType(ctx, c)) == Outcome::Failed) return false;
  // SQLite adds no column whose default is not a constant: the old rows' creation stays unknown.
  const QString created = ctx.connection().backend() == Backend::PostgreSQL ? createdColumn(ctx)
                                                                             : ctx.dialect().type(ColumnType::DateTime);
  return ctx.addColumn(name, QStringLiteral("date_created"), created) != Outcome::Failed;
}

bool resultTables(MigrationContext& ctx) {
  const QString result = QStringLiteral("tblExamResult");
  if (!resultTable(ctx, result)) return false;
  if (ctx.createIndex(QStringLiteral("ux_tblExamResult_StudyUID_Modality"), result,
                      {QStringLiteral("StudyUID"), QStringLiteral("Modality")}, true) == Outcome::Failed)
    return false;
  // The history keeps every copy of a row: no key besides its own row number.
  return resultTable(ctx, QStringLiteral("tblExamResultHist"));
}

// Tables made at version 1 held 30 characters (SQLite does not hold text to a width).
bool widenSecondOpinionWriter(MigrationContext& ctx) {
  if (ctx.connection().backend() != Backend::PostgreSQL) return true;
  for (const char* name : {"tblExamResult", "tblExamResultHist"}) {
    ctx.log() << QStringLiteral("Widened %1.Radiologist_2nd").arg(QString::fromLatin1(name));
    if (!ctx.exec(Statement(QStringLiteral("ALTER TABLE %1 ALTER COLUMN Radiologist_2nd TYPE %2")
                                .arg(ctx.table(QString::fromLatin1(name)),
                                     ctx.dialect().type(ColumnType::Text, kSecondOpinionWriterWidth)))))
      return false;
  }
  return true;
}

// A printed result names the date it was verified; a later save that keeps the state (details,
// RIS, PACS) moves date_updated but not this.
bool verificationDate(MigrationContext& ctx) {
  for (const char* name : {"tblExamResult", "tblExamResultHist"})
    if (ctx.addColumn(QString::fromLatin1(name), QStringLiteral("date_verified"), ctx.dialect().type(ColumnType::DateTime)) ==
        Outcome::Failed)
      return false;
  return true;
}

// Each exam of a study of several exams keeps its own result state; the rows written before take
// what the study's code said of them.
bool examResultStatus(MigrationContext& ctx) {
  for (const char* name : {"tblExamResult", "tblExamResultHist"})
    if (ctx.addColumn(QString::fromLatin1(name), QStringLiteral("ResultStatus"), ctx.dialect().type(ColumnType::Text, 5)) ==
        Outcome::Failed)
      return false;
  // A result table made before the archive's tables has no study to take a code from.
  if (!ctx.tableExists(QStringLiteral("StudyTable"))) return true;
  QString error;
  if (!keepExamResultStates(ctx.connection(), ctx.table(QStringLiteral("tblExamResult")),
                            ctx.table(QStringLiteral("StudyTable")), QString(), &error)) {
    ctx.fail(error);
    return false;
  }
  ctx.log() << QStringLiteral("Kept each exam's result state in its row");
  return true;
}

QString padded(const QString& code) { return code.leftJustified(5, QLatin1Char(' '), true); }

}  // namespace

QString keptExamResultStatus(const QString& studyStatus, bool dated, bool otherDated) {
  QString code = padded(studyStatus);
  if (dated) code[0] = QLatin1Char('V');
  else if (code[0] == QLatin1Char('V') && otherDated) code[0] = QLatin1Char('O');
  return code;
}

bool keepExamResultStates(Connection& c, const QString& results, const QString& studies, const QString& studyUid,
                          QString* error) {
  Statement select(
      QStringLiteral("SELECT R.examresult_id AS id, R.date_verified AS dated, R.date_updated AS updated, "
                     "S.ResultStatus AS study, (SELECT COUNT(O.date_verified) FROM %1 O WHERE O.StudyUID = R.StudyUID "
                     "AND O.examresult_id <> R.examresult_id) AS others_dated FROM %1 R INNER JOIN %2 S ON "
                     "S.StudyUID = R.StudyUID WHERE R.ResultStatus IS NULL")
          .arg(results, studies));
  if (studyUid.isEmpty()) {
    select.sql += QStringLiteral(" AND (SELECT COUNT(*) FROM %1 O WHERE O.StudyUID = R.StudyUID) > 1").arg(results);
  } else {
    select.sql += QStringLiteral(" AND R.StudyUID = ?");
    select.values << studyUid;
  }
  struct Kept {
    QVariant id;
    QString code;
    QVariant dated;
  };
  QList<Kept> kept;
  {
    Cursor r = c.exec(select);
    if (!r.ok()) {
      if (error) *error = r.error();
      return false;
    }
    while (r.next()) {
      const bool dated = !r.isNull(QStringLiteral("dated"));
      const QString code = keptExamResultStatus(r.text(QStringLiteral("study")), dated,
                                                r.value(QStringLiteral("others_dated")).toLongLong() > 0);
      // A printed verification names its date: the last save of a result verified before the
      // date was kept is the nearest it has.
      QVariant date = r.value(QStringLiteral("dated"));
      if (!dated && code.startsWith(QLatin1Char('V'))) date = r.value(QStringLiteral("updated"));
      kept.push_back({r.value(QStringLiteral("id")), code, date});
    }
  }
  for (const Kept& k : kept) {
    Cursor w = c.exec(Statement(QStringLiteral("UPDATE %1 SET ResultStatus = ?, date_verified = ? WHERE examresult_id = ?")
                                    .arg(results),
                                {k.code, k.dated.isNull() ? QVariant(QDateTime()) : k.dated, k.id}));
    if (!w.ok()) {
      if (error) *error = w.error();
      return false;
    }
  }
  return true;
}

std::vector<Migration> resultMigrations() {
  return {{1, QStringLiteral("result tables tblExamResult and tblExamResultHist"), resultTables},
          {2, QStringLiteral("second opinion writer wide enough for a name and its code"), widenSecondOpinionWriter},
          {3, QStringLiteral("date a result was verified"), verificationDate},
          {4, QStringLiteral("each exam's own result state"), examResultStatus}};
}

MigrationResult migrateResultTables(Connection& connection) {
  QString error;
  if (!connection.ensureDatabase(QString::fromLatin1(kDicomDatabase), &error)) {
    MigrationResult r;
    r.error = error;
    return r;
  }
  return runMigrations(connection, QString::fromLatin1(kResultComponent), QString::fromLatin1(kDicomDatabase),
                       resultMigrations());
}

}  // namespace tavren::db
