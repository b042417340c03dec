// Sending throughput of the outgoing connection beside storescu: 500 small
// images over one association to storescp on loopback.
//
//   dicom_send_bench [image count]

#include "DicomOutgoingConnection.h"
#include "DicomTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

// Turns the connection's completion callbacks into a blocking call: the callback queues each
// result, and next() hands them out in order of arrival. The mutex guards the queue because the
// two may run on different threads.
class Waiter : public DicomOutgoingEvents {
 public:
  void onActionComplete(const DicomActionResult& result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(result);
    cv_.notify_all();
  }
  DicomActionResult next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a result that arrived before the call is
    // returned at once. There is no time limit: a call without a matching completion waits
    // forever.
    cv_.wait(lock, [&] { return results_.size() > taken_; });
    return results_[taken_++];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DicomActionResult> results_;
  // Index of the next result to hand out. Results stay in the vector, so more results than this
  // number means one is unread.
  std::size_t taken_ = 0;
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  ::setenv("TCP_NODELAY", "0", 1);  // the layer must not depend on it

  TempDir dir;
  const std::vector<std::string> files =
      writeTestImages(dir.path(), count, "1.2.826.0.1.3680043.2.1143.8", 32);
  const int port = freePort();
  // Given to both storescp and storescu, so the reference runs without Nagle's delay while this
  // process has the variable set to 0.
  const std::vector<std::string> noDelay = {"TCP_NODELAY=1"};
  ChildProcess storescp({"storescp", "-aet", "STORESCP", "--ignore", std::to_string(port)}, dir.file("scp.log"),
                        noDelay);
  // Waiting here keeps the start of storescp out of the first measurement.
  if (!waitForPort(port)) {
    std::fprintf(stderr, "storescp did not start\n");
    return 1;
  }

  std::vector<std::string> scu = {"storescu", "-aet", "BENCH", "-aec", "STORESCP", "127.0.0.1",
                                  std::to_string(port)};
  scu.insert(scu.end(), files.begin(), files.end());
  auto start = std::chrono::steady_clock::now();
  // The reference time includes starting the storescu process; the connection's own runs below
  // have no such start.
  const int scuCode = runTool(scu, nullptr, 600000, noDelay);
  const double storescuSeconds = seconds(start);

  DicomSerialDispatcher dispatcher;
  // Declared before the connection, which keeps a pointer to it, and so destroyed after it.
  Waiter waiter;
  DicomOutgoingConnection connection(dispatcher, &waiter);
  int failures = 0;

  start = std::chrono::steady_clock::now();
  connection.setDestination({"127.0.0.1", port, "STORESCP"}, "TAVREN");
  // Each action is followed by one next(), which keeps calls and results in step. A failed action
  // adds one to the count.
  failures += !waiter.next().success;
  for (const auto& f : files) {
    connection.sendFiles({f}, f);
    // The next image is not handed over until this one has completed, so this run shows the cost
    // of one action's round trip per image.
    failures += !waiter.next().success;
  }
  connection.close();
  // The result of closing is taken but not counted. Left in the queue, it would be read as the
  // answer to the next run's setDestination.
  waiter.next();
  const double perFileSeconds = seconds(start);

  start = std::chrono::steady_clock::now();
  connection.setDestination({"127.0.0.1", port, "STORESCP"}, "TAVREN");
  failures += !waiter.next().success;
  // All files go in one action with one completion, so a failure here adds one, however many
  // images it concerns.
  connection.sendFiles(files, "all");
  failures += !waiter.next().success;
  connection.close();
  waiter.next();
  const double oneCallSeconds = seconds(start);

  std::printf("%d images of 32x32x16 bit to storescp (TCP_NODELAY=1), one association each run, loopback\n", count);
  std::printf("storescu                                   : %8.3f s%s\n", storescuSeconds,
              scuCode == 0 ? "" : "  (failed)");
  std::printf("outgoing connection, one action per image  : %8.3f s\n", perFileSeconds);
  std::printf("outgoing connection, one action for all    : %8.3f s\n", oneCallSeconds);
  if (failures) std::printf("%d actions failed\n", failures);
  return failures == 0 && scuCode == 0 ? 0 : 1;
}
