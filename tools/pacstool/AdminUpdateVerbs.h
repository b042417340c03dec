#pragma once
// pacstool's database-update and institution-settings verbs:
//   [--config DIR] dbupdate [--group NAME]
//     "UpdateDB" (or one button's group) on the client's connection; each line it logs.
//   [--config DIR] inst-settings [--get NAME | --set NAME=VALUE]
//     the nine institution settings as NAME=VALUE lines, one of them, or one written.
//   [--config DIR] dbutil ACTION [--BOX VALUE ...] [--answer yes|no]
//     one button of "Database Utilities" with its boxes filled; the messages it shows.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name it; false (rc untouched) otherwise.
bool runAdminUpdateVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
