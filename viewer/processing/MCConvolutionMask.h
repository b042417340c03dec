#pragma once

#include <cstdint>
#include <vector>

namespace tavren::processing {

// Convolution kernels as the simple mask dialog and the kernel commands build
// them. Each kernel is a 7 x 7 grid stored row by row (cell 7 * row + column,
// centre at row 3, column 3); the size code picks the square that is used:
// 0 the four cells of rows and columns 2..3, 1 rows and columns 2..4, 2 1..5,
// 3 0..6. Grid row r weighs the pixel r - 3 rows below the one computed and
// column c the pixel c - 3 columns to its right (for the 2 x 2 square cell
// (2, 2) sits on the pixel itself and (3, 3) on the one right and below).
struct MCConvolutionMask {
    static constexpr int kCells = 49;

    std::int32_t sizeCode = 1;
    std::int32_t kernelCount = 0;
    // 0 sequential; 1 mean, 2 geometric mean, 3 harmonic mean, 4 minimum,
    // 5 median, 6 maximum, 7 root of the sum of squares of the kernels' results.
    std::uint32_t combineMode = 0;
    std::vector<std::int32_t> kernels;   // kernelCount x 49
    std::vector<std::int32_t> divisors;  // one per kernel
    std::vector<std::int32_t> offsets;   // one per kernel, added after the division
    // 0 every pixel takes the new value; 1 only a rise of more than the
    // threshold; 2 only a change below the threshold.
    std::int32_t thresholdMode = 0;
    std::int32_t thresholdPercent = 0;  // of the bitmap's value range

    // Sizes and counts agree with each other.
    bool IsValid() const
    {
        return sizeCode >= 0 && sizeCode <= 3 && kernelCount >= 1 &&
               kernels.size() == static_cast<std::size_t>(kernelCount) * kCells &&
               divisors.size() == static_cast<std::size_t>(kernelCount) &&
               offsets.size() == static_cast<std::size_t>(kernelCount);
    }

    // One 3 x 3 kernel, rows top to bottom, as the fixed commands use it.
    static MCConvolutionMask Single3x3(const std::int32_t (&cells)[9], std::int32_t divisor,
                                       std::int32_t offset = 0)
    {
        MCConvolutionMask mask;
        mask.kernelCount = 1;
        mask.kernels.assign(kCells, 0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                mask.kernels[7 * (r + 2) + c + 2] = cells[3 * r + c];
        mask.divisors = {divisor};
        mask.offsets = {offset};
        return mask;
    }
};

// The kernels of the "&Sharpen" and "&Enhance Focus" commands.
inline MCConvolutionMask SharpenMask()
{
    return MCConvolutionMask::Single3x3({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1);
}
inline MCConvolutionMask EnhanceFocusMask()
{
    return MCConvolutionMask::Single3x3({-1, 0, -1, 0, 7, 0, -1, 0, -1}, 3);
}

}  // namespace tavren::processing
