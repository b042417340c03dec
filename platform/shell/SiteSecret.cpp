/*
 * Keeps named site secrets as password hashes in the Settings table of the DICOM database, one
 * name to a value, and checks candidates against them. A stored row takes precedence over the
 * built-in default, which is compared when there is no connection or no row for the name. The
 * administrator password is one such secret, handled by thin wrappers.
 */
#include "SiteSecret.h"

#include "UserStore.h"

#include "platform/db/Connection.h"

namespace tavren::shell {

namespace {

QString secretTable(const db::Connection& c) {
  return c.dialect().table(QStringLiteral("DICOM"), QStringLiteral("Settings"));
}

// Compares without stopping at the first difference.
bool sameSecretText(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8(), y = b.toUtf8();
  // Unequal lengths set diff at the start, so "ab" against "abc" fails although the loop finds its
  // two bytes equal.
  unsigned char diff = x.size() == y.size() ? 0 : 1;
  for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ (i < y.size() ? y[i] : 0));
  return diff == 0;
}

}  // namespace

bool secretMatches(db::Connection* connection, const QString& name, const QString& defaultSecret,
                   const QString& candidate) {
  // Refused before any lookup, so an empty candidate cannot match even an empty default.
  if (candidate.isEmpty()) return false;
  if (connection) {
    // A database that cannot be reached cannot say whether the site set its own secret: the
    // built-in one must not open the door then.
    if (!connection->ensureOpen()) return false;
    auto row = connection->exec(
        db::Statement(QStringLiteral("SELECT Value FROM %1 WHERE Name = ?").arg(secretTable(*connection)), {name}));
    if (row.ok() && row.next()) return verifyPassword(candidate, row.text(QStringLiteral("Value")));
  }
  return sameSecretText(candidate, defaultSecret);
}

// False also covers a missing or unopened connection, so it does not prove that the built-in
// secret applies.
bool secretIsSet(db::Connection* connection, const QString& name) {
  if (!connection || !connection->ensureOpen()) return false;
  auto row = connection->exec(
      db::Statement(QStringLiteral("SELECT Value FROM %1 WHERE Name = ?").arg(secretTable(*connection)), {name}));
  return row.ok() && row.next();
}

bool setSecret(db::Connection& connection, const QString& name, const QString& password, QString* error) {
  const QString table = secretTable(connection);
  const QString hash = hashPassword(password);
  auto found = connection.exec(db::Statement(QStringLiteral("SELECT ID FROM %1 WHERE Name = ?").arg(table), {name}));
  if (!found.ok()) {
    if (error) *error = found.error();
    return false;
  }
  const bool exists = found.next();
  // Lets go of the SELECT's result before the same connection writes to that table.
  found = {};
  auto done = connection.exec(
      exists ? db::Statement(QStringLiteral("UPDATE %1 SET Value = ? WHERE Name = ?").arg(table), {hash, name})
             : db::Statement(QStringLiteral("INSERT INTO %1 (Name, Value) VALUES (?, ?)").arg(table), {name, hash}));
  if (!done.ok()) {
    if (error) *error = done.error();
    return false;
  }
  return true;
}

bool adminPasswordMatches(db::Connection* connection, const QString& candidate) {
  return secretMatches(connection, QLatin1String(kAdminSecretName), QLatin1String(kAdminSecretDefault), candidate);
}

// Runs the built-in password through the normal check, so it is also true when the site stored
// that same password itself.
bool adminPasswordIsDefault(db::Connection* connection) {
  return adminPasswordMatches(connection, QLatin1String(kAdminSecretDefault));
}

QString adminPasswordDefaultNotice() {
  return QStringLiteral(
      "The administrator password is still the built-in one; set another with "
      "pacstool --user CODE passwd admin.");
}

}  // namespace tavren::shell
