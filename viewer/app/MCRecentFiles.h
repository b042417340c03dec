#pragma once
// The recent-file list of the File menu: six paths, most recent first, kept in the profile section
// "Recent File List" as "File1".."File6". The list is read back before every change and written
// at once, so the tool bar's drop-down (which reads the same keys) and a viewer started later see
// it as the menu does.

#include <string>
#include <vector>

namespace tavren::viewer {

inline constexpr const char* kRecentFileSection = "Recent File List";
inline constexpr int kRecentFileCount = 6;

class MCRecentFiles {
 public:
  // The stored paths, most recent first, without empty slots.
  static std::vector<std::string> Load();
  // Puts the path (made absolute) first; an entry already listed moves up, the sixth drops out.
  static bool Add(const std::string& path);
  // Takes the path out; the entries below it move up.
  static bool Remove(const std::string& path);
  // Entry `index` (0 first), empty when the list is shorter.
  static std::string Get(int index);
  // The menu's text of entry `index`: "&N " and the path, shortened to about 30 characters
  // (the root, "...", and as many trailing parts as fit, at least the file name), '&' doubled.
  static std::string MenuText(int index, const std::string& path);
  static std::string Abbreviate(const std::string& path, std::size_t maxLength = 30);

 private:
  static bool Save(const std::vector<std::string>& paths);
};

}  // namespace tavren::viewer
