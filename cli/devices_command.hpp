#pragma once

#include "device_info.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace raymeter {

// What `raymeter render` and `raymeter devices` say when the machine has no OpenCL device.
inline constexpr const char* kNoDeviceMessage =
    "no OpenCL device found: install a GPU driver with OpenCL support, or PoCL "
    "(pocl-opencl-icd) for the CPU; run 'raymeter doctor' to see what is missing";

// `raymeter devices`: one line per OpenCL device, the default one marked with '*'.
class DevicesCommand {
  public:
    // Prints the list. Throws Failure when there is no device (after listing the platforms
    // without one, if any).
    static void run(std::ostream& out);

    // The list as printed: mark, index, type, name, platform, version and compute units in
    // aligned columns, then one line per platform that offers no device.
    static std::string format(const std::vector<DeviceInfo>& devices,
                              const std::vector<std::string>& emptyPlatforms = {});
};

} // namespace raymeter
