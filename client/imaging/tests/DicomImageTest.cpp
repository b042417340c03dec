/*
 * Exercises DicomImage through its public calls: small DICOM files are written to a temporary
 * folder, opened, then turned, windowed, cut, captured, copied or sent, and the outcome is
 * compared with numbers worked out by hand. Nearly all tests describe their file in a
 * test::Fixture and get an opened image back from OpenFixture; the refusal test assembles raw
 * bytes instead, and two tests read pydicom's sample files. Captures, cuts and copies are
 * themselves files, so several tests read them back to check what was stored. An ASSERT guards
 * what later lines dereference, an EXPECT lets the rest of the test run on. The capture test
 * changes the UID root and must set it back.
 */
#include "client/imaging/DicomImage.h"
#include "client/imaging/tests/ImagingFixtures.h"

#include "DicomTestSupport.h"
#include "platform/dicomcore/Uid.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDicomFile.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

#include <filesystem>

#include <sys/stat.h>

namespace tavren::client {
namespace {

using test::OpenFixture;

// A plane 100 x 100 pixels of `spacing` millimetres.
test::Fixture Plane(std::array<double, 6> orientation, std::array<double, 3> position, double spacing = 1)
{
    // Position is the centre of the first pixel, so the pixel centres of a plane span 99 * spacing
    // millimetres: 99 mm at the default spacing, 49.5 mm at 0.5.
    test::Fixture f;
    f.width = f.height = 100;
    f.orientation = orientation;
    f.position = position;
    f.spacing = std::array<double, 2>{spacing, spacing};
    return f;
}

// A file that does not open is refused with its cause, as the viewer names it: what is no
// regular file (never opened), a link that loops, sequences nested past any real object, an
// element claiming more bytes than follow, and palette tables shorter than their descriptors say.
TEST(DicomImage, AFileThatDoesNotOpenIsRefusedWithItsCause)
{
    const tavren::test::TempSuiteFolders folders;
    const std::string dir = folders.root().string();
    const std::string pipe = dir + "/pipe.dcm", loop = dir + "/loop.dcm", nested = dir + "/nested.dcm",
                      pastEnd = dir + "/past-end.dcm", palette = dir + "/palette.dcm";
    // Opening a pipe for reading normally blocks until somebody writes to it, so a reader that
    // opened the file before looking at its type would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The link names itself as its target, the shortest possible loop; create_symlink throws if it
    // fails, so no check is needed here.
    std::filesystem::create_symlink(loop, loop);
    using tavren::test::DataSetBytes;
    // The identity elements come first and are well formed, so that the nesting depth is what the
    // reader stumbles over. A reader that recursed without a limit would run out of stack at
    // 100000 levels.
    ASSERT_TRUE(tavren::test::writeBytes(
        nested, tavren::test::part10File(DataSetBytes().imageIdentity("1.2.3.4").bytes() +
                                             tavren::test::nestedSequences(100000, tavren::test::Nesting::ExplicitUndefined),
                                         "1.2.840.10008.1.2.1", "1.2.3.4")));
    // The LT element announces 4000 bytes and 5 follow, so the file ends 3995 bytes before the
    // element does.
    ASSERT_TRUE(tavren::test::writeBytes(
        pastEnd, tavren::test::part10File(
                     DataSetBytes().imageIdentity("1.2.3.5").header(0x0010, 0x4000, "LT", 4000).raw("short").bytes(),
                     "1.2.840.10008.1.2.1", "1.2.3.5")));
    // A palette image whose tables say 256 entries of 16 bits: whole with 512 bytes each, lying with 10.
    const auto paletteImage = [](uint32_t tableBytes) {
        // header() is given the length of the value, and the calls chained after it must supply
        // that many bytes: 2 for one u16, 6 for the three of a descriptor. Elements are added in
        // ascending tag order, as DICOM requires of a data set.
        DataSetBytes image;
        image.imageIdentity("1.2.3.6").header(0x0028, 0x0002, "US", 2).u16(1);
        image.text(0x0028, 0x0004, "CS", "PALETTE COLOR").header(0x0028, 0x0010, "US", 2).u16(8);
        image.header(0x0028, 0x0011, "US", 2).u16(8).header(0x0028, 0x0100, "US", 2).u16(8);
        image.header(0x0028, 0x0101, "US", 2).u16(8).header(0x0028, 0x0102, "US", 2).u16(7);
        image.header(0x0028, 0x0103, "US", 2).u16(0);
        // The three descriptors, for red, green and blue, read: 256 entries, the first for pixel
        // value 0, 16 bits an entry. A table that keeps this promise holds 256 * 2 = 512 bytes.
        for (uint16_t e : {0x1101, 0x1102, 0x1103})
            image.header(0x0028, e, "US", 6).u16(256).u16(0).u16(16);
        // The element's own length always agrees with its bytes, whatever tableBytes is. With 10
        // the data set still parses cleanly and the table is just 5 entries long, so the lie is in
        // the descriptor and not in the file's structure.
        for (uint16_t e : {0x1201, 0x1202, 0x1203})
            image.header(0x0028, e, "OW", tableBytes).raw(std::string(tableBytes, '\0'));
        // One byte for each of the 8 x 8 pixels, so the pixel data gives no cause of its own for a
        // refusal.
        image.header(0x7FE0, 0x0010, "OW", 64).raw(std::string(64, '\0'));
        return tavren::test::part10File(image.bytes(), "1.2.840.10008.1.2.1", "1.2.3.6");
    };
    // The control for the palette case: the same image with full tables must open, which pins the
    // later refusal on the table length and on nothing else in the hand-built file.
    const std::string wholePalette = dir + "/palette-whole.dcm";
    ASSERT_TRUE(tavren::test::writeBytes(wholePalette, paletteImage(512)));
    ASSERT_TRUE(tavren::test::writeBytes(palette, paletteImage(10)));
    std::string error;
    EXPECT_NE(DicomImage::Open(wholePalette, &error), nullptr) << error;

    // The causes are fragments looked for in the message, not whole messages, so wording around
    // them may change without touching this table.
    const struct {
        std::string path, cause;
    } cases[] = {
        {pipe, "it is not a regular file"},
        {"/dev/null", "it is not a regular file"},
        {loop, "its symbolic links lead round in a loop (too many levels of symbolic links)"},
        {dir + "/none.dcm", "the file does not exist"},
        {nested, "nested"},
        {pastEnd, "its DICOM header is damaged or truncated"},
        {palette, "its palette is damaged: its descriptor claims 256 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The string is shared by all cases; without clearing it, a refusal that gave no reason
        // would be judged by the message of the case before.
        error.clear();
        EXPECT_EQ(DicomImage::Open(c.path, &error), nullptr);
        const std::string start = "cannot read " + c.path + " as DICOM: ";
        EXPECT_EQ(error.substr(0, start.size()), start) << error;
        // The search starts behind the prefix because the prefix holds the path: "nested" would
        // otherwise be found in "nested.dcm" whatever the cause said.
        EXPECT_NE(error.find(c.cause, start.size()), std::string::npos) << error;
    }
}

TEST(DicomImage, ReferenceLinesOfAxialCoronalAndObliquePlanes)
{
    tavren::test::TempDir dir;
    // Six direction cosines: first the way a row runs, then the way a column runs. The coronal
    // columns run along -z, so rows further down the picture lie nearer the feet.
    const std::array<double, 6> axial{1, 0, 0, 0, 1, 0}, coronal{1, 0, 0, 0, 0, -1};
    // Makes (r, r, 0) a unit vector: r * r + r * r = 1. A longer direction would stretch the pixel
    // spacing along the row.
    const double r = std::sqrt(0.5);
    // The targets differ in spacing on purpose: with 0.5 mm pixels a line given in millimetres
    // rather than pixels lands in the wrong place, which a 1 mm image could not show.
    auto axialTarget = OpenFixture(dir, Plane(axial, {0, 0, 0}, 0.5), "axial.dcm");
    auto coronalTarget = OpenFixture(dir, Plane(coronal, {0, 0, 0}), "coronal.dcm");
    struct Case {
        const char* name;
        test::Fixture source;
        std::shared_ptr<DicomImage> target;
        std::optional<QLineF> want;
    };
    // Lines are in the target's pixels, with whole numbers at pixel centres, hence 0 to 99 across
    // 100 pixels. The two cases without a line fail to meet in different ways: z = 10 and z = 0
    // are parallel, while y = 200 mm does cut the axial plane, but at row 400, far below the last
    // row.
    const Case cases[] = {
        // The coronal plane y = 30 mm crosses the axial image (0.5 mm pixels) along row 60.
        {"coronal on axial", Plane(coronal, {-50, 30, 50}), axialTarget, QLineF(0, 60, 99, 60)},
        // An oblique plane y = x (turned 45 degrees about the feet-head axis) runs along the diagonal.
        {"oblique on axial", Plane({r, r, 0, 0, 0, -1}, {0, 0, 50}), axialTarget, QLineF(0, 0, 99, 99)},
        // The axial plane z = -20 mm crosses the coronal image along row 20.
        {"axial on coronal", Plane(axial, {0, 0, -20}), coronalTarget, QLineF(0, 20, 99, 20)},
        {"parallel", Plane(axial, {0, 0, 10}), axialTarget, std::nullopt},
        {"beside the image", Plane(coronal, {0, 200, 0}), axialTarget, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered names give every source its own file in the shared folder, so none replaces a
        // file that an earlier image was opened from.
        auto source = OpenFixture(dir, c.source, ("source" + std::to_string(++n) + ".dcm").c_str());
        ASSERT_TRUE(source && c.target);
        const std::optional<QLineF> got = c.target->ReferenceLine(*source);
        // Stops the case when one side has a line and the other has not; past this point a line in
        // got means there is one in want, so both may be dereferenced.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got)
            continue;
        // The end points may come in either order.
        QLineF line = *got;
        // Swaps the ends when the first one is not where it is wanted. This cannot hide a wrong
        // line, since both ends are still compared below.
        if (std::abs(line.x1() - c.want->x1()) + std::abs(line.y1() - c.want->y1()) > 1e-6)
            line = QLineF(line.p2(), line.p1());
        EXPECT_NEAR(line.x1(), c.want->x1(), 1e-6);
        EXPECT_NEAR(line.y1(), c.want->y1(), 1e-6);
        EXPECT_NEAR(line.x2(), c.want->x2(), 1e-6);
        EXPECT_NEAR(line.y2(), c.want->y2(), 1e-6);
    }
    // An image without position has no plane.
    auto bare = OpenFixture(dir, test::Fixture(), "bare.dcm");
    EXPECT_FALSE(axialTarget->ReferenceLine(*bare));
}

TEST(DicomImage, LabelsAndPixelsTurnAndFlipTogether)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    f.width = 40;
    f.height = 20;
    f.pixels.assign(40 * 20, 0);
    // Index 5 * 40 + 10 = 210. The column and row are off the middle and the image is not square,
    // so all sixteen combinations of turn and flip can be told from a mere shift or swap of axes.
    f.pixels[5 * 40 + 10] = 1000;  // one bright pixel at column 10, row 5
    auto image = OpenFixture(dir, f, "dot.dcm");
    ASSERT_TRUE(image);
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int flip = 0; flip < 4; ++flip) {
            SCOPED_TRACE("rotation " + std::to_string(rotation) + " flip " + std::to_string(flip));
            image->SetRotation(rotation);
            image->SetFlip(flip);
            const QImage shown = image->DisplayedImage();
            // An odd number of quarter turns exchanges the sides: 40 x 20 becomes 20 x 40.
            ASSERT_EQ(shown.size(), rotation % 2 ? QSize(20, 40) : QSize(40, 20));
            // The pixel's middle is mapped, not its corner. Mirrored across a width of 40, the
            // middle 10.5 goes to 29.5 and truncates to column 29, the right one; the corner 10
            // would go to 30, the neighbour.
            const QPointF centre = image->ImageToPicture().map(QPointF(10.5, 5.5));
            const QPoint at(static_cast<int>(centre.x()), static_cast<int>(centre.y()));
            EXPECT_GT(qRed(shown.pixel(at)), 200);
            // A label placed on the picture measures where it lies on the image.
            auto label = std::make_shared<DicomLabel>();
            // One pixel in size, so the mean is the value of a single pixel: 1000 on the dot and 0
            // on any neighbour. A mapping back to the image that is off by one cannot pass.
            label->LabelType = DicomLabel::Rectangle;
            label->Left = at.x();
            label->Top = at.y();
            label->Width = label->Height = 1;
            label->Bind(image);
            EXPECT_DOUBLE_EQ(label->Mean(), 1000.0);
        }
}

TEST(DicomImage, StretchToFitReportsTheZoomAndOffsetsShown)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    f.width = 40;
    f.height = 20;
    auto image = OpenFixture(dir, f, "wide.dcm");
    ASSERT_TRUE(image);
    image->Zoom = 3;
    image->OffsetX = 7;
    DicomImage::Placement p = image->ActualPlacement(QSize(100, 100));
    // Without stretching, the placement is what the caller set: zoom 3, 7 across and the untouched
    // 0 down.
    EXPECT_EQ(std::tuple(p.zoom, p.offsetX, p.offsetY), std::tuple(3.0, 7.0, 0.0));
    image->StretchToFit = true;
    p = image->ActualPlacement(QSize(100, 100));
    // Zoom and OffsetX are still 3 and 7 but no longer count. The smaller of 100 / 40 = 2.5 and
    // 100 / 20 = 5 is taken so that the whole image fits; its height is then 20 * 2.5 = 50, and
    // half of the remaining 50 goes above it.
    EXPECT_EQ(std::tuple(p.zoom, p.offsetX, p.offsetY), std::tuple(2.5, 0.0, 25.0));
    image->SetRotation(1);
    p = image->ActualPlacement(QSize(100, 100));
    // A quarter turn makes the picture 20 x 40, so the height now sets the zoom and the 25 spare
    // pixels move from the top to the left.
    EXPECT_EQ(std::tuple(p.zoom, p.offsetX, p.offsetY), std::tuple(2.5, 25.0, 0.0));
}

TEST(DicomImage, WindowSharpeningAndFrameState)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    f.rescale = std::array<double, 2>{1.0, -1000.0};
    // Every row is the same ramp of stored values, 0 to 950 in steps of 50. The rescale takes off
    // 1000, so the window works on -1000 at the left to -50 at the right.
    for (int i = 0; i < 400; ++i)
        f.pixels.push_back(static_cast<std::int16_t>((i % 20) * 50));
    auto image = OpenFixture(dir, f, "window.dcm");
    ASSERT_TRUE(image);
    int level = 0, width = 0;
    image->DefaultWindow(level, width);
    EXPECT_EQ(image->WindowLevel(), level);
    const QImage original = image->DisplayedImage();
    // Level and width are in rescaled values: -500 with width 400 spans about -700 to -300,
    // leaving both ends of the ramp outside.
    image->SetWindow(-500, 400);
    EXPECT_EQ(image->WindowLevel(), -500);
    const QImage windowed = image->DisplayedImage();
    EXPECT_EQ(qRed(windowed.pixel(0, 0)), 0);     // -1000 lies below the window
    EXPECT_EQ(qRed(windowed.pixel(19, 0)), 255);  // -50 above it
    // A negative width turns the greys round: the same range, but what lies below it is now white.
    image->SetWindow(-500, -400);
    EXPECT_EQ(qRed(image->DisplayedImage().pixel(0, 0)), 255);
    image->ResetWindow();
    EXPECT_EQ(image->DisplayedImage(), original);

    image->SharpenLength = 2;
    // A strength of 0 must leave the picture untouched even though a length is set; both are
    // needed before sharpening shows.
    image->SharpenStrength = 0;
    EXPECT_EQ(image->DisplayedImage(), original);
    image->SharpenStrength = 1.5;
    EXPECT_NE(image->DisplayedImage(), original);

    // Frames count from 1. Asking for frame 5 of a one-frame image leaves it on frame 1 and raises
    // no error.
    image->SetFrame(5);
    EXPECT_EQ(image->Frame(), 1);
    EXPECT_EQ(image->FrameCount(), 1);
}

// A colour image shows its stored colours at the file's own window, the window's colours once
// the user moves it, and its stored colours again after a reset.
TEST(DicomImage, ColourFollowsTheWindowOnceMoved)
{
    const std::string rgb = "/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_small_odd.dcm";
    if (!std::filesystem::exists(rgb))
        TAVREN_MISSING_TOOL() << "pydicom's sample files are not installed";
    std::string error;
    auto image = DicomImage::Open(rgb, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->DisplayedImage().pixel(0, 0), qRgb(166, 141, 52));
    int level = 0, width = 0;
    image->DefaultWindow(level, width);
    // Setting the very window the file starts with must not change the colours, so a user who
    // moves the window and returns to the start sees the stored ones.
    image->SetWindow(level, width);
    EXPECT_EQ(image->DisplayedImage().pixel(0, 0), qRgb(166, 141, 52));
    // The window acts on each channel by itself: red 166 and green 141 lie above it and become
    // 255, blue 52 lies below and becomes 0.
    image->SetWindow(100, 50);  // 76 .. 126
    EXPECT_EQ(image->DisplayedImage().pixel(0, 0), qRgb(255, 255, 0));
    image->ResetWindow();
    EXPECT_EQ(image->DisplayedImage().pixel(0, 0), qRgb(166, 141, 52));
}

TEST(DicomImage, AttributesValuesSequencesAndDescriptions)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    // Row spacing first, then column spacing; the values differ so that a swap of the two shows.
    f.spacing = std::array<double, 2>{0.5, 0.25};
    f.referencedSequence = true;
    auto image = OpenFixture(dir, f, "attributes.dcm");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->PatientName(), QStringLiteral("DOE^JANE"));
    EXPECT_EQ(image->StudyInstanceUID(), QStringLiteral("1.2.826.0.1.3680043.2.1143.44"));
    EXPECT_EQ(image->SOPInstanceUID(), QStringLiteral("1.2.826.0.1.3680043.2.1143.44.1.1.1"));
    const DicomAttributes attributes = image->Attributes();
    const DicomAttribute spacing = attributes.Item(0x0028, 0x0030);
    EXPECT_TRUE(spacing.Exists());
    EXPECT_TRUE(spacing.IsMultiValued());
    // Values count from 1, so 2 is the column spacing. Index 3 is past the end and gives an
    // invalid QVariant rather than an error.
    EXPECT_DOUBLE_EQ(spacing.ValueAt(2).toDouble(), 0.25);
    EXPECT_FALSE(spacing.ValueAt(3).isValid());
    EXPECT_EQ(spacing.Value().toList().size(), 2);
    EXPECT_EQ(attributes.Item(0x0028, 0x0010).Value().toInt(), 20);
    EXPECT_EQ(attributes.Item(0x0010, 0x0010).Description(), QStringLiteral("Patient's Name"));
    const DicomAttribute absent = attributes.Item(0x0010, 0x1010);
    // A missing element still gives an object to ask: no value, but a description, which depends
    // on the tag and not on the file.
    EXPECT_FALSE(absent.Exists());
    EXPECT_FALSE(absent.Value().isValid());
    EXPECT_EQ(absent.Description(), QStringLiteral("Patient's Age"));

    const DicomDataSets items = attributes.Item(0x0008, 0x1140).DataSets();
    // Items count from 1 as well. Item 3 of 2 is an empty data set, so callers may go on to ask
    // for its attributes without a check.
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Item(2).Attributes().Item(0x0008, 0x1155).Value().toString(), QStringLiteral("1.2.3.2"));
    EXPECT_EQ(items.Item(3).Attributes().Count(), 0);

    // The attributes outlive the image they came from.
    const DicomAttribute kept = attributes.Item(0x0010, 0x0020);
    // Gives up the test's hold on the image before the value is read; an attribute that merely
    // pointed into the image would dangle here.
    image.reset();
    EXPECT_EQ(kept.Value().toString(), QStringLiteral("P44"));
}

TEST(DicomImage, CaptureIsASecondaryCaptureOfTheSameStudy)
{
    tavren::test::TempDir dir;
    dicom::SetUIDRoot("1.2.826.0.1.3680043.2.1143.99");
    test::Fixture f;
    f.width = 30;
    f.height = 10;
    // Fills the 30 x 10 image with a ramp, so that rows or columns stored in the wrong order show
    // in the comparison of bytes below.
    for (int i = 0; i < 300; ++i)
        f.pixels.push_back(static_cast<std::int16_t>(i));
    auto image = OpenFixture(dir, f, "source.dcm");
    ASSERT_TRUE(image);
    image->SetRotation(1);
    auto label = image->Labels().AddNew();
    label->LabelType = DicomLabel::Line;
    label->Width = 10;
    label->Height = 10;
    std::string error;
    auto capture = image->Capture(&error);
    // Done ahead of the ASSERT on the capture, which leaves the test when it fails and would carry
    // this root over into the UIDs made by later tests.
    dicom::SetUIDRoot("");
    ASSERT_TRUE(capture) << error;
    // The capture takes the shape of the turned picture: 30 x 10 becomes 10 x 30.
    EXPECT_EQ(capture->Width(), 10);
    EXPECT_EQ(capture->Height(), 30);
    EXPECT_EQ(capture->StudyInstanceUID(), image->StudyInstanceUID());
    EXPECT_EQ(capture->PatientName(), image->PatientName());
    EXPECT_NE(capture->SeriesInstanceUID(), image->SeriesInstanceUID());
    EXPECT_TRUE(capture->SOPInstanceUID().startsWith(QStringLiteral("1.2.826.0.1.3680043.2.1143.99.")));
    EXPECT_TRUE(capture->SeriesInstanceUID().startsWith(QStringLiteral("1.2.826.0.1.3680043.2.1143.99.")));
    const DicomAttributes a = capture->Attributes();
    EXPECT_EQ(a.Item(0x0008, 0x0016).Value().toString(), QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
    EXPECT_EQ(a.Item(0x0028, 0x0004).Value().toString(), QStringLiteral("RGB"));
    // Its pixels are the picture as displayed, labels included.
    const QImage picture = image->Picture();
    // Rows are copied one by one because QImage pads its lines to a multiple of 4 bytes: 10 pixels
    // take 30 bytes but the line takes 32. The stored frame is read the same way, by its own row
    // length, so the padding of either never enters the comparison.
    QByteArray rgb;
    for (int y = 0; y < picture.height(); ++y)
        rgb.append(reinterpret_cast<const char*>(picture.constScanLine(y)), picture.width() * 3);
    imaging::MCDicomFile written;
    ASSERT_TRUE(written.OpenOnDemand(capture->Path(), true));
    const imaging::MCBitmap* frame = written.GetFrame(0);
    // The loop below reads three bytes a pixel, which is right for a 24-bit bitmap alone.
    ASSERT_TRUE(frame && frame->GetHeader().bitsPerPixel == 24);
    QByteArray stored;
    for (int y = 0; y < frame->GetHeight(); ++y)
        stored.append(reinterpret_cast<const char*>(frame->GetBits() + y * frame->GetRowBytes()), frame->GetWidth() * 3);
    EXPECT_EQ(stored, rgb);
    EXPECT_EQ(tavren::dicom::test::runTool({"dcmftest", capture->Path()}), 0);
}

// A viewer holds an object without pixels as a blank image with its attributes; whatever needs
// pixels refuses it.
TEST(DicomImage, AnObjectWithoutPixelsOpensOnlyAsAnObject)
{
    const std::string report = "/usr/lib/python3/dist-packages/pydicom/data/test_files/test-SR.dcm";
    if (!std::filesystem::exists(report))
        TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
    std::string error;
    // The same file is refused by Open and accepted by ReadFile: code that needs pixels calls the
    // former, a viewer the latter.
    EXPECT_FALSE(DicomImage::Open(report, &error));
    EXPECT_NE(error.find("holds no image"), std::string::npos) << error;
    DicomImages images;
    ASSERT_TRUE(images.ReadFile(report, &error)) << error;
    const auto sr = images.Item(1);
    EXPECT_FALSE(sr->HasPixels());
    EXPECT_EQ(sr->Width(), 0);
    EXPECT_EQ(sr->FrameCount(), 0);
    EXPECT_EQ(sr->Path(), report);
    EXPECT_EQ(sr->Attributes().Item(0x0008, 0x0060).Value().toString(), QStringLiteral("SR"));
    EXPECT_TRUE(sr->Attributes().Item(0x0040, 0xA730).IsSequence());
    // Drawn as a black tile with its labels; nothing to capture, cut, write as a picture or measure.
    auto label = sr->Labels().AddNew();
    label->LabelType = DicomLabel::Line;
    label->Width = 60;
    label->Height = 20;
    const QImage tile = sr->RenderTile(QSize(64, 48));
    ASSERT_EQ(tile.size(), QSize(64, 48));
    EXPECT_EQ(tile.pixelColor(63, 47), QColor(Qt::black));
    EXPECT_TRUE(sr->DisplayedImage().isNull());
    EXPECT_FALSE(sr->Capture(&error));
    EXPECT_FALSE(sr->SubImage(0, 0, 1, 1, 1, 1, &error));
    EXPECT_FALSE(sr->WritePicture("/nonexistent/x.png", "png", 90, &error));
    double value = 0;
    EXPECT_FALSE(sr->ModalityValue(0, 0, value));
    // The frame number stays 1 although the frame count is 0, so code that loops over frames must
    // go by the count.
    sr->SetFrame(3);
    EXPECT_EQ(sr->Frame(), 1);

    // A file that is no DICOM object stays refused; an image opens as Open gives it.
    tavren::test::TempDir dir;
    const std::string text = (dir / "note.dcm").string();
    std::FILE* f = std::fopen(text.c_str(), "wb");
    std::fputs("no DICOM here", f);
    std::fclose(f);
    EXPECT_FALSE(DicomImage::OpenObject(text, &error));
    test::Fixture small;
    small.width = small.height = 4;
    // The image returned by OpenFixture lives until the end of this statement, long enough for its
    // path to be used; the file itself stays in the folder.
    auto image = DicomImage::OpenObject(OpenFixture(dir, small, "small.dcm")->Path(), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_TRUE(image->HasPixels());
    EXPECT_EQ(image->Width(), 4);
    EXPECT_EQ(image->FrameCount(), 1);
}

// The cut of a frame of an enhanced image keeps that frame's functional groups alone, with the
// spacing and position of the cut.
TEST(DicomImage, SubImageOfAnEnhancedFrameKeepsItsFunctionalGroupsTrue)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    f.width = 30;
    f.height = 20;
    f.frames = 3;
    f.functionalGroups = true;
    f.spacing = std::array<double, 2>{0.5, 0.25};
    f.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
    f.position = std::array<double, 3>{-10, -20, 5};
    auto image = OpenFixture(dir, f, "enhanced.dcm");
    ASSERT_TRUE(image);
    std::string error;
    // Left 4, top 3, 10 wide and 5 high in source pixels, at zoom 2, from frame 2 of 3. A middle
    // frame is taken so that keeping the first or the last group by mistake is noticed.
    auto cut = image->SubImage(4, 3, 10, 5, 2.0, 2, &error);
    ASSERT_TRUE(cut) << error;
    imaging::MCDicomFile written;
    ASSERT_TRUE(written.OpenDirect(cut->Path(), false));
    // Functional groups nest: the item of a frame holds a macro sequence (g, e), whose first item
    // holds the element (vg, ve). Gives the empty string when any step is missing, on which the
    // sscanf calls below read nothing and the ASSERT fails.
    const auto value = [](const dicom::MCDicomTag* item, std::uint16_t g, std::uint16_t e, std::uint16_t vg,
                          std::uint16_t ve) -> std::string {
        for (const auto& macro : item->children)
            if (macro && macro->group == g && macro->element == e && !macro->children.empty())
                for (const auto& el : macro->children.front()->children)
                    if (el && el->group == vg && el->element == ve)
                        return el->GetValueString();
        return "";
    };
    const dicom::MCDicomTag* shared = written.dicom.FindTag(0x5200, 0x9229);
    const dicom::MCDicomTag* perFrame = written.dicom.FindTag(0x5200, 0x9230);
    ASSERT_TRUE(shared && perFrame && !shared->children.empty());
    // Three frames went in and one came out, so two of the three per-frame items must be gone; a
    // reader would otherwise pair the single frame with the first item.
    ASSERT_EQ(perFrame->children.size(), 1u);
    double row = 0, column = 0;
    // DICOM separates values with a backslash, written double in the C++ string. Zoom 2 halves
    // both spacings: 0.5 to 0.25 and 0.25 to 0.125.
    ASSERT_EQ(std::sscanf(value(shared->children.front().get(), 0x0028, 0x9110, 0x0028, 0x0030).c_str(), "%lf\\%lf",
                          &row, &column), 2);
    EXPECT_DOUBLE_EQ(row, 0.25);
    EXPECT_DOUBLE_EQ(column, 0.125);
    // The second frame's position, moved to the zoomed cut's first pixel: the centre of source
    // pixel (4, 3), on which the resize puts it.
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(value(perFrame->children.front().get(), 0x0020, 0x9113, 0x0020, 0x0032).c_str(),
                          "%lf\\%lf\\%lf", &x, &y, &z), 3);
    // Columns step by the column spacing and rows by the row spacing: x = -10 + 1 = -9 and y = -20
    // + 1.5 = -18.5. The z of 6 is the second frame's own; the fixture's starting position has 5.
    EXPECT_NEAR(x, -10 + 4 * 0.25, 1e-6);
    EXPECT_NEAR(y, -20 + 3 * 0.5, 1e-6);
    EXPECT_NEAR(z, 6, 1e-6);
}

// A distance on a capture measures what it measures on its image, whichever spacing the image is
// measured by and however it was turned or flipped when captured.
TEST(DicomImage, ACaptureMeasuresAsItsImageDoes)
{
    tavren::test::TempDir dir;
    test::Fixture ct;
    ct.width = 30;
    ct.height = 20;
    // Unequal spacings make a turn matter. The line below runs 15 across and 12 down: unturned
    // that is 3.75 by 6 mm, about 7.08 long; after a quarter turn it is 7.5 by 3 mm, about 8.08. A
    // capture that kept the pair unswapped would be caught.
    ct.spacing = std::array<double, 2>{0.5, 0.25};
    test::Fixture dx = ct;  // measured by its Imager Pixel Spacing
    dx.spacing = std::array<double, 2>{0.8, 0.6};
    dx.texts = {{0x0008, 0x0060, "DX"}, {0x0018, 0x1164, "0.4\\0.2"}};
    test::Fixture plain = ct;
    plain.spacing.reset();
    // The fixtures are held by reference, so ct, dx and plain must stay unchanged and alive while
    // the cases run.
    const struct {
        const char* name;
        const test::Fixture& fixture;
        int rotation, flip;
        const char* units;
    } cases[] = {
        {"CT", ct, 0, 0, "mm"},
        {"CT turned", ct, 1, 0, "mm"},
        {"CT half, flipped across", ct, 2, 1, "mm"},
        {"CT turned back, flipped up and down", ct, 3, 2, "mm"},
        {"DX turned", dx, 1, 0, "mm"},
        {"DX flipped", dx, 0, 1, "mm"},
        {"no spacing", plain, 1, 0, "Pixels"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = OpenFixture(dir, c.fixture, ("source" + std::to_string(++n) + ".dcm").c_str());
        ASSERT_TRUE(image);
        // Turn and flip are set before the capture, which freezes them into its pixels; the
        // capture itself is then measured unturned.
        image->SetRotation(c.rotation);
        image->SetFlip(c.flip);
        std::string error;
        auto capture = image->Capture(&error);
        ASSERT_TRUE(capture) << error;
        // A label lies on the picture as displayed, which the capture's pixels are: the same two
        // points of it on both.
        std::shared_ptr<DicomLabel> line, copy;
        // Fills line and copy through their addresses with identical labels, one on each image.
        // The line ends at (17, 15), which lies inside the picture both at 30 x 20 and turned to
        // 20 x 30.
        for (auto [on, label] : {std::pair{image, &line}, std::pair{capture, &copy}}) {
            *label = on->Labels().AddNew();
            (*label)->Bind(on);
            (*label)->LabelType = DicomLabel::Line;
            (*label)->Left = 2;
            (*label)->Top = 3;
            (*label)->Width = 15;
            (*label)->Height = 12;
        }
        EXPECT_EQ(line->Units(), QString::fromLatin1(c.units));
        EXPECT_EQ(copy->Units(), line->Units());
        EXPECT_NEAR(copy->Length(), line->Length(), 1e-4);
    }
}

TEST(DicomImage, SubImageCutsAZoomedNewImage)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    f.width = 30;
    f.height = 20;
    f.spacing = std::array<double, 2>{0.5, 0.25};
    f.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
    f.position = std::array<double, 3>{-10, -20, 5};
    // The value names its place: 100 * row + column. 304 is row 3, column 4, so a wrong offset can
    // be read straight off a failure.
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.pixels.push_back(static_cast<std::int16_t>(100 * y + x));
    auto image = OpenFixture(dir, f, "source.dcm");
    ASSERT_TRUE(image);

    std::string error;
    auto cut = image->SubImage(4, 3, 10, 5, 1.0, 1, &error);
    ASSERT_TRUE(cut) << error;
    EXPECT_EQ(std::pair(cut->Width(), cut->Height()), std::pair(10, 5));
    double value = 0;
    ASSERT_TRUE(cut->ModalityValue(0, 0, value));
    EXPECT_EQ(value, 304);
    // The last pixel of the cut, (9, 4), is source column 4 + 9 = 13 and row 3 + 4 = 7, hence 713.
    ASSERT_TRUE(cut->ModalityValue(9, 4, value));
    EXPECT_EQ(value, 713);
    // A cut is a new object in a new series of the same study; keeping the old instance UID would
    // give two different images one identity.
    EXPECT_NE(cut->SeriesInstanceUID(), image->SeriesInstanceUID());
    EXPECT_NE(cut->SOPInstanceUID(), image->SOPInstanceUID());
    EXPECT_EQ(cut->StudyInstanceUID(), image->StudyInstanceUID());
    const QVariantList position = cut->Attributes().Item(0x0020, 0x0032).Value().toList();
    ASSERT_EQ(position.size(), 3);
    EXPECT_DOUBLE_EQ(position[0].toDouble(), -10 + 4 * 0.25);
    EXPECT_DOUBLE_EQ(position[1].toDouble(), -20 + 3 * 0.5);

    auto zoomed = image->SubImage(4, 3, 10, 5, 2.0, 1, &error);
    ASSERT_TRUE(zoomed) << error;
    // Width and height are asked for in source pixels and the zoom multiplies them: 10 x 5 becomes
    // 20 x 10.
    EXPECT_EQ(std::pair(zoomed->Width(), zoomed->Height()), std::pair(20, 10));
    double rowSpacing = 0, columnSpacing = 0;
    ASSERT_TRUE(zoomed->PixelSpacing(rowSpacing, columnSpacing));
    EXPECT_DOUBLE_EQ(rowSpacing, 0.25);
    EXPECT_DOUBLE_EQ(columnSpacing, 0.125);
    // The resize puts the zoomed cut's first pixel on source pixel (4, 3) (each next one half a
    // source pixel further on): its position is that pixel's centre, and so is its value.
    const QVariantList zoomedAt = zoomed->Attributes().Item(0x0020, 0x0032).Value().toList();
    ASSERT_EQ(zoomedAt.size(), 3);
    EXPECT_NEAR(zoomedAt[0].toDouble(), -10 + 4 * 0.25, 1e-9);
    EXPECT_NEAR(zoomedAt[1].toDouble(), -20 + 3 * 0.5, 1e-9);
    ASSERT_TRUE(zoomed->ModalityValue(0, 0, value));
    EXPECT_EQ(value, 304);
    // Two zoomed pixels make one source pixel, so (2, 2) is source column 5, row 4: 405. An even
    // position is chosen because it falls on a source pixel and needs no blending.
    ASSERT_TRUE(zoomed->ModalityValue(2, 2, value));
    EXPECT_EQ(value, 405);
    EXPECT_NEAR(zoomedAt[2].toDouble(), 5, 1e-9);

    // A DX is measured by its Pixel Spacing: the cut's pair describes the cut's pixels, and Imager
    // Pixel Spacing keeps its own values, each axis by its own factor.
    test::Fixture dx = f;
    dx.spacing = std::array<double, 2>{0.4, 0.2};
    dx.texts = {{0x0008, 0x0060, "DX"}, {0x0018, 0x1164, "0.5\\0.25"}};
    auto detector = OpenFixture(dir, dx, "dx.dcm");
    ASSERT_TRUE(detector);
    auto cutDx = detector->SubImage(4, 3, 10, 5, 2.0, 1, &error);
    ASSERT_TRUE(cutDx) << error;
    ASSERT_TRUE(cutDx->PixelSpacing(rowSpacing, columnSpacing));
    EXPECT_DOUBLE_EQ(rowSpacing, 0.2);
    EXPECT_DOUBLE_EQ(columnSpacing, 0.1);
    const QVariantList imager = cutDx->Attributes().Item(0x0018, 0x1164).Value().toList();
    ASSERT_EQ(imager.size(), 2);
    // Halved like the other pair but from its own start: 0.5 to 0.25 and 0.25 to 0.125, where
    // Pixel Spacing goes from 0.4 and 0.2 to 0.2 and 0.1.
    EXPECT_DOUBLE_EQ(imager[0].toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(imager[1].toDouble(), 0.125);

    // Three ways to be out of bounds: columns 25 to 34 of an image 30 wide, no width at all, and a
    // start left of the image. Such a rectangle is refused with a reason and not trimmed to fit.
    for (const QRect& r : {QRect(25, 0, 10, 5), QRect(0, 0, 0, 5), QRect(-1, 0, 5, 5)}) {
        error.clear();
        EXPECT_FALSE(image->SubImage(r.x(), r.y(), r.width(), r.height(), 1.0, 1, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(DicomImage, DicomCopiesInOtherSyntaxes)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    // Runs from -1000 to 1793, so the copies must keep the sign and both bytes of a pixel.
    for (int i = 0; i < 400; ++i)
        f.pixels.push_back(static_cast<std::int16_t>(i * 7 - 1000));
    auto image = OpenFixture(dir, f, "source.dcm");
    ASSERT_TRUE(image);
    struct Case {
        const char* syntax;
        bool written;
        bool lossless;
        const char* flag;  // Lossy Image Compression of the copy
    };
    // Explicit VR Big Endian swaps the bytes, RLE packs without loss, and JPEG 2000 is written
    // with loss here and must say so in its flag. The last UID names no transfer syntax and must
    // be refused.
    const Case cases[] = {
        {"1.2.840.10008.1.2.2", true, true, ""},
        {"1.2.840.10008.1.2.5", true, true, ""},
        {"1.2.840.10008.1.2.4.91", true, false, "01"},
        {"1.2.3.4", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syntax);
        const std::string out = (dir / (std::string(c.syntax) + ".dcm")).string();
        std::string error;
        ASSERT_EQ(image->WriteDicom(out, c.syntax, &error), c.written) << error;
        if (!c.written) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        auto copy = DicomImage::Open(out, &error);
        ASSERT_TRUE(copy) << error;
        const DicomAttributes a = copy->Attributes();
        EXPECT_EQ(a.Item(0x0002, 0x0010).Value().toString(), QString(c.syntax));
        EXPECT_EQ(a.Item(0x0028, 0x2110).Value().toString(), QString(c.flag));
        EXPECT_EQ(copy->SOPInstanceUID(), image->SOPInstanceUID());
        // Pixels that went through the lossy syntax need not come back equal, so they are not
        // compared.
        if (!c.lossless)
            continue;
        // Pixel i lies at column i % 20, row i / 20: the first, the last (19, 19), and 57 at (17,
        // 2).
        for (int i : {0, 57, 399}) {
            double want = 0, got = 0;
            ASSERT_TRUE(image->ModalityValue(i % 20, i / 20, want));
            ASSERT_TRUE(copy->ModalityValue(i % 20, i / 20, got));
            EXPECT_EQ(got, want);
        }
    }
}

TEST(DicomImage, SendsToAStoragePeerAndReportsARefusal)
{
    using namespace tavren::dicom::test;
    tavren::test::TempDir dir;
    test::Fixture f;
    auto image = OpenFixture(dir, f, "send.dcm");
    ASSERT_TRUE(image);

    // A port where nothing listens, so the connection itself fails and Send must return false with
    // a reason.
    const int closed = freePort();
    std::string error;
    EXPECT_FALSE(image->Send("127.0.0.1", closed, "TAVREN", "STORESCP", &error));
    EXPECT_FALSE(error.empty());

    const int port = freePort();
    const std::string received = (dir / "received").string();
    // The folder has to exist before storescp starts, as it is told to write there.
    std::filesystem::create_directories(received);
    ChildProcess scp({"storescp", "-aet", "STORESCP", "-od", received, std::to_string(port)},
                     (dir / "storescp.log").string(), {"TCP_NODELAY=1"});
    // The child needs a moment before it listens; sending at once could be refused for that reason
    // alone.
    ASSERT_TRUE(waitForPort(port));
    EXPECT_TRUE(image->Send("127.0.0.1", port, "TAVREN", "STORESCP", &error)) << error;
    EXPECT_EQ(filesIn(received).size(), 1u);
    // storescp goes on waiting for further associations and does not end by itself.
    scp.kill();
}

}  // namespace
}  // namespace tavren::client
