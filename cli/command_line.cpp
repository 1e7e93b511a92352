/*
 * Reads `raymeter`'s arguments and runs the result. parse settles the help, --version and the
 * window's options itself, finds the command's registry row by the first word, and lets that row's
 * grammar read the rest. run prints the help or the version directly. For any other invocation it
 * first configures the frame watchdog, the system root and the energy meter, then calls the run
 * function of the row that matches the invocation's alternative.
 */
#include "cli/command_line.hpp"

#include "build_config.hpp"
#include "cli/help_text.hpp"
#include "cli/library_messages.hpp"
#include "cli/option_values.hpp"
#include "platform/gpu/frame_watchdog.hpp"
#include "platform/os/energy_meter.hpp"
#include "platform/os/system_root.hpp"

#include <algorithm>
#include <stdexcept>

namespace raymeter {

namespace {

const std::string kTryHelp(UsageError::kHint);

bool isHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

// Used from index 1, so a -h or --help anywhere after the command word wins over everything else,
// even an invalid option; "bench --bogus --help" prints bench's help.
bool helpRequested(const std::vector<std::string>& args, std::size_t first) {
    return std::any_of(args.begin() + std::ptrdiff_t(first), args.end(),
                       [](const std::string& a) { return isHelp(a); });
}

// The window's options come without a command.
bool isWindowOption(std::string_view arg) {
    // Only these can start the window without a command; any other leading option is reported as
    // unknown.
    return arg == "--device" || arg.starts_with("--device=");
}

std::variant<Invocation, UsageError> unknown(std::string_view word) {
    // An empty word is reported as an unknown command.
    if (!word.empty() && word[0] == '-') {
        return UsageError{"unknown option " + OptionTable::quoted(word) + kTryHelp};
    }
    return UsageError{"unknown command " + OptionTable::quoted(word) + kTryHelp};
}

} // namespace

// Copies each row's table in the registry's order.
std::vector<OptionTable> CommandLine::optionTables() {
    std::vector<OptionTable> tables;
    for (const CommandRegistry::Row& row : CommandRegistry::rows()) {
        tables.push_back(row.options);
    }
    return tables;
}

std::variant<Invocation, UsageError> CommandLine::parse(const std::vector<std::string>& args) {
    if (args.empty()) {
        return Invocation(WindowOptions{});
    }
    const std::string_view word = args[0];
    if (isHelp(word)) {
        return Invocation(HelpOptions{});
    }
    if (word == "help") {
        // The help grammar reads its words itself, so it gets an empty table. The command it names
        // is then looked up here and, if missing, reported as unknown.
        auto parsed = CommandGrammar::help(args, OptionTable("help", {}));
        const auto* help = std::get_if<Invocation>(&parsed);
        if (help != nullptr) {
            const std::string& command = std::get<HelpOptions>(*help).command;
            if (!command.empty() && CommandRegistry::find(command) == nullptr) {
                return unknown(command);
            }
        }
        return parsed;
    }
    if (word == "--version") {
        return CommandGrammar::version(args, OptionTable("--version", {}));
    }
    // A window option is looked up as the window row's empty name. A literal empty first argument
    // would also find that row, so the second test reports it as unknown.
    const CommandRegistry::Row* row =
        CommandRegistry::find(isWindowOption(word) ? std::string_view() : word);
    if (row == nullptr || (row->name.empty() && !isWindowOption(word))) {
        return unknown(word);
    }
    if (helpRequested(args, 1)) {
        // For the window the row's name is "", so run prints the overview.
        return Invocation(HelpOptions{row->name});
    }
    return row->parse(args, row->options);
}

std::variant<Invocation, UsageError> CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return parse(args);
}

int CommandLine::run(const Invocation& invocation, const CommandContext& context) {
    if (const auto* help = std::get_if<HelpOptions>(&invocation)) {
        const CommandRegistry::Row* row = CommandRegistry::find(help->command);
        // An empty or unregistered command prints the overview.
        context.out << (help->command.empty() || row == nullptr ? usage()
                                                                : HelpText::command(*row));
        return kExitSuccess;
    }
    if (std::holds_alternative<VersionOptions>(invocation)) {
        context.out << "raymeter " << kVersion << '\n';
        return kExitSuccess;
    }
    // A frame that never finishes ends the command (RAYMETER_FRAME_TIMEOUT sets the limit).
    FrameWatchdog::configure();
    // Where /proc and /sys are read and which NVML library is loaded (RAYMETER_SYSFS_ROOT and
    // RAYMETER_NVML_LIBRARY, test seams).
    SystemRoot::configure();
    EnergyMeter::configure();
    // Help and version have no row and are handled above; any other invocation without a row is a
    // programming error.
    const CommandRegistry::Row* row = CommandRegistry::rowOf(invocation);
    if (row == nullptr) {
        throw std::logic_error("no command for the invocation");
    }
    if (!std::holds_alternative<WindowOptions>(invocation)) {
        // Every command except the window gets this routing.
        LibraryMessages::routeToOwnLines();
    }
    return row->run(invocation, context);
}

std::string CommandLine::usage() {
    return HelpText::overview();
}

OutputFormat CommandLine::formatOf(std::string_view path) {
    return OptionValues::formatOf(path);
}

} // namespace raymeter
