// Decodes one 512 x 512 16-bit lossless JPEG frame over and over. The frame comes from the file
// named by TAVREN_BENCH_JPEG (compare.sh passes the frame it also gives to dcmdjpeg), else a
// CT-like frame is made and encoded here.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "viewer/imaging/codecs/JpegCodec.h"

namespace {

constexpr int kSize = 512;

std::vector<uint8_t> MakeFrame() {
  // A body-sized disc of soft tissue with a bright ring, on air, with scanner noise.
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 12.0);
  std::vector<uint16_t> samples(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double r = std::hypot(x - kSize / 2.0, y - kSize / 2.0);
      double v = r < 200 ? 1040 + 30 * std::sin(x / 17.0) * std::cos(y / 23.0) : 24;
      if (r > 185 && r < 200) v = 2200;
      samples[y * kSize + x] = uint16_t(std::clamp(v + noise(rng), 0.0, 4095.0));
    }
  }
  std::vector<uint8_t> stream;
  tavren::imaging::JpegEncodeMemory(reinterpret_cast<const uint8_t*>(samples.data()), kSize, kSize,
                                    16, 0, stream);
  return stream;
}

std::vector<uint8_t> LoadFrame() {
  if (const char* path = std::getenv("TAVREN_BENCH_JPEG")) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return MakeFrame();
}

void DecodeLossless16(benchmark::State& state) {
  const std::vector<uint8_t> stream = LoadFrame();
  std::vector<uint8_t> out(size_t(kSize) * kSize * 2);
  for (auto _ : state) {
    if (!tavren::imaging::JpegDecodeMemory(stream.data(), stream.size(), 16, out.data(), out.size())) {
      state.SkipWithError("frame did not decode");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["stream_bytes"] = double(stream.size());
}
BENCHMARK(DecodeLossless16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
