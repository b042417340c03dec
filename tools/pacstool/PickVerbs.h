#pragma once
// pacstool's result entry pickers and signature pictures, run offscreen through their windows:
//   pick doctor|radiologist [--search TEXT] [--all-doctors 0|1]
//   pick exam --modality M [--pacs 0|1] [--add ID,NAME[,TEXT]]
//   pick area --modality M [--search TEXT] [--add NAME] [--delete ID]
//   sig doctor|logo ID FILE
// pick prints the grid rows, header first, tab-separated, after the action; then every message
// the windows showed ("Message: ..."). --pacs sets the Settings window's "Use PACS DB Exam Codes"
// box (the list follows it); adding follows the stored setting. sig stores FILE as the doctor's
// signature or the hospital logo under ID and prints the messages; it fails unless "Saved.".

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runPickVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
