#include "tools/batch/VerbUsage.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace tavren::tools {

namespace {

std::size_t Indent(const std::string& line) {
  const std::size_t at = line.find_first_not_of(' ');
  return at == std::string::npos ? line.size() : at;
}

bool NamesVerb(const std::string& line, const std::string& tool, const std::string& verb) {
  // "TOOL VERB", or "| VERB" as one of the alternatives on a tool's line.
  for (const std::string& key : {tool + " " + verb, "| " + verb}) {
    for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
      const std::size_t end = at + key.size();
      if (end == line.size() || line[end] == ' ') return key[0] != '|' || line.find(tool + " ") != std::string::npos;
    }
  }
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

}  // namespace tavren::tools
