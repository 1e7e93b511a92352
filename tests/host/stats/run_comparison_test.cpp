#include "host/stats/run_comparison.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace raymeter {
namespace {

using Verdict = RunComparison::Verdict;

// A run's per-update values: noisy around `level`, with a slow drift, as measured runs are.
std::vector<double> run(double level, std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.02 * level);
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(level * (1.0 + 0.005 * std::sin(double(i) / 7.0)) + noise(random));
    }
    return values;
}

std::vector<double> scaled(std::vector<double> values, double factor) {
    for (double& v : values) {
        v *= factor;
    }
    return values;
}

TEST(RunComparison, VerdictFollowsTheIntervalNotThePointEstimate) {
    const std::vector<double> base = run(100.0, 60, 1);
    struct Case {
        const char* name;
        std::vector<double> current;
        Verdict verdict;
    };
    const Case cases[] = {
        {"another run of the same level", run(100.0, 60, 2), Verdict::NoDifference},
        {"the same values", base, Verdict::NoDifference},
        {"baseline 10% higher", scaled(base, 1.0 / 1.1), Verdict::Slower},
        {"5% faster", scaled(run(100.0, 60, 3), 1.05), Verdict::Faster},
        {"1% slower inside 2% noise with few updates", scaled(run(100.0, 6, 4), 0.99),
         Verdict::NoDifference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = RunComparison::compare(base, c.current);
        EXPECT_EQ(r.verdict, c.verdict)
            << r.changePercent << " [" << r.lowPercent << ", " << r.highPercent << "]";
        EXPECT_LE(r.lowPercent, r.changePercent);
        EXPECT_GE(r.highPercent, r.changePercent);
    }
    const auto slower = RunComparison::compare(base, scaled(base, 1.0 / 1.1));
    EXPECT_NEAR(slower.changePercent, (1.0 / 1.1 - 1.0) * 100.0, 1e-9);
    EXPECT_LT(slower.highPercent, -5.0);
}

TEST(RunComparison, SameInputsGiveTheSameInterval) {
    const auto a = RunComparison::compare(run(50.0, 40, 5), run(51.0, 45, 6));
    const auto b = RunComparison::compare(run(50.0, 40, 5), run(51.0, 45, 6));
    EXPECT_EQ(a.lowPercent, b.lowPercent);
    EXPECT_EQ(a.highPercent, b.highPercent);
}

TEST(RunComparison, QuantisedIdenticalRunsShowNoDifference) {
    // A slow device's updates take few distinct values; identical runs must not differ.
    const std::vector<double> values{0.553, 0.553, 0.645, 0.553, 0.461, 0.553, 0.553, 0.645};
    EXPECT_EQ(RunComparison::compare(values, values).verdict, Verdict::NoDifference);
}

TEST(RunComparison, TooFewValuesGiveNoInterval) {
    EXPECT_EQ(RunComparison::compare({}, {1.0, 2.0}).verdict, Verdict::TooFewValues);
    EXPECT_EQ(RunComparison::compare({1.0}, {1.0, 2.0}).verdict, Verdict::TooFewValues);
    EXPECT_EQ(RunComparison::compare({0.0, 0.0}, {1.0, 2.0}).verdict, Verdict::TooFewValues);
    EXPECT_EQ(RunComparison::verdictText(Verdict::NoDifference), "no difference beyond noise");
}

// One run's median interval holds its median, narrows with more updates and widens with noise.
TEST(RunComparison, MedianIntervalHoldsTheMedianAndFollowsTheNoise) {
    const std::vector<double> values = run(100.0, 60, 7);
    const auto interval = RunComparison::medianInterval(values);
    ASSERT_TRUE(interval);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double middle = (sorted[29] + sorted[30]) / 2.0;
    EXPECT_LE(interval->low, middle);
    EXPECT_GE(interval->high, middle);
    EXPECT_GT(interval->high - interval->low, 0.0);
    EXPECT_LT(interval->high - interval->low, 4.0); // noise of 2% around 100
    const auto longer = RunComparison::medianInterval(run(100.0, 600, 7));
    ASSERT_TRUE(longer);
    EXPECT_LT(longer->high - longer->low, interval->high - interval->low);
    const auto again = RunComparison::medianInterval(values);
    EXPECT_EQ(again->low, interval->low); // a fixed seed: the same text every time
    EXPECT_EQ(again->high, interval->high);

    EXPECT_FALSE(RunComparison::medianInterval({}));
    EXPECT_FALSE(RunComparison::medianInterval({1.0}));
    const auto constant = RunComparison::medianInterval({2.0, 2.0, 2.0});
    ASSERT_TRUE(constant);
    EXPECT_EQ(constant->low, 2.0);
    EXPECT_EQ(constant->high, 2.0);
}

// A run longer than kMaxResampled is resampled from every k-th update: its median is still that
// of every update, the interval lies around it, and a real change is still found while a run
// compared with itself shows none.
TEST(RunComparison, ALongRunIsResampledThinnedAroundItsOwnMedian) {
    const std::size_t count = 6 * RunComparison::kMaxResampled + 5; // thinned to every 7th
    // A slow drift and a level shift in the updates the thinning skips: the thinned median
    // differs from the whole run's.
    std::vector<double> values = run(100.0, count, 8);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] += (i % 7 == 0 ? 0.0 : 0.5) + 0.5 * std::sin(double(i) / 20000.0);
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double middle = sorted[count / 2];

    const auto interval = RunComparison::medianInterval(values);
    ASSERT_TRUE(interval);
    EXPECT_LE(interval->low, middle);
    EXPECT_GE(interval->high, middle);
    EXPECT_LT(interval->high - interval->low, 2.0);

    const auto same = RunComparison::compare(values, values);
    EXPECT_EQ(same.changePercent, 0.0);
    EXPECT_EQ(same.verdict, Verdict::NoDifference);
    EXPECT_LE(same.lowPercent, 0.0);
    EXPECT_GE(same.highPercent, 0.0);

    const auto faster = RunComparison::compare(values, scaled(values, 1.01));
    EXPECT_EQ(faster.verdict, Verdict::Faster);
    EXPECT_EQ(faster.baselineMedian, middle);
    EXPECT_LE(faster.lowPercent, faster.changePercent);
    EXPECT_GE(faster.highPercent, faster.changePercent);
}

} // namespace
} // namespace raymeter
