/*
 * Translates drive-letter paths to real paths and back. Both directions take their roots from
 * driveRoot, which asks the settings on each call. The forward way works on the text without
 * checking that the file exists, while the way back resolves symbolic links and tries the
 * configured letters before A to Z.
 */
#include "DriveMap.h"

#include "Folders.h"
#include "platform/settings/Settings.h"

#include <cctype>
#include <vector>

namespace tavren::files {
namespace fs = std::filesystem;

fs::path driveRoot(char letter) {
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  auto configured = QuerySetting("PACS", "Drives", std::string(1, up));
  if (configured && !configured->empty()) return fs::path(*configured);
  return dataDir() / "drives" / std::string(1, up);
}

std::optional<fs::path> logicalToFile(std::string_view logical, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<fs::path> {
    if (error) *error = std::string(why) + ": " + std::string(logical);
    return std::nullopt;
  };
  if (logical.find('\0') != std::string_view::npos) return fail("path holds a NUL character");
  if (logical.size() < 2 || !std::isalpha(static_cast<unsigned char>(logical[0])) || logical[1] != ':')
    return fail("not a drive path");
  std::string_view rest = logical.substr(2);
  std::vector<std::string> parts;
  size_t start = 0;
  // Resolves dots on the text: "D:\a\..\b" pushes a, pops it and keeps b, while "D:\..\x" fails at
  // once with nothing to pop. Empty parts are dropped, so doubled or trailing separators do no
  // harm.
  while (start <= rest.size()) {
    size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return fail("path leaves its drive root");
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      if (part.find(':') != std::string_view::npos) return fail("path holds a second drive");
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  fs::path out = driveRoot(logical[0]);
  // No part holds a slash, so each one is appended; an absolute operand would replace the root.
  for (const auto& p : parts) out /= p;
  return out;
}

std::optional<std::string> fileToLogical(const fs::path& file) {
  // File and root are brought to the same resolved form, because lexically_relative compares names
  // only and would miss a root reached through a link.
  fs::path target = fs::weakly_canonical(fs::absolute(file)).lexically_normal();
  auto tryRoot = [&](char letter) -> std::optional<std::string> {
    fs::path root = fs::weakly_canonical(fs::absolute(driveRoot(letter))).lexically_normal();
    fs::path rel = target.lexically_relative(root);
    // A leading ".." means the file lies outside this root. The root itself gives "." and becomes
    // "D:\" for letter D.
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::string out(1, letter);
    out += ":";
    if (rel == ".") return out + "\\";
    for (const auto& part : rel) out += "\\" + part.string();
    return out;
  };
  // Configured roots first: a default root may lie inside a configured one.
  for (const auto& [key, value] : GetAllSettings("PACS", "Drives")) {
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])) && !value.empty())
      if (auto r = tryRoot(static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))))) return r;
  }
  for (char c = 'A'; c <= 'Z'; ++c)
    if (auto r = tryRoot(c)) return r;
  return std::nullopt;
}

}  // namespace tavren::files
