#pragma once
// pacstool's events verb:
//   [--config DIR] events [--top N]
//     the archive's newest events as the Events window lists them (N rows, 100 by default), one
//     tab-separated line per row (EventID, DateTime, Severity, PatientID, Description), highest
//     EventID first. A list that cannot be read is a log line on standard error and status 1.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name it; false (rc untouched) otherwise.
bool runEventsVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
