#pragma once
// pacstool's help: "pacstool --help" lists the verbs, "pacstool VERB --help" says what one takes.

#include <string>
#include <vector>

namespace tavren::pacstool {

// When the arguments ask for help (--help or -h anywhere on the line), prints it on standard
// output and returns true.
bool PrintHelpIfAsked(const std::vector<std::string>& args);
// For a command line no verb took: what its verb takes, else the whole usage, on standard error;
// returns the exit status 2.
int WrongArguments(const std::vector<std::string>& args);

}  // namespace tavren::pacstool
