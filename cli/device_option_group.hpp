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
    // The selector that names every device (bench and validate run them in turn, --together
    // shares each frame among them).
    static constexpr std::string_view kAllDevices = "all";

    std::string device; // selector: index or name substring; empty for the default device
    // `--together SEL,SEL,...`: the devices that share each frame; empty when not given.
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

    // The option that has several devices work together on every frame, and its former name,
    // still accepted so that scripts keep working.
    static constexpr std::string_view kTogether = "--together";
    static constexpr std::string_view kTogetherFormer = "--devices";

    // What --help says of `--together`.
    static std::string togetherHelp();

    // Checks a comma-separated list of selectors, or "all", and keeps it in `devices`;
    // returns what is wrong with it (an empty item, a selector given twice).
    static std::optional<std::string> storeList(std::vector<std::string>& devices,
                                                std::string_view value);

    // The problem when a command is given both `--device` and `--together`, or nullopt.
    std::optional<std::string> exclusive() const;

    // The rows of `--together` and of its former name `--devices`, in that order.
    template <typename Settings>
    static OptionRow togetherRow(std::string help = DeviceOptionGroup::togetherHelp()) {
        return {std::string(kTogether), "SEL,...", std::move(help), &storeTogether<Settings>};
    }
    template <typename Settings> static OptionRow togetherFormerRow() {
        return {std::string(kTogetherFormer), "SEL,...",
                "the former name of " + std::string(kTogether) + ", still accepted",
                &storeTogether<Settings>, std::string(kTogether)};
    }

  private:
    template <typename Settings>
    static std::optional<std::string> storeTogether(Invocation& invocation,
                                                    std::string_view value) {
        DeviceOptionGroup& group = std::get<Settings>(invocation);
        return storeList(group.devices, value);
    }
};

} // namespace raymeter
