/*
 * Turns a browse's configuration into SQL for its grid and its edits. loadBrowseView picks the
 * field list out of the ListView rows, Columns probes which columns the table has, Rows runs the
 * capped grid query and Save writes the edits in one transaction. Nothing is kept between calls;
 * the connection is passed in each time. Table, field and key names go into the statements as
 * text, because SQL cannot bind names, while data values are bound.
 */
#include "BrowseStore.h"

#include "InTreeHost.h"

namespace tavren::shell {

namespace {

// "[PatientID]" and "PatientID " name the same field.
QString bareField(QString field) {
  // Trimming comes first because a piece cut from a comma list may have blanks around its
  // brackets, which would hide them from the test. Only a matched pair is taken off: "[ID" keeps
  // its bracket.
  field = field.trimmed();
  if (field.startsWith(QLatin1Char('[')) && field.endsWith(QLatin1Char(']'))) field = field.mid(1, field.size() - 2);
  return field;
}

}  // namespace

// The query selects by view name alone and the loop picks the table, since a stored TableName may
// be spelled T, DB..T or DB.dbo.T for the same table. The lowest ID wins when several rows fit.
std::optional<BrowseView> loadBrowseView(db::Connection& connection, const QString& hostDatabase,
                                         const QString& viewName, const QString& database, const QString& table,
                                         QString* error) {
  auto c = connection.exec(
      db::Statement(QStringLiteral("SELECT TableName, FieldList, FieldSizes FROM %1 WHERE %2 ORDER BY ID")
                        .arg(connection.dialect().table(hostDatabase, QStringLiteral("ListView")),
                             connection.dialect().textEquals(QStringLiteral("ViewName"))),
                    {db::Dialect::textValue(viewName)}));
  if (!c.ok()) {
    if (error) *error = c.error();
    return std::nullopt;
  }
  BrowseView view;
  while (c.next()) {
    // A name that cannot be parsed is skipped like a row for another table and is not an error.
    const auto named = parseTableName(c.text(QStringLiteral("TableName")).trimmed(), hostDatabase);
    if (!named || named->database.compare(database, Qt::CaseInsensitive) != 0 ||
        named->table.compare(table, Qt::CaseInsensitive) != 0)
      continue;
    for (const QString& piece : c.text(QStringLiteral("FieldList")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      const QString field = bareField(piece);
      if (field.isEmpty()) continue;
      if (!db::Connection::isIdentifier(field)) {
        if (error)
          *error = QStringLiteral("The view %1 names the field %2, which cannot be used.").arg(viewName, piece);
        return std::nullopt;
      }
      view.fields << field;
    }
    // A size that is not a number becomes 0.
    for (const QString& size : c.text(QStringLiteral("FieldSizes")).split(QLatin1Char(','), Qt::SkipEmptyParts))
      view.sizes << size.trimmed().toInt();
    break;
  }
  return view;
}

std::optional<QStringList> BrowseStore::Columns(db::Connection& connection, const QString& table, QString* error) {
  // The condition is never true, so no rows are fetched, yet the cursor still describes the
  // columns.
  auto probe = connection.exec(db::Statement(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table)));
  if (!probe.ok()) {
    if (error) *error = probe.error();
    return std::nullopt;
  }
  QStringList columns;
  for (int i = 0; i < probe.columnCount(); ++i) columns << probe.columnName(i);
  return columns;
}

db::Cursor BrowseStore::Rows(db::Connection& connection, const QString& table, const QStringList& fields,
                             const QString& key, const QList<std::pair<QString, QString>>& filters,
                             const QList<std::pair<QString, QString>>& finds) {
  // Both lists grow in step: placeholders are bound by position, so each condition and its value
  // must be added together.
  QStringList where;
  QVariantList values;
  for (const auto& [field, value] : filters) {
    where << field + QStringLiteral(" = ?");
    values << value;
  }
  for (const auto& [field, typed] : finds) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) continue;
    where << connection.dialect().textLike(field);
    // A typed "SMI " is trimmed above and goes on as "SMI*", the star standing for any ending.
    values << db::Dialect::likePattern(text + QLatin1Char('*'));
  }
  QString sql = QStringLiteral("SELECT %1 FROM %2").arg(fields.join(QStringLiteral(", ")), table);
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  // `fields` must not be empty, as its first entry is the order when there is no key. With an
  // order, the limit keeps the first kMaxRows rows of it and not an arbitrary set.
  sql += QStringLiteral(" ORDER BY ") + (key.isEmpty() ? fields.first() : key) + connection.dialect().limit(kMaxRows);
  return connection.exec(db::Statement(sql, values));
}

bool BrowseStore::Save(db::Connection& connection, const QString& table, const QStringList& fields, const QString& key,
                       const QVariantList& deletedKeys, const QList<BrowseRowChange>& changes, QString* error) {
  // Every early return below leaves without a commit, and that is what undoes the statements
  // already run.
  db::Transaction transaction(connection);
  auto run = [&](const db::Statement& s) {
    auto c = connection.exec(s);
    if (!c.ok() && error) *error = c.error();
    return c.ok();
  };
  // Deleting first lets an added row take over a unique value that a deleted row held.
  for (const QVariant& id : deletedKeys)
    if (!run(db::Statement(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, key), {id}))) return false;
  // Built once for all changes: fields A and B give the marks "?, ?" and the sets "A = ?, B = ?".
  QStringList marks, sets;
  for (const QString& f : fields) {
    marks << QStringLiteral("?");
    sets << f + QStringLiteral(" = ?");
  }
  for (const BrowseRowChange& change : changes) {
    // A default-built QVariant is invalid and marks a new row. A key of 0 or an empty string is
    // still valid and leads to the UPDATE.
    if (!change.key.isValid()) {
      if (!run(db::Statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(table, fields.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                             change.values)))
        return false;
    } else {
      // The key's placeholder comes last, after the SET list, so its value is appended to a copy
      // of the row's values.
      QVariantList values = change.values;
      values << change.key;
      if (!run(db::Statement(
              QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(table, sets.join(QStringLiteral(", ")), key),
              values)))
        return false;
    }
  }
  if (!transaction.commit()) {
    if (error) *error = QStringLiteral("The changes could not be committed.");
    return false;
  }
  return true;
}

}  // namespace tavren::shell
