/*
 * Collects a smaller set of machine facts from fixed paths. The operating system's name comes from
 * os-release, the kernel and hardware name from uname, and the processor model from /proc/cpuinfo.
 * It also records the versions of the OpenCL ICD loader and the Qt library the process runs with.
 * Each reader gives an empty string where its source is missing.
 */
#include "system_info.hpp"

#include "opencl.hpp"

#include <QtGlobal>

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

// The ocl-icd loader answers this query through an extension function; other loaders do not
// have it.
std::string icdLoader() {
    using LoaderInfo = cl_int (*)(cl_uint, size_t, void*, size_t*);
    constexpr cl_uint kVersion = 2;
    constexpr cl_uint kName = 3;
    // The loader's own query is reached only through the 1.1 lookup, deprecated in 1.2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const auto query =
        reinterpret_cast<LoaderInfo>(clGetExtensionFunctionAddress("clGetICDLoaderInfoOCLICD"));
#pragma GCC diagnostic pop
    // A loader without the extension gives a null address, which leaves the field empty.
    if (!query) {
        return {};
    }
    const auto text = [query](cl_uint what) -> std::string {
        char buffer[256] = {};
        // The query is offered one byte less than the zeroed buffer, so the text always stays
        // terminated.
        if (query(what, sizeof buffer - 1, buffer, nullptr) != CL_SUCCESS) {
            return {};
        }
        return buffer;
    };
    const std::string name = text(kName);
    const std::string version = text(kVersion);
    // Name and version are joined by a space when both are known. Otherwise whichever one is
    // present is returned, or an empty string.
    return name.empty() ? version : version.empty() ? name : name + " " + version;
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
    info.openclIcd = icdLoader();
    // qVersion gives the Qt version at run time, which can differ from the one the program was
    // compiled against.
    info.qtVersion = qVersion();
    return info;
}

} // namespace raymeter
