#pragma once
// A folder that this process cannot write into, root included, for the tests of what a program
// does when its folder refuses a file. Taking the write bits away stops an ordinary user, not
// root: for root the file system's immutable flag refuses new files, renames and removals to
// every thread and child process. Where the file system keeps no such flag, the calling thread
// gives up its capability to override permissions instead (that holds for this thread only).
// Everything is undone when the object goes.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace tavren::test {

// Sets or clears the file system's immutable flag of a file or folder (root may); false where it
// cannot be set. An immutable file can be read, not replaced, renamed over or removed.
inline bool SetImmutable(const std::filesystem::path& path, bool on) {
  // FS_IOC_GETFLAGS, FS_IOC_SETFLAGS and FS_IMMUTABLE_FL of <linux/fs.h> (see below).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, _IOR('f', 1, long), &flags) == 0;
  flags = on ? (flags | 0x00000010) : (flags & ~0x00000010);
  done = done && ::ioctl(fd, _IOW('f', 2, long), &flags) == 0;
  ::close(fd);
  return done;
}

// The calling thread without root's right to pass over file permissions (to read, write or
// search what its mode refuses), given back when the object goes. Holds for this thread only.
class PermissionOverrideDropped {
 public:
  PermissionOverrideDropped() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~PermissionOverrideDropped() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  PermissionOverrideDropped(const PermissionOverrideDropped&) = delete;
  PermissionOverrideDropped& operator=(const PermissionOverrideDropped&) = delete;
  bool dropped() const { return dropped_; }

 private:
  bool dropped_ = false;
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
};

class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    struct stat st {};
    if (::stat(folder_.c_str(), &st) == 0) mode_ = st.st_mode & 07777;
    ::chmod(folder_.c_str(), 0555);
    if (!locked()) immutable_ = setImmutable(true);
    if (!locked()) dropped_.emplace();
  }
  ~UnwritableFolder() {
    if (immutable_) setImmutable(false);
    dropped_.reset();
    ::chmod(folder_.c_str(), mode_);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  // Whether a new file in the folder is refused now.
  bool locked() const {
    const std::string probe = (folder_ / ".tavren-write-probe").string();
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

 private:
  // FS_IOC_GETFLAGS, FS_IOC_SETFLAGS and FS_IMMUTABLE_FL of <linux/fs.h>, which clashes with
  // <sys/mount.h> where both are included.
  static constexpr unsigned long kGetFlags = _IOR('f', 1, long);
  static constexpr unsigned long kSetFlags = _IOW('f', 2, long);
  static constexpr int kImmutable = 0x00000010;

  bool setImmutable(bool on) const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, kGetFlags, &flags) == 0;
    if (done) {
      flags = on ? (flags | kImmutable) : (flags & ~kImmutable);
      done = ::ioctl(fd, kSetFlags, &flags) == 0;
    }
    ::close(fd);
    return done && (!on || locked());
  }

  std::filesystem::path folder_;
  mode_t mode_ = 0755;
  bool immutable_ = false;
  std::optional<PermissionOverrideDropped> dropped_;
};

}  // namespace tavren::test
