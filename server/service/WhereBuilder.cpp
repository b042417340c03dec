/*
 * Builders append SQL text and push bound values onto the same WhereClause, so the order of the
 * "?" marks and the order of the values have to stay equal. A builder first drops an absent value
 * by returning true, then checks the column or subquery, and only then adds the joiner, so that a
 * refused condition leaves no dangling WHERE or AND. AddNameCondition splits a name and goes
 * through AddMatchCondition for its parts; SplitMultiValue prepares a text value by turning it
 * into a list.
 */
#include "WhereBuilder.h"

#include "ServerRelease.h"
#include "TextHelpers.h"

#include <QRegularExpression>

namespace tavren::server::Utilities {

namespace {

// A list counts by its length, not its contents: {""} has a value, while the empty list left by
// splitting "\\\" has none.
bool hasValue(const MatchValue& v) {
  switch (v.kind) {
    case MatchValue::Kind::Null: return false;
    case MatchValue::Kind::Text: return !v.text.isEmpty();
    case MatchValue::Kind::List: return !v.list.isEmpty();
  }
  return false;
}

bool refuse(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// One generic condition on a single value.
void singleCondition(WhereClause& w, const db::Dialect& d, const QString& column, const QString& value, bool like) {
  if (like) {
    w.text += d.textLike(column);
    w.values << db::Dialect::likePattern(value);
  } else {
    w.text += d.textEquals(column);
    w.values << db::Dialect::textValue(value);
  }
}

}  // namespace

bool IsColumnName(const QString& text) {
  // One to three parts, each a letter or underscore plus at most 62 more characters, 63 in all.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}(\\.[A-Za-z_][A-Za-z0-9_]{0,62}){0,2}$"));
  return re.match(text).hasMatch();
}

QString AddWhereJoiner(WhereClause& w) {
  w.text += w.text.isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral(" AND ");
  return w.text;
}

QString WildcardToLike(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('*'), QLatin1Char('%'));
  return out;
}

bool AddMatchCondition(WhereClause& w, const db::Dialect& dialect, const QString& column, const MatchValue& value,
                       QString* error) {
  if (!hasValue(value)) return true;
  if (!IsColumnName(column)) return refuse(error, QStringLiteral("Not a column name: ") + column.left(64));
  AddWhereJoiner(w);
  if (value.kind == MatchValue::Kind::List) {
    w.text += QStringLiteral(" ( ");
    for (qsizetype i = 0; i < value.list.size(); ++i) {
      if (i > 0) w.text += QStringLiteral(" OR ");
      // List items go through LIKE even without "*". The brackets keep the ORs together beside the
      // ANDs of other conditions.
      singleCondition(w, dialect, column, value.list.at(i), true);
    }
    w.text += QStringLiteral(" ) ");
    return true;
  }
  const auto like = Release().MatchesWithLike;
  // When the release supplies its own rule, that rule picks LIKE or equality; otherwise the
  // presence of "*" does.
  singleCondition(w, dialect, column, value.text, like ? like(value.text) : value.text.contains(QLatin1Char('*')));
  return true;
}

bool AddExistsCondition(WhereClause& w, const QString& subquery, const MatchValue& value, QString* error) {
  if (!hasValue(value)) return true;
  const QString s = subquery.trimmed();
  static const QRegularExpression forbidden(QStringLiteral("[;'\"]|--|/\\*"));
  if (!s.startsWith(QStringLiteral("select "), Qt::CaseInsensitive) || forbidden.match(s).hasMatch())
    return refuse(error, QStringLiteral("Refused subquery: ") + s.left(80));
  // Repeats the whole subquery for each value, since every EXISTS takes one bound value: two
  // values give ( EXISTS ( s ?) OR EXISTS ( s ?) ).
  auto one = [&](const QString& v) {
    w.text += QStringLiteral("EXISTS ( ") + s + QStringLiteral(" ?)");
    w.values << WildcardToLike(v);
  };
  AddWhereJoiner(w);
  if (value.kind == MatchValue::Kind::List) {
    w.text += QStringLiteral(" ( ");
    for (qsizetype i = 0; i < value.list.size(); ++i) {
      if (i > 0) w.text += QStringLiteral(" OR ");
      one(value.list.at(i));
    }
    w.text += QStringLiteral(" ) ");
    return true;
  }
  one(value.text);
  return true;
}

bool AddNameCondition(WhereClause& w, const db::Dialect& dialect, const QString& stem,
                      const std::optional<QString>& name, QString* error, ServerLog* log) {
  if (!name || name->isEmpty()) return true;
  const PersonNameParts parts = SplitPersonName(name, log);
  const struct {
    const char* suffix;
    const QString& part;
  } columns[] = {{"_last", parts.last}, {"_first", parts.first}, {"_middle", parts.middle}};
  // Empty parts drop out in AddMatchCondition: "ROE^ANNA" gives conditions on _last and _first
  // only. Title and extra are not matched.
  for (const auto& c : columns)
    if (!AddMatchCondition(w, dialect, stem + QLatin1String(c.suffix), MatchValue::of(c.part), error)) return false;
  return true;
}

bool AddDateRangeCondition(WhereClause& w, const QString& column, const std::optional<DateRange>& range,
                           QString* error) {
  if (!range) return true;
  if (!IsColumnName(column)) return refuse(error, QStringLiteral("Not a column name: ") + column.left(64));
  AddWhereJoiner(w);
  w.text += column + QStringLiteral(" >= ? AND ") + column + QStringLiteral(" <= ?");
  w.values << range->low.value_or(QDate(1800, 1, 1)) << range->high.value_or(QDate(2200, 1, 1));
  return true;
}

bool SplitMultiValue(MatchValue& value, QString* error) {
  if (value.kind != MatchValue::Kind::Text || !value.text.contains(QLatin1Char('\\'))) return true;
  QStringList pieces;
  for (const QString& piece : value.text.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    // Tested before the append, so 100 pieces pass and the 101st non-empty one fails. The value is
    // replaced only after the loop.
    if (pieces.size() == kMaxMultiValues)
      return refuse(error, QStringLiteral("More than %1 values in one attribute.").arg(kMaxMultiValues));
    pieces << piece;
  }
  value = MatchValue::ofList(pieces);
  return true;
}

}  // namespace tavren::server::Utilities
