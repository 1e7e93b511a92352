// The quiet-machine verdict from fabricated processor counters.
#include "host/stats/machine_load.hpp"

#include <gtest/gtest.h>

namespace raymeter {
namespace {

using Sample = MachineLoad::Sample;

// Builds a sample whose fifth field is always 2, which the verdict text below reports as 2
// processors. Runnable tasks default to 2 and pressure to absent, so most cases vary only the tick
// counters.
Sample at(double seconds, std::uint64_t total, std::uint64_t idle, std::uint64_t own,
          std::int64_t runnable = 2, std::optional<std::uint64_t> pressure = std::nullopt) {
    return {seconds, total, idle, own, 2, runnable, pressure};
}

// The other processes' share is the period's ticks less idle and own ticks, over all ticks. In "at
// the threshold", 1000 - 0 - 900 = 100 of 1000 gives 10%, which already counts as busy. In "own
// ticks ahead", 1000 - 100 - 902 = -2 is shown as 0%.
TEST(MachineLoad, OtherProcessesShareDecides) {
    struct Case {
        const char* name;
        Sample to;
        bool busy;
        double otherPercent;
    };
    // From 0 s: 1000 ticks in all, 0 idle, 500 of them this process's.
    const Sample from = at(0.0, 1000, 0, 500);
    const Case cases[] = {
        // 1000 ticks pass: 50 idle, 900 ours, 50 others': 5%.
        {"quiet", at(5.0, 2000, 50, 1400), false, 5.0},
        {"at the threshold", at(5.0, 2000, 0, 1400), true, 10.0},
        // 460 others' ticks of 1000: the busy machine of two builds beside the run.
        {"busy", at(5.0, 2000, 40, 1000), true, 46.0},
        // Our own ticks rounded up past the busy ones: no negative share.
        {"own ticks ahead", at(5.0, 2000, 100, 1402), false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MachineLoad::Verdict v = MachineLoad::assess({from, c.to});
        ASSERT_TRUE(v.measured);
        EXPECT_EQ(v.busy, c.busy);
        EXPECT_DOUBLE_EQ(v.otherPercent, c.otherPercent);
        // A warning text is produced exactly when the machine is judged busy.
        EXPECT_EQ(MachineLoad::warning(v).empty(), !c.busy);
    }

    // The period's share counts, not a moment's: a load that came and went in the middle.
    const MachineLoad::Verdict cameAndWent = MachineLoad::assess(
        {from, at(1.0, 1200, 0, 700), at(2.0, 1400, 0, 750), at(3.0, 1600, 0, 950)});
    // Measured from the first sample to the last: 150 of 600 ticks are others', so the period is
    // busy. Yet the first and last seconds had no others' ticks, and the middle one alone had 75%.
    EXPECT_TRUE(cameAndWent.busy);
    EXPECT_NEAR(cameAndWent.otherPercent, 150.0 / 600.0 * 100.0, 1e-9);
    EXPECT_EQ(MachineLoad::text(cameAndWent),
              "busy: other processes used 25% of the CPU (busy from 10%); 2.0 tasks ready to run "
              "on average on 2 processors, this run's own included");
}

TEST(MachineLoad, PressureIsShownAndMissingCountersAreNotMeasured) {
    // 3.05 s of the 5 s some task waited: 61%.
    const MachineLoad::Verdict v = MachineLoad::assess(
        {at(1.0, 1000, 0, 500, 3, 1'000'000), at(6.0, 2000, 50, 1400, 5, 4'050'000)});
    ASSERT_TRUE(v.pressurePercent);
    EXPECT_DOUBLE_EQ(*v.pressurePercent, 61.0);
    EXPECT_DOUBLE_EQ(*v.meanRunnableTasks, 4.0);
    EXPECT_NE(MachineLoad::text(v).find("; some task waited for a processor 61% of the time"),
              std::string::npos);

    // Clearing ownTicks makes this second sample count as unread, the same as the
    // default-constructed pair below.
    Sample noOwn = at(5.0, 2000, 50, 0);
    noOwn.ownTicks.reset();
    // Has the same total as the first sample, so no tick passed and there is nothing to divide by.
    const Sample stopped = at(5.0, 1000, 0, 500); // no tick passed
    const struct {
        std::vector<Sample> samples;
        const char* text;
    } cases[] = {
        {{}, "not measured (no scored update to measure over)"},
        {{at(0.0, 1000, 0, 500)}, "not measured (no scored update to measure over)"},
        {{at(0.0, 1000, 0, 500), noOwn},
         "not measured (the processor counters in /proc/stat and /proc/self/stat could not be "
         "read)"},
        {{Sample{}, Sample{}},
         "not measured (the processor counters in /proc/stat and /proc/self/stat could not be "
         "read)"},
        {{at(0.0, 1000, 0, 500), stopped}, "not measured (the processor counters did not move)"},
    };
    for (const auto& c : cases) {
        const MachineLoad::Verdict none = MachineLoad::assess(c.samples);
        EXPECT_FALSE(none.measured);
        EXPECT_FALSE(none.busy);
        EXPECT_EQ(MachineLoad::text(none), c.text);
        // An unmeasured verdict is never busy and never warns.
        EXPECT_EQ(MachineLoad::warning(none), "");
    }
}

// Exactly 1.0 plus the margin is not flagged, but 1.11 is. The warning prints the ratio with two
// decimals, so 4.027 shows as 4.03. rfind at position 0 checks only the start of the text.
TEST(MachineLoad, ScoreAboveTheDeviceTimersIsFlagged) {
    EXPECT_FALSE(MachineLoad::aboveTimers(0.9));
    EXPECT_FALSE(MachineLoad::aboveTimers(1.0 + MachineLoad::kTimersMargin));
    EXPECT_TRUE(MachineLoad::aboveTimers(1.11));
    EXPECT_EQ(MachineLoad::timersWarning(1.05), "");
    EXPECT_EQ(MachineLoad::timersWarning(4.027).rfind("the score is 4.03 times what the device's "
                                                      "own timers measured (flagged from 1.10)",
                                                      0),
              0u);
}

} // namespace
} // namespace raymeter
