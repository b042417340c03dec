#include "viewer/app/AvailableMemory.h"

#include "viewer/app/CSysInfo.h"

#include <sstream>

namespace tavren::viewer {

namespace {
std::function<double()>& Source() {
  static std::function<double()> source;
  return source;
}
}  // namespace

double ParseMemAvailableBytes(const std::string& meminfo) {
  std::istringstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    double kb = 0;
    std::string unit;
    if (!(fields >> kb)) return 0;
    fields >> unit;
    return unit == "kB" || unit.empty() ? kb * 1024.0 : kb;
  }
  return 0;
}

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

bool NeedsFramesOnDemand(double bytes) { return GetAvailableMemoryMB() < bytes / 1048576.0; }

}  // namespace tavren::viewer
