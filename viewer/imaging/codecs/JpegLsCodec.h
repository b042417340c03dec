#pragma once
// One frame of raw samples coded as a JPEG-LS stream, in memory, through the toolkit's JPEG-LS
// encoder.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavren::imaging {

// Codes width x height pixels of `samples` (1, or 3 interleaved R, G, B) samples each, one byte a
// sample for `bitsAllocated` 8 and a host-order 16-bit word for 16; `bitsStored` (2 to 16) is the
// precision written into the stream and every sample is cut to it. `nearLossless` 0 is lossless,
// any other value the largest error allowed per sample. False, with `out` emptied, when the
// encoder refuses.
bool JpegLsEncodeMemory(const std::uint8_t* pixels, int width, int height, int samples, int bitsAllocated,
                        int bitsStored, int nearLossless, std::vector<std::uint8_t>& out);

}  // namespace tavren::imaging
