#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace raymeter {

struct Invocation;

// One option of a command, as the parser reads it and --help describes it. The man page and
// the shells' completions are checked against these rows (tests/cli/option_lists_test.cpp).
struct OptionRow {
    // Checks the value (empty for a flag) and keeps it in the invocation; returns what is
    // wrong with the value, to follow "invalid --name 'value': ".
    using Store = std::optional<std::string> (*)(Invocation& invocation, std::string_view value);

    OptionRow(std::string optionName, std::string argumentName, std::string helpText,
              Store storeValue, std::string formerNameOf = {})
        : name(std::move(optionName)), argument(std::move(argumentName)), help(std::move(helpText)),
          store(storeValue), aliasOf(std::move(formerNameOf)) {}

    std::string name;     // "--time"
    std::string argument; // the value's name in --help ("T", "FILE"); empty for a flag
    // What --help says, its lines split by '\n'. Empty: described together with the next row,
    // whose heading then names both ("--kernel-options "OPTS", --kernel-source FILE").
    std::string help;
    Store store = nullptr;
    // Set on an option's former name, kept working for scripts: the option this row is another
    // name of. The parser takes both names as one option (given once, not once each); --help
    // names it in that option's heading ("--together SEL,..., --devices").
    std::string aliasOf;

    bool takesValue() const { return !argument.empty(); }

    // The check of a value that names a file: it is not empty.
    static std::optional<std::string> storeFileName(std::string& file, std::string_view value) {
        if (value.empty()) {
            return "expected a file name";
        }
        file = value;
        return std::nullopt;
    }
};

} // namespace raymeter
