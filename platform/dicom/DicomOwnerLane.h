#pragma once

// The road from the network workers to the owner's logic thread. Workers queue
// their requests here and wait for the answer; the owner runs the queue in one
// task posted through its dispatcher, so a burst of requests costs one wake-up
// of the owner instead of one per request.
//
// With a wait time set, the owner stays in its run that long for the next
// request of a busy association (the sender's next image is usually under a
// millisecond away), which saves a trip through its event loop per request.
// Both sides spin only briefly before they block, the owner for the next
// request and a worker for the answer to its own, so a machine busy with other
// work loses no processor time to the waits. A run of the queue hands the
// owner's thread back to its event loop after a short slice even while
// requests keep coming.

#include "DicomDispatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tavren::dicom {

class DicomOwnerLane : public std::enable_shared_from_this<DicomOwnerLane> {
 public:
  struct Tuning {
    std::chrono::microseconds spin{0};             // owner's wait for the next request; 0: none, no spin
    std::chrono::microseconds slice{10000};        // longest run before the owner's loop gets a turn
    int spinningWorkers = 2;                       // workers that may spin at one time
  };

  DicomOwnerLane(DicomDispatcher& dispatcher, Tuning tuning) : dispatcher_(dispatcher), tuning_(tuning) {}

  // Runs fn on the owner's thread and waits for it: Cancelled when the lane
  // was closed before the owner got to it, Failed when fn threw.
  enum class Outcome { Done, Failed, Cancelled };
  // `meanwhile` runs on the calling thread once the request is queued.
  Outcome run(const std::function<void()>& fn, const std::function<void()>& meanwhile = {});

  // Answers every request still waiting with Cancelled and refuses new ones;
  // a request already running is left to finish.
  void close();
  // Accepts requests again after close().
  void open();

 private:
  enum class State { Pending, Running, Done, Failed, Cancelled };
  struct Call {
    std::atomic<State> state{State::Pending};
    const std::function<void()>* fn = nullptr;
    std::mutex mutex;
    bool kicked = false;  // under mutex: the owner's run ended before this request
    std::condition_variable cv;
  };

  // The request was answered: done, failed or cancelled.
  static bool settled(const Call& call);
  void drain();
  void finish(Call& call, State end);
  bool waitSpinning(Call& call);

  DicomDispatcher& dispatcher_;
  const Tuning tuning_;
  std::mutex mutex_;
  std::condition_variable arrived_;  // a request was queued while the owner waits in its run
  std::deque<std::shared_ptr<Call>> queue_;
  std::atomic<size_t> queued_{0};
  bool draining_ = false;  // a drain is posted or running
  bool closed_ = false;
  std::atomic<int> spinners_{0};
};

}  // namespace tavren::dicom
