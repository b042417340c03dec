// Memory and time of converting one stored file to JPEG Lossless a frame at a time, as the
// archive server converts its large objects: prints the seconds it took, the process's peak
// resident memory before and after, and the file's size.
//
//   frame_conversion_bench SOURCE OUTPUT [whole-frame bytes]
//
// The whole-frame bytes (the largest compressed frame decoded whole where its codec could do
// with less, 64 MB unless given) tell the strip decoding of RLE frames from the whole one.
//
// Figures (release build, 8 cores shared with other builds), four frames of 6000 x 8000
// 16-bit samples made as bench/server/store_large_compressed.sh makes them:
//   JPEG-LS (dcmcjpls), 250 MB: peak 540 MB while a frame decoded whole went to the coder as one
//     strip of its size; 230 MB coded a strip at a time (the frame, and its stream twice in the
//     toolkit's decoder), 16.9 s
//   JPEG 2000 (gdcmconv --j2k), 272 MB: peak 682 MB with the stream gathered and the decoder's
//     planes copied; 363 MB with the stream read from the fragments as the decoder goes and the
//     planes laid straight into a frame; 272 MB with the frame's rows taken from the planes
//     (the stream once, the planes in 32-bit samples), 37.6 s

#include "DicomFrameConversion.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The process's VmHWM (peak) or VmRSS (resident) in MB.
long memoryMb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(want, 0) == 0) return std::atol(line.c_str() + want.size()) / 1024;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT [whole-frame bytes]\n", argv[0]);
    return 2;
  }
  const std::size_t whole =
      argc > 3 ? std::size_t(std::strtoull(argv[3], nullptr, 10)) : tavren::dicom::kMaxDecodedFrameBytes;
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  const long before = memoryMb("VmHWM");
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  const auto outcome = tavren::dicom::convertFileByFrames(argv[1], "1.2.840.10008.1.2.4.57", fd, why, whole);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  struct stat st {};
  ::stat(argv[1], &st);
  std::printf("%s: %.0f MB, %s in %.1f s, peak %ld MB (%ld MB before)\n", argv[1], double(st.st_size) / (1 << 20),
              outcome == tavren::dicom::FrameConversion::Converted ? "converted" : ("not converted: " + why).c_str(),
              seconds, memoryMb("VmHWM"), before);
  return outcome == tavren::dicom::FrameConversion::Converted ? 0 : 1;
}
