/*
 * Keeps a running energy total: each add() compares every channel's reading with that channel's
 * previous valid one and turns the difference into joules.
 */
#include "host/stats/energy_account.hpp"

#include <cmath>

namespace raymeter {

EnergyAccount::EnergyAccount(std::vector<Channel> channels)
    : channels_(std::move(channels)), previous_(channels_.size()) {}

double EnergyAccount::add(double seconds, const std::vector<std::optional<double>>& values) {
    // On the first call there is no earlier time, so the interval is 0 and nothing is added yet.
    const double interval = last_ ? seconds - *last_ : 0.0;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        std::optional<double> value;
        if (i < values.size() && values[i] && std::isfinite(*values[i]) && *values[i] >= 0.0) {
            value = values[i];
        }
        if (!value) {
            missed_ = true;
        } else if (previous_[i] && last_) {
            const Channel& c = channels_[i];
            if (c.power) {
                if (interval > 0.0) {
                    joules_ += (*previous_[i] + *value) / 2.0 * interval / 1e6;
                }
            } else if (*value >= *previous_[i]) {
                joules_ += (*value - *previous_[i]) / 1e6;
            } else if (c.rangeMicrojoules > *previous_[i]) {
                // Example of a wrap: range 1000, previous 900 and value 50 add (1000 − 900 + 50) /
                // 1e6 joules, which is 150 µJ.
                joules_ += (c.rangeMicrojoules - *previous_[i] + *value) / 1e6;
                ++wraps_;
            }
        }
        // A failed reading stores empty, so the next valid one only restarts the channel and adds
        // nothing across the gap.
        previous_[i] = value;
    }
    if (!first_) {
        first_ = seconds;
    }
    last_ = seconds;
    return joules_;
}

} // namespace raymeter
