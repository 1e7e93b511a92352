#pragma once

#include "host/render/row_band.hpp"

#include <cstddef>
#include <vector>

namespace raymeter {

// How the rows of a frame are shared between devices that render it together: each device gets
// one band of whole row groups, in device order from the top, every device at least one group,
// the bands covering the image exactly. The bands follow the devices' measured speeds so that
// they all take about as long: a device's share of the groups is its share of the summed speeds
// (rows per second), from speeds smoothed over the frames so that noisy timings do not move the
// split back and forth, and the split changes only when a device's band is a whole group or more
// away from its share. Plain arithmetic: the devices are told by their index.
class FrameSplit {
  public:
    // How much of a device's speed estimate the newest measurement makes up once the device has
    // been measured 1 / kSmoothing times; before that the estimate is the mean of the
    // measurements so far, so that the first frames settle the split quickly.
    static constexpr double kSmoothing = 0.2;

    // An image of `height` rows in groups of `groupHeight` rows (the least common multiple of
    // the devices' group heights, so that a band is whole groups on every device), shared by
    // `devices` devices, at first in equal shares. Throws std::invalid_argument when a value is
    // not positive, the height is not whole groups, or there are more devices than groups.
    FrameSplit(int height, int groupHeight, std::size_t devices);

    // Each device's band, in device order.
    const std::vector<RowBand>& bands() const { return bands_; }
    std::size_t devices() const { return bands_.size(); }

    // Takes the seconds each device took for its band of the last frame (in device order,
    // one per device, else std::invalid_argument) and moves the split toward the faster devices.
    // A time that is not a positive finite number says nothing of a device's speed and is left
    // out; until every device has been measured the split stays as it is.
    void update(const std::vector<double>& seconds);

    // Sets the rows of each device's band (whole groups, at least one each, summing to the
    // height, else std::invalid_argument); the speed estimates are kept.
    void setRows(const std::vector<int>& rows);

    // Each device's estimated rows per second (0 before its first measurement).
    const std::vector<double>& rowsPerSecond() const { return speeds_; }

  private:
    void setGroups(const std::vector<int>& groups);

    int height_;
    int groupHeight_;
    std::vector<RowBand> bands_;
    std::vector<double> speeds_;
    std::vector<int> measured_;
};

} // namespace raymeter
