#pragma once

// The one way threads of the DICOM layer wait for each other: a brief busy wait for an answer
// that is usually microseconds away, then the caller blocks (condition variable). The busy wait
// never yields: on a machine busy with other work, yielding in a loop hands the processor back
// and forth for nothing and costs the server a large share of its time. The owner of a lane
// waits longer (spinUntil) for the next request of a busy association, within its hand-off
// window: asleep, it is woken late for each of them.

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tavren::dicom {

// Longest busy wait before a waiter blocks.
inline constexpr std::chrono::microseconds kBriefSpin{20};

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// True as soon as ready(); false once `deadline` passed without it.
template <typename Ready>
bool spinUntil(Ready ready, std::chrono::steady_clock::time_point deadline) {
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    cpuRelax();
    if ((i & 15) == 0 && std::chrono::steady_clock::now() >= deadline) return ready();
  }
}

// True as soon as ready(); false once `limit` (at most kBriefSpin) passed without it.
template <typename Ready>
bool spinBriefly(Ready ready, std::chrono::microseconds limit = kBriefSpin) {
  if (limit > kBriefSpin) limit = kBriefSpin;
  if (limit.count() <= 0) return ready();
  return spinUntil(ready, std::chrono::steady_clock::now() + limit);
}

}  // namespace tavren::dicom
