#pragma once

#include "platform/gpu/device_info.hpp"
#include "platform/gpu/opencl.hpp"

#include <string>
#include <vector>

namespace raymeter {

// The device a command runs on: the default one, or the one a `--device` selector names.
class DeviceChoice {
  public:
    cl::Device device;
    DeviceInfo info;

    // Resolves the selector (empty: the default device). Throws Failure with status 1 when
    // the machine has no OpenCL device, 2 when the selector names none.
    static DeviceChoice resolve(const std::string& selector);

    // The devices a `--together` list names, in its order; {"all"}: every device. Throws
    // Failure with status 1 when the machine has no OpenCL device, 2 when a selector names none
    // or two selectors name the same device.
    static std::vector<DeviceChoice> resolveList(const std::vector<std::string>& selectors);

    // Every device, in the list's order. Throws Failure with status 1 when there is none.
    static std::vector<DeviceChoice> all();

    // The line that names the device a command runs on, "device: NAME (PLATFORM, VERSION)",
    // with the driver's control characters escaped for the terminal.
    static std::string heading(const DeviceInfo& info);
};

} // namespace raymeter
