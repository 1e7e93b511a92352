#include "cli/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace raymeter {

namespace {

using Reason = std::optional<std::string>;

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

// The whole text as a finite number in the given notation.
template <typename Real>
std::optional<Real> parseReal(std::string_view text, std::chars_format format) {
    Real value{};
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value, format);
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

bool isHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

bool helpRequested(const std::vector<std::string>& args, std::size_t first) {
    return std::any_of(args.begin() + std::ptrdiff_t(first), args.end(),
                       [](const std::string& a) { return isHelp(a); });
}

Invocation only(Invocation::Command command) {
    Invocation invocation;
    invocation.command = command;
    return invocation;
}

// The stores of rows that keep a value in a field of a command's settings
// (Invocation::*Settings).

template <auto Settings, auto Field, bool Value = true>
Reason setFlag(Invocation& invocation, std::string_view) {
    (invocation.*Settings).*Field = Value;
    return std::nullopt;
}

template <auto Settings, auto Field>
Reason storeFileName(Invocation& invocation, std::string_view value) {
    return OptionRow::storeFileName((invocation.*Settings).*Field, value);
}

// A percentage for --fail-if-slower: a plain decimal from 0 up to (not including) 100.
template <auto Settings> Reason storePercent(Invocation& invocation, std::string_view value) {
    const auto number = parseReal<double>(value, std::chars_format::fixed);
    if (!number || !(*number >= 0.0 && *number < CommandLine::kMaxFailIfSlower)) {
        return "expected a percentage from 0 up to (not including) 100";
    }
    (invocation.*Settings).failIfSlower = *number == 0.0 ? 0.0 : *number; // -0 is 0
    return std::nullopt;
}

Reason storeTime(Invocation& invocation, std::string_view value) {
    const auto time = parseReal<float>(value, std::chars_format::general);
    if (!time) {
        return "expected a finite number of seconds";
    }
    invocation.render.time = *time;
    return std::nullopt;
}

Reason storeRays(Invocation& invocation, std::string_view value) {
    const auto rays = parseInteger<std::int64_t>(value);
    if (!rays || *rays < CommandLine::kMinRays || *rays > CommandLine::kMaxRays) {
        return "expected an integer from " + std::to_string(CommandLine::kMinRays) + " to " +
               std::to_string(CommandLine::kMaxRays);
    }
    invocation.render.rays = *rays;
    return std::nullopt;
}

Reason storeSize(Invocation& invocation, std::string_view value) {
    const auto x = value.find_first_of("xX");
    std::optional<int> width;
    std::optional<int> height;
    if (x != std::string_view::npos) {
        width = parseSide(value.substr(0, x));
        height = parseSide(value.substr(x + 1));
    }
    if (!width || !height) {
        return "expected WIDTHxHEIGHT, each from 1 to " + std::to_string(CommandLine::kMaxSide);
    }
    invocation.render.width = *width;
    invocation.render.height = *height;
    return std::nullopt;
}

Reason storeOutput(Invocation& invocation, std::string_view value) {
    const OutputFormat format = CommandLine::formatOf(value);
    if (format == OutputFormat::None) {
        return "the file name must end in .pfm or .png";
    }
    invocation.render.output = value;
    invocation.render.format = format;
    return std::nullopt;
}

Reason storeRepeat(Invocation& invocation, std::string_view value) {
    const auto repeat = parseInteger<int>(value);
    if (!repeat || *repeat < 1 || *repeat > CommandLine::kMaxRepeat) {
        return "expected an integer from 1 to " + std::to_string(CommandLine::kMaxRepeat);
    }
    invocation.render.repeat = *repeat;
    return std::nullopt;
}

Reason storeSeconds(Invocation& invocation, std::string_view value) {
    const auto seconds = parseReal<double>(value, std::chars_format::fixed);
    if (!seconds ||
        !(*seconds >= CommandLine::kMinBenchSeconds && *seconds <= CommandLine::kMaxBenchSeconds)) {
        return "expected a number of seconds from " +
               std::to_string(int(CommandLine::kMinBenchSeconds)) + " to " +
               std::to_string(int(CommandLine::kMaxBenchSeconds));
    }
    invocation.bench.seconds = *seconds;
    return std::nullopt;
}

Reason storeLast(Invocation& invocation, std::string_view value) {
    const auto count = parseInteger<std::size_t>(value);
    if (!count || *count < 1 || *count > CommandLine::kMaxHistoryLast) {
        return "expected a count from 1 to " + std::to_string(CommandLine::kMaxHistoryLast);
    }
    invocation.history.last = *count;
    return std::nullopt;
}

using I = Invocation;

// The rows of a command, then those of its groups.
std::vector<OptionRow> joined(std::vector<OptionRow> rows, const std::vector<OptionRow>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

OptionTable windowTable() {
    return {
        "",
        {{"--device", "SEL", "the device the window opens on",
          [](I& i, std::string_view value) { return DeviceOptionGroup::store(i.device, value); }}}};
}

OptionTable devicesTable() {
    return {"devices",
            {{"--json", "", "print the list as JSON", [](I& i, std::string_view) -> Reason {
                  i.devicesJson = true;
                  return std::nullopt;
              }}}};
}

OptionTable renderTable() {
    const std::string frame =
        std::to_string(KernelAbi::kFrameWidth) + "x" + std::to_string(KernelAbi::kFrameHeight);
    std::vector<OptionRow> rows = {
        {"--time", "T", "host time in seconds the frame is rendered for (default 0)", storeTime},
        {"--rays", "N",
         "path samples per pixel, " + std::to_string(CommandLine::kMinRays) + " to " +
             std::to_string(CommandLine::kMaxRays) + " (default 1)",
         storeRays},
        {"--size", "WxH",
         "image size in pixels, 1 to " + std::to_string(CommandLine::kMaxSide) +
             " on either side (default " + frame + ")",
         storeSize},
        DeviceOptionGroup::row<&I::render>(),
        DeviceOptionGroup::devicesRow<&I::render>(),
        {"--output", "FILE",
         "write the frame: FILE.pfm holds the exact float RGB values,\n"
         "FILE.png the 8-bit image as the window shows it",
         storeOutput},
        {"--repeat", "K",
         "time K frames after one warm-up frame and report the median\n(1 to " +
             std::to_string(CommandLine::kMaxRepeat) +
             ", default 1); the warm-up frame, which includes any\n"
             "compile the driver defers to first use, is reported apart",
         storeRepeat}};
    return {"render", joined(std::move(rows), KernelOptionGroup::rows<&I::render>())};
}

OptionTable benchTable() {
    std::vector<OptionRow> rows = {
        {"--seconds", "S",
         "length of the run, " + std::to_string(int(CommandLine::kMinBenchSeconds)) + " to " +
             std::to_string(int(CommandLine::kMaxBenchSeconds)) + " (default " +
             std::to_string(int(BenchOptions{}.seconds)) + ")",
         storeSeconds},
        DeviceOptionGroup::row<&I::bench>(
            "as for render; 'all' runs every device in turn, one summary each"),
        DeviceOptionGroup::devicesRow<&I::bench>(
            "run these devices together, each a band of rows of every frame,\n"
            "after measuring each alone for a few seconds: the score is their\n"
            "total (two or more selectors as for --device, separated by\n"
            "commas, or 'all')"),
        {"--json", "FILE",
         "also write the results and the per-update timeline as JSON\n"
         "('-' or /dev/stdout: on standard output, the summary then goes\n"
         "to standard error)",
         storeFileName<&I::bench, &BenchOptions::json>},
        {"--quiet", "",
         "no status line; without it a status line is kept up to date on\n"
         "the terminal (on stderr when only stderr is one)",
         setFlag<&I::bench, &BenchOptions::quiet>},
        {"--progress", "",
         "instead, a plain progress line every " + std::to_string(CommandLine::kProgressSeconds) +
             " s (for logs)",
         setFlag<&I::bench, &BenchOptions::progress>},
        {"--no-history", "",
         "do not keep the run in the history (otherwise every finished run\n"
         "is kept in $XDG_DATA_HOME/raymeter/results, by default\n"
         "~/.local/share/raymeter/results)",
         setFlag<&I::bench, &BenchOptions::history, false>},
        {"--compare", "BASELINE.json",
         "compare the run with a saved result file, as 'compare' does",
         storeFileName<&I::bench, &BenchOptions::compare>},
        {"--fail-if-slower", "PCT",
         "with --compare: exit with status 4 when the run is slower than\n"
         "the baseline by more than PCT percent beyond the runs' noise",
         storePercent<&I::bench>}};
    return {"bench", joined(std::move(rows), KernelOptionGroup::rows<&I::bench>("render"))};
}

OptionTable validateTable() {
    std::vector<OptionRow> rows = {DeviceOptionGroup::row<&I::validate>(
                                       "as for render, or 'all' to validate every device in turn"),
                                   {"--json", "FILE",
                                    "also write the verdict and each frame's measures as JSON",
                                    storeFileName<&I::validate, &ValidateOptions::json>}};
    return {"validate", joined(std::move(rows), KernelOptionGroup::rows<&I::validate>("render"))};
}

OptionTable compareTable() {
    return {"compare",
            {{"--fail-if-slower", "PCT",
              "exit with status 4 when CURRENT is slower than BASELINE by\n"
              "more than PCT percent beyond the runs' noise",
              storePercent<&I::compare>}}};
}

OptionTable historyTable() {
    return {
        "history",
        {{"--device", "SEL", "only runs on devices whose name holds SEL (any case)",
          [](I& i, std::string_view value) {
              return DeviceOptionGroup::store(i.history.device, value);
          }},
         {"--last", "N", "only the newest N runs", storeLast},
         {"--json", "", "print the runs as JSON", setFlag<&I::history, &HistoryOptions::json>}}};
}

OptionTable reportTable() {
    return {"report",
            {{"--html", "FILE",
              "write one self-contained HTML page: headlines, timelines, the\n"
              "scores' chart, the ranking, the comparison and thumbnails",
              storeFileName<&I::report, &ReportOptions::html>},
             {"--csv", "FILE", "write a CSV table, one row per device run",
              storeFileName<&I::report, &ReportOptions::csv>},
             {"--timeline", "", "with --csv: one row per statistics update instead",
              setFlag<&I::report, &ReportOptions::timeline>},
             {"--png", "FILE", "write a result card (1200x630 PNG) of the first run",
              storeFileName<&I::report, &ReportOptions::png>},
             {"--baseline", "RUN", "the run the others are compared with (default: the first)",
              storeFileName<&I::report, &ReportOptions::baseline>}}};
}

const OptionTable& tableOf(std::string_view command) {
    for (const OptionTable& table : CommandLine::optionTables()) {
        if (table.command() == command) {
            return table;
        }
    }
    throw std::logic_error("no option table for " + std::string(command));
}

// The options of args[first...] for the command, into the invocation.
std::variant<Invocation, UsageError> withOptions(Invocation invocation,
                                                 const std::vector<std::string>& args,
                                                 std::size_t first, std::string_view command) {
    if (auto problem = tableOf(command).parse(args, first, invocation)) {
        return UsageError{*problem};
    }
    return invocation;
}

const std::string kTryHelp(CommandLine::kHint);

std::variant<Invocation, UsageError> parseBench(const std::vector<std::string>& args) {
    auto parsed = withOptions(only(Invocation::Command::Bench), args, 1, "bench");
    if (const auto* invocation = std::get_if<Invocation>(&parsed)) {
        const BenchOptions& options = invocation->bench;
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
        if (options.devices.size() == 1 && options.devices.front() != CommandLine::kAllDevices) {
            return UsageError{"option '--devices' needs two or more devices, or '" +
                              std::string(CommandLine::kAllDevices) + "'" + kTryHelp};
        }
    }
    return parsed;
}

std::variant<Invocation, UsageError> parseRender(const std::vector<std::string>& args) {
    auto parsed = withOptions(only(Invocation::Command::Render), args, 1, "render");
    if (const auto* invocation = std::get_if<Invocation>(&parsed)) {
        if (auto problem = invocation->render.exclusive()) {
            return UsageError{*problem + kTryHelp};
        }
    }
    return parsed;
}

std::variant<Invocation, UsageError> parseCompare(const std::vector<std::string>& args) {
    Invocation invocation = only(Invocation::Command::Compare);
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
        return UsageError{"'compare' needs two result files: BASELINE.json CURRENT.json" +
                          kTryHelp};
    }
    for (const std::string& file : files) {
        if (file.empty()) {
            return UsageError{"'compare' needs two result files, got an empty name" + kTryHelp};
        }
    }
    invocation.compare.baseline = files[0];
    invocation.compare.current = files[1];
    return withOptions(std::move(invocation), args, i, "compare");
}

std::variant<Invocation, UsageError> parseHistory(const std::vector<std::string>& args) {
    Invocation invocation = only(Invocation::Command::History);
    if (args.size() > 1 && args[1] == "remove") {
        if (args.size() != 3 || args[2].empty()) {
            return UsageError{"'history remove' needs one run: an id from 'raymeter history', "
                              "or last, last~1, ..." +
                              kTryHelp};
        }
        invocation.history.remove = args[2];
        return invocation;
    }
    return withOptions(std::move(invocation), args, 1, "history");
}

std::variant<Invocation, UsageError> parseReport(const std::vector<std::string>& args) {
    Invocation invocation = only(Invocation::Command::Report);
    ReportOptions& options = invocation.report;
    const OptionTable& table = tableOf("report");
    // The runs may come before, between or after the options.
    std::vector<std::string> optionArgs{args[0]};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("-") || arg == "-") {
            if (arg.empty()) {
                return UsageError{"'report' got an empty result file name" + kTryHelp};
            }
            options.runs.push_back(arg);
            continue;
        }
        optionArgs.push_back(arg);
        const OptionRow* row = table.find(arg);
        if (row != nullptr && row->takesValue() && i + 1 < args.size()) {
            optionArgs.push_back(args[++i]);
        }
    }
    if (auto problem = table.parse(optionArgs, 1, invocation)) {
        return UsageError{*problem};
    }
    if (options.runs.empty()) {
        return UsageError{"'report' needs at least one result file, folder or history id" +
                          kTryHelp};
    }
    if (options.timeline && options.csv.empty()) {
        return UsageError{"option '--timeline' needs '--csv FILE'" + kTryHelp};
    }
    return invocation;
}

} // namespace

const std::vector<OptionTable>& CommandLine::optionTables() {
    static const std::vector<OptionTable> tables = {windowTable(),  devicesTable(), {"doctor", {}},
                                                    renderTable(),  benchTable(),   validateTable(),
                                                    compareTable(), historyTable(), reportTable()};
    return tables;
}

std::variant<Invocation, UsageError> CommandLine::parse(const std::vector<std::string>& args) {
    using Command = Invocation::Command;
    if (args.empty()) {
        return only(Command::Window);
    }
    const std::string_view command = args[0];
    if (isHelp(command) || command == "help") {
        return only(Command::Help);
    }
    if (command == "--version") {
        if (args.size() > 1) {
            return UsageError{"'--version' takes no arguments, got " +
                              OptionTable::quoted(args[1]) + kTryHelp};
        }
        return only(Command::Version);
    }
    if (command == "doctor") {
        if (args.size() > 1) {
            if (isHelp(args[1])) {
                return only(Command::Help);
            }
            return UsageError{OptionTable::quoted(command) + " takes no arguments, got " +
                              OptionTable::quoted(args[1]) + kTryHelp};
        }
        return only(Command::Doctor);
    }
    if (command == "--device" || command.starts_with("--device=")) {
        return withOptions(only(Command::Window), args, 0, "");
    }
    struct Parser {
        std::string_view command;
        Command which;
        std::variant<Invocation, UsageError> (*parse)(const std::vector<std::string>& args);
    };
    static constexpr Parser kParsers[] = {
        {"devices", Command::Devices, nullptr},      {"render", Command::Render, parseRender},
        {"bench", Command::Bench, parseBench},       {"validate", Command::Validate, nullptr},
        {"compare", Command::Compare, parseCompare}, {"history", Command::History, parseHistory},
        {"report", Command::Report, parseReport}};
    for (const Parser& parser : kParsers) {
        if (command != parser.command) {
            continue;
        }
        if (helpRequested(args, 1)) {
            return only(Command::Help);
        }
        return parser.parse != nullptr ? parser.parse(args)
                                       : withOptions(only(parser.which), args, 1, command);
    }
    if (!command.empty() && command[0] == '-') {
        return UsageError{"unknown option " + OptionTable::quoted(command) + kTryHelp};
    }
    return UsageError{"unknown command " + OptionTable::quoted(command) + kTryHelp};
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
)" + tableOf("render").help() +
           R"(
Options of bench:
)" + tableOf("bench").help() +
           R"(Ctrl-C ends a bench run early; the summary of what was measured is still printed
(and written), marked as interrupted, and the exit status is 130. Before its
timed run bench validates the device (as validate does); a failed validation
marks the score invalid and the exit status is 3.

Options of history:
)" + tableOf("history").help() +
           R"(
Options of report:
)" + tableOf("report").help() +
           R"(
Options of validate:
)" + tableOf("validate").help() +
           R"(validate renders a few 160x96 frames and compares them with reference images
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
