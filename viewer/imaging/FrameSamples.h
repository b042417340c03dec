#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavren::imaging {

// Photometric interpretations the frame conversions tell apart.
enum class MCPhotometric {
    Monochrome1,
    Monochrome2,
    PaletteColor,
    Rgb,
    Argb,
    Cmyk,
    YbrFull,
    YbrFull422,
    YbrPartial422,
    YbrIct,
    Other,  // YBR_RCT, HSV, RGBA, none: not decoded
};

// How the raw samples of one frame are laid out.
struct MCSampleLayout {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    int bitsAllocated = 0;
    int bitsStored = 0;  // 0: as many as allocated
    int planarConfiguration = 0;
    MCPhotometric photometric = MCPhotometric::Monochrome2;
    bool codecOutput = false;  // decoded by the JPEG or JPEG 2000 codec
};

// Bits per pixel of the bitmap that a frame becomes. Bitmaps hold colour at
// 8 bits a sample, so 16-bit colour becomes 24 (or 32) bits a pixel, and
// 1-bit grey pixels become bytes.
int FrameDepth(int bitsAllocated, MCPhotometric photometric);

// Bytes of 8-bit samples of a frame as the bitmap wants them: one byte per
// pixel (grey, palette index), R, G, B, or R, G, B, A (ARGB) or R, G, B, 0
// (CMYK). Also taken: 1-bit grey pixels (packed eight to a byte, the first
// in the lowest bit), which become bytes 0 and 255, and 16-bit colour samples,
// which keep their top eight stored bits. Empty for other widths or a model
// that is not decoded. A short input is taken as if padded with zeros.
std::vector<std::uint8_t> ConvertSamples8(const std::uint8_t* data, std::size_t length, const MCSampleLayout& layout);

// Little-endian 16-bit samples of a frame (8-bit widened, 12-bit unpacked,
// 16-bit copied); empty for other widths. A short input is padded with zeros.
std::vector<std::uint8_t> CopySamples16(const std::uint8_t* data, std::size_t length, const MCSampleLayout& layout);

// Every three bytes b0 b1 b2 give (b1 & 0x0F) * 256 + b0 and b2 * 16 + (b1 >> 4).
std::vector<std::uint8_t> Unpack12Bit(std::size_t byteCount, const std::uint8_t* data);

}  // namespace tavren::imaging
