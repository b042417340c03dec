#include "DicomOwnerLane.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVREN_CPU_RELAX() _mm_pause()
#else
#define TAVREN_CPU_RELAX() std::this_thread::yield()
#endif

namespace tavren::dicom {

namespace {

using Clock = std::chrono::steady_clock;

// Spins until ready() or the deadline. After a short busy wait it yields the
// processor on every round, so a loaded machine's other threads lose little.
template <typename Ready>
bool spinUntil(Clock::time_point deadline, Ready ready) {
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    if (i < 64) {
      TAVREN_CPU_RELAX();
      continue;
    }
    std::this_thread::yield();
    if (Clock::now() >= deadline) return ready();
  }
}

}  // namespace

DicomOwnerLane::Outcome DicomOwnerLane::run(const std::function<void()>& fn, const std::function<void()>& meanwhile) {
  auto call = std::make_shared<Call>();
  call->fn = &fn;
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Outcome::Cancelled;
    queue_.push_back(call);
    ++queued_;
    if (!draining_) draining_ = post = true;
  }
  bool ranMeanwhile = false;
  for (;;) {
    if (post) dispatcher_.post([self = shared_from_this()] { self->drain(); });
    post = false;
    if (meanwhile && !ranMeanwhile) {
      ranMeanwhile = true;
      // The request is queued with references into this stack: nothing may leave early.
      try {
        meanwhile();
      } catch (...) {
      }
    }
    if (waitSpinning(*call)) break;
    std::unique_lock<std::mutex> lock(call->mutex);
    call->cv.wait(lock, [&] { return settled(*call) || call->kicked; });
    if (settled(*call)) break;
    // The owner ended its run with this request still queued: start the next run.
    call->kicked = false;
    lock.unlock();
    std::lock_guard<std::mutex> queueLock(mutex_);
    if (!draining_ && call->state.load() == State::Pending) draining_ = post = true;
  }
  switch (call->state.load()) {
    case State::Done: return Outcome::Done;
    case State::Failed: return Outcome::Failed;
    default: return Outcome::Cancelled;
  }
}

bool DicomOwnerLane::settled(const Call& call) {
  const State s = call.state.load(std::memory_order_acquire);
  return s == State::Done || s == State::Failed || s == State::Cancelled;
}

bool DicomOwnerLane::waitSpinning(Call& call) {
  if (tuning_.spin.count() <= 0) return false;
  if (spinners_.fetch_add(1) >= tuning_.spinningWorkers) {
    --spinners_;
    return false;
  }
  const bool done = spinUntil(Clock::now() + tuning_.spin, [&] { return settled(call); });
  --spinners_;
  return done;
}

void DicomOwnerLane::finish(Call& call, State end) {
  {
    std::lock_guard<std::mutex> lock(call.mutex);
    call.state.store(end, std::memory_order_release);
  }
  call.cv.notify_all();
}

void DicomOwnerLane::drain() {
  const auto start = Clock::now();
  auto idleUntil = start + tuning_.spin;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!queue_.empty()) {
        call = std::move(queue_.front());
        queue_.pop_front();
        --queued_;
      } else if (closed_ || Clock::now() >= idleUntil) {
        draining_ = false;
        return;
      }
    }
    if (!call) {
      // The next request of a busy association is usually close behind.
      spinUntil(idleUntil, [&] { return queued_.load(std::memory_order_acquire) != 0; });
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->state.load() != State::Pending) continue;
      call->state.store(State::Running);
    }
    State end = State::Done;
    try {
      (*call->fn)();
    } catch (...) {
      end = State::Failed;
    }
    finish(*call, end);
    const auto now = Clock::now();
    if (now - start >= tuning_.slice) {
      // Give the owner's event loop a turn; a waiting worker starts the next run.
      std::shared_ptr<Call> next;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        draining_ = false;
        if (!queue_.empty()) next = queue_.front();
      }
      if (next) {
        {
          std::lock_guard<std::mutex> lock(next->mutex);
          next->kicked = true;
        }
        next->cv.notify_all();
      }
      return;
    }
    idleUntil = now + tuning_.spin;
  }
}

void DicomOwnerLane::close() {
  std::deque<std::shared_ptr<Call>> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    waiting.swap(queue_);
    queued_ = 0;
  }
  for (const auto& call : waiting) {
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->state.load() == State::Pending) call->state.store(State::Cancelled);
    }
    call->cv.notify_all();
  }
}

void DicomOwnerLane::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = false;
}

}  // namespace tavren::dicom
