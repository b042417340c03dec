// The shared test helpers whose failure would let other tests pass without checking anything:
// the report of a missing tool, the reserved ports, the folder that refuses files and the
// tests' Python.
#include "platform/testing/TestSupport.h"
#include "platform/testing/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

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

struct PythonRun {
  int status = -1;  // as waitpid gives it
  std::string out, err;
};

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `python` with the arguments, `input` on its standard input, in `cwd`.
PythonRun runPython(const char* python, std::vector<std::string> args, const std::string& input,
                    const std::filesystem::path& cwd) {
  static int runs = 0;
  const std::filesystem::path in = cwd / "in.txt", out = cwd / ("out" + std::to_string(++runs)),
                              err = cwd / ("err" + std::to_string(runs));
  std::ofstream(in, std::ios::binary) << input;
  args.insert(args.begin(), python);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  pid_t pid = 0;
  PythonRun run;
  const int rc = ::posix_spawn(&pid, python, &actions, nullptr, argv.data(), environ);
  std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0 || ::waitpid(pid, &run.status, 0) != pid) return run;
  run.out = fileText(out);
  run.err = fileText(err);
  return run;
}

// The tests' Python gives a script what the system Python gives it: arguments, folder,
// environment, umask, standard streams, exit status or signal and the traceback of an error,
// whether the run goes through the warm host or not.
TEST(ScriptPython, RunsAScriptAsTheSystemPythonDoes) {
  if (!std::filesystem::exists("/usr/bin/python3")) TAVREN_MISSING_TOOL() << "/usr/bin/python3 is missing";
  tavren::test::TempDir dir;
  std::ofstream(dir / "script.py") << "import os, sys\n"
                                      "print(__name__, __file__, sys.argv, sys.path[0] == os.path.dirname(__file__))\n"
                                      "def fail():\n    raise ValueError('no ' + sys.argv[1])\n"
                                      "fail()\n";
  tavren::test::ScopedEnv extra("TAVREN_SCRIPT_VALUE", "from the caller");
  const ::mode_t mask = ::umask(027);
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } const cases[] = {
      {{"-c",
        "import os, sys\nprint(sys.argv, os.getcwd(), os.environ['TAVREN_SCRIPT_VALUE'], oct(os.umask(0)))\n"
        "sys.stdout.flush(); sys.stdout.buffer.write(bytes([0, 255]) + sys.stdin.buffer.read()[::-1])\n"
        "print('to the error stream', file=sys.stderr); sys.exit(3)",
        "one", "two words"},
       "abc\n"},
      {{"-c", "import sys; sys.exit('a message and status 1')"}, ""},
      {{"-c", "import pydicom\nraise KeyError(pydicom.__name__)"}, ""},
      {{(dir / "script.py").string(), "arguments"}, ""},
      {{"-c", "import os, signal; print('before', flush=True); os.kill(os.getpid(), signal.SIGTERM)"}, ""},
      {{"-m", "json.tool"}, "[1, 2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const PythonRun system = runPython("/usr/bin/python3", c.args, c.input, dir.path());
    const PythonRun tests = runPython(TAVREN_TEST_PYTHON, c.args, c.input, dir.path());
    EXPECT_EQ(tests.status, system.status);
    EXPECT_EQ(tests.out, system.out);
    EXPECT_EQ(tests.err, system.err);
  }
  ::umask(mask);
  // The runs above went through the host: it is listening in the folder this program named.
  const char* host = std::getenv("TAVREN_TEST_PYTHON_HOST");
  ASSERT_NE(host, nullptr);
  struct stat st {};
  EXPECT_EQ(::stat((std::string(host) + "/host").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

// Each run is a process of its own, with random numbers of its own, and a caller that is killed
// takes its run with it.
TEST(ScriptPython, RunsAreSeparateAndEndWithTheirCaller) {
  tavren::test::TempDir dir;
  const std::string random = "import numpy; print(numpy.random.randint(1 << 30))";
  const PythonRun first = runPython(TAVREN_TEST_PYTHON, {"-c", random}, "", dir.path());
  const PythonRun second = runPython(TAVREN_TEST_PYTHON, {"-c", random}, "", dir.path());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out, second.out);

  const std::string pidFile = (dir / "pid").string();
  std::vector<std::string> args = {TAVREN_TEST_PYTHON, "-c",
                                   "import os, sys, time\nopen(sys.argv[1] + '.new', 'w').write(str(os.getpid()))\n"
                                   "os.rename(sys.argv[1] + '.new', sys.argv[1])\ntime.sleep(120)",
                                   pidFile};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t caller = 0;
  ASSERT_EQ(::posix_spawn(&caller, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  ASSERT_TRUE(tavren::test::waitUntil([&] { return std::filesystem::exists(pidFile); }));
  const pid_t run = std::stoi(fileText(pidFile));
  EXPECT_NE(run, caller);
  ::kill(caller, SIGKILL);
  ::waitpid(caller, nullptr, 0);
  EXPECT_TRUE(tavren::test::waitUntil([&] { return ::kill(run, 0) != 0; })) << "the run outlived its caller";
}

}  // namespace
