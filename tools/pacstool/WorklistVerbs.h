#pragma once
// pacstool's front-desk worklist verbs:
//   [--config DIR] worklist-serve [--port N] [--date MM/DD/YYYY]
//     answers worklist queries from the registration list as the open "Patient Worklist" window
//     does (the window's list of that date, today by default), until SIGTERM or SIGINT; prints
//     "port N, listening" once it listens. The window's log lines go to standard error.
//   mwl-query --node H --port N --aet AE [--name N] [--id ID] [--date D] [--modality M]
//     one query of the "Worklist Query" window (calling AE "TAVREN"); prints its listing.
//   [--config DIR] register --accession A --patient ID
//     registers the accession number for the patient as "Register &New" does; prints the new row.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name one of these; false (rc untouched) otherwise.
bool runWorklistVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
