#include "Connection.h"

#include "platform/files/Folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tavren::db {

namespace {

std::atomic<unsigned> connectionCounter{0};

// The advisory lock key of schema changes ("TAVRENSC" read as a number).
constexpr qint64 kSchemaLockKey = 0x54415652454E5343LL;

// SQLite's "disk I/O error" names no cause. Under a file size limit (ulimit -f) that limit is the
// usual one, and the user reads it here rather than hunting for a broken disc.
QString ioErrorCause() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return QStringLiteral(": a database file could not be read or written (this program may write files of at most "
                          "%1 bytes: its file size limit, ulimit -f)")
        .arg(static_cast<qulonglong>(limit.rlim_cur));
  return QStringLiteral(": a database file could not be read or written");
}

// The driver's words on a session the server ended come in several lines ("server closed the
// connection unexpectedly", then what it probably means, then the driver's own); the user reads
// one line that says the connection was lost.
QString firstDriverLine(const QString& driverText) {
  for (const QString& line : driverText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1String("QPSQL:"))) return line.trimmed();
  return {};
}

const QLatin1String kLostHead("The database connection was lost");

QString lostText(const QString& driverText) {
  // Said once, however many layers pass it on.
  if (driverText.startsWith(kLostHead)) return driverText;
  QString first;
  for (const QString& line : driverText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1String("QPSQL:"))) {
      first = line.trimmed();
      break;
    }
  return QStringLiteral("The database connection was lost") +
         (first.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (") + first + QStringLiteral(")."));
}

// The words of a session the server ended or that never came to be: a shutdown or restart of
// the server (57P01 to 57P03), a connection failure (class 08), or the driver's own words for them.
bool sessionLostWords(const QString& code, const QString& text) {
  if (code.startsWith(QLatin1String("57P0")) || code.startsWith(QLatin1String("08"))) return true;
  for (const char* words : {"terminating connection", "server closed the connection", "could not connect",
                            "Database not open", "no connection to the server", "connection to server"})
    if (text.contains(QLatin1String(words), Qt::CaseInsensitive)) return true;
  return false;
}

QString errorText(const QSqlError& e) {
  QString t = e.databaseText().trimmed();
  if (t.isEmpty()) t = e.text().trimmed();
  if (t.isEmpty()) t = QStringLiteral("unknown database error");
  if (t.compare(QStringLiteral("disk I/O error"), Qt::CaseInsensitive) == 0) t += ioErrorCause();
  return t;
}

// Dates travel as ISO text, which both backends read into their column types; that keeps
// time zones out of it and gives SQLite its sortable form.
QVariant normalised(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QDate: {
      const QDate d = v.toDate();
      return d.isValid() ? QVariant(d.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant();
    }
    case QMetaType::QTime: {
      const QTime t = v.toTime();
      return t.isValid() ? QVariant(t.toString(QStringLiteral("HH:mm:ss"))) : QVariant();
    }
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      return dt.isValid() ? QVariant(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) : QVariant();
    }
    default: return v;
  }
}

// Whether SQLite may keep a prepared statement for reuse. SQLite prepares a kept statement
// again by itself when a table it reads has changed, and Qt's driver keeps the result columns
// it saw first: a statement whose number of result columns can change with the schema ("*")
// would then be read with the wrong columns (and crash the driver). A statement without
// rows, or one whose result columns are all named, keeps its shape.
bool sqliteMayKeep(const QString& sql) {
  const QString text = sql.trimmed();
  if (text.contains(QStringLiteral("RETURNING"), Qt::CaseInsensitive)) return false;
  const QString head = text.left(8).toUpper();
  const bool rows = head.startsWith(QStringLiteral("SELECT")) || head.startsWith(QStringLiteral("WITH")) ||
                    head.startsWith(QStringLiteral("PRAGMA")) || head.startsWith(QStringLiteral("VALUES"));
  if (!rows) return true;
  if (!head.startsWith(QStringLiteral("SELECT"))) return false;
  // The result columns: from SELECT to the first FROM outside parentheses (or the end).
  int depth = 0;
  bool quoted = false;
  for (qsizetype i = 6; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (quoted) continue;
    if (c == QLatin1Char('(')) ++depth;
    else if (c == QLatin1Char(')')) --depth;
    else if (depth == 0 && c == QLatin1Char('*')) return false;
    else if (depth == 0 && text.mid(i, 4).compare(QStringLiteral("FROM"), Qt::CaseInsensitive) == 0 &&
             !text.at(i - 1).isLetterOrNumber() && (i + 4 >= text.size() || !text.at(i + 4).isLetterOrNumber()))
      return true;
  }
  return true;
}

}  // namespace

// ---- Cursor ----

Cursor Cursor::failed(QString error) {
  Cursor c;
  c.error_ = error.isEmpty() ? QStringLiteral("unknown database error") : std::move(error);
  return c;
}

Cursor Cursor::failed(const QSqlError& error) {
  Cursor c = failed(errorText(error));
  c.code_ = error.nativeErrorCode();
  return c;
}

bool Cursor::valueRefused() const {
  // SQLSTATE class 22, "data exception": the values, not the database, are at fault.
  return !ok() && code_.size() == 5 && code_.startsWith(QLatin1String("22"));
}

bool Cursor::next() { return query_ && ok() && query_->next(); }

struct Cursor::Columns {
  QSqlRecord record;  // the names and tables of the columns
  QHash<QString, int> found;
};

int Cursor::columnIndex(const QString& column) const {
  if (!query_) return -1;
  if (!columns_) {
    columns_ = std::make_shared<Columns>();
    columns_->record = query_->record();
  }
  if (const auto known = columns_->found.constFind(column); known != columns_->found.constEnd()) return *known;
  const int at = columns_->record.indexOf(column);
  columns_->found.insert(column, at);
  return at;
}

int Cursor::columnCount() const { return query_ ? query_->record().count() : 0; }

QString Cursor::columnName(int index) const { return query_ ? query_->record().fieldName(index) : QString(); }

QVariant Cursor::value(int index) const { return query_ ? query_->value(index) : QVariant(); }

QVariant Cursor::value(const QString& column) const {
  const int i = columnIndex(column);
  return i < 0 ? QVariant() : query_->value(i);
}

bool Cursor::isNull(const QString& column) const { return value(column).isNull(); }

QString Cursor::text(const QString& column) const {
  const QVariant v = value(column);
  if (v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: return v.toString();
  }
}

std::optional<QDate> Cursor::date(const QString& column) const {
  const QVariant v = value(column);
  if (v.isNull()) return std::nullopt;
  if (v.typeId() == QMetaType::QDate) return v.toDate();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
  const QDate d = QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd"));
  return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QTime> Cursor::time(const QString& column) const {
  const QVariant v = value(column);
  if (v.isNull()) return std::nullopt;
  if (v.typeId() == QMetaType::QTime) return v.toTime();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().time();
  QString s = v.toString();
  if (s.size() > 10 && s.at(10) == QLatin1Char(' ')) s = s.mid(11);
  const QTime t = QTime::fromString(s.left(8), QStringLiteral("HH:mm:ss"));
  return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

std::optional<QDateTime> Cursor::dateTime(const QString& column) const {
  const QVariant v = value(column);
  if (v.isNull()) return std::nullopt;
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
  if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
  const QString s = v.toString();
  QDateTime dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!dt.isValid()) dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (!dt.isValid()) {
    const QDate d = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) dt = d.startOfDay();
  }
  return dt.isValid() ? std::optional<QDateTime>(dt) : std::nullopt;
}

int Cursor::rowsAffected() const { return query_ ? query_->numRowsAffected() : 0; }

QVariant Cursor::lastInsertId() const { return query_ ? query_->lastInsertId() : QVariant(); }

// ---- Connection ----

bool Connection::isIdentifier(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
  return re.match(name).hasMatch();
}

Connection::Connection(const ConnectionSettings& settings, QString name)
    : settings_(settings), dialect_(settings.backend), name_(std::move(name)) {}

Connection::~Connection() {
  close();
  QSqlDatabase::removeDatabase(name_);
}

std::unique_ptr<Connection> Connection::openExisting(const ConnectionSettings& settings, QString* error,
                                                     const QStringList& databases) {
  return open(settings, error, databases, true);
}

std::unique_ptr<Connection> Connection::open(const ConnectionSettings& settings, QString* error,
                                             const QStringList& databases) {
  return open(settings, error, databases, false);
}

std::unique_ptr<Connection> Connection::open(const ConnectionSettings& settings, QString* error,
                                             const QStringList& databases, bool existingOnly) {
  // Qt keeps connections by name for the whole process; a plug-in that carries its own copy
  // of this layer must not reuse the program's names, hence the counter's address.
  const QString name = QStringLiteral("tavren-db-%1-%2")
                           .arg(reinterpret_cast<quintptr>(&connectionCounter), 0, 16)
                           .arg(++connectionCounter);
  std::unique_ptr<Connection> c(new Connection(settings, name));
  c->wanted_ = true;
  c->existingOnly_ = existingOnly;
  QString why;
  if (!c->setUp(databases, &why)) {
    if (settings.backend != Backend::SQLite && sessionLostWords({}, why)) {
      QString first = firstDriverLine(why);
      if (first.startsWith(kLostHead)) first = first.mid(kLostHead.size()).trimmed();
      if (first.startsWith(QLatin1String("(")) && first.endsWith(QLatin1String(").")))
        first = first.mid(1, first.size() - 3);
      while (first.endsWith(QLatin1Char('.'))) first.chop(1);
      why = QStringLiteral("The database cannot be reached") +
            (first.isEmpty() ? QString() : QStringLiteral(" (") + first + QLatin1Char(')')) +
            QStringLiteral(": nothing was read or changed.");
    }
    if (error) *error = why;
    return nullptr;
  }
  return c;
}

bool Connection::setUp(const QStringList& databases, QString* error) {
  settingUp_ = true;
  const struct SetUpEnd {
    bool& flag;
    ~SetUpEnd() { flag = false; }
  } end{settingUp_};
  const char* driver = settings_.backend == Backend::SQLite       ? "QSQLITE"
                       : settings_.backend == Backend::PostgreSQL ? "QPSQL"
                                                                  : "QODBC";
  if (!QSqlDatabase::isDriverAvailable(QString::fromLatin1(driver))) {
    *error = QStringLiteral("The database driver %1 is not installed.").arg(QString::fromLatin1(driver));
    return false;
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(driver), name_);
  switch (settings_.backend) {
    case Backend::SQLite: {
      if (existingOnly_ && !QDir(settings_.directory).exists()) {
        *error = QStringLiteral("No database folder ") + settings_.directory;
        return false;
      }
      if (!existingOnly_ && !files::ensureDir(settings_.directory.toStdString())) {
        *error = QStringLiteral("Cannot create the database folder ") + settings_.directory;
        return false;
      }
      // The main database stays empty; every logical database is an attached file (by a URI
      // that may not create it where nothing may be made).
      db.setDatabaseName(QStringLiteral(":memory:"));
      db.setConnectOptions(existingOnly_ ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000;QSQLITE_OPEN_URI")
                                         : QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
      break;
    }
    case Backend::PostgreSQL:
    case Backend::ODBC:
      db.setHostName(settings_.host);
      if (settings_.port > 0) db.setPort(settings_.port);
      db.setDatabaseName(settings_.database);
      db.setUserName(settings_.user);
      db.setPassword(settings_.password);
      if (settings_.backend == Backend::PostgreSQL) db.setConnectOptions(QStringLiteral("connect_timeout=10"));
      break;
  }
  if (!db.open()) {
    *error = errorText(db.lastError());
    return false;
  }
  if (settings_.backend == Backend::PostgreSQL && !runSimple(QStringLiteral("SET client_min_messages TO warning"), error))
    return false;
  if (!setUpCaseFolding(error)) return false;
  QStringList wanted = databases;
  if (!existingOnly_ && !wanted.contains(settings_.defaultDatabase, Qt::CaseInsensitive))
    wanted.prepend(settings_.defaultDatabase);
  for (const QString& d : wanted)
    if (!ensureDatabase(d, error)) return false;
  return true;
}

namespace {

// The case-insensitive compare's folding on SQLite, whose own UPPER, LOWER and LIKE fold ASCII
// letters only: Unicode simple case folding, one character for one, so a LIKE pattern keeps its
// "_" matching one character. Text not given as text (a number, a blob, NULL) comes back as it is.
void caseFold(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(context, argv[0]);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const QByteArray folded = QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).toCaseFolded().toUtf8();
  sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

bool Connection::setUpCaseFolding(QString* error) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  if (settings_.backend == Backend::SQLite) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    sqlite3* sqlite =
        qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
    // Qt's driver and this layer use the one system SQLite library, so its handle takes the
    // function; without it every case-insensitive compare would fail.
    if (!sqlite || sqlite3_create_function_v2(sqlite, Dialect::kCaseFoldFunction, 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, caseFold,
                                              nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (error) *error = QStringLiteral("The SQLite connection does not take the case-folding function.");
      return false;
    }
    return true;
  }
  if (settings_.backend != Backend::PostgreSQL) return true;
  // A collation whose case mapping covers every script, where the server has one: ICU's root
  // locale, else the C library's UTF-8 locale (a database in another encoding takes ICU only).
  // None: the database's own locale, as before.
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral(
          "SELECT collname FROM pg_collation WHERE collname IN ('und-x-icu', 'C.utf8', 'C.UTF-8') "
          "AND collencoding IN (-1, (SELECT encoding FROM pg_database WHERE datname = current_database())) "
          "ORDER BY CASE collname WHEN 'und-x-icu' THEN 0 ELSE 1 END, collname LIMIT 1"))) {
    if (error) *error = errorText(q.lastError());
    return false;
  }
  dialect_.setCaseFoldCollation(q.next() ? q.value(0).toString() : QString());
  return true;
}

bool Connection::runSimple(const QString& sql, QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!q.exec(sql)) {
    if (error) *error = errorText(q.lastError());
    return false;
  }
  return true;
}

bool Connection::applySearchPath(QString* error) {
  if (settings_.backend != Backend::PostgreSQL) return true;
  QStringList path;
  path << settings_.defaultDatabase.toLower();
  for (const QString& d : databases_)
    if (!path.contains(d.toLower())) path << d.toLower();
  path << QStringLiteral("public");
  return runSimple(QStringLiteral("SET search_path TO ") + path.join(QStringLiteral(", ")), error);
}

bool Connection::ensureDatabase(const QString& logicalName, QString* error) {
  if (!isIdentifier(logicalName)) {
    if (error) *error = QStringLiteral("Not a database name: ") + logicalName.left(64);
    return false;
  }
  // One logical database whatever its spelling ("Patient_Data", "PATIENT_DATA").
  for (const QString& d : databases_)
    if (d.compare(logicalName, Qt::CaseInsensitive) == 0) return true;
  if (!ensureOpen(error)) return false;
  QString why;
  switch (settings_.backend) {
    case Backend::SQLite: {
      // SQLite lets a connection attach only a few files (ten in Debian's build, fixed when the
      // library is compiled). The default database stays attached; the others are attached
      // when a statement first names them, and the one unused longest gives way when all
      // places are taken.
      const bool pinned = logicalName.compare(settings_.defaultDatabase, Qt::CaseInsensitive) == 0;
      if (pinned || attached_.size() + 1 < kSqliteAttachLimit) {
        if (!attachSqlite(logicalName, {}, error)) return false;
        if (pinned) attached_.removeAll(logicalName);  // never given way
      }
      break;
    }
    case Backend::PostgreSQL: {
      // Another program may create the schema at the same moment; look again after a failure.
      const QString schema = logicalName.toLower();
      // Whether the schema is there; nothing (with why) when that cannot be read.
      const auto schemaThere = [&](QString& failed) -> std::optional<bool> {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        q.prepare(QStringLiteral("SELECT 1 FROM information_schema.schemata WHERE schema_name = ?"));
        q.addBindValue(schema);
        if (!q.exec()) {
          failed = errorText(q.lastError());
          return std::nullopt;
        }
        return q.next();
      };
      QString failed;
      if (existingOnly_) {
        const auto there = schemaThere(failed);
        if (!there || !*there) {
          if (error)
            *error = there ? QStringLiteral("schema %1 is not there (in %2)").arg(schema, settings_.describe()) : failed;
          return false;
        }
      } else if (!runSimple(QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + schema, &why)) {
        const auto there = schemaThere(failed);
        if (!there || !*there) {
          if (error) *error = why;
          return false;
        }
      }
      break;
    }
    case Backend::ODBC: break;  // an external server names its own databases
  }
  databases_ << logicalName;
  return applySearchPath(error);
}

QString Connection::sqliteFile(const QString& logicalName) const {
  // Files are named in capitals; a file of another spelling made earlier is used as it is.
  const QDir dir(settings_.directory);
  const QString wanted = logicalName.toUpper() + QStringLiteral(".sqlite");
  if (!dir.exists(wanted)) {
    const QStringList present = dir.entryList({QStringLiteral("*.sqlite")}, QDir::Files);
    for (const QString& f : present)
      if (f.compare(wanted, Qt::CaseInsensitive) == 0) return dir.filePath(f);
  }
  return dir.filePath(wanted);
}

QString Connection::location(const QString& logicalName) const {
  switch (settings_.backend) {
    case Backend::SQLite: return sqliteFile(logicalName);
    case Backend::PostgreSQL:
      return QStringLiteral("schema %1 of %2").arg(logicalName.toLower(), settings_.describe());
    case Backend::ODBC: break;
  }
  return settings_.describe();
}

bool Connection::attachSqlite(const QString& logicalName, const QStringList& keep, QString* error) {
  const QString file = sqliteFile(logicalName);
  if (existingOnly_ && !QFileInfo(file).isFile()) {
    if (error) *error = QStringLiteral("%1 is not there (in %2)").arg(QFileInfo(file).fileName(), settings_.directory);
    return false;
  }
  QSqlQuery q(QSqlDatabase::database(name_, false));
  q.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + logicalName);
  // mode=rw: a file gone since the look above is not made again.
  q.addBindValue(existingOnly_ ? QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw")
                               : file);
  bool ok = q.exec();
  if (!ok && errorText(q.lastError()).contains(QStringLiteral("too many attached"), Qt::CaseInsensitive)) {
    // Give way with the database unused longest that this statement does not need. While a
    // cursor is still reading or a transaction is open, SQLite keeps every database touched
    // since then and none can go: the statement then fails with SQLite's own message.
    q.finish();
    for (const QString& old : QStringList(attached_)) {
      if (keep.contains(old, Qt::CaseInsensitive)) continue;
      prepared_.clear();  // kept statements may name the database that goes
      if (!runSimple(QStringLiteral("DETACH DATABASE ") + old, nullptr)) continue;
      attached_.removeAll(old);
      ok = q.exec();
      break;
    }
  }
  if (!ok) {
    if (error) *error = errorText(q.lastError());
    return false;
  }
  QString why;
  // The journal mode is kept in the file: another system's file keeps its own.
  if ((!existingOnly_ && !runSimple(QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(logicalName), &why)) ||
      !runSimple(QStringLiteral("PRAGMA %1.synchronous=NORMAL").arg(logicalName), &why)) {
    if (error) *error = why;
    return false;
  }
  attached_ << logicalName;
  return true;
}

bool Connection::attachNamedDatabases(const QString& sql, QString* error) {
  // The names written before a "." outside quotes: "patient_data.tbmaster", "p.Name", ...
  QStringList named;
  QChar quote;  // the quote that opened the text being skipped
  for (qsizetype i = 0; i < sql.size(); ++i) {
    const QChar c = sql.at(i);
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      continue;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      quote = c;
      continue;
    }
    const auto word = [&](qsizetype at) { return sql.at(at).isLetterOrNumber() || sql.at(at) == QLatin1Char('_'); };
    if (!word(i)) continue;
    qsizetype end = i;
    while (end < sql.size() && word(end)) ++end;
    if (end < sql.size() && sql.at(end) == QLatin1Char('.')) {
      const QString name = sql.mid(i, end - i);
      for (const QString& d : databases_)
        if (d.compare(name, Qt::CaseInsensitive) == 0 && !named.contains(d)) named << d;
    }
    i = end - 1;
  }
  for (const QString& d : named) {
    const bool pinned = d.compare(settings_.defaultDatabase, Qt::CaseInsensitive) == 0;
    if (pinned) continue;
    const qsizetype at = attached_.indexOf(d);
    if (at >= 0) {
      attached_.move(at, attached_.size() - 1);  // most recently used last
    } else if (!attachSqlite(d, named, error)) {
      return false;
    }
  }
  return true;
}

bool Connection::isOpen() const { return QSqlDatabase::database(name_, false).isOpen(); }

namespace {

// The libpq connection of a PostgreSQL driver; nothing for another driver.
std::optional<PGconn*> pgConnection(const QSqlDatabase& db) {
  if (!db.driver()) return std::nullopt;
  const QVariant handle = db.driver()->handle();
  // Qt's driver hands its libpq connection over as "pg_conn*" (earlier: "PGconn*").
  if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0) return std::nullopt;
  return *static_cast<PGconn* const*>(handle.constData());
}

// A PostgreSQL session the server ended (or the network cut) under a statement.
bool sessionEnded(const QSqlDatabase& db) {
  const auto pg = pgConnection(db);
  return pg && (!*pg || PQstatus(*pg) != CONNECTION_OK);
}

}  // namespace

bool Connection::stillConnected() const {
  const QSqlDatabase db = QSqlDatabase::database(name_, false);
  if (!db.isOpen()) return false;
  if (settings_.backend != Backend::PostgreSQL) return true;
  const auto handle = pgConnection(db);
  if (!handle) return true;
  PGconn* pg = *handle;
  if (!pg || PQstatus(pg) != CONNECTION_OK) return false;
  // An idle session has nothing to read. A server that ended the session left its last words
  // and the end of the stream: reading them (without waiting) shows the loss. Rows of a cursor
  // still being read are only taken into the library's buffer.
  pollfd ready{PQsocket(pg), POLLIN, 0};
  if (ready.fd < 0) return false;
  if (::poll(&ready, 1, 0) <= 0) return true;
  const bool idle = PQtransactionStatus(pg) != PQTRANS_ACTIVE;
  for (int i = 0; i < 3; ++i)
    if (!PQconsumeInput(pg) || PQstatus(pg) != CONNECTION_OK) return false;
  if (!idle) return true;
  // An idle session is sent nothing unasked but the server's word that it ends the session
  // (this suite listens for no notifications); the end of the stream follows at once, unless
  // the server process is still exiting: wait for it a little.
  for (int i = 0; i < 20; ++i) {
    ready.revents = 0;
    if (::poll(&ready, 1, 50) > 0 && (!PQconsumeInput(pg) || PQstatus(pg) != CONNECTION_OK)) return false;
  }
  return true;
}

bool Connection::ensureOpen(QString* error) {
  if (!wanted_) {
    if (error) *error = QStringLiteral("The database connection is not open.");
    return false;
  }
  if (stillConnected()) return true;
  // Lost while being set up: that attempt fails, the next statement tries again.
  if (settingUp_) {
    if (error) *error = QStringLiteral("The connection to the database was lost while it was being opened.");
    return false;
  }
  // What the transaction (or the lock) did is gone with the session: going on in a new one
  // would run the rest of it on its own. Its holder ends it; the statement after that reopens.
  if (transaction_ ||
      std::any_of(std::begin(locks_), std::end(locks_), [](const HeldLock& l) { return l.count > 0; })) {
    if (error) *error = QStringLiteral("The connection to the database was lost during a transaction.");
    return false;
  }
  if (reopen(error)) return true;
  if (error) *error = lostText(*error);
  return false;
}

void Connection::close() {
  wanted_ = false;
  transaction_ = false;
  // PostgreSQL lets go of a session's advisory lock with the session.
  for (HeldLock& held : locks_) {
    if (held.file >= 0) ::close(held.file);
    held = HeldLock();
  }
  // Kept statements go after the driver: the session's end frees them on the server, and a
  // session the server already ended would have the driver warn for each one it cannot free.
  auto kept = std::move(prepared_);
  prepared_.clear();
  attached_.clear();
  {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen()) db.close();
  }
  if (!kept.empty()) QSqlDatabase::removeDatabase(name_);
  kept.clear();
}

Cursor Connection::exec(const Statement& statement) {
  if (statement.sql.trimmed().isEmpty()) return Cursor::failed(QStringLiteral("No query."));
  if (QString why; !ensureOpen(&why)) return Cursor::failed(why);
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  const auto failedOn = [&](const QSqlError& e) {
    return sessionEnded(db) || sessionLostWords(e.nativeErrorCode(), errorText(e))
               ? Cursor::failed(lostText(errorText(e)))
               : Cursor::failed(e);
  };
  if (settings_.backend == Backend::SQLite && databases_.size() > attached_.size() + 1) {
    QString why;
    if (!attachNamedDatabases(statement.sql, &why)) return Cursor::failed(why);
  }
  std::shared_ptr<QSqlQuery> q;
  const auto fresh = [&] {
    q = std::make_shared<QSqlQuery>(db);
    q->setForwardOnly(true);
  };
  // A query without values asked again and again (SQLite) is kept prepared as one with values.
  const bool keptQuery = settings_.backend == Backend::SQLite &&
                         statement.sql.trimmed().left(6).compare(QStringLiteral("SELECT"), Qt::CaseInsensitive) == 0;
  if (statement.values.isEmpty() && !keptQuery) {
    // PostgreSQL cannot prepare schema statements; a statement without values needs no
    // preparing anyway.
    fresh();
    if (!q->exec(statement.sql)) return failedOn(q->lastError());
  } else {
    // Prepared statements are kept for reuse (PostgreSQL prepares on the server), unless a
    // cursor of an earlier run is still reading from one. A kept statement that fails after
    // a schema change is prepared afresh, once (PostgreSQL: "cached plan must not change
    // result type").
    const bool keep = settings_.backend == Backend::PostgreSQL || sqliteMayKeep(statement.sql);
    auto cached = keep ? prepared_.find(statement.sql) : prepared_.end();
    const bool reused = cached != prepared_.end() && cached->second.use_count() == 1;
    const auto run = [&] {
      for (const QVariant& v : statement.values) q->addBindValue(normalised(v));
      return q->exec();
    };
    bool ok = false;
    if (reused) {
      q = cached->second;
      q->finish();
      ok = run();
      if (!ok && errorText(q->lastError()).contains(QStringLiteral("cached plan must not change result type"))) {
        prepared_.erase(cached);
        fresh();
        if (!q->prepare(statement.sql)) return failedOn(q->lastError());
        ok = run();
        if (ok) prepared_.emplace(statement.sql, q);
      }
    } else {
      fresh();
      if (!q->prepare(statement.sql)) return failedOn(q->lastError());
      if (keep && cached == prepared_.end()) {
        if (prepared_.size() >= 64) prepared_.clear();
        prepared_.emplace(statement.sql, q);
      }
      ok = run();
    }
    if (!ok) return failedOn(q->lastError());
  }
  // A statement that is not reset keeps SQLite's read snapshot open; the last copy of the
  // cursor lets go of it.
  struct Lease {
    std::shared_ptr<QSqlQuery> query;
    ~Lease() {
      if (query) query->finish();
    }
  };
  auto lease = std::make_shared<Lease>();
  lease->query = std::move(q);
  Cursor c;
  c.query_ = std::shared_ptr<QSqlQuery>(lease, lease->query.get());
  return c;
}

bool Connection::reopen(QString* error) {
  const QStringList databases = databases_;
  // Kept statements go after the driver: a lost session has none to free.
  auto kept = std::move(prepared_);
  prepared_.clear();
  close();
  wanted_ = true;
  databases_.clear();
  QSqlDatabase::removeDatabase(name_);
  kept.clear();
  QString why;
  if (!setUp(databases, &why)) {
    // Left closed with what it had, for the next statement to try again.
    databases_ = databases;
    attached_.clear();
    prepared_.clear();
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen()) db.close();
    if (error) *error = why;
    return false;
  }
  return true;
}

bool Connection::transaction() {
  if (!ensureOpen()) return false;
  if (!QSqlDatabase::database(name_, false).transaction()) return false;
  transaction_ = true;
  return true;
}
bool Connection::writeTransaction(QString* error) {
  if (!ensureOpen(error)) return false;
  if (settings_.backend != Backend::SQLite) {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.transaction()) {
      if (error) *error = errorText(db.lastError());
      return false;
    }
  } else if (!runSimple(QStringLiteral("BEGIN IMMEDIATE"), error)) {
    return false;
  }
  transaction_ = true;
  return true;
}
namespace {

struct LockName {
  qint64 key;        // PostgreSQL advisory lock key
  const char* file;  // SQLite: the file locked beside the database files
  const char* what;  // for messages
};

// The schema lock's key reads "TAVRENSC", the archive lock's "TAVRENAR", the edit intent's
// "TAVRENED".
const LockName kLockNames[] = {{kSchemaLockKey, "Schema.lock", "schema"},
                               {0x54415652454E4152LL, "Archive.lock", "archive"},
                               {0x54415652454E4544LL, "ArchiveEdit.lock", "archive"}};

}  // namespace

bool Connection::takeLock(int kind, int waitMs, QString* error, LockMode mode) {
  HeldLock& held = locks_[kind];
  const bool shared = mode != LockMode::Exclusive;
  lockTimedOut_ = false;
  if (held.count > 0) {
    // Made exclusive in place, the hold would first be let go on SQLite (flock converts that
    // way) and wait for itself among the other shared holders on PostgreSQL.
    if (held.shared && !shared) {
      if (error)
        *error = QStringLiteral(
                     "The %1 lock is held shared by this connection; it cannot be taken exclusively "
                     "inside that hold.")
                     .arg(QLatin1String(kLockNames[kind].what));
      return false;
    }
    ++held.count;
    return true;
  }
  if (kind != kArchiveLock || mode == LockMode::Shared) return acquireLock(kind, waitMs, shared, true, error);
  // The edit intent first (see lockArchive), in the same wait.
  QElapsedTimer waited;
  waited.start();
  if (!acquireLock(kEditIntent, waitMs, shared, false, error)) return false;
  const int left = waitMs < 0 ? -1 : static_cast<int>(std::max<qint64>(0, waitMs - waited.elapsed()));
  const bool taken = acquireLock(kArchiveLock, left, shared, false, error);
  // A send lets go of the intent at once: it only waited for the edits announced before it.
  if (!taken || shared) dropLock(kEditIntent);
  return taken;
}

bool Connection::acquireLock(int kind, int waitMs, bool shared, bool queue, QString* error) {
  HeldLock& held = locks_[kind];
  const LockName& name = kLockNames[kind];
  lockTimedOut_ = false;
  QElapsedTimer waited;
  waited.start();
  const auto timedOut = [&] { return lockTimedOut_ = waitMs >= 0 && waited.elapsed() >= waitMs; };
  const auto pause = [] { ::usleep(10000); };
  const bool block = waitMs < 0 && queue;
  switch (settings_.backend) {
    case Backend::PostgreSQL: {
      // One key per lock for the suite: every program queues on it.
      for (;;) {
        const char* sql = block
                              ? (shared ? "SELECT pg_advisory_lock_shared(%1)" : "SELECT pg_advisory_lock(%1)")
                              : (shared ? "SELECT pg_try_advisory_lock_shared(%1)" : "SELECT pg_try_advisory_lock(%1)");
        Cursor c = exec(Statement(QString::fromLatin1(sql).arg(name.key)));
        if (!c.ok()) {
          if (error) *error = QStringLiteral("Cannot take the %1 lock: ").arg(QLatin1String(name.what)) + c.error();
          return false;
        }
        if (block || (c.next() && c.value(0).toBool())) break;
        c = Cursor();
        if (timedOut()) {
          if (error) *error = QStringLiteral("The %1 lock is held by another program.").arg(QLatin1String(name.what));
          return false;
        }
        pause();
      }
      break;
    }
    case Backend::SQLite: {
      const QByteArray file = QFile::encodeName(QDir(settings_.directory).filePath(QLatin1String(name.file)));
      const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      int err = fd < 0 ? errno : 0;
      while (fd >= 0) {
        const int mode = shared ? LOCK_SH : LOCK_EX;
        if (::flock(fd, block ? mode : mode | LOCK_NB) == 0) {
          err = 0;
          break;
        }
        err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || timedOut()) break;
        pause();
      }
      if (err != 0) {
        if (error)
          *error = err == EWOULDBLOCK
                       ? QStringLiteral("The %1 lock is held by another program.").arg(QLatin1String(name.what))
                       : QStringLiteral("Cannot take the %1 lock %2: %3")
                             .arg(QLatin1String(name.what), QFile::decodeName(file),
                                  QString::fromLocal8Bit(std::strerror(err)));
        if (fd >= 0) ::close(fd);
        return false;
      }
      held.file = fd;
      break;
    }
    case Backend::ODBC: break;  // an external server's database is not ours to change
  }
  held.count = 1;
  held.shared = shared;
  return true;
}

void Connection::releaseLock(int kind) {
  HeldLock& held = locks_[kind];
  if (held.count <= 0 || --held.count > 0) return;
  dropLock(kind);
  // An edit announced itself until its archive lock goes.
  if (kind == kArchiveLock && locks_[kEditIntent].count > 0) dropLock(kEditIntent);
}

void Connection::dropLock(int kind) {
  HeldLock& held = locks_[kind];
  // A lock lost with its session is gone already.
  if (settings_.backend == Backend::PostgreSQL && stillConnected())
    exec(Statement(QString::fromLatin1(held.shared ? "SELECT pg_advisory_unlock_shared(%1)" : "SELECT pg_advisory_unlock(%1)")
                       .arg(kLockNames[kind].key)));
  if (held.file >= 0) ::close(held.file);
  held = HeldLock();
}

bool Connection::lockSchema(QString* error) { return takeLock(kSchemaLock, -1, error); }
void Connection::unlockSchema() { releaseLock(kSchemaLock); }
bool Connection::lockArchive(int waitMs, QString* error, LockMode mode) {
  return takeLock(kArchiveLock, waitMs, error, mode);
}
void Connection::unlockArchive() { releaseLock(kArchiveLock); }

// A session already gone has nothing to end: the driver would only warn that it is not open.
bool Connection::commit() {
  transaction_ = false;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  return db.isOpen() && db.commit();
}
bool Connection::rollback() {
  transaction_ = false;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  return db.isOpen() && db.rollback();
}

}  // namespace tavren::db
