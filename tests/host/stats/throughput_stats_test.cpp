/*
 * Drives ThroughputStats with fabricated period times and clock readings, then checks the texts
 * and state each update leaves. update treats its elapsed seconds as ten frames and keeps the last
 * 10 frame durations and the last 100 rays-per-second values. It steps rays up by one after a
 * period faster than a 1/30 s frame and down by one otherwise, within 1 and kMaxRays. Rate texts
 * are the frame rate truncated to tenths, times the rays before the step, times a frame's pixels,
 * in millions: 60.0 × 1 × 921600 = 55.296.
 */
#include "host/stats/throughput_stats.hpp"

#include "kernel/kernel_abi.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace raymeter {
namespace {

using Clock = ThroughputStats::Clock;
using namespace std::chrono_literals;

// Describes one expected update, numbered from 1 as the tables list them; raysAfter is State::rays
// after that update.
struct Row {
    int update; // 1-based
    const char* fpsText;
    std::int64_t raysAfter;
    const char* raysPerSecondText;
    const char* averageText;
};

// Feeds the elapsed times in order to one shared state, so each update sees the windows and rays
// that earlier ones left.
std::vector<ThroughputStats::Update> run(ThroughputStats::State& state,
                                         const std::vector<double>& elapsedTimes) {
    std::vector<ThroughputStats::Update> updates;
    for (const double elapsed : elapsedTimes) {
        updates.push_back(ThroughputStats::update(state, elapsed));
    }
    return updates;
}

void expectRows(const std::vector<ThroughputStats::Update>& updates, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const auto& u = updates.at(static_cast<std::size_t>(row.update - 1));
        SCOPED_TRACE(testing::Message() << "update " << row.update);
        EXPECT_EQ(u.fpsText, row.fpsText);
        EXPECT_EQ(u.raysAfter, row.raysAfter);
        EXPECT_EQ(u.raysPerSecondText, row.raysPerSecondText);
        EXPECT_EQ(u.averageText, row.averageText);
    }
}

TEST(ThroughputStats, SteadySixtyFramesPerSecondWarmUp) {
    ThroughputStats::State state;
    // Twelve periods of 1/6 s are 60 fps each and all fast, so rays climb by one per update from 1
    // to 13. Update 2's average is (55.296 + 110.592) / 2 = 82.944. The duration window stops at
    // 10 entries, while the rate window holds all 12.
    const auto updates = run(state, std::vector<double>(12, 1.0 / 6.0));
    expectRows(updates, {
                            {1, "FPS: 60.0", 2, "55.296", "55.296"},
                            {2, "FPS: 60.0", 3, "110.592", "82.944"},
                            {3, "FPS: 60.0", 4, "165.888", "110.592"},
                            {4, "FPS: 60.0", 5, "221.184", "138.24"},
                            {5, "FPS: 60.0", 6, "276.48", "165.888"},
                            {10, "FPS: 60.0", 11, "552.96", "304.128"},
                            {12, "FPS: 60.0", 13, "663.552", "359.424"},
                        });
    EXPECT_EQ(state.rays, 13);
    EXPECT_EQ(state.frameDurations.size(), 10u);
    EXPECT_EQ(state.rayCounts.size(), 12u);
}

TEST(ThroughputStats, SlowFastSlowLoadControl) {
    ThroughputStats::State state;
    const auto updates = run(state, {0.5, 0.5, 0.5, 0.25, 0.25, 0.25, 0.4, 0.4, 0.4});
    // Update 3 shows 19.9 rather than 20.0 because the floating mean of three 0.05 s durations
    // gives a rate just under 20, truncated to tenths. Its rate, 19.9 × 921600 = 18.33984 million,
    // uses that truncated value. Update 4 counts as fast on its own 0.025 s frames, although the
    // window mean, 0.04375 s or 22.8 fps, is slower than the target.
    expectRows(updates, {
                            {1, "FPS: 20.0", 1, "18.432", "18.432"},
                            {3, "FPS: 19.9", 1, "18.33984", "18.40128"},
                            {4, "FPS: 22.8", 2, "21.01248", "19.05408"},
                            {6, "FPS: 26.6", 4, "73.54368", "32.64"},
                            {7, "FPS: 26.4", 3, "97.32096", "41.880137142857144"},
                            {9, "FPS: 26.0", 1, "47.9232", "45.94688"},
                        });
}

TEST(ThroughputStats, WindowsDropTheOldestEntry) {
    ThroughputStats::State state;
    // Ten slow periods fill the duration window; the eleventh (fast) replaces the oldest, so
    // the rate covers nine 1/16 s means and one 1/160 s mean.
    std::vector<double> elapsed(10, 0.625);
    elapsed.push_back(0.0625);
    const auto updates = run(state, elapsed);
    EXPECT_EQ(updates[9].fpsText, "FPS: 16.0");
    EXPECT_EQ(updates[10].fpsText, "FPS: 17.5"); // 10 / (0.56875 / 10) = 175.8... tenths
    EXPECT_EQ(state.frameDurations.size(), 10u);
    // The front is now the second slow duration and the back the fast one: the window is kept
    // oldest first.
    EXPECT_EQ(state.frameDurations.front(), 0.0625);
    EXPECT_EQ(state.frameDurations.back(), 0.00625);

    // After more than 100 updates the average covers the last 100 values only.
    ThroughputStats::State longRun;
    run(longRun, std::vector<double>(100, 0.625)); // 16.0 fps at 1 ray: 14745600 each
    // Setting rays to 2 changes only the 101st rate, so the average shows that the first rate left
    // the window.
    longRun.rays = 2;
    const auto last = run(longRun, {0.625}).back();
    EXPECT_EQ(longRun.rayCounts.size(), 100u);
    EXPECT_EQ(last.raysPerSecondText, "29.4912");
    EXPECT_EQ(last.averageText, "14.893056"); // (99 * 14745600 + 29491200) / 100
}

TEST(ThroughputStats, MeanAtTheTargetCountsAsSlow) {
    ThroughputStats::State state;
    state.rays = 3;
    // An elapsed 1/3 s puts the frame duration exactly on the 1/30 s target, which is not fast, so
    // rays drop from 3 to 2. The next double below makes the period fast, and rays return to 3.
    const auto atTarget = ThroughputStats::update(state, 1.0 / 3.0);
    ASSERT_EQ(atTarget.frameDuration, 0.03333333333333333);
    EXPECT_FALSE(atTarget.fast);
    EXPECT_EQ(state.rays, 2);

    const auto justBelow = ThroughputStats::update(state, std::nextafter(1.0 / 3.0, 0.0));
    ASSERT_LT(justBelow.frameDuration, 0.03333333333333333);
    EXPECT_TRUE(justBelow.fast);
    EXPECT_EQ(state.rays, 3);
}

TEST(ThroughputStats, RaysNeverFallBelowOne) {
    ThroughputStats::State state;
    for (int i = 0; i < 5; ++i) {
        // 16 fps is slow, so each update would step rays down, but they stay at 1 and the rate
        // keeps using one ray.
        const auto u = ThroughputStats::update(state, 0.625); // 1/16 s frames
        EXPECT_EQ(u.raysBefore, 1);
        EXPECT_EQ(u.raysAfter, 1);
        EXPECT_EQ(u.fpsText, "FPS: 16.0");
        EXPECT_EQ(u.raysPerSecondText, "14.7456");
        EXPECT_EQ(u.averageText, "14.7456");
    }
    EXPECT_EQ(state.rays, 1);
}

// Limits no realistic run reaches: no undefined behaviour, finite and bounded results.
TEST(ThroughputStats, ArithmeticLimits) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr std::int64_t kMax = ThroughputStats::kMaxRays;
    struct Case {
        const char* name;
        std::int64_t raysIn;
        double elapsed;
        const char* fpsText;
        std::int64_t raysAfter;
        const char* raysPerSecondText;
        const char* averageText;
    };
    // Zero, negative or NaN periods count as fast and saturate the rate. The stored
    // rays-per-second is the int64 maximum, whose one-entry average prints as 9223372036854.775
    // million. An endless or huge period gives 0 fps and is slow. Rays outside 1 to kMaxRays are
    // clamped before the rate is taken, so -7 rays reports one ray's rate.
    const Case cases[] = {
        // No time measured: the rate saturates at the largest 64-bit tenths.
        {"zero period", 1, 0.0, "FPS: 922337200000000000.0", 2, "850026000000000000.0",
         "9223372036854.775"},
        {"negative period", 1, -1.0, "FPS: 922337200000000000.0", 2, "850026000000000000.0",
         "9223372036854.775"},
        {"NaN period", 1, kNaN, "FPS: 922337200000000000.0", 2, "850026000000000000.0",
         "9223372036854.775"},
        {"endless period", 1, kInf, "FPS: 0.0", 1, "0.0", "0.0"},
        {"huge period", 5, 1e300, "FPS: 0.0", 4, "0.0", "0.0"},
        {"rays at the ceiling", kMax, 1.0 / 6.0, "FPS: 60.0", kMax, "118747260000.0",
         "118747255799.808"},
        {"rays above the ceiling", std::numeric_limits<std::int64_t>::max(), 1.0 / 6.0, "FPS: 60.0",
         kMax, "118747260000.0", "118747255799.808"},
        {"rays below one", -7, 0.625, "FPS: 16.0", 1, "14.7456", "14.7456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThroughputStats::State state;
        state.rays = c.raysIn;
        const auto u = ThroughputStats::update(state, c.elapsed);
        EXPECT_EQ(u.fpsText, c.fpsText);
        EXPECT_EQ(state.rays, c.raysAfter);
        EXPECT_EQ(u.raysPerSecondText, c.raysPerSecondText);
        EXPECT_EQ(u.averageText, c.averageText);
    }
}

// Near 5 frames per second the labels move in steps of a tenth of a frame per second (2%);
// the exact rate comes from the period's own time and tells a 1% change apart.
TEST(ThroughputStats, ExactRateResolvesWhatTheLabelRoundsAway) {
    ThroughputStats::State before;
    ThroughputStats::State after;
    // 10 × 0.198 s is 5.05 fps, which truncates to the same 5.0 and the same 4.608 million as 5.0
    // fps. Only exactRaysPerSecond, here one frame's pixels over this frame duration, separates
    // the two.
    const auto slower = ThroughputStats::update(before, 10 * 0.2);  // 5.000 frames per second
    const auto faster = ThroughputStats::update(after, 10 * 0.198); // 5.0505 frames per second
    EXPECT_EQ(slower.raysPerSecondText, faster.raysPerSecondText);  // both "4.608"
    EXPECT_DOUBLE_EQ(slower.exactRaysPerSecond, double(KernelAbi::kFramePixels) / 0.2);
    EXPECT_NEAR(faster.exactRaysPerSecond / slower.exactRaysPerSecond, 0.2 / 0.198, 1e-12);

    // The exact rate is this period's alone, not averaged with the earlier ones.
    const auto next = ThroughputStats::update(before, 10 * 0.1);
    // The second update of "before": 0.1 s frames give exactly pixels / 0.1, with no part of the
    // first period's 0.2 s.
    EXPECT_DOUBLE_EQ(next.exactRaysPerSecond, double(KernelAbi::kFramePixels) / 0.1);

    // A period of no measurable time gives 0, never an infinity or NaN.
    for (const double elapsed : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()}) {
        ThroughputStats::State state;
        EXPECT_EQ(ThroughputStats::update(state, elapsed).exactRaysPerSecond, 0.0) << elapsed;
    }
}

TEST(ThroughputStats, AverageTotalSaturates) {
    ThroughputStats::State state;
    // Each zero period stores the int64 maximum, and adding two would overflow. The total
    // saturates at that maximum, so the average is half of it, in millions.
    ThroughputStats::update(state, 0.0);
    const auto u = ThroughputStats::update(state, 0.0);
    ASSERT_EQ(state.rayCounts.size(), 2u);
    EXPECT_EQ(state.rayCounts[0], std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(u.averageText, "4611686018427.388"); // saturated total / 2 / 10^6
}

TEST(ThroughputStats, CountsCommittedFramesFromTheFirstOne) {
    ThroughputStats::State state;
    // Set-up (kernel compile) happened long before: the first frame comes at 5 s and starts
    // the first period, which therefore holds nine frame intervals.
    auto now = Clock::time_point{} + 5s;
    // The first committed frame only starts the period. It gives no update, sets the count to 1
    // and sets the start time to 5 s, so time spent before it is never measured.
    EXPECT_FALSE(ThroughputStats::frameCommitted(state, now));
    EXPECT_EQ(state.fpsUpdateCount, 1);
    ASSERT_TRUE(state.fpsCounterStartTime);

    const auto commitFrames = [&](int count) {
        std::optional<ThroughputStats::Update> last;
        for (int i = 1; i <= count; ++i) {
            now += 25ms;
            last = ThroughputStats::frameCommitted(state, now);
            if (i < count) {
                EXPECT_FALSE(last) << "frame " << i;
            }
        }
        return last;
    };

    const auto first = commitFrames(9); // committed frame 10
    ASSERT_TRUE(first);
    // Nine 25 ms intervals from the first frame, divided by nine, give 0.025 s. The count then
    // resets to 0 and the start moves to this frame, so the next period spans ten intervals, 0.25
    // s.
    EXPECT_EQ(first->elapsedSeconds, 0.225); // nine intervals of 25 ms, no set-up time
    EXPECT_EQ(first->frameDuration, 0.025);
    EXPECT_EQ(first->fpsText, "FPS: 40.0");
    EXPECT_EQ(first->raysPerSecondText, "36.864");
    EXPECT_EQ(first->averageText, "36.864");
    EXPECT_EQ(state.fpsUpdateCount, 0);
    EXPECT_EQ(state.rays, 2);
    EXPECT_EQ(*state.fpsCounterStartTime, now);

    const auto second = commitFrames(10); // committed frame 20
    ASSERT_TRUE(second);
    EXPECT_EQ(second->elapsedSeconds, 0.25);
    EXPECT_EQ(second->fpsText, "FPS: 40.0");
    EXPECT_EQ(second->raysPerSecondText, "73.728");
    // 40 fps is fast both times: rays of 1 and then 2 give 36.864 and 73.728 million, which
    // average to 55.296.
    EXPECT_EQ(second->averageText, "55.296");
    EXPECT_EQ(state.rays, 3);
}

} // namespace
} // namespace raymeter
