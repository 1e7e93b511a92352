#pragma once

#include "cli/command_options.hpp"
#include "cli/option_row.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace raymeter {

// The stores of the option rows: each checks one value from the command line and keeps it in
// the settings of the command being parsed (the invocation's alternative `Settings`), or says
// what is wrong with it, to follow "invalid --name 'value': ".
class OptionValues {
  public:
    using Reason = std::optional<std::string>;

    template <typename Settings, auto Field, bool Value = true>
    static Reason flag(Invocation& invocation, std::string_view) {
        std::get<Settings>(invocation).*Field = Value;
        return std::nullopt;
    }

    template <typename Settings, auto Field>
    static Reason fileName(Invocation& invocation, std::string_view value) {
        return OptionRow::storeFileName(std::get<Settings>(invocation).*Field, value);
    }

    // A percentage for --fail-if-slower: a plain decimal from 0 up to (not including) 100.
    template <typename Settings>
    static Reason percent(Invocation& invocation, std::string_view value) {
        const auto number = percentOf(value);
        if (!number) {
            return "expected a percentage from 0 up to (not including) 100";
        }
        std::get<Settings>(invocation).failIfSlower = *number;
        return std::nullopt;
    }

    static Reason windowDevice(Invocation& invocation, std::string_view value);
    static Reason devicesJson(Invocation& invocation, std::string_view value);
    static Reason time(Invocation& invocation, std::string_view value);
    static Reason rays(Invocation& invocation, std::string_view value);
    static Reason size(Invocation& invocation, std::string_view value);
    static Reason output(Invocation& invocation, std::string_view value);
    static Reason repeat(Invocation& invocation, std::string_view value);
    static Reason seconds(Invocation& invocation, std::string_view value);
    static Reason historyDevice(Invocation& invocation, std::string_view value);
    static Reason last(Invocation& invocation, std::string_view value);

    // The format an output path asks for (case-insensitive extension), or None when the
    // extension is not supported.
    static OutputFormat formatOf(std::string_view path);

  private:
    static std::optional<double> percentOf(std::string_view value);
};

} // namespace raymeter
