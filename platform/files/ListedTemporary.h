#pragma once

// Temporaries written beside stored files (a file's name, kTempMark, the process id and a
// number, renamed over the file once complete) are listed in the data folder while they may
// exist, so that those of a program killed part-way are found at the next start without walking
// the folders they lie in. A listing is a small file held locked by its program: one found
// unlocked belongs to a program that is gone.

#include <filesystem>
#include <string>
#include <vector>

namespace tavren::files {

// The folder of the listings (under the data folder).
std::filesystem::path listedTemporariesDir();

// Lists the temporaries this process writes beside `file` for as long as it lives; made before
// the first of them is written. Without a listing (a data folder that takes no file) the write
// goes on as before.
class ListedTemporary {
 public:
  explicit ListedTemporary(const std::filesystem::path& file);
  ~ListedTemporary();
  ListedTemporary(const ListedTemporary&) = delete;
  ListedTemporary& operator=(const ListedTemporary&) = delete;

 private:
  std::filesystem::path listing_;
  int fd_ = -1;
};

// Removes what programs that are gone left of their listed temporaries, and those listings;
// the paths removed. Listings of running programs are left alone. Each program that writes
// stored files runs it as it starts.
std::vector<std::string> removeLeftTemporaries();

}  // namespace tavren::files
