#pragma once

#include "cli/option_row.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace raymeter {

// The option that chooses the device a command runs on, `--device SEL`, shared by the
// commands that take it (their settings derive from this group; DeviceChoice resolves it).
struct DeviceOptionGroup {
    std::string device; // selector: index or name substring; empty for the default device

    bool operator==(const DeviceOptionGroup&) const = default;

    // What --help says of the option where it is first described.
    static std::string help();

    // Checks a selector and keeps it in `device`; returns what is wrong with it.
    static std::optional<std::string> store(std::string& device, std::string_view value);

    // The group's row for the command whose settings are the invocation's member `Settings`.
    template <auto Settings> static OptionRow row(std::string help = DeviceOptionGroup::help()) {
        return {"--device", "SEL", std::move(help),
                [](Invocation& invocation, std::string_view value) {
                    DeviceOptionGroup& group = invocation.*Settings;
                    return store(group.device, value);
                }};
    }
};

} // namespace raymeter
