/*
 * Checks how a frame's bitmap becomes a picture by three roads: the display bitmap, the 32-bit
 * screen image, and painting straight into a painter's image. The first tests compare single
 * pixels of the display bitmap with worked values for windows, inversion, colour maps, palettes,
 * padding and VOI LUTs. The later ones build on that: the display bitmap is the reference for the
 * screen image, and the screen image is the reference for direct painting. A failure in an early
 * test can therefore show up again further down.
 */
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/MCDisplayWindow.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <vector>

namespace tavren::imaging {
namespace {

// The range is written as given and need not match the pixels, which lets the tests set a reversed
// range or one wider than 16 bits.
MCBitmap Make16(std::int32_t w, std::int32_t h, const std::vector<std::uint16_t>& v, std::int32_t c,
                std::int32_t width, std::int32_t minimum, std::int32_t maximum)
{
    MCBitmap b = MCBitmap::CreateFromPixels(v.data(), 16, w, h, false, c, width);
    MCBitmapHeader hd = b.GetHeader();
    hd.windowCenter = c;
    hd.windowWidth = width;
    hd.minimum = minimum;
    hd.maximum = maximum;
    hd.Write(b.GetBlock());
    return b;
}

// Enough for grey pixels, where the three channels are equal.
int Red(const QImage& img, int x, int y) { return qRed(img.pixel(x, y)); }

// Stores the values low byte first and sets the length in bytes, two for each value, once the
// buffer is filled.
void SetUS(MCDicom& ds, std::uint16_t group, std::uint16_t element, const char* vr, std::vector<std::uint16_t> v)
{
    dicom::MCDicomTag el(group, element);
    el.SetOwnVR(vr);
    el.value.resize(2 * v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        el.value[2 * i] = static_cast<std::uint8_t>(v[i]);
        el.value[2 * i + 1] = static_cast<std::uint8_t>(v[i] >> 8);
    }
    el.SetLength(static_cast<std::uint32_t>(el.value.size()));
    ds.SetTag(&el);
}

TEST(MCBitmapToGdiplusBitmap, WindowEndsAndInversionByDepth)
{
    // Colour is shown as stored whatever the window.
    const std::vector<std::uint8_t> rgb = {0, 0, 0, 255, 255, 255, 100, 100, 100};
    // If the window were applied, 40/20 would turn the stored 100 white; it has to stay 100, and
    // 155 when inverted.
    for (const auto& [centre, width] : {std::pair{128, 256}, {127, 256}, {40, 20}}) {
        MCBitmap b24 = MCBitmap::CreateFromPixels(rgb.data(), 24, 3, 1, false, centre, width);
        QImage img = MCBitmapToGdiplusBitmap(b24, nullptr, false, false);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.format(), QImage::Format_RGB888);
        EXPECT_EQ(Red(img, 0, 0), 0);
        EXPECT_EQ(Red(img, 1, 0), 255) << centre << "/" << width;
        EXPECT_EQ(Red(img, 2, 0), 100) << centre << "/" << width;
        img = MCBitmapToGdiplusBitmap(b24, nullptr, true, false);
        EXPECT_EQ(Red(img, 0, 0), 255);
        EXPECT_EQ(Red(img, 2, 0), 155);
    }

    // Grey is inverted at 8 bits as at 16, on the screen's road too.
    const std::vector<std::uint8_t> grey = {0, 255};
    MCBitmap b8 = MCBitmap::CreateFromPixels(grey.data(), 8, 2, 1, false, 128, 256);
    EXPECT_EQ(Red(MCBitmapToGdiplusBitmap(b8, nullptr, false, false), 0, 0), 0);
    EXPECT_EQ(Red(MCBitmapToGdiplusBitmap(b8, nullptr, true, false), 0, 0), 255);
    EXPECT_EQ(Red(MCBitmapToGdiplusBitmap(b8, nullptr, true, false), 1, 0), 0);
    EXPECT_EQ(qRed(MCBitmapToScreenImage(b8, nullptr, true, false).pixel(0, 0)), 255);
    // Window 500/1000 begins at 499.5 - 499.5 = 0, so the stored 0 is exactly black, and white
    // when inverted.
    MCBitmap b16 = Make16(2, 1, {0, 1000}, 500, 1000, 0, 1000);
    EXPECT_EQ(Red(MCBitmapToGdiplusBitmap(b16, nullptr, false, false), 0, 0), 0);
    EXPECT_EQ(Red(MCBitmapToGdiplusBitmap(b16, nullptr, true, false), 0, 0), 255);

    MCBitmap empty;
    EXPECT_TRUE(MCBitmapToGdiplusBitmap(empty, nullptr, false, false).isNull());
}

TEST(MCBitmapToGdiplusBitmap, ColourMapAndPalettes)
{
    const std::vector<std::uint8_t> grey = {0, 128, 255};
    MCBitmap b8 = MCBitmap::CreateFromPixels(grey.data(), 8, 3, 1, false, 128, 256);
    b8.SetColorMap(8);  // Hotiron: 128 is pure red
    QImage img = MCBitmapToGdiplusBitmap(b8, nullptr, false, false);
    EXPECT_EQ(img.pixel(1, 0), qRgb(255, 0, 0));
    b8.SetColorMap(40);  // no such custom palette: grey
    img = MCBitmapToGdiplusBitmap(b8, nullptr, false, false);
    EXPECT_EQ(img.pixel(1, 0), qRgb(128, 128, 128));

    // 16-bit colour table: its colours as they are (colour is not windowed), index clamped.
    const std::uint16_t idx[] = {0, 1, 900};
    const std::uint8_t r[] = {255, 10}, g[] = {0, 20}, bl[] = {0, 30};
    // Two entries: 0 is pure red and 1 is 10, 20, 30. Index 900 is past the end and must show as
    // entry 1.
    MCBitmap table = MCBitmap::CreateFromValues16(3, 1, 2, idx, r, g, bl);
    // Inversion is asked for here, yet the table's colours must come out unchanged.
    img = MCBitmapToGdiplusBitmap(table, nullptr, true, false);
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(2, 0), img.pixel(1, 0));
}

// Colour of every kind keeps its stored values until asked to go through the window; then each
// component goes through the window's ramp (24 and 32 bits inverted with the image).
TEST(MCBitmapToGdiplusBitmap, ColourGoesThroughTheWindowWhenAsked)
{
    // Takes the bitmap by value and returns it with window 110/100, so each case below can be
    // built in a single expression.
    const auto windowed = [](MCBitmap b) {
        MCBitmapHeader h = b.GetHeader();
        h.windowCenter = 110;
        h.windowWidth = 100;
        h.Write(b.GetBlock());
        return b;
    };
    const std::vector<std::uint8_t> rgb = {100, 20, 255, 100, 20, 255};
    const std::vector<std::uint8_t> rgba = {100, 20, 255, 0, 100, 20, 255, 0};
    // Four bytes an entry, red first; both pixels below use entry 1.
    std::uint8_t palette[1024] = {};
    palette[4] = 100, palette[5] = 20, palette[6] = 255;  // entry 1
    const std::vector<std::uint8_t> indices = {1, 1};
    MCBitmap entries = MCBitmap::CreateFromPixels(indices.data(), 8, 2, 1, false, 128, 256);
    ASSERT_TRUE(entries.SetPalette(palette));
    const std::uint16_t idx[] = {1, 1};
    const std::uint8_t r[] = {0, 100}, g[] = {0, 20}, bl[] = {0, 255};
    struct Case {
        const char* what;
        MCBitmap bitmap;
        bool invertible;
    };
    std::vector<Case> cases;
    cases.push_back({"24 bits", windowed(MCBitmap::CreateFromPixels(rgb.data(), 24, 2, 1, false, 128, 256)), true});
    cases.push_back({"32 bits", windowed(MCBitmap::CreateFromPixels(rgba.data(), 32, 2, 1, false, 128, 256)), true});
    cases.push_back({"palette entries", windowed(std::move(entries)), false});
    cases.push_back({"16-bit colour table", windowed(MCBitmap::CreateFromValues16(2, 1, 2, idx, r, g, bl)), false});
    // This window runs from 60 to 159. Of the test colour, 20 falls below it and gives 0, 255 lies
    // above and stays 255, and 100 is on the slope: (100 - 109.5) / 99 + 0.5, times 255, is 103.
    const MCDisplayWindow window = MCDisplayWindow::Of(110, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MCBitmapToGdiplusBitmap(c.bitmap, nullptr, false, false).pixel(1, 0), qRgb(100, 20, 255));
        EXPECT_EQ(MCBitmapToGdiplusBitmap(c.bitmap, nullptr, false, false, true).pixel(1, 0),
                  qRgb(window.Ramp(100), 0, 255));
        EXPECT_EQ(MCBitmapToScreenImage(c.bitmap, nullptr, false, false, true).pixel(1, 0),
                  qRgb(window.Ramp(100), 0, 255));
        // Inversion comes after the ramp: 100 becomes 103 and then 152. Inverting first would send
        // 155 through the ramp and give 245.
        if (c.invertible)
            EXPECT_EQ(MCBitmapToGdiplusBitmap(c.bitmap, nullptr, true, false, true).pixel(1, 0),
                      qRgb(255 - window.Ramp(100), 255, 0));
    }
}

TEST(MCBitmapToGdiplusBitmap, PaddingVoiLutAndReversedRange)
{
    MCDicomFile file;
    // Element (0028,0120) is the DICOM pixel padding value; here 0 marks padding.
    SetUS(file.dicom, 0x0028, 0x0120, "US", {0});
    MCBitmap b16 = Make16(2, 1, {0, 10}, 500, 1000, 0, 1000);
    QImage img = MCBitmapToGdiplusBitmap(b16, &file, true, false);
    EXPECT_EQ(Red(img, 0, 0), 0);  // padding stays black when inverted
    // The stored 10 gives about 3 through window 500/1000 and so about 252 inverted, far from the
    // black of the padding beside it.
    EXPECT_GT(Red(img, 1, 0), 200);

    // VOI LUT of 4096 entries from 0: stored 5000 takes the last entry.
    auto seq = std::make_unique<dicom::MCDicomTag>(0x0028, 0x3010);
    // A VOI LUT sits in a sequence, as one item with a descriptor (0028,3002) and the data
    // (0028,3006). The tags are built from the inside out, and each is moved into its parent,
    // which owns it from then on.
    seq->SetOwnVR("SQ");
    auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
    // Makes a tag of group 0028 with its values low byte first and its length set to match.
    auto raw = [](std::uint16_t e, const char* vr, const std::vector<std::uint16_t>& v) {
        auto t = std::make_unique<dicom::MCDicomTag>(0x0028, e);
        t->SetOwnVR(vr);
        for (std::uint16_t x : v) {
            t->value.push_back(static_cast<std::uint8_t>(x));
            t->value.push_back(static_cast<std::uint8_t>(x >> 8));
        }
        t->SetLength(static_cast<std::uint32_t>(t->value.size()));
        return t;
    };
    // A falling table tells the two roads apart: stored 0 is white through the LUT but black
    // through the window.
    std::vector<std::uint16_t> lut(4096);
    for (int i = 0; i < 4096; ++i)
        lut[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(4095 - i);  // a falling LUT
    // The descriptor gives the number of entries, the first stored value mapped, and the bits of
    // each entry. With 12 bits, 4095 is full white.
    item->AddItem(raw(0x3002, "US", {4096, 0, 12}));
    item->AddItem(raw(0x3006, "OW", lut));
    seq->AddItem(std::move(item));
    file.dicom.AttachTag(std::move(seq));
    MCBitmap wide = Make16(3, 1, {5000, 0, 2048}, 0, 0, 0, 5000);
    // The padding value 0 is still in the file, yet the stored 0 is expected to be white: on the
    // LUT road the table decides.
    img = MCBitmapToGdiplusBitmap(wide, &file, false, true);
    EXPECT_EQ(Red(img, 0, 0), 0);    // last entry: 0
    EXPECT_EQ(Red(img, 1, 0), 255);  // first entry: 4095
    img = MCBitmapToGdiplusBitmap(wide, &file, false, false);
    EXPECT_EQ(Red(img, 1, 0), 0);  // switch off: the window road

    // The minimum 20 is above the maximum 10. An image must still come out, with the stored 10
    // black, although window 5/10 alone ends at 9 and would make it white.
    MCBitmap reversed = Make16(2, 1, {5, 10}, 5, 10, 20, 10);
    img = MCBitmapToGdiplusBitmap(reversed, nullptr, false, false);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 0));
}

// The screen form carries the same pixels on every road, also on a frame large
// enough to be converted in bands on several threads.
TEST(MCBitmapToScreenImage, SamePixelsAsTheDisplayBitmap)
{
    MCDicomFile padded;
    SetUS(padded.dicom, 0x0028, 0x0120, "US", {7});
    // Each row starts 3836 further on, modulo 4096, and no two of the 1000 rows start alike, so a
    // band that wrote the wrong rows would be noticed.
    std::vector<std::uint16_t> big(1100 * 1000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint16_t>((i * 37) % 4096);
    const std::vector<std::uint8_t> rgb = {0, 90, 255, 30, 200, 7};
    const std::uint16_t idx[] = {0, 1, 900};
    const std::uint8_t r[] = {255, 10}, g[] = {0, 20}, bl[] = {0, 30};
    struct Case {
        MCBitmap bitmap;
        const MCDicomFile* file;
        bool invert;
    };
    std::vector<Case> cases;
    cases.push_back({Make16(1100, 1000, big, 2000, 1500, 0, 4095), &padded, true});
    // The range reaches below 0 and above 65535, past both ends of what a 16-bit pixel can hold;
    // the first pixel is also the padding value.
    cases.push_back({Make16(3, 1, {7, 100, 4000}, 500, 1000, -20, 70000), &padded, false});
    cases.push_back({MCBitmap::CreateFromPixels(rgb.data(), 24, 2, 1, false, 100, 180), nullptr, true});
    cases.push_back({MCBitmap::CreateFromValues16(3, 1, 2, idx, r, g, bl), nullptr, false});
    // Reuses the six colour bytes as six 8-bit pixels shown through a colour map.
    MCBitmap hot = MCBitmap::CreateFromPixels(rgb.data(), 8, 6, 1, false, 127, 256);
    hot.SetColorMap(8);
    cases.push_back({std::move(hot), nullptr, false});
    for (const Case& c : cases) {
        const QImage screen = MCBitmapToScreenImage(c.bitmap, c.file, c.invert, false);
        const QImage shown = MCBitmapToGdiplusBitmap(c.bitmap, c.file, c.invert, false);
        // The display bitmap can have another format, RGB888 for colour, so it is brought to RGB32
        // before the two are compared.
        ASSERT_EQ(screen.format(), QImage::Format_RGB32);
        EXPECT_EQ(screen, shown.convertToFormat(QImage::Format_RGB32)) << c.bitmap.GetWidth();
    }
    // Every band of the large frame holds its own rows through its window 2000/1500, inverted.
    const QImage large = MCBitmapToScreenImage(cases[0].bitmap, &padded, true, false);
    // The first and last rows and those on both sides of 250 and 500, where bands of a quarter or
    // half the frame would meet. The last column is read, so a row cut short is noticed too.
    for (int y : {0, 249, 250, 499, 500, 999}) {
        const std::uint16_t v = big[static_cast<std::size_t>(y) * 1100 + 1099];
        // Padding stays black under inversion; every other value is ramped first and then
        // inverted.
        EXPECT_EQ(Red(large, 1099, y), v == 7 ? 0 : 255 - MCDisplayWindow::Of(2000, 1500).Ramp(v)) << y;
    }
    EXPECT_TRUE(MCBitmapToScreenImage(MCBitmap(), nullptr, false, false).isNull());
}


// Painting straight into the painter's image leaves the same pixels as drawing
// the screen image there, inside the clip only; where a plain write cannot
// stand for drawing, nothing is painted and the caller draws the image.
TEST(PaintScreenImage, SamePixelsAsDrawingTheScreenImage)
{
    std::vector<std::uint16_t> big(1100 * 1000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint16_t>((i * 37) % 4096);
    const MCBitmap frame = Make16(1100, 1000, big, 2000, 1500, 0, 4095);
    const std::vector<std::uint8_t> rgb = {0, 90, 255, 30, 200, 7, 1, 2, 3};
    const MCBitmap colour = MCBitmap::CreateFromPixels(rgb.data(), 24, 3, 1, false, 100, 180);
    const QImage screen = MCBitmapToScreenImage(frame, nullptr, true, false);
    // Starts away from the corner, so an ignored source offset would shift the picture.
    const QRect source(40, 30, 1050, 900);
    // Paints the same part by either road with the same translation and clip, so the two results
    // can be compared whole.
    auto paint = [&](QImage::Format format, bool direct, const MCBitmap& bitmap, const QImage& image,
                     const QRect& from) {
        QImage target(1200, 1000, format);
        // A background that is neither black nor white, so stray writes outside the clip show up
        // in the comparison.
        target.fill(qRgb(10, 20, 30));
        QPainter painter(&target);
        painter.translate(7, 3);
        // Two rectangles with a gap between columns 600 and 649, the second covering fewer rows,
        // so that a single bounding rectangle would paint too much. They are set after the
        // translation and move with it: the picture's corner lands at 12, 14 in the target.
        painter.setClipRegion(QRegion(0, 0, 600, 950) + QRegion(650, 100, 600, 400));
        if (direct)
            EXPECT_TRUE(PaintScreenImage(painter, {5, 11}, from, bitmap, nullptr, true, false));
        else
            painter.drawImage(QRect(QPoint(5, 11), from.size()), image, from);
        // Painting has to end before the image is handed back, as the painter still works on it
        // until then.
        painter.end();
        return target;
    };
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        EXPECT_EQ(paint(format, true, frame, screen, source), paint(format, false, frame, screen, source)) << format;
        // Two of three pixels, starting at the second, cover a narrow source that does not begin
        // at column 0.
        EXPECT_EQ(paint(format, true, colour, MCBitmapToScreenImage(colour, nullptr, true, false), QRect(1, 0, 2, 1)),
                  paint(format, false, colour, MCBitmapToScreenImage(colour, nullptr, true, false), QRect(1, 0, 2, 1)));
    }

    QImage target(64, 64, QImage::Format_RGB32);
    target.fill(Qt::white);
    const QImage before = target;
    QPainter painter(&target);
    // Columns 1090 to 1109 are asked for, but the frame ends at 1099.
    EXPECT_FALSE(PaintScreenImage(painter, {0, 0}, QRect(1090, 0, 20, 20), frame, nullptr, false, false));
    // The direct road writes one frame pixel to one target pixel, so it has to refuse a scaled
    // painter.
    painter.scale(2, 2);
    EXPECT_FALSE(PaintScreenImage(painter, {0, 0}, QRect(0, 0, 20, 20), frame, nullptr, false, false));
    // Removes the scaling, so that the opacity alone is the reason for the next refusal: half
    // opacity needs blending with what is already there.
    painter.resetTransform();
    painter.setOpacity(0.5);
    EXPECT_FALSE(PaintScreenImage(painter, {0, 0}, QRect(0, 0, 20, 20), frame, nullptr, false, false));
    painter.end();
    // RGB888 has three bytes a pixel, unlike the two 32-bit formats accepted above.
    QImage packed(64, 64, QImage::Format_RGB888);
    QPainter packedPainter(&packed);
    EXPECT_FALSE(PaintScreenImage(packedPainter, {0, 0}, QRect(0, 0, 20, 20), frame, nullptr, false, false));
    packedPainter.end();
    // The refused calls must leave the target all white, since the caller draws the whole image
    // itself afterwards.
    EXPECT_EQ(target, before);
}

}  // namespace
}  // namespace tavren::imaging
