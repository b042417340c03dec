#pragma once
// Secrets a program must give back to a peer (a remote site's password, SMTP, the HIS database,
// the program update's password). Each lives in its own file of the configuration folder,
// <config dir>/<Name>.secret, mode 0600, holding the value and nothing else; never in an INI key,
// never logged, never shown. Passwords that are only checked are not secrets of this kind: they
// stay salted hashes.
//
// A secret that has no file yet has the default its caller gives (the built-in value it
// replaces). A file others may read is narrowed to 0600 when it is read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// The secret, or nothing when it has no file (or its name is not a plain file name).
std::optional<std::string> ReadSecret(std::string_view name, std::string* error = nullptr);
// The secret, or `def` when it has no file.
std::string GetSecret(std::string_view name, std::string_view def);
// Writes the secret through a 0600 temporary file renamed into place.
bool SaveSecret(std::string_view name, std::string_view value, std::string* error = nullptr);
bool DeleteSecret(std::string_view name, std::string* error = nullptr);
// Where the secret is kept; empty for a name that is not letters, digits, "_", "-" and inner ".".
std::filesystem::path SecretFile(std::string_view name);

}  // namespace tavren
