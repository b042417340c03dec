#pragma once
// Tells whether another archive server already runs with the same data folder: the first one
// holds an exclusive lock on <data dir>/TavrenServer.lock as long as it lives. The lock goes
// with the process, so a crashed server leaves nothing stale behind.

#include <filesystem>

namespace tavren::server {

class InstanceLock {
 public:
  explicit InstanceLock(const std::filesystem::path& file = defaultFile());
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process holds the lock; false when another instance does (or the file
  // could not be opened).
  bool acquired() const { return fd_ >= 0; }
  bool otherInstanceRunning() const { return busy_; }

  static std::filesystem::path defaultFile();

 private:
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace tavren::server
