/*
 * Builds the twelve built-in colour maps as tables of 256 four-byte entries and looks up a map by
 * number, either there or in a palette store owned elsewhere. Most tables come from Lines, which
 * draws each colour channel through a short list of points by way of Channel; the block, marked
 * grey and plain grey maps have their own builders. Maps builds the whole set once, on first use,
 * and BuiltIn hands out pointers into it. Get tries BuiltIn first and then the store set by
 * SetCustomPaletteStore, and GetOrGray adds the grey fallback.
 */
#include "viewer/imaging/MCColorMaps.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace tavren::imaging {

namespace {

using Map = std::array<std::uint8_t, 1024>;

// A corner of a channel's curve: index is the map entry, 0 to 255, and value the channel level
// there, 0 to 255.
struct Point {
    int index;
    int value;
};

// How an entry between two points is taken from the straight line through them: rounded down,
// rounded up, or cut toward the value of the left point (the charted maps, whose tables were
// drawn that way and sit within one unit of their lines).
enum class Rounding { Floor, Ceil, TowardStart };

// One channel (0 red, 1 green, 2 blue) of a map through its points; a point shared by two
// segments takes its own value either way.
void Channel(Map& m, int channel, Rounding rounding, std::initializer_list<Point> points)
{
    // The list needs at least two points with strictly rising indexes, since span is a divisor.
    // Entries before the first or after the last point are not written. Neighbouring indexes such
    // as {152, 250}, {153, 0} make a sudden drop, with no entry in between.
    const Point* a = points.begin();
    for (const Point* b = a + 1; b != points.end(); a = b, ++b) {
        const int span = b->index - a->index;
        for (int i = a->index; i <= b->index; ++i) {
            const int rise = (b->value - a->value) * (i - a->index);
            // base + rise is the line's height times span, so Floor and Ceil divide only once and
            // lose nothing before that.
            const int base = a->value * span;
            int v = 0;
            switch (rounding) {
            case Rounding::Floor: v = (base + rise) / span; break;  // never negative
            // Adding span - 1 lifts a remainder to the next whole number. From {0, 8} to {31,
            // 255}, entry 1 gives (248 + 247 + 30) / 31 = 16, where the line is at 15.97.
            case Rounding::Ceil: v = (base + rise + span - 1) / span; break;
            // Integer division drops the fraction toward zero, so rising and falling segments both
            // lean to the left value. From {0, 72} to {16, 45}, entry 1 is 72 + (-27 / 16) = 71,
            // where Floor would give 70.
            case Rounding::TowardStart: v = a->value + rise / span; break;
            }
            m[static_cast<std::size_t>(4 * i + channel)] = static_cast<std::uint8_t>(v);
        }
    }
}

Map Lines(Rounding rounding, std::initializer_list<Point> red, std::initializer_list<Point> green,
          std::initializer_list<Point> blue)
{
    // Starting from zeros matters: Channel writes bytes 0 to 2 of an entry, so the fourth stays 0.
    Map m{};
    Channel(m, 0, rounding, red);
    Channel(m, 1, rounding, green);
    Channel(m, 2, rounding, blue);
    return m;
}

Map Grayscale()
{
    Map m{};
    for (int i = 0; i < 256; ++i)
        m[4 * i] = m[4 * i + 1] = m[4 * i + 2] = static_cast<std::uint8_t>(i);
    return m;
}

// Sixteen blocks of sixteen entries, each rising from black to its end colour.
Map Fusion16()
{
    static constexpr std::uint8_t kEnds[16][3] = {
        {0, 31, 31},    {0, 63, 63},    {0, 95, 95},     {0, 127, 127},   {31, 95, 159},   {63, 63, 191},
        {95, 31, 223},  {127, 0, 255},  {159, 191, 31},  {191, 63, 128},  {223, 95, 63},   {255, 127, 3},
        {255, 159, 63}, {255, 191, 127}, {255, 223, 191}, {255, 255, 255}};
    Map m{};
    // Multiplying before dividing by 15 makes j = 15 hit the end colour exactly. In block 4, j = 7
    // is entry 71, and its green is 95 * 7 / 15 = 44.
    for (int block = 0; block < 16; ++block)
        for (int j = 0; j < 16; ++j)
            for (int c = 0; c < 3; ++c)
                m[static_cast<std::size_t>(4 * (16 * block + j) + c)] =
                    static_cast<std::uint8_t>(kEnds[block][c] * j / 15);
    return m;
}

// The grey ramp with a rainbow mark every sixteen entries.
Map Grayrain()
{
    static constexpr std::uint8_t kMarks[15][3] = {
        {175, 0, 255}, {95, 0, 255},   {15, 0, 255},   {0, 64, 255},  {0, 143, 255},
        {0, 223, 255}, {0, 255, 207},  {0, 255, 128},  {0, 255, 47},  {31, 255, 0},
        {111, 255, 0}, {192, 255, 0},  {255, 239, 0},  {255, 159, 0}, {255, 79, 0}};
    Map m = Grayscale();
    // The marks replace entries 16, 32 and so on up to 240; entry 0 stays black.
    for (int k = 0; k < 15; ++k)
        for (int c = 0; c < 3; ++c)
            m[static_cast<std::size_t>(4 * 16 * (k + 1) + c)] = kMarks[k][c];
    return m;
}

// The position in this array is the map number, so the order must agree with kNames in BuiltInName
// and with kGrayscale, which is 7.
const std::array<Map, MCColorMaps::kBuiltInCount>& Maps()
{
    using R = Rounding;
    // A function-local static is initialised on the first call, and the language makes that safe
    // when several threads arrive at once.
    static const std::array<Map, MCColorMaps::kBuiltInCount> maps = [] {
        std::array<Map, MCColorMaps::kBuiltInCount> t = {
            Lines(R::Floor, {{0, 0}, {85, 255}, {255, 255}}, {{0, 0}, {85, 0}, {170, 255}, {255, 255}},
                  {{0, 0}, {170, 0}, {255, 255}}),
            Lines(R::TowardStart,
                  {{0, 72}, {16, 45}, {31, 0}, {65, 1}, {80, 15}, {96, 19}, {111, 31}, {159, 223}, {176, 225},
                   {223, 255}, {240, 169}, {255, 71}},
                  {{0, 192}, {15, 223}, {31, 233}, {47, 127}, {79, 15}, {96, 0}, {160, 1}, {175, 31}, {223, 239},
                   {240, 221}, {255, 191}},
                  {{0, 0}, {31, 255}, {80, 254}, {112, 205}, {144, 124}, {175, 0}, {225, 1}, {240, 11}, {255, 0}}),
            Lines(R::Floor, {{0, 0}, {102, 0}, {152, 250}, {153, 0}, {203, 250}, {204, 0}, {255, 255}},
                  {{0, 0}, {51, 0}, {101, 250}, {102, 0}, {152, 250}, {153, 0}, {204, 0}, {255, 255}},
                  {{0, 0}, {50, 250}, {51, 0}, {204, 0}, {255, 255}}),
            Lines(R::TowardStart, {{0, 32}, {127, 0}, {191, 255}, {255, 255}},
                  {{0, 200}, {60, 20}, {130, 0}, {191, 2}, {255, 255}},
                  {{0, 255}, {63, 255}, {127, 0}, {223, 0}, {255, 255}}),
            Fusion16(),
            Lines(R::Floor, {{0, 0}, {64, 1}, {191, 255}, {255, 255}},
                  {{0, 0}, {63, 127}, {64, 126}, {127, 0}, {255, 255}},
                  {{0, 0}, {127, 255}, {128, 252}, {191, 0}, {255, 255}}),
            Grayrain(),
            Grayscale(),
            Lines(R::Floor, {{0, 0}, {128, 255}, {255, 255}}, {{0, 0}, {128, 0}, {255, 255}},
                  {{0, 0}, {191, 0}, {255, 255}}),
            Lines(R::TowardStart, {{0, 0}, {15, 85}, {31, 0}, {127, 0}, {159, 255}, {217, 255}, {255, 171}},
                  {{0, 0}, {63, 0}, {111, 255}, {159, 255}, {217, 0}, {255, 0}},
                  {{0, 0}, {15, 170}, {31, 85}, {63, 255}, {79, 255}, {95, 170}, {111, 170}, {127, 0}, {143, 85},
                   {159, 0}, {255, 0}}),
            Lines(R::Floor, {{0, 255}, {51, 0}, {153, 0}, {204, 255}, {255, 255}},
                  {{0, 0}, {51, 0}, {102, 255}, {204, 255}, {255, 0}}, {{0, 255}, {102, 255}, {153, 0}, {255, 0}}),
            Lines(R::Ceil, {{0, 0}, {127, 0}, {159, 255}, {255, 255}},
                  {{0, 0}, {31, 0}, {63, 255}, {159, 255}, {185, 152}, {186, 146}, {187, 144}, {191, 128}, {255, 0}},
                  {{0, 8}, {31, 255}, {63, 255}, {89, 152}, {90, 146}, {91, 144}, {127, 0}, {255, 0}}),
        };
        // Flow's green sits at 0 by the middle entry, as its table has it (0.57 on the line).
        t[3][4 * 128 + 1] = 0;
        return t;
    }();
    return maps;
}

// Borrowed, not owned: Get reads through it without a lock, so the vector has to outlive its use
// here. Null means that no store is installed.
const std::vector<MCCustomPalette>* g_store = nullptr;

}  // namespace

// The pointer leads into the static tables, so it stays valid while the program runs and must not
// be freed.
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

// Nothing is written to entries when the result is false, which lets GetOrGray fill the buffer
// afterwards.
bool MCColorMaps::Get(std::int32_t number, std::uint8_t entries[1024])
{
    if (const std::uint8_t* map = BuiltIn(number)) {
        std::memcpy(entries, map, 1024);
        return true;
    }
    // Negative numbers also get past BuiltIn; they have to stop here, before the subtraction below
    // is cast to an unsigned index.
    if (number < kBuiltInCount || !g_store)
        return false;
    // Number 12 is the store's first palette, index 0.
    const std::size_t index = static_cast<std::size_t>(number - kBuiltInCount);
    if (index >= g_store->size())
        return false;
    const MCCustomPalette& p = (*g_store)[index];
    for (int i = 0; i < 256; ++i) {
        // The cast keeps the value modulo 256, so a stored 300 becomes 44.
        entries[4 * i] = static_cast<std::uint8_t>(p.red[i]);
        entries[4 * i + 1] = static_cast<std::uint8_t>(p.green[i]);
        entries[4 * i + 2] = static_cast<std::uint8_t>(p.blue[i]);
        entries[4 * i + 3] = 0;
    }
    return true;
}

// Fills the whole buffer in either case, so callers may pass it uninitialised.
void MCColorMaps::GetOrGray(std::int32_t number, std::uint8_t entries[1024])
{
    if (!Get(number, entries))
        std::memcpy(entries, BuiltIn(kGrayscale), 1024);
}

}  // namespace tavren::imaging
