// The volume engine on synthetic volumes: reformats against the known slices, an oblique plane
// against an analytic ramp, projections against the maximum along the axis, a rendering of a
// one-band cube, cuts, resets, and the series that give no volume.
#include "client/imaging/DicomVolume.h"
#include "client/imaging/DicomLabel.h"
#include "client/imaging/VolumeColourTables.h"
#include "client/imaging/VolumeView.h"
#include "client/imaging/tests/ImagingFixtures.h"

#include "platform/testing/TestSupport.h"
#include "viewer/imaging/tests/PythonCheck.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavren::client {
namespace {

// Builds small voxel grids with known values, takes pictures of them through VolumeView, and
// compares each picture with values worked out separately in the test. Phantom supplies both the
// voxels and the expected pixels, so a reformat or projection is checked against the function that
// filled the volume. Tests set the mode, turns or cuts on the view an image holds, then render and
// read pixels by row and column. The phantom volume is built once and shared, while cut and
// rendering tests build their own. The series tests write DICOM fixtures to a temporary folder and
// load them back; the memory limit is set through a static call and has to be put back.
constexpr int kN = 256;

// Spheres and slabs of known values over a background that differs from voxel to voxel, so a
// picture taken from the wrong place shows.
std::uint16_t Phantom(int x, int y, int z)
{
    // Squared distances in whole numbers put the surface inside: with radius 30, (158, 100, 150)
    // counts, since 30 * 30 = 900.
    auto inSphere = [&](int cx, int cy, int cz, int r) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r;
    };
    // The first match wins, so order matters where shapes cross: (205, 0, 50) lies in both slabs
    // and gets 1000 from the z slab, not 1500.
    if (inSphere(128, 100, 150, 30))
        return 2000;
    if (inSphere(60, 180, 90, 20))
        return 3000;
    if (z >= 40 && z < 60)
        return 1000;
    if (x >= 200 && x < 210)
        return 1500;
    // The background runs from 10 to 260, below every shape, so a projection through a shape must
    // show the shape. One step along x, y or z changes the value, as from 10 at (0, 0, 0) to 17 at
    // (1, 0, 0), which makes a picture one voxel off fail.
    return static_cast<std::uint16_t>(10 + (x * 7 + y * 13 + z * 29) % 251);
}

// Fills an n * n * n volume with spacing 1 from a function of the voxel position. On failure it
// records the error and returns null, because ASSERT needs a function that returns void; callers
// get the null.
std::shared_ptr<DicomVolume> MakeVolume(const std::function<std::uint16_t(int, int, int)>& value, int n = kN)
{
    // The cast comes first so that the whole product is computed as size_t rather than int.
    std::vector<std::uint16_t> voxels(static_cast<std::size_t>(n) * n * n);
    std::size_t i = 0;
    // x runs fastest and z slowest, so voxel (x, y, z) lands at (z * n + y) * n + x. Another loop
    // order would mirror or transpose the volume.
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                voxels[i++] = value(x, y, z);
    std::string error;
    auto volume = DicomVolume::FromVoxels(n, n, n, {1, 1, 1}, std::move(voxels), &error);
    EXPECT_TRUE(volume) << error;
    return volume;
}

const std::shared_ptr<DicomVolume>& PhantomVolume()
{
    // A static local is filled on first use only, which spares later tests some 16.8 million calls
    // of Phantom. Since tests share it, one that alters voxels needs a volume of its own.
    static const std::shared_ptr<DicomVolume> volume = MakeVolume(Phantom);
    return volume;
}

// Asks the view directly for its values, before any display mapping. The result is row by row, so
// pixel (i, j) is at j * width + i.
std::vector<std::uint16_t> Grey(const DicomImage& image)
{
    std::vector<std::uint16_t> out;
    image.View3D()->RenderGrey(out);
    return out;
}

std::array<int, 3> Rgb(const std::vector<std::uint8_t>& rgb, int width, int x, int y)
{
    // Three bytes to a pixel: in a picture 4 wide, pixel (2, 1) starts at (1 * 4 + 2) * 3 = 18.
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// ---- Colour tables ----

TEST(VolumeColourTables, BandRule)
{
    std::array<TissueBand, 4> bands{};
    // The fields are used, colour, space, depth and opacity. Space 2 around depth 600 covers 598
    // to 602, leaving out 600 itself.
    bands[0] = {true, 0x000000C0, 2, 600, 255};  // Vessel at full opacity
    ColourTable t = BandTable(bands);
    // Opacity 255 becomes the top byte FF, and colour bytes that are zero are stored as 01, so
    // 0000C0 reads 0101C0.
    EXPECT_EQ(t[601], 0xFF0101C0u);
    EXPECT_EQ(t[602], 0xFF0101C0u);
    EXPECT_EQ(t[599], 0xFF0101C0u);
    EXPECT_EQ(t[598], 0xFF0101C0u);
    EXPECT_EQ(t[600], 0u) << "the centre is not written";
    EXPECT_EQ(t[603], 0u);
    EXPECT_EQ(t[597], 0u);

    struct Case {
        const char* what;
        TissueBand first, second;
        std::vector<std::pair<int, std::uint32_t>> entries;
        // Expected number of unbroken stretches of equal entries that are not zero.
        std::size_t runs;
    };
    // In the overlap case the first band writes 900 to 2100 and the second 800 to 1200, each
    // without its centre. Entry 1000 therefore keeps the first band's colour, and the runs are
    // 800-999, 1000, 1001-1200, 1201-1499 and 1501-2100: five. With opacity 0 the entries are
    // still not zero, so they count as runs although nothing shows.
    const std::vector<Case> cases = {
        {"Space 0 writes nothing", {true, 0x00516C9A, 0, 1500, 255}, {false, 0, 0, 0, 0}, {{1500, 0u}}, 0},
        {"Depth 0 writes only upwards", {true, 0x00516C9A, 3, 0, 255}, {false, 0, 0, 0, 0},
         {{0, 0u}, {1, 0xFF516C9Au}, {3, 0xFF516C9Au}, {4, 0u}}, 1},
        {"the later band wins an overlap", {true, 0x00516C9A, 600, 1500, 255}, {true, 0x007080A0, 200, 1000, 10},
         {{1100, 0x0A7080A0u}, {1200, 0x0A7080A0u}, {1201, 0xFF516C9Au}, {999, 0x0A7080A0u}, {901, 0x0A7080A0u},
          {800, 0x0A7080A0u}, {799, 0u}, {1000, 0xFF516C9Au}, {2100, 0xFF516C9Au}}, 5},
        {"opacity 0 keeps the colour", {true, 0x00516C9A, 1, 1500, 0}, {false, 0, 0, 0, 0},
         {{1501, 0x00516C9Au}, {1499, 0x00516C9Au}}, 2},
        {"unused bands write nothing", {false, 0x00516C9A, 600, 1500, 255}, {false, 0, 0, 0, 0}, {{1500 + 5, 0u}}, 0},
        {"the top stays below 65535", {true, 0x00FFFFFF, 10, 65530, 255}, {false, 0, 0, 0, 0},
         {{65534, 0xFFFFFFFFu}, {65535, 0u}}, 2},
    };
    for (const Case& c : cases) {
        // Fresh bands for each case, so the last two stay unused and nothing carries over from the
        // case before.
        std::array<TissueBand, 4> b{};
        b[0] = c.first;
        b[1] = c.second;
        const ColourTable table = BandTable(b);
        for (const auto& [value, entry] : c.entries)
            EXPECT_EQ(table[static_cast<std::size_t>(value)], entry) << c.what << " at " << value;
        EXPECT_EQ(ColourRuns(table).size(), c.runs) << c.what;
    }

    // Presets set the sliders they name: Preset 4 leaves the Bone band at opacity 0, coloured.
    std::array<TissueBand, 4> start = StartBands();
    // The index counts from 0, so 3 is Preset 4, and 5 is refused below. The preset changes the
    // array in place, which is why StartBands is called again before each one.
    ASSERT_TRUE(ApplyBandPreset(3, start));
    t = BandTable(start);
    EXPECT_EQ(t[1501], 0x00516C9Au);
    EXPECT_EQ(t[830], 0x00516C9Au);
    EXPECT_EQ(t[829], 0u);
    // The top byte 32 is opacity 50 in hexadecimal.
    EXPECT_EQ(t[601], 0x320101C0u);
    EXPECT_EQ(start[1].space, 0);
    start = StartBands();
    ASSERT_TRUE(ApplyBandPreset(4, start));
    EXPECT_EQ(start[3].space, 400);
    EXPECT_EQ(start[3].depth, 2200);
    EXPECT_EQ(start[2].opaque, 1);
    EXPECT_FALSE(ApplyBandPreset(5, start));
    start = StartBands();
    ApplyBandPreset(0, start);
    EXPECT_EQ(start[2].space, 200) << "bands a preset does not name keep their values";
}

TEST(VolumeColourTables, ThresholdBoneAndStartTables)
{
    struct Run {
        int first, last;
        std::uint32_t entry;
    };
    struct Case {
        const char* what;
        ColourTable table;
        std::vector<Run> runs;
    };
    // Both thresholds are exclusive: 300/1400 gives 301-1399 and then 1401-59999, with 1400 itself
    // empty. With the lower threshold above the upper one the first range vanishes, and with both
    // 0 the second starts at 1.
    const std::vector<Case> cases = {
        {"Skin 300/1400", ThresholdTable(300, 1400), {{301, 1399, 0x337080A0}, {1401, 59999, 0xEE808080}}},
        {"txtL above txtH", ThresholdTable(2000, 1400), {{1401, 59999, 0xEE808080}}},
        {"both 0", ThresholdTable(0, 0), {{1, 59999, 0xEE808080}}},
        {"Bone", BoneTable(), {{1401, 59999, 0xEE808080}}},
        {"VR start", RenderingStartTable(), {{601, 1599, 0x157080A0}, {1601, 2799, 0xFF707070}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.table.size(), static_cast<std::size_t>(kColourTableSize)) << c.what;
        const std::vector<ColourRun> runs = ColourRuns(c.table);
        // The counts must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, c.runs[i].first) << c.what;
            EXPECT_EQ(runs[i].last, c.runs[i].last) << c.what;
            EXPECT_EQ(runs[i].entry, c.runs[i].entry) << c.what;
        }
    }
}

// ---- Reformatting ----

TEST(VolumeView, StandardReformatsAreTheKnownSlices)
{
    auto image = VolumeView::MakeImage(PhantomVolume(), VolumeView::Reformatted);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->View3DKind(), VolumeView::Reformatted);
    EXPECT_EQ(image->Width(), kN);
    EXPECT_EQ(image->Height(), kN);
    // The image holds the view, so this reference is good only while the image lives.
    VolumeView& view = *image->View3D();
    struct Case {
        int mode;
        double move;
        std::function<std::uint16_t(int, int)> expected;
    };
    // Coronal and sagittal pictures have the highest z in their top row, hence kN - 1 - j. The
    // moves also fix the direction of the normal: -3 in axial goes from z 128 to 125, while +28 in
    // sagittal goes from x 128 down to 100.
    const std::vector<Case> cases = {
        {VolumeView::Axial, 0, [](int i, int j) { return Phantom(i, j, 128); }},
        {VolumeView::Axial, -3, [](int i, int j) { return Phantom(i, j, 125); }},
        {VolumeView::Coronal, 0, [](int i, int j) { return Phantom(i, 128, kN - 1 - j); }},
        {VolumeView::Sagittal, 0, [](int i, int j) { return Phantom(128, i, kN - 1 - j); }},
        {VolumeView::Sagittal, 28, [](int i, int j) { return Phantom(100, i, kN - 1 - j); }},
    };
    for (const Case& c : cases) {
        // Setting the mode has to bring the plane back to the middle; otherwise the axial move of
        // -3 would still apply to the cases after it.
        view.SetViewMode(c.mode);
        if (c.move)
            view.Move(0, 0, c.move);
        const std::vector<std::uint16_t> picture = Grey(*image);
        // Mismatches are counted so that a wrong plane gives one message instead of up to 65536.
        int wrong = 0;
        for (int j = 0; j < kN; ++j)
            for (int i = 0; i < kN; ++i)
                wrong += picture[static_cast<std::size_t>(j) * kN + i] != c.expected(i, j);
        EXPECT_EQ(wrong, 0) << "mode " << c.mode << " moved " << c.move;
    }
    // The image shows what the view renders, and reads its values back.
    view.SetViewMode(VolumeView::Coronal);
    double value = 0;
    // The plane is y 128, so this point is 28 from the sphere's centre in y and 1 in z: 784 + 1 =
    // 785, within 900.
    ASSERT_TRUE(image->ModalityValue(128, 106, value));  // z 149: the first sphere
    EXPECT_EQ(value, 2000);
    // The mode was changed just before, so reading a value must have brought the picture up to
    // date.
    EXPECT_FALSE(view.Stale());
    EXPECT_FALSE(image->DisplayedImage().isNull());
}

TEST(VolumeView, ObliquePlaneMatchesTheRamp)
{
    // Trilinear interpolation reproduces a linear function exactly, so any plane can be checked by
    // formula and only rounding is left. The largest value, 1000 + 10 * 127 = 2270, fits in 16
    // bits.
    auto ramp = [](double x, double y, double z) { return 1000 + 3 * x + 2 * y + 5 * z; };
    auto volume = MakeVolume([&](int x, int y, int z) { return static_cast<std::uint16_t>(ramp(x, y, z)); }, 128);
    auto image = VolumeView::MakeImage(volume, VolumeView::Reformatted);
    ASSERT_TRUE(image);
    VolumeView& view = *image->View3D();
    const double theta = 0.3;
    view.Rotate(theta, 0, 1, 0);
    view.Rotate(0.2, -1, 0, 0);
    // The half step keeps the plane off the voxel grid, so the values really are interpolated.
    view.Move(0, 0, 4.5);
    // A turn about the picture's vertical axis swings its right edge into the normal.
    VolumeView check = view;
    check.ResetView(VolumeView::Axial);
    check.Rotate(theta, 0, 1, 0);
    // Turned by theta about the vertical, the right-hand direction (1, 0, 0) becomes (cos, 0,
    // sin); the sign of the last part is left open.
    const Vector3 right = check.PatientRight();
    EXPECT_NEAR(right[0], std::cos(theta), 1e-9);
    EXPECT_NEAR(right[1], 0, 1e-9);
    EXPECT_NEAR(std::abs(right[2]), std::sin(theta), 1e-9);

    const std::vector<std::uint16_t> picture = Grey(*image);
    int inside = 0, wrong = 0;
    for (int j = 0; j < view.Height(); ++j)
        for (int i = 0; i < view.Width(); ++i) {
            // With spacing 1, patient positions equal voxel indices, and 127 is the last voxel
            // centre with data on both sides of the interpolation.
            const Vector3 p = view.PatientPosition(i, j);
            const bool in = p[0] >= 0 && p[1] >= 0 && p[2] >= 0 && p[0] <= 127 && p[1] <= 127 && p[2] <= 127;
            const double got = picture[static_cast<std::size_t>(j) * view.Width() + i];
            if (!in)
                continue;
            ++inside;
            wrong += std::abs(got - ramp(p[0], p[1], p[2])) > 1;
        }
    // Without this the test would pass if hardly any pixel fell inside the volume and nothing was
    // compared.
    EXPECT_GT(inside, 128 * 128 / 2);
    EXPECT_EQ(wrong, 0);
}

TEST(VolumeView, ReferenceLinesOfTheTwoReformats)
{
    auto a = VolumeView::MakeImage(PhantomVolume(), VolumeView::Reformatted);
    auto b = VolumeView::MakeImage(PhantomVolume(), VolumeView::Reformatted);
    ASSERT_TRUE(a && b);
    a->View3D()->SetViewMode(2);  // sagittal
    b->View3D()->SetViewMode(1);  // coronal
    auto line = a->Labels().AddNew();
    line->LabelType = DicomLabel::ReferenceLine;
    line->Bind(b);
    UpdateReferenceLines(*a);
    // The coronal plane y = 128 stands upright in the sagittal picture at column 128.
    EXPECT_NEAR(line->Left, 128, 0.01);
    EXPECT_NEAR(line->Left + line->Width, 128, 0.01);
    // The sign is dropped because the line may run up or down.
    EXPECT_GT(std::abs(line->Height), kN - 2);
    // Columns of the sagittal picture are y, so moving the coronal plane by -10 shifts the line
    // from 128 to 118 once it is updated again.
    b->View3D()->Move(0, 0, -10);
    UpdateReferenceLines(*a);
    EXPECT_NEAR(line->Left, 118, 0.01);
}

// ---- Projection ----

TEST(VolumeView, ProjectionIsTheMaximumAlongTheAxis)
{
    auto image = VolumeView::MakeImage(PhantomVolume(), VolumeView::Projection);
    ASSERT_TRUE(image);
    VolumeView& view = *image->View3D();
    for (int mode : {VolumeView::Axial, VolumeView::Coronal}) {
        view.SetViewMode(mode);
        const std::vector<std::uint16_t> picture = Grey(*image);
        std::vector<std::uint16_t> expected(static_cast<std::size_t>(kN) * kN, 0);
        for (int z = 0; z < kN; ++z)
            for (int y = 0; y < kN; ++y)
                for (int x = 0; x < kN; ++x) {
                    // An axial ray runs along z and falls on pixel (x, y). A coronal ray runs
                    // along y and falls on column x, with z counted from the bottom row.
                    const std::size_t at = mode == VolumeView::Axial ? static_cast<std::size_t>(y) * kN + x
                                                                    : static_cast<std::size_t>(kN - 1 - z) * kN + x;
                    expected[at] = std::max(expected[at], Phantom(x, y, z));
                }
        EXPECT_EQ(picture, expected) << "mode " << mode;
    }
    // Slices further apart than the pixels: still one step a slice, so still the maximum.
    std::vector<std::uint16_t> thick(20 * 16 * 10);
    for (std::size_t k = 0; k < thick.size(); ++k)
        thick[k] = static_cast<std::uint16_t>((k * 2654435761u) % 4000);
    auto slab = DicomVolume::FromVoxels(20, 16, 10, {1, 1, 2.5}, thick);
    ASSERT_TRUE(slab);
    auto slabImage = VolumeView::MakeImage(slab, VolumeView::Projection);
    ASSERT_TRUE(slabImage);
    slabImage->View3D()->SetViewMode(VolumeView::Axial);
    const int side = slabImage->View3D()->Width();
    ASSERT_EQ(side, 24);
    const std::vector<std::uint16_t> slabPicture = Grey(*slabImage);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            std::uint16_t best = 0;
            for (int z = 0; z < 10; ++z)
                best = std::max(best, slab->At(x, y, z));
            // The 20 by 16 slice sits in the middle of the 24 by 24 picture: (24 - 20) / 2 = 2
            // columns and (24 - 16) / 2 = 4 rows of margin.
            wrong += slabPicture[static_cast<std::size_t>(y + 4) * side + x + 2] != best;
        }
    EXPECT_EQ(wrong, 0);
    // Seen from the front the slices are interpolated between, and a zoom interpolates across as
    // well: each ray's largest trilinear sample.
    for (double zoom : {1.0, 1.7}) {
        slabImage->View3D()->SetViewMode(VolumeView::Coronal);
        slabImage->View3D()->Zoom(zoom);
        slabImage->View3D()->Pan(zoom == 1 ? 0 : 0.3, 0);
        const std::vector<std::uint16_t> front = Grey(*slabImage);
        wrong = 0;
        int inside = 0;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const Vector3 p = slabImage->View3D()->PatientPosition(i, j);
                // Position in millimetres divided by the slice distance gives the slice index, so
                // 5 mm is slice 2. The y part is not needed, as the ray runs along it.
                const double x = p[0], z = p[2] / 2.5;
                if (x < 0 || x > 19 || z < 0 || z > 9)
                    continue;
                ++inside;
                double best = 0;
                // Between two whole values of y the interpolated value changes linearly, so its
                // maximum lies on a whole y and 16 samples are enough.
                for (int y = 0; y < 16; ++y)
                    best = std::max(best, slab->Sample(x, y, z));
                // Off the grid the two ways of adding the same weights may round a half apart.
                const long d = std::abs(front[static_cast<std::size_t>(j) * side + i] - std::lround(best));
                wrong += d > (zoom == 1 ? 0 : 1);
            }
        EXPECT_GT(inside, 150) << zoom;
        EXPECT_EQ(wrong, 0) << zoom;
    }

    // At reduced quality every second pixel is computed, each along a coarser ray.
    view.SetViewMode(VolumeView::Axial);
    view.SetFullQuality(false);
    const std::vector<std::uint16_t> coarse = Grey(*image);
    // Column 128, row 100 goes through the sphere's centre and meets 61 voxels of 2000, z 120 to
    // 180, so coarser steps cannot miss it. The odd pixel checked next takes its value from this
    // even one.
    EXPECT_EQ(coarse[static_cast<std::size_t>(100) * kN + 128], 2000);  // through the first sphere
    EXPECT_EQ(coarse[static_cast<std::size_t>(101) * kN + 129], coarse[static_cast<std::size_t>(100) * kN + 128]);
}

// ---- Rendering and cuts ----

struct CubeScene {
    std::shared_ptr<DicomImage> image;
    // Points into the image above and is valid as long as that is held. It stays null when no
    // image could be made, so tests check it first.
    VolumeView* view = nullptr;
    // Renders anew on each call, so turns, cuts and quality set since the last picture show.
    std::vector<std::uint8_t> Picture() const
    {
        std::vector<std::uint8_t> rgb;
        view->RenderColour(rgb);
        return rgb;
    }
};

CubeScene RenderedCube()
{
    // The cube fills 40 to 87 on each axis, 48 voxels around the middle of a 128 grid.
    auto volume = MakeVolume([](int x, int y, int z) -> std::uint16_t {
        const bool in = x >= 40 && x < 88 && y >= 40 && y < 88 && z >= 40 && z < 88;
        return in ? 1000 : 20;
    }, 128);
    CubeScene scene;
    scene.image = VolumeView::MakeImage(volume, VolumeView::Rendering);
    EXPECT_TRUE(scene.image);
    if (!scene.image)
        return scene;
    scene.view = scene.image->View3D().get();
    std::array<TissueBand, 4> bands{};
    // Space 100 around 990 colours 890 to 1090, which takes in the cube's 1000 but not the 20
    // around it. The depth is not 1000 itself because a band leaves its centre entry empty.
    bands[0] = {true, 0x00123456, 100, 990, 255};
    scene.view->SetColourTable(BandTable(bands));
    return scene;
}

TEST(VolumeView, RenderingOfAOneBandCube)
{
    CubeScene scene = RenderedCube();
    ASSERT_TRUE(scene.view);
    const int w = scene.view->Width();
    EXPECT_EQ(w, 128);
    for (bool full : {true, false}) {
        scene.view->SetFullQuality(full);
        const std::vector<std::uint8_t> rgb = scene.Picture();
        // Coronal: x across, z upwards.
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{64, 64}, {42, 44}, {86, 86}})
            EXPECT_EQ(Rgb(rgb, w, x, y), (std::array<int, 3>{0x56, 0x34, 0x12})) << x << "," << y << " full " << full;
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 10}, {30, 64}, {64, 100}, {120, 120}})
            EXPECT_EQ(Rgb(rgb, w, x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y << " full " << full;
    }
    // The image is a colour picture of the same.
    const QImage shown = scene.image->DisplayedImage();
    EXPECT_EQ(shown.pixelColor(64, 64), QColor(0x56, 0x34, 0x12));
    // A turn keeps the cube in the middle.
    scene.view->SetFullQuality(true);
    scene.view->Rotate(0.5, 0, 1, 0);
    EXPECT_EQ(Rgb(scene.Picture(), w, 64, 64), (std::array<int, 3>{0x56, 0x34, 0x12}));
}

TEST(VolumeView, RenderingFindsOneVoxelInEmptySpace)
{
    // Blocks the table shows nothing of are passed through: one voxel must still be seen.
    auto volume = MakeVolume([](int x, int y, int z) -> std::uint16_t { return x == 40 && y == 20 && z == 40 ? 1000 : 0; },
                             64);
    auto image = VolumeView::MakeImage(volume, VolumeView::Rendering);
    ASSERT_TRUE(image);
    std::array<TissueBand, 4> bands{};
    // The band covers 10 to 1970 except 990, wide enough to colour a voxel weakened by
    // interpolation while 0 stays clear.
    bands[0] = {true, 0x00123456, 980, 990, 255};
    VolumeView& view = *image->View3D();
    view.SetColourTable(BandTable(bands));
    std::vector<std::uint8_t> rgb;
    view.RenderColour(rgb);
    // The top row is z 63, so the voxel at z 40 is on row 23.
    EXPECT_EQ(Rgb(rgb, 64, 40, 63 - 40), (std::array<int, 3>{0x56, 0x34, 0x12}));
    EXPECT_EQ(Rgb(rgb, 64, 41, 63 - 40), (std::array<int, 3>{0, 0, 0}));
    // Half a pixel off the grid the voxel (on a block's first layer) is sampled from the block
    // before it as well, and still seen.
    view.Pan(0.5, 0.5);
    view.RenderColour(rgb);
    int lit = 0;
    for (std::size_t n = 0; n < rgb.size(); ++n)
        lit += rgb[n] != 0;
    EXPECT_GT(lit, 0);
}

TEST(VolumeView, CutsRemoveWhatTheyCover)
{
    CubeScene scene = RenderedCube();
    ASSERT_TRUE(scene.view);
    const int w = scene.view->Width();
    DicomLabel rectangle;
    rectangle.LabelType = DicomLabel::Rectangle;
    rectangle.Left = 50;
    rectangle.Top = 50;
    rectangle.Width = 20;
    rectangle.Height = 20;
    // The rectangle covers columns and rows 50 to 70. Pixel (60, 60) falls in it, while (45, 45)
    // is cube that must remain.
    scene.view->Cut(rectangle);
    std::vector<std::uint8_t> rgb = scene.Picture();
    EXPECT_EQ(Rgb(rgb, w, 60, 60), (std::array<int, 3>{0, 0, 0})) << "the cut goes through the whole depth";
    EXPECT_EQ(Rgb(rgb, w, 45, 45), (std::array<int, 3>{0x56, 0x34, 0x12}));
    // Seen from the side the hole runs through the cube.
    scene.view->ResetView(VolumeView::Sagittal);
    rgb = scene.Picture();
    // This ray runs along x and loses only x 50 to 70, so the cube in front of and behind the hole
    // still gives colour.
    EXPECT_EQ(Rgb(rgb, w, 45, 60), (std::array<int, 3>{0x56, 0x34, 0x12}));

    // A line takes away the side away from the picture's centre.
    scene.view->ResetView(VolumeView::Coronal);
    DicomLabel line;
    line.LabelType = DicomLabel::Line;
    // Column 80 is right of the centre at 64, so the right side goes: 84 turns black and 76 stays.
    line.Left = 80;
    line.Top = 0;
    line.Width = 0;
    line.Height = 127;
    scene.view->Cut(line);
    rgb = scene.Picture();
    EXPECT_EQ(Rgb(rgb, w, 84, 44), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Rgb(rgb, w, 76, 44), (std::array<int, 3>{0x56, 0x34, 0x12}));
}

TEST(VolumeView, ResetUndoesTurnsZoomAndPan)
{
    auto image = VolumeView::MakeImage(PhantomVolume(), VolumeView::Reformatted);
    ASSERT_TRUE(image);
    VolumeView& view = *image->View3D();
    view.SetViewMode(VolumeView::Coronal);
    const std::vector<std::uint16_t> before = Grey(*image);
    view.Rotate(0.7, 0, 1, 0);
    view.Rotate(0.4, 0, 0, 1);
    view.Zoom(1.7);
    view.Pan(12, -5);
    // Makes sure the changes had an effect, since otherwise the comparison after the reset would
    // prove nothing.
    EXPECT_NE(Grey(*image), before);
    view.ResetView(VolumeView::Coronal);
    EXPECT_EQ(Grey(*image), before);
    view.ResetView(VolumeView::Axial);
    EXPECT_EQ(Grey(*image)[static_cast<std::size_t>(100) * kN + 128], Phantom(128, 100, 128));
}

// ---- Volumes from images ----

struct SeriesCase {
    const char* what;
    // Alters a sound series of four slices before it is written, so that a refusal can come only
    // from this one change.
    std::function<void(std::vector<test::Fixture>&)> change;
    bool volume;
};

test::Fixture Slice(int z, double step)
{
    test::Fixture f;
    f.width = 8;
    f.height = 6;
    f.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
    // Rows run along x and columns along y, so the slices stack along z, starting at 30.
    f.position = std::array<double, 3>{-10, -20, 30 + z * step};
    // Pixel Spacing gives the distance between rows first and between columns second, so x gets
    // 0.75 and y 0.5.
    f.spacing = std::array<double, 2>{0.5, 0.75};
    f.pixels.resize(48);
    // Each value tells its slice and pixel. After the shift by 1024 it is 100 * z + i, so 219 is
    // pixel 19 of slice 2.
    for (int i = 0; i < 48; ++i)
        f.pixels[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(100 * z + i - 1024);
    f.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.44.1.1." + std::to_string(z + 1);
    return f;
}

// File names and collection order follow the vector, not the slice positions, so a caller can hand
// the slices over out of order.
DicomImages WriteSeries(const tavren::test::TempDir& dir, const std::vector<test::Fixture>& fixtures)
{
    DicomImages images;
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        images.Add(test::OpenFixture(dir, fixtures[i], ("s" + std::to_string(i) + ".dcm").c_str()));
    return images;
}

TEST(DicomVolume, SeriesSortedAlongTheirNormal)
{
    tavren::test::TempDir dir;
    // Written out of order; the stack follows the positions.
    std::vector<test::Fixture> fixtures;
    for (int z : {3, 0, 4, 1, 2})
        fixtures.push_back(Slice(z, 2.5));
    const DicomImages images = WriteSeries(dir, fixtures);
    std::string error;
    auto volume = DicomVolume::FromImages(images, 1, &error);
    ASSERT_TRUE(volume) << error;
    EXPECT_EQ(volume->Size(), (std::array<int, 3>{8, 6, 5}));
    EXPECT_NEAR(volume->Spacing()[0], 0.75, 1e-9);  // columns
    EXPECT_NEAR(volume->Spacing()[1], 0.5, 1e-9);   // rows
    EXPECT_NEAR(volume->Spacing()[2], 2.5, 1e-9);
    EXPECT_NEAR(volume->Origin[2], 30, 1e-9);
    for (int z = 0; z < 5; ++z)
        EXPECT_EQ(volume->At(3, 2, z), 100 * z + 2 * 8 + 3) << "signed pixels move up by 1024";
    // Step 2 takes every second voxel, rounding the size up: 8, 6, 5 become 4, 3, 3. Voxel (1, 1,
    // 1) is the source voxel (2, 2, 2), 218, and not an average of its neighbours.
    auto half = DicomVolume::FromImages(images, 2, &error);
    ASSERT_TRUE(half) << error;
    EXPECT_EQ(half->Size(), (std::array<int, 3>{4, 3, 3}));
    EXPECT_EQ(half->At(1, 1, 1), 100 * 2 + 2 * 8 + 2);
    EXPECT_NEAR(half->Spacing()[2], 5, 1e-9);
    // An image made from it carries the patient and a plane in patient space.
    auto mpr = VolumeView::MakeImage(volume, VolumeView::Reformatted);
    ASSERT_TRUE(mpr);
    EXPECT_EQ(mpr->PatientName(), QStringLiteral("DOE^JANE"));
    mpr->View3D()->Refresh();
    double row = 0, column = 0;
    EXPECT_TRUE(mpr->PixelSpacing(row, column));
    // 0.5 is the finest of the volume's three spacings.
    EXPECT_NEAR(row, 0.5, 1e-6);
    EXPECT_FALSE(mpr->File().dicom.IsMonochrome1());

    // A series that shows its largest values darkest gives grey pictures that do too; a rendering
    // is colour.
    tavren::test::TempDir inverseDir;
    std::vector<test::Fixture> inverse;
    for (int z = 0; z < 3; ++z) {
        inverse.push_back(Slice(z, 2.5));
        inverse.back().texts.emplace_back(0x0028, 0x0004, "MONOCHROME1");
    }
    auto inverseVolume = DicomVolume::FromImages(WriteSeries(inverseDir, inverse), 1, &error);
    ASSERT_TRUE(inverseVolume) << error;
    for (VolumeView::Kind kind : {VolumeView::Reformatted, VolumeView::Projection, VolumeView::Rendering}) {
        auto picture = VolumeView::MakeImage(inverseVolume, kind);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->File().dicom.IsMonochrome1(), kind != VolumeView::Rendering) << kind;
    }
}

TEST(DicomVolume, SeriesThatGiveNoVolume)
{
    // The case of different sizes resizes the pixels to 9 * 6 = 54 as well, so that slice is valid
    // by itself and only differs from the others. The last case shows that the unchanged series is
    // accepted.
    const std::vector<SeriesCase> cases = {
        {"an empty collection", [](auto& f) { f.clear(); }, false},
        {"one slice", [](auto& f) { f.resize(1); }, false},
        {"mixed orientations", [](auto& f) { f[2].orientation = std::array<double, 6>{1, 0, 0, 0, 0, -1}; }, false},
        {"no position", [](auto& f) { f[1].position.reset(); }, false},
        {"no orientation", [](auto& f) { f[0].orientation.reset(); }, false},
        {"different sizes", [](auto& f) { f[3].width = 9; f[3].pixels.resize(54); }, false},
        {"no Pixel Spacing", [](auto& f) { f[1].spacing.reset(); }, false},
        {"a zero Pixel Spacing", [](auto& f) { f[0].spacing = std::array<double, 2>{0, 0}; }, false},
        {"two slices at one place", [](auto& f) { f[1].position = f[0].position; }, false},
        {"a sound series", [](auto&) {}, true},
    };
    for (const SeriesCase& c : cases) {
        tavren::test::TempDir dir;
        std::vector<test::Fixture> fixtures;
        for (int z = 0; z < 4; ++z)
            fixtures.push_back(Slice(z, 1));
        c.change(fixtures);
        const DicomImages images = WriteSeries(dir, fixtures);
        std::string error;
        auto volume = DicomVolume::FromImages(images, 1, &error);
        EXPECT_EQ(volume != nullptr, c.volume) << c.what;
        if (!c.volume) {
            // A refusal must also say why.
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}

TEST(DicomVolume, MultiFrameImageAndTheMemoryLimit)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    f.width = 10;
    f.height = 10;
    f.frames = 6;
    f.spacing = std::array<double, 2>{1, 1};
    // Spacing Between Slices, which gives the distance of 2 between frames checked below.
    f.texts.emplace_back(0x0018, 0x0088, "2");
    for (int i = 0; i < 600; ++i)
        f.pixels.push_back(static_cast<std::int16_t>(i));
    auto image = test::OpenFixture(dir, f, "multi.dcm");
    ASSERT_TRUE(image);
    std::string error;
    auto volume = DicomVolume::FromMultiFrame(*image, 1, &error);
    ASSERT_TRUE(volume) << error;
    EXPECT_EQ(volume->Size(), (std::array<int, 3>{10, 10, 6}));
    // Frame 5 starts at pixel 500, and row 3, column 4 adds 34; the signed values move up by 1024,
    // giving 1558.
    EXPECT_EQ(volume->At(4, 3, 5), 500 + 34 + 1024);
    EXPECT_NEAR(volume->Spacing()[2], 2, 1e-9);

    // The limit counts bytes: 600 voxels of two bytes are 1200, over 1000, although the number of
    // voxels is under it.
    DicomVolume::SetMemoryLimit(1000);
    error.clear();
    EXPECT_FALSE(DicomVolume::FromMultiFrame(*image, 1, &error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
    EXPECT_FALSE(DicomVolume::FromVoxels(10, 10, 10, {1, 1, 1}, std::vector<std::uint16_t>(1000), &error));
    // The limit belongs to the class, so it has to be lifted here or later volumes in the same
    // process would be refused.
    DicomVolume::SetMemoryLimit(0);
    EXPECT_TRUE(DicomVolume::FromMultiFrame(*image, 1, &error));

    // Without the slice distance the frames cannot be placed along z, so no volume is made.
    f.texts.clear();
    auto noSpacing = test::OpenFixture(dir, f, "multi2.dcm");
    EXPECT_FALSE(DicomVolume::FromMultiFrame(*noSpacing, 1, &error));
}

// The volume verbs on a series pydicom wrote, and their tables against numpy.
TEST(VolumeTool, PicturesAndTablesMatchTheReferences)
{
    imaging::testing::RunPythonCheck("client/imaging/tests/volume_check.py", "pydicom, numpy, PIL", "client-volume-check");
}

}  // namespace
}  // namespace tavren::client
