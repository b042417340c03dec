// Times the box blur and the median filter over a stack of 16-bit frames, and
// the Butterworth low pass on a large 8-bit and an odd-sized 16-bit frame,
// and prints the time numpy takes for the same work beside them.
//
// usage: bench_processing [FRAMES]   (100 by default)

#include "viewer/processing/MCImageProc.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

using tavren::imaging::MCBitmap;
using tavren::processing::MCImageProc;

constexpr std::int32_t kSize = 512;
constexpr int kRuns = 9;

// A smooth 12-bit ramp with some texture per frame, as a CT or MR series has.
std::vector<std::uint16_t> MakeFrame(int index)
{
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kSize) * kSize);
    for (std::int32_t y = 0; y < kSize; ++y)
        for (std::int32_t x = 0; x < kSize; ++x)
            pixels[static_cast<std::size_t>(y) * kSize + x] =
                static_cast<std::uint16_t>((x * 3 + y * 5 + index * 7 + ((x * y + index) % 97)) % 4096);
    return pixels;
}

template <typename Run>
double Seconds(const std::vector<MCBitmap>& frames, Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    for (const MCBitmap& frame : frames) {
        const MCImageProc proc(&frame);
        if (!run(proc)) {
            std::fprintf(stderr, "bench_processing: an operation gave no image\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    if (count < 1)
        return 2;
    std::vector<MCBitmap> frames;
    const std::filesystem::path stack = std::filesystem::temp_directory_path() / "tavren-bench-processing.raw";
    std::FILE* out = std::fopen(stack.c_str(), "wb");
    if (!out)
        return 1;
    for (int i = 0; i < count; ++i) {
        const std::vector<std::uint16_t> pixels = MakeFrame(i);
        std::fwrite(pixels.data(), 2, pixels.size(), out);
        frames.push_back(MCBitmap::CreateFromPixels(pixels.data(), 16, kSize, kSize, false, 0, 0));
    }
    std::fclose(out);

    const double blur = Seconds(frames, [](const MCImageProc& p) { return p.Blur(5) != nullptr; });
    const double median = Seconds(frames, [](const MCImageProc& p) { return p.MedianFilter(2) != nullptr; });
    std::printf("%d frames of %dx%d 16-bit\n", count, kSize, kSize);
    std::printf("Blur radius 5:         %8.3f s\n", blur);
    std::printf("MedianFilter radius 2: %8.3f s\n", median);

    // The low pass, kRuns runs of each frame (as many as numpy_reference.py makes), each timed
    // alone: on a shared machine the best and the median run say more than the sum.
    std::vector<std::uint8_t> large(1024 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>((i % 1024) / 4 + (i / 1024) % 37);
    const MCBitmap grey = MCBitmap::CreateFromPixels(large.data(), 8, 1024, 1024, false, 0, 0);
    std::vector<std::uint16_t> odd(600 * 400);
    for (std::size_t i = 0; i < odd.size(); ++i)
        odd[i] = static_cast<std::uint16_t>((i % 600) * 5 + (i / 600) * 3);
    const MCBitmap wide = MCBitmap::CreateFromPixels(odd.data(), 16, 600, 400, false, 0, 0);
    auto lowPass = [](const MCImageProc& p) { return p.FFTLowPass(0, 2, 64, 0.0) != nullptr; };
    auto runs = [&](const char* name, const MCBitmap& frame) {
        std::vector<double> each;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const MCImageProc proc(&frame);
            if (!lowPass(proc)) {
                std::fprintf(stderr, "bench_processing: the low pass gave no image\n");
                std::exit(1);
            }
            each.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const double total = std::accumulate(each.begin(), each.end(), 0.0);
        std::sort(each.begin(), each.end());
        std::printf("FFTLowPass %s, %zu runs: %8.3f s (best %.4f s, median %.4f s)\n", name, each.size(), total,
                    each.front(), each[each.size() / 2]);
    };
    runs("1024x1024 8-bit", grey);
    runs("600x400 16-bit", wide);
    std::fflush(stdout);

    const std::string command = "/usr/bin/python3 " TAVREN_SOURCE_DIR "/bench/processing/numpy_reference.py " +
                                stack.string() + " " + std::to_string(count) + " " + std::to_string(kSize);
    const int status = std::system(command.c_str());
    std::filesystem::remove(stack);
    return status == 0 ? 0 : 1;
}
