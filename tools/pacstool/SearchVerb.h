#pragma once
// pacstool's study search, run offscreen through the search window:
//   [--user CODE] search [--last T] [--first T] [--middle T] [--hosp T] [--acc T] [--study-no T]
//       [--desc T] [--mod CR,CT] [--from D] [--to D] [--no-date] [--pending] [--sort-by-date]
//       [--sort "<Last Name"] [--past HOSPNUM] [--answer yes,no,...] [--grab out.png]
//       [--role R] [--size WxH] [--burn] [--mark ROWS] [--open ROW [--new-window]] [--open-multiple] [--get-selected]
//       [--cache] [--get-all] [--status ROW Pending|Read|Reported] [--to-text] [--add-all]
// Runs the window's load and prints the grid rows, header first, tab-separated. Dates are
// yyyy-mm-dd; --from alone is that day, and an empty list says so with the dates on standard
// error. Message boxes are printed, answered from --answer
// (else OK; "txtPW=..." answers the password check, "cancel" cancels it). --user logs that user
// in (password on standard input). Then the row options run on the listed rows (numbered from 1;
// --mark "1,3" clicks the first and Ctrl-clicks the others; --burn makes the window a CD-burn
// instance): the exam viewer and study fetch are recording stand-ins that print each call
// ("LoadData <uid>", "AddExam <uid>", "GetStudy <uid> <overwrite>", ...); the CD list goes to
// the real Export Manager. --role sets the workstation role.
// Also: remote list | remote ping N (the remote site slots), and --site N before search, which
// connects site slot N first.

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runSearchVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
