#pragma once
// The custom palette files of the palettes folder: the palette's name on the first line, then
// one line per entry 0 .. 255 with red, green and blue as decimal numbers separated by tabs, lines
// ending in CR LF, the text in the system code page (Windows-1252).

#include "viewer/imaging/MCColorMaps.h"

#include <string>
#include <vector>

namespace tavren::viewer {

using imaging::MCCustomPalette;

// No palette file comes near this; a larger file is not one.
inline constexpr std::uintmax_t kMaxPaletteFileSize = 64 * 1024;

// Reads a palette file into `palette`, which starts zeroed: the first word is the name (cut to 255
// bytes; UTF-8 names are taken into the system code page; further words of its line are passed
// over), then up to 256 entries of three whole numbers, each kept within 0 .. 255, read until
// something else or the end comes. False (the
// record as it was) for a file that is not a regular file, is too large, cannot be read or has
// no name.
bool ReadCustomPaletteFile(const std::string& path, MCCustomPalette& palette);
// Every "*.txt" palette file of `folder` in name order; a missing folder is made and gives none.
std::vector<MCCustomPalette> ReadCustomPaletteFolder(const std::string& folder);
// Writes `name` (system code page bytes, as the user entered it) and the 256 entries into `path`.
// The file is written under a temporary name beside it and then put in place, so that a failed
// write keeps the file that was there; a read-only file there is replaced. False when the file
// could not be written.
bool WriteCustomPaletteFile(const std::string& path, const std::string& name, const MCCustomPalette& palette);

}  // namespace tavren::viewer
