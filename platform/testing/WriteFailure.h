#pragma once
// A write that fails as on a full disc, for the tests of code that must keep the old file: while
// a FileSizeLimit lives, no regular file of this process may grow past the limit, and a write
// beyond it fails with EFBIG (the signal the kernel would send is ignored meanwhile). Keep it
// around the one call under test: the test's own database files are bound by it too.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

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

// Runs `work` in a child process that a write past `limit` bytes of any file kills, as a kill or
// a power cut would stop it part-way; the signal that ended it, or -1 when it ended by itself.
// The child calls nothing but `work`: keep that to plain file calls where the test has threads.
inline int KilledPastFileSize(rlim_t limit, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit size{};
    ::getrlimit(RLIMIT_FSIZE, &size);
    size.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &size);
    work();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Writes `content` to `fd` from a process free of the caller's file size limit: a save's new
// content made this way lets KilledPastFileSize stop the save only where it copies that content on.
inline bool WritePastFileSizeLimit(int fd, const std::string& content) {
  const pid_t writer = ::fork();
  if (writer == 0) {
    rlimit size{};
    ::getrlimit(RLIMIT_FSIZE, &size);
    size.rlim_cur = size.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &size);
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  int status = 0;
  return writer > 0 && ::waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tavren::test
