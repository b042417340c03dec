#pragma once
// Small helpers shared by the test suites: a temporary folder removed at the end, and an
// environment variable set for one scope.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace tavren::test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavren-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points the configuration, data and cache folders at a fresh temporary folder for one test.
class TempSuiteFolders {
 public:
  TempSuiteFolders()
      : config_("TAVREN_CONFIG_DIR", (dir_ / "config").string()),
        data_("TAVREN_DATA_DIR", (dir_ / "data").string()),
        cache_("TAVREN_CACHE_DIR", (dir_ / "cache").string()) {}
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path config() const { return dir_ / "config"; }
  std::filesystem::path data() const { return dir_ / "data"; }
  std::filesystem::path cache() const { return dir_ / "cache"; }

 private:
  TempDir dir_;
  ScopedEnv config_, data_, cache_;
};

}  // namespace tavren::test
