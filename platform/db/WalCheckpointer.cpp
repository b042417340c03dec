#include "WalCheckpointer.h"

namespace tavren::db {

WalCheckpointer::WalCheckpointer(Connection& writer, std::chrono::milliseconds interval)
    : writer_(writer), interval_(interval) {
  if (writer.backend() != Backend::SQLite) return;
  const QStringList databases = writer.databases();
  thread_ = std::thread([this, settings = writer.settings(), databases] { run(settings, databases); });
  // The writer gives up its own checkpoints only once the other connection is open.
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [&] { return opened_ || failed_; });
  if (opened_) setAutoCheckpoint(writer, databases, false);
}

WalCheckpointer::~WalCheckpointer() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (opened_) setAutoCheckpoint(writer_, writer_.databases(), true);
}

bool WalCheckpointer::setAutoCheckpoint(Connection& c, const QStringList& databases, bool on) {
  bool ok = true;
  for (const QString& d : databases)
    ok = c.exec(Statement(QStringLiteral("PRAGMA %1.wal_autocheckpoint=%2").arg(d).arg(on ? 1000 : 0))).ok() && ok;
  return ok;
}

void WalCheckpointer::run(ConnectionSettings settings, QStringList databases) {
  // The connection belongs to this thread.
  auto own = Connection::open(settings, nullptr, databases);
  std::unique_lock<std::mutex> lock(mutex_);
  (own ? opened_ : failed_) = true;
  wake_.notify_all();
  if (!own) return;
  while (!wake_.wait_for(lock, interval_, [&] { return stop_; })) {
    lock.unlock();
    // A passive checkpoint copies what no reader still needs and never waits for the writer.
    for (const QString& d : databases) own->exec(Statement(QStringLiteral("PRAGMA %1.wal_checkpoint(PASSIVE)").arg(d)));
    ++checkpoints_;
    lock.lock();
  }
}

}  // namespace tavren::db
