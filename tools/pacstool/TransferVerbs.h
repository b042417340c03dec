#pragma once
// pacstool's template transfer and studies report verbs:
//   [--config DIR] template-transfer export|import TABLE
//     the frame's button of "Import/Export Templates" for tblExamCode or tblExam; the lines it
//     logs ("Found", "Adding") and the messages it shows.
//   [--config DIR] studies-report --pdf OUT [--start D] [--end D] [--details]
//                  [--with-result|--without-result]
//     the options text, then the studies report printed into OUT.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name it; false (rc untouched) otherwise.
bool runTransferVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
