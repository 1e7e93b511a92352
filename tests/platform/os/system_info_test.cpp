// The machine's facts from a fabricated /proc and /sys.
#include "platform/os/system_info.hpp"
#include "tests/platform/os/fabricated_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace raymeter {
namespace {

namespace fs = std::filesystem;

TEST(SystemInfo, ReadsTheFactsOfAFabricatedTree) {
    const fs::path root =
        fs::temp_directory_path() / ("raymeter-system-" + std::to_string(std::random_device{}()));
    write(root / "proc/cpuinfo", "processor\t: 0\nmodel name\t: AMD EPYC 7B13\n\n"
                                 "processor\t: 1\nmodel name\t: AMD EPYC 7B13\n");
    write(root / "proc/meminfo", "MemTotal:       16318252 kB\nMemFree:         1000 kB\n");
    // Two cores of two threads each, and a fifth processor that is offline.
    const fs::path cpus = root / "sys/devices/system/cpu";
    const int core[] = {0, 1, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        const fs::path cpu = cpus / ("cpu" + std::to_string(i));
        write(cpu / "topology/physical_package_id", "0\n");
        write(cpu / "topology/core_id", std::to_string(core[i]) + "\n");
        write(cpu / "cpufreq/scaling_governor", i == 3 ? "performance\n" : "powersave\n");
        if (i > 0) {
            write(cpu / "online", i == 4 ? "0\n" : "1\n");
        }
    }
    write(cpus / "cpufreq/policy0/scaling_governor", "schedutil\n"); // not a processor
    write(root / "sys/firmware/acpi/platform_profile", "balanced\n");

    SystemInfo info = SystemInfo::collect(root.string());
    EXPECT_EQ(info.processor, "AMD EPYC 7B13");
    EXPECT_EQ(info.threads, 4);
    EXPECT_EQ(info.cores, 2);
    EXPECT_EQ(info.memoryBytes, 16318252ull * 1024);
    EXPECT_EQ(info.frequencyGovernor, "powersave, performance");
    EXPECT_EQ(info.powerProfile, "balanced");

    // What cannot be read stays empty: a processor without topology makes no count at all,
    // memory in an unknown unit is no figure.
    fs::remove_all(cpus / "cpu2/topology");
    write(root / "proc/meminfo", "MemTotal:       16318252 MB\n");
    fs::remove_all(root / "sys/firmware");
    info = SystemInfo::collect(root.string());
    EXPECT_EQ(info.threads, 0);
    EXPECT_EQ(info.cores, 0);
    EXPECT_EQ(info.memoryBytes, 0u);
    EXPECT_EQ(info.powerProfile, "");

    info = SystemInfo::collect((root / "missing").string());
    EXPECT_EQ(info.processor, "");
    EXPECT_EQ(info.frequencyGovernor, "");
    fs::remove_all(root);
}

} // namespace
} // namespace raymeter
