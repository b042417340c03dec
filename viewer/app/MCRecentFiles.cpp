/*
 * Keeps a short most-recent-first list of file paths in the settings store and formats its entries
 * for a menu. Nothing is cached: Add and Remove each load the stored list, change the copy and
 * save it whole, and Get loads it anew.
 */
#include "viewer/app/MCRecentFiles.h"

#include "platform/settings/Settings.h"
#include "viewer/app/MCUserOptions.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>

namespace tavren::viewer {

namespace {
std::string RecentKey(int i) { return "File" + std::to_string(i + 1); }
}  // namespace

// Empty slots and repeated paths are skipped, so a position in the result may differ from the slot
// number in the store.
std::vector<std::string> MCRecentFiles::Load() {
  std::vector<std::string> paths;
  for (int i = 0; i < kRecentFileCount; ++i) {
    std::string path = GetSetting(kProfileApp, kRecentFileSection, RecentKey(i), "");
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  return paths;
}

bool MCRecentFiles::Save(const std::vector<std::string>& paths) {
  bool ok = true;
  for (int i = 0; i < kRecentFileCount; ++i) {
    if (i < static_cast<int>(paths.size()))
      ok = SaveSetting(kProfileApp, kRecentFileSection, RecentKey(i), paths[static_cast<std::size_t>(i)]) && ok;
    else if (QuerySetting(kProfileApp, kRecentFileSection, RecentKey(i)))
      ok = DeleteSetting(kProfileApp, kRecentFileSection, RecentKey(i)) && ok;
  }
  return ok;
}

bool MCRecentFiles::Add(const std::string& path) {
  if (path.empty()) return false;
  try {
    // A name is listed whole: the list outlives the working folder it was given in.
    const std::string full = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    std::vector<std::string> paths = Load();
    paths.erase(std::remove(paths.begin(), paths.end(), full), paths.end());
    paths.insert(paths.begin(), full);
    // A new path on a full list makes seven entries; the last is dropped.
    if (paths.size() > static_cast<std::size_t>(kRecentFileCount)) paths.resize(kRecentFileCount);
    return Save(paths);
  } catch (...) {
    return false;
  }
}

bool MCRecentFiles::Remove(const std::string& path) {
  try {
    std::vector<std::string> paths = Load();
    // Matches the exact stored text; unlike Add, it does not make the path absolute first.
    const auto end = std::remove(paths.begin(), paths.end(), path);
    if (end == paths.end()) return false;
    paths.erase(end, paths.end());
    return Save(paths);
  } catch (...) {
    return false;
  }
}

std::string MCRecentFiles::Get(int index) {
  const std::vector<std::string> paths = Load();
  return index >= 0 && index < static_cast<int>(paths.size()) ? paths[static_cast<std::size_t>(index)] : std::string();
}

// Puts parent folders back before the file name while the result fits. With a limit of 30,
// /home/user/projects/alpha/model.zip (35 characters) becomes /.../projects/alpha/model.zip (29);
// adding "user/" would make 34.
std::string MCRecentFiles::Abbreviate(const std::string& path, std::size_t maxLength) {
  if (path.size() <= maxLength) return path;
  const std::size_t lastSlash = path.rfind('/');
  const std::string name = lastSlash == std::string::npos ? path : path.substr(lastSlash + 1);
  // The root ("/" or the first part of a relative path) stays in front of the "...".
  const std::string root = path.front() == '/' ? "/" : path.substr(0, path.find('/') + 1);
  std::string tail = name;
  std::size_t at = lastSlash;
  while (at != std::string::npos && at > 0) {
    const std::size_t before = path.rfind('/', at - 1);
    const std::size_t start = before == std::string::npos ? 0 : before + 1;
    const std::string longer = path.substr(start, at - start) + "/" + tail;
    if (root.size() + 4 + longer.size() > maxLength) break;
    tail = longer;
    at = before;
  }
  const std::string shortened = root + ".../" + tail;
  // If not even the name fits behind the root and dots, the bare name is returned, however long.
  return shortened.size() <= maxLength || tail != name ? shortened : name;
}

std::string MCRecentFiles::MenuText(int index, const std::string& path) {
  std::string shown;
  // Doubling follows shortening, so added ampersands do not count towards the limit.
  for (char c : Abbreviate(path)) {
    shown += c;
    if (c == '&') shown += '&';
  }
  return "&" + std::to_string(index + 1) + " " + shown;
}

}  // namespace tavren::viewer
