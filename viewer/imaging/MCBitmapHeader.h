#pragma once

#include <cstdint>

namespace tavren::imaging {

// The fixed 50-byte header at the start of every pixel block. The layout is a
// binding byte format (several readers compute positions from it), and some
// fields are unaligned, so it is read and written field by field with memcpy.
struct MCBitmapHeader {
    static constexpr int kSize = 50;
    static constexpr int kPaletteEntries = 256;
    static constexpr int kPaletteBytes = 1024;
    static constexpr int kPixelOffset8 = kSize + kPaletteBytes;  // 1074

    static constexpr int kOffsetWidth = 0;
    static constexpr int kOffsetHeight = 4;
    static constexpr int kOffsetBitsPerPixel = 8;
    static constexpr int kOffsetInverted = 9;
    static constexpr int kOffsetSigned = 10;
    static constexpr int kOffsetKind = 12;
    static constexpr int kOffsetPlanar = 16;
    static constexpr int kOffsetPixelDataSize = 18;
    static constexpr int kOffsetWindowCenter = 22;
    static constexpr int kOffsetWindowWidth = 26;
    static constexpr int kOffsetMinimum = 30;
    static constexpr int kOffsetMaximum = 34;
    static constexpr int kOffsetTableCount = 38;
    static constexpr int kOffsetAspectRatio = 42;

    // Kinds
    static constexpr std::int32_t kGray8 = 0;
    static constexpr std::int32_t kPaletteColor = 1;
    static constexpr std::int32_t kGray16 = 2;
    static constexpr std::int32_t kTable16 = 3;
    static constexpr std::int32_t kRgb24 = 4;
    static constexpr std::int32_t kRgb32 = 5;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t bitsPerPixel = 0;
    std::uint8_t inverted = 0;  // MONOCHROME1
    std::uint8_t isSigned = 0;  // 16-bit values are two's complement
    std::int32_t kind = 0;
    std::uint8_t planar = 0;
    std::int32_t pixelDataSize = 0;
    std::int32_t windowCenter = 0;  // stored pixel values
    std::int32_t windowWidth = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t tableCount = 0;  // 16-bit colour-table entries; not consulted for 8 bits
    double aspectRatio = 0.0;     // pixel height over width; 0 for none

    // An all-zero header for no block.
    static MCBitmapHeader Read(const std::uint8_t* block);
    // Writes every field, reserved bytes as 0.
    void Write(std::uint8_t* block) const;

    bool IsSigned16() const { return bitsPerPixel == 16 && isSigned != 0; }
    bool HasColorTable() const { return kind == kPaletteColor || kind == kTable16; }
};

}  // namespace tavren::imaging
