#pragma once

#include <string>
#include <vector>

namespace raymeter {

// Temperatures and processor clock rates as Linux shows them to any user (hwmon and cpufreq
// in /sys). Whatever cannot be read is left out: a machine or container without them gives
// empty lists.
struct SensorReadings {
    struct Reading {
        std::string name; // "coretemp/Package id 0", "cpu3"
        double value = 0.0;
    };
    std::vector<Reading> temperaturesCelsius; // hwmon temp*_input
    std::vector<Reading> clockMHz;            // cpufreq scaling_cur_freq

    // Reads the sensors under `root` (the file-system root; tests pass a fabricated tree).
    static SensorReadings read(const std::string& root = "/");
};

} // namespace raymeter
