/*
 * Reads a statement's rows in short slices of the event loop and hands each on as a list of texts.
 * start() opens the cursor and queues step(), which calls rowItems() and the sink until the rows
 * or the cap run out, and queues itself again when its time is up. Queued calls cannot be
 * withdrawn, so each carries its run's number and does nothing once stop() or a new start() has
 * changed it. A failure calls the fail callback and then emits finished(); stop() by itself emits
 * nothing.
 */
#include "WorklistListing.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

namespace tavren::worklist {

namespace {

// A turn of the event loop reads rows for at most this long.
constexpr int kStepMs = 20;

// Backends may give a date as a date type or as text. "3/5/2024 10:30" is cut to "3/5/2024", fails
// the ISO form and is read by the second one. Unreadable text gives no date.
std::optional<QDate> dateOf(const QVariant& value) {
  if (value.isNull()) return std::nullopt;
  if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date();
  if (value.typeId() == QMetaType::QDate) return value.toDate();
  // Text: the day before any time of day.
  const QString day = value.toString().trimmed().section(QRegularExpression(QStringLiteral("[ T]")), 0, 0);
  for (const char* format : {"yyyy-MM-dd", "M/d/yyyy"}) {
    const QDate d = QDate::fromString(day, QString::fromLatin1(format));
    if (d.isValid()) return d;
  }
  return std::nullopt;
}

}  // namespace

QString listingText(const QVariant& value) {
  if (value.isNull()) return {};
  // QVariant's own text for a date and time would have a "T" and milliseconds.
  if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (value.typeId() == QMetaType::QDate) return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
  if (value.typeId() == QMetaType::QTime) return value.toTime().toString(QStringLiteral("HH:mm:ss"));
  return value.toString();
}

// A statement that fails at once reports through `fail` and finished() before this returns.
void WorklistListing::start(db::Connection& connection, const db::Statement& statement, std::vector<ListingItem> items,
                            int cap, Sink sink, Fail fail) {
  stop();
  items_ = std::move(items);
  cap_ = cap;
  rows_ = 0;
  sink_ = std::move(sink);
  fail_ = std::move(fail);
  cursor_ = connection.exec(statement);
  if (!cursor_.ok()) {
    const QString reason = cursor_.error();
    // The reason is copied first because the cursor holding it is released before the callback
    // runs.
    cursor_ = db::Cursor();
    if (fail_) fail_(reason);
    emit finished();
    return;
  }
  running_ = true;
  const quint64 run = ++run_;
  // The first rows come after the window has had its turn.
  QTimer::singleShot(0, this, [this, run] {
    if (running_ && run == run_) step();
  });
}

bool WorklistListing::stop() {
  if (!running_) return false;
  running_ = false;
  // Makes any step still queued for this run out of date.
  ++run_;
  cursor_ = db::Cursor();
  return true;
}

// On false, `out` may hold the items before the missing column; step() drops them.
bool WorklistListing::rowItems(QStringList& out, QString& reason) const {
  const auto has = [this](const QString& column) {
    for (int i = 0; i < cursor_.columnCount(); ++i)
      if (cursor_.columnName(i).compare(column, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  const auto need = [&](const QString& column) {
    if (has(column)) return true;
    reason = QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal: ") +
             column;
    return false;
  };
  for (const ListingItem& item : items_) {
    switch (item.kind) {
      case ListingItem::Fixed:
        out << item.text;
        break;
      case ListingItem::Column:
        if (!need(item.text)) return false;
        out << listingText(cursor_.value(item.text));
        break;
      case ListingItem::DateOf: {
        if (!need(item.text)) return false;
        const auto d = dateOf(cursor_.value(item.text));
        // A missing date still adds an empty text, so later items keep their positions.
        out << (d ? QLocale::c().toString(*d, QStringLiteral("M/d/yyyy")) : QString());
        break;
      }
      case ListingItem::Name:
        if (!need(QStringLiteral("MLN")) || !need(QStringLiteral("MFN"))) return false;
        out << listingText(cursor_.value(QStringLiteral("MLN"))) + QLatin1Char('^') +
                   listingText(cursor_.value(QStringLiteral("MFN"))) + QStringLiteral("^^");
        break;
    }
  }
  return true;
}

void WorklistListing::step() {
  QElapsedTimer turn;
  turn.start();
  const quint64 run = run_;
  while (running_ && run == run_) {
    // Checked before fetching: with a cap of 200 the 201st row is never read.
    if (cap_ > 0 && rows_ >= cap_) return end();
    if (!cursor_.next()) {
      // next() is false both at the end and on an error; only the error text tells them apart.
      const QString error = cursor_.error();
      if (!error.isEmpty()) {
        stop();
        if (fail_) fail_(error);
        emit finished();
        return;
      }
      return end();
    }
    // Counted before the sink runs, since the sink may start a new run, which resets the count.
    ++rows_;
    QStringList items;
    QString reason;
    if (!rowItems(items, reason)) {
      stop();
      if (fail_) fail_(reason);
      emit finished();
      return;
    }
    // The sink may start another run (or stop this one); the loop condition sees it.
    if (sink_) sink_(items);
    // Tested after a row, so each turn makes progress however slow the row was.
    if (turn.elapsed() >= kStepMs) {
      QTimer::singleShot(0, this, [this, run] {
        if (running_ && run == run_) step();
      });
      return;
    }
  }
}

// Stopping first means that a finished() handler sees running() as false and can start another
// listing.
void WorklistListing::end() {
  stop();
  emit finished();
}

}  // namespace tavren::worklist
