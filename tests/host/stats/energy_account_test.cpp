// Energy accumulated from fabricated counter and power readings.
#include "host/stats/energy_account.hpp"

#include <gtest/gtest.h>

namespace raymeter {
namespace {

TEST(EnergyAccount, CounterWrapsAndResets) {
    // A RAPL-like counter wrapping at 1000 J, read every 10 s at 30 W.
    EnergyAccount wrapping({{false, 1000e6}});
    EXPECT_EQ(wrapping.add(0.0, {900e6}), 0.0);
    wrapping.add(10.0, {950e6}); // +50 J
    wrapping.add(20.0, {250e6}); // +50 J to the wrap, +250 J after it
    wrapping.add(30.0, {280e6}); // +30 J
    EXPECT_DOUBLE_EQ(wrapping.joules(), 380.0);
    EXPECT_EQ(wrapping.wraps(), 1u);
    EXPECT_DOUBLE_EQ(wrapping.seconds(), 30.0);
    EXPECT_FALSE(wrapping.missedReadings());

    // Without a known range a counter that goes back was reset: the interval adds nothing.
    EnergyAccount unknownRange({{false, 0.0}});
    unknownRange.add(0.0, {500.0e6});
    unknownRange.add(1.0, {10.0e6});
    unknownRange.add(2.0, {20.0e6});
    EXPECT_DOUBLE_EQ(unknownRange.joules(), 10.0);
}

TEST(EnergyAccount, PowerIsIntegratedAndChannelsAdd) {
    // Two channels: a power reading (trapezoid) and a counter.
    EnergyAccount both({{true, 0.0}, {false, 0.0}});
    both.add(0.0, {100e6, 0.0}); // 100 W
    both.add(2.0, {200e6, 5e6}); // +300 J (mean 150 W over 2 s), +5 J
    both.add(3.0, {200e6, 6e6}); // +200 J, +1 J
    EXPECT_DOUBLE_EQ(both.joules(), 506.0);

    // A failed or impossible reading adds nothing for its intervals and is reported.
    EnergyAccount gaps({{false, 0.0}});
    gaps.add(0.0, {1e6});
    gaps.add(1.0, {std::nullopt});
    gaps.add(2.0, {3e6}); // restarts here
    gaps.add(3.0, {-5.0});
    gaps.add(4.0, {4e6});
    EXPECT_DOUBLE_EQ(gaps.joules(), 0.0);
    EXPECT_TRUE(gaps.missedReadings());
}

} // namespace
} // namespace raymeter
