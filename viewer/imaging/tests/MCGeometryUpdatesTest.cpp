#include "viewer/imaging/MCGeometryUpdates.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/tests/DataSetFixtures.h"
#include "viewer/imaging/tests/PythonCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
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

// The patient point of pixel position (column, row) by the data set's position, orientation and
// spacing.
std::array<double, 3> PatientPoint(const MCDicom& ds, double column, double row)
{
    double o[6], rowSpacing = 0, columnSpacing = 0;
    std::array<double, 3> p{};
    EXPECT_TRUE(ds.GetImageOrientation(o[0], o[1], o[2], o[3], o[4], o[5]));
    EXPECT_TRUE(ds.GetPixelSpacing(rowSpacing, columnSpacing));
    std::sscanf(Text(ds, 0x0020, 0x0032).c_str(), "%lf\\%lf\\%lf", &p[0], &p[1], &p[2]);
    for (int k = 0; k < 3; ++k)
        p[k] += column * columnSpacing * o[k] + row * rowSpacing * o[3 + k];
    return p;
}

// A turn by an angle, of pixels made square first where they were not: every old pixel lies where
// it did by the elements written, within half a new pixel's shear over the image where the square
// pixels are square only to whole pixel counts.
TEST(MCGeometryUpdates, ATurnByAnAngleOfSquaredPixelsKeepsEveryPixelWhereItWas)
{
    struct Case {
        const char* spacing;
        std::int32_t columns, rows, direction, method;
        double angle, tolerance;
        const char* squareSpacing;  // written after; "" not checked
    };
    const Case cases[] = {
        {"0.5\\0.25", 40, 30, 0, 0, 30, 1e-6, "0.250000\\0.250000 "},
        {"0.25\\0.5", 40, 30, 1, 1, 60, 1e-6, "0.250000\\0.250000 "},
        {"0.5\\0.3", 40, 31, 0, 2, 17.5, 0.5 * 0.3, ""},
        {"0.4\\0.4", 40, 30, 1, 2, 45, 1e-6, ""},
    };
    for (const Case& c : cases) {
        MCDicom ds;
        PutRaw(ds, 0x0020, 0x0032, "DS", "-12.5\\30.25\\7.75 ");
        PutRaw(ds, 0x0020, 0x0037, "DS", "0.8660254\\0.5\\0\\-0.4698463\\0.8137977\\0.3420201 ");
        PutRaw(ds, 0x0020, 0x0020, "CS", "L\\P ");
        PutRaw(ds, 0x0028, 0x0030, "DS", std::string(c.spacing) + (std::string(c.spacing).size() % 2 ? " " : ""));
        MCDicom before;
        before.CopyConstruct(&ds);
        double rowSpacing = 0, columnSpacing = 0;
        ASSERT_TRUE(ds.GetPixelSpacing(rowSpacing, columnSpacing));
        PixelGridChange grid = PixelGridChange::Rotate(c.columns, c.rows, c.direction, c.angle, c.method);
        if (rowSpacing != columnSpacing) {
            const PixelGridChange square = PixelGridChange::SquarePixels(c.columns, c.rows, rowSpacing, columnSpacing);
            grid = square.Then(
                PixelGridChange::Rotate(square.newColumns, square.newRows, c.direction, c.angle, c.method));
        }
        FollowPixelGrid(ds, grid);
        if (*c.squareSpacing)
            EXPECT_EQ(Text(ds, 0x0028, 0x0030), c.squareSpacing) << c.spacing;
        double worst = 0;
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {c.columns - 1.0, 0.0}, {0.0, c.rows - 1.0}, {17.0, 11.0},
                                   {c.columns - 1.0, c.rows - 1.0}}) {
            double column = 0, row = 0;
            ASSERT_TRUE(grid.ToNew(x, y, column, row));
            const auto was = PatientPoint(before, x, y), now = PatientPoint(ds, column, row);
            worst = std::max(worst, std::hypot(now[0] - was[0], now[1] - was[1], now[2] - was[2]));
        }
        EXPECT_LE(worst, c.tolerance) << c.spacing << " turned " << c.angle;
    }
}

// The turned and squared grids say where the bitmap's own turn and resize put the pixels: the
// weighted middle of a bright spot.
TEST(MCGeometryUpdates, TheGridsLieWhereTheBitmapPutsThePixels)
{
    const auto middle = [](const MCBitmap& b, double& x, double& y) {
        double sum = 0;
        x = y = 0;
        const auto* bits = reinterpret_cast<const std::uint16_t*>(b.GetBits());
        for (std::int32_t j = 0; j < b.GetHeight(); ++j)
            for (std::int32_t i = 0; i < b.GetWidth(); ++i) {
                const double v = bits[static_cast<std::size_t>(j) * b.GetWidth() + i];
                sum += v;
                x += v * i;
                y += v * j;
            }
        x /= sum;
        y /= sum;
    };
    // A bright square of four pixels, its middle at (9.5, 7.5).
    std::vector<std::uint16_t> pixels(24 * 20, 0);
    for (const int at : {7 * 24 + 9, 7 * 24 + 10, 8 * 24 + 9, 8 * 24 + 10})
        pixels[at] = 1000;
    const MCBitmap source = MCBitmap::CreateFromPixels(pixels.data(), 16, 24, 20, false, 500, 1000);
    struct Case {
        int direction, method;
        double tolerance;
    };
    for (const Case& c : {Case{0, 0, 0.71}, Case{1, 0, 0.71}, Case{0, 1, 0.2}, Case{1, 2, 0.2}}) {
        MCBitmap turned(source);
        ASSERT_TRUE(turned.RotateByAngle(c.direction, c.method, 0, 30));
        double x, y, column, row;
        middle(turned, x, y);
        ASSERT_TRUE(PixelGridChange::Rotate(24, 20, c.direction, 30, c.method).ToNew(9.5, 7.5, column, row));
        EXPECT_LE(std::hypot(x - column, y - row), c.tolerance) << "method " << c.method;
    }
    MCBitmap squared(source);
    ASSERT_TRUE(squared.Resize(24, 40, 1));
    double x, y, column, row;
    middle(squared, x, y);
    const PixelGridChange square = PixelGridChange::SquarePixels(24, 20, 0.5, 0.25);
    ASSERT_EQ(square.newRows, 40);
    ASSERT_TRUE(square.ToNew(9.5, 7.5, column, row));
    EXPECT_NEAR(x, column, 1e-9);
    EXPECT_NEAR(y, row, 1e-9);
    // Image Size: the resize puts its first new pixel on the first old one, and so does the grid
    // (a grid of the same extent put the square half a new pixel off across).
    MCBitmap resized(source);
    ASSERT_TRUE(resized.Resize(48, 30, 1));
    middle(resized, x, y);
    ASSERT_TRUE(PixelGridChange::Resample(24, 20, 48, 30).ToNew(9.5, 7.5, column, row));
    EXPECT_NEAR(x, column, 0.1);
    EXPECT_NEAR(y, row, 0.1);
}

// An enhanced image's functional groups item holding Pixel Measures with `spacing`.
std::unique_ptr<MCDicomTag> MeasuresItem(const std::string& spacing)
{
    auto value = std::make_unique<MCDicomTag>(0x0028, 0x0030);
    value->SetOwnVR("DS");
    value->SetValueBytes(spacing.data(), static_cast<std::uint32_t>(spacing.size()));
    auto measures = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    measures->children.push_back(std::move(value));
    auto sequence = std::make_unique<MCDicomTag>(0x0028, 0x9110);
    sequence->children.push_back(std::move(measures));
    auto item = std::make_unique<MCDicomTag>(0xFFFE, 0xE000);
    item->children.push_back(std::move(sequence));
    return item;
}

TEST(MCGeometryUpdates, TheSpacingThatSizesThePixels)
{
    struct Case {
        const char* pixel;                                  // Pixel Spacing, "" for none
        std::vector<const char*> shared, perFrame;          // Pixel Measures
        const char* imager;                                 // Imager Pixel Spacing
        bool given, uniform;
        double row, column;
    };
    const Case cases[] = {
        {"0.5\\0.25", {}, {}, "0.8\\0.8 ", true, true, 0.5, 0.25},
        {"", {"0.4\\0.2 "}, {"0.9\\0.9 "}, "", true, true, 0.4, 0.2},
        {"", {}, {"0.4\\0.2 ", "0.4\\0.2 "}, "", true, true, 0.4, 0.2},
        {"", {}, {"0.4\\0.2 ", "0.3\\0.2 "}, "", true, false, 0.4, 0.2},
        {"", {}, {}, "0.15\\0.15 ", true, true, 0.15, 0.15},
        {"", {}, {}, "", false, true, 0, 0},
    };
    for (const Case& c : cases) {
        MCDicom ds;
        if (*c.pixel)
            PutRaw(ds, 0x0028, 0x0030, "DS", c.pixel);
        if (*c.imager)
            PutRaw(ds, 0x0018, 0x1164, "DS", c.imager);
        for (const auto& [element, values] : {std::pair{std::uint16_t{0x9229}, c.shared}, {std::uint16_t{0x9230}, c.perFrame}}) {
            if (values.empty())
                continue;
            MCDicomTag groups(0x5200, element);
            groups.SetOwnVR("SQ");
            for (const char* v : values)
                groups.children.push_back(MeasuresItem(v));
            ds.SetTag(&groups);
        }
        const GridSpacing found = FindGridSpacing(ds);
        EXPECT_EQ(found.given, c.given) << c.pixel << c.imager;
        EXPECT_EQ(found.uniform, c.uniform) << c.pixel << c.imager;
        EXPECT_DOUBLE_EQ(found.row, c.row) << c.pixel << c.imager;
        EXPECT_DOUBLE_EQ(found.column, c.column) << c.pixel << c.imager;
    }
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
