#pragma once
// One connection to the suite's databases, by logical database name ("DICOM", "PACS", ...).
//
// A logical name is one database whatever its spelling ("Patient_Data", "PATIENT_DATA").
// SQLite (embedded default): each logical database is the file <directory>/<NAME>.sqlite
// (capitals), attached to one connection, so "DICOM.StudyTable" and "PACS.tblExam" meet in
// one statement; WAL and a busy timeout let several programs share the files. Beyond the
// library's limit of attached files, a database is attached when a statement names it.
// PostgreSQL: one database, one schema per logical name (lower case).
// Unqualified table names refer to the default logical database (settings.defaultDatabase).
//
// Values are always bound ("?" placeholders). Dates, times and timestamps are bound as typed
// values (QDate, QTime, QDateTime) and stored sortable: ISO text in SQLite
// ("yyyy-MM-dd", "HH:mm:ss", "yyyy-MM-dd HH:mm:ss"), native types in PostgreSQL.
//
// A Connection belongs to the thread that opened it; each thread opens its own. Cursors must
// be dropped before their connection.
//
// A connection the database dropped (a restart of the server, a session ended by the
// administrator) is opened again before its next statement, so the first statement after the
// database is back runs; while the database cannot be reached each statement fails saying
// why, and the next one tries again. A statement that was sent is never sent twice: the loss
// is looked for before sending (what the server said while the session was idle). A loss
// inside a transaction or the schema lock is not mended behind its holder's back: the
// statements fail until the holder ends it (rollback, commit or unlock).

#include "ConnectionSettings.h"
#include "Dialect.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVariantList>

#include <map>
#include <memory>
#include <optional>

class QSqlError;
class QSqlQuery;

namespace tavren::db {

// SQL text with its bound values, one per "?" in order.
struct Statement {
  QString sql;
  QVariantList values;

  Statement() = default;
  Statement(QString text, QVariantList bound = {}) : sql(std::move(text)), values(std::move(bound)) {}
  Statement(const char* text) : sql(QString::fromUtf8(text)) {}
  Statement& bind(const QVariant& value) {
    values << value;
    return *this;
  }
  // A NULL of no particular type.
  static QVariant null() { return QVariant(); }
};

// The outcome of one statement: its error, or its rows (forward only).
class Cursor {
 public:
  Cursor() = default;
  static Cursor failed(QString error);
  static Cursor failed(const QSqlError& error);

  bool ok() const { return error_.isEmpty(); }
  const QString& error() const { return error_; }
  // The statement failed on a value the database cannot hold as it is (PostgreSQL: a text
  // longer than its column, a number out of range), which the same values meet again.
  bool valueRefused() const;

  // Moves to the next row; false at the end (or for a failed statement).
  bool next();
  int columnCount() const;
  QString columnName(int index) const;
  // Column lookup by name ignores case.
  QVariant value(int index) const;
  QVariant value(const QString& column) const;
  bool isNull(const QString& column) const;
  // The value as text; NULL gives empty text.
  QString text(const QString& column) const;
  // Typed readers that accept either backend's storage; nothing for NULL or unreadable text.
  std::optional<QDate> date(const QString& column) const;
  std::optional<QTime> time(const QString& column) const;
  std::optional<QDateTime> dateTime(const QString& column) const;

  int rowsAffected() const;
  QVariant lastInsertId() const;

 private:
  // The index of a column, found once for each name asked for: a row is read by name many
  // times, and the driver builds the whole record to look one name up.
  int columnIndex(const QString& column) const;
  struct Columns;

  std::shared_ptr<QSqlQuery> query_;
  mutable std::shared_ptr<Columns> columns_;
  QString error_;
  QString code_;  // the database's own code of the error (SQLSTATE on PostgreSQL)
  friend class Connection;
};

class Connection {
 public:
  // Opens a connection and makes the logical databases available (attaching the SQLite files,
  // creating missing files or schemas). Nothing (with the reason) when that fails.
  static std::unique_ptr<Connection> open(const ConnectionSettings& settings, QString* error = nullptr,
                                          const QStringList& databases = {QStringLiteral("DICOM"),
                                                                          QStringLiteral("PACS")});
  // Opens a database that belongs to another system (a hospital system's order source): only
  // the logical databases given (the default one too only where given), each of which must be
  // there already. Nothing is created and nothing of them changed (no folder, file or schema;
  // SQLite files keep their journal mode); a missing one fails the open, naming it.
  static std::unique_ptr<Connection> openExisting(const ConnectionSettings& settings, QString* error,
                                                  const QStringList& databases);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Backend backend() const { return settings_.backend; }
  const Dialect& dialect() const { return dialect_; }
  const ConnectionSettings& settings() const { return settings_; }
  // Whether the connection is open as last seen (PostgreSQL: a connection the server dropped
  // counts as closed once the client library has noticed). A statement may open it again.
  bool isOpen() const;
  // Ready for a statement: a connection that was lost, or could not be opened again at the
  // last try, is opened again now (see above). False, with the reason, when it cannot be, or
  // after close().
  bool ensureOpen(QString* error = nullptr);
  // Closes the connection for good: statements fail until reopen().
  void close();
  // Closes and opens the connection again with the settings and databases it had. When that
  // fails the next statement tries again.
  bool reopen(QString* error = nullptr);

  // Runs one statement with its bound values.
  Cursor exec(const Statement& statement);

  // Makes one more logical database available on this connection.
  bool ensureDatabase(const QString& logicalName, QString* error = nullptr);
  QStringList databases() const { return databases_; }
  // Where a logical database lives, for a message: its SQLite file, or its PostgreSQL schema (or
  // the ODBC data source) and the server; never the password.
  QString location(const QString& logicalName) const;
  // True when the name is a plain identifier usable as a logical database, table or column.
  static bool isIdentifier(const QString& name);

  bool transaction();
  // A transaction begun and not yet ended.
  bool inTransaction() const { return transaction_; }
  // A transaction that holds the write lock from its start, so a read inside it and the write
  // that follows see no other writer between them. SQLite: BEGIN IMMEDIATE (waiting for the
  // busy timeout); PostgreSQL: BEGIN, the rows to change being read with dialect().forUpdate().
  bool writeTransaction(QString* error = nullptr);
  bool commit();
  bool rollback();

  // The database-wide lock that schema changes take, whichever program runs them: a session
  // advisory lock on PostgreSQL, an exclusive lock on the file "Schema.lock" beside the SQLite
  // files. It waits for the holder; a second hold on the same connection nests. It goes with
  // the connection (or the process), so a program that dies while holding it blocks nobody.
  bool lockSchema(QString* error = nullptr);
  void unlockSchema();
  // The archive lock: whatever changes an image's rows together with its stored files takes it
  // (an edit of a patient's or study's identity, the receipt of an image, a converted file put
  // in place), so that they follow one another across programs. Made like the schema lock
  // ("Archive.lock" beside the SQLite files), and nesting the same way. `waitMs` < 0 waits for
  // the holder as long as it takes; otherwise false (the holder named in `error`) once that
  // much time has passed.
  // Receipts hold it shared: they keep apart from each other by the unique keys and their
  // transactions, so the receipts of several programs run together, while an edit or a rewrite
  // (exclusive) waits for every receipt in flight and every receipt waits for it. A shared hold
  // is a read lock on the file (flock) on SQLite and a shared advisory lock on PostgreSQL. An
  // exclusive hold on this connection covers a shared one asked for inside it; an exclusive one
  // asked for inside a shared hold is refused (it would wait for itself, or let others in).
  // The same order on both databases: an exclusive hold first announces itself on a second lock
  // (the edit intent: "ArchiveEdit.lock", another advisory key), held until the archive lock
  // goes, and then takes the archive lock by trying it now and then, never by queueing on it (a
  // queued exclusive request on PostgreSQL would hold off every new shared one, so receipts
  // would wait behind an edit that itself waits for a long send). A send of stored images
  // (SharedAfterEdits: a C-MOVE, a C-GET) waits for an announced edit before it takes its
  // shared hold, so an edit waiting for one send is not overtaken by the next; receipts
  // (Shared) pass an announced edit, so that images keep coming in while it waits.
  enum class LockMode { Exclusive, Shared, SharedAfterEdits };
  bool lockArchive(int waitMs = -1, QString* error = nullptr, LockMode mode = LockMode::Exclusive);
  void unlockArchive();
  bool holdsArchiveLock() const { return locks_[kArchiveLock].count > 0; }
  bool holdsArchiveLockExclusively() const { return locks_[kArchiveLock].count > 0 && !locks_[kArchiveLock].shared; }
  // The last lock asked for with a wait was not taken because another program held it so long.
  bool lastLockTimedOut() const { return lockTimedOut_; }

 private:
  Connection(const ConnectionSettings& settings, QString name);
  static std::unique_ptr<Connection> open(const ConnectionSettings& settings, QString* error,
                                          const QStringList& databases, bool existingOnly);
  bool setUp(const QStringList& databases, QString* error);
  bool runSimple(const QString& sql, QString* error);
  // Registers the case-folding function on an SQLite connection; finds the case-folding
  // collation of a PostgreSQL server (Dialect::textEquals).
  bool setUpCaseFolding(QString* error);
  bool applySearchPath(QString* error);
  QString sqliteFile(const QString& logicalName) const;
  bool attachSqlite(const QString& logicalName, const QStringList& keep, QString* error);
  bool attachNamedDatabases(const QString& sql, QString* error);
  // Whether the open connection still reaches its server: reads what the server sent while
  // it was idle, which shows a session it ended. Never blocks.
  bool stillConnected() const;

  // Debian's SQLite attaches at most ten files to a connection.
  static constexpr qsizetype kSqliteAttachLimit = 10;

  ConnectionSettings settings_;
  Dialect dialect_;  // its case folding as the open database offers it (setUpCaseFolding)
  QString name_;
  QStringList databases_;
  QStringList attached_;  // SQLite: attached besides the default database, least recently used first
  std::map<QString, std::shared_ptr<QSqlQuery>> prepared_;
  // The database-wide locks: holds not yet released, and on SQLite the locked file.
  struct HeldLock {
    int count = 0;
    int file = -1;
    bool shared = false;  // held shared (the first hold's mode)
  };
  static constexpr int kSchemaLock = 0, kArchiveLock = 1, kEditIntent = 2;
  friend class DatabaseLock;
  friend class SchemaLock;
  friend class ArchiveLock;
  HeldLock locks_[3];
  bool lockTimedOut_ = false;
  bool takeLock(int kind, int waitMs, QString* error, LockMode mode = LockMode::Exclusive);
  // Takes one lock not held on this connection; `queue`: wait in the database's queue when
  // `waitMs` < 0 rather than trying now and then.
  bool acquireLock(int kind, int waitMs, bool shared, bool queue, QString* error);
  void releaseLock(int kind);
  void dropLock(int kind);
  bool wanted_ = false;      // opened (or asked to reopen) and not closed since
  bool transaction_ = false; // a transaction begun and not yet ended
  bool settingUp_ = false;   // within setUp(): a loss is not mended from inside it
  bool existingOnly_ = false;  // openExisting(): nothing made, nothing of the databases changed
};

// Holds one of the database-wide locks for a scope (see Connection::lockSchema, lockArchive).
class DatabaseLock {
 public:
  ~DatabaseLock() {
    if (held_) connection_.releaseLock(kind_);
  }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;
  bool held() const { return held_; }
  const QString& error() const { return error_; }

 protected:
  DatabaseLock(Connection& connection, int kind, int waitMs,
               Connection::LockMode mode = Connection::LockMode::Exclusive)
      : connection_(connection), kind_(kind), held_(connection.takeLock(kind, waitMs, &error_, mode)) {}

 private:
  Connection& connection_;
  int kind_;
  QString error_;
  bool held_;
};

class SchemaLock : public DatabaseLock {
 public:
  explicit SchemaLock(Connection& connection) : DatabaseLock(connection, Connection::kSchemaLock, -1) {}
};

class ArchiveLock : public DatabaseLock {
 public:
  explicit ArchiveLock(Connection& connection, int waitMs = -1,
                       Connection::LockMode mode = Connection::LockMode::Exclusive)
      : DatabaseLock(connection, Connection::kArchiveLock, waitMs, mode) {}
};

// Begins a transaction and rolls it back unless commit() was called.
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection), open_(connection.transaction()) {}
  // Takes over a transaction the caller has begun (writeTransaction).
  Transaction(Connection& connection, bool begun) : connection_(connection), open_(begun) {}
  ~Transaction() {
    if (open_) connection_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // False when the transaction could not begin.
  bool active() const { return open_; }
  bool commit() {
    if (!open_) return false;
    open_ = false;
    return connection_.commit();
  }

 private:
  Connection& connection_;
  bool open_;
};

}  // namespace tavren::db
