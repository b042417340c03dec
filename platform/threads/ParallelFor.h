#pragma once

#include <cstddef>
#include <functional>

namespace tavren::threads {

// Runs work(0) ... work(count - 1), each index once, on the calling thread and up to
// `threads` - 1 helpers (0: one a core, at most 8), and returns when all are done. Indexes are
// handed out in order, so at most `threads` items are in progress at any time. An exception
// out of work() stops nothing else and is swallowed: work reports its own failures.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work, unsigned threads = 0);

// The number of threads ParallelFor uses for `count` items.
unsigned ParallelThreads(std::size_t count, unsigned threads = 0);

// True on a thread that runs items of a ParallelFor with more than one thread: the cores are
// taken, so work inside should not spread further.
bool InParallelFor();

}  // namespace tavren::threads
