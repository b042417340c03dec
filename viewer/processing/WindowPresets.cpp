/*
 * Turns the preset list into the bytes of custwin.dat and back, and holds the one list in memory.
 * Loading replaces that whole list with what the file yields, or with the built-in defaults when
 * the header does not match. Saving builds all the bytes in memory first, then swaps a finished
 * temporary file into place, so a failed write leaves the old file as it was. Both directions go
 * through the same little-endian helpers and SetName, which keep the record layout fixed.
 */
#include "viewer/processing/WindowPresets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tavren::processing {

namespace {

// 9 + 7 bytes of text and two int32 make 24; a 256-byte name and two int32 make 264.
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kRecordSize = 264;

std::int32_t ReadInt32(const char* p) {
  // Bytes are widened as unsigned, or one of 0x80 and above would smear its sign over the higher
  // bits. 0C FE FF FF gives -500.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

void AppendInt32(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

// Folds A to Z only, so the result does not depend on the locale.
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

MCWindowPreset::MCWindowPreset(std::string_view nameBytes, std::int32_t c, std::int32_t w) : centre(c), width(w) {
  SetName(nameBytes);
}

std::string MCWindowPreset::Name() const { return std::string(name.data(), strnlen(name.data(), name.size())); }

void MCWindowPreset::SetName(std::string_view bytes) {
  // Clearing first keeps the tail of a longer earlier name from surviving behind a shorter one.
  name.fill('\0');
  const std::size_t n = std::min(bytes.size(), name.size() - 1);
  std::copy_n(bytes.data(), n, name.data());
  // A NUL inside the text ends it there, as it would in the file.
}

WindowPresetList& WindowPresets() {
  static WindowPresetList list;
  return list;
}

const WindowPresetList& DefaultWindowPresets() {
  static const WindowPresetList defaults = {
      {"CT - Abdomen", 40, 400},         {"CT - Lung", -500, 1500},   {"CT - Bone", 750, 3500},
      {"CT - Brain", 40, 80},            {"CT - Pelvis", 50, 250},    {"CT - Mediastinum", 50, 300},
      {"CT - Posterior fossa", 80, 250}, {"CT - Cerebrum", 40, 120}, {"US - Low Contrast", 80, 190},
  };
  return defaults;
}

std::string WindowPresetsPath(const std::string& dataFolder) { return dataFolder + "custwin.dat"; }

WindowPresetList ReadWindowPresets(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return DefaultWindowPresets();
  // The file is small; its whole content bounds every read below.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size test must come first: the offsets read after it all lie within the 24 header bytes.
  if (bytes.size() < kHeaderSize || !SameNoCase(std::string_view(bytes).substr(0, 9), "QUARNETIX") ||
      !SameNoCase(std::string_view(bytes).substr(9, 7), "CUSTWIN") || ReadInt32(bytes.data() + 16) != 2)
    return DefaultWindowPresets();
  const std::int32_t n = ReadInt32(bytes.data() + 20);
  if (n == 0) return DefaultWindowPresets();
  // A negative count names no record to read: the list stays empty. Only a count that is missing
  // or 0 stands for the defaults.
  if (n < 0) return {};
  // The division drops a record cut short at the end. A file of 652 bytes that claims 5 records
  // has (652 - 24) / 264 = 2 whole ones, so 2 are read.
  const std::size_t present = (bytes.size() - kHeaderSize) / kRecordSize;
  const std::size_t count = std::min(static_cast<std::size_t>(n), present);
  WindowPresetList list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* record = bytes.data() + kHeaderSize + i * kRecordSize;
    MCWindowPreset preset;
    // The name field may fill all 256 bytes without a NUL, so the length is bounded here and
    // SetName then cuts it to 255.
    preset.SetName(std::string_view(record, strnlen(record, 256)));
    // An early release wrote this one preset's name misspelt.
    if (preset.Name() == "CT - Lang") preset.SetName("CT - Lung");
    preset.centre = ReadInt32(record + 256);
    preset.width = ReadInt32(record + 260);
    list.push_back(preset);
  }
  return list;
}

bool WriteWindowPresets(const std::string& path, const WindowPresetList& presets) {
  std::string bytes = "QUARNETIXCUSTWIN";
  AppendInt32(bytes, 2);
  // An empty list is written as N = 0, which ReadWindowPresets answers with the defaults.
  AppendInt32(bytes, static_cast<std::int32_t>(presets.size()));
  for (const MCWindowPreset& p : presets) {
    // The name passes through a fresh preset so that bytes left behind an inner NUL do not reach
    // the file.
    MCWindowPreset clean;
    clean.SetName(p.Name());
    bytes.append(clean.name.data(), clean.name.size());
    AppendInt32(bytes, p.centre);
    AppendInt32(bytes, p.width);
  }
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path temp = target;
  temp += ".tmp";
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a full disk shows up here and not after the
    // rename.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  // The new file is already in place, so a failure to set permissions does not change the result.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  return true;
}

void LoadWindowPresets(const std::string& dataFolder) { WindowPresets() = ReadWindowPresets(WindowPresetsPath(dataFolder)); }

bool SaveWindowPresets(const std::string& dataFolder) {
  return WriteWindowPresets(WindowPresetsPath(dataFolder), WindowPresets());
}

}  // namespace tavren::processing
