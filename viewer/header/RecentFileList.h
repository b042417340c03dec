#pragma once
// The eight recent paths a header tool keeps in one profile section ("URL1".."URL8"): a new path
// fills the first empty slot or, with all eight used, drops the first; a path already listed
// (without regard to case) is not added again; a path found invalid leaves the list, which closes
// up. All eight values are written after each change.

#include <array>
#include <string>
#include <vector>

namespace tavren::header {

class RecentFileList {
public:
    explicit RecentFileList(std::string section);

    void Load();
    // False when the profile cannot be written.
    bool Save() const;
    // True when the list changed (and was written).
    bool Add(const std::string& path);
    bool Remove(const std::string& path);

    const std::array<std::string, 8>& Slots() const { return slots_; }
    // The non-empty slots from the last down to the first, the order the file boxes list them in.
    std::vector<std::string> NewestFirst() const;
    const std::string& Section() const { return section_; }

private:
    std::string section_;
    std::array<std::string, 8> slots_;
};

}  // namespace tavren::header
