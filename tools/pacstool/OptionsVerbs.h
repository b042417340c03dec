#pragma once
// pacstool's verbs over the Settings window's commands, run without windows:
//   [--config DIR] keywords [--save MALE FEMALE] [--check]
//     the site's gender keyword lists ("Male=", "Female=" lines) as loaded after an optional save;
//     --check then prints the lines of the recent results that fail them
//   [--config DIR] presets [--add MODALITY,DESCRIPTION,ORDER,LEVEL,WIDTH | --defaults | --del ID]
//     the window-level presets, one tab-separated line per row (ID, Desc, Modality, Width, Level,
//     SortOrder), after the change; a change refused is a log line on standard error and status 1
//   [--config DIR] update
//     the client's program update of libTavrenPacs.so in the library folder; its outcome, status 1
//     when nothing was installed

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name one of these; false (rc untouched) otherwise.
bool runOptionsVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
