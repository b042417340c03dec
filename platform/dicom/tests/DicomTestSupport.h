#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavren::dicom::test {

// A loopback port kept for the current test (tavren::test::reservedPort).
int freePort();

// A scratch folder removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct TestImage {
  std::string patientId = "P1";
  std::string patientName = "DOE^JOHN";
  std::string studyUid = "1.2.826.0.1.3680043.2.1143.1";
  std::string seriesUid = "1.2.826.0.1.3680043.2.1143.1.1";
  std::string sopInstanceUid = "1.2.826.0.1.3680043.2.1143.1.1.1";
  int rows = 16, columns = 16, bits = 16;
  int samples = 1;
  int frames = 1;
  int planar = 0;  // Planar Configuration of colour images
};

// The image layouts the codec tests go through, each as a 23 x 37 test image.
struct ImageShape {
  const char* name;
  int bits, samples, frames, planar;
};
inline constexpr ImageShape kImageShapes[] = {{"Grey16", 16, 1, 1, 0},
                                              {"Grey16ThreeFrames", 16, 1, 3, 0},
                                              {"Grey8", 8, 1, 1, 0},
                                              {"Rgb", 8, 3, 2, 0},
                                              {"RgbByPlane", 8, 3, 1, 1}};
inline TestImage shapedImage(const ImageShape& s) {
  TestImage image;
  image.rows = 23;
  image.columns = 37;
  image.bits = s.bits;
  image.samples = s.samples;
  image.frames = s.frames;
  image.planar = s.planar;
  return image;
}

// Writes a small CT image (explicit little endian) with varied pixels.
void writeTestImage(const std::string& path, const TestImage& image);

// A structured report of the image's patient, study and series UIDs (no Pixel Data), as a
// report server makes one: Basic Text SR (or the given SR class), complete and unverified.
void writeTestReport(const std::string& path, const TestImage& image, const std::string& sopClass = {});

// Writes count such images into dir (img0.dcm ...), SOP Instance UIDs
// uidPrefix.1 ... uidPrefix.count, and returns their paths.
std::vector<std::string> writeTestImages(const std::string& dir, int count, const std::string& uidPrefix,
                                         int size = 16);

// A child process (no shell) with its output in a file.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile,
               const std::vector<std::string>& env = {});
  ~ChildProcess();
  // Exit code, or -1 when it had to be killed after timeoutMs.
  int wait(int timeoutMs = 30000);
  void kill();
  std::string output() const;
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::string outputFile_;
  bool finished_ = false;
  int exitCode_ = -1;
};

// Runs a tool to its end; returns the exit code and fills output.
int runTool(const std::vector<std::string>& argv, std::string* output = nullptr, int timeoutMs = 30000,
            const std::vector<std::string>& env = {});

// Waits until something accepts connections on the port.
bool waitForPort(int port, int timeoutMs = 10000);

std::vector<std::string> filesIn(const std::string& dir);
std::string fileTransferSyntax(const std::string& path);  // via dcmdump

// Pixel Data bytes of an uncompressed file, and its Planar Configuration.
std::vector<uint8_t> plainPixels(const std::string& path, uint16_t* planar = nullptr);

}  // namespace tavren::dicom::test
