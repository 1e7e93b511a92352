#pragma once

#include "device_info.hpp"
#include "opencl.hpp"

#include <iosfwd>
#include <optional>
#include <string>

namespace raymeter {

// The device a command runs on: the default one, or the one a `--device` selector names.
class DeviceChoice {
  public:
    cl::Device device;
    DeviceInfo info;

    // Resolves the selector (empty: the default device). On failure says why on `err` and
    // sets `status`: 1 when the machine has no OpenCL device, 2 when the selector names none.
    static std::optional<DeviceChoice> resolve(const std::string& selector, std::ostream& err,
                                               int& status);
};

} // namespace raymeter
