#include "EventsList.h"

#include <QDateTime>

namespace tavren::client {

db::Statement EventsList::Query(const db::Dialect& dialect, int rows) {
  return db::Statement(QStringLiteral("SELECT EventID, DateTime, Severity, PatientID, Description FROM %1 "
                                      "ORDER BY EventID DESC")
                           .arg(dialect.table(QStringLiteral("DICOM"), QStringLiteral("Events"))) +
                       dialect.limit(rows));
}

QString EventsList::Line(const db::Cursor& row) {
  QStringList cells;
  for (int i = 0; i < 5; ++i) {
    const QVariant v = row.value(i);
    if (v.isNull()) {
      cells << QString();
    } else if (i == 1) {
      // One fixed form whichever way the backend keeps the time, as the server's list shows it.
      const auto when = row.dateTime(QStringLiteral("DateTime"));
      cells << (when ? when->toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")) : v.toString());
    } else {
      cells << v.toString();
    }
  }
  return cells.join(QLatin1Char('\t'));
}

bool EventsList::Refresh(db::Connection* connection, const Sink& sink, QString* error) {
  if (inFill_) {
    restart_ = true;
    running_ = false;
    return true;
  }
  // However the fill ends, the next "Refresh" is a fill of its own again.
  struct Done {
    EventsList& list;
    ~Done() { list.inFill_ = list.restart_ = list.running_ = false; }
  } done{*this};
  inFill_ = true;
  bool ok = true;
  do {
    restart_ = false;
    ok = fillOnce(connection, sink, error);
  } while (ok && restart_);
  return ok;
}

bool EventsList::fillOnce(db::Connection* connection, const Sink& sink, QString* error) {
  if (!connection || !connection->ensureOpen()) {
    if (error) *error = QStringLiteral("The database connection is not open.");
    return false;
  }
  db::Cursor rows = connection->exec(Query(connection->dialect(), rows_));
  if (!rows.ok()) {
    if (error) *error = rows.error();
    return false;
  }
  if (sink.clear) sink.clear();
  running_ = true;
  while (running_ && rows.next()) {
    if (sink.add) sink.add(Line(rows));
    if (sink.pump) sink.pump();
  }
  return true;
}

}  // namespace tavren::client
