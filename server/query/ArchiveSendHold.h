#pragma once
// Stored images sent out (a C-MOVE, a C-GET, forwarding) under the archive lock, held shared as
// receipts hold it: an edit of their identity (exclusive) waits until the last image of the send
// went, and a send waits for an edit in progress, so every image of one send carries the same
// values. A send begun while an edit waits for another one waits behind that edit
// (LockMode::SharedAfterEdits), so the edit is not put off by one send after another. The hold has a connection of its
// own, opened, used and closed on the thread that sends, so that nothing of it waits for the server's logic thread: an
// edit made there waits for the hold to end.
//
//   const auto edits = ArchiveSendHold::EditCount(*db.MainConnection());   // before listing
//   ... list the files ...
//   QString why;
//   auto hold = ArchiveSendHold::Take(settings, kWaitMs, [&] { return stopping; }, &why);
//   if (!hold) ... refuse (why)
//   if (hold->EditedSince(edits)) ... list them again
//   ... send; the lock goes with `hold`

#include "platform/db/Connection.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavren::server {

class ArchiveSendHold {
 public:
  // How long a send waits for an edit in progress before it is refused (as a receipt waits).
  static constexpr int kWaitMs = 20000;

  // Opens a connection with `settings` and takes the archive lock shared, waiting for an edit
  // at most `waitMs` (< 0: as long as it takes) and asking `giveUp` now and then. Nothing, with
  // the reason, when the lock is not had.
  static std::unique_ptr<ArchiveSendHold> Take(const db::ConnectionSettings& settings, int waitMs,
                                               const std::function<bool()>& giveUp, QString* error);

  // The count of identity edits made so far (on any connection); nothing when it cannot be read.
  static std::optional<qint64> EditCount(db::Connection& connection);
  // Whether an edit was made since `before` was read (EditCount before the files were listed):
  // the list may name files with other values. True when one of the counts is unknown and the
  // other is not (an archive whose count cannot be read at all has no edits to wait for).
  bool EditedSince(std::optional<qint64> before);

  db::Connection& Connection() { return *connection_; }

 private:
  explicit ArchiveSendHold(std::unique_ptr<db::Connection> connection) : connection_(std::move(connection)) {}
  // Declared first: the lock goes before its connection.
  std::unique_ptr<db::Connection> connection_;
  std::optional<db::ArchiveLock> lock_;
};

}  // namespace tavren::server
