#include "viewer/processing/MCImageProc.h"
#include "viewer/processing/MCImageProcPlanes.h"

#include <bit>

namespace tavren::processing {

using detail::Planes;

namespace {

enum Statistic { kMinimum, kMedian, kMaximum, kDust };

// Counts of the window's values with a second level of block counts of about
// the square root of the bin count, so that finding a rank walks a few hundred
// counters at most even over the 65,536 bins of a 16-bit span.
class RankHistogram {
public:
    explicit RankHistogram(std::int32_t bins)
        : m_shift(std::max(4, static_cast<int>(std::bit_width(static_cast<std::uint32_t>(bins - 1)) + 1) / 2)), m_fine(static_cast<std::size_t>(bins), 0),
          m_coarse(static_cast<std::size_t>(((bins - 1) >> m_shift) + 1), 0)
    {
    }

    void Clear()
    {
        std::fill(m_fine.begin(), m_fine.end(), 0);
        std::fill(m_coarse.begin(), m_coarse.end(), 0);
    }

    void Add(std::int32_t bin, std::int32_t delta)
    {
        m_fine[static_cast<std::size_t>(bin)] += delta;
        m_coarse[static_cast<std::size_t>(bin >> m_shift)] += delta;
    }

    // The first bin at which the running total of counts reaches k (k >= 1).
    std::int32_t Rank(std::int64_t k) const
    {
        std::int64_t total = 0;
        std::size_t block = 0;
        while (block + 1 < m_coarse.size() && total + m_coarse[block] < k)
            total += m_coarse[block++];
        std::size_t bin = block << m_shift;
        const std::size_t end = std::min(m_fine.size(), (block + 1) << m_shift);
        for (; bin + 1 < end; ++bin) {
            total += m_fine[bin];
            if (total >= k)
                break;
        }
        return static_cast<std::int32_t>(bin);
    }

private:
    int m_shift;
    std::vector<std::int32_t> m_fine;
    std::vector<std::int32_t> m_coarse;
};

}  // namespace

std::unique_ptr<MCBitmap> MCImageProc::Rank(std::int32_t radius, int statistic, std::int32_t threshold) const
{
    radius = std::max(radius, 0);
    return RunOnPlanes([&](const Planes& src, Planes& dst) {
        const bool wide = m_pSource->GetHeader().bitsPerPixel == 16;
        // 16-bit values count from the header's minimum; a value outside the
        // header's range counts in the end bin on its side.
        const std::int32_t base = wide ? src.lo : 0;
        const std::int32_t bins = wide ? src.hi - src.lo + 1 : 256;
        auto binOf = [&](std::int32_t v) { return std::clamp(v - base, 0, bins - 1); };
        std::vector<RankHistogram> histograms;
        for (int c = 0; c < src.channels; ++c)
            histograms.emplace_back(bins);

        const MCRect& rg = m_rcRegion;
        auto column = [&](std::int32_t x, std::int32_t y0, std::int32_t y1, std::int32_t delta) {
            for (int c = 0; c < src.channels; ++c) {
                const std::int32_t* in = src.Plane(c);
                for (std::int32_t y = y0; y <= y1; ++y)
                    histograms[static_cast<std::size_t>(c)].Add(binOf(in[src.Index(x, y)]), delta);
            }
        };
        std::int32_t found[3] = {0, 0, 0};
        for (std::int32_t y = rg.top; y <= rg.bottom; ++y) {
            const std::int32_t y0 = static_cast<std::int32_t>(std::max<std::int64_t>(rg.top, static_cast<std::int64_t>(y) - radius));
            const std::int32_t y1 = static_cast<std::int32_t>(std::min<std::int64_t>(rg.bottom, static_cast<std::int64_t>(y) + radius));
            for (auto& h : histograms)
                h.Clear();
            const std::int32_t firstRight = static_cast<std::int32_t>(std::min<std::int64_t>(rg.right, static_cast<std::int64_t>(rg.left) + radius));
            for (std::int32_t x = rg.left; x <= firstRight; ++x)
                column(x, y0, y1, 1);
            for (std::int32_t x = rg.left; x <= rg.right; ++x) {
                if (x > rg.left) {
                    if (static_cast<std::int64_t>(x) - radius - 1 >= rg.left)
                        column(x - radius - 1, y0, y1, -1);
                    if (static_cast<std::int64_t>(x) + radius <= rg.right)
                        column(x + radius, y0, y1, 1);
                }
                if (!Inside(x, y))
                    continue;
                const std::int64_t cols = std::min<std::int64_t>(rg.right, static_cast<std::int64_t>(x) + radius) -
                                          std::max<std::int64_t>(rg.left, static_cast<std::int64_t>(x) - radius) + 1;
                const std::int64_t n = cols * (y1 - y0 + 1);
                // The median is the value of rank N / 2 from below: the 4th of 9, the 2nd of 4 at a
                // corner, and the pixel itself in a window of one.
                const std::int64_t k =
                    statistic == kMinimum ? 1 : statistic == kMaximum ? n : std::max<std::int64_t>(1, n / 2);
                const std::size_t i = src.Index(x, y);
                bool replace = statistic != kDust;
                for (int c = 0; c < src.channels; ++c) {
                    found[c] = base + histograms[static_cast<std::size_t>(c)].Rank(k);
                    if (statistic == kDust && std::abs(static_cast<std::int64_t>(src.Plane(c)[i]) - found[c]) > threshold)
                        replace = true;
                }
                if (replace)
                    for (int c = 0; c < src.channels; ++c)
                        dst.Plane(c)[i] = found[c];
            }
        }
    });
}

std::unique_ptr<MCBitmap> MCImageProc::MinFilter(std::int32_t radius) const { return Rank(radius, kMinimum, 0); }
std::unique_ptr<MCBitmap> MCImageProc::MedianFilter(std::int32_t radius) const { return Rank(radius, kMedian, 0); }
std::unique_ptr<MCBitmap> MCImageProc::MaxFilter(std::int32_t radius) const { return Rank(radius, kMaximum, 0); }
std::unique_ptr<MCBitmap> MCImageProc::DustAndScratches(std::int32_t radius, std::int32_t threshold) const
{
    return Rank(radius, kDust, threshold);
}

}  // namespace tavren::processing
