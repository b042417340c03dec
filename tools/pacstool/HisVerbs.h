#pragma once
// pacstool's HIS link verbs:
//   [--config DIR] his-fixture [--demo]
//     makes the HIS fixture databases on the configured database (DBServer.txt or the embedded
//     default); --demo adds the demo revenues, patients and requests (request 1001 of H1, a
//     pending CR in-patient request, among them)
//   [--config DIR] his-read --request R --patient P --modality M [--check]
//     reads the request as result entry does (Custom DB Type of the settings) and prints the
//     properties the reader fills, one "Name=value" a line, then "Details:" and the text; with
//     --check, the request check's properties instead. Log lines go to standard error.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name one of these; false (rc untouched) otherwise.
bool runHisVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
