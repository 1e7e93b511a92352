#pragma once

#include "host/results/result_file.hpp"

#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// Many machines side by side: the device runs of many result files grouped by device name,
// ranked by the median of their scores (fastest first), with the spread across the machines
// that share a device.
class FleetRanking {
  public:
    struct Group {
        std::string deviceName;
        std::size_t runs = 0;         // device runs of this device
        std::size_t unscored = 0;     // of them, runs without a score, or an invalid one
        std::optional<double> median; // of the valid scores, Mrays/s
        double min = 0.0;
        double max = 0.0;
        double spreadPercent = 0.0; // (max - min) / median * 100
    };

    static std::vector<Group> rank(const std::vector<ResultRecord>& files);
};

} // namespace raymeter
