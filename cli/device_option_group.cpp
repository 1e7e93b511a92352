#include "cli/device_option_group.hpp"

namespace raymeter {

std::string DeviceOptionGroup::help() {
    return "device index from 'raymeter devices', or part of a device name\n"
           "(case-insensitive; default: the default device)";
}

std::optional<std::string> DeviceOptionGroup::store(std::string& device, std::string_view value) {
    if (value.empty()) {
        return "expected a device index or part of a device name";
    }
    device = value;
    return std::nullopt;
}

} // namespace raymeter
