#pragma once
// The text of the System Info page: system, processor, memory, browser, user, and the network
// adapters as the adapter list and the two MIB lists give them. Lines end with CR LF.

#include <string>

namespace tavren::viewer {

class CSysInfo;

// From a snapshot that has collected.
std::string BuildSystemInfoText(const CSysInfo& info);

}  // namespace tavren::viewer
