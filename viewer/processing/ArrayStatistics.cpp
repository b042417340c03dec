#include "viewer/processing/ArrayStatistics.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <vector>

namespace tavren::processing {

double ArrayMin(const std::int32_t* values, std::int32_t count)
{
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

double ArrayMedian(const std::int32_t* values, std::int32_t count)
{
    if (count <= 0)
        return 0.0;
    try {
        std::vector<std::int32_t> sorted(values, values + count);
        auto middle = sorted.begin() + count / 2;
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

}  // namespace tavren::processing
