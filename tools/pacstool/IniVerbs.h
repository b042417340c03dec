#pragma once
// pacstool's verbs over the workstation settings windows, run offscreen; the changes for a logged-in user:
//   [--config DIR] ini show            the INI settings window's load of tavrenpacs.ini: one
//                                      "KEY = VALUE" line per key in the save's order; its message
//                                      on standard error and status 1 when a key could not be read
//   [--config DIR] ini save-defaults   the window's save with the values it holds before any file
//                                      is read (its defaults); the message on standard error,
//                                      status 1 when the file could not be written
//   [--config DIR] ini get KEY         one read of KEY from tavrenpacs.ini ("0" when it is missing)
//   [--config DIR] [--user CODE] transfer-syntax [--choose LABEL]
//                                      the stored transfer syntax label and UID, after storing the
//                                      row of LABEL as "&Ok" does; an unknown label stores nothing.
//                                      The choice is made for the user of --user (the password on
//                                      standard input), as the window opens only after a log-in.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name one of these; false (rc untouched) otherwise.
bool runIniVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
