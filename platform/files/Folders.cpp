/*
 * Works out the configuration, data and cache folders from the environment on each call; the only
 * stored state is the configuration override, guarded by a mutex. Choosing a folder does not
 * create it, which is left to ensureDir. Handle the command-line option before asking for
 * configDir, since paths already handed out do not change.
 */
#include "Folders.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace tavren::files {
namespace {

std::mutex overrideMutex;
std::filesystem::path configOverride;

// An unset variable and an empty one both give an empty path, which callers read as no choice.
std::filesystem::path fromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value && *value) return std::filesystem::path(value);
  return {};
}

std::filesystem::path home() {
  auto h = fromEnv("HOME");
  return h.empty() ? std::filesystem::path("/tmp") : h;
}

std::filesystem::path xdg(const char* xdgVar, const char* fallback) {
  auto base = fromEnv(xdgVar);
  // XDG says relative values are to be ignored.
  if (base.empty() || base.is_relative()) base = home() / fallback;
  return base / "tavren";
}

}  // namespace

std::filesystem::path configDir() {
  {
    std::lock_guard lock(overrideMutex);
    if (!configOverride.empty()) return configOverride;
  }
  // Used as it stands, without the "tavren" subfolder that xdg adds.
  auto env = fromEnv("TAVREN_CONFIG_DIR");
  return env.empty() ? xdg("XDG_CONFIG_HOME", ".config") : env;
}

std::filesystem::path dataDir() {
  auto env = fromEnv("TAVREN_DATA_DIR");
  return env.empty() ? xdg("XDG_DATA_HOME", ".local/share") : env;
}

std::filesystem::path cacheDir() {
  auto env = fromEnv("TAVREN_CACHE_DIR");
  return env.empty() ? xdg("XDG_CACHE_HOME", ".cache") : env;
}

void setConfigDirOverride(const std::filesystem::path& dir) {
  std::lock_guard lock(overrideMutex);
  configOverride = dir;
}

// Handles the first occurrence and returns; without the option it returns true and leaves the list
// alone.
bool takeConfigOption(std::vector<std::string>& args, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        if (error) *error = "--config needs a folder";
        return false;
      }
      // Applied before the erase, which removes the element being read.
      setConfigDirOverride(args[i + 1]);
      args.erase(args.begin() + i, args.begin() + i + 2);
      return true;
    }
    if (a.rfind("--config=", 0) == 0) {
      std::string dir = a.substr(9);
      if (dir.empty()) {
        if (error) *error = "--config needs a folder";
        return false;
      }
      setConfigDirOverride(dir);
      args.erase(args.begin() + i);
      return true;
    }
  }
  return true;
}

bool ensureDir(const std::filesystem::path& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An error is ignored if the folder exists anyway, for example because another process has just
  // made it.
  if (ec && !std::filesystem::is_directory(dir)) {
    if (error) *error = "cannot create folder " + dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace tavren::files
