#include "InstitutionSecret.h"

#include "ClientState.h"

#include "platform/db/Connection.h"
#include "platform/shell/UserStore.h"

namespace tavren::client {

namespace {

QString settingsTable(const db::Connection& c) { return c.dialect().table(QStringLiteral("DICOM"), QStringLiteral("Settings")); }

// Compares without stopping at the first difference.
bool sameText(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8(), y = b.toUtf8();
  unsigned char diff = x.size() == y.size() ? 0 : 1;
  for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ (i < y.size() ? y[i] : 0));
  return diff == 0;
}

}  // namespace

bool SecretMatches(const QString& name, const QString& defaultSecret, const QString& candidate) {
  if (candidate.isEmpty()) return false;
  db::Connection* c = Client().DBConnection;
  if (c && c->isOpen()) {
    auto row = c->exec(db::Statement(QStringLiteral("SELECT Value FROM %1 WHERE Name = ?").arg(settingsTable(*c)), {name}));
    if (row.ok() && row.next()) return shell::verifyPassword(candidate, row.text(QStringLiteral("Value")));
  }
  return sameText(candidate, defaultSecret);
}

bool SetSecret(db::Connection& connection, const QString& name, const QString& password, QString* error) {
  const QString table = settingsTable(connection);
  const QString hash = shell::hashPassword(password);
  auto found = connection.exec(db::Statement(QStringLiteral("SELECT ID FROM %1 WHERE Name = ?").arg(table), {name}));
  if (!found.ok()) {
    if (error) *error = found.error();
    return false;
  }
  const bool exists = found.next();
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

bool SecretIsSet(const QString& name) {
  db::Connection* c = Client().DBConnection;
  if (!c || !c->isOpen()) return false;
  auto row = c->exec(db::Statement(QStringLiteral("SELECT Value FROM %1 WHERE Name = ?").arg(settingsTable(*c)), {name}));
  return row.ok() && row.next();
}

bool CheckSecretMatches(const QString& name, const QString& candidate) {
  const QString supervisor = QLatin1String(kSupervisorSecretName);
  if (name == QLatin1String(kAdmissionSecretName) && SecretIsSet(name)) return SecretMatches(name, QString(), candidate);
  return SecretMatches(supervisor, QStringLiteral("5073"), candidate);
}

bool AdminPasswordMatches(const QString& candidate) {
  return SecretMatches(QLatin1String(kAdminSecretName), QStringLiteral("864"), candidate);
}

}  // namespace tavren::client
