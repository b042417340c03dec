#pragma once

// Temporaries written beside stored files (a file's name, kTempMark, the process id and a
// number, renamed over the file once complete) are listed in the data folder while they may
// exist, so that those of a program killed part-way are found at the next start without walking
// the folders they lie in. A program keeps one listing, held locked while it runs, and adds a
// line for each stored file it is about to write a temporary beside: one found unlocked belongs
// to a program that is gone. A listing grown past kListingRotateBytes is followed by a new one
// and removed once the temporaries it listed are settled; a program that ends removes its own.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavren::files {

// The folder of the listings (under the data folder).
std::filesystem::path listedTemporariesDir();

// Past this size a program's listing is followed by a new one.
inline constexpr std::size_t kListingRotateBytes = std::size_t(1) << 20;

// Lists the temporaries this process writes beside `file` for as long as it lives; made before
// the first of them is written. Without a listing (a data folder that takes no file) the write
// goes on as before.
class ListedTemporary {
 public:
  // A file put in place before the record that names it (an archive's index row) is committed
  // is listed as such too: a program killed between the two leaves a whole file nobody knows of,
  // which the next start looks up (see removeLeftTemporaries). Its line is kept while `this`
  // lives, so that the listing outlives it.
  enum class Kind { Temporaries, PlacedBeforeItsRecord };
  explicit ListedTemporary(const std::filesystem::path& file, Kind kind = Kind::Temporaries);
  ~ListedTemporary();
  ListedTemporary(const ListedTemporary&) = delete;
  ListedTemporary& operator=(const ListedTemporary&) = delete;

  // The process's listing file (one per data folder), opened and locked.
  struct Listing;

 private:
  std::shared_ptr<Listing> listing_;
};

// Removes what programs that are gone left of their listed temporaries, and those listings;
// the paths removed. Listings of running programs are left alone. Each program that writes
// stored files runs it as it starts. `placedBeforeRecords`, where given, gets the files those
// programs listed as put in place before their records (each once), for the caller to look up.
std::vector<std::string> removeLeftTemporaries(std::vector<std::string>* placedBeforeRecords = nullptr);

}  // namespace tavren::files
