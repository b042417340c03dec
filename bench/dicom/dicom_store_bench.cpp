// Storage throughput of the DICOM listener beside storescp: 500 small images
// over one association from storescu, to each receiver in turn, on loopback.
//
//   dicom_store_bench [image count] [--nagle-reference]
//
// --nagle-reference also times storescp with Nagle's algorithm left on (the
// toolkit's default), which takes tens of seconds.

#include "DicomServer.h"
#include "DicomTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

// Accepts every image and keeps nothing.
class DroppingOwner : public DicomStoreHandler {
 public:
  int received = 0;
  // The data set is left untouched, so the time measured is that of receiving and not of storing.
  // Success is returned for each image.
  DicomStatus onImageReceived(const DicomAssociationInfo&, DicomDataSet&, const std::string&) override {
    ++received;
    return {Status::Success, {}};
  }
};

// Times one storescu process from its start to its exit, so process start is part of every figure.
// A failure is printed and the time still returned; env decides whether the sender uses Nagle's
// algorithm.
double sendAll(int port, const std::vector<std::string>& files, const std::vector<std::string>& env,
               const std::string& logFile) {
  std::vector<std::string> argv = {"storescu", "-aet", "BENCH", "-aec", "TAVREN", "127.0.0.1", std::to_string(port)};
  argv.insert(argv.end(), files.begin(), files.end());
  const auto start = std::chrono::steady_clock::now();
  ChildProcess sender(argv, logFile, env);
  const int code = sender.wait(600000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (code != 0) std::fprintf(stderr, "storescu failed (%d): %s\n", code, sender.output().c_str());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 500;
  bool nagleReference = false;
  // Arguments may come in any order. Whatever is not the flag is read as the image count, and the
  // last one given counts.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--nagle-reference")
      nagleReference = true;
    else
      count = std::atoi(argv[i]);
  }
  // Whatever the environment says, the layer must switch Nagle off itself.
  ::setenv("TCP_NODELAY", "0", 1);

  TempDir dir;
  const std::vector<std::string> files =
      writeTestImages(dir.path(), count, "1.2.826.0.1.3680043.2.1143.9", 32);
  const std::vector<std::string> noDelay = {"TCP_NODELAY=1"};
  const std::vector<std::string> nagle = {"TCP_NODELAY=0"};

  // storescp with Nagle off on both sides: the reference.
  const int scpPort = freePort();
  const std::string out = dir.file("scp");
  std::filesystem::create_directory(out);
  double storescpSeconds = 0;
  {
    // The inner block ends this child's lifetime before the next receiver is timed. With --ignore
    // storescp receives the images but does not write them.
    ChildProcess storescp({"storescp", "-aet", "TAVREN", "--ignore", std::to_string(scpPort)}, dir.file("scp.log"),
                          noDelay);
    if (!waitForPort(scpPort)) {
      std::fprintf(stderr, "storescp did not start\n");
      return 1;
    }
    storescpSeconds = sendAll(scpPort, files, noDelay, dir.file("scu1.log"));
  }
  double storescpNagleSeconds = 0;
  if (nagleReference) {
    const int port = freePort();
    ChildProcess storescp({"storescp", "-aet", "TAVREN", "--ignore", std::to_string(port)}, dir.file("scp2.log"),
                          nagle);
    // If this extra reference does not start, its time stays 0 and the bench goes on, whereas the
    // first storescp is required.
    if (waitForPort(port)) storescpNagleSeconds = sendAll(port, files, nagle, dir.file("scu0.log"));
  }

  // The handler and the dispatcher are declared before the server that uses them, so they outlive
  // it.
  DroppingOwner owner;
  DicomSerialDispatcher dispatcher;
  DicomServerConfig config;
  config.port = freePort();
  DicomServer server(config, dispatcher);
  // The handler is set before listening starts, so it is in place for the first association.
  server.setStoreHandler(&owner);
  std::string error;
  if (!server.listen(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const double oursSeconds = sendAll(config.port, files, noDelay, dir.file("scu2.log"));
  // The counter is not reset between the runs, so its value is kept here. With 500 images it is
  // 500 now and 1000 after the second run, which is then printed as 1000 - 500.
  const int afterFirst = owner.received;
  // Only the sender's setting changes here; the listener is the same one, in a process whose
  // variable is 0 throughout.
  const double oursNagleSenderSeconds = sendAll(config.port, files, nagle, dir.file("scu3.log"));
  // The server is stopped before the final count is read.
  server.stop();

  std::printf("%d images of 32x32x16 bit, one association each run, loopback\n", count);
  std::printf("storescp (TCP_NODELAY=1 both sides)            : %8.3f s\n", storescpSeconds);
  if (nagleReference) std::printf("storescp (Nagle on both sides)                  : %8.3f s\n", storescpNagleSeconds);
  std::printf("platform_dicom listener (storescu TCP_NODELAY=1): %8.3f s  (%d received)\n", oursSeconds, afterFirst);
  std::printf("platform_dicom listener (storescu Nagle on)      : %8.3f s  (%d received)\n", oursNagleSenderSeconds,
              owner.received - afterFirst);
  // Success means that both runs against the listener delivered every image, 1000 for a count of
  // 500. The storescp runs and the times do not affect the exit code.
  return owner.received == 2 * count ? 0 : 1;
}
