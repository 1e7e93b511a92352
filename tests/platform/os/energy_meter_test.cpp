// The energy meter's sources from fabricated /sys trees and a stand-in NVML library.
#include "platform/os/energy_meter.hpp"
#include "tests/platform/os/fabricated_tree.hpp"

#include "host/stats/energy_account.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace raymeter {
namespace {

namespace fs = std::filesystem;

class EnergyMeterTest : public testing::Test {
  protected:
    void TearDown() override { fs::remove_all(root_); }
    const fs::path root_ =
        fs::temp_directory_path() / ("raymeter-energy-" + std::to_string(std::random_device{}()));
    const std::string root = root_.string();
    const EnergyMeter::Target cpu{"CPU", "GenuineIntel", ""};
};

std::vector<EnergyAccount::Channel> channelsOf(const EnergyMeter& meter) {
    std::vector<EnergyAccount::Channel> out;
    for (const auto& c : meter.channels()) {
        out.push_back({c.power, c.rangeMicrojoules});
    }
    return out;
}

// A package counter that wraps during the run, read at every update as a run reads it.
TEST_F(EnergyMeterTest, RaplCounterThatWrapsGivesTheRightJoules) {
    const fs::path zone = root_ / "sys/class/powercap/intel-rapl:0";
    write(zone / "name", "package-0\n");
    write(zone / "max_energy_range_uj", "262143328850\n");
    write(zone / "energy_uj", "262100000000\n");
    // Parts of the package and the package again through MMIO: not counted twice.
    write(root_ / "sys/class/powercap/intel-rapl:0:0/energy_uj", "5\n");
    write(root_ / "sys/class/powercap/intel-rapl-mmio:0/energy_uj", "9\n");

    const EnergyMeter meter = EnergyMeter::open(cpu, root);
    ASSERT_TRUE(meter.available()) << meter.unavailable();
    EXPECT_EQ(meter.domain(), "package (RAPL through powercap: intel-rapl:0 package-0)");
    EXPECT_EQ(meter.resolution(), "counter in steps of 1 µJ, wraps at 262143 J");
    ASSERT_EQ(meter.channels().size(), 1u);
    EXPECT_EQ(meter.channels()[0].rangeMicrojoules, 262143328850.0);

    EnergyAccount account(channelsOf(meter));
    account.add(0.0, meter.read());
    write(zone / "energy_uj", "262140000000\n"); // +40 J
    account.add(1.0, meter.read());
    write(zone / "energy_uj", "16671150\n"); // +3.32885 J to the wrap, +16.67115 J after it
    account.add(2.0, meter.read());
    EXPECT_NEAR(account.joules(), 60.0, 1e-6);
    EXPECT_EQ(account.wraps(), 1u);
}

// Tests run as root, who may read any file: a folder where the counter should be is a counter
// that exists but cannot be read, as a root-only energy_uj is for any other user.
TEST_F(EnergyMeterTest, UnreadableCounterGivesThePermissionLine) {
    fs::create_directories(root_ / "sys/class/powercap/intel-rapl:0/energy_uj");
    const EnergyMeter meter = EnergyMeter::open(cpu, root);
    EXPECT_FALSE(meter.available());
    EXPECT_EQ(meter.unavailable().rfind("no permission: /sys/class/powercap/intel-rapl:0/energy_uj "
                                        "cannot be read (",
                                        0),
              0u)
        << meter.unavailable();
    EXPECT_NE(meter.unavailable().find("sudo chmod a+r /sys/class/powercap/*/energy_uj"),
              std::string::npos);
    EXPECT_EQ(meter.unavailable().find('\n'), std::string::npos);
}

TEST_F(EnergyMeterTest, HwmonGivesTheGpuBoard) {
    // amdgpu gives average power; a chip of another device is not this GPU's.
    const fs::path gpu = root_ / "sys/devices/pci0000:00/0000:03:00.0";
    fs::create_directories(gpu);
    write(root_ / "sys/class/hwmon/hwmon2/name", "amdgpu\n");
    write(root_ / "sys/class/hwmon/hwmon2/power1_average", "150000000\n");
    fs::create_directory_symlink(gpu, root_ / "sys/class/hwmon/hwmon2/device");
    write(root_ / "sys/class/hwmon/hwmon0/name", "k10temp\n");
    write(root_ / "sys/class/hwmon/hwmon0/energy1_input", "1\n");

    const EnergyMeter::Target amd{"GPU", "Advanced Micro Devices, Inc.", "0000:03:00.0"};
    EnergyMeter meter = EnergyMeter::open(amd, root);
    ASSERT_TRUE(meter.available()) << meter.unavailable();
    EXPECT_EQ(meter.domain(), "GPU board (hwmon amdgpu: power1_average)");
    ASSERT_EQ(meter.channels().size(), 1u);
    EXPECT_TRUE(meter.channels()[0].power);
    EnergyAccount account(channelsOf(meter));
    account.add(0.0, meter.read());
    account.add(2.0, meter.read());
    EXPECT_DOUBLE_EQ(account.joules(), 300.0);

    // An energy counter is preferred where the chip has one (xe).
    write(root_ / "sys/class/hwmon/hwmon2/energy1_input", "7000000\n");
    meter = EnergyMeter::open(amd, root);
    EXPECT_EQ(meter.domain(), "GPU board (hwmon amdgpu: energy1_input)");
    EXPECT_FALSE(meter.channels()[0].power);

    // Another GPU finds no chip of its own.
    const EnergyMeter other = EnergyMeter::open({"GPU", "Intel", "0000:00:02.0"}, root);
    EXPECT_FALSE(other.available());
    EXPECT_EQ(other.unavailable().rfind("no sensor: ", 0), 0u);
}

TEST_F(EnergyMeterTest, NvmlGivesTheGpuBoard) {
    fs::create_directories(root_);
    const EnergyMeter::Target nvidia{"GPU", "NVIDIA Corporation", "0000:65:00.0"};
    const EnergyMeter meter = EnergyMeter::open(nvidia, root, RAYMETER_FAKE_NVML);
    ASSERT_TRUE(meter.available()) << meter.unavailable();
    EXPECT_EQ(meter.domain(), "GPU board (NVML)");
    EXPECT_EQ(meter.resolution(), "counter in steps of 1 mJ");
    EnergyAccount account(channelsOf(meter));
    account.add(0.0, meter.read());
    account.add(1.0, meter.read());
    EXPECT_NEAR(account.joules(), 1.5, 1e-9);

    const EnergyMeter unknownBus =
        EnergyMeter::open({"GPU", "NVIDIA Corporation", "0000:01:00.0"}, root, RAYMETER_FAKE_NVML);
    EXPECT_EQ(unknownBus.unavailable(), "no sensor: NVML does not know the GPU at 0000:01:00.0");
    const EnergyMeter noLibrary =
        EnergyMeter::open(nvidia, root, (root_ / "libnvidia-ml.so.1").string());
    EXPECT_EQ(noLibrary.unavailable().rfind("no sensor: NVML (", 0), 0u);
}

// This machine's own sensors, where it has none (a container, a virtual machine).
TEST_F(EnergyMeterTest, NoSensorSaysSo) {
    fs::create_directories(root_ / "sys/class");
    const EnergyMeter processor = EnergyMeter::open(cpu, root);
    EXPECT_EQ(processor.unavailable().rfind("no sensor: no RAPL zone", 0), 0u);
    const EnergyMeter gpu = EnergyMeter::open({"GPU", "Some vendor", ""}, root);
    EXPECT_EQ(gpu.unavailable().rfind("no sensor: no hwmon", 0), 0u);
    const EnergyMeter other = EnergyMeter::open({"ACCELERATOR", "Some vendor", ""}, root);
    EXPECT_EQ(other.unavailable(), "no sensor: none is known for a device of type ACCELERATOR");
    if (!fs::exists("/sys/class/powercap")) {
        EXPECT_EQ(EnergyMeter::open(cpu, "/").unavailable().rfind("no sensor: ", 0), 0u);
    }
}

} // namespace
} // namespace raymeter
