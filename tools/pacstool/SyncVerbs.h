#pragma once
// pacstool's prefetch windows, one check run offscreen:
//   prefetch [--cache] [--reget]     the pending studies of the enabled remote sites; --cache checks
//                                    Cache Mode (each study cached and marked on its site), --reget
//                                    re-Get
//   prefetch-images [--cache-now]    the pending images; --cache-now retrieves each of them
// Prints the sites grid ("Site N\tcompany\tstatus"), the pending list ("Pending\t...") or the image
// grid ("Image\t..."), the window's log ("Log\t..."), and for each image retrieved
// "<Instance UID> completed=N failed=N" from the retrieve's counts. The client's log goes to
// standard error. With TAVREN_SCREENSHOT_DIR set the window is saved there as NAME.png.

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runSyncVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
