#include "host/stats/median.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace raymeter {
namespace {

// Selection gives the value a full sort gives, for odd and even counts, ties and any order.
TEST(Median, SelectionGivesTheSortedMiddle) {
    EXPECT_EQ(median({}), 0.0);
    EXPECT_EQ(median({3.0}), 3.0);
    EXPECT_EQ(median({4.0, 1.0}), 2.5);
    EXPECT_EQ(median({2.0, 2.0, 1.0, 2.0}), 2.0);
    EXPECT_EQ(median({5.0, -1.0, 3.0, 3.0, 9.0, 0.5}), 3.0);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> level(0, 20); // many ties
    for (std::size_t count = 1; count < 60; ++count) {
        std::vector<double> values;
        for (std::size_t i = 0; i < count; ++i) {
            values.push_back(level(random) / 4.0);
        }
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t mid = count / 2;
        const double expected =
            count % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2.0;
        EXPECT_EQ(median(values), expected) << count;
        EXPECT_EQ(selectMedian(values), expected) << count;
    }
}

} // namespace
} // namespace raymeter
