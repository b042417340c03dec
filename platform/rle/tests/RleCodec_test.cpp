/*
 * Checks the codec against small fragments written out by hand, then against its own encoder.
 * Encoded shows the packed form of one row as plain numbers, and Fragment puts a header in front
 * of given segments so that damaged input can be built byte by byte. The decoding tests look at
 * the pixels as well as the result, because a refused frame may still have been partly written.
 * The last test sends whole frames through encoder and decoder in turn.
 */
#include "platform/rle/RleCodec.h"

#include <cstring>
#include <string>
#include <gtest/gtest.h>

namespace tavren::rle {
namespace {

// Returns ints so that expectations can be written as numbers; headers appear unsigned, -1 as
// 0xFF.
std::vector<int> Encoded(std::vector<std::uint8_t> row)
{
    std::vector<std::uint8_t> out;
    RleEncodeRow(row.data(), row.size(), out);
    std::vector<int> v;
    for (std::size_t i = 0; i < out.size(); ++i)
        v.push_back(out[i]);
    return v;
}

TEST(RleCodec, RowEncoding)
{
    EXPECT_EQ(Encoded({5, 5, 7}), (std::vector<int>{0xFF, 5, 0, 7}));
    EXPECT_EQ(Encoded({1, 2, 3}), (std::vector<int>{2, 1, 2, 3}));
    EXPECT_EQ(Encoded({1, 2, 2}), (std::vector<int>{0, 1, 0xFF, 2}));
    EXPECT_EQ(Encoded({9}), (std::vector<int>{0, 9}));
    // 200 equal bytes split into runs of 128 and 72, with headers 1 - 128 and 1 - 72.
    EXPECT_EQ(Encoded(std::vector<std::uint8_t>(200, 4)), (std::vector<int>{0x81, 4, 0xB9, 4}));  // -127, -71
    std::vector<std::uint8_t> literal(130);
    for (int i = 0; i < 130; ++i)
        literal[i] = static_cast<std::uint8_t>(i);
    const std::vector<int> e = Encoded(literal);
    // No two neighbours are equal, so the literal ends at its limit of 127. Its header and bytes
    // fill e[0] to e[127], which puts the next header at e[128].
    EXPECT_EQ(e[0], 126);  // 127 bytes, then the last three
    EXPECT_EQ(e[128], 2);
}

// Each offset is the size before its segment is added. Segments are not padded, so odd lengths
// reach the decoder too. The header has room for 15 offsets at most.
std::vector<std::uint8_t> Fragment(std::vector<std::vector<std::uint8_t>> segments)
{
    std::vector<std::uint8_t> f(64, 0);
    const std::uint32_t count = static_cast<std::uint32_t>(segments.size());
    std::memcpy(f.data(), &count, 4);
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const std::uint32_t offset = static_cast<std::uint32_t>(f.size());
        std::memcpy(f.data() + 4 * (s + 1), &offset, 4);
        f.insert(f.end(), segments[s].begin(), segments[s].end());
    }
    return f;
}

TEST(RleCodec, StandardSegmentsDecodeFromTheirOffsets)
{
    // Two 16-bit samples: most significant bytes first.
    const auto sixteen = Fragment({{1, 0x12, 0xAB}, {1, 0x34, 0xCD}});
    std::uint8_t samples[4] = {};
    ASSERT_TRUE(RleDecodeFrame(sixteen.data(), sixteen.size(), 1, 2, false, samples, 4));
    // Segment 1 holds the high bytes 0x12 and 0xAB, segment 2 the low bytes 0x34 and 0xCD. The
    // samples 0x1234 and 0xABCD are stored low byte first.
    EXPECT_EQ(samples[0], 0x34);
    EXPECT_EQ(samples[1], 0x12);
    EXPECT_EQ(samples[3], 0xAB);

    // RGB: planes R, G, B, interleaved or kept as planes.
    const auto rgb = Fragment({{0xFF, 10}, {1, 20, 21}, {0xFF, 30}});
    // Two pixels: red and blue are runs of two, green is a literal of two. This gives different
    // green values, so a mix-up of pixel order would show.
    std::uint8_t interleaved[6] = {}, planar[6] = {};
    ASSERT_TRUE(RleDecodeFrame(rgb.data(), rgb.size(), 3, 1, false, interleaved, 6));
    EXPECT_EQ((std::vector<int>(interleaved, interleaved + 6)), (std::vector<int>{10, 20, 30, 10, 21, 30}));
    ASSERT_TRUE(RleDecodeFrame(rgb.data(), rgb.size(), 3, 1, true, planar, 6));
    EXPECT_EQ((std::vector<int>(planar, planar + 6)), (std::vector<int>{10, 10, 20, 21, 30, 30}));
}

TEST(RleCodec, OneSegmentStreamsAndTheSecondPass)
{
    // 0xFD is -3, a run of 1 + 3 bytes.
    const auto exact = Fragment({{0xFD, 7}});  // 4 bytes of 7
    std::uint8_t out[4] = {};
    ASSERT_TRUE(RleDecodeFrame(exact.data(), exact.size(), 1, 1, false, out, 4));
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{7, 7, 7, 7}));

    // Short of the frame: read again with -128 as a 129-byte repeat, which fills it.
    const auto old = Fragment({{0x80, 9, 0, 5}});
    // The first pass skips 0x80, then reads 9 as a literal of ten bytes with only two left, and so
    // decodes nothing. The second pass writes 129 nines before it stops at the same 9.
    std::vector<std::uint8_t> frame(129, 0);
    ASSERT_TRUE(RleDecodeFrame(old.data(), old.size(), 1, 1, false, frame.data(), frame.size()));
    EXPECT_EQ(frame[0], 9);
    EXPECT_EQ(frame[128], 9);
    // Positions 127 and 128 lie past the 127 bytes the output moves on by, so they show that the
    // full repeat is written and counted.
    EXPECT_EQ(frame[127], 9);
    // A stream that fills the frame neither way is damaged: what it held is written all the same.
    std::vector<std::uint8_t> larger(200, 0);
    std::string error;
    EXPECT_FALSE(RleDecodeFrame(old.data(), old.size(), 1, 1, false, larger.data(), larger.size(), &error));
    // The count comes from the second pass; the first decoded 0 bytes.
    EXPECT_NE(error.find("ends after 129 of 200"), std::string::npos) << error;
    EXPECT_EQ(larger[128], 9);
}

TEST(RleCodec, AShortSegmentIsADamagedFrame)
{
    // Two 16-bit samples; the low bytes' segment holds one of them.
    const auto cut = Fragment({{1, 0x12, 0xAB}, {0, 0x34}});
    std::uint8_t samples[4] = {};
    std::string error;
    EXPECT_FALSE(RleDecodeFrame(cut.data(), cut.size(), 1, 2, false, samples, 4, &error));
    EXPECT_NE(error.find("segment 2 ends after 1 of its 2 bytes"), std::string::npos) << error;
    // The missing low byte of the second sample reads 0 from the cleared plane, while its high
    // byte 0xAB is kept.
    EXPECT_EQ((std::vector<int>(samples, samples + 4)), (std::vector<int>{0x34, 0x12, 0x00, 0xAB}));
}

TEST(RleCodec, HeadersThatDoNotFitAreRefused)
{
    std::uint8_t out[4];
    auto f = Fragment({{0, 1}, {0, 2}});
    std::uint32_t bad = 5000;
    // Byte 8 is the second segment's offset, and 5000 lies far outside this 68-byte fragment.
    std::memcpy(f.data() + 8, &bad, 4);
    EXPECT_FALSE(RleDecodeFrame(f.data(), f.size(), 1, 2, false, out, 4));
    auto many = Fragment({{0, 1}});
    // One more than the 15 segments a header can list.
    std::uint32_t sixteen = 16;
    std::memcpy(many.data(), &sixteen, 4);
    EXPECT_FALSE(RleDecodeFrame(many.data(), many.size(), 1, 1, false, out, 4));
    // Ten bytes cannot hold the header, so this is refused before the count is looked at.
    EXPECT_FALSE(RleDecodeFrame(many.data(), 10, 1, 1, false, out, 4));
    // A run longer than the frame stops writing at its end, and the frame is damaged.
    const auto overshoot = Fragment({{0x81, 3}});
    // 0x81 is -127, a run of 128 bytes, of which only three have room.
    std::uint8_t small[3] = {};
    std::string error;
    EXPECT_FALSE(RleDecodeFrame(overshoot.data(), overshoot.size(), 1, 1, false, small, 3, &error));
    EXPECT_NE(error.find("decodes to 128 bytes, more than the frame's 3"), std::string::npos) << error;
    EXPECT_EQ(small[2], 3);
    // So is a segment of a 16-bit frame that runs on past its share, behind a sound one.
    const auto longer = Fragment({{1, 0x12, 0xAB}, {2, 0x34, 0x56, 0x78}});
    // The second segment is a literal of three bytes for a share of two. The first is whole, so
    // the error must name segment 2.
    std::uint8_t samples[4] = {};
    EXPECT_FALSE(RleDecodeFrame(longer.data(), longer.size(), 1, 2, false, samples, 4, &error));
    EXPECT_NE(error.find("segment 2 decodes to 3 bytes, more than its 2"), std::string::npos) << error;
}

TEST(RleCodec, EncodedFramesDecodeToTheSamePixels)
{
    struct Case {
        int samples, bytes;
        bool planar;
    };
    // Covers both layouts, more than one byte per sample, and the lone segment that takes the
    // single-stream path.
    for (const Case& c : {Case{1, 2, false}, Case{3, 1, false}, Case{3, 1, true}, Case{1, 1, false}}) {
        const std::int32_t w = 37, h = 5;
        const std::size_t size = static_cast<std::size_t>(w) * h * c.samples * c.bytes;
        std::vector<std::uint8_t> pixels(size);
        // Each seven bytes hold three equal ones and then four that step by 31, so runs and
        // literals both occur. The odd width of 37 makes runs meet row ends.
        for (std::size_t i = 0; i < size; ++i)
            pixels[i] = static_cast<std::uint8_t>(i % 7 < 3 ? 200 : i * 31);
        const std::vector<std::uint8_t> fragment = RleEncodeFrame(pixels.data(), w, h, c.samples, c.bytes, c.planar);
        ASSERT_FALSE(fragment.empty());
        EXPECT_EQ(fragment.size() % 2, 0u);
        std::uint32_t segments;
        std::memcpy(&segments, fragment.data(), 4);
        EXPECT_EQ(segments, static_cast<std::uint32_t>(c.samples * c.bytes));
        std::vector<std::uint8_t> back(size, 0);
        // The encoder packs row by row, but the decoder reads a segment as one stream; this holds
        // because output simply continues from row to row.
        ASSERT_TRUE(RleDecodeFrame(fragment.data(), fragment.size(), c.samples, c.bytes, c.planar, back.data(), size));
        EXPECT_EQ(back, pixels) << c.samples << "x" << c.bytes << (c.planar ? " planar" : "");
    }
}

}  // namespace
}  // namespace tavren::rle
