// The sensors of devices that share a run, from fabricated /sys trees and a stand-in NVML
// library: a sensor that several devices read counts once, distinct sensors add up, and a device
// without one leaves the run's energy unmeasured, named.
#include "host/bench/energy_sensors.hpp"
#include "tests/platform/os/fabricated_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace raymeter {
namespace {

namespace fs = std::filesystem;

class EnergySensorsTest : public testing::Test {
  protected:
    void SetUp() override { fs::create_directories(root_ / "sys/class"); }
    void TearDown() override { fs::remove_all(root_); }

    // A RAPL package at `microjoules`.
    void package(const std::string& microjoules) {
        const fs::path zone = root_ / "sys/class/powercap/intel-rapl:0";
        write(zone / "name", "package-0\n");
        write(zone / "max_energy_range_uj", "262143328850\n");
        write(zone / "energy_uj", microjoules + "\n");
    }
    // The hwmon chip of the GPU at PCI address 0000:03:00.0, its counter at `microjoules`.
    void gpuBoard(const std::string& microjoules) {
        const fs::path gpu = root_ / "sys/devices/pci0000:00/0000:03:00.0";
        const fs::path chip = root_ / "sys/class/hwmon/hwmon2";
        fs::create_directories(gpu);
        write(chip / "name", "amdgpu\n");
        write(chip / "energy1_input", microjoules + "\n");
        if (!fs::exists(chip / "device")) {
            fs::create_directory_symlink(gpu, chip / "device");
        }
    }

    const fs::path root_ =
        fs::temp_directory_path() / ("raymeter-sensors-" + std::to_string(std::random_device{}()));
    const std::string root = root_.string();
    const EnergySensors::Device pocl{"pthread-Xeon", {"CPU", "GenuineIntel", ""}};
    const EnergySensors::Device llvmpipe{"llvmpipe (LLVM 15.0.6, 256 bits)", {"CPU", "Mesa", ""}};
    const EnergySensors::Device radeon{"Radeon RX 7600",
                                       {"GPU", "Advanced Micro Devices, Inc.", "0000:03:00.0"}};
    const EnergySensors::Device radeonRusticl{"AMD Radeon RX 7600 (radeonsi)",
                                              {"GPU", "AMD", "0000:03:00.0"}};
};

// PoCL and llvmpipe on one processor both read its RAPL package: it is read once, so 40 J on
// the counter is 40 J of the run, not 80, and the source reads as a one-device run's.
TEST_F(EnergySensorsTest, DevicesOnOneProcessorReadItsPackageOnce) {
    package("1000000");
    EnergySensors sensors({pocl, llvmpipe}, root);
    ASSERT_TRUE(sensors.available()) << sensors.source().unavailable;
    EXPECT_EQ(sensors.sensors(), 1u);
    const BenchReport::EnergySource source = sensors.source();
    EXPECT_EQ(source.domain, "package (RAPL through powercap: intel-rapl:0 package-0)");
    EXPECT_EQ(source.resolution, "counter in steps of 1 µJ, wraps at 262143 J");
    EXPECT_EQ(source.unavailable, "");
    EXPECT_EQ(sensors.read(0.0), 0.0);
    package("41000000");
    EXPECT_NEAR(*sensors.read(1.0), 40.0, 1e-9);

    // Two OpenCL platforms on one GPU board read its hwmon chip once.
    gpuBoard("5000000");
    EnergySensors board({radeon, radeonRusticl}, root);
    ASSERT_TRUE(board.available()) << board.source().unavailable;
    EXPECT_EQ(board.sensors(), 1u);
    EXPECT_EQ(board.source().domain, "GPU board (hwmon amdgpu: energy1_input)");
    board.read(0.0);
    gpuBoard("15000000");
    EXPECT_NEAR(*board.read(1.0), 10.0, 1e-9);
}

// Two platforms on one NVIDIA GPU: NVML's GPU is read once (each reading of the stand-in
// library is 1.5 J above the one before, whoever reads it).
TEST_F(EnergySensorsTest, DevicesOnOneNvidiaGpuReadItOnce) {
    const EnergySensors::Device cuda{"NVIDIA GeForce",
                                     {"GPU", "NVIDIA Corporation", "0000:65:00.0"}};
    const EnergySensors::Device other{"NVIDIA GeForce (other platform)",
                                      {"GPU", "NVIDIA Corporation", "0000:65:00.0"}};
    EnergySensors sensors({cuda, other}, root, RAYMETER_FAKE_NVML);
    ASSERT_TRUE(sensors.available()) << sensors.source().unavailable;
    EXPECT_EQ(sensors.sensors(), 1u);
    EXPECT_EQ(sensors.source().domain, "GPU board (NVML)");
    sensors.read(0.0);
    EXPECT_NEAR(*sensors.read(1.0), 1.5, 1e-9);
}

// A processor and a GPU board: two sensors, each named with its devices, their joules summed.
TEST_F(EnergySensorsTest, DistinctSensorsAreSummed) {
    package("1000000");
    gpuBoard("5000000");
    EnergySensors sensors({pocl, radeon, llvmpipe}, root);
    ASSERT_TRUE(sensors.available()) << sensors.source().unavailable;
    EXPECT_EQ(sensors.sensors(), 2u);
    const BenchReport::EnergySource source = sensors.source();
    EXPECT_EQ(source.domain, "package (RAPL through powercap: intel-rapl:0 package-0) for "
                             "pthread-Xeon + llvmpipe (LLVM 15.0.6, 256 bits) and GPU board "
                             "(hwmon amdgpu: energy1_input) for Radeon RX 7600");
    EXPECT_EQ(source.resolution, "package: counter in steps of 1 µJ, wraps at 262143 J; GPU board: "
                                 "counter in steps of 1 µJ");
    sensors.read(0.0);
    package("41000000");   // +40 J
    gpuBoard("125000000"); // +120 J
    EXPECT_NEAR(*sensors.read(1.0), 160.0, 1e-9);
    EXPECT_FALSE(sensors.missedReadings());
}

// A device without a readable sensor leaves the run's energy unmeasured, whatever the others
// read: the reason names it (the devices that share one reason together) and keeps the meter's
// words and fix.
TEST_F(EnergySensorsTest, ADeviceWithoutASensorLeavesTheEnergyUnmeasured) {
    struct Case {
        const char* name;
        std::vector<EnergySensors::Device> devices;
        bool withPackage;
        bool withBoard;
        std::string unavailable; // its beginning
    };
    const std::vector<Case> cases = {
        {"the GPU has none",
         {pocl, radeon},
         true,
         false,
         "no sensor for Radeon RX 7600: no hwmon energy or power reading for this GPU"},
        {"the processor has none",
         {pocl, llvmpipe, radeon},
         false,
         true,
         "no sensor for pthread-Xeon and llvmpipe (LLVM 15.0.6, 256 bits): no RAPL zone in "
         "/sys/class/powercap"},
        {"no device has one",
         {pocl, radeon},
         false,
         false,
         "no sensor for pthread-Xeon: no RAPL zone in /sys/class/powercap (the processor, a "
         "virtual machine or the kernel does not offer one); also no sensor for Radeon RX 7600: "
         "no hwmon"},
        {"one device has none: the meter's own words",
         {pocl},
         false,
         true,
         "no sensor: no RAPL zone in /sys/class/powercap (the processor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "sys");
        fs::create_directories(root_ / "sys/class");
        if (c.withPackage) {
            package("1000000");
        }
        if (c.withBoard) {
            gpuBoard("5000000");
        }
        EnergySensors sensors(c.devices, root);
        EXPECT_FALSE(sensors.available());
        EXPECT_EQ(sensors.sensors(), 0u);
        EXPECT_EQ(sensors.read(0.0), std::nullopt);
        const BenchReport::EnergySource source = sensors.source();
        EXPECT_EQ(source.domain, "");
        EXPECT_EQ(source.unavailable.rfind(c.unavailable, 0), 0u) << source.unavailable;
        EXPECT_EQ(source.unavailable.find('\n'), std::string::npos);
    }

    // No permission (tests run as root: a folder where the counter should be cannot be read).
    fs::remove_all(root_ / "sys");
    fs::create_directories(root_ / "sys/class/powercap/intel-rapl:0/energy_uj");
    EnergySensors refused({pocl, llvmpipe}, root);
    const std::string why = refused.source().unavailable;
    EXPECT_EQ(why.rfind("no permission for pthread-Xeon and llvmpipe (LLVM 15.0.6, 256 bits): "
                        "/sys/class/powercap/intel-rapl:0/energy_uj cannot be read (",
                        0),
              0u)
        << why;
    EXPECT_NE(why.find("sudo chmod a+r /sys/class/powercap/*/energy_uj"), std::string::npos);
}

// Through the run's report: the summary's energy line of a shared run names the device without
// a sensor, and never gives a figure.
TEST_F(EnergySensorsTest, TheSummaryLineOfAnUnmeasuredRunNamesTheDevice) {
    package("1000000");
    EnergySensors sensors({pocl, radeon}, root);
    BenchReport::Energy energy;
    energy.source = sensors.source();
    EXPECT_FALSE(BenchReport::energyMeasured(energy));
    EXPECT_EQ(
        BenchReport::energyText(energy).rfind("not measured: no sensor for Radeon RX 7600: ", 0),
        0u)
        << BenchReport::energyText(energy);
}

} // namespace
} // namespace raymeter
