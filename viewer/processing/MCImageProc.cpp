/*
 * Turns a bitmap into 32-bit planes and back, copies a selection's bounding box out and in, and
 * computes the filters built on window sums. The constructors settle the source, the region and
 * the selection, and the other methods only read them. Each filter hands RunOnPlanes a lambda that
 * reads the untouched `src` planes and writes `dst`, so no result depends on pixels already
 * changed. The region bounds which pixels a window is built from, while the selection decides only
 * which results are stored. A box from SaveSelectionBox returns through PasteBox, which relies on
 * the same unpadded row layout.
 */
#include "viewer/processing/MCImageProc.h"

#include "viewer/processing/MCImageProcPlanes.h"

#include <cmath>
#include <cstring>
#include <new>

namespace tavren::processing {

using imaging::MCBitmapHeader;

namespace detail {

// Gives one plane for 8-bit and 16-bit images and three, in byte order, for 24-bit and 32-bit
// ones; byte 3 is not read. The bitmap must have its pixels, because GetBits is used untested.
Planes ReadPlanes(const MCBitmap& bitmap)
{
    const MCBitmapHeader h = bitmap.GetHeader();
    Planes planes;
    planes.width = h.width;
    planes.height = h.height;
    planes.channels = h.bitsPerPixel >= 24 ? 3 : 1;
    // The header's bounds, kept inside what the depth can store so that a
    // clamped value is never wrapped when it is written back.
    std::int32_t storeLo = 0, storeHi = 255;
    if (h.bitsPerPixel == 16) {
        storeLo = h.isSigned ? -32768 : 0;
        storeHi = h.isSigned ? 32767 : 65535;
    }
    planes.lo = std::clamp(h.minimum, storeLo, storeHi);
    planes.hi = std::clamp(h.maximum, storeLo, storeHi);
    // std::clamp needs lower and upper bounds in order, so a reversed pair falls back to the full
    // range of the depth. Header bounds of 300 and 200 on an 8-bit image are first cut to 255 and
    // 200, then replaced by 0 and 255.
    if (planes.lo > planes.hi) {
        planes.lo = storeLo;
        planes.hi = storeHi;
    }
    // Both factors are widened before the multiplication, so the product is not formed in 32 bits.
    // Pixels are addressed as one run of width x height without row padding.
    const std::size_t count = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
    const int bytes = h.bitsPerPixel / 8;
    const std::uint8_t* bits = bitmap.GetBits();
    for (int c = 0; c < planes.channels; ++c) {
        planes.values[c].resize(count);
        std::int32_t* out = planes.values[c].data();
        if (h.bitsPerPixel == 16) {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = Load16(bits + 2 * i, h.isSigned != 0);
        } else {
            // Channel c of pixel i is the byte i * bytes + c: for 32-bit pixels, channel 2 of
            // pixel 5 is byte 22.
            for (std::size_t i = 0; i < count; ++i)
                out[i] = bits[i * bytes + c];
        }
    }
    return planes;
}

// The planes must have the size and channel count of the bitmap, since the loops run over the
// bitmap's own header. Byte 3 of 32-bit pixels is not written, so it keeps what the bitmap held
// before the call.
void WritePlanes(const Planes& planes, MCBitmap& bitmap)
{
    const MCBitmapHeader h = bitmap.GetHeader();
    const std::size_t count = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
    const int bytes = h.bitsPerPixel / 8;
    std::uint8_t* bits = bitmap.GetBits();
    for (int c = 0; c < planes.channels; ++c) {
        const std::int32_t* in = planes.values[c].data();
        if (h.bitsPerPixel == 16) {
            for (std::size_t i = 0; i < count; ++i)
                Store16(bits + 2 * i, in[i]);
        } else {
            // The cast keeps the low eight bits only, so values must already lie in 0 .. 255.
            // Clamping to the lo and hi of ReadPlanes ensures that.
            for (std::size_t i = 0; i < count; ++i)
                bits[i * bytes + c] = static_cast<std::uint8_t>(in[i]);
        }
    }
}

}  // namespace detail

using detail::ClampTrunc;
using detail::ForEachWindowSum;
using detail::Planes;

using detail::IsFilteredDepth;

// The source pointer is borrowed and must outlive this object. A null source leaves the members at
// their defaults, so methods test m_pSource before using it.
MCImageProc::MCImageProc(const MCBitmap* source) : m_pSource(source)
{
    if (!source)
        return;
    // The bounds are inclusive. A bitmap without pixels gets right and bottom edges of -1, which
    // makes loops over the region run zero times; a 640 x 480 image gets 0 .. 639 and 0 .. 479.
    if (!source->GetBlock())
        m_rcRegion = {0, 0, -1, -1};
    else
        m_rcRegion = {0, 0, source->GetWidth() - 1, source->GetHeight() - 1};
}

// The selection is borrowed as well. It does not shrink m_rcRegion, so windows near its outline
// still take in pixels outside it.
MCImageProc::MCImageProc(const MCBitmap* source, const MCSelection* selection) : MCImageProc(source)
{
    // The area is multiplied in 64 bits so that a large width and height cannot overflow before
    // the comparison.
    if (selection && selection->PointCount() != 0 &&
        static_cast<std::int64_t>(selection->m_nSelected) !=
            static_cast<std::int64_t>(selection->m_nWidth) * selection->m_nHeight)
        m_pSelection = selection;
}

std::unique_ptr<MCBitmap> MCImageProc::CopySource() const
{
    if (!m_pSource)
        return nullptr;
    try {
        auto copy = std::make_unique<MCBitmap>(*m_pSource);
        // A copy that came out without a pixel block counts as a failure, just like
        // std::bad_alloc, so a caller gets null and not a bitmap that lost its pixels.
        if (m_pSource->GetBlock() && !copy->GetBlock())
            return nullptr;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Selection box

MCSelectionBox MCImageProc::SaveSelectionBox() const
{
    if (!m_pSource || !m_pSource->GetBlock() || !m_pSelection)
        return nullptr;
    const MCBitmapHeader h = m_pSource->GetHeader();
    if (!IsFilteredDepth(h.bitsPerPixel))
        return nullptr;
    const MCRect& box = m_pSelection->m_rcBounds;
    // The rows are copied whole by memcpy, so the box must lie inside the image. A reversed box is
    // refused too, because its negative size would turn into a huge std::size_t.
    if (box.left < 0 || box.top < 0 || box.right >= h.width || box.bottom >= h.height || box.right < box.left ||
        box.bottom < box.top)
        return nullptr;
    const std::size_t bytes = h.bitsPerPixel / 8;
    const std::size_t boxWidth = static_cast<std::size_t>(box.right - box.left + 1);
    const std::size_t rowBytes = boxWidth * bytes;
    MCSelectionBox buffer(new (std::nothrow) std::uint8_t[rowBytes * static_cast<std::size_t>(box.bottom - box.top + 1)]);
    if (!buffer)
        return nullptr;
    const std::uint8_t* bits = m_pSource->GetBits();
    // Source rows advance by the image width, buffer rows by the box width. In a 24-bit image 100
    // wide, a box of columns 10 .. 13 from row 5 starts at byte (5 * 100 + 10) * 3 = 1530 and
    // takes 12 bytes per row.
    for (std::int32_t y = box.top; y <= box.bottom; ++y)
        std::memcpy(buffer.get() + static_cast<std::size_t>(y - box.top) * rowBytes,
                    bits + (static_cast<std::size_t>(y) * h.width + box.left) * bytes, rowBytes);
    return buffer;
}

// The destination is addressed with the source's width, so it must have the source's dimensions.
// The box must be laid out as SaveSelectionBox builds it, with bytesPerPixel bytes per pixel in
// both arrays.
void MCImageProc::PasteBox(std::uint8_t* destination, const std::uint8_t* box, int bytesPerPixel, bool masked) const
{
    if (!destination || !box || !m_pSource || !m_pSource->GetBlock() || !m_pSelection)
        return;
    const MCBitmapHeader h = m_pSource->GetHeader();
    const MCRect& r = m_pSelection->m_rcBounds;
    // A reversed box needs no test here, as the loops below then do nothing.
    if (r.left < 0 || r.top < 0 || r.right >= h.width || r.bottom >= h.height)
        return;
    const std::size_t bytes = static_cast<std::size_t>(bytesPerPixel);
    const std::size_t boxWidth = static_cast<std::size_t>(r.right - r.left + 1);
    for (std::int32_t y = r.top; y <= r.bottom; ++y)
        for (std::int32_t x = r.left; x <= r.right; ++x) {
            if (masked && !m_pSelection->Contains(x, y))
                continue;
            std::memcpy(destination + (static_cast<std::size_t>(y) * h.width + x) * bytes,
                        box + (static_cast<std::size_t>(y - r.top) * boxWidth + (x - r.left)) * bytes, bytes);
        }
}

void MCImageProc::PasteSelectionMasked(std::uint8_t* destination, const std::uint8_t* box) const
{
    if (!m_pSource || !IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return;
    const int bytes = m_pSource->GetHeader().bitsPerPixel / 8;
    if (bytes == 1)
        PasteSelectionMasked8(destination, box);
    else
        PasteBox(destination, box, bytes, true);
}

void MCImageProc::PasteSelectionBox(std::uint8_t* destination, const std::uint8_t* box) const
{
    if (!m_pSource || !IsFilteredDepth(m_pSource->GetHeader().bitsPerPixel))
        return;
    const int bytes = m_pSource->GetHeader().bitsPerPixel / 8;
    if (bytes == 1)
        PasteSelectionBox8(destination, box);
    else
        PasteBox(destination, box, bytes, false);
}

// The two 8-bit forms fix one byte per pixel whatever the source's depth, so they can also fill an
// 8-bit array of the source's size when the source is a colour image.
void MCImageProc::PasteSelectionMasked8(std::uint8_t* destination, const std::uint8_t* box) const
{
    PasteBox(destination, box, 1, true);
}

void MCImageProc::PasteSelectionBox8(std::uint8_t* destination, const std::uint8_t* box) const
{
    PasteBox(destination, box, 1, false);
}

// Neighbourhood means

std::unique_ptr<MCBitmap> MCImageProc::Blur(std::int32_t radius) const
{
    radius = std::max(radius, 0);
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        for (int c = 0; c < src.channels; ++c) {
            std::int32_t* out = dst.Plane(c);
            ForEachWindowSum(src.Plane(c), src.width, m_rcRegion.left, m_rcRegion.top, m_rcRegion.right,
                             m_rcRegion.bottom, radius, [&](std::int32_t x, std::int32_t y, std::int64_t s, std::int64_t n) {
                                 // Adding 0.5 before the truncation rounds a positive mean: a sum
                                 // of 1004 over 9 pixels is 111.56 and gives 112.
                                 if (Inside(x, y))
                                     out[src.Index(x, y)] =
                                         ClampTrunc(static_cast<double>(s) / static_cast<double>(n) + 0.5, src.lo, src.hi);
                             });
        }
    });
}

std::unique_ptr<MCBitmap> MCImageProc::LocalAverage(std::int32_t radius, std::int32_t threshold) const
{
    radius = std::max(radius, 0);
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        // The neighbours' means of every channel first: a colour pixel takes
        // them only when all three pass.
        Planes means = src;
        for (int c = 0; c < src.channels; ++c) {
            const std::int32_t* in = src.Plane(c);
            std::int32_t* m = means.Plane(c);
            ForEachWindowSum(in, src.width, m_rcRegion.left, m_rcRegion.top, m_rcRegion.right, m_rcRegion.bottom,
                             radius, [&](std::int32_t x, std::int32_t y, std::int64_t s, std::int64_t n) {
                                 // The centre is taken out of both sum and count: 1000 over 9
                                 // pixels with a centre of 200 gives 800 / 8 = 100. Where n is 1
                                 // the mean keeps the source value it was copied with, so the
                                 // pixel cannot change.
                                 const std::size_t i = src.Index(x, y);
                                 // A window of the centre alone has no neighbours to average.
                                 if (n > 1)
                                     m[i] = ClampTrunc(static_cast<double>(s - in[i]) / static_cast<double>(n - 1) + 0.5,
                                                       src.lo, src.hi);
                             });
        }
        for (std::int32_t y = m_rcRegion.top; y <= m_rcRegion.bottom; ++y)
            for (std::int32_t x = m_rcRegion.left; x <= m_rcRegion.right; ++x) {
                if (!Inside(x, y))
                    continue;
                const std::size_t i = src.Index(x, y);
                bool close = true;
                // The comparison is strict: with a threshold of 10 a difference of 9 passes and 10
                // does not, and a threshold of 0 or less changes nothing.
                for (int c = 0; c < src.channels; ++c)
                    close = close && std::abs(static_cast<std::int64_t>(means.Plane(c)[i]) - src.Plane(c)[i]) < threshold;
                if (close)
                    for (int c = 0; c < src.channels; ++c)
                        dst.Plane(c)[i] = means.Plane(c)[i];
            }
    });
}

std::unique_ptr<MCBitmap> MCImageProc::SharpenMore() const
{
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        for (int c = 0; c < src.channels; ++c) {
            const std::int32_t* in = src.Plane(c);
            std::int32_t* out = dst.Plane(c);
            ForEachWindowSum(in, src.width, m_rcRegion.left, m_rcRegion.top, m_rcRegion.right, m_rcRegion.bottom, 1,
                             [&](std::int32_t x, std::int32_t y, std::int64_t s, std::int64_t n) {
                                 if (!Inside(x, y))
                                     return;
                                 const std::size_t i = src.Index(x, y);
                                 const std::int64_t p = in[i];
                                 // The centre weighs n and each of the n - 1 neighbours -1, so the
                                 // weights add up to 1 for whatever n and flat areas stay as they
                                 // are. With n = 9, a centre of 100 among neighbours of 90 gives
                                 // 900 - 720 = 180.
                                 out[i] = ClampTrunc(static_cast<double>(n * p - (s - p)) + 0.5, src.lo, src.hi);
                             });
        }
    });
}

std::unique_ptr<MCBitmap> MCImageProc::UnsharpMask(std::int32_t radius, std::int32_t amount,
                                                   std::int32_t threshold) const
{
    radius = std::max(radius, 0);
    const double k = amount / 100.0;
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        for (int c = 0; c < src.channels; ++c) {
            const std::int32_t* in = src.Plane(c);
            std::int32_t* out = dst.Plane(c);
            ForEachWindowSum(in, src.width, m_rcRegion.left, m_rcRegion.top, m_rcRegion.right, m_rcRegion.bottom,
                             radius, [&](std::int32_t x, std::int32_t y, std::int64_t s, std::int64_t n) {
                                 if (!Inside(x, y))
                                     return;
                                 const std::size_t i = src.Index(x, y);
                                 const std::int32_t p = in[i];
                                 // This is p plus k times its distance from the window mean. With
                                 // an amount of 50, a pixel of 120 and a mean of 100 give 180 - 50
                                 // = 130.
                                 const std::int32_t v = ClampTrunc(
                                     (1.0 + k) * p - k * static_cast<double>(s) / static_cast<double>(n), src.lo, src.hi);
                                 // The change is measured after clamping and must exceed the
                                 // threshold, so a pixel already at the limit it is pushed towards
                                 // stays put.
                                 if (std::abs(static_cast<std::int64_t>(v) - p) > threshold)
                                     out[i] = v;
                             });
        }
    });
}

}  // namespace tavren::processing
