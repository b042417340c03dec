#pragma once

#include "viewer/imaging/MCBitmap.h"

#include <cstdint>
#include <random>
#include <vector>

namespace tavren::processing::testing {

// Reproducible noise bytes for fixtures.
inline std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// An 8-bit grey bitmap of the given pixels, row by row.
inline imaging::MCBitmap Grey8(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& values)
{
    return imaging::MCBitmap::CreateFromPixels(values.data(), 8, width, height, false, 0, 0);
}

}  // namespace tavren::processing::testing
