/*
 * Checks the labels drawn and measured on an image: lengths, areas, means and units, the side
 * letters of markers, how labels scale with a tile, font names, inverting outlines and the label
 * collection. The measuring tests describe a small DICOM file as a fixture, open it as an image,
 * attach labels through AddLabel and compare what the labels report with hand-worked figures. The
 * drawing tests render a tile or paint over a plain QImage and probe single pixels. The font,
 * outline and collection tests need no file.
 */
#include "client/imaging/DicomImage.h"
#include "client/imaging/tests/ImagingFixtures.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <tuple>
#include <numbers>

namespace tavren::client {
namespace {

using test::OpenFixture;

// Adds a label to the image's own collection and returns the same shared object, so the image
// holds it as well as the caller. Box kinds and lines take their geometry from `box`, polylines
// and polygons from `points`; whichever is not given stays empty. The label is bound once its
// geometry is complete, before a test asks it for a measurement.
std::shared_ptr<DicomLabel> AddLabel(const std::shared_ptr<DicomImage>& image, int kind,
                                     std::vector<QPointF> points = {}, QRectF box = {})
{
    auto label = image->Labels().AddNew();
    label->LabelType = kind;
    label->ScaleWithCell = true;
    label->Left = box.left();
    label->Top = box.top();
    label->Width = box.width();
    label->Height = box.height();
    for (const QPointF& p : points)
        label->AddPoint(p.x(), p.y());
    label->Bind(image);
    return label;
}

// Spacing decides the unit as well as the figure: the same 100 pixel line reads 50 mm at 0.5 mm
// per pixel, and 100 Pixels where the file gives no spacing.
TEST(DicomLabel, LengthsAreMillimetresWithSpacingAndPixelsWithout)
{
    // Declared before the images so that it is destroyed after them, keeping the directory until
    // the local image pointers are gone.
    tavren::test::TempDir dir;
    test::Fixture spaced;
    spaced.width = spaced.height = 128;
    spaced.spacing = std::array<double, 2>{0.5, 0.5};
    // Copied from the spaced fixture and then stripped, so spacing is the one difference between
    // the two files.
    test::Fixture plain = spaced;
    plain.spacing.reset();
    auto withSpacing = OpenFixture(dir, spaced, "spaced.dcm");
    auto without = OpenFixture(dir, plain, "plain.dcm");
    ASSERT_TRUE(withSpacing && without);

    auto line = AddLabel(withSpacing, DicomLabel::Line, {}, QRectF(10, 20, 100, 0));
    EXPECT_DOUBLE_EQ(line->Length(), 50.0);
    EXPECT_EQ(line->Units(), QStringLiteral("mm"));
    auto bare = AddLabel(without, DicomLabel::Line, {}, QRectF(10, 20, 0, 100));
    EXPECT_DOUBLE_EQ(bare->Length(), 100.0);
    EXPECT_EQ(bare->Units(), QStringLiteral("Pixels"));

    // The segments add up: (0,0) to (30,40) is 50 and on to (30,50) is 10, giving 60. The box is
    // empty, so the length can come from the points alone.
    auto polyline = AddLabel(without, DicomLabel::Polyline, {{0, 0}, {30, 40}, {30, 50}});
    EXPECT_DOUBLE_EQ(polyline->Length(), 60.0);
    auto region = AddLabel(withSpacing, DicomLabel::Rectangle, {}, QRectF(0, 0, 10, 10));
    // A region reports the unit of its area, where a line on the same image reports plain mm.
    EXPECT_EQ(region->Units(), QStringLiteral("mm²"));
}

// 400 pixels along a row, and a 10 x 10 square, read where the file holds the spacing.
TEST(DicomLabel, LengthsReadTheSpacingWhereTheFileHoldsIt)
{
    tavren::test::TempDir dir;
    // Spacing pairs hold the row spacing first and the column spacing second, so a line along a
    // row uses the second value. For the calibrated DX, 400 x 0.2 = 80 mm and 10 x 0.2 by 10 x 0.4
    // = 8 mm²; the 0.5\0.25 in its other tag would give 100 and 12.5, so the case shows which of
    // the two wins. With no spacing at all, both length and area are in "Pixels".
    struct Case {
        const char* what;
        std::optional<std::array<double, 2>> spacing;
        bool functionalGroups;
        std::vector<std::tuple<std::uint16_t, std::uint16_t, std::string>> texts;
        double length, area;
        const char *lengthUnits, *areaUnits;
    } cases[] = {
        {"enhanced MR", std::array<double, 2>{0.4, 0.4}, true, {{0x0008, 0x0060, "MR"}}, 160, 16, "mm", "mm²"},
        {"XA, Imager Pixel Spacing only", std::nullopt, false,
         {{0x0008, 0x0060, "XA"}, {0x0018, 0x1164, "0.15\\0.15"}}, 60, 2.25, "mm", "mm²"},
        {"calibrated DX", std::array<double, 2>{0.4, 0.2}, false,
         {{0x0008, 0x0060, "DX"}, {0x0018, 0x1164, "0.5\\0.25"}, {0x0028, 0x0A02, "GEOMETRY"}}, 80, 8, "mm", "mm²"},
        {"secondary capture", std::nullopt, false, {}, 400, 100, "Pixels", "Pixels"},
    };
    // Gives each case its own file name within the shared directory.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Fixture f;
        // Just large enough for both shapes: the line runs from column 5 to 405, and the square
        // needs 10 rows.
        f.width = 420;
        f.height = 12;
        f.spacing = c.spacing;
        f.functionalGroups = c.functionalGroups;
        f.texts = c.texts;
        auto image = OpenFixture(dir, f, ("image" + std::to_string(n++) + ".dcm").c_str());
        ASSERT_TRUE(image);
        auto line = AddLabel(image, DicomLabel::Line, {}, QRectF(5, 3, 400, 0));
        EXPECT_NEAR(line->Length(), c.length, 1e-9);
        EXPECT_EQ(line->Units(), QString::fromUtf8(c.lengthUnits));
        auto square = AddLabel(image, DicomLabel::Rectangle, {}, QRectF(0, 0, 10, 10));
        EXPECT_NEAR(square->Area(), c.area, 1e-9);
        EXPECT_EQ(square->Units(), QString::fromUtf8(c.areaUnits));
    }
}

TEST(DicomLabel, RegionAreaAndMeanUseTheRescale)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    f.width = f.height = 20;
    f.spacing = std::array<double, 2>{0.5, 0.25};  // rows 0.5 mm apart, columns 0.25 mm
    // Slope and intercept: modality value = 2 x stored - 10.
    f.rescale = std::array<double, 2>{2.0, -10.0};
    // Pixels are filled row by row. Each holds its column number, plus 100 from row 10 down, so in
    // the upper half a mean depends only on which columns are covered.
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.pixels.push_back(static_cast<std::int16_t>(x + 100 * (y >= 10)));
    auto image = OpenFixture(dir, f, "ramp.dcm");
    ASSERT_TRUE(image);

    // Columns 2..5 and rows 3..7: stored mean 3.5, modality 2 x 3.5 - 10.
    auto rect = AddLabel(image, DicomLabel::Rectangle, {}, QRectF(2, 3, 4, 5));
    EXPECT_DOUBLE_EQ(rect->Area(), 4 * 0.25 * 5 * 0.5);
    EXPECT_DOUBLE_EQ(rect->Mean(), -3.0);
    // For a rectangle the length is its perimeter: 2 x (1 + 2.5) = 7 mm.
    EXPECT_DOUBLE_EQ(rect->Length(), 2 * (4 * 0.25 + 5 * 0.5));

    // Drawn from the other corner, the same region.
    auto reversed = AddLabel(image, DicomLabel::Rectangle, {}, QRectF(6, 8, -4, -5));
    // From (6,8) with size (-4,-5) the box again spans columns 2 to 6 and rows 3 to 8, so negative
    // sizes must be normalised before measuring.
    EXPECT_DOUBLE_EQ(reversed->Area(), rect->Area());
    EXPECT_DOUBLE_EQ(reversed->Mean(), -3.0);

    // Rows 8..11 straddle the step of 100 at row 10: half the pixels carry it.
    auto straddle = AddLabel(image, DicomLabel::Rectangle, {}, QRectF(0, 8, 20, 4));
    // Columns 0..19 average 9.5 and the step adds 50, so 59.5 stored becomes 109.
    EXPECT_DOUBLE_EQ(straddle->Mean(), 2 * (9.5 + 50) - 10);

    auto ellipse = AddLabel(image, DicomLabel::Ellipse, {}, QRectF(0, 0, 8, 8));
    EXPECT_NEAR(ellipse->Area(), std::numbers::pi * 2.0 * 4.0 / 4, 1e-9);  // axes of 2 and 4 mm

    // The legs are 8 x 0.25 = 2 mm and 8 x 0.5 = 4 mm, so the area is 4 mm².
    auto triangle = AddLabel(image, DicomLabel::Polygon, {{0, 0}, {8, 0}, {0, 8}});
    EXPECT_DOUBLE_EQ(triangle->Area(), 8 * 0.25 * 8 * 0.5 / 2);

    // A region wholly outside the image has nothing to average.
    auto outside = AddLabel(image, DicomLabel::Rectangle, {}, QRectF(40, 40, 5, 5));
    // The result is a plain 0, not the -10 that rescaling a stored 0 would give.
    EXPECT_DOUBLE_EQ(outside->Mean(), 0.0);
}

// The flip applies to the stored image first and the rotation follows, in clockwise quarter turns.
// Flip 1 swaps left and right, 2 swaps top and bottom, 3 does both. For axial with rotation 1 and
// flip 1, the flip puts L on the left and R on the right; the turn then carries left to top and
// bottom to left, giving P, L, A, R. Turning first would give A, R, P, L.
TEST(DicomLabel, MarkerSideWordsFollowRotationAndFlip)
{
    struct Case {
        const char* name;
        // This order differs from the expected letters below, which go left, top, right, bottom.
        const char* edges[4];  // left, right, top, bottom of the stored image
        int rotation, flip;
        const char* left;
        const char* top;
        const char* right;
        const char* bottom;
    };
    const Case cases[] = {
        {"axial", {"R", "L", "A", "P"}, 0, 0, "R", "A", "L", "P"},
        {"axial", {"R", "L", "A", "P"}, 1, 0, "P", "R", "A", "L"},
        {"axial", {"R", "L", "A", "P"}, 2, 0, "L", "P", "R", "A"},
        {"axial", {"R", "L", "A", "P"}, 3, 0, "A", "L", "P", "R"},
        {"axial", {"R", "L", "A", "P"}, 0, 1, "L", "A", "R", "P"},
        {"axial", {"R", "L", "A", "P"}, 0, 2, "R", "P", "L", "A"},
        {"axial", {"R", "L", "A", "P"}, 1, 1, "P", "L", "A", "R"},
        {"coronal", {"R", "L", "H", "F"}, 0, 0, "R", "H", "L", "F"},
        {"coronal", {"R", "L", "H", "F"}, 1, 2, "H", "R", "F", "L"},
        {"coronal", {"R", "L", "H", "F"}, 2, 3, "R", "H", "L", "F"},
        {"sagittal", {"A", "P", "H", "F"}, 0, 0, "A", "H", "P", "F"},
        {"sagittal", {"A", "P", "H", "F"}, 3, 0, "H", "P", "F", "A"},
        {"sagittal", {"A", "P", "H", "F"}, 0, 1, "P", "H", "A", "F"},
    };
    for (const Case& c : cases) {
        const QString l = c.edges[0], r = c.edges[1], t = c.edges[2], b = c.edges[3];
        // The words passed in vary in case and in surrounding spaces, since neither may affect the
        // match.
        const auto at = [&](const char* word) { return MarkerText(word, l, r, t, b, true, c.rotation, c.flip); };
        SCOPED_TRACE(std::string(c.name) + " rotation " + std::to_string(c.rotation) + " flip " + std::to_string(c.flip));
        EXPECT_EQ(at("LEFT"), QString(c.left));
        EXPECT_EQ(at("top"), QString(c.top));
        EXPECT_EQ(at("Right"), QString(c.right));
        EXPECT_EQ(at(" BOTTOM "), QString(c.bottom));
    }
    // Without an orientation a side word shows nothing; other words show as written.
    EXPECT_EQ(MarkerText("LEFT", {}, {}, {}, {}, false, 0, 0), QString());
    EXPECT_EQ(MarkerText("Lateral", {}, {}, {}, {}, false, 0, 0), QStringLiteral("Lateral"));
}

TEST(DicomLabel, MarkerReadsTheImageOrientation)
{
    tavren::test::TempDir dir;
    test::Fixture axial;
    // Rows run towards the patient's left and columns towards the back, so the left edge faces R
    // and the top edge faces A.
    axial.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
    auto image = OpenFixture(dir, axial, "axial.dcm");
    test::Fixture unknown;
    auto bare = OpenFixture(dir, unknown, "bare.dcm");
    ASSERT_TRUE(image && bare);
    QString l, r, t, b;
    ASSERT_TRUE(image->EdgeLetters(l, r, t, b));
    EXPECT_EQ(QStringList({l, r, t, b}), QStringList({"R", "L", "A", "P"}));
    // Without an orientation in the file, the return value is what tells the caller that there are
    // no letters to use.
    EXPECT_FALSE(bare->EdgeLetters(l, r, t, b));
}

// The side letters at the tile's left and right edges keep clear of the edge (and the tile's
// frame drawn there), so "R" and "L" show whole.
TEST(DicomLabel, SideLettersStayClearOfTheTileEdges)
{
    // Drawing a word needs the fonts of an application.
    if (!QCoreApplication::instance()) {
        // QApplication keeps references to argc and argv for as long as it lives, so they must
        // outlast this block.
        static int argc = 1;
        static char name[] = "client_imaging_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    tavren::test::TempDir dir;
    test::Fixture axial;
    axial.orientation = std::array<double, 6>{1, 0, 0, 0, 1, 0};
    auto image = OpenFixture(dir, axial, "axial.dcm");
    ASSERT_TRUE(image);
    image->StretchToFit = true;
    // Cell coordinates are thousandths of the tile. On the 300 pixel tile the boxes cover x 0 to
    // 60 and 240 to 300, with the text aligned to the outer side of each.
    for (const auto& [word, left, alignment] : {std::tuple{"LEFT", 0.0, 0}, std::tuple{"RIGHT", 800.0, 2}}) {
        auto label = image->Labels().AddNew();
        label->LabelType = DicomLabel::Marker;
        label->CellCoordinates = true;
        label->Left = left;
        label->Top = 400;
        label->Width = 200;
        label->Height = 200;
        label->Alignment = alignment;
        label->FontSize = 24;
        label->ForeColour = 0x00FF00;  // green, apart from the grey image
        label->LabelText = QString::fromLatin1(word);
        label->Bind(image);
    }
    const int side = 300;
    const QImage tile = image->RenderTile(QSize(side, side));
    // Looks over the full height for x0 <= x < x1. Grey has equal red and green, so it can never
    // pass both limits, whatever its brightness.
    const auto greenIn = [&](int x0, int x1) {
        for (int y = 0; y < side; ++y)
            for (int x = x0; x < x1; ++x)
                if (qGreen(tile.pixel(x, y)) > 128 && qRed(tile.pixel(x, y)) < 100)
                    return true;
        return false;
    };
    EXPECT_TRUE(greenIn(3, 60));  // "R"
    EXPECT_TRUE(greenIn(side - 60, side - 3));  // "L"
    EXPECT_FALSE(greenIn(0, 3));
    EXPECT_FALSE(greenIn(side - 3, side));
}

TEST(DicomLabel, CellCoordinatesScaleWithTheTile)
{
    tavren::test::TempDir dir;
    test::Fixture f;
    f.width = f.height = 10;
    auto image = OpenFixture(dir, f, "black.dcm");
    ASSERT_TRUE(image);
    image->StretchToFit = true;
    auto label = image->Labels().AddNew();
    label->LabelType = DicomLabel::Bar;
    label->CellCoordinates = true;
    label->Left = 250;
    label->Top = 500;
    label->Width = 500;
    label->Height = 250;
    // Two sizes show that the bar follows the tile. At 100 pixels the box spans x 25 to 75 and y
    // 50 to 75, with its middle at 62.5; at 300 all of these triple, and the fractions probed stay
    // the same.
    for (int side : {100, 300}) {
        const QImage tile = image->RenderTile(QSize(side, side));
        const auto lit = [&](double fx, double fy) {
            return qRed(tile.pixel(static_cast<int>(fx * side), static_cast<int>(fy * side))) > 200;
        };
        SCOPED_TRACE(side);
        // A bar is a line through the middle of its box, along its longer side.
        EXPECT_TRUE(lit(0.3, 0.625));
        EXPECT_TRUE(lit(0.7, 0.625));
        EXPECT_FALSE(lit(0.2, 0.625));
        // Inside the box but above the line, which shows that the box is not filled.
        EXPECT_FALSE(lit(0.3, 0.55));
        EXPECT_FALSE(lit(0.8, 0.625));
    }
}

TEST(DicomLabel, FontNameWordsGiveWeightAndSlant)
{
    // Style words are taken from the end of the name in either order. A name that is nothing but a
    // style word stays as the family, so "Bold" gives a regular font of that name.
    const struct {
        const char* name;
        const char* family;
        bool bold, italic;
    } cases[] = {{"Arial Bold Italic", "Arial", true, true}, {"Arial Italic Bold", "Arial", true, true},
                 {"Times New Roman Italic", "Times New Roman", false, true}, {"Arial Bold", "Arial", true, false},
                 {"Arial", "Arial", false, false}, {"Bold", "Bold", false, false}};
    for (const auto& c : cases) {
        const QFont font = LabelFont(QString::fromLatin1(c.name), 9);
        EXPECT_EQ(font.family(), QString::fromLatin1(c.family)) << c.name;
        EXPECT_EQ(font.bold(), c.bold) << c.name;
        EXPECT_EQ(font.italic(), c.italic) << c.name;
        EXPECT_EQ(font.pointSizeF(), 9);
    }
    // A size of 0 falls back to 10 points.
    EXPECT_EQ(LabelFont(QStringLiteral("Arial"), 0).pointSizeF(), 10);
}

// Toggling an outline that is already held removes it, and drawing inverts the pixels beneath, so
// once each outline has been toggled twice the picture is exactly the base again.
TEST(DicomLabel, InvertingOutlinesVanishOnTheSecondCall)
{
    QImage base(60, 40, QImage::Format_RGB888);
    // The colours vary with position and stay within 255 (at most 236 and 234), so a pixel's
    // inverse always differs from the pixel itself.
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            base.setPixel(x, y, qRgb(x * 4, y * 6, 90));
    DicomLabel box;
    box.LabelType = DicomLabel::Text;  // outlined as its box
    box.Left = 10;
    box.Top = 5;
    box.Width = 30;
    box.Height = 20;
    // Same box, different type: the two must still count as separate outlines.
    DicomLabel line = box;
    line.LabelType = DicomLabel::Line;

    DicomOutlines outlines;
    // Each call paints on a fresh copy of the base, so the result shows only the outlines held at
    // that moment.
    const auto drawn = [&] {
        QImage out = base;
        QPainter painter(&out);
        outlines.Draw(painter, QTransform(), QSizeF(out.size()));
        return out;
    };
    outlines.Toggle(box);
    const QImage one = drawn();
    ASSERT_EQ(outlines.Count(), 1);
    // x = 10 lies on the left edge of the box; red 40 there becomes 215.
    const QRgb before = base.pixel(10, 15), after = one.pixel(10, 15);
    EXPECT_EQ(qRed(after), 255 - qRed(before));  // the edge is inverted
    EXPECT_EQ(one.pixel(25, 15), base.pixel(25, 15));  // the inside is not
    outlines.Toggle(line);
    EXPECT_EQ(outlines.Count(), 2);
    // The box goes first although the line was added last, so removal does not depend on order.
    outlines.Toggle(box);
    outlines.Toggle(line);
    EXPECT_EQ(outlines.Count(), 0);
    EXPECT_EQ(drawn(), base);
}

// Valid positions run from 1 to Count(). Outside them Item gives null and Remove gives false, and
// adding a null label leaves the count unchanged.
TEST(DicomLabel, CollectionCountsFromOne)
{
    DicomLabels labels;
    auto first = labels.AddNew();
    auto second = std::make_shared<DicomLabel>();
    labels.Add(second);
    labels.Add(nullptr);
    EXPECT_EQ(labels.Count(), 2);
    EXPECT_EQ(labels.Item(1), first);
    EXPECT_EQ(labels.Item(2), second);
    EXPECT_EQ(labels.Item(0), nullptr);
    EXPECT_EQ(labels.Item(3), nullptr);
    EXPECT_FALSE(labels.Remove(3));
    EXPECT_TRUE(labels.Remove(1));
    // Removing an entry moves the later ones down by one.
    EXPECT_EQ(labels.Item(1), second);
    labels.Clear();
    EXPECT_EQ(labels.Count(), 0);
}

}  // namespace
}  // namespace tavren::client
