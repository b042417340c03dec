#pragma once
// "Install as Service": a systemd user unit that runs the archive server headless. Writing the
// unit is the whole installation; enabling and starting it stays with the user
// ("systemctl --user enable --now tavrenserver.service").

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavren::server {

inline constexpr const char* kServiceName = "TAVRENSERVER";
inline constexpr const char* kServiceUnitName = "tavrenserver.service";
// The server program's option for running without its windows.
inline constexpr const char* kHeadlessOption = "--headless";

// $XDG_CONFIG_HOME/systemd/user, or ~/.config/systemd/user.
std::filesystem::path userUnitDir();

// The unit text starting `program` (an absolute path) with `arguments`, each quoted for the
// unit's command line. Nothing (with a reason) when the program path is not absolute or a
// text holds a control character, which a unit line cannot carry.
std::optional<std::string> serviceUnitText(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments,
                                           std::string* error = nullptr);

// Writes the unit into userUnitDir() (replacing an earlier one); the file written, or nothing
// with a reason.
std::optional<std::filesystem::path> installServiceUnit(const std::filesystem::path& program,
                                                        const std::vector<std::string>& arguments,
                                                        std::string* error = nullptr);

}  // namespace tavren::server
