#pragma once

#include <cstdint>

namespace tavren::processing {

// Order statistics of a list of integer samples, shared by the combining
// convolution modes and the bitmap's averaged pixel probe.

// Smallest value; the largest single-precision value for an empty list.
double ArrayMin(const std::int32_t* values, std::int32_t count);

// Sum divided by count; callers pass at least one value (0 for none).
double ArrayMean(const std::int32_t* values, std::int32_t count);

// (product of the values)^(1 / count); the floating-point outcome for
// negative products.
double ArrayGeometricMean(const std::int32_t* values, std::int32_t count);

// count / (sum of 1 / value); the floating-point outcome for zero values.
double ArrayHarmonicMean(const std::int32_t* values, std::int32_t count);

// Element count / 2 of an ascending sorted copy (the upper middle value for an
// even count); 0 when the copy cannot be made or the list is empty.
double ArrayMedian(const std::int32_t* values, std::int32_t count);

// Largest value; the lowest single-precision value for an empty list.
double ArrayMax(const std::int32_t* values, std::int32_t count);

// Square root of the sum of squares.
double ArrayNorm(const std::int32_t* values, std::int32_t count);

}  // namespace tavren::processing
