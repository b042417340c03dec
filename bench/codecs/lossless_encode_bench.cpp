// Encodes one 512 x 512 12-bit CT-like slice losslessly (first-order prediction) with our
// codec and with the toolkit's IJG 16-bit build, and prints time and size of each with their
// ratios. A slice of one's own can be given as raw little-endian 16-bit samples:
//   lossless_encode_bench [SAMPLES.raw WIDTH HEIGHT]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "JpegLossless.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djeijg16.h"

namespace {

std::vector<uint16_t> CtSlice(int size) {
  // A body-sized disc of soft tissue with a bright ring and some bone, on air, with noise.
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 12.0);
  std::vector<uint16_t> samples(size_t(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double r = std::hypot(x - size / 2.0, y - size / 2.0);
      double v = r < 200 ? 1040 + 30 * std::sin(x / 17.0) * std::cos(y / 23.0) : 24;
      if (r > 185 && r < 200) v = 2200;
      if (std::hypot(x - size / 2.0 - 60, y - size / 2.0 + 40) < 25) v = 1800 + 200 * std::sin(x / 3.0);
      samples[size_t(y) * size + x] = uint16_t(std::clamp(v + noise(rng), 0.0, 4095.0));
    }
  return samples;
}

double BestMs(const std::function<void()>& run, int rounds) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 512, height = 512;
  std::vector<uint16_t> slice;
  if (argc == 4) {
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    width = std::atoi(argv[2]);
    height = std::atoi(argv[3]);
    slice.resize(size_t(width) * height);
    if (bytes.size() < slice.size() * 2) {
      std::fprintf(stderr, "lossless_encode_bench: %s is smaller than %dx%d samples\n", argv[1], width, height);
      return 1;
    }
    std::copy_n(bytes.data(), slice.size() * 2, reinterpret_cast<char*>(slice.data()));
  } else {
    slice = CtSlice(512);
  }

  std::vector<uint8_t> ours;
  tavren::jpeglossless::EncodeOptions options;
  options.precision = 12;
  const double oursMs = BestMs([&] { tavren::jpeglossless::Encode(slice.data(), width, height, 1, options, ours); }, 30);

  DJCodecParameter cp(ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_never, EPC_default);
  size_t ijgSize = 0;
  const double ijgMs = BestMs(
      [&] {
        DJCompressIJG16Bit encoder(cp, EJM_lossless, 1, 0);
        Uint8* to = nullptr;
        Uint32 length = 0;
        encoder.encode(Uint16(width), Uint16(height), EPI_Monochrome2, 1, slice.data(), to, length);
        ijgSize = length;
        delete[] to;
      },
      10);

  std::printf("lossless encode of a %dx%d 12-bit slice (best of runs)\n", width, height);
  std::printf("  %-24s %9s %11s\n", "", "ms", "bytes");
  std::printf("  %-24s %9.2f %11zu\n", "ours", oursMs, ours.size());
  std::printf("  %-24s %9.2f %11zu\n", "DCMTK IJG 16-bit", ijgMs, ijgSize);
  std::printf("  speed-up %.1fx (target >= 5x), size ours/IJG %.3f (target <= 1.02)\n", ijgMs / oursMs,
              double(ours.size()) / double(ijgSize));
  return 0;
}
