#pragma once

#include <functional>
#include <mutex>

class QObject;

namespace tavren::dicom {

// Carries a request from a network worker to the owner's logic thread. post()
// must run the task there later (or at once); the layer waits for it.
class DicomDispatcher {
 public:
  virtual ~DicomDispatcher() = default;
  virtual void post(std::function<void()> task) = 0;
};

// Runs each task at once on the posting thread, one at a time: for owners
// without an event loop (headless tools, tests).
class DicomSerialDispatcher : public DicomDispatcher {
 public:
  void post(std::function<void()> task) override;

 private:
  std::mutex mutex_;
};

// Queues each task to the thread of a Qt object, to run in its event loop.
class DicomQtDispatcher : public DicomDispatcher {
 public:
  explicit DicomQtDispatcher(QObject* context) : context_(context) {}
  void post(std::function<void()> task) override;

 private:
  QObject* context_;
};

}  // namespace tavren::dicom
