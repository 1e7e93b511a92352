// Sensor readings from fabricated inputs.
#include "platform/os/sensor_readings.hpp"
#include "tests/platform/os/fabricated_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace raymeter {
namespace {

namespace fs = std::filesystem;

// A temperature or clock file that is missing or unreadable drops that one reading, and the others
// are still returned.
TEST(SensorReadings, ReadsWhatIsReadableAndSkipsTheRest) {
    const fs::path root =
        fs::temp_directory_path() / ("raymeter-sensors-" + std::to_string(std::random_device{}()));
    write(root / "sys/class/hwmon/hwmon0/name", "k10temp\n");
    // The value is in millidegrees, so 41500 becomes 41.5 °C, named after the chip and its label.
    write(root / "sys/class/hwmon/hwmon0/temp1_input", "41500\n");
    write(root / "sys/class/hwmon/hwmon0/temp1_label", "Tctl\n");
    // This input is not a number, so it is skipped, which is why only two temperatures are
    // expected.
    write(root / "sys/class/hwmon/hwmon0/temp2_input", "not a number\n");
    // Without a name or a label, the reading is named from the folder and the input,
    // "hwmon1/temp3"; -5000 gives -5.0, so negative values are kept.
    write(root / "sys/class/hwmon/hwmon1/temp3_input", "-5000\n"); // no name, no label
    // The value is in kHz, so 3600000 becomes 3600 MHz.
    write(root / "sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3600000\n");
    // cpu1 has no cpufreq folder, so it gives no clock.
    write(root / "sys/devices/system/cpu/cpu1/online", "1\n"); // no cpufreq
    // policy0 is not a cpuN folder, so its value of 1 is not counted as a clock.
    write(root / "sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq", "1\n");

    const SensorReadings r = SensorReadings::read(root.string());
    // hwmon0's reading is expected before hwmon1's.
    ASSERT_EQ(r.temperaturesCelsius.size(), 2u);
    EXPECT_EQ(r.temperaturesCelsius[0].name, "k10temp/Tctl");
    EXPECT_DOUBLE_EQ(r.temperaturesCelsius[0].value, 41.5);
    EXPECT_EQ(r.temperaturesCelsius[1].name, "hwmon1/temp3");
    EXPECT_DOUBLE_EQ(r.temperaturesCelsius[1].value, -5.0);
    ASSERT_EQ(r.clockMHz.size(), 1u);
    EXPECT_EQ(r.clockMHz[0].name, "cpu0");
    EXPECT_DOUBLE_EQ(r.clockMHz[0].value, 3600.0);

    // A root that does not exist gives empty lists rather than an error.
    const SensorReadings none = SensorReadings::read((root / "missing").string());
    EXPECT_TRUE(none.temperaturesCelsius.empty());
    EXPECT_TRUE(none.clockMHz.empty());
    fs::remove_all(root);
}

} // namespace
} // namespace raymeter
