/*
 * Reduces a list of 32-bit integers to one double, with functions that share no state and leave
 * the input unchanged. The four averages return 0 for an empty list before any division or
 * indexing. Minimum and maximum instead return the value their scan starts from.
 */
#include "viewer/processing/ArrayStatistics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

namespace tavren::processing {

double ArrayMin(const std::int32_t* values, std::int32_t count)
{
    // Every 32-bit integer lies below FLT_MAX, so the first sample always replaces it.
    double result = FLT_MAX;
    for (std::int32_t i = 0; i < count; ++i)
        result = std::min(result, static_cast<double>(values[i]));
    return result;
}

double ArrayMean(const std::int32_t* values, std::int32_t count)
{
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (std::int32_t i = 0; i < count; ++i)
        sum += values[i];
    return sum / count;
}

double ArrayGeometricMean(const std::int32_t* values, std::int32_t count)
{
    if (count <= 0)
        return 0.0;
    double product = 1.0;
    for (std::int32_t i = 0; i < count; ++i)
        product *= values[i];
    return std::pow(product, 1.0 / count);
}

double ArrayHarmonicMean(const std::int32_t* values, std::int32_t count)
{
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    // The 1.0 forces real division: {2, 6} sums to 0.667, and 2 / 0.667 gives 3.
    for (std::int32_t i = 0; i < count; ++i)
        sum += 1.0 / values[i];
    return count / sum;
}

double ArrayMedian(const std::int32_t* values, std::int32_t count)
{
    if (count <= 0)
        return 0.0;
    try {
        std::vector<std::int32_t> sorted(values, values + count);
        auto middle = sorted.begin() + count / 2;
        // Only the middle position needs its sorted value, so a full sort is avoided: {4, 1, 3, 2}
        // gives index 2, value 3.
        std::nth_element(sorted.begin(), middle, sorted.end());
        return *middle;
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
}

double ArrayMax(const std::int32_t* values, std::int32_t count)
{
    double result = -FLT_MAX;
    for (std::int32_t i = 0; i < count; ++i)
        result = std::max(result, static_cast<double>(values[i]));
    return result;
}

double ArrayNorm(const std::int32_t* values, std::int32_t count)
{
    double sum = 0.0;
    // The cast widens before multiplying; 65536 squared would already overflow 32 bits.
    for (std::int32_t i = 0; i < count; ++i)
        sum += static_cast<double>(values[i]) * values[i];
    return std::sqrt(sum);
}

}  // namespace tavren::processing
