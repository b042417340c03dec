#pragma once
// Versioned schema changes. Each owner of tables (the DICOM database core, result entry, the
// worklist, ...) keeps its own numbered list of migrations under a component name; the table
// SchemaVersion of the default logical database records how far each component has come.
// A migration runs inside one transaction, checks before it changes (so a database that
// already holds part of a change is completed, not broken), and its version is recorded in
// the same transaction, only after every step succeeded. Versions compare as numbers.
// Every run holds the database-wide schema lock (Connection::lockSchema), so programs that
// start together on one database do not race on its schema.

#include "Connection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tavren::db {

// "10" is newer than "9": versions compare as numbers; text that is not a number counts as 0.
// Negative when a is older than b, 0 when equal, positive when newer.
int compareVersions(const QString& a, const QString& b);

// The steps a migration uses. Every helper checks first and says what it found.
class MigrationContext {
 public:
  enum class Outcome { Added, Present, Failed };

  MigrationContext(Connection& connection, QString database)
      : connection_(connection), database_(std::move(database)) {}

  Connection& connection() { return connection_; }
  const Dialect& dialect() const { return connection_.dialect(); }
  const QString& database() const { return database_; }
  // database.name
  QString table(const QString& name) const { return dialect().table(database_, name); }

  bool tableExists(const QString& name);
  bool columnExists(const QString& tableName, const QString& column);
  bool indexExists(const QString& index);

  // CREATE TABLE when missing; columns is the text between the parentheses.
  Outcome createTable(const QString& name, const QString& columns);
  Outcome addColumn(const QString& tableName, const QString& column, const QString& type);
  Outcome createIndex(const QString& index, const QString& tableName, const QStringList& columns,
                      bool unique = false);
  // Widens a text column to hold at least `width` characters; never narrows. A column without
  // a width (or SQLite, which holds none) is Present; a missing column fails.
  Outcome widenColumn(const QString& tableName, const QString& column, int width);
  // Runs a statement; a failure fails the migration.
  bool exec(const Statement& statement);

  // What the migration did, line by line ("Added StudyTable.SendStatus", ...).
  QStringList& log() { return log_; }
  const QString& error() const { return error_; }
  void fail(const QString& error) { error_ = error; }

 private:
  Connection& connection_;
  QString database_;
  QStringList log_;
  QString error_;
};

struct Migration {
  int version = 0;
  QString description;
  std::function<bool(MigrationContext&)> apply;  // false (with ctx.fail) stops the run
};

struct MigrationResult {
  bool ok = false;
  int fromVersion = 0;
  int toVersion = 0;
  QStringList log;
  QString error;
};

// The version recorded for a component (0 when none).
int schemaVersion(Connection& connection, const QString& component, QString* error = nullptr);

// Brings the component of the given logical database to its newest version.
MigrationResult runMigrations(Connection& connection, const QString& component, const QString& database,
                              const std::vector<Migration>& migrations);

}  // namespace tavren::db
