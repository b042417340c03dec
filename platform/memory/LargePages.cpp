/*
 * Maps page-aligned anonymous memory for large buffers, gives it back, and asks the kernel to
 * fault in pages ahead of use. The `mapped` value set by MapLargePages must reach UnmapLargePages
 * unchanged.
 */
#include "LargePages.h"

#include <sys/mman.h>

namespace tavren::memory {

namespace {
std::uintptr_t roundUp(std::uintptr_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }
}  // namespace

uint8_t* MapLargePages(std::size_t length, std::size_t& mapped) {
  mapped = 0;
  if (length == 0) return nullptr;
  const std::size_t span = roundUp(length, kSmallPage);
  // One large page extra, so that a boundary lies inside the mapping wherever it lands.
  void* p = ::mmap(nullptr, span + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // On a large-page boundary, with what lies outside the block's pages given back.
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = roundUp(base, kLargePage);
  if (start > base) ::munmap(p, start - base);
  // With the base at 3 MB the block starts at 4 MB, and 1 MB goes back on either side.
  if (base + kLargePage > start) ::munmap(reinterpret_cast<void*>(start + span), base + kLargePage - start);
  ::madvise(reinterpret_cast<void*>(start), length / kLargePage * kLargePage, MADV_HUGEPAGE);
  mapped = span;
  return reinterpret_cast<uint8_t*>(start);
}

void UnmapLargePages(uint8_t* data, std::size_t mapped) {
  if (data != nullptr && mapped > 0) ::munmap(data, mapped);
}

void PopulatePages(uint8_t* data, std::size_t n) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  // Rounded inwards, so pages shared with neighbouring data are left out.
  const std::uintptr_t begin = roundUp(reinterpret_cast<std::uintptr_t>(data), kSmallPage);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + n) / kSmallPage * kSmallPage;
  // A few pages cost less to fault in than to ask for.
  if (end > begin + 16 * kSmallPage) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace tavren::memory
