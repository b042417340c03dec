#include "ListedTemporary.h"

#include "Folders.h"
#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace tavren::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListing = ".listing";
// A listing is written whole under this name, locked, and then linked to its own: a program
// never reads half a listing.
constexpr std::string_view kListingMaking = ".listing-new";

bool listingEndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The listed file's temporaries of process `pid`, as writeTempBeside and the other writers of
// stored files name them.
std::string temporaryPrefix(const fs::path& file, const std::string& pid) {
  return file.filename().string() + kTempMark + pid + "_";
}

}  // namespace

fs::path listedTemporariesDir() { return dataDir() / "temporaries"; }

ListedTemporary::ListedTemporary(const fs::path& file) {
  static std::atomic<unsigned> counter{0};
  const std::string pid = std::to_string(::getpid());
  const fs::path dir = listedTemporariesDir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string tag = pid + "_" + std::to_string(counter++) + "_" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path making = dir / (tag + std::string(kListingMaking));
  const int fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The lock goes with the open file through the link, and with the process when it dies.
  const fs::path listing = dir / (tag + std::string(kListing));
  const bool made = ::flock(fd, LOCK_EX) == 0 && writeAll(fd, pid + "\n" + fs::absolute(file, ec).string() + "\n") &&
                    ::link(making.c_str(), listing.c_str()) == 0;
  ::unlink(making.c_str());
  if (!made) {
    ::close(fd);
    return;
  }
  listing_ = listing;
  fd_ = fd;
}

ListedTemporary::~ListedTemporary() {
  if (fd_ < 0) return;
  ::unlink(listing_.c_str());
  ::close(fd_);
}

std::vector<std::string> removeLeftTemporaries() {
  std::vector<std::string> removed;
  std::vector<fs::path> listings;
  std::error_code ec;
  for (fs::directory_iterator it(listedTemporariesDir(), ec), end; !ec && it != end; it.increment(ec))
    listings.push_back(it->path());
  for (const fs::path& listing : listings) {
    const std::string name = listing.filename().string();
    const bool whole = listingEndsWith(name, kListing);
    if (!whole && !listingEndsWith(name, kListingMaking)) continue;
    const int fd = ::open(listing.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // Held by a running program: its temporaries are being written.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    const std::size_t first = text.find('\n'), second = text.find('\n', first + 1);
    if (whole && first != std::string::npos && second != std::string::npos) {
      const std::string pid = text.substr(0, first);
      const fs::path file = text.substr(first + 1, second - first - 1);
      const std::string prefix = temporaryPrefix(file, pid);
      std::error_code folderError;
      for (fs::directory_iterator t(file.parent_path(), folderError), tEnd; !folderError && t != tEnd;
           t.increment(folderError)) {
        std::error_code removeError;
        if (t->path().filename().string().rfind(prefix, 0) == 0 && fs::remove(t->path(), removeError))
          removed.push_back(t->path().string());
      }
    }
    ::unlink(listing.c_str());
    ::close(fd);
  }
  return removed;
}

}  // namespace tavren::files
