/*
 * Takes a non-blocking flock at construction and holds it through the open descriptor.
 */
#include "InstanceLock.h"

#include "platform/files/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavren::server {

std::filesystem::path InstanceLock::defaultFile() { return files::dataDir() / "TavrenServer.lock"; }

InstanceLock::InstanceLock(const std::filesystem::path& file) {
  files::ensureDir(file.parent_path());
  // O_CLOEXEC keeps an exec'd child from holding the lock after this process ends.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read before close, which may change errno.
    busy_ = errno == EWOULDBLOCK;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tavren::server
