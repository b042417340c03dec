#pragma once
// pacstool's verbs over the result status code, the result history, the scrambler and result
// printing:
//   [--user CODE] status UID [POSITION VALUE]
//                                 the study's code, after SetResultStatus when POSITION is given;
//                                 a change needs the login of --user (password on standard input)
//                                 and a doctor's right (MayChangeResult): refused, it says why and
//                                 exits 1 with the code unchanged
//   status-name CODE              the code's display name and its colour (#rrggbb)
//   [--user CODE] history UID MODALITY
//                                 copies the result row into the history table, with the same
//                                 login and right as a change of the status
//   crypt E|D TEXT                the scrambled (E) or unscrambled (D) text with the client's key
//   [--user CODE] print-result UID [--copies N] [--preview] --pdf FILE
//       [--hmo T] [--admission T] [--radson T] [--details1 T] [--details2 T] [--get-code T] [--signature 0|1]
//     prints the result into FILE (the printer is a PDF writer) and reports the copies; without
//     --preview it prints directly, with it the preview opens and is closed at once. --user logs
//     that user in (password on standard input), who then stands as "Printed by".

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name one of these; false (rc untouched) otherwise.
bool runResultVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
