#pragma once
// Copying the files of a study list into another folder. A copy is written under a temporary name
// beside its target and renamed over it at the end, so that a copy that fails leaves no partial
// file and an old target stays as it was.

#include <string>

namespace tavren::media {

// Copies `source` to `target` (native paths), creating the target's missing folders and replacing
// an existing target, also a read-only one. False when either path is empty, when the two are the
// same file, or when any step fails.
bool ShellCopyFiles(const std::string& source, const std::string& target);

// Whether two folders are one after resolving links, "." and ".." and trailing separators; a
// folder that does not exist is compared by its cleaned text.
bool IsSameFolder(const std::string& first, const std::string& second);

// Whether two paths name one existing file (also through links).
bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace tavren::media
