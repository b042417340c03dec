#include "viewer/processing/MC2DFFT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tavren::processing {

namespace {

using Plane = MC2DFFT::WorkPlane;

// Work planes outlive their operation: memory fresh from the system is
// faulted in page by page on its first write, and for a 1024 x 1024 low pass
// that costs as much as the transforms. Each thread keeps a few planes it
// gave back, up to a bound, for the next engine on that thread.
struct KeptPlanes {
    static constexpr std::size_t kMostPlanes = 16;
    static constexpr std::size_t kMostFloats = std::size_t{32} << 20;  // 128 MB
    std::vector<std::pair<float*, std::size_t>> planes;
    std::size_t floats = 0;
    ~KeptPlanes()
    {
        for (auto& [p, size] : planes)
            delete[] p;
    }
};

KeptPlanes& Kept()
{
    thread_local KeptPlanes kept;
    return kept;
}

// Work planes are written whole before they are read, so they are not cleared.
Plane NewPlane(std::size_t size)
{
    KeptPlanes& kept = Kept();
    // The smallest kept plane that is large enough.
    auto best = kept.planes.end();
    for (auto it = kept.planes.begin(); it != kept.planes.end(); ++it)
        if (it->second >= size && (best == kept.planes.end() || it->second < best->second))
            best = it;
    if (best != kept.planes.end()) {
        const auto [p, capacity] = *best;
        kept.planes.erase(best);
        kept.floats -= capacity;
        return Plane(p, MC2DFFT::KeepPlane{capacity});
    }
    return Plane(new float[size], MC2DFFT::KeepPlane{size});
}

void AngleTables(std::int32_t n, std::vector<float>& cosines, std::vector<float>& sines)
{
    cosines.resize(static_cast<std::size_t>(n / 2));
    sines.resize(static_cast<std::size_t>(n / 2));
    const float step = static_cast<float>(2.0 * M_PI / n);
    for (std::int32_t i = 0; i < n / 2; ++i) {
        const float angle = static_cast<float>(i) * step;
        cosines[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(static_cast<double>(angle)));
        sines[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
}

// A bitmap's 16-bit sample (little-endian, signed or not) as the filter reads
// and writes it, so a bitmap is filtered without int planes of its size.
template <bool kSigned>
struct Word16 {
    std::uint8_t bytes[2];
    Word16() = default;
    explicit Word16(std::int32_t v)
    {
        const auto u = static_cast<std::uint16_t>(v);
        std::memcpy(bytes, &u, 2);
    }
    std::int32_t Value() const
    {
        std::uint16_t u;
        std::memcpy(&u, bytes, 2);
        return kSigned ? static_cast<std::int16_t>(u) : u;
    }
    explicit operator float() const { return static_cast<float>(Value()); }
};
static_assert(sizeof(Word16<true>) == 2);

inline std::int32_t ValueOf(std::int32_t v) { return v; }
template <bool kSigned>
std::int32_t ValueOf(Word16<kSigned> w)
{
    return w.Value();
}

// The window of 16-bit values that sets a result's range: values beyond
// +-16383 are filtered but do not widen it.
template <typename Sample>
std::pair<std::int32_t, std::int32_t> Range16(const Sample* plane, std::size_t count)
{
    std::int32_t lo = 16777215, hi = -16777215, least = INT32_MAX, most = INT32_MIN;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t v = ValueOf(plane[i]);
        if (v > -16384)
            lo = std::min(lo, v);
        if (v < 16384)
            hi = std::max(hi, v);
        least = std::min(least, v);
        most = std::max(most, v);
    }
    // Every value lies outside the window: the results keep the samples' own range.
    if (lo > hi)
        return {least, most};
    return {lo, hi};
}

}  // namespace

void MC2DFFT::KeepPlane::operator()(float* plane) const
{
    KeptPlanes& kept = Kept();
    try {
        if (kept.planes.size() < KeptPlanes::kMostPlanes && kept.floats + capacity <= KeptPlanes::kMostFloats) {
            kept.planes.emplace_back(plane, capacity);
            kept.floats += capacity;
            return;
        }
    } catch (const std::bad_alloc&) {
    }
    delete[] plane;
}

std::int32_t MC2DFFT::PaddedLength(std::int32_t length)
{
    if (length <= 1)
        return 1;
    float e = static_cast<float>(std::log(static_cast<double>(length)) / std::log(2.0));
    if (e != std::trunc(e))
        e = std::trunc(e) + 1.0f;
    return static_cast<std::int32_t>(std::pow(2.0, static_cast<double>(e)) + 0.5);
}

MC2DFFT::MC2DFFT(std::int32_t width, std::int32_t height)
    : m_nWidth(std::max(width, 1)), m_nHeight(std::max(height, 1)), m_nN(PaddedLength(width)),
      m_nM(PaddedLength(height))
{
    AngleTables(m_nN, m_rowCos, m_rowSin);
    AngleTables(m_nM, m_colCos, m_colSin);
    m_rowScratchRe.resize(static_cast<std::size_t>(m_nN));
    m_rowScratchIm.resize(static_cast<std::size_t>(m_nN));
    m_colScratchRe.resize(static_cast<std::size_t>(m_nM));
    m_colScratchIm.resize(static_cast<std::size_t>(m_nM));
}

namespace {

// One stage from (inRe, inIm) into (outRe, outIm): element j = z[a] + t and
// element j + n/2 = (element j) - 2t, t = z[b] * conj(w), as the in-place form
// computes them; separate buffers let the inner loop run without aliasing.
void Stage(const float* __restrict inRe, const float* __restrict inIm, float* __restrict outRe,
           float* __restrict outIm, std::int32_t half, std::int32_t span, const float* cosines, const float* sines)
{
    for (std::int32_t h = 0, j = 0; h < half / span; ++h) {
        const std::int32_t k = h * span;
        const float wr = cosines[k], wi = sines[k];
        const float* aRe = inRe + 2 * k;
        const float* aIm = inIm + 2 * k;
        const float* bRe = aRe + span;
        const float* bIm = aIm + span;
        for (std::int32_t l = 0; l < span; ++l) {
            const float xr = bRe[l] * wr + bIm[l] * wi;
            const float xi = bIm[l] * wr - bRe[l] * wi;
            const float nr = aRe[l] + xr, ni = aIm[l] + xi;
            outRe[j + l] = nr;
            outIm[j + l] = ni;
            outRe[j + l + half] = nr - 2.0f * xr;
            outIm[j + l + half] = ni - 2.0f * xi;
        }
        j += span;
    }
}

// The transform of every column of a rows x columns plane at once: each
// butterfly of the column transform is applied to a run of a row, so memory
// is walked contiguously, and the columns go in blocks that stay in the cache
// through all stages. The arithmetic per element is that of Transform1D.
void TransformColumns(float*& re, float*& im, float*& spareRe,
                                                                         float*& spareIm, std::int32_t rows,
                                                                         std::int32_t columns, const float* cosines,
                                                                         const float* sines)
{
    if (rows <= 1)
        return;
    constexpr std::int32_t kBlock = 16;
    const std::int32_t stages = static_cast<std::int32_t>(std::lround(std::log2(static_cast<double>(rows))));
    const std::int32_t half = rows / 2;
    const std::size_t stride = static_cast<std::size_t>(columns);
    for (std::int32_t x0 = 0; x0 < columns; x0 += kBlock) {
        const std::size_t width = static_cast<std::size_t>(std::min(kBlock, columns - x0));
        float *inRe = re + x0, *inIm = im + x0, *outRe = spareRe + x0, *outIm = spareIm + x0;
        for (std::int32_t s = 0; s < stages; ++s) {
            const std::int32_t span = rows >> (s + 1);
            for (std::int32_t h = 0, j = 0; h < half / span; ++h) {
                const std::int32_t k = h * span;
                const float wr = cosines[k], wi = sines[k];
                for (std::int32_t l = 0; l < span; ++l, ++j) {
                    const std::size_t a = static_cast<std::size_t>(2 * k + l), b = a + static_cast<std::size_t>(span);
                    const float* __restrict aRe = inRe + a * stride;
                    const float* __restrict aIm = inIm + a * stride;
                    const float* __restrict bRe = inRe + b * stride;
                    const float* __restrict bIm = inIm + b * stride;
                    float* __restrict lowRe = outRe + static_cast<std::size_t>(j) * stride;
                    float* __restrict lowIm = outIm + static_cast<std::size_t>(j) * stride;
                    float* __restrict highRe = outRe + static_cast<std::size_t>(j + half) * stride;
                    float* __restrict highIm = outIm + static_cast<std::size_t>(j + half) * stride;
                    // The eight runs never overlap: inputs and outputs are different planes.
#pragma GCC ivdep
                    for (std::size_t x = 0; x < width; ++x) {
                        const float xr = bRe[x] * wr + bIm[x] * wi;
                        const float xi = bIm[x] * wr - bRe[x] * wi;
                        const float nr = aRe[x] + xr, ni = aIm[x] + xi;
                        lowRe[x] = nr;
                        lowIm[x] = ni;
                        highRe[x] = nr - 2.0f * xr;
                        highIm[x] = ni - 2.0f * xi;
                    }
                }
            }
            std::swap(inRe, outRe);
            std::swap(inIm, outIm);
        }
    }
    if (stages % 2) {
        std::swap(re, spareRe);
        std::swap(im, spareIm);
    }
}

}  // namespace

void MC2DFFT::Transform1D(float* imaginary, float* real, std::int32_t n, const float* cosines, const float* sines,
                          bool column)
{
    if (n <= 1)
        return;
    float* scratchRe = column ? m_colScratchRe.data() : m_rowScratchRe.data();
    float* scratchIm = column ? m_colScratchIm.data() : m_rowScratchIm.data();
    const std::int32_t stages = static_cast<std::int32_t>(std::lround(std::log2(static_cast<double>(n))));
    const std::int32_t half = n / 2;
    float *inRe = real, *inIm = imaginary, *outRe = scratchRe, *outIm = scratchIm;
    for (std::int32_t s = 0; s < stages; ++s) {
        Stage(inRe, inIm, outRe, outIm, half, n >> (s + 1), cosines, sines);
        std::swap(inRe, outRe);
        std::swap(inIm, outIm);
    }
    if (inRe != real) {
        std::copy(inRe, inRe + n, real);
        std::copy(inIm, inIm + n, imaginary);
    }
}

std::vector<float> MC2DFFT::Gains(std::int32_t length, std::int32_t padded, const double* response) const
{
    const std::int32_t mx = std::max(m_nWidth, m_nHeight);
    std::vector<float> gains(static_cast<std::size_t>(padded), 0.0f);
    if (length == 1) {
        gains[0] = static_cast<float>(response[0]);
        return gains;
    }
    for (std::int32_t v = 0; v < length / 2; ++v) {
        const double p = static_cast<double>(v) * mx / length;
        const std::int32_t q = static_cast<std::int32_t>(p);
        const double f = p - q;
        const float g = static_cast<float>(((1.0 - f) * response[q] + f * response[std::min(q + 1, mx - 1)]) / padded);
        gains[static_cast<std::size_t>(v)] = gains[static_cast<std::size_t>(padded - 1 - v)] = g;
    }
    for (std::int32_t v = length / 2; v < padded / 2; ++v)
        gains[static_cast<std::size_t>(v)] = gains[static_cast<std::size_t>(padded - 1 - v)] =
            static_cast<float>(response[length / 2 - 1] / padded);
    return gains;
}

void MC2DFFT::PassRows(float* re, float* im, std::int32_t rows, std::int32_t length,
                       const std::vector<float>* gains, bool column)
{
    const float* cosines = column ? m_colCos.data() : m_rowCos.data();
    const float* sines = column ? m_colSin.data() : m_rowSin.data();
    // Rows go through the transform a few at a time, interleaved, so that each
    // butterfly works on a short contiguous run as in the column pass.
    constexpr std::int32_t kBatch = 8;
    const std::size_t size = static_cast<std::size_t>(length) * kBatch;
    Plane blockRe = NewPlane(size), blockIm = NewPlane(size), spareRe = NewPlane(size), spareIm = NewPlane(size);
    for (std::int32_t r0 = 0; r0 < rows; r0 += kBatch) {
        const std::int32_t batch = std::min(kBatch, rows - r0);
        float *bRe = blockRe.get(), *bIm = blockIm.get(), *sRe = spareRe.get(), *sIm = spareIm.get();
        for (std::int32_t b = 0; b < batch; ++b)
            for (std::int32_t k = 0; k < length; ++k) {
                const std::size_t from = static_cast<std::size_t>(r0 + b) * length + k;
                bRe[static_cast<std::size_t>(k) * batch + b] = re[from];
                bIm[static_cast<std::size_t>(k) * batch + b] = im[from];
            }
        TransformColumns(bRe, bIm, sRe, sIm, length, batch, cosines, sines);
        if (gains) {
            // The second forward transform of the conjugated product is the
            // conjugate of the inverse; the gains carry the 1/n.
            for (std::int32_t k = 0; k < length; ++k) {
                const float g = (*gains)[static_cast<std::size_t>(k)];
                for (std::int32_t b = 0; b < batch; ++b) {
                    const std::size_t i = static_cast<std::size_t>(k) * batch + b;
                    bRe[i] = g * bRe[i];
                    bIm[i] = -(g * bIm[i]);
                }
            }
            TransformColumns(bRe, bIm, sRe, sIm, length, batch, cosines, sines);
        }
        for (std::int32_t b = 0; b < batch; ++b)
            for (std::int32_t k = 0; k < length; ++k) {
                const std::size_t to = static_cast<std::size_t>(r0 + b) * length + k;
                re[to] = bRe[static_cast<std::size_t>(k) * batch + b];
                im[to] = bIm[static_cast<std::size_t>(k) * batch + b];
            }
    }
}

template <typename Sample>
MC2DFFT::Filtered MC2DFFT::Filter(const Sample* plane, const double* response)
{
    // The row pass (transform, gains, transform) followed by the column pass
    // leaves in re the image filtered by the 2-D gain
    //   Q(u, v) = (g[u] c[-v] + g[-u] c[v]) / 2,
    // indices modulo N and M: the conjugations of the two passes turn the
    // column gains around, and taking the real part symmetrises the product.
    // Q is real and even, so the filter is real to real: only the bins
    // u = 0 .. N/2 of each row's spectrum are kept, and two real rows go
    // through one complex transform (one as the real, one as the imaginary
    // part). This halves the work and the planes of the four-pass form, and
    // gives its results up to the single-precision rounding, with two planes of
    // N/2 + 1 by M in place of four of N by M.
    const std::int32_t n = m_nN, m = m_nM, half = m_nN / 2 + 1;
    const std::vector<float> rowGains = Gains(m_nWidth, n, response);
    const std::vector<float> columnGains = Gains(m_nHeight, m, response);
    // Two spectrum rows at least: a single row's result (up to N values) lies
    // where two rows of N/2 + 1 would be.
    const std::size_t size = static_cast<std::size_t>(std::max(m, 2)) * static_cast<std::size_t>(half);
    Plane re = NewPlane(size), im = NewPlane(size);

    // Rows in pairs, a batch of pairs at a time, interleaved so that each
    // butterfly runs over the batch (see TransformColumns).
    constexpr std::int32_t kBatch = 8;
    const std::size_t block = static_cast<std::size_t>(n) * kBatch;
    Plane bRe = NewPlane(block), bIm = NewPlane(block), bSpareRe = NewPlane(block), bSpareIm = NewPlane(block);
    const std::int32_t pairs = (m + 1) / 2;
    auto source = [&](std::int32_t y) {
        return plane + static_cast<std::size_t>(std::min(y, m_nHeight - 1)) * m_nWidth;
    };

    // Forward transforms of the padded rows: the image padded by repeating
    // its last column and its last row.
    for (std::int32_t p0 = 0; p0 < pairs; p0 += kBatch) {
        const std::int32_t batch = std::min(kBatch, pairs - p0);
        float *zRe = bRe.get(), *zIm = bIm.get(), *sRe = bSpareRe.get(), *sIm = bSpareIm.get();
        for (std::int32_t b = 0; b < batch; ++b) {
            const std::int32_t y = 2 * (p0 + b);
            const Sample* first = source(y);
            const Sample* second = y + 1 < m ? source(y + 1) : nullptr;
            for (std::int32_t k = 0; k < n; ++k) {
                const std::int32_t x = std::min(k, m_nWidth - 1);
                zRe[static_cast<std::size_t>(k) * batch + b] = static_cast<float>(first[x]);
                zIm[static_cast<std::size_t>(k) * batch + b] = second ? static_cast<float>(second[x]) : 0.0f;
            }
        }
        TransformColumns(zRe, zIm, sRe, sIm, n, batch, m_rowCos.data(), m_rowSin.data());
        // Z = X1 + i X2 with X1, X2 the spectra of the two real rows:
        // X1[u] = (Z[u] + conj Z[-u]) / 2, X2[u] = (Z[u] - conj Z[-u]) / 2i.
        for (std::int32_t b = 0; b < batch; ++b) {
            const std::int32_t y = 2 * (p0 + b);
            float* firstRe = re.get() + static_cast<std::size_t>(y) * half;
            float* firstIm = im.get() + static_cast<std::size_t>(y) * half;
            float* secondRe = y + 1 < m ? firstRe + half : nullptr;
            float* secondIm = y + 1 < m ? firstIm + half : nullptr;
            for (std::int32_t u = 0; u < half; ++u) {
                const std::size_t at = static_cast<std::size_t>(u) * batch + b;
                const std::size_t mirror = static_cast<std::size_t>((n - u) % n) * batch + b;
                const float ar = zRe[at], ai = zIm[at], br = zRe[mirror], bi = -zIm[mirror];
                firstRe[u] = 0.5f * (ar + br);
                firstIm[u] = 0.5f * (ai + bi);
                if (secondRe) {
                    secondRe[u] = 0.5f * (ai - bi);
                    secondIm[u] = -0.5f * (ar - br);
                }
            }
        }
    }

    // Columns of the half spectrum: transform, the 2-D gain with the
    // conjugation, transform again. A block of columns is copied out into
    // contiguous memory and goes through all three steps there: walking the
    // plane itself, a column's elements lie a row apart, and whole columns
    // of them fall on the same few cache sets.
    constexpr std::int32_t kColumns = 16;
    const std::size_t columnBlock = static_cast<std::size_t>(m) * kColumns;
    Plane cRe = NewPlane(columnBlock), cIm = NewPlane(columnBlock), cSpareRe = NewPlane(columnBlock),
          cSpareIm = NewPlane(columnBlock);
    for (std::int32_t u0 = 0; u0 < half; u0 += kColumns) {
        const std::int32_t width = std::min(kColumns, half - u0);
        float *zRe = cRe.get(), *zIm = cIm.get(), *sRe = cSpareRe.get(), *sIm = cSpareIm.get();
        for (std::int32_t v = 0; v < m; ++v) {
            const float* fromRe = re.get() + static_cast<std::size_t>(v) * half + u0;
            const float* fromIm = im.get() + static_cast<std::size_t>(v) * half + u0;
            float* toRe = zRe + static_cast<std::size_t>(v) * width;
            float* toIm = zIm + static_cast<std::size_t>(v) * width;
            for (std::int32_t i = 0; i < width; ++i) {
                toRe[i] = fromRe[i];
                toIm[i] = fromIm[i];
            }
        }
        TransformColumns(zRe, zIm, sRe, sIm, m, width, m_colCos.data(), m_colSin.data());
        for (std::int32_t v = 0; v < m; ++v) {
            const float cv = columnGains[static_cast<std::size_t>(v)];
            const float cMirror = columnGains[static_cast<std::size_t>((m - v) % m)];
            float* rowRe = zRe + static_cast<std::size_t>(v) * width;
            float* rowIm = zIm + static_cast<std::size_t>(v) * width;
            for (std::int32_t i = 0; i < width; ++i) {
                const std::int32_t u = u0 + i;
                const float q = 0.5f * (rowGains[static_cast<std::size_t>(u)] * cMirror +
                                        rowGains[static_cast<std::size_t>((n - u) % n)] * cv);
                rowRe[i] = q * rowRe[i];
                rowIm[i] = -(q * rowIm[i]);
            }
        }
        TransformColumns(zRe, zIm, sRe, sIm, m, width, m_colCos.data(), m_colSin.data());
        for (std::int32_t v = 0; v < m; ++v) {
            const float* fromRe = zRe + static_cast<std::size_t>(v) * width;
            const float* fromIm = zIm + static_cast<std::size_t>(v) * width;
            float* toRe = re.get() + static_cast<std::size_t>(v) * half + u0;
            float* toIm = im.get() + static_cast<std::size_t>(v) * half + u0;
            for (std::int32_t i = 0; i < width; ++i) {
                toRe[i] = fromRe[i];
                toIm[i] = fromIm[i];
            }
        }
    }
    float *pRe = re.get(), *pIm = im.get();

    // Each row is now the half of a spectrum whose transform is real: two
    // rows go through one transform as T1 + i T2, the missing half being
    // T[-u] = conj T[u], and come out as its real and imaginary parts. The
    // two result rows go where their spectrum rows were (see Filtered::Row).
    for (std::int32_t p0 = 0; p0 < pairs && 2 * p0 < m_nHeight; p0 += kBatch) {
        const std::int32_t batch = std::min(kBatch, pairs - p0);
        float *zRe = bRe.get(), *zIm = bIm.get(), *sRe = bSpareRe.get(), *sIm = bSpareIm.get();
        for (std::int32_t b = 0; b < batch; ++b) {
            const std::int32_t y = 2 * (p0 + b);
            const float* firstRe = pRe + static_cast<std::size_t>(y) * half;
            const float* firstIm = pIm + static_cast<std::size_t>(y) * half;
            const bool paired = y + 1 < m;
            const float* secondRe = paired ? firstRe + half : nullptr;
            const float* secondIm = paired ? firstIm + half : nullptr;
            for (std::int32_t k = 0; k < n; ++k) {
                const bool upper = k >= half;
                const std::int32_t u = upper ? n - k : k;
                const float sign = upper ? -1.0f : 1.0f;
                const float ar = firstRe[u], ai = sign * firstIm[u];
                const float br = paired ? secondRe[u] : 0.0f, bi = paired ? sign * secondIm[u] : 0.0f;
                zRe[static_cast<std::size_t>(k) * batch + b] = ar - bi;
                zIm[static_cast<std::size_t>(k) * batch + b] = ai + br;
            }
        }
        TransformColumns(zRe, zIm, sRe, sIm, n, batch, m_rowCos.data(), m_rowSin.data());
        for (std::int32_t b = 0; b < batch; ++b) {
            const std::int32_t y = 2 * (p0 + b);
            for (std::int32_t part = 0; part < 2 && y + part < m_nHeight; ++part) {
                const float* from = part == 0 ? zRe : zIm;
                float* to = (part == 0 ? pRe : pIm) + static_cast<std::size_t>(y) * half;
                for (std::int32_t x = 0; x < m_nWidth; ++x)
                    to[x] = from[static_cast<std::size_t>(x) * batch + b];
            }
        }
    }
    return Filtered{std::move(re), std::move(im), half};
}

namespace {

std::int32_t RoundClamp(float value, float lift, std::int32_t lo, std::int32_t hi)
{
    const double v = static_cast<double>(value - lift) + 0.5;
    return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

// A negative minimum lifts the whole result to start at 0.
float MC2DFFT::Filtered::Lift(std::int32_t width, std::int32_t height) const
{
    float d = FLT_MAX;
    for (std::int32_t y = 0; y < height; ++y) {
        const float* row = Row(y);
        for (std::int32_t x = 0; x < width; ++x)
            d = std::min(d, row[x]);
    }
    return d > 0.0f ? 0.0f : d;
}

template <typename Sample>
void MC2DFFT::FilterInto(const Sample* plane, const double* response, Sample* out, std::int32_t lo, std::int32_t hi)
{
    const Filtered result = Filter(plane, response);
    const float lift = result.Lift(m_nWidth, m_nHeight);
    for (std::int32_t y = 0; y < m_nHeight; ++y) {
        const float* row = result.Row(y);
        Sample* to = out + static_cast<std::size_t>(y) * m_nWidth;
        for (std::int32_t x = 0; x < m_nWidth; ++x)
            to[x] = static_cast<Sample>(RoundClamp(row[x], lift, lo, hi));
    }
}

void MC2DFFT::FilterChannel8(std::uint8_t* plane, const double* response)
{
    // Every source row is read before its result row is written.
    FilterInto<std::uint8_t>(plane, response, plane, 0, 255);
}

std::unique_ptr<std::uint8_t[]> MC2DFFT::FilterPlane8(const std::uint8_t* plane, const double* response)
{
    const std::size_t count = static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[count]);
    FilterInto<std::uint8_t>(plane, response, out.get(), 0, 255);
    return out;
}

std::unique_ptr<std::uint8_t[]> MC2DFFT::FilterColor(int bitsPerPixel, const std::uint8_t* pixels,
                                                     const double* response)
{
    const std::size_t count = static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    const std::size_t bytes = static_cast<std::size_t>(bitsPerPixel / 8);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[count * bytes]);
    std::copy(pixels, pixels + count * bytes, out.get());
    std::vector<std::uint8_t> channel(count);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < count; ++i)
            channel[i] = pixels[i * bytes + c];
        FilterChannel8(channel.data(), response);
        for (std::size_t i = 0; i < count; ++i)
            out[i * bytes + c] = channel[i];
    }
    return out;
}

std::unique_ptr<std::int32_t[]> MC2DFFT::FilterPlane16(const std::int32_t* plane, const double* response)
{
    const std::size_t count = static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    const auto [lo, hi] = Range16(plane, count);
    std::unique_ptr<std::int32_t[]> out(new std::int32_t[count]);
    FilterInto<std::int32_t>(plane, response, out.get(), lo, hi);
    return out;
}

void MC2DFFT::FilterSamples16(const std::uint8_t* samples, bool isSigned, std::uint8_t* out, const double* response)
{
    const std::size_t count = static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    auto filter = [&](auto word) {
        using Sample = decltype(word);
        const auto* plane = reinterpret_cast<const Sample*>(samples);
        const auto [lo, hi] = Range16(plane, count);
        FilterInto<Sample>(plane, response, reinterpret_cast<Sample*>(out), lo, hi);
    };
    if (isSigned)
        filter(Word16<true>{});
    else
        filter(Word16<false>{});
}

std::vector<std::int32_t> MC2DFFT::Spectrum(std::vector<float>& values, std::int32_t lo, std::int32_t hi)
{
    const std::size_t size = static_cast<std::size_t>(m_nN) * static_cast<std::size_t>(m_nM);
    // Padded with the minimum; (-1)^(x + y) moves the zero frequency to (N/2, M/2).
    Plane re = NewPlane(size), im = NewPlane(size);
    std::fill(re.get(), re.get() + size, static_cast<float>(lo));
    std::fill(im.get(), im.get() + size, 0.0f);
    for (std::int32_t y = 0; y < m_nHeight; ++y)
        for (std::int32_t x = 0; x < m_nWidth; ++x)
            re[static_cast<std::size_t>(y) * m_nN + x] = values[static_cast<std::size_t>(y) * m_nWidth + x];
    for (std::int32_t y = 0; y < m_nM; ++y)
        for (std::int32_t x = 0; x < m_nN; ++x)
            if ((x + y) & 1)
                re[static_cast<std::size_t>(y) * m_nN + x] = -re[static_cast<std::size_t>(y) * m_nN + x];
    PassRows(re.get(), im.get(), m_nM, m_nN, nullptr, false);
    Plane spareRe = NewPlane(size), spareIm = NewPlane(size);
    float *pRe = re.get(), *pIm = im.get(), *sRe = spareRe.get(), *sIm = spareIm.get();
    TransformColumns(pRe, pIm, sRe, sIm, m_nM, m_nN, m_colCos.data(), m_colSin.data());
    float* power = pRe;
    std::int32_t pmin = std::numeric_limits<std::int32_t>::max(), pmax = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < size; ++i) {
        const float squares = pRe[i] * pRe[i] + pIm[i] * pIm[i];
        float magnitude = static_cast<float>(std::sqrt(static_cast<double>(squares)));
        // An empty bin gets the smallest positive float, so a flat plane
        // keeps a finite spectrum.
        if (!(magnitude > 0.0f))
            magnitude = std::numeric_limits<float>::denorm_min();
        power[i] = static_cast<float>(std::log10(0.5 * magnitude) / std::log10(2.0));
        const std::int32_t rounded = static_cast<std::int32_t>(static_cast<double>(power[i]) + 0.5);
        pmin = std::min(pmin, rounded);
        pmax = std::max(pmax, rounded);
    }
    const float scale = pmax == pmin ? 0.0f : static_cast<float>(static_cast<double>(hi - lo) / (pmax - pmin));
    std::vector<std::int32_t> out(static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight));
    const double ratioY = static_cast<double>(m_nM) / m_nHeight, ratioX = static_cast<double>(m_nN) / m_nWidth;
    auto at = [&](std::int32_t s, std::int32_t t) { return static_cast<double>(power[static_cast<std::size_t>(t) * m_nN + s]); };
    for (std::int32_t y = 0; y < m_nHeight; ++y) {
        const double fy = y * ratioY;
        const std::int32_t t = static_cast<std::int32_t>(fy), u = std::min(t + 1, m_nM - 1);
        const double a = fy - t;
        for (std::int32_t x = 0; x < m_nWidth; ++x) {
            const double fx = x * ratioX;
            const std::int32_t s = static_cast<std::int32_t>(fx), s1 = std::min(s + 1, m_nN - 1);
            const double b = fx - s;
            const double v = (1 - a) * (1 - b) * at(s, t) + (1 - a) * b * at(s1, t) + a * (1 - b) * at(s, u) +
                             a * b * at(s1, u);
            const float level = static_cast<float>(lo) + static_cast<float>(std::trunc(v) - pmin) * scale;
            out[static_cast<std::size_t>(y) * m_nWidth + x] =
                static_cast<std::int32_t>(std::clamp(static_cast<double>(level), static_cast<double>(lo), static_cast<double>(hi)));
        }
    }
    return out;
}

std::unique_ptr<std::uint8_t[]> MC2DFFT::PowerSpectrumPlane8(const std::uint8_t* plane)
{
    const std::size_t count = static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    const auto [lo, hi] = std::minmax_element(plane, plane + count);
    std::vector<float> values(plane, plane + count);
    const std::vector<std::int32_t> spectrum = Spectrum(values, *lo, *hi);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[count]);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(spectrum[i]);
    return out;
}

std::unique_ptr<std::int32_t[]> MC2DFFT::PowerSpectrumPlane16(const std::int32_t* plane)
{
    const std::size_t count = static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    const auto [lo, hi] = Range16(plane, count);
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(std::clamp(plane[i], lo, hi));
    const std::vector<std::int32_t> spectrum = Spectrum(values, lo, hi);
    std::unique_ptr<std::int32_t[]> out(new std::int32_t[count]);
    std::copy(spectrum.begin(), spectrum.end(), out.get());
    return out;
}

std::unique_ptr<std::uint8_t[]> MC2DFFT::SpectrumOfByte(int bitsPerPixel, const std::uint8_t* pixels, int channel)
{
    const std::size_t count = static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    const std::size_t bytes = static_cast<std::size_t>(bitsPerPixel / 8);
    std::vector<std::uint8_t> plane(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = pixels + i * bytes;
        if (channel < 0) {
            const float sum = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
            plane[i] = static_cast<std::uint8_t>(std::clamp(static_cast<double>(sum) + 0.5, 0.0, 255.0));
        } else {
            plane[i] = p[channel];
        }
    }
    return PowerSpectrumPlane8(plane.data());
}

std::unique_ptr<std::uint8_t[]> MC2DFFT::PowerSpectrumLuminance(int bitsPerPixel, const std::uint8_t* pixels)
{
    return SpectrumOfByte(bitsPerPixel, pixels, -1);
}
std::unique_ptr<std::uint8_t[]> MC2DFFT::PowerSpectrumRed(int bitsPerPixel, const std::uint8_t* pixels)
{
    return SpectrumOfByte(bitsPerPixel, pixels, 0);
}
std::unique_ptr<std::uint8_t[]> MC2DFFT::PowerSpectrumGreen(int bitsPerPixel, const std::uint8_t* pixels)
{
    return SpectrumOfByte(bitsPerPixel, pixels, 1);
}
std::unique_ptr<std::uint8_t[]> MC2DFFT::PowerSpectrumBlue(int bitsPerPixel, const std::uint8_t* pixels)
{
    return SpectrumOfByte(bitsPerPixel, pixels, 2);
}

}  // namespace tavren::processing
