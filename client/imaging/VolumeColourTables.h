#pragma once
// The colour tables of volume rendering: 65,536 entries, one per voxel value, each holding the
// opacity in its top byte and the colour as &H00BBGGRR in the low three (an entry of 0 is fully
// transparent). The 3D window builds them from its tissue bands, from two thresholds or from
// fixed values; these are the pure rules, so they are tested as tables.

#include <array>
#include <cstdint>
#include <vector>

namespace tavren::client {

constexpr int kColourTableSize = 65536;
using ColourTable = std::vector<std::uint32_t>;

// One tissue band of the 3D window: the values Depth - Space .. Depth + Space (the centre not
// written) take the colour at the opacity.
struct TissueBand {
    bool use = true;
    std::uint32_t colour = 0;  // &H00BBGGRR
    int space = 0;             // half-width, in voxel values
    int depth = 0;             // centre, in voxel values
    int opaque = 0;            // 0 to 255
};

// The four bands at start: "Bone", "Skin", "Vessel", "Bone 2".
std::array<TissueBand, 4> StartBands();
// The band presets "Preset 1" .. "Preset 5" (index 0 to 4) set Space, Depth and Opaque of the
// bands they name; the others, the "Use" boxes and the colours stay. False for another index.
bool ApplyBandPreset(int index, std::array<TissueBand, 4>& bands);

// The band table: bands in order, a later band overwriting an earlier one where they overlap;
// each colour byte raised to at least 1, so no coloured entry reads as transparent black.
ColourTable BandTable(const std::array<TissueBand, 4>& bands);

// The threshold table: Skin colour at opacity &H33 strictly between `low` and `high`, grey at
// opacity &HEE strictly between `high` and 60000.
ColourTable ThresholdTable(double low, double high);

// "Bone": grey at opacity &HEE for 1400 < v < 60000.
ColourTable BoneTable();

// The table a new rendering starts with: 600 < v < 1600 faint Skin, 1600 < v < 2800 opaque grey.
ColourTable RenderingStartTable();

// The non-zero runs of a table as (first, last, entry), for tools and tests.
struct ColourRun {
    int first = 0;
    int last = 0;
    std::uint32_t entry = 0;
};
std::vector<ColourRun> ColourRuns(const ColourTable& table);

}  // namespace tavren::client
