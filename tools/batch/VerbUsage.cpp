#include "tools/batch/VerbUsage.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <vector>

namespace tavren::tools {

namespace {

std::size_t Indent(const std::string& line) {
  const std::size_t at = line.find_first_not_of(' ');
  return at == std::string::npos ? line.size() : at;
}

bool WordAt(const std::string& line, std::size_t at, const std::string& word) {
  return line.compare(at, word.size(), word) == 0 && (at + word.size() == line.size() || line[at + word.size()] == ' ');
}

bool NamesVerb(const std::string& line, const std::string& tool, const std::string& verb) {
  // "TOOL VERB" (with the tool's bracketed options between them), or "| VERB" as one of the
  // alternatives on a tool's line.
  const std::string toolWord = tool + " ";
  for (std::size_t at = line.find(toolWord); at != std::string::npos; at = line.find(toolWord, at + 1)) {
    std::size_t next = at + toolWord.size();
    while (next < line.size() && line[next] == '[') {
      const std::size_t close = line.find(']', next);
      if (close == std::string::npos) break;
      next = line.find_first_not_of(' ', close + 1);
      if (next == std::string::npos) next = line.size();
    }
    if (WordAt(line, next, verb)) return true;
  }
  if (line.find(toolWord) == std::string::npos) return false;
  for (std::size_t at = line.find("| "); at != std::string::npos; at = line.find("| ", at + 1))
    if (WordAt(line, at + 2, verb)) return true;
  return false;
}

}  // namespace

std::string VerbUsage(const std::string& usage, const std::string& tool, const std::string& verb) {
  std::vector<std::string> lines;
  std::istringstream in(usage);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!NamesVerb(lines[i], tool, verb)) continue;
    // The first line carries "usage: " before the tool's name; the others line up under it.
    const std::size_t toolAt = lines[i].find(tool + " ");
    out += "  " + lines[i].substr(toolAt == std::string::npos ? Indent(lines[i]) : toolAt) + "\n";
    const std::size_t own = toolAt == std::string::npos ? Indent(lines[i]) : toolAt;
    while (i + 1 < lines.size() && Indent(lines[i + 1]) > own && lines[i + 1].find(tool + " ") == std::string::npos)
      out += "  " + lines[++i].substr(own) + "\n";
  }
  return out;
}

int BadArguments(const std::string& usage, const std::string& tool, const std::string& verb) {
  const std::string lines = VerbUsage(usage, tool, verb);
  if (lines.empty()) {
    std::fputs(usage.c_str(), stderr);
  } else {
    std::fprintf(stderr, "%s: %s: the arguments do not fit; it takes:\n%s", tool.c_str(), verb.c_str(),
                 lines.c_str());
  }
  return 2;
}

std::string VerbOf(const std::vector<std::string>& args, const std::vector<std::string>& optionsWithValue) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::find(optionsWithValue.begin(), optionsWithValue.end(), args[i]) == optionsWithValue.end()) return args[i];
    ++i;
  }
  return {};
}

bool PrintHelpIfAsked(const std::vector<std::string>& args, const std::string& usage, const std::string& tool,
                      const HelpOptions& options) {
  const auto isHelp = [](const std::string& word) { return word == "--help" || word == "-h"; };
  std::string verb;
  bool asked = false;
  for (std::size_t i = 0; i < args.size() && !asked; ++i) {
    const bool valued =
        std::find(options.optionsWithValue.begin(), options.optionsWithValue.end(), args[i]) !=
        options.optionsWithValue.end();
    // Before the verb a help word is help even where it stands as an option's value
    // ("--user --help"), never a user code or a folder.
    if (isHelp(args[i])) asked = true;
    else if (valued) asked = i + 1 < args.size() && isHelp(args[++i]);
    else {
      // After the verb a help word is help wherever it stands, an option's value or text
      // included: a verb that deletes or writes must never run past it.
      verb = args[i];
      asked = std::any_of(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end(), isHelp);
      break;
    }
  }
  if (!asked) return false;
  std::string help;
  if (!verb.empty() && options.verbHelp) help = options.verbHelp(verb);
  if (help.empty() && !verb.empty()) help = VerbUsage(usage, tool, verb);
  std::fputs(help.empty() ? usage.c_str() : help.c_str(), stdout);
  return true;
}

}  // namespace tavren::tools
