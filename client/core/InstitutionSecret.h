#pragma once
// Institution secrets: passwords that guard parts of the client for the whole site, kept as salted
// hashes in the DICOM database's Settings rows (Name, Value), never in clear text and never
// logged. A secret with no row yet has its built-in default.

#include <QString>

namespace tavren::db {
class Connection;
}

namespace tavren::client {

// The Settings row of the administrator password of the Settings window.
inline constexpr const char* kAdminSecretName = "Admin Password";

// Whether Candidate is the secret: its stored hash when the row exists, else DefaultSecret. The
// shared connection is used; without it the default holds (a workstation without its database
// has no institution secrets).
bool SecretMatches(const QString& name, const QString& defaultSecret, const QString& candidate);
// Stores the hash of Password as the secret on that connection.
bool SetSecret(db::Connection& connection, const QString& name, const QString& password, QString* error);

// The administrator password of the Settings window (default "864").
bool AdminPasswordMatches(const QString& candidate);

}  // namespace tavren::client
