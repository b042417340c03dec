// Timings of the image core on generated frames.

#include "viewer/imaging/MCBitmap.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using tavren::imaging::MCBitmap;

// A smooth 12-bit ramp with some texture, as a CT or MR frame would have.
MCBitmap MakeFrame(std::int32_t size)
{
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(size) * size);
    // The sum wraps at 4096, so the ramp falls back with a jump where it passes 4095. In a 512
    // frame this happens only near the far corner (x = y = 511 gives 1533 + 2555 + 94 = 4182,
    // stored as 86); a 2048 frame wraps several times.
    for (std::int32_t y = 0; y < size; ++y)
        for (std::int32_t x = 0; x < size; ++x)
            pixels[static_cast<std::size_t>(y) * size + x] =
                static_cast<std::uint16_t>((x * 3 + y * 5 + ((x * y) % 97)) % 4096);
    return MCBitmap::CreateFromPixels(pixels.data(), 16, size, size, false, 0, 0);
}

void ResizeBicubic16(benchmark::State& state)
{
    // Made ahead of the loop, so that generating the frame is not timed.
    const MCBitmap frame = MakeFrame(2048);
    for (auto _ : state) {
        tavren::imaging::MCPixelBlock result = MCBitmap::ResizeBicubicBlock(frame.GetBlock(), 1024, 1024);
        benchmark::DoNotOptimize(result.get());
    }
    // The rate counts pixels of the 1024 x 1024 result, a quarter of the pixels that go in.
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(ResizeBicubic16)->Unit(benchmark::kMillisecond);

void WindowMapping16(benchmark::State& state)
{
    const MCBitmap frame = MakeFrame(512);
    for (auto _ : state) {
        tavren::imaging::MCPixelBlock result = MCBitmap::Convert16To8(frame.GetBlock());
        benchmark::DoNotOptimize(result.get());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(WindowMapping16)->Unit(benchmark::kMillisecond);

}  // namespace
