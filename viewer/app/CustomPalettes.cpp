#include "viewer/app/CustomPalettes.h"

#include "platform/text/CodePage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace tavren::viewer {

namespace {

namespace fs = std::filesystem;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Valid UTF-8 with at least one byte past ASCII: a name written by an editor in UTF-8.
bool LooksLikeUtf8(const std::string& text) {
  bool wide = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = text::Utf8CharLength(lead);
    if (n == 1) {
      if (lead >= 0x80) return false;
      ++i;
      continue;
    }
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    wide = true;
    i += n;
  }
  return wide;
}

// One whole number as a "%d" read takes it: blanks, an optional sign, digits. False when none.
bool ReadNumber(const std::string& text, std::size_t& at, int& value) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  std::size_t p = at;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
  long long v = 0;
  for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p)
    v = std::min<long long>(v * 10 + (text[p] - '0'), INT_MAX + 1LL);
  at = p;
  value = static_cast<int>(std::clamp<long long>(negative ? -v : v, 0, 255));
  return true;
}

}  // namespace

bool ReadCustomPaletteFile(const std::string& path, MCCustomPalette& palette) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxPaletteFileSize) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;

  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !IsSpace(text[at])) ++at;
  std::string name = text.substr(start, at - start);
  // A zero byte ends the name as it ends the record's text.
  name = name.substr(0, name.find('\0'));
  if (name.empty()) return false;
  if (LooksLikeUtf8(name)) name = text::Utf8ToSystem(name);

  // The rest of a name typed with blanks is passed over, so its entries still load; numbers on
  // the name's line are entries already.
  for (std::size_t p = at;;) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p >= text.size() || text[p] == '\r' || text[p] == '\n') break;
    int probe = 0;
    std::size_t q = p;
    if (ReadNumber(text, q, probe)) break;
    while (p < text.size() && !IsSpace(text[p])) ++p;
    at = p;
  }

  MCCustomPalette record;
  std::memcpy(record.name, name.data(), std::min<std::size_t>(name.size(), sizeof(record.name) - 1));
  for (int i = 0; i < 256; ++i) {
    int value = 0;
    if (!ReadNumber(text, at, value)) break;
    record.red[i] = value;
    if (!ReadNumber(text, at, value)) break;
    record.green[i] = value;
    if (!ReadNumber(text, at, value)) break;
    record.blue[i] = value;
  }
  palette = record;
  return true;
}

std::vector<MCCustomPalette> ReadCustomPaletteFolder(const std::string& folder) {
  std::vector<MCCustomPalette> palettes;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    return palettes;
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string extension = it->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".txt") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    MCCustomPalette p;
    if (ReadCustomPaletteFile(f.string(), p)) palettes.push_back(p);
  }
  return palettes;
}

bool WriteCustomPaletteFile(const std::string& path, const std::string& name, const MCCustomPalette& palette) {
  std::string text = name + "\r\n";
  for (int i = 0; i < 256; ++i)
    text += std::to_string(palette.red[i]) + '\t' + std::to_string(palette.green[i]) + '\t' +
            std::to_string(palette.blue[i]) + "\r\n";
  // Written beside the target and renamed over it: the rename replaces a read-only file as well
  // (it is the folder that must be writable), and a failed write leaves the old file whole.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) {
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace, ec);
    fs::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(temp, ec);
  return ok;
}

}  // namespace tavren::viewer
