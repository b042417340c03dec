#pragma once
#include <string>
#include <vector>

namespace tavren::pacstool {

// The imaging verbs (render, measure, export, refline); -1 when `args` starts with none of them.
int RunImagingVerb(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace tavren::pacstool
