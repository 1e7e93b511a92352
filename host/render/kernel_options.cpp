#include "kernel_options.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace raymeter {

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

bool KernelOptions::runsWorkItemsInLanes(const DeviceInfo& device) {
    if (device.type != "CPU") {
        return true;
    }
    return lowerCase(device.platformName).find("rusticl") != std::string::npos ||
           lowerCase(device.name).starts_with("llvmpipe");
}

std::string KernelOptions::forDevice(const DeviceInfo& device) {
    if (runsWorkItemsInLanes(device)) {
        return kGpuShape;
    }
    return device.nativeFloatWidth >= 16 ? kCpuShape16 : kCpuShape;
}

} // namespace raymeter
