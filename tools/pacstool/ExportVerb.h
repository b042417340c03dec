#pragma once
// pacstool's export verb:
//   [--config DIR] export-local --patient FOLDER --to DIR [--own-folder] [--anonymize] [--viewers LIST]
//     [--no-result]
//     the Export Studio's export of one patient of the local images folder: its boxes as the window
//     loads them, then --anonymize ticks "Anonymize", --no-result clears "Include Result" and
//     --viewers sets the viewer boxes to exactly the captions LIST names (comma-separated: TAVREN,
//     MD, Zeltoe, EZ, KPACS; an empty LIST clears them). The client log goes to standard error.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name it; false (rc untouched) otherwise.
bool runExportVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
