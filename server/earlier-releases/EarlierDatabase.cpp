// Database access of the 2014 and 2016 releases: a failed statement is logged without an
// Events row, the main connection is opened again and the statement runs once more.
#include "EarlierRoutines.h"

#include "server/service/Database.h"

namespace tavren::server {

namespace {

db::Cursor runOnMain(DataBase& db, const db::Statement& statement) {
  db::Connection* c = db.MainConnection();
  return c ? c->exec(statement) : db::Cursor::failed(QStringLiteral("The database connection is not open."));
}

// Steps 1 to 3 of both releases' ExecuteQuery, then the reconnect and the second run. The 2014
// release passes the text through the dialect translation of the server's driver mode first (the
// caller's statement is not changed).
db::Cursor executeWithRetry(DataBase& db, const db::Statement& given, std::int16_t& flag, const QString& prefix,
                            bool translate) {
  if (given.sql.trimmed().isEmpty()) {
    db.Log().LogError(QStringLiteral("No query."), 0);
    return db::Cursor::failed(QStringLiteral("No query."));
  }
  db::Statement statement = given;
  if (translate) statement.sql = Utilities::TranslateSQLDialect(given.sql, db.DriverMode(), &db.Log());
  db::Cursor first = runOnMain(db, statement);
  if (first.ok()) {
    flag = 0;
    return first;
  }
  const QString error = first.error();
  db.Log().LogError(prefix + error + QLatin1Char(' ') + statement.sql, 0);
  // Reopened inside a transaction or the archive lock, the connection would drop them and run
  // the rest of the work outside them: the statement fails, and its holder ends the work.
  if (const db::Connection* c = db.MainConnection(); c && (c->inTransaction() || c->holdsArchiveLock())) {
    flag = -1;
    return first;
  }
  first = db::Cursor();  // let go of the connection before it is reopened
  db.Reconnect();
  return Release2014::RetryExecute(db, statement, flag);
}

}  // namespace

namespace Release2014 {

db::Cursor ExecuteQuery(DataBase& db, const db::Statement& statement, std::int16_t& flag) {
  return executeWithRetry(db, statement, flag, QString(), true);
}

db::Cursor RetryExecute(DataBase& db, const db::Statement& statement, std::int16_t& flag) {
  db::Cursor c = runOnMain(db, statement);
  if (c.ok()) {
    flag = 0;
    return c;
  }
  db.Log().LogError(c.error() + QLatin1Char(' ') + statement.sql, 0);
  flag = -1;
  return c;
}

}  // namespace Release2014

namespace Release2016 {

db::Cursor ExecuteQuery(DataBase& db, const db::Statement& statement, std::int16_t& flag) {
  return executeWithRetry(db, statement, flag, QStringLiteral("db execute "), false);
}

}  // namespace Release2016

}  // namespace tavren::server
