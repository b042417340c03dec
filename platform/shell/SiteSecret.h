#pragma once
// Site secrets: passwords that guard parts of the suite for the whole site, kept as salted hashes
// in the DICOM database's Settings rows (Name, Value), never in clear text and never logged. A
// secret with no row yet has its built-in default. The client's Settings window and every
// program that acts as its administrator (the shell's --add-user, pacstool's administrator verbs)
// check the administrator password here, so that one setting guards them all.

#include <QString>

namespace tavren::db {
class Connection;
}

namespace tavren::shell {

// The Settings row of the administrator password of the client's Settings window, and its
// built-in default.
inline constexpr const char* kAdminSecretName = "Admin Password";
inline constexpr const char* kAdminSecretDefault = "864";

// Whether Candidate is the secret: its stored hash when the row exists, else DefaultSecret.
// Without a connection (or without the Settings table) the default holds; a connection to a
// database that cannot be reached matches nothing.
bool secretMatches(db::Connection* connection, const QString& name, const QString& defaultSecret,
                   const QString& candidate);
// Whether the secret has its own Settings row.
bool secretIsSet(db::Connection* connection, const QString& name);
// Stores the hash of Password as the secret.
bool setSecret(db::Connection& connection, const QString& name, const QString& password, QString* error);

bool adminPasswordMatches(db::Connection* connection, const QString& candidate);
// Whether the administrator password is still the built-in one (no row, or a row of that same
// password), and the line that says so and how to change it.
bool adminPasswordIsDefault(db::Connection* connection);
QString adminPasswordDefaultNotice();

}  // namespace tavren::shell
