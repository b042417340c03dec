/*
 * Converts between raw pixel frames and RLE fragments. Decoding checks the header with
 * RleSegmentCount, then either unpacks one segment per sample byte into a scratch plane and
 * scatters it into the frame, or unpacks a lone segment straight into the frame. Encoding goes the
 * other way: it gathers one byte plane row by row, packs each row with RleEncodeRow and records
 * where each segment starts. Both directions number the segments as sample * bytesPerSample +
 * byte, with byte 0 the most significant, and the two must stay in step.
 */
#include "platform/rle/RleCodec.h"

#include <algorithm>
#include <cstring>

namespace tavren::rle {

namespace {

constexpr std::size_t kHeaderSize = 64;
// One count and 15 offsets of 4 bytes each fill the 64-byte header exactly.
constexpr int kMaxSegments = 15;

// Copied with memcpy because the fragment pointer need not be aligned for a 32-bit read.
std::uint32_t Word(const std::uint8_t* p, int index)
{
    std::uint32_t v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

}  // namespace

std::size_t RleDecodeSegment(const std::uint8_t* stream, std::size_t length, std::uint8_t* out,
                             std::size_t outLength, bool repeat128)
{
    // The whole segment is read, past the frame too: a segment that decodes to more than its
    // share was damaged somewhere, and its bytes cannot be trusted.
    const auto put = [&](std::size_t at, const std::uint8_t* from, std::uint8_t value, std::size_t count) {
        // Tested before the subtraction below, which would wrap round for a position past the end.
        if (at >= outLength)
            return;
        count = std::min(count, outLength - at);
        if (from)
            std::memcpy(out + at, from, count);
        else
            std::memset(out + at, value, count);
    };
    // `pos` is where the next run goes; `furthest` is the end of the longest 129-byte repeat,
    // which can lie beyond `pos`.
    std::size_t in = 0, pos = 0, furthest = 0;
    while (in < length) {
        const auto n = static_cast<std::int8_t>(stream[in++]);
        if (n >= 0) {
            const std::size_t count = static_cast<std::size_t>(n) + 1;
            // A literal cut off by the end of the input is dropped whole and not counted. This
            // also absorbs the encoder's padding: a final 0 announces one literal byte, finds none
            // and ends the loop.
            if (in + count > length)
                break;
            put(pos, stream + in, 0, count);
            in += count;
            pos += count;
        } else if (n != -128) {
            // For example, 0xFD is -3 and gives 4 copies; -127 gives the longest run, 128.
            const std::size_t count = 1 - static_cast<std::ptrdiff_t>(n);
            if (in >= length)
                break;
            put(pos, nullptr, stream[in++], count);
            pos += count;
        } else if (repeat128) {
            if (in >= length)
                break;
            // `in` is not advanced, so the repeated byte is read again as the next header. Output
            // moves on by 127 while 129 bytes were written, so the next run overwrites the last
            // two; if nothing follows, `furthest` still counts them.
            put(pos, nullptr, stream[in], 129);
            furthest = std::max(furthest, pos + 129);
            pos += 127;
        }
    }
    return std::max(pos, furthest);
}

// The count is word 0 and the offsets follow from word 1. With at most 15 segments, no read here
// goes past the 64 bytes checked first.
int RleSegmentCount(const std::uint8_t* fragment, std::size_t length)
{
    if (!fragment || length < kHeaderSize)
        return 0;
    const std::uint32_t count = Word(fragment, 0);
    if (count < 1 || count > kMaxSegments)
        return 0;
    for (std::uint32_t s = 0, previous = 0; s < count; ++s) {
        const std::uint32_t offset = Word(fragment, static_cast<int>(s) + 1);
        // Equal offsets, or one equal to the length, are accepted and describe an empty segment.
        if (offset < kHeaderSize || offset > length || offset < previous)
            return 0;
        previous = offset;
    }
    return static_cast<int>(count);
}

bool RleDecodeFrame(const std::uint8_t* fragment, std::size_t length, int samplesPerPixel, int bytesPerSample,
                    bool planarOutput, std::uint8_t* out, std::size_t outLength, std::string* error)
{
    // Returns false so that a caller can set the reason and leave in one statement.
    const auto fail = [error](std::string reason) {
        if (error)
            *error = std::move(reason);
        return false;
    };
    if (samplesPerPixel < 1 || bytesPerSample < 1)
        return fail("no samples to decode");
    const auto count = static_cast<std::uint32_t>(RleSegmentCount(fragment, length));
    if (count == 0)
        return fail("the RLE header does not fit the fragment");
    std::uint32_t offsets[kMaxSegments + 1];
    for (std::uint32_t s = 0; s < count; ++s)
        offsets[s] = Word(fragment, static_cast<int>(s) + 1);
    // An extra end mark: segment s spans offsets[s] to offsets[s + 1], and the last one runs to
    // the end of the fragment.
    offsets[count] = static_cast<std::uint32_t>(length);

    const std::size_t planes = static_cast<std::size_t>(samplesPerPixel) * bytesPerSample;
    // A frame of one sample byte per pixel also has count equal to planes, but it goes to the
    // single-stream path below, which has the second pass.
    if (count == planes && count > 1) {
        const std::size_t pixels = outLength / planes;
        std::vector<std::uint8_t> plane(pixels);
        std::size_t shortSegment = 0, reached = 0;
        for (int sample = 0; sample < samplesPerPixel; ++sample)
            for (int byte = 0; byte < bytesPerSample; ++byte) {
                const std::size_t segment = static_cast<std::size_t>(sample) * bytesPerSample + byte;
                // Without this, a short segment would leave the previous plane's bytes in the part
                // it does not reach.
                std::fill(plane.begin(), plane.end(), 0);
                const std::size_t got = RleDecodeSegment(fragment + offsets[segment],
                                                         offsets[segment + 1] - offsets[segment], plane.data(), pixels);
                // Only the first bad segment is remembered, numbered from 1 so that 0 can mean
                // none. The loop carries on, so the other planes are still written before the
                // failure is returned.
                if (got != pixels && !shortSegment) {
                    shortSegment = segment + 1;
                    reached = got;
                }
                // Segments run from the most significant byte; samples are
                // stored little-endian.
                const std::size_t little = static_cast<std::size_t>(bytesPerSample - 1 - byte);
                for (std::size_t i = 0; i < pixels; ++i) {
                    // With 2 pixels of 3 samples, sample 1 of pixel 0 is at index 2 when planar
                    // and at index 1 when interleaved.
                    const std::size_t index = planarOutput ? sample * pixels + i : i * samplesPerPixel + sample;
                    out[index * bytesPerSample + little] = plane[i];
                }
            }
        if (shortSegment && reached > pixels)
            return fail("RLE segment " + std::to_string(shortSegment) + " decodes to " + std::to_string(reached) +
                        " bytes, more than its " + std::to_string(pixels));
        if (shortSegment)
            return fail("RLE segment " + std::to_string(shortSegment) + " ends after " + std::to_string(reached) +
                        " of its " + std::to_string(pixels) + " bytes");
        return true;
    }
    if (count != 1)
        return fail("the fragment has " + std::to_string(count) + " RLE segments for " + std::to_string(planes) +
                    " sample bytes");
    const std::uint8_t* stream = fragment + offsets[0];
    const std::size_t streamLength = length - offsets[0];
    std::size_t got = RleDecodeSegment(stream, streamLength, out, outLength);
    // Only a stream that came out short is tried again; one that is too long fails below. The
    // second pass writes over the first from the start of `out`.
    if (got < outLength && outLength > 1)
        got = RleDecodeSegment(stream, streamLength, out, outLength, true);
    if (got > outLength)
        return fail("the RLE stream decodes to " + std::to_string(got) + " bytes, more than the frame's " +
                    std::to_string(outLength));
    if (got < outLength)
        return fail("the RLE stream ends after " + std::to_string(got) + " of " + std::to_string(outLength) +
                    " bytes");
    return true;
}

// Packs one row without looking at its neighbours, so no run crosses a row boundary. An empty row
// appends nothing.
void RleEncodeRow(const std::uint8_t* row, std::size_t n, std::vector<std::uint8_t>& out)
{
    std::size_t i = 0;
    // `n > 0` comes first because n - 1 would wrap round for an empty row.
    while (n > 0 && i < n - 1) {
        if (row[i] == row[i + 1]) {
            std::size_t run = 1;
            // Stopping at 128 keeps the header at -127 or above, so -128 is never written.
            while (i + run < n && row[i + run] == row[i] && run < 128)
                ++run;
            out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(1 - static_cast<int>(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t k = 0, j = i;
        // Collects literals until the next two bytes are equal, and leaves that pair to start a
        // run. For 1, 2, 2 it stops with k = 1 and writes 0, 1; the next turn writes 0xFF, 2.
        while (j < n - 1 && row[j] != row[j + 1] && k < 127) {
            ++k;
            ++j;
        }
        // At the last byte there is no neighbour left to compare, so that byte joins the literal.
        // For 1, 2, 3, k is 2 and three bytes go out under header 2.
        const std::size_t bytes = j == n - 1 ? k + 1 : k;
        out.push_back(static_cast<std::uint8_t>(bytes - 1));
        out.insert(out.end(), row + i, row + i + bytes);
        i += bytes;
    }
    // One byte is left over when a run or a full literal ended just before it, or when the row has
    // a single byte. In 5, 5, 7 the run takes two and the 7 is written as 0, 7.
    if (i == n - 1 && n > 0) {
        out.push_back(0);
        out.push_back(row[i]);
    }
}

std::vector<std::uint8_t> RleEncodeFrame(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                         int samplesPerPixel, int bytesPerSample, bool planarInput)
{
    std::vector<std::uint8_t> out(kHeaderSize, 0);
    const int planes = samplesPerPixel * bytesPerSample;
    if (!pixels || width <= 0 || height <= 0 || planes < 1 || planes > kMaxSegments)
        return {};
    const std::size_t w = static_cast<std::size_t>(width), n = w * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> row(w);
    // Takes out.data() afresh on each call, since appending segments can move the buffer.
    auto put = [&](int index, std::uint32_t v) { std::memcpy(out.data() + 4 * index, &v, 4); };
    put(0, static_cast<std::uint32_t>(planes));
    for (int sample = 0; sample < samplesPerPixel; ++sample)
        for (int byte = 0; byte < bytesPerSample; ++byte) {
            // The offset is the size before the segment is appended, so it has to be stored before
            // its rows are encoded.
            put(1 + sample * bytesPerSample + byte, static_cast<std::uint32_t>(out.size()));
            const std::size_t little = static_cast<std::size_t>(bytesPerSample - 1 - byte);
            for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    const std::size_t i = y * w + x;
                    const std::size_t index = planarInput ? sample * n + i : i * samplesPerPixel + sample;
                    row[x] = pixels[index * bytesPerSample + little];
                }
                RleEncodeRow(row.data(), w, out);
            }
            // Padding comes after the segment's last row, so the next offset is even as well.
            if (out.size() % 2)
                out.push_back(0);
        }
    return out;
}

}  // namespace tavren::rle
