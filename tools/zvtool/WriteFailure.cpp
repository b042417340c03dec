#include "tools/zvtool/WriteFailure.h"

#include "viewer/dicom/OpenFailure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tavren::zvtool {

std::string WriteProblem(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return "the folder " + folder.string() + " does not exist";
  if (!std::filesystem::is_directory(folder, ec)) return folder.string() + " is not a folder";
  if (::access(folder.c_str(), W_OK) != 0)
    return "the folder " + folder.string() + " cannot be written (" + std::strerror(errno) + ")";
  return {};
}

int CannotWrite(const std::string& path, const std::string& fallback) {
  std::string why = WriteProblem(path);
  if (why.empty()) why = fallback;
  std::fprintf(stderr, "zvtool: cannot write %s%s\n", path.c_str(), why.empty() ? "" : (": " + why).c_str());
  return 1;
}

int NoSuchFrame(const std::string& path, int frameCount) {
  if (frameCount > 0)
    std::fprintf(stderr, "zvtool: %s has %d frame(s)\n", path.c_str(), frameCount);
  else
    std::fprintf(stderr, "zvtool: %s has no frame: %s\n", path.c_str(), dicom::DescribeOpenFailure(path).c_str());
  return 1;
}

}  // namespace tavren::zvtool
