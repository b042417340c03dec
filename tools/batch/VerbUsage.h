#pragma once
// The lines of a tool's usage text that belong to one verb, for the message a bad argument gets:
// the lines naming "TOOL VERB" (or VERB among "|"-separated alternatives), each with the more
// deeply indented lines that continue it.

#include <string>

namespace tavren::tools {

std::string VerbUsage(const std::string& usage, const std::string& tool, const std::string& verb);

// Writes "TOOL: VERB: the arguments do not fit; it takes:" and the verb's lines to standard
// error (the whole usage when no line names the verb); returns 2.
int BadArguments(const std::string& usage, const std::string& tool, const std::string& verb);

}  // namespace tavren::tools
