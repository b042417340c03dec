/*
 * Pins down the DIB layer and the colour maps byte by byte: row padding, table sizes, windowing,
 * inversion, palettes, aspect stretching, depth conversion and resizing. Bitmaps are built from
 * literal pixels, given a header, converted into an MCDib and read back through the DIB accessors.
 * Two conventions run through the checks: bitmaps hold red first and the top row first, while DIBs
 * hold blue first and the bottom row first. The colour map tests compare the built-in tables with
 * rules written out here, and one of them also sets the shared custom palette store, which it must
 * clear again.
 */
#include "viewer/imaging/MCColorMaps.h"
#include "viewer/imaging/MCDib.h"
#include "viewer/imaging/MCDisplayWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavren::imaging {
namespace {

// Builds an 8-bit grey bitmap and writes the window into its header once more, so the tests have
// exactly this window whatever CreateFromPixels stores for it.
MCBitmap Gray8(std::int32_t w, std::int32_t h, const std::vector<std::uint8_t>& v, std::int32_t c = 128,
               std::int32_t width = 256)
{
    MCBitmap b = MCBitmap::CreateFromPixels(v.data(), 8, w, h, false, c, width);
    MCBitmapHeader hd = b.GetHeader();
    hd.windowCenter = c;
    hd.windowWidth = width;
    hd.Write(b.GetBlock());
    return b;
}

// Changes a copy of the header and writes it back into the block; without the write the bitmap
// would keep its old values. The change is a plain function pointer, so the lambdas passed here
// cannot capture anything.
void SetHeader(MCBitmap& b, void (*change)(MCBitmapHeader&))
{
    MCBitmapHeader h = b.GetHeader();
    change(h);
    h.Write(b.GetBlock());
}

// Pixel bytes of the DIB row counted from the top of the image.
const std::uint8_t* TopRow(const MCDib& d, std::int32_t y)
{
    // Rows are stored bottom-up, so image row y is stored row height - 1 - y: in a DIB of height
    // 2, row 0 is the second one stored.
    bool noTable;
    return GetDibBits(static_cast<const std::uint8_t*>(d.dib), noTable) +
           static_cast<std::size_t>(GetDibHeight(d) - 1 - y) * GetDibRowBytes(d.dib);
}

// Rows are padded to a multiple of 4 bytes. Nine 4-bit pixels need 36 bits, so 5 bytes, and take
// 8; five 24-bit pixels need 15 bytes and take 16.
TEST(MCDib, RowBytesAndSizes)
{
    struct Case {
        int bits;
        std::int32_t width;
        std::int32_t rowBytes;
    };
    for (const Case& c : std::initializer_list<Case>{{4, 5, 4}, {4, 9, 8}, {8, 5, 8}, {16, 3, 8}, {24, 5, 16}, {32, 3, 12}}) {
        MCPixelBlock dib;
        switch (c.bits) {
        case 4: dib = NewDib4(c.width, 2); break;
        case 8: dib = NewDib8(c.width, 2); break;
        case 16: dib = NewDib16(c.width, 2); break;
        case 24: dib = NewDib24(c.width, 2); break;
        default: dib = NewDib32(c.width, 2); break;
        }
        EXPECT_EQ(GetDibRowBytes(dib.get()), c.rowBytes) << c.bits;
        // The table holds 4 bytes for each possible index: 16 entries make 64 bytes, 256 make
        // 1024. Deeper DIBs have none, and their pixels follow the 40-byte header directly.
        const std::int32_t table = c.bits == 4 ? 64 : c.bits == 8 ? 1024 : 0;
        EXPECT_EQ(GetDibSize(dib.get()), 40 + table + 2 * c.rowBytes) << c.bits;
        bool noTable;
        EXPECT_EQ(GetDibBits(dib.get(), noTable), dib.get() + 40 + table);
        EXPECT_EQ(noTable, c.bits > 15);
    }
    EXPECT_EQ(GetDibRowBytes(nullptr), 0);
    EXPECT_EQ(GetDibSize(nullptr), 0);

    // Core header: 3-byte colour entries.
    std::vector<std::uint8_t> core(12 + 3 * 256 + 4 * 2, 0);
    // The fields of the 12-byte header are 16 bits wide after the size: width 3 at byte 4, height
    // 2 at 6, planes at 8 and bit count at 10. Two rows of 3 pixels, padded to 4 bytes each, give
    // the final 8.
    core[0] = 12;
    core[4] = 3;
    core[6] = 2;
    core[8] = 1;
    core[10] = 8;
    EXPECT_EQ(GetDibSize(core.data()), 12 + 768 + 8);
    EXPECT_EQ(GetDibRowBytes(core.data()), 4);
}

TEST(MCDib, GreyDisplayDibIsBottomUpAndWindowed)
{
    MCBitmap b = Gray8(3, 2, {0, 128, 255, 10, 20, 30});
    MCDib d;
    // A value other than 0, so that the check below shows the conversion resets it.
    d.flag = 9;
    ToDisplayDib(d, b, false);
    ASSERT_NE(d.dib, nullptr);
    // 1064 is the 40-byte header plus the 1024-byte table; the two rows of 3 pixels are padded to
    // 4 bytes each.
    EXPECT_EQ(d.size, 1064 + 2 * 4);
    EXPECT_EQ(d.flag, 0);
    EXPECT_EQ(GetDibWidth(d), 3);
    EXPECT_EQ(GetDibHeight(d), 2);
    bool noTable;
    // First stored row is the bitmap's bottom row.
    const std::uint8_t* stored = GetDibBits(d.dib, noTable);
    EXPECT_EQ(stored[0], 10);
    // Window 128/256 shows 8-bit grey as it is.
    EXPECT_EQ(TopRow(d, 0)[0], 0);
    EXPECT_EQ(TopRow(d, 0)[1], 128);
    EXPECT_EQ(TopRow(d, 0)[2], 255);

    // One level up moves every grey one level down.
    MCBitmap shifted = Gray8(3, 2, {0, 128, 255, 10, 20, 30}, 129, 256);
    // With centre 129 and width 256 the ramp comes down to value - 1: 128 gives 127 and 255 gives
    // 254, while 0 would give -1 and is held at 0. The holder still has the previous DIB, which
    // the call replaces.
    ToDisplayDib(d, shifted, false);
    EXPECT_EQ(TopRow(d, 0)[0], 0);
    EXPECT_EQ(TopRow(d, 0)[1], 127);
    EXPECT_EQ(TopRow(d, 0)[2], 254);

    ToDisplayDib(d, b, true);
    EXPECT_EQ(TopRow(d, 0)[0], 255);
    EXPECT_EQ(TopRow(d, 0)[2], 0);
}

// DICOM's linear window function: centre - 0.5 and width - 1, its ends inclusive below and
// exclusive above; narrow windows are where a shortcut shows.
TEST(MCDib, TheWindowFunctionIsDicoms)
{
    // Worked case 150/60 at 121: (121 - 149.5) / 59 + 0.5 is 0.0169, times 255 is 4.3, so 4. At
    // 150 the product is 129.7 and gives 130, so the result is rounded, not cut off. Width 0
    // behaves as width 1, a plain step at the centre.
    const struct {
        std::int32_t centre, width, value;
        int grey;
    } cases[] = {
        {128, 256, 0, 0},   {128, 256, 128, 128}, {128, 256, 255, 255}, {150, 60, 120, 0},
        {150, 60, 121, 4},  {150, 60, 150, 130},  {150, 60, 179, 255},  {150, 60, 149, 125},
        {100, 1, 99, 0},    {100, 1, 100, 255},   {100, 0, 100, 255},   {100, 2, 99, 0},
        {100, 2, 100, 255}, {-40, 11, -46, 0},    {-40, 11, -45, 13},   {-40, 11, -40, 140},
    };
    for (const auto& c : cases) {
        MCBitmapHeader h;
        h.windowCenter = c.centre;
        h.windowWidth = c.width;
        EXPECT_EQ(MCDisplayWindow::FromHeader(h).Ramp(c.value), c.grey) << c.centre << "/" << c.width << " " << c.value;
    }
    // No window (0/0): the value range shows from black to white.
    MCBitmapHeader h;
    // The range -5 to 0 is five steps wide, so -3 lies two steps up and gives 2 / 5 of 255, which
    // is 102.
    h.minimum = -5;
    h.maximum = 0;
    const MCDisplayWindow range = MCDisplayWindow::FromHeader(h);
    EXPECT_EQ(range.Ramp(-5), 0);
    EXPECT_EQ(range.Ramp(-3), 102);
    EXPECT_EQ(range.Ramp(0), 255);
}

TEST(MCDib, Gray16RangeTableAndColourMap)
{
    std::vector<std::uint16_t> v = {50, 100, 4000, 2050};
    // Window 2050/3900 begins at 2049.5 - 1949.5 = 100, so the range minimum is black, and 4000
    // lies at its upper end and is white.
    MCBitmap b = MCBitmap::CreateFromPixels(v.data(), 16, 2, 2, false, 2050, 3900);
    SetHeader(b, [](MCBitmapHeader& h) {
        h.minimum = 100;
        h.maximum = 4000;
    });
    MCDib d;
    ToDisplayDib(d, b, false);
    ASSERT_NE(d.dib, nullptr);
    // 50 lies below the minimum and shows as 100.
    EXPECT_EQ(TopRow(d, 0)[0], TopRow(d, 0)[1]);
    EXPECT_EQ(TopRow(d, 0)[0], 0);
    EXPECT_EQ(TopRow(d, 1)[0], 255);
    b.SetColorMap(8);  // Hotiron
    ToDisplayDib(d, b, false);
    // The map goes into the DIB's colour table, which starts at byte 40 with 4 bytes an entry,
    // blue first; offset 2 is therefore red.
    EXPECT_EQ(d.dib[40 + 4 * 128 + 2], 255);  // red of entry 128
    EXPECT_EQ(d.dib[40 + 4 * 128 + 1], 0);
    b.SetColorMap(-1);  // grey ramp
    ToDisplayDib(d, b, false);
    EXPECT_EQ(d.dib[40 + 4 * 64], 64);
}

TEST(MCDib, PaletteColourKeepsOwnColours)
{
    std::vector<std::uint8_t> v = {0, 1, 2, 3};
    MCBitmap b = Gray8(2, 2, v);
    // The bitmap's palette has red first in each entry, unlike the DIB table it is copied to, so a
    // missed swap would show as red and blue exchanged.
    std::uint8_t palette[1024] = {};
    palette[4 * 1] = 200;  // entry 1 red
    palette[4 * 2 + 2] = 90;  // entry 2 blue
    ASSERT_TRUE(b.SetPalette(palette));
    // A colour map is set and inversion asked for on purpose: ToDisplayDib must ignore both when
    // the bitmap has its own palette.
    b.SetColorMap(7);
    MCDib d;
    ToDisplayDib(d, b, true);
    EXPECT_EQ(TopRow(d, 0)[1], 1);  // index unchanged, not inverted
    const std::uint8_t* table = d.dib + 40;
    EXPECT_EQ(table[4 * 1 + 2], 200);  // stored blue, green, red
    EXPECT_EQ(table[4 * 2 + 0], 90);

    // ToDib32 windows the index and uses the colour map instead.
    ToDib32(d, b);
    const std::uint8_t* px = TopRow(d, 0) + 4;  // index 1 through 128/256 -> 1, grey
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[2], 1);
}

// Covers 24-bit inversion, the stretching of pixels that are not square, and the result for a
// bitmap without a block.
TEST(MCDib, RgbInversionAndAspect)
{
    const std::vector<std::uint8_t> rgb = {255, 0, 10, 0, 255, 255};
    MCBitmap b = MCBitmap::CreateFromPixels(rgb.data(), 24, 2, 1, false, 128, 256);
    MCDib d;
    ToDisplayDib(d, b, true);
    // The first pixel 255, 0, 10 becomes 0, 255, 245 when inverted and is stored blue first, hence
    // the falling offsets.
    const std::uint8_t* p = TopRow(d, 0);
    EXPECT_EQ(p[2], 0);    // red 255 inverted
    EXPECT_EQ(p[1], 255);  // green 0
    EXPECT_EQ(p[0], 245);  // blue 10

    std::vector<std::uint8_t> grey(100 * 100, 7);
    MCBitmap tall = Gray8(100, 100, grey);
    // The ratio enlarges one side and leaves the other alone: 2.0 doubles the height to 200, and
    // 0.5 below doubles the width instead of halving the height.
    SetHeader(tall, [](MCBitmapHeader& h) { h.aspectRatio = 2.0; });
    ToDisplayDib(d, tall, false);
    EXPECT_EQ(GetDibWidth(d), 100);
    EXPECT_EQ(GetDibHeight(d), 200);
    // The size kept in the holder must follow the stretched DIB, not the 100 by 100 source.
    EXPECT_EQ(d.size, GetDibSize(d.dib));
    SetHeader(tall, [](MCBitmapHeader& h) { h.aspectRatio = 0.5; });
    ToDisplayDib(d, tall, false);
    EXPECT_EQ(GetDibWidth(d), 200);
    EXPECT_EQ(GetDibHeight(d), 100);

    MCBitmap none;
    // The holder still has the stretched DIB here; converting an empty bitmap must clear it, not
    // leave the old picture.
    ToDisplayDib(d, none, false);
    EXPECT_EQ(d.dib, nullptr);
    EXPECT_EQ(d.size, 0);
}

TEST(MCDib, FiveFiveFiveAndTableConversions)
{
    MCDib d;
    d.Reset(NewDib16(1, 1));
    bool noTable;
    std::uint8_t* bits = GetDibBits(d.dib, noTable);
    bits[0] = 0x00;
    // The two bytes form 0x7C00, low byte first: five red bits, all set. 31 is shifted up by three
    // to 248 and is not stretched to 255.
    bits[1] = 0x7C;  // pure red
    MCPixelBlock pixels = DibToPixels(d.dib);
    EXPECT_EQ(pixels.get()[0], 248);
    EXPECT_EQ(pixels.get()[1], 0);
    EXPECT_EQ(pixels.get()[2], 0);
    // Converts the DIB inside its holder. The result is blue first, so red is at offset 2 here but
    // at offset 0 in the DibToPixels output above.
    ASSERT_TRUE(ConvertDibTo32(d));
    const std::uint8_t* p = GetDibBits(d.dib, noTable);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 248);

    // 4-bit: high nibble first, through the colour table; odd width.
    MCDib four;
    four.Reset(NewDib4(3, 1));
    std::uint8_t* table = four.dib + 40;
    std::memset(table, 0, 64);
    table[4 * 1 + 2] = 100;  // entry 1 red
    table[4 * 2 + 0] = 50;   // entry 2 blue
    bits = GetDibBits(four.dib, noTable);
    // 0x12 holds indices 1 and 2, 0x2F holds index 2 and an F that is only padding, as the row has
    // three pixels. Reading the low nibble first would swap the first two colours.
    bits[0] = 0x12;
    bits[1] = 0x2F;
    pixels = DibToPixels(four.dib);
    // Four bytes a pixel, red first: entry 1 as red 100, then entry 2 twice as blue 50.
    const std::uint8_t expected[12] = {100, 0, 0, 0, 0, 0, 50, 0, 0, 0, 50, 0};
    EXPECT_EQ(std::memcmp(pixels.get(), expected, 12), 0);
    MCBitmap fromDib = CreateFromDib(four.dib);
    ASSERT_NE(fromDib.GetBlock(), nullptr);
    EXPECT_EQ(fromDib.GetHeader().bitsPerPixel, 32);
    EXPECT_EQ(fromDib.GetBits()[0], 100);

    // Unknown bit count: holder unchanged.
    MCDib odd;
    odd.Reset(NewDib8(2, 2));
    // Byte 14 is the low byte of the bit count in the 40-byte header. One bit a pixel is a depth
    // neither the conversion nor the resize accepts.
    odd.dib[14] = 1;
    std::uint8_t* before = odd.dib;
    EXPECT_FALSE(ConvertDibTo32(odd));
    // Comparing the address, not just the contents, shows that a refused conversion does not
    // replace the DIB.
    EXPECT_EQ(odd.dib, before);
    EXPECT_EQ(ResizeDib(odd.dib, 4, 4), nullptr);
}

// The four source pixels are 10 and 20 in the first stored row, 30 and 40 in the second. All three
// bytes of a pixel are equal, so byte order plays no part.
TEST(MCDib, ResizeNearest)
{
    MCPixelBlock dib = NewDib24(2, 2);
    bool noTable;
    std::uint8_t* bits = GetDibBits(dib.get(), noTable);
    const std::int32_t rb = GetDibRowBytes(dib.get());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::memset(bits + y * rb + 3 * x, 10 * (2 * y + x + 1), 3);
    // Column 3 of the result would read source column 0.5 * 3 + 0.5 = 2, outside a source two
    // pixels wide, which is why the index must be limited to 1.
    MCPixelBlock big = ResizeDib(dib.get(), 4, 4);
    const std::uint8_t* b = GetDibBits(big.get(), noTable);
    const std::int32_t brb = GetDibRowBytes(big.get());
    // Source index (0.5 x + 0.5) truncated: 0, 1, 1, 1 (limited).
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[3], 20);
    EXPECT_EQ(b[brb * 1], 30);
    EXPECT_EQ(b[brb * 3 + 9], 40);
}

// The reference is drawn straight from each map's rule: exact line values rounded as the map
// says (floor, ceil), the Fusion16 blocks and the Grayrain marks; the charted maps (Cardiac, Flow,
// Nih) lie within one unit of their lines.
struct ChannelRule {
    // Pairs of entry number and channel value, joined by straight lines. They must rise in entry
    // number and run from 0 to 255, or LineValue finds no segment. A jump is written as two
    // neighbouring entries, such as 152 and 153.
    std::vector<std::pair<int, int>> points;
};
// Floor and Ceil demand the exact rounded line value; Near accepts a difference of one.
enum class Round { Floor, Ceil, Near };
struct MapRule {
    int number;
    Round round;
    ChannelRule rgb[3];
};

// Takes the first segment that holds the entry and interpolates in it; a point shared by two
// segments has the same value from either. For points {0, 0} and {128, 255}, entry 64 gives 127.5,
// which Floor turns into 127.
double LineValue(const ChannelRule& c, int i)
{
    for (std::size_t k = 1; k < c.points.size(); ++k) {
        const auto [x0, y0] = c.points[k - 1];
        const auto [x1, y1] = c.points[k];
        if (i >= x0 && i <= x1)
            return y0 + double(y1 - y0) * (i - x0) / (x1 - x0);
    }
    // Far outside the byte range, so an entry the points do not cover fails the comparison in
    // every rounding mode.
    return -1000;
}

TEST(MCColorMaps, BuiltInMapsFollowTheirRules)
{
    // Numbers 4 and 6 are missing because their blocks and marks do not fit straight lines; they
    // are checked after the loop. An example of Ceil is red of map 11 at entry 128: 255 / 32 is
    // 7.97, so 8 is expected where Floor would give 7.
    const MapRule rules[] = {
        {0, Round::Floor, {{{{0, 0}, {85, 255}, {255, 255}}}, {{{0, 0}, {85, 0}, {170, 255}, {255, 255}}},
                           {{{0, 0}, {170, 0}, {255, 255}}}}},
        {1, Round::Near, {{{{0, 72}, {16, 45}, {31, 0}, {65, 1}, {80, 15}, {96, 19}, {111, 31}, {159, 223},
                            {176, 225}, {223, 255}, {240, 169}, {255, 71}}},
                          {{{0, 192}, {15, 223}, {31, 233}, {47, 127}, {79, 15}, {96, 0}, {160, 1}, {175, 31},
                            {223, 239}, {240, 221}, {255, 191}}},
                          {{{0, 0}, {31, 255}, {80, 254}, {112, 205}, {144, 124}, {175, 0}, {225, 1}, {240, 11},
                            {255, 0}}}}},
        {2, Round::Floor, {{{{0, 0}, {102, 0}, {152, 250}, {153, 0}, {203, 250}, {204, 0}, {255, 255}}},
                           {{{0, 0}, {51, 0}, {101, 250}, {102, 0}, {152, 250}, {153, 0}, {204, 0}, {255, 255}}},
                           {{{0, 0}, {50, 250}, {51, 0}, {204, 0}, {255, 255}}}}},
        {3, Round::Near, {{{{0, 32}, {127, 0}, {191, 255}, {255, 255}}},
                          {{{0, 200}, {60, 20}, {130, 0}, {191, 2}, {255, 255}}},
                          {{{0, 255}, {63, 255}, {127, 0}, {223, 0}, {255, 255}}}}},
        {5, Round::Floor, {{{{0, 0}, {64, 1}, {191, 255}, {255, 255}}},
                           {{{0, 0}, {63, 127}, {64, 126}, {127, 0}, {255, 255}}},
                           {{{0, 0}, {127, 255}, {128, 252}, {191, 0}, {255, 255}}}}},
        {7, Round::Floor, {{{{0, 0}, {255, 255}}}, {{{0, 0}, {255, 255}}}, {{{0, 0}, {255, 255}}}}},
        {8, Round::Floor, {{{{0, 0}, {128, 255}, {255, 255}}}, {{{0, 0}, {128, 0}, {255, 255}}},
                           {{{0, 0}, {191, 0}, {255, 255}}}}},
        {9, Round::Near, {{{{0, 0}, {15, 85}, {31, 0}, {127, 0}, {159, 255}, {217, 255}, {255, 171}}},
                          {{{0, 0}, {63, 0}, {111, 255}, {159, 255}, {217, 0}, {255, 0}}},
                          {{{0, 0}, {15, 170}, {31, 85}, {63, 255}, {79, 255}, {95, 170}, {111, 170}, {127, 0},
                            {143, 85}, {159, 0}, {255, 0}}}}},
        {10, Round::Floor, {{{{0, 255}, {51, 0}, {153, 0}, {204, 255}, {255, 255}}},
                            {{{0, 0}, {51, 0}, {102, 255}, {204, 255}, {255, 0}}},
                            {{{0, 255}, {102, 255}, {153, 0}, {255, 0}}}}},
        {11, Round::Ceil, {{{{0, 0}, {127, 0}, {159, 255}, {255, 255}}},
                           {{{0, 0}, {31, 0}, {63, 255}, {159, 255}, {185, 152}, {186, 146}, {187, 144}, {191, 128},
                             {255, 0}}},
                           {{{0, 8}, {31, 255}, {63, 255}, {89, 152}, {90, 146}, {91, 144}, {127, 0}, {255, 0}}}}},
    };
    for (const MapRule& r : rules) {
        const std::uint8_t* m = MCColorMaps::BuiltIn(r.number);
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(m[4 * i + 3], 0);
            for (int ch = 0; ch < 3; ++ch) {
                const double v = LineValue(r.rgb[ch], i);
                const int got = m[4 * i + ch];
                // The 1e-9 in the exact branch absorbs floating-point error: a line value meant to
                // be 192 but computed a hair lower must not be floored to 191.
                if (r.round == Round::Near)
                    EXPECT_LE(std::abs(got - v), 1.0) << MCColorMaps::BuiltInName(r.number) << " entry " << i;
                else
                    EXPECT_EQ(got, int(r.round == Round::Floor ? std::floor(v + 1e-9) : std::ceil(v - 1e-9)))
                        << MCColorMaps::BuiltInName(r.number) << " entry " << i << " channel " << ch;
            }
        }
    }
    // The colour each block of 16 entries ends in. A block climbs from black at j = 0 to this
    // colour at j = 15, in integer division: 63 at j = 7 gives 441 / 15, cut to 29.
    const int ends[16][3] = {{0, 31, 31},    {0, 63, 63},     {0, 95, 95},     {0, 127, 127},
                             {31, 95, 159},  {63, 63, 191},   {95, 31, 223},   {127, 0, 255},
                             {159, 191, 31}, {191, 63, 128},  {223, 95, 63},   {255, 127, 3},
                             {255, 159, 63}, {255, 191, 127}, {255, 223, 191}, {255, 255, 255}};
    const std::uint8_t* fusion = MCColorMaps::BuiltIn(4);
    for (int b = 0; b < 16; ++b)
        for (int j = 0; j < 16; ++j)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(fusion[4 * (16 * b + j) + ch], ends[b][ch] * j / 15) << "Fusion16 entry " << 16 * b + j;
    // Entries 16, 32 and so on up to 240 carry these colours and the rest is a grey ramp; entry 64
    // is the fourth mark, 0, 64, 255. Entry 0 is left out of the marks and stays black.
    const int marks[15][3] = {{175, 0, 255}, {95, 0, 255},  {15, 0, 255},  {0, 64, 255},  {0, 143, 255},
                              {0, 223, 255}, {0, 255, 207}, {0, 255, 128}, {0, 255, 47},  {31, 255, 0},
                              {111, 255, 0}, {192, 255, 0}, {255, 239, 0}, {255, 159, 0}, {255, 79, 0}};
    const std::uint8_t* rain = MCColorMaps::BuiltIn(6);
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(rain[4 * i + ch], i % 16 == 0 && i > 0 ? marks[i / 16 - 1][ch] : i) << "Grayrain entry " << i;
}

// The entries the display conversion's description lists for each map.
TEST(MCColorMaps, TellingEntries)
{
    struct Case {
        int map;
        std::array<std::array<int, 3>, 5> rgb;
    };
    const Case cases[] = {
        {0, {{{0, 0, 0}, {192, 0, 0}, {255, 129, 0}, {255, 255, 66}, {255, 255, 255}}}},
        {1, {{{72, 192, 0}, {0, 68, 255}, {99, 0, 165}, {235, 104, 0}, {71, 191, 0}}}},
        {2, {{{0, 0, 0}, {0, 65, 0}, {130, 130, 0}, {195, 0, 0}, {255, 255, 255}}}},
        {3, {{{32, 200, 255}, {16, 19, 252}, {3, 0, 0}, {255, 5, 0}, {255, 255, 255}}}},
        {4, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}}}},
        {5, {{{0, 0, 0}, {1, 126, 128}, {129, 1, 252}, {255, 129, 3}, {255, 255, 255}}}},
        {6, {{{0, 0, 0}, {0, 64, 255}, {0, 255, 128}, {192, 255, 0}, {255, 255, 255}}}},
        {7, {{{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}}},
        {8, {{{0, 0, 0}, {127, 0, 0}, {255, 0, 0}, {255, 128, 3}, {255, 255, 255}}}},
        {9, {{{0, 0, 0}, {0, 5, 255}, {7, 255, 5}, {255, 110, 0}, {171, 0, 0}}}},
        {10, {{{255, 0, 255}, {0, 65, 255}, {0, 255, 125}, {195, 255, 0}, {255, 0, 0}}}},
        {11, {{{0, 0, 8}, {0, 255, 252}, {8, 255, 0}, {255, 126, 0}, {255, 0, 0}}}},
    };
    const int at[5] = {0, 64, 128, 192, 255};
    // The comparison is exact for all twelve maps, including those the rule test holds only to
    // within one unit.
    for (const Case& c : cases) {
        const std::uint8_t* m = MCColorMaps::BuiltIn(c.map);
        ASSERT_NE(m, nullptr);
        for (int k = 0; k < 5; ++k)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(m[4 * at[k] + ch], c.rgb[k][ch]) << MCColorMaps::BuiltInName(c.map) << " entry " << at[k];
    }
    EXPECT_EQ(MCColorMaps::BuiltIn(12), nullptr);

    std::uint8_t out[1024];
    // Number 12 is the first one after the built-in maps and belongs to the custom palettes, so it
    // is refused as long as no store is set.
    EXPECT_FALSE(MCColorMaps::Get(12, out));
    std::vector<MCCustomPalette> store(1);
    store[0].red[5] = 0x1FF;  // only the low byte counts
    MCColorMaps::SetCustomPaletteStore(&store);
    ASSERT_TRUE(MCColorMaps::Get(12, out));
    EXPECT_EQ(out[4 * 5], 255);
    // The store has one palette, so 13 has nothing behind it: Get refuses, while GetOrGray fills
    // in the grey ramp, where entry 5 is 5.
    EXPECT_FALSE(MCColorMaps::Get(13, out));
    MCColorMaps::GetOrGray(13, out);
    EXPECT_EQ(out[4 * 5], 5);
    // The store was set by the address of a local vector through a static call, so it has to be
    // taken out before the vector is destroyed.
    MCColorMaps::SetCustomPaletteStore(nullptr);
}

}  // namespace
}  // namespace tavren::imaging
