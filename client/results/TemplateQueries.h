#pragma once
// The statements of the interpretation template catalogue and its add and edit windows, built
// once for either database, every value bound. Template numbers are 64-bit. A template's
// radiologist_id is the owner's DoctorID as text; empty, blank or NULL means every radiologist,
// and its gender "F" or "M", empty, blank or NULL meaning either sex. The area search keeps
// "%" and "_" as wildcards, as the pickers do; a quote is a quote.

#include "PickerQueries.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <optional>

namespace tavren::client::results {

struct TemplateFilter {
  QString modality;  // exams of this modality only; empty: every template, unless exactModality
  bool exactModality = false;  // an empty modality too is matched as it is: exams without one
  QString search;    // the area name contains it; empty: any
  QString radId;     // this owner's and everyone's templates; empty: any owner
  QString sex;       // "F" or "M": that sex's and either sex's; empty: any
};

// examcode_id, exam_id, exam_name, rad_name, examcode, gender: area, then doctor name order.
// rad_name is "LAST, FIRST MIDDLE", empty when a part is NULL or no doctor has the ID; a
// template whose area row is missing is listed (with an empty area) when no modality is given.
ListQuery TemplateList(const db::Dialect& d, const TemplateFilter& filter);
// The list's columns and radiologist_id for the templates of exams of that modality exactly
// (an empty modality: exams with an empty modality), narrowed to a radiologist when given.
ListQuery TemplateExport(const db::Dialect& d, const QString& modality, const QString& radId);

// A template number read from a grid cell or a tool's argument; nothing when it is not one.
std::optional<qint64> TemplateNumber(const QString& text);

db::Statement TemplateText(const db::Dialect& d, qint64 id);  // examcode
db::Statement TemplateDelete(const db::Dialect& d, qint64 id);
// exam_id, examcode, radiologist_id, gender, by_updated, date_updated; with `lock` the row is held
// to the end of the transaction (PostgreSQL; SQLite's write transaction holds the whole file).
db::Statement TemplateRow(const db::Dialect& d, qint64 id, bool lock = false);
// The values of a TemplateRow row that an edit window compares before it writes: another user's
// update since the window read them differs in one of them.
QStringList TemplateStamp(const db::Cursor& row);

// The new template: gender "F", "M" or ""; a NULL radiologist (an empty QVariant) stores none.
db::Statement TemplateInsert(const db::Dialect& d, const QString& examId, const QString& text,
                             const QVariant& radiologistId, const QString& user, const QString& gender);
db::Statement TemplateUpdate(const db::Dialect& d, qint64 id, const QString& text, const QString& user,
                             const QString& gender, const QDate& updated, const QString& examId,
                             const QString& radiologistId);
// The radiologist ID the add window stores: the trimmed digits as typed ("0045" stays "0045", so
// it still joins the doctor's ID); nothing (NULL) for zero, an empty box or any other text.
QVariant StoredRadiologistId(const QString& typed);

// An area by its exact name within the modality (exam_id, exam_name); an area's name by its ID.
db::Statement ExamByName(const db::Dialect& d, const QString& name, const QString& modality);
db::Statement ExamName(const db::Dialect& d, const QString& examId);
// LastName, FirstName, MiddleName, DoctorID, Sonologist, Specialization of a doctor.
db::Statement DoctorById(const db::Dialect& d, const QString& doctorId);

// "Templates.txt": the header and, per row (examcode_id, exam_id, exam_name, gender,
// radiologist_id, examcode; a null QVariant is NULL), a record line and a line of 36 hyphens.
// Every line is quoted and ends with CR LF; values end with "|"; nothing inside is escaped, so a
// template's line breaks run over several lines. Windows-1252, "?" for what it lacks.
QByteArray TemplatesFileBytes(const QList<QVariantList>& rows);

}  // namespace tavren::client::results
