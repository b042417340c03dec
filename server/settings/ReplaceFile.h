#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavren::server {

// Writes `content` beside `target` and renames it over the target, so a reader sees the old
// file or the new one, never half of one. False with a reason on failure.
bool replaceFile(const std::filesystem::path& target, std::string_view content,
                 std::string* error = nullptr);

}  // namespace tavren::server
