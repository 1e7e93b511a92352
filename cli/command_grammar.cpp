/*
 * Turns one command's argument words into an Invocation holding its settings, or into a UsageError
 * whose message ends with the shared help hint. Every successful path ends in withOptions, which
 * hands the words from a start index to the command's OptionTable to fill the settings. A command
 * with words that are not options picks those out first: compare's two files, report's runs and
 * `history remove RUN`. After the table has parsed, render, bench and report check the rules that
 * join several options. `args[0]` is the command's name, except for the window, which has none.
 */
#include "cli/command_grammar.hpp"

namespace raymeter {

namespace {

// Appended to every usage message built here, so each error ends by pointing at the help.
const std::string kTryHelp(UsageError::kHint);

} // namespace

CommandGrammar::Parsed CommandGrammar::withOptions(Invocation invocation,
                                                   const std::vector<std::string>& args,
                                                   std::size_t first, const OptionTable& table) {
    // An engaged optional from the table is its problem message and becomes the error as it
    // stands; otherwise the invocation it filled in place is returned.
    if (auto problem = table.parse(args, first, invocation)) {
        return UsageError{*problem};
    }
    return invocation;
}

CommandGrammar::Parsed CommandGrammar::window(const std::vector<std::string>& args,
                                              const OptionTable& table) {
    // Starts at index 0 because the window has no command word: `args[0]` is already an option
    // such as "--device".
    return withOptions(WindowOptions{}, args, 0, table);
}

CommandGrammar::Parsed CommandGrammar::help(const std::vector<std::string>& args,
                                            const OptionTable&) {
    // "help" alone asks for the overview and "help bench" for bench's help. For "help bench x",
    // the message names x as the word after bench.
    if (args.size() < 2) {
        return Invocation(HelpOptions{});
    }
    if (args.size() > 2) {
        return UsageError{"'help' takes one command, got " + OptionTable::quoted(args[2]) +
                          " after " + OptionTable::quoted(args[1]) + kTryHelp};
    }
    return Invocation(HelpOptions{args[1]}); // CommandLine checks that the command exists
}

CommandGrammar::Parsed CommandGrammar::version(const std::vector<std::string>& args,
                                               const OptionTable&) {
    // Any word after "--version" is an error, and the message names the first such word.
    if (args.size() > 1) {
        return UsageError{"'--version' takes no arguments, got " + OptionTable::quoted(args[1]) +
                          kTryHelp};
    }
    return Invocation(VersionOptions{});
}

CommandGrammar::Parsed CommandGrammar::doctor(const std::vector<std::string>& args,
                                              const OptionTable&) {
    if (args.size() > 1) {
        // Quotes `args[0]` so the message names the command as the user typed it.
        return UsageError{OptionTable::quoted(args[0]) + " takes no arguments, got " +
                          OptionTable::quoted(args[1]) + kTryHelp};
    }
    return Invocation(DoctorOptions{});
}

CommandGrammar::Parsed CommandGrammar::render(const std::vector<std::string>& args,
                                              const OptionTable& table) {
    auto parsed = optionsOnly<RenderOptions>(args, table);
    if (const auto* invocation = std::get_if<Invocation>(&parsed)) {
        // The exclusive() rule of the option groups is checked only once the table parse has
        // succeeded; a table error is returned unchanged by the last line.
        if (auto problem = std::get<RenderOptions>(*invocation).exclusive()) {
            return UsageError{*problem + kTryHelp};
        }
    }
    return parsed;
}

CommandGrammar::Parsed CommandGrammar::bench(const std::vector<std::string>& args,
                                             const OptionTable& table) {
    auto parsed = optionsOnly<BenchOptions>(args, table);
    if (const auto* invocation = std::get_if<Invocation>(&parsed)) {
        const auto& options = std::get<BenchOptions>(*invocation);
        // The bench rules are checked in this order, and the first one broken is the one reported.
        if (options.failIfSlower && options.compare.empty()) {
            return UsageError{"option '--fail-if-slower' needs '--compare BASELINE.json'" +
                              kTryHelp};
        }
        if (options.quiet && options.progress) {
            return UsageError{"options '--quiet' and '--progress' exclude each other" + kTryHelp};
        }
        if (auto problem = options.exclusive()) {
            return UsageError{*problem + kTryHelp};
        }
        // A device list with exactly one entry is refused unless that entry is kAllDevices. An
        // empty list passes this check.
        if (options.devices.size() == 1 &&
            options.devices.front() != DeviceOptionGroup::kAllDevices) {
            return UsageError{"option '" + std::string(DeviceOptionGroup::kTogether) +
                              "' needs two or more devices, or '" +
                              std::string(DeviceOptionGroup::kAllDevices) + "'" + kTryHelp};
        }
    }
    return parsed;
}

CommandGrammar::Parsed CommandGrammar::compare(const std::vector<std::string>& args,
                                               const OptionTable& table) {
    CompareOptions options;
    // The two files come first, then the options.
    std::vector<std::string> files;
    // The loop takes at most two words from index 1 and stops at the first word starting with
    // "--", which is left at `i`. For "compare a.json b.json --fail-if-slower 5", the files are
    // a.json and b.json and `i` ends at 3. For "compare a.json --fail-if-slower 5 b.json", only
    // one file is found, so the call fails.
    std::size_t i = 1;
    for (; i < args.size() && files.size() < 2; ++i) {
        if (args[i].starts_with("--")) {
            break;
        }
        files.push_back(args[i]);
    }
    if (files.size() < 2) {
        return UsageError{"'compare' needs two result files: BASELINE.json CURRENT.json" +
                          kTryHelp};
    }
    for (const std::string& file : files) {
        // An empty argument does not start with "--", so the loop counts it as a file; it is
        // refused here.
        if (file.empty()) {
            return UsageError{"'compare' needs two result files, got an empty name" + kTryHelp};
        }
    }
    options.baseline = files[0];
    options.current = files[1];
    return withOptions(Invocation(std::move(options)), args, i, table);
}

CommandGrammar::Parsed CommandGrammar::history(const std::vector<std::string>& args,
                                               const OptionTable& table) {
    if (args.size() > 1 && args[1] == "remove") {
        // `history remove` must be exactly three words, so no options can follow it. The run name
        // is stored without any check.
        if (args.size() != 3 || args[2].empty()) {
            return UsageError{"'history remove' needs one run: an id from 'raymeter history', "
                              "or last, last~1, ..." +
                              kTryHelp};
        }
        HistoryOptions options;
        options.remove = args[2];
        return Invocation(std::move(options));
    }
    return optionsOnly<HistoryOptions>(args, table);
}

CommandGrammar::Parsed CommandGrammar::report(const std::vector<std::string>& args,
                                              const OptionTable& table) {
    // The runs may come before, between or after the options.
    std::vector<std::string> runs;
    // `args[0]` is kept first so that optionsOnly, which starts at index 1, still skips the
    // command's name.
    std::vector<std::string> optionArgs{args[0]};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Every word not starting with "-", and "-" itself, is a run.
        if (!arg.starts_with("-") || arg == "-") {
            if (arg.empty()) {
                return UsageError{"'report' got an empty result file name" + kTryHelp};
            }
            runs.push_back(arg);
            continue;
        }
        optionArgs.push_back(arg);
        const OptionRow* row = table.find(arg);
        // The word after an option that takes a value goes with that option, so in "--csv out.csv"
        // out.csv is not taken for a run. With no word left, the option is passed on alone. An
        // unknown option is also passed on, and the table then reports it.
        if (row != nullptr && row->takesValue() && i + 1 < args.size()) {
            optionArgs.push_back(args[++i]);
        }
    }
    auto parsed = optionsOnly<ReportOptions>(optionArgs, table);
    auto* invocation = std::get_if<Invocation>(&parsed);
    if (invocation == nullptr) {
        // An error from the options comes before the check for runs.
        return parsed;
    }
    auto& options = std::get<ReportOptions>(*invocation);
    // The runs are attached only after parsing, because the table never sees them.
    options.runs = std::move(runs);
    if (options.runs.empty()) {
        return UsageError{"'report' needs at least one result file, folder or history id" +
                          kTryHelp};
    }
    // The dependency of --timeline on --csv can only be checked after every option has been read.
    if (options.timeline && options.csv.empty()) {
        return UsageError{"option '--timeline' needs '--csv FILE'" + kTryHelp};
    }
    return parsed;
}

} // namespace raymeter
