#pragma once

#include "platform/gpu/device_info.hpp"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace raymeter {

// What `raymeter render` and `raymeter devices` say when the machine has no OpenCL device.
inline constexpr const char* kNoDeviceMessage =
    "no OpenCL device found: install a GPU driver with OpenCL support, or PoCL "
    "(pocl-opencl-icd) for the CPU; run 'raymeter doctor' to see what is missing";

class DeviceCatalog;

// `raymeter devices`: one line per OpenCL device, the default one marked with '*'.
class DevicesCommand {
  public:
    // Prints the list, as a table (then the platforms that offer no device) or as JSON. Throws
    // Failure when there is no device (after the table, if any).
    static void run(std::ostream& out, bool json = false);

    // The fields of one device in JSON, as `devices --json` and the result file hold them:
    // index, id, type, name, vendor, platform, versions, compute units, memory, PCI address.
    static nlohmann::ordered_json describe(const DeviceInfo& info);

    // The text `devices --json` prints: {"schema_version", "devices": [...]} with each
    // device's fields and whether it is the default.
    static std::string json(const std::vector<DeviceInfo>& devices);

    // What to say when the catalog is empty: kNoDeviceMessage when no platform is installed;
    // what failed when a platform is installed but lists no device (PoCL with an unwritable
    // cache is not a missing driver).
    static std::string noDeviceMessage(const DeviceCatalog& catalog);

    // The list as printed (device strings with control characters escaped): mark, index, type,
    // name, platform, version and compute units in aligned columns, then one line per platform
    // that offers no device.
    static std::string format(const std::vector<DeviceInfo>& devices,
                              const std::vector<std::string>& emptyPlatforms = {});
};

} // namespace raymeter
