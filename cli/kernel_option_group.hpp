#pragma once

#include "cli/option_row.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace raymeter {

// The options that choose the kernel a command builds, `--kernel-options "OPTS"` and
// `--kernel-source FILE`, shared by the commands that take them (their settings derive from
// this group; KernelChoice loads what it names).
struct KernelOptionGroup {
    std::string kernelSource;                 // kernel text file; empty for the embedded one
    std::optional<std::string> kernelOptions; // build options; nullopt for the device's own

    bool operator==(const KernelOptionGroup&) const = default;

    // Checks the value of each option and keeps it in the group; returns what is wrong with it.
    static std::optional<std::string> storeOptions(KernelOptionGroup& group,
                                                   std::string_view value);
    static std::optional<std::string> storeSource(KernelOptionGroup& group, std::string_view value);

    // What --help says of each option.
    static std::vector<std::string> help();

    // The group's rows for the command whose settings are the invocation's alternative
    // `Settings`.
    template <typename Settings> static std::vector<OptionRow> rows() {
        std::vector<std::string> text = help();
        return {{"--kernel-options", "\"OPTS\"", std::move(text[0]),
                 [](Invocation& invocation, std::string_view value) {
                     return storeOptions(std::get<Settings>(invocation), value);
                 }},
                {"--kernel-source", "FILE", std::move(text[1]),
                 [](Invocation& invocation, std::string_view value) {
                     return storeSource(std::get<Settings>(invocation), value);
                 }}};
    }
};

} // namespace raymeter
