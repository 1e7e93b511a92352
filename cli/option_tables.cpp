/*
 * Builds each command's OptionTable: the command's name and its rows in the order --help lists
 * them, each row pairing a name, an argument, its help text and a store from OptionValues. Help
 * texts quote limits from OptionLimits and defaults from default-constructed options, so they
 * follow those values. The shared device and kernel rows come from DeviceOptionGroup and
 * KernelOptionGroup, templated on the command's options type. That type must be the alternative
 * the invocation holds, because each store takes it with std::get.
 */
#include "cli/option_tables.hpp"

#include "cli/command_options.hpp"
#include "cli/option_values.hpp"

namespace raymeter {

namespace {

using V = OptionValues;

// The rows of a command, then those of its groups.
std::vector<OptionRow> joined(std::vector<OptionRow> rows, const std::vector<OptionRow>& more) {
    // Group rows go after the command's own, so --help lists them last.
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// Truncates toward zero, so a fractional limit is shown as its whole part.
std::string number(double value) {
    return std::to_string(static_cast<long long>(value));
}

} // namespace

OptionTable OptionTables::window() {
    // An empty command name keeps the " for '...'" part out of this table's errors.
    return {"", {{"--device", "SEL", "the device the window opens on", V::windowDevice}}};
}

OptionTable OptionTables::devices() {
    return {"devices", {{"--json", "", "print the list as JSON", V::devicesJson}}};
}

OptionTable OptionTables::doctor() {
    // With no rows, any option given to doctor is reported as unknown.
    return {"doctor", {}};
}

OptionTable OptionTables::render() {
    // The default size in the help text comes from the kernel ABI's frame size, written as WxH.
    const std::string frame =
        std::to_string(KernelAbi::kFrameWidth) + "x" + std::to_string(KernelAbi::kFrameHeight);
    // The --rays row stores through the same V::rays as --samples, so either name sets one field.
    // help() skips alias rows, so this table lists it as "--samples N, --rays" and never prints
    // the --rays row's own text.
    std::vector<OptionRow> rows = {
        {"--time", "T", "host time in seconds the frame is rendered for (default 0)", V::time},
        {"--samples", "N",
         "samples per pixel (path samples traced for each pixel),\n" +
             std::to_string(OptionLimits::kMinRays) + " to " +
             std::to_string(OptionLimits::kMaxRays) + " (default 1)",
         V::rays},
        {"--rays", "N", "the former name of --samples, still accepted", V::rays, "--samples"},
        {"--size", "WxH",
         "image size in pixels, 1 to " + std::to_string(OptionLimits::kMaxSide) +
             " on either side\n(default " + frame + ")",
         V::size},
        DeviceOptionGroup::row<RenderOptions>(),
        DeviceOptionGroup::togetherRow<RenderOptions>(),
        DeviceOptionGroup::togetherFormerRow<RenderOptions>(),
        {"--output", "FILE",
         "write the frame: FILE.pfm holds the exact float RGB values,\n"
         "FILE.png the 8-bit image as the window shows it",
         V::output},
        {"--repeat", "K",
         "time K frames after one warm-up frame and report the median\n(1 to " +
             std::to_string(OptionLimits::kMaxRepeat) +
             ", default 1); the warm-up frame, which includes any\n"
             "compile the driver defers to first use, is reported apart",
         V::repeat}};
    // The kernel rows are instantiated for RenderOptions, so their stores call
    // std::get<RenderOptions>; if the invocation held another alternative, std::get would throw
    // std::bad_variant_access.
    return {"render", joined(std::move(rows), KernelOptionGroup::rows<RenderOptions>())};
}

OptionTable OptionTables::bench() {
    // Unlike render, bench and validate pass their own help texts for the device rows.
    std::vector<OptionRow> rows = {
        {"--seconds", "S",
         "length of the run, " + number(OptionLimits::kMinBenchSeconds) + " to " +
             number(OptionLimits::kMaxBenchSeconds) + " (default " +
             number(BenchOptions{}.seconds) + ")",
         V::seconds},
        DeviceOptionGroup::row<BenchOptions>(
            "device index from 'raymeter devices', part of a device name\n"
            "(any case), or 'all': every device alone, one after another"),
        DeviceOptionGroup::togetherRow<BenchOptions>(
            "run these devices at the same time, each a band of rows of\n"
            "every frame, after measuring each alone: the score is their\n"
            "total (two or more selectors as for --device, separated by\n"
            "commas, or 'all')"),
        DeviceOptionGroup::togetherFormerRow<BenchOptions>(),
        {"--json", "FILE",
         "also write the results and the timeline as JSON ('-' or\n"
         "/dev/stdout: on standard output, and the summary on stderr)",
         V::fileName<BenchOptions, &BenchOptions::json>},
        {"--quiet", "",
         "print the summary only; without it a status line is kept up to\n"
         "date on the terminal (on stderr when only stderr is one)",
         V::flag<BenchOptions, &BenchOptions::quiet>},
        {"--progress", "",
         "instead, a plain progress line every " + std::to_string(OptionLimits::kProgressSeconds) +
             " s (for logs)",
         V::flag<BenchOptions, &BenchOptions::progress>},
        {"--no-history", "",
         "do not keep the run in the history (by default every finished\n"
         "run is kept in $XDG_DATA_HOME/raymeter/results)",
         V::flag<BenchOptions, &BenchOptions::history, false>},
        {"--compare", "BASELINE.json",
         "compare the run with a saved result file, as 'compare' does",
         V::fileName<BenchOptions, &BenchOptions::compare>},
        {"--fail-if-slower", "PCT",
         "with --compare: exit with status 4 when the run is slower than\n"
         "the baseline by more than PCT percent beyond the runs' noise",
         V::percent<BenchOptions>}};
    return {"bench", joined(std::move(rows), KernelOptionGroup::rows<BenchOptions>())};
}

OptionTable OptionTables::validate() {
    std::vector<OptionRow> rows = {
        DeviceOptionGroup::row<ValidateOptions>(
            "device index from 'raymeter devices', part of a device name\n"
            "(any case), or 'all': every device in turn"),
        {"--json", "FILE", "also write the verdict and each frame's measures as JSON",
         V::fileName<ValidateOptions, &ValidateOptions::json>}};
    return {"validate", joined(std::move(rows), KernelOptionGroup::rows<ValidateOptions>())};
}

OptionTable OptionTables::compare() {
    // parse rejects every argument that does not start with "--", so CURRENT and BASELINE must be
    // consumed by the caller before the index passed as `first`.
    return {"compare",
            {{"--fail-if-slower", "PCT",
              "exit with status 4 when CURRENT is slower than BASELINE by\n"
              "more than PCT percent beyond the runs' noise",
              V::percent<CompareOptions>}}};
}

OptionTable OptionTables::history() {
    // history filters by device through its own store, historyDevice, rather than the
    // DeviceOptionGroup rows the other commands use.
    return {
        "history",
        {{"--device", "SEL", "only runs on devices whose name holds SEL (any case)",
          V::historyDevice},
         {"--last", "N", "only the newest N runs", V::last},
         {"--json", "", "print the runs as JSON", V::flag<HistoryOptions, &HistoryOptions::json>}}};
}

OptionTable OptionTables::report() {
    // Every report row except --timeline names a file and goes through the same fileName store,
    // each for its own field.
    return {"report",
            {{"--html", "FILE",
              "write one self-contained HTML page: headlines, timelines, the\n"
              "scores' chart, the ranking, the comparison and thumbnails",
              V::fileName<ReportOptions, &ReportOptions::html>},
             {"--csv", "FILE", "write a CSV table, one row per device run",
              V::fileName<ReportOptions, &ReportOptions::csv>},
             {"--timeline", "", "with --csv: one row per statistics update instead",
              V::flag<ReportOptions, &ReportOptions::timeline>},
             {"--png", "FILE", "write a result card (1200x630 PNG) of the first run",
              V::fileName<ReportOptions, &ReportOptions::png>},
             {"--markdown", "FILE",
              "write Markdown tables to paste into a post: each machine\n"
              "with its runs, the ranking and the comparison",
              V::fileName<ReportOptions, &ReportOptions::markdown>},
             {"--baseline", "RUN", "the run the others are compared with (default: the first)",
              V::fileName<ReportOptions, &ReportOptions::baseline>}}};
}

} // namespace raymeter
