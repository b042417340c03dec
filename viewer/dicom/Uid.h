#pragma once
#include <string>
#include <string_view>

namespace tavren::dicom {

// The built-in UID root; a site may configure its own (SetUIDRoot).
inline constexpr const char* kDefaultUIDRoot = "1.2.276.0.7230010.3.1.4";

void SetUIDRoot(std::string_view root);
std::string GetUIDRoot();

// A new UID of at most 64 characters that never ends in a dot:
// root, ".1", process id, seconds since 1970 and a per-process counter starting at 1.
std::string GenerateUID();
// Appends as much of `component` as fits within 64 characters, then drops trailing dots.
void AppendUIDComponent(std::string_view component, std::string& uid);

}  // namespace tavren::dicom
