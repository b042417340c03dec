// The recent-path lists of the comparison and the hex viewer.
#include "viewer/header/RecentFileList.h"

#include "platform/settings/Settings.h"
#include "viewer/app/MCUserOptions.h"

#include <QString>

#include <algorithm>

namespace tavren::header {

namespace {
// The comparison runs on QString so that letters outside ASCII also match without regard to case.
bool SamePath(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}
std::string Key(std::size_t i) { return "URL" + std::to_string(i + 1); }
}  // namespace

RecentFileList::RecentFileList(std::string section) : section_(std::move(section)) {}

void RecentFileList::Load() {
    for (std::size_t i = 0; i < slots_.size(); ++i)
        slots_[i] = GetSetting(viewer::kProfileApp, section_, Key(i), "");
}

// SaveSetting stands before "&& ok", so the remaining slots are still written after one has
// failed.
bool RecentFileList::Save() const {
    bool ok = true;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        ok = SaveSetting(viewer::kProfileApp, section_, Key(i), slots_[i]) && ok;
    return ok;
}

bool RecentFileList::Add(const std::string& path) {
    if (path.empty()) return false;
    // A path already listed keeps its place; nothing is moved or written.
    for (const std::string& s : slots_)
        if (!s.empty() && SamePath(s, path)) return false;
    auto empty = std::find(slots_.begin(), slots_.end(), std::string());
    if (empty != slots_.end()) {
        *empty = path;
    } else {
        // With the slots full of a to h, adding i gives b to i: the oldest leaves at the front and
        // the newest stands last.
        std::move(slots_.begin() + 1, slots_.end(), slots_.begin());
        slots_.back() = path;
    }
    Save();
    return true;
}

bool RecentFileList::Remove(const std::string& path) {
    bool changed = false;
    for (std::string& s : slots_)
        if (!s.empty() && SamePath(s, path)) s.clear(), changed = true;
    // Closing the gaps in order (a, empty, c becomes a, c) keeps the first empty slot behind the
    // newest path, which Add and NewestFirst rely on.
    std::array<std::string, 8> kept;
    std::size_t n = 0;
    for (const std::string& s : slots_)
        if (!s.empty()) kept[n++] = s;
    slots_ = kept;
    Save();
    return changed;
}

std::vector<std::string> RecentFileList::NewestFirst() const {
    std::vector<std::string> out;
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it)
        if (!it->empty()) out.push_back(*it);
    return out;
}

}  // namespace tavren::header
