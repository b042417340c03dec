/*
 * Ties the shared secret routines to the client's own database connection and decides which secret
 * a named check is measured against. Only storing a secret takes its connection from the caller.
 */
#include "InstitutionSecret.h"

#include "ClientState.h"

#include "platform/db/Connection.h"
#include "platform/shell/SiteSecret.h"

namespace tavren::client {

bool SecretMatches(const QString& name, const QString& defaultSecret, const QString& candidate) {
  return shell::secretMatches(Client().DBConnection, name, defaultSecret, candidate);
}

bool SetSecret(db::Connection& connection, const QString& name, const QString& password, QString* error) {
  return shell::setSecret(connection, name, password, error);
}

bool SecretIsSet(const QString& name) { return shell::secretIsSet(Client().DBConnection, name); }

bool CheckSecretMatches(const QString& name, const QString& candidate) {
  const QString supervisor = QLatin1String(kSupervisorSecretName);
  // Once the admission override has its own row, that row alone decides and the supervisor
  // password no longer answers for it. Every other name, known or not, falls through to the
  // supervisor password.
  if (name == QLatin1String(kAdmissionSecretName) && SecretIsSet(name))
    return SecretMatches(name, QString(), candidate);
  return SecretMatches(supervisor, QStringLiteral("5073"), candidate);
}

bool AdminPasswordMatches(const QString& candidate) {
  return shell::adminPasswordMatches(Client().DBConnection, candidate);
}

bool AdminPasswordIsDefault() { return shell::adminPasswordIsDefault(Client().DBConnection); }

}  // namespace tavren::client
