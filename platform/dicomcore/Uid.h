#pragma once
#include <string>
#include <string_view>

namespace tavren::dicom {

// The built-in UID root; a site configures its own in the settings store under
// PACS / DICOM / "UIDRoot" (every program of the suite makes its UIDs here).
inline constexpr const char* kDefaultUIDRoot = "1.2.276.0.7230010.3.1.4";
inline constexpr const char* kUIDRootApp = "PACS";
inline constexpr const char* kUIDRootSection = "DICOM";
inline constexpr const char* kUIDRootKey = "UIDRoot";

// Sets the root for this process in place of the setting; empty goes back to the setting.
void SetUIDRoot(std::string_view root);
// The root in use: the one set for the process, else the setting, read at each call; the
// built-in root when the setting is absent or is not a UID root (digits and dots).
std::string GetUIDRoot();

// A new UID of at most 64 characters that never ends in a dot, unique across processes and hosts:
// root, ".1", a random number drawn once per process, seconds since 1970 (left out when the root
// leaves no room for it) and a per-process counter starting at 1.
std::string GenerateUID();
// Appends as much of `component` as fits within 64 characters, then drops trailing dots.
void AppendUIDComponent(std::string_view component, std::string& uid);

}  // namespace tavren::dicom
