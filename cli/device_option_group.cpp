/*
 * Checks the text of `--device` and `--together` and stores it in a DeviceOptionGroup. Each store
 * function returns what is wrong, or nullopt after writing its field. exclusive() judges the group
 * once both options may have been stored.
 */
#include "cli/device_option_group.hpp"

#include "cli/option_table.hpp"

#include <algorithm>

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

std::string DeviceOptionGroup::togetherHelp() {
    return "render with these devices at once, each a band of every frame\n"
           "(selectors as for --device, separated by commas, or 'all')";
}

std::optional<std::string> DeviceOptionGroup::storeList(std::vector<std::string>& devices,
                                                        std::string_view value) {
    std::vector<std::string> selectors;
    // Splits on commas: "0,gpu" yields "0" and "gpu", while "0,,1", ",0" or "0," yields an empty
    // item and is refused. On the last item, comma is npos, which as a length takes the rest of
    // the value.
    for (std::size_t start = 0;;) {
        const std::size_t comma = value.find(',', start);
        const std::string_view item =
            value.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (item.empty()) {
            return "expected device selectors separated by commas, without an empty one";
        }
        // Compares text only; two different selectors that name one device are caught later by
        // DeviceChoice::resolveList.
        if (std::find(selectors.begin(), selectors.end(), item) != selectors.end()) {
            return "device " + OptionTable::quoted(item) + " given more than once";
        }
        selectors.emplace_back(item);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (selectors.size() > 1 &&
        std::find(selectors.begin(), selectors.end(), kAllDevices) != selectors.end()) {
        return OptionTable::quoted(kAllDevices) + " stands alone, without other devices";
    }
    // The field is written only when the whole list passes, so a refused value leaves the earlier
    // setting in place.
    devices = std::move(selectors);
    return std::nullopt;
}

std::optional<std::string> DeviceOptionGroup::exclusive() const {
    // Both fields are non-empty only when both kinds of option were given, since store refuses an
    // empty value and storeList never keeps an empty list.
    if (!device.empty() && !devices.empty()) {
        return "options '--device' and '" + std::string(kTogether) + "' (or '" +
               std::string(kTogetherFormer) + "') exclude each other";
    }
    return std::nullopt;
}

} // namespace raymeter
