#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavren::rle {

// RLE Lossless fragments: a 64-byte header (segment count, up to 15 segment
// offsets, little-endian) followed by PackBits segments. Segments are
// written the standard way, one per byte of each sample, most significant
// byte first and sample by sample (R, G, B); each is encoded row by row.

// Decodes a PackBits stream into `out`, writing no further than `outLength`.
// The whole stream is read: returns the count of bytes it decodes to (the full
// count of the last run), or the end of a longer repeat written before it.
// With `repeat128` a header byte -128 repeats the next byte 129 times and
// moves on by one byte only (the reading of old single-segment streams).
std::size_t RleDecodeSegment(const std::uint8_t* stream, std::size_t length, std::uint8_t* out,
                             std::size_t outLength, bool repeat128 = false);

// Decodes one fragment into `out` (`outLength` bytes; rows x columns x
// samples x bytesPerSample, samples little-endian). Fragments whose segments
// are one per sample byte are read segment by segment from their offsets and
// written interleaved, or plane by plane when `planarOutput` is set; a
// one-segment fragment is read as a single continuous stream, with a second
// pass for streams that do not fill the frame. False, with the reason in
// `error`, for a header that does not fit the fragment or the frame, and for
// a segment that decodes to less or more than its part of the frame (a damaged
// frame: what was decoded is written, the rest stays as it was).
bool RleDecodeFrame(const std::uint8_t* fragment, std::size_t length, int samplesPerPixel, int bytesPerSample,
                    bool planarOutput, std::uint8_t* out, std::size_t outLength, std::string* error = nullptr);

// The segment count of a fragment whose header fits it (1 to 15 segments, offsets
// ascending within the fragment, none inside the header); 0 when it does not.
int RleSegmentCount(const std::uint8_t* fragment, std::size_t length);

// Encodes width x height pixels of `samplesPerPixel` samples of
// `bytesPerSample` bytes (little-endian), interleaved or plane by plane.
// Segments are padded to an even length; the fragment is even too.
std::vector<std::uint8_t> RleEncodeFrame(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                         int samplesPerPixel, int bytesPerSample, bool planarInput);

// Appends the PackBits encoding of one row.
void RleEncodeRow(const std::uint8_t* row, std::size_t n, std::vector<std::uint8_t>& out);

}  // namespace tavren::rle
