#include "viewer/imaging/FrameSamples.h"

#include <gtest/gtest.h>

namespace tavren::imaging {
namespace {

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
    EXPECT_EQ(Converted(MCPhotometric::YbrFull, {255, 128, 255}), (std::vector<int>{255, 164, 255}));
    EXPECT_EQ(Converted(MCPhotometric::YbrPartial422, {16, 16, 128, 128}, 0, 2), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Converted(MCPhotometric::Cmyk, {0, 0, 0, 0}), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(Converted(MCPhotometric::Cmyk, {200, 0, 0, 100}), (std::vector<int>{0, 155, 155, 0}));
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
    EXPECT_EQ(FrameDepth(16, MCPhotometric::Rgb), 16);

    const std::uint8_t packed[3] = {0x34, 0x12, 0xAB};
    const std::vector<std::uint8_t> unpacked = Unpack12Bit(3, packed);
    ASSERT_EQ(unpacked.size(), 4u);
    EXPECT_EQ(unpacked[0] | unpacked[1] << 8, 0x234);
    EXPECT_EQ(unpacked[2] | unpacked[3] << 8, 0xAB1);

    MCSampleLayout layout;
    layout.rows = 1;
    layout.columns = 3;
    layout.bitsAllocated = 12;
    const std::vector<std::uint8_t> odd = CopySamples16(packed, 3, layout);  // the third sample is missing
    ASSERT_EQ(odd.size(), 6u);
    EXPECT_EQ(odd[4] | odd[5] << 8, 0);
    layout.bitsAllocated = 8;
    const std::vector<std::uint8_t> wide = CopySamples16(packed, 3, layout);
    EXPECT_EQ((std::vector<int>(wide.begin(), wide.end())), (std::vector<int>{0x34, 0, 0x12, 0, 0xAB, 0}));
    layout.bitsAllocated = 32;
    EXPECT_TRUE(CopySamples16(packed, 3, layout).empty());
}

}  // namespace
}  // namespace tavren::imaging
