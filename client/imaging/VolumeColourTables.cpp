/*
 * Builds the tables that turn a voxel value into opacity and colour for volume rendering, and
 * lists what a table holds. Band settings start from StartBands, may be changed by ApplyBandPreset
 * and become a table in BandTable; the other builders fill fixed or given ranges through
 * FillBetween. Each builder starts from a table of zeros, so a value that no range covers stays
 * transparent.
 */
#include "client/imaging/VolumeColourTables.h"

#include <algorithm>

namespace tavren::client {

namespace {

constexpr std::uint32_t kSkinEntry = 0x337080A0;
constexpr std::uint32_t kGreyEntry = 0xEE808080;
constexpr int kThresholdTop = 60000;

void FillBetween(ColourTable& table, double low, double high, std::uint32_t entry)
{
    // Strictly between: the bounds themselves stay as they are.
    for (int v = 0; v < kColourTableSize; ++v)
        if (low < v && v < high)
            table[static_cast<std::size_t>(v)] = entry;
}

// A preset's values per band; -1 leaves the band's value.
struct BandPreset {
    int space[4], depth[4], opaque[4];
};
// One row per preset, one column per band: the first row gives band 0 space 300, depth 1500 and
// opacity 255, so it reaches from 1200 to 1800.
constexpr BandPreset kBandPresets[5] = {
    {{300, 400, -1, -1}, {1500, 1000, -1, -1}, {255, 255, -1, -1}},
    {{670, 400, -1, -1}, {2200, 1000, -1, -1}, {255, 15, -1, -1}},
    {{670, 400, -1, -1}, {2200, 1000, -1, -1}, {255, 0, -1, -1}},
    {{670, 0, 20, 0}, {1500, 200, 600, 1000}, {0, 50, 50, 50}},
    {{199, 299, 299, 400}, {1500, 600, 1200, 2200}, {255, 100, 1, 255}},
};

}  // namespace

std::array<TissueBand, 4> StartBands()
{
    return {{{true, 0x00516C9A, 600, 1500, 255},
             {true, 0x007080A0, 200, 200, 10},
             {true, 0x000000C0, 200, 600, 10},
             {true, 0x009DB4C9, 100, 1000, 10}}};
}

bool ApplyBandPreset(int index, std::array<TissueBand, 4>& bands)
{
    if (index < 0 || index >= 5)
        return false;
    const BandPreset& p = kBandPresets[index];
    for (std::size_t i = 0; i < 4; ++i) {
        if (p.space[i] >= 0)
            bands[i].space = p.space[i];
        if (p.depth[i] >= 0)
            bands[i].depth = p.depth[i];
        if (p.opaque[i] >= 0)
            bands[i].opaque = p.opaque[i];
    }
    return true;
}

ColourTable BandTable(const std::array<TissueBand, 4>& bands)
{
    ColourTable table(kColourTableSize, 0);
    for (const TissueBand& band : bands) {
        if (!band.use)
            continue;
        std::uint32_t colour = 0;
        // A byte of 0 becomes 1: 0x000000C0 at opacity 10 gives the entry 0x0A0101C0.
        for (int shift = 0; shift < 24; shift += 8)
            colour |= std::max<std::uint32_t>(1, (band.colour >> shift) & 0xFF) << shift;
        const std::uint32_t entry = (static_cast<std::uint32_t>(std::clamp(band.opaque, 0, 255)) << 24) | colour;
        // Starting at 1 leaves the centre as earlier bands left it; the tests keep a band that
        // reaches past either end inside the table.
        for (int k = 1; k <= band.space; ++k) {
            if (band.depth + k < 65535 && band.depth + k >= 0)
                table[static_cast<std::size_t>(band.depth + k)] = entry;
            if (band.depth - k > 0 && band.depth - k < kColourTableSize)
                table[static_cast<std::size_t>(band.depth - k)] = entry;
        }
    }
    return table;
}

ColourTable ThresholdTable(double low, double high)
{
    ColourTable table(kColourTableSize, 0);
    FillBetween(table, low, high, kSkinEntry);
    // With low 500 and high 1500, values 501 to 1499 get the first entry and 1501 to 59999 the
    // second; 1500 itself stays transparent.
    FillBetween(table, high, kThresholdTop, kGreyEntry);
    return table;
}

ColourTable BoneTable()
{
    ColourTable table(kColourTableSize, 0);
    FillBetween(table, 1400, kThresholdTop, kGreyEntry);
    return table;
}

ColourTable RenderingStartTable()
{
    ColourTable table(kColourTableSize, 0);
    FillBetween(table, 600, 1600, 0x157080A0);
    FillBetween(table, 1600, 2800, 0xFF707070);
    return table;
}

std::vector<ColourRun> ColourRuns(const ColourTable& table)
{
    std::vector<ColourRun> runs;
    const int n = static_cast<int>(table.size());
    for (int v = 0; v < n;) {
        const std::uint32_t entry = table[static_cast<std::size_t>(v)];
        int end = v;
        // A run ends where the entry changes, so a table 0, 5, 5, 7 gives (1, 2, 5) and (3, 3, 7).
        while (end + 1 < n && table[static_cast<std::size_t>(end + 1)] == entry)
            ++end;
        if (entry != 0)
            runs.push_back({v, end, entry});
        v = end + 1;
    }
    return runs;
}

}  // namespace tavren::client
