// The main of every test program: headless Qt, and the sanitizer settings the suite runs with.
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
// Read by the sanitizer run-times before main when the program is built with them.
const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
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

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ShardVariablesEnd);
  return RUN_ALL_TESTS();
}
