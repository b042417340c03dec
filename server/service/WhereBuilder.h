#pragma once
// WHERE clauses built from DICOM request values, as SQL text with bound values. The text
// holds only "?" where a value goes; column names and subqueries come from the Fields table
// and are checked before use. Text matches ignore case and trailing blanks; "*" is the only
// wildcard, and "%", "_" and "\" of a value match only themselves.
//
//   WhereClause w;
//   Utilities::AddMatchCondition(w, dialect, "Modality", MatchValue::of("CT"));
//   Statement s("SELECT ... FROM SeriesTable " + w.text, w.values);

#include "platform/db/Dialect.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace tavren::server {

class ServerLog;

struct WhereClause {
  QString text;  // "" or "WHERE c1 AND c2 ..."
  QVariantList values;
  bool isEmpty() const { return text.isEmpty(); }
};

// A request attribute's value: NULL, one text, or a list of texts.
struct MatchValue {
  enum class Kind { Null, Text, List };
  Kind kind = Kind::Null;
  QString text;
  QStringList list;

  static MatchValue null() { return {}; }
  static MatchValue of(const QString& t) { return {Kind::Text, t, {}}; }
  static MatchValue ofList(const QStringList& l) { return {Kind::List, {}, l}; }
};

// A date-range attribute: an open end is nothing; a single date has equal ends.
struct DateRange {
  std::optional<QDate> low;
  std::optional<QDate> high;
};

namespace Utilities {

// At most this many values in one multi-valued request attribute.
inline constexpr int kMaxMultiValues = 100;

// Starts ("WHERE ") or continues (" AND ") the clause; returns the new text.
QString AddWhereJoiner(WhereClause& w);
// "*" becomes "%".
QString WildcardToLike(const QString& text);

// column = value, or LIKE when the value holds "*"; a list gives ( c LIKE v1 OR c LIKE v2 ).
// Empty and NULL values add nothing. False (with the reason) for a column name that is not a
// plain (optionally qualified) identifier.
bool AddMatchCondition(WhereClause& w, const db::Dialect& dialect, const QString& column, const MatchValue& value,
                       QString* error = nullptr);
// EXISTS ( subquery ? ): the subquery ends where the value must follow. A subquery that is not
// a single plain SELECT without quotes or comments is refused.
bool AddExistsCondition(WhereClause& w, const QString& subquery, const MatchValue& value,
                        QString* error = nullptr);
// Conditions on stem_last, stem_first and stem_middle from the split person name.
bool AddNameCondition(WhereClause& w, const db::Dialect& dialect, const QString& stem,
                      const std::optional<QString>& name, QString* error = nullptr, ServerLog* log = nullptr);
// column >= low AND column <= high; open ends become 1 January 1800 and 1 January 2200.
// Nothing for a NULL attribute.
bool AddDateRangeCondition(WhereClause& w, const QString& column, const std::optional<DateRange>& range,
                           QString* error = nullptr);
// A text holding "\" becomes the list of its non-empty pieces. More than kMaxMultiValues
// pieces is an error; the value is then left as it was.
bool SplitMultiValue(MatchValue& value, QString* error = nullptr);

// A column name from data: an identifier, optionally qualified ("dbo.StudyTable.StudyDate").
bool IsColumnName(const QString& text);

}  // namespace Utilities
}  // namespace tavren::server
