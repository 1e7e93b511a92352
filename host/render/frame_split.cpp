/*
 * Divides an image's row groups among devices and rebalances the split from the measured time of
 * each band. The constructor checks the sizes and starts from equal shares. update() turns each
 * device's time into rows per second and smooths it; once every device has at least one
 * measurement, it computes each device's fractional share of the groups, which wholeGroups()
 * rounds to whole groups of at least one each. setGroups() then lays the bands out in order from
 * row 0. setRows() sets the bands directly and keeps the speed estimates.
 */
#include "host/render/frame_split.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace raymeter {

namespace {

// Whole numbers of groups as close as they can be to `wanted` (fractional groups summing to
// `total`): each at least 1, summing to `total`. The largest remainders get the groups left
// over; a device raised to its one group is paid for by the one furthest above its share.
std::vector<int> wholeGroups(const std::vector<double>& wanted, int total) {
    std::vector<int> groups(wanted.size());
    int sum = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Each share is rounded down to whole groups, but never below 1, so the sum can exceed
        // `total` as well as fall short of it.
        groups[i] = std::max(1, static_cast<int>(std::floor(wanted[i])));
        sum += groups[i];
    }
    const auto excess = [&](std::size_t i) { return double(groups[i]) - wanted[i]; };
    // Callers give at least as many groups as devices, so while the sum is too large some device
    // still has more than one group to give up. For shares {0.3, 0.3, 3.4} of 4 groups, the start
    // is {1, 1, 3} and the third device drops to 2.
    while (sum > total) {
        std::size_t most = wanted.size();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i] > 1 && (most == wanted.size() || excess(i) > excess(most))) {
                most = i;
            }
        }
        --groups[most];
        --sum;
    }
    while (sum < total) {
        // The group goes to the device furthest below its share; on a tie the lowest index wins.
        // For {2.5, 2.5} of 5 groups, {2, 2} becomes {3, 2}.
        std::size_t least = 0;
        for (std::size_t i = 1; i < groups.size(); ++i) {
            if (excess(i) < excess(least)) {
                least = i;
            }
        }
        ++groups[least];
        ++sum;
    }
    return groups;
}

} // namespace

FrameSplit::FrameSplit(int height, int groupHeight, std::size_t devices)
    : height_(height), groupHeight_(groupHeight) {
    if (height <= 0 || groupHeight <= 0 || devices == 0) {
        throw std::invalid_argument("a frame split needs a height, a group height and devices");
    }
    if (height % groupHeight != 0) {
        throw std::invalid_argument("a " + std::to_string(height) +
                                    "-row image is not whole groups of " +
                                    std::to_string(groupHeight) + " rows");
    }
    const int groups = height / groupHeight;
    if (devices > std::size_t(groups)) {
        throw std::invalid_argument(
            "a " + std::to_string(height) + "-row image has " + std::to_string(groups) +
            (groups == 1 ? " group" : " groups") + " of " + std::to_string(groupHeight) +
            " rows: too few to give each of " + std::to_string(devices) + " devices one");
    }
    speeds_.assign(devices, 0.0);
    measured_.assign(devices, 0);
    // Worked example: 600 rows in 8-row groups is 75 groups. Two devices each want 37.5, which
    // rounds to 38 and 37 groups, giving rows 0 to 303 and 304 to 599.
    setGroups(wholeGroups(std::vector<double>(devices, double(groups) / double(devices)), groups));
}

void FrameSplit::setGroups(const std::vector<int>& groups) {
    bands_.clear();
    int first = 0;
    for (int g : groups) {
        // Bands follow one another with no gap, so they cover exactly the rows their groups add up
        // to.
        bands_.push_back(RowBand{first, g * groupHeight_});
        first += g * groupHeight_;
    }
}

void FrameSplit::setRows(const std::vector<int>& rows) {
    if (rows.size() != bands_.size()) {
        throw std::invalid_argument("the split has " + std::to_string(bands_.size()) +
                                    " devices, not " + std::to_string(rows.size()));
    }
    std::vector<int> groups;
    long long sum = 0;
    for (int r : rows) {
        // A band of at least one group height that is a whole number of groups holds at least one
        // group.
        if (r < groupHeight_ || r % groupHeight_ != 0) {
            throw std::invalid_argument("a band of " + std::to_string(r) +
                                        " rows is not one or more groups of " +
                                        std::to_string(groupHeight_) + " rows");
        }
        groups.push_back(r / groupHeight_);
        // The sum is kept in long long so that many large bands cannot overflow before it is
        // compared with the height.
        sum += r;
    }
    if (sum != height_) {
        throw std::invalid_argument("bands of " + std::to_string(sum) +
                                    " rows in all do not cover " + std::to_string(height_) +
                                    " rows");
    }
    setGroups(groups);
}

void FrameSplit::update(const std::vector<double>& seconds) {
    if (seconds.size() != bands_.size()) {
        throw std::invalid_argument("the split has " + std::to_string(bands_.size()) +
                                    " devices, not " + std::to_string(seconds.size()) + " times");
    }
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        if (!std::isfinite(seconds[i]) || seconds[i] <= 0.0) {
            continue;
        }
        const double speed = double(bands_[i].count) / seconds[i];
        if (!std::isfinite(speed)) {
            continue; // a time so short that the speed overflows says nothing either
        }
        ++measured_[i];
        // For the first five measurements the weight is 1/n, which makes the estimate the running
        // mean; after that it stays at 0.2. Speeds of 100 and then 200 rows per second give 100
        // and then 150.
        const double weight = std::max(kSmoothing, 1.0 / double(measured_[i]));
        speeds_[i] += weight * (speed - speeds_[i]);
    }
    // Shares can only be computed once every device has a speed, so the split stays put until
    // then.
    if (std::any_of(measured_.begin(), measured_.end(), [](int n) { return n == 0; })) {
        return;
    }
    const double total = std::accumulate(speeds_.begin(), speeds_.end(), 0.0);
    if (!std::isfinite(total)) {
        return;
    }
    const int groups = height_ / groupHeight_;
    std::vector<double> wanted;
    bool far = false;
    for (std::size_t i = 0; i < speeds_.size(); ++i) {
        wanted.push_back(double(groups) * speeds_[i] / total);
        // Shares are compared with each band's current group count. With 75 groups and speeds of
        // 300 and 100, the shares are 56.25 and 18.75; bands of 38 and 37 are far off, and the
        // split becomes 56 and 19.
        far = far || std::fabs(double(bands_[i].count / groupHeight_) - wanted.back()) >= 1.0;
    }
    if (far) {
        setGroups(wholeGroups(wanted, groups));
    }
}

} // namespace raymeter
