#pragma once
// Small helpers shared by the test suites: a temporary folder removed at the end, an environment
// variable set for one scope, and the one way a test waits for something to happen.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tavren::test {

// A test waits for the event it expects, never for a fixed time. Its limit is generous, a bound
// that only a hung program misses; a slow machine scales every limit with TAVREN_TEST_TIME_SCALE
// (a factor, 1 by default).
inline int scaledLimitMs(int limitMs) {
  double scale = 1.0;
  if (const char* s = std::getenv("TAVREN_TEST_TIME_SCALE")) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end != s && v > 0) scale = v;
  }
  return static_cast<int>(limitMs * scale);
}

// Polls the predicate until it holds or the (scaled) limit passes; returns whether it held.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 30000, int pollMs = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledLimitMs(limitMs));
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

// Waits until something accepts connections on the loopback port.
inline bool waitForPort(int port, int limitMs = 30000) {
  return waitUntil(
      [port] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::close(fd);
        return r == 0;
      },
      limitMs, 20);
}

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
