#include "viewer/app/AvailableMemory.h"

#include "viewer/app/CSysInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavren::viewer {

namespace {
std::function<double()>& Source() {
  static std::function<double()> source;
  return source;
}
}  // namespace

double GetAvailableMemoryMB() {
  double physicalMB = 0;
  if (Source()) {
    physicalMB = Source()();
  } else {
    CSysInfo snapshot;
    snapshot.Collect();
    physicalMB = static_cast<double>(snapshot.m_nAvailPhys) / 1048576.0;
  }
  return physicalMB / 1.25;
}

void SetAvailableMemorySource(std::function<double()> availableMB) {
  Source() = std::move(availableMB);
}

double OpeningRoomMB() {
  double room = GetAvailableMemoryMB();
  // A process under an address space limit cannot take more than is left of it, however much
  // memory the machine has free.
  if (const double left = dicom::AddressSpaceRoomBytes(); left >= 0)
    room = room > 0 ? std::min(room, left / 1048576.0) : left / 1048576.0;
  return room;
}

bool NeedsFramesOnDemand(double bytes) { return OpeningRoomMB() < bytes / 1048576.0; }

std::string MemoryShortfall(double bytes) {
  // Memory that cannot be known refuses nothing.
  const double available = OpeningRoomMB(), needed = bytes / 1048576.0;
  if (available <= 0 || available >= needed) return {};
  char text[128];
  std::snprintf(text, sizeof text, "it needs %.0f MB of memory, and %.0f MB are available", std::ceil(needed),
                std::floor(available));
  return text;
}

}  // namespace tavren::viewer
