#include "ArchiveFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavren::server {

namespace fs = std::filesystem;

bool WriteArchiveTemp(const fs::path& file, std::string_view bytes, fs::path& temp, std::string* error,
                      bool* folderFailed, bool makeFolders) {
  static std::atomic<unsigned> counter{0};
  static const std::string pid = std::to_string(::getpid());
  if (folderFailed) *folderFailed = false;
  const auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    return false;
  };
  temp = file;
  temp += kArchiveTempMark + pid + "_" + std::to_string(counter++);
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

bool WriteArchiveFile(const fs::path& file, std::string_view bytes, bool& existed, std::string* error,
                      bool* folderFailed) {
  existed = false;
  const auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    return false;
  };
  fs::path temp;
  if (!WriteArchiveTemp(file, bytes, temp, error, folderFailed)) return false;
  // Renaming without replacing tells whether a file was there, without looking first.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) {
    existed = true;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // A file system without that kind of rename.
    struct stat st {};
    existed = ::stat(file.c_str(), &st) == 0;
  } else {
    const bool ok = fail("cannot rename into " + file.string());
    ::unlink(temp.c_str());
    return ok;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const bool ok = fail("cannot rename into " + file.string());
    ::unlink(temp.c_str());
    return ok;
  }
  return true;
}

}  // namespace tavren::server
