// The main of every test program: headless Qt, and the sanitizer settings the suite runs with.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
// Read by the sanitizer run-times before main when the program is built with them.
// The leak check at exit crashes in the run-time's own thread walk when it follows the dynamic
// TLS it records for a module loaded at run time that a finished thread used (the webcam library
// does); without that record the blocks are still found through each thread's TLS pointers.
const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// Leaks inside system libraries that keep their allocations until exit.
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\n"
         "leak:libdbus\nleak:libglib\nleak:libpq\nleak:libdcmdata\nleak:libofstd\n";
}
}

namespace {

// Grouped test runs hand each process its share of the cases through GTEST_TOTAL_SHARDS and
// GTEST_SHARD_INDEX. GoogleTest has picked its cases by the time environments are set up; the
// variables go then, so that a case that starts its own program with a filter of its own (a
// second workstation, say) gets every case it names rather than this shard's part of them.
class ShardVariablesEnd : public ::testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
  }
};

// The ports a test reserved go back when it ends.
class ReleasePorts : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { tavren::test::testStarted(); }
  void OnTestEnd(const ::testing::TestInfo&) override { tavren::test::releaseTestPorts(); }
};

// Tests that draw text see one font family whatever else the machine has installed: the DejaVu
// fonts of the suite's install list, with the system's own rendering rules. Without this, a
// machine that also has, say, Lato or the URW fonts draws the same text in another face, and a
// test that looks at drawn pixels tests the machine. Programs a test starts inherit the setting.
// A FONTCONFIG_FILE set from outside is left alone.
void pinTestFonts() {
  if (std::getenv("FONTCONFIG_FILE")) return;
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
  std::error_code ec;
  if (!std::filesystem::is_directory(dejavu, ec)) return;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) /
                                    ("tavren-test-fonts-" + std::to_string(::getuid()));
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path conf = dir / "fonts.conf";
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
      "  <dir>" + dejavu.string() + "</dir>\n"
      "  <cachedir>" + (dir / "cache").string() + "</cachedir>\n"
      "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n";
  // Many test programs start at once: each writes its own copy and renames it into place.
  const std::filesystem::path temp = dir / ("fonts.conf." + std::to_string(::getpid()));
  if (std::FILE* f = std::fopen(temp.c_str(), "w")) {
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && ok) std::filesystem::rename(temp, conf, ec);
  }
  std::filesystem::remove(temp, ec);
  if (std::filesystem::exists(conf, ec)) ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}

// The scripts this program runs through the tests' Python (TAVREN_TEST_PYTHON) share one warm
// host, started on first use in a folder named after this process; it ends when this program
// does. Programs this one starts inherit the setting; a test program started by another gets
// a host of its own.
void nameTheScriptHost() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec || base.string().size() > 60) base = "/tmp";
  const std::string folder =
      (base / ("tavren-py-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid()))).string();
  ::setenv("TAVREN_TEST_PYTHON_HOST", folder.c_str(), 1);
  ::setenv("TAVREN_TEST_PYTHON_OWNER", std::to_string(::getpid()).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  pinTestFonts();
  nameTheScriptHost();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ShardVariablesEnd);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ReleasePorts);
  return RUN_ALL_TESTS();
}
