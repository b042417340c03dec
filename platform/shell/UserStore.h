#pragma once
// The outside databases the workstation shell stand-in logs users in from, and its users.
//
// Fixture schemas made on first run, as versioned migrations (SQLite or PostgreSQL):
//   password:     tbPasswordMaster (employee names), tbPasswordMain (department rows with the
//                 right code and the password hash)
//   build_file:   tbCoDoctor, tbcospecialization
//   patient_data: tbmaster, tbcashpatient, tbpatient, tboutpatient, tbhospitalinfo,
//                 tbdbimage (patient pictures)
//   Host:         the host framework's ListView (browse-grid definitions), ModuleSettings,
//                 Options and WindowSettings
// Later parts of the suite add their own columns and tables through their own migrations.
//
// Passwords are kept only as salted PBKDF2-SHA256 hashes ("pbkdf2-sha256$iterations$salt$hash",
// salt and hash in base64); there is no built-in user and no built-in password.

#include "platform/db/Connection.h"
#include "platform/db/Migrations.h"

#include <QString>
#include <QStringList>

namespace tavren::shell {

// The logical databases of the shell's connection.
QStringList shellDatabases();

// The logical database of the host framework's own tables.
QString hostDatabase();
bool migrateHostDatabase(db::Connection& connection, QString* error);

// Makes (or completes) the DICOM database and the fixture schemas.
bool migrateShellDatabases(db::Connection& connection, QString* error);

// The PBKDF2 rounds of new hashes (120000; tests lower it, never below 1000). Stored hashes keep
// their own count.
void setHashIterations(int iterations);
// PBKDF2 with HMAC-SHA256 (RFC 8018): the key of `length` bytes the stored hashes hold.
QByteArray derivePasswordKey(const QByteArray& password, const QByteArray& salt, int iterations, qsizetype length);
QString hashPassword(const QString& password, int iterations = 0);
bool verifyPassword(const QString& password, const QString& stored);

struct NewUser {
  QString code = QString();  // employee code, the login name
  QString name = QString();  // "LAST^FIRST^MIDDLE"
  QString department = QStringLiteral("IMG");
  QString rightCode = QString();
  // When set, the doctor row (build_file.tbCoDoctor) of this ID is made or updated as an active
  // radiologist linked to the user: the client treats a user with a doctor row as a doctor. A row
  // that is there keeps its name (a name that differs is refused) unless it is the user's own.
  QString doctorId = QString();
};

// Adds the user (or gives an existing one a new password and name).
bool addUser(db::Connection& connection, const NewUser& user, const QString& password, QString* error);
int userCount(db::Connection& connection);

struct UserRecord {
  QString employeeCode;
  QString employeeName;  // "LAST, FIRST MIDDLE"
  QString companyName;   // first row of patient_data.tbhospitalinfo
};

// The user when the code and password are right; nothing otherwise (the reason says which
// step failed, never the password).
std::optional<UserRecord> checkUser(db::Connection& connection, const QString& code, const QString& password,
                                    QString* error);

}  // namespace tavren::shell
