#pragma once

#include "viewer/imaging/MCBitmap.h"

#include <cstdint>

namespace tavren::imaging {

// A packed device-independent bitmap: information header, colour table, then
// rows bottom-up, each padded to four bytes. Previews, prints and the JPEG 2000
// export work on these bytes.
//
// The holder owns one DIB. Every conversion that fills it sets `flag` to 0.
struct MCDib {
    MCDib() = default;
    MCDib(const MCDib&) = delete;
    MCDib& operator=(const MCDib&) = delete;
    MCDib(MCDib&& other) noexcept;
    MCDib& operator=(MCDib&& other) noexcept;
    ~MCDib() { Reset(); }

    // Releases the held DIB and takes `dib` (size from GetDibSize).
    void Reset(MCPixelBlock dib = nullptr);
    MCPixelBlock Release();

    std::uint8_t* dib = nullptr;
    std::int32_t size = 0;
    std::uint8_t flag = 0;
};

// New DIBs with a 40-byte header; only the 8-bit colour table is filled (grey
// ramp). Pixels are not initialised. Throw MCBitmap::MCError "Memory
// Allocation Error" when the DIB cannot be allocated.
MCPixelBlock NewDib4(std::int32_t width, std::int32_t height);
MCPixelBlock NewDib8(std::int32_t width, std::int32_t height);
MCPixelBlock NewDib16(std::int32_t width, std::int32_t height);
MCPixelBlock NewDib24(std::int32_t width, std::int32_t height);
MCPixelBlock NewDib32(std::int32_t width, std::int32_t height);

std::int32_t GetDibRowBytes(const std::uint8_t* dib);
// `noColorTable` is set when the bit count exceeds 15 without a colours-used count.
std::uint8_t* GetDibBits(std::uint8_t* dib, bool& noColorTable);
const std::uint8_t* GetDibBits(const std::uint8_t* dib, bool& noColorTable);
std::int32_t GetDibSize(const std::uint8_t* dib);
MCPixelBlock CopyDib(const std::uint8_t* dib, std::int32_t& size);
std::int32_t GetDibWidth(const MCDib& holder);
std::int32_t GetDibHeight(const MCDib& holder);

// Replaces the holder's DIB by a 32-bit copy; false (holder unchanged) for a
// bit count other than 4, 8, 16, 24 or 32.
bool ConvertDibTo32(MCDib& holder);
// Nearest-neighbour resampling to a DIB of the same bit count; none for other
// bit counts.
MCPixelBlock ResizeDib(const std::uint8_t* dib, std::int32_t width, std::int32_t height);
// Top-down pixels: R, G, B for 24 bits, R, G, B, fourth byte otherwise.
MCPixelBlock DibToPixels(const std::uint8_t* dib);

// The bitmap's pixels through its window (and inversion) and colour map, as
// an 8-bit DIB with colour table or a 24- or 32-bit DIB, stretched to square
// pixels. An empty holder for a bitmap without block or of another depth.
void ToDisplayDib(MCDib& holder, const MCBitmap& bitmap, bool invert);
// As ToDisplayDib without inversion, every 8-bit bitmap through the window and
// colour map, converted to 32 bits at the end.
void ToDib32(MCDib& holder, const MCBitmap& bitmap);
// A new bitmap of the DIB's pixels (32-bit for 4, 8 and 16-bit DIBs); empty on failure.
MCBitmap CreateFromDib(const std::uint8_t* dib);

}  // namespace tavren::imaging
