#include "Settings.h"

#include "platform/files/Folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace tavren {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower(a) == lower(b);
}

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
};

struct IniFile {
  std::vector<Section> sections;

  Section* find(std::string_view name) {
    for (auto& s : sections)
      if (sameName(s.name, name)) return &s;
    return nullptr;
  }
};

IniFile parse(std::istream& in) {
  IniFile ini;
  Section* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      auto close = line.rfind(']');
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      current = ini.find(name);
      if (!current) {
        ini.sections.push_back({name, {}});
        current = &ini.sections.back();
      }
      continue;
    }
    auto eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    auto it = std::find_if(current->entries.begin(), current->entries.end(),
                           [&](const auto& e) { return sameName(e.first, key); });
    if (it != current->entries.end())
      it->second = value;
    else
      current->entries.emplace_back(key, value);
  }
  return ini;
}

std::string serialize(const IniFile& ini) {
  std::string out;
  for (const auto& s : ini.sections) {
    out += '[' + s.name + "]\n";
    for (const auto& [k, v] : s.entries) out += k + '=' + v + '\n';
    out += '\n';
  }
  return out;
}

// The existing file whose name matches the application without regard to case, else the
// spelling given now.
// A name found once is kept while that file still exists: readers call this for every value,
// and scanning the folder each time costs more than the read itself.
// `seen` (when given) receives the file's status when it was looked at here; st_ino stays 0
// otherwise.
fs::path fileFor(std::string_view app, struct stat* seen = nullptr) {
  static std::mutex foundMutex;
  static std::map<std::string, fs::path> found;
  fs::path dir = files::configDir();
  std::string wanted = lower(std::string(app) + ".ini");
  const std::string key = (dir / wanted).string();
  {
    std::lock_guard lock(foundMutex);
    auto it = found.find(key);
    struct stat st {};
    if (it != found.end() && ::stat(it->second.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (seen) *seen = st;
      return it->second;
    }
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (lower(entry.path().filename().string()) == wanted) {
      std::lock_guard lock(foundMutex);
      found[key] = entry.path();
      return entry.path();
    }
  }
  return dir / (std::string(app) + ".ini");
}

bool validName(std::string_view name, bool allowEmpty) {
  if (name.empty()) return allowEmpty;
  for (char c : name)
    if (c == '\n' || c == '\r' || c == '\0') return false;
  return true;
}

// Cache of parsed files, refreshed when the file changes on disk.
struct CacheEntry {
  struct timespec mtime {};
  off_t size = -1;
  ino_t inode = 0;
  IniFile ini;
};
std::mutex cacheMutex;
std::map<std::string, CacheEntry> cache;

// The parsed file, read again when it changed; null when there is no file. Call with
// cacheMutex held. `known`: the file's status just taken by the caller, if any.
IniFile* cachedFile(const fs::path& path, const struct stat* known = nullptr) {
  struct stat st {};
  if (known && known->st_ino != 0) {
    st = *known;
  } else if (::stat(path.c_str(), &st) != 0) {
    cache.erase(path.string());
    return nullptr;
  }
  // A pipe in the file's place would block the read until a writer came, for good: anything but
  // a regular file reads as no file.
  if (!S_ISREG(st.st_mode)) {
    cache.erase(path.string());
    return nullptr;
  }
  auto it = cache.find(path.string());
  if (it != cache.end() && it->second.size == st.st_size && it->second.inode == st.st_ino &&
      it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return &it->second.ini;
  std::ifstream in(path, std::ios::binary);
  CacheEntry entry;
  entry.ini = parse(in);
  entry.mtime = st.st_mtim;
  entry.size = st.st_size;
  entry.inode = st.st_ino;
  CacheEntry& stored = cache[path.string()];
  stored = std::move(entry);
  return &stored.ini;
}

IniFile readFile(const fs::path& path) {
  std::lock_guard lock(cacheMutex);
  const IniFile* ini = cachedFile(path);
  return ini ? *ini : IniFile{};
}

// Runs `change` on the file's current contents under an exclusive lock and replaces the file
// atomically with the result. `change` returns false when nothing needs writing.
template <typename F>
bool modify(std::string_view app, F change, std::string* error) {
  fs::path dir = files::configDir();
  if (!files::ensureDir(dir, error)) return false;
  fs::path path = fileFor(app);
  fs::path lockPath = dir / (".settings.lock");
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) {
    if (error) *error = "cannot lock " + lockPath.string();
    if (lockFd >= 0) ::close(lockFd);
    return false;
  }
  IniFile ini;
  // Nor is a device, a pipe or a socket read, or replaced by a plain file.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (error) *error = "cannot write " + path.string() + ": it is not a regular file";
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return false;
  }
  {
    std::ifstream in(path, std::ios::binary);
    if (in) ini = parse(in);
  }
  bool ok = true;
  if (change(ini)) {
    std::string text = serialize(ini);
    fs::path tmp = path;
    tmp += ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) ok = (std::fflush(f) == 0) && (::fsync(::fileno(f)) == 0) && ok;
    if (f) ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
      std::remove(tmp.c_str());
      if (error) *error = "cannot write " + path.string();
    }
  }
  ::flock(lockFd, LOCK_UN);
  ::close(lockFd);
  return ok;
}

}  // namespace

fs::path SettingsFile(std::string_view app) { return fileFor(app); }

std::optional<std::string> QuerySetting(std::string_view app, std::string_view section,
                                        std::string_view key) {
  struct stat seen {};
  const fs::path path = fileFor(app, &seen);
  // Looked up in the cached file: copying the whole file for one value is the main cost.
  std::lock_guard lock(cacheMutex);
  IniFile* ini = cachedFile(path, &seen);
  Section* s = ini ? ini->find(section) : nullptr;
  if (!s) return std::nullopt;
  for (const auto& [k, v] : s->entries)
    if (sameName(k, key)) return v;
  return std::nullopt;
}

std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view def) {
  auto v = QuerySetting(app, section, key);
  return v ? *v : std::string(def);
}

bool SaveSetting(std::string_view app, std::string_view section, std::string_view key,
                 std::string_view value, std::string* error) {
  if (!validName(app, false) || !validName(section, false) || !validName(key, false) ||
      key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
      section.find(']') != std::string_view::npos || app.find('/') != std::string_view::npos) {
    if (error) *error = "invalid settings name";
    return false;
  }
  if (value.find_first_of("\r\n") != std::string_view::npos ||
      value.find('\0') != std::string_view::npos) {
    if (error) *error = "a setting value cannot hold a line break";
    return false;
  }
  return modify(app, [&](IniFile& ini) {
    Section* s = ini.find(section);
    if (!s) {
      ini.sections.push_back({std::string(section), {}});
      s = &ini.sections.back();
    }
    for (auto& [k, v] : s->entries) {
      if (sameName(k, key)) {
        if (v == value) return false;
        v = value;
        return true;
      }
    }
    s->entries.emplace_back(std::string(key), std::string(value));
    return true;
  }, error);
}

bool DeleteSetting(std::string_view app, std::string_view section, std::string_view key,
                   std::string* error) {
  if (section.empty()) {
    fs::path path = fileFor(app);
    std::error_code ec;
    if (!fs::exists(path)) return true;
    return modify(app, [](IniFile& ini) {
      bool had = !ini.sections.empty();
      ini.sections.clear();
      return had;
    }, error) && (fs::remove(path, ec), !ec);
  }
  return modify(app, [&](IniFile& ini) {
    auto sit = std::find_if(ini.sections.begin(), ini.sections.end(),
                            [&](const Section& s) { return sameName(s.name, section); });
    if (sit == ini.sections.end()) return false;
    if (key.empty()) {
      ini.sections.erase(sit);
      return true;
    }
    auto& e = sit->entries;
    auto kit = std::find_if(e.begin(), e.end(), [&](const auto& p) { return sameName(p.first, key); });
    if (kit == e.end()) return false;
    e.erase(kit);
    return true;
  }, error);
}

std::vector<std::string> GetSettingSections(std::string_view app) {
  std::vector<std::string> out;
  for (const auto& s : readFile(fileFor(app)).sections) out.push_back(s.name);
  return out;
}

std::vector<std::pair<std::string, std::string>> GetAllSettings(std::string_view app,
                                                                std::string_view section) {
  IniFile ini = readFile(fileFor(app));
  Section* s = ini.find(section);
  return s ? s->entries : std::vector<std::pair<std::string, std::string>>{};
}

}  // namespace tavren
