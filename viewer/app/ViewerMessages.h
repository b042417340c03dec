#pragma once
// Error boxes of the viewer's cores. The cores link no windows: the program routes these to its
// prompt service; without a route they go to standard error.

#include <functional>
#include <string>

namespace tavren::viewer {

void SetErrorBoxRoute(std::function<void(const std::string& text)> route);
// Shows `text` exactly as given (several texts end in blanks that belong to them).
void ShowErrorBox(const std::string& text);

}  // namespace tavren::viewer
