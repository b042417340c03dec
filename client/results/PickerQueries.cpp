/*
 * Writes the SQL and the bound values for the picker windows and runs none of it. The dialect
 * supplies the parts that differ between databases: table names, joined text and text comparisons.
 * Placeholders are filled by position, so a condition added to the SQL needs its value bound at
 * the same point in the order. A list function also returns its field names in the order of the
 * SELECT, because callers use them both as headings and to read the cells.
 */
#include "PickerQueries.h"

namespace tavren::client::results {

namespace {

// Puts the text between quotes without doubling a quote inside it, so it is for constants in this
// code and not for typed text.
QString literal(const char* text) { return QLatin1Char('\'') + QString::fromLatin1(text) + QLatin1Char('\''); }

// A name part that may be NULL counts as empty, so a doctor without a middle name or title is
// still listed by name.
QString part(const db::Dialect& d, const QString& column) { return d.coalesce(column, QStringLiteral("''")); }

QString table(const db::Dialect& d, const char* database, const QString& name) {
  return d.table(QString::fromLatin1(database), name);
}

}  // namespace

// Tests for null, not for empty: an empty text that is not null passes through unchanged.
QString BoundText(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

// "smi" becomes "smi%" and "a\b" becomes "a\\b%". An empty or null text gives "%" alone, which
// puts no limit on the name.
QString StartsWithPattern(const QString& text) {
  QString escaped = text;
  // "\" is the escape of the dialect's LIKE: typed, it stands for itself.
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return escaped + QLatin1Char('%');
}

// An empty search still goes through the LIKE, as "%", where RadiologistList leaves the condition
// out.
ListQuery DoctorList(const db::Dialect& d, const QString& search) {
  // The separators stay when a part is empty: CRUZ, ANA with no middle name or title reads "CRUZ,
  // ANA . ".
  const QString full = d.concat({part(d, QStringLiteral("LastName")), literal(", "), part(d, QStringLiteral("FirstName")),
                                 literal(" "), part(d, QStringLiteral("MiddleName")), literal(". "),
                                 part(d, QStringLiteral("Title"))});
  // The name expression stands in both the SELECT and the ORDER BY, so the sort follows what the
  // list shows, apart from case. DoctorID settles equal names, which keeps their order the same
  // from one load to the next. The values follow the WHERE clause: pattern first, then status.
  db::Statement s(QStringLiteral("SELECT %1 AS FullName, DoctorID, LastName, FirstName, MiddleName, Title FROM %2 "
                                 "WHERE %3 AND %4 ORDER BY UPPER(%1), DoctorID")
                      .arg(full, table(d, "build_file", QStringLiteral("tbCoDoctor")), d.textLike(QStringLiteral("LastName")),
                           d.textEquals(QStringLiteral("Status"))),
                  {StartsWithPattern(search), QStringLiteral("A")});
  return {s, {"FullName", "DoctorID", "LastName", "FirstName", "MiddleName", "Title"}};
}

// Starts from the active doctors and adds up to two conditions. With both in use the values are
// bound as "A", the pattern, "Y", "Y".
ListQuery RadiologistList(const db::Dialect& d, const QString& search, bool radSonOnly) {
  const QString full = d.concat({part(d, QStringLiteral("doc.LastName")), literal(", "),
                                 part(d, QStringLiteral("doc.FirstName")), literal(" "),
                                 part(d, QStringLiteral("doc.MiddleName"))});
  // The outer join keeps a doctor whose specializationid matches no row; an inner join would drop
  // that doctor from the list. Specialization is then NULL.
  db::Statement s(QStringLiteral("SELECT %1 AS FullName, doc.DoctorID, doc.Sonologist, spec.Specialization FROM %2 doc "
                                 "LEFT OUTER JOIN %3 spec ON doc.specializationid = spec.specializationid WHERE %4")
                      .arg(full, table(d, "build_file", QStringLiteral("tbCoDoctor")),
                           table(d, "build_file", QStringLiteral("tbcospecialization")),
                           d.textEquals(QStringLiteral("doc.Status"))),
                  {QStringLiteral("A")});
  if (!search.isEmpty()) {
    s.sql += QStringLiteral(" AND ") + d.textLike(QStringLiteral("doc.LastName"));
    s.bind(StartsWithPattern(search));
  }
  // The brackets matter because AND binds tighter than OR: without them every sonologist would be
  // listed, whatever the status or the search text.
  if (radSonOnly) {
    s.sql += QStringLiteral(" AND (%1 OR %2)")
                 .arg(d.textEquals(QStringLiteral("doc.Radiologist")), d.textEquals(QStringLiteral("doc.Sonologist")));
    s.bind(QStringLiteral("Y")).bind(QStringLiteral("Y"));
  }
  // Added last, since SQL takes no further WHERE conditions after ORDER BY.
  s.sql += QStringLiteral(" ORDER BY UPPER(%1), doc.DoctorID").arg(full);
  return {s, {"FullName", "DoctorID", "Sonologist", "Specialization"}};
}

// Only the sonologist flag is looked at: a doctor flagged as both reads as a sonologist, and one
// flagged as neither reads as a radiologist.
QString RadSonText(const QString& sonologist, const QString& specialization) {
  return (sonologist == QStringLiteral("Y") ? QStringLiteral("Sonologist, Specialties: ")
                                            : QStringLiteral("Radiologist, Specialties: ")) +
         specialization;
}

// The comparison is exact, so "ct" or an empty modality also ends at the X-ray table.
QString InterpretationTable(const QString& modality) {
  if (modality == QStringLiteral("CT")) return QStringLiteral("tbCTInterpretation");
  if (modality == QStringLiteral("US")) return QStringLiteral("tbULInterpretation");
  if (modality == QStringLiteral("MR")) return QStringLiteral("tbMRInterpretation");
  return QStringLiteral("tbXRInterpretation");
}

ListQuery ExamAreaList(const db::Dialect& d, const QString& modality, const QString& search) {
  db::Statement s(QStringLiteral("SELECT exam_id, exam_name, modality_code FROM %1 WHERE %2")
                      .arg(table(d, "PACS", QStringLiteral("tblExam")), d.textEquals(QStringLiteral("modality_code"))),
                  {db::Dialect::textValue(modality)});
  if (!search.isEmpty()) {
    s.sql += QStringLiteral(" AND ") + d.textLike(QStringLiteral("exam_name"));
    s.bind(StartsWithPattern(search));
  }
  s.sql += QStringLiteral(" ORDER BY UPPER(exam_name), exam_id");
  return {s, {"exam_id", "exam_name", "modality_code"}};
}

// The third field differs by mode: modality_code from PACS, Interpretation from HIS. A caller that
// wants the template text from it has to pass pacsMode as false.
ListQuery CodedExamList(const db::Dialect& d, const QString& modality, const QString& search, bool pacsMode) {
  if (pacsMode) return ExamAreaList(d, modality, search);
  db::Statement s(QStringLiteral("SELECT Code, Description, Interpretation FROM %1 WHERE %2 "
                                 "ORDER BY UPPER(Description), Code")
                      .arg(table(d, "Radiology", InterpretationTable(modality)), d.textLike(QStringLiteral("Description"))),
                  {StartsWithPattern(search)});
  return {s, {"Code", "Description", "Interpretation"}};
}

// Both modes bind three values in the order of their column lists. A null modality is stored as
// empty text through BoundText, while the id and the name are bound without that step.
db::Statement CodedExamAdd(const db::Dialect& d, const QString& modality, const QString& examId,
                           const QString& examName, const QString& interpretation, bool pacsMode) {
  if (pacsMode)
    return db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, exam_name, modality_code) VALUES (?, ?, ?)")
                             .arg(table(d, "PACS", QStringLiteral("tblExam"))),
                         {examId, examName, BoundText(modality)});
  return db::Statement(QStringLiteral("INSERT INTO %1 (Code, Description, Interpretation) VALUES (?, ?, ?)")
                           .arg(table(d, "Radiology", InterpretationTable(modality))),
                       {examId, examName, interpretation});
}

// Matches on id and modality together, so an area with the same id under another modality stays.
db::Statement ExamAreaDelete(const db::Dialect& d, const QString& modality, const QString& examId) {
  return db::Statement(QStringLiteral("DELETE FROM %1 WHERE %2 AND %3")
                           .arg(table(d, "PACS", QStringLiteral("tblExam")), d.textEquals(QStringLiteral("exam_id")),
                                d.textEquals(QStringLiteral("modality_code"))),
                       {db::Dialect::textValue(examId), db::Dialect::textValue(modality)});
}

// Uses the same two conditions as ExamAreaDelete. The INSERT of ExamAreaAdd does not look for an
// existing row itself, so this lookup has to come before it.
db::Statement ExamAreaFind(const db::Dialect& d, const QString& modality, const QString& examId) {
  return db::Statement(QStringLiteral("SELECT exam_id FROM %1 WHERE %2 AND %3")
                           .arg(table(d, "PACS", QStringLiteral("tblExam")), d.textEquals(QStringLiteral("exam_id")),
                                d.textEquals(QStringLiteral("modality_code"))),
                       {db::Dialect::textValue(examId), db::Dialect::textValue(modality)});
}

db::Statement ExamAreaAdd(const db::Dialect& d, const QString& modality, const QString& name) {
  return db::Statement(QStringLiteral("INSERT INTO %1 (exam_id, exam_name, modality_code) VALUES (?, ?, ?)")
                           .arg(table(d, "PACS", QStringLiteral("tblExam"))),
                       {name, name, BoundText(modality)});
}

}  // namespace tavren::client::results
