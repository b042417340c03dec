#include "DicomOwnerLane.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace tavren::dicom;
using namespace std::chrono_literals;

// An owner thread with a task queue, standing in for an event loop.
class OwnerLoop : public DicomDispatcher {
 public:
  OwnerLoop() : thread_([this] { loop(); }) {}
  ~OwnerLoop() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
      ++posted;
    }
    cv_.notify_all();
  }
  std::thread::id id() const { return thread_.get_id(); }
  std::atomic<int> posted{0};

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread thread_;
};

// Several workers at once, handlers slower than the spin and runs longer than a slice: every
// request is answered, one at a time, on the owner's thread, and the owner's loop gets turns.
TEST(DicomOwnerLane, SlowHandlersFromManyWorkersRunOneAtATimeOnTheOwner) {
  struct Case {
    int spinMicros;
    int sliceMicros;
  };
  for (const Case c : {Case{0, 10000}, Case{200, 10000}, Case{200, 1000}}) {
    OwnerLoop owner;
    DicomOwnerLane::Tuning tuning;
    tuning.spin = std::chrono::microseconds(c.spinMicros);
    tuning.slice = std::chrono::microseconds(c.sliceMicros);
    auto lane = std::make_shared<DicomOwnerLane>(owner, tuning);
    std::atomic<int> inside{0}, overlaps{0}, wrongThread{0}, ran{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
      workers.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
          const auto end = lane->run([&] {
            if (inside.fetch_add(1) != 0) ++overlaps;
            if (std::this_thread::get_id() != owner.id()) ++wrongThread;
            std::this_thread::sleep_for(1ms);
            ++ran;
            --inside;
          });
          EXPECT_EQ(end, DicomOwnerLane::Outcome::Done);
        }
      });
    for (auto& t : workers) t.join();
    EXPECT_EQ(ran, 20) << c.spinMicros << "/" << c.sliceMicros;
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(wrongThread, 0);
    // Runs of 20 ms of handlers end after each 1 ms slice; a waiting worker starts the next.
    if (c.sliceMicros == 1000) {
      EXPECT_GE(owner.posted, 5);
    }
  }
}

TEST(DicomOwnerLane, ThrowingHandlerFailsAndClosedLaneCancels) {
  OwnerLoop owner;
  DicomOwnerLane::Tuning tuning;
  tuning.spin = 100us;
  auto lane = std::make_shared<DicomOwnerLane>(owner, tuning);
  EXPECT_EQ(lane->run([] { throw std::runtime_error("x"); }), DicomOwnerLane::Outcome::Failed);

  // A request queued behind a running one is answered Cancelled when the lane closes.
  std::atomic<bool> started{false}, release{false};
  std::thread first([&] {
    EXPECT_EQ(lane->run([&] {
                started = true;
                tavren::test::waitUntil([&] { return release.load(); }, 30000, 1);
              }),
              DicomOwnerLane::Outcome::Done);
  });
  EXPECT_TRUE(tavren::test::waitUntil([&] { return started.load(); }, 10000, 1));
  std::atomic<bool> secondRan{false}, secondQueued{false};
  std::thread second([&] {
    EXPECT_EQ(lane->run([&] { secondRan = true; }, [&] { secondQueued = true; }), DicomOwnerLane::Outcome::Cancelled);
  });
  EXPECT_TRUE(tavren::test::waitUntil([&] { return secondQueued.load(); }, 10000, 1));
  lane->close();
  second.join();
  release = true;
  first.join();
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(lane->run([] {}), DicomOwnerLane::Outcome::Cancelled);
  lane->open();
  EXPECT_EQ(lane->run([] {}), DicomOwnerLane::Outcome::Done);
}

}  // namespace
