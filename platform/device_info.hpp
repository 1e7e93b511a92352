#pragma once

#include <cstdint>
#include <string>

namespace raymeter {

// What the device list shows about one OpenCL device.
struct DeviceInfo {
    int index = 0;             // position in the list printed by `raymeter devices`
    std::string type;          // "GPU", "CPU", "ACCELERATOR", "CUSTOM" or "OTHER"
    std::string name;          // CL_DEVICE_NAME, trimmed
    std::string vendor;        // CL_DEVICE_VENDOR
    std::string platformName;  // CL_PLATFORM_NAME
    std::string version;       // CL_DEVICE_VERSION
    std::string driverVersion; // CL_DRIVER_VERSION
    std::uint32_t computeUnits = 0;
    std::uint32_t nativeFloatWidth = 0; // CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT (0 if unknown)
    bool isDefault = false;             // the device chosen when none is named
};

} // namespace raymeter
