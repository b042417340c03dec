/*
 * Applies integer kernels and a Gaussian blur to the planes of a bitmap. Convolve runs every
 * kernel on the source and merges the results per pixel, while ConvolveSingle chains them, each
 * kernel reading the output of the one before. Both get their weighted sums from SumKernel, scale
 * them in KernelValue and pass the outcome through Thresholded. Kernel cells that fall outside the
 * region are left out and the divider is adjusted for them, so no border pixels are made up.
 * GaussianBlur works separately, as a horizontal pass followed by a vertical one.
 */
#include "viewer/processing/ArrayStatistics.h"
#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/MCImageProcPlanes.h"

#include <cmath>
#include <limits>

namespace tavren::processing {

using detail::ClampTrunc;
using detail::Planes;

namespace {

// The used square of the 7 x 7 grid and the grid cell that lies on the pixel
// being computed.
struct KernelSquare {
    int first = 2;
    int last = 4;
    int centre = 3;
};

// The code must be 0 .. 3, which the callers ensure through IsValid; a 4 would reach cells outside
// the 7 x 7 grid. Code 2 gives cells 1 .. 5, a 5 x 5 square around cell 3, while the 2 x 2 square
// has no middle and takes cell 2 as its centre.
KernelSquare SquareOf(std::int32_t sizeCode)
{
    if (sizeCode == 0)
        return {2, 3, 2};
    return {3 - sizeCode, 3 + sizeCode, 3};
}

// Weighted sums of one kernel at one pixel: the weights that fall inside the
// region and the weighted samples of each channel.
struct KernelSums {
    std::int64_t used = 0;
    double sums[3] = {0.0, 0.0, 0.0};
};

// The sums of one kernel laid over (x, y) of the planes, cut to the region. The grid is applied as
// the user sees it in the mask dialog: its rows run down the image (y) and its columns across (x).
// Read the other way round, a typed kernel would act turned, a "-1 0 1" row on the vertical.
KernelSums SumKernel(const Planes& planes, const std::int32_t* cells, const KernelSquare& sq, const MCRect& rg,
                     std::int32_t x, std::int32_t y)
{
    KernelSums s;
    for (int r = sq.first; r <= sq.last; ++r) {
        const std::int64_t yy = static_cast<std::int64_t>(y) + r - sq.centre;
        // A cell off the region adds neither its sample nor its weight. The shortfall in `used` is
        // what lets KernelValue correct the divider at the edges.
        if (yy < rg.top || yy > rg.bottom)
            continue;
        for (int c = sq.first; c <= sq.last; ++c) {
            const std::int64_t xx = static_cast<std::int64_t>(x) + c - sq.centre;
            if (xx < rg.left || xx > rg.right)
                continue;
            const std::int64_t weight = cells[7 * r + c];
            s.used += weight;
            const std::size_t i = planes.Index(static_cast<std::int32_t>(xx), static_cast<std::int32_t>(yy));
            for (int ch = 0; ch < planes.channels; ++ch)
                s.sums[ch] += static_cast<double>(weight * planes.Plane(ch)[i]);
        }
    }
    return s;
}

// The kernel's value before the offset: the raw sum when the kernel sums to 0
// or the scaled divider is not positive, else the rounded quotient.
double KernelValue(double sum, std::int64_t used, std::int32_t divisor, std::int64_t kernelSum)
{
    // Leaving here also keeps the next line from dividing by zero. The mask's divisor has no
    // effect on such a kernel.
    if (kernelSum == 0)
        return sum;
    // The divisor shrinks in proportion to the weight that was used. For nine ones with divisor 9,
    // a corner pixel uses 4 of them, so w = 4 * 9 / 9 = 4 and a sum of 400 still gives 100.
    const double w = static_cast<double>(used) * divisor / static_cast<double>(kernelSum);
    return w > 0 ? sum / w + 0.5 : sum;
}

// A huge or undefined value becomes a defined int before it is clamped.
std::int64_t TruncToInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Converting a double beyond the range of the integer type is undefined. The limit also stays
    // far enough below the 64-bit maximum for the callers to add a 32-bit offset without overflow.
    return static_cast<std::int64_t>(std::clamp(v, -4.0e18, 4.0e18));
}

// The rule of the threshold modes: the old value stays unless the change passes.
std::int32_t Thresholded(std::int32_t oldValue, std::int32_t newValue, std::int32_t mode, std::int64_t threshold)
{
    // A threshold of 0 switches the test off whatever the mode, and that is how the callers run
    // mode 0. The change is signed: with an old value of 100 and a threshold of 10, mode 1 accepts
    // 111 but neither 110 nor 50.
    if (threshold == 0)
        return newValue;
    const std::int64_t change = static_cast<std::int64_t>(newValue) - oldValue;
    if (mode == 1)
        return change > threshold ? newValue : oldValue;
    if (mode == 2)
        return change < threshold ? newValue : oldValue;
    return oldValue;
}

}  // namespace

std::unique_ptr<MCBitmap> MCImageProc::Convolve(const MCConvolutionMask& mask) const
{
    // The sequential mode is passed on before the mask is checked, because ConvolveSingle makes
    // the same check itself. An invalid mask yields an unchanged copy of the source.
    if (mask.combineMode == 0)
        return ConvolveSingle(mask);
    if (!mask.IsValid())
        return CopySource();
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        const KernelSquare sq = SquareOf(mask.sizeCode);
        const std::size_t count = static_cast<std::size_t>(mask.kernelCount);
        // These totals cover the full square, not the part inside the region, so they are the same
        // for every pixel and are computed once per kernel.
        std::vector<std::int64_t> kernelSums(count, 0);
        for (std::size_t k = 0; k < count; ++k)
            for (int r = sq.first; r <= sq.last; ++r)
                for (int c = sq.first; c <= sq.last; ++c)
                    kernelSums[k] += mask.kernels[k * MCConvolutionMask::kCells + 7 * r + c];
        // The percentage becomes a rounded number of sample steps: 10 percent of 0 .. 255 is 25.5
        // and gives 26.
        const std::int64_t threshold =
            mask.thresholdMode != 0
                ? TruncToInt(static_cast<double>(src.hi - src.lo) * mask.thresholdPercent / 100.0 + 0.5)
                : 0;
        std::vector<std::int32_t> responses[3];
        for (int c = 0; c < src.channels; ++c)
            responses[c].resize(count);

        const MCRect& rg = m_rcRegion;
        for (std::int32_t y = rg.top; y <= rg.bottom; ++y)
            for (std::int32_t x = rg.left; x <= rg.right; ++x) {
                if (!Inside(x, y))
                    continue;
                for (std::size_t k = 0; k < count; ++k) {
                    const KernelSums s =
                        SumKernel(src, mask.kernels.data() + k * MCConvolutionMask::kCells, sq, rg, x, y);
                    for (int ch = 0; ch < src.channels; ++ch) {
                        const std::int64_t v =
                            TruncToInt(KernelValue(s.sums[ch], s.used, mask.divisors[k], kernelSums[k])) + mask.offsets[k];
                        // Responses are held to the 32-bit range and not yet to lo .. hi, so that
                        // negative and oversized values still count when they are combined. In
                        // mode 7, responses of -300 and 400 combine to 500, and only that is
                        // limited to the pixel range.
                        responses[ch][k] = static_cast<std::int32_t>(
                            std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
                    }
                }
                const std::size_t i = src.Index(x, y);
                for (int ch = 0; ch < src.channels; ++ch) {
                    const std::int32_t* values = responses[ch].data();
                    const std::int32_t n = mask.kernelCount;
                    double combined = 0.0;
                    switch (mask.combineMode) {
                    case 1: combined = ArrayMean(values, n); break;
                    case 2: combined = ArrayGeometricMean(values, n); break;
                    case 3: combined = ArrayHarmonicMean(values, n); break;
                    case 4: combined = ArrayMin(values, n); break;
                    case 5: combined = ArrayMedian(values, n); break;
                    case 6: combined = ArrayMax(values, n); break;
                    case 7: combined = ArrayNorm(values, n); break;
                    default: break;
                    }
                    const std::int32_t value = static_cast<std::int32_t>(
                        std::clamp<std::int64_t>(TruncToInt(combined), src.lo, src.hi));
                    dst.Plane(ch)[i] = Thresholded(src.Plane(ch)[i], value, mask.thresholdMode, threshold);
                }
            }
    });
}

// Needs no combine mode: the kernels run in the order they are stored, and changing that order can
// change the result.
std::unique_ptr<MCBitmap> MCImageProc::ConvolveSingle(const MCConvolutionMask& mask) const
{
    if (!mask.IsValid())
        return CopySource();
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        const KernelSquare sq = SquareOf(mask.sizeCode);
        const std::int64_t threshold =
            mask.thresholdMode != 0
                ? TruncToInt(static_cast<double>(src.hi - src.lo) * mask.thresholdPercent / 100.0 + 0.5)
                : 0;
        // Each kernel reads the previous kernel's output.
        Planes work = src;
        const MCRect& rg = m_rcRegion;
        for (std::int32_t k = 0; k < mask.kernelCount; ++k) {
            const std::int32_t* cells = mask.kernels.data() + static_cast<std::size_t>(k) * MCConvolutionMask::kCells;
            std::int64_t kernelSum = 0;
            for (int r = sq.first; r <= sq.last; ++r)
                for (int c = sq.first; c <= sq.last; ++c)
                    kernelSum += cells[7 * r + c];
            for (std::int32_t y = rg.top; y <= rg.bottom; ++y)
                for (std::int32_t x = rg.left; x <= rg.right; ++x) {
                    if (!Inside(x, y))
                        continue;
                    const KernelSums s = SumKernel(work, cells, sq, rg, x, y);
                    const std::size_t i = src.Index(x, y);
                    for (int ch = 0; ch < src.channels; ++ch) {
                        const std::int64_t v =
                            TruncToInt(KernelValue(s.sums[ch], s.used, mask.divisors[static_cast<std::size_t>(k)], kernelSum)) +
                            mask.offsets[static_cast<std::size_t>(k)];
                        // Unlike in Convolve, the limit applies after every kernel, so the next
                        // one starts from valid samples and anything beyond lo .. hi is lost.
                        const std::int32_t value = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, src.lo, src.hi));
                        // The old value here is the previous kernel's output, not the source
                        // pixel, so each step is tested on its own change.
                        dst.Plane(ch)[i] = Thresholded(work.Plane(ch)[i], value, mask.thresholdMode, threshold);
                    }
                }
            // The planes are copied only once the kernel has covered the whole region. Writing
            // into `work` during the loop would feed already filtered neighbours to later pixels.
            for (int ch = 0; ch < src.channels; ++ch)
                work.values[ch] = dst.values[ch];
        }
    });
}

std::unique_ptr<MCBitmap> MCImageProc::GaussianBlur(double sigma) const
{
    // Written as a negation so that a NaN sigma also ends here, since each comparison with NaN is
    // false.
    if (!(sigma > 0.0) || !std::isfinite(sigma))
        return CopySource();
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        // Offsets beyond the image never fall inside the region, so the kernel
        // need not be wider than the image.
        const std::int64_t reach = std::max(src.width, src.height);
        // The limit is applied in double, before the cast, so a huge sigma cannot overflow the
        // integer. A sigma of 1.5 gives b = 3 and seven weights; below 0.5 the window is the pixel
        // alone.
        const std::int32_t b = static_cast<std::int32_t>(std::min<double>(std::trunc(2.0 * sigma), static_cast<double>(reach)));
        std::vector<double> weights(static_cast<std::size_t>(2 * b + 1));
        for (std::int32_t d = -b; d <= b; ++d)
            weights[static_cast<std::size_t>(d + b)] =
                std::pow(2.718, -static_cast<double>(d * d) / (2.0 * sigma * sigma)) / (sigma * std::sqrt(6.28318));
        const MCRect& rg = m_rcRegion;
        // Filters along one axis and divides by the weights that fell inside the region, so flat
        // areas keep their level at the borders and the constant factor in the weights cancels
        // out. `in` and `out` must be different arrays, as later pixels still read their
        // unfiltered neighbours.
        auto pass = [&](const std::int32_t* in, std::int32_t* out, bool horizontal) {
            for (std::int32_t y = rg.top; y <= rg.bottom; ++y)
                for (std::int32_t x = rg.left; x <= rg.right; ++x) {
                    if (!Inside(x, y))
                        continue;
                    double weightSum = 0.0, valueSum = 0.0;
                    for (std::int32_t d = -b; d <= b; ++d) {
                        const std::int64_t xx = horizontal ? static_cast<std::int64_t>(x) + d : x;
                        const std::int64_t yy = horizontal ? y : static_cast<std::int64_t>(y) + d;
                        if (xx < rg.left || xx > rg.right || yy < rg.top || yy > rg.bottom)
                            continue;
                        const double w = weights[static_cast<std::size_t>(d + b)];
                        weightSum += w;
                        valueSum += w * in[src.Index(static_cast<std::int32_t>(xx), static_cast<std::int32_t>(yy))];
                    }
                    if (weightSum > 0.0)
                        out[src.Index(x, y)] = ClampTrunc(valueSum / weightSum + 0.5, src.lo, src.hi);
                }
        };
        for (int c = 0; c < src.channels; ++c) {
            pass(src.Plane(c), dst.Plane(c), true);
            // The vertical pass reads the horizontal result and writes to the same plane, so it
            // needs a copy as its input. That result is already rounded and clamped to whole
            // samples.
            const std::vector<std::int32_t> across = dst.values[c];
            pass(across.data(), dst.Plane(c), false);
        }
    });
}

}  // namespace tavren::processing
