/*
 * Turns the `--device` and `--together` selectors into the OpenCL devices a command runs on, each
 * paired with its DeviceInfo. Every call builds its own DeviceCatalog and indexes its devices()
 * and infos() lists with the same index, so both halves of a DeviceChoice describe one device. A
 * selector the catalog rejects becomes a Failure with kExitUsage, and an empty catalog becomes a
 * Failure before any selector is read.
 */
#include "cli/device_choice.hpp"

#include "cli/device_option_group.hpp"
#include "cli/devices_command.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>

namespace raymeter {

DeviceChoice DeviceChoice::resolve(const std::string& selector) {
    DeviceCatalog catalog;
    if (catalog.empty()) {
        throw Failure(DevicesCommand::noDeviceMessage(catalog));
    }
    std::size_t index = 0;
    if (selector.empty()) {
        // Dereferenced only after the emptiness check above has passed.
        index = *catalog.defaultIndex();
    } else {
        try {
            index = catalog.select(selector);
        } catch (const DeviceSelectionError& e) {
            throw Failure(e.what(), kExitUsage);
        }
    }
    return DeviceChoice{catalog.devices()[index], catalog.infos()[index]};
}

std::vector<DeviceChoice> DeviceChoice::resolveList(const std::vector<std::string>& selectors) {
    // The "all" shortcut applies only when it is the sole selector; DeviceOptionGroup::storeList
    // refuses "all" beside other selectors.
    if (selectors.size() == 1 && selectors.front() == DeviceOptionGroup::kAllDevices) {
        return all();
    }
    DeviceCatalog catalog;
    if (catalog.empty()) {
        throw Failure(DevicesCommand::noDeviceMessage(catalog));
    }
    std::vector<std::size_t> chosen;
    for (const std::string& selector : selectors) {
        std::size_t index = 0;
        try {
            index = catalog.select(selector);
        } catch (const DeviceSelectionError& e) {
            throw Failure(e.what(), kExitUsage);
        }
        // Duplicates are caught by resolved index, not by text: "0,gpu" passes storeList as two
        // different strings, but fails here if "gpu" also selects device 0.
        if (std::find(chosen.begin(), chosen.end(), index) != chosen.end()) {
            throw Failure("'" + TerminalText::escape(selector) + "' names device " +
                              std::to_string(index) + " (" +
                              TerminalText::escape(catalog.infos()[index].name) +
                              "), which another selector of --together names too",
                          kExitUsage);
        }
        chosen.push_back(index);
    }
    // The choices are built only after every selector has resolved, so a failing selector leaves
    // nothing half-built.
    std::vector<DeviceChoice> choices;
    for (std::size_t index : chosen) {
        choices.push_back(DeviceChoice{catalog.devices()[index], catalog.infos()[index]});
    }
    return choices;
}

std::vector<DeviceChoice> DeviceChoice::all() {
    DeviceCatalog catalog;
    if (catalog.empty()) {
        // Unlike resolve and resolveList, this uses the fixed message and not the catalog's
        // failure report.
        throw Failure(kNoDeviceMessage);
    }
    std::vector<DeviceChoice> choices;
    for (std::size_t i = 0; i < catalog.devices().size(); ++i) {
        choices.push_back(DeviceChoice{catalog.devices()[i], catalog.infos()[i]});
    }
    return choices;
}

std::string DeviceChoice::heading(const DeviceInfo& info) {
    return "device: " + TerminalText::escape(info.name) + " (" +
           TerminalText::escape(info.platformName) + ", " + TerminalText::escape(info.version) +
           ")";
}

} // namespace raymeter
