#pragma once

// Converting a stored file's pixels to lossless JPEG a frame at a time, from its file to another:
// the pixels are never in memory whole, so an object of gigabytes (a tomosynthesis, a long loop,
// a whole slide) costs a strip of rows, not its size, and several at once cost little more.

#include <cstddef>
#include <string>

namespace tavren::dicom {

enum class FrameConversion {
  Converted,
  // The file's pixels cannot be converted this way (their layout, a codec that fails, a frame
  // shorter than it claims); nothing written to the output is to be kept.
  NotConvertible,
  // The output could not be written (errno tells why).
  WriteFailed,
};

// Writes the Part 10 file at `source` to `fd` (a new file, written from its start) with its
// Pixel Data in `syntax`, JPEG Lossless (1.2.840.10008.1.2.4.57 or .70): each frame is read from
// the source (native pixels a strip of rows at a time; pixels compressed without loss decoded a
// frame at a time, grey and colour), coded a strip at a time, and written as one fragment before
// the next, the Basic Offset Table filled where the offsets fit in it. Every other element keeps
// its value; the attributes change as a conversion of the whole image in memory changes them.
// `why` says why it was not converted or not written.
// A compressed frame is decoded whole before it is coded again, up to `maxDecodedFrameBytes`;
// a larger frame is decoded a strip of rows at a time where its codec allows (RLE), its streams
// are kept as they are where they already are lossless JPEG of the first predictor (.70 to
// .57), and it is decoded whole all the same where its codec decodes no less (JPEG-LS, JPEG
// 2000), up to what a conversion in memory may hold (kMaxConvertedPixelBytes): one such frame
// and its stream are held at a time, never the object.
inline constexpr std::size_t kMaxDecodedFrameBytes = std::size_t(64) << 20;
FrameConversion convertFileByFrames(const std::string& source, const std::string& syntax, int fd, std::string& why,
                                    std::size_t maxDecodedFrameBytes = kMaxDecodedFrameBytes);

}  // namespace tavren::dicom
