#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tavren::files {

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

}  // namespace tavren::files
