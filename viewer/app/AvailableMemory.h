#pragma once
// The memory estimate that decides whether frames are decoded at open or on demand.

#include "viewer/dicom/ReadMemory.h"

#include <functional>
#include <string>

namespace tavren::viewer {

// Available physical memory in MB divided by 1.25, from a system snapshot (MemAvailable of
// /proc/meminfo); 0 when it cannot be read.
double GetAvailableMemoryMB();
// Replaces the source of the available physical memory in MB (a developer tool's
// "--available-mb", tests); an empty function restores /proc/meminfo.
void SetAvailableMemorySource(std::function<double()> physicalMB);
// MemAvailable of a meminfo text in bytes; 0 when the line is missing.
using dicom::ParseMemAvailableBytes;
// The memory an open may fill, in MB: GetAvailableMemoryMB, bounded by what is left of the
// process's address space limit (ulimit -v) where one is set; 0 when neither is known.
double OpeningRoomMB();
// True when a load of `bytes` must decode frames on demand.
bool NeedsFramesOnDemand(double bytes);
// Why something that holds `bytes` cannot be opened in the memory available, in words that follow
// "cannot open FILE: " ("it needs 4097 MB of memory, and 3276 MB are available"); empty when it
// fits, or when the memory available is not known (0).
std::string MemoryShortfall(double bytes);

}  // namespace tavren::viewer
