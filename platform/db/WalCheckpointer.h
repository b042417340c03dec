#pragma once
// Moves SQLite's checkpoints (copying the write-ahead log back into the database files, with
// their flushes to disk) off a connection that writes often and must answer quickly. The
// connection stops checkpointing by itself; a thread with its own connection checkpoints
// every interval instead, without blocking the writer. When that thread cannot open its
// connection, the writer checkpoints by itself again. Other backends need none of this.
//
//   db::WalCheckpointer checkpointer(*connection);   // for as long as the connection is used

#include "Connection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavren::db {

class WalCheckpointer {
 public:
  explicit WalCheckpointer(Connection& writer, std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Whether the checkpoints moved to the other connection; checkpoints run so far (tests).
  bool active() const { return thread_.joinable() && opened_; }
  int checkpoints() const { return checkpoints_; }

 private:
  void run(ConnectionSettings settings, QStringList databases);
  static bool setAutoCheckpoint(Connection& c, const QStringList& databases, bool on);

  Connection& writer_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool opened_ = false;
  bool failed_ = false;
  std::atomic<int> checkpoints_{0};
  std::thread thread_;
};

}  // namespace tavren::db
