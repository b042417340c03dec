#pragma once
// The list file's bytes as the tests write and read them.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavren::registration {

inline std::string readListBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeListBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace tavren::registration
