#pragma once
// Reference cases of the codec tests: a compressed frame made by the reference tools
// (dcmcjpeg, gdcmconv, or one of pydicom's test files) with the tools' own decode of it.
// The tools run without a shell.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/TestSupport.h"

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
    if (RunProgram({TAVREN_TEST_PYTHON, "-c",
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

struct CodecFixture {
  std::vector<uint8_t> stream;     // the first frame's fragment
  std::vector<uint8_t> reference;  // its samples as the reference tool decoded them
  std::vector<uint8_t> allFrames;  // every frame's samples, one after another
  std::filesystem::path file;      // the compressed file
  int rows = 0, columns = 0, samples = 0, allocated = 0, stored = 0;
  std::string transferSyntax, photometric;  // of the compressed file
  std::string skipped;             // why the case cannot run here, when it cannot
};

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `source` is a generated image kind or the name of a pydicom test file (ending in ".dcm");
// `options` go to the compressing tool (see codec_fixture.py). Failures are reported through
// the test's expectations; the fixture is then empty.
inline CodecFixture MakeCodecFixture(const std::filesystem::path& dir, std::string source,
                                     const std::vector<std::string>& options) {
  CodecFixture f;
  if (source.ends_with(".dcm")) {
    const std::filesystem::path file = PydicomTestFile(source);
    if (file.empty()) {
      f.skipped = "pydicom's test file " + source + " is not installed";
      return f;
    }
    source = "file:" + file.string();
  }
  std::vector<std::string> args = {TAVREN_TEST_PYTHON,
                                   TAVREN_SOURCE_DIR "/viewer/imaging/codecs/tests/codec_fixture.py",
                                   dir.string(), source};
  args.insert(args.end(), options.begin(), options.end());
  if (RunProgram(args) != 0) return f;
  f.stream = ReadFileBytes(dir / "frame.bin");
  f.reference = ReadFileBytes(dir / "reference.raw");
  f.allFrames = ReadFileBytes(dir / "reference_all.raw");
  std::string file;
  std::ifstream(dir / "compressed.txt") >> file;
  f.file = file;
  std::ifstream(dir / "info.txt") >> f.rows >> f.columns >> f.samples >> f.allocated >> f.stored >>
      f.transferSyntax >> f.photometric;
  return f;
}

// Largest difference between two sample buffers of `allocated` bits a sample (8 or 16),
// or a huge number when their lengths differ.
inline int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             int allocated) {
  if (a.size() != b.size()) return 1 << 30;
  int worst = 0;
  if (allocated == 8) {
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  } else {
    for (size_t i = 0; i + 1 < a.size(); i += 2)
      worst = std::max(worst, std::abs((a[i] | a[i + 1] << 8) - (b[i] | b[i + 1] << 8)));
  }
  return worst;
}

// The start every reference case shares: the fixture made in a temporary folder, reported
// missing (TAVREN_MISSING_TOOL) where a pydicom file is. `Case` has `source` and `options`.
template <class Case>
class CodecReferenceTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    fixture_ = MakeCodecFixture(dir_.path(), this->GetParam().source, this->GetParam().options);
    if (!fixture_.skipped.empty()) TAVREN_MISSING_TOOL() << fixture_.skipped;
    ASSERT_FALSE(fixture_.stream.empty()) << "no fixture for " << this->GetParam().source;
    ASSERT_EQ(fixture_.reference.size(), size_t(fixture_.rows) * fixture_.columns *
                                             fixture_.samples * (fixture_.allocated / 8));
  }

  TempDir dir_;
  CodecFixture fixture_;
};

// A ramp with noise over the full range of `bits`, `count` samples stored as bytes
// (bits <= 8) or host-order 16-bit words; the first two samples are the range's ends.
inline std::vector<uint8_t> TestImage(size_t count, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t top = (1u << bits) - 1;
  std::vector<uint8_t> image(count * (bits > 8 ? 2 : 1));
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = uint32_t(uint64_t(top) * i / count) + rng() % (top / 16 + 2);
    v = std::min(v, top);
    if (i == 0) v = top;
    if (i == 1) v = 0;
    if (bits > 8) {
      const uint16_t w = uint16_t(v);
      std::memcpy(&image[2 * i], &w, 2);
    } else {
      image[i] = uint8_t(v);
    }
  }
  return image;
}

}  // namespace tavren::test
