#pragma once
// Error boxes of the viewer's cores. The cores link no windows: the program routes these to its
// prompt service; without a route they go to standard error.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavren::viewer {

void SetErrorBoxRoute(std::function<void(const std::string& text)> route);
// Shows `text` exactly as given (several texts end in blanks that belong to them).
void ShowErrorBox(const std::string& text);
// How many error boxes were shown so far: a caller sees whether a step already said why it failed.
std::uint64_t ErrorBoxCount();
// Runs `step` with its error boxes held back: their texts come back, in order, instead of being
// shown (a caller that opens several files says what went wrong in one box).
std::vector<std::string> CollectErrorBoxes(const std::function<void()>& step);

// Writes once to the program's log (standard error) that frame `index` (from 0) of the file is
// damaged and why; later calls for the same frame of the same file say nothing.
void LogFrameDamage(const std::string& path, std::uint32_t index, const std::string& reason);
// The same for a frame in a form that is not decoded (one line a frame, whichever of the two).
void LogUndecodedFrame(const std::string& path, std::uint32_t index, const std::string& reason);

// Keeps Qt's note that the window platform does not pass size hints on (the offscreen platform
// says it each time a dialog fixes its size) out of the program's log; every other Qt message goes
// where it went before. Calling it again changes nothing.
void QuietPlatformNotes();

// One whole number a command asks (a dialog's amount), from `initial` within [lower, upper]; none
// when cancelled. The program routes it to its prompt service; without a route the initial value
// is taken.
using NumberBoxRoute = std::function<std::optional<int>(const std::string& caption, const std::string& prompt,
                                                        int initial, int lower, int upper)>;
void SetNumberBoxRoute(NumberBoxRoute route);
std::optional<int> AskNumber(const std::string& caption, const std::string& prompt, int initial, int lower,
                             int upper);

}  // namespace tavren::viewer
