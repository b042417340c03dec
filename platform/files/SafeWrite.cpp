#include "SafeWrite.h"

#include "Folders.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <utility>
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
// The old content of a file written in place, kept until the new content is on disc.
constexpr std::string_view kKeepMark = ".tmp-keep";

// Reads a decimal number of `name` from `at` up to `stop`; false when there is none.
bool readNumber(std::string_view name, std::size_t& at, char stop, unsigned long long& value) {
  const std::size_t from = at;
  value = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') {
    if (value > 1000000000000000000ULL) return false;
    value = value * 10 + static_cast<unsigned>(name[at++] - '0');
  }
  return at > from && at < name.size() && name[at++] == stop;
}

// What the hidden name of a save tells: the process that made it, for a kept old content also
// the file's inode and the start of its name ("" for a name that is not one).
struct HiddenName {
  long pid = 0;
  bool keep = false;
  unsigned long long inode = 0;
  std::string_view prefix;
  std::string_view random;  // the six characters that end it
};

// ".NAME.tmp-save<pid>-XXXXXX" (a new content being written) or ".NAME.tmp-keep<pid>-<inode>-XXXXXX"
// (the old content of a file being written in place); NAME may be cut short to fit the folder.
HiddenName parseHidden(std::string_view name) {
  HiddenName h;
  if (name.size() < 2 || name[0] != '.') return h;
  for (const std::string_view mark : {kSaveMark, kKeepMark}) {
    const std::size_t at = name.rfind(mark);
    if (at == std::string_view::npos || at < 2) continue;
    std::size_t i = at + mark.size();
    unsigned long long pid = 0, inode = 0;
    if (!readNumber(name, i, '-', pid) || pid == 0 || pid > 100000000) continue;
    const bool keep = mark == kKeepMark;
    if (keep && !readNumber(name, i, '-', inode)) continue;
    if (name.size() - i != 6) continue;
    h.pid = static_cast<long>(pid);
    h.keep = keep;
    h.inode = inode;
    h.prefix = name.substr(1, at - 1);
    h.random = name.substr(i);
    return h;
  }
  return h;
}

bool processGone(long pid) { return pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The longest file name the folder's file system takes.
std::size_t nameLimit(const fs::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// A hidden name beside `name` in `folder`: "." + NAME + tail, with NAME cut short (never inside a
// UTF-8 character) where the whole would pass the file system's limit, so that a file whose own
// name fits can always be saved.
std::string hiddenName(const fs::path& folder, const std::string& name, const std::string& tail) {
  const std::size_t limit = nameLimit(folder);
  std::size_t keep = name.size();
  if (1 + keep + tail.size() > limit) {
    keep = limit > 2 + tail.size() ? limit - 1 - tail.size() : 1;
    while (keep > 1 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + name.substr(0, keep) + tail;
}

// Copies every byte of `from` (from its start) into `to` (at its place); errno set and false
// when it could not.
bool copyAll(int from, int to) {
  char buffer[65536];
  if (::lseek(from, 0, SEEK_SET) < 0) return false;
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
  }
}

// Puts the kept old content back into the file, in place, so that it keeps its owner and links.
bool putBack(const fs::path& kept, const fs::path& file) {
  const int from = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  const int to = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool done = to >= 0 && copyAll(from, to) && ::fsync(to) == 0;
  if (to >= 0 && ::close(to) != 0) done = false;
  ::close(from);
  return done && ::unlink(kept.c_str()) == 0;
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Six letters or digits that make the names of one save its own.
std::string randomTag() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 pick;
  thread_local pid_t seeded = 0;
  // A process forked from one that drew names draws its own.
  if (seeded != ::getpid()) {
    seeded = ::getpid();
    pick.seed(std::random_device{}() ^ static_cast<unsigned>(seeded));
  }
  std::uniform_int_distribution<int> any(0, 61);
  std::string tag(6, '0');
  for (char& c : tag) c = kChars[any(pick)];
  return tag;
}

// A file of this user's only, never one that was there already.
int createNew(const fs::path& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }

// A record of the save journal: names and values, each ended by a NUL (no path holds one). A name
// may come more than once.
using Fields = std::vector<std::pair<std::string, std::string>>;

std::string fieldOf(const Fields& fields, std::string_view name) {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return {};
}

constexpr std::string_view kRecordEnd = ".journal";
// A record being written; it counts only once it is whole and under its name.
constexpr std::string_view kRecordMaking = ".journal-new";

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The record of one save that writes a file in place, held locked by the save while it runs: a
// program that finds it unlocked knows its save was killed. Removed when the save is over, unless
// it is left for the next start to settle.
class SaveRecord {
 public:
  SaveRecord() = default;
  SaveRecord(const SaveRecord&) = delete;
  SaveRecord& operator=(const SaveRecord&) = delete;
  ~SaveRecord() { finish(); }

  // Writes the record whole, flushed, before it shows under its name; false (errno set) when it
  // could not.
  bool begin(const std::string& tag, const Fields& fields) {
    const fs::path dir = saveJournalDir();
    std::error_code ec;
    if (fs::create_directories(dir, ec)) ::chmod(dir.c_str(), 0700);
    std::string text;
    for (const auto& [name, value] : fields) text += name + "=" + value + '\0';
    const fs::path making = dir / ("." + tag + std::string(kRecordMaking));
    const int fd = createNew(making);
    if (fd < 0) return false;
    path_ = dir / (tag + std::string(kRecordEnd));
    // The lock goes with the open file through the link, and with the process when it dies.
    const bool made = ::flock(fd, LOCK_EX) == 0 && writeAll(fd, text) && ::fsync(fd) == 0 &&
                      ::link(making.c_str(), path_.c_str()) == 0;
    const int err = errno;
    ::unlink(making.c_str());
    if (!made) {
      ::close(fd);
      errno = err;
      return false;
    }
    syncFolder(dir);
    fd_ = fd;
    return true;
  }
  // The save is over: the record goes, unless it was left for the next start.
  void finish() {
    if (fd_ < 0) return;
    if (!leave_) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  void leave() { leave_ = true; }

 private:
  int fd_ = -1;
  fs::path path_;
  bool leave_ = false;
};

}  // namespace

fs::path saveJournalDir() { return dataDir() / "saving"; }

namespace {

// Whether the content of `file` (from its start) is the first part of `whole`'s, or all of it
// (`complete`); false too when either cannot be read.
bool startsAs(const fs::path& file, const fs::path& whole, bool& complete) {
  complete = false;
  const int a = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int b = a < 0 ? -1 : ::open(whole.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat sa {}, sb {};
  bool same = b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_size <= sb.st_size;
  std::vector<char> x(65536), y(65536);
  for (off_t at = 0; same && at < sa.st_size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(sa.st_size - at, off_t(x.size())));
    same = ::pread(a, x.data(), n, at) == ssize_t(n) && ::pread(b, y.data(), n, at) == ssize_t(n) &&
           std::memcmp(x.data(), y.data(), n) == 0;
    at += off_t(n);
  }
  complete = same && sa.st_size == sb.st_size;
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

// Settles the old content `kept` of `file` that a save killed while it wrote the file in place
// left, with the new content `fresh` it was copying in (where it is still there). Only a file as
// the save left it gets the old content back: part of the new content (a copy cut short). All of
// the new content is a finished save, the old content one not begun; both need nothing back. A
// file that is neither was written since by another hand and stays as it is, the old content kept
// under a name of its own in the first of `asideFolders` that takes it; so does the old content
// of a file no longer under its name (`replaced`: another file was put in its place, or it was
// removed), since nobody can tell whether what took its place kept what it held. False when the
// old content could not be put back: it stays for another try.
bool settleKept(const fs::path& file, bool replaced, const fs::path& kept, const fs::path& fresh, const std::string& tag,
                const std::vector<fs::path>& asideFolders, std::vector<std::string>& notes) {
  const auto say = [&notes](std::string line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    notes.push_back(std::move(line));
  };
  const auto keepAside = [&](const std::string& why) {
    fs::path at = kept;
    for (const fs::path& folder : asideFolders) {
      const fs::path aside = folder / hiddenName(folder, file.filename().string(), ".kept-" + tag).substr(1);
      if (::rename(kept.c_str(), aside.c_str()) == 0) {
        at = aside;
        break;
      }
    }
    say("the old content of " + file.string() + ", kept by a save killed part-way, is in " + at.string() + ": " +
        why);
  };
  bool complete = false;
  struct stat st {};
  if (replaced) {
    keepAside(::lstat(file.c_str(), &st) == 0 ? "another file was put in its place since and stays as it is"
                                               : "the file was removed since");
  } else if (!fresh.empty() && startsAs(file, fresh, complete)) {
    if (complete) {
      ::unlink(kept.c_str());
    } else {
      if (!putBack(kept, file)) return false;
      say("the old content of " + file.string() + ", kept in " + kept.string() +
          " by a save killed part-way, was put back: the file held part of the new content");
    }
  } else if (startsAs(file, kept, complete) && complete) {
    ::unlink(kept.c_str());
  } else {
    keepAside("the file was written since and stays as it is");
  }
  return true;
}

}  // namespace

std::vector<std::string> recoverInterruptedSaves(const fs::path& folderGiven) {
  const fs::path folder = folderGiven.empty() ? fs::path(".") : folderGiven;
  std::vector<std::string> notes;
  std::error_code ec;
  std::vector<fs::path> kept, made;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const HiddenName h = parseHidden(it->path().filename().string());
    if (h.pid == 0 || !processGone(h.pid)) continue;
    (h.keep ? kept : made).push_back(it->path());
  }
  // The new content a killed in-place save wrote aside, by the kept content it belongs to.
  const auto newContentOf = [&made](const HiddenName& k) {
    for (const fs::path& path : made) {
      const std::string name = path.filename().string();
      const HiddenName h = parseHidden(name);
      if (h.pid == k.pid && h.random == k.random) return path;
    }
    return fs::path();
  };
  // A save killed while it wrote a file in place left the old content whole beside it, and the
  // new content whole beside that.
  for (const fs::path& path : kept) {
    const std::string keptName = path.filename().string();
    const HiddenName h = parseHidden(keptName);
    const fs::path fresh = newContentOf(h);
    fs::path file;
    std::error_code scan;
    for (fs::directory_iterator it(folder, scan), end; !scan && it != end && file.empty(); it.increment(scan)) {
      const std::string name = it->path().filename().string();
      struct stat st {};
      if (name.compare(0, h.prefix.size(), h.prefix) != 0 || parseHidden(name).pid != 0) continue;
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == h.inode) file = it->path();
    }
    // Its file is taken for gone (replaced or removed since) only once the whole folder was read.
    if (file.empty() && scan) continue;
    const bool found = !file.empty();
    settleKept(found ? file : folder / std::string(h.prefix), !found, path, fresh, std::string(h.random), {folder},
               notes);
  }
  for (const fs::path& path : made) ::unlink(path.c_str());
  return notes;
}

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

bool isSaveTemporary(std::string_view fileName) { return parseHidden(fileName).pid > 0; }

namespace {

FileIdentity identityOf(const struct stat& st) {
  return {true, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace

FileIdentity fileIdentity(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? identityOf(st) : FileIdentity{};
}

FileIdentity fileIdentity(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? identityOf(st) : FileIdentity{};
}

std::string overwriteRefusal(const fs::path& file) {
  const fs::path target = replacedFile(file);
  struct stat st {};
  if (target.empty() || ::stat(target.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return target.string() + " is a folder";
  // A rename would put a plain file in place of a device, a pipe or a socket (root may replace
  // /dev/null), so those are never written.
  if (!S_ISREG(st.st_mode)) return target.string() + " is not a regular file";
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

namespace {

// Gives `made`, the new content of `file` that a save refused because the file changed had
// written, a visible name beside the file ("NAME.unsaved-XXXXXX"), else beside itself; an existing
// name is never written over. The name given, or empty where it could not be kept.
fs::path keepUnsaved(const fs::path& made, const fs::path& file) {
  const std::string tail = ".unsaved-" + randomTag();
  for (const fs::path& place : {file.parent_path(), made.parent_path()}) {
    const fs::path folder = place.empty() ? fs::path(".") : place;
    const fs::path named = folder / hiddenName(folder, file.filename().string(), tail).substr(1);
    if (::link(made.c_str(), named.c_str()) == 0) {
      ::unlink(made.c_str());
      return named;
    }
    // A file system without hard links can still rename within the folder.
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) == 0) return named;
  }
  return {};
}

// Writes the file itself, for a file a rename would take from its owner or from its other
// names, or whose folder takes no new file. The new content is first written whole into a hidden
// file beside it, then the old content is kept whole in another (flushed, then named as kept, so
// that a kept content is always whole), the new content is copied into the file and flushed, and
// the kept copy and the new content removed, in that order. Where the folder takes no new file,
// both are kept in the journal's folder instead. A failure puts the old content back. The save is
// recorded in the journal while it runs, so a save killed part-way is settled at the next start
// of a program (recoverJournaledSaves), and by the next save or open in the folder where its
// files are beside the file (recoverInterruptedSaves): the old content goes back only where the
// file holds part of the new one, as the save left it.
bool writeInPlace(const fs::path& file, const fs::path& target, const fs::path& folderGiven, const struct stat& old,
                  const std::function<bool(int fd)>& fill, std::string* error, const FileIdentity* expected = nullptr,
                  bool* changed = nullptr, fs::path* keptCopy = nullptr) {
  std::error_code ec;
  // The record is read by programs started anywhere.
  const fs::path folder = fs::absolute(folderGiven, ec);
  const std::string name = target.filename().string();
  const std::string pid = std::to_string(::getpid());
  const std::string tag = randomTag();
  fs::path made = folder / hiddenName(folder, name, std::string(kSaveMark) + pid + "-" + tag);
  fs::path keeping = folder / hiddenName(folder, name, std::string(kSaveMark) + pid + "-" + randomTag());
  fs::path kept =
      folder / hiddenName(folder, name, std::string(kKeepMark) + pid + "-" + std::to_string(old.st_ino) + "-" + tag);
  const auto record = [&] {
    return Fields{{"kind", "whole"},           {"file", (folder / name).string()},
                  {"device", std::to_string(old.st_dev)}, {"inode", std::to_string(old.st_ino)},
                  {"new", made.string()},      {"keeping", keeping.string()},
                  {"kept", kept.string()},     {"tag", tag}};
  };
  SaveRecord journal;
  int fresh = createNew(made);
  if (fresh < 0 && (errno == EACCES || errno == EPERM)) {
    const int refused = errno;
    const fs::path dir = saveJournalDir();
    made = dir / (tag + ".new");
    keeping = dir / (tag + ".keeping");
    kept = dir / (tag + ".kept");
    // Recorded before they are made, so that none is left unknown.
    if (!journal.begin(tag, record()) || (fresh = createNew(made)) < 0) {
      if (error)
        *error = "Cannot write " + file.string() + ": its folder takes no new file (" + std::strerror(refused) +
                 ") and its old content cannot be kept in " + dir.string() + " (" + std::strerror(errno) + ")";
      return false;
    }
  } else if (fresh < 0) {
    return failed(error, file, errno);
  } else {
    // Without the record the next save or open in the folder still settles a killed save.
    journal.begin(tag, record());
  }
  int err = fill(fresh) ? 0 : (errno ? errno : EIO);
  if (err == 0 && ::fsync(fresh) != 0) err = errno;
  if (::close(fresh) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(made.c_str());
    return failed(error, file, err);
  }
  const int copy = createNew(keeping);
  const int from = copy < 0 ? -1 : ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  err = copy < 0 || from < 0 ? errno : 0;
  if (err == 0 && !copyAll(from, copy)) err = errno ? errno : EIO;
  if (from >= 0) ::close(from);
  if (err == 0 && ::fsync(copy) != 0) err = errno;
  if (copy >= 0 && ::close(copy) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(keeping.c_str(), kept.c_str()) != 0) err = errno;
  if (err != 0) {
    if (copy >= 0) ::unlink(keeping.c_str());
    ::unlink(made.c_str());
    if (error)
      *error = "Cannot write " + file.string() + ": its old content cannot be kept aside while it is written in place (" +
               std::strerror(err) + ")";
    return false;
  }
  syncFolder(kept.parent_path());
  const int in = ::open(made.c_str(), O_RDONLY | O_CLOEXEC);
  const int fd = in < 0 ? -1 : ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  err = in < 0 || fd < 0 ? errno : 0;
  // The file is looked at through the handle that writes it, so that the look is of the file
  // written; where it is no longer the one the caller read, it stays as it is.
  const FileIdentity written = fd >= 0 ? fileIdentity(fd) : FileIdentity{};
  if (err == 0 && expected && written != *expected) {
    ::close(fd);
    ::close(in);
    ::unlink(kept.c_str());
    if (!keptCopy || (*keptCopy = keepUnsaved(made, target)).empty()) ::unlink(made.c_str());
    *changed = true;
    return false;
  }
  if (err == 0 && ::ftruncate(fd, 0) != 0) err = errno;
  if (err == 0 && !copyAll(in, fd)) err = errno ? errno : EIO;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
  if (in >= 0) ::close(in);
  if (err == 0) {
    ::unlink(kept.c_str());
    ::unlink(made.c_str());
    // A file renamed over this one while it was written took its name: the new content went to
    // the file's other names only.
    const FileIdentity now = fileIdentity(target);
    if (expected && (now.device != written.device || now.inode != written.inode)) {
      *changed = true;
      return false;
    }
    return true;
  }
  ::unlink(made.c_str());
  if (!putBack(kept, target)) {
    // The record stays: the next start puts the old content back.
    journal.leave();
    if (error)
      *error = "Cannot write " + file.string() + ": " + std::strerror(err) + "; its old content is kept in " +
               kept.string();
    return false;
  }
  return failed(error, file, err);
}

}  // namespace

namespace {

bool sameFile(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

// What stands under a name itself, a link not followed.
FileIdentity entryIdentity(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 ? identityOf(st) : FileIdentity{};
}

// The file systems that cannot exchange two names, or make sure a rename replaces nothing, say so
// with one of these.
bool notSupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Puts the filled temporary `temp` (the file `mine`) in the place of `target`; with `expected`,
// only while `target` is still that file, else `changed` is set and nothing is replaced. An errno
// where it fails.
int putInPlace(const std::string& temp, const fs::path& target, const FileIdentity& mine,
               const FileIdentity* expected, bool* changed) {
  const auto renamed = [&] { return ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno; };
  if (!expected) return renamed();
  const char* from = temp.c_str();
  const char* to = target.c_str();
  if (!expected->exists) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (!notSupported(errno)) {
      *changed = errno == EEXIST;
      return *changed ? 0 : errno;
    }
    *changed = fileIdentity(target).exists;
    return *changed ? 0 : renamed();
  }
  // A look just before the exchange finds most files put in place while this one was written,
  // before anyone could see this one in their place.
  if (fileIdentity(target) != *expected) {
    *changed = true;
    return 0;
  }
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) {
    // Gone since: whoever removed it decides, and the caller reads it again.
    if (errno == ENOENT) {
      *changed = true;
      return 0;
    }
    if (!notSupported(errno)) return errno;
    *changed = fileIdentity(target) != *expected;
    return *changed ? 0 : renamed();
  }
  // The file taken out now stands under the temporary's name.
  if (entryIdentity(temp) == *expected) {
    ::unlink(from);
    return 0;
  }
  // Another program put its file in place after the caller's look: it goes back. Where yet
  // another one replaced this save's file in the meantime, its file is the later one and stays.
  *changed = true;
  for (int swap = 0; swap < 2; ++swap) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) return renamed();
    if (sameFile(entryIdentity(temp), mine)) break;
  }
  return 0;
}

// replaceFileSafely, with `expected` (replaceFileIfUnchanged) the file that may be replaced.
bool replaceImpl(const fs::path& file, const std::function<bool(int fd)>& fill, std::string* error, unsigned newMode,
                 const FileIdentity* expected, bool* changed, fs::path* keptCopy = nullptr) {
  if (file.filename().empty()) {
    if (error) *error = "Cannot write " + file.string() + ": it is a folder";
    return false;
  }
  const fs::path target = replacedFile(file, error);
  if (target.empty()) return false;
  if (const std::string refusal = overwriteRefusal(target); !refusal.empty()) {
    if (error) *error = "Cannot write " + file.string() + ": " + refusal;
    return false;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  recoverInterruptedSaves(folder);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (expected && (exists ? identityOf(old) : FileIdentity{}) != *expected) {
    *changed = true;
    return false;
  }
  // A rename would leave the file's other names with the old content.
  if (exists && old.st_nlink > 1)
    return writeInPlace(file, target, folder, old, fill, error, expected, changed, keptCopy);
  std::string pattern =
      (folder / hiddenName(folder, target.filename().string(), std::string(kSaveMark) + std::to_string(::getpid()) +
                                                                   "-XXXXXX"))
          .string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  // A folder that takes no new file: a file that may be written is written where it stands.
  if (fd < 0 && exists && (errno == EACCES || errno == EPERM))
    return writeInPlace(file, target, folder, old, fill, error, expected, changed, keptCopy);
  if (fd < 0) return failed(error, file, errno);
  const std::string temp(name.data());
  // The new file keeps the old one's owner and group; where this user cannot give them (another
  // user's file), a rename would take the file from its owner, so it is written in place.
  struct stat made {};
  if (exists && ::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd, made.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1),
               made.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1)) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return writeInPlace(file, target, folder, old, fill, error, expected, changed, keptCopy);
  }
  // The mode goes on after the owner: a change of owner clears the set-id bits.
  const mode_t mode = exists ? (old.st_mode & 07777) : static_cast<mode_t>(newMode);
  int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (err == 0 && !fill(fd)) err = errno ? errno : EIO;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  const FileIdentity mine = fileIdentity(fd);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = putInPlace(temp, target, mine, expected, changed);
  if (err == 0 && !(changed && *changed)) return true;
  // The new content, whole, of a save refused at its end stays for the caller to name.
  if (err == 0 && keptCopy && sameFile(entryIdentity(temp), mine) && !(*keptCopy = keepUnsaved(temp, target)).empty())
    return false;
  ::unlink(temp.c_str());
  return err == 0 ? false : failed(error, file, err);
}

}  // namespace

bool replaceFileSafely(const fs::path& file, const std::function<bool(int fd)>& fill, std::string* error,
                       unsigned newMode) {
  return replaceImpl(file, fill, error, newMode, nullptr, nullptr);
}

ReplaceOutcome replaceFileIfUnchanged(const fs::path& file, const FileIdentity& expected,
                                      const std::function<bool(int fd)>& fill, std::string* error, unsigned newMode,
                                      fs::path* keptCopy) {
  bool changed = false;
  if (keptCopy) keptCopy->clear();
  if (replaceImpl(file, fill, error, newMode, &expected, &changed, keptCopy)) return ReplaceOutcome::Replaced;
  return changed ? ReplaceOutcome::Changed : ReplaceOutcome::Failed;
}

namespace {

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string bytesOfHex(std::string_view text) {
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes += static_cast<char>((digit(text[i]) << 4) | digit(text[i + 1]));
  return bytes;
}

// Writes every byte at `offset`; false, errno set, when it could not.
bool writeAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A patch as the journal keeps it: where, the bytes it wrote over and the bytes it wrote.
struct RecordedPatch {
  std::uint64_t offset = 0;
  std::string old, fresh;
};

std::string patchField(const RecordedPatch& p) {
  return std::to_string(p.offset) + ":" + hexOf(p.old) + ":" + hexOf(p.fresh);
}

bool readPatchField(const std::string& text, RecordedPatch& p) {
  const std::size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos) return false;
  p.offset = std::strtoull(text.c_str(), nullptr, 10);
  p.old = bytesOfHex(std::string_view(text).substr(a + 1, b - a - 1));
  p.fresh = bytesOfHex(std::string_view(text).substr(b + 1));
  return p.old.size() == p.fresh.size();
}

// Settles the record of a patch killed part-way. A file that holds some of the bytes written and
// some of those written over gets the old bytes back; one holding all of either needs nothing;
// one holding other bytes was written since and stays as it is. False when the old bytes could
// not be put back: the record stays for another try.
bool settlePatch(const Fields& fields, const fs::path& record, std::vector<std::string>& notes) {
  const std::string file = fieldOf(fields, "file");
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st {};
  const bool same = fd >= 0 && ::fstat(fd, &st) == 0 && std::to_string(st.st_dev) == fieldOf(fields, "device") &&
                    std::to_string(st.st_ino) == fieldOf(fields, "inode");
  if (!same) {
    // Removed or replaced since: nothing of the save is left in it.
    if (fd >= 0) ::close(fd);
    return true;
  }
  std::vector<RecordedPatch> patches;
  bool written = false, unwritten = false, other = false;
  for (const auto& [name, value] : fields) {
    RecordedPatch p;
    if (name != "patch" || !readPatchField(value, p)) continue;
    std::string now(p.old.size(), '\0');
    if (::pread(fd, now.data(), now.size(), static_cast<off_t>(p.offset)) != ssize_t(now.size())) other = true;
    for (std::size_t i = 0; !other && i < now.size(); ++i) {
      if (p.old[i] == p.fresh[i]) continue;
      if (now[i] == p.fresh[i]) written = true;
      else if (now[i] == p.old[i]) unwritten = true;
      else other = true;
    }
    patches.push_back(std::move(p));
  }
  bool settled = true;
  std::string note;
  if (other) {
    note = file + " was written since a save killed part-way wrote bytes over it: it stays as it is";
  } else if (written && unwritten) {
    for (const RecordedPatch& p : patches) settled = settled && writeAllAt(fd, p.old, p.offset);
    settled = settled && ::fsync(fd) == 0;
    if (settled)
      note = "the bytes of " + file + " that a save killed part-way wrote over, kept in " + record.string() +
             ", were put back: the file held part of the new bytes";
  }
  ::close(fd);
  if (!note.empty()) {
    std::fprintf(stderr, "%s\n", note.c_str());
    notes.push_back(note);
  }
  return settled;
}

}  // namespace

std::vector<std::string> recoverJournaledSaves(const fs::path& only) {
  std::vector<std::string> notes;
  // A record names its file by the absolute path of the file its links name.
  fs::path wanted;
  if (!only.empty()) {
    const fs::path target = replacedFile(only);
    const fs::path named = target.empty() ? only : target;
    std::error_code absent;
    wanted = (fs::absolute(named.has_parent_path() ? named.parent_path() : fs::path("."), absent) / named.filename())
                 .lexically_normal();
  }
  const fs::path dir = saveJournalDir();
  std::error_code ec;
  std::vector<fs::path> records, making;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name[0] == '.' && endsWith(name, kRecordMaking)) making.push_back(it->path());
    else if (name[0] != '.' && endsWith(name, kRecordEnd)) records.push_back(it->path());
  }
  // A lock that can be taken is one whose save is over: its process is gone.
  const auto takeOver = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat held {}, named {};
    // Another program may have settled it between the listing and the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  // A record being made names no file yet: only a whole settling removes those of killed saves.
  if (only.empty())
    for (const fs::path& path : making) {
      if (const int fd = takeOver(path); fd >= 0) {
        ::unlink(path.c_str());
        ::close(fd);
      }
    }
  for (const fs::path& path : records) {
    const int fd = takeOver(path);
    if (fd < 0) continue;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    Fields fields;
    for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
      const std::string_view field = std::string_view(text).substr(at, end - at);
      const std::size_t equals = field.find('=');
      if (equals != std::string_view::npos)
        fields.emplace_back(std::string(field.substr(0, equals)), std::string(field.substr(equals + 1)));
    }
    if (!wanted.empty() && fs::path(fieldOf(fields, "file")).lexically_normal() != wanted) {
      ::close(fd);
      continue;
    }
    bool settled = true;
    if (fieldOf(fields, "kind") == "patch") {
      settled = settlePatch(fields, path, notes);
    } else if (fieldOf(fields, "kind") == "whole") {
      const fs::path file = fieldOf(fields, "file"), kept = fieldOf(fields, "kept"), fresh = fieldOf(fields, "new"),
                     keeping = fieldOf(fields, "keeping");
      // Only the save's own files are put back or removed, whatever a record says.
      const auto ours = [&dir](const fs::path& p) {
        return p.parent_path() == dir || isSaveTemporary(p.filename().string());
      };
      if (!ours(kept) || !ours(fresh) || !ours(keeping)) {
        ::close(fd);
        continue;
      }
      struct stat st {}, keptStat {};
      // Without its kept content the save had not begun to write the file, or was settled.
      if (::lstat(kept.c_str(), &keptStat) == 0 && S_ISREG(keptStat.st_mode)) {
        const bool same = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                          std::to_string(st.st_dev) == fieldOf(fields, "device") &&
                          std::to_string(st.st_ino) == fieldOf(fields, "inode");
        settled = settleKept(file, !same, kept, fresh, fieldOf(fields, "tag"), {file.parent_path(), dir}, notes);
      }
      if (settled) {
        ::unlink(fresh.c_str());
        ::unlink(keeping.c_str());
      }
    }
    if (settled) ::unlink(path.c_str());
    ::close(fd);
  }
  return notes;
}

bool patchFileInPlace(const fs::path& file, const std::vector<BytePatch>& patches, std::string* error) {
  const fs::path target = replacedFile(file, error);
  if (target.empty()) return false;
  if (const std::string refusal = overwriteRefusal(target); !refusal.empty()) {
    if (error) *error = "Cannot write " + file.string() + ": " + refusal;
    return false;
  }
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return failed(error, file, err);
  }
  std::vector<RecordedPatch> recorded;
  for (const BytePatch& p : patches) {
    RecordedPatch r{p.offset, std::string(p.bytes.size(), '\0'), p.bytes};
    if (p.offset > static_cast<std::uint64_t>(st.st_size) ||
        p.bytes.size() > static_cast<std::uint64_t>(st.st_size) - p.offset ||
        ::pread(fd, r.old.data(), r.old.size(), static_cast<off_t>(p.offset)) != ssize_t(r.old.size())) {
      ::close(fd);
      if (error)
        *error = "Cannot write " + file.string() + ": it holds " + std::to_string(st.st_size) +
                 " bytes, fewer than the bytes to write need";
      return false;
    }
    recorded.push_back(std::move(r));
  }
  std::error_code ec;
  Fields fields{{"kind", "patch"},
                {"file", fs::absolute(target, ec).string()},
                {"device", std::to_string(st.st_dev)},
                {"inode", std::to_string(st.st_ino)}};
  for (const RecordedPatch& r : recorded) fields.emplace_back("patch", patchField(r));
  SaveRecord journal;
  // Without the record the save goes on: its few bytes are written at once.
  journal.begin(randomTag(), fields);
  int err = 0;
  for (const RecordedPatch& r : recorded)
    if (err == 0 && !writeAllAt(fd, r.fresh, r.offset)) err = errno ? errno : EIO;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err != 0) {
    bool back = true;
    for (const RecordedPatch& r : recorded) back = writeAllAt(fd, r.old, r.offset) && back;
    if (!back || ::fsync(fd) != 0) journal.leave();
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  return err == 0 || failed(error, file, err);
}

std::string failureReason(const std::string& error, const fs::path& file) {
  const std::string prefix = "Cannot write " + file.string() + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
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

fs::path temporaryBeside(const fs::path& file) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = file;
  temp += kTempMark + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  return temp;
}

bool writeTempBeside(const fs::path& file, const std::function<bool(int fd)>& fill, fs::path& temp, std::string* error,
                     bool* folderFailed, bool makeFolders, int* errorNumber) {
  if (folderFailed) *folderFailed = false;
  if (errorNumber) *errorNumber = 0;
  temp = temporaryBeside(file);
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
