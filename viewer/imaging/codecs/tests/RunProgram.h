#pragma once
// Runs the reference tools of the codec tests (dcmcjpeg, dcmdjpeg, opj_*, the system Python)
// without a shell, and finds pydicom's bundled test files.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tavren::test {

// Exit status of the program, or -1 when it could not be started or did not exit normally.
// With `output`, its standard output is collected there.
inline int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    if (::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    ::close(pipeFds[1]);
    if (rc == 0) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
    }
    ::close(pipeFds[0]);
  }
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Path of one of pydicom's test files, or empty when pydicom or the file is missing.
inline std::filesystem::path PydicomTestFile(const std::string& name) {
  static const std::filesystem::path root = [] {
    std::string out;
    if (RunProgram({"/usr/bin/python3", "-c",
                    "import pydicom.data as d; print(d.__path__[0])"},
                   &out) != 0)
      return std::filesystem::path();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return std::filesystem::path(out) / "test_files";
  }();
  if (root.empty()) return {};
  std::filesystem::path file = root / name;
  return std::filesystem::exists(file) ? file : std::filesystem::path();
}

}  // namespace tavren::test
