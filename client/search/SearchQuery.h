#pragma once
// The study list query: the 24 columns of the study grid, the filters of the search window, the
// statement they make (values bound, one statement for SQLite and PostgreSQL), the cell texts of
// a returned record, the sort key and the status cell. Widget-free.

#include "platform/db/Connection.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace tavren::client::search {

inline constexpr int kColumns = 24;
inline constexpr int kRowLimit = 1000;
// Grid columns the other steps read by number.
enum Column {
  colStatus = 0, colAllStatus = 1, colExamNo = 2, colStudyUID = 3, colAccession = 4, colPatientID = 5,
  colExamDate = 6, colExamDateTime = 7, colLastName = 8, colFirstName = 9, colMiddleName = 10,
  colBirthDate = 11, colSex = 12, colModality = 13, colStudyDescription = 14, colProtocolName = 15,
  colBodyPart = 16, colStudyDate = 17, colReferring = 18, colRoom = 19, colStudyDateTime2 = 20,
  colInstitution = 21, colRadiologist = 22
};

// The header name of each column (column 23 has none).
const std::array<QString, kColumns>& ColumnHeaders();
// The default widths in twips; -1 keeps the grid's own default (column 23).
const std::array<int, kColumns>& DefaultColumnWidths();

// The ten modality boxes of the window, in the order their conditions are added.
inline constexpr int kModalityBoxes = 10;
struct ModalityBox {
  const char* control;   // "chkCR"
  const char* readKey;   // settings key read at load
  const char* writeKey;  // settings key written by Remember Window Settings
  QStringList codes;     // the series modalities the box lists
};
const std::array<ModalityBox, kModalityBoxes>& ModalityBoxes();

struct SearchFilters {
  std::array<bool, kModalityBoxes> modality{};  // by ModalityBoxes() order
  QString radiologistId;                        // empty: all radiologists
  QString institution;                          // empty: all institutions
  bool pendingResult = false;
  QString hospNum, lastName, firstName, middleName, accession, studyNo, studyDesc;
  bool from = true, to = false;
  QDate fromDate, toDate;
  bool sortByDate = false;
};

// A name filter as a LIKE pattern: typed "%" and "_" stay wildcards, "*" and "\" match only
// themselves, trailing blanks are dropped, and the prefix gets its closing "%".
QString PrefixPattern(const QString& typed);

// The ORDER BY of a sort key (marker + header name); the default order (newest study first)
// for a blank marker, an empty key and any title that is not a sortable column, so no header
// click can make the query fail.
QString OrderByClause(const QString& sortKey, bool sortByDate);

// The study dates the filters search, as the date boxes show them: "on 3/5/2024" (From alone is
// that day), "from 3/1/2024 to 3/5/2024", "up to 3/5/2024" or "of any date".
QString SearchedDatesText(const SearchFilters& filters);
// What an empty list says: "No studies found" and the dates searched.
QString NoStudiesText(const SearchFilters& filters);

// The whole statement of the filters, with its bound values.
db::Statement BuildStudyListStatement(const SearchFilters& filters, const QString& sortKey, const db::Dialect& dialect);
// The same without its ORDER BY and row limit, for lists that sort by titles of their own.
db::Statement StudyListStatementBody(const SearchFilters& filters, const db::Dialect& dialect);

// The 24 cell texts of one returned record.
std::array<QString, kColumns> RecordCells(const db::Cursor& record);
// The same from values looked up by the record's column names (a null value is a NULL column).
std::array<QString, kColumns> RecordCells(const std::function<QVariant(const QString& column)>& value);
// "1/19/2004 7:27 AM": a study date and time as the grid shows it; the joined text as returned
// when it is no date and time, empty when either part is NULL.
QString ExamDateTimeText(const QVariant& date, const QVariant& time);

// What column 0 of a row shows: the name and whether and how its background is painted.
struct StatusCell {
  QString text;
  bool painted = false;  // false: the grid's default background
  QColor colour;
};
StatusCell StatusCellOf(const QVariant& code);

// The marker step of a header click: blank gives "<", "<" gives ">", ">" gives a blank (and
// the key becomes empty); any other first character stays.
QChar NextSortMarker(QChar marker);

// Column widths setting: "1300,0,..." in column order. Fewer values leave the remaining
// columns at 0 (hidden); more start again at column 0.
std::array<int, kColumns> ParseColumnWidths(const QString& text);
QString FormatColumnWidths(const std::array<int, kColumns>& widths);

}  // namespace tavren::client::search
