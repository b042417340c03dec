/*
 * Tells regular files from everything else by stat, and opens them with a second check on the
 * descriptor itself, since the path may name something else by then.
 */
#include "platform/files/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavren::files {

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int openRegularFile(const std::string& path, std::string* why) {
  const auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return -1;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
  // O_NOCTTY keeps a terminal swapped in since the look from becoming the process's controlling
  // one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    ::close(fd);
    // A failed fstat leaves the regular mode from the first stat in `st`, so the system's reason
    // is given.
    return fail(S_ISREG(st.st_mode) ? std::strerror(error) : kNotRegularFile);
  }
  return fd;
}

}  // namespace tavren::files
