#pragma once

// Memory for large buffers that are filled at once: mapped on a large-page (2 MB) boundary and
// asking for large pages, so that the first touch of 2 MB costs one page fault in place of 512
// (on some machines a buffer's worth of small faults costs more than filling it), or its pages
// asked for in one call.

#include <cstddef>
#include <cstdint>

namespace tavren::memory {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kSmallPage = 4096;

// Maps `length` bytes (rounded up to whole small pages, the count kept in `mapped`), zero-filled,
// starting on a large-page boundary; large pages are asked for the whole large pages only (a
// hint: small pages where the system has none). nullptr when the system has no room.
uint8_t* MapLargePages(std::size_t length, std::size_t& mapped);

// Gives back a mapping made by MapLargePages.
void UnmapLargePages(uint8_t* data, std::size_t mapped);

// Asks for the whole small pages of [data, data + n), of any allocation, in one call rather than
// a fault each (a hint: a system without it faults them in as they are written).
void PopulatePages(uint8_t* data, std::size_t n);

}  // namespace tavren::memory
