#include "ReadMemory.h"

#include "platform/dicomcore/DataSetScan.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tavren::dicom {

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

double AvailableMemoryBytes() {
    if (Source()) return Source()();
    std::ifstream meminfo("/proc/meminfo");
    std::ostringstream text;
    text << meminfo.rdbuf();
    return ParseMemAvailableBytes(text.str());
}

void SetAvailableMemoryBytesSource(std::function<double()> source) { Source() = std::move(source); }

uint64_t ElementsWithinMemory() {
    const double bytes = AvailableMemoryBytes();
    if (!(bytes > 0)) return kMaxDataSetElements;
    return static_cast<uint64_t>(bytes / double(kHeldElementBytes));
}

std::string ElementsPastMemory(uint64_t bound) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "it holds more than %llu elements and items, more than the %.0f MB of memory available can hold",
                  static_cast<unsigned long long>(bound), AvailableMemoryBytes() / 1048576.0);
    return text;
}

}  // namespace tavren::dicom
