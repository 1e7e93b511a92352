#pragma once

#include "cli/option_row.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace raymeter {

// The option that chooses the device a command runs on, `--device SEL`, shared by the
// commands that take it (their settings derive from this group; DeviceChoice resolves it).
struct DeviceOptionGroup {
    // The selector that names every device (bench and validate run them in turn, --devices
    // shares each frame among them).
    static constexpr std::string_view kAllDevices = "all";

    std::string device; // selector: index or name substring; empty for the default device
    // `--devices SEL,SEL,...`: the devices that share each frame; empty when not given.
    std::vector<std::string> devices;

    bool operator==(const DeviceOptionGroup&) const = default;

    // What --help says of the option where it is first described.
    static std::string help();

    // Checks a selector and keeps it in `device`; returns what is wrong with it.
    static std::optional<std::string> store(std::string& device, std::string_view value);

    // The group's row for the command whose settings are the invocation's alternative
    // `Settings`.
    template <typename Settings>
    static OptionRow row(std::string help = DeviceOptionGroup::help()) {
        return {"--device", "SEL", std::move(help),
                [](Invocation& invocation, std::string_view value) {
                    DeviceOptionGroup& group = std::get<Settings>(invocation);
                    return store(group.device, value);
                }};
    }

    // What --help says of `--devices`.
    static std::string devicesHelp();

    // Checks a comma-separated list of selectors, or "all", and keeps it in `devices`;
    // returns what is wrong with it (an empty item, a selector given twice).
    static std::optional<std::string> storeList(std::vector<std::string>& devices,
                                                std::string_view value);

    // The problem when a command is given both `--device` and `--devices`, or nullopt.
    std::optional<std::string> exclusive() const;

    template <typename Settings>
    static OptionRow devicesRow(std::string help = DeviceOptionGroup::devicesHelp()) {
        return {"--devices", "SEL,...", std::move(help),
                [](Invocation& invocation, std::string_view value) {
                    DeviceOptionGroup& group = std::get<Settings>(invocation);
                    return storeList(group.devices, value);
                }};
    }
};

} // namespace raymeter
