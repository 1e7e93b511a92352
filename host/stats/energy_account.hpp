#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace raymeter {

// The energy used over a run, from readings of one or more channels taken at every statistics
// update (EnergyMeter in the platform layer reads them). Plain arithmetic:
//
// - A counter channel reads cumulative microjoules that go back to 0 after `rangeMicrojoules`
//   (RAPL's max_energy_range_uj); a reading below the previous one is taken as one wrap, which
//   the readings at every update (far less than a wrap apart: RAPL's range lasts minutes at
//   full power) make the only possible cause. Without a range (0) a reading that goes back
//   is a reset and adds nothing.
// - A power channel reads microwatts, integrated over time by the trapezoid rule.
//
// A channel whose reading fails adds nothing for that interval and restarts from its next
// reading, and the account says it missed readings.
class EnergyAccount {
  public:
    struct Channel {
        bool power = false;            // microwatts to integrate, otherwise a counter
        double rangeMicrojoules = 0.0; // a counter's wrap-around point; 0: unknown
    };

    explicit EnergyAccount(std::vector<Channel> channels);

    // One reading of every channel (in channel order) at `seconds`. Returns the joules since
    // the first reading.
    double add(double seconds, const std::vector<std::optional<double>>& values);

    double joules() const { return joules_; }
    double seconds() const { return last_ && first_ ? *last_ - *first_ : 0.0; }
    std::size_t wraps() const { return wraps_; }
    bool missedReadings() const { return missed_; }

  private:
    std::vector<Channel> channels_;
    std::vector<std::optional<double>> previous_;
    std::optional<double> first_;
    std::optional<double> last_;
    double joules_ = 0.0;
    std::size_t wraps_ = 0;
    bool missed_ = false;
};

} // namespace raymeter
