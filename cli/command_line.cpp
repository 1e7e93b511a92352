#include "cli/command_line.hpp"

#include "host/render/kernel_options.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <system_error>

namespace raymeter {

namespace {

const std::string kHint = " (try 'raymeter --help')";

// The whole text as a decimal integer: no sign other than a leading '-', no spaces, no base
// prefix, nothing after the digits.
template <typename Int> std::optional<Int> parseInteger(std::string_view text) {
    Int value{};
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value, 10);
    if (text.empty() || ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

// The whole text as a finite 32-bit float in plain decimal or exponent notation.
std::optional<float> parseFiniteFloat(std::string_view text) {
    float value = 0.0f;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> parseSide(std::string_view text) {
    auto side = parseInteger<int>(text);
    if (!side || *side < 1 || *side > CommandLine::kMaxSide) {
        return std::nullopt;
    }
    return side;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    // A value from the command line: escaped, so that it cannot start a line of its own.
    out.append(1, '\'').append(TerminalText::escape(text)).append(1, '\'');
    return out;
}

bool isHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

// One option of a command: its name, and whether a value follows it.
struct OptionRule {
    std::string_view name;
    bool takesValue = true;
};

// Reads `--name value`, `--name=value` and value-less flags from args[first...], calling
// apply(name, value) for each; returns the first problem found.
template <typename Apply>
std::optional<UsageError> parseOptions(const std::vector<std::string>& args, std::size_t first,
                                       std::string_view command,
                                       std::initializer_list<OptionRule> known, Apply apply) {
    const std::string where = command.empty() ? "" : " for " + quoted(command);
    std::vector<std::string> seen;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.size() < 2 || arg.substr(0, 2) != "--") {
            if (arg.size() > 1 && arg[0] == '-') {
                return UsageError{"unknown option " + quoted(arg) + where + kHint};
            }
            return UsageError{"unexpected argument " + quoted(arg) + where + kHint};
        }
        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const auto rule = std::find_if(known.begin(), known.end(),
                                       [&](const OptionRule& o) { return o.name == name; });
        if (rule == known.end()) {
            return UsageError{"unknown option " + quoted(name) + where + kHint};
        }
        if (!rule->takesValue && hasValue) {
            return UsageError{"option " + quoted(name) + " takes no value"};
        }
        if (rule->takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                return UsageError{"option " + quoted(name) + " needs a value"};
            }
            value = args[++i];
        }
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            return UsageError{"option " + quoted(name) + " given more than once"};
        }
        seen.emplace_back(name);
        if (auto problem = apply(name, value)) {
            return problem;
        }
    }
    return std::nullopt;
}

std::string invalid(std::string_view name, std::string_view value) {
    return "invalid " + std::string(name) + " " + quoted(value) + ": ";
}

std::optional<UsageError> parseDevice(std::string_view name, std::string_view value,
                                      std::string& device) {
    if (value.empty()) {
        return UsageError{invalid(name, value) +
                          "expected a device index or part of a device name"};
    }
    device = value;
    return std::nullopt;
}

// --kernel-source and --kernel-options, common to render and bench; false for other names.
bool parseKernelChoice(std::string_view name, std::string_view value, std::string& sourceFile,
                       std::optional<std::string>& options, std::optional<UsageError>& problem) {
    if (name == "--kernel-source") {
        if (value.empty()) {
            problem = UsageError{invalid(name, value) + "expected a file name"};
        }
        sourceFile = value;
        return true;
    }
    if (name == "--kernel-options") {
        // Checked here: a dangling option crashes some drivers' option parsing.
        if (const auto wrong = KernelOptions::problem(value)) {
            problem = UsageError{invalid(name, value) + TerminalText::escape(*wrong)};
        }
        options = std::string(value);
        return true;
    }
    return false;
}

bool helpRequested(const std::vector<std::string>& args, std::size_t first) {
    return std::any_of(args.begin() + std::ptrdiff_t(first), args.end(),
                       [](const std::string& a) { return isHelp(a); });
}

// A percentage for --fail-if-slower: a plain decimal from 0 up to (not including) 100.
std::optional<UsageError> parsePercent(std::string_view name, std::string_view value,
                                       std::optional<double>& percent) {
    double number = 0.0;
    const char* first = value.data();
    const char* last = first + value.size();
    auto [end, ec] = std::from_chars(first, last, number, std::chars_format::fixed);
    if (value.empty() || ec != std::errc() || end != last ||
        !(number >= 0.0 && number < CommandLine::kMaxFailIfSlower)) {
        return UsageError{invalid(name, value) +
                          "expected a percentage from 0 up to (not including) 100"};
    }
    percent = number == 0.0 ? 0.0 : number; // -0 is 0
    return std::nullopt;
}

std::optional<UsageError> parseFileName(std::string_view name, std::string_view value,
                                        std::string& file) {
    if (value.empty()) {
        return UsageError{invalid(name, value) + "expected a file name"};
    }
    file = value;
    return std::nullopt;
}

std::variant<Invocation, UsageError> parseRender(const std::vector<std::string>& args) {
    if (helpRequested(args, 1)) {
        return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
    }
    Invocation invocation;
    invocation.command = Invocation::Command::Render;
    RenderOptions& options = invocation.render;
    auto apply = [&options](std::string_view name,
                            std::string_view value) -> std::optional<UsageError> {
        if (std::optional<UsageError> problem;
            parseKernelChoice(name, value, options.kernelSource, options.kernelOptions, problem)) {
            return problem;
        }
        if (name == "--time") {
            auto time = parseFiniteFloat(value);
            if (!time) {
                return UsageError{invalid(name, value) + "expected a finite number of seconds"};
            }
            options.time = *time;
        } else if (name == "--rays") {
            auto rays = parseInteger<std::int64_t>(value);
            if (!rays || *rays < CommandLine::kMinRays || *rays > CommandLine::kMaxRays) {
                return UsageError{invalid(name, value) + "expected an integer from " +
                                  std::to_string(CommandLine::kMinRays) + " to " +
                                  std::to_string(CommandLine::kMaxRays)};
            }
            options.rays = *rays;
        } else if (name == "--size") {
            const auto x = value.find_first_of("xX");
            std::optional<int> width;
            std::optional<int> height;
            if (x != std::string_view::npos) {
                width = parseSide(value.substr(0, x));
                height = parseSide(value.substr(x + 1));
            }
            if (!width || !height) {
                return UsageError{invalid(name, value) + "expected WIDTHxHEIGHT, each from 1 to " +
                                  std::to_string(CommandLine::kMaxSide)};
            }
            options.width = *width;
            options.height = *height;
        } else if (name == "--device") {
            return parseDevice(name, value, options.device);
        } else if (name == "--output") {
            const OutputFormat format = CommandLine::formatOf(value);
            if (format == OutputFormat::None) {
                return UsageError{invalid(name, value) + "the file name must end in .pfm or .png"};
            }
            options.output = value;
            options.format = format;
        } else { // --repeat
            auto repeat = parseInteger<int>(value);
            if (!repeat || *repeat < 1 || *repeat > CommandLine::kMaxRepeat) {
                return UsageError{invalid(name, value) + "expected an integer from 1 to " +
                                  std::to_string(CommandLine::kMaxRepeat)};
            }
            options.repeat = *repeat;
        }
        return std::nullopt;
    };
    if (auto problem = parseOptions(args, 1, "render",
                                    {{"--time"},
                                     {"--rays"},
                                     {"--size"},
                                     {"--device"},
                                     {"--output"},
                                     {"--repeat"},
                                     {"--kernel-options"},
                                     {"--kernel-source"}},
                                    apply)) {
        return *problem;
    }
    return invocation;
}

std::variant<Invocation, UsageError> parseBench(const std::vector<std::string>& args) {
    if (helpRequested(args, 1)) {
        return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
    }
    Invocation invocation;
    invocation.command = Invocation::Command::Bench;
    BenchOptions& options = invocation.bench;
    auto apply = [&options](std::string_view name,
                            std::string_view value) -> std::optional<UsageError> {
        if (std::optional<UsageError> problem;
            parseKernelChoice(name, value, options.kernelSource, options.kernelOptions, problem)) {
            return problem;
        }
        if (name == "--seconds") {
            double seconds = 0.0;
            const char* first = value.data();
            const char* last = first + value.size();
            auto [end, ec] = std::from_chars(first, last, seconds, std::chars_format::fixed);
            if (value.empty() || ec != std::errc() || end != last ||
                !(seconds >= CommandLine::kMinBenchSeconds &&
                  seconds <= CommandLine::kMaxBenchSeconds)) {
                return UsageError{invalid(name, value) + "expected a number of seconds from " +
                                  std::to_string(int(CommandLine::kMinBenchSeconds)) + " to " +
                                  std::to_string(int(CommandLine::kMaxBenchSeconds))};
            }
            options.seconds = seconds;
        } else if (name == "--device") {
            return parseDevice(name, value, options.device);
        } else if (name == "--json") {
            return parseFileName(name, value, options.json);
        } else if (name == "--compare") {
            return parseFileName(name, value, options.compare);
        } else if (name == "--fail-if-slower") {
            return parsePercent(name, value, options.failIfSlower);
        } else if (name == "--no-history") {
            options.history = false;
        } else if (name == "--progress") {
            options.progress = true;
        } else { // --quiet
            options.quiet = true;
        }
        return std::nullopt;
    };
    if (auto problem = parseOptions(args, 1, "bench",
                                    {{"--seconds"},
                                     {"--device"},
                                     {"--json"},
                                     {"--quiet", false},
                                     {"--no-history", false},
                                     {"--progress", false},
                                     {"--compare"},
                                     {"--fail-if-slower"},
                                     {"--kernel-options"},
                                     {"--kernel-source"}},
                                    apply)) {
        return *problem;
    }
    if (options.failIfSlower && options.compare.empty()) {
        return UsageError{"option '--fail-if-slower' needs '--compare BASELINE.json'" + kHint};
    }
    if (options.quiet && options.progress) {
        return UsageError{"options '--quiet' and '--progress' exclude each other" + kHint};
    }
    return invocation;
}

std::variant<Invocation, UsageError> parseCompare(const std::vector<std::string>& args) {
    if (helpRequested(args, 1)) {
        return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
    }
    Invocation invocation;
    invocation.command = Invocation::Command::Compare;
    CompareOptions& options = invocation.compare;
    // The two files come first, then the options.
    std::vector<std::string> files;
    std::size_t i = 1;
    for (; i < args.size() && files.size() < 2; ++i) {
        if (args[i].starts_with("--")) {
            break;
        }
        files.push_back(args[i]);
    }
    if (files.size() < 2) {
        return UsageError{"'compare' needs two result files: BASELINE.json CURRENT.json" + kHint};
    }
    for (const std::string& file : files) {
        if (file.empty()) {
            return UsageError{"'compare' needs two result files, got an empty name" + kHint};
        }
    }
    options.baseline = files[0];
    options.current = files[1];
    auto apply = [&options](std::string_view name,
                            std::string_view value) -> std::optional<UsageError> {
        return parsePercent(name, value, options.failIfSlower);
    };
    if (auto problem = parseOptions(args, i, "compare", {{"--fail-if-slower"}}, apply)) {
        return *problem;
    }
    return invocation;
}

std::variant<Invocation, UsageError> parseHistory(const std::vector<std::string>& args) {
    if (helpRequested(args, 1)) {
        return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
    }
    Invocation invocation;
    invocation.command = Invocation::Command::History;
    HistoryOptions& options = invocation.history;
    if (args.size() > 1 && args[1] == "remove") {
        if (args.size() != 3 || args[2].empty()) {
            return UsageError{"'history remove' needs one run: an id from 'raymeter history', "
                              "or last, last~1, ..." +
                              kHint};
        }
        options.remove = args[2];
        return invocation;
    }
    auto apply = [&options](std::string_view name,
                            std::string_view value) -> std::optional<UsageError> {
        if (name == "--device") {
            return parseDevice(name, value, options.device);
        }
        if (name == "--last") {
            const auto count = parseInteger<std::size_t>(value);
            if (!count || *count < 1 || *count > CommandLine::kMaxHistoryLast) {
                return UsageError{invalid(name, value) + "expected a count from 1 to " +
                                  std::to_string(CommandLine::kMaxHistoryLast)};
            }
            options.last = *count;
            return std::nullopt;
        }
        options.json = true; // --json
        return std::nullopt;
    };
    if (auto problem = parseOptions(args, 1, "history",
                                    {{"--device"}, {"--last"}, {"--json", false}}, apply)) {
        return *problem;
    }
    return invocation;
}

std::variant<Invocation, UsageError> parseReport(const std::vector<std::string>& args) {
    if (helpRequested(args, 1)) {
        return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
    }
    Invocation invocation;
    invocation.command = Invocation::Command::Report;
    ReportOptions& options = invocation.report;
    const std::initializer_list<OptionRule> rules = {
        {"--html"}, {"--csv"}, {"--png"}, {"--timeline", false}, {"--baseline"}};
    // The runs may come before, between or after the options.
    std::vector<std::string> optionArgs{args[0]};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("-") || arg == "-") {
            if (arg.empty()) {
                return UsageError{"'report' got an empty result file name" + kHint};
            }
            options.runs.push_back(arg);
            continue;
        }
        optionArgs.push_back(arg);
        const bool takesValue = std::any_of(rules.begin(), rules.end(), [&](const OptionRule& r) {
            return r.takesValue && r.name == arg;
        });
        if (takesValue && i + 1 < args.size()) {
            optionArgs.push_back(args[++i]);
        }
    }
    auto apply = [&options](std::string_view name,
                            std::string_view value) -> std::optional<UsageError> {
        if (name == "--timeline") {
            options.timeline = true;
            return std::nullopt;
        }
        if (name == "--baseline") {
            return parseFileName(name, value, options.baseline);
        }
        std::string& file = name == "--html"  ? options.html
                            : name == "--csv" ? options.csv
                                              : options.png;
        return parseFileName(name, value, file);
    };
    if (auto problem = parseOptions(optionArgs, 1, "report", rules, apply)) {
        return *problem;
    }
    if (options.runs.empty()) {
        return UsageError{"'report' needs at least one result file, folder or history id" + kHint};
    }
    if (options.timeline && options.csv.empty()) {
        return UsageError{"option '--timeline' needs '--csv FILE'" + kHint};
    }
    return invocation;
}

std::variant<Invocation, UsageError> parseValidate(const std::vector<std::string>& args) {
    if (helpRequested(args, 1)) {
        return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
    }
    Invocation invocation;
    invocation.command = Invocation::Command::Validate;
    ValidateOptions& options = invocation.validate;
    auto apply = [&options](std::string_view name,
                            std::string_view value) -> std::optional<UsageError> {
        if (std::optional<UsageError> problem;
            parseKernelChoice(name, value, options.kernelSource, options.kernelOptions, problem)) {
            return problem;
        }
        if (name == "--device") {
            return parseDevice(name, value, options.device);
        }
        return parseFileName(name, value, options.json); // --json
    };
    if (auto problem = parseOptions(
            args, 1, "validate",
            {{"--device"}, {"--json"}, {"--kernel-options"}, {"--kernel-source"}}, apply)) {
        return *problem;
    }
    return invocation;
}

std::variant<Invocation, UsageError> parseWindow(const std::vector<std::string>& args) {
    Invocation invocation;
    auto apply = [&invocation](std::string_view name,
                               std::string_view value) -> std::optional<UsageError> {
        return parseDevice(name, value, invocation.device);
    };
    if (auto problem = parseOptions(args, 0, "", {{"--device"}}, apply)) {
        return *problem;
    }
    return invocation;
}

} // namespace

std::variant<Invocation, UsageError> CommandLine::parse(const std::vector<std::string>& args) {
    if (args.empty()) {
        return Invocation{Invocation::Command::Window, {}, {}, {}, false, {}, {}, {}, {}};
    }
    const std::string_view command = args[0];
    if (isHelp(command) || command == "help") {
        return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
    }
    if (command == "--version") {
        if (args.size() > 1) {
            return UsageError{"'--version' takes no arguments, got " + quoted(args[1]) + kHint};
        }
        return Invocation{Invocation::Command::Version, {}, {}, {}, false, {}, {}, {}, {}};
    }
    if (command == "doctor") {
        if (args.size() > 1) {
            if (isHelp(args[1])) {
                return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
            }
            return UsageError{quoted(command) + " takes no arguments, got " + quoted(args[1]) +
                              kHint};
        }
        return Invocation{Invocation::Command::Doctor, {}, {}, {}, false, {}, {}, {}, {}};
    }
    if (command == "devices") {
        if (helpRequested(args, 1)) {
            return Invocation{Invocation::Command::Help, {}, {}, {}, false, {}, {}, {}, {}};
        }
        Invocation invocation;
        invocation.command = Invocation::Command::Devices;
        auto apply = [&invocation](std::string_view,
                                   std::string_view) -> std::optional<UsageError> {
            invocation.devicesJson = true;
            return std::nullopt;
        };
        if (auto problem = parseOptions(args, 1, "devices", {{"--json", false}}, apply)) {
            return *problem;
        }
        return invocation;
    }
    if (command == "compare") {
        return parseCompare(args);
    }
    if (command == "render") {
        return parseRender(args);
    }
    if (command == "history") {
        return parseHistory(args);
    }
    if (command == "report") {
        return parseReport(args);
    }
    if (command == "bench") {
        return parseBench(args);
    }
    if (command == "validate") {
        return parseValidate(args);
    }
    if (command == "--device" || command.starts_with("--device=")) {
        return parseWindow(args);
    }
    if (!command.empty() && command[0] == '-') {
        return UsageError{"unknown option " + quoted(command) + kHint};
    }
    return UsageError{"unknown command " + quoted(command) + kHint};
}

std::variant<Invocation, UsageError> CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return parse(args);
}

OutputFormat CommandLine::formatOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return OutputFormat::None; // no extension, or a bare ".png"
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "pfm") {
        return OutputFormat::Pfm;
    }
    if (extension == "png") {
        return OutputFormat::Png;
    }
    return OutputFormat::None;
}

std::string CommandLine::usage() {
    const std::string frame =
        std::to_string(KernelAbi::kFrameWidth) + "x" + std::to_string(KernelAbi::kFrameHeight);
    return R"(Usage: raymeter [--device SEL]
       raymeter COMMAND [OPTIONS]

A GPU path-tracing benchmark. Without a command it opens the benchmark window,
on the default device or the one --device SEL names.
Scores are in millions of rays per second (Mrays/s):
)" + KernelAbi::whatARayIs() +
           R"(.

Commands:
  devices [--json]    list the OpenCL devices ('*' marks the one used by default)
                      and the platforms that offer none; --json prints them as JSON
  doctor              check the OpenCL set-up step by step and say how to fix it
  render [OPTIONS]    render one frame off-screen and time it
  bench [OPTIONS]     run the benchmark without a window and report a score
  compare [OPTIONS]   compare two result files of bench --json:
                      compare BASELINE.json CURRENT.json [--fail-if-slower PCT]
                      (either may be a run of the history: an id, last, last~1)
  history [OPTIONS]   list the kept runs, newest first; 'history remove RUN'
                      deletes one (RUN: an id, or last, last~1, ...)
  report [OPTIONS]    show result files side by side, ranked by device, and
                      write a page, a table or a result card:
                      report RUN... [OPTIONS], each RUN a result file, a folder
                      of them, or a run of the history
  validate [OPTIONS]  check that a device renders the reference frames correctly
  help, -h, --help    show this text
  --version           print the version

Options of render:
  --time T      host time in seconds the frame is rendered for (default 0)
  --rays N      path samples per pixel, )" +
           std::to_string(kMinRays) + " to " + std::to_string(kMaxRays) + R"( (default 1)
  --size WxH    image size in pixels, 1 to 16384 on either side (default )" +
           frame + R"()
  --device SEL  device index from 'raymeter devices', or part of a device name
                (case-insensitive; default: the default device)
  --output FILE write the frame: FILE.pfm holds the exact float RGB values,
                FILE.png the 8-bit image as the window shows it
  --repeat K    time K frames after one warm-up frame and report the median
                (1 to 1000, default 1); the warm-up frame, which includes any
                compile the driver defers to first use, is reported apart
  --kernel-options "OPTS"
                build the kernel with these OpenCL build options instead of the
                device's own (they choose the kernel's shape; "" for none)
  --kernel-source FILE
                build the OpenCL C text in FILE instead of the embedded kernel
                (for kernel development)

Options of bench:
  --seconds S   length of the run, 5 to 86400 (default 60)
  --device SEL  as for render; 'all' runs every device in turn, one summary each
  --json FILE   also write the results and the per-update timeline as JSON
                ('-' or /dev/stdout: on standard output, the summary then goes
                to standard error)
  --quiet       no status line; without it a status line is kept up to date on
                the terminal (on stderr when only stderr is one)
  --progress    instead, a plain progress line every )" +
           std::to_string(kProgressSeconds) + R"( s (for logs)
  --no-history  do not keep the run in the history (otherwise every finished run
                is kept in $XDG_DATA_HOME/raymeter/results, by default
                ~/.local/share/raymeter/results)
  --compare BASELINE.json
                compare the run with a saved result file, as 'compare' does
  --fail-if-slower PCT
                with --compare: exit with status 4 when the run is slower than
                the baseline by more than PCT percent beyond the runs' noise
  --kernel-options "OPTS", --kernel-source FILE
                as for render
Ctrl-C ends a bench run early; the summary of what was measured is still printed
(and written), marked as interrupted, and the exit status is 130. Before its
timed run bench validates the device (as validate does); a failed validation
marks the score invalid and the exit status is 3.

Options of history:
  --device SEL  only runs on devices whose name holds SEL (any case)
  --last N      only the newest N runs
  --json        print the runs as JSON

Options of report:
  --html FILE   write one self-contained HTML page: headlines, timelines, the
                scores' chart, the ranking, the comparison and thumbnails
  --csv FILE    write a CSV table, one row per device run
  --timeline    with --csv: one row per statistics update instead
  --png FILE    write a result card (1200x630 PNG) of the first run
  --baseline RUN
                the run the others are compared with (default: the first)

Options of validate:
  --device SEL  as for render, or 'all' to validate every device in turn
  --json FILE   also write the verdict and each frame's measures as JSON
  --kernel-options "OPTS", --kernel-source FILE
                as for render
validate renders a few 160x90 frames and compares them with reference images
rendered on the CPU device; per frame it prints the fraction of texels within
tolerance, the mean error, the largest mean shift of a channel and the worst
row or column, and the verdict.

compare prints both medians, the change in percent with its 95% interval and a
verdict (faster, slower, or no difference beyond noise), and says when the
device, driver, kernel, kernel options or raymeter version differ.

Options also take the form --name=value.

Work-groups are 8x8 where the kernel allows 64 invocations per group on the
device, else the largest shape it allows whose sides divide the image's (8x4,
4x4, ...); render and bench print the shape used.

Exit status: 0 on success, 1 when no OpenCL device is found, the kernel build,
the OpenCL runtime or writing the output fails, the kernel has no work-group
shape for the image on the device, the window cannot open (no display), or
doctor finds no device that renders, 2 for a bad argument, an unknown device,
an output path that cannot be written, a result file or a kernel source file
that cannot be read, 3 when a device fails validation (validate, bench), 4
when --fail-if-slower finds the run slower, 130 for an interrupted bench.
Output files are written once the work is done: a regular file is replaced at
once (keeping its mode), a device or FIFO is written, never replaced. A
terminating signal (SIGTERM, SIGHUP, SIGQUIT, ...) ends the program by that
signal (status 128 + its number in a shell) and leaves no file behind; a signal
ignored at the start (nohup) stays ignored.
)";
}

} // namespace raymeter
