#pragma once
// Stored image paths keep their logical form ("D:\IMAGES\2022\x.dcm"), as the database and the
// readers that take them apart by position expect. This module is the one place where a drive
// root becomes a directory: settings application "PACS", section "Drives", key = drive letter,
// value = directory; a letter that is not mapped goes to <data dir>/drives/<letter>.
// A logical path that would leave its root is refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavren::files {

// The directory that stands for a drive letter (A-Z, either case).
std::filesystem::path driveRoot(char letter);

// "D:\IMAGES\2022\x.dcm" -> <root of D>/IMAGES/2022/x.dcm. Refused (nothing, with a reason)
// when the text is not a drive path, holds NUL or ':' past the drive, or its ".." parts would
// climb above the root.
std::optional<std::filesystem::path> logicalToFile(std::string_view logical,
                                                   std::string* error = nullptr);

// The logical form of a file under one of the drive roots, or nothing when it lies under none.
std::optional<std::string> fileToLogical(const std::filesystem::path& file);

}  // namespace tavren::files
