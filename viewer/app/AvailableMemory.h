#pragma once
// The memory estimate that decides whether frames are decoded at open or on demand.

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
double ParseMemAvailableBytes(const std::string& meminfo);
// True when a load of `bytes` must decode frames on demand.
bool NeedsFramesOnDemand(double bytes);

}  // namespace tavren::viewer
