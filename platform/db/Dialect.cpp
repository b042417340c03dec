/*
 * Builds the pieces of SQL text that differ between backends; nothing here runs a statement.
 * Column names and expressions are pasted in as given, while compared values stay "?" for the
 * caller to bind. Several methods work in pairs, one making the SQL and the other preparing its
 * value: keyEquals with keyValue, textLike with likePattern, and textKey or personNameKey with
 * keyRange. The output depends on the backend and, for PostgreSQL text comparison, on the
 * case-folding collation.
 */
#include "Dialect.h"

namespace tavren::db {

namespace {
bool isPg(Backend b) { return b == Backend::PostgreSQL; }
}  // namespace

QString Dialect::table(const QString& database, const QString& name) const {
  if (database.isEmpty()) return name;
  return (isPg(backend_) ? database.toLower() : database) + QLatin1Char('.') + name;
}

// PostgreSQL folds unquoted names to lower case but takes quoted ones literally, so the name is
// lowered first to match tables created without quotes. An inner quote is doubled: a"b becomes
// "a""b".
QString Dialect::quoteIdentifier(const QString& name) const {
  QString n = isPg(backend_) ? name.toLower() : name;
  n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + n + QLatin1Char('"');
}

// A negative count becomes 0 and returns no rows; SQLite would read a negative LIMIT as no limit
// at all.
QString Dialect::limit(int rows) const { return QStringLiteral(" LIMIT %1").arg(rows < 0 ? 0 : rows); }

// With "||" a single NULL part makes the whole result NULL, so parts that may be NULL need
// coalesce first.
QString Dialect::concat(const QStringList& parts) const {
  return QLatin1Char('(') + parts.join(QStringLiteral(" || ")) + QLatin1Char(')');
}

QString Dialect::coalesce(const QString& expr, const QString& fallback) const {
  return QStringLiteral("COALESCE(%1, %2)").arg(expr, fallback);
}

QString Dialect::descendingNullsLast(const QString& expr) const {
  // The first sort key is 0 for values and 1 for NULL, which puts the NULL rows last before the
  // values are sorted downwards.
  if (backend_ == Backend::ODBC) return QStringLiteral("CASE WHEN %1 IS NULL THEN 1 ELSE 0 END, %1 DESC").arg(expr);
  return expr + QStringLiteral(" DESC NULLS LAST");
}

QString Dialect::folding(const QString& expr) const {
  if (caseFoldCollation_.isEmpty()) return expr;
  QString name = caseFoldCollation_;
  name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QStringLiteral("%1 COLLATE \"%2\"").arg(expr, name);
}

// Only the column is trimmed in SQL. The bound value must come without trailing spaces
// (textValue), or "Smith " would match nothing.
QString Dialect::textEquals(const QString& column) const {
  if (isPg(backend_))
    return QStringLiteral("UPPER(%1) = UPPER(%2)")
        .arg(folding(QStringLiteral("RTRIM(%1)").arg(column)), folding(QStringLiteral("?")));
  // A data source of another kind (ODBC) has no such function: it keeps the plain form.
  if (backend_ != Backend::SQLite) return QStringLiteral("RTRIM(%1) = ? COLLATE NOCASE").arg(column);
  return QStringLiteral("%1(RTRIM(%2)) = %1(?)").arg(QLatin1String(kCaseFoldFunction), column);
}

QString Dialect::textLike(const QString& column) const {
  // Both sides in upper case, as textEquals compares them: ILIKE lowers them, and a lowered
  // capital sigma at a word's end is the final sigma, which the typed small sigma is not.
  if (isPg(backend_))
    return QStringLiteral("UPPER(%1) LIKE UPPER(%2) ESCAPE '\\'")
        .arg(folding(QStringLiteral("RTRIM(%1)").arg(column)), folding(QStringLiteral("?")));
  if (backend_ != Backend::SQLite) return QStringLiteral("RTRIM(%1) LIKE ? ESCAPE '\\'").arg(column);
  // SQLite's LIKE ignores the case of ASCII letters only: both sides folded, it ignores every
  // script's. The folding keeps "%", "_" and the escape character.
  return QStringLiteral("%1(RTRIM(%2)) LIKE %1(?) ESCAPE '\\'").arg(QLatin1String(kCaseFoldFunction), column);
}

// Joins the three name columns with "^" and strips the separators left at the end: "Doe", "John"
// and NULL give "Doe^John^", then "DOE^JOHN". Without the COALESCE a missing middle name would
// turn the whole key into NULL.
QString Dialect::personNameKey(const QString& stem) const {
  QStringList parts;
  for (const char* suffix : {"_Last", "_First", "_Middle"}) {
    if (!parts.isEmpty()) parts << QStringLiteral("'^'");
    parts << coalesce(stem + QLatin1String(suffix), QStringLiteral("''"));
  }
  const QString key = QStringLiteral("UPPER(RTRIM(%1, '^'))").arg(concat(parts));
  // PostgreSQL orders text by the database's locale, where a range of keys need not hold
  // every name with a given beginning; by code point it does, as SQLite orders it.
  return isPg(backend_) ? key + QStringLiteral(" COLLATE \"C\"") : key;
}

QString Dialect::textKey(const QString& column) const {
  const QString key = QStringLiteral("UPPER(RTRIM(%1))").arg(column);
  return isPg(backend_) ? key + QStringLiteral(" COLLATE \"C\"") : key;
}

// Gives bounds for a prefix search on an upper-case key: "Smi" gives "SMI" and "SMJ", and in code
// point order every key beginning with "SMI" is at least the first and below the second. The upper
// bound is therefore exclusive.
std::optional<std::pair<QString, QString>> Dialect::keyRange(const QString& prefix) {
  if (prefix.isEmpty()) return std::nullopt;
  QString low;
  for (QChar c : prefix) {
    // Outside printable ASCII there is no range, as SQLite's UPPER changes ASCII letters only and
    // the key could differ from the prefix raised here. It also keeps the last character at "~" or
    // below, so adding 1 to it cannot overflow.
    if (c.unicode() < 0x20 || c.unicode() >= 0x7F) return std::nullopt;
    low += c.toUpper();
  }
  QString high = low;
  high.back() = QChar(high.back().unicode() + 1);
  return std::make_pair(low, high);
}

// Strips trailing spaces only, as SQL's RTRIM does to the column; leading spaces stay significant.
QString Dialect::textValue(const QString& value) {
  qsizetype end = value.size();
  while (end > 0 && value.at(end - 1) == QLatin1Char(' ')) --end;
  return value.left(end);
}

QString Dialect::keyEquals(const QString& column) const { return QStringLiteral("TRIM(%1) = ?").arg(column); }

QString Dialect::keyValue(const QString& value) { return value.trimmed(); }

QString Dialect::likePattern(const QString& dicomValue) {
  const QString v = textValue(dicomValue);
  QString out;
  out.reserve(v.size() + 4);
  for (QChar c : v) {
    if (c == QLatin1Char('*')) {
      out += QLatin1Char('%');
    } else {
      // The backslash is escaped too, since textLike declares it as the escape character: "A_1*"
      // becomes "A\_1%", where only the star is a wildcard.
      if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
      out += c;
    }
  }
  return out;
}

// A failed cast on PostgreSQL would abort the whole statement, so the pattern is tested first.
// Eighteen digits always fit a bigint, whose largest value has nineteen. NULL or unsuitable text
// gives 0 there.
QString Dialect::safeInteger(const QString& expr) const {
  if (isPg(backend_))
    return QStringLiteral("(CASE WHEN TRIM(CAST(%1 AS text)) ~ '^[+-]?[0-9]{1,18}$' "
                          "THEN CAST(TRIM(CAST(%1 AS text)) AS bigint) ELSE 0 END)")
        .arg(expr);
  // SQLite's CAST reads the leading number and gives 0 for anything else.
  return QStringLiteral("CAST(%1 AS INTEGER)").arg(expr);
}

// Binds one value per entry of columns, in that order; the update part reads the rejected row
// through "excluded" and needs no further values. A unique index or primary key must cover exactly
// keyColumns, or the database refuses the ON CONFLICT clause.
QString Dialect::upsert(const QString& table, const QStringList& keyColumns, const QStringList& columns,
                        const QStringList& updateColumns) const {
  QStringList marks;
  for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
  QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) ")
                    .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                         keyColumns.join(QStringLiteral(", ")));
  if (updateColumns.isEmpty()) return sql + QStringLiteral("DO NOTHING");
  QStringList sets;
  for (const QString& c : updateColumns) sets << QStringLiteral("%1 = excluded.%1").arg(c);
  return sql + QStringLiteral("DO UPDATE SET ") + sets.join(QStringLiteral(", "));
}

QString Dialect::currentTimestamp() const {
  if (isPg(backend_)) return QStringLiteral("LOCALTIMESTAMP(0)");
  return QStringLiteral("datetime('now', 'localtime')");
}

// The days are an SQL expression, and its parentheses matter: in SQLite "||" binds tighter than
// "-", so "n - 1" would otherwise join 1 with ' days' first. A value of -7 gives the modifier '-7
// days'.
QString Dialect::addDays(const QString& expr, const QString& days) const {
  if (isPg(backend_)) return QStringLiteral("(%1 + (%2) * INTERVAL '1 day')").arg(expr, days);
  return QStringLiteral("datetime(%1, (%2) || ' days')").arg(expr, days);
}

QString Dialect::datePart(const QString& expr) const {
  switch (backend_) {
    case Backend::PostgreSQL: return QStringLiteral("CAST(%1 AS date)").arg(expr);
    case Backend::ODBC: return QStringLiteral("CONVERT(date, %1)").arg(expr);
    case Backend::SQLite: break;
  }
  return QStringLiteral("date(%1)").arg(expr);
}

QString Dialect::dateAndTime(const QString& date, const QString& time) const {
  if (isPg(backend_)) return QStringLiteral("(%1 + %2)").arg(date, time);
  // Both are stored as ISO text, so the joined text sorts as the moment does.
  return QStringLiteral("(%1 || ' ' || %2)").arg(date, time);
}

QString Dialect::timeOfDay(const QString& expr) const {
  switch (backend_) {
    case Backend::PostgreSQL: return QStringLiteral("CAST(%1 AS time)").arg(expr);
    case Backend::ODBC: return QStringLiteral("CONVERT(time(0), %1)").arg(expr);
    case Backend::SQLite: break;
  }
  return QStringLiteral("time(%1)").arg(expr);
}

QString Dialect::type(ColumnType type, int width) const {
  const bool pg = isPg(backend_);
  switch (type) {
    case ColumnType::Text:
      // The width is a real limit on PostgreSQL, which refuses longer text; SQLite accepts the
      // declaration without enforcing it.
      return width > 0 ? QStringLiteral("varchar(%1)").arg(width) : QStringLiteral("text");
    case ColumnType::Integer: return QStringLiteral("integer");
    case ColumnType::BigInt: return QStringLiteral("bigint");
    // SQLite keeps dates as sortable ISO text; a "date" declaration would give the column
    // numeric affinity there.
    case ColumnType::Date: return pg ? QStringLiteral("date") : QStringLiteral("text");
    case ColumnType::Time: return pg ? QStringLiteral("time") : QStringLiteral("text");
    case ColumnType::DateTime: return pg ? QStringLiteral("timestamp") : QStringLiteral("text");
    case ColumnType::Bytes:
      return pg ? QStringLiteral("bytea") : backend_ == Backend::ODBC ? QStringLiteral("varbinary(max)") : QStringLiteral("blob");
  }
  return QStringLiteral("text");
}

// The text already declares the primary key, so the table must not name another. SQLite accepts
// AUTOINCREMENT only after exactly "INTEGER PRIMARY KEY". On PostgreSQL an id inserted explicitly
// does not advance the sequence.
QString Dialect::identityColumn(const QString& name) const {
  if (isPg(backend_)) return name + QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  return name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
}

// IF NOT EXISTS looks at the name alone: an existing index of that name stays as it is even when
// its columns differ, so a changed index needs a new name.
QString Dialect::createIndex(const QString& database, const QString& index, const QString& table,
                             const QStringList& columns, bool unique) const {
  const QString kind = unique ? QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ")
                              : QStringLiteral("CREATE INDEX IF NOT EXISTS ");
  // SQLite names the schema on the index, PostgreSQL on the table.
  if (isPg(backend_))
    return kind + index + QStringLiteral(" ON ") + this->table(database, table) + QLatin1Char('(') +
           columns.join(QStringLiteral(", ")) + QLatin1Char(')');
  return kind + this->table(database, index) + QStringLiteral(" ON ") + table + QLatin1Char('(') +
         columns.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// SQLite has no row locks and would reject the clause; there the write lock taken by
// writeTransaction does this work.
QString Dialect::forUpdate() const {
  return backend_ == Backend::PostgreSQL ? QStringLiteral(" FOR UPDATE") : QString();
}

}  // namespace tavren::db
