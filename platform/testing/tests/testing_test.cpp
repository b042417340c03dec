// The shared test helpers whose failure would let other tests pass without checking anything:
// the report of a missing tool, the reserved ports and the folder that refuses files.
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace {

// Stands for a test whose tool is missing; run only by MissingTool below, in a program of its own.
TEST(DISABLED_MissingToolProbe, NeedsAToolThatIsNotThere) {
  TAVREN_MISSING_TOOL() << "no-such-tool is not installed";
  ADD_FAILURE() << "went on past the missing tool";
}

struct ProbeRun {
  int exitCode = -1;
  std::string output;
};

ProbeRun runProbe(const char* requireTools) {
  std::array<char, 4096> self{};
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return {};
  std::string command = requireTools ? std::string("env TAVREN_TEST_REQUIRE_TOOLS=") + requireTools
                                     : std::string("env -u TAVREN_TEST_REQUIRE_TOOLS");
  command += " '" + std::string(self.data(), static_cast<std::size_t>(n)) +
             "' --gtest_also_run_disabled_tests --gtest_filter='DISABLED_MissingToolProbe.*' 2>&1";
  ProbeRun run;
  std::FILE* out = ::popen(command.c_str(), "r");
  if (!out) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) run.output.append(buffer, got);
  const int status = ::pclose(out);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Under scripts/test a missing tool fails the test and names the tool; run by hand it skips.
// Either way the test goes no further.
TEST(MissingTool, FailsNamingItUnderScriptsTestAndSkipsByHand) {
  struct Case {
    const char* requireTools;
    bool fails;
  } const cases[] = {{"1", true}, {nullptr, false}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requireTools ? c.requireTools : "unset");
    const ProbeRun run = runProbe(c.requireTools);
    EXPECT_EQ(run.exitCode != 0, c.fails) << run.output;
    EXPECT_NE(run.output.find("no-such-tool is not installed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[  SKIPPED ]") != std::string::npos, !c.fails) << run.output;
    EXPECT_EQ(run.output.find("went on past"), std::string::npos) << run.output;
  }
}

// A reserved port is given to no other socket that binds it as programs usually do, and stays
// refusing connections, yet the test's own listener (SO_REUSEADDR, as DCMTK's and Qt's) takes it.
TEST(ReservedPort, KeptFromOthersAndOpenToTheTestsListener) {
  tavren::test::ReservedPort reserved;
  ASSERT_GT(reserved.port(), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(reserved.port()));
  const auto* at = reinterpret_cast<const sockaddr*>(&addr);

  const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(::bind(plain, at, sizeof addr), 0) << "another socket got the reserved port";
  ::close(plain);

  const int caller = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(::connect(caller, at, sizeof addr), 0) << "something answers on the reserved port";
  ::close(caller);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  EXPECT_EQ(::bind(listener, at, sizeof addr), 0);
  EXPECT_EQ(::listen(listener, 1), 0);
  EXPECT_TRUE(tavren::test::waitForPort(reserved.port(), 5000));
  ::close(listener);
}

// The folder refuses a new file to this process, root included, and takes files again after.
TEST(UnwritableFolder, RefusesNewFilesAndRenamesUntilItGoes) {
  tavren::test::TempDir dir;
  std::ofstream(dir / "kept.txt") << "kept";
  {
    tavren::test::UnwritableFolder locked(dir.path());
    ASSERT_TRUE(locked.locked());
    EXPECT_LT(::open((dir / "new.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600), 0);
    EXPECT_NE(std::rename((dir / "kept.txt").c_str(), (dir / "moved.txt").c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "kept.txt"));
  }
  std::ofstream(dir / "new.txt") << "new";
  EXPECT_TRUE(std::filesystem::exists(dir / "new.txt"));
  EXPECT_TRUE(std::filesystem::remove(dir / "kept.txt"));
}

}  // namespace
