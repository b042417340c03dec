#pragma once
// Small helpers shared by the test suites: a temporary folder removed at the end, an environment
// variable set for one scope, the one way a test waits for something to happen, and the one way
// a test reports a tool it needs as missing.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The Python the tests run their scripts with (`-c CODE ...` or `FILE.py ...`): the system's
// /usr/bin/python3 through a warm host that has pydicom, numpy and PIL loaded already (see
// platform/testing/python_client.c). Long-lived Python servers are started as /usr/bin/python3.
#ifdef TAVREN_BINARY_DIR
#define TAVREN_TEST_PYTHON TAVREN_BINARY_DIR "/bin/tavren-test-python"
#endif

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

// A loopback port, the kernel's choice for port 0, that no one else is given while the object
// lives: its socket stays bound (not listening) with SO_REUSEADDR. A listener that sets
// SO_REUSEADDR too (DCMTK's, Qt's, Python's asyncio and socketserver's) can still listen on it,
// and while nothing does, connections to it are refused. It serves the listeners that must be
// told their port before they start (a DICOM tool, a program's settings, a peer's host table):
// picking a free port and letting it go until the listener starts lets a busy machine take it
// in between. A listener of the test's own that can listen on port 0 reads its port back instead.
class ReservedPort {
 public:
  ReservedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~ReservedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct HeldReservedPorts {
  std::mutex mutex;
  bool inTest = false;                                 // set by the shared test main
  std::vector<std::unique_ptr<ReservedPort>> test;     // until the current test ends
  std::vector<std::unique_ptr<ReservedPort>> program;  // taken outside a test
};
inline HeldReservedPorts& heldReservedPorts() {
  static HeldReservedPorts held;
  return held;
}

// A reserved port held until the current test ends (taken outside a test, until the program
// ends): what the folders' free-port helpers hand out. The shared test main says when a test
// runs, so that the benchmarks, which share these helpers, need no GoogleTest.
inline int reservedPort() {
  auto reserved = std::make_unique<ReservedPort>();
  const int port = reserved->port();
  auto& held = heldReservedPorts();
  std::lock_guard<std::mutex> lock(held.mutex);
  (held.inTest ? held.test : held.program).push_back(std::move(reserved));
  return port;
}

// Called by the shared test main when a test starts and when it ends.
inline void testStarted() {
  auto& held = heldReservedPorts();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.inTest = true;
}
inline void releaseTestPorts() {
  auto& held = heldReservedPorts();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.inTest = false;
  held.test.clear();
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

// A test that needs a tool or module of the suite's install list (scripts/packages.txt: the DCMTK
// tools, pydicom and its test files, poppler, xorriso, aiosmtpd, openssl, PostgreSQL...) ends
// with TAVREN_MISSING_TOOL() where it is missing, streaming what is missing into it as into
// GTEST_SKIP. scripts/test sets TAVREN_TEST_REQUIRE_TOOLS=1, and there the test fails, so that a
// machine whose install step went wrong cannot pass; a test program run by hand skips. Skips that
// hold on a sound machine too (one database backend, a camera or printer present) stay skips.
inline bool missingToolsFail() {
  const char* v = std::getenv("TAVREN_TEST_REQUIRE_TOOLS");
  return v && *v && std::string(v) != "0";
}

inline ::testing::TestPartResult::Type missingToolResult() {
  return missingToolsFail() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* missingToolNote() {
  return missingToolsFail() ? "A tool or module that scripts/packages.txt installs is missing (scripts/test "
                              "requires it; a test program run by hand skips instead):"
                            : "";
}

#define TAVREN_MISSING_TOOL()                                                           \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__, ::tavren::test::missingToolNote(), \
                           ::tavren::test::missingToolResult())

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
