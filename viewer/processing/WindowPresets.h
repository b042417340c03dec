#pragma once
// The window presets: named window centre and width pairs that the user applies in one step. One
// list for the whole program, read from "custwin.dat" in the data folder at start-up and written
// back only when the presets dialog closes with OK. Names stay in the file's bytes (the system
// code page, Windows-1252); the windows convert them.
//
// custwin.dat, little-endian: "QUARNETIX" (9 bytes), "CUSTWIN" (7 bytes), version 2 (int32),
// N (int32), then N records of a 256-byte NUL-ended name, the centre and the width (int32 each).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::processing {

struct MCWindowPreset {
  std::array<char, 256> name{};  // at most 255 bytes of text, ended by a NUL
  std::int32_t centre = 0;
  std::int32_t width = 0;

  MCWindowPreset() = default;
  MCWindowPreset(std::string_view nameBytes, std::int32_t c, std::int32_t w);
  // The name's bytes up to the NUL.
  std::string Name() const;
  // Cut to 255 bytes; the bytes after the NUL are zero.
  void SetName(std::string_view bytes);
};

using WindowPresetList = std::vector<MCWindowPreset>;

// Preset i is command 36000 + i; menus offer the first 400 (36000 to 36399).
inline constexpr int kFirstPresetCommand = 36000;
inline constexpr int kMenuPresetCount = 400;
inline constexpr int kLastPresetCommand = 36400;  // the last id the main frame accepts

// The program's list.
WindowPresetList& WindowPresets();
// The nine presets used when no list could be read.
const WindowPresetList& DefaultWindowPresets();

// "custwin.dat" in a data folder (which ends with a separator).
std::string WindowPresetsPath(const std::string& dataFolder);
// The presets a file holds. A missing, foreign or other-version file and N = 0 give the defaults;
// a negative N gives an empty list; N beyond the file's records gives the whole records present.
// Nothing past the file's end is read.
WindowPresetList ReadWindowPresets(const std::string& path);
// Writes the list through a temporary file in the same folder renamed over the file (a read-only
// file is replaced) and leaves it readable and writable; false when nothing could be written.
bool WriteWindowPresets(const std::string& path, const WindowPresetList& presets);

// The program's list from, and to, the data folder's file.
void LoadWindowPresets(const std::string& dataFolder);
bool SaveWindowPresets(const std::string& dataFolder);

}  // namespace tavren::processing
