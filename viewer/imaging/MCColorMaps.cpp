#include "viewer/imaging/MCColorMaps.h"

#include <array>
#include <cstring>

namespace tavren::imaging {

namespace {

struct Stop {
    int index;
    std::uint8_t r, g, b;
};

using Map = std::array<std::uint8_t, 1024>;

// A map through the listed stops, linear in between.
Map Interpolate(std::initializer_list<Stop> stops)
{
    Map m{};
    const Stop* s = stops.begin();
    for (const Stop* n = s + 1; n != stops.end(); s = n, ++n) {
        const int span = n->index - s->index;
        for (int i = s->index; i <= n->index; ++i) {
            const int t = i - s->index;
            auto mix = [&](std::uint8_t a, std::uint8_t b) {
                return static_cast<std::uint8_t>((a * (span - t) + b * t + span / 2) / span);
            };
            m[4 * i] = mix(s->r, n->r);
            m[4 * i + 1] = mix(s->g, n->g);
            m[4 * i + 2] = mix(s->b, n->b);
            m[4 * i + 3] = 0;
        }
    }
    return m;
}

// Sixteen bands of sixteen entries, each from black toward its colour; the
// last band ends at white.
Map Fusion16()
{
    static constexpr std::uint8_t kBands[16][3] = {
        {0, 0, 128},   {0, 0, 255},   {0, 128, 255}, {0, 255, 255}, {0, 128, 0},   {0, 255, 0},
        {128, 255, 0}, {255, 255, 0}, {255, 192, 0}, {255, 128, 0}, {255, 0, 0},   {192, 0, 64},
        {255, 0, 128}, {255, 0, 255}, {192, 128, 255}, {255, 255, 255}};
    Map m{};
    for (int band = 0; band < 16; ++band)
        for (int j = 0; j < 16; ++j) {
            const int i = band * 16 + j;
            for (int c = 0; c < 3; ++c)
                m[4 * i + c] = static_cast<std::uint8_t>((kBands[band][c] * j + 7) / 15);
        }
    return m;
}

const std::array<Map, MCColorMaps::kBuiltInCount>& Maps()
{
    static const std::array<Map, MCColorMaps::kBuiltInCount> maps = {
        Interpolate({{0, 0, 0, 0}, {64, 192, 0, 0}, {128, 255, 129, 0}, {192, 255, 255, 66}, {255, 255, 255, 255}}),
        Interpolate({{0, 72, 192, 0}, {64, 0, 68, 255}, {128, 99, 0, 165}, {192, 235, 104, 0}, {255, 71, 191, 0}}),
        Interpolate({{0, 0, 0, 0}, {64, 0, 65, 0}, {128, 130, 130, 0}, {192, 195, 0, 0}, {255, 255, 255, 255}}),
        Interpolate({{0, 32, 200, 255}, {64, 16, 19, 252}, {128, 3, 0, 0}, {192, 255, 5, 0}, {255, 255, 255, 255}}),
        Fusion16(),
        Interpolate({{0, 0, 0, 0}, {64, 1, 126, 128}, {128, 129, 1, 252}, {192, 255, 129, 3}, {255, 255, 255, 255}}),
        Interpolate({{0, 0, 0, 0}, {64, 0, 64, 255}, {128, 0, 255, 128}, {192, 192, 255, 0}, {255, 255, 255, 255}}),
        Interpolate({{0, 0, 0, 0}, {255, 255, 255, 255}}),
        Interpolate({{0, 0, 0, 0}, {64, 127, 0, 0}, {128, 255, 0, 0}, {192, 255, 128, 3}, {255, 255, 255, 255}}),
        Interpolate({{0, 0, 0, 0}, {64, 0, 5, 255}, {128, 7, 255, 5}, {192, 255, 110, 0}, {255, 171, 0, 0}}),
        Interpolate({{0, 255, 0, 255}, {64, 0, 65, 255}, {128, 0, 255, 125}, {192, 195, 255, 0}, {255, 255, 0, 0}}),
        Interpolate({{0, 0, 0, 8}, {64, 0, 255, 252}, {128, 8, 255, 0}, {192, 255, 126, 0}, {255, 255, 0, 0}}),
    };
    return maps;
}

const std::vector<MCCustomPalette>* g_store = nullptr;

}  // namespace

const std::uint8_t* MCColorMaps::BuiltIn(std::int32_t number)
{
    if (number < 0 || number >= kBuiltInCount)
        return nullptr;
    return Maps()[static_cast<std::size_t>(number)].data();
}

const char* MCColorMaps::BuiltInName(std::int32_t number)
{
    static constexpr const char* kNames[kBuiltInCount] = {"Blackbody", "Cardiac",  "Fiveramp", "Flow",
                                                          "Fusion16",  "GE_Color", "GrayRain", "Grayscale",
                                                          "Hotiron",   "NIH",      "Spectrum", "Slope"};
    return number >= 0 && number < kBuiltInCount ? kNames[number] : nullptr;
}

void MCColorMaps::SetCustomPaletteStore(const std::vector<MCCustomPalette>* store) { g_store = store; }

bool MCColorMaps::Get(std::int32_t number, std::uint8_t entries[1024])
{
    if (const std::uint8_t* map = BuiltIn(number)) {
        std::memcpy(entries, map, 1024);
        return true;
    }
    if (number < kBuiltInCount || !g_store)
        return false;
    const std::size_t index = static_cast<std::size_t>(number - kBuiltInCount);
    if (index >= g_store->size())
        return false;
    const MCCustomPalette& p = (*g_store)[index];
    for (int i = 0; i < 256; ++i) {
        entries[4 * i] = static_cast<std::uint8_t>(p.red[i]);
        entries[4 * i + 1] = static_cast<std::uint8_t>(p.green[i]);
        entries[4 * i + 2] = static_cast<std::uint8_t>(p.blue[i]);
        entries[4 * i + 3] = 0;
    }
    return true;
}

void MCColorMaps::GetOrGray(std::int32_t number, std::uint8_t entries[1024])
{
    if (!Get(number, entries))
        std::memcpy(entries, BuiltIn(kGrayscale), 1024);
}

}  // namespace tavren::imaging
