/*
 * Builds the SQL and the bound values for templates, areas and doctors, and runs none of it: the
 * caller gets a db::Statement, or a ListQuery that pairs one with its column names in select
 * order. The catalogue list and the export are put together from the same pieces (select, joins,
 * optional conditions, order), which share the aliases EC for the template, D for the doctor and
 * EX for the area. Placeholders are positional, so a condition that adds one has to bind its value
 * before the next condition is appended. The last function builds no SQL; it turns export rows
 * into the bytes of the text file.
 */
#include "TemplateQueries.h"

#include "platform/text/CodePage.h"

#include <QRegularExpression>

namespace tavren::client::results {

namespace {

QString tableOf(const db::Dialect& d, const char* database, const char* name) {
  return d.table(QString::fromLatin1(database), QString::fromLatin1(name));
}

// Empty, blanks only or NULL.
QString blankOrNull(const db::Dialect& d, const QString& column) {
  // RTRIM makes a value of blanks empty and the coalesce does the same for NULL, so one comparison
  // covers all three cases. It has no placeholder, so nothing is bound for it.
  return QStringLiteral("%1 = ''").arg(d.coalesce(QStringLiteral("RTRIM(%1)").arg(column), QStringLiteral("''")));
}

// The database joins the name: one NULL part makes the whole name NULL, shown empty.
QString radName(const db::Dialect& d) {
  return d.concat({QStringLiteral("D.LastName"), QStringLiteral("', '"), QStringLiteral("D.FirstName"),
                   QStringLiteral("' '"), QStringLiteral("D.MiddleName")});
}

// Outer joins keep a template whose doctor or area row is missing; inner joins would drop it from
// the list. The doctor's ID is trimmed and upper-cased on both sides, so "ab1 " still finds "AB1".
// The text ends in a blank because callers append WHERE directly.
QString fromPart(const db::Dialect& d) {
  return QStringLiteral(" FROM %1 EC LEFT OUTER JOIN %2 D ON UPPER(RTRIM(EC.radiologist_id)) = UPPER(RTRIM(D.DoctorID)) "
                        "LEFT OUTER JOIN %3 EX ON EC.exam_id = EX.exam_id ")
      .arg(tableOf(d, "PACS", "tblExamCode"), tableOf(d, "build_file", "tbCoDoctor"), tableOf(d, "PACS", "tblExam"));
}

// The parentheses keep the OR inside the chain of ANDs; without them a template without an owner
// would pass whatever the modality or search. Only the first half takes a bound value.
void addRadiologist(const db::Dialect& d, db::Statement& s, const QString& radId) {
  s.sql += QStringLiteral(" AND (%1 OR %2)").arg(d.textEquals(QStringLiteral("EC.radiologist_id")),
                                                  blankOrNull(d, QStringLiteral("EC.radiologist_id")));
  s.bind(db::Dialect::textValue(radId));
}

// Area, then the doctor's name; NULL first as the original database sorted it, the number last
// so that equal rows keep one order.
QString orderPart() {
  // PostgreSQL sorts NULL last in ascending order and SQLite sorts it first; turning NULL into ''
  // gives both the same order.
  return QStringLiteral(" ORDER BY UPPER(COALESCE(EX.exam_name, '')), UPPER(COALESCE(D.LastName, '')), "
                        "UPPER(COALESCE(D.FirstName, '')), UPPER(COALESCE(D.MiddleName, '')), EC.examcode_id");
}

// Stops before FROM so that TemplateExport can add one more column before the joins.
QString selectPart(const db::Dialect& d) {
  return QStringLiteral("SELECT EC.examcode_id, EC.exam_id, EX.exam_name, %1 AS rad_name, EC.examcode, EC.gender")
      .arg(radName(d));
}

}  // namespace

ListQuery TemplateList(const db::Dialect& d, const TemplateFilter& filter) {
  // The condition that is always true lets each filter below start with AND, whichever of them are
  // set.
  db::Statement s(selectPart(d) + fromPart(d) + QStringLiteral("WHERE 1=1"));
  // Three cases: "CT" lists that modality's templates; an empty modality with exactModality lists
  // areas that have none; an empty one without it adds no condition, so templates without an area
  // row stay in.
  if (!filter.modality.isEmpty()) {
    s.sql += QStringLiteral(" AND ") + d.textEquals(QStringLiteral("EX.modality_code"));
    s.bind(db::Dialect::textValue(filter.modality));
  } else if (filter.exactModality) {
    // An area stored without a modality code (NULL) is one without a modality, as an empty code
    // is; a template whose area is gone has none.
    s.sql += QStringLiteral(" AND EX.exam_id IS NOT NULL AND ") + blankOrNull(d, QStringLiteral("EX.modality_code"));
  }
  if (!filter.search.isEmpty()) {
    s.sql += QStringLiteral(" AND ") + d.textLike(QStringLiteral("EX.exam_name"));
    // The "%" in front of the starts-with pattern lets the text match anywhere in the area name,
    // not just at its start.
    s.bind(QLatin1Char('%') + StartsWithPattern(filter.search));
  }
  if (!filter.radId.isEmpty()) addRadiologist(d, s, filter.radId);
  if (!filter.sex.isEmpty()) {
    // Filtering on "F" lists the templates marked "F" and those with no sex stored, but not those
    // marked "M".
    s.sql += QStringLiteral(" AND (%1 OR %2)").arg(d.textEquals(QStringLiteral("EC.gender")),
                                                    blankOrNull(d, QStringLiteral("EC.gender")));
    s.bind(filter.sex);
  }
  s.sql += orderPart();
  // These names follow the column order of selectPart; a column added or moved there has to change
  // here and in TemplateExport too.
  return {s, {"examcode_id", "exam_id", "exam_name", "rad_name", "examcode", "gender"}};
}

// Unlike in TemplateList, the modality condition is always present, so an empty modality does not
// mean every template.
ListQuery TemplateExport(const db::Dialect& d, const QString& modality, const QString& radId) {
  db::Statement s(selectPart(d) + QStringLiteral(", EC.radiologist_id") + fromPart(d) + QStringLiteral("WHERE ") +
                      d.textEquals(QStringLiteral("EX.modality_code")),
                  {db::Dialect::textValue(modality)});
  if (!radId.isEmpty()) addRadiologist(d, s, radId);
  s.sql += orderPart();
  // This order is not the one TemplatesFileBytes expects: there rad_name is absent and examcode
  // comes last, so rows have to be rearranged in between.
  return {s, {"examcode_id", "exam_id", "exam_name", "rad_name", "examcode", "gender", "radiologist_id"}};
}

// " 12 " gives 12; an empty text, "12a" or a number beyond 64 bits gives nothing. Zero and
// negative numbers are returned as they are.
std::optional<qint64> TemplateNumber(const QString& text) {
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

db::Statement TemplateText(const db::Dialect& d, qint64 id) {
  return db::Statement(QStringLiteral("SELECT examcode FROM %1 WHERE examcode_id = ?").arg(tableOf(d, "PACS", "tblExamCode")),
                       {id});
}

db::Statement TemplateDelete(const db::Dialect& d, qint64 id) {
  return db::Statement(QStringLiteral("DELETE FROM %1 WHERE examcode_id = ?").arg(tableOf(d, "PACS", "tblExamCode")), {id});
}

// The lock clause has to come after WHERE, at the end of the statement.
db::Statement TemplateRow(const db::Dialect& d, qint64 id, bool lock) {
  return db::Statement(
      QStringLiteral("SELECT exam_id, examcode, radiologist_id, gender, by_updated, date_updated FROM %1 "
                     "WHERE examcode_id = ?")
              .arg(tableOf(d, "PACS", "tblExamCode")) +
          (lock ? d.forUpdate() : QString()),
      {id});
}

// Reads the columns TemplateRow selects, in a fixed order, so two stamps can be compared value by
// value. A column left out here could change without the comparison noticing.
QStringList TemplateStamp(const db::Cursor& row) {
  QStringList values;
  for (const char* column : {"exam_id", "examcode", "radiologist_id", "gender", "by_updated", "date_updated"})
    values << row.text(QString::fromLatin1(column));
  return values;
}

// The radiologist is bound as the QVariant it arrives in, so the null one from StoredRadiologistId
// is stored as NULL.
db::Statement TemplateInsert(const db::Dialect& d, const QString& examId, const QString& text,
                             const QVariant& radiologistId, const QString& user, const QString& gender) {
  return db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, examcode, radiologist_id, by_created, gender) "
                                      "VALUES (?, ?, ?, ?, ?)")
                           .arg(tableOf(d, "PACS", "tblExamCode")),
                       {BoundText(examId), BoundText(text), radiologistId, BoundText(user), BoundText(gender)});
}

// The bound values follow the order of the SET list, not that of the parameters, and the ID comes
// last for WHERE. The statement does not look at the old values, so a check against another user's
// update has to come before it.
db::Statement TemplateUpdate(const db::Dialect& d, qint64 id, const QString& text, const QString& user,
                             const QString& gender, const QDate& updated, const QString& examId,
                             const QString& radiologistId) {
  return db::Statement(QStringLiteral("UPDATE %1 SET examcode = ?, by_updated = ?, gender = ?, date_updated = ?, "
                                      "exam_id = ?, radiologist_id = ? WHERE examcode_id = ?")
                           .arg(tableOf(d, "PACS", "tblExamCode")),
                       {BoundText(text), BoundText(user), BoundText(gender), updated, BoundText(examId), BoundText(radiologistId), id});
}

// The text is tested by pattern and not converted to a number, so leading zeros survive and a long
// ID cannot overflow: " 0045 " gives "0045", while "000" and "12A" give a null QVariant.
QVariant StoredRadiologistId(const QString& typed) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  static const QRegularExpression zero(QStringLiteral("^0+$"));
  const QString t = typed.trimmed();
  if (!digits.match(t).hasMatch() || zero.match(t).hasMatch()) return {};
  return t;
}

db::Statement ExamByName(const db::Dialect& d, const QString& name, const QString& modality) {
  return db::Statement(QStringLiteral("SELECT exam_id, exam_name FROM %1 WHERE %2 AND %3")
                           .arg(tableOf(d, "PACS", "tblExam"), d.textEquals(QStringLiteral("exam_name")),
                                d.textEquals(QStringLiteral("modality_code"))),
                       {db::Dialect::textValue(name), db::Dialect::textValue(modality)});
}

db::Statement ExamName(const db::Dialect& d, const QString& examId) {
  return db::Statement(QStringLiteral("SELECT exam_name FROM %1 WHERE %2")
                           .arg(tableOf(d, "PACS", "tblExam"), d.textEquals(QStringLiteral("exam_id"))),
                       {db::Dialect::textValue(examId)});
}

// The outer join still returns a doctor who has no matching specialization; that column is then
// NULL.
db::Statement DoctorById(const db::Dialect& d, const QString& doctorId) {
  return db::Statement(QStringLiteral("SELECT doc.LastName, doc.FirstName, doc.MiddleName, doc.DoctorID, doc.Sonologist, "
                                      "spec.Specialization FROM %1 doc LEFT OUTER JOIN %2 spec "
                                      "ON doc.SpecializationID = spec.SpecializationID WHERE %3")
                           .arg(tableOf(d, "build_file", "tbCoDoctor"), tableOf(d, "build_file", "tbcospecialization"),
                                d.textEquals(QStringLiteral("doc.DoctorID"))),
                       {db::Dialect::textValue(doctorId)});
}

// A row of 12, 3, CHEST, F, NULL and Normal becomes "12|3|CHEST|F||Normal|" in its quotes,
// followed by the quoted hyphens. The header line, unlike the records, has no "|" at its end.
QByteArray TemplatesFileBytes(const QList<QVariantList>& rows) {
  QString out;
  const auto line = [&out](const QString& text) { out += QLatin1Char('"') + text + QStringLiteral("\"\r\n"); };
  line(QStringLiteral("examcode_id|exam_id|exam_name|gender|radiologist_id|examcode"));
  for (const QVariantList& row : rows) {
    QString record;
    for (const QVariant& v : row) record += (v.isNull() ? QString() : v.toString()) + QLatin1Char('|');
    line(record);
    line(QString(36, QLatin1Char('-')));
  }
  return QByteArray::fromStdString(text::Utf8ToSystem(out.toStdString()));
}

}  // namespace tavren::client::results
