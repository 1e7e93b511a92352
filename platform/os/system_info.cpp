#include "platform/os/system_info.hpp"

#include <fstream>
#include <string_view>

#include <sys/utsname.h>

namespace raymeter {

namespace {

std::string unquoted(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string osRelease() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                return unquoted(line.substr(12));
            }
        }
    }
    return {};
}

std::string processorModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // "model name" on x86, "Model" or "Processor" on some ARM kernels.
        for (std::string_view key : {"model name", "Model", "Processor"}) {
            if (line.rfind(key, 0) == 0) {
                const auto colon = line.find(':');
                if (colon != std::string::npos &&
                    line.find_first_not_of(" \t", key.size()) == colon) {
                    const auto start = line.find_first_not_of(" \t", colon + 1);
                    return start == std::string::npos ? std::string() : line.substr(start);
                }
            }
        }
    }
    return {};
}

} // namespace

SystemInfo SystemInfo::collect() {
    SystemInfo info;
    info.operatingSystem = osRelease();
    struct utsname names {};
    if (::uname(&names) == 0) {
        info.kernel = std::string(names.sysname) + " " + names.release;
        info.machine = names.machine;
    }
    info.processor = processorModel();
    return info;
}

} // namespace raymeter
