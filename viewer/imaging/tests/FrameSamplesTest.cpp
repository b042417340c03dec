/*
 * Checks how raw DICOM frame samples become bitmap bytes, using tiny frames whose results can be
 * worked out by hand. The bytes and an MCSampleLayout go in together: the layout says how the
 * bytes are to be read, and the converters return a new byte vector. A combination they do not
 * support comes back as an empty vector, so a caller has to test for that before using the result.
 */
#include "viewer/imaging/FrameSamples.h"

#include <gtest/gtest.h>

namespace tavren::imaging {
namespace {

// Runs a single 8-bit row through ConvertSamples8 and widens the result to int, so it compares
// with plain integer lists.
std::vector<int> Converted(MCPhotometric model, std::vector<std::uint8_t> in, int planar = 0, std::int32_t columns = 1)
{
    MCSampleLayout layout;
    layout.rows = 1;
    layout.columns = columns;
    layout.bitsAllocated = 8;
    layout.planarConfiguration = planar;
    layout.photometric = model;
    const std::vector<std::uint8_t> out = ConvertSamples8(in.data(), in.size(), layout);
    return std::vector<int>(out.begin(), out.end());
}

TEST(FrameSamples, ColourModelsToRgb)
{
    EXPECT_EQ(Converted(MCPhotometric::YbrFull, {128, 128, 128}), (std::vector<int>{128, 128, 128}));
    // Red is 255 + 1.402 * 127, about 433, and clamps to 255; green is 255 - 0.714 * 127, about
    // 164.
    EXPECT_EQ(Converted(MCPhotometric::YbrFull, {255, 128, 255}), (std::vector<int>{255, 164, 255}));
    // Partial-range luma starts at 16, so Y 16 with neutral chroma is black here, not grey 16.
    EXPECT_EQ(Converted(MCPhotometric::YbrPartial422, {16, 16, 128, 128}, 0, 2), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Converted(MCPhotometric::Cmyk, {0, 0, 0, 0}), (std::vector<int>{255, 255, 255, 0}));
    // Black is subtracted along with each ink: 255 - 200 - 100 is negative and clamps to 0, while
    // 255 - 0 - 100 gives 155.
    EXPECT_EQ(Converted(MCPhotometric::Cmyk, {200, 0, 0, 100}), (std::vector<int>{0, 155, 155, 0}));
    // The alpha byte moves from first to last.
    EXPECT_EQ(Converted(MCPhotometric::Argb, {10, 20, 30, 40}), (std::vector<int>{20, 30, 40, 10}));
    EXPECT_EQ(Converted(MCPhotometric::Rgb, {1, 2, 3, 4, 5, 6}, 1, 2), (std::vector<int>{1, 3, 5, 2, 4, 6}));
    EXPECT_TRUE(Converted(MCPhotometric::Other, {1, 2, 3}).empty());
    // 4:2:2 pairs share their chroma.
    EXPECT_EQ(Converted(MCPhotometric::YbrFull422, {10, 20, 128, 128}, 0, 2), (std::vector<int>{10, 10, 10, 20, 20, 20}));
    // A short frame reads as zeros.
    EXPECT_EQ(Converted(MCPhotometric::Rgb, {7}), (std::vector<int>{7, 0, 0}));
}

TEST(FrameSamples, DepthsAndSixteenBitSamples)
{
    EXPECT_EQ(FrameDepth(12, MCPhotometric::Monochrome2), 16);
    EXPECT_EQ(FrameDepth(8, MCPhotometric::PaletteColor), 8);
    EXPECT_EQ(FrameDepth(8, MCPhotometric::Cmyk), 32);
    EXPECT_EQ(FrameDepth(8, MCPhotometric::YbrFull422), 24);
    // Bitmaps hold colour at 8 bits a sample, and 1-bit grey as bytes.
    EXPECT_EQ(FrameDepth(16, MCPhotometric::Rgb), 24);
    EXPECT_EQ(FrameDepth(16, MCPhotometric::Argb), 32);
    EXPECT_EQ(FrameDepth(16, MCPhotometric::Monochrome2), 16);
    // Palette samples are indices, so cutting them to 8 bits would select other entries; the depth
    // stays 16.
    EXPECT_EQ(FrameDepth(16, MCPhotometric::PaletteColor), 16);
    EXPECT_EQ(FrameDepth(1, MCPhotometric::Monochrome1), 8);
    EXPECT_EQ(FrameDepth(1, MCPhotometric::PaletteColor), 1);

    const std::uint8_t packed[3] = {0x34, 0x12, 0xAB};
    // Two samples share the middle byte 0x12: its low nibble tops the first (0x2, 0x34) and its
    // high nibble ends the second (0xAB, 0x1).
    const std::vector<std::uint8_t> unpacked = Unpack12Bit(3, packed);
    ASSERT_EQ(unpacked.size(), 4u);
    EXPECT_EQ(unpacked[0] | unpacked[1] << 8, 0x234);
    EXPECT_EQ(unpacked[2] | unpacked[3] << 8, 0xAB1);

    MCSampleLayout layout;
    layout.rows = 1;
    layout.columns = 3;
    layout.bitsAllocated = 12;
    const std::vector<std::uint8_t> odd = CopySamples16(packed, 3, layout);  // the third sample is missing
    // The output size follows rows and columns, not the input length: three samples make six bytes
    // even though the input holds two.
    ASSERT_EQ(odd.size(), 6u);
    EXPECT_EQ(odd[4] | odd[5] << 8, 0);
    layout.bitsAllocated = 8;
    const std::vector<std::uint8_t> wide = CopySamples16(packed, 3, layout);
    EXPECT_EQ((std::vector<int>(wide.begin(), wide.end())), (std::vector<int>{0x34, 0, 0x12, 0, 0xAB, 0}));
    layout.bitsAllocated = 32;
    EXPECT_TRUE(CopySamples16(packed, 3, layout).empty());
}

TEST(FrameSamples, OneBitPixelsAndSixteenBitColour)
{
    MCSampleLayout layout;
    layout.rows = 1;
    layout.columns = 10;  // two bytes, the second partly used
    layout.bitsAllocated = 1;
    const std::uint8_t bits[] = {0b10000101, 0b11111110};
    std::vector<std::uint8_t> out = ConvertSamples8(bits, sizeof bits, layout);
    // Bits are read from the lowest up, so 0b10000101 gives on, off, on, four off, on. The last
    // six bits of the second byte are padding and are ignored.
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{255, 0, 255, 0, 0, 0, 0, 255, 0, 255}));
    layout.photometric = MCPhotometric::PaletteColor;
    EXPECT_TRUE(ConvertSamples8(bits, sizeof bits, layout).empty());

    // Each sample keeps its top eight stored bits, pixel by pixel or plane by plane.
    layout = {};
    layout.rows = 1;
    layout.columns = 2;
    layout.bitsAllocated = 16;
    layout.bitsStored = 12;
    layout.photometric = MCPhotometric::Rgb;
    // With 12 bits stored a sample is masked to 12 bits and shifted right by 4: 0xF7F0 becomes
    // 0x7F0, then 0x7F, which is 127.
    const std::uint16_t words[] = {0x0FFF, 0x0010, 0xF7F0, 0x0800, 0x0000, 0x00FF};  // 0xF7F0: bits above 12
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words);
    out = ConvertSamples8(bytes, sizeof words, layout);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{255, 1, 127, 128, 0, 15}));
    // The same words now read as planes of two samples, so the first pixel takes words 0, 2 and 4.
    layout.planarConfiguration = 1;
    out = ConvertSamples8(bytes, sizeof words, layout);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{255, 127, 0, 1, 128, 15}));
}

}  // namespace
}  // namespace tavren::imaging
