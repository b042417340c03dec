#pragma once
// Writing one archive file: complete under a temporary name in its folder, then renamed into
// place, so that a reader never sees half a file. Missing folders are made on the way.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavren::server {

// What the temporary names of an archive file add to its name.
inline constexpr const char* kArchiveTempMark = ".tmp";

// Writes `bytes` complete under a temporary name beside `file` (its name, kArchiveTempMark, a
// number), making missing folders unless told not to; `temp` gets that name. Nothing is left
// behind on failure.
bool WriteArchiveTemp(const std::filesystem::path& file, std::string_view bytes, std::filesystem::path& temp,
                      std::string* error, bool* folderFailed = nullptr, bool makeFolders = true);

// Puts `bytes` at `file`. `existed` tells whether a file of that name was already there (it is
// replaced). False with the reason when the file could not be written; nothing is left behind.
// `folderFailed` is set when the reason is its folder.
bool WriteArchiveFile(const std::filesystem::path& file, std::string_view bytes, bool& existed, std::string* error,
                      bool* folderFailed = nullptr);

}  // namespace tavren::server
