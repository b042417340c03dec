#pragma once
#include <string>
#include <vector>

namespace tavren::pacstool {

// pacstool image-info FILE: the listing the image information window shows; pacstool sr-text
// FILE: the text the structured report window shows. Both without a login; -1 when `args` starts
// with neither.
int RunImageTextVerb(const std::vector<std::string>& args);

}  // namespace tavren::pacstool
