#pragma once
// The memory a read may fill. The whole-file read, by which DICOMDIRs are read, bounds what it
// builds by it: a disc's index is read as far as the memory holds its elements, not as far as a
// count that real discs pass, and one the memory cannot hold is refused before anything is built.

#include <cstdint>
#include <functional>
#include <string>

namespace tavren::dicom {

// The bytes the program may still take: MemAvailable of /proc/meminfo, or what a test put in its
// place; 0 when it cannot be known.
double AvailableMemoryBytes();
// The bytes this process may still take: AvailableMemoryBytes, bounded by what is left of its
// address space limit (ulimit -v) where one is set; 0 when it cannot be known.
double MemoryRoomBytes();
// Replaces the source of AvailableMemoryBytes; an empty function restores /proc/meminfo.
void SetAvailableMemoryBytesSource(std::function<double()> source);
// What is left of this process's address space limit (ulimit -v, RLIMIT_AS) in bytes: the limit
// less the address space in use; negative where no limit is set.
double AddressSpaceRoomBytes();
// Replaces the source of AddressSpaceRoomBytes (tests); an empty function restores the process's
// own limit.
void SetAddressSpaceRoomSource(std::function<double()> source);
// MemAvailable of a meminfo text in bytes; 0 when the line is missing.
double ParseMemAvailableBytes(const std::string& meminfo);

// What an element or item read whole costs in memory, with its place in the study list built from
// a disc's records.
inline constexpr uint64_t kHeldElementBytes = 512;
// The elements and items a whole-file read may keep in the memory available; the parsers' own
// count where the memory cannot be known.
uint64_t ElementsWithinMemory();
// Why a whole-file read of more than `bound` elements and items was refused, in words that follow
// "cannot open FILE: ".
std::string ElementsPastMemory(uint64_t bound);

}  // namespace tavren::dicom
