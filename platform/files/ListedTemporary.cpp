#include "ListedTemporary.h"

#include "Folders.h"
#include "SafeWrite.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace tavren::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListing = ".listing";
// A listing is written whole under this name, locked, and then linked to its own: a program
// never reads half a listing.
constexpr std::string_view kListingMaking = ".listing-new";
// The mark of a line listing a file put in place before its record (a path starts with '/').
constexpr char kPlacedMark = '+';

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

struct ListedTemporary::Listing {
  fs::path path;
  int fd = -1;
  pid_t owner = 0;
  std::size_t size = 0;
  ~Listing() {
    // A forked child closes what it inherited; the listing stays its parent's.
    if (::getpid() == owner) ::unlink(path.c_str());
    ::close(fd);
  }
};

namespace {

// The listing each data folder has of this process, made at its first temporary there.
struct Listings {
  std::mutex mutex;
  pid_t pid = 0;
  std::map<fs::path, std::shared_ptr<ListedTemporary::Listing>> current;
};

Listings& listings() {
  static Listings* all = [] {
    auto* made = new Listings;
    // A fork while another thread adds a line leaves the child a usable lock.
    ::pthread_atfork([] { listings().mutex.lock(); }, [] { listings().mutex.unlock(); },
                     [] { listings().mutex.unlock(); });
    // A program that ends removes its listings, but those of temporaries still held.
    std::atexit([] {
      std::lock_guard<std::mutex> lock(listings().mutex);
      listings().current.clear();
    });
    return made;
  }();
  return *all;
}

std::shared_ptr<ListedTemporary::Listing> makeListing(const fs::path& dir) {
  static std::atomic<unsigned> counter{0};
  const std::string pid = std::to_string(::getpid());
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string tag = pid + "_" + std::to_string(counter++) + "_" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path making = dir / (tag + std::string(kListingMaking));
  const int fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
  if (fd < 0) return nullptr;
  // The lock goes with the open file through the link, and with the process when it dies.
  const fs::path path = dir / (tag + std::string(kListing));
  const std::string head = pid + "\n";
  const bool made = ::flock(fd, LOCK_EX) == 0 && writeAll(fd, head) && ::link(making.c_str(), path.c_str()) == 0;
  ::unlink(making.c_str());
  if (!made) {
    ::close(fd);
    return nullptr;
  }
  auto listing = std::make_shared<ListedTemporary::Listing>();
  listing->path = path;
  listing->fd = fd;
  listing->owner = ::getpid();
  listing->size = head.size();
  return listing;
}

}  // namespace

ListedTemporary::ListedTemporary(const fs::path& file, Kind kind) {
  std::error_code ec;
  const std::string line = (kind == Kind::PlacedBeforeItsRecord ? std::string(1, kPlacedMark) : std::string()) +
                           fs::absolute(file, ec).string();
  // A name with a line break cannot be listed; its write goes on unlisted.
  if (ec || line.find('\n') != std::string::npos) return;
  const fs::path dir = listedTemporariesDir();
  Listings& all = listings();
  std::lock_guard<std::mutex> lock(all.mutex);
  if (all.pid != ::getpid()) {
    all.current.clear();
    all.pid = ::getpid();
  }
  std::shared_ptr<Listing>& current = all.current[dir];
  // A full listing goes once the temporaries it lists are settled.
  if (!current || current->size >= kListingRotateBytes) current = makeListing(dir);
  if (!current) return;
  if (!writeAll(current->fd, line + "\n")) {
    current.reset();
    return;
  }
  current->size += line.size() + 1;
  listing_ = current;
}

ListedTemporary::~ListedTemporary() = default;

std::vector<std::string> removeLeftTemporaries(std::vector<std::string>* placedBeforeRecords) {
  std::vector<std::string> removed;
  std::set<std::string> placed;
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
    // Held by a running program (this one too): its temporaries are being written.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    // The process id, then a stored file a line; a line the kill cut short has no end.
    std::map<fs::path, std::set<std::string>> prefixes;  // by folder
    std::string pid;
    if (whole) {
      std::size_t at = text.find('\n');
      if (at != std::string::npos) pid = text.substr(0, at);
      while (!pid.empty() && at != std::string::npos) {
        const std::size_t next = text.find('\n', at + 1);
        if (next == std::string::npos) break;
        const std::string line = text.substr(at + 1, next - at - 1);
        if (!line.empty() && line[0] == kPlacedMark) {
          if (placedBeforeRecords && placed.insert(line.substr(1)).second) placedBeforeRecords->push_back(line.substr(1));
        } else if (!line.empty()) {
          const fs::path file = line;
          prefixes[file.parent_path()].insert(temporaryPrefix(file, pid));
        }
        at = next;
      }
    }
    const std::string mark = std::string(kTempMark) + pid + "_";
    for (const auto& [folder, names] : prefixes) {
      std::error_code folderError;
      for (fs::directory_iterator t(folder, folderError), tEnd; !folderError && t != tEnd; t.increment(folderError)) {
        const std::string entry = t->path().filename().string();
        const std::size_t at = entry.rfind(mark);
        std::error_code removeError;
        if (at != std::string::npos && names.count(entry.substr(0, at + mark.size())) &&
            fs::remove(t->path(), removeError))
          removed.push_back(t->path().string());
      }
    }
    ::unlink(listing.c_str());
    ::close(fd);
  }
  return removed;
}

}  // namespace tavren::files
