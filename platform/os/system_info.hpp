#pragma once

#include <string>

namespace raymeter {

// What a result file records about the machine it was measured on. Every field is read
// without privileges; one that cannot be read is empty.
struct SystemInfo {
    std::string operatingSystem; // PRETTY_NAME of /etc/os-release, e.g. "Debian GNU/Linux 12"
    std::string kernel;          // uname: system name and release, e.g. "Linux 6.1.0-18-amd64"
    std::string machine;         // uname: hardware name, e.g. "x86_64"
    std::string processor;       // the first "model name" of /proc/cpuinfo
    std::string openclIcd;       // the ICD loader's name and version, where it tells them
    std::string qtVersion;       // the Qt library the program runs with

    // The operating system's facts; the loader's and Qt's versions are left to the layers that
    // use those libraries.
    static SystemInfo collect();
};

} // namespace raymeter
