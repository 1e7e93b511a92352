#pragma once

#include "platform/gpu/device_info.hpp"
#include "platform/gpu/opencl.hpp"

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
    // Names of the platforms that offer no usable device (Mesa's Clover without a supported
    // GPU, rusticl without RUSTICL_ENABLE): listed, never chosen.
    const std::vector<std::string>& emptyPlatforms() const { return emptyPlatforms_; }
    bool empty() const { return devices_.empty(); }

    // A platform that listed no device, or the loader's own failure (empty platform name),
    // with the OpenCL error.
    struct PlatformFailure {
        std::string platform;
        std::string error;
        bool isPocl() const;
    };
    const std::vector<PlatformFailure>& failures() const { return failures_; }
    // What failed, for a message when the list is empty: each failing platform with its error
    // and, when PoCL failed, where its cache must be writable. Empty when no platform failed
    // (none is installed). Text from the drivers, not yet escaped.
    std::string failureReport() const;
    // True when PoCL is installed but listed no device.
    bool poclFailed() const;
    // Where PoCL keeps its kernel cache, as a hint.
    static std::string poclCacheHint();

    // Index of the default device: the first GPU, else the first device that is not a
    // graphics driver's software rasterizer, else the first device. (Mesa's llvmpipe, which
    // rusticl offers when RUSTICL_ENABLE=swrast is set for any program, reports itself as a
    // CPU; it is used when named, never in place of the machine's own CPU runtime.)
    std::optional<std::size_t> defaultIndex() const;
    // Whether the device is a software rasterizer offered as an OpenCL device (llvmpipe).
    static bool isSoftwareRasterizer(const DeviceInfo& info);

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
    std::vector<PlatformFailure> failures_;
    std::vector<std::string> emptyPlatforms_;
};

} // namespace raymeter
