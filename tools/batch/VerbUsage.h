#pragma once
// The lines of a tool's usage text that belong to one verb, for the message a bad argument gets
// and for the verb's help: the lines naming "TOOL VERB" (the tool's options in brackets may stand
// between them) or VERB among "|"-separated alternatives, each with the more deeply indented lines
// that continue it.

#include <functional>
#include <string>
#include <vector>

namespace tavren::tools {

std::string VerbUsage(const std::string& usage, const std::string& tool, const std::string& verb);

// Writes "TOOL: VERB: the arguments do not fit; it takes:" and the verb's lines to standard
// error (the whole usage when no line names the verb); returns 2.
int BadArguments(const std::string& usage, const std::string& tool, const std::string& verb);

// How a tool's command line is read for its help.
struct HelpOptions {
  // The tool's options that may stand before the verb, each with a value ("--config DIR").
  std::vector<std::string> optionsWithValue = {};
  // A verb's own help where the usage's lines are not all of it; nullptr or empty: the usage's.
  std::function<std::string(const std::string& verb)> verbHelp = {};
};

// The verb of a command line (the words after the program's name): the first word that is
// neither one of `optionsWithValue` nor its value.
std::string VerbOf(const std::vector<std::string>& args, const std::vector<std::string>& optionsWithValue);

// Every tool asks this first, before any verb runs. "--help" or "-h" before the verb (or
// without one), a leading option's value too, prints the whole usage; anywhere after the verb,
// an option's value too, it prints the verb's help, or the whole usage for a word that is no
// verb of the tool. Both go to standard output. True when help was printed: the tool then exits
// 0 having read, made and changed nothing.
bool PrintHelpIfAsked(const std::vector<std::string>& args, const std::string& usage, const std::string& tool,
                      const HelpOptions& options = {});
inline bool PrintHelpIfAsked(int argc, char** argv, const std::string& usage, const std::string& tool,
                             const HelpOptions& options = {}) {
  return PrintHelpIfAsked(std::vector<std::string>(argv + 1, argv + argc), usage, tool, options);
}

}  // namespace tavren::tools
