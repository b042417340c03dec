#pragma once
// pacstool's help: "pacstool --help" lists the verbs, "pacstool VERB --help" says what one takes.

#include <string>
#include <vector>

namespace tavren::pacstool {

// The verb list (what a wrong command line prints on standard error).
const char* UsageText();
// When the arguments ask for help (--help or -h anywhere before a verb's own values), prints it
// on standard output and returns true.
bool PrintHelpIfAsked(const std::vector<std::string>& args);

}  // namespace tavren::pacstool
