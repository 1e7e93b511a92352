/*
 * Reads temperatures from each hwmon chip folder and current clock rates from each cpuN folder
 * under the given root, turning raw integer files into named readings. A file that is missing or
 * does not parse as an integer is skipped, so the lists hold only what could be read.
 */
#include "platform/os/sensor_readings.hpp"

#include "platform/os/folder_text.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace raymeter {

namespace {

namespace fs = std::filesystem;
using folder_text::entries;

// Gives empty text when the file is missing or unreadable. Trailing newlines and spaces are
// dropped so the text can be used as a name or a number.
std::string firstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

std::optional<long long> integerIn(const fs::path& path) {
    return folder_text::number<long long>(firstLine(path));
}

} // namespace

SensorReadings SensorReadings::read(const std::string& root) {
    SensorReadings readings;
    const fs::path base(root);
    for (const fs::path& hwmon : entries(base / "sys/class/hwmon")) {
        const std::string chip = firstLine(hwmon / "name");
        for (const fs::path& file : entries(hwmon)) {
            const std::string name = file.filename().string();
            if (name.rfind("temp", 0) != 0 || !name.ends_with("_input")) {
                continue;
            }
            const auto milli = integerIn(file);
            if (!milli) {
                continue;
            }
            // Dropping the six characters of "_input" leaves the prefix that the label file
            // shares: temp1_input gives temp1, whose label is temp1_label.
            const std::string sensor = name.substr(0, name.size() - 6); // "temp1"
            std::string label = firstLine(hwmon / (sensor + "_label"));
            // The file holds millidegrees, so 45500 becomes 45.5. A chip without a name file is
            // named by its folder, and a sensor without a label by its prefix.
            readings.temperaturesCelsius.push_back(
                {(chip.empty() ? hwmon.filename().string() : chip) + "/" +
                     (label.empty() ? sensor : label),
                 double(*milli) / 1000.0});
        }
    }
    for (const fs::path& cpu : entries(base / "sys/devices/system/cpu")) {
        const std::string name = cpu.filename().string();
        // A processor is "cpu" followed by one or more digits; cpufreq, cpuidle and a bare "cpu"
        // are skipped.
        if (name.size() < 4 || name.rfind("cpu", 0) != 0 ||
            !std::all_of(name.begin() + 3, name.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // cpufreq reports kHz, so 2400000 becomes 2400 MHz.
        if (const auto kHz = integerIn(cpu / "cpufreq/scaling_cur_freq")) {
            readings.clockMHz.push_back({name, double(*kHz) / 1000.0});
        }
    }
    return readings;
}

} // namespace raymeter
