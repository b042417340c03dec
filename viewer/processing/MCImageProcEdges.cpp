/*
 * Finds edges, or mixes them back into the picture, with 3 x 3 operators run over the image's
 * sample planes. The public methods pick an operator and whether to enhance; LaplacianFamily and
 * Gradient do the arithmetic in a callback handed to RunOnPlanes. The callback reads src and
 * writes dst, because a pixel's neighbours must still hold their input values when it is computed.
 * Pixels that fail Inside are skipped.
 */
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/MCImageProcPlanes.h"

#include <cmath>

namespace tavren::processing {

using detail::ClampTrunc;
using detail::Planes;

namespace {

enum GradientKind { kKirsch, kSobel, kPrewitt };

// Signed 64-bit fields keep later sums and squares exact: a 16-bit Sobel gradient can reach 4 *
// 65535 = 262140, whose square does not fit 32 bits.
struct Neighbours {
    std::int64_t ul, u, ur, l, p, r, dl, d, dr;
};

std::int64_t KirschResponse(const Neighbours& n)
{
    // The sides run clockwise from the top row, so entry (i + 4) % 8 lies opposite entry i;
    // reordering them breaks the pairing below.
    const std::int64_t sides[8] = {
        n.ul + n.u + n.ur, n.u + n.ur + n.r, n.ur + n.r + n.dr, n.r + n.dr + n.d,
        n.dl + n.d + n.dr, n.l + n.dl + n.d, n.ul + n.l + n.dl, n.l + n.ul + n.u,
    };
    std::int64_t k = sides[0] - sides[4];
    // Opposite pairs are met twice with opposite signs, so the maximum is not negative. With 10 in
    // the top row and 0 elsewhere, sides[0] - sides[4] wins with 30.
    for (int i = 0; i < 8; ++i)
        k = std::max(k, sides[i] - sides[(i + 4) % 8]);
    return k;
}

}  // namespace

std::unique_ptr<MCBitmap> MCImageProc::LaplacianFamily(bool enhance) const
{
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        for (int c = 0; c < src.channels; ++c) {
            const std::int32_t* in = src.Plane(c);
            std::int32_t* out = dst.Plane(c);
            detail::ForEachWindowSum(in, src.width, m_rcRegion.left, m_rcRegion.top, m_rcRegion.right,
                                     m_rcRegion.bottom, 1, [&](std::int32_t x, std::int32_t y, std::int64_t s, std::int64_t n) {
                                         if (!Inside(x, y))
                                             return;
                                         const std::size_t i = src.Index(x, y);
                                         // Taking s as the window sum, centre included, and n as
                                         // its sample count, the plain form turns flat areas to 0
                                         // and the enhanced one keeps them: nine samples of 10
                                         // give 90 - 9 * 10 = 0 or 90 - 8 * 10 = 10.
                                         const std::int64_t weight = enhance ? n - 1 : n;
                                         out[i] = ClampTrunc(static_cast<double>(s - weight * in[i]) + 0.5, src.lo, src.hi);
                                     });
        }
    });
}

// The 3 x 3 gradients leave the region's outer rows and columns as they are.
std::unique_ptr<MCBitmap> MCImageProc::Gradient(int kind, bool enhance, double amount) const
{
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        // Small gradients of 8-bit samples read their magnitude clamped to the
        // value range (as a table of them would hold it); larger ones and all
        // 16-bit ones are mixed unclamped.
        const bool narrow = m_pSource->GetHeader().bitsPerPixel != 16;
        const double lo = src.lo, hi = src.hi;
        for (int c = 0; c < src.channels; ++c) {
            const std::int32_t* in = src.Plane(c);
            std::int32_t* out = dst.Plane(c);
            // Right and bottom are inclusive; starting one in and stopping one short keeps the
            // neighbours of x and y within the region.
            for (std::int32_t y = m_rcRegion.top + 1; y < m_rcRegion.bottom; ++y)
                for (std::int32_t x = m_rcRegion.left + 1; x < m_rcRegion.right; ++x) {
                    if (!Inside(x, y))
                        continue;
                    auto at = [&](std::int32_t dx, std::int32_t dy) { return static_cast<std::int64_t>(in[src.Index(x + dx, y + dy)]); };
                    const Neighbours n{at(-1, -1), at(0, -1), at(1, -1), at(-1, 0), at(0, 0),
                                       at(1, 0),   at(-1, 1), at(0, 1),  at(1, 1)};
                    const std::size_t i = src.Index(x, y);
                    if (kind == kKirsch) {
                        const std::int64_t k = KirschResponse(n);
                        if (enhance) {
                            // Kirsch mixes half and half and ignores amount: p = 100 and k = 41
                            // give 70.5, cut to 70.
                            const double mixed = std::trunc(0.5 * static_cast<double>(n.p) + 0.5 * static_cast<double>(k));
                            out[i] = ClampTrunc(mixed, src.lo, src.hi);
                        } else {
                            out[i] = static_cast<std::int32_t>(std::min<std::int64_t>(src.hi, std::max<std::int64_t>(k, src.lo)));
                        }
                        continue;
                    }
                    std::int64_t gx, gy;
                    if (kind == kSobel) {
                        gy = 2 * (n.u - n.d) + n.ul + n.ur - n.dl - n.dr;
                        gx = 2 * (n.l - n.r) + n.ul + n.dl - n.ur - n.dr;
                    } else {
                        gy = (n.ul + n.u + n.ur) - (n.dl + n.d + n.dr);
                        gx = (n.ul + n.l + n.dl) - (n.ur + n.r + n.dr);
                    }
                    double m = std::sqrt(static_cast<double>(gx * gx + gy * gy));
                    // With hi at 255, gradients of 200 and 200 give 282.8, held at 255 before
                    // mixing, while 300 and 0 stay at 300. With amount 0.5 and p = 100 that yields
                    // 177 against 200.
                    if (narrow && std::abs(gx) <= 255 && std::abs(gy) <= 255)
                        m = std::clamp(m, lo, hi);
                    out[i] = ClampTrunc(enhance ? amount * m + (1.0 - amount) * static_cast<double>(n.p) : m, src.lo, src.hi);
                }
        }
    });
}

std::unique_ptr<MCBitmap> MCImageProc::Laplacian() const { return LaplacianFamily(false); }
std::unique_ptr<MCBitmap> MCImageProc::EnhanceEdgesLaplacian() const { return LaplacianFamily(true); }
std::unique_ptr<MCBitmap> MCImageProc::Kirsch() const { return Gradient(kKirsch, false); }
std::unique_ptr<MCBitmap> MCImageProc::Sobel() const { return Gradient(kSobel, false); }
std::unique_ptr<MCBitmap> MCImageProc::Prewitt() const { return Gradient(kPrewitt, false); }
std::unique_ptr<MCBitmap> MCImageProc::EnhanceEdgesKirsch() const { return Gradient(kKirsch, true); }
std::unique_ptr<MCBitmap> MCImageProc::EnhanceEdgesSobel() const { return Gradient(kSobel, true); }
std::unique_ptr<MCBitmap> MCImageProc::EnhanceEdgesPrewitt() const { return Gradient(kPrewitt, true); }
// amount is a percentage: 0 returns the source sample, 100 the bare gradient, and values between
// blend the two.
std::unique_ptr<MCBitmap> MCImageProc::EnhanceEdges(std::int32_t amount) const
{
    return Gradient(kPrewitt, true, amount / 100.0);
}

}  // namespace tavren::processing
