#pragma once

#include "cli/option_row.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raymeter {

// The options of one command: the parser walks the rows and --help lists them.
class OptionTable {
  public:
    OptionTable(std::string command, std::vector<OptionRow> rows);

    // The command's name; empty for the window (`raymeter [--device SEL]`).
    const std::string& command() const { return command_; }
    const std::vector<OptionRow>& rows() const { return rows_; }

    // The row of an option name, or nullptr.
    const OptionRow* find(std::string_view name) const;

    // Reads `--name value`, `--name=value` and flags from args[first...] into the invocation;
    // returns the first problem found, as one line without the program-name prefix.
    std::optional<std::string> parse(const std::vector<std::string>& args, std::size_t first,
                                     Invocation& invocation) const;

    // The rows as --help lists them: a heading ("--name ARG") and the help beside it in the
    // sixteenth column, or below it when the heading is wider.
    std::string help() const;

    // A value from the command line as error lines show it: quoted and escaped, so that it
    // cannot start a line of its own.
    static std::string quoted(std::string_view text);

  private:
    std::string command_;
    std::vector<OptionRow> rows_;
};

} // namespace raymeter
