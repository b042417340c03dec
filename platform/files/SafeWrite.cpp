#include "SafeWrite.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace tavren::files {

namespace fs = std::filesystem;

namespace {

bool failed(std::string* error, const std::filesystem::path& file, int err) {
  if (error) *error = "Cannot write " + file.string() + ": " + std::strerror(err);
  return false;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

constexpr std::string_view kSaveMark = ".tmp-save";

// The process id in a save temporary's name, 0 when the name is not one.
long savePid(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const std::size_t mark = name.rfind(kSaveMark);
  const std::size_t dash = name.rfind('-');
  if (mark == std::string_view::npos || mark < 2 || dash == std::string_view::npos || dash < mark + kSaveMark.size() ||
      name.size() - dash != 7)
    return 0;
  long pid = 0;
  for (std::size_t i = mark + kSaveMark.size(); i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// Removes the temporaries of saves whose process is gone (killed part-way).
void removeStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const long pid = savePid(name);
    if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      ::unlink(it->path().c_str());
  }
}

}  // namespace

fs::path replacedFile(const fs::path& file, std::string* error) {
  fs::path target = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return target;
    const fs::path named(std::string(buffer.data(), static_cast<std::size_t>(n)));
    target = named.is_absolute() ? named : target.parent_path() / named;
  }
  if (error) *error = "Cannot write " + file.string() + ": " + std::strerror(ELOOP);
  return {};
}

bool isSaveTemporary(std::string_view fileName) { return savePid(fileName) > 0; }

std::string overwriteRefusal(const fs::path& file) {
  const fs::path target = replacedFile(file);
  struct stat st {};
  if (target.empty() || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // The rename would replace a read-only file whenever its folder may be written; the owner's bit
  // is read too, since access() grants root everything.
  int err = 0;
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    err = errno;
  else if (!(st.st_mode & S_IWUSR))
    err = EACCES;
  if (err == 0) return {};
  return "the file " + target.string() + " cannot be written (" + std::strerror(err) + ")";
}

bool replaceFileSafely(const fs::path& file, const std::function<bool(int fd)>& fill, std::string* error,
                       unsigned newMode) {
  if (file.filename().empty()) return failed(error, file, EISDIR);
  const fs::path target = replacedFile(file, error);
  if (target.empty()) return false;
  if (const std::string refusal = overwriteRefusal(target); !refusal.empty()) {
    if (error) *error = "Cannot write " + file.string() + ": " + refusal;
    return false;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  removeStaleTemporaries(folder);
  std::string pattern =
      (folder / ("." + target.filename().string() + std::string(kSaveMark) + std::to_string(::getpid()) + "-XXXXXX"))
          .string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return failed(error, file, errno);
  const std::string temp(name.data());
  struct stat old {};
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : static_cast<mode_t>(newMode);
  int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (err == 0 && !fill(fd)) err = errno ? errno : EIO;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err == 0) return true;
  ::unlink(temp.c_str());
  return failed(error, file, err);
}

bool writeFileSafely(const std::filesystem::path& file, std::string_view content, std::string* error, unsigned newMode) {
  return replaceFileSafely(file, [&](int fd) { return writeAll(fd, content); }, error, newMode);
}

namespace {

// Fills an open temporary, with the mode of the file it will replace (where there is one);
// errno set and false when it could not.
bool fillTemp(int fd, const fs::path& file, const std::function<bool(int fd)>& fill, bool sync) {
  struct stat old {};
  if (::stat(file.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) return false;
  return fill(fd) && (!sync || ::fsync(fd) == 0);
}

bool fillTemp(int fd, const fs::path& file, std::string_view bytes, bool sync) {
  return fillTemp(fd, file, [&](int out) { return writeAll(out, bytes); }, sync);
}

// Closes a filled temporary; on failure removes it and sets `error` (and `errorNumber`).
bool finishTemp(int fd, bool filled, const fs::path& file, const fs::path& temp, std::string* error,
                int* errorNumber = nullptr) {
  int err = filled ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return true;
  ::unlink(temp.c_str());
  if (error) *error = "cannot write " + file.string() + ": " + std::strerror(err);
  if (errorNumber) *errorNumber = err;
  return false;
}

}  // namespace

bool writeTempBeside(const fs::path& file, std::string_view bytes, fs::path& temp, std::string* error,
                     bool* folderFailed, bool makeFolders, int* errorNumber) {
  return writeTempBeside(
      file, [&](int fd) { return writeAll(fd, bytes); }, temp, error, folderFailed, makeFolders, errorNumber);
}

bool writeTempBeside(const fs::path& file, const std::function<bool(int fd)>& fill, fs::path& temp, std::string* error,
                     bool* folderFailed, bool makeFolders, int* errorNumber) {
  static std::atomic<unsigned> counter{0};
  static const std::string pid = std::to_string(::getpid());
  if (folderFailed) *folderFailed = false;
  if (errorNumber) *errorNumber = 0;
  temp = file;
  temp += kTempMark + pid + "_" + std::to_string(counter++);
  // The folder is made only when it is missing: most files go into a folder that exists.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENOENT && makeFolders) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      if (folderFailed) *folderFailed = true;
      if (errorNumber) *errorNumber = ec.value();
      if (error) *error = "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
      return false;
    }
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    const int err = errno;
    if (errorNumber) *errorNumber = err;
    if (error) *error = "cannot write " + file.string() + ": " + std::strerror(err);
    return false;
  }
  return finishTemp(fd, fillTemp(fd, file, fill, false), file, temp, error, errorNumber);
}

bool writeTempNamed(const fs::path& file, std::string_view bytes, const fs::path& temp, std::string* error) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = "cannot write " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  return finishTemp(fd, fillTemp(fd, file, bytes, true), file, temp, error);
}

std::string replaceProblem(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // The flags are read where the file system keeps them; elsewhere nothing is known.
  const auto flags = [](const fs::path& p) {
    int attributes = 0;
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &attributes) != 0) attributes = 0;
    ::close(fd);
    return attributes;
  };
  const int mask = FS_IMMUTABLE_FL | FS_APPEND_FL;
  if (const int f = flags(file) & mask) return f & FS_IMMUTABLE_FL ? "it is immutable" : "it is append-only";
  if (const int f = flags(folder) & mask)
    return f & FS_IMMUTABLE_FL ? "its folder is immutable" : "its folder is append-only";
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "its folder " + folder.string() + " cannot be written: " + std::strerror(errno);
  struct stat dir {}, st {};
  if (::stat(folder.c_str(), &dir) == 0 && ::stat(file.c_str(), &st) == 0 && (dir.st_mode & S_ISVTX)) {
    const uid_t me = ::geteuid();
    if (me != 0 && me != st.st_uid && me != dir.st_uid) return "another user owns it in a folder only owners may change";
  }
  return {};
}

}  // namespace tavren::files
