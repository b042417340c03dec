#pragma once

#include <cstdint>
#include <vector>

namespace tavren::imaging {

// One user palette of the main frame's store: a 256-byte name, then 256 red,
// 256 green and 256 blue values of which the low byte is used.
struct MCCustomPalette {
    char name[256] = {};
    std::int32_t red[256] = {};
    std::int32_t green[256] = {};
    std::int32_t blue[256] = {};
};
static_assert(sizeof(MCCustomPalette) == 3328);

// The colour maps a bitmap's colour map number selects: 0 .. 11 the built-in
// maps, 12 and above the custom palette store.
class MCColorMaps {
public:
    static constexpr std::int32_t kBuiltInCount = 12;
    static constexpr std::int32_t kGrayscale = 7;

    // Built-in map `number` (0 .. 11) as 256 entries of red, green, blue, 0;
    // none for other numbers.
    static const std::uint8_t* BuiltIn(std::int32_t number);
    static const char* BuiltInName(std::int32_t number);

    // The store belongs to the main frame, which installs it for its lifetime
    // (none: no store). It must not change during a conversion.
    static void SetCustomPaletteStore(const std::vector<MCCustomPalette>* store);

    // The 256 entries (red, green, blue, 0) of map `number`; false when the
    // number selects no map (negative, or past the custom store).
    static bool Get(std::int32_t number, std::uint8_t entries[1024]);
    // As Get, with "Grayscale" for a number that selects no map.
    static void GetOrGray(std::int32_t number, std::uint8_t entries[1024]);
};

}  // namespace tavren::imaging
