#pragma once
// pacstool's result entry window, opened offscreen on a study:
//   [--user CODE] result-entry --study UID [--image FILE] [--grab out.png]
//                 [--type TEXT] [--tick CAPTION] [--click CAPTION] [--answer yes,no,...]
//                 [--second-opinion TEXT] [--reprint] [--pdf out.pdf] ...
// Without --image the study opens in the exam viewer and its pane hands the exam and its current
// image to the window, as the viewer control does; with --image that file is the selected
// image. --user logs that user in first (password on standard input), so a doctor's buttons
// show; without it nobody is logged in, and an action that writes the result or its status (a
// save button, --second-opinion, --reprint) is refused with the reason and status 1.
//
// After the load the actions run in the order given: --type adds the text to the interpretation,
// --tick ticks the check box or option button with that caption, --click clicks the button with
// that caption ("&" marks may be left out; a hidden or disabled button is refused), --answer
// queues answers for the prompts that follow it, in turn; --second-opinion, --reprint and --pdf
// are the print actions of ResultEntryPrintActions.h.
//
// Prints the messages shown ("Message: ..."), the study's ResultStatus from the database,
// "Mail=UID" when a save opened the e-mail window (on the exam of study UID), and,
// while the window is still open, UserType, lblMode, Lock, each visible warning ("Warning:
// NAME=TEXT") and every named box as name=value ("Window=closed" once a save closed it). --grab
// saves the window as a picture. Fails when the window did not load or an action could not run.

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runResultEntryVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
