#include "viewer/app/BackgroundRead.h"

#include "viewer/dicom/ReadMonitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavren::viewer {

namespace {

// The worker's reads report here; the calling thread reads the figures and sets the stop. The
// files the worker opens are told to the calling thread's own monitor, if any, as its reads were.
class WorkerMonitor : public dicom::ReadMonitor {
 public:
  explicit WorkerMonitor(dicom::ReadMonitor* outer) : outer_(outer) {}
  bool Progress(std::uint64_t done, std::uint64_t total) override {
    done_ = done;
    total_ = total;
    return !stop_;
  }
  void Opened(const std::string& path) override {
    if (outer_) outer_->Opened(path);
  }
  dicom::ReadMonitor* const outer_;
  std::atomic<std::uint64_t> done_{0}, total_{0};
  std::atomic<bool> stop_{false};
};

MCSeriesProgressFactory& ReadProgressRoute() {
  static MCSeriesProgressFactory route;
  return route;
}

std::function<void()>& BackgroundReadHook() {
  static std::function<void()> hook;
  return hook;
}

// A read that ends within this time lets no events through: a small file opens as before.
constexpr auto kQuietRead = std::chrono::milliseconds(100);
// How often the window is kept alive while the read runs.
constexpr auto kPumpEvery = std::chrono::milliseconds(40);
constexpr std::int32_t kBarSteps = 1000;

}  // namespace

void SetReadProgressRoute(MCSeriesProgressFactory factory) { ReadProgressRoute() = std::move(factory); }

std::unique_ptr<MCSeriesProgress> MakeReadProgress() { return ReadProgressRoute() ? ReadProgressRoute()() : nullptr; }

void SetBackgroundReadHook(std::function<void()> hook) { BackgroundReadHook() = std::move(hook); }

bool RunReadInBackground(const std::function<void()>& work, MCSeriesProgress* progress, bool moveBar) {
  if (!progress) {
    work();
    return true;
  }
  WorkerMonitor monitor(dicom::CurrentReadMonitor());
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  const std::function<void()> hook = BackgroundReadHook();
  std::thread worker([&] {
    dicom::ReadMonitorScope scope(&monitor);
    try {
      if (hook) hook();
      work();
    } catch (...) {
      // The work traps its own; nothing may cross the thread.
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    ended.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait_for(lock, kQuietRead, [&] { return finished; });
  }
  if (moveBar) progress->SetRange(0, kBarSteps);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (finished) break;
    }
    const std::uint64_t total = monitor.total_, done = monitor.done_;
    if (moveBar)
      progress->SetPosition(total ? static_cast<std::int32_t>(std::min(done, total) * kBarSteps / total) : 0);
    progress->PumpMessages();
    if (progress->Cancelled()) monitor.stop_ = true;
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait_for(lock, kPumpEvery, [&] { return finished; });
  }
  worker.join();
  return !monitor.stop_;
}

bool ReadInBackground(const std::string& text, const std::function<void()>& work) {
  std::unique_ptr<MCSeriesProgress> progress = MakeReadProgress();
  if (progress) progress->SetText(text);
  return RunReadInBackground(work, progress.get());
}

}  // namespace tavren::viewer
