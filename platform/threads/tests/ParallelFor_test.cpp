/*
 * Runs ParallelFor over several counts and thread limits with some items throwing, and checks by
 * counters that each index ran once and that concurrency stayed within ParallelThreads. It then
 * checks that InParallelFor is true only inside a loop with more than one thread.
 */
#include "ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using tavren::threads::ParallelFor;
using tavren::threads::ParallelThreads;

TEST(ParallelFor, RunsEveryIndexOnceWithBoundedConcurrency) {
  for (const auto& [count, threads] : {std::pair<size_t, unsigned>{0, 0}, {1, 0}, {7, 3}, {100, 4}, {33, 1}}) {
    std::vector<std::atomic<int>> seen(count);
    std::atomic<int> running{0}, most{0};
    ParallelFor(
        count,
        [&](size_t i) {
          const int now = ++running;
          // Raises most to now unless a higher value is already there; a failed exchange reloads
          // m, so the comparison is made again.
          for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
          }
          ++seen[i];
          // Comes before the throw, or running would stay too high for later items.
          --running;
          if (i % 5 == 0) throw std::runtime_error("reported by the work itself");
        },
        threads);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    EXPECT_LE(most.load(), int(ParallelThreads(count, threads)));
  }
  EXPECT_FALSE(tavren::threads::InParallelFor());
  std::atomic<int> inside{0};
  ParallelFor(4, [&](size_t) { inside += tavren::threads::InParallelFor(); }, 2);
  EXPECT_EQ(inside.load(), 4);
  ParallelFor(1, [&](size_t) { EXPECT_FALSE(tavren::threads::InParallelFor()); });
  EXPECT_FALSE(tavren::threads::InParallelFor());
  EXPECT_EQ(ParallelThreads(3, 0) <= 3, true);
  EXPECT_EQ(ParallelThreads(0, 4), 1u);
}
