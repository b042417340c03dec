#pragma once
// The Events window's list without its window: the newest rows of the archive's Events table,
// one tab-separated line per row (EventID, DateTime, Severity, PatientID, Description; NULL as
// empty), newest first. pacstool's "events" verb prints the same lines.
//
// A fill lets the program's events run between rows so that "Stop" and "Refresh" reach it.
// "Stop" ends it after the row being added, the rows so far staying; "Refresh" during a fill
// stops it and starts over from an empty list, so no fill ever runs inside another.

#include "platform/db/Connection.h"

#include <QString>

#include <functional>

namespace tavren::client {

class EventsList {
 public:
  static constexpr int kNewestRows = 100;

  // A list of the newest `rows` events (the window's hundred unless a tool asks for another count).
  explicit EventsList(int rows = kNewestRows) : rows_(rows) {}

  // What a fill does with its rows; any member may be empty.
  struct Sink {
    std::function<void()> clear;                     // the list back to its title row
    std::function<void(const QString& line)> add;    // one more row
    std::function<void()> pump;                      // pending events run between rows
  };

  // SELECT of the newest `rows` events, highest EventID first.
  static db::Statement Query(const db::Dialect& dialect, int rows = kNewestRows);
  // One row of a cursor on Query as its line.
  static QString Line(const db::Cursor& row);

  // Runs a fill on the connection. False with the database's reason when the statement fails
  // (the list is then left as it was), or when there is no open connection.
  bool Refresh(db::Connection* connection, const Sink& sink, QString* error);
  // Ends a running fill after the row being added.
  void Stop() { running_ = false; }
  bool Running() const { return running_; }

 private:
  bool fillOnce(db::Connection* connection, const Sink& sink, QString* error);

  int rows_;
  bool running_ = false;   // the fill-running flag that "Stop" clears
  bool inFill_ = false;    // a Refresh is under way further up the stack
  bool restart_ = false;   // that Refresh starts over when its fill has stopped
};

}  // namespace tavren::client
