/*
 * Brings a component's schema up to date and keeps its version number in the SchemaVersion table.
 * runMigrations takes the schema lock, reads the recorded version and applies each newer step in a
 * transaction of its own, together with the new version number. The steps work through
 * MigrationContext, whose methods look in the database's catalog before they change anything, add
 * a log line and keep the error text that ends up in the result.
 */
#include "Migrations.h"

#include <algorithm>

namespace tavren::db {

// Compares as whole numbers, so "9" comes before "10", which a text comparison would reverse. Text
// that is not a whole number counts as 0: "" equals "0", and "9.1" comes before "9".
int compareVersions(const QString& a, const QString& b) {
  bool okA = false, okB = false;
  const qlonglong va = a.trimmed().toLongLong(&okA);
  const qlonglong vb = b.trimmed().toLongLong(&okB);
  const qlonglong x = okA ? va : 0, y = okB ? vb : 0;
  return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

// True when the query gives at least one row. A failed query gives false as well; the two differ
// only in *error, which is set if the caller passed one.
bool catalogHas(Connection& c, const Statement& s, QString* error) {
  Cursor cur = c.exec(s);
  if (!cur.ok()) {
    if (error) *error = cur.error();
    return false;
  }
  return cur.next();
}

}  // namespace

// On PostgreSQL a logical database is a schema, and unquoted names are stored in lower case, so
// the bound names are lowered to match. SQLite keeps the spelling a table was created with, so
// there both sides are lowered.
bool MigrationContext::tableExists(const QString& name) {
  if (connection_.backend() == Backend::PostgreSQL)
    return catalogHas(connection_,
                      Statement("SELECT 1 FROM information_schema.tables WHERE table_schema = ? AND table_name = ?",
                                {database_.toLower(), name.toLower()}),
                      nullptr);
  return catalogHas(connection_,
                    Statement(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type IN ('table', 'view') "
                                             "AND lower(name) = lower(?)")
                                  .arg(database_),
                              {name}),
                    nullptr);
}

bool MigrationContext::columnExists(const QString& tableName, const QString& column) {
  if (connection_.backend() == Backend::PostgreSQL)
    return catalogHas(connection_,
                      Statement("SELECT 1 FROM information_schema.columns WHERE table_schema = ? AND table_name = ? "
                                "AND column_name = ?",
                                {database_.toLower(), tableName.toLower(), column.toLower()}),
                      nullptr);
  if (!Connection::isIdentifier(tableName)) return false;
  Cursor cur = connection_.exec(Statement(QStringLiteral("PRAGMA %1.table_info(%2)").arg(database_, tableName)));
  while (cur.next())
    if (cur.text(QStringLiteral("name")).compare(column, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Looks for the name alone, not for the table or columns. Index names must therefore differ across
// all tables of a database: a second table's index under a used name would be reported as present
// and not be made.
bool MigrationContext::indexExists(const QString& index) {
  if (connection_.backend() == Backend::PostgreSQL)
    return catalogHas(connection_,
                      Statement("SELECT 1 FROM pg_indexes WHERE schemaname = ? AND indexname = ?",
                                {database_.toLower(), index.toLower()}),
                      nullptr);
  return catalogHas(connection_,
                    Statement(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = 'index' "
                                             "AND lower(name) = lower(?)")
                                  .arg(database_),
                              {index}),
                    nullptr);
}

bool MigrationContext::exec(const Statement& statement) {
  Cursor cur = connection_.exec(statement);
  if (!cur.ok()) {
    // Keeps the database's message and the first 200 characters of the statement; bound values are
    // not part of the text.
    error_ = cur.error() + QStringLiteral(" (") + statement.sql.left(200) + QLatin1Char(')');
    return false;
  }
  return true;
}

// The columns of a table that is present are not compared with the ones asked for. Columns that an
// older table may lack need an addColumn each.
MigrationContext::Outcome MigrationContext::createTable(const QString& name, const QString& columns) {
  if (tableExists(name)) {
    log_ << QStringLiteral("Table %1 present").arg(name);
    return Outcome::Present;
  }
  if (!exec(Statement(QStringLiteral("CREATE TABLE %1 (%2)").arg(table(name), columns)))) return Outcome::Failed;
  log_ << QStringLiteral("Created table %1").arg(name);
  return Outcome::Added;
}

MigrationContext::Outcome MigrationContext::addColumn(const QString& tableName, const QString& column,
                                                      const QString& type) {
  if (columnExists(tableName, column)) {
    log_ << QStringLiteral("Column %1.%2 present").arg(tableName, column);
    return Outcome::Present;
  }
  if (!exec(Statement(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table(tableName), column, type))))
    return Outcome::Failed;
  log_ << QStringLiteral("Added column %1.%2").arg(tableName, column);
  return Outcome::Added;
}

MigrationContext::Outcome MigrationContext::createIndex(const QString& index, const QString& tableName,
                                                        const QStringList& columns, bool unique) {
  if (indexExists(index)) {
    log_ << QStringLiteral("Index %1 present").arg(index);
    return Outcome::Present;
  }
  if (!exec(Statement(dialect().createIndex(database_, index, tableName, columns, unique)))) return Outcome::Failed;
  log_ << QStringLiteral("Created index %1").arg(index);
  return Outcome::Added;
}

MigrationContext::Outcome MigrationContext::widenColumn(const QString& tableName, const QString& column, int width) {
  const QString name = tableName + QLatin1Char('.') + column;
  // SQLite does not enforce the length in a column's type, so there is nothing to widen; the
  // column only has to exist.
  if (connection_.backend() != Backend::PostgreSQL) {
    if (!columnExists(tableName, column)) {
      fail(QStringLiteral("Missing column %1.%2").arg(database_, name));
      return Outcome::Failed;
    }
    log_ << QStringLiteral("Column %1 present").arg(name);
    return Outcome::Present;
  }
  Cursor cur = connection_.exec(
      Statement("SELECT character_maximum_length FROM information_schema.columns WHERE table_schema = ? "
                "AND table_name = ? AND column_name = ?",
                {database_.toLower(), tableName.toLower(), column.toLower()}));
  if (!cur.ok()) {
    fail(cur.error());
    return Outcome::Failed;
  }
  if (!cur.next()) {
    fail(QStringLiteral("Missing column %1.%2").arg(database_, name));
    return Outcome::Failed;
  }
  const QVariant length = cur.value(0);
  // A NULL length means a type without a limit. Columns are never narrowed: with width 64 a
  // varchar(16) is altered, while a varchar(100) is left alone.
  if (length.isNull() || length.toInt() >= width) {
    log_ << QStringLiteral("Column %1 present").arg(name);
    return Outcome::Present;
  }
  // Lets go of the catalog query's result before the ALTER runs on the same connection.
  cur = {};
  if (!exec(Statement(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3")
                          .arg(table(tableName), column, dialect().type(ColumnType::Text, width)))))
    return Outcome::Failed;
  log_ << QStringLiteral("Widened column %1 to %2").arg(name).arg(width);
  return Outcome::Added;
}

namespace {

QString versionTable(Connection& c, const QString& database) {
  return c.dialect().table(database, QStringLiteral("SchemaVersion"));
}

bool ensureVersionTable(Connection& c, const QString& database, QString* error) {
  MigrationContext ctx(c, database);
  if (ctx.createTable(QStringLiteral("SchemaVersion"),
                      QStringLiteral("Component varchar(64) NOT NULL, Version integer NOT NULL")) ==
      MigrationContext::Outcome::Failed) {
    *error = ctx.error();
    return false;
  }
  // The upsert in runMigrations names Component as its conflict key and needs this unique index;
  // it also keeps each component to one row.
  if (ctx.createIndex(QStringLiteral("ux_SchemaVersion_Component"), QStringLiteral("SchemaVersion"),
                      {QStringLiteral("Component")}, true) == MigrationContext::Outcome::Failed) {
    *error = ctx.error();
    return false;
  }
  return true;
}

// Gives -1 when the query fails and 0 when the component has no row yet, so a caller can tell an
// error from a fresh database.
int readVersion(Connection& c, const QString& database, const QString& component, QString* error) {
  Cursor cur = c.exec(Statement(
      QStringLiteral("SELECT Version FROM %1 WHERE Component = ?").arg(versionTable(c, database)), {component}));
  if (!cur.ok()) {
    if (error) *error = cur.error();
    return -1;
  }
  return cur.next() ? cur.value(0).toInt() : 0;
}

}  // namespace

// Takes no lock and creates nothing. A failed read also returns 0, so a caller that has to tell it
// from "never migrated" must pass error and look at it.
int schemaVersion(Connection& connection, const QString& component, QString* error) {
  const QString database = connection.settings().defaultDatabase;
  MigrationContext ctx(connection, database);
  if (!ctx.tableExists(QStringLiteral("SchemaVersion"))) return 0;
  return std::max(0, readVersion(connection, database, component, error));
}

MigrationResult runMigrations(Connection& connection, const QString& component, const QString& database,
                              const std::vector<Migration>& migrations) {
  MigrationResult result;
  // Programs starting together on one database take turns: the first brings the schema up,
  // the next finds its version recorded and has nothing left to do.
  SchemaLock lock(connection);
  if (!lock.held()) {
    result.error = lock.error();
    return result;
  }
  // Versions are kept in the connection's default database, not in the one being migrated;
  // schemaVersion reads from the same place, and the two must stay in step.
  const QString versionDb = connection.settings().defaultDatabase;
  if (!ensureVersionTable(connection, versionDb, &result.error)) return result;
  const int from = readVersion(connection, versionDb, component, &result.error);
  if (from < 0) return result;
  result.fromVersion = result.toVersion = from;

  std::vector<const Migration*> ordered;
  for (const Migration& m : migrations) ordered.push_back(&m);
  // Sorts pointers, as the caller's list is const; the list may come in any order.
  std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->version < b->version; });

  for (const Migration* m : ordered) {
    // Compares with toVersion, which moves up as steps succeed: from version 2, steps 1 and 2 are
    // skipped and 3 and 4 run. Of two steps with the same number only one would run.
    if (m->version <= result.toVersion) continue;
    if (!connection.transaction()) {
      result.error = QStringLiteral("Cannot start a transaction for migration %1").arg(m->version);
      return result;
    }
    MigrationContext ctx(connection, database);
    bool ok = m->apply(ctx);
    if (ok) {
      // Written in the step's own transaction, so the schema change and its version number are
      // committed together or not at all. The bound values follow the order of the column list:
      // Component, then Version.
      const QString upsert = connection.dialect().upsert(versionTable(connection, versionDb),
                                                         {QStringLiteral("Component")},
                                                         {QStringLiteral("Component"), QStringLiteral("Version")},
                                                         {QStringLiteral("Version")});
      ok = ctx.exec(Statement(upsert, {component, m->version}));
    }
    if (ok && !connection.commit()) {
      ctx.fail(QStringLiteral("Commit failed"));
      ok = false;
    }
    // Copied before the failure check, so the log of a failed step is kept too, although the
    // changes it reports are rolled back.
    for (const QString& line : ctx.log()) result.log << line;
    if (!ok) {
      // Undoes this step only. Earlier steps are committed already, and toVersion still names the
      // last of them, so the next run resumes at the failed one.
      connection.rollback();
      result.error = QStringLiteral("Migration %1 (%2) of %3 failed: %4")
                         .arg(m->version)
                         .arg(m->description, component, ctx.error().isEmpty() ? QStringLiteral("step refused")
                                                                                : ctx.error());
      return result;
    }
    result.log << QStringLiteral("%1 version %2: %3").arg(component).arg(m->version).arg(m->description);
    result.toVersion = m->version;
  }
  result.ok = true;
  return result;
}

}  // namespace tavren::db
