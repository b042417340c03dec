#pragma once
// Opening a file for the hex windows, which read it a page at a time as they show it: the open and
// the first page (and whatever else the window reads of the file with them) run on a worker under
// the read wait window, whose Cancel gives the open up. A file of any size costs what is shown.

#include "viewer/ui/controls/MCHexBytes.h"

#include <functional>
#include <memory>
#include <string>

namespace tavren::header {

struct HexFileRead {
    bool finished = true;                  // false: given up with Cancel
    std::shared_ptr<ui::MCHexFile> file;   // null when it could not be opened
    int error = 0;                         // why not (errno)
};

// Opens `path`; `alongside` runs on the same worker once it is open (or could not be), and traps
// its own errors.
HexFileRead OpenHexFile(const std::string& path, const std::function<void()>& alongside = {});

}  // namespace tavren::header
