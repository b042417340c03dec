#pragma once
// The suite's configuration, data and cache folders (XDG base directories under "tavren").
// TAVREN_CONFIG_DIR, TAVREN_DATA_DIR and TAVREN_CACHE_DIR override them, and a program's
// "--config DIR" option overrides the configuration folder. The program folder is never written.

#include <filesystem>
#include <string>
#include <vector>

namespace tavren::files {

std::filesystem::path configDir();
std::filesystem::path dataDir();
std::filesystem::path cacheDir();

// Set by a program's "--config DIR"; an empty path returns to the environment's choice.
void setConfigDirOverride(const std::filesystem::path& dir);

// Removes "--config DIR" (or "--config=DIR") from the argument list and applies it.
// Returns false with a message when the option has no folder.
bool takeConfigOption(std::vector<std::string>& args, std::string* error = nullptr);

// Creates the folder (and its parents) when missing; false when that fails.
bool ensureDir(const std::filesystem::path& dir, std::string* error = nullptr);

}  // namespace tavren::files
