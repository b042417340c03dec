#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tavren::processing {

// The frequency-domain engine for one plane size: separable filtering of a
// plane through a one-dimensional response, and power-spectrum images. Planes
// are padded to powers of two (N x M); everything is single precision except
// the response and the gain arithmetic. Returned blocks belong to the caller.
// Allocation failures throw std::bad_alloc; callers turn them into no result.
class MC2DFFT {
public:
    MC2DFFT(std::int32_t width, std::int32_t height);
    virtual ~MC2DFFT() = default;

    std::int32_t Width() const { return m_nWidth; }
    std::int32_t Height() const { return m_nHeight; }
    std::int32_t PaddedWidth() const { return m_nN; }
    std::int32_t PaddedHeight() const { return m_nM; }

    // Unscaled forward transform in place, X[k] = sum z[t] e^(-2 pi i t k / n),
    // natural order; n a power of two. `column` picks the column scratch.
    void Transform1D(float* imaginary, float* real, std::int32_t n, const float* cosines, const float* sines,
                     bool column);

    // The response holds at least max(width, height) / 2 + 1 gains.
    std::unique_ptr<std::uint8_t[]> FilterPlane8(const std::uint8_t* plane, const double* response);
    void FilterChannel8(std::uint8_t* plane, const double* response);
    // bytes 0..2 of each pixel filtered as three planes; byte 3 of 32-bit
    // pixels keeps the source's value.
    std::unique_ptr<std::uint8_t[]> FilterColor(int bitsPerPixel, const std::uint8_t* pixels, const double* response);
    // Samples read as the caller's bitmap holds them (signed or unsigned),
    // results written back the same way.
    std::unique_ptr<std::int32_t[]> FilterPlane16(const std::int32_t* plane, const double* response);
    // FilterPlane16 on a bitmap's little-endian 16-bit samples (signed or
    // not), the results written into `out` in the same form.
    void FilterSamples16(const std::uint8_t* samples, bool isSigned, std::uint8_t* out, const double* response);

    std::unique_ptr<std::uint8_t[]> PowerSpectrumPlane8(const std::uint8_t* plane);
    std::unique_ptr<std::int32_t[]> PowerSpectrumPlane16(const std::int32_t* plane);
    std::unique_ptr<std::uint8_t[]> PowerSpectrumLuminance(int bitsPerPixel, const std::uint8_t* pixels);
    std::unique_ptr<std::uint8_t[]> PowerSpectrumRed(int bitsPerPixel, const std::uint8_t* pixels);
    std::unique_ptr<std::uint8_t[]> PowerSpectrumGreen(int bitsPerPixel, const std::uint8_t* pixels);
    std::unique_ptr<std::uint8_t[]> PowerSpectrumBlue(int bitsPerPixel, const std::uint8_t* pixels);

    // Smallest power of two not below `length`, as the engine pads.
    static std::int32_t PaddedLength(std::int32_t length);

    // The `padded` gains of an axis of `length` samples, the response
    // stretched over the axis's half range and divided by `padded`.
    std::vector<float> Gains(std::int32_t length, std::int32_t padded, const double* response) const;

    // A work plane of floats that goes back to its thread's store of planes
    // when released (see NewPlane in the source).
    struct KeepPlane {
        std::size_t capacity;
        void operator()(float* plane) const;
    };
    using WorkPlane = std::unique_ptr<float[], KeepPlane>;

private:
    // A filtered plane, left in the two work planes of its spectrum: result
    // row y lies in the real plane (even y) or the imaginary one (odd y), at
    // the start of the spectrum rows y - y % 2 and up, which it no longer needs.
    struct Filtered {
        WorkPlane re, im;
        std::int32_t rowLength;
        const float* Row(std::int32_t y) const
        {
            return (y % 2 ? im : re).get() + static_cast<std::size_t>(y - y % 2) * rowLength;
        }
        // The lift of the filtered values (the smallest, when negative).
        float Lift(std::int32_t width, std::int32_t height) const;
    };
    // Filters the width x height plane of samples.
    template <typename Sample>
    Filtered Filter(const Sample* plane, const double* response);
    // Filters, lifts and rounds into out, limited to lo .. hi.
    template <typename Sample>
    void FilterInto(const Sample* plane, const double* response, Sample* out, std::int32_t lo, std::int32_t hi);
    void PassRows(float* re, float* im, std::int32_t rows, std::int32_t length,
                  const std::vector<float>* gains, bool column);
    // log2 of half the magnitude of the centred spectrum, resampled to the
    // plane size and spread over lo .. hi.
    std::vector<std::int32_t> Spectrum(std::vector<float>& values, std::int32_t lo, std::int32_t hi);
    std::unique_ptr<std::uint8_t[]> SpectrumOfByte(int bitsPerPixel, const std::uint8_t* pixels, int channel);

    std::int32_t m_nWidth;
    std::int32_t m_nHeight;
    std::int32_t m_nN;
    std::int32_t m_nM;
    std::vector<float> m_rowCos, m_rowSin, m_colCos, m_colSin;
    std::vector<float> m_rowScratchRe, m_rowScratchIm, m_colScratchRe, m_colScratchIm;
};

}  // namespace tavren::processing
