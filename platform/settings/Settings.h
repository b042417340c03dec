#pragma once
// The per-user settings store: text values addressed by application, section and key.
//
// One INI file per application, <config dir>/<app>.ini, with "[Section]" and "key=value" lines.
// Values are kept literally (a "D:\IMAGES\" stays as written). Application, section and key names
// compare without regard to case and keep the spelling first written; "/" and "\" may stand in
// section and key names. An absent key differs from a key holding "". Every write re-reads the
// file under a lock, then replaces it atomically, so two processes writing keys of one file lose
// nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavren {

// The value, or `def` when the key is absent.
std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view def = {});
// The value, or nothing when the key is absent.
std::optional<std::string> QuerySetting(std::string_view app, std::string_view section,
                                        std::string_view key);
// False (with a reason) when the names or the value cannot be stored or the file cannot be written.
bool SaveSetting(std::string_view app, std::string_view section, std::string_view key,
                 std::string_view value, std::string* error = nullptr);
// DeleteSetting(app) removes the application, (app, section) the section, (app, section, key)
// the key. Deleting what is not there succeeds.
bool DeleteSetting(std::string_view app, std::string_view section = {}, std::string_view key = {},
                   std::string* error = nullptr);
std::vector<std::string> GetSettingSections(std::string_view app);
std::vector<std::pair<std::string, std::string>> GetAllSettings(std::string_view app,
                                                                std::string_view section);

// The file that holds an application's settings (it need not exist yet).
std::filesystem::path SettingsFile(std::string_view app);

}  // namespace tavren
