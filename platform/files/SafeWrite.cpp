#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool writeFileSafely(const std::filesystem::path& file, std::string_view content, std::string* error, unsigned newMode) {
  if (file.filename().empty()) return failed(error, file, EISDIR);
  std::string pattern = file.string() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return failed(error, file, errno);
  const std::string temp(name.data());
  struct stat old {};
  const mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : static_cast<mode_t>(newMode);
  int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
  for (size_t done = 0; err == 0 && done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else if (n == 0) err = EIO;
    else done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
  if (err == 0) return true;
  ::unlink(temp.c_str());
  return failed(error, file, err);
}

bool writeTempBeside(const fs::path& file, std::string_view bytes, fs::path& temp, std::string* error,
                     bool* folderFailed, bool makeFolders) {
  static std::atomic<unsigned> counter{0};
  static const std::string pid = std::to_string(::getpid());
  if (folderFailed) *folderFailed = false;
  const auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    return false;
  };
  temp = file;
  temp += kTempMark + pid + "_" + std::to_string(counter++);
  // The folder is made only when it is missing: most files go into a folder that exists.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENOENT && makeFolders) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      if (folderFailed) *folderFailed = true;
      if (error) *error = "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
      return false;
    }
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) return fail("cannot write " + file.string());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int savedErrno = errno;
  if (::close(fd) != 0 || done != bytes.size()) {
    if (done != bytes.size()) errno = savedErrno;
    const bool ok = fail("cannot write " + file.string());
    ::unlink(temp.c_str());
    return ok;
  }
  return true;
}

}  // namespace tavren::files
