// libFuzzer target for the lossless JPEG decoder: any bytes, decoded into a buffer of exactly the
// size the frame header asks for (at most 4 MB of samples) in both sample widths. The decoder must
// refuse what it cannot decode without reading or writing outside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JpegLossless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren::jpeglossless;
  FrameHeader header;
  if (!ReadFrameHeader(data, size, header)) return 0;
  const size_t samples = size_t(header.width) * size_t(header.height) * size_t(header.components);
  if (samples == 0 || samples > (size_t(4) << 20)) return 0;
  std::vector<uint16_t> words(samples);
  Decode(data, size, words.data(), words.size());
  if (header.precision <= 8) {
    std::vector<uint8_t> bytes(samples);
    Decode(data, size, bytes.data(), bytes.size());
  }
  // One sample short: refused, never written past.
  if (samples > 1) {
    std::vector<uint16_t> shorter(samples - 1);
    if (Decode(data, size, shorter.data(), shorter.size())) __builtin_trap();
  }
  return 0;
}
