#pragma once
// pacstool's results kiosk verb:
//   [--config DIR] kiosk --once [--enter REF] [--grab PNG]
//     one result-table refresh and one ready-list update of the kiosk, then the ready list, one
//     number per line (an empty number is an empty line); with --enter, "Report: UID MODALITY"
//     for each report Enter with REF would open; with --grab, the window as a picture. Messages
//     the refresh shows and log lines go to standard error.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name it; false (rc untouched) otherwise.
bool runKioskVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
