#pragma once
// pacstool's HIS link verbs:
//   [--config DIR] --user CODE his-fixture [--demo]
//     makes the HIS fixture databases on the configured database (DBServer.txt or the embedded
//     default); --demo adds the demo revenues, patients and requests (request 1001 of H1, a
//     pending CR in-patient request, among them). For the user of --user with the Settings
//     window's administrator password (the password, then it, on standard input), and only on a
//     database that holds no data of its own (studies, HIS patients, requests, doctors).
//   [--config DIR] his-read --request R --patient P --modality M [--check]
//     reads the request as result entry does (Custom DB Type of the settings) and prints the
//     properties the reader fills, one "Name=value" a line, then "Details:" and the text; with
//     --check, the request check's properties instead. Log lines go to standard error.
//   [--config DIR] --user CODE his-fixture --demo --custom homis|caldmoor
//     also adds that system's demo order of request 1001 and writes a CUSTOMDB.txt for it
//   [--config DIR] --user CODE his-save --request R --patient P --modality M --text TEXT
//                  [--verify CODE] [--details-only] [--type 1|2|3]
//     logs the user in (password on standard input); for a doctor (MayChangeResult) reads the
//     request as result entry does, then saves TEXT with the same link object (verified in that
//     user's name when --verify gives the same code); prints "CustomDBType=", "RequestWarnings="
//     and each message as "Message: ..." (exit 1 after a message). Without a login, or for a user
//     who is no doctor, nothing is saved: the reason and exit 1.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name one of these; false (rc untouched) otherwise.
bool runHisVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
