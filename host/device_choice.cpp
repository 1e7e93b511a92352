/*
 * Builds a DeviceCatalog and returns one entry from it, the default or the one the selector picks;
 * when none can be chosen, it writes a message to err and sets status to kExitFailure or
 * kExitUsage.
 */
#include "device_choice.hpp"

#include "command_line.hpp"
#include "device_catalog.hpp"
#include "devices_command.hpp"

#include <ostream>

namespace raymeter {

std::optional<DeviceChoice> DeviceChoice::resolve(const std::string& selector, std::ostream& err,
                                                  int& status) {
    DeviceCatalog catalog;
    if (catalog.empty()) {
        err << "raymeter: " << kNoDeviceMessage << "\n";
        status = kExitFailure;
        return std::nullopt;
    }
    std::size_t index = 0;
    if (selector.empty()) {
        index = *catalog.defaultIndex();
    } else {
        try {
            // A selector that names no device throws DeviceSelectionError, which is reported as a
            // usage error.
            index = catalog.select(selector);
        } catch (const DeviceSelectionError& e) {
            err << "raymeter: " << e.what() << "\n";
            status = kExitUsage;
            return std::nullopt;
        }
    }
    status = kExitSuccess;
    // Device and info come from the same index of the catalog's two lists, so they describe the
    // same device.
    return DeviceChoice{catalog.devices()[index], catalog.infos()[index]};
}

} // namespace raymeter
