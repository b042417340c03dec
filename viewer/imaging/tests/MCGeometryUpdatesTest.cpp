#include "viewer/imaging/MCGeometryUpdates.h"
#include "viewer/imaging/tests/DataSetFixtures.h"
#include "viewer/imaging/tests/PythonCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavren::imaging {
namespace {

using testing::PutRaw;
using testing::Text;
using testing::U16;

TEST(MCGeometryUpdates, OrientationTurns)
{
    using Update = void (*)(MCDicom&, MCDicomTag*&, MCDicomTag*&);
    struct Case {
        Update update;
        const char* patient;
        const char* expected;
    };
    const Case cases[] = {
        {RotateOrientationLeft, "L\\F ", "F\\R "},   {RotateOrientationRight, "L\\F ", "H\\L "},
        {RotateOrientation180, "L\\F ", "R\\H "},    {FlipOrientationHorizontal, "L\\F ", "R\\F "},
        {FlipOrientationVertical, "L\\F ", "L\\H "}, {RotateOrientationLeft, "LP\\FH ", "HF\\AR "},
        {RotateOrientationRight, "LP/FH ", "FH/PL "}, {FlipOrientationVertical, "L ", "L "},
    };
    for (const Case& c : cases) {
        MCDicom ds;
        PutRaw(ds, 0x0020, 0x0020, "CS", c.patient);
        MCDicomTag* patient = reinterpret_cast<MCDicomTag*>(1);
        MCDicomTag* image = reinterpret_cast<MCDicomTag*>(1);
        c.update(ds, patient, image);
        EXPECT_EQ(Text(ds, 0x0020, 0x0020), c.expected) << c.patient;
        EXPECT_EQ(patient, ds.FindTag(0x0020, 0x0020));
        EXPECT_EQ(image, nullptr);  // no Image Orientation to update
    }

    MCDicom ds;
    PutRaw(ds, 0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0 ");
    MCDicomTag *patient, *image;
    RotateOrientationLeft(ds, patient, image);
    EXPECT_EQ(patient, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Text(ds, 0x0020, 0x0037), "0.000000\\1.000000\\0.000000\\-1.000000\\-0.000000\\-0.000000");
    FlipOrientationHorizontal(ds, patient, image);
    EXPECT_EQ(Text(ds, 0x0020, 0x0037), "-0.000000\\-1.000000\\-0.000000\\-1.000000\\-0.000000\\-0.000000 ");
}

void AddOverlay(MCDicom& ds, std::uint16_t group, std::uint16_t rows, std::uint16_t cols, const std::string& data)
{
    PutRaw(ds, group, 0x0010, "US", U16(rows));
    PutRaw(ds, group, 0x0011, "US", U16(cols));
    PutRaw(ds, group, 0x0040, "CS", "G ");
    PutRaw(ds, group, 0x3000, "OW", data);
}

TEST(MCGeometryUpdates, OverlayPlanes)
{
    // 2 rows x 4 columns: top row 1000, bottom row 0001 (bit order: first pixel lowest).
    MCDicom ds;
    AddOverlay(ds, 0x6000, 2, 4, std::string{char(0x81), 0});
    RotateOverlaysRight(ds);
    EXPECT_EQ(ds.FindTag(0x6000, 0x0010)->GetUnsigned(), 4);
    EXPECT_EQ(ds.FindTag(0x6000, 0x0011)->GetUnsigned(), 2);
    ASSERT_EQ(ds.FindTag(0x6000, 0x3000)->value.size(), 2u);
    // Turned clockwise (4 rows x 2 columns): top right set, bottom left set.
    EXPECT_EQ(ds.FindTag(0x6000, 0x3000)->value[0], 0x42);

    MCDicom big;
    AddOverlay(big, 0x6000, 512, 512, std::string(512 * 512 / 8, char(0xFF)));
    ResizeOverlays(big, 256, 200);
    EXPECT_EQ(big.FindTag(0x6000, 0x0010)->GetUnsigned(), 200);
    EXPECT_EQ(big.FindTag(0x6000, 0x0011)->GetUnsigned(), 256);
    EXPECT_EQ(big.FindTag(0x6000, 0x3000)->value.size(), 6400u);
    EXPECT_EQ(big.FindTag(0x6000, 0x3000)->value[6399], 0xFF);

    // Groups 6000 and 6004 without 6002: only 6000 changes.
    MCDicom gap;
    AddOverlay(gap, 0x6000, 1, 8, std::string{1, 0});
    AddOverlay(gap, 0x6004, 1, 8, std::string{1, 0});
    FlipOverlaysHorizontal(gap);
    EXPECT_EQ(gap.FindTag(0x6000, 0x3000)->value[0], 0x80);
    EXPECT_EQ(gap.FindTag(0x6004, 0x3000)->value[0], 0x01);

    // Overlay Data shorter than the plane: missing bits are clear. The odd
    // new length is padded to even by the data set.
    MCDicom shortData;
    AddOverlay(shortData, 0x6000, 4, 8, std::string{0, char(0xFF)});
    CropOverlays(shortData, 0, 1, 7, 3);
    EXPECT_EQ(shortData.FindTag(0x6000, 0x0010)->GetUnsigned(), 3);
    EXPECT_EQ(shortData.FindTag(0x6000, 0x0011)->GetUnsigned(), 8);
    EXPECT_EQ(shortData.FindTag(0x6000, 0x3000)->value, (std::vector<std::uint8_t>{0xFF, 0, 0, 0}));
}

TEST(MCGeometryUpdates, CalibrationKeepsNumberForm)
{
    MCDicom ds;
    PutRaw(ds, 0x0028, 0x0030, "DS", "3.5e-01\\3.5e-01 ");
    SetPixelSpacing(ds, 0.35, 0.35);
    EXPECT_EQ(Text(ds, 0x0028, 0x0030), "3.500000e-01\\3.500000e-01 ");
    PutRaw(ds, 0x0028, 0x0030, "DS", "0.35\\0.35 ");
    SetPixelSpacing(ds, 0.35, 0.35);
    EXPECT_EQ(Text(ds, 0x0028, 0x0030), "0.350000\\0.350000 ");
    SetSliceThickness(ds, 2.5);
    EXPECT_EQ(Text(ds, 0x0018, 0x0050), "2.500000");
}

// Every road that cuts, pads, turns, flips or resizes (the viewer's commands as saved, Undo and
// Redo among them, and `zvtool edit`): each pixel written lies where its source pixel did by the
// saved Image Position, Image Orientation and Pixel Spacing, Patient Orientation names the same
// directions, and each pixel keeps its physical values in its ultrasound region; a region left
// outside the image is gone, and a turn by an angle removes them. The saved position stayed where
// the first pixel had been, a turn kept it at the old corner, a turn by an angle changed nothing,
// and the regions kept their old coordinates and deltas.
TEST(MCGeometryUpdates, SavedGeometryFollowsThePixelsOnEveryRoad)
{
    testing::RunPythonCheck("tools/zvtool/check_geometry.py", "pydicom, numpy", "geometry-check");
}

}  // namespace
}  // namespace tavren::imaging
