#pragma once
// The statements of result entry's pickers, built once for either database: the doctor and
// radiologist lists of the HIS doctor table, the coded exams of a modality (the PACS exam table
// or the HIS interpretation table of the modality's group), and the exam areas of a modality.
// Every value is bound; the interpretation table comes from a fixed map, never from input.
// Name searches ignore case and trailing blanks; "%" and "_" typed into a search box stay
// wildcards, as they always were, while a quote is a quote.

#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

namespace tavren::client::results {

// A list query with the names of its fields in column order (the grid's bound headings).
struct ListQuery {
  db::Statement statement;
  QStringList fields;
};

// Text to bind where empty text is meant: a null string would be bound as NULL.
QString BoundText(const QString& text);

// The LIKE pattern of a trimmed search text: the text itself, then anything.
QString StartsWithPattern(const QString& text);

// Active doctors whose last name starts with the text, in full-name order: FullName
// ("LAST, FIRST MIDDLE. TITLE"), DoctorID, LastName, FirstName, MiddleName, Title.
ListQuery DoctorList(const db::Dialect& d, const QString& search);

// Active doctors with their specialisation, in full-name order: FullName ("LAST, FIRST MIDDLE"),
// DoctorID, Sonologist, Specialization. An empty text lists every active doctor; radSonOnly
// keeps the radiologists and sonologists.
ListQuery RadiologistList(const db::Dialect& d, const QString& search, bool radSonOnly);
// "Sonologist, Specialties: " for a sonologist ("Y" exactly), else "Radiologist, Specialties: ",
// followed by the specialisation.
QString RadSonText(const QString& sonologist, const QString& specialization);

// The HIS interpretation table of a modality in the list: CT, US (tbULInterpretation), MR, and
// the X-ray table for every other modality.
QString InterpretationTable(const QString& modality);

// The exam areas of a modality from PACS.tblExam in name order (exam_id, exam_name,
// modality_code); an empty text lists every area of the modality.
ListQuery ExamAreaList(const db::Dialect& d, const QString& modality, const QString& search);
// The coded exams of a modality: PACS mode lists its areas, HIS mode the interpretation table of
// its group by description (Code, Description, Interpretation; rows without a description
// never match).
ListQuery CodedExamList(const db::Dialect& d, const QString& modality, const QString& search, bool pacsMode);
// Adds a coded exam: an area of the modality (PACS mode, the text unused) or an interpretation
// row of the modality's group. The values go in as they stand.
db::Statement CodedExamAdd(const db::Dialect& d, const QString& modality, const QString& examId,
                           const QString& examName, const QString& interpretation, bool pacsMode);

// Removes every area of the modality with that id.
db::Statement ExamAreaDelete(const db::Dialect& d, const QString& modality, const QString& examId);
// Whether the modality holds an area of that id; then adding one with the name as id and name.
db::Statement ExamAreaFind(const db::Dialect& d, const QString& modality, const QString& examId);
db::Statement ExamAreaAdd(const db::Dialect& d, const QString& modality, const QString& name);

}  // namespace tavren::client::results
