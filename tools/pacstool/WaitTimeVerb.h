#pragma once
// pacstool's waiting-time verb:
//   [--config DIR] waittime [--from MM/DD/YYYY] [--to MM/DD/YYYY] [--modalities CR,CT,...]
//                           [--pending] [--over2h] [--no-exclude] [--html] [--text] [--grab PNG]
//     one refresh of the waiting-time window, then its lines (tab-separated) and the average;
//     with --html the path of the HTML output, with --text the grids into the log (standard
//     error), with --grab the window as a picture. Messages go to standard error.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name it; false (rc untouched) otherwise.
bool runWaitTimeVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
