#pragma once
// pacstool's study search, run offscreen through the search window:
//   [--user CODE] search [--last T] [--first T] [--middle T] [--hosp T] [--acc T] [--study-no T]
//       [--desc T] [--mod CR,CT] [--from D] [--to D] [--no-date] [--pending] [--sort-by-date]
//       [--sort "<Last Name"] [--past HOSPNUM] [--answer yes,no,...] [--grab out.png]
// Runs the window's load and prints the grid rows, header first, tab-separated. Dates are
// yyyy-mm-dd; --from alone is that day. Message boxes are printed, answered from --answer
// (else OK). --user logs that user in (password on standard input).

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runSearchVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
