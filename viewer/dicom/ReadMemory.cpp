/*
 * Works out how much memory a read may still take and turns it into a bound on the elements it may
 * hold. The figures come from /proc/meminfo and the process's address space limit unless a
 * replacement function is set, which is then asked on each call. An unknown amount of available
 * memory is 0, while an absent limit is negative, and MemoryRoomBytes has to tell the two apart.
 * The replacements are statics without a lock, so set them before other threads ask.
 */
#include "ReadMemory.h"

#include "platform/dicomcore/DataSetScan.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

namespace tavren::dicom {

namespace {
std::function<double()>& Source() {
    static std::function<double()> source;
    return source;
}
std::function<double()>& RoomSource() {
    static std::function<double()> source;
    return source;
}
}  // namespace

double ParseMemAvailableBytes(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        // 13 is the length of "MemAvailable:". A line "MemAvailable: 2048 kB" gives 2048 * 1024 =
        // 2097152 bytes.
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

double AddressSpaceRoomBytes() {
    if (RoomSource()) return RoomSource()();
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    // The first field of statm is the address space in use, in pages.
    unsigned long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const double used = double(pages) * double(::sysconf(_SC_PAGESIZE));
    // Use at or past the limit gives 0, since a negative result would read as no limit.
    return double(limit.rlim_cur) > used ? double(limit.rlim_cur) - used : 0.0;
}

double MemoryRoomBytes() {
    double room = AvailableMemoryBytes();
    // With 8 GB available and 2 GB left of the limit the room is 2 GB. Where the available memory
    // is unknown, the limit alone counts, as min would pick the 0.
    if (const double left = AddressSpaceRoomBytes(); left >= 0) room = room > 0 ? std::min(room, left) : left;
    return room;
}

void SetAvailableMemoryBytesSource(std::function<double()> source) { Source() = std::move(source); }

void SetAddressSpaceRoomSource(std::function<double()> source) { RoomSource() = std::move(source); }

uint64_t ElementsWithinMemory() {
    const double bytes = AvailableMemoryBytes();
    if (!(bytes > 0)) return kMaxDataSetElements;
    // At 512 bytes an element, 1 GB (1073741824 bytes) allows 2097152 elements.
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
