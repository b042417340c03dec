#pragma once
// A write that fails as on a full disc, for the tests of code that must keep the old file: while
// a FileSizeLimit lives, no regular file of this process may grow past the limit, and a write
// beyond it fails with EFBIG (the signal the kernel would send is ignored meanwhile). Keep it
// around the one call under test: the test's own database files are bound by it too.

#include <sys/resource.h>

#include <csignal>

namespace tavren::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = SIG_DFL;
};

}  // namespace tavren::test
