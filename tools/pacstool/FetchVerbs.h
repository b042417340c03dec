#pragma once
// pacstool's verbs over the exam's image fetch and series loading, run without windows:
//   get-study UID [--overwrite]     the study into the get folder (and its result.txt)
//   cache-study UID                 the study into the cache
//   show-series UID SERIESUID [--thumbs] [--grid RxC] [--first N] --grab PNG
//                                   a series (or one thumbnail per series) in an offscreen viewer
// The exam's log lines go to standard error; ErrCode, when set, ends the run with status 1.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name one of these; false (rc untouched) otherwise.
bool runFetchVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
