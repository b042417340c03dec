/*
 * Checks minimum, maximum, mean and median of small integer lists, including the results for a
 * null pointer with count 0.
 */
#include "viewer/processing/ArrayStatistics.h"

#include <cfloat>
#include <gtest/gtest.h>

namespace tavren::processing {
namespace {

TEST(ArrayStatistics, OrderStatisticsOfSmallLists)
{
    const std::int32_t even[] = {4, 1, 3, 2};
    EXPECT_DOUBLE_EQ(ArrayMedian(even, 4), 3.0);  // upper middle value
    EXPECT_DOUBLE_EQ(ArrayMin(even, 4), 1.0);
    EXPECT_DOUBLE_EQ(ArrayMean(even, 4), 2.5);
    // With negative values alone, a maximum search that began at 0 would return 0 instead of -2.
    const std::int32_t negative[] = {-5, -2, -9};
    EXPECT_DOUBLE_EQ(ArrayMax(negative, 3), -2.0);
    EXPECT_DOUBLE_EQ(ArrayMedian(negative, 3), -5.0);
    const std::int32_t nine[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_DOUBLE_EQ(ArrayMedian(nine, 9), 5.0);
}

TEST(ArrayStatistics, EmptyListsGiveTheStartValues)
{
    // Nothing is compared, so the search's starting value comes back.
    EXPECT_DOUBLE_EQ(ArrayMin(nullptr, 0), FLT_MAX);
    EXPECT_DOUBLE_EQ(ArrayMax(nullptr, 0), -FLT_MAX);
    EXPECT_DOUBLE_EQ(ArrayMedian(nullptr, 0), 0.0);
    EXPECT_DOUBLE_EQ(ArrayMean(nullptr, 0), 0.0);
}

}  // namespace
}  // namespace tavren::processing
