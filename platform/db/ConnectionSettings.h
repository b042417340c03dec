#pragma once
// Where the suite's databases live. The connection file "DBServer.txt" in the configuration
// folder holds one connection string on its first line, fields "key=value" separated by ";".
// The first four fields keep their order (provider, server, user, password), as the host
// program object reads them by position. Without the file every program runs on the embedded
// default: one SQLite file per logical database under <data dir>/db.
//
//   Provider=QPSQL;Server=dbhost;uid=pacs;pwd=secret;Database=tavren;Port=5432
//   Provider=SQLite;Data Source=/srv/tavren/db
//
// The password is never part of describe() and never logged.

#include <QString>

#include <optional>

namespace tavren::db {

enum class Backend { SQLite, PostgreSQL, ODBC };

struct ConnectionSettings {
  Backend backend = Backend::SQLite;
  QString provider;   // as written in the file
  QString host;       // server name, address, or (PostgreSQL) a socket folder
  int port = 0;       // 0: the driver's default
  QString user;
  QString password;
  QString database;   // PostgreSQL database / ODBC data source
  QString directory;  // SQLite: the folder of the <NAME>.sqlite files
  // Logical database that unqualified table names refer to (the original's "USE DICOM").
  QString defaultDatabase = QStringLiteral("DICOM");

  // Text safe for a log: provider and server, never the password.
  QString describe() const;
  // The embedded default: SQLite files under <data dir>/db.
  static ConnectionSettings embeddedDefault();
};

// Parses one connection string. Keys are compared without regard to case; unknown keys are
// ignored. Nothing (with a reason) for an unknown provider or a malformed field.
std::optional<ConnectionSettings> parseConnectionString(const QString& text,
                                                        QString* error = nullptr);

// Reads the first line of <config dir>/<fileName>. A missing file gives the embedded default.
// A file holding a password that others may read is narrowed to mode 0600 (a warning says so).
std::optional<ConnectionSettings> readConnectionFile(const QString& fileName = QStringLiteral("DBServer.txt"),
                                                     QString* error = nullptr,
                                                     QString* warning = nullptr);

}  // namespace tavren::db
