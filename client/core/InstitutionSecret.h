#pragma once
// Institution secrets: passwords that guard parts of the client for the whole site, kept as salted
// hashes in the DICOM database's Settings rows (Name, Value), never in clear text and never
// logged. A secret with no row yet has its built-in default.

#include "platform/shell/SiteSecret.h"

#include <QString>

namespace tavren::db {
class Connection;
}

namespace tavren::client {

// The Settings row of the administrator password of the Settings window.
inline constexpr const char* kAdminSecretName = shell::kAdminSecretName;
// The supervisor password of the password check (default "5073"), and the code that overrides the
// search window's admission rule: while that one has no row, the supervisor password answers.
inline constexpr const char* kSupervisorSecretName = "Supervisor Password";
inline constexpr const char* kAdmissionSecretName = "Admission Override Password";

// Whether Candidate is the secret: its stored hash when the row exists, else DefaultSecret. The
// shared connection is used; without it the default holds (a workstation without its database
// has no institution secrets).
bool SecretMatches(const QString& name, const QString& defaultSecret, const QString& candidate);
// Stores the hash of Password as the secret on that connection.
bool SetSecret(db::Connection& connection, const QString& name, const QString& password, QString* error);

// The administrator password of the Settings window (default "864").
bool AdminPasswordMatches(const QString& candidate);
// Whether that password is still the built-in one.
bool AdminPasswordIsDefault();
// Whether the secret has its own Settings row.
bool SecretIsSet(const QString& name);
// The password check's secrets by name: the supervisor password, the admission override (the
// supervisor password while unset); an empty or unknown name is the supervisor password.
bool CheckSecretMatches(const QString& name, const QString& candidate);

}  // namespace tavren::client
