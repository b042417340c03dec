/*
 * Replaces one stored picture by deleting its row and inserting a new one, both inside a single
 * transaction on the given connection. Any failure returns early without a commit, and its text
 * goes to error when that pointer is not null.
 */
#include "DbImages.h"

#include <QDateTime>

namespace tavren::client {

bool StoreDbImage(db::Connection& connection, const QString& tableName, const QString& fieldName, const QString& key,
                  const QByteArray& picture, QString* error) {
  const QString table = connection.dialect().table(QStringLiteral("build_file"), QStringLiteral("tbDBImage"));
  db::Transaction t(connection);
  if (!t.active()) {
    if (error) *error = QStringLiteral("The picture could not be stored: no transaction.");
    return false;
  }
  const db::Statement steps[] = {
      db::Statement(QStringLiteral("DELETE FROM %1 WHERE TableName = ? AND FieldName = ? AND IDKEY = ?").arg(table),
                    {tableName, fieldName, key}),
      db::Statement(QStringLiteral("INSERT INTO %1 (DBImage, TransDate, TableName, FieldName, IDKEY, imgnote) "
                                   "VALUES (?, ?, ?, ?, ?, ?)")
                        .arg(table),
                    {picture, QDateTime::currentDateTime(), tableName, fieldName, key, QStringLiteral("Image")})};
  // The delete has to run first: it matches on the same three values the insert writes, so run
  // second it would remove the new row as well.
  for (const db::Statement& s : steps) {
    db::Cursor c = connection.exec(s);
    if (!c.ok()) {
      if (error) *error = c.error();
      return false;
    }
  }
  if (!t.commit()) {
    if (error) *error = QStringLiteral("The picture could not be stored.");
    return false;
  }
  return true;
}

}  // namespace tavren::client
