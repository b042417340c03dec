/*
 * Keeps each secret in a file of its own and reads, replaces or deletes it. The public functions
 * all go through SecretFile, where plainName decides which names may become a path; an empty path
 * means the name was refused. SaveSecret writes a temporary file and renames it, so a reader finds
 * either the old value or the new one.
 */
#include "Secrets.h"

#include "platform/files/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tavren {
namespace {

// Slashes are refused, as is a dot at either end, so a name cannot lead out of the folder:
// "smtp.main" passes, "../x" does not.
bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 100 || name.front() == '.' || name.back() == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

void fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

std::filesystem::path SecretFile(std::string_view name) {
  if (!plainName(name)) return {};
  return files::configDir() / (std::string(name) + ".secret");
}

std::optional<std::string> ReadSecret(std::string_view name, std::string* error) {
  const auto path = SecretFile(name);
  if (path.empty()) {
    fail(error, "Not a secret's name: " + std::string(name));
    return std::nullopt;
  }
  // O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file is an ordinary case and leaves `error` untouched; other failures to open are
    // reported.
    if (errno != ENOENT) fail(error, path.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  std::string value;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    value.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // An editor's line end is not part of the secret.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  // At most one line end goes: "abc\r\n" gives "abc", while "abc\n\n" keeps one "\n".
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

std::string GetSecret(std::string_view name, std::string_view def) {
  auto v = ReadSecret(name);
  // An existing but empty file yields an empty string, not the default.
  return v ? *v : std::string(def);
}

bool SaveSecret(std::string_view name, std::string_view value, std::string* error) {
  const auto path = SecretFile(name);
  if (path.empty()) {
    fail(error, "Not a secret's name: " + std::string(name));
    return false;
  }
  std::string why;
  if (!files::ensureDir(path.parent_path(), &why)) {
    fail(error, why);
    return false;
  }
  // The temporary file is in the target's own folder because rename cannot cross file systems.
  std::string tmpl = path.string() + ".XXXXXX";
  std::vector<char> name_buf(tmpl.begin(), tmpl.end());
  // mkostemp replaces the X's in place, so it needs a writable, terminated buffer.
  name_buf.push_back('\0');
  const int fd = ::mkostemp(name_buf.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) {
    fail(error, path.parent_path().string() + ": " + std::strerror(errno));
    return false;
  }
  const std::string tmp(name_buf.data());
  bool ok = ::fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < value.size();) {
    const ssize_t n = ::write(fd, value.data() + done, value.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that the final name is not given to data that has not reached
  // the disk.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed write.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  fail(error, path.string() + ": " + std::strerror(errno));
  ::unlink(tmp.c_str());
  return false;
}

bool DeleteSecret(std::string_view name, std::string* error) {
  const auto path = SecretFile(name);
  if (path.empty()) {
    fail(error, "Not a secret's name: " + std::string(name));
    return false;
  }
  // Deleting a secret that has no file counts as success.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  fail(error, path.string() + ": " + std::strerror(errno));
  return false;
}

}  // namespace tavren
