#pragma once

#include <cstdint>
#include <string>

namespace raymeter {

// What a result file records about the machine it was measured on. Every field is read
// without privileges; one that cannot be read is empty.
struct SystemInfo {
    std::string operatingSystem; // PRETTY_NAME of /etc/os-release, e.g. "Debian GNU/Linux 12"
    std::string kernel;          // uname: system name and release, e.g. "Linux 6.1.0-18-amd64"
    std::string machine;         // uname: hardware name, e.g. "x86_64"
    std::string processor;       // the first "model name" of /proc/cpuinfo
    // From the processors' topology in /sys/devices/system/cpu/cpuN/topology: the online
    // logical processors (threads) and the distinct cores among them; 0 where unreadable.
    int cores = 0;
    int threads = 0;
    std::uint64_t memoryBytes = 0; // MemTotal of /proc/meminfo; 0 where unreadable
    // The cpufreq scaling governors of the processors, distinct ones joined by ", "
    // ("performance", "powersave, performance"); empty without cpufreq.
    std::string frequencyGovernor;
    std::string powerProfile; // /sys/firmware/acpi/platform_profile ("balanced"), or empty
    std::string openclIcd;    // the ICD loader's name and version, where it tells them
    std::string qtVersion;    // the Qt library the program runs with

    // The operating system's facts, /proc and /sys read under `root` (the file-system root;
    // tests pass a fabricated tree); the loader's and Qt's versions are left to the layers that
    // use those libraries.
    static SystemInfo collect(const std::string& root = "/");
};

} // namespace raymeter
