// Pixel blocks of a series decoded at once share one mapping in large pages, so that filling
// them costs the system a page fault per 2 MB rather than one per 4 KB (on some machines a
// series' worth of small faults takes longer than decoding it). Each block is still released on
// its own: a large page goes back to the system once every block on it is released, and the
// mapping with its last block.
#include "viewer/imaging/MCBitmap.h"

#include "LargePages.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace tavren::imaging {

namespace {

using memory::kLargePage;
using memory::kSmallPage;

std::uintptr_t RoundUp(std::uintptr_t v, std::size_t to) { return (v + to - 1) / to * to; }

struct Mapping {
    std::size_t length;  // bytes mapped
    std::size_t stride;  // bytes from one block to the next
    std::size_t live;    // blocks not yet released
    std::vector<std::uint32_t> onPage;  // blocks not yet released on each large page
};

struct Mappings {
    std::mutex lock;
    std::map<std::uintptr_t, Mapping> byStart;
    std::atomic<std::size_t> count{0};
};

Mappings& AllMappings()
{
    // Never destroyed: blocks may be released while statics are being torn down.
    static auto* mappings = new Mappings;
    return *mappings;
}

// Releases a block of a shared mapping; false when `p` lies in none.
bool ReleaseMapped(std::uint8_t* p)
{
    Mappings& all = AllMappings();
    if (all.count.load(std::memory_order_acquire) == 0)
        return false;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::lock_guard<std::mutex> hold(all.lock);
    auto it = all.byStart.upper_bound(at);
    if (it == all.byStart.begin())
        return false;
    --it;
    Mapping& m = it->second;
    if (at >= it->first + m.length)
        return false;
    if (--m.live == 0) {
        memory::UnmapLargePages(reinterpret_cast<std::uint8_t*>(it->first), m.length);
        all.byStart.erase(it);
        all.count.fetch_sub(1, std::memory_order_release);
        return true;
    }
    // Large pages that no live block lies on any more are given back whole.
    const std::size_t offset = at - it->first;
    const std::size_t first = offset / kLargePage;
    const std::size_t last = std::min(offset + m.stride, m.length) - 1;
    for (std::size_t page = first; page <= last / kLargePage && page < m.onPage.size(); ++page) {
        if (--m.onPage[page] > 0)
            continue;
        const std::size_t from = page * kLargePage;
        ::madvise(reinterpret_cast<void*>(it->first + from), std::min(kLargePage, m.length - from), MADV_DONTNEED);
    }
    return true;
}

}  // namespace

void ReleasePixelBlock(void* block) noexcept
{
    if (!block)
        return;
    if (!ReleaseMapped(static_cast<std::uint8_t*>(block)))
        std::free(block);
}

std::vector<MCPixelBlock> MCBitmap::NewPixels16Series(std::int32_t width, std::int32_t height, std::size_t count)
{
    std::vector<MCPixelBlock> blocks;
    const std::int64_t size = BlockSizeFor(16, width, height, 0);
    if (size <= 0 || count == 0)
        return blocks;
    const std::size_t stride = RoundUp(static_cast<std::size_t>(size), 64);
    if (count > SIZE_MAX / 2 / stride)
        return blocks;
    blocks.reserve(count);
    std::size_t length = 0;
    std::uint8_t* mapped = stride * count >= kLargePage ? memory::MapLargePages(stride * count, length) : nullptr;
    if (!mapped) {
        // Small series, or no room for one mapping: a block each from the heap.
        for (std::size_t i = 0; i < count; ++i) {
            blocks.push_back(NewPixels16(width, height));
            if (!blocks.back())
                return {};
        }
        return blocks;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    {
        Mappings& all = AllMappings();
        std::lock_guard<std::mutex> hold(all.lock);
        Mapping m{length, stride, count, std::vector<std::uint32_t>(RoundUp(length, kLargePage) / kLargePage, 0)};
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t page = i * stride / kLargePage; page <= ((i + 1) * stride - 1) / kLargePage; ++page)
                ++m.onPage[page];
        all.byStart[start] = std::move(m);
        all.count.fetch_add(1, std::memory_order_release);
    }
    for (std::size_t i = 0; i < count; ++i)
        blocks.emplace_back(reinterpret_cast<std::uint8_t*>(start + i * stride));
    return blocks;
}

}  // namespace tavren::imaging
