#pragma once
// What a verb says when its output cannot be written, or its input has not the frame asked for:
// the file and, as far as can be told, why, so that a script's log names the cause and not only
// the file.

#include <string>

namespace tavren::zvtool {

// Why nothing can be written at `path`: its folder is missing, is no folder or refuses writing;
// "" when the folder would take the file.
std::string WriteProblem(const std::string& path);

// Writes "zvtool: cannot write PATH: REASON" to standard error, the reason being WriteProblem's,
// else `fallback` (what the writer itself said), else none; returns 1.
int CannotWrite(const std::string& path, const std::string& fallback = {});

// Writes why `path` has not the frame asked for: how many it has, or for a file with none, why (cut
// short, no pixels); returns 1.
int NoSuchFrame(const std::string& path, int frameCount);

}  // namespace tavren::zvtool
