#pragma once
// pacstool's result entry window, opened offscreen on a study:
//   result-entry --study UID [--image FILE] [--grab out.png] [--second-opinion TEXT] [--reprint] [--pdf out.pdf]
// Without --image the study opens in the exam viewer and its pane hands the exam and its current
// image to the window, as the viewer control does; with --image that file is the selected
// image. The actions (ResultEntryPrintActions.h) run on the loaded window in the order given. Then prints UserType, lblMode, Lock, each visible warning ("Warning: NAME=TEXT"), the messages
// shown ("Message: ..."), then every named box as name=value. --grab saves the window as a picture.
// Fails when the window did not load.

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runResultEntryVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
