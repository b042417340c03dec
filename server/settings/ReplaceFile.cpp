/*
 * Replaces a file through a temporary sibling named with the process id, removed again if writing
 * or renaming fails.
 */
#include "ReplaceFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tavren::server {

bool replaceFile(const std::filesystem::path& target, std::string_view content,
                 std::string* error) {
  auto temp = target;
  temp += ".tmp" + std::to_string(::getpid());
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a late write failure is caught before the rename.
    out.close();
    if (!out) {
      const int err = errno;
      std::filesystem::remove(temp, ec);
      if (error) *error = std::strerror(err);
      return false;
    }
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    // The message is taken first because remove overwrites ec.
    if (error) *error = ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace tavren::server
