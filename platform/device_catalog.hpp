#pragma once

#include "device_info.hpp"
#include "opencl.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace raymeter {

// Thrown by DeviceCatalog::select when the selector names no device.
class DeviceSelectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every OpenCL device on the machine, in a stable order (platforms as the ICD loader lists
// them, devices in each platform's order). A machine without an ICD or platform has none.
class DeviceCatalog {
  public:
    // Enumerates the devices. Never throws: a loader that finds no platform gives an empty list.
    DeviceCatalog();

    const std::vector<DeviceInfo>& infos() const { return infos_; }
    const std::vector<cl::Device>& devices() const { return devices_; }
    bool empty() const { return devices_.empty(); }

    // Index of the default device: the first GPU, else the first device of any type.
    std::optional<std::size_t> defaultIndex() const;

    // Index of the device a user selector names: a decimal index from the list, or a
    // case-insensitive substring of the device name (the first match). Throws
    // DeviceSelectionError with a message that says what was asked and what exists.
    std::size_t select(std::string_view selector) const;

    // The stable id of a device (DeviceInfo::id); `occurrence` counts identical devices
    // without a PCI address, from 1.
    static std::string stableId(const DeviceInfo& info, int occurrence);

  private:
    std::vector<cl::Device> devices_;
    std::vector<DeviceInfo> infos_;
};

} // namespace raymeter
