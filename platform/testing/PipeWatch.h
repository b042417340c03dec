#pragma once
// A named pipe that a test hands to a road which must never open it. Whenever a reader has the
// pipe open (a reader blocked in its open counts), the watch opens the writing end once, so that
// a road that opens the pipe fails its test rather than hanging it.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tavren::test {

class PipeWatch {
 public:
  explicit PipeWatch(std::string path) : path_(std::move(path)), thread_([this] { Watch(); }) {}
  ~PipeWatch() {
    stop_ = true;
    thread_.join();
  }
  bool opened() const { return opened_; }

 private:
  void Watch() {
    while (!stop_) {
      // Without a reader this open fails at once (ENXIO).
      if (const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        opened_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string path_;
  std::atomic<bool> stop_{false}, opened_{false};
  std::thread thread_;
};

}  // namespace tavren::test
