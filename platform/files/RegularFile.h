#pragma once
// Opening a file that a user or a record names, for reading. Only a regular file (or a link to
// one) is opened: the open of a named pipe blocks until a writer comes, which would freeze the
// caller for good, and the open of a device may act on it.

#include <string>

namespace tavren::files {

// The reason given for anything else (a pipe, a device, a socket, a folder).
inline constexpr const char* kNotRegularFile = "not a regular file";

// True when `path` names a regular file or a link to one. Nothing is opened.
bool isRegularFile(const std::string& path);

// A descriptor open for reading (close-on-exec), or -1 with the reason in `why` (the system's
// words, or kNotRegularFile). The file is looked at before it is opened, and the open does not
// block should a pipe take its place between the look and the open.
int openRegularFile(const std::string& path, std::string* why = nullptr);

}  // namespace tavren::files
