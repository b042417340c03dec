/*
 * Turns the raw samples of one frame into the byte or 16-bit arrays that a bitmap takes.
 * ConvertSamples8 serves the 8-bit depths: it narrows 16-bit colour and calls itself again, passes
 * codec output through, and otherwise picks a conversion by colour model. CopySamples16 is the
 * counterpart for 16-bit output and leans on Unpack12Bit for packed input. Both bring their input
 * to the full frame size with Padded before indexing it, so the loops carry no bounds checks. An
 * empty vector is the answer to refused input and to failed allocation.
 */
#include "viewer/imaging/FrameSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tavren::imaging {

namespace {

// Drops the fraction before limiting, so 254.9 gives 254. The limit has to come before the cast,
// because a double whose whole part does not fit a byte has no defined result there.
std::uint8_t Clamp8(double v)
{
    const double t = std::trunc(v);
    return static_cast<std::uint8_t>(std::clamp(t, 0.0, 255.0));
}

// Chroma must arrive centred on zero, which is why the YbrFull path subtracts 128. With y 100, cb
// 0 and cr 50 the sums are 170.1, 64.293 and 100, stored as 170, 64 and 100.
void YbrToRgb(double y, double cb, double cr, std::uint8_t* out)
{
    out[0] = Clamp8(y + 1.402 * cr);
    out[1] = Clamp8(y - 0.34414 * cb - 0.71414 * cr);
    out[2] = Clamp8(y + 1.772 * cb);
}

// The input with zeros past its end, so that a truncated frame reads as one
// of the full size.
std::vector<std::uint8_t> Padded(const std::uint8_t* data, std::size_t length, std::size_t needed)
{
    // Copying the smaller of the two lengths also drops surplus input, such as a pad byte at the
    // end.
    std::vector<std::uint8_t> v(needed, 0);
    if (data)
        std::memcpy(v.data(), data, std::min(length, needed));
    return v;
}

std::size_t PixelCount(const MCSampleLayout& layout)
{
    // A negative size has to stop here: cast to size_t it would become a huge count.
    if (layout.rows <= 0 || layout.columns <= 0)
        return 0;
    return static_cast<std::size_t>(layout.rows) * static_cast<std::size_t>(layout.columns);
}

bool IsMonochromeModel(MCPhotometric model)
{
    return model == MCPhotometric::Monochrome1 || model == MCPhotometric::Monochrome2;
}

// Palette frames belong here because they too hold one sample a pixel, an index, which must not be
// treated as three colour samples.
bool IsGreyModel(MCPhotometric model)
{
    return model == MCPhotometric::Monochrome1 || model == MCPhotometric::Monochrome2 ||
           model == MCPhotometric::PaletteColor;
}

// One byte per pixel from bits packed eight pixels to a byte: a set bit is white, so that the
// 8-bit window every grey byte frame gets shows the two values apart.
std::vector<std::uint8_t> UnpackBits(const std::uint8_t* data, std::size_t length, std::size_t pixels)
{
    // Rounded up to whole bytes, so 10 pixels need 2. The bits run on from row to row without
    // padding, so one running index covers the frame.
    const std::vector<std::uint8_t> in = Padded(data, length, (pixels + 7) / 8);
    std::vector<std::uint8_t> out(pixels);
    for (std::size_t i = 0; i < pixels; ++i)
        out[i] = ((in[i / 8] >> (i % 8)) & 1) ? 255 : 0;
    return out;
}

// Little-endian 16-bit samples as bytes of their top eight stored bits, in the order they came.
std::vector<std::uint8_t> NarrowSamples(const std::uint8_t* data, std::size_t length, std::size_t samples,
                                        int bitsStored)
{
    // With 12 bits stored the shift is 4 and the mask 0x0FFF, so 0xFABC loses its top four bits
    // and becomes 0xAB. Fewer than 8 stored bits count as 8, which keeps the shift from going
    // negative.
    const int shift = std::clamp(bitsStored, 8, 16) - 8;
    const std::uint32_t mask = (1u << std::clamp(bitsStored, 8, 16)) - 1;
    const std::vector<std::uint8_t> in = Padded(data, length, 2 * samples);
    std::vector<std::uint8_t> out(samples);
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<std::uint8_t>(((in[2 * i] | (in[2 * i + 1] << 8)) & mask) >> shift);
    return out;
}

}  // namespace

int FrameDepth(int bitsAllocated, MCPhotometric photometric)
{
    switch (bitsAllocated & 0xFF) {
    case 1:
        // Other models at one bit keep depth 1; ConvertSamples8 returns nothing for them.
        return IsMonochromeModel(photometric) ? 8 : 1;
    case 12:
        return 16;
    case 16:
        if (IsGreyModel(photometric))
            return 16;
        [[fallthrough]];
    case 8:
        switch (photometric) {
        case MCPhotometric::PaletteColor:
        case MCPhotometric::Monochrome1:
        case MCPhotometric::Monochrome2:
            return 8;
        case MCPhotometric::Argb:
        case MCPhotometric::Cmyk:
            return 32;
        default:
            return 24;
        }
    default:
        return bitsAllocated & 0xFF;
    }
}

std::vector<std::uint8_t> ConvertSamples8(const std::uint8_t* data, std::size_t length, const MCSampleLayout& layout)
{
    if (!data)
        return {};
    const std::size_t p = PixelCount(layout);
    const bool planar = layout.planarConfiguration == 1;
    const MCPhotometric model = layout.photometric;
    const bool grey = IsGreyModel(model);
    try {
        if (layout.bitsAllocated == 1)
            return IsMonochromeModel(model) ? UnpackBits(data, length, p) : std::vector<std::uint8_t>();
        if (layout.bitsAllocated == 16 && !grey) {
            // Every sample of the frame, whatever the model's count a pixel (4:2:2 has two
            // a pixel), narrowed to a byte; the rest is the 8-bit conversion.
            const std::vector<std::uint8_t> narrow =
                NarrowSamples(data, length, length / 2, layout.bitsStored > 0 ? layout.bitsStored : 16);
            // Setting 8 bits ends the recursion, since the second call cannot enter this branch.
            // Model, planar setting and codec flag carry over with the copy.
            MCSampleLayout bytes = layout;
            bytes.bitsAllocated = 8;
            bytes.bitsStored = 8;
            return ConvertSamples8(narrow.data(), narrow.size(), bytes);
        }
        if (layout.bitsAllocated != 8)
            return {};
        // This test stands before the model switch, so a decoded frame still labelled with a YBR
        // model is not put through YbrToRgb.
        if (layout.codecOutput) {
            // The codecs deliver grey bytes or interleaved R, G, B.
            if (model == MCPhotometric::Monochrome1 || model == MCPhotometric::Monochrome2)
                return Padded(data, length, p);
            std::vector<std::uint8_t> in = Padded(data, length, 3 * p);
            if (!planar)
                return in;
            // Planes become triples: sample s of pixel i moves from s * p + i to 3 * i + s. With 4
            // pixels, the green of pixel 1 goes from byte 5 to byte 4.
            std::vector<std::uint8_t> out(3 * p);
            for (std::size_t i = 0; i < p; ++i)
                for (int s = 0; s < 3; ++s)
                    out[3 * i + s] = in[s * p + i];
            return out;
        }
        if (grey)
            return Padded(data, length, p);
        switch (model) {
        case MCPhotometric::Rgb:
        case MCPhotometric::YbrFull:
        case MCPhotometric::YbrIct: {
            const std::vector<std::uint8_t> in = Padded(data, length, 3 * p);
            std::vector<std::uint8_t> out(3 * p);
            for (std::size_t i = 0; i < p; ++i) {
                std::uint8_t s[3];
                for (int k = 0; k < 3; ++k)
                    s[k] = planar ? in[k * p + i] : in[3 * i + k];
                if (model == MCPhotometric::Rgb) {
                    std::memcpy(&out[3 * i], s, 3);
                } else if (model == MCPhotometric::YbrFull) {
                    YbrToRgb(s[0], s[1] - 128.0, s[2] - 128.0, &out[3 * i]);
                } else if (planar) {
                    // Planar ICT planes hold signed chroma bytes.
                    YbrToRgb(static_cast<std::int8_t>(s[0]), static_cast<std::int8_t>(s[1]),
                             static_cast<std::int8_t>(s[2]), &out[3 * i]);
                } else {
                    YbrToRgb(s[0], s[1], s[2], &out[3 * i]);
                }
            }
            return out;
        }
        case MCPhotometric::YbrFull422:
        case MCPhotometric::YbrPartial422: {
            // Y0 Y1 Cb Cr per pair; a row is 2 x Columns bytes (an odd last
            // pixel has a group of its own).
            const std::size_t columns = static_cast<std::size_t>(layout.columns);
            // Whole groups of four bytes, rounded up: five columns make three groups and 12 bytes.
            const std::size_t rowBytes = 2 * ((columns + 1) / 2) * 2;
            const std::vector<std::uint8_t> in = Padded(data, length, rowBytes * static_cast<std::size_t>(layout.rows));
            // The partial model has 16 taken off its luma; after that both models use the same
            // factors.
            const double offset = model == MCPhotometric::YbrPartial422 ? 16.0 : 0.0;
            std::vector<std::uint8_t> out(3 * p);
            for (std::size_t r = 0; r < static_cast<std::size_t>(layout.rows); ++r)
                for (std::size_t j = 0; j < columns; ++j) {
                    // Both pixels of a pair read the same Cb and Cr. Pixel 3 of a row finds its
                    // group at byte 4 and takes the second luma, group[1].
                    const std::uint8_t* group = &in[r * rowBytes + 4 * (j / 2)];
                    YbrToRgb(group[j % 2] - offset, group[2] - 128.0, group[3] - 128.0, &out[3 * (r * columns + j)]);
                }
            return out;
        }
        case MCPhotometric::Argb:
        case MCPhotometric::Cmyk: {
            const std::vector<std::uint8_t> in = Padded(data, length, 4 * p);
            std::vector<std::uint8_t> out(4 * p);
            for (std::size_t i = 0; i < p; ++i) {
                std::uint8_t s[4];
                for (int k = 0; k < 4; ++k)
                    s[k] = planar ? in[k * p + i] : in[4 * i + k];
                // ARGB only moves alpha from first place to last. CMYK takes ink and black from
                // 255: ink 100 with black 50 leaves 105, while ink 200 with black 100 gives -45
                // and is held at 0.
                if (model == MCPhotometric::Argb) {
                    out[4 * i] = s[1];
                    out[4 * i + 1] = s[2];
                    out[4 * i + 2] = s[3];
                    out[4 * i + 3] = s[0];
                } else {
                    // Channels whose ink passes 255 stay black.
                    for (int k = 0; k < 3; ++k)
                        out[4 * i + k] = static_cast<std::uint8_t>(std::max(0, 255 - s[k] - s[3]));
                    out[4 * i + 3] = 0;
                }
            }
            return out;
        }
        default:
            return {};
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Each group of three bytes holds two samples: 0x12 0x34 0x56 gives 0x412 and 0x563.
std::vector<std::uint8_t> Unpack12Bit(std::size_t byteCount, const std::uint8_t* data)
{
    std::vector<std::uint8_t> out;
    if (!data)
        return out;
    try {
        // An incomplete last group is read as if padded with zeros.
        out.resize((byteCount + 2) / 3 * 4);
        for (std::size_t g = 0; g * 3 < byteCount; ++g) {
            std::uint8_t b[3] = {};
            // Takes only what is left of the last group. Four input bytes make two groups, the
            // second reading one byte, and nothing past the input is touched.
            std::memcpy(b, data + 3 * g, std::min<std::size_t>(3, byteCount - 3 * g));
            const std::uint16_t first = static_cast<std::uint16_t>((b[1] & 0x0F) * 256 + b[0]);
            const std::uint16_t second = static_cast<std::uint16_t>(b[2] * 16 + (b[1] >> 4));
            // This writes the machine's own byte order, so a little-endian result rests on a
            // little-endian host.
            std::memcpy(&out[4 * g], &first, 2);
            std::memcpy(&out[4 * g + 2], &second, 2);
        }
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

// Goes by the allocated width alone and takes one sample a pixel; the colour model and the stored
// bits play no part.
std::vector<std::uint8_t> CopySamples16(const std::uint8_t* data, std::size_t length, const MCSampleLayout& layout)
{
    if (!data)
        return {};
    const std::size_t n = PixelCount(layout);
    try {
        switch (layout.bitsAllocated) {
        case 8: {
            const std::vector<std::uint8_t> in = Padded(data, length, n);
            // The zeroed vector supplies the high bytes, so only the even positions are written
            // and each value stays the same.
            std::vector<std::uint8_t> out(2 * n, 0);
            for (std::size_t i = 0; i < n; ++i)
                out[2 * i] = in[i];
            return out;
        }
        case 12: {
            // Rounded up to whole three-byte groups: 3 samples give 4 + 2 = 6 bytes. Those unpack
            // to four samples, and the resize cuts off the surplus one.
            const std::size_t packed = n * 3 / 2 + (n % 2 ? 2 : 0);
            const std::vector<std::uint8_t> in = Padded(data, length, packed);
            std::vector<std::uint8_t> out = Unpack12Bit(packed, in.data());
            out.resize(2 * n);
            return out;
        }
        case 16:
            return Padded(data, length, 2 * n);
        default:
            return {};
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace tavren::imaging
