/*
 * Spreads indexed work over the caller and helper threads that draw from one atomic counter, with
 * a thread-local flag telling nested code that the cores are busy.
 */
#include "ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tavren::threads {

namespace {
thread_local bool insideParallelFor = false;
}

bool InParallelFor() { return insideParallelFor; }

unsigned ParallelThreads(std::size_t count, unsigned threads) {
  if (threads == 0) threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  return unsigned(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1)));
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work, unsigned threads) {
  std::atomic<std::size_t> next{0};
  const unsigned n = ParallelThreads(count, threads);
  auto run = [&] {
    // The old value is put back at the end, so a nested loop on one thread does not clear the mark
    // of the outer one.
    const bool outer = insideParallelFor;
    insideParallelFor = outer || n > 1;
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
      }
    }
    insideParallelFor = outer;
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < n; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (...) {
      break;  // no more threads to be had: the ones running share the work
    }
  }
  run();
  // The helpers use next and work through references into this call, so it must not return before
  // they are joined.
  for (std::thread& h : helpers) h.join();
}

}  // namespace tavren::threads
