#pragma once

#include "cli/command_grammar.hpp"
#include "cli/command_options.hpp"
#include "cli/option_table.hpp"
#include "platform/os/failure.hpp"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace raymeter {

// What a command runs with besides its settings.
struct CommandContext {
    int argc; // the program's own arguments, for Qt's window
    char** argv;
    std::ostream& out; // the command's standard output
};

// The program's commands, one row each: what the parser reads, what --help says and what
// main runs. Adding a command is a row here, its settings in command_options.hpp and its
// option table in option_tables.cpp.
class CommandRegistry {
  public:
    using Grammar = CommandGrammar::Parsed (*)(const std::vector<std::string>& args,
                                               const OptionTable& table);
    using Run = int (*)(const Invocation& invocation, const CommandContext& context);

    struct Row {
        std::string name;     // as typed; empty for the window (`raymeter [--device SEL]`)
        std::string synopsis; // the usage after "raymeter ", its lines split by '\n'
        std::string heading;  // the overview's left column
        std::string summary;  // the overview's right column, its lines split by '\n'
        std::string purpose;  // the first line of the command's own help
        OptionTable options;
        std::string notes; // the command's help after its options; empty or whole lines
        // The exit statuses the command ends with; an empty meaning is kExitStatuses' own.
        std::vector<ExitStatusMeaning> statuses;
        std::size_t alternative; // the index of its settings in Invocation
        Grammar parse;
        Run run;
    };

    // Every command, in the order the overview lists them; the window first.
    static const std::vector<Row>& rows();

    // The row of a command name (the window's is ""), or nullptr.
    static const Row* find(std::string_view name);

    // The row whose settings the invocation holds, or nullptr (help and version).
    static const Row* rowOf(const Invocation& invocation);
};

} // namespace raymeter
