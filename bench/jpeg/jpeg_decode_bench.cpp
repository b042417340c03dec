// Decodes one 512 x 512 16-bit lossless JPEG frame, and one JPEG 2000 frame, over and over. The
// frames come from the files named by TAVREN_BENCH_JPEG and TAVREN_BENCH_J2K (compare.sh passes
// the frames it also gives to dcmdjpeg and opj_decompress), else a CT-like frame is made and
// encoded here.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "viewer/imaging/codecs/Jpeg2000Codec.h"
#include "viewer/imaging/codecs/JpegCodec.h"

namespace {

constexpr int kSize = 512;

std::vector<uint16_t> MakeSamples() {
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
  return samples;
}

std::vector<uint8_t> LoadFrame(const char* variable, bool jpeg2000) {
  if (const char* path = std::getenv(variable)) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  const std::vector<uint16_t> samples = MakeSamples();
  const auto* pixels = reinterpret_cast<const uint8_t*>(samples.data());
  std::vector<uint8_t> stream;
  if (jpeg2000) tavren::imaging::Jpeg2000EncodeMemory(pixels, kSize, kSize, 16, false, 0, stream);
  else tavren::imaging::JpegEncodeMemory(pixels, kSize, kSize, 16, 0, stream);
  return stream;
}

template <class Decode>
void DecodeRepeatedly(benchmark::State& state, const std::vector<uint8_t>& stream, Decode decode) {
  std::vector<uint8_t> out(size_t(kSize) * kSize * 2);
  for (auto _ : state) {
    if (!decode(stream, out)) {
      state.SkipWithError("frame did not decode");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["stream_bytes"] = double(stream.size());
}

void DecodeLossless16(benchmark::State& state) {
  DecodeRepeatedly(state, LoadFrame("TAVREN_BENCH_JPEG", false), [](const auto& s, auto& out) {
    return tavren::imaging::JpegDecodeMemory(s.data(), s.size(), 16, out.data(), out.size());
  });
}
BENCHMARK(DecodeLossless16)->Unit(benchmark::kMillisecond);

void DecodeJpeg2000(benchmark::State& state) {
  DecodeRepeatedly(state, LoadFrame("TAVREN_BENCH_J2K", true), [](const auto& s, auto& out) {
    return tavren::imaging::Jpeg2000DecodeMemory(s.data(), s.size(), 1, 16, out.data(), out.size());
  });
}
BENCHMARK(DecodeJpeg2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
