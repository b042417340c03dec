#pragma once

#include <string>

namespace tavren::tools {

// `PROGRAM VERB --batch LIST`: runs every line of LIST (the words after VERB, separated by tabs,
// so that paths may hold spaces) as its own `PROGRAM VERB` run, in this one process, so that the
// reference checks pay one program start (and one DICOM dictionary load) per batch rather than
// per case. `run` gets the words as main would (PROGRAM, VERB, ...). Prints "LINE STATUS" for
// each line, the status as a single run would return it; a failing run's messages go to
// stderr, followed by "PROGRAM: line LINE failed". 0 when every run succeeded.
int RunBatch(const std::string& listPath, const std::string& program, const std::string& verb,
             int (*run)(int argc, char** argv));

}  // namespace tavren::tools
