/*
 * Converts between the packed 50-byte block header and the MCBitmapHeader struct. Read and Write
 * mirror each other through the offset constants, so a new or moved field has to change in both.
 * Bytes are copied in the machine's own order, which ties the stored format to little-endian
 * hosts.
 */
#include "viewer/imaging/MCBitmapHeader.h"

#include <cstring>

namespace tavren::imaging {

namespace {

// The copy goes through a local because offsets such as 18 and 42 are not multiples of the field's
// size; dereferencing a cast pointer there would be undefined.
template <typename T>
T Get(const std::uint8_t* block, int offset)
{
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

template <typename T>
void Put(std::uint8_t* block, int offset, T value)
{
    std::memcpy(block + offset, &value, sizeof value);
}

}  // namespace

MCBitmapHeader MCBitmapHeader::Read(const std::uint8_t* block)
{
    MCBitmapHeader h;
    if (!block)
        return h;
    h.width = Get<std::int32_t>(block, kOffsetWidth);
    h.height = Get<std::int32_t>(block, kOffsetHeight);
    h.bitsPerPixel = block[kOffsetBitsPerPixel];
    h.inverted = block[kOffsetInverted];
    h.isSigned = block[kOffsetSigned];
    h.kind = Get<std::int32_t>(block, kOffsetKind);
    h.planar = block[kOffsetPlanar];
    h.pixelDataSize = Get<std::int32_t>(block, kOffsetPixelDataSize);
    h.windowCenter = Get<std::int32_t>(block, kOffsetWindowCenter);
    h.windowWidth = Get<std::int32_t>(block, kOffsetWindowWidth);
    h.minimum = Get<std::int32_t>(block, kOffsetMinimum);
    h.maximum = Get<std::int32_t>(block, kOffsetMaximum);
    h.tableCount = Get<std::int32_t>(block, kOffsetTableCount);
    h.aspectRatio = Get<double>(block, kOffsetAspectRatio);
    return h;
}

void MCBitmapHeader::Write(std::uint8_t* block) const
{
    if (!block)
        return;
    // Bytes 11 and 17 belong to no field, so clearing the block first is what keeps them 0
    // whatever the buffer held.
    std::memset(block, 0, kSize);
    Put(block, kOffsetWidth, width);
    Put(block, kOffsetHeight, height);
    block[kOffsetBitsPerPixel] = bitsPerPixel;
    block[kOffsetInverted] = inverted;
    block[kOffsetSigned] = isSigned;
    Put(block, kOffsetKind, kind);
    block[kOffsetPlanar] = planar;
    Put(block, kOffsetPixelDataSize, pixelDataSize);
    Put(block, kOffsetWindowCenter, windowCenter);
    Put(block, kOffsetWindowWidth, windowWidth);
    Put(block, kOffsetMinimum, minimum);
    Put(block, kOffsetMaximum, maximum);
    Put(block, kOffsetTableCount, tableCount);
    Put(block, kOffsetAspectRatio, aspectRatio);
}

}  // namespace tavren::imaging
