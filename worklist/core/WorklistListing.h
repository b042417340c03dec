#pragma once
// A listing of order rows for the operator: runs one statement and hands the items of each row
// to a sink, a few rows per turn of the event loop, so that the window and the worklist queries
// go on meanwhile.
//
//   listing.start(connection, statement, {{ListingItem::Column, "RequestNum"}, ...}, 200, sink, fail);
//   // finished() follows the last row; fail(reason) ends a run that could not read a row

#include "platform/db/Connection.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tavren::worklist {

struct ListingItem {
  enum Kind {
    Column,  // the column's value in its text form (NULL gives empty text)
    Fixed,   // the text itself
    Name,    // MLN^MFN^^
    DateOf,  // the column's date without time, as the short date M/d/yyyy
  };
  Kind kind = Column;
  QString text;  // the column, or the fixed text
};

// A value in its text form: dates and times as ISO text, whatever the backend.
QString listingText(const QVariant& value);

class WorklistListing : public QObject {
  Q_OBJECT

 public:
  using Sink = std::function<void(const QStringList& items)>;
  using Fail = std::function<void(const QString& reason)>;

  explicit WorklistListing(QObject* parent = nullptr) : QObject(parent) {}

  // cap: the most rows listed; 0 for none. A run still going is dropped first.
  void start(db::Connection& connection, const db::Statement& statement, std::vector<ListingItem> items, int cap,
             Sink sink, Fail fail);
  // Drops the run and its cursor (before the connection goes); false when none was running.
  bool stop();
  bool running() const { return running_; }

 signals:
  void finished();

 private:
  void step();
  // The items of the current row; false (with the reason) when a column is missing.
  bool rowItems(QStringList& out, QString& reason) const;
  void end();

  db::Cursor cursor_;
  std::vector<ListingItem> items_;
  int cap_ = 0, rows_ = 0;
  Sink sink_;
  Fail fail_;
  bool running_ = false;
  quint64 run_ = 0;  // tells a queued step of an earlier run from this one's
};

}  // namespace tavren::worklist
