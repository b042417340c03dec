/*
 * Turns a program path and its arguments into a systemd user unit and places it in the user's unit
 * directory. installServiceUnit has the text built first, then ensures the directory, then
 * replaces the file, and gives up at the first of these that fails. A refused path or argument
 * yields nullopt, with the reason in the error string when the caller passed one.
 */
#include "ServiceUnit.h"

#include <sys/stat.h>

#include <cstdlib>

#include "ReplaceFile.h"
#include "platform/files/Folders.h"

namespace tavren::server {

namespace {

// Bytes are compared as unsigned: a UTF-8 byte of 0x80 or above would be negative as a signed char
// and count as below 0x20. A newline must be refused because it would end the unit's line and
// start another.
bool hasControlChar(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// One word of a unit's command line: quoted, with the characters systemd would otherwise
// interpret (escapes, specifiers, variables) made literal.
std::string unitWord(const std::string& s) {
  // The quotes keep blanks inside one word, so the argument 50% off becomes "50%% off" and still
  // arrives as a single argument.
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '%':
        out += "%%";
        break;
      case '$':
        out += "$$";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::filesystem::path userUnitDir() {
  // A relative XDG_CONFIG_HOME is ignored, as is an empty one, and the HOME path is used instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "systemd" / "user";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/") / ".config" / "systemd" / "user";
}

std::optional<std::string> serviceUnitText(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments,
                                           std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!program.is_absolute()) return fail("the server program path is not absolute");
  if (hasControlChar(program.string()))
    return fail("the server program path holds a control character");
  std::string command = unitWord(program.string());
  for (const auto& a : arguments) {
    if (hasControlChar(a)) return fail("a server argument holds a control character");
    command += ' ';
    command += unitWord(a);
  }
  return "[Unit]\n"
         "Description=Tavren archive server (" +
         std::string(kServiceName) +
         ")\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" +
         command +
         "\n"
         "Restart=on-failure\n"
         "RestartSec=10\n"
         "\n"
         "[Install]\n"
         "WantedBy=default.target\n";
}

std::optional<std::filesystem::path> installServiceUnit(const std::filesystem::path& program,
                                                        const std::vector<std::string>& arguments,
                                                        std::string* error) {
  auto text = serviceUnitText(program, arguments, error);
  // Refused input ends here, before the disk is touched.
  if (!text) return std::nullopt;
  const auto dir = userUnitDir();
  if (!files::ensureDir(dir, error)) return std::nullopt;
  const auto target = dir / kServiceUnitName;
  std::string why;
  if (!replaceFile(target, *text, &why)) {
    if (error) *error = "cannot write " + target.string() + ": " + why;
    return std::nullopt;
  }
  ::chmod(target.c_str(), 0644);
  return target;
}

}  // namespace tavren::server
