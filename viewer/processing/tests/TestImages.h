#pragma once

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

}  // namespace tavren::processing::testing
