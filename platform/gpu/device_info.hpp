#pragma once

#include <cstdint>
#include <string>

namespace raymeter {

// What the device list shows about one OpenCL device.
struct DeviceInfo {
    int index = 0;              // position in the list printed by `raymeter devices`
    std::string type;           // "GPU", "CPU", "ACCELERATOR", "CUSTOM" or "OTHER"
    std::string name;           // CL_DEVICE_NAME, trimmed
    std::string vendor;         // CL_DEVICE_VENDOR
    std::string platformName;   // CL_PLATFORM_NAME
    std::string version;        // CL_DEVICE_VERSION
    std::string driverVersion;  // CL_DRIVER_VERSION
    std::string openclCVersion; // CL_DEVICE_OPENCL_C_VERSION
    std::uint32_t computeUnits = 0;
    std::uint64_t globalMemoryBytes = 0; // CL_DEVICE_GLOBAL_MEM_SIZE
    std::uint32_t maxClockMHz = 0;       // CL_DEVICE_MAX_CLOCK_FREQUENCY (0 if not given)
    // "dddd:bb:dd.f" where the device reports its PCI location (cl_khr_pci_bus_info or
    // cl_amd_device_attribute_query); empty otherwise.
    std::string pciBusAddress;
    // Names the same device across runs and machines' reboots: platform, vendor and name, the
    // PCI address where known, and "#n" for the n-th (from 2) identical device without one.
    std::string id;
    std::uint32_t nativeFloatWidth = 0; // CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT (0 if unknown)
    bool isDefault = false;             // the device chosen when none is named
};

} // namespace raymeter
