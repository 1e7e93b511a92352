#pragma once

#include "cli/command_options.hpp"
#include "cli/command_registry.hpp"
#include "cli/option_table.hpp"
#include "cli/usage_error.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace raymeter {

// The command line of `raymeter`: the arguments read into an Invocation by the command
// registry's grammar, and the invocation run.
//   raymeter [--device SEL]       the benchmark window
//   raymeter -h | --help          the overview
//   raymeter help [COMMAND]       the overview, or one command's help (also COMMAND --help)
//   raymeter --version            the version
//   raymeter COMMAND [ARGS]       a command of CommandRegistry
class CommandLine {
  public:
    // Parses the arguments that follow the program name.
    static std::variant<Invocation, UsageError> parse(const std::vector<std::string>& args);
    static std::variant<Invocation, UsageError> parse(int argc, const char* const* argv);

    // Runs the invocation: the help, the version or its command; returns the exit status.
    static int run(const Invocation& invocation, const CommandContext& context);

    // The overview printed by --help.
    static std::string usage();

    // The options of each command, as the parser reads them and --help lists them, in the
    // registry's order (the window's first, command "").
    static std::vector<OptionTable> optionTables();

    // The format an output path asks for (case-insensitive extension), or None when the
    // extension is not supported.
    static OutputFormat formatOf(std::string_view path);
};

} // namespace raymeter
