/*
 * Drives FrameSplit, which divides an image's rows into one band per device, with simulated
 * devices whose frame times follow from the rows they were given. Each round passes the bands to
 * Simulation::times and feeds the resulting seconds back through update, which moves the bands.
 * expectCovers checks after every update that the bands still tile the image in whole groups, and
 * evenGroups gives the share of groups at which all devices would finish together. Further tests
 * cover noise, a device that slows down, unusable times, extreme splits and refused inputs.
 */
#include "host/render/frame_split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace raymeter {
namespace {

// A device of the simulation: it renders `rowsPerSecond` rows a second after a fixed cost per
// band, and its times vary by up to +-noise of themselves.
struct FakeDevice {
    double rowsPerSecond;
    double overheadSeconds = 0.0;
};

class Simulation {
  public:
    Simulation(std::vector<FakeDevice> devices, double noise)
        : devices_(std::move(devices)), noise_(noise) {}

    // Each time is (overhead + rows / speed), scaled by a factor within 1 +- noise. For example,
    // 360 rows at 30000 rows a second with no noise take 0.012 s.
    std::vector<double> times(const FrameSplit& split) {
        std::vector<double> seconds;
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            const FakeDevice& d = devices_[i];
            // mt19937's numbers are the same everywhere; the distributions' are not.
            const double u = double(random_()) / 4294967296.0;
            seconds.push_back((d.overheadSeconds + split.bands()[i].count / d.rowsPerSecond) *
                              (1.0 + noise_ * (2.0 * u - 1.0)));
        }
        return seconds;
    }
    std::vector<FakeDevice>& devices() { return devices_; }

  private:
    std::vector<FakeDevice> devices_;
    double noise_;
    // The fixed seed makes the noisy runs repeat exactly.
    std::mt19937 random_{23};
};

// The bands lie in device order from the top, each whole groups and at least one, and cover
// the image exactly.
void expectCovers(const FrameSplit& split, int height, int groupHeight) {
    int next = 0;
    for (const RowBand& band : split.bands()) {
        EXPECT_EQ(band.first, next);
        EXPECT_GE(band.count, groupHeight);
        EXPECT_EQ(band.count % groupHeight, 0);
        next = band.first + band.count;
    }
    EXPECT_EQ(next, height);
}

// Each device's share of the groups when their bands take equal time: its share of the speeds.
std::vector<double> evenGroups(const std::vector<FakeDevice>& devices, int groups) {
    double total = 0.0;
    for (const FakeDevice& d : devices) {
        total += d.rowsPerSecond;
    }
    std::vector<double> wanted;
    for (const FakeDevice& d : devices) {
        wanted.push_back(groups * d.rowsPerSecond / total);
    }
    return wanted;
}

TEST(FrameSplit, StartsEvenlyThenMovesTowardTheFasterDeviceAndSettles) {
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;
        int height;
        int groupHeight;
    };
    const std::vector<Case> cases = {
        {"three times as fast", {{30000.0}, {10000.0}}, 720, 8},
        {"the slower first, four devices", {{5000.0}, {20000.0}, {9000.0}, {40000.0}}, 720, 8},
        {"a cost per band", {{30000.0, 0.004}, {10000.0, 0.001}}, 720, 8},
        {"few groups", {{25000.0}, {9000.0}}, 72, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSplit split(c.height, c.groupHeight, c.devices.size());
        const int groups = c.height / c.groupHeight;
        for (const RowBand& band : split.bands()) {
            // The split starts even, so with 90 groups and 2 devices each band is within one group
            // of 45.
            EXPECT_LE(std::abs(band.count / c.groupHeight - groups / int(c.devices.size())), 1);
        }
        Simulation simulation(c.devices, 0.0);
        // With the even start on 30000 and 10000 rows a second, each device gets 360 rows, taking
        // 0.012 s and 0.036 s: a spread of 0.024 s to beat.
        const std::vector<double> first = simulation.times(split);
        const double firstSpread = *std::max_element(first.begin(), first.end()) -
                                   *std::min_element(first.begin(), first.end());
        std::vector<std::vector<RowBand>> history;
        std::vector<double> last;
        for (int frame = 0; frame < 40; ++frame) {
            last = simulation.times(split);
            split.update(last);
            expectCovers(split, c.height, c.groupHeight);
            history.push_back(split.bands());
        }
        // Settled: the split no longer changes, and the times are as close as whole groups allow.
        for (std::size_t frame = 20; frame < history.size(); ++frame) {
            // From frame 20 onward every split must equal the last one, so any oscillation fails
            // here.
            ASSERT_EQ(history[frame], history.back()) << "frame " << frame;
        }
        // One group on the slowest device, for example 8 / 10000 = 0.0008 s. Moving a whole group
        // shifts the times by about this much, so the settled spread may be up to twice it.
        double slowestGroup = 0.0;
        for (const FakeDevice& d : c.devices) {
            slowestGroup = std::max(slowestGroup, c.groupHeight / d.rowsPerSecond);
        }
        const double spread = *std::max_element(last.begin(), last.end()) -
                              *std::min_element(last.begin(), last.end());
        EXPECT_LE(spread, 2.0 * slowestGroup);
        EXPECT_LT(spread, firstSpread);
        // With a cost per band, equal times no longer mean shares in proportion to speed, so the
        // share check applies only without overhead. Only the first device's overhead is looked
        // at.
        if (c.devices.front().overheadSeconds == 0.0) {
            const std::vector<double> wanted = evenGroups(c.devices, groups);
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                EXPECT_LT(std::fabs(split.bands()[i].count / c.groupHeight - wanted[i]), 1.0)
                    << "device " << i;
            }
        }
    }
}

TEST(FrameSplit, NoisyTimesMoveTheSplitLittleAroundTheEvenOne) {
    const std::vector<FakeDevice> devices = {{30000.0}, {10000.0}};
    const int height = 720;
    const int groupHeight = 8;
    const std::vector<double> wanted = evenGroups(devices, height / groupHeight);
    Simulation simulation(devices, 0.2); // each time up to 20% off
    FrameSplit split(height, groupHeight, devices.size());
    std::vector<int> fastGroups;
    for (int frame = 0; frame < 150; ++frame) {
        split.update(simulation.times(split));
        expectCovers(split, height, groupHeight);
        fastGroups.push_back(split.bands()[0].count / groupHeight);
    }
    // After the first frames: near the even split, on average very near, and mostly still.
    const std::vector<int> settled(fastGroups.begin() + 50, fastGroups.end());
    int changes = 0;
    for (std::size_t i = 0; i < settled.size(); ++i) {
        // 50 + i is the frame number in the whole run, not in the settled part.
        EXPECT_LE(std::fabs(settled[i] - wanted[0]), 5.0) << "frame " << 50 + i;
        changes += i > 0 && settled[i] != settled[i - 1] ? 1 : 0;
    }
    const double mean = std::accumulate(settled.begin(), settled.end(), 0.0) / settled.size();
    EXPECT_LE(std::fabs(mean - wanted[0]), 2.0);
    // Fewer changes than half the frames shows that the noise does not make the split chase every
    // measurement.
    EXPECT_LT(changes, int(settled.size()) / 2);
}

TEST(FrameSplit, FollowsADeviceThatSlowsDown) {
    Simulation simulation({{20000.0}, {20000.0}}, 0.0);
    FrameSplit split(720, 8, 2);
    for (int frame = 0; frame < 10; ++frame) {
        split.update(simulation.times(split));
    }
    // Equal speeds give an even split: 360 rows each.
    EXPECT_EQ(split.bands()[0].count, 360);
    simulation.devices()[0].rowsPerSecond = 5000.0; // throttled to a quarter
    for (int frame = 0; frame < 40; ++frame) {
        split.update(simulation.times(split));
    }
    // At 5000 and 20000 rows a second, the first device should hold 5000 / 25000 of the 90 groups,
    // which is 18.
    EXPECT_LE(std::abs(split.bands()[0].count / 8 - 18), 1) << "a fifth of the 90 groups";
}

TEST(FrameSplit, TimesThatSayNothingAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    FrameSplit split(720, 8, 2);
    const std::vector<RowBand> even = split.bands();
    // Until both devices have a real time the split stays even.
    for (double bad : {0.0, -1.0, nan, inf, 1e-320}) {
        SCOPED_TRACE(bad);
        // One bad time among good ones is enough to hold the split; 1e-320 is a subnormal value.
        split.update({0.01, bad});
        EXPECT_EQ(split.bands(), even);
    }
    split.update({0.01, 0.03}); // the first three times as fast
    const std::vector<RowBand> measured = split.bands();
    EXPECT_GT(measured[0].count, measured[1].count);
    for (double bad : {0.0, nan, inf}) {
        // Times that are all bad must leave both the bands and the speed estimates as they were:
        // finite and positive.
        split.update({bad, bad});
        EXPECT_EQ(split.bands(), measured);
        for (double speed : split.rowsPerSecond()) {
            EXPECT_TRUE(std::isfinite(speed) && speed > 0.0);
        }
    }
    // A time count that differs from the device count is an error, not a time to skip.
    EXPECT_THROW(split.update({0.01}), std::invalid_argument);
}

TEST(FrameSplit, OneDeviceTakesTheWholeImageAndEveryDeviceKeepsAGroup) {
    FrameSplit one(72, 8, 1);
    one.update({0.5});
    EXPECT_EQ(one.bands(), (std::vector<RowBand>{{0, 72}}));

    // As many devices as groups: one each, however uneven their speeds.
    FrameSplit many(72, 8, 9);
    std::vector<double> seconds(9, 1.0);
    // The fifth device appears about a million times as fast, yet with 9 groups for 9 devices each
    // keeps one.
    seconds[4] = 1e-6;
    for (int frame = 0; frame < 5; ++frame) {
        many.update(seconds);
        expectCovers(many, 72, 8);
    }
    // A device far faster than the rest takes nearly the whole image, the others one group.
    FrameSplit lopsided(720, 8, 3);
    for (int frame = 0; frame < 5; ++frame) {
        // The middle device's time grows with its rows at a million rows a second, so it stays far
        // faster and takes 720 - 16 = 704 rows.
        lopsided.update({1.0, lopsided.bands()[1].count * 1e-6, 1.0});
        expectCovers(lopsided, 720, 8);
    }
    EXPECT_EQ(lopsided.bands()[0].count, 8);
    EXPECT_EQ(lopsided.bands()[2].count, 8);
}

TEST(FrameSplit, RefusesWhatItCannotSplit) {
    try {
        // 72 / 8 gives 9 groups, one short of 10 devices.
        FrameSplit(72, 8, 10);
        FAIL() << "ten devices on nine groups";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(
            e.what(),
            "a 72-row image has 9 groups of 8 rows: too few to give each of 10 devices one");
    }
    // A zero group height, zero devices, and a height that is not a multiple of the group height
    // are each refused.
    EXPECT_THROW(FrameSplit(72, 0, 1), std::invalid_argument);
    EXPECT_THROW(FrameSplit(72, 8, 0), std::invalid_argument);
    EXPECT_THROW(FrameSplit(70, 8, 1), std::invalid_argument);

    FrameSplit split(72, 8, 3);
    split.setRows({8, 48, 16});
    EXPECT_EQ(split.bands(), (std::vector<RowBand>{{0, 8}, {8, 48}, {56, 16}}));
    for (const std::vector<int>& rows :
         std::vector<std::vector<int>>{{0, 56, 16}, {8, 52, 12}, {8, 48, 8}, {8, 64}}) {
        EXPECT_THROW(split.setRows(rows), std::invalid_argument);
    }
    EXPECT_EQ(split.bands()[1].count, 48) << "a refused split leaves the bands as they were";
}

} // namespace
} // namespace raymeter
