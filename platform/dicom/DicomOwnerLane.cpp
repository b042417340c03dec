#include "DicomOwnerLane.h"

#include "DicomSpinWait.h"

#include <sched.h>

namespace tavren::dicom {

namespace {

using Clock = std::chrono::steady_clock;

// On a single processor the owner's spin only keeps the sender and the worker from running.
bool oneProcessor() {
  static const bool one = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) <= 1;
  }();
  return one;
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
  if (!post) arrived_.notify_one();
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
  const bool done = spinBriefly([&] { return settled(call); }, tuning_.spin);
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
      // The next request of a busy association is usually close behind: the owner waits for it
      // here, spinning through its window (a sender's next image is some hundreds of
      // microseconds away, and a sleeping owner is woken late), which saves it a trip through
      // the event loop too.
      const auto arrived = [&] { return queued_.load(std::memory_order_acquire) != 0; };
      if (!(oneProcessor() ? spinBriefly(arrived) : spinUntil(arrived, idleUntil))) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_until(lock, idleUntil, [&] { return !queue_.empty() || closed_; });
      }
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
  arrived_.notify_all();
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
